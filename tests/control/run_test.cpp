// The process entry and the run driver, seen from inside: how the CGI front
// end rebuilds a request, which road the words and the environment choose,
// the exit status of each road, and how the run driver settles
// configuration_mode and dispatches the action.  The work of later
// subsystems is replaced by fakes that record their calls.
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "dbmaint/dbmaint_registration.h"
#include "options/options_hooks.h"
#include "run_fixture.h"

using run_test::ProcessTest;
using run_test::RecordCall;

namespace {

// --- Building the forwarded request.

struct CGIRequestCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char *name;
  const char *method;  // null: REQUEST_METHOD unset
  const char *query;   // null: QUERY_STRING unset
  // Null leaves HTTP_COOKIE unset, and the request then has no Cookie line.
  const char *cookie;
  // An empty client address leaves the Source-IP line out of the request.
  const char *client;
  // An empty body leaves out the Content-length line; the request then ends with the blank line
  // after its headers.
  const char *body;
  // The whole request text, compared byte for byte, so the order of the header lines is part of
  // what is tested.
  const char *expected;
};

class CGIRequestTextTest : public ::testing::TestWithParam<CGIRequestCase> {};

// BuildCGIRequestText is called directly in the test process, not in a child. The method, query
// and cookie reach it through the environment; the program name, client address and body are
// passed as arguments.
TEST_P(CGIRequestTextTest, RebuildsTheHTTPRequestForTheRequestChild) {
  const CGIRequestCase &c = GetParam();
  // No case sets these two, and no expected text has a line for them. They are cleared so that
  // values from the shell that started the tests cannot change the result.
  unsetenv("HTTP_ACCEPT");
  unsetenv("HTTP_HOST");
  if (c.method)
    setenv("REQUEST_METHOD", c.method, 1);
  else
    unsetenv("REQUEST_METHOD");
  if (c.query)
    setenv("QUERY_STRING", c.query, 1);
  else
    unsetenv("QUERY_STRING");
  if (c.cookie)
    setenv("HTTP_COOKIE", c.cookie, 1);
  else
    unsetenv("HTTP_COOKIE");
  EXPECT_EQ(std::string(BuildCGIRequestText("quarvel", c.client, c.body).c_str()), c.expected);
  // Each of these variables is enough to make IsCGIEnvironment true, and a child process inherits
  // what is left set. ProcessTest::SetUp does not clear REQUEST_METHOD, so this test has to do it
  // itself.
  unsetenv("QUERY_STRING");
  unsetenv("HTTP_COOKIE");
  unsetenv("REQUEST_METHOD");
}

// A given method is kept even with a body, as in the GET with "x=1" and length 3. Without a method
// the body decides: "ab" gives POST, an empty body gives GET. A query that is set but empty still
// leaves its "?" in the address, while an unset one does not.
INSTANTIATE_TEST_SUITE_P(
    Requests, CGIRequestTextTest,
    ::testing::Values(
        CGIRequestCase{
            "GetWithQuery", "GET", "rfcf+x+cm+vs", nullptr, "10.0.0.1", "",
            "GET /quarvel?rfcf+x+cm+vs HTTP/1.0\r\nQuarvel-CGI-Mode: true\r\nSource-IP: 10.0.0.1\r\n\r\n"},
        CGIRequestCase{"ShortPostKeepsItsBody", "POST", nullptr, nullptr, "10.0.0.1", "a",
                       "POST /quarvel HTTP/1.0\r\nQuarvel-CGI-Mode: true\r\nSource-IP: 10.0.0.1\r\n"
                       "Content-length: 1\r\n\r\na"},
        CGIRequestCase{"GetStaysGetWithABody", "GET", nullptr, nullptr, "10.0.0.1", "x=1",
                       "GET /quarvel HTTP/1.0\r\nQuarvel-CGI-Mode: true\r\nSource-IP: 10.0.0.1\r\n"
                       "Content-length: 3\r\n\r\nx=1"},
        CGIRequestCase{"WithoutAMethodABodyIsPost", nullptr, "", "a=b; c=d", "", "ab",
                       "POST /quarvel? HTTP/1.0\r\nQuarvel-CGI-Mode: true\r\nCookie: a=b; c=d\r\n"
                       "Content-length: 2\r\n\r\nab"},
        CGIRequestCase{"WithoutAMethodOrBodyIsGet", nullptr, "x", nullptr, "", "",
                       "GET /quarvel?x HTTP/1.0\r\nQuarvel-CGI-Mode: true\r\n\r\n"}),
    [](const ::testing::TestParamInfo<CGIRequestCase> &info) { return std::string(info.param.name); });

