#include "server/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/config_struct.h"
#include "control/control_hooks.h"
#include "control/frontend_hooks.h"
#include "control/main_body.h"
#include "control/result_page.h"
#include "control/run.h"
#include "control/task_log.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "net/hostnames.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "server/cgi_util.h"
#include "server/handle_cgi_form_submission.h"
#include "server/multipart.h"
#include "server/page_buffer.h"
#include "server/server_side_include.h"
#include "server/server_util.h"

extern char **environ;

long gWebServerPort = 0;

namespace {

// An idle connection is closed after this long.
constexpr int64_t kIdleMillis = 60 * 1000;
// Connections one client address may hold open at once.
constexpr int kConnectionsPerAddress = 64;

// Writes a dictionary message to the output of the category, with the
// time-stamp prefix of "o".
void Message(ThreadStruct &ts, OutputType category, const char *key) {
  if (!OutputStreamWithVerbose(ts, category)) return;
  const char *text = ProcessDocPage_E(ts, key);
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    return;
  }
  WriteRunMessage(ts, category, text);
}

// The server's event loop: every open connection that no worker is
// answering waits in one epoll set watched by the accepting thread, which
// reads the bytes of its next request as they come.  Only a connection
// whose request is complete (or cannot be one) goes to the workers, so a
// client that trickles its request holds no worker.  The loop also keeps
// the limits: a head not complete kRequestHeadSeconds after its first byte,
// or a body not complete kRequestBodySeconds after the head, gets 408; a
// connection that waits idle kIdleMillis is closed; one client address
// holds at most kConnectionsPerAddress connections (more get 503 at once);
// and the connections open at once stay below the descriptor limit: at
// that cap a new connection takes the place of the longest-waiting one.
// The loop's own closes never wait for a client to take what was sent (the
// accepted sockets inherit the listening socket's lingering close).
// A short answer sent without waiting (what the socket takes), then the
// end of the connection.
void SendAndClose(int fd, const char *status, const char *message, bool http11,
                  const std::string &extraHeaders = "") {
  std::string answer = ClosingErrorAnswer(status, message, http11, extraHeaders);
  send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  struct linger off = {0, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  shutdown(fd, SHUT_WR);
  close(fd);
}

void CloseWithoutWaiting(ServerConnection *connection) {
  struct linger off = {0, 0};
  if (connection->descriptor >= 0) setsockopt(connection->descriptor, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  delete connection;
}

class ConnectionLoop {
 public:
  bool Open() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    // Connections are the server's main use of descriptors: take what the
    // system allows, and keep a reserve for files, task files and children.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
      }
      long descriptors = limit.rlim_cur == RLIM_INFINITY ? 1L << 20 : static_cast<long>(limit.rlim_cur);
      long reserve = std::max(64L, descriptors / 8);
      cap_ = std::max(16L, descriptors - reserve);
    }
    return epoll_ >= 0;
  }
  int epoll() const { return epoll_; }

  // The connection waits here for (the rest of) its next request.
  void Park(ServerConnection *connection) {
    int64_t now = SteadyMillis();
    connection->idleSince = now;
    connection->headCompleted = 0;
    connection->continueSent = false;
    connection->requestStarted = connection->pending.empty() ? 0 : now;
    if (!connection->pending.empty()) {
      RequestFrame frame;
      FrameRequest(connection->pending, frame);
      if (frame.headComplete) connection->headCompleted = now;
    }
    // Watched first, then entered in the set: from then on the loop owns
    // it (it may end it at once), and the parking thread touches it no
    // more.  An event that comes in between is reported again, as the set
    // is level-triggered.
    struct epoll_event event = {};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = connection;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, connection->descriptor, &event) != 0) {
      delete connection;
      return;
    }
    MutexLockHolder hold(lock_);
    parked_.insert(connection);
  }

  // Accepts what waits on the listening socket (the loop's thread).
  void Accept(ThreadStruct &ts, int listening) {
    for (int accepted = 0; accepted < 64; accepted++) {
      sstring clientIP;
      int fd = AcceptConnection_E(ts, listening, clientIP);
      if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
          // Out of descriptors or memory: let the clock move on.
          std::time_t start = std::time(nullptr);
          while (std::time(nullptr) == start) SleepMillis(1000);
        }
        return;
      }
      ServerConnection *evicted = nullptr;
      bool admitted = false;
      {
        MutexLockHolder hold(lock_);
        int &fromAddress = perAddress_[clientIP.c_str()];
        if (fromAddress < kConnectionsPerAddress) {
          if (open_ >= cap_) evicted = LongestWaitingLocked();
          if (open_ < cap_ || evicted) {
            admitted = true;
            fromAddress++;
            open_++;
          }
        }
        if (fromAddress == 0) perAddress_.erase(clientIP.c_str());
      }
      if (evicted) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, evicted->descriptor, nullptr);
        CloseWithoutWaiting(evicted);
      }
      if (!admitted) {
        SendAndClose(fd, "503 Service Unavailable",
                     "The server has too many connections open from your address.", false);
        continue;
      }
      auto *connection = new ServerConnection(ts, fd, clientIP);
      connection->counted = true;
      Park(connection);
    }
  }

  // Reads what arrived for a waiting connection (the loop's thread); true
  // when its request is complete, or can never be, and it has left the
  // loop for the workers.
  bool Readable(ServerConnection *connection) {
    {
      MutexLockHolder hold(lock_);
      if (!parked_.count(connection)) return false;
    }
    char buffer[16384];
    bool ended = false;
    while (connection->pending.size() <= kMaxRequestBytes) {
      ssize_t got = recv(connection->descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        if (!connection->requestStarted) connection->requestStarted = SteadyMillis();
        connection->pending.append(buffer, static_cast<size_t>(got));
        if (static_cast<size_t>(got) < sizeof buffer) break;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      ended = true;  // the client's end of the stream, or a failed receive
      break;
    }
    DropLeadingEmptyLines(connection->pending);
    // Empty lines alone begin no request.
    if (connection->pending.empty()) connection->requestStarted = 0;
    RequestFrame frame;
    RequestReading reading =
        connection->pending.empty() ? RequestReading::Incomplete : FrameRequest(connection->pending, frame);
    if (reading == RequestReading::Incomplete) {
      if (ended) {
        Close(connection);
        return false;
      }
      if (frame.headComplete && !connection->headCompleted) connection->headCompleted = SteadyMillis();
      if (frame.expectsContinue && !connection->continueSent) {
        connection->continueSent = true;
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        send(connection->descriptor, kContinue, sizeof kContinue - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      }
      return false;
    }
    // A request the client sent before closing its side is still answered.
    if (ended) connection->eof = true;
    Unpark(connection);
    epoll_ctl(epoll_, EPOLL_CTL_DEL, connection->descriptor, nullptr);
    return true;
  }

  // Ends the connections that waited too long (the loop's thread).
  void Sweep() {
    int64_t now = SteadyMillis();
    std::vector<ServerConnection *> idle, late;
    {
      MutexLockHolder hold(lock_);
      for (auto it = parked_.begin(); it != parked_.end();) {
        ServerConnection *connection = *it;
        if (!connection->requestStarted) {
          if (now - connection->idleSince < kIdleMillis) {
            ++it;
            continue;
          }
          idle.push_back(connection);
        } else if (connection->headCompleted) {
          if (now - connection->headCompleted < kRequestBodySeconds * 1000L) {
            ++it;
            continue;
          }
          late.push_back(connection);
        } else {
          if (now - connection->requestStarted < kRequestHeadSeconds * 1000L) {
            ++it;
            continue;
          }
          late.push_back(connection);
        }
        it = parked_.erase(it);
      }
    }
    for (ServerConnection *connection : idle) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, connection->descriptor, nullptr);
      CloseWithoutWaiting(connection);
    }
    for (ServerConnection *connection : late) {
      RequestFrame frame;
      FrameRequest(connection->pending, frame);
      epoll_ctl(epoll_, EPOLL_CTL_DEL, connection->descriptor, nullptr);
      SendAndClose(connection->descriptor, "408 Request Timeout", "The request did not arrive in time.",
                   frame.http11 || connection->http11);
      connection->descriptor = -1;
      connection->open = false;
      delete connection;
    }
  }

  // A counted connection is gone (from its destructor, on any thread).
  void Ended(ServerConnection &connection) {
    MutexLockHolder hold(lock_);
    open_--;
    auto found = perAddress_.find(connection.clientIP.c_str());
    if (found != perAddress_.end() && --found->second <= 0) perAddress_.erase(found);
  }

 private:
  void Unpark(ServerConnection *connection) {
    MutexLockHolder hold(lock_);
    parked_.erase(connection);
  }

  void Close(ServerConnection *connection) {
    Unpark(connection);
    epoll_ctl(epoll_, EPOLL_CTL_DEL, connection->descriptor, nullptr);
    CloseWithoutWaiting(connection);
  }

  // The waiting connection to give up for a new one: an idle one first,
  // the one idle longest; else the one whose request began longest ago.
  // Taken out of the set.  Null when none waits.
  ServerConnection *LongestWaitingLocked() {
    ServerConnection *chosen = nullptr;
    for (ServerConnection *connection : parked_) {
      if (!chosen) {
        chosen = connection;
        continue;
      }
      bool idle = !connection->requestStarted, chosenIdle = !chosen->requestStarted;
      int64_t since = idle ? connection->idleSince : connection->requestStarted;
      int64_t chosenSince = chosenIdle ? chosen->idleSince : chosen->requestStarted;
      if ((idle && !chosenIdle) || (idle == chosenIdle && since < chosenSince)) chosen = connection;
    }
    if (chosen) parked_.erase(chosen);
    return chosen;
  }

  int epoll_ = -1;
  long cap_ = 1024;
  long open_ = 0;
  PIMutex lock_;
  std::unordered_set<ServerConnection *> parked_;
  std::unordered_map<std::string, int> perAddress_;
};

