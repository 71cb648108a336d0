// The progress page and the console line of a running job.
#include "control/progress_page.h"

#include <fstream>
#include <regex>

#include "config/config_hooks.h"
#include "control/progress_bar.h"
#include "control/run_flags.h"
#include "job_fixture.h"

using namespace job_test;

namespace {

// The checked-in page; with QUARVEL_UPDATE_GOLDEN set in the environment
// the page given is written there first (to record a deliberate change).
std::string Golden(const std::string &name, const std::string &page) {
  // The path lies in the source tree, so a recorded page shows up as a change to a checked-in
  // file.
  std::string path = std::string(QUARVEL_SOURCE_DIR) + "/tests/control/golden/" + name;
  // With the variable set the page is read back just as it was written, so the comparison then
  // holds for every page.
  if (std::getenv("QUARVEL_UPDATE_GOLDEN")) WriteFile(path, page);
  return ReadFile(path);
}

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The figures the log reader and the database would report.
LogReadingFigures readingFigures;
// These figures are file-wide because the hook lambdas that return them capture nothing. A test
// changes them and the next page reports the new values.
ProgressMemoryFigures memoryFigures;

// A job with the details and the log figures switched off and a profile name that needs HTML
// escaping. Tests switch on what they look at, fill in the figures and call Page.
class ProgressPage : public JobTest {
 protected:
  ProgressPage() {
    context.Set("upb t ppi 5 sapi f luin f cn \"Web & Co\"");
    // The figures outlive a test, so each test starts them again from zero.
    readingFigures = LogReadingFigures();
    memoryFigures = ProgressMemoryFigures();
    controlHooks.GetLogReadingFigures = [](GlobalsStruct &) { return readingFigures; };
    controlHooks.GetProgressMemoryFigures = [](ThreadStruct &, GlobalsStruct &) { return memoryFigures; };
    // JobTest puts back only the control hooks and the end function; this hook belongs to the
    // configuration and has to be saved here.
    savedFieldName_ = configHooks.DatabaseFieldName;
    configHooks.DatabaseFieldName = [](ThreadStruct &, long field) {
      return sstring(field == 0 ? "date/time" : "page");
    };
    globals().progressTitle = "Reading log file access.log";
  }
  ~ProgressPage() override { configHooks.DatabaseFieldName = savedFieldName_; }

  // A page of the phase at position of maximum, the run and the phase
  // started the given seconds ago.
  std::string Page(double position, double maximum, int64_t runAgo = 83, int64_t phaseAgo = 40) {
    // Sets the clock before the page is made, because the times, the speeds and the remaining time
    // are worked out from it. The defaults give a run of 83 seconds and a phase of 40.
    StartedAgo(runAgo, phaseAgo);
    globals().progressMaximum = maximum;
    GenerateProgressPage_E(ts(), globals(), position);
    EXPECT_FALSE(ts().errorOccurred) << context.TakeError();
    return ResultPage();
  }

