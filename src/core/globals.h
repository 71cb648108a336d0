// GlobalsStruct: the state shared by every thread that works on one profile
// (one ConfigStruct), and the few true process globals.
//
// Made with new and destroyed with delete by its owner: the process entry,
// each request child, the periodic thread, or a resident configuration.
// While it lives it is listed in activeGSs (guarded by activeGSsLock), so a
// holder of a state's address can test whether it still exists.  Members
// belong to the thread that owns the state unless a lock stands next to
// them.  Objects of later subsystems are forward-declared pointers; the
// destructor deletes the owned ones through the deleters of core/hooks.h.
#pragma once

#include <regex.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "core/pithreads.h"
#include "core/sstring.h"

struct ThreadStruct;
struct ConfigStruct;
class DatabaseInfo;
class LanguageModule;
struct ConfigurationEntry;
class PageBuffer;
class PageDescriptor;
class PISocket;
class LogEntry;
struct LogProcessingState;
class ScheduledItem;
class SearchEngineList;
class SpiderList;
class WormList;
struct LogFormatEntry;
struct gdImageStruct;

// Counts of the cached field numbers with special roles; the option set-up
// steps that fill them name the slots.
inline constexpr int kCachedDBFieldNumCount = 17;
inline constexpr int kCachedLogFieldNumCount = 34;

struct GlobalsStruct {
  // Builds the state and appends it to activeGSs.  The DatabaseInfo is made
  // through hooks.NewDatabaseInfo (null until the database registers it).
  explicit GlobalsStruct(ConfigStruct *config);
  // Removes it from activeGSs and frees what it owns.
  ~GlobalsStruct();
  GlobalsStruct(const GlobalsStruct &) = delete;
  GlobalsStruct &operator=(const GlobalsStruct &) = delete;

  void ResetDBFieldNums();
  void ResetLogFieldNums();
  bool GetActivelyInUse() const { return activelyInUse; }
  void SetActivelyInUse(bool inUse) { activelyInUse = inUse; }
  // Stores buffer under id (deleting one stored there before); the map
  // takes ownership.
  void RegisterStatusPageBuffer(unsigned long id, PageBuffer *buffer);
  // A new copy (quarvel_free it) of the text stored under id, with title set
  // to the buffer's title; null when none is stored or the copy failed.
  char *GetStatusPageBufferString_E(unsigned long id, sstring &title);

