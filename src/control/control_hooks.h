// The seams through which program control reaches the subsystems built
// after it.
//
// Program control (subsystem 5) chooses the road of every process and
// drives every run, but the work of most roads and actions belongs to later
// subsystems: the web server and the request hand-off, the pages of the
// administration and the interview, the database, log reading, reports and
// database maintenance.  None of their headers may be included here.  Each
// of them fills its members of `controlHooks` once at start-up, before a
// second thread runs; a road or action whose member is still null fails
// with an error naming, in the user's words, what is not available yet
// (REQUIRE_CONTROL_HOOK: "building databases is not available yet"), never
// with a made-up result.
//
// The seams that the runtime core and the configuration language already
// offer (core/hooks.h: page output and WriteResultPage_E;
// config/config_hooks.h: MainMenu_E, GenerateMainConfigPage_E, Cleanup_E,
// the database directory and ReleaseDiskDatabaseAccess_E;
// core/file_link_hooks.h: GetLocalIPNumber_E) are used through those
// tables and are not repeated here.
#pragma once

#include <cstdint>
#include <vector>

#include "core/hooks.h"
#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class PageDescriptor;

// Why a line read was rejected: the first of a run is named in its
// figures.
enum class LineRejection {
  kNone,
  kLongerThanBlock,  // longer than log_block_size
  kDoesNotFit,       // not of the log format (its expression does not match)
  kParsingFilters,   // the log parsing filters rejected it
  kDateTime,         // its date and time could not be read
  kDateRange,        // dated outside reject_entries_before .. reject_entries_after
  kLogFilters,       // a log filter rejected it
  kSkipped,          // skip_log_entries after filtering
};

// The figures of the last log-reading run of a GlobalsStruct, for the
// last-operation record.
struct LogReadingFigures {
  sstring logSourceDescription;  // what was read
  double entriesAccepted = 0;
  // Every line read, and of them the log's own lines that hold no entry
  // (headers, format lines, comments).
  double linesProcessed = 0;
  double directiveLines = 0;
  // Lines joined into an entry made of several lines, beyond the one line
  // that each such entry stands for.
  double joinedLines = 0;
  double bytesProcessed = 0;
  int64_t runStartTime = 0;  // when the reading began
  // Entries whose processing ended, accepted or rejected.
  double entriesProcessed = 0;
  // Entries the filters accepted as hits, not counted because only page
  // views are: read, and neither accepted nor rejected.
  double uncountedHits = 0;
  // The first line rejected: its number in the file it was read from (0
  // for none), the file's name (empty when the source names none), and why.
  uint64_t firstRejectedLine = 0;
  sstring firstRejectedSource;
  LineRejection firstRejection = LineRejection::kNone;
  // The run was a build that accepted no entry and kept the database.
  bool nothingAccepted = false;

  // The reverse-DNS figures of the run.
  uint64_t dnsLookupsAttempted = 0, dnsLookupsFromNetwork = 0, dnsLookupsFromCache = 0, dnsLookupsFailed = 0,
           dnsLookupsTimedOut = 0;
};

// The memory and disk figures of the database state that the details of a
// progress page show, in bytes.
struct ProgressMemoryFigures {
  double writeBuffer = 0;      // database write buffers in memory
  double diskWriteBuffer = 0;  // write buffers kept on disk, over the profile's threads
  double visitorInfo = 0;      // visitor lists of the write buffers
  double largestSegment = 0;   // the largest segment held so far
  // Per database field: its item-text store and subitem lists.
  std::vector<double> fieldIndexMemory;
};

// The totals of a filtered page, for the get_hits figures.
struct HitsFigures {
  uint64_t hits = 0;
  uint64_t pageViews = 0;
  double bytes = 0;
  uint64_t visitors = 0;
  // Set where the distinct visitors cannot be told (printed "-").
  bool visitorsUnknown = false;
  // Whether a cross-reference group holds every filtered field; when none
  // does, the figures are not counted and uncoveredFields names the
  // filtered fields (", " between them).
  bool covered = true;
  sstring uncoveredFields;
};

