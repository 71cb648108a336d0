/*
 * Builds and tears down the context each thread passes to its operations. The constructor first
 * registers the context under a lock, then sets up error reporting, output, the temporary pool and
 * the token buffer in an order that lets later steps report failures. Pointers start out null, so
 * the destructor can also handle a context whose construction stopped early. The destructor gives
 * up the database lock first, then leaves the registry, and takes the error buffer away last.
 */
#include "core/thread_struct.h"

#include <algorithm>
#include <iostream>

#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/pi_lock_file.h"
#include "core/pithreads.h"
#include "core/smalloc.h"
#include "core/temp_string.h"

ThreadStruct *topTS = nullptr;
long nextThreadNumber = 0;

namespace {
constexpr long kErrorBufferSize = 10000;
constexpr long kInitialTokenBufferSize = 50000;
}  // namespace

ThreadStruct::ThreadStruct(GlobalsStruct &globals, ConfigStruct &config)
    : globals(&globals),
      config(&config),
      outputStream(nullptr),
      outputStreamBuffer(nullptr),
      exportPageBuffer(nullptr),
      exportSeparatorDue(false),
      authenticationDone(false),
      isAdministrator(false),
      loginSession(false),
      loggedOut(false),
      authenticationFailed(false),
      administratorLoginRequested(false),
      taskID(0),
      allThreadStructs(nullptr),
      threadNumber(0),
      connection(nullptr),
      workerIndex(-1),
      pendingDNSLookups(nullptr),
      retiredTempStringPools(nullptr),
      tempStringPoolUsed(0),
      tempStringPoolSize(0),
      tempStringPool(nullptr),
      helpPageStarted(false),
      zoomLimitReached(false),
      rewriteRulesBeingRead(nullptr),
      scratchDBId(nullptr),
      databaseChanged(false),
      databaseLockFile(nullptr),
      lastMemoryCheckTime(0),
      entrySearchCount(0),
      listItemCount(0),
      runningScheduler(false),
      tokenBuffer(nullptr),
      tokenBufferSize(0),
      regexMatches(nullptr),
      newlineRegex(nullptr),
      subindexMap(nullptr),
      subindexCount(0),
      fieldIndexMap(nullptr),
      maxFieldIndex(0),
      maxSubindex(0),
      numberBuffer{},
      doubleBuffer{},
      dateBuffer{},
      errorBuffer(nullptr),
      errorStream(&errorStreamBuffer),
      errorOccurred(false),
      errorLine(0),
      treeEditTargetItem(-1),
      treeEditTargetSubitem(-1),
      treeEditActionTaken(false),
      tempSubitemsList(nullptr),
      tempSubitemsListSize(0),
      usingSecondaryDNSServer(false),
      dnsServersFailed(false),
      tempSubitemsBufferCount(-1),
      tempSubitemsBuffers(nullptr),
      tempSubitemsBufferSizes(nullptr),
      bufferMemoryUsed(0),
      consolidationBytes(0),
      bufferMemoryLimit(0),
      consolidationTime(0),
      dateTimeFieldAdded(false),
      hostFieldAdded(false),
      autodetectLineNumber(0),
      maxAutodetectLines(0),
      csvLogFile(false),
      lastProgressTime(0),
      pageDescriptor(nullptr),
      sessionBuffer(nullptr),
      geoIPDatabases(nullptr),
      stopRequested(false),
      threadFinished(false) {
  {
    // Choosing the top context and joining its list happen under one lock, so two threads starting
    // together cannot both become topTS.
    MutexLockHolder hold(*this, allThreadStructsLock);
    if (!topTS) {
      topTS = this;
      allThreadStructs = new std::vector<ThreadStruct *>();
      globals.isTopContextState = true;
    } else {
      // The top context is not in its own list; code that walks all contexts has to add it.
      topTS->allThreadStructs->push_back(this);
    }
  }

  // The error buffer comes first, so that a failure of any later step can
  // be written to the error stream.
  errorBuffer = new char[kErrorBufferSize];
  // One byte is held back for the NUL that Text() writes after a full buffer: at most 9999
  // characters plus the NUL fill the 10000 bytes.
  errorStreamBuffer.SetBuffer(errorBuffer, kErrorBufferSize - 1);

  // Messages go to standard error; standard output carries only the run's
  // data (WriteRunData).
  outputStreamBuffer = new thread_streambuf(std::cerr, *this);
  outputStream = new std::ostream(outputStreamBuffer);

  // Must exist before the first pool block fills up, because the full block is then pushed onto
  // this list.
  retiredTempStringPools = new std::vector<char *>();
  pendingDNSLookups = new std::list<LogEntry *>();

  {
    // Reading and advancing the counter under the lock gives concurrent contexts different
    // numbers.
    MutexLockHolder hold(*this, nextThreadNumberLock);
    threadNumber = nextThreadNumber++;
  }

  InitTempString_E(*this);
  CHECK_E_VOID(*this);

  tokenBufferSize = kInitialTokenBufferSize;
  tokenBuffer = static_cast<char *>(quarvel_malloc_E(*this, tokenBufferSize, "initializing token buffer"));
  CHECK_E_VOID(*this);

  sessionBuffer = new std::vector<RawSessionRecord>();
}