ConnectionLoop connectionLoop;

// The request children of each client address.  A child counts for the
// address of the connection that asked for it from its start to its end,
// one that answered with a progress page and computes on included; at most
// maximum_requests_per_address count at once.  A request beyond them
// waits, its connection held here at no worker's cost, until a child of
// its address ends; the waiting requests of an address are let go in the
// order they came, and one that waited maximum_request_processor_seconds
// gets 503 with Retry-After.  The children are watched by pidfds in an
// epoll set of their own, which the event loop watches.  Shared by the
// workers and the loop's thread.
class RequestChildren {
 public:
  bool Open(long perAddress, long waitSeconds) {
    perAddress_ = std::max(1L, perAddress);
    waitSeconds_ = std::max(1L, waitSeconds);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    return epoll_ >= 0;
  }
  int epoll() const { return epoll_; }
  long waitSeconds() const { return waitSeconds_; }

  // Whether the connection may start a request child now: a slot of its
  // address is then taken for it (or was given to it while it waited).
  bool Claim(ServerConnection &connection) {
    MutexLockHolder hold(lock_);
    if (connection.slotClaimed) return true;
    Address &address = addresses_[connection.clientIP.c_str()];
    if (address.running >= perAddress_ || !address.waiting.empty()) return false;
    address.running++;
    connection.slotClaimed = true;
    return true;
  }
  // A connection refused by Claim, its request back in its pending bytes:
  // it waits for a slot (it may have come free meanwhile).
  void Hold(ThreadStruct &ts, ServerConnection *connection) {
    {
      MutexLockHolder hold(lock_);
      Address &address = addresses_[connection->clientIP.c_str()];
      if (address.running >= perAddress_ || !address.waiting.empty()) {
        address.waiting.push_back({connection, SteadyMillis()});
        return;
      }
      address.running++;
      connection->slotClaimed = true;
    }
    QueueConnection_E(ts, connection);
  }
  // The child started on the connection's slot; watched until it ends.
  void Started(ServerConnection &connection, pid_t pid, int pidfd) {
    int fd =
        pidfd >= 0 ? fcntl(pidfd, F_DUPFD_CLOEXEC, 0) : static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;  // not watched: the slot goes back when its request is answered
    auto *child = new Child{connection.clientIP.c_str(), fd};
    struct epoll_event event = {};
    event.events = EPOLLIN;
    event.data.ptr = child;
    MutexLockHolder hold(lock_);
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
      close(fd);
      delete child;
      return;
    }
    connection.slotClaimed = false;
  }
  // After the request of a connection that claimed a slot: a slot that no
  // watched child took goes back.
  void Answered(ThreadStruct &ts, ServerConnection &connection) {
    std::vector<ServerConnection *> turn;
    {
      MutexLockHolder hold(lock_);
      if (!connection.slotClaimed) return;
      connection.slotClaimed = false;
      ReleaseLocked(connection.clientIP.c_str(), turn);
    }
    for (ServerConnection *waiting : turn) QueueConnection_E(ts, waiting);
  }
  // The loop's thread: the children that ended give their slots to the
  // requests that wait, which go to the workers.
  void Reap(ThreadStruct &ts) {
    struct epoll_event events[64];
    int ready = epoll_wait(epoll_, events, 64, 0);
    std::vector<ServerConnection *> turn;
    for (int i = 0; i < ready; i++) {
      auto *child = static_cast<Child *>(events[i].data.ptr);
      epoll_ctl(epoll_, EPOLL_CTL_DEL, child->fd, nullptr);
      close(child->fd);
      MutexLockHolder hold(lock_);
      ReleaseLocked(child->address, turn);
      delete child;
    }
    for (ServerConnection *waiting : turn) QueueConnection_E(ts, waiting);
  }
  // The loop's thread: the requests that waited too long, taken out.
  std::vector<ServerConnection *> Overdue() {
    std::vector<ServerConnection *> late;
    const int64_t now = SteadyMillis();
    MutexLockHolder hold(lock_);
    for (auto it = addresses_.begin(); it != addresses_.end();) {
      auto &waiting = it->second.waiting;
      while (!waiting.empty() && now - waiting.front().since >= waitSeconds_ * 1000) {
        late.push_back(waiting.front().connection);
        waiting.pop_front();
      }
      if (it->second.running == 0 && waiting.empty())
        it = addresses_.erase(it);
      else
        ++it;
    }
    return late;
  }

 private:
  struct Child {
    std::string address;
    int fd;
  };
  struct Waiting {
    ServerConnection *connection;
    int64_t since;
  };
  struct Address {
    long running = 0;
    std::deque<Waiting> waiting;
  };

  void ReleaseLocked(const std::string &ip, std::vector<ServerConnection *> &turn) {
    auto found = addresses_.find(ip);
    if (found == addresses_.end()) return;
    Address &address = found->second;
    if (address.running > 0) address.running--;
    while (address.running < perAddress_ && !address.waiting.empty()) {
      ServerConnection *next = address.waiting.front().connection;
      address.waiting.pop_front();
      address.running++;
      next->slotClaimed = true;
      turn.push_back(next);
    }
    if (address.running == 0 && address.waiting.empty()) addresses_.erase(found);
  }

  long perAddress_ = 4;
  long waitSeconds_ = 30;
  int epoll_ = -1;
  PIMutex lock_;
  std::unordered_map<std::string, Address> addresses_;
};

