#include "core/errors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core_context_fixture.h"

namespace {

// Records every write to a stream as one chunk.
class ChunkRecorder : public std::streambuf {
 public:
  // One entry per write, so the size tells how many pieces a report was written in. Tests read it
  // without the lock, which is correct only once the writing threads have ended.
  std::vector<std::string> chunks;
  // Joins the pieces for tests in which the division into writes does not matter.
  std::string All() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string all;
    for (const std::string &c : chunks) all += c;
    return all;
  }

 protected:
  // The lock covers the whole call, so text that arrives in one write stays one entry even when
  // several threads report at once.
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    std::lock_guard<std::mutex> hold(mutex_);
    chunks.emplace_back(s, n);
    return n;
  }
  // The buffer has no put area, so single characters arrive here. They are passed to xsputn, which
  // takes the lock; locking here as well would block, because std::mutex is not recursive.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      char ch = static_cast<char>(c);
      xsputn(&ch, 1);
    }
    return c;
  }

 private:
  std::mutex mutex_;
};

// The recorders are declared before the saved pointers because the initializers below already
// install them. The destructor body runs before the members are destroyed, so the streams have
// their old buffers back before the recorders go.
struct Captured {
  ChunkRecorder out, err;
  std::streambuf *savedOut = std::cout.rdbuf(&out);
  std::streambuf *savedErr = std::cerr.rdbuf(&err);
  ~Captured() {
    std::cout.rdbuf(savedOut);
    std::cerr.rdbuf(savedErr);
  }
};

// A file that cannot be opened gives an empty text, so a comparison with expected content fails
// instead of stopping the test.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A thread context over a fresh information directory, with the option
// hooks registered and everything restored afterwards.
class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char pattern[] = "/tmp/quarvel-errors-XXXXXX";
    infoDirectory = mkdtemp(pattern);
    savedInfoDirectory = GetLogAnalysisInfoDirectory();
    // The setting takes the path with a trailing slash, while infoDirectory is kept without one,
    // so the tests add "/IPC/Errors" or "/Output" themselves.
    SetLogAnalysisInfoDirectory((infoDirectory + "/").c_str());
    savedOccurredAt = stackTraceErrorOccurredAt;
    // Fixes the wording of the trace's first line, which ExpectedTrace and other tests compare
    // literally.
    stackTraceErrorOccurredAt = "Error occurred at";
    TestOptions::Values().clear();
    TestOptions::Register();
    // The flag outlives a single test, and an earlier report would leave it set.
    errorWasReported = false;
  }
  void TearDown() override {
    // The context goes first, while the directory setting and the hooks it was used with are still
    // in place. The guard restores the hooks later, when the fixture object itself is destroyed.
    context.reset();
    SetLogAnalysisInfoDirectory(savedInfoDirectory);
    stackTraceErrorOccurredAt = savedOccurredAt;
    TestOptions::Values().clear();
    std::filesystem::remove_all(infoDirectory);
  }
  ThreadStruct &ts() { return *context->ts; }
  GlobalsStruct &globals() { return *context->globals; }

  // Must stay the first member: it saves the hook table before the context is built and, being
  // destroyed last, restores it after everything else.
  HooksGuard guard;
  std::string infoDirectory;
  sstring savedInfoDirectory, savedOccurredAt;
  std::unique_ptr<CoreTestContext> context = std::make_unique<CoreTestContext>();
};

// An origin and two callers that pass the error on; the lines are recorded
// so the trace can be compared exactly.
int originLine, firstCallerLine, secondCallerLine;

// The assignment must stay on the line directly above the macro, since the trace records the
// macro's own line. The same holds for the other uses of __LINE__ + 1.
bool Origin_E(ThreadStruct &ts) {
  originLine = __LINE__ + 1;
  RAISE_ERROR(ts, "{ERROR_TEST_ORIGIN}");
  return false;
}

// CHECK_E adds this position to the trace and returns its second argument while an error is set,
// so here the result is -1 and the final return is not reached.
int FirstCaller_E(ThreadStruct &ts) {
  Origin_E(ts);
  firstCallerLine = __LINE__ + 1;
  CHECK_E(ts, -1);
  return 1;
}

void SecondCaller_E(ThreadStruct &ts) {
  FirstCaller_E(ts);
  secondCallerLine = __LINE__ + 1;
  CHECK_E_VOID(ts);
  ADD_FAILURE() << "the error was not passed on";
}

// The line variables are filled when the three functions run, so this may be called only after
// SecondCaller_E. The positions go from the origin outwards, and the source is named without
// directory or extension.
std::string ExpectedTrace() {
  return "\n    Error occurred at: errors_test:" + std::to_string(originLine) +
         "\n    called from: errors_test:" + std::to_string(firstCallerLine) +
         "\n    called from: errors_test:" + std::to_string(secondCallerLine) + "\n";
}

