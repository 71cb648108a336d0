// What a build says it read, over real HTTP against the built-in server and
// on the command line: for profiles the wizard makes with its defaults, the
// build page and the command line's last line give the same figures (lines
// read, entries accepted, entries left uncounted, lines rejected with the
// first of them and why, the log's own lines, the unfinished last line held
// back), and a line longer than the reader keeps is named with the option
// that sets the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "wizard_walk.h"

namespace {

using e2e_auth::Page;
using namespace e2e_login;
using namespace e2e_wizard;

std::string CombinedLine(int n, const char *page) {
  char line[300];
  std::snprintf(
      line, sizeof line,
      "10.0.0.%d - - [01/Nov/2026:10:%02d:%02d +0000] \"GET %s HTTP/1.1\" 200 %d \"-\" \"Mozilla/5.0\"\n",
      n % 7 + 1, n / 60, n % 60, page, 500 + n);
  return line;
}

std::string SyslogLine(int n) {
  char line[200];
  std::snprintf(line, sizeof line,
                "Nov  1 10:%02d:%02d webhost CRON[%d]: (root) CMD (run-parts /etc/cron.hourly)\n", n / 60,
                n % 60, 400 + n);
  return line;
}

// Lines of a web log from the n-th on, a second apart.
std::string CombinedLines(int from, int count) {
  std::string lines;
  for (int n = from; n < from + count; n++) {
    char line[300];
    std::snprintf(line, sizeof line,
                  "10.0.%d.%d - - [%02d/Nov/2026:%02d:%02d:%02d +0000] \"GET /p%d.html HTTP/1.1\" 200 %d \"-\" "
                  "\"Mozilla/5.0\"\n",
                  n / 250 % 250, n % 250 + 1, n / 86400 + 1, n / 3600 % 24, n / 60 % 60, n % 60, n % 500, 500 + n);
    lines += line;
  }
  return lines;
}

// The figures a build page shows: what follows "Built or updated the
// database: " up to the bytes read.
std::string PageFigures(const std::string &body) {
  std::smatch found;
  if (!std::regex_search(body, found,
                         std::regex("Built or updated the database: (.*?); [0-9.,]+ ?[A-Za-z]* read in ")))
    return "(none)";
  return found[1].str();
}

// The figures of a command-line build: its last line up to the seconds.
std::string CommandLineFigures(const std::string &output) {
  std::smatch found;
  if (!std::regex_search(output, found, std::regex("\n([^\n]*); [0-9.]+ seconds\\.\\s*$"))) return "(none)";
  return found[1].str();
}

class BuildSummaryTest : public WizardServerTest {};

TEST_F(BuildSummaryTest, TheBuildPageAndTheCommandLineSayWhatWasReadAlike) {
  CookieJar admin;
  WizardWalker wizard = Walker(admin);
  std::filesystem::create_directories(info + "logs/glob");
  const std::string longLine = "10.0.0.9 - - [01/Nov/2026:10:59:00 +0000] \"GET /" +
                               std::string(1 << 20, 'x') + " HTTP/1.1\" 200 10 \"-\" \"Mozilla/5.0\"\n";
  struct Case {
    const char *name;
    std::string log;
    std::string source;  // the log source given, when not the log's own path
    const char *figures;
  } cases[] = {
      {"a malformed line",
       CombinedLine(0, "/") + "this line is not of the log\n" + CombinedLine(2, "/a.html"), "",
       "2 page views of 3 lines read: 1 rejected (the first, line 2 of LOG: its date and time could not be "
       "read)"},
      {"pictures",
       CombinedLine(0, "/") + CombinedLine(1, "/logo.gif") + CombinedLine(2, "/site.css") +
           CombinedLine(3, "/b.html"),
       "",
       "2 page views of 4 lines read: 2 entries that are not pages, not counted (only page views are "
       "counted, "
       "not hits), 0 rejected"},
      {"a line of a megabyte", CombinedLine(0, "/") + longLine + CombinedLine(2, "/c.html"), "",
       "2 page views of 3 lines read: 1 rejected (the first, line 2 of LOG: longer than log_block_size, "
       "65,536 bytes)"},
      {"an unfinished last line", CombinedLine(0, "/") + CombinedLine(1, "/d.html") + "10.0.0.3 - - [01/Nov",
       "", "2 page views of 2 lines read: 0 rejected; 1 unfinished last line held back for the next update"},
      {"a syslog", SyslogLine(0) + SyslogLine(1) + SyslogLine(2), "",
       "3 entries of 3 lines read: 0 rejected"},
      // A pattern that takes a web log and a syslog: the syslog's lines are
      // no entries of the web log's format.
      {"glob/a web log", CombinedLine(0, "/") + CombinedLine(1, "/e.html") + CombinedLine(2, "/f.html"),
       info + "logs/glob/*",
       "3 page views of 7 lines read: 4 rejected (the first, line 1 of GLOB/b syslog.log: its date and time "
       "could not "
       "be read)"},
      {"long/a", CombinedLines(0, 15000), info + "logs/long/*.log",
       "30,000 page views of 30,002 lines read: 2 rejected (the first, line 12,001 of LONG/b.log: its date and "
       "time could not be read)"},
  };
  test_files::WriteFile(info + "logs/glob/b syslog.log",
                        SyslogLine(0) + SyslogLine(1) + SyslogLine(2) + SyslogLine(3));
  // Logs of megabytes, read in several blocks a file by the threads: the
  // lines rejected far into a file, in a later block than the first, are
  // counted from the log's and the file's start.
  std::filesystem::create_directories(info + "logs/long");
  test_files::WriteFile(info + "logs/long/b.log", CombinedLines(15000, 12000) + "this line is not of the log\n" +
                                                       CombinedLines(27000, 3000) + "nor is this one\n");
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = info + "logs/" + c.name + ".log";
    test_files::WriteFile(log, c.log);
    std::string profile = std::string("summary of ") + c.name;
    std::replace(profile.begin(), profile.end(), '/', ' ');
    Page structure = wizard.LogToStructure(wizard.Start(), c.source.empty() ? log : c.source);
    wizard.Save(wizard.Press(structure, "cgionly_next"), profile);
    ASSERT_TRUE(std::filesystem::exists(info + "Configs/" + profile));
    const std::string figures =
        e2e_info::ReplaceAll(e2e_info::ReplaceAll(e2e_info::ReplaceAll(c.figures, "LONG", info + "logs/long"),
                                                  "LOG", log),
                             "GLOB", info + "logs/glob");
    Page built = FollowProgress(wizard.Build(profile), &admin);
    EXPECT_EQ(PageFigures(built.body), figures) << built.body.substr(0, 3000);
    // "1 second", "2 seconds".
    std::smatch took;
    ASSERT_TRUE(std::regex_search(built.body, took, std::regex(" read in ([0-9]+) (seconds?)")));
    EXPECT_EQ(took[1].str() == "1", took[2].str() == "second") << took[0].str();
    e2e_info::RunResult run = RunProfile(profile, {"-cm", "create_database"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(CommandLineFigures(run.output), figures) << run.output;
  }
}

// A build that accepts nothing says what it read, on the page and on the
// command line alike.
TEST_F(BuildSummaryTest, ABuildThatAcceptsNothingSaysWhatItReadAlike) {
  CookieJar admin;
  WizardWalker wizard = Walker(admin);
  std::filesystem::create_directories(info + "logs");
  const std::string log = info + "logs/pictures.log";
  test_files::WriteFile(
      log, CombinedLine(0, "/logo.gif") + CombinedLine(1, "/site.css") + CombinedLine(2, "/a.js"));
  Page structure = wizard.LogToStructure(wizard.Start(), log);
  wizard.Save(wizard.Press(structure, "cgionly_next"), "pictures");
  const std::string said =
      "No log entry was accepted: 3 lines read, 0 entries accepted, 3 entries that are not pages, not "
      "counted "
      "(only page views are counted, not hits), 0 rejected, with the log format \"Apache/NCSA Combined Log "
      "Format\"";
  Page built = FollowProgress(wizard.Build("pictures"), &admin);
  EXPECT_NE(built.body.find(said), std::string::npos) << built.body.substr(0, 4000);
  e2e_info::RunResult run = RunProfile("pictures", {"-cm", "create_database"});
  EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
}

}  // namespace