// --- The CGI environment test.

struct EnvironmentCase {
  const char *variable;
  // Whether the variable, being the only one set, makes the run count as a CGI request.
  bool isRequest;
};

class CGIEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {};

// All ten variables are cleared first, so the answer depends on the one that is set afterwards. A
// new variable in the table should be added to this list too, or a value from outside could decide
// the other cases.
TEST_P(CGIEnvironmentTest, OnlyRequestVariablesMakeACGIRequest) {
  for (const char *name :
       {"HTTP_USER_AGENT", "HTTP_REFERER", "HTTP_HOST", "REMOTE_HOST", "REMOTE_ADDR", "REMOTE_USER",
        "HTTP_COOKIE", "QUERY_STRING", "GATEWAY_INTERFACE", "REQUEST_METHOD"})
    unsetenv(name);
  setenv(GetParam().variable, "x", 1);
  EXPECT_EQ(IsCGIEnvironment(), GetParam().isRequest);
  unsetenv(GetParam().variable);
}

// The last two cases are the exceptions: a client address or a browser name alone does not make a
// request. A run with just REMOTE_ADDR set is still treated as a command-line run.
INSTANTIATE_TEST_SUITE_P(
    Variables, CGIEnvironmentTest,
    ::testing::Values(EnvironmentCase{"HTTP_HOST", true}, EnvironmentCase{"HTTP_REFERER", true},
                      EnvironmentCase{"REMOTE_HOST", true}, EnvironmentCase{"REMOTE_USER", true},
                      EnvironmentCase{"QUERY_STRING", true}, EnvironmentCase{"HTTP_COOKIE", true},
                      EnvironmentCase{"GATEWAY_INTERFACE", true}, EnvironmentCase{"REQUEST_METHOD", true},
                      EnvironmentCase{"REMOTE_ADDR", false}, EnvironmentCase{"HTTP_USER_AGENT", false}),
    [](const ::testing::TestParamInfo<EnvironmentCase> &info) { return std::string(info.param.variable); });

// The road is taken when the words are "-scheduler" once and at most an information directory
// option with its value, in either order. In {"-laid", "-scheduler"} the second word is the value
// of the first, so no scheduler word is left and the answer is false.
TEST(SchedulerRoad, TheWordAloneOrWithTheInformationDirectory) {
  struct Case {
    // The words after the program name, which the loop puts in front itself.
    std::vector<std::string> words;
    bool scheduler;
  } cases[] = {
      {{"-scheduler"}, true},
      {{"-laid", "/info/", "-scheduler"}, true},
      {{"-scheduler", "-laid", "/info/"}, true},
      {{"-log_analysis_info_directory", "/info/", "-scheduler"}, true},
      {{"-scheduler", "-v", "e"}, false},
      {{"-laid", "/info/"}, false},
      {{"-scheduler", "-scheduler"}, false},
      {{"-laid", "-scheduler"}, false},
      {{}, false},
  };
  for (const Case &c : cases) {
    // There is no closing null pointer here, unlike in RunProcess, so the count alone marks the
    // end. The casts rely on IsSchedulerRoad leaving the words unchanged, since the program name
    // is a string literal.
    std::vector<char *> argv = {const_cast<char *>("quarvel")};
    std::string shown;
    for (const std::string &word : c.words) {
      argv.push_back(const_cast<char *>(word.c_str()));
      shown += word + " ";
    }
    EXPECT_EQ(IsSchedulerRoad(static_cast<int>(argv.size()), argv.data()), c.scheduler) << shown;
  }
}

// --- Roads and exit status of whole processes.

class RoadTest : public ProcessTest {};

