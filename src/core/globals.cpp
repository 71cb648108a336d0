/*
 * Builds and tears down the state that the threads of one profile share, and keeps the
 * process-wide values behind locks. A state enters activeGSs as the last step of its construction
 * and leaves it as the first step of its destruction, so a thread that searches the list under
 * activeGSsLock finds only fully built ones. Objects of other subsystems are made, read and
 * deleted through hooks. The rest covers regular expressions, compiled and freed under regexpLock,
 * the program and information directories, thread and request counters, and the flag that pairs a
 * state with gd_lock.
 */
#include "core/globals.h"

#include <gd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iostream>

#include "core/hooks.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"

// Allocated with new so that the vector is not destroyed with the static objects at exit; a state
// deleted late can still remove itself from it.
std::vector<GlobalsStruct *> *activeGSs = new std::vector<GlobalsStruct *>();
std::atomic<int64_t> current_time{0};

namespace {

// infoDirectory and programDirectory share infoDirectoryLock, because the default of the first is
// derived from the second. The other three values each have a lock of their own.
sstring infoDirectory;
sstring programDirectory;
sstring defaultConfigFilename;
long numActiveThreads = 0;
long numRequestsProcessed = 0;

}  // namespace

// Walks the pattern once, stepping over escapes and bracket expressions as units. "(a)\1" is
// found, while "[\1]" is not, because a backslash inside brackets is an ordinary character in
// POSIX expressions.
bool HasBackReference(const sstring &pattern) {
  const char *p = pattern.c_str();
  while (*p) {
    if (*p == '\\') {
      if (p[1] >= '1' && p[1] <= '9') return true;
      // Skipping the escaped character too keeps the second backslash of "\\1" from being read as
      // the start of "\1". A backslash at the very end moves one step only, so p stops on the
      // terminator.
      p += p[1] ? 2 : 1;
    } else if (*p == '[') {
      // A bracket expression: "]" first (after "^") is a member, and
      // "[:", "[." and "[=" open a class that ends with its own mark.
      p++;
      if (*p == '^') p++;
      // In "[]\1]" the first "]" is a member, so the expression ends at the last one; taking the
      // first as the end would report a back-reference that is not there.
      if (*p == ']') p++;
      while (*p && *p != ']') {
        // In "[[:alpha:]\1]" the "]" after "alpha:" closes only the class. Skipping the class as a
        // whole keeps the scan inside the outer brackets.
        if (p[0] == '[' && (p[1] == ':' || p[1] == '.' || p[1] == '=')) {
          const char mark = p[1];
          p += 2;
          while (*p && !(p[0] == mark && p[1] == ']')) p++;
          if (*p) p += 2;
        } else {
          p++;
        }
      }
      // An unclosed bracket leaves p on the terminator, where it must stay for the outer loop to
      // end.
      if (*p) p++;
    } else {
      p++;
    }
  }
  return false;
}

regex_t *CompileRegexp_E(ThreadStruct &ts, const sstring &pattern, int flags) {
  // Checked before compiling, so a refused pattern never reaches regcomp. A context without a
  // GlobalsStruct is not restricted.
  if (ts.globals && ts.globals->cgiRequest && !ts.isAdministrator && HasBackReference(pattern)) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_REGEXP_BACK_REFERENCE}", pattern);
    return nullptr;
  }
  regex_t *compiled = new regex_t;
  int status;
  {
    // The lock covers regcomp alone and is released at the end of this block, before an error is
    // raised.
    MutexLockHolder hold(ts, regexpLock);
    status = regcomp(compiled, pattern.c_str(), REG_EXTENDED | flags);
  }
  if (status != 0) {
    // After a failed regcomp the contents of the regex_t are undefined, so only its memory is
    // released and regfree is not called.
    delete compiled;
    // Out of memory: a request child's address-space limit, most likely.
    RAISE_ERROR_PARAMS(ts, status == REG_ESPACE ? "{ERROR_REGEXP_NO_MEMORY}" : "{ERROR_COMPILING_REGEXP}",
                       pattern);
    return nullptr;
  }
  return compiled;
}

// Locks without a ThreadStruct, which lets the destructor below use it. Since the pointer is
// nulled, a second call on the same variable does nothing.
void FreeRegexp(regex_t *&expression) {
  if (!expression) return;
  regexpLock.Lock(nullptr);
  regfree(expression);
  regexpLock.Unlock(nullptr);
  delete expression;
  expression = nullptr;
}