 private:
  sstring (*savedFieldName_)(ThreadStruct &, long);
};

TEST_F(ProgressPage, PageWithDetailsIsWrittenAsTheTaskResult) {
  context.Set("sapi t luin t");
  readingFigures.linesProcessed = 120000;
  readingFigures.bytesProcessed = 31457280;
  readingFigures.entriesAccepted = 119000;
  readingFigures.dnsLookupsAttempted = 50;
  readingFigures.dnsLookupsFromNetwork = 30;
  readingFigures.dnsLookupsFromCache = 15;
  readingFigures.dnsLookupsFailed = 4;
  readingFigures.dnsLookupsTimedOut = 1;
  memoryFigures = {2097152, 4096, 512, 65536, {10000, 10512}};
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds.
  ts().consolidationTime = 3725;
  globals().progressSubtask = "access.log <2>";
  // The snapshot of an earlier page, 5 seconds before this one at 83. The current speed covers
  // only that stretch: 20000 lines in 5 seconds are 4000 a second, and 5242880 bytes are 1048576 a
  // second.
  globals().lastPageElapsed = 78;
  globals().lastPageLines = 100000;
  globals().lastPageBytes = 26214400;
  config().configuration_mode = "update_database";
  std::string page = Page(470, 1000);
  // The result carries its header lines.
  std::string result = ReadTaskFile(4711, "Result");
  // The length counts the page alone. The last line end comes from the task-file write and is
  // outside it, which is why ResultPage takes one off.
  EXPECT_EQ(result, "Content-length: " + std::to_string(page.size()) + "\r\n\r\n" + page + "\n");
  EXPECT_EQ(page, Golden("progress_page_details.html", page));
  EXPECT_TRUE(ProgressPageShown(globals()));
  // The speed snapshot for the next page.
  EXPECT_EQ(globals().lastPageElapsed, 83);
  EXPECT_EQ(globals().lastPageLines, 120000u);
  EXPECT_EQ(globals().lastPageBytes, 31457280);
}

TEST_F(ProgressPage, EdgesOfThePositionShowInTitleBarAndRemainingTime) {
  context.Set("sapi t");
  // The phase is 40 seconds old in each case and the full bar is 400 wide. At 50 of 100 the bar is
  // 200 wide, and the half still to do takes as long as the half done, 40 seconds. At 150 of 100
  // the share is held at 100 per cent. A null bar means that the page must show neither bar nor
  // remaining time, as there is no maximum to measure against.
  struct {
    const char *name;
    double position, maximum;
    const char *title, *bar, *remaining;
  } cases[] = {
      {"unknown amount of work", 5, 0, "Status of Web &amp; Co</title>", nullptr, nullptr},
      {"past the maximum", 150, 100, "Status of Web &amp; Co: 100%</title>",
       "width=400 height=10><spacer type=block width=400", "<td>Estimated time remaining: </td><td>0:0:0<"},
      {"nothing done yet", 0, 100, "Status of Web &amp; Co: 0%</title>",
       "width=0 height=10><spacer type=block width=0", "<td>Estimated time remaining: </td><td>0:0:0<"},
      {"halfway", 50, 100, "Status of Web &amp; Co: 50%</title>",
       "width=200 height=10><spacer type=block width=200", "<td>Estimated time remaining: </td><td>0:0:40<"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = Page(c.position, c.maximum);
    EXPECT_TRUE(Has(page, std::string("<title>") + c.title)) << page;
    if (c.bar) {
      EXPECT_TRUE(Has(page, c.bar)) << page;
      EXPECT_TRUE(Has(page, c.remaining)) << page;
    } else {
      EXPECT_FALSE(Has(page, "<spacer")) << page;
      EXPECT_FALSE(Has(page, "Estimated time remaining")) << page;
    }
  }
}

TEST_F(ProgressPage, DetailsLinkAsksForTheOtherStateAndTheTableFollowsTheSwitch) {
  std::string off = Page(1, 2);
  // The link is a status request for this task with the new setting added. It carries the value to
  // switch to, not the present one: "t" with the arrow to the right while the details are off, "f"
  // with the arrow down while they are on.
  EXPECT_TRUE(Has(off, "<a href=\"quarvel?scs+__ipc_4711+sapi+t\"><img:right.gif:6:11></a>")) << off;
  EXPECT_TRUE(Has(off, "Details appear after 5 seconds.")) << off;
  EXPECT_FALSE(Has(off, "Time elapsed")) << off;

  context.Set("sapi t");
  std::string on = Page(1, 2);
  EXPECT_TRUE(Has(on, "<a href=\"quarvel?scs+__ipc_4711+sapi+f\"><img:down.gif:11:6></a>")) << on;
  EXPECT_TRUE(Has(on, "Details are shown every 5 seconds.")) << on;
  EXPECT_TRUE(Has(on, "Time elapsed")) << on;

  // While a statistics page is captured, neither link nor table, except
  // during the static export.
  globals().generatingStatisticsPage = true;
  std::string captured = Page(1, 2);
  EXPECT_FALSE(Has(captured, "sapi+")) << captured;
  EXPECT_FALSE(Has(captured, "Time elapsed")) << captured;
  config().configuration_mode = "generate_html_files";
  // The captured flag is still set here; the mode alone brings the link and the table back.
  std::string exporting = Page(1, 2);
  EXPECT_TRUE(Has(exporting, "sapi+f")) << exporting;
  EXPECT_FALSE(Has(exporting, "Log entries processed")) << "no log figures during the export";
  globals().generatingStatisticsPage = false;
}

TEST_F(ProgressPage, SpeedsOfTheFirstPageAndTimesOfAnHourAndMore) {
  context.Set("sapi t");
  readingFigures.linesProcessed = 500;
  readingFigures.bytesProcessed = 2048;
  ts().consolidationTime = 3725;
  std::string first = Page(1, 2, 0, 0);
  EXPECT_TRUE(Has(first, "<td>Average processing speed: </td><td> 500 entries/second, 2.00k/second<"))
      << first;
  EXPECT_FALSE(Has(first, "Current processing speed")) << "no current speed on the first page";
  // The page writes times without leading zeros, unlike the console line, which has two digits for
  // each part.
  EXPECT_TRUE(Has(first, "<td>Time spent consolidating: </td><td>1:2:5<")) << first;

  // The next page, 10 seconds later with 1500 more lines.
  readingFigures.linesProcessed = 2000;
  readingFigures.bytesProcessed = 2048 + 20480;
  // Eleven and not ten, because the first page counted as second 1. That leaves 10 seconds between
  // the pages: 1500 lines are 150 a second, and 20480 bytes are 2048 a second, shown as 2.00k.
  std::string second = Page(1, 2, 11, 11);
  EXPECT_TRUE(Has(second, "<td>Current processing speed: </td><td> 150 entries/second, 2.00k/second<"))
      << second;
}

TEST_F(ProgressPage, TextsFromOutsideAreEscapedForHTML) {
  context.Set("sapi t cn \"<b>Profile</b>\"");
  globals().progressSubtask = "<script>x</script>.log";
  // The path goes into the quoted address of the details link, where a bare quotation mark would
  // end the attribute early.
  globals().executablePath = "quar\"vel";
  std::string page = Page(1, 2);
  EXPECT_FALSE(Has(page, "<b>Profile</b>")) << page;
  EXPECT_TRUE(Has(page, "&lt;b&gt;Profile&lt;/b&gt;")) << page;
  EXPECT_FALSE(Has(page, "<script>")) << page;
  EXPECT_FALSE(Has(page, "quar\"vel")) << page;
}

TEST_F(ProgressPage, ConsoleLineOfAPipedRunHasItsFixedLayout) {
  readingFigures.linesProcessed = 123456;
  // The console shows one sum for memory: 3M for the write buffer and 1M for the visitor
  // information make the 4M expected below. The 2048 bytes on disk stand apart as 2k.
  memoryFigures.writeBuffer = 3 * 1048576.0;
  memoryFigures.visitorInfo = 1048576.0;
  memoryFigures.diskWriteBuffer = 2048;
  // 47 of 100 fills 9.4 of the 20 cells. The phase has taken 40 seconds for 47 parts, so the other
  // 53 need about 45 seconds.
  Page(47, 100, 83, 40);
  std::string console = TakeConsole();
  std::string line = console.substr(0, console.find('\n'));
  // Title letter, nine "#" and one "-" in a bar of 20, percentage, lines,
  // elapsed and remaining time, memory and disk, padded to 79 characters.
  std::string expected = "R[#########-          ]47% 123456e E00:01:23 R00:00:45 4M/2k";
  expected.resize(79, ' ');
  EXPECT_EQ(line, expected);
  EXPECT_EQ(console, line + "\n") << "a pipe gets a line end, not a carriage return";
}

TEST(ConsoleProgressLine, PositionsAndUnknownAmounts) {
  // A cell of the bar stands for 5 per cent, and what is left over picks the next character. At 6
  // per cent 0.2 of a cell is left and shows nothing, at 7.5 about half a cell gives "-", and at 9
  // it is 0.8 and gives "=". The percentage is cut, not rounded, so 7.5 shows as 7%. Without a
  // maximum, both percentage and remaining time are question marks.
  struct {
    double position, maximum;
    const char *begins;
  } cases[] = {
      {0, 0, "T[                    ]??% 7e E00:00:09 R??:??:?? 1k/0b"},
      {0, 10, "T[                    ] 0% 7e E00:00:09 R00:01:40 1k/0b"},
      {5, 100, "T[#                   ] 5% 7e E00:00:09 R00:01:40 1k/0b"},
      {9, 100, "T[#=                  ] 9% 7e"},
      {7.5, 100, "T[#-                  ] 7% 7e"},
      {6, 100, "T[#                   ] 6% 7e"},
      {250, 100, "T[####################]100% 7e"},
  };
  for (const auto &c : cases) {
    std::string line = ConsoleProgressLine("Title", c.position, c.maximum, 9, 100, 7, "1k", "0b");
    // Searching backwards from position 0 can match only at the start, so this tests how the line
    // begins.
    EXPECT_EQ(line.rfind(c.begins, 0), 0u) << line;
    EXPECT_EQ(line.size(), 79u);
  }
  // An empty title leaves a blank in the place of its letter, so the bar keeps its column.
  EXPECT_EQ(ConsoleProgressLine("", 0, 0, 0, 0, 0, "0b", "0b")[0], ' ');
  // 400000 seconds are 111 hours, 6 minutes and 40 seconds. The width of 79 is a minimum: a line
  // with large figures grows and is not cut.
  std::string longLine = ConsoleProgressLine("X", 1, 2, 400000, 0, 1234567890123, "1000.00M", "1000.00M");
  EXPECT_GT(longLine.size(), 79u);
  EXPECT_TRUE(Has(longLine, "E111:06:40")) << "hours take more digits";
}

TEST(ProgressTimes, ElapsedRemainingAndAClockThatWentBack) {
  // The arguments are now, the start of the run, the start of the phase, the position and the
  // maximum. The phase has taken 40 seconds for 25 of 100, so the other 75 need 120. The remaining
  // time follows the phase and not the whole run.
  ProgressTimes quarter = ComputeProgressTimes(1000, 900, 960, 25, 100);
  EXPECT_EQ(quarter.elapsed, 100);
  EXPECT_EQ(quarter.phase, 40);
  EXPECT_EQ(quarter.remaining, 120);
  // Both starts lie in the future, as after the clock was set back. The differences would be
  // negative and are held at 0.
  ProgressTimes back = ComputeProgressTimes(1000, 2000, 3000, 50, 100);
  EXPECT_EQ(back.elapsed, 0);
  EXPECT_EQ(back.remaining, 0);
  // At position 0 there is no pace to reckon from, and the answer is 0 instead of a division by
  // zero.
  EXPECT_EQ(ComputeProgressTimes(1000, 0, 900, 0, 100).remaining, 0);
}

TEST_F(ProgressPage, DetailsSwitchFromConfigUpdateIsAppliedAndTheFileRemoved) {
  WriteTaskFile(4711, "ConfigUpdate", "sapi t\n");
  std::string page = Page(1, 2);
  EXPECT_TRUE(config().show_advanced_progress_info);
  // The switch is read before the page is built, so this same page already shows the details.
  EXPECT_TRUE(Has(page, "Time elapsed"));
  EXPECT_FALSE(Exists(TaskFile(4711, "ConfigUpdate")));
}

TEST_F(ProgressPage, ConfigUpdateMayOnlySwitchTheDetails) {
  // The first text starts with the permitted switch but brings a second setting along, and the
  // last lacks its value. The update is taken whole or not at all, so even the valid part of the
  // first has no effect.
  const char *refused[] = {
      "sapi t cm expire_database",
      "v eibt",
      "log_analysis_info_directory /tmp/elsewhere",
      "sapi",
  };
  for (const char *text : refused) {
    SCOPED_TRACE(text);
    WriteTaskFile(4711, "ConfigUpdate", std::string(text) + "\n");
    Page(1, 2);
    EXPECT_FALSE(config().show_advanced_progress_info);
    EXPECT_EQ(config().configuration_mode, "");
    EXPECT_EQ(config().verbosityMask & OutputTypeNetwork, 0u);
    // A refused file is removed as well; left in place, it would be read and reported again with
    // the next page.
    EXPECT_FALSE(Exists(TaskFile(4711, "ConfigUpdate")));
    EXPECT_TRUE(Has(TakeConsole(), "A change sent to a running task was not applied"));
  }
}

TEST_F(ProgressPage, PageThatCannotBeBuiltLeavesThePageOutputAndNoResult) {
  // Without this hook the building of the page fails partway, after its buffer was made.
  controlHooks.AddFontStartToCGIPage_E = nullptr;
  // Stands for a page that the caller is building when the progress page is due. It must be back
  // in the globals afterwards, with nothing of the progress page in it.
  PageBuffer *own = hooks.NewPageBuffer(ts(), 10);
  globals().pageBuffer = own;
  StartedAgo(1, 1);
  globals().progressMaximum = 2;
  GenerateProgressPage_E(ts(), globals(), 1);
  EXPECT_EQ(context.TakeError(), "writing page fonts is not available yet");
  EXPECT_EQ(globals().pageBuffer, own);
  EXPECT_EQ(std::string(hooks.PageBufferText(own)), "");
  // The one left is the caller's buffer.
  EXPECT_EQ(pages.liveBuffers, 1) << "the page's own buffer is gone";
  EXPECT_FALSE(Exists(TaskFile(4711, "Result")));
  DeleteThroughHook(globals().pageBuffer);
}

TEST_F(ProgressPage, RunsWithoutAVisibleProgressWriteNothing) {
  struct {
    const char *name, *settings;
  } cases[] = {
      {"progress display off", "upb f"},
      {"table export", "cm export_view_table"},
      {"e-mailed view", "cm send_view_by_email"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Settings stay in the profile from case to case, so each case starts with the display on and
    // no mode.
    context.Set("upb t cm \"\"");
    context.Set(c.settings);
    Page(1, 2);
    EXPECT_FALSE(Exists(TaskFile(4711, "Result")));
    EXPECT_EQ(TakeConsole(), "");
  }
}

TEST_F(ProgressPage, WebRequestGetsThePageButNoConsoleLine) {
  // The display is switched off in the next line, yet a web request gets its page all the same, as
  // the browser waits for one.
  globals().cgiRequest = true;
  context.Set("upb f");
  std::string page = Page(1, 2);
  EXPECT_TRUE(Has(page, "cancel_id_4711")) << page;
  EXPECT_EQ(TakeConsole(), "");
}

}  // namespace

// Where no database reports figures of its own, the details show the
// memory the process itself holds, not "0 bytes".
class ProgressPageOwnMemory : public JobTest {};

// Built on JobTest directly, because the ProgressPage fixture replaces the very hook that supplies
// the memory figures.
TEST_F(ProgressPageOwnMemory, DetailsShowTheProcesssOwnMemory) {
  context.Set("upb t ppi 5 sapi t luin f");
  StartedAgo(10, 5);
  globals().progressMaximum = 100;
  GenerateProgressPage_E(ts(), globals(), 10);
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  std::string page = ResultPage();
  std::smatch shown;
  // Takes the text of the table cell after the label, up to the next tag.
  ASSERT_TRUE(std::regex_search(page, shown, std::regex("Memory used by the write buffer:</td><td>([^<]*)<")))
      << page;
  EXPECT_NE(shown[1].str(), "0 bytes");
  EXPECT_FALSE(shown[1].str().empty());
  // The limit is one megabyte. The exact amount differs from run to run, so only a lower bound can
  // be tested.
  EXPECT_GT(ProcessMemoryFigures(ts(), globals()).writeBuffer, 1024.0 * 1024);
}
