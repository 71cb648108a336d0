/*
 * Produces the visible report of a running job: an HTML status page written as the task's result,
 * and a line on the console. Each pass first applies a pending change of the details switch and
 * looks for a cancel, then takes one set of figures, renders the page into a temporary buffer and
 * keeps the totals as the baseline for the next page's current speed. Two GlobalsStructs take
 * part: that of the calling thread, which owns the page output and the baseline, and the one
 * passed as shown, whose progress is displayed. Failures travel in the error flag of the
 * ThreadStruct. Ending a cancelled job is also done here, for the page's own check as well as for
 * the signal and deferred cancels of the progress bar.
 */
#include "control/progress_page.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/read_config_file.h"
#include "config/web_rules.h"
#include "control/control_hooks.h"
#include "control/main_body.h"
#include "control/progress_bar.h"
#include "control/result_page.h"
#include "control/run.h"
#include "control/run_flags.h"
#include "control/task_log.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/thread_struct.h"
#include "language/docs.h"

namespace {

// The text type of the title bar's font.
constexpr long kTitleBarTextType = 21;

std::string Decimal(int64_t value) {
  return std::to_string(value);
}

// Writes the pieces of a page into the page output; after the first
// failure every further piece is skipped, and the caller tests the error
// flag once at the end of a block.
class PageWriter {
 public:
  explicit PageWriter(ThreadStruct &ts) : ts_(ts) {}

  // Sends the text as it stands, neither escaped nor expanded, so text that comes from data must
  // already be HTML when it gets here.
  void Plain(const char *text) {
    if (ts_.errorOccurred) return;
    // A missing hook raises an error instead of dropping the piece silently; the flag it sets then
    // makes the later pieces skip themselves.
    if (!hooks.AddToCGIPage_E) {
      RaiseHookMissing(ts_, "page output", __FILE__, __LINE__);
      return;
    }
    hooks.AddToCGIPage_E(ts_, text);
  }
  void Plain(const std::string &text) { Plain(text.c_str()); }
  void Plain(const sstring &text) { Plain(text.c_str()); }
  // Dictionary references expanded, escapes decoded.
  void Expanded(const std::string &text) {
    if (ts_.errorOccurred) return;
    AddToCGIPageProcessed_E(ts_, text.c_str());
  }
  void Image(const char *name, long width, long height) {
    if (ts_.errorOccurred) return;
    if (!controlHooks.GenerateHTMLImage_E) {
      RaiseHookMissing(ts_, "showing built-in images", __FILE__, __LINE__);
      return;
    }
    controlHooks.GenerateHTMLImage_E(ts_, name, width, height, false);
  }
  // The start (or end) of the font of a text type.
  void Font(bool start, long type) {
    if (ts_.errorOccurred) return;
    // Start and end hooks take the same arguments, so one call below serves both.
    auto hook = start ? controlHooks.AddFontStartToCGIPage_E : controlHooks.AddFontEndToCGIPage_E;
    if (!hook) {
      RaiseHookMissing(ts_, "writing page fonts", __FILE__, __LINE__);
      return;
    }
    hook(ts_, type);
  }
  // Sets a variable for dictionary texts expanded afterwards. Several rows reuse the same names,
  // so each value has to be set directly before the Expanded call that shows it.
  void Variable(const char *name, const sstring &value) {
    if (ts_.errorOccurred) return;
    SetLanguageModuleLocalVariable_E(ts_, name, value);
  }
  void Variable(const char *name, int64_t value) { Variable(name, sstring(Decimal(value).c_str())); }

