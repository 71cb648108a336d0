#include "server/request_starter.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "server/cgi_util.h"

extern char **environ;

namespace {

// The longest message to the starter (words, directory, environment).
constexpr size_t kLongestRequest = 256 * 1024;
// How long the server waits for the starter's answer before it gives the
// starter up.
constexpr int kAnswerMillis = 10000;
constexpr uint32_t kRequestMark = 0x51525331;
// Signals 1 to 64 fit in the mask of ignored signals.
constexpr int kHighestSignal = 64;

struct RequestHead {
  uint32_t mark;
  uint32_t wordCount;
  uint32_t environmentCount;
  uint32_t unused;
  uint64_t sequence;
  uint64_t ignoredSignals;  // bit s - 1 for signal s
};

struct Answer {
  uint64_t sequence;
  int32_t pid;
  int32_t error;  // errno of a child that could not be started, else 0
};

int PidfdOpen(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Sends the bytes as one message, with the descriptor when it is not -1.
bool SendMessage(int socket, const void *data, size_t size, int descriptor) {
  struct iovec part = {const_cast<void *>(data), size};
  struct msghdr message = {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (descriptor >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    struct cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
  }
  ssize_t sent;
  do {
    sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(size);
}

// Receives one message into the buffer; a passed descriptor (close on
// exec) goes to descriptor, any further ones are closed.  The length, 0 at
// the end of the stream, -1 on failure; truncated is set for a message
// longer than the buffer.
ssize_t ReceiveMessage(int socket, void *buffer, size_t size, int &descriptor, bool &truncated) {
  descriptor = -1;
  truncated = false;
  struct iovec part = {buffer, size};
  struct msghdr message = {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(struct cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t received;
  do {
    received = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return -1;
  for (struct cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; i++) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      if (descriptor < 0)
        descriptor = fd;
      else
        close(fd);
    }
  }
  truncated = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  return received;
}

// A signal's disposition as the kernel keeps it.  Asked and set by the
// system call itself: the C library hides the signals it reserves for its
// threads (32 and 33), whose dispositions an exec passes on all the same.
struct KernelSignalAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

bool IsIgnored(int signal) {
  KernelSignalAction current = {};
  return syscall(SYS_rt_sigaction, signal, nullptr, &current, sizeof current.mask) == 0 &&
         current.handler == SIG_IGN;
}

void SetIgnored(int signal, bool ignore) {
  KernelSignalAction wanted = {};
  wanted.handler = ignore ? SIG_IGN : SIG_DFL;
  syscall(SYS_rt_sigaction, signal, &wanted, nullptr, sizeof wanted.mask);
}

// The signals this process ignores.
uint64_t IgnoredSignals() {
  uint64_t mask = 0;
  for (int signal = 1; signal <= kHighestSignal; signal++)
    if (IsIgnored(signal)) mask |= uint64_t{1} << (signal - 1);
  return mask;
}

// ---- The server's side.

std::mutex starterMutex;
int starterSocket = -1;
int starterPidfd = -1;
uint64_t lastSequence = 0;

// Ends the use of the starter (the mutex held): it is closed out and, if it
// still runs, killed; the server's reaper collects it.
void GiveUpStarter() {
  if (starterSocket >= 0) close(starterSocket);
  starterSocket = -1;
  if (starterPidfd >= 0) {
    syscall(SYS_pidfd_send_signal, starterPidfd, SIGKILL, nullptr, 0);
    close(starterPidfd);
  }
  starterPidfd = -1;
}

// ---- The starter's and the request child's side.

// The argument area of the process (what /proc/PID/cmdline shows): a
// request child writes its own words there.
char *commandLine = nullptr;
size_t commandLineSize = 0;

void RememberCommandLine(int argc, char **argv) {
  if (argc < 1 || !argv[0]) return;
  char *end = argv[0] + std::strlen(argv[0]) + 1;
  for (int i = 1; i < argc && argv[i] == end; i++) end = argv[i] + std::strlen(argv[i]) + 1;
  commandLine = argv[0];
  commandLineSize = static_cast<size_t>(end - argv[0]);
}

void ShowCommandLine(char *const words[]) {
  if (!commandLine || commandLineSize == 0) return;
  std::memset(commandLine, 0, commandLineSize);
  size_t at = 0;
  for (char *const *word = words; *word; word++) {
    size_t length = std::strlen(*word);
    if (at + length + 1 > commandLineSize) length = commandLineSize - at - 1;
    std::memcpy(commandLine + at, *word, length);
    at += length + 1;
    if (at >= commandLineSize) break;
  }
}

// One request for a child, taken apart.
struct ChildRequest {
  RequestHead head = {};
  std::vector<const char *> words;
  const char *directory = nullptr;
  std::vector<const char *> environment;
};

bool ParseRequest(const char *text, size_t length, ChildRequest &request) {
  if (length < sizeof(RequestHead)) return false;
  std::memcpy(&request.head, text, sizeof(RequestHead));
  if (request.head.mark != kRequestMark || request.head.wordCount == 0) return false;
  const char *at = text + sizeof(RequestHead);
  const char *end = text + length;
  auto next = [&]() -> const char * {
    const char *nul = static_cast<const char *>(std::memchr(at, '\0', static_cast<size_t>(end - at)));
    if (!nul) return nullptr;
    const char *string = at;
    at = nul + 1;
    return string;
  };
  for (uint32_t i = 0; i < request.head.wordCount; i++) {
    const char *word = next();
    if (!word) return false;
    request.words.push_back(word);
  }
  if (!(request.directory = next())) return false;
  for (uint32_t i = 0; i < request.head.environmentCount; i++) {
    const char *entry = next();
    if (!entry) return false;
    request.environment.push_back(entry);
  }
  return at == end;
}

// Copies the strings into storage that lasts as long as the process (the
// words and the environment of a request child); the array ends in null.
char **LastingStrings(const std::vector<const char *> &strings) {
  char **array = new char *[strings.size() + 1];
  for (size_t i = 0; i < strings.size(); i++) array[i] = strdup(strings[i]);
  array[strings.size()] = nullptr;
  return array;
}

void OnDevNull(int fd, int flags) {
  int opened = open("/dev/null", flags);
  if (opened < 0 || opened == fd) return;
  dup2(opened, fd);
  close(opened);
}

// In the freshly forked child: the state an executed request child starts
// with, then its words.  It ends with the starter (so with the server):
// SIGTERM, which a job takes as its cancel.
void BecomeRequestChild(int socket, int standardError, const ChildRequest &request, int &argc, char **&argv,
                        pid_t starter) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != starter) _exit(1);  // the starter ended before that
  close(socket);
  if (standardError >= 0 && standardError != 2) {
    dup2(standardError, 2);
    close(standardError);
  }
  OnDevNull(0, O_RDONLY);
  OnDevNull(1, O_WRONLY);
  // Signals the server ignores stay ignored, as across an exec; every other
  // ignored one goes back to its default.  The handlers the runtime
  // installed before main are those of an executed program.
  for (int signal = 1; signal <= kHighestSignal; signal++) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    bool ignore = (request.head.ignoredSignals >> (signal - 1)) & 1;
    if (ignore != IsIgnored(signal)) SetIgnored(signal, ignore);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  environ = LastingStrings(request.environment);
  if (chdir(request.directory) != 0) {
    // The starter's directory stays, as for a child of a server whose own
    // directory is gone.
  }
  argv = LastingStrings(request.words);
  argc = static_cast<int>(request.words.size());
  ShowCommandLine(argv);
}

// The starter's loop.  Returns true in a request child (with its words
// set), false when the starter ends.
bool RunStarter(int socket, int &argc, char **&argv) {
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(SIGCHLD, &byDefault, nullptr);
  std::vector<char> buffer(kLongestRequest);
  for (;;) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    struct pollfd wanted = {socket, POLLIN, 0};
    int ready = poll(&wanted, 1, 1000);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    int standardError = -1;
    bool truncated = false;
    ssize_t length = ReceiveMessage(socket, buffer.data(), buffer.size(), standardError, truncated);
    if (length <= 0) {
      // The server's end is closed (or broken): the starter ends, its
      // running children go on.
      if (standardError >= 0) close(standardError);
      return false;
    }
    ChildRequest request;
    bool parsed = !truncated && ParseRequest(buffer.data(), static_cast<size_t>(length), request);
    Answer answer = {};
    answer.sequence = request.head.sequence;
    answer.pid = -1;
    if (!parsed) {
      answer.error = EINVAL;
    } else {
      const pid_t starter = getpid();
      pid_t pid = fork();
      if (pid == 0) {
        BecomeRequestChild(socket, standardError, request, argc, argv, starter);
        return true;
      }
      if (pid < 0) {
        answer.error = errno;
      } else {
        int pidfd = PidfdOpen(pid);
        if (pidfd < 0) {
          // Without a pidfd the server cannot watch the child: it does
          // not run the request, the server starts one itself.
          answer.error = errno;
          kill(pid, SIGKILL);
        } else {
          answer.pid = pid;
          bool sent = SendMessage(socket, &answer, sizeof answer, pidfd);
          close(pidfd);
          if (standardError >= 0) close(standardError);
          if (!sent) return false;
          continue;
        }
      }
    }
    if (standardError >= 0) close(standardError);
    if (!SendMessage(socket, &answer, sizeof answer, -1)) return false;
  }
}

}  // namespace

void CreateRequestStarter(int &argc, char **&argv) {
  if (argc < 2 || std::strcmp(argv[1], "subordinate") != 0) return;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
  RememberCommandLine(argc, argv);
  const pid_t server = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return;
  }
  if (pid > 0) {
    close(ends[1]);
    starterSocket = ends[0];
    starterPidfd = PidfdOpen(pid);
    // The server's reaper collects the starter whenever it ends.
    LeaveChildToReaper(pid);
    return;
  }
  close(ends[0]);
  // The starter, and with it every request child, ends with the server,
  // however the server ends.  (Forked by the server's main thread before it
  // starts any other: the death signal follows that thread, which lives as
  // long as the server.)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != server) _exit(0);
  if (!RunStarter(ends[1], argc, argv)) std::exit(0);
}