// Before registration the stream still holds the bare key; the trace, source name and line are
// already complete at this point.
TEST_F(ErrorsTest, TraceHasTheOriginAndOneLinePerCallerInOrder) {
  SecondCaller_E(ts());
  EXPECT_TRUE(ts().errorOccurred);
  EXPECT_STREQ(ErrorStreamText(ts()), "{ERROR_TEST_ORIGIN}");
  EXPECT_EQ(std::string(ts().stackTrace.c_str()), ExpectedTrace());
  EXPECT_EQ(ts().errorFile, "errors_test");
  EXPECT_EQ(ts().errorLine, static_cast<unsigned long>(originLine));
}

// Without a raised error, reporting must leave no mark at all: no output, no flag and no Errors
// file.
TEST_F(ErrorsTest, ReportWithoutAnErrorDoesNothing) {
  Captured captured;
  ReportError(ts());
  EXPECT_TRUE(captured.out.chunks.empty());
  EXPECT_TRUE(captured.err.chunks.empty());
  EXPECT_FALSE(errorWasReported);
  EXPECT_FALSE(std::filesystem::exists(infoDirectory + "/IPC/Errors"));
}

TEST_F(ErrorsTest, NoErrorExitIsReportedAsNothing) {
  bool taskLogged = false;
  // The hook lambda has no captures, so it reaches the local flag through a static pointer. The
  // pointer is assigned in a separate statement because a static initializer would run only once.
  static bool *logged;
  logged = &taskLogged;
  hooks.LogTask_E = [](ThreadStruct &, const sstring &, const sstring &, const sstring &, const sstring &,
                       const sstring &, const sstring &, const sstring &) { *logged = true; };
  globals().currentOutputStream = nullptr;  // would also write to stderr
  Captured captured;
  // This marks an error so that callers return as they would for a real one, but the report clears
  // the flag and treats it as a normal end.
  RaiseNoErrorExit(ts());
  ReportError(ts());
  EXPECT_FALSE(ts().errorOccurred);
  EXPECT_FALSE(errorWasReported);
  EXPECT_FALSE(taskLogged);
  EXPECT_TRUE(captured.out.chunks.empty());
  EXPECT_TRUE(captured.err.chunks.empty());
  EXPECT_FALSE(std::filesystem::exists(infoDirectory + "/IPC/Errors"));
}

// The count of one chunk matters as much as the text: a report made of several writes could be
// mixed with another thread's output.
TEST_F(ErrorsTest, TextReportIsOneMessageWithTheTrace) {
  Captured captured;
  SecondCaller_E(ts());
  ReportError(ts());
  EXPECT_FALSE(ts().errorOccurred);
  EXPECT_TRUE(errorWasReported);
  // The report is a message: standard error; standard output stays the
  // run's data alone.
  ASSERT_EQ(captured.err.chunks.size(), 1u);
  // ExpectedTrace starts with a newline of its own, so two empty lines separate the message from
  // the trace.
  EXPECT_EQ(captured.err.chunks[0], "{ERROR_TEST_ORIGIN}\n\n" + ExpectedTrace() + "\n\n");
  EXPECT_TRUE(captured.out.chunks.empty());
}

// The request is marked as coming from a browser, but no page hooks are registered, so the report
// falls back to text.
TEST_F(ErrorsTest, BrowserRequestWithoutPageOutputIsReportedAsText) {
  globals().cgiRequest = true;
  Captured captured;
  RAISE_ERROR(ts(), "{ERROR_BEFORE_THE_WEB_SERVER}");
  ReportError(ts());
  EXPECT_FALSE(ts().errorOccurred);
  EXPECT_TRUE(errorWasReported);
  ASSERT_EQ(captured.err.chunks.size(), 1u);
  // rfind with a start position of 0 can match only at the beginning, which makes this a test for
  // a prefix.
  EXPECT_EQ(captured.err.chunks[0].rfind("{ERROR_BEFORE_THE_WEB_SERVER}\n\n", 0), 0u);
}

// The context is used twice, so the second report starts with the second key only if the first
// report emptied the stream.
TEST_F(ErrorsTest, LaterErrorOfTheSameContextReportsItsOwnMessage) {
  Captured captured;
  RAISE_ERROR(ts(), "{ERROR_EARLIER}");
  ReportError(ts());
  RAISE_ERROR(ts(), "{ERROR_LATER}");
  ReportError(ts());
  ASSERT_EQ(captured.err.chunks.size(), 2u);
  EXPECT_EQ(captured.err.chunks[1].rfind("{ERROR_LATER}\n\n", 0), 0u) << captured.err.chunks[1];
}

