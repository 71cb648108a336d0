// Log sources as a user reaches them: the real program builds and updates
// databases from logs fetched by FTP (pyftpdlib) and HTTP (Python's
// http.server) on loopback, from several sources at once (files, a command,
// standard input), from a log still being written, from a log cut back in
// place, from a directory tree with links back into itself, and from a
// command that fails.  The database checker tool counts what each database
// holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "build_profile.h"
#include "info_dir_fixture.h"
#include "net/net_test_fixture.h"

namespace {

using e2e_info::ReadFile;
using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_info::WriteFile;
using Dir = e2e_info::TempDir;

// n Common Log Format lines, each of its own host and page (numbered from
// first).
std::string LogLines(int n, int first = 0) {
  std::string text;
  char line[200];
  for (int i = first; i < first + n; i++) {
    std::snprintf(line, sizeof line,
                  "10.1.%d.%d - - [01/Mar/2024:%02d:%02d:%02d +0000] \"GET /page/%d.html HTTP/1.1\" 200 %d\n",
                  (i / 250) % 250, i % 250, (i / 3600) % 24, (i / 60) % 60, i % 60, i, 100 + i % 900);
    text += line;
  }
  return text;
}

void Append(const std::string &path, const std::string &text) {
  WriteFile(path, ReadFile(path) + text);
}

void WriteGzip(const std::string &path, const std::string &text) {
  WriteFile(path + ".plain", text);
  ASSERT_EQ(std::system(("gzip -c -n '" + path + ".plain' > '" + path + "'").c_str()), 0);
  std::filesystem::remove(path + ".plain");
}

class LogSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(dir_.File("info")); }

  // The profile of database db over the log source lines (one entry a
  // line), with the Common Log Format and its host and page fields.
  void WriteProfile(const std::string &name, const std::vector<std::string> &sources) {
    std::string value;
    for (const std::string &source : sources) value += (value.empty() ? "" : "%0A") + source;
    WriteFile(dir_.File(name + ".cfg"), "log_source_url \"" + value + "\"\ndatabase_directory \"" +
                                            dir_.File(name) + "\"\n" + kCommonLogFormatFields +
                                            R"(database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  field_end
cross_reference_groups default
)");
  }

  // Runs the program on profile name in mode; stdinFile, when given, is its
  // standard input.
  RunResult Run(const std::string &name, const std::string &mode, const std::string &stdinFile = "") {
    std::vector<std::string> words = {"-rfcf", dir_.File(name + ".cfg"), "-cm", mode};
    std::map<std::string, std::string> env = {{"LOGANALYSISINFODIR", dir_.File("info")}};
    if (stdinFile.empty()) return RunQuarvel(QUARVEL_EXE, words, env);
    words.insert(words.begin(), {"-c", "exec \"$0\" \"$@\" < '" + stdinFile + "'", QUARVEL_EXE});
    return RunQuarvel("/bin/sh", words, env);
  }
  // A run that must succeed.
  void Succeed(const std::string &name, const std::string &mode, const std::string &stdinFile = "") {
    RunResult run = Run(name, mode, stdinFile);
    EXPECT_EQ(run.status, 0) << mode << ":\n" << run.output;
    output_ = run.output;
  }

  // The entries of database name, as the checker lists them, and its hits.
  std::string Entries(const std::string &name) {
    std::string tool = std::filesystem::path(QUARVEL_EXE).parent_path() / "tools" / "quarvel-dbcheck";
    RunResult run = RunQuarvel(tool, {"--entries", dir_.File(name)});
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output.substr(std::min(run.output.find("root of group"), run.output.size()));
  }
  long Hits(const std::string &name) {
    std::smatch found;
    std::string entries = Entries(name);
    if (!std::regex_search(entries, found, std::regex("root of group 0: hits ([0-9]+)"))) return -1;
    return std::stol(found[1]);
  }
  // The database a plain local file of text builds, for comparison.
  std::string ReferenceEntries(const std::string &text) {
    WriteFile(dir_.File("reference.log"), text);
    WriteProfile("reference", {dir_.File("reference.log")});
    Succeed("reference", "create_database");
    return Entries("reference");
  }

  Dir dir_;
  std::string output_;
};

