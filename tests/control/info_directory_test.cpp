// Finding the information directory, and the start-up files and checks.
#include "control/info_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "config/config_command.h"
#include "control/control_hooks.h"
#include "core/files.h"
#include "core/hooks.h"
#include "init_fixture.h"

using namespace control_test;

namespace {

// Runs a test in a working directory of its own, with LOGANALYSISINFODIR
// as the test sets it, and puts both back at the end.
class InfoDirectorySearch : public ::testing::Test {
 protected:
  // The order matters: the old directory and variable are saved first, then the variable is
  // cleared, and the context is built only after the move, so that the search starts in an empty
  // directory with no variable set.
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    oldCwd_ = buffer;
    const char *variable = getenv("LOGANALYSISINFODIR");
    hadVariable_ = variable != nullptr;
    // unsetenv may invalidate the pointer getenv returned, so the text is copied before the
    // variable goes.
    if (variable) oldVariable_ = variable;
    unsetenv("LOGANALYSISINFODIR");
    ASSERT_EQ(chdir(cwd_.path().c_str()), 0);
    context_ = std::make_unique<ControlContext>();
    // ControlContext has already pointed the process at an information directory of its own;
    // clearing the flag makes VerifyInfoDirectory_E search and replace that setting.
    context_->globals().infoDirectoryVerified = false;
  }
  void TearDown() override {
    // The context's destructor empties the process-wide directory and default-config names, so a
    // place found by one test is not carried into the next.
    context_.reset();
    if (hadVariable_)
      setenv("LOGANALYSISINFODIR", oldVariable_.c_str(), 1);
    else
      unsetenv("LOGANALYSISINFODIR");
    // The process must leave cwd_ before that member is destroyed and its directory removed, which
    // happens after TearDown.
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
  }
  // The system-wide places would change the outcome of a search that finds
  // nothing locally; the tests that reach them are skipped on such a host.
  static bool SystemPlacesExist() { return Exists(kSystemLocationFile) || Exists(kSystemInfoDirectory); }
  void Verify() {
    VerifyInfoDirectory_E(context_->ts(), false);
    ASSERT_FALSE(context_->ts().errorOccurred) << context_->TakeError();
  }
  std::string Info() { return GetLogAnalysisInfoDirectory().c_str(); }
  bool Settled() { return context_->globals().infoDirectoryVerified; }

  TempDir cwd_;
  std::unique_ptr<ControlContext> context_;

 private:
  std::string oldCwd_, oldVariable_;
  bool hadVariable_ = false;
};

TEST_F(InfoDirectorySearch, EnvironmentVariableWinsOverTheWorkingDirectory) {
  TempDir elsewhere;
  mkdir("LogAnalysisInfo", 0755);
  setenv("LOGANALYSISINFODIR", elsewhere.path().c_str(), 1);
  Verify();
  EXPECT_EQ(Info(), elsewhere.path() + "/");
  EXPECT_EQ(std::string(GetDefaultConfigFilename().c_str()), elsewhere.path() + "/DefaultConfig");
  EXPECT_TRUE(Settled());
  // Settled once: the search does not run again.
  unsetenv("LOGANALYSISINFODIR");
  // A fresh search would now come upon the LogAnalysisInfo made above; the unchanged answer shows
  // that the set flag stopped it.
  Verify();
  EXPECT_EQ(Info(), elsewhere.path() + "/");
}

TEST_F(InfoDirectorySearch, MissingEnvironmentDirectoryFallsBackToTheLocationFile) {
  TempDir target;
  // The path is set but not made, so the search has to move on to its next source; the last
  // expectation shows that a missing directory named by the variable is not created.
  setenv("LOGANALYSISINFODIR", (cwd_.path() + "/missing").c_str(), 1);
  WriteFile(cwd_.File("LogAnalysisInfoDirLoc"), target.path() + "\n");
  Verify();
  EXPECT_EQ(Info(), target.path() + "/");
  EXPECT_TRUE(Settled());
  EXPECT_FALSE(Exists(cwd_.File("missing")));
}

