// ThreadStruct: the per-thread context of the whole system.
//
// Every thread makes exactly one and passes it by reference as the first
// parameter of nearly every operation.  Through it an operation reaches the
// profile's shared GlobalsStruct and the active ConfigStruct (neither owned),
// writes its output, places temporary strings, and reports errors through the
// error flag, error stream and location trace (core/errors.h).
//
// The first context made in a process becomes topTS, whose allThreadStructs
// lists every other live context (guarded by allThreadStructsLock).
//
// A context owns its output stream and stream buffer, its error buffer and
// stream, its temporary-string pools and scratch buffers, its database lock
// file and its page descriptor.  Members belong to the owning thread; the few
// that another thread reads or sets are atomic.  Objects of later subsystems
// are held through forward-declared pointers; the destructor deletes the
// owned ones through the deleters registered in core/hooks.h.
#pragma once

#include <regex.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <ostream>
#include <streambuf>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
struct ConfigStruct;
class PILockFile;
class PageBuffer;
class PISocket;
class PageDescriptor;
class RewriteRules;
class DBId;
class SuperItems;
class Database;
class QueuedHits;
struct ValueMarks;
class LogEntry;
class LogFilter;
struct GeoIPDatabases;
class ProvisionalItems;
struct BlockWorker;

// One raw visitor-session record waiting to be written (log processing).
struct RawSessionRecord {
  int64_t time;
  unsigned long visitorItem;
  unsigned long pageItem;
  // The date/time item whose file receives the record; 0 once written.
  unsigned long levelItem;
};

// The stream buffer under each context's output stream.  It gathers one
// message (everything up to an inserted NUL character) and hands it whole to
// the target under outputLock, so messages of concurrent threads never
// interleave.  It sets up no put area: every character reaches overflow.
class thread_streambuf : public std::streambuf {
 public:
  thread_streambuf(std::ostream &target, ThreadStruct &owner);
  ~thread_streambuf() override;
  thread_streambuf(const thread_streambuf &) = delete;
  thread_streambuf &operator=(const thread_streambuf &) = delete;

 protected:
  // Stores c; a NUL sends the gathered message.  Returns c, or 0 after a
  // NUL or a failed growth.
  int_type overflow(int_type c) override;

 private:
  std::ostream &target;
  ThreadStruct &owner;
  char *buffer;  // null when it could not be allocated or grown
  long capacity;
  long length;
};

// The in-memory stream buffer under errorStream: writes into a fixed buffer
// and silently drops what does not fit, so the text is cut, never overrun.
class error_streambuf : public std::streambuf {
 public:
  error_streambuf() = default;
  void SetBuffer(char *buffer, long capacity);
  // The text written so far, NUL-terminated in the buffer.
  const char *Text();
  void Clear();

 protected:
  int_type overflow(int_type c) override;

 private:
  char *buffer_ = nullptr;
  long capacity_ = 0;
};

struct ThreadStruct {
  // Builds a context for a thread working on that state and configuration.
  // Test errorOccurred afterwards: a failed allocation leaves it set; the
  // context can always be destroyed.
  ThreadStruct(GlobalsStruct &globals, ConfigStruct &config);
  ~ThreadStruct();
  // Releases and deletes the database write lock, if held; the lock reads
  // the configuration, so this runs while that is still there.
  void ReleaseDatabaseLock();
  ThreadStruct(const ThreadStruct &) = delete;
  ThreadStruct &operator=(const ThreadStruct &) = delete;

  GlobalsStruct *globals;
  ConfigStruct *config;
  // Writes through outputStreamBuffer; a message ends with an inserted NUL
  // ("<< std::ends").  Returned by OutputStreamWithVerbose.
  std::ostream *outputStream;
  thread_streambuf *outputStreamBuffer;

  PageBuffer *exportPageBuffer;  // not owned; set while a table is exported
  // The tables an export leaves out because no cross-reference group holds
  // their fields: per table its field names, ", " between them.
  std::vector<sstring> exportTablesNotAvailable;
  // Export mode: a "," goes before the next cell of the row.
  bool exportSeparatorDue;
  sstring exportPathname;

  bool authenticationDone;
  std::vector<sstring> permittedConfigurations;
  bool isAdministrator;
  // The request belongs to a login: the administrator's, or a session
  // that a login or a typed viewing password started (an anonymous viewer
  // of an open profile has none).
  bool loginSession;
  sstring authenticatedUsername;
  sstring authenticatedPassword;
  sstring administratorPasswordDigest;
  bool loggedOut;
  bool authenticationFailed;
  bool administratorLoginRequested;
  sstring savedViewingOptions;

  unsigned long taskID;  // 0 = none
  std::map<sstring, sstring> cookies;
  sstring responseHeaders;  // extra header lines, each ending in CR LF
  std::vector<sstring> languageModuleFileNames;

  // Only in topTS: every other live context in order of creation (guarded
  // by allThreadStructsLock); null in all other contexts.
  std::vector<ThreadStruct *> *allThreadStructs;
  long threadNumber;
  sstring weekdayNames[7];
  PISocket *connection;  // not owned
  long workerIndex;      // web-server worker number, -1 elsewhere
  // Log entries waiting for a reverse-DNS answer (not owned: entries belong
  // to the log-entry pool).
  std::list<LogEntry *> *pendingDNSLookups;