TEST_F(LogSourcesTest, FTPAndHTTPSourcesBuildAndUpdateDatabasesPlainAndCompressed) {
  if (!PythonHasModule("pyftpdlib")) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  Dir served;
  ServerProcess ftp, http;
  ASSERT_TRUE(ftp.Start({kPython, FixtureScript("ftp_fixture.py"), served.path()}, "PORT ")) << ftp.output();
  ASSERT_TRUE(http.Start(
      {kPython, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", served.path()},
      "Serving HTTP"))
      << http.output();
  const std::string &ready = http.readyLine();
  const int httpPort = std::atoi(ready.c_str() + ready.find(" port ") + 6);
  ASSERT_GT(httpPort, 0) << ready;

  const std::string first = LogLines(400), added = LogLines(25, 400);
  const std::string built = ReferenceEntries(first), updated = ReferenceEntries(first + added);
  struct Case {
    const char *kind, *name;
    bool ftp;
  } cases[] = {{"ftp", "access.log", true},
               {"ftp-gzip", "access.log.gz", true},
               {"http", "access.log", false},
               {"http-gzip", "access.log.gz", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    auto store = [&](const std::string &text) {
      if (std::string(c.name).ends_with(".gz"))
        WriteGzip(served.File(c.name), text);
      else
        WriteFile(served.File(c.name), text);
    };
    store(first);
    const std::string url =
        c.ftp ? "ftp://quarvel:s3cret@127.0.0.1:" + std::to_string(ftp.port()) + "/" + c.name
              : "http://127.0.0.1:" + std::to_string(httpPort) + "/" + c.name;
    WriteProfile(c.kind, {url});
    Succeed(c.kind, "create_database");
    EXPECT_EQ(output_.find("not available yet"), std::string::npos) << output_;
    EXPECT_EQ(Entries(c.kind), built);
    EXPECT_EQ(Hits(c.kind), 400);
    store(first + added);
    Succeed(c.kind, "update_database");
    EXPECT_EQ(Entries(c.kind), updated) << "the update reads what was added, once";
    Succeed(c.kind, "update_database");
    EXPECT_EQ(Hits(c.kind), 425) << "an unchanged update adds nothing";
    // The password is never shown.
    EXPECT_EQ(output_.find("s3cret"), std::string::npos) << output_;
  }
}

TEST_F(LogSourcesTest, CommandAndStandardInputAfterOtherSourcesAreEachReadOnce) {
  const std::string a = LogLines(60), b = LogLines(40, 1000), c = LogLines(30, 2000);
  WriteFile(dir_.File("a.log"), a);
  WriteFile(dir_.File("b.log"), b);
  WriteFile(dir_.File("c.log"), c);
  const std::string reference = ReferenceEntries(a + b + c);
  WriteProfile("multi", {dir_.File("a.log"), "`cat '" + dir_.File("b.log") + "'`", "stdin"});
  Succeed("multi", "create_database", dir_.File("c.log"));
  EXPECT_EQ(Entries("multi"), reference);
  for (int update = 0; update < 2; update++) {
    Succeed("multi", "update_database", dir_.File("c.log"));
    EXPECT_EQ(Hits("multi"), 130) << "an unchanged update adds nothing (update " << update << ")";
  }
  // What each source adds is read once, after the part read before.
  const std::string more = LogLines(5, 3000), most = LogLines(7, 4000);
  Append(dir_.File("b.log"), more);
  Append(dir_.File("c.log"), most);
  Succeed("multi", "update_database", dir_.File("c.log"));
  EXPECT_EQ(Hits("multi"), 142);
}

TEST_F(LogSourcesTest, UnfinishedLastLineOfAnUpdateWaitsUntilItIsWhole) {
  const std::string start = LogLines(50), last = LogLines(1, 50), after = LogLines(3, 51);
  const std::string whole = ReferenceEntries(start + last + after);
  WriteFile(dir_.File("access.log"), start);
  WriteProfile("web", {dir_.File("access.log")});
  Succeed("web", "create_database");
  // The writer has written half of a line.
  Append(dir_.File("access.log"), last.substr(0, last.size() / 2));
  Succeed("web", "update_database");
  EXPECT_EQ(Hits("web"), 50) << "the unfinished line is not counted yet";
  // The line is finished, and more follows.
  Append(dir_.File("access.log"), last.substr(last.size() / 2) + after);
  Succeed("web", "update_database");
  EXPECT_EQ(Entries("web"), whole) << "the finished line is counted whole, once";
}

// A build, like an update, leaves a last line without its line end (a
// line still being written) for the update after its line end arrives,
// which counts it once, whole.
TEST_F(LogSourcesTest, BuildLeavesALastLineThatHasNoLineEndForTheUpdate) {
  const std::string text = LogLines(20);
  const std::string reference = ReferenceEntries(text);
  WriteFile(dir_.File("access.log"), text.substr(0, text.size() - 1));
  WriteProfile("web", {dir_.File("access.log")});
  Succeed("web", "create_database");
  EXPECT_EQ(Entries("web"), ReferenceEntries(LogLines(19)));
  // Once its line end is written, the update counts it.
  WriteFile(dir_.File("access.log"), text);
  Succeed("web", "update_database");
  EXPECT_EQ(Entries("web"), reference);
}

TEST_F(LogSourcesTest, LogCutBackInPlaceIsNotReadTwice) {
  // Over 16 KB, so that the part cut off lies behind the bytes that
  // recognise the log.
  const std::string text = LogLines(400), kept = LogLines(300);
  ASSERT_GT(kept.size(), 16384u);
  WriteFile(dir_.File("access.log"), text);
  WriteProfile("web", {dir_.File("access.log")});
  Succeed("web", "create_database");
  ASSERT_EQ(Hits("web"), 400);
  ASSERT_EQ(truncate(dir_.File("access.log").c_str(), static_cast<off_t>(kept.size())), 0);
  Succeed("web", "update_database");
  EXPECT_EQ(Hits("web"), 400) << "nothing is counted twice";
  EXPECT_NE(output_.find("Warning: the log " + dir_.File("access.log") + " begins as it did"),
            std::string::npos)
      << output_;
  // Its record moved to the new length: what is written next is read.
  Append(dir_.File("access.log"), LogLines(10, 1000));
  Succeed("web", "update_database");
  EXPECT_EQ(Hits("web"), 410);
  EXPECT_EQ(output_.find("Warning"), std::string::npos) << output_;
  // A log whose first bytes differ is a new log.
  WriteFile(dir_.File("access.log"), LogLines(30, 5000));
  Succeed("web", "update_database");
  EXPECT_EQ(Hits("web"), 440);
}

TEST_F(LogSourcesTest, LogThatRepeatsItsOwnStartIsReadPastIt) {
  // Longer than several reading blocks, so that the processed part is
  // skipped block by block; the same lines are then written again (a log
  // replayed into itself), so the new data begins with the log's own first
  // bytes.
  const std::string text = LogLines(3000);
  ASSERT_GT(text.size(), 3u * 65536u);
  WriteFile(dir_.File("access.log"), text);
  WriteProfile("web", {dir_.File("access.log")});
  Succeed("web", "create_database");
  ASSERT_EQ(Hits("web"), 3000);
  Append(dir_.File("access.log"), text);
  Succeed("web", "update_database");
  EXPECT_EQ(Hits("web"), 6000) << "the repeated lines are new lines, read once";
  Append(dir_.File("access.log"), LogLines(5, 9000));
  Succeed("web", "update_database");
  EXPECT_EQ(Hits("web"), 6005) << "nothing before the new lines is read again";
}

TEST_F(LogSourcesTest, RecursiveScanReadsEveryDirectoryOnceWhateverLinksLeadBack) {
  const std::string top = LogLines(10), inner = LogLines(20, 100);
  std::filesystem::create_directories(dir_.File("logs/sub"));
  std::filesystem::create_directories(dir_.File("logs/other"));
  WriteFile(dir_.File("logs/top.log"), top);
  WriteFile(dir_.File("logs/sub/inner.log"), inner);
  // A link back to the top directory, and one to a directory read before.
  ASSERT_EQ(symlink(dir_.File("logs").c_str(), dir_.File("logs/sub/up").c_str()), 0);
  ASSERT_EQ(symlink(dir_.File("logs/sub").c_str(), dir_.File("logs/other/again").c_str()), 0);
  const std::string reference = ReferenceEntries(top + inner);
  WriteProfile("tree", {dir_.File("logs") + "/*.log,recurse"});
  Succeed("tree", "create_database");
  EXPECT_EQ(Hits("tree"), 30);
  EXPECT_EQ(Entries("tree"), reference);
}

TEST_F(LogSourcesTest, CommandThatFailsIsAnErrorNamingIt) {
  WriteFile(dir_.File("access.log"), LogLines(10));
  const std::string command = "cat '" + dir_.File("access.log") + "'; exit 3";
  WriteProfile("web", {"`" + command + "`"});
  RunResult run = Run("web", "create_database");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("The log source command \"" + command + "\" failed (exit status 3)"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("web/seendata"))) << "nothing was recorded as read";
  // The same command ending well builds the database.
  WriteProfile("web", {"`cat '" + dir_.File("access.log") + "'`"});
  Succeed("web", "create_database");
  EXPECT_EQ(Hits("web"), 10);
}

}  // namespace