struct ControlHooks {
  // --- Web server and CGI (src/server).
  // Parses a Cookie header text into ts.cookies.
  void (*ParseCookies_E)(ThreadStruct &ts, const char *text) = nullptr;
  // Hands a rebuilt HTTP request to a request child through the task files
  // and relays the child's page to standard output.
  void (*SpawnIPCRequestTask_E)(ThreadStruct &ts, const char *requestText) = nullptr;
  // The request child: serves the forwarded request of task ts.taskID.
  void (*HandleHTTPRequestFromFile_E)(ThreadStruct &ts, bool flag) = nullptr;
  // Turns the submitted form of a web request into configuration.
  void (*HandleCGIFormSubmission_E)(ThreadStruct &ts) = nullptr;
  // One access-log line for the request.
  void (*WriteLogEntry_E)(ThreadStruct &ts, bool flag) = nullptr;
  // The built-in web server (supervisor or subordinate server).
  void (*Serve_E)(ThreadStruct &ts) = nullptr;
  // A run has begun (its BEGIN_TASK line is written; who asks is known): a
  // request child fits its limits to it.  May be null.
  void (*RunBegun)(ThreadStruct &ts) = nullptr;

  // --- Program control, progress, scheduling and clean-up
  // (src/control, the parts built with the progress pages and scheduler).
  void (*RunScheduledTasks_E)(ThreadStruct &ts) = nullptr;
  void (*ShowConfigurationStatus_E)(ThreadStruct &ts) = nullptr;
  void (*GenerateSchedulingPage_E)(ThreadStruct &ts) = nullptr;
  // The periodic tasks; the process end calls them with false.
  void (*DoPeriodicTasks_E)(ThreadStruct &ts, bool fromPeriodicThread) = nullptr;
  // Starts the periodic thread of the serving process (the subordinate web
  // server calls it once it listens).
  void (*CreatePeriodicThread_E)(ThreadStruct &ts) = nullptr;

  // --- Administration pages (src/admin).
  void (*AuthenticateUser_E)(ThreadStruct &ts) = nullptr;
  bool (*RequestCarriesAdministratorsLogin_E)(ThreadStruct &ts) = nullptr;
  bool (*AuthenticateConfigForCurrentUser)(ThreadStruct &ts, const char *configName) = nullptr;
  // The administrator gate: the login page for a web user who is not the
  // administrator (ending the request).
  void (*AuthenticateAdministrator_E)(ThreadStruct &ts) = nullptr;
  // Whether the request may use the set-up pages that choose the
  // directories (before the first password, a request that may set it;
  // afterwards the administrator); otherwise a page has ended the request.
  bool (*SetupPagesAllowed_E)(ThreadStruct &ts) = nullptr;
  // At the start of the web server: the set-up token of a server that has
  // no administrator password yet.
  void (*AnnounceSetupToken_E)(ThreadStruct &ts) = nullptr;
  // Records who started the request's task (ts.taskID), for
  // MayControlTask.
  void (*RecordTaskOwner_E)(ThreadStruct &ts) = nullptr;
  void (*GenerateEditLimitsPage_E)(ThreadStruct &ts) = nullptr;
  void (*GenerateEditSessionFiltersPage_E)(ThreadStruct &ts) = nullptr;
  void (*GenerateDatabaseInfoPage_E)(ThreadStruct &ts, void *scanLogInfo) = nullptr;
  void (*GenerateConfigOptionsPage_E)(ThreadStruct &ts, bool preferences, bool defaultConfig) = nullptr;
  // Whether the request may change or cancel task `task` (the session that
  // started it, or the administrator).  Until it is filled only the command
  // line and loopback requests may (control/result_page.h).
  bool (*MayControlTask)(ThreadStruct &ts, unsigned long task) = nullptr;
  // Whether the submitted form carries the request's anti-forgery token.
  // Until it is filled no web form may change or cancel a task.
  bool (*FormTokenPresented)(ThreadStruct &ts) = nullptr;
  // The request's anti-forgery token ("" with the error set when there is
  // none to be had).
  sstring (*FormToken_E)(ThreadStruct &ts) = nullptr;
  // Whether the request comes from the session that started task `task`;
  // only it gets the cookies that the task's stored pages set.
  bool (*IsTaskOwner)(ThreadStruct &ts, unsigned long task) = nullptr;

  // --- Interview wizard and file browser (src/interview).
  void (*GenerateInterviewPage_E)(ThreadStruct &ts) = nullptr;
  void (*BrowseForPathname_E)(ThreadStruct &ts) = nullptr;