// With the mask at 0 the normal report is switched off, which leaves just the direct line: the
// message and a newline, without the trace.
TEST_F(ErrorsTest, WithoutACurrentOutputStreamTheMessageAlsoGoesToStderr) {
  hooks.VerbosityMask = [](ThreadStruct &) -> OutputType { return 0; };  // "e" off
  globals().currentOutputStream = nullptr;
  Captured captured;
  RAISE_ERROR(ts(), "{ERROR_ONLY_ON_STDERR}");
  ReportError(ts());
  EXPECT_TRUE(captured.out.chunks.empty());
  // All() is used because this line may reach the stream in more than one write.
  EXPECT_EQ(captured.err.All(), "{ERROR_ONLY_ON_STDERR}\n");
}

// The hook stands in for the dictionary: the key becomes "Can't read {PARAM1}" and then "Can't
// read x.log". The expansion happens in RegisterError, which leaves the error flag set for the
// report that follows.
TEST_F(ErrorsTest, MessageIsExpandedThroughTheDictionaryOnce) {
  hooks.ProcessDocPage_E = [](ThreadStruct &ts, const char *text, bool) -> char * {
    sstring expanded = text;
    expanded.ReplaceAll_E(ts, "{ERROR_READ_FILE}", "Can't read {PARAM1}");
    return const_cast<char *>(ReplaceAll_E(ts, expanded.c_str(), "{PARAM1}", "x.log"));
  };
  RAISE_ERROR(ts(), "{ERROR_READ_FILE}");
  RegisterError(ts());
  EXPECT_EQ(ts().errorMessage, "Can't read x.log");
  EXPECT_TRUE(ts().errorOccurred);
}

// No ProcessDocPage_E hook is set here, so the key stays as it is and the parameters are listed
// after it. The path contains braces of its own, and InertText lets them come out unchanged.
TEST_F(ErrorsTest, WithoutTheDictionaryTheMessageShowsItsKeyAndParameters) {
  SetLanguageModuleLocalVariable_E(ts(), "PARAM1", InertText("/logs/{a}.log"));
  SetLanguageModuleLocalVariable_E(ts(), "PARAM2", "42");
  RAISE_ERROR(ts(), "{ERROR_READ_FILE}");
  RegisterError(ts());
  EXPECT_EQ(ts().errorMessage, "{ERROR_READ_FILE} (PARAM1: /logs/{a}.log, PARAM2: 42)");
}

// 20000 characters are written and the excess is dropped without harm to the first 9999. The
// second half shows that a reset makes the stream usable again after it ran full.
TEST_F(ErrorsTest, ErrorStreamKeepsAtMost9999Characters) {
  std::string longText(20000, 'z');
  ts().errorStream << longText;
  EXPECT_EQ(std::string(ErrorStreamText(ts())), std::string(9999, 'z'));
  ResetErrorStream(ts());
  ts().errorStream << "short";
  EXPECT_STREQ(ErrorStreamText(ts()), "short");
}

TEST_F(ErrorsTest, InternalErrorNamesItsSourcePosition) {
  int line = __LINE__ + 1;
  RAISE_INTERNAL_ERROR(ts());
  sstring param;
  // The name is given in lower case here and in upper case elsewhere; the lookup accepts both.
  ASSERT_TRUE(GetLanguageModuleLocalVariable(ts(), "param1", param));
  EXPECT_EQ(std::string(param.c_str()), "errors_test:" + std::to_string(line));
  EXPECT_STREQ(ErrorStreamText(ts()), "{ERROR_INTERNAL_MISC}");
}

// The expected text has the 61 dashes between the two blocks and none after the last, so the
// separator belongs to the start of each later block.
TEST_F(ErrorsTest, ErrorsFileSeparatesEveryBlockAfterTheFirst) {
  if (topTS != &ts()) GTEST_SKIP() << "another context is the process's first";
  Captured captured;
  RAISE_ERROR(ts(), "{ERROR_FIRST}");
  // Copied before the report, because the context's trace starts afresh with the next error.
  std::string firstTrace = ts().stackTrace.c_str();
  ReportError(ts());
  RAISE_ERROR(ts(), "{ERROR_SECOND}");
  std::string secondTrace = ts().stackTrace.c_str();
  ReportError(ts());
  std::string expected = "{ERROR_FIRST}\n" + firstTrace + "\n" + std::string(61, '-') + "\n\n\n" +
                         "{ERROR_SECOND}\n" + secondTrace + "\n";
  EXPECT_EQ(ReadFile(infoDirectory + "/IPC/Errors"), expected);
}

