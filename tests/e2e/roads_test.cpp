// The roads of the real executable, seen from outside: the help words, the
// errors of a command line, the order of the control words "subordinate" and
// "debug", and which environments and word counts choose the CGI front end
// and the request child.  Every run gets an information directory of its
// own (LOGANALYSISINFODIR) and an environment holding only what the case
// sets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct RunResult {
  int status = -1;     // exit status, -1 when the process did not exit
  std::string output;  // standard output and standard error together
};

class RoadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quarvel-roads-XXXXXX";
    const char *made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    root = made;
    info = root + "/LogAnalysisInfo";
    std::filesystem::create_directory(info);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // Runs quarvel with the words and the environment variables (name, value).
  RunResult Run(const std::vector<std::string> &words,
                const std::vector<std::pair<std::string, std::string>> &environment = {}) {
    return RunAs(QUARVEL_EXE, root, words, environment, true);
  }

  // Runs the program under the path program, starting in the directory
  // workingDirectory, with or without LOGANALYSISINFODIR.
  RunResult RunAs(const std::string &program, const std::string &workingDirectory,
                  const std::vector<std::string> &words,
                  const std::vector<std::pair<std::string, std::string>> &environment,
                  bool withInfoDirectory) {
    std::string outputPath = root + "/output";
    std::vector<std::string> argStore = {program};
    argStore.insert(argStore.end(), words.begin(), words.end());
    std::vector<std::string> envStore = {"PATH=/usr/bin:/bin"};
    if (withInfoDirectory) envStore.push_back("LOGANALYSISINFODIR=" + info);
    for (const auto &[name, value] : environment) envStore.push_back(name + "=" + value);
    std::vector<char *> argv, envp;
    for (std::string &word : argStore) argv.push_back(word.data());
    for (std::string &entry : envStore) envp.push_back(entry.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
      if (!std::freopen(outputPath.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0 ||
          !std::freopen("/dev/null", "r", stdin) || chdir(workingDirectory.c_str()) != 0)
        _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    RunResult result;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
      result.status = WEXITSTATUS(status);
    result.output = ReadFile(outputPath);
    return result;
  }

  static std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string TaskLog() const { return ReadFile(info + "/TaskLog"); }

  std::string root, info;
};

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST_F(RoadsTest, EveryHelpWordPrintsTheCommandLineHelpAndExitsZero) {
  for (const char *word : {"--help", "-help", "--usage", "-usage", "-?", "/?"}) {
    SCOPED_TRACE(word);
    RunResult result = Run({word});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(result.output.starts_with("Quarvel ")) << result.output;
    EXPECT_TRUE(Contains(result.output, "Usage:")) << result.output;
  }
}

TEST_F(RoadsTest, HelpWordAmongOtherWordsIsNotTheHelpRoad) {
  RunResult result = Run({"--help", "extra"});
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_FALSE(Contains(result.output, "Usage:")) << result.output;
}

TEST_F(RoadsTest, UnknownCommandPrintsTheMessageWithItsTraceAndExitsOne) {
  RunResult result = Run({"-nosuchword", "1"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(Contains(result.output, "Unknown configuration command \"-nosuchword\" in \"command line\"."))
      << result.output;
  EXPECT_TRUE(Contains(result.output, "called from: ")) << result.output;
  EXPECT_TRUE(Contains(TaskLog(), "\tERROR\t")) << TaskLog();
}

struct BoundCase {
  const char *option;
  const char *value;
  const char *message;
};

TEST_F(RoadsTest, OptionValuesOutsideTheirBoundsAreRefused) {
  const BoundCase cases[] = {
      {"-mcup", "0", "is less than minimum legal value (1)"},
      {"-mcup", "101", "is greater than maximum legal value (100)"},
  };
  for (const BoundCase &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    RunResult result = Run({c.option, c.value});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.output, c.message)) << result.output;
  }
}

TEST_F(RoadsTest, OptionHelpShowsTheOptionAndExitsZero) {
  RunResult result = Run({"-ho", "lf"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(Contains(result.output, "Command:  log_filters")) << result.output;
  EXPECT_TRUE(Contains(result.output, "Shortcut: lf")) << result.output;
}

TEST_F(RoadsTest, CommandLineRunWithoutActionSucceedsAndEndsWithAnEmptyLine) {
  RunResult result = Run({"-v", "egb"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(result.output.ends_with("\n\n")) << result.output;
  EXPECT_TRUE(Contains(TaskLog(), "\tBEGIN_TASK\t")) << TaskLog();
  EXPECT_TRUE(Contains(TaskLog(), "\tEND_TASK\t")) << TaskLog();
}

TEST_F(RoadsTest, EditedConfigurationIsWrittenWithoutTheInterview) {
  std::string written = root + "/written";
  RunResult result = Run({"-wtcf", written, "-cn", "myprofile"});
  EXPECT_EQ(result.status, 0) << result.output;
  std::string text = ReadFile(written);
  EXPECT_TRUE(Contains(text, "\nconfig_name " + written + " \n")) << text;
  EXPECT_TRUE(Contains(text, "\ninterview \"\" \n")) << text;
  EXPECT_TRUE(Contains(text, "\ninterview_page \"\" \n")) << text;
}

TEST_F(RoadsTest, TheProgramsDirectoryHoldsTheDefaultInformationDirectory) {
  struct {
    const char *directory;
    bool inProgramFolder;
  } cases[] = {{"bin", true}, {"Quantify-bin", false}};
  std::filesystem::create_directory(root + "/start");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.directory);
    std::string directory = root + "/" + c.directory;
    std::filesystem::create_directory(directory);
    ASSERT_EQ(symlink(QUARVEL_EXE, (directory + "/quarvel").c_str()), 0);
    // Without LOGANALYSISINFODIR the information directory is made in the
    // program's folder (in the working directory for a profiler's).
    RunResult result = RunAs(directory + "/quarvel", root + "/start", {"-v", "e"}, {}, false);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(std::filesystem::exists(directory + "/LogAnalysisInfo/DefaultConfig"), c.inProgramFolder);
    EXPECT_EQ(std::filesystem::exists(root + "/start/LogAnalysisInfo/DefaultConfig"), !c.inProgramFolder);
  }
}

// The debug trace has one fixed path for every process on the machine, so
// these tests are run one at a time (the build gives them a resource lock).
class DebugTraceTest : public RoadsTest {};

TEST_F(DebugTraceTest, OnlySubordinateThenDebugAreBothTakenAsControlWords) {
  const char *trace = "/tmp/LogAnalysisDebug.txt";

  // "debug" first: it is taken, and "subordinate" stays an ordinary word.
  RunResult debugFirst = Run({"debug", "subordinate", "--help"});
  EXPECT_EQ(debugFirst.status, 1);
  EXPECT_TRUE(Contains(debugFirst.output, "Unknown configuration command \"subordinate\""))
      << debugFirst.output;

  unlink(trace);
  RunResult subordinateFirst = Run({"subordinate", "debug", "--help"});
  EXPECT_EQ(subordinateFirst.status, 0) << subordinateFirst.output;
  EXPECT_TRUE(Contains(subordinateFirst.output, "Usage:")) << subordinateFirst.output;
  struct stat status;
  ASSERT_EQ(lstat(trace, &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(trace), "Log Analysis debugging output:\n");
  unlink(trace);
}

TEST_F(DebugTraceTest, DebugTraceReplacesALinkLeftInItsPlace) {
  const char *trace = "/tmp/LogAnalysisDebug.txt";
  std::string target = root + "/target";
  unlink(trace);
  ASSERT_EQ(symlink(target.c_str(), trace), 0);
  RunResult result = Run({"debug", "--help"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_FALSE(std::filesystem::exists(target));
  struct stat status;
  ASSERT_EQ(lstat(trace, &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  unlink(trace);
}

struct EnvironmentCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> environment;
  bool cgiRequest;
};

TEST_F(RoadsTest, OnlyRequestVariablesChooseTheCGIFrontEnd) {
  const EnvironmentCase cases[] = {
      {"RemoteAddressAlone", {{"REMOTE_ADDR", "192.0.2.1"}}, false},
      {"UserAgentAlone", {{"HTTP_USER_AGENT", "Mozilla/5.0"}}, false},
      {"QueryString", {{"QUERY_STRING", "cm+vs"}}, true},
      {"Host", {{"HTTP_HOST", "stats.example"}}, true},
  };
  for (const EnvironmentCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(info + "/TaskLog");
    RunResult result = Run({"-nosuchword", "1"}, c.environment);
    // The run road reads the words and refuses the unknown one; the CGI
    // front end hands the request (not the words) to a request child and
    // relays its page under a CGI head: the refusal of a first run whose
    // Host is not this server, with its status.
    EXPECT_EQ(result.status, c.cgiRequest ? 0 : 1) << result.output;
    EXPECT_EQ(Contains(TaskLog(), "Unknown configuration command"), !c.cgiRequest) << TaskLog();
    EXPECT_EQ(result.output.starts_with("Status: 403 Forbidden\r\nContent-type: text/html; charset=UTF-8\r\n"), c.cgiRequest)
        << result.output;
  }
}

TEST_F(RoadsTest, HelpWordWinsOverACGIEnvironment) {
  RunResult result = Run({"--help"}, {{"QUERY_STRING", "cm+vs"}, {"HTTP_HOST", "stats.example"}});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(Contains(result.output, "Usage:")) << result.output;
}

TEST_F(RoadsTest, RequestChildNeedsExactlyATaskNumber) {
  // Without its task file the request child has no request to answer.
  RunResult child = Run({"-handleHTTPRequest", "5"});
  EXPECT_EQ(child.status, 1);
  EXPECT_TRUE(Contains(child.output, "Task-5-HTTPRequest")) << child.output;

  RunResult extraWord = Run({"-handleHTTPRequest", "5", "more"});
  EXPECT_EQ(extraWord.status, 1);
  EXPECT_TRUE(Contains(extraWord.output, "Unknown configuration command \"-handleHTTPRequest\""))
      << extraWord.output;
}

}  // namespace