  ConfigStruct *config;
  DatabaseInfo *databaseInfo;  // owned while its recorded owner is this state
  long weekdayTableCache[2];
  sstring defaultLogDateYear;
  void *currentView, *currentSubview;  // not owned (reports)
  long currentViewNumber, currentFieldNumber;
  // The number of the subview being generated, from 1, counting the
  // subviews a page skips (names the subview's pictures).
  long currentSubviewNumber = 1;
  std::vector<sstring> *detailLevels;          // owned when set
  std::vector<ThreadStruct *> *threadStructs;  // worker contexts, not owned
  ThreadStruct *ownerThreadStruct;
  PIMutex threadStructsLock;
  sstring pendingErrorMessage;
  FILE *webServerAccessLogFile;
  void *emergencyReserve;  // in topTS's state: the 50000-byte reserve
  void *collectedEntries;  // log processing
  bool hitMarkerFlag;
  std::vector<void *> *residentConfigurationList;  // entries not owned here
  PIMutex globalDateFromFilenameLock;
  sstring globalDateFromFilename;
  bool formatLineSeen;
  bool activelyInUse;
  // The log-reading runs' state (pool, queues, counters; log processing);
  // deleted with the state, with every entry of the pool and the collected
  // entries.
  LogProcessingState *logReaderState;
  // Unfinished last lines of log files that the run left for the next
  // update (log sources).
  uint64_t heldBackLastLines = 0;
  // The request is first-time setup's, allowed to choose the first
  // password: its error page may name the paths it typed.
  bool setupRequest = false;
  bool sessionFieldsAvailable;
  // The log format assembles its date/time field from a date and a time
  // field (set by the derived log fields).
  bool assembledDateTime;
  // The information directory in use was found not writable.
  bool infoDirectoryNotWritable;
  SearchEngineList *searchEngines;  // owned
  PIMutex searchEnginesLock;
  bool searchEnginesLoaded;
  SpiderList *spiders;  // owned
  PIMutex spidersLock;
  bool spidersLoaded;
  WormList *worms;  // owned
  PIMutex wormsLock;
  bool wormsLoaded;
  sstring cachedLogMessages[17];
  bool cgiRequest;
  long imagesCheckValue;
  long serverValue;
  char *commandLineBuffer;  // quarvel_malloc_E; owned
  bool initDone;
  bool ipCacheInitialized;
  bool infoDirectoryGiven;
  LanguageModule *languageModule;                           // owned only in topTS's state
  std::map<sstring, LanguageModule *> languageModuleCache;  // modules not owned
  std::map<sstring, sstring> languageVariables;             // under languageVariablesLock
  PIMutex languageVariablesLock;
  bool dataMadeAvailable;
  long maxRows;
  sstring changeSort, showViewElement, hideViewElement;
  // The table rows checked on the submitted page form: "*" item number ";"
  // per row, in the order of the form's variables.
  sstring checkedLimitItems;
  sstring pageItemName;
  long pageItemNumber;
  void *limitsEditorBuffer;
  void *staticExportPages, *staticExportFiles;
  // Put before graph image names: the exported page's file stem during the
  // static export, empty on live pages.
  sstring imageNamePrefix;
  // The GIF file the date graph wrote last (the image answer sends it).
  sstring graphImagePathname;
  bool interactive;
  sstring toolbarText;
  std::vector<ScheduledItem *> *scheduledItems;  // owned with its entries
  long schedulerValues[6];
  bool outputSuppressed;
  char *pageHeaderText, *pageFooterText, *pageFrameText;  // quarvel_malloc_E
  bool derivedFieldsSet;
  long labelState;
  // The log-format catalogue (null until first loaded) and the candidates
  // of a detection run (null until the run makes them).  Entries are deleted
  // through HookedDeleter<LogFormatEntry>; a catalogue entry frees its
  // compiled expression under regexpLock, a candidate shares it.
  std::vector<LogFormatEntry *> *logFormats;
  std::vector<LogFormatEntry *> *detectedLogFormats;
  std::vector<LogFormatEntry *> *detectedSyslogFormats;
  // The date a global-date line of the log being read announced ("" none).
  sstring globalDate;
  // The rows the last report table wrote and the rows its row limit cut.
  uint32_t tableRowsShown, tableRowsCut;
  // The page's own filter text as the page began, while subviews apply
  // filters of their own (the links under a table carry it).
  sstring pageFilterText;
  sstring configPageTexts[3];
  long configPageValues[3];
  bool logEntryPoolInUse;
  // Log-entry pool and the queues between log-reading threads (entries are
  // not owned by the containers; the pool list owns them in subsystem 12).
  std::deque<LogEntry *> *logEntryQueues[4];
  std::list<LogEntry *> *logEntryPool;
  PIMutex logEntryQueueLocks[5];
  PISemaphore logEntryQueueSemaphores[4];
  std::list<PISocket *> *connectionQueue;  // sockets not owned here
  PIMutex connectionQueueLock;
  PISemaphore connectionQueueSemaphore;
  long logReadingHandOverValue;
  ThreadStruct *logReadingHandOverOwner;
  PISemaphore logReadingHandOverSemaphore;
  long runFlags[4];
  bool usingGD;  // this state holds gd_lock
  sstring interviewValue, staticExportDirectory;
  void *scanLogInfo;
  std::vector<sstring> *stringList;
  sstring picturesURL, picturesDirectory, tempImagesDirectory, tempImagesURL, sharedImagesDirectory,
      sharedImagesURL;
  long annotationSection;
  sstring executablePath, postExecutable;
  std::map<sstring, sstring> *cgiVariables;
  bool formWasSubmitted;
  std::map<sstring, sstring> *notSupported;
  gdImageStruct *images[3];  // owned (graphics)
  long expandfieldlimit, collapsefieldlimit, expandalllimits, collapsealllimits;
  std::ostream *runOutputStream;  // owned unless it is std::cout
  bool annotationPending;
  PageDescriptor *savedPageDescriptor;  // owned
  bool pageStarted;
  long pagesSent = 0;                 // pages ended under this state
  std::ostream *currentOutputStream;  // not owned
  void *hitArrays;
  std::ostream *requestLogStream;  // not owned
  long browserIsMSIE, browserIsMac, browserFlag3, browserFlag4;
  bool tempImagesDirectoriesMade;
  sstring commandLineConfigText;
  sstring browseTarget;
  // The category whose tab was clicked on the options page; empty when none.
  sstring newCategory;
  // The request's "singlefilter" fields joined (server/handle_cgi_variable.h).
  sstring singleFilterItems;
  bool serverDirectoryVerified;
  // The progress phase of the profile's current operation and the figures
  // of its last progress page (control/progress_bar.h).  No lock guards them:
  // the operation's own thread writes them, workers store only a position.
  sstring progressTitle;    // HTML, already expanded by the caller
  sstring progressSubtask;  // plain text (the file being read), "" for none
  double progressMaximum;   // 0 when the amount of work cannot be told
  std::atomic<double> progressPosition;
  int64_t progressStartTime, lastProgressPageTime;
  int64_t lastPageElapsed;
  uint64_t lastPageLines;
  double lastPageBytes;
  // The thread that reports progress for a log-reading run of its own; null
  // when every thread reports by the interval rule.
  std::atomic<ThreadStruct *> progressThreadStruct;
  // Set by the report pages while a statistics page is built into a buffer.
  bool generatingStatisticsPage;
  PIMutex progressLock;
  long entriesRead, entriesAccepted, entriesCollected;
  regex_t *globalDateRegexps[3];  // owned; freed under regexpLock
  bool passwordJustChosen;
  bool startupRequest;
  sstring formConfigText;
  // The same text option by option: the form field (the base name of a
  // value given in parts) and its command, so that a refused value can be
  // told from the others of its form.
  std::vector<std::pair<sstring, sstring>> formOptionTexts;
  long postedVariableCount;
  long superItemsInitialCapacity;
  std::vector<sstring> *configurationNames;
  // The profile list of the administration pages (owned with its entries;
  // null until first read) and the profiles its last full reading could not
  // read.
  std::vector<ConfigurationEntry *> *configurationEntries = nullptr;
  std::vector<sstring> unreadableConfigurations;
  sstring currentConfigPathname;
  // IP-number cache (networking).
  void *ipCacheSlots;
  unsigned long ipCacheSlotCount;
  char *ipCachePool;
  unsigned long ipCachePoolSize, ipCachePoolUsed;
  bool ipCacheChanged;
  PIMutex ipCacheLock;
  sstring sourceIPHeader, statsServerIPHeader, statsServerPortHeader, infoDirHeader, cgiModeHeader;
  sstring userAgent, referrer, host;
  // The request line's method, target (path and query) and protocol of the
  // request a request child answers.
  sstring requestMethod, requestTarget, requestProtocol;
  sstring clientAddress;  // "local" for command-line runs
  // The request came through a proxy (it carries Forwarded, X-Forwarded-For,
  // X-Real-IP or Via): its peer address is the proxy's, not the client's.
  bool forwardedRequest = false;
  sstring serverHostname;  // "(uncomputed)" until computed
  sstring remoteUser, queryString;
  char **processArguments;
  long processArgumentCount;
  long commandLineWordCount;
  char *commandLineWords[1000];  // heap copies freed by CleanupConfig
  bool webServerMode;
  bool notCGIMode;
  long serverPort, listeningSocket;
  sstring anchorSessionPath;
  sstring tempConfigFilename;
  // The folder of its own that this request claimed under TempConfigs
  // (ending in "/"); every temporary configuration of the request is made
  // there.
  sstring tempConfigDirectory;
  sstring partialValue, partialValueName;
  long partialValueLastPart;
  long periodicTaskCounter;
  long cachedDBFieldNums[kCachedDBFieldNumCount];    // -1 = none
  long cachedLogFieldNums[kCachedLogFieldNumCount];  // -1 = none
  long logFieldSetupCounters[2];
  FILE *logReadingFile;
  bool showImages;
  bool converting61Database;
  PageBuffer *pageBuffer;            // owned
  PageBuffer *sparePageBuffer;       // kept aside while the error page is built
  PageBuffer *statisticsPageBuffer;  // owned
  PageBuffer *mimeImagesBuffer;      // owned
  // The MIME boundary of the e-mailed view being composed (one per message).
  sstring mimeBoundary;
  PageBuffer *docsSearchResults;  // owned
  char *docsSearchTerm;           // quarvel_malloc_E; owned
  long docsSearchMatches;
  bool docsSearchHeadingWritten;
  PIMutex statusPageBuffersLock;
  std::map<unsigned long, PageBuffer *> *statusPageBuffers;  // owned, made on first use
  void *periodicThreadRecord;
  long *crossReferenceMarks;
  unsigned long crossReferenceMarksSize;
  // Database field pairs of the cross-reference check boxes of a submitted
  // form, in submission order; null when the form had none (owned).
  std::vector<long> *cgiXrefFirstFields, *cgiXrefSecondFields;
  bool infoDirectoryVerified;
  int64_t startTime;
  // Set when the process's first context (topTS) was made on this state;
  // only that state deletes its languageModule.
  bool isTopContextState;
};

