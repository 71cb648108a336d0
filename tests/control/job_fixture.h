// A running job for the tests of progress reporting, the job pages, the
// periodic tasks and the scheduler: a profile with the built-in defaults on
// an information directory of its own (ControlContext), the page output of
// the web server stood in for (PageOutputStandIn), the console captured,
// and the end of the process recorded instead of done.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

#include "config/config_struct.h"
#include "control/control_hooks.h"
#include "control/job_hooks.h"
#include "control/main_body.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/ipc.h"
#include "core/thread_struct.h"
#include "init_fixture.h"
#include "page_output_support.h"

namespace job_test {

using control_test::ControlContext;
using control_test::Exists;
using control_test::Lines;
using control_test::ReadFile;
using control_test::WriteFile;

// The status the process would have ended with; -1 while it goes on.
inline int &EndedWith() {
  static int status = -1;
  return status;
}

class JobTest : public ::testing::Test {
 protected:
  JobTest() : savedControlHooks_(controlHooks), savedEnd_(endProcessFromAnyThread) {
    RegisterJobHooks();
    endProcessFromAnyThread = [](int status) { EndedWith() = status; };
    EndedWith() = -1;
    // The console: the run's messages, on standard error.
    savedCerr_ = std::cerr.rdbuf(console_.rdbuf());
    ts().taskID = 4711;
    globals().executablePath = "quarvel";
  }
  ~JobTest() override {
    std::cerr.rdbuf(savedCerr_);
    endProcessFromAnyThread = savedEnd_;
    controlHooks = savedControlHooks_;
  }

  ThreadStruct &ts() { return context.ts(); }
  GlobalsStruct &globals() { return context.globals(); }
  ConfigStruct &config() { return context.config(); }

  std::string TaskFile(unsigned long task, const std::string &kind) {
    return context.info() + "IPC/Task-" + std::to_string(task) + "-" + kind;
  }
  std::string ReadTaskFile(unsigned long task, const std::string &kind) {
    return ReadFile(TaskFile(task, kind));
  }
  void WriteTaskFile(unsigned long task, const std::string &kind, const std::string &text) {
    mkdir((context.info() + "IPC").c_str(), 0700);
    WriteFile(TaskFile(task, kind), text);
  }
  // The page in the result file of the job's task: without its header
  // lines and the line end of the task-file write.
  std::string ResultPage() {
    std::string result = ReadTaskFile(ts().taskID, "Result");
    std::string::size_type body = result.find("\r\n\r\n");
    if (body != std::string::npos) result = result.substr(body + 4);
    if (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
  }
  // What went to the console, and the console emptied.
  std::string TakeConsole() {
    std::string text = console_.str();
    console_.str("");
    return text;
  }
  // The clock of the run: the run, the phase and the page interval measured
  // from now back by the given seconds.
  void StartedAgo(int64_t runSeconds, int64_t phaseSeconds) {
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    current_time = now;
    globals().startTime = now - runSeconds;
    globals().progressStartTime = now - phaseSeconds;
  }

  // The stand-in outlives the profile, whose state deletes page buffers.
  page_test::PageOutputStandIn pages;
  ControlContext context;

 private:
  ControlHooks savedControlHooks_;
  void (*savedEnd_)(int);
  std::stringstream console_;
  std::streambuf *savedCerr_;
};

}  // namespace job_test
