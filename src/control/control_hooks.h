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
// with "<member> is not available in this program" (REQUIRE_CONTROL_HOOK),
// never with a made-up result.
//
// The seams that the runtime core and the configuration language already
// offer (core/hooks.h: page output and WriteResultPage_E;
// config/config_hooks.h: MainMenu_E, GenerateMainConfigPage_E, Cleanup_E,
// the database directory and ReleaseDiskDatabaseAccess_E;
// core/file_link_hooks.h: GetLocalIPNumber_E) are used through those
// tables and are not repeated here.
#pragma once

#include <cstdint>

#include "core/hooks.h"
#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class PageDescriptor;

// The figures of the last log-reading run of a GlobalsStruct, for the
// last-operation record.
struct LogReadingFigures {
  sstring logSourceDescription;  // what was read
  double entriesAccepted = 0;
  double linesProcessed = 0;
  double bytesProcessed = 0;
  int64_t runStartTime = 0;  // when the reading began
};

// The totals of a filtered page, for the get_hits figures.
struct HitsFigures {
  uint64_t hits = 0;
  uint64_t pageViews = 0;
  double bytes = 0;
  uint64_t visitors = 0;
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
  bool (*AuthenticateConfigForCurrentUser)(ThreadStruct &ts, const char *configName) = nullptr;
  // The administrator gate: the login page for a web user who is not the
  // administrator (ending the request).
  void (*AuthenticateAdministrator_E)(ThreadStruct &ts) = nullptr;
  // At the start of the web server: the set-up token of a server that has
  // no administrator password yet.
  void (*AnnounceSetupToken_E)(ThreadStruct &ts) = nullptr;
  void (*GenerateEditLimitsPage_E)(ThreadStruct &ts) = nullptr;
  void (*GenerateEditSessionFiltersPage_E)(ThreadStruct &ts) = nullptr;
  void (*GenerateDatabaseInfoPage_E)(ThreadStruct &ts, void *scanLogInfo) = nullptr;
  void (*GenerateConfigOptionsPage_E)(ThreadStruct &ts, bool preferences, bool defaultConfig) = nullptr;

  // --- Interview wizard and file browser (src/interview).
  void (*GenerateInterviewPage_E)(ThreadStruct &ts) = nullptr;
  void (*BrowseForPathname_E)(ThreadStruct &ts) = nullptr;

  // --- Statistics database (src/database).
  void (*ConnectToDatabase_E)(ThreadStruct &ts) = nullptr;
  void (*PrepareForSafeUpdate_E)(ThreadStruct &ts) = nullptr;
  void (*CompleteSafeUpdate_E)(ThreadStruct &ts) = nullptr;
  void (*PrintSubitems_E)(ThreadStruct &ts, long field) = nullptr;
  void (*Hits_E)(ThreadStruct &ts, const PageDescriptor &page, HitsFigures &figures) = nullptr;

  // --- Log processing (src/processing).
  void (*ReadLog_E)(ThreadStruct &ts, bool build, bool detectFormat, bool update) = nullptr;
  LogReadingFigures (*GetLogReadingFigures)(GlobalsStruct &globals) = nullptr;

  // --- Report pages and views (src/reports).
  void (*GenerateStatsPage_E)(ThreadStruct &ts, PageDescriptor &page) = nullptr;
  void (*GenerateHTMLFiles_E)(ThreadStruct &ts) = nullptr;
  void (*ExportViewTable_E)(ThreadStruct &ts) = nullptr;
  // Writes the page filter as text to the always-shown output.
  void (*OutputPageFilter_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;

  // --- Database maintenance (src/dbmaint).
  void (*Convert61Database_E)(ThreadStruct &ts) = nullptr;
  void (*ExpireDatabaseData_E)(ThreadStruct &ts) = nullptr;

  // --- Networking (src/net).
  void (*SendViewByEmail_E)(ThreadStruct &ts) = nullptr;
  // The process-end counterpart of the network start-up.
  void (*CleanupNetworking)() = nullptr;
};

extern ControlHooks controlHooks;

// Fails (returns value) with "<member> is not available in this program"
// when controlHooks.member is not registered.
#define REQUIRE_CONTROL_HOOK(ts, member, value)            \
  do {                                                     \
    if (!controlHooks.member) {                            \
      RaiseHookMissing((ts), #member, __FILE__, __LINE__); \
      return value;                                        \
    }                                                      \
  } while (0)
#define REQUIRE_CONTROL_HOOK_VOID(ts, member) REQUIRE_CONTROL_HOOK(ts, member, )