TEST_F(InfoDirectorySearch, LocationFileNamingAMissingDirectoryMakesIt) {
  std::string target = cwd_.File("made-by-location");
  // Blank, tab, carriage return and line feed after the path are cut off: the directory made must
  // be "made-by-location" itself, with "/" added only in the reported name.
  WriteFile(cwd_.File("LogAnalysisInfoDirLoc"), target + " \t\r\n");
  Verify();
  EXPECT_EQ(Info(), target + "/");
  EXPECT_TRUE(IsDirectory(context_->ts(), target.c_str()));
}

TEST_F(InfoDirectorySearch, NothingFoundMakesLogAnalysisInfoAndALaterCallFindsIt) {
  if (SystemPlacesExist()) GTEST_SKIP() << "/etc/quarvel holds an information directory or location file";
  Verify();
  EXPECT_TRUE(IsDirectory(context_->ts(), cwd_.File("LogAnalysisInfo").c_str()));
  EXPECT_EQ(Info(), "LogAnalysisInfo/");
  EXPECT_EQ(std::string(GetDefaultConfigFilename().c_str()), "LogAnalysisInfo/DefaultConfig");
  // The first call makes the directory but leaves the flag clear; it takes the second call, which
  // finds the directory existing, to settle the search. Both report the name relative to the
  // working directory.
  EXPECT_FALSE(Settled());
  Verify();
  EXPECT_EQ(Info(), "LogAnalysisInfo/");
  EXPECT_TRUE(Settled());
}

TEST_F(InfoDirectorySearch, OlderDirectoryNameIsTakenOverOnlyWhenTheNewOneIsMissing) {
  mkdir("QuarvelInfo", 0755);
  WriteFile(cwd_.File("QuarvelInfo/marker"), "old");
  Verify();
  EXPECT_FALSE(Exists(cwd_.File("QuarvelInfo")));
  EXPECT_EQ(ReadFile(cwd_.File("LogAnalysisInfo/marker")), "old");
  EXPECT_EQ(Info(), "LogAnalysisInfo/");

  // Clearing the flag makes sure another search runs. Now both names exist, and the older
  // directory must stay where it is, with the marker in the newer one untouched.
  context_->globals().infoDirectoryVerified = false;
  mkdir("QuarvelInfo", 0755);
  Verify();
  EXPECT_TRUE(Exists(cwd_.File("QuarvelInfo")));
  EXPECT_TRUE(Exists(cwd_.File("LogAnalysisInfo/marker")));
}

TEST_F(InfoDirectorySearch, UnwritableDirectoryIsPassedOver) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TempDir locked, target;
  chmod(locked.path().c_str(), 0555);
  setenv("LOGANALYSISINFODIR", locked.path().c_str(), 1);
  WriteFile(cwd_.File("LogAnalysisInfoDirLoc"), target.path());
  Verify();
  // This flag records that a directory was refused on the way; it is set even though the search
  // went on and succeeded with the location file.
  EXPECT_TRUE(context_->globals().infoDirectoryNotWritable);
  EXPECT_EQ(Info(), target.path() + "/");
}

TEST(StartupFiles, PidHoldsTheProcessIdAndALineEnd) {
  ControlContext context;
  WriteFile(context.info() + "pid", "stale");
  WritePidFile(context.ts());
  EXPECT_EQ(ReadFile(context.info() + "pid"), std::to_string(getpid()) + "\n");
}

TEST(StartupFiles, EmergencySpaceIsTenThousandHashesWithoutLineEndAndIsNotRewritten) {
  ControlContext context;
  WriteEmergencySpaceFile(context.ts());
  EXPECT_EQ(ReadFile(context.info() + "EmergencySpace"), std::string(10000, '#'));
  // Four bytes instead of 10000 show that the presence of the file decides, not its size or
  // content.
  WriteFile(context.info() + "EmergencySpace", "kept");
  WriteEmergencySpaceFile(context.ts());
  EXPECT_EQ(ReadFile(context.info() + "EmergencySpace"), "kept");
}

