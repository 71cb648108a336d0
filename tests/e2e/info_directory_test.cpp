// The real program finding and filling its information directory.
#include <gtest/gtest.h>

#include <regex>

#include "info_dir_fixture.h"

using namespace e2e_info;

namespace {

// A command-line run that does nothing but start, check its directory and
// end: no action, errors-only output.
const std::vector<std::string> kQuietRun = {"-v", "e"};

// Tests that expect the program to end up in its working directory call this first and skip when
// it is true, because a directory or location file under /etc/quarvel would change which place the
// run picks.
bool SystemPlacesExist() {
  return Exists("/etc/quarvel/LogAnalysisInfoDirLoc") || Exists("/etc/quarvel/LogAnalysisInfo");
}

TEST(InfoDirectory, FirstRunCreatesTheStandardFiles) {
  TempDir info;
  RunResult run = RunQuarvel(QUARVEL_EXE, kQuietRun, {{"LOGANALYSISINFODIR", info.path()}});
  ASSERT_EQ(run.status, 0) << run.output;

  EXPECT_TRUE(Exists(info.File("DefaultConfig")));
  EXPECT_NE(ReadFile(info.File("DefaultConfig")).find("web_server_port"), std::string::npos);
  // regex_match must cover the whole file, so the pid is a number without a leading zero followed
  // by exactly one newline and nothing more.
  EXPECT_TRUE(std::regex_match(ReadFile(info.File("pid")), std::regex("[1-9][0-9]*\n")));
  // The comparison is exact: 10000 characters and no final newline.
  EXPECT_EQ(ReadFile(info.File("EmergencySpace")), std::string(10000, '#'));
  // rfind with position 0 can match only at the very start, so this is a prefix test; the rest of
  // the version text is left open.
  EXPECT_EQ(ReadFile(info.File("IPC/Version")).rfind("Quarvel", 0), 0u);
  EXPECT_TRUE(IsDir(info.File("Languages")));
  std::string log = ReadFile(info.File("TaskLog"));
  // The tabs on both sides pin the word as a whole field of a log line, not as part of some longer
  // text.
  EXPECT_NE(log.find("\tBEGIN_TASK\t"), std::string::npos) << log;
  EXPECT_NE(log.find("\tEND_TASK\t"), std::string::npos) << log;
}

TEST(InfoDirectory, SecondRunKeepsTheDefaultConfigAndAppendsToTheTaskLog) {
  TempDir info;
  std::map<std::string, std::string> env{{"LOGANALYSISINFODIR", info.path()}};
  ASSERT_EQ(RunQuarvel(QUARVEL_EXE, kQuietRun, env).status, 0);
  // The added line is a marker: a second run that wrote its standard configuration again would
  // lose it.
  WriteFile(info.File("DefaultConfig"),
            ReadFile(info.File("DefaultConfig")) + "# kept by the administrator\n");
  ASSERT_EQ(RunQuarvel(QUARVEL_EXE, kQuietRun, env).status, 0);
  EXPECT_NE(ReadFile(info.File("DefaultConfig")).find("# kept by the administrator"), std::string::npos);
  // Two runs leave a begin and an end line each, 2 x 2 = 4; a log started afresh by the second run
  // would hold only 2.
  EXPECT_EQ(Lines(ReadFile(info.File("TaskLog"))).size(), 4u);
}

// All three candidates exist at once, so the result shows precedence and not just that the
// variable works.
TEST(InfoDirectory, EnvironmentVariableWinsOverTheWorkingDirectory) {
  ProgramDir program;
  TempDir info, located;
  mkdir(program.File("LogAnalysisInfo").c_str(), 0755);
  WriteFile(program.File("LogAnalysisInfoDirLoc"), located.path() + "\n");
  RunResult run = RunQuarvel(program.program(), kQuietRun, {{"LOGANALYSISINFODIR", info.path()}});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Exists(info.File("TaskLog")));
  // The test made this directory itself, so only a file inside it can show that the run used it.
  EXPECT_FALSE(Exists(program.File("LogAnalysisInfo/TaskLog")));
  EXPECT_FALSE(Exists(located.File("TaskLog")));
}

TEST(InfoDirectory, LocationFileInTheWorkingDirectoryIsUsedWithoutTheVariable) {
  ProgramDir program;
  TempDir located;
  // The named directory is not created here: the program has to make it, and the newline after the
  // path in the location file must not end up in its name.
  std::string target = located.File("info");
  WriteFile(program.File("LogAnalysisInfoDirLoc"), target + "\n");
  RunResult run = RunQuarvel(program.program(), kQuietRun);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Exists(target + "/TaskLog"));
  EXPECT_TRUE(Exists(target + "/DefaultConfig"));
  EXPECT_FALSE(Exists(program.File("LogAnalysisInfo")));
}

TEST(InfoDirectory, MissingVariableDirectoryFallsBackToTheLocationFile) {
  ProgramDir program;
  TempDir located;
  // Written without a final newline, unlike in the other tests, so a location file whose only line
  // is unterminated must be read too.
  WriteFile(program.File("LogAnalysisInfoDirLoc"), located.path());
  RunResult run = RunQuarvel(program.program(), kQuietRun, {{"LOGANALYSISINFODIR", located.File("missing")}});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Exists(located.File("TaskLog")));
  // A missing directory named by the variable is passed over, not created, in contrast to one
  // named by the location file.
  EXPECT_FALSE(Exists(located.File("missing")));
}