 private:
  ThreadStruct &ts_;
};

// An empty return does not by itself tell a failure; callers test the error flag.
sstring HTML_E(ThreadStruct &ts, const sstring &text) {
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E(ts, sstring());
  return escaped;
}

// Whether the word names the details switch, show_advanced_progress_info.
bool NamesDetailsOption(sstring word) {
  // At most one leading hyphen is dropped: "-SAPI" matches, "--sapi" does not. The word is a
  // by-value copy, so the caller's token keeps its spelling.
  if (word.startsWith('-')) word = word.substr(1);
  word.ConvertToLowercase();
  return word == "sapi" || word == "show_advanced_progress_info";
}

// Reads and applies the task's "ConfigUpdate" file.  It is written for a
// browser (the details link) and read under the web rules; only the details
// switch is applied, anything else is dropped.
void ApplyConfigUpdate_E(ThreadStruct &ts) {
  sstring name = IPCTaskPrefix(ts, ts.taskID) + "ConfigUpdate";
  if (!IPCFileExists(ts, name)) return;
  sstring text = IPCReadFile_E(ts, name);
  CHECK_E_VOID(ts);
  // Deleted before the text is parsed, so that a file that cannot be used is dealt with once and
  // not again at every page.
  IPCDeleteFile(ts, name);
  ConfigTokenList words;
  TokenizeConfigurationText_E(ts, text.c_str(), "ConfigUpdate", ConfigTypeCGI, words);
  CHECK_E_VOID(ts);
  // Exactly a name and a value are accepted. A file that carries anything more is refused as a
  // whole, not applied in part.
  if (words.size() != 2 || !NamesDetailsOption(words.front())) {
    const char *refused = ProcessDocPage_E(ts, "{MSG_TASK_CHANGE_REFUSED}");
    CHECK_E_VOID(ts);
    // A refusal is only a message and leaves the error flag clear, so the job and this page go on.
    WriteRunMessage(ts, OutputTypeErrors, refused);
    return;
  }
  // The statement is rebuilt with the fixed option name, and the value is escaped because it is
  // about to be parsed as configuration text a second time.
  sstring statement = "sapi " + EscapeForConfig_E(ts, words.back());
  CHECK_E_VOID(ts);
  {
    // The block limits the web rules to this one read; they end with the scope object.
    WebRulesScope scope(true);
    ReadConfigString_E(ts, statement, "ConfigUpdate", ConfigTypeCGI);
  }
  CHECK_E_VOID(ts);
  // The switch's member alone: the worker threads of a multithreaded run
  // read the other members (and their texts) while the page is made, and
  // copying every option again would rewrite them under those threads.
  long details = GetBoolConfigVar_E(ts, "show_advanced_progress_info", 0);
  CHECK_E_VOID(ts);
  ts.config->show_advanced_progress_info = details ? 1 : 0;
}

// The parts of a time for the dictionary's TIME_ELAPSED and TIME_REMAINING
// texts: hours only from an hour on.
struct TimePartNames {
  const char *hours, *minutes, *seconds;
};
constexpr TimePartNames kElapsed = {"HOURS_ELAPSED", "MINUTES_ELAPSED", "SECONDS_ELAPSED"};
constexpr TimePartNames kRemaining = {"HOURS_REMAINING", "MINUTES_REMAINING", "SECONDS_REMAINING"};

// Splits a duration into the three variables: 3725 seconds become 1 hour, 2 minutes and 5 seconds,
// and 59 seconds become 0, 0 and 59.
void SetTimeParts(PageWriter &page, const TimePartNames &names, int64_t seconds) {
  page.Variable(names.hours, seconds >= 3600 ? seconds / 3600 : 0);
  page.Variable(names.minutes, (seconds % 3600) / 60);
  page.Variable(names.seconds, seconds % 60);
}

// Everything the page and the console line show, gathered once.
struct PageFigures {
  double position = 0;
  double maximum = 0;
  ProgressTimes times;
  uint64_t lines = 0;
  double bytes = 0;
  uint64_t accepted = 0;
  LogReadingFigures reading;
  ProgressMemoryFigures memory;
};

// Page and console line both work from this one copy, so they agree with each other even when
// other threads advance the counters meanwhile. Figures whose hook is not installed keep their
// zero defaults.
PageFigures GatherFigures(ThreadStruct &ts, GlobalsStruct &shown, double position) {
  PageFigures f;
  f.maximum = shown.progressMaximum;
  // Keeps percentages and bar widths within 100 per cent: 120 of 100 counts as 100. With an
  // unknown maximum (0) a positive position becomes 0, and the code that divides by the maximum
  // tests it first.
  f.position = position > f.maximum ? f.maximum : position;
  if (controlHooks.GetLogReadingFigures) f.reading = controlHooks.GetLogReadingFigures(shown);
  // Elapsed time is counted from the start of the run, preferably as the log reader knows it,
  // while the remaining time is estimated from the start of the current phase.
  int64_t runStart = f.reading.runStartTime != 0 ? f.reading.runStartTime : shown.startTime;
  f.times = ComputeProgressTimes(current_time, runStart, shown.progressStartTime, f.position, f.maximum);
  // Negative counts become 0 before the conversion; as unsigned numbers they would turn into huge
  // totals.
  f.lines = f.reading.linesProcessed > 0 ? static_cast<uint64_t>(f.reading.linesProcessed) : 0;
  f.bytes = f.reading.bytesProcessed;
  f.accepted = f.reading.entriesAccepted > 0 ? static_cast<uint64_t>(f.reading.entriesAccepted) : 0;
  if (controlHooks.GetProgressMemoryFigures) f.memory = controlHooks.GetProgressMemoryFigures(ts, shown);
  return f;
}

sstring Bytes(ThreadStruct &ts, double value, bool twoDecimals) {
  return HitsOrBytes(ts, false, value, false, false, false, twoDecimals);
}

// The "{MAJOR_TASK_TEXT_...}" reference of the run.
std::string MajorTaskReference(ThreadStruct &ts) {
  // A log scan takes precedence over the configuration mode. Otherwise the mode names the text:
  // generate_html_files gives {MAJOR_TASK_TEXT_generate_html_files}. The mode passes through
  // InertText because the result is itself expanded.
  if (ts.globals->scanLogInfo) return "{MAJOR_TASK_TEXT_scan_and_summarize}";
  return std::string("{MAJOR_TASK_TEXT_") + InertText(ts.config->configuration_mode).c_str() + "}";
}

// The label is expanded but the value is not, so braces in a profile name are not taken for a
// dictionary reference. The value must already be HTML.
void Row(PageWriter &page, const char *label, const std::string &value) {
  page.Expanded(std::string("<tr><td>") + label + ": </td><td>");
  page.Plain(value + "</td></tr>\n");
}

// The details table; elapsed is adjusted as the speed rows need it.
void WriteDetails_E(ThreadStruct &ts, PageWriter &page, GlobalsStruct &shown, const PageFigures &f,
                    int64_t &elapsed) {
  // The baseline of the previous page (lastPageLines, lastPageBytes, lastPageElapsed) is read from
  // the calling thread's globals, whereas title and subtask come from shown.
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  const bool htmlExport = c.configuration_mode == "generate_html_files";

  sstring profile = HTML_E(ts, c.config_name);
  CHECK_E_VOID(ts);
  Row(page, "{CONFIGURATION_NAME_LABEL}", profile.c_str());
  page.Expanded("<tr><td>{MAJOR_TASK_LABEL}: </td><td>");
  page.Expanded(MajorTaskReference(ts) + "</td></tr>");
  page.Expanded("<tr><td>{MINOR_TASK_LABEL}: </td><td>");
  // The title is HTML already and must not be escaped again; the subtask below is plain text and
  // is escaped here.
  page.Plain(shown.progressTitle + "</td></tr>");
  if (!shown.progressSubtask.empty()) {
    sstring subtask = HTML_E(ts, shown.progressSubtask);
    CHECK_E_VOID(ts);
    page.Expanded("<tr><td>{MINOR_MINOR_TASK_LABEL}: </td><td>");
    page.Plain(subtask + "</td></tr>");
  }

  // An HTML export gets no log, speed, time or DNS rows. It then also leaves elapsed as it came
  // in.
  if (!htmlExport) {
    Row(page, "{LOG_ENTRIES_PROCESSED_LABEL}", Decimal(static_cast<int64_t>(f.lines)));
    Row(page, "{LOG_BYTES_PROCESSED_LABEL}", Bytes(ts, f.bytes, true).c_str());
    Row(page, "{LOG_ENTRIES_ACCEPTED_LABEL}", Decimal(static_cast<int64_t>(f.accepted)));

    page.Expanded("<tr><td>{TIME_ELAPSED_LABEL}: </td><td>");
    SetTimeParts(page, kElapsed, elapsed);
    page.Expanded("{TIME_ELAPSED}</td></tr>\n");
    if (ts.consolidationTime != 0) {
      page.Expanded("<tr><td>{CONSOLIDATION_TIME_SPENT_LABEL}: </td><td>");
      // Overwrites the three variables of the elapsed time row, which is why that row has to be
      // expanded before this point.
      SetTimeParts(page, kElapsed, ts.consolidationTime);
      page.Expanded("{TIME_ELAPSED}</td></tr>\n");
    }

    // Avoids a division by zero in the first second of a run. It comes after the elapsed time row,
    // which therefore still shows 0, and the adjusted value goes back to the caller as part of the
    // next baseline.
    if (elapsed == 0) elapsed = 1;
    page.Expanded("<tr><td>{AVERAGE_PROCESSING_SPEED_LABEL}: </td><td>");
    page.Variable("ENTRIES_PER_SECOND", static_cast<int64_t>(f.lines / static_cast<uint64_t>(elapsed)));
    page.Variable("BYTES_PER_SECOND", Bytes(ts, f.bytes / static_cast<double>(elapsed), true));
    page.Expanded(" {ENTRIES_BYTES_PER_SECOND_VALUE}</td></tr>\n");

    // The current speed needs an earlier page that had counted lines. With 5000 lines at 50
    // seconds then and 5600 at 53 now, it is 600 / 3 = 200 entries per second.
    if (globals.lastPageLines != 0) {
      // Two pages within one second would be 0 seconds apart. Elapsed 10 after a page at 10
      // becomes 11, and as the caller stores it, the next page measures from 11.
      if (elapsed == globals.lastPageElapsed) elapsed++;
      // A new run since the last page (fewer lines, earlier start) gives
      // no negative speed and no division by zero.
      int64_t seconds = elapsed - globals.lastPageElapsed;
      if (seconds <= 0) seconds = 1;
      uint64_t newLines = f.lines >= globals.lastPageLines ? f.lines - globals.lastPageLines : 0;
      double newBytes = f.bytes >= globals.lastPageBytes ? f.bytes - globals.lastPageBytes : 0;
      page.Expanded("<tr><td>{CURRENT_PROCESSING_SPEED_LABEL}: </td><td>");
      page.Variable("ENTRIES_PER_SECOND", static_cast<int64_t>(newLines / static_cast<uint64_t>(seconds)));
      page.Variable("BYTES_PER_SECOND", Bytes(ts, newBytes / static_cast<double>(seconds), true));
      page.Expanded(" {ENTRIES_BYTES_PER_SECOND_VALUE}</td></tr>\n");
    }

    // Without a maximum nothing can be estimated, so the row is left out instead of showing a
    // remaining time of 0.
    if (f.maximum > 0) {
      page.Expanded("<tr><td>{ESTIMATED_TIME_REMAINING_LABEL}: </td><td>");
      SetTimeParts(page, kRemaining, f.times.remaining);
      page.Expanded("{TIME_REMAINING}</td></tr>\n");
    }

    if (c.look_up_ip_numbers) {
      const struct {
        const char *label;
        uint64_t value;
      } dns[] = {
          {"{DNS_LOOKUPS_ATTEMPTED_LABEL}", f.reading.dnsLookupsAttempted},
          {"{DNS_LOOKUPS_SUCCEEDED_NETWORK_LABEL}", f.reading.dnsLookupsFromNetwork},
          {"{DNS_LOOKUPS_SUCCEEDED_CACHE_LABEL}", f.reading.dnsLookupsFromCache},
          {"{DNS_LOOKUPS_FAILED_LABEL}", f.reading.dnsLookupsFailed},
          {"{DNS_LOOKUPS_TIMED_OUT_LABEL}", f.reading.dnsLookupsTimedOut},
      };
      for (const auto &row : dns) Row(page, row.label, Decimal(static_cast<int64_t>(row.value)));
    }
  }

  if (c.internal_scratch_option != "scanlog" && !htmlExport) {
    const struct {
      const char *label;
      double value;
    } memory[] = {
        {"{MEMORY_USED_BY_WRITE_BUFFER}", f.memory.writeBuffer},
        {"{DISK_USED_BY_WRITE_BUFFER}", f.memory.diskWriteBuffer},
        {"{MEMORY_USED_BY_VISITOR_INFO}", f.memory.visitorInfo},
        {"{MEMORY_USED_BY_LARGEST_SEGMENT}", f.memory.largestSegment},
    };
    for (const auto &row : memory) {
      page.Expanded(std::string("<tr><td>") + row.label + ":</td><td>");
      page.Plain(std::string(Bytes(ts, row.value, false).c_str()) + "</td></tr>\n");
    }
    // The index into fieldIndexMemory is also the field number given to the name hook. Without
    // that hook the row still appears, with an empty name.
    for (unsigned long field = 0; field < f.memory.fieldIndexMemory.size(); field++) {
      sstring name;
      if (!ts.errorOccurred && configHooks.DatabaseFieldName)
        name = configHooks.DatabaseFieldName(ts, static_cast<long>(field));
      page.Variable("FIELD_NAME", InertText(name));
      page.Expanded("<tr><td>{MEMORY_USED_BY_FIELD_NAMES}:</td>");
      page.Plain(std::string("<td>") + Bytes(ts, f.memory.fieldIndexMemory[field], false).c_str() +
                 "</td></tr>\n");
    }
  }
  // One test is enough for the rows above, because the writer skips its pieces once an error is
  // set.
  CHECK_E_VOID(ts);
}

// The refresh of the page's head (written at its start and again at its end).
std::string RefreshTag(const sstring &delay, const sstring &address) {
  // Inserts both texts unescaped, so the address must be HTML already. Delay 5 and address
  // prog?scs+__ipc_12 give the content "5; URL=prog?scs+__ipc_12".
  return std::string("<meta http-equiv=\"Refresh\" content=\"") + delay.c_str() + "; URL=" + address.c_str() +
         "\">\n";
}

// Pieces 1 to 21 of the page (see the header).
void WritePage_E(ThreadStruct &ts, GlobalsStruct &shown, const PageFigures &f, int64_t &elapsed) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  PageWriter page(ts);
  const std::string task = Decimal(static_cast<int64_t>(ts.taskID));
  sstring program = HTML_E(ts, globals.executablePath);
  CHECK_E_VOID(ts);
  const sstring refreshAddress = program + "?scs+__ipc_" + task.c_str();
  const bool details = c.show_advanced_progress_info != 0;
  const sstring delay = Decimal(shown.config->progress_page_interval).c_str();
  const bool logo = c.show_logo_in_administrative_header && (!globals.notCGIMode || multithreadingAvailable);
  // While a statistics page is being generated, the details switch is offered only for an HTML
  // export. The details table depends on this too, so it does not appear without its switch.
  const bool toggle = !globals.generatingStatisticsPage || c.configuration_mode == "generate_html_files";