TEST(StartupFiles, MissingDefaultConfigIsWrittenAndAnExistingOneKept) {
  ControlContext context;
  VerifyDefaultConfig(context.ts());
  ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();
  std::string written = ReadFile(context.info() + "DefaultConfig");
  EXPECT_NE(written.find("web_server_port"), std::string::npos);
  WriteFile(context.info() + "DefaultConfig", "# mine\n");
  VerifyDefaultConfig(context.ts());
  EXPECT_EQ(ReadFile(context.info() + "DefaultConfig"), "# mine\n");
}

// The server-directory check of a web run, with the form of the request and
// the interview engine stood in by the test.
class ServerDirectoryCheck : public ::testing::Test {
 protected:
  // The replacement hooks capture nothing and reach the test through static functions. Those
  // statics outlive a test, so they are reset here, and the real hook tables are saved before any
  // entry is replaced.
  void SetUp() override {
    savedHooks_ = hooks;
    savedControlHooks_ = controlHooks;
    Form().clear();
    InterviewsShown() = 0;
    hooks.GetCGIVar = [](ThreadStruct &, const sstring &name) -> sstring {
      auto found = Form().find(name.c_str());
      return found == Form().end() ? sstring() : sstring(found->second.c_str());
    };
    controlHooks.GenerateInterviewPage_E = [](ThreadStruct &) { InterviewsShown()++; };
    // Who may use the set-up pages, and whether the form carries its page's
    // token, as the administration pages decide them.
    Allowed() = true;
    TokenPresented() = true;
    controlHooks.SetupPagesAllowed_E = [](ThreadStruct &) { return Allowed(); };
    controlHooks.FormTokenPresented = [](ThreadStruct &) { return TokenPresented(); };
    context_.globals().cgiRequest = true;
    context_.globals().infoDirectoryVerified = true;
  }
  void TearDown() override {
    // The hook tables are process-wide and must be back before context_ is destroyed, which
    // happens after TearDown, and before another test runs.
    hooks = savedHooks_;
    controlHooks = savedControlHooks_;
  }
  static std::map<std::string, std::string> &Form() {
    static std::map<std::string, std::string> form;
    return form;
  }
  static int &InterviewsShown() {
    static int count = 0;
    return count;
  }
  static bool &Allowed() {
    static bool allowed = true;
    return allowed;
  }
  static bool &TokenPresented() {
    static bool presented = true;
    return presented;
  }

  ControlContext context_;
  CoreHooks savedHooks_;
  ControlHooks savedControlHooks_;
};

TEST_F(ServerDirectoryCheck, ConfiguredDirectoryIsTakenAndNoInterviewShown) {
  context_.Set("statistics_server_directory /srv/www/stats statistics_server_url http://example.org/stats");
  VerifyServerDirectory_E(context_.ts());
  ASSERT_FALSE(context_.ts().errorOccurred) << context_.TakeError();
  // A configured path is taken as written, without a "/" added; a path chosen through the form,
  // tested below, does get one.
  EXPECT_EQ(context_.config().effectiveServerDirectory, "/srv/www/stats");
  EXPECT_EQ(InterviewsShown(), 0);
}

TEST_F(ServerDirectoryCheck, NoDirectoryStartsTheInterviewThatAsksForIt) {
  VerifyServerDirectory_E(context_.ts());
  ASSERT_FALSE(context_.ts().errorOccurred) << context_.TakeError();
  EXPECT_EQ(InterviewsShown(), 1);
  EXPECT_EQ(context_.config().interview, "chooseserverdir");
  EXPECT_EQ(context_.config().interview_page, "start");
}

TEST_F(ServerDirectoryCheck, BuiltInServerRunReturnsAtOnce) {
  // SetUp has set cgiRequest and no directory is configured, so without notCGIMode this would show
  // the interview as in the test before.
  context_.globals().notCGIMode = true;
  VerifyServerDirectory_E(context_.ts());
  EXPECT_FALSE(context_.ts().errorOccurred);
  EXPECT_EQ(InterviewsShown(), 0);
}