TEST(InfoDirectory, WorkingDirectoryGetsLogAnalysisInfoWhenNothingElseIsFound) {
  if (SystemPlacesExist()) GTEST_SKIP() << "/etc/quarvel holds an information directory or location file";
  ProgramDir program;
  RunResult run = RunQuarvel(program.program(), kQuietRun);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Exists(program.File("LogAnalysisInfo/DefaultConfig")));
  EXPECT_TRUE(Exists(program.File("LogAnalysisInfo/TaskLog")));
  EXPECT_TRUE(Exists(program.File("LogAnalysisInfo/EmergencySpace")));
}

TEST(InfoDirectory, OlderDirectoryNameInTheWorkingDirectoryIsTakenOver) {
  if (SystemPlacesExist()) GTEST_SKIP() << "/etc/quarvel holds an information directory or location file";
  ProgramDir program;
  mkdir(program.File("QuarvelInfo").c_str(), 0755);
  // The marker tells a directory that was taken over with its contents from a new, empty one under
  // the current name.
  WriteFile(program.File("QuarvelInfo/marker"), "old");
  RunResult run = RunQuarvel(program.program(), kQuietRun);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(Exists(program.File("QuarvelInfo")));
  EXPECT_EQ(ReadFile(program.File("LogAnalysisInfo/marker")), "old");
  EXPECT_TRUE(Exists(program.File("LogAnalysisInfo/TaskLog")));
}

// Whatever else would name a directory, -laid names the one directory that
// every file of the run comes from and goes to: the default configuration,
// the language modules, the task log, the pid and the task files.
TEST(InfoDirectory, DirectoryGivenWithLaidHoldsEveryFileOfTheRun) {
  // The flags add a slash to the argument, set the variable to another existing directory, or pass
  // the bare name "given" with the directory not made beforehand.
  struct Case {
    const char *name;
    bool trailingSlash, variable, relative;
  } cases[] = {
      {"absolute", false, false, false},
      {"absolute with slash", true, false, false},
      {"absolute over the variable", false, true, false},
      {"absolute with slash over the variable", true, true, false},
      {"relative to the directory the program is started in", false, false, true},
      {"relative over the variable", true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir program;
    TempDir parent, variable;
    std::string given = c.relative ? "given" : parent.File("given");
    // Both strings mean the same place: given is what the command line says, directory is where
    // the files are looked for. A relative "given" has to resolve against the parent directory the
    // run starts in, although the program then works in its own directory.
    std::string directory = parent.File("given");
    if (!c.relative) mkdir(directory.c_str(), 0755);
    std::vector<std::string> words = {"-laid", given + (c.trailingSlash ? "/" : "")};
    words.insert(words.end(), kQuietRun.begin(), kQuietRun.end());
    std::map<std::string, std::string> env;
    if (c.variable) env["LOGANALYSISINFODIR"] = variable.path();
    // Started from the parent directory, as a user starts it from theirs.
    RunResult run = e2e_info::RunProgram(program.program(), words, env, false, parent.path());
    // A failed assertion ends the whole test, so the cases after it do not run.
    ASSERT_EQ(run.status, 0) << run.output;

    for (const char *file : {"DefaultConfig", "TaskLog", "pid", "EmergencySpace", "IPC/Version"})
      EXPECT_TRUE(Exists(directory + "/" + file)) << file;
    EXPECT_TRUE(IsDir(directory + "/Languages"));
    // No slash is put between the two parts on purpose: a program that joined them without a
    // separator would write "givenTaskLog" into the parent directory.
    for (const char *file : {"TaskLog", "pid", "IPC", "DefaultConfig"})
      EXPECT_FALSE(Exists(directory + file)) << "beside the directory: " << file;
    EXPECT_TRUE(std::filesystem::is_empty(variable.path())) << "the variable's directory was used";
    EXPECT_FALSE(Exists(program.File("LogAnalysisInfo"))) << "a stray directory beside the program";
    EXPECT_FALSE(Exists(program.File("given"))) << "a relative directory taken beside the program";
  }
}

// The system-wide places are shared by every program run on the host, so
// other tests running at the same time would see them: this one runs only
// when asked for (QUARVEL_TEST_ETC=1), as root, on a host without them.
TEST(InfoDirectory, SystemLocationFileIsUsedWhenNothingLocalIsFound) {
  const char *asked = std::getenv("QUARVEL_TEST_ETC");
  if (!asked || std::string(asked) != "1" || geteuid() != 0 || Exists("/etc/quarvel"))
    GTEST_SKIP() << "set QUARVEL_TEST_ETC=1 and run as root on a host without /etc/quarvel";
  ProgramDir program;
  TempDir located;
  // The skip above ended the test if /etc/quarvel existed, so what is removed below is the
  // directory made here.
  mkdir("/etc/quarvel", 0755);
  WriteFile("/etc/quarvel/LogAnalysisInfoDirLoc", located.path() + "\n");
  RunResult run = RunQuarvel(program.program(), kQuietRun);
  std::error_code ignored;
  // Cleaning up comes before the first assertion, since a failed ASSERT returns at once and would
  // leave the directory to later runs on the host. The error_code form keeps a failed removal from
  // throwing.
  std::filesystem::remove_all("/etc/quarvel", ignored);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Exists(located.File("TaskLog")));
  EXPECT_FALSE(Exists(program.File("LogAnalysisInfo")));
}

}  // namespace