  page.Plain("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n");
  page.Plain("<html><head>\n");
  // PostExecutable is not called once an error is set; the empty action never reaches a page, as
  // the check below leaves first.
  const char *action = ts.errorOccurred ? "" : PostExecutable(ts);
  sstring formAction = HTML_E(ts, action);
  CHECK_E_VOID(ts);
  page.Plain(RefreshTag(delay, refreshAddress));
  // ProgressPageShown yields a reference, so these are assignments. The mark is set while the head
  // is being written, before the page is complete, and also on the top context, whose globals may
  // differ from shown.
  ProgressPageShown(shown) = 1;
  if (topTS && topTS->globals) ProgressPageShown(*topTS->globals) = 1;

  page.Expanded("<title>{CONFIGURATION_STATUS_TITLE}");
  if (f.maximum > 0) {
    page.Plain(": ");
    // The fraction is cut off, not rounded: 199 of 200 shows 99%, and 100% appears only at the
    // maximum.
    page.Plain(Decimal(static_cast<int64_t>(f.position * 100 / f.maximum)));
    page.Plain("%");
  }
  page.Plain("</title></head><body bgcolor=\"#ffffff\">\n");
  // The form opens in the body, where every reader of the page takes it.
  // A page of a run without a session (the command line, the scheduler)
  // carries no token; the request that shows it adds its own.
  page.Plain("<form action=" + formAction + " method=POST>\n");
  if (!ts.errorOccurred && configHooks.AddFormAuthenticationVariables_E)
    configHooks.AddFormAuthenticationVariables_E(ts);
  page.Plain("<table border=\"0\" width=\"100%\">\n");
  page.Plain("<tr>\n");
  // A lambda because the same cell stands on both sides of the title cell.
  auto writeLogo = [&]() {
    if (!logo) return;
    page.Plain("<td width=\"64\" height=\"59\">");
    page.Image("anim.gif", 64, 59);
    page.Plain("</td>\n");
  };
  writeLogo();
  page.Plain("<td align=\"center\">");
  page.Font(true, kTitleBarTextType);
  page.Expanded("{PROCESSING_PLEASE_WAIT}");
  page.Font(false, kTitleBarTextType);
  page.Expanded("<br />\n");
  if (globals.scanLogInfo || !c.configuration_mode.empty()) {
    page.Plain("(");
    page.Plain("<font size=\"+1\">");
    page.Expanded(MajorTaskReference(ts));
    page.Plain("</font>");
    page.Plain(")");
    page.Plain("<br />\n");
  }
  page.Plain("(");
  page.Plain(shown.progressTitle);
  page.Plain(")");
  page.Plain("<br />\n");
  page.Plain("<br />\n");
  if (f.maximum > 0) {
    // The bar is 400 wide and its two cells add up to that: position 3 of 8 gives 150 done and 250
    // left. The clamped position keeps the left part from going negative.
    auto w = static_cast<int64_t>(f.position * 400 / f.maximum);
    const std::string done = Decimal(w), left = Decimal(400 - w);
    page.Plain("<table cellspacing=0 cellpadding=0 border=1><tr><td>\n");
    page.Plain("<table cellspacing=0 cellpadding=0 border=0><tr>\n");
    page.Plain("<td bgcolor=\"#404040\" width=" + done + " height=10><spacer type=block width=" + done +
               " height=10></td>");
    page.Plain("<td bgcolor=\"#c0c0f0\" width=" + left + " height=10><spacer type=block width=" + left +
               " height=10></td>\n");
    page.Plain("</tr></table>\n");
    page.Plain("</td></tr></table>\n");
    page.Plain("<br>");
  }
  // The task number is part of the button's name, so the submitted form itself tells which job to
  // cancel, for example cancel_id_12.
  page.Expanded("<input type=\"submit\" value=\"{CANCEL_BUTTON}\" name=\"cancel_id_" + task + "\">\n");
  page.Plain("&nbsp;&nbsp;&nbsp;&nbsp;");
  page.Expanded("{REFRESH_LINK_START}");
  page.Plain(refreshAddress);
  page.Expanded("{REFRESH_LINK_END}");
  page.Plain("</td>\n");
  writeLogo();
  page.Plain("</tr>");
  page.Plain("</table>");
  page.Plain("<hr>");

