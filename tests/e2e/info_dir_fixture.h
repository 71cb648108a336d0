// Running the real quarvel for the information-directory and task-log
// tests: a fresh directory per test, the program started from a directory
// of the test's choosing (main makes the executable's directory the working
// directory, so a symbolic link to the executable there puts the program's
// working directory where the test wants it), with an environment built
// from scratch so that no CGI variable of the caller leaks in.  Inline, so
// the folder needs no support file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/mail_sink.h"
#include "fixtures/test_files.h"

namespace e2e_info {

using test_files::Exists;
using test_files::IsDir;
using test_files::Lines;
using test_files::MailSink;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

struct RunResult {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string output;
  // With the streams kept apart (RunSeparately): standard output and
  // standard error; output then holds both.
  std::string out, err;
};

// The ThreadSanitizer options of the test run, passed on to the program it
// starts, so that a report of a ThreadSanitizer build goes where the run
// asks (its log_path) and none is lost in a run's captured output; empty
// when none are set.
inline std::string ThreadSanitizerOptions() {
  const char *options = std::getenv("TSAN_OPTIONS");
  return options && *options ? std::string("TSAN_OPTIONS=") + options : std::string();
}

// The argument and environment vectors of a run of program with the words
// and the environment variables env (plus PATH, HOME and the ThreadSanitizer
// options), for execve.
struct ExecVectors {
  ExecVectors(const std::string &program, const std::vector<std::string> &words,
              const std::map<std::string, std::string> &env)
      : argvText{program}, envText{"PATH=/usr/bin:/bin", "HOME=/tmp"} {
    argvText.insert(argvText.end(), words.begin(), words.end());
    if (std::string options = ThreadSanitizerOptions(); !options.empty()) envText.push_back(options);
    for (const auto &entry : env) envText.push_back(entry.first + "=" + entry.second);
    for (std::string &word : argvText) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string &entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  ExecVectors(const ExecVectors &) = delete;
  ExecVectors &operator=(const ExecVectors &) = delete;

  std::vector<std::string> argvText, envText;
  std::vector<char *> argv, envp;
};

// Runs program with the words and the environment variables env (plus PATH
// and HOME), from the directory cwd (empty: the test's), standard output
// and standard error collected apart when separate, as one text otherwise;
// killed after two minutes.
inline RunResult RunProgram(const std::string &program, const std::vector<std::string> &words,
                            const std::map<std::string, std::string> &env, bool separate,
                            const std::string &cwd = "") {
  RunResult result;
  int outFds[2], errFds[2] = {-1, -1};
  if (pipe(outFds) != 0 || (separate && pipe(errFds) != 0)) return result;
  ExecVectors exec(program, words, env);
  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    dup2(outFds[1], 1);
    dup2(separate ? errFds[1] : outFds[1], 2);
    for (int fd : {outFds[0], outFds[1], errFds[0], errFds[1]})
      if (fd >= 0) close(fd);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  close(outFds[1]);
  if (separate) close(errFds[1]);
  for (int fd : {outFds[0], errFds[0]})
    if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);
  // Whatever has arrived on both pipes.
  auto drain = [&] {
    char buffer[4096];
    ssize_t got;
    while ((got = read(outFds[0], buffer, sizeof buffer)) > 0) {
      result.out.append(buffer, static_cast<size_t>(got));
      result.output.append(buffer, static_cast<size_t>(got));
    }
    while (separate && (got = read(errFds[0], buffer, sizeof buffer)) > 0) {
      result.err.append(buffer, static_cast<size_t>(got));
      result.output.append(buffer, static_cast<size_t>(got));
    }
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  for (;;) {
    drain();
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  drain();
  for (int fd : {outFds[0], errFds[0]})
    if (fd >= 0) close(fd);
  if (!separate) result.out.clear();
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// Runs program with the words, the environment variables env (plus PATH
// and HOME), output and error output collected as one text; killed after
// two minutes.
inline RunResult RunQuarvel(const std::string &program, const std::vector<std::string> &words,
                            const std::map<std::string, std::string> &env = {}) {
  return RunProgram(program, words, env, false);
}

// The same with standard output and standard error kept apart (out, err),
// as a script that redirects one of them sees them.
inline RunResult RunSeparately(const std::string &program, const std::vector<std::string> &words,
                               const std::map<std::string, std::string> &env = {},
                               const std::string &cwd = "") {
  return RunProgram(program, words, env, true, cwd);
}

// The bundled sample logs and their profiles.
inline const std::string kSamples = std::string(QUARVEL_SOURCE_DIR) + "/data/samples/";

inline std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A bundled profile (a file name under data/samples) with its placeholders
// filled: @SAMPLES@ the folder its log was copied to, @INFO@ the
// information directory (ending in "/").
inline std::string SampleProfile(const std::string &file, const std::string &logs, const std::string &info) {
  return ReplaceAll(ReplaceAll(ReadFile(kSamples + file), "@SAMPLES@", logs), "@INFO@", info);
}

// The bundled Combined sample's profile reading the file access.log of the
// folder logs instead of the sample's own log.
inline std::string CombinedSampleReading(const std::string &logs, const std::string &info) {
  return ReplaceAll(SampleProfile("sample_combined.cfg", logs, info), "/access_combined.log", "/access.log");
}

// The "name value" lines of a sample's independent count (a file name under
// data/samples, such as "access_combined.totals"); the value is the last
// word, the name everything before it ("items MIME type 7").
inline std::map<std::string, long> SampleTotals(const std::string &file) {
  std::map<std::string, long> totals;
  std::istringstream in(ReadFile(kSamples + file));
  std::string line;
  while (std::getline(in, line)) {
    const size_t blank = line.rfind(' ');
    if (blank != std::string::npos) totals[line.substr(0, blank)] = std::stol(line.substr(blank + 1));
  }
  return totals;
}

// A count as the pages and messages write it: "3,463".
inline std::string WithThousands(long n) {
  std::string digits = std::to_string(n);
  for (long at = static_cast<long>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

// The words of a command line or of a profile's line: blanks separate,
// double quotes group (and are left out).
inline std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// The words of each filter line of a block of filters ("standard" and the
// block's first and last lines left out), without the last word (the
// editor's) and without the quotation marks that the writer of a profile
// may set or leave out: the filters as they run.
inline std::vector<std::vector<std::string>> FilterWords(const std::string &block) {
  std::vector<std::vector<std::string>> filters;
  std::istringstream lines(block);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> words = Words(line);
    if (words.size() < 2) continue;  // "log_filters", "standard", "filter_end"
    words.pop_back();
    filters.push_back(words);
  }
  return filters;
}

inline bool HasFilter(const std::string &profile, const std::string &line) {
  const std::vector<std::vector<std::string>> all = FilterWords(profile), wanted = FilterWords(line);
  return wanted.size() == 1 && std::find(all.begin(), all.end(), wanted[0]) != all.end();
}

// The database directory of a profile installed as Configs/name: the one
// its database_directory names, else Databases/name/ of the information
// directory (info, ending in "/").
inline std::string DatabaseDirectoryOf(const std::string &profile, const std::string &info,
                                       const std::string &name) {
  static const std::regex named("\ndatabase_directory \"([^\"]+)\"");
  std::smatch found;
  if (std::regex_search(profile, found, named)) return found[1];
  return info + "Databases/" + name + "/";
}

// A directory holding a link "quarvel" to the real executable: the program
// started through it works in this directory.
class ProgramDir {
 public:
  ProgramDir() {
    link_ = dir_.File("quarvel");
    if (symlink(QUARVEL_EXE, link_.c_str()) != 0) link_ = QUARVEL_EXE;
  }
  const std::string &program() const { return link_; }
  std::string File(const std::string &name) const { return dir_.File(name); }
  const std::string &path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string link_;
};

// The lines of a combined-format log (a sample's, or one a test writes),
// parsed for the independent counts; a line of another form keeps its text
// alone.
struct SampleLine {
  std::string text, host, page, status, referrer, agent;
  int64_t time = 0;  // seconds since 1970, UTC
};

inline int64_t LogTime(const std::string &text) {
  std::tm parts = {};
  if (!strptime(text.c_str(), "%d/%b/%Y:%H:%M:%S", &parts)) return 0;
  return static_cast<int64_t>(timegm(&parts));
}

inline std::vector<SampleLine> ParsedLog(const std::string &log) {
  std::vector<SampleLine> lines;
  std::istringstream in(log);
  std::string text;
  const std::regex line(
      "^(\\S+) \\S+ \\S+ \\[([^\\]]*)\\] \"\\S+ (\\S+)[^\"]*\" (\\d+) \\S+ \"([^\"]*)\" \"([^\"]*)\"");
  while (std::getline(in, text)) {
    std::smatch m;
    SampleLine parsed;
    parsed.text = text;
    if (std::regex_search(text, m, line)) parsed = {text, m[1], m[3], m[4], m[5], m[6], LogTime(m[2])};
    lines.push_back(parsed);
  }
  return lines;
}

// The names of the views in a profile's view list, in order (a view's
// place there is its -asv number).
inline std::vector<std::string> ProfileViewNames(const std::string &profile) {
  std::vector<std::string> names;
  std::istringstream in(profile);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.starts_with("view_info")) {
      inside = true;
    } else if (inside && !line.empty() && line[0] != ' ' && line[0] != '#') {
      break;
    } else if (inside && line.starts_with("  \"")) {
      names.push_back(line.substr(3, line.size() > 4 ? line.size() - 4 : 0));
    }
  }
  return names;
}

}  // namespace e2e_info