RequestChildren requestChildren;
// The request-child limits of the server's command line (ServerLimitsText).
sstring serverLimits;
// The serving state: the accepting thread's GlobalsStruct, whose queue the
// workers share.
GlobalsStruct *servingGlobals = nullptr;

struct WorkerStart {
  ThreadStruct *serving;
  long index;
};

// The dotted text of an IPv4 address.
sstring AddressText(const struct in_addr &address) {
  char text[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &address, text, sizeof text)) return sstring();
  return text;
}

// The peer has gone: writing more to it is pointless.
bool PeerGone(PISocket *connection) {
  auto *socket = static_cast<ServerConnection *>(connection);
  if (!socket->open || socket->descriptor < 0) return true;
  struct pollfd wanted = {socket->descriptor, POLLOUT | POLLRDHUP, 0};
  if (poll(&wanted, 1, 0) < 0) return true;
  return (wanted.revents & (POLLHUP | POLLERR)) != 0;
}

bool ValueHasToken(const sstring &value, const char *token) {
  size_t n = std::strlen(token);
  const char *p = value.c_str();
  while (*p) {
    while (*p == ' ' || *p == ',' || *p == '\t') p++;
    const char *end = p;
    while (*end && *end != ',') end++;
    const char *last = end;
    while (last > p && (last[-1] == ' ' || last[-1] == '\t')) last--;
    if (static_cast<size_t>(last - p) == n && strncasecmp(p, token, n) == 0) return true;
    p = end;
  }
  return false;
}