  // --- Statistics database (src/database).
  void (*ConnectToDatabase_E)(ThreadStruct &ts) = nullptr;
  // Finishes a swap of a complete copy into place that a killed run left
  // half done, before anything asks whether the database is built.
  void (*FinishInterruptedSwap_E)(ThreadStruct &ts) = nullptr;
  void (*PrepareForSafeUpdate_E)(ThreadStruct &ts) = nullptr;
  void (*CompleteSafeUpdate_E)(ThreadStruct &ts) = nullptr;
  void (*PrintSubitems_E)(ThreadStruct &ts, long field) = nullptr;
  void (*Hits_E)(ThreadStruct &ts, const PageDescriptor &page, HitsFigures &figures) = nullptr;
  // Whether the database directory (ending in "/") holds data files of a
  // database (item tables, segment folders): one that holds them without
  // its "config" is damaged, not unbuilt.
  bool (*DatabaseFilesPresent)(const sstring &directory) = nullptr;
  // The figures of the progress page's details: ts is the thread that
  // builds the page, shown the profile it shows.
  ProgressMemoryFigures (*GetProgressMemoryFigures)(ThreadStruct &ts, GlobalsStruct &shown) = nullptr;

  // --- Log processing (src/processing).
  void (*ReadLog_E)(ThreadStruct &ts, bool build, bool detectFormat, bool update) = nullptr;
  // The end of a database-writing run that failed or is being cancelled,
  // on the run's thread: its worker threads are stopped and the unfinished
  // copy of a safe update or rebuild beside the database is removed.  The
  // thread's error is left as it was.
  void (*AbandonDatabaseWork)(ThreadStruct &ts) = nullptr;
  LogReadingFigures (*GetLogReadingFigures)(GlobalsStruct &globals) = nullptr;

  // --- Log formats (src/logformat): whether a plug-in has the label.
  bool (*LogFileFormatKnown_E)(ThreadStruct &ts, const sstring &label) = nullptr;

  // --- Report pages and views (src/reports).
  void (*GenerateStatsPage_E)(ThreadStruct &ts, PageDescriptor &page) = nullptr;
  void (*GenerateHTMLFiles_E)(ThreadStruct &ts) = nullptr;
  void (*ExportViewTable_E)(ThreadStruct &ts) = nullptr;
  // The administrator's submitted data-availability form: adds the
  // cross-references to the profile and asks for a rebuild.
  void (*MakeDataAvailable_E)(ThreadStruct &ts) = nullptr;
  // Writes the page filter as text to the always-shown output.
  void (*OutputPageFilter_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;
  // Replaces every limit of the page that reaches past the profile's
  // apparent root by the root's limit (RestrictFieldLimitsToConfig_E).
  void (*RestrictToApparentRoot_E)(ThreadStruct &ts, PageDescriptor &page) = nullptr;

  // --- Report tables (src/tables), for the progress page: the font of a
  // text type around a text, and the tag of a built-in image.
  void (*AddFontStartToCGIPage_E)(ThreadStruct &ts, long textType) = nullptr;
  void (*AddFontEndToCGIPage_E)(ThreadStruct &ts, long textType) = nullptr;
  void (*GenerateHTMLImage_E)(ThreadStruct &ts, const sstring &name, long width, long height,
                              bool flag) = nullptr;

  // --- Database maintenance (src/dbmaint).
  void (*Convert61Database_E)(ThreadStruct &ts) = nullptr;
  void (*ExpireDatabaseData_E)(ThreadStruct &ts) = nullptr;

  // --- Networking (src/net).
  void (*SendViewByEmail_E)(ThreadStruct &ts) = nullptr;
  // The process-end counterpart of the network start-up.
  void (*CleanupNetworking)() = nullptr;
};

extern ControlHooks controlHooks;

// Fails (returns value) with "<capability> is not available yet" when
// controlHooks.member is not registered (core/hooks.h REQUIRE_SEAM).
#define REQUIRE_CONTROL_HOOK(ts, member, capability, value) \
  REQUIRE_SEAM(ts, controlHooks.member, capability, value)
#define REQUIRE_CONTROL_HOOK_VOID(ts, member, capability) REQUIRE_CONTROL_HOOK(ts, member, capability, )
