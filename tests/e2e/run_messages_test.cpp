// What the real program tells its user: the summary line of every
// command-line build and update, a build that accepts nothing, a view of a
// database that was never built, the help and version words, a filter no
// cross-reference group covers, visitors that cannot be counted, actions
// that are not available yet, and the no-entries page of a build from the
// browser.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "auth_server_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::Lines;
using e2e_info::ProgramDir;
using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::Has;
using test_files::Exists;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

// Two views: the overview and a table of the pages.
const std::string kTwoViews = R"(  "Overview"
    inherit
    collapsed
    "Overview" "overview" "nofilters" true true page_views ViewSidebar 10 20 0 collapsed 
    subview_end
  "Pages"
    inherit
    collapsed
    "Pages" "field:page" "nofilters" true true hits ViewSidebar 10 20 0 collapsed 
    subview_end
)";

std::string CommonLines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; i++)
    text += "192.0.2." + std::to_string(i % 200 + 1) + " - - [10/Mar/2024:13:" + std::to_string(10 + i % 50) +
            ":00 +0000] \"GET /page" + std::to_string(i) + ".html HTTP/1.1\" 200 " + std::to_string(100 + i) +
            "\n";
  return text;
}

// A profile of the log with the date among its database fields (a line
// without a date is no entry), and extra option lines.
std::string Profile(const std::string &log, const std::string &extra = "") {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields + R"(database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  "date/time" 0 3 false ""
  field_end
count_hits true
)" + extra;
}

// The last line of the output that is not empty.
std::string LastLine(const std::string &output) {
  std::vector<std::string> lines = Lines(output);
  while (!lines.empty() && lines.back().find_first_not_of(" \r") == std::string::npos) lines.pop_back();
  return lines.empty() ? std::string() : lines.back();
}

