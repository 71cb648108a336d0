/*
 * Runs an external program to decide a login and turns its output into an answer.
 * RunAuthenticationCommand_E forks the program, collects its output through a pipe and waits for
 * its end, all against one deadline; EndedBy does the last wait. Only a run that kept to the
 * limits reaches ReadAuthenticationAnswer, and otherwise the prepared refusal is returned.
 */
#include "admin/authentication_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "core/errors.h"

namespace {

// Waits for the child to end until the deadline; true when it ended (and
// was collected).
bool EndedBy(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  // A pidfd becomes readable when the process ends, so poll can sleep until then. Where the call
  // fails, watch is negative and the loop checks at intervals of at most 20 milliseconds instead.
  int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, so it counts as ended.
    if (done == pid || (done < 0 && errno == ECHILD)) {
      if (watch >= 0) close(watch);
      return true;
    }
    long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) break;
    if (watch >= 0) {
      struct pollfd wanted = {watch, POLLIN, 0};
      poll(&wanted, 1, static_cast<int>(left));
    } else {
      usleep(static_cast<useconds_t>(std::min(left, 20L) * 1000));
    }
  }
  if (watch >= 0) close(watch);
  return false;
}

}  // namespace

AuthenticationAnswer ReadAuthenticationAnswer(const std::string &output) {
  AuthenticationAnswer answer;
  std::string line;
  // For example, "*ADMIN*\r\nsales\nrest" gives an administrator with the one profile sales: the
  // empty line between \r and \n is skipped, and rest has no line end.
  for (char c : output) {
    if (c != '\n' && c != '\r') {
      line += c;
      continue;
    }
    if (line == "*FAILED*")
      answer.failed = true;
    else if (line == "*ADMIN*")
      answer.administrator = true;
    else if (!line.empty())
      answer.profiles.push_back(line.c_str());
    line.clear();
  }
  return answer;
}

AuthenticationAnswer RunAuthenticationCommand_E(ThreadStruct &ts, const sstring &program, const sstring &user,
                                                const sstring &password) {
  AuthenticationAnswer refused;
  refused.failed = true;
  int pipeEnds[2];
  // With O_CLOEXEC the pipe's own descriptors vanish at exec; the child keeps only the copy that
  // dup2 makes as its standard output.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    ts.errorStream << "Can't fork to call authentication process";
    MarkError(ts);
    RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
    return refused;
  }
  // Everything the child needs is made before the fork.
  std::string programText = program.c_str(), userText = user.c_str(), passwordText = password.c_str();
  char *argv[] = {programText.data(), userText.data(), passwordText.data(), nullptr};
  pid_t pid = fork();
  if (pid < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    ts.errorStream << "Can't fork to call authentication process";
    MarkError(ts);
    RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
    return refused;
  }
  if (pid == 0) {
    // A group of its own, so that a program that overruns is stopped with
    // everything it started.
    setpgid(0, 0);
    int input = open("/dev/null", O_RDONLY);
    if (input >= 0) dup2(input, 0);
    dup2(pipeEnds[1], 1);
    execvp(argv[0], argv);
    // A program that cannot run says nothing: the login fails.
    _exit(0);
  }
  // Parent and child both set the group, so it exists whichever of them runs first.
  setpgid(pid, pid);
  // While the parent held this end open, read would not report the end of the output.
  close(pipeEnds[1]);

  std::string output;
  bool misbehaved = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(authenticationCommandSeconds);
  for (;;) {
    long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) {
      misbehaved = true;
      break;
    }
    struct pollfd wanted = {pipeEnds[0], POLLIN, 0};
    int ready = poll(&wanted, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      misbehaved = ready == 0;
      break;
    }
    char block[4096];
    ssize_t got = read(pipeEnds[0], block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(block, static_cast<size_t>(got));
    // Checked after each block, so output of exactly the limit still passes.
    if (output.size() > kAuthenticationCommandBytes) {
      misbehaved = true;
      break;
    }
  }
  close(pipeEnds[0]);
  // A program that closed its output may still run: the same deadline
  // holds for its end.
  if (!misbehaved && !EndedBy(pid, deadline)) misbehaved = true;
  if (misbehaved) {
    // The negative number addresses the whole group; the second call reaches the child even if the
    // group was not formed. The wait that follows collects it, so no zombie remains.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return refused;
  }
  return ReadAuthenticationAnswer(output);
}