TEST_F(ErrorsTest, TaskLogReceivesTheErrorLine) {
  // Static because the hook lambda below has no captures; it is cleared for the same reason, as
  // its content would survive a repeated run.
  static std::vector<std::string> fields;
  fields.clear();
  hooks.LogTask_E = [](ThreadStruct &ts, const sstring &event, const sstring &f1, const sstring &f2,
                       const sstring &f3, const sstring &f4, const sstring &f5, const sstring &f6) {
    for (const sstring *f : {&event, &f1, &f2, &f3, &f4, &f5, &f6}) fields.push_back(f->c_str());
    RAISE_ERROR(ts, "{ERROR_TASK_LOG_BROKEN}");  // must not stop the report
  };
  // These two options supply the second and third logged fields. The fourth is expected as "local"
  // although the test sets nothing for it.
  TestOptions::Values()["configuration_mode"] = "update_database";
  TestOptions::Values()["config_name"] = "site";
  Captured captured;
  int line = __LINE__ + 1;
  RAISE_ERROR(ts(), "{ERROR_LOGGED}");
  ReportError(ts());
  // The hook raised an error of its own, yet the logged line, the cleared flag and the text below
  // must all belong to the first error.
  EXPECT_EQ(fields, (std::vector<std::string>{"ERROR", "update_database", "site", "local", "errors_test",
                                              std::to_string(line), "{ERROR_LOGGED}"}));
  EXPECT_FALSE(ts().errorOccurred);
  ASSERT_EQ(captured.err.chunks.size(), 1u);
  EXPECT_EQ(captured.err.chunks[0].rfind(
                "{ERROR_LOGGED}\n\n\n    Error occurred at: errors_test:" + std::to_string(line) + "\n", 0),
            0u)
      << captured.err.chunks[0];
}

// Reporting can itself fail. With an address configured and no mail hook set, the flag is set
// again after ReportError and the stream holds the new error, so a caller cannot take the flag to
// be clear afterwards.
TEST_F(ErrorsTest, ActionMailThatIsNotAvailableLeavesAClearError) {
  TestOptions::Values()["configuration_mode"] = "build_database";
  TestOptions::Values()["actions_email_address"] = "admin@example.com";
  Captured captured;
  RAISE_ERROR(ts(), "{ERROR_BUILD}");
  ReportError(ts());
  EXPECT_TRUE(ts().errorOccurred);
  EXPECT_STREQ(ErrorStreamText(ts()), "mailing action errors is not available yet");
}

TEST_F(ErrorsTest, WorkerErrorIsReportedByTheOwner) {
  // The owner must be known before a worker passes an error on.
  globals().ownerThreadStruct = &ts();
  {
    // The worker is destroyed at the end of this block, before the owner looks at the error, so
    // the message must by then be held outside the worker, in the globals.
    ThreadStruct worker(globals(), context->config());
    RAISE_ERROR(worker, "{ERROR_IN_WORKER}");
    PassErrorToOwnerThread(worker);
  }
  EXPECT_TRUE(ts().errorOccurred);
  // Registering on the owner fetches the waiting message and empties pendingErrorMessage, so the
  // same error is not taken a second time.
  RegisterError(ts());
  EXPECT_EQ(ts().errorMessage, "{ERROR_IN_WORKER}");
  EXPECT_TRUE(globals().pendingErrorMessage.empty());
}

// Every report carries numbers that tie its parts together. Error 7 of thread 3 is "{ERROR_T3_E7}"
// with origin thread3:7 and caller thread3:1007, so a trace that strayed into another message
// shows at once.
TEST_F(ErrorsTest, ManyThreadsReportingAtOnceKeepEachMessageWithItsOwnTrace) {
  Captured captured;
  constexpr int kThreads = 8, kErrors = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([this, t] {
      // Each thread has a context of its own and reuses it for its 50 errors; only the globals and
      // the configuration are shared.
      ThreadStruct worker(globals(), context->config());
      for (int e = 1; e <= kErrors; e++) {
        std::string file = "thread" + std::to_string(t);
        // The steps are written out instead of using RAISE_ERROR because the macro would record
        // this source and line, not the invented ones.
        worker.errorStream << "{ERROR_T" << t << "_E" << e << "}";
        MarkError(worker);
        RegisterInitialErrorLocationF(worker, file.c_str(), e);
        RegisterCatchErrorLocationF(worker, file.c_str(), 1000 + e);
        ReportError(worker);
      }
    });
  }
  // The chunks are read without a lock below, so all the writers must have finished.
  for (std::thread &thread : threads) thread.join();
  ASSERT_EQ(captured.err.chunks.size(), static_cast<size_t>(kThreads * kErrors));
  for (const std::string &chunk : captured.err.chunks) {
    int t = -1, e = -1;
    // The order of reports between threads is not fixed, so each chunk names the thread and error
    // it is compared with.
    ASSERT_EQ(std::sscanf(chunk.c_str(), "{ERROR_T%d_E%d}", &t, &e), 2) << chunk;
    std::string file = "thread" + std::to_string(t);
    std::string expected = "{ERROR_T" + std::to_string(t) + "_E" + std::to_string(e) +
                           "}\n\n\n    Error occurred at: " + file + ":" + std::to_string(e) +
                           "\n    called from: " + file + ":" + std::to_string(1000 + e) + "\n\n\n";
    EXPECT_EQ(chunk, expected);
  }
}