// The fakes have to be set before EXPECT_PROCESS_EXIT. The "threadsafe" child starts the binary
// anew and runs this body again up to the macro, which is how it gets the same fakes; code after
// the macro runs in the parent alone. The other process tests depend on this order as well.
TEST_F(RoadTest, PageThatEndsTheRunExitsZero) {
  hooks.GetLocalIPNumber_E = [](ThreadStruct &) { return sstring("127.0.0.1"); };
  // RaiseNoErrorExit stops the run from inside the page. The test expects this to count as a
  // normal end: status 0 and no ERROR in the task log.
  controlHooks.Serve_E = [](ThreadStruct &ts) {
    RecordCall("Serve_E");
    RaiseNoErrorExit(ts);
  };
  EXPECT_PROCESS_EXIT((std::vector<std::string>{"quarvel"}), 0);
  EXPECT_EQ(Calls(), "Serve_E\n");
  EXPECT_EQ(TaskLog().find("ERROR"), std::string::npos) << TaskLog();
}

// The fake writes its message to errorStream before it calls MarkError. The run must then print
// that message and turn the marked error into status 1.
TEST_F(RoadTest, ReportedErrorExitsOne) {
  controlHooks.RunScheduledTasks_E = [](ThreadStruct &ts) {
    // Records the flag as it stands when the hook is called, which proves that scheduler mode is
    // switched on before the tasks run.
    RecordCall(ts.runningScheduler ? "scheduler mode" : "no scheduler mode");
    ts.errorStream << "scheduled run failed";
    MarkError(ts);
  };
  EXPECT_PROCESS_EXIT((std::vector<std::string>{"quarvel", "-scheduler"}), 1);
  EXPECT_EQ(Calls(), "scheduler mode\n");
  EXPECT_NE(Output().find("scheduled run failed"), std::string::npos) << Output();
}

TEST_F(RoadTest, WordRoadsWinOverACGIEnvironment) {
  // Set in the body because SetUp, which the child runs too, clears QUERY_STRING. On its own this
  // variable would choose the CGI road.
  setenv("QUERY_STRING", "rfcf+x", 1);
  controlHooks.SpawnIPCRequestTask_E = [](ThreadStruct &, const char *) { RecordCall("hand-off"); };
  controlHooks.RunScheduledTasks_E = [](ThreadStruct &) { RecordCall("scheduler"); };
  EXPECT_PROCESS_EXIT((std::vector<std::string>{"quarvel", "-scheduler"}), 0);
  EXPECT_EQ(Calls(), "scheduler\n");
}

// "42abc" gives task number 42: reading stops at the first character that is not a digit. The
// recorded line has no " cgi", so this road by itself does not set cgiRequest.
TEST_F(RoadTest, RequestChildTakesTheLeadingDigitsAsTaskNumber) {
  controlHooks.HandleHTTPRequestFromFile_E = [](ThreadStruct &ts, bool) {
    RecordCall("task " + std::to_string(ts.taskID) + (ts.globals->cgiRequest ? " cgi" : ""));
  };
  EXPECT_PROCESS_EXIT((std::vector<std::string>{"quarvel", "-handleHTTPRequest", "42abc"}), 0);
  EXPECT_EQ(Calls(), "task 42\n");
  // A request child ends without the empty line of a command-line run.
  EXPECT_EQ(Output(), "");
}