// A fresh information directory with the profile "site" (Configs/site,
// no database_directory: Databases/site).
class RunMessagesTest : public ::testing::Test {
 protected:
  RunMessagesTest() : info_(infoDir_.path() + "/"), log_(logDir_.File("access.log")) {
    std::filesystem::create_directories(info_ + "Configs");
    WriteFile(info_ + "Configs/site", Profile(log_));
  }
  RunResult Run(const std::vector<std::string> &words) {
    return RunQuarvel(program_.program(), words, {{"LOGANALYSISINFODIR", info_}});
  }
  RunResult Act(const std::string &mode, std::vector<std::string> more = {}) {
    std::vector<std::string> words = {"-rfcf", "site", "-cm", mode};
    words.insert(words.end(), more.begin(), more.end());
    return Run(words);
  }
  std::string Check() {
    std::string tool = std::filesystem::path(QUARVEL_EXE).parent_path() / "tools" / "quarvel-dbcheck";
    return RunQuarvel(tool, {info_ + "Databases/site"}).output;
  }
  std::vector<std::string> TaskEvents() {
    std::vector<std::string> events;
    for (const std::string &line : Lines(ReadFile(info_ + "TaskLog"))) {
      std::vector<std::string> fields;
      std::string::size_type start = 0;
      for (std::string::size_type tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
      if (fields.size() >= 4) events.push_back(fields[2] + " " + fields[3]);
    }
    return events;
  }

  TempDir infoDir_, logDir_;
  std::string info_, log_;
  ProgramDir program_;
};

TEST_F(RunMessagesTest, EveryBuildAndUpdateEndsWithWhatItRead) {
  struct Case {
    const char *name, *mode;
    int lines;  // lines of the log when the action runs
    const char *summary;
  } cases[] = {
      {"build", "create_database", 6, "6 lines read: 6 entries accepted, 0 rejected; 6 new hits; "},
      {"update with two lines more", "update_database", 8,
       "2 lines read: 2 entries accepted, 0 rejected; 2 new hits; "},
      {"update over an unchanged log", "update_database", 8,
       "0 lines read: 0 entries accepted, 0 rejected; 0 new hits; "},
      {"build with a line that is no entry", "create_database", -8,
       "9 lines read: 8 entries accepted, 1 rejected (the first, line 9 of LOG: its date and time could not "
       "be "
       "read); 8 new hits; "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = CommonLines(0, c.lines < 0 ? -c.lines : c.lines);
    if (c.lines < 0) text += "this line is no log entry\n";
    WriteFile(log_, text);
    RunResult run = Act(c.mode);
    EXPECT_EQ(run.status, 0) << run.output;
    // The summary names the log of the first line rejected.
    std::string last = e2e_info::ReplaceAll(LastLine(run.output), log_, "LOG");
    EXPECT_EQ(last.rfind(c.summary, 0), 0u) << run.output;
    EXPECT_TRUE(std::regex_search(last, std::regex("; [0-9]+\\.[0-9][0-9] seconds\\.$"))) << last;
  }
}

// The first count lines of a bundled sample log, each with its line end.
std::string FirstLinesOfSample(const std::string &log, size_t count) {
  const std::string text = ReadFile(e2e_info::kSamples + log);
  size_t at = 0;
  for (size_t line = 0; line < count && at != std::string::npos; line++) {
    at = text.find('\n', at);
    if (at != std::string::npos) at++;
  }
  return at == std::string::npos ? text : text.substr(0, at);
}

// Every kind of log ends with a line in which the lines read are the
// entries accepted, the lines rejected and the log's own directive lines
// (headers, format lines, comments), each counted once and named, whether
// the format splits its lines itself or the log parsing filters do.
TEST_F(RunMessagesTest, TheSummaryCountsEveryLineReadOnceWhateverParsesIt) {
  struct Case {
    const char *name, *profile, *log;
    std::string text;
    const char *summary;
  } cases[] = {
      {"a W3C log with its header block", "sample_iis_w3c.cfg", "iis_w3c.log",
       FirstLinesOfSample("iis_w3c.log", 7),
       "7 lines read: 3 entries accepted, 0 rejected, 4 directive lines; 3 new hits; "},
      {"a CSV export with its header line", "sample_webapp_csv.cfg", "webapp_requests.csv",
       FirstLinesOfSample("webapp_requests.csv", 4),
       "4 lines read: 3 entries accepted, 0 rejected, 1 directive line; 3 new hits; "},
      {"a plain syslog, parsed by the filters", "sample_syslog.cfg", "syslog",
       FirstLinesOfSample("syslog", 5), "5 lines read: 5 entries accepted, 0 rejected; 5 new hits; "},
      {"an Apache error log with a line of another kind", "sample_apache_error.cfg", "apache_error.log",
       FirstLinesOfSample("apache_error.log", 2) + "this line is no error\n",
       "3 lines read: 2 entries accepted, 1 rejected (the first, line 3 of LOG: the log parsing filters "
       "rejected "
       "it); 2 new hits; "},
      {"one line", "sample_combined.cfg", "access_combined.log", FirstLinesOfSample("access_combined.log", 1),
       "1 line read: 1 entry accepted, 0 rejected; 1 new hit; "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir logs;
    WriteFile(logs.File(c.log), c.text);
    WriteFile(info_ + "Configs/kind", e2e_info::SampleProfile(c.profile, logs.path(), info_));
    RunResult run = Run({"-rfcf", "kind", "-cm", "create_database"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(e2e_info::ReplaceAll(LastLine(run.output), logs.File(c.log), "LOG").rfind(c.summary, 0), 0u)
        << run.output;
  }
}

TEST_F(RunMessagesTest, BuildThatAcceptsNothingFailsSaysWhatItReadAndKeepsTheDatabase) {
  WriteFile(log_, CommonLines(0, 4));
  ASSERT_EQ(Act("create_database").status, 0);
  const std::string built = Check();
  ASSERT_TRUE(Has(built, "OK")) << built;
  std::filesystem::remove(info_ + "TaskLog");

  WriteFile(log_, "this is not a log line\nneither is this\nnor this\n");
  RunResult run = Act("create_database");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(
      Has(run.output,
          "No log entry was accepted: 3 lines read, 0 entries accepted, 3 rejected (the first, line 1 of " +
              log_ + ": its date and time could not be read), with the log format \"Common Log Format\"."))
      << run.output;
  EXPECT_EQ(Check(), built) << "the database built before is still there, whole";
  EXPECT_EQ(TaskEvents(), (std::vector<std::string>{"BEGIN_TASK create_database", "END_TASK create_database",
                                                    "ERROR create_database"}))
      << ReadFile(info_ + "TaskLog");
}

TEST_F(RunMessagesTest, ViewOfADatabaseNeverBuiltSaysSoAndMakesNothing) {
  WriteFile(log_, CommonLines(0, 4));
  const std::vector<std::string> views[] = {
      {"-rfcf", "site", "-gh", "t"},
      {"-rfcf", "site", "-f", "singlefilter:page:/page1.html"},
      {"-rfcf", "site", "-cm", "vs"},
      {"-rfcf", "site", "-cm", "view_statistics"},
  };
  for (const std::vector<std::string> &words : views) {
    SCOPED_TRACE(words[2] + " " + words[3]);
    RunResult run = Run(words);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "The database of the profile \"site\" is not built: " + info_ +
                                    "Databases/site/ holds no database."))
        << run.output;
    EXPECT_FALSE(Exists(info_ + "Databases/site")) << run.output;
  }
}

TEST_F(RunMessagesTest, EachActionRunsOrNamesWhatIsMissing) {
  WriteFile(log_, CommonLines(0, 4));
  // A profile with two views: the overview and a table of the pages.
  WriteFile(info_ + "Configs/site", Profile(log_, "view_info\n  standard\n" + kTwoViews + "  view_end\n"));
  ASSERT_EQ(Act("create_database").status, 0);
  const std::string built = Check();
  struct Case {
    const char *mode, *view, *said;
    int status;
  } cases[] = {
      // The overview exports one line per row.
      {"view_statistics", "0", "", 0},
      {"export_view_table", "0", "Starting day,", 0},
      // The table of the pages exports every page.
      {"export_view_table", "1", "/page0.html\n/page1.html\n/page2.html\n/page3.html\n", 0},
      {"view_statistics", "1", "", 0},
      // Available, and with nothing to do the database stays as it is: no
      // cut-off, no old database beside it.
      {"expire_database", "0", "No expiry cut-off was given", 1},
      {"convert_61_database", "0", "There is no 6.1 database to convert at ", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " of view " + c.view);
    RunResult run = Act(c.mode, {"-asv", c.view});
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_TRUE(Has(run.output, c.said)) << run.output;
    EXPECT_EQ(Check(), built);
  }
}

// Each message says what is wrong and where to look: the views there
// are, a view that holds no table, a profile that names no fields, why a
// file cannot be read, where a profile was looked for, a first build that
// accepted nothing (and leaves no database), a conversion without the older
// database.
TEST_F(RunMessagesTest, MessagesSayWhatIsWrongAndWhereToLook) {
  WriteFile(log_, CommonLines(0, 4));
  const std::string views = "view_info\n  standard\n" + kTwoViews + R"(  "Calendar"
    inherit
    collapsed
    "Calendar" "calendar" "nofilters" true true hits ViewSidebar 10 20 0 collapsed 
    subview_end
  view_end
)";
  struct Case {
    const char *name, *profile;
    std::vector<std::string> words;
    std::string said;
    bool built;  // the database of the profile is built when the case runs
  } cases[] = {
      {"a view number one past the last",
       "three views",
       {"-cm", "export_view_table", "-asv", "3"},
       "There is no view 3: the profile \"site\" has 3 views, numbered 0 to 2.",
       true},
      {"a view of a profile without views",
       "no views",
       {"-cm", "export_view_table", "-asv", "0"},
       "There is no view 0: the profile \"site\" has no views.",
       true},
      {"the export of a view without a table",
       "three views",
       {"-cm", "export_view_table", "-asv", "2"},
       "The view \"Calendar\" (view 2) holds no table to export",
       true},
      {"a profile that names no fields",
       "no fields",
       {"-cm", "create_database"},
       "names no database fields (database_field_info)",
       false},
      {"a log that cannot be read",
       "unreadable",
       {"-cm", "create_database"},
       "Unable to read file /proc/self/mem: " + std::string(std::strerror(EIO)),
       false},
      {"a profile that does not exist",
       "",
       {"-rfcf", "nosuch", "-cm", "create_database"},
       "There is no profile \"nosuch\": " + info_ + "Configs/ holds no file of that name.",
       false},
      {"a first build that accepts nothing",
       "garbage",
       {"-cm", "create_database"},
       "No log entry was accepted: 2 lines read, 0 entries accepted, 2 rejected (the first, line 1 of " +
           log_ +
           ".garbage: its date and time could not be read), with the log format \"Common Log Format\", so no "
           "database was built.",
       false},
      {"a conversion without an older database",
       "three views",
       {"-cm", "convert_61_database"},
       "There is no 6.1 database to convert at " + info_ + "Databases/site-6.1/ (it holds no file config).",
       true},
  };
  const std::map<std::string, std::string> profiles = {
      {"three views", Profile(log_, views)},
      {"no views", Profile(log_)},
      {"no fields", "log_source_url \"" + log_ + "\"\n" + kCommonLogFormatOptions},
      {"unreadable", Profile("/proc/self/mem")},
      {"garbage", Profile(log_ + ".garbage")},
  };
  WriteFile(log_ + ".garbage", "this is not a log line\nneither is this\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(info_ + "Databases");
    if (*c.profile) WriteFile(info_ + "Configs/site", profiles.at(c.profile));
    if (c.built) {
      ASSERT_EQ(Act("create_database").status, 0);
    }
    std::vector<std::string> words = c.words;
    if (words[0] != "-rfcf") words.insert(words.begin(), {"-rfcf", "site"});
    RunResult run = Run(words);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, c.said)) << run.output;
    if (std::string(c.profile) == "garbage") {
      EXPECT_FALSE(Exists(info_ + "Databases/site")) << "the empty first build leaves no database";
    }
  }
}