// A digit stands for a string of category letters, and the mask is the union of their bits. '0'
// leaves errors alone and '1' equals the default mask. A character without a preset gives a null
// pointer, to be tested before the letters are walked, and an unknown letter adds no bits.
TEST_F(ErrorsTest, PresetDigitsStandForTheirLetters) {
  struct Case {
    char digit;
    OutputType mask;
  };
  const Case cases[] = {
      {'0', OutputTypeErrors},
      {'1', kDefaultVerbosityMask},
      {'3', OutputTypeErrors | OutputTypeRunDriver | OutputTypeBackground | OutputTypeParsing |
                OutputTypeDatabaseHits},
  };
  for (const Case &c : cases) {
    OutputType mask = 0;
    for (const char *l = VerbosePresetLetters(c.digit); *l; l++) mask |= OutputTypeForVerboseLetter(*l);
    EXPECT_EQ(mask, c.mask) << c.digit;
  }
  EXPECT_EQ(VerbosePresetLetters('8'), nullptr);
  EXPECT_EQ(OutputTypeForVerboseLetter('x'), 0u);
  EXPECT_EQ(OutputTypeForVerboseLetter('D'), 0x80u);
  EXPECT_EQ(OutputTypeForVerboseLetter('o'), 0x20000u);
}

// A null stream means "do not write", so callers must test the result. OutputTypeAlways passes
// whatever the mask says, but outputSuppressed blocks even that.
TEST_F(ErrorsTest, VerboseCategoriesSelectTheOutputStream) {
  TestOptions::Values()["verbose"] = "ep";
  EXPECT_EQ(OutputStreamWithVerbose(ts(), OutputTypeErrors), ts().outputStream);
  EXPECT_EQ(OutputStreamWithVerbose(ts(), OutputTypeParsing), ts().outputStream);
  EXPECT_EQ(OutputStreamWithVerbose(ts(), OutputTypeDNS), nullptr);
  EXPECT_EQ(OutputStreamWithVerbose(ts(), OutputTypeAlways), ts().outputStream);
  globals().outputSuppressed = true;
  EXPECT_EQ(OutputStreamWithVerbose(ts(), OutputTypeAlways), nullptr);
}

// Without the hook a built-in mask applies, so errors can be reported before options are readable.
// It includes the run driver category but not DNS.
TEST_F(ErrorsTest, BeforeTheConfigurationRegistersTheMaskIsEgb) {
  hooks.VerbosityMask = nullptr;
  EXPECT_EQ(VerbosityMask(ts()), kDefaultVerbosityMask);
  EXPECT_NE(OutputStreamWithVerbose(ts(), OutputTypeRunDriver), nullptr);
  EXPECT_EQ(OutputStreamWithVerbose(ts(), OutputTypeDNS), nullptr);
}

TEST_F(ErrorsTest, MasterConfigurationCategoriesReachEveryProfile) {
  if (topTS != &ts()) GTEST_SKIP() << "another context is the process's first";
  // Only the address of this storage is used, to tell a second configuration from the first; its
  // bytes have no meaning.
  alignas(std::max_align_t) static unsigned char otherConfig[64];
  static ConfigStruct *master;
  static bool allToMaster;
  master = &context->config();
  // Set here and not at the declaration, because a static keeps its value when the test is
  // repeated in one process.
  allToMaster = false;
  hooks.VerbosityMask = [](ThreadStruct &ts) -> OutputType {
    return ts.config == master ? OutputTypeErrors | OutputTypeDNS : OutputTypeErrors;
  };
  hooks.AllOutputToMasterConfig = [](ThreadStruct &) { return allToMaster; };
  ConfigStruct &other = *reinterpret_cast<ConfigStruct *>(otherConfig);
  // Declared before the thread that refers to it, so the thread is destroyed first, as in
  // CoreTestContext.
  GlobalsStruct otherGlobals(&other);
  ThreadStruct profileThread(otherGlobals, other);
  // The profile's own mask has errors only, so DNS output is refused. Once allToMaster is true,
  // the DNS bit of the first context's configuration opens the stream for this thread as well.
  EXPECT_EQ(OutputStreamWithVerbose(profileThread, OutputTypeDNS), nullptr);
  allToMaster = true;
  EXPECT_EQ(OutputStreamWithVerbose(profileThread, OutputTypeDNS), profileThread.outputStream);
}