// CONTENT_LENGTH limits what is read from standard input: the file holds the seven bytes
// "a=1&b=2", and just the first five, "a=1&b", are forwarded. The method in the expected text is
// POST because there is a body. The last line break there comes from RecordCall.
TEST_F(RoadTest, CGIFrontEndForwardsTheRequestAndItsBody) {
  setenv("QUERY_STRING", "cm+vs", 1);
  setenv("REMOTE_ADDR", "192.0.2.7", 1);
  setenv("CONTENT_LENGTH", "5", 1);
  // The unnamed stream is closed at the end of this statement, so the body is on disk before the
  // child opens it.
  std::ofstream(root + "/body") << "a=1&b=2";
  controlHooks.SpawnIPCRequestTask_E = [](ThreadStruct &, const char *request) { RecordCall(request); };
  // Written out instead of using EXPECT_PROCESS_EXIT because standard input must also be
  // redirected, to the body file.
  EXPECT_EXIT(
      {
        if (!std::freopen((root + "/body").c_str(), "r", stdin)) std::_Exit(99);
        if (!std::freopen((root + "/output").c_str(), "w", stdout)) std::_Exit(99);
        std::_Exit(RunProcess({"quarvel"}));
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Calls(),
            "POST /quarvel?cm+vs HTTP/1.0\r\nQuarvel-CGI-Mode: true\r\nSource-IP: 192.0.2.7\r\n"
            "Content-length: 5\r\n\r\na=1&b\n");
}

// HTTP_HOST alone selects the CGI road. An error marked during the hand-off must give status 1 and
// leave its text in the task log.
TEST_F(RoadTest, CGIFrontEndExitsNonZeroWhenTheHandOffFails) {
  setenv("HTTP_HOST", "stats.example", 1);
  controlHooks.SpawnIPCRequestTask_E = [](ThreadStruct &ts, const char *) {
    RecordCall("hand-off");
    ts.errorStream << "no request child";
    MarkError(ts);
  };
  EXPECT_PROCESS_EXIT((std::vector<std::string>{"quarvel"}), 1);
  EXPECT_EQ(Calls(), "hand-off\n");
  EXPECT_NE(TaskLog().find("no request child"), std::string::npos) << TaskLog();
}

// The line break in the cookie would start a further header line in the forwarded text, here a
// second Source-IP. The run must end with status 1 before the hand-off, which the empty calls file
// shows.
TEST_F(RoadTest, CGIValueWithALineBreakIsRefused) {
  setenv("HTTP_COOKIE", "a=b\r\nSource-IP: 127.0.0.1", 1);
  controlHooks.SpawnIPCRequestTask_E = [](ThreadStruct &, const char *) { RecordCall("hand-off"); };
  EXPECT_PROCESS_EXIT((std::vector<std::string>{"quarvel"}), 1);
  EXPECT_EQ(Calls(), "");
}

// --- The run driver's dispatch on configuration_mode.

// A database that lives only in the fakes: its directory is the one the
// directory step computes.
std::string &DatabasePath() {
  // Written by the directory step's fake and read by the DatabaseDirectory fake, both inside the
  // child.
  static std::string path;
  return path;
}
// The directory the directory step names, ending in "/"; a profile without
// a name gets one inside the test directory, never the root.
void SetDatabasePath(const sstring &path) {
  // CallsPath is set by ProcessTest::SetUp, so the result is never empty and back() below is
  // valid.
  DatabasePath() = path.empty() ? run_test::CallsPath() + ".nodatabase" : path.c_str();
  // File names such as "config" are appended directly to this path, so the closing slash is
  // needed.
  if (DatabasePath().back() != '/') DatabasePath() += "/";
}
int fakeDatabaseInfo, fakePageDescriptor;

// A page filter over a database without fields.
class NoFields : public PageFilterTarget {
 public:
  // With no fields, no name can be found (-1 below), no item exists, and the limiting calls have
  // nothing to act on.
  long NumDatabaseFields() override { return 0; }
  long DBFieldNumFromName(ThreadStruct &, const sstring &) override { return -1; }
  unsigned long TrueRoot_E(ThreadStruct &, long) override { return 1; }
  unsigned long ApparentRoot_E(ThreadStruct &, long) override { return 1; }
  bool ItemExists_E(ThreadStruct &, long, const sstring &) override { return false; }
  unsigned long GetNumFromItem_E(ThreadStruct &, long, const sstring &) override { return 1; }
  void LimitToItem_E(ThreadStruct &, long, unsigned long) override {}
  void LimitByText_E(ThreadStruct &, long, const sstring &) override {}
  void LimitToNothing_E(ThreadStruct &, long) override {}
};

// Runs the real driver over a database made of fakes. The recorded lines give the order of
// connecting, safe update and log reading, while the information directory and its task log are
// real files.
class DispatchTest : public ProcessTest {
 protected:
  // The page deleter is a static member outside the hook tables that ProcessTest saves, so it is
  // put back here.
  void TearDown() override {
    HookedDeleter<PageDescriptor>::Delete = savedPageDeleter;
    ProcessTest::TearDown();
  }

  void (*savedPageDeleter)(PageDescriptor *) = nullptr;

  // The base SetUp must come first: it saves the hooks and then registers the program's own, which
  // would otherwise replace these fakes.
  void SetUp() override {
    ProcessTest::SetUp();
    hooks.NewDatabaseInfo = [](GlobalsStruct &) {
      return reinterpret_cast<DatabaseInfo *>(&fakeDatabaseInfo);
    };
    // Nothing to release, as the pointer is the address of a static variable.
    hooks.ReleaseDatabaseInfo = [](GlobalsStruct &, DatabaseInfo *) {};
    optionsHooks.OwnsDatabaseInfo = [](GlobalsStruct &) { return true; };
    optionsHooks.SetDatabaseTuning = [](DatabaseInfo &, const DatabaseTuning &) {};
    optionsHooks.FormXrefPairsPresent = [](GlobalsStruct &) { return false; };
    optionsHooks.NewPageDescriptor_E = [](ThreadStruct &) {
      return reinterpret_cast<PageDescriptor *>(&fakePageDescriptor);
    };
    // The runs' page descriptors are all the fake above: nothing to free.
    savedPageDeleter = HookedDeleter<PageDescriptor>::Delete;
    HookedDeleter<PageDescriptor>::Delete = [](PageDescriptor *) {};
    // True in every test, so what sets a built database apart from a missing one is the "config"
    // file that BuildDatabase writes.
    configHooks.DatabaseInitialized = [](DatabaseInfo *) { return true; };
    optionsHooks.NewPageFilterTarget = [](ThreadStruct &, PageDescriptor &) -> PageFilterTarget * {
      return new NoFields();
    };
    cleanupHooks.CleanupDatabase_E = [](GlobalsStruct &) {};
    optionsHooks.SetDatabaseDirectory_E = [](ThreadStruct &, DatabaseInfo &, const sstring &path) {
      SetDatabasePath(path);
    };
    configHooks.DatabaseDirectory = [](ThreadStruct &, DatabaseInfo *) {
      return sstring(DatabasePath().c_str());
    };
    controlHooks.ConnectToDatabase_E = [](ThreadStruct &) { RecordCall("connect"); };
    controlHooks.PrepareForSafeUpdate_E = [](ThreadStruct &) { RecordCall("begin safe update"); };
    controlHooks.CompleteSafeUpdate_E = [](ThreadStruct &) { RecordCall("complete safe update"); };
    controlHooks.ReadLog_E = [](ThreadStruct &ts, bool build, bool detect, bool update) {
      // "build" has no space of its own because "ReadLog " already ends in one. Build and update
      // together give "ReadLog build update mode=update_database". The mode is read at the moment
      // of the call, so it shows what the driver settled on, not what the words asked for.
      RecordCall(std::string("ReadLog ") + (build ? "build" : "") + (detect ? " detect" : "") +
                 (update ? " update" : "") + " mode=" + ts.config->configuration_mode.c_str());
    };
    controlHooks.GetLogReadingFigures = [](GlobalsStruct &) {
      LogReadingFigures figures;
      figures.logSourceDescription = "test log";
      figures.runStartTime = current_time.load();
      return figures;
    };
  }

  // Makes the database of the command-line profile look built, its
  // "config" written age seconds before the clock the run reads.
  void BuildDatabase(long age) {
    // Must match the directory the run computes from LOGANALYSISINFODIR and the profile name given
    // with -cn.
    std::string directory = info + "/Databases/testprofile/";
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "config") << "built";
    // The file itself gets the present time. The age takes effect in AutomaticUpdateTest, whose
    // directory hook moves the run's clock instead.
    databaseAge = age;
  }

  // Static so that a lambda without captures can read it. The child has its own copy, filled when
  // it runs the test body again.
  static inline long databaseAge = 0;
};