TEST_F(ServerDirectoryCheck, ChosenMissingDirectoryIsMadeStoredAndTheInterviewGoesOn) {
  // Blank, quotes and "#" are characters that could cut the value short or split it when the
  // configuration file is read, so this name tests how the value is quoted on writing.
  std::string directory = context_.info() + "stats dir \"x\" # y";
  Form() = {{"i", "chooseserverdir"}, {"ip", "sd"}, {"ssd", directory}, {"ssu", "http://example.org/s/"}};
  VerifyServerDirectory_E(context_.ts());
  ASSERT_FALSE(context_.ts().errorOccurred) << context_.TakeError();
  EXPECT_TRUE(IsDirectory(context_.ts(), directory.c_str()));
  EXPECT_EQ(InterviewsShown(), 1);
  EXPECT_EQ(std::string(context_.config().statistics_server_directory.c_str()), directory + "/");
  EXPECT_EQ(std::string(context_.config().effectiveServerDirectory.c_str()), directory + "/");

  // The stored value reads back as exactly the chosen directory.
  ControlContext fresh;
  // Building fresh has moved the process-wide names to its own directory, so the file written by
  // context_ is named in full.
  ReadConfigFile_E(fresh.ts(), (context_.info() + "DefaultConfig").c_str(), ConfigTypeDefaults);
  ASSERT_FALSE(fresh.ts().errorOccurred) << fresh.TakeError();
  EXPECT_EQ(std::string(GetStringConfigVar_E(fresh.ts(), "statistics_server_directory", 0)), directory + "/");
}

TEST_F(ServerDirectoryCheck, ChosenPathOfAFileIsRefused) {
  std::string file = context_.info() + "plain";
  WriteFile(file, "x");
  Form() = {{"i", "chooseserverdir"}, {"ip", "sd"}, {"ssd", file}, {"ssu", "http://example.org/s/"}};
  VerifyServerDirectory_E(context_.ts());
  EXPECT_EQ(context_.TakeError(),
            "The directory you specified (" + file + " is a file.  You need to specify a directory");
}

// A choice is applied only from one who may use the set-up pages, from
// the page's own form, for a directory and URL that can be used; otherwise
// nothing is made or stored.
TEST_F(ServerDirectoryCheck, RefusedChoicesMakeAndStoreNothing) {
  struct Case {
    const char *name;
    bool allowed, token;
    std::string directory, url;
    const char *error;  // "" when the refusal is a page of its own
  } cases[] = {
      {"a user who may not", false, true, context_.info() + "by-viewer", "http://example.org/s/", ""},
      {"without the form's token", true, false, context_.info() + "forged", "http://example.org/s/",
       "ERROR_FORM_TOKEN_REFUSED"},
      {"the proposed placeholder", true, true, "/full/path/to/web/site/root/quarvel", "http://example.org/s/",
       "ERROR_SERVER_DIRECTORY_PATH"},
      {"a relative directory", true, true, "relative/stats", "http://example.org/s/",
       "ERROR_SERVER_DIRECTORY_PATH"},
      {"a URL that is no web address", true, true, context_.info() + "bad-url", "javascript:x",
       "ERROR_SERVER_DIRECTORY_URL"},
  };
  // The cases share one context: the switches, counter and form are set anew each round, and
  // TakeError clears the error so that one refusal does not reach into the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Allowed() = c.allowed;
    TokenPresented() = c.token;
    InterviewsShown() = 0;
    Form() = {{"i", "chooseserverdir"}, {"ip", "sd"}, {"ssd", c.directory}, {"ssu", c.url}};
    VerifyServerDirectory_E(context_.ts());
    const std::string error = context_.TakeError();
    // find("") succeeds at position 0 for any text, so a case with an empty expected error proves
    // nothing here; the next check requires that no error was raised.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (!*c.error) {
      EXPECT_EQ(error, "");
    }
    EXPECT_FALSE(Exists(c.directory));
    EXPECT_FALSE(Exists("/full/path"));
    // A stored choice goes into this file, and building the context does not write it, so its
    // absence shows that nothing was stored.
    EXPECT_FALSE(Exists(context_.info() + "DefaultConfig"));
    EXPECT_EQ(InterviewsShown(), 0);
  }
}

}  // namespace