// The stamp changes with the time, so only its brackets are checked. After the message and an
// empty line without a stamp, the next line opens with a stamp of its own.
TEST_F(ErrorsTest, TimeStampPrefixWhenCategoryOIsOn) {
  TestOptions::Values()["verbose"] = "eo";
  Captured captured;
  RAISE_ERROR(ts(), "{ERROR_STAMPED}");
  ReportError(ts());
  ASSERT_EQ(captured.err.chunks.size(), 1u);
  const std::string &chunk = captured.err.chunks[0];
  EXPECT_EQ(chunk.front(), '[');
  EXPECT_NE(chunk.find("]: {ERROR_STAMPED}\n\n["), std::string::npos) << chunk;
}

// Two cases lead to standard output: a run that is no browser request, and a browser request for
// the configuration named "cmdlineconfig".
TEST_F(ErrorsTest, CommandLineRunsWriteToStandardOutput) {
  EXPECT_EQ(GetOutputStream_E(ts()), &std::cout);
  globals().cgiRequest = true;
  TestOptions::Values()["config_name"] = "cmdlineconfig";
  EXPECT_EQ(GetOutputStream_E(ts()), &std::cout);
  EXPECT_FALSE(ts().errorOccurred);
  // Standard output needs no folder.
  EXPECT_FALSE(std::filesystem::exists(infoDirectory + "/Output"));
}

// The file name joins the configuration name and the requested action, giving
// "Output-site-status". The file is filled beforehand to show that a new run replaces the old
// content instead of adding to it.
TEST_F(ErrorsTest, ProfileRequestsWriteTheirOutputFile) {
  globals().cgiRequest = true;
  TestOptions::Values()["config_name"] = "site";
  TestOptions::Values()["show_configuration_status"] = "site";
  std::string path = infoDirectory + "/Output/Output-site-status";
  std::filesystem::create_directories(infoDirectory + "/Output");
  std::ofstream(path) << "old run";
  std::ostream *out = GetOutputStream_E(ts());
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out, &std::cout);
  *out << "new run";
  // The caller owns a file stream, and deleting it also writes out the buffered text before the
  // file is read. std::cout may come from the same function and must not be deleted, hence the
  // check above.
  delete out;
  EXPECT_EQ(ReadFile(path), "new run");
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // Under a umask of 022 the file created above has mode 0644, so 0664 shows that opening it for
  // output also sets the mode.
  EXPECT_EQ(status.st_mode & 0777, 0664u);
}

// With the option on, the system's details are added in parentheses and must stay on one line,
// since the description is used as a single line of the bug report.
TEST_F(ErrorsTest, VersionAndPlatform) {
  EXPECT_EQ(VersionNumber(ts()), "6.5b5");
  TestOptions::Values()["show_full_operating_system_details_in_errors"] = "false";
  EXPECT_EQ(GetPlatformDescription_E(ts()), "UNIX/Other");
  TestOptions::Values()["show_full_operating_system_details_in_errors"] = "true";
  sstring full = GetPlatformDescription_E(ts());
  EXPECT_TRUE(full.startsWith("UNIX/Other (")) << full;
  EXPECT_TRUE(full.endsWith(")")) << full;
  EXPECT_FALSE(full.contains('\n'));
}

// --- The HTML error page and the bug-report pages, over stand-in page and
// socket hooks of the web and network layers.

struct FakePage {
  std::string text;
};

// Added text goes to the page buffer while the globals have one and otherwise to Sent(), which
// stands for what the browser received. The stores are static because the hook lambdas have no
// captures.
struct FakeWeb {
  static std::string &Sent() {
    static std::string sent;
    return sent;
  }
  static std::map<std::string, std::string> &FormVariables() {
    static std::map<std::string, std::string> variables;
    return variables;
  }
  static void Register() {
    Sent().clear();
    hooks.NewPageBuffer = [](ThreadStruct &, unsigned long) {
      // PageBuffer is only an opaque name here. The object is really a FakePage, so these hooks
      // and this deleter must be installed together: another deleter would destroy it as the wrong
      // type.
      return reinterpret_cast<PageBuffer *>(new FakePage);
    };
    HookedDeleter<PageBuffer>::Delete = [](PageBuffer *p) { delete reinterpret_cast<FakePage *>(p); };
    hooks.PageBufferText = [](PageBuffer *p) { return reinterpret_cast<FakePage *>(p)->text.c_str(); };
    hooks.PageBufferTitle = [](PageBuffer *) { return sstring("title"); };
    hooks.StartCGIPage_E = [](ThreadStruct &) {};
    hooks.CloseCGIPage_E = [](ThreadStruct &) {};
    hooks.SendCGIPage_E = [](ThreadStruct &ts, bool) { ts.globals->pageStarted = false; };
    hooks.AddToCGIPage_E = [](ThreadStruct &ts, const char *text) {
      if (ts.globals->pageBuffer)
        reinterpret_cast<FakePage *>(ts.globals->pageBuffer)->text += text;
      else
        Sent() += text;
    };
    // A variable the request did not send comes back as an empty text, not as an error.
    hooks.GetCGIVar = [](ThreadStruct &, const sstring &name) {
      auto found = FormVariables().find(name.c_str());
      return sstring(found == FormVariables().end() ? "" : found->second.c_str());
    };
    hooks.WriteFormTokenField_E = [](ThreadStruct &ts) {
      hooks.AddToCGIPage_E(ts, "<input type=\"hidden\" name=\"cgionly_formtoken\" value=\"token\">\n");
    };
  }
};