  if (toggle) {
    // A button of the page's form, not a link: switching the details
    // changes the running job, which only a form with the anti-forgery
    // token may do.
    page.Plain("&nbsp;\n");
    // The button submits the state wanted next, not the present one: "f" while the details are
    // showing, "t" while they are hidden.
    page.Plain(std::string("<button type=\"submit\" name=\"details_id_") + task + "\" value=\"" +
               (details ? "f" : "t") + "\" style=\"border:0;background:none;padding:0;cursor:pointer\">");
    if (details)
      page.Image("down.gif", 11, 6);
    else
      page.Image("right.gif", 6, 11);
    page.Expanded(" {DETAILS_LABEL}");
    page.Plain("</button>");
    page.Variable("PARAM", c.progress_page_interval);
    page.Expanded(details ? " {DETAILS_DISAPPEAR_NOTE}&nbsp;&nbsp;<br>\n"
                          : " {DETAILS_APPEAR_NOTE}&nbsp;&nbsp;<br>\n");
  }
  // Carries a switch changed by ApplyConfigUpdate_E over to the displayed profile's configuration.
  // It is written only when the values differ, so an unchanged switch causes no write; if both are
  // the same object, nothing happens.
  if (shown.config->show_advanced_progress_info != c.show_advanced_progress_info)
    shown.config->show_advanced_progress_info = c.show_advanced_progress_info;
  if (details && toggle) {
    page.Plain("<table border=\"0\" cellpadding=\"10\"><tr><td>\n");
    page.Plain("<center>\n");
    page.Plain("<table border=\"0\">\n");
    // WriteDetails_E calls functions that raise errors themselves, not only through the writer, so
    // it must not start with an error already set.
    CHECK_E_VOID(ts);
    WriteDetails_E(ts, page, shown, f, elapsed);
    CHECK_E_VOID(ts);
    page.Plain("</table>\n");
    page.Plain("</td></tr></table>\n");
  }
  page.Plain("</center><br>\n");
  page.Plain("</form>");
  page.Plain("</body>\n");
  page.Plain("<head>\n");
  page.Plain(RefreshTag(delay, refreshAddress));
  page.Plain("</head>\n");
  page.Plain("</html>\n");
  if (!ts.errorOccurred && hooks.CloseCGIPage_E) hooks.CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
}