void EndConnection(ThreadStruct &ts, ServerConnection *connection) {
  connection->Close();
  delete connection;
  ts.connection = nullptr;
  Message(ts, OutputTypeWebServer, "{MSG_DONE_HANDLING_CONNECTION}");
}

// The words of the subordinate: the program, "subordinate", the
// information directory, web_server on, the supervisor's pid, then the
// supervisor's own words.
std::vector<std::string> SubordinateWords(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  std::vector<std::string> words;
  const char *program =
      globals.processArgumentCount > 0 && globals.processArguments ? globals.processArguments[0] : nullptr;
  words.push_back(program && *program ? program : "quarvel");
  words.push_back("subordinate");
  words.push_back("-laid");
  words.push_back(GetLogAnalysisInfoDirectory().c_str());
  words.push_back("-ws");
  words.push_back("t");
  words.push_back("-mpi");
  words.push_back(std::to_string(getpid()));
  for (long i = 1; i < globals.processArgumentCount; i++)
    words.push_back(globals.processArguments[i] ? globals.processArguments[i] : "");
  return words;
}

pid_t StartSubordinate(std::vector<std::string> &words) {
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int failed = posix_spawn(&pid, "/proc/self/exe", nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed) {
    errno = failed;
    return -1;
  }
  return pid;
}