class ErrorPageTest : public ErrorsTest {
 protected:
  void SetUp() override {
    ErrorsTest::SetUp();
    // The deleter is a static member outside the hook table, so HooksGuard does not cover it and
    // it is saved separately.
    savedDeleter = HookedDeleter<PageBuffer>::Delete;
    FakeWeb::Register();
    FakeWeb::FormVariables().clear();
    globals().cgiRequest = true;
    globals().executablePath = "/cgi-bin/quarvel";
  }
  void TearDown() override {
    // The base class destroys the context here, which may still free fake pages, so the fake
    // deleter is put back only afterwards.
    ErrorsTest::TearDown();
    HookedDeleter<PageBuffer>::Delete = savedDeleter;
  }
  void (*savedDeleter)(PageBuffer *) = nullptr;
};

// The parameter contains markup that must appear as text, so "<" becomes "&lt;" and "&" becomes
// "&amp;". The hidden fields carry the message and trace percent-encoded for the bug-report form,
// ordinary letters included.
TEST_F(ErrorPageTest, BrowserRequestGetsAnErrorPageShowingTheMessagesMarkupAsText) {
  Captured captured;
  SetLanguageModuleLocalVariable_E(ts(), "PARAM1", "<script>&x");
  RAISE_ERROR(ts(), "{ERROR_BAD_INPUT}");
  ReportError(ts());
  EXPECT_FALSE(ts().errorOccurred);
  const std::string &page = FakeWeb::Sent();
  EXPECT_EQ(page.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n"
                       "<head><title>{ERROR_TITLE}</title></head>\n<body bgcolor=\"#ffffff\">\n"
                       "<form action=\"/cgi-bin/quarvel\" method=\"POST\">\n",
                       0),
            0u)
      << page;
  EXPECT_NE(page.find("<tr><td bgcolor=\"#e0e0e0\"><font size=\"+2\">{ERROR_BAD_INPUT} "
                      "(PARAM1: &lt;script&gt;&amp;x)</font></td></tr>\n"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("name=\"cgionly_bugreporterror\" value=\"%7B%45%52"), std::string::npos);
  EXPECT_NE(page.find("name=\"cgionly_bugreporttraceback\" value=\"%0A%20%20%20%20"), std::string::npos);
  EXPECT_NE(page.find("<table cellspacing=\"10\" cellpadding=\"10\" border=\"0\" width=\"100%\">"),
            std::string::npos);
  EXPECT_TRUE(page.ends_with("</table>\n</form>\n</body>\n</html>\n"));
  // The buffer must be gone once the page is finished, since later text would otherwise be added
  // to it instead of being sent.
  EXPECT_EQ(globals().pageBuffer, nullptr);
  EXPECT_TRUE(captured.out.chunks.empty());
}

// The page hooks are registered, yet a server thread without a connection has no browser to
// answer, so the report must go to standard error.
TEST_F(ErrorPageTest, BuiltInServerThreadWithoutAConnectionWritesText) {
  globals().webServerMode = true;
  Captured captured;
  RAISE_ERROR(ts(), "{ERROR_PERIODIC}");
  ReportError(ts());
  EXPECT_TRUE(FakeWeb::Sent().empty());
  EXPECT_EQ(captured.err.chunks.size(), 1u);
}

// The values arrive percent-encoded, and the order of steps counts: they are decoded first and
// escaped for HTML afterwards. Escaping first would leave "%3C" untouched and decoding would then
// put a raw "<" into the page.
TEST_F(ErrorPageTest, BugReportFormEscapesWhatTheRequestSent) {
  FakeWeb::FormVariables()["cgionly_bugreporterror"] = "%3C%2Ftextarea%3E%3Cscript%3E";
  FakeWeb::FormVariables()["cgionly_bugreporttraceback"] = "%0A%20%20%20%20at%3A%20x%3A1";
  TestOptions::Values()["support_email_address"] = "help@example.com";
  TestOptions::Values()["show_full_operating_system_details_in_errors"] = "false";
  GenerateBugReportPage_E(ts());
  // A finished page ends through the no-error exit, so the flag is set although nothing failed;
  // the registered message tells the two apart.
  EXPECT_TRUE(ts().errorOccurred);
  RegisterError(ts());
  EXPECT_EQ(ts().errorMessage, "No error -- exit");
  const std::string &page = FakeWeb::Sent();
  EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
  EXPECT_NE(page.find("Error message: &lt;/textarea&gt;&lt;script&gt;\n\n"), std::string::npos) << page;
  EXPECT_NE(page.find("Platform: UNIX/Other\nMode: CGI\n\n"), std::string::npos) << page;
  EXPECT_NE(page.find("Traceback: \n    at: x:1\n\n</textarea><p>"), std::string::npos) << page;
  // Sending the report is a form that changes something: it carries the
  // session's token.
  EXPECT_NE(page.find("method=\"POST\">\n<input type=\"hidden\" name=\"cgionly_formtoken\" value=\"token\">"),
            std::string::npos)
      << page;
  // The support address does not have to be in the fake page's text; it is handed to the
  // dictionary text as PARAM1.
  sstring support;
  GetLanguageModuleLocalVariable(ts(), "PARAM1", support);
  EXPECT_EQ(support, "help@example.com");
}