// With no "config" file the driver changes update_database to create_database. Log reading and the
// END_TASK line both show the new mode, and no safe update is made around the build.
TEST_F(DispatchTest, UpdateWithoutADatabaseBuildsIt) {
  EXPECT_PROCESS_EXIT((std::vector<std::string>{"quarvel", "-cn", "testprofile", "-cm", "update_database"}),
                      0);
  EXPECT_EQ(Calls(), "connect\nReadLog build mode=create_database\n");
  EXPECT_NE(TaskLog().find("END_TASK\tcreate_database"), std::string::npos) << TaskLog();
  EXPECT_TRUE(std::filesystem::exists(info + "/Databases/testprofile/lastoperation"));
}

// The safe update must begin before the database is connected and be completed after the log has
// been read.
TEST_F(DispatchTest, UpdateOfABuiltDatabaseUpdates) {
  BuildDatabase(0);
  EXPECT_PROCESS_EXIT((std::vector<std::string>{"quarvel", "-cn", "testprofile", "-cm", "update_database"}),
                      0);
  EXPECT_EQ(Calls(),
            "begin safe update\nconnect\nReadLog build update mode=update_database\ncomplete safe update\n");
}

// The program's own expiry: called without a date it would fail on the
// database that the fakes only pretend to connect.
// An expiry without a cut-off would change nothing: it is refused before
// the database is opened, and nothing is recorded as done.
TEST_F(DispatchTest, ExpireWithoutADateIsRefusedAndRecordsNothing) {
  // Called after SetUp, so that the real maintenance actions are in place when the run starts.
  RegisterDatabaseMaintenance();
  EXPECT_PROCESS_EXIT((std::vector<std::string>{"quarvel", "-cn", "testprofile", "-cm", "expire_database"}),
                      1);
  EXPECT_EQ(Calls(), "");
  EXPECT_NE(Output().find("No expiry cut-off was given"), std::string::npos) << Output();
  EXPECT_EQ(TaskLog().find("RESULT\texpire_database"), std::string::npos) << TaskLog();
}