// Allocates the containers that the destructor deletes without first testing them; pointers that
// start as null are filled on demand by later steps. Members missing from this list take the
// initialiser in their declaration or, like the two field-number arrays, are set in the body.
GlobalsStruct::GlobalsStruct(ConfigStruct *config)
    : config(config),
      databaseInfo(nullptr),
      weekdayTableCache{},
      currentView(nullptr),
      currentSubview(nullptr),
      currentViewNumber(0),
      currentFieldNumber(0),
      detailLevels(nullptr),
      threadStructs(new std::vector<ThreadStruct *>()),
      ownerThreadStruct(nullptr),
      webServerAccessLogFile(nullptr),
      emergencyReserve(nullptr),
      collectedEntries(nullptr),
      hitMarkerFlag(false),
      residentConfigurationList(new std::vector<void *>()),
      formatLineSeen(false),
      activelyInUse(true),
      logReaderState(nullptr),
      sessionFieldsAvailable(false),
      assembledDateTime(false),
      infoDirectoryNotWritable(false),
      searchEngines(nullptr),
      searchEnginesLoaded(false),
      spiders(nullptr),
      spidersLoaded(false),
      worms(nullptr),
      wormsLoaded(false),
      cgiRequest(false),
      imagesCheckValue(0),
      serverValue(0),
      commandLineBuffer(nullptr),
      initDone(false),
      ipCacheInitialized(false),
      infoDirectoryGiven(false),
      languageModule(nullptr),
      dataMadeAvailable(false),
      maxRows(0),
      pageItemNumber(0),
      limitsEditorBuffer(nullptr),
      staticExportPages(nullptr),
      staticExportFiles(nullptr),
      interactive(true),
      scheduledItems(nullptr),
      schedulerValues{},
      outputSuppressed(false),
      pageHeaderText(nullptr),
      pageFooterText(nullptr),
      pageFrameText(nullptr),
      derivedFieldsSet(false),
      labelState(0),
      logFormats(nullptr),
      detectedLogFormats(nullptr),
      detectedSyslogFormats(nullptr),
      tableRowsShown(0),
      tableRowsCut(0),
      configPageValues{},
      logEntryPoolInUse(false),
      logEntryQueues{},
      logEntryPool(new std::list<LogEntry *>()),
      connectionQueue(new std::list<PISocket *>()),
      logReadingHandOverValue(0),
      logReadingHandOverOwner(nullptr),
      runFlags{},
      usingGD(false),
      scanLogInfo(nullptr),
      stringList(new std::vector<sstring>()),
      annotationSection(0),
      cgiVariables(new std::map<sstring, sstring>()),
      formWasSubmitted(false),
      notSupported(new std::map<sstring, sstring>()),
      images{},
      expandfieldlimit(-1),
      collapsefieldlimit(-1),
      expandalllimits(0),
      collapsealllimits(0),
      runOutputStream(&std::cout),
      annotationPending(false),
      savedPageDescriptor(nullptr),
      pageStarted(false),
      currentOutputStream(&std::cout),
      hitArrays(nullptr),
      requestLogStream(nullptr),
      browserIsMSIE(0),
      browserIsMac(0),
      browserFlag3(0),
      browserFlag4(0),
      tempImagesDirectoriesMade(false),
      serverDirectoryVerified(false),
      progressMaximum(0),
      progressPosition(0),
      progressStartTime(0),
      lastProgressPageTime(0),
      lastPageElapsed(0),
      lastPageLines(0),
      lastPageBytes(0),
      progressThreadStruct(nullptr),
      generatingStatisticsPage(false),
      entriesRead(0),
      entriesAccepted(0),
      entriesCollected(0),
      globalDateRegexps{},
      passwordJustChosen(false),
      startupRequest(false),
      postedVariableCount(0),
      superItemsInitialCapacity(50),
      configurationNames(new std::vector<sstring>()),
      ipCacheSlots(nullptr),
      ipCacheSlotCount(0),
      ipCachePool(nullptr),
      ipCachePoolSize(0),
      ipCachePoolUsed(0),
      ipCacheChanged(false),
      clientAddress("local"),
      serverHostname("(uncomputed)"),
      processArguments(nullptr),
      processArgumentCount(0),
      commandLineWordCount(0),
      commandLineWords{},
      webServerMode(false),
      notCGIMode(false),
      serverPort(0),
      listeningSocket(0),
      partialValueLastPart(0),
      periodicTaskCounter(0),
      logFieldSetupCounters{},
      logReadingFile(nullptr),
      showImages(true),
      converting61Database(false),
      pageBuffer(nullptr),
      sparePageBuffer(nullptr),
      statisticsPageBuffer(nullptr),
      mimeImagesBuffer(nullptr),
      docsSearchResults(nullptr),
      docsSearchTerm(nullptr),
      docsSearchMatches(0),
      docsSearchHeadingWritten(false),
      statusPageBuffers(nullptr),
      periodicThreadRecord(nullptr),
      crossReferenceMarks(nullptr),
      crossReferenceMarksSize(0),
      cgiXrefFirstFields(nullptr),
      cgiXrefSecondFields(nullptr),
      infoDirectoryVerified(false),
      startTime(0),
      isTopContextState(false) {
  for (auto &queue : logEntryQueues) queue = new std::deque<LogEntry *>();
  if (hooks.NewDatabaseInfo) databaseInfo = hooks.NewDatabaseInfo(*this);
  // The cached field numbers have no initialiser, so until these two calls they hold indeterminate
  // values.
  ResetLogFieldNums();
  ResetDBFieldNums();
  startTime = static_cast<int64_t>(std::time(nullptr));
  // Shared by the whole process: each new state moves it forward to its own start time.
  current_time = startTime;
  // Listing comes last, because other threads can find the state as soon as it is in activeGSs.
  MutexLockHolder hold(activeGSsLock);
  activeGSs->push_back(this);
}