  // Temporary-string pools (core/temp_string.h).
  std::vector<char *> *retiredTempStringPools;
  unsigned long tempStringPoolUsed;
  unsigned long tempStringPoolSize;
  char *tempStringPool;

  bool helpPageStarted;
  // The last link led to an item at the deepest level its field keeps.
  bool zoomLimitReached;
  RewriteRules *rewriteRulesBeingRead;  // not owned
  DBId *scratchDBId;                    // owned
  bool databaseChanged;
  PILockFile *databaseLockFile;  // owned; released and deleted by ReleaseDatabaseLock or ~ThreadStruct
  int64_t lastMemoryCheckTime;
  unsigned long entrySearchCount;
  unsigned long listItemCount;
  std::vector<SuperItems *> superItems;  // owned; one per database field
  uint64_t walkersMade = 0;              // walkers put into superItems, counted
  bool runningScheduler;
  char *tokenBuffer;  // quarvel_malloc_E; owned
  long tokenBufferSize;
  regmatch_t *regexMatches;  // quarvel_malloc_E; owned
  long regexMatchCount = 0;  // entries of regexMatches
  regex_t *newlineRegex;     // new regex_t, compiled; owned (freed under regexpLock)
  sstring noReferrerText, notAnUrlText;
  // Log-format field index tables (quarvel_malloc_E; owned).
  long *subindexMap;
  long subindexCount;
  long *fieldIndexMap;
  long maxFieldIndex;
  long maxSubindex;
  // The log-field generation the index tables were built for (0: none).
  long fieldMapGeneration = 0;
  char numberBuffer[100];
  char doubleBuffer[1000];
  char dateBuffer[60];

  // Error state (core/errors.h); changed only through the operations there.
  char *errorBuffer;  // 10000 bytes
  error_streambuf errorStreamBuffer;
  std::ostream errorStream;  // at most 9999 characters into errorBuffer
  // The error flag.  A worker thread sets its owner's flag from another
  // thread, hence atomic.
  std::atomic<bool> errorOccurred;
  sstring errorMessage;
  sstring stackTrace;
  sstring errorFile;
  unsigned long errorLine;

  sstring lastOperation;
  long treeEditTargetItem;     // -1 for none
  long treeEditTargetSubitem;  // -1 for the item itself
  bool treeEditActionTaken;
  long *tempSubitemsList;  // quarvel_malloc_E; owned
  unsigned long tempSubitemsListSize;
  bool usingSecondaryDNSServer;
  bool dnsServersFailed;
  std::vector<DBId *> tempDBIds;  // owned; one per cross-reference group
  // A filtering worker's own copies of the log filters, run in place of the
  // profile's list (null: the profile's list); owned by the run that made
  // them.
  std::vector<LogFilter *> *threadLogFilters = nullptr;
  // The same for the log parsing filters (null: the profile's list).
  std::vector<LogFilter *> *threadParsingFilters = nullptr;
  // A log-reading worker's own item numbers (database/provisional_items.h),
  // which its item tables and subitem lists go through while it reads;
  // null on every other thread.  Not owned.
  ProvisionalItems *provisionalItems = nullptr;
  // The thread's memos of values (walkers, values marked) grow to their
  // largest size shifted right by this: the log-reading workers, each of
  // which meets a share of the log, share one thread's memory.
  unsigned cacheShift = 0;
  // The log-reading worker this context carries blocks for
  // (processing/read_log_blocks.h); null on every other thread.  Not owned.
  BlockWorker *blockWorker = nullptr;
  // Per-depth scratch buffers (quarvel_malloc_E; owned): buffers 0 to
  // tempSubitemsBufferCount inclusive exist; -1 means none.
  long tempSubitemsBufferCount;
  long **tempSubitemsBuffers;
  unsigned long *tempSubitemsBufferSizes;
  // Write buffers, [cross-reference group][segment]; owned.
  std::vector<std::vector<Database *>> hitsBuffers;
  // Hits queued for the write buffers and not yet added (database/hits.h);
  // owned.
  QueuedHits *queuedHits = nullptr;
  // The marking's keys and counts kept by value (processing/hits.h),
  // waiting to be queued; owned.
  ValueMarks *valueMarks = nullptr;
  // Summed over all contexts by other threads, hence atomic.
  std::atomic<double> bufferMemoryUsed, consolidationBytes, bufferMemoryLimit;
  // What the thread's emptied write buffers still hold after its last
  // writing of them all: their smallest tables.
  double bufferMemoryFloor = 0;
  long consolidationTime;
  bool dateTimeFieldAdded, hostFieldAdded;
  // Log-format detection: the index of the line offered (from 0 in a
  // detection run) and the largest line count of any catalogue entry.
  long autodetectLineNumber, maxAutodetectLines;
  // The file being read ends in ".csv" (any case); set by the file-reading
  // log sources and never cleared by them.
  bool csvLogFile;
  int64_t lastProgressTime;
  PageDescriptor *pageDescriptor;  // owned
  std::vector<RawSessionRecord> *sessionBuffer;
  // The GeoIP databases this thread's derived fields opened; owned, null
  // until the first look-up.
  GeoIPDatabases *geoIPDatabases;
  std::atomic<bool> stopRequested;
  std::atomic<bool> threadFinished;
};

// The first context made in the process.
extern ThreadStruct *topTS;
// Sequence number of the next context (guarded by nextThreadNumberLock).
extern long nextThreadNumber;
