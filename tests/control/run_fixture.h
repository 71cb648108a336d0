// Whole processes for the tests of the process entry and the run driver.
//
// The fixture makes the registrations main makes; a process run
// (RunProcess) then runs QuarvelMain on the given words, in a child process
// of its own started by
// a GoogleTest death test (the "threadsafe" style re-executes the test
// binary, so the child starts with a clean topTS).  The seams of the
// subsystems that do not exist yet are filled by the test with fakes that
// append one line per call to a calls file, which the test reads after the
// child has ended.  Each test works on an information directory of its own
// under /tmp (LOGANALYSISINFODIR), removed at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/config_hooks.h"
#include "control/control_hooks.h"
#include "control/default_structured_options.h"
#include "control/frontend_hooks.h"
#include "control/init.h"
#include "control/main_body.h"
#include "control/task_log.h"
#include "core/hooks.h"
#include "language/language_hooks.h"
#include "net/hostnames.h"
#include "net/net_hooks.h"
#include "options/option_catalogue.h"
#include "options/options_hooks.h"

namespace run_test {

// The calls file of the running test (set by the fixture before the child
// starts; the child inherits it).
inline std::string &CallsPath() {
  static std::string path;
  return path;
}

// Appends one line to the calls file.
inline void RecordCall(const std::string &line) {
  std::ofstream out(CallsPath(), std::ios::app);
  out << line << "\n";
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fakes of a test must not outlive it in this process.
    savedHooks = hooks;
    savedControlHooks = controlHooks;
    savedConfigHooks = configHooks;
    savedOptionsHooks = optionsHooks;
    savedCoreHooks = hooks;
    savedCleanupHooks = cleanupHooks;
    for (int i = 0; i < kStructuredCount; i++)
      savedStructured[i] = {StructuredReaderFor(kStructured[i]), StructuredWriterFor(kStructured[i])};
    // The registrations main makes; a test's fakes go over them.
    RegisterConfigHooks();
    RegisterOptionCatalogue();
    RegisterLanguageHooks();
    RegisterNetworkingHooks();
    RegisterInitHooks();
    RegisterFrontEndHooks();
    RegisterEmptyStructuredOptionWriters();
    if (!hooks.GetLocalIPNumber_E)
      hooks.GetLocalIPNumber_E = [](ThreadStruct &ts) { return sstring(GetLocalIPNumber_E(ts)); };
    // The death-test child runs SetUp again; it takes over the parent's
    // directory, named in the environment it inherits.
    if (const char *inherited = std::getenv(kRootVariable)) {
      root = inherited;
    } else {
      char pattern[] = "/tmp/quarvel-run-XXXXXX";
      const char *made = mkdtemp(pattern);
      ASSERT_NE(made, nullptr);
      root = made;
      setenv(kRootVariable, made, 1);
    }
    info = root + "/info";
    std::filesystem::create_directories(info);
    setenv("LOGANALYSISINFODIR", info.c_str(), 1);
    CallsPath() = root + "/calls";
    for (const char *name : {"HTTP_USER_AGENT", "HTTP_REFERER", "HTTP_HOST", "REMOTE_HOST", "REMOTE_ADDR",
                             "REMOTE_USER", "HTTP_COOKIE", "QUERY_STRING", "HTTP_ACCEPT", "CONTENT_LENGTH"})
      unsetenv(name);
  }
  void TearDown() override {
    hooks = savedHooks;
    controlHooks = savedControlHooks;
    configHooks = savedConfigHooks;
    optionsHooks = savedOptionsHooks;
    hooks = savedCoreHooks;
    cleanupHooks = savedCleanupHooks;
    for (int i = 0; i < kStructuredCount; i++)
      RegisterStructuredOption(kStructured[i], savedStructured[i].first, savedStructured[i].second);
    unsetenv(kRootVariable);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // Runs the whole process on the words (the program name first) and
  // returns its exit status.
  static int RunProcess(std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return QuarvelMain(static_cast<int>(words.size()), argv.data());
  }

  std::string Calls() const { return ReadFile(CallsPath()); }
  std::string Output() const { return ReadFile(root + "/output"); }
  std::string TaskLog() const { return ReadFile(info + "/TaskLog"); }

  std::string root, info;
  CoreHooks savedHooks;
  ControlHooks savedControlHooks;
  ConfigHooks savedConfigHooks;
  OptionsHooks savedOptionsHooks;
  CoreHooks savedCoreHooks;
  CleanupHooks savedCleanupHooks;
  static constexpr const char *kStructured[] = {"lf", "lpf", "dfi", "crg", "lsu", "lfi", "vi", "sf"};
  static constexpr int kStructuredCount = 8;
  std::pair<StructuredOptionReader, StructuredOptionWriter> savedStructured[kStructuredCount];
  static constexpr const char kRootVariable[] = "QUARVEL_RUN_TEST_ROOT";
};

// Runs statement words in a child whose standard output and standard
// error are the test's "output" file, and expects the exit status.
#define EXPECT_PROCESS_EXIT(words, status)                                          \
  EXPECT_EXIT(                                                                      \
      {                                                                             \
        if (!std::freopen((root + "/output").c_str(), "w", stdout)) std::_Exit(99); \
        if (dup2(fileno(stdout), 2) < 0) std::_Exit(99);                            \
        int result = RunProcess(words);                                             \
        std::fflush(nullptr);                                                       \
        std::_Exit(result);                                                         \
      },                                                                            \
      ::testing::ExitedWithCode(status), "")

}  // namespace run_test
