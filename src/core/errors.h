// Errors, output streams and the error report.
//
// No program error travels as an exception.  An operation that can fail (its
// name ends in _E) reports through its ThreadStruct: at the origin it sets
// PARAM1.. (SetLanguageModuleLocalVariable_E, text from outside made inert
// with InertText), writes a message key such as "{ERROR_READ_FILE}" to
// ts.errorStream, and calls MarkError and RegisterInitialErrorLocationF -
// RAISE_ERROR does all three.  Every caller tests the flag right after the
// call with CHECK_E / CHECK_E_VOID, which add the caller's position to the
// trace and return.  At the top of each process, request or thread,
// ReportError turns the pending error into the final report.
//
// Error state is per context and takes no lock.
#pragma once

#include <atomic>
#include <initializer_list>
#include <ostream>
#include <source_location>

#include "core/sstring.h"
#include "core/thread_struct.h"

// Sets errorOccurred.
void MarkError(ThreadStruct &ts);
// Starts the trace at the origin (replacing an earlier trace) and records
// errorFile and errorLine.  file may be a full path (__FILE__): only its base
// name without directory and extension is kept.
void RegisterInitialErrorLocationF(ThreadStruct &ts, const char *file, unsigned long line);
// Appends one "called from" line to the trace.
void RegisterCatchErrorLocationF(ThreadStruct &ts, const char *file, unsigned long line);
// Turns the error stream into errorMessage (expanded through the dictionary
// when the expander is registered); errorOccurred stays set.
void RegisterError(ThreadStruct &ts);
// Discards the error stream's text and clears errorOccurred; errorMessage
// and the trace stay.
void ResetErrorStream(ThreadStruct &ts);
// The final report of the pending error, if any: task log, the "Errors"
// task file (topTS only), an HTML error page for a browser request or text on
// the "e" output otherwise, and the action mail.  Writes nothing for the
// pseudo-error "No error -- exit".
void ReportError(ThreadStruct &ts);

// The worker side of handing an error to the context that owns the state:
// registers the worker's error, stores the message as the GlobalsStruct's
// pendingErrorMessage and sets the owner's flag; the owner then reports it.
void PassErrorToOwnerThread(ThreadStruct &worker);

// The text written to the error stream so far.
const char *ErrorStreamText(ThreadStruct &ts);

// Set by ReportError whenever it reports a real error (never for "No error
// -- exit"), so that the process can exit with status 1 although the report
// clears the context's flag.
extern std::atomic<bool> errorWasReported;

// The dictionary text of STACK_TRACE_ERROR_OCCURRED_AT, set by the language
// module loader; empty until then.
extern sstring stackTraceErrorOccurredAt;

// The pseudo-error of an operation that has finished the whole answer of a
// request early: raised like an error so that every caller unwinds at once.
inline constexpr const char kNoErrorExit[] = "No error -- exit";
void RaiseNoErrorExit(ThreadStruct &ts, std::source_location where = std::source_location::current());
// "{ERROR_INTERNAL_MISC}" with PARAM1 the base name of file, ":" and line.
void RaiseInternalError(ThreadStruct &ts, const char *file, unsigned long line);

#define RAISE_ERROR(ts, key)                                 \
  do {                                                       \
    (ts).errorStream << (key);                               \
    MarkError(ts);                                           \
    RegisterInitialErrorLocationF((ts), __FILE__, __LINE__); \
  } while (0)

#define RAISE_INTERNAL_ERROR(ts) RaiseInternalError((ts), __FILE__, __LINE__)

#define CHECK_E(ts, value)                                   \
  do {                                                       \
    if ((ts).errorOccurred) {                                \
      RegisterCatchErrorLocationF((ts), __FILE__, __LINE__); \
      return value;                                          \
    }                                                        \
  } while (0)

#define CHECK_E_VOID(ts)                                     \
  do {                                                       \
    if ((ts).errorOccurred) {                                \
      RegisterCatchErrorLocationF((ts), __FILE__, __LINE__); \
      return;                                                \
    }                                                        \
  } while (0)