GlobalsStruct::~GlobalsStruct() {
  {
    // Taken off the list before anything is freed, so a thread that looks the address up
    // afterwards no longer finds it. The block releases the lock before the long clean-up.
    MutexLockHolder hold(activeGSsLock);
    auto found = std::find(activeGSs->begin(), activeGSs->end(), this);
    if (found != activeGSs->end()) activeGSs->erase(found);
  }
  // Runs while the log-entry pool list and queues still exist; they are deleted further down.
  DeleteThroughHook(logReaderState);
  // The IP-number cache tables are plain blocks owned by this state.
  quarvel_free(ipCachePool);
  quarvel_free(ipCacheSlots);
  // The detected candidates go before the catalogue, because they share compiled expressions that
  // the catalogue's entries free.
  for (std::vector<LogFormatEntry *> *list : {detectedLogFormats, detectedSyslogFormats, logFormats}) {
    if (!list) continue;
    for (LogFormatEntry *&entry : *list) DeleteThroughHook(entry);
    delete list;
  }
  delete detailLevels;
  delete configurationNames;
  if (configurationEntries) {
    for (ConfigurationEntry *&entry : *configurationEntries) DeleteThroughHook(entry);
    delete configurationEntries;
  }
  for (regex_t *&expression : globalDateRegexps) FreeRegexp(expression);
  // Unlike delete, fclose does not accept a null pointer, hence the test.
  if (webServerAccessLogFile) fclose(webServerAccessLogFile);

  delete notSupported;
  // Only the vector is deleted; the worker contexts it points to belong to others. The same holds
  // for the entries of the queues and the sockets of connectionQueue below.
  delete threadStructs;
  for (auto &queue : logEntryQueues) delete queue;
  delete logEntryPool;
  delete connectionQueue;
  for (gdImageStruct *&image : images) {
    if (image) gdImageDestroy(image);
    image = nullptr;
  }
  delete stringList;
  delete cgiVariables;
  delete cgiXrefFirstFields;
  delete cgiXrefSecondFields;
  delete residentConfigurationList;

  // The hook receives the state as well as the DatabaseInfo, because the object is owned here only
  // while its recorded owner is this state.
  if (databaseInfo && hooks.ReleaseDatabaseInfo) hooks.ReleaseDatabaseInfo(*this, databaseInfo);
  databaseInfo = nullptr;
  // runOutputStream starts out as the address of std::cout, which must never be deleted; any other
  // stream belongs to this state.
  if (runOutputStream != &std::cout) delete runOutputStream;

  // Other states only borrow the language module, so deleting it from one of them would leave the
  // rest with a dangling pointer.
  if (isTopContextState) DeleteThroughHook(languageModule);

  if (statusPageBuffers) {
    for (auto &entry : *statusPageBuffers) DeleteThroughHook(entry.second);
    delete statusPageBuffers;
  }
  if (scheduledItems) {
    for (ScheduledItem *&item : *scheduledItems) DeleteThroughHook(item);
    delete scheduledItems;
  }
  DeleteThroughHook(searchEngines);
  DeleteThroughHook(spiders);
  DeleteThroughHook(worms);
  DeleteThroughHook(savedPageDescriptor);
  DeleteThroughHook(pageBuffer);
  DeleteThroughHook(statisticsPageBuffer);
  DeleteThroughHook(mimeImagesBuffer);
  DeleteThroughHook(docsSearchResults);
  quarvel_free(commandLineBuffer);
  quarvel_free(pageHeaderText);
  quarvel_free(pageFooterText);
  quarvel_free(pageFrameText);
  quarvel_free(docsSearchTerm);
  std::free(emergencyReserve);
}

void GlobalsStruct::ResetDBFieldNums() {
  std::fill(std::begin(cachedDBFieldNums), std::end(cachedDBFieldNums), -1L);
}

void GlobalsStruct::ResetLogFieldNums() {
  std::fill(std::begin(cachedLogFieldNums), std::end(cachedLogFieldNums), -1L);
  // The two set-up counters go back to zero together with the numbers, so a reset discards both.
  logFieldSetupCounters[0] = logFieldSetupCounters[1] = 0;
}