void ThreadStruct::ReleaseDatabaseLock() {
  // Makes a second call harmless: the destructor calls this even when the lock was given up
  // earlier.
  if (!databaseLockFile) return;
  databaseLockFile->ReleaseLock_E(*this);
  delete databaseLockFile;
  databaseLockFile = nullptr;
}

ThreadStruct::~ThreadStruct() {
  // Runs first, while the streams, error state and temporary pool that the release may use through
  // this context still exist.
  ReleaseDatabaseLock();
  DeleteThroughHook(pageDescriptor);

  {
    MutexLockHolder hold(*this, allThreadStructsLock);
    if (topTS == this) {
      delete allThreadStructs;
      allThreadStructs = nullptr;
      // Contexts that outlive the top one find topTS null and skip the list, which is already
      // deleted.
      topTS = nullptr;
    } else if (topTS) {
      std::vector<ThreadStruct *> &list = *topTS->allThreadStructs;
      auto found = std::find(list.begin(), list.end(), this);
      // A context may be absent from the current list if the top context it registered with has
      // gone and another took its place.
      if (found != list.end()) list.erase(found);
    }
  }

  quarvel_free(fieldIndexMap);
  quarvel_free(subindexMap);
  if (tempSubitemsBuffers) {
    // The count is the last valid index, hence the inclusive bound: 2 frees buffers 0, 1 and 2,
    // and -1 frees none.
    for (long i = 0; i <= tempSubitemsBufferCount; i++) quarvel_free(tempSubitemsBuffers[i]);
  }
  quarvel_free(tempSubitemsBuffers);
  quarvel_free(tempSubitemsBufferSizes);
  quarvel_free(tempSubitemsList);
  DeleteThroughHook(scratchDBId);
  for (DBId *&key : tempDBIds) DeleteThroughHook(key);
  for (SuperItems *&items : superItems) DeleteThroughHook(items);
  DeleteThroughHook(geoIPDatabases);
  DeleteThroughHook(queuedHits);
  DeleteThroughHook(valueMarks);
  for (std::vector<Database *> &group : hitsBuffers) {
    for (Database *&buffer : group) DeleteThroughHook(buffer);
  }
  quarvel_free(regexMatches);
  if (newlineRegex) {
    // regfree releases only what the compiled expression holds; the regex_t itself is deleted
    // separately after the lock is released.
    regexpLock.Lock(*this);
    regfree(newlineRegex);
    regexpLock.Unlock(*this);
    delete newlineRegex;
  }
  // Walks the list of retired blocks, so it has to come before that list is deleted.
  CleanupTempString(*this);
  delete retiredTempStringPools;
  // Only the list is deleted; the log entries it points to are not owned here.
  delete pendingDNSLookups;
  delete sessionBuffer;
  quarvel_free(tokenBuffer);

  // The stream goes before the buffer it points to.
  delete outputStream;
  delete outputStreamBuffer;
  // errorStream is a member and outlives this body, so it is detached before the memory it writes
  // into is freed.
  errorStream.rdbuf(nullptr);
  delete[] errorBuffer;
}