// Connections and writes go into one string in the order they happen, so a test can compare the
// whole exchange at once.
struct FakeSocket {
  static std::string &Written() {
    static std::string written;
    return written;
  }
  static void Register() {
    Written().clear();
    hooks.OpenSocket_E = [](ThreadStruct &, const char *host, unsigned short port, bool, bool) -> PISocket * {
      Written() += std::string("[connect ") + host + ":" + std::to_string(port) + "]";
      // The socket is only a token: an int allocated here and deleted as an int by the close hook
      // below.
      return reinterpret_cast<PISocket *>(new int(0));
    };
    hooks.SocketConnectionFailed = [](PISocket *) { return false; };
    hooks.SocketWriteString_E = [](ThreadStruct &, PISocket *, const char *text) { Written() += text; };
    hooks.GetResponseFromServer_E = [](ThreadStruct &, PISocket *, const char *, bool, const char *) {
      return sstring("HTTP/1.1 200 OK");
    };
    hooks.CloseAndDeleteSocket = [](PISocket *s) { delete reinterpret_cast<int *>(s); };
  }
};

TEST_F(ErrorPageTest, BugReportIsPostedToTheConfiguredService) {
  FakeSocket::Register();
  ts().isAdministrator = true;
  TestOptions::Values()["support_email_address"] = "help@example.com";
  TestOptions::Values()["bug_report_service_host"] = "bugs.example.com";
  FakeWeb::FormVariables()["cgionly_sendbugemail"] = "me@example.org";
  FakeWeb::FormVariables()["cgionly_bugreporttext"] = "It broke.";
  SendBugReport_E(ts());
  RegisterError(ts());
  EXPECT_EQ(ts().errorMessage, "No error -- exit");
  // The header lines end in "\r\n" but the lines of the body in "\n" alone. Content-length counts
  // the body only: 21 + 21 + 9 = 51 bytes for these three lines.
  std::string body = "To: help@example.com\nFrom: me@example.org\nIt broke.";
  EXPECT_EQ(FakeSocket::Written(),
            "[connect bugs.example.com:80]POST /cgi-bin/bugreport.pl HTTP/1.1\r\n"
            "Host: bugs.example.com\r\nContent-length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_NE(FakeWeb::Sent().find("{REPORTED_BUG_PAGE}<p>"), std::string::npos);
}

// Each row breaks one condition and meets the other two, so the expected key shows which check
// refused. A line break in the sender would add a line of its own after "From:" in the posted
// body.
TEST_F(ErrorPageTest, BugReportIsRefusedWithoutAdministratorHostOrOneLineSender) {
  FakeSocket::Register();
  struct Case {
    bool administrator;
    const char *host, *sender, *error;
  };
  const Case cases[] = {
      {false, "bugs.example.com", "me@example.org", "{ERROR_BUG_REPORT_NEEDS_ADMINISTRATOR}"},
      {true, "", "me@example.org", "{ERROR_NO_BUG_REPORT_SERVICE}"},
      {true, "bugs.example.com", "me@example.org\nBcc: all@example.org",
       "{ERROR_BUG_REPORT_SENDER_NOT_ONE_LINE}"},
  };
  for (const Case &c : cases) {
    // Removes the text of the previous row, so that the comparison below sees one key.
    ResetErrorStream(ts());
    ts().isAdministrator = c.administrator;
    TestOptions::Values()["bug_report_service_host"] = c.host;
    FakeWeb::FormVariables()["cgionly_sendbugemail"] = c.sender;
    SendBugReport_E(ts());
    EXPECT_TRUE(ts().errorOccurred);
    EXPECT_STREQ(ErrorStreamText(ts()), c.error);
    // The refusal must come before any connection is opened, not merely before the report is
    // written.
    EXPECT_TRUE(FakeSocket::Written().empty());
  }
}

}  // namespace