void GlobalsStruct::RegisterStatusPageBuffer(unsigned long id, PageBuffer *buffer) {
  // Held across the deletion as well, so an old buffer cannot disappear while
  // GetStatusPageBufferString_E is copying its text under the same lock.
  MutexLockHolder hold(statusPageBuffersLock);
  if (!statusPageBuffers) statusPageBuffers = new std::map<unsigned long, PageBuffer *>();
  PageBuffer *&slot = (*statusPageBuffers)[id];
  // Registering the same buffer again under its id must not delete it, since the slot would then
  // keep a dangling pointer. A new id starts with a null slot.
  if (slot && slot != buffer) DeleteThroughHook(slot);
  slot = buffer;
}

// Returns a copy and not the buffer's own text, because once the lock is released another thread
// may replace and delete that buffer. When nothing is stored under id, title keeps its old value;
// when only the copy fails, title has already been set.
char *GlobalsStruct::GetStatusPageBufferString_E(unsigned long id, sstring &title) {
  MutexLockHolder hold(statusPageBuffersLock);
  if (!statusPageBuffers) statusPageBuffers = new std::map<unsigned long, PageBuffer *>();
  auto found = statusPageBuffers->find(id);
  if (found == statusPageBuffers->end() || !hooks.PageBufferText) return nullptr;
  if (hooks.PageBufferTitle) title = hooks.PageBufferTitle(found->second);
  const char *text = hooks.PageBufferText(found->second);
  unsigned long length = std::strlen(text);
  // No context is at hand for the wrappers' error; a failed copy is a
  // missing page.  The caller frees it with quarvel_free.
  char *copy = static_cast<char *>(std::malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length + 1);
  return copy;
}

void SetProgramDirectory(sstring path) {
  // An empty path stays empty and gets no "/", which would turn the working directory into the
  // root of the file system.
  if (!path.empty() && !path.endsWith('/')) path += "/";
  MutexLockHolder hold(infoDirectoryLock);
  programDirectory = path;
}

sstring ProgramDirectory() {
  MutexLockHolder hold(infoDirectoryLock);
  return programDirectory;
}

sstring InProgramDirectory(const sstring &name) {
  return ProgramDirectory() + name;
}

void SetLogAnalysisInfoDirectory(sstring path) {
  // As above, an empty path stays empty; here that makes the next GetLogAnalysisInfoDirectory
  // derive the default again.
  if (!path.empty() && !path.endsWith('/')) path += "/";
  MutexLockHolder hold(infoDirectoryLock);
  infoDirectory = path;
}

sstring GetLogAnalysisInfoDirectory() {
  MutexLockHolder hold(infoDirectoryLock);
  // Reads programDirectory directly, as the lock that guards it is already held. The derived path
  // is stored, so a later SetProgramDirectory does not change it: the program directory has to be
  // set before the first call. With "/srv/app/" the result is "/srv/app/LogAnalysisInfo/".
  if (infoDirectory.empty()) infoDirectory = programDirectory + "LogAnalysisInfo/";
  return infoDirectory;
}

void SetDefaultConfigFilename(sstring name) {
  MutexLockHolder hold(defaultConfigFilenameLock);
  defaultConfigFilename = name;
}

sstring GetDefaultConfigFilename() {
  MutexLockHolder hold(defaultConfigFilenameLock);
  return defaultConfigFilename;
}

void IncrementNumActiveThreads() {
  MutexLockHolder hold(numActiveThreadsLock);
  numActiveThreads++;
}

// Nothing stops the count at zero, so each call must match an earlier IncrementNumActiveThreads.
void DecrementNumActiveThreads() {
  MutexLockHolder hold(numActiveThreadsLock);
  numActiveThreads--;
}

// The value is a snapshot; other threads may change the count as soon as the lock is released.
long GetNumActiveThreads() {
  MutexLockHolder hold(numActiveThreadsLock);
  return numActiveThreads;
}

void IncrementNumRequestsProcessed() {
  MutexLockHolder hold(numRequestsProcessedLock);
  numRequestsProcessed++;
}

long GetNumRequestsProcessed() {
  MutexLockHolder hold(numRequestsProcessedLock);
  return numRequestsProcessed;
}

void StartUsingGD(ThreadStruct &ts) {
  // The flag is tested before locking, so a nested start does not wait for a lock its own state
  // already holds.
  if (ts.globals->usingGD) return;
  gd_lock.Lock(ts);
  ts.globals->usingGD = true;
}

void DoneUsingGD(ThreadStruct &ts) {
  if (!ts.globals->usingGD) return;
  // Cleared while gd_lock is still held. After a nested pair, the outer DoneUsingGD finds the flag
  // false and returns without unlocking a second time.
  ts.globals->usingGD = false;
  gd_lock.Unlock(ts);
}