// Every live GlobalsStruct in order of construction (guarded by
// activeGSsLock).
extern std::vector<GlobalsStruct *> *activeGSs;
// Wall-clock time read when the last GlobalsStruct was made.
extern std::atomic<int64_t> current_time;

// The folder of the program as argument 0 names it, absolute and ending in
// "/", where the default information directory and the location file are
// looked for; empty (the working directory) when argument 0 names no
// folder.  Set once at the start of the process; the process never moves
// there, so the paths a user gives are the user's.
void SetProgramDirectory(sstring path);
sstring ProgramDirectory();
// name in the program's folder (as it is when the folder is unknown).
sstring InProgramDirectory(const sstring &name);

// The information-directory path; "LogAnalysisInfo/" of the program's
// folder until one is set.
// A path set without a trailing "/" gets one, so that file names can be
// appended directly whatever the source of the path.
void SetLogAnalysisInfoDirectory(sstring path);
sstring GetLogAnalysisInfoDirectory();
void SetDefaultConfigFilename(sstring name);
sstring GetDefaultConfigFilename();
void IncrementNumActiveThreads();
void DecrementNumActiveThreads();
long GetNumActiveThreads();
void IncrementNumRequestsProcessed();
long GetNumRequestsProcessed();

// Take and release gd_lock for the thread's GlobalsStruct.  A nested start
// on the same state does nothing; the first DoneUsingGD releases the lock.
void StartUsingGD(ThreadStruct &ts);
void DoneUsingGD(ThreadStruct &ts);

// A new POSIX extended expression (plus flags) compiled under regexpLock;
// null with "{ERROR_COMPILING_REGEXP}" (PARAM1 the pattern) when it does not
// compile.  A web request that is not the administrator's matches no
// expression with a back-reference (matching one can take hours of
// processor time): such a pattern fails with
// "{ERROR_REGEXP_BACK_REFERENCE}".  Freed with FreeRegexp.
regex_t *CompileRegexp_E(ThreadStruct &ts, const sstring &pattern, int flags = 0);
// Whether the extended expression refers back to a group ("\1" to "\9"
// outside a bracket expression).
bool HasBackReference(const sstring &pattern);
// Frees an expression of CompileRegexp_E under regexpLock and nulls it.
void FreeRegexp(regex_t *&expression);