// The subordinate's event loop, for ever.
void AcceptLoop(ThreadStruct &ts, int listening) {
  struct epoll_event listen = {};
  listen.events = EPOLLIN;
  listen.data.ptr = nullptr;
  epoll_ctl(connectionLoop.epoll(), EPOLL_CTL_ADD, listening, &listen);
  struct epoll_event children = {};
  children.events = EPOLLIN;
  children.data.ptr = &requestChildren;
  epoll_ctl(connectionLoop.epoll(), EPOLL_CTL_ADD, requestChildren.epoll(), &children);
  serverConnectionEnded = [](ServerConnection &connection) { connectionLoop.Ended(connection); };
  int64_t lastSweep = SteadyMillis();
  struct epoll_event events[256];
  for (;;) {
    int ready = epoll_wait(connectionLoop.epoll(), events, 256, 250);
    for (int i = 0; i < ready; i++) {
      if (!events[i].data.ptr) {
        connectionLoop.Accept(ts, listening);
        continue;
      }
      if (events[i].data.ptr == &requestChildren) {
        requestChildren.Reap(ts);
        if (ts.errorOccurred) ReportError(ts);
        continue;
      }
      auto *connection = static_cast<ServerConnection *>(events[i].data.ptr);
      if (!connectionLoop.Readable(connection)) continue;
      QueueConnection_E(ts, connection);
      if (ts.errorOccurred) ReportError(ts);
    }
    // Without worker threads this thread answers what is queued, the
    // requests whose turn came included.
    while (!multithreadingAvailable && HandleOneIncomingConnection_E(ts)) {
      if (ts.errorOccurred) ReportError(ts);
      ResetErrorStream(ts);
    }
    if (SteadyMillis() - lastSweep >= 250) {
      connectionLoop.Sweep();
      for (ServerConnection *late : requestChildren.Overdue()) {
        const std::string retry = "Retry-After: " + std::to_string(requestChildren.waitSeconds()) + "\r\n";
        SendAndClose(late->descriptor, "503 Service Unavailable",
                     "Your address has as many requests computing as it may have at once; please try again "
                     "later.",
                     late->http11, retry);
        late->descriptor = -1;
        late->open = false;
        delete late;
      }
      // In case a signal came while a slot was being taken.
      ReapOrphanedChildren();
      lastSweep = SteadyMillis();
    }
  }
}

}  // namespace

void ReapChildProcesses(int) {
  ReapOrphanedChildren();
}

void InstallServerSignalHandlers() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = ReapChildProcesses;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &action, nullptr);
}

int AcceptConnection_E(ThreadStruct &ts, int listening, sstring &clientIP) {
  Message(ts, OutputTypeWebServer, "{MSG_WAITING_FOR_CONNECTION}");
  struct sockaddr_in peer = {};
  socklen_t size = sizeof peer;
  int fd = accept4(listening, reinterpret_cast<struct sockaddr *>(&peer), &size, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  // A page often goes out in a few writes (head, text); none of them waits
  // for the client's acknowledgement of the one before.
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Message(ts, OutputTypeWebServer, "{MSG_GOT_CONNECTION}");
  clientIP = AddressText(peer.sin_addr);
  return fd;
}

int StartWebServerSocket_E(ThreadStruct &ts, const char *, unsigned short port) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  PostConfigSetupNetworking_E(ts);
  CHECK_E(ts, 0);
  if (globals.serverHostname == "(uncomputed)" || !IsIPNumber(globals.serverHostname.c_str())) {
    const char *local = GetLocalIPNumber_E(ts);
    CHECK_E(ts, 0);
    globals.serverHostname = local;
  }

  sstring bindText = c.server_hostname.empty() ? sstring("0.0.0.0") : c.server_hostname;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, bindText.c_str(), &address.sin_addr) != 1) {
    struct addrinfo hints = {}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(bindText.c_str(), nullptr, &hints, &found) != 0 || !found) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_RESOLVING_HOSTNAME2}", bindText);
      return 0;
    }
    address.sin_addr = reinterpret_cast<struct sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  sstring portText = std::to_string(port).c_str();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_STARTING_SERVER}", bindText, portText);
    return 0;
  }
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct linger linger = {1, 10};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &linger, sizeof linger);
  bool bound = false;
  for (int attempt = 0; attempt < 10 && !bound; attempt++) {
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) == 0) {
      bound = true;
      break;
    }
    if (OutputStreamWithVerbose(ts, OutputTypeErrors)) {
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(bindText));
      SetLanguageModuleLocalVariable_E(ts, "PARAM2", portText);
      Message(ts, OutputTypeErrors, "{MSG_UNABLE_TO_BIND_TO_SERVER_SOCKET}");
    }
    if (attempt < 9) {
      std::time_t start = std::time(nullptr);
      while (std::time(nullptr) == start) SleepMillis(250);
    }
  }
  // Many clients may connect at once: the queue of the kernel holds them
  // until they are accepted.
  if (!bound || listen(fd, SOMAXCONN) != 0) {
    close(fd);
    RAISE_ERROR_PARAMS(ts, "{ERROR_STARTING_SERVER}", bindText, portText);
    return 0;
  }
  // Port 0 takes a free port; the one the system chose is the one served.
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  portText = std::to_string(port).c_str();

  sstring host;
  if (!globals.serverHostname.empty()) {
    const char *qualified = GetFullyQualifiedHostname_E(ts, globals.serverHostname.c_str());
    if (ts.errorOccurred) {
      close(fd);
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return 0;
    }
    host = qualified;
  } else {
    const char *local = GetLocalIPNumber_E(ts);
    if (ts.errorOccurred) {
      close(fd);
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return 0;
    }
    host = local;
  }
  sstring url = "http://" + host + ":" + portText + "/";
  c.web_server_port = port;
  SetLanguageModuleLocalVariable_E(ts, "SERVING_URL", InertText(url));
  Message(ts, OutputTypeBackground, "{SERVING_MESSAGE}\n");
  IPCWriteFile_E(ts, "URL", url.c_str());
  if (!ts.errorOccurred) IPCWriteFile_E(ts, "ServerPort", portText.c_str());
  if (!ts.errorOccurred) IPCWriteFile_E(ts, "ServerHostname", host.c_str());
  if (ts.errorOccurred) {
    close(fd);
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return 0;
  }
  return fd;
}