// Builds the page into a buffer of its own and writes it as the task's
// result; the thread's page output is put back whatever happens.
void BuildAndWritePage_E(ThreadStruct &ts, GlobalsStruct &shown, const PageFigures &f, int64_t &elapsed) {
  GlobalsStruct &globals = *ts.globals;
  // Both hooks are required before the output is switched, so a missing one leaves the thread's
  // page output untouched.
  REQUIRE_HOOK_VOID(ts, NewPageBuffer, kWebPagesCapability);
  REQUIRE_HOOK_VOID(ts, PageBufferText, kWebPagesCapability);
  PageBuffer *kept = globals.pageBuffer;
  PageBuffer *page = hooks.NewPageBuffer(ts, 100);
  CHECK_E_VOID(ts);
  // From here until the old buffer is put back, errors are tested with plain conditions. An early
  // return through CHECK_E_VOID would leave the thread writing into a buffer that is its own no
  // longer.
  globals.pageBuffer = page;
  sstring name = HTML_E(ts, shown.config->config_name);
  if (!ts.errorOccurred)
    SetLanguageModuleLocalVariable_E(ts, "CONFIGURATION_STATUS_CONFIGNAME", InertText(name));
  if (!ts.errorOccurred) WritePage_E(ts, shown, f, elapsed);
  globals.pageBuffer = kept;
  if (!ts.errorOccurred) {
    // Set once a whole page has been built, ahead of the write; a failure of the write does not
    // take it back.
    ProgressPageWritten(globals) = 1;
    WriteResultPage_E(ts, hooks.PageBufferText(page));
  }
  // Deleted only after the write, which is handed the buffer's text. This line is reached on
  // failure as well, so the buffer is not leaked.
  DeleteThroughHook(page);
  CHECK_E_VOID(ts);
}