// No fake is set for this action. The run must fail with a message that names the feature, and a
// failed action must not leave an END_TASK line.
TEST_F(DispatchTest, ActionOfAMissingSubsystemFailsNamingIt) {
  BuildDatabase(0);
  EXPECT_PROCESS_EXIT(
      (std::vector<std::string>{"quarvel", "-cn", "testprofile", "-cm", "generate_html_files"}), 1);
  EXPECT_NE(Output().find("generating static HTML pages is not available yet"), std::string::npos)
      << Output();
  EXPECT_EQ(TaskLog().find("END_TASK"), std::string::npos) << TaskLog();
}

// The automatic update of an old database before a view that asks for the
// statistics explicitly.
struct AgeCase {
  const char *name;
  // The limit in seconds, passed to the run with -auwot.
  long threshold;
  long age;
  bool updates;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one from DispatchTest.
class AutomaticUpdateTest : public DispatchTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(AutomaticUpdateTest, ViewUpdatesOnlyADatabaseOlderThanTheLimit) {
  const AgeCase &c = GetParam();
  BuildDatabase(c.age);
  // The clock of the run is set when the directory step names the database
  // directory, right before the age is compared.
  optionsHooks.SetDatabaseDirectory_E = [](ThreadStruct &, DatabaseInfo &, const sstring &path) {
    // This hook replaces the one from DispatchTest, so it has to record the path itself before the
    // file can be looked up.
    SetDatabasePath(path);
    struct stat status;
    // Counting from the file's own time makes the age exact however slowly the child starts. A
    // file time of 5000 and an age of 101 set the clock to 5101, one second past a limit of 100.
    // Without the file the clock is left alone.
    if (stat((DatabasePath() + "config").c_str(), &status) == 0) current_time = status.st_mtime + databaseAge;
  };
  // Stands for the explicit request for the statistics; other variables read as empty.
  hooks.GetCGIVar = [](ThreadStruct &, const sstring &name) {
    return sstring(name == "cgionly_viewstats" ? "t" : "");
  };
  // The statistics page that ends the view (on the command line too).
  controlHooks.GenerateStatsPage_E = [](ThreadStruct &, PageDescriptor &) { RecordCall("statistics page"); };
  std::string threshold = std::to_string(c.threshold);
  EXPECT_PROCESS_EXIT((std::vector<std::string>{"quarvel", "-cn", "testprofile", "-cm", "view_statistics",
                                                "-auwot", threshold}),
                      0);
  // The two roads exclude each other: when the update runs, ReadLog sees update_database although
  // the words asked for view_statistics, and no statistics page is recorded in that run.
  EXPECT_EQ(Calls(), c.updates ? "begin safe update\nconnect\nReadLog build update mode=update_database\n"
                                 "complete safe update\n"
                               : "connect\nstatistics page\n");
}

// The comparison is strict: 100 against a limit of 100 does not update, 101 does. Zero switches
// the update off; taken as an ordinary limit, it would make the age of 100000 trigger one.
INSTANTIATE_TEST_SUITE_P(Ages, AutomaticUpdateTest,
                         ::testing::Values(AgeCase{"ExactlyAsOldAsTheLimit", 100, 100, false},
                                           AgeCase{"OneSecondOlder", 100, 101, true},
                                           AgeCase{"LimitZeroNeverUpdates", 0, 100000, false}),
                         [](const ::testing::TestParamInfo<AgeCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
