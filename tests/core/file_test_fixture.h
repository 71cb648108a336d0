// A small world for the tests of files, task files and escapes: a fresh
// directory under /tmp holding the information directory, one
// GlobalsStruct and ThreadStruct, and option values served from a table
// through the configuration hooks.  Also runs a check inside a private
// mount namespace on a tiny tmpfs, to meet a really full disk.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/sstring.h"
#include "core/thread_struct.h"

namespace file_test {

// Option values by long name; numbers (permissions as mode bits) in decimal.
inline std::map<std::string, std::string> &Options() {
  static std::map<std::string, std::string> options;
  return options;
}

inline bool OptionTextStub(ThreadStruct &, const char *name, sstring &out) {
  auto found = Options().find(name);
  if (found == Options().end()) return false;
  out = found->second.c_str();
  return true;
}

inline bool OptionLongStub(ThreadStruct &, const char *name, long &out) {
  auto found = Options().find(name);
  if (found == Options().end()) return false;
  out = std::stol(found->second, nullptr, 0);
  return true;
}

inline bool OptionBoolStub(ThreadStruct &, const char *name, bool &out) {
  auto found = Options().find(name);
  if (found == Options().end()) return false;
  out = found->second == "true";
  return true;
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void WriteFile(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline mode_t ModeOf(const std::string &path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// The names in a directory, hidden ones included.
inline std::vector<std::string> Listing(const std::string &directory) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quarvel-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    info = root + "/LogAnalysisInfo/";
    std::filesystem::create_directory(info);
    SetLogAnalysisInfoDirectory(info.c_str());
    savedHooks = hooks;
    hooks.GetOptionText = OptionTextStub;
    hooks.GetOptionLong = OptionLongStub;
    hooks.GetOptionBool = OptionBoolStub;
    Options().clear();
    Options()["default_permissions"] = std::to_string(0644);
    savedMask = umask(022);
    globals = new GlobalsStruct(nullptr);
    ts = new ThreadStruct(*globals, *reinterpret_cast<ConfigStruct *>(&configStandIn));
    ASSERT_FALSE(ts->errorOccurred);
  }

  void TearDown() override {
    delete ts;
    delete globals;
    hooks = savedHooks;
    umask(savedMask);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // The error key written so far, with the error cleared for the next step.
  std::string TakeError() {
    std::string text = ErrorStreamText(*ts);
    ResetErrorStream(*ts);
    return text;
  }

  std::string Param(const char *name) {
    sstring value;
    if (!GetLanguageModuleLocalVariable(*ts, name, value)) return "(unset)";
    return value.c_str();
  }

  // Runs check in a child process with its own mount namespace, in which a
  // tmpfs with the given options is mounted on a new directory (passed to
  // check).  check returns "" on success or what went wrong.  Skips the
  // test when the platform does not allow the mount.
  void InPrivateTmpfs(const std::string &options,
                      const std::function<std::string(const std::string &)> &check) {
    std::string mountPoint = root + "/small-disk";
    std::filesystem::create_directory(mountPoint);
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(channel[0]);
      std::string result;
      int code = 0;
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        code = 77;
      } else {
        result = check(mountPoint);
      }
      if (write(channel[1], result.data(), result.size()) < 0) code = 1;
      close(channel[1]);
      _exit(code);
    }
    close(channel[1]);
    std::string message;
    char buffer[512];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) message.append(buffer, got);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount a private tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(message, "");
  }

  std::string root;
  std::string info;
  GlobalsStruct *globals = nullptr;
  ThreadStruct *ts = nullptr;

 private:
  CoreHooks savedHooks;
  mode_t savedMask = 022;
  alignas(16) char configStandIn[16] = {};
};

// Fills the file system holding directory until a write fails.
inline void FillDisk(const std::string &directory) {
  std::string filler = directory + "/filler";
  FILE *out = fopen(filler.c_str(), "wb");
  if (!out) return;
  setvbuf(out, nullptr, _IONBF, 0);
  std::string block(4096, 'f');
  while (fwrite(block.data(), 1, block.size(), out) == block.size()) {
  }
  while (fwrite("f", 1, 1, out) == 1) {
  }
  fclose(out);
}

// Uses up the inodes of the file system holding directory.
inline void UseAllInodes(const std::string &directory) {
  for (int i = 0;; i++) {
    std::string name = directory + "/inode" + std::to_string(i);
    FILE *out = fopen(name.c_str(), "wb");
    if (!out) return;
    fclose(out);
  }
}

}  // namespace file_test