// The two bug-report pages, called by the form dispatcher for
// "cgionly_reportbug" and "cgionly_sendbugreport".  Both end the request with
// "No error -- exit".  Sending needs the administrator and the host of the
// bug-report service (option bug_report_service_host); without either it
// fails with a clear error.
void GenerateBugReportPage_E(ThreadStruct &ts);
void SendBugReport_E(ThreadStruct &ts);

// The program's version text, "6.5b5".
sstring VersionNumber(ThreadStruct &ts);
// "UNIX/Other", with " (" + the first line of "uname -a" + ")" when the top
// context's show_full_operating_system_details_in_errors is on.
sstring GetPlatformDescription_E(ThreadStruct &ts);

// The output stream of a run: standard output, or for a CGI request of a
// profile a new file "Output-" + name (+ "-status") in the Output directory
// of the information directory.  A new file stream belongs to the caller.
// Null with the error flag set on failure.
std::ostream *GetOutputStream_E(ThreadStruct &ts);

// Output categories: one bit each in a profile's verbosity mask.
typedef unsigned long OutputType;
inline constexpr OutputType OutputTypeWebServer = 0x1;         // w
inline constexpr OutputType OutputTypeBackground = 0x2;        // b
inline constexpr OutputType OutputTypeErrors = 0x4;            // e
inline constexpr OutputType OutputTypeFilters = 0x8;           // f
inline constexpr OutputType OutputTypeParsing = 0x10;          // p
inline constexpr OutputType OutputTypeDatabaseFiles = 0x20;    // i
inline constexpr OutputType OutputTypeDatabaseHits = 0x40;     // d
inline constexpr OutputType OutputTypeDatabaseKeys = 0x80;     // D
inline constexpr OutputType OutputTypeStaticHTML = 0x100;      // s
inline constexpr OutputType OutputTypeLogSource = 0x200;       // l
inline constexpr OutputType OutputTypeAuthentication = 0x400;  // a
inline constexpr OutputType OutputTypeRunDriver = 0x800;       // g
inline constexpr OutputType OutputTypeConfig = 0x1000;         // m
inline constexpr OutputType OutputTypeDNS = 0x2000;            // n
inline constexpr OutputType OutputTypeDNSDetails = 0x4000;     // N
inline constexpr OutputType OutputTypeNetwork = 0x10000;       // t
inline constexpr OutputType OutputTypeTimeStamps = 0x20000;    // o: "[time]: " prefix
inline constexpr OutputType OutputTypeH = 0x40000;             // h: accepted, unused
inline constexpr OutputType OutputTypeAlways = 0x80000000;     // shown whatever the mask

// The bit of one letter of a verbose value; 0 for an unknown letter.
OutputType OutputTypeForVerboseLetter(char letter);
// The letters a preset digit "0" to "7" stands for; null for another char.
const char *VerbosePresetLetters(char digit);
// The mask of the built-in default verbose value "egb".
inline constexpr OutputType kDefaultVerbosityMask =
    OutputTypeErrors | OutputTypeRunDriver | OutputTypeBackground;

// The thread's outputStream when the category is enabled, else null.  It
// carries messages (the banner, progress, summaries, errors) to standard
// error.
std::ostream *OutputStreamWithVerbose(ThreadStruct &ts, OutputType type);
// Writes the data a run was asked for (a table export, a statistics page,
// totals, item lists, help) to standard output, whole and at once, so that
// a script can take it alone: "quarvel ... > table.csv".
void WriteRunData(ThreadStruct &ts, const char *text, size_t length);
void WriteRunData(ThreadStruct &ts, const sstring &text);
// Writes "[" + the local time + "]: " to out when the category o is enabled
// for ts (the prefix of every verbose message).
void WriteTimeStampPrefix(ThreadStruct &ts, std::ostream &out);
// Writes one verbose message to out: the dictionary text of key with the
// params as PARAM1, PARAM2 ... (made inert first), then suffix, a line end
// and the NUL that sends the message whole.
void WriteVerboseMessage_E(ThreadStruct &ts, std::ostream &out, const char *key,
                           std::initializer_list<const char *> params, const char *suffix = "");