void QueueConnection_E(ThreadStruct &ts, ServerConnection *connection) {
  GlobalsStruct &globals = servingGlobals ? *servingGlobals : *ts.globals;
  {
    MutexLockHolder hold(ts, globals.connectionQueueLock);
    globals.connectionQueue->push_back(connection);
  }
  globals.connectionQueueSemaphore.Post();
}

ServerConnection *WaitForQueuedConnection(ThreadStruct &ts) {
  GlobalsStruct &globals = servingGlobals ? *servingGlobals : *ts.globals;
  if (ts.stopRequested) return nullptr;
  if (multithreadingAvailable) {
    if (!globals.connectionQueueSemaphore.TimedWait(1000)) return nullptr;
  } else if (!globals.connectionQueueSemaphore.TryWait()) {
    return nullptr;
  }
  MutexLockHolder hold(ts, globals.connectionQueueLock);
  if (globals.connectionQueue->empty()) return nullptr;
  auto *connection = static_cast<ServerConnection *>(globals.connectionQueue->front());
  globals.connectionQueue->pop_front();
  return connection;
}

void HandleConnection_E(ThreadStruct &ts, ServerConnection *connection) {
  GlobalsStruct &globals = *ts.globals;
  connection->threadStruct = &ts;
  globals.clientAddress = connection->clientIP;
  IncrementNumActiveThreads();
  UpdateStatusThreadsDisplay(ts);
  struct ActiveCount {
    ThreadStruct &ts;
    ~ActiveCount() {
      DecrementNumActiveThreads();
      UpdateStatusRequestsDisplay(ts);
    }
  } active{ts};

  for (;;) {
    sstring text, head, body;
    ts.connection = connection;
    RequestReading reading = ReceiveHTTPRequest_E(ts, *connection, text, head, body);
    if (reading == RequestReading::Incomplete && !connection->eof) {
      // The rest of the next request (if any) comes through the event loop.
      ts.connection = nullptr;
      connectionLoop.Park(connection);
      return;
    }
    if (reading != RequestReading::Complete) {
      if (reading != RequestReading::Incomplete && reading != RequestReading::Finished) {
        long size = WriteConnectionErrorPage_E(ts, FramingStatus(reading), FramingMessage(reading));
        if (reading == RequestReading::BadRequestLine && !ts.errorOccurred) {
          // The head is complete: only its request line is not one.
          const std::string &bytes = connection->pending;
          sstring agent, headText(bytes.data(), bytes.find("\r\n\r\n") + 1);
          FindHeader(headText, "User-Agent", agent);
          WriteUnreadableRequestLogEntry_E(ts, connection->clientIP.c_str(), bytes.data(),
                                           bytes.find_first_of("\r\n"), agent.c_str(), 400, size);
          // The client has its answer; a log that cannot be written is the
          // server's own trouble, reported on its console.
          if (ts.errorOccurred) {
            ts.connection = nullptr;
            ReportError(ts);
            ts.connection = connection;
          }
        }
      }
      if (ts.errorOccurred && !PeerGone(connection)) ReportError(ts);
      ResetErrorStream(ts);
      EndConnection(ts, connection);
      return;
    }
    IncrementNumRequestsProcessed();

    sstring value;
    if (connection->http11 && !FindHeader(head, "Host", value)) {
      WriteMissingHostPage_E(ts);
    } else {
      if (connection->http11)
        connection->closeAfterReply = FindHeader(head, "Connection", value) && ValueHasToken(value, "close");
      if (head.contains("Opera")) connection->closeAfterReply = true;
      globals.cgiRequest = true;
      bool answered = ServeStaticFile_E(ts, head, connection);
      if (!answered && !ts.errorOccurred) answered = ServeProgressPage_E(ts, head, connection);
      if (!answered && !ts.errorOccurred && !requestChildren.Claim(*connection)) {
        // Its address has its share of request children running: the
        // request waits for its turn without holding this worker.
        connection->pending.insert(0, text.c_str(), text.length());
        ts.connection = nullptr;
        requestChildren.Hold(ts, connection);
        return;
      }
      if (!answered && !ts.errorOccurred) {
        sstring forwarded =
            ForwardedRequestText(text, connection->clientIP, globals.serverHostname, globals.serverPort,
                                 GetLogAnalysisInfoDirectory(), serverLimits);
        SpawnIPCRequestTask_E(ts, forwarded.c_str(), connection);
        requestChildren.Answered(ts, *connection);
      }
    }
    if (ts.errorOccurred) {
      // The error page goes to the connection while it is still open; it
      // carries no length, so the end of the connection ends it.
      connection->closeAfterReply = true;
      if (!PeerGone(connection)) ReportError(ts);
      ResetErrorStream(ts);
      EndConnection(ts, connection);
      return;
    }
    if (!connection->http11 || connection->closeAfterReply || !connection->open || connection->eof) {
      EndConnection(ts, connection);
      return;
    }
  }
}

