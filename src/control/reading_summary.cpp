/*
 * Turns the figures of a log-reading run into the texts shown to users. CountReading takes the raw
 * figures from the GetLogReadingFigures hook and derives the rejected lines and new hits, and
 * ReadingFactsText_E joins the counts into one text. WriteReadingSummary_E writes that text with
 * the seconds taken, while BuildDescription_E returns it with the log source, bytes and duration.
 * Message parameters are set on ts just before a message is expanded, and PARAM1 is reused between
 * messages, so the order of these steps matters.
 */
#include "control/reading_summary.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/config_struct.h"
#include "control/counted_text.h"
#include "control/run.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "options/field_roles.h"

namespace {

// The message of each reason a line is rejected for.
const struct {
  LineRejection why;
  const char *key;
} kRejectionTexts[] = {
    {LineRejection::kLongerThanBlock, "{MSG_REJECTION_LONGER_THAN_BLOCK}"},
    {LineRejection::kDoesNotFit, "{MSG_REJECTION_DOES_NOT_FIT}"},
    {LineRejection::kParsingFilters, "{MSG_REJECTION_PARSING_FILTERS}"},
    {LineRejection::kDateTime, "{MSG_REJECTION_DATE_TIME}"},
    {LineRejection::kDateRange, "{MSG_REJECTION_DATE_RANGE}"},
    {LineRejection::kLogFilters, "{MSG_REJECTION_LOG_FILTERS}"},
    {LineRejection::kSkipped, "{MSG_REJECTION_SKIPPED}"},
};

// The message of a rejection ("" for none), with its parameter: the limit
// of log_block_size for a line longer than it.
sstring RejectionText_E(ThreadStruct &ts, LineRejection why) {
  // A reason without a row in the table, such as kNone, falls through the loop and gives an empty
  // text.
  for (const auto &rejection : kRejectionTexts) {
    if (rejection.why != why) continue;
    // PARAM1 is set whatever the reason, so a caller that needs its own PARAM1 must set it after
    // this call.
    SetLanguageModuleLocalVariable_E(
        ts, "PARAM1", InertText(FormatInteger(ts, static_cast<long>(ts.config->log_block_size))));
    CHECK_E(ts, sstring());
    const char *text = ProcessDocPage_E(ts, rejection.key);
    CHECK_E(ts, sstring());
    return text ? sstring(text) : sstring();
  }
  return sstring();
}

// The entries a log without pages counts are named as its statistics name
// them ("entries", or the format's own name); a web log's are page views.
void NameTheEntries_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  // One of the three is enough, so an http_access log without a page field in the log or the
  // database still passes 1.
  const bool webLog = LogFieldNum(g, kPageLogField) >= 0 || DBFieldNum(g, kPageDBField) >= 0 ||
                      ts.config->log_data_type == "http_access";
  SetupEntryName_E(ts, webLog ? 1 : 0);
  CHECK_E_VOID(ts);
}

}  // namespace

ReadingCounts CountReading(ThreadStruct &ts) {
  LogReadingFigures figures = controlHooks.GetLogReadingFigures(*ts.globals);
  ReadingCounts counts;
  counts.lines = static_cast<uint64_t>(figures.linesProcessed);
  counts.accepted = static_cast<uint64_t>(figures.entriesAccepted);
  counts.uncounted = static_cast<uint64_t>(figures.uncountedHits);
  counts.directives = static_cast<uint64_t>(figures.directiveLines);
  counts.joined = static_cast<uint64_t>(figures.joinedLines);
  const uint64_t named = counts.accepted + counts.uncounted + counts.directives + counts.joined;
  // Rejected lines are not reported but are what the other four counts leave over: 10 lines with 6
  // accepted, 1 uncounted and 1 directive give 2. The comparison keeps the unsigned subtraction
  // from wrapping to a huge number when the named counts exceed the lines.
  counts.rejected = counts.lines > named ? counts.lines - named : 0;
  // With accepted entries written to a log, the new hits are reported as 0.
  counts.hits = ts.config->write_accepted_entries_to_log.empty() ? counts.accepted : 0;
  counts.firstRejectedLine = counts.rejected > 0 ? figures.firstRejectedLine : 0;
  // The reason depends on the line number, which in turn depends on a nonzero rejected count, so
  // no first rejection is described when nothing was rejected.
  counts.firstRejection = counts.firstRejectedLine > 0 ? figures.firstRejection : LineRejection::kNone;
  counts.firstRejectedSource = figures.firstRejectedSource;
  return counts;
}

bool CountsPageViewsAlone(const ConfigStruct &c) {
  return c.count_page_views && !c.count_hits && !c.count_bandwidth && !c.look_up_ip_numbers_before_filtering;
}