TEST_F(RunMessagesTest, VisitorsThatCannotBeCountedNameTheMissingField) {
  WriteFile(log_, CommonLines(0, 4));
  RunResult run = Act("create_database", {"-cv", "true"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_FALSE(Has(run.output, "PARAM1")) << run.output;
  EXPECT_TRUE(Has(run.output, "no database field is based on the visitor id log field \"visitor id\""))
      << run.output;
}

TEST_F(RunMessagesTest, HelpAndVersionWordsPrintAndWriteNothing) {
  struct Case {
    const char *word, *starts, *holds;
  } cases[] = {
      {"--help", "Quarvel ", "Usage:"},
      {"-h", "Quarvel ", "Usage:"},
      {"--version", "Quarvel ", nullptr},
  };
  TempDir empty;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    // With an information directory named, and without one (the program's
    // directory is then where it would be looked for and made).
    for (bool named : {true, false}) {
      std::map<std::string, std::string> env;
      if (named) env["LOGANALYSISINFODIR"] = empty.path() + "/";
      RunResult run = RunQuarvel(program_.program(), {c.word}, env);
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(run.output.rfind(c.starts, 0), 0u) << run.output;
      if (c.holds) {
        EXPECT_TRUE(Has(run.output, c.holds)) << run.output;
      } else {
        EXPECT_TRUE(std::regex_match(run.output, std::regex("Quarvel [0-9][^\\n]*\\n"))) << run.output;
      }
    }
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
    EXPECT_FALSE(Exists(program_.File("LogAnalysisInfo")));
  }
}

// The no-entries page of a build asked for from the browser: the
// administrator's rebuild of a profile whose log holds no entry.
class NoEntriesPageTest : public e2e_auth::AuthServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    WriteFile(dir.File("garbage.log"), "this is not a log line\nneither is this\n");
    WriteFile(info + "Configs/garbage", Profile(dir.File("garbage.log"), "use_progress_bar false\n"));
  }
};

TEST_F(NoEntriesPageTest, BrowserBuildThatAcceptsNothingShowsTheNoEntriesPage) {
  e2e_login::CookieJar admin;
  const std::string token = AdministratorToken(admin);
  e2e_auth::Page page =
      Post("rfcf=garbage&configuration_mode=create_database&cgionly_formtoken=" + token, &admin);
  ASSERT_TRUE(page.complete) << page.body;
  EXPECT_TRUE(Has(page.body, "<title>No valid log entries found</title>")) << page.body;
  for (const char *cause :
       {"does not match the log data", "its support has an error", "The log data is empty",
        "The log filters reject every entry", "A custom log format is set up incorrectly",
        "-cm create_database -v egbpf", "mailto:", "?mainmenu"})
    EXPECT_TRUE(Has(page.body, cause)) << cause << "\n" << page.body;
  std::string log = ReadFile(info + "TaskLog");
  // The task ends (under the mode of the build).
  EXPECT_TRUE(std::regex_search(log, std::regex("\\tEND_TASK\\t[a-z_]+\\tgarbage\\t"))) << log;
}

}  // namespace