void WriteConsoleLine(ThreadStruct &ts, GlobalsStruct &shown, const PageFigures &f) {
  // The memory column adds the write buffer and the visitor information; the disk column is the
  // write buffer's part on disk.
  sstring memory =
      HitsOrBytes(ts, false, f.memory.writeBuffer + f.memory.visitorInfo, false, false, true, false);
  sstring disk = HitsOrBytes(ts, false, f.memory.diskWriteBuffer, false, false, true, false);
  std::string line = ConsoleProgressLine(shown.progressTitle, f.position, f.maximum, f.times.elapsed,
                                         f.times.remaining, f.lines, memory, disk);
  WriteRunMessage(ts, OutputTypeAlways, line.c_str());
  // On a terminal the carriage return lets the next line overwrite this one; in a file or pipe
  // each report gets a line of its own.
  WriteRunMessage(ts, OutputTypeAlways, isatty(STDERR_FILENO) ? "\r" : "\n");
}

}  // namespace

// Extrapolates linearly from the phase: 30 seconds for position 25 of 100 give a total of 30 * 100
// / 25 = 120, so 90 remain. A clock set back behind a start time gives 0 rather than a negative
// duration, and at position 0 or without a maximum the remaining time keeps its default.
ProgressTimes ComputeProgressTimes(int64_t now, int64_t runStart, int64_t phaseStart, double position,
                                   double maximum) {
  ProgressTimes times;
  times.elapsed = now > runStart ? now - runStart : 0;
  times.phase = now > phaseStart ? now - phaseStart : 0;
  if (maximum > 0 && position > maximum) position = maximum;
  if (position > 0 && maximum > 0) {
    auto total = static_cast<int64_t>(static_cast<double>(times.phase) * maximum / position);
    times.remaining = total > times.phase ? total - times.phase : 0;
  }
  return times;
}