bool HandleOneIncomingConnection_E(ThreadStruct &ts) {
  ServerConnection *connection = WaitForQueuedConnection(ts);
  if (!connection) return false;
  HandleConnection_E(ts, connection);
  CHECK_E(ts, true);
  return true;
}

void IncomingConnectionThread(void *argument) {
  auto *start = static_cast<WorkerStart *>(argument);
  ThreadStruct &serving = *start->serving;
  long index = start->index;
  delete start;
  // Each worker answers on a state of its own, so one reply's page state
  // never touches another's; the profile is shared and only read.
  auto *globals = new GlobalsStruct(serving.config);
  auto *ts = new ThreadStruct(*globals, *serving.config);
  globals->ownerThreadStruct = ts;
  globals->executablePath = serving.globals->executablePath;
  globals->serverHostname = serving.globals->serverHostname;
  globals->serverPort = serving.globals->serverPort;
  globals->listeningSocket = serving.globals->listeningSocket;
  globals->webServerMode = true;
  globals->notCGIMode = true;
  globals->cgiRequest = true;
  ts->workerIndex = index;
  for (;;) {
    ServerConnection *connection = WaitForQueuedConnection(*ts);
    if (!connection) continue;
    HandleConnection_E(*ts, connection);
    if (ts->errorOccurred) ReportError(*ts);
    ResetErrorStream(*ts);
    ts->responseHeaders = "";
  }
}

// The exit status of a subordinate that could not open its listening
// socket (the port is taken, the address is not this machine's).
constexpr int kSubordinateCannotListen = 3;

namespace {

// The running subordinate, and whether the supervisor was told to stop.
volatile sig_atomic_t runningSubordinate = 0;
volatile sig_atomic_t supervisorStopping = 0;

// SIGTERM to the supervisor stops the server: the subordinate is told
// first, and its request children end with it.
void StopSubordinate(int) {
  supervisorStopping = 1;
  if (runningSubordinate > 0) kill(static_cast<pid_t>(runningSubordinate), SIGTERM);
}

}  // namespace

void SuperviseServer_E(ThreadStruct &ts) {
  IPCDeleteFile(ts, "Terminate");
  IPCDeleteFile(ts, "Killed");
  std::vector<std::string> words = SubordinateWords(ts);
  struct sigaction stop = {};
  stop.sa_handler = StopSubordinate;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  for (;;) {
    struct sigaction ignore = {}, oldInterrupt, oldQuit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    int64_t started = SteadyMillis();
    pid_t pid = supervisorStopping ? -1 : StartSubordinate(words);
    int status = 0;
    bool waited = false;
    if (pid > 0) {
      runningSubordinate = pid;
      // A stop that came while the subordinate was being started.
      if (supervisorStopping) kill(pid, SIGTERM);
      pid_t done;
      do {
        done = waitpid(pid, &status, 0);
      } while (done < 0 && errno == EINTR);
      waited = done == pid;
      runningSubordinate = 0;
    }
    sigaction(SIGINT, &oldInterrupt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    if (supervisorStopping) {
      // Ended by the signal, as before the subordinate was told.
      signal(SIGTERM, SIG_DFL);
      raise(SIGTERM);
      endProcess(0);
      return;
    }
    if (waited && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 130)) {
      endProcess(0);
      return;
    }
    if (waited && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
      endProcess(2);
      return;
    }
    if (waited && WIFEXITED(status) && WEXITSTATUS(status) == kSubordinateCannotListen) {
      endProcess(1);
      return;
    }
    Message(ts, OutputTypeBackground, "{MSG_SERVER_TERMINATED_RESTARTING}");
    LogTask_E(ts, "RESTART_SERVER", "", "", "", "", "", "");
    CHECK_E_VOID(ts);
    // A subordinate that cannot even start is not started again in a
    // tight loop.
    if (SteadyMillis() - started < 1000) SleepMillis(1000);
  }
}