sstring ReadingFactsText_E(ThreadStruct &ts, const char *afterLines, bool pageViewsFirst, bool withHits) {
  const ReadingCounts counts = CountReading(ts);
  // The entry names must be set before the first Counted_E, whose messages may use them.
  NameTheEntries_E(ts);
  CHECK_E(ts, sstring());
  sstring text;
  if (pageViewsFirst) {
    text = Counted_E(ts, counts.accepted, "MSG_COUNT_PAGE_VIEWS");
    CHECK_E(ts, sstring());
    text += " of ";
  }
  text += Counted_E(ts, counts.lines, "MSG_COUNT_LINES_READ");
  CHECK_E(ts, sstring());
  text += afterLines;
  sstring list;
  // The lambda cannot leave the enclosing function on an error, so each call is followed by a
  // CHECK_E outside it.
  auto add = [&](uint64_t count, const char *key) {
    if (!list.empty()) list += ", ";
    list += Counted_E(ts, count, key);
  };
  if (!pageViewsFirst) add(counts.accepted, "MSG_COUNT_ENTRIES_ACCEPTED");
  CHECK_E(ts, sstring());
  if (counts.uncounted > 0) add(counts.uncounted, "MSG_COUNT_UNCOUNTED_HITS");
  CHECK_E(ts, sstring());
  // Added even when 0, unlike the uncounted, directive and joined counts, which appear only when
  // they are above 0.
  add(counts.rejected, "MSG_COUNT_REJECTED");
  CHECK_E(ts, sstring());
  if (counts.firstRejection != LineRejection::kNone) {
    // Expanded before the parameters below are set, because RejectionText_E overwrites PARAM1 with
    // the block size limit.
    const sstring why = RejectionText_E(ts, counts.firstRejection);
    CHECK_E(ts, sstring());
    SetLanguageModuleLocalVariable_E(
        ts, "PARAM1", InertText(FormatInteger(ts, static_cast<long>(counts.firstRejectedLine))));
    CHECK_E(ts, sstring());
    SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(why));
    CHECK_E(ts, sstring());
    SetLanguageModuleLocalVariable_E(ts, "PARAM3", InertText(counts.firstRejectedSource));
    CHECK_E(ts, sstring());
    const char *first =
        ProcessDocPage_E(ts, counts.firstRejectedSource.empty() ? "{MSG_FIRST_REJECTED_LINE}"
                                                                : "{MSG_FIRST_REJECTED_LINE_OF}");
    CHECK_E(ts, sstring());
    list += sstring(" (") + (first ? first : "") + ")";
  }
  if (counts.directives > 0) add(counts.directives, "MSG_COUNT_DIRECTIVE_LINES");
  CHECK_E(ts, sstring());
  if (counts.joined > 0) add(counts.joined, "MSG_COUNT_JOINED_LINES");
  CHECK_E(ts, sstring());
  text += list;
  if (withHits && !pageViewsFirst) {
    text += "; ";
    text += Counted_E(ts, counts.hits, "MSG_COUNT_NEW_HITS");
    CHECK_E(ts, sstring());
  }
  // Unlike the new hits, this is also shown when page views come first.
  if (withHits && ts.globals->heldBackLastLines > 0) {
    text += "; ";
    text += Counted_E(ts, ts.globals->heldBackLastLines, "MSG_COUNT_HELD_BACK_LAST_LINES");
    CHECK_E(ts, sstring());
  }
  return text;
}

void WriteReadingSummary_E(ThreadStruct &ts, double seconds) {
  // Built before PARAM1 is set below, since building it can change PARAM1 itself.
  const sstring figures = ReadingFactsText_E(ts, ": ", CountsPageViewsAlone(*ts.config), true);
  CHECK_E_VOID(ts);
  char time[32];
  std::snprintf(time, sizeof time, "%.2f", seconds);
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(figures));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", time);
  CHECK_E_VOID(ts);
  const char *text = ProcessDocPage_E(ts, "{MSG_LOG_READING_SUMMARY}");
  CHECK_E_VOID(ts);
  WriteRunMessage(ts, OutputTypeAlways, text);
}

const char *BuildDescription_E(ThreadStruct &ts) {
  REQUIRE_CONTROL_HOOK(ts, GetLogReadingFigures, "reading logs", nullptr);
  const LogReadingFigures figures = controlHooks.GetLogReadingFigures(*ts.globals);
  const sstring facts = ReadingFactsText_E(ts, ": ", CountsPageViewsAlone(*ts.config), true);
  CHECK_E(ts, nullptr);
  // A clock set back during the run would give a negative difference, which the cast would turn
  // into a huge count; a start at 1000 and a present time of 995 give 0 seconds instead.
  const sstring duration =
      Counted_E(ts, static_cast<uint64_t>(std::max<int64_t>(0, current_time.load() - figures.runStartTime)),
                "MSG_COUNT_SECONDS");
  CHECK_E(ts, nullptr);
  SetLanguageModuleLocalVariable_E(ts, "LOG_SOURCE_DESCRIPTION", InertText(figures.logSourceDescription));
  CHECK_E(ts, nullptr);
  SetLanguageModuleLocalVariable_E(ts, "READING_FIGURES", InertText(facts));
  CHECK_E(ts, nullptr);
  SetLanguageModuleLocalVariable_E(
      ts, "NUM_BYTES", HitsOrBytes(ts, false, figures.bytesProcessed, false, false, false, false));
  CHECK_E(ts, nullptr);
  SetLanguageModuleLocalVariable_E(ts, "BUILD_DURATION", InertText(duration));
  CHECK_E(ts, nullptr);
  const char *text = ProcessDocPage_E(ts, "{CREATE_UPDATE_DATABASE_DESCRIPTION}");
  CHECK_E(ts, nullptr);
  return text;
}