// Two digits are a minimum width and hours do not wrap into days: 3725 gives 01:02:05, 360000
// gives 100:00:00. Negative input counts as 0.
std::string ClockText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>((seconds % 3600) / 60), static_cast<long long>(seconds % 60));
  return text;
}

// The columns are fixed: index 0 holds the first character of the title, 1 the opening bracket, 2
// to 21 the twenty bar cells and 22 the closing bracket. The bar is drawn into the finished line
// by index, so a change in front of it must move those indexes too.
std::string ConsoleProgressLine(const sstring &title, double position, double maximum, int64_t elapsed,
                                int64_t remaining, uint64_t lines, const sstring &memory,
                                const sstring &disk) {
  if (maximum > 0 && position > maximum) position = maximum;
  std::string percent = maximum > 0 ? Decimal(static_cast<int64_t>(position * 100 / maximum)) : "??";
  // Pads to two characters so that the columns after it stay in place from 0% to 99%.
  if (percent.size() == 1) percent = " " + percent;
  std::string line(1, title.empty() ? ' ' : title[0]);
  line += "[" + std::string(20, ' ') + "]";
  line += percent + "% " + Decimal(static_cast<int64_t>(lines)) + "e E" + ClockText(elapsed) + " R" +
          (maximum > 0 ? ClockText(remaining) : "??:??:??") + " " + memory.c_str() + "/" + disk.c_str();
  // The padding wipes out what a longer previous line left on a terminal. A line that is already
  // longer is not cut.
  if (line.size() < 79) line.resize(79, ' ');
  if (maximum > 0) {
    double x = position * 20 / maximum;
    // A negative position would otherwise lead to indexes in front of the bar.
    if (x < 0) x = 0;
    auto n = static_cast<long>(std::floor(x));
    // Position 37 of 100 gives x = 7.4: seven cells, indexes 2 to 8, are filled, and the rest of
    // 0.4 puts a '-' at index 9. A rest above two thirds would give '='.
    for (long i = 2; i <= n + 1; i++) line[static_cast<unsigned long>(i)] = '#';
    double rest = x - static_cast<double>(n);
    // A full bar has n = 20, and index 22 is the closing bracket, which must stay.
    if (n < 20) {
      if (rest > 2.0 / 3.0)
        line[static_cast<unsigned long>(n + 2)] = '=';
      else if (rest > 1.0 / 3.0)
        line[static_cast<unsigned long>(n + 2)] = '-';
    }
  }
  return line;
}