void Serve_E(ThreadStruct &ts) {
  if (!subordinate) {
    // Once per start of the server, not per restarted subordinate.
    if (controlHooks.AnnounceSetupToken_E) {
      controlHooks.AnnounceSetupToken_E(ts);
      CHECK_E_VOID(ts);
    }
    SuperviseServer_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  LogTask_E(ts, "START_SERVER", "", "", "", "", "", "");
  CHECK_E_VOID(ts);
  if (globals.webServerMode) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  sstring localIP = GetLocalIPNumber_E(ts);
  if (ts.errorOccurred) ReportError(ts);
  ResetErrorStream(ts);

  if (!connectionLoop.Open() ||
      !requestChildren.Open(c.maximum_requests_per_address, c.maximum_request_processor_seconds)) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_STARTING_SERVER}", c.server_hostname,
                       std::to_string(c.web_server_port).c_str());
  }
  int listening = -1;
  if (!ts.errorOccurred)
    listening =
        StartWebServerSocket_E(ts, localIP.c_str(), static_cast<unsigned short>(c.web_server_port & 0xffff));
  if (ts.errorOccurred) {
    // A subordinate that cannot listen would fail the same way again: the
    // supervisor ends instead of restarting it.
    ReportError(ts);
    endProcess(kSubordinateCannotListen);
    return;
  }
  globals.listeningSocket = listening;
  InstallServerSignalHandlers();
  globals.webServerMode = true;
  globals.notCGIMode = true;
  globals.serverPort = c.web_server_port;
  gWebServerPort = c.web_server_port;
  servingGlobals = &globals;
  serverLimits = ServerLimitsText(ts);
  requestChildStarted = [](PISocket &connection, pid_t pid, int pidfd) {
    requestChildren.Started(static_cast<ServerConnection &>(connection), pid, pidfd);
  };
  ComputeStatusText(ts);
  ComputeStatusURL(ts);

  if (controlHooks.CreatePeriodicThread_E)
    controlHooks.CreatePeriodicThread_E(ts);
  else
    RaiseHookMissing(ts, "the periodic thread of the server (stop on IPC/Terminate, clean-up, schedules)",
                     __FILE__, __LINE__);
  if (ts.errorOccurred) ReportError(ts);
  ResetErrorStream(ts);

  if (multithreadingAvailable) {
    long workers = 2 * (c.maximum_number_of_threads > 0 ? c.maximum_number_of_threads : 1);
    for (long i = 0; i < workers; i++) {
      CreateNewThread_E(ts, IncomingConnectionThread, 9, new WorkerStart{&ts, i});
      CHECK_E_VOID(ts);
    }
  }
  AcceptLoop(ts, listening);
}

void RegisterServerHooks() {
  RegisterPageBufferHooks();
  hooks.StartCGIPage_E = [](ThreadStruct &ts) { StartCGIPage_E(ts); };
  hooks.AddToCGIPage_E = [](ThreadStruct &ts, const char *text) { AddToCGIPage_E(ts, text); };
  hooks.CloseCGIPage_E = CloseCGIPage_E;
  hooks.SendCGIPage_E = SendCGIPage_E;
  hooks.GetCGIVar = GetCGIVar;
  hooks.WithoutRequestSecrets = TextWithoutRequestSecrets;
  if (!hooks.WriteResultPage_E) hooks.WriteResultPage_E = WriteResultPage_E;
  controlHooks.ParseCookies_E = ParseCookies_E;
  controlHooks.SpawnIPCRequestTask_E = [](ThreadStruct &ts, const char *text) {
    SpawnIPCRequestTask_E(ts, text, nullptr);
  };
  controlHooks.HandleHTTPRequestFromFile_E = HandleHTTPRequestFromFile_E;
  controlHooks.HandleCGIFormSubmission_E = HandleCGIFormSubmission_E;
  controlHooks.WriteLogEntry_E = [](ThreadStruct &ts, bool accessLog) { WriteLogEntry_E(ts, accessLog); };
  controlHooks.Serve_E = Serve_E;
  controlHooks.RunBegun = FitRequestChildLimits;
}