bool StartChildFromRequestStarter(char *const words[], char *const environment[], StarterChild &child) {
  std::lock_guard<std::mutex> lock(starterMutex);
  if (starterSocket < 0) return false;
  char directory[PATH_MAX];
  if (!getcwd(directory, sizeof directory)) return false;
  RequestHead head = {};
  head.mark = kRequestMark;
  head.sequence = ++lastSequence;
  head.ignoredSignals = IgnoredSignals();
  std::string message(sizeof head, '\0');
  for (char *const *word = words; *word; word++, head.wordCount++)
    message.append(*word, std::strlen(*word) + 1);
  message.append(directory, std::strlen(directory) + 1);
  for (char *const *entry = environment; *entry; entry++, head.environmentCount++)
    message.append(*entry, std::strlen(*entry) + 1);
  std::memcpy(message.data(), &head, sizeof head);
  if (message.size() > kLongestRequest) return false;
  if (!SendMessage(starterSocket, message.data(), message.size(), fcntl(2, F_GETFD) >= 0 ? 2 : -1)) {
    GiveUpStarter();
    return false;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t deadline = now.tv_sec * 1000L + now.tv_nsec / 1000000 + kAnswerMillis;
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t left = deadline - (now.tv_sec * 1000L + now.tv_nsec / 1000000);
    struct pollfd wanted = {starterSocket, POLLIN, 0};
    int ready = left > 0 ? poll(&wanted, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      GiveUpStarter();
      return false;
    }
    Answer answer;
    int pidfd = -1;
    bool truncated = false;
    ssize_t length = ReceiveMessage(starterSocket, &answer, sizeof answer, pidfd, truncated);
    if (length != static_cast<ssize_t>(sizeof answer) || truncated) {
      if (pidfd >= 0) close(pidfd);
      GiveUpStarter();
      return false;
    }
    if (answer.sequence != head.sequence) {
      // The answer to an earlier message (never expected: one message is
      // out at a time).
      if (pidfd >= 0) close(pidfd);
      continue;
    }
    if (answer.error != 0 || pidfd < 0 || answer.pid <= 0) {
      if (pidfd >= 0) close(pidfd);
      errno = answer.error ? answer.error : ECHILD;
      return false;
    }
    child.pid = answer.pid;
    child.pidfd = pidfd;
    return true;
  }
}