// To be called only after a successful ClaimCancellation or by the last UninterruptibleWork, with
// new work held back by the gate; the caller opens the gate again with CancelEnded if this
// returns.
void EndJobAsCancelled(ThreadStruct &ts, unsigned long task) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  // The run's database work ends first: its threads stop and no
  // unfinished copy of the database stays behind.
  if (controlHooks.AbandonDatabaseWork) controlHooks.AbandonDatabaseWork(ts);
  // A deferred cancel may be carried out by a thread that has another task number. The cancelled
  // task's number is therefore in place while result page and log entry are written, and is put
  // back for the case that the process does not end.
  unsigned long ownTask = ts.taskID;
  ts.taskID = task;
  const char *page =
      ProcessDocPage_E(ts, "<html><body><br><br><br><br><center>{TASK_CANCELLED}</center></body></html>\n");
  sstring pageText = page && !ts.errorOccurred ? page : "";
  // A dictionary that cannot be read must not prevent the cancellation: the error is cleared and a
  // fixed text takes the place of the translated one. The console message below does the same.
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    pageText = "<html><body><br><br><br><br><center>The task was cancelled.</center></body></html>\n";
  }
  WriteResultPage_E(ts, pageText.c_str());
  const char *message = ProcessDocPage_E(ts, "\n{TASK_CANCELLED}\n");
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    message = "\nThe task was cancelled.\n";
  }
  WriteRunMessage(ts, OutputTypeAlways, message);
  LogTask_E(ts, "TASK_CANCELLED", c.configuration_mode, c.config_name, globals.clientAddress, "", "", "");
  ts.taskID = ownTask;
  endProcessFromAnyThread(1);
  // Only where the process end is replaced: unwind as a failed job.
  RAISE_ERROR(ts, "{TASK_CANCELLED}");
}

void GenerateProgressPage_E(ThreadStruct &ts, GlobalsStruct &shown, double position) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  // This return comes before the task files are looked at, so in this mode neither a details
  // change nor a "Cancel" file is acted on here.
  if (c.configuration_mode == "send_view_by_email") return;

  // Done before anything is rendered, so that the page of this very pass already follows the new
  // switch.
  ApplyConfigUpdate_E(ts);
  CHECK_E_VOID(ts);

  sstring cancel = IPCTaskPrefix(ts, ts.taskID) + "Cancel";
  if (IPCFileExists(ts, cancel)) {
    // The file is removed before the claim, so a cancel is taken up once. If uninterruptible work
    // refuses the claim, the request lives on in the gate's pending state and this pass continues
    // with a normal page.
    IPCDeleteFile(ts, cancel);
    if (ClaimCancellation(ts.taskID)) {
      EndJobAsCancelled(ts, ts.taskID);
      // Has to come before the error check: EndJobAsCancelled returns with an error set, and
      // leaving first would keep the gate closed, with later UninterruptibleWork waiting for good.
      CancelEnded();
      CHECK_E_VOID(ts);
    }
  }

  // Placed after the cancel check, so a job without a progress bar can still be cancelled. A CGI
  // request gets its page whatever these options say.
  if (!globals.cgiRequest && (!shown.config->use_progress_bar || c.configuration_mode == "export_view_table"))
    return;

  PageFigures f = GatherFigures(ts, shown, position);
  // A separate copy, because the details table may raise it for its speed rows; the console line
  // keeps using the unadjusted time in f.
  int64_t elapsed = f.times.elapsed;
  BuildAndWritePage_E(ts, shown, f, elapsed);
  CHECK_E_VOID(ts);
  if (!globals.cgiRequest) WriteConsoleLine(ts, shown, f);

  // The baseline moves on only after a page was written without error. It is stored with the
  // details hidden as well, so the speed is right on the first page after they are switched on.
  globals.lastPageElapsed = elapsed;
  globals.lastPageLines = f.lines;
  globals.lastPageBytes = f.bytes;
}

// Reports the resident size of the whole process as the write buffer figure; the other figures
// keep their defaults, and the arguments are not used.
ProgressMemoryFigures ProcessMemoryFigures(ThreadStruct &, GlobalsStruct &) {
  ProgressMemoryFigures figures;
  // "VmRSS:   123456 kB"
  if (FILE *status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, "VmRSS:", 6) != 0) continue;
      // strtod skips the blanks before the number and stops at the unit, so 123456 kB become
      // 126418944 bytes.
      figures.writeBuffer = std::strtod(line + 6, nullptr) * 1024;
      break;
    }
    std::fclose(status);
  }
  if (figures.writeBuffer <= 0) {
    // Without /proc: the largest resident size so far.
    struct rusage usage;
    // Linux gives ru_maxrss in kilobytes, hence the factor. It is a peak, so unlike VmRSS it does
    // not fall when memory is released; if the call fails, the figure is left as it was.
    if (getrusage(RUSAGE_SELF, &usage) == 0)
      figures.writeBuffer = static_cast<double>(usage.ru_maxrss) * 1024;
  }
  return figures;
}
