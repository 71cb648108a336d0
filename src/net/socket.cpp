/*
 * Moves bytes over one IPv4 descriptor, with a time limit on connecting and on waits to read or
 * write. PISocket supplies line splitting, buffering and the full-write loop on top of Receive and
 * Write, which UnixSocket implements with poll, recv and send. Bytes that arrive beyond a line
 * stay in `received`, and Read and ReadLineWithin use them before asking the network, so both can
 * be mixed without losing order. Read problems show in return values and in finished and eof,
 * while WriteDataFully_E raises errors on the thread.
 */
#include "net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/escape.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "net/hostnames.h"
#include "net/net_trace.h"

namespace {

void Trace(ThreadStruct &ts, const sstring &line) {
  NetTrace(ts, OutputTypeNetwork, line);
}

// The steady clock is used here and in NowMillis because a change of the system time must not
// stretch or shorten a time-out.
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The block in which lines are read.
constexpr int kLineBlock = 4096;

// Negative values become 0 because poll takes a negative time as "wait for ever". Above 2000000
// seconds the result is held at 2000000000, as the product could pass the largest 32-bit int,
// 2147483647.
int Milliseconds(int seconds) {
  return seconds < 0 ? 0 : (seconds > 2000000 ? 2000000000 : seconds * 1000);
}

// Raises a plain-English socket error; outside text is made inert.
void RaiseSocketError(ThreadStruct &ts, const sstring &message, const char *file, unsigned long line) {
  ts.errorStream << InertText(message);
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, file, line);
}

}  // namespace

// "mail:2525" has its colon at 4, giving host "mail" and port 2525. "mail:" has no digits and
// gives port 0, which the UnixSocket constructor treats as a failed connection.
void SplitHostAndPort(const sstring &text, unsigned short defaultPort, sstring &host, unsigned short &port) {
  long colon = text.find(':');
  if (colon < 0) {
    host = text;
    port = defaultPort;
    return;
  }
  host = text.substr(0, colon);
  port = static_cast<unsigned short>(strtoul(text.c_str() + colon + 1, nullptr, 10));
}

// ---------------------------------------------------------------------------
// PISocket

PISocket::PISocket(ThreadStruct &ts)
    : threadStruct(&ts),
      port(0),
      datagram(false),
      open(true),
      http11(false),
      chunked(false),
      closeAfterReply(false),
      finished(false),
      failed(false),
      eof(false),
      connectTimeoutSeconds(60),
      readTimeoutSeconds(60),
      writeTimeoutSeconds(30),
      dnsQueryID(0),
      deadlineMillis(0) {}

PISocket::~PISocket() = default;

sstring PISocket::ReadAvailable(bool wait) {
  ThreadStruct &ts = *threadStruct;
  // One byte more than is ever read, for the NUL that ends the text.
  char buffer[10001];
  for (int attempt = 1;; attempt++) {
    int count = Read(buffer, 10000);
    if (ts.errorOccurred) {
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return sstring();
    }
    if (count > 0) {
      buffer[count] = '\0';
      return sstring(buffer);
    }
    // A receive failure, the end of the stream and a time-out all end the
    // read; only a wait that was woken without data is retried.
    if (count < 0 || eof || finished || !wait || attempt >= 1000) return sstring();
  }
}

int PISocket::Read(char *buffer, int size) {
  // The network is asked only when nothing is waiting, and waiting bytes are not topped up: with
  // 30 of them, a Read of 100 returns 30 at once.
  if (size <= 0 || received.empty()) return Receive(buffer, size);
  size_t count = received.size() < static_cast<size_t>(size) ? received.size() : static_cast<size_t>(size);
  std::memcpy(buffer, received.data(), count);
  received.erase(0, count);
  return static_cast<int>(count);
}

void PISocket::SetDeadline(int seconds) {
  // Stored as a point in time, so all later waits share it: after 9 seconds of a 10-second
  // deadline, the next wait lasts at most 1 second.
  deadlineMillis = seconds > 0 ? NowMillis() + static_cast<int64_t>(seconds) * 1000 : 0;
}

int PISocket::WaitMillis() const {
  int wait = Milliseconds(readTimeoutSeconds);
  if (deadlineMillis == 0) return wait;
  int64_t left = deadlineMillis - NowMillis();
  // A wait of 0 still lets Receive take data that has already arrived; without any, the socket is
  // marked finished.
  if (left <= 0) return 0;
  return left < wait ? static_cast<int>(left) : wait;
}

sstring PISocket::ReadLine() {
  // The result code is dropped, so an empty line and an ended stream both give ""; callers tell
  // them apart by eof and finished.
  sstring line;
  ReadLineWithin(kMaxLineLength, line);
  return line;
}

PISocket::LineResult PISocket::ReadLineWithin(unsigned long maxLength, sstring &line) {
  ThreadStruct &ts = *threadStruct;
  // The line collects in `received` itself, so that whatever follows it
  // stays there for the next read.
  size_t scanned = 0;
  // Counts wake-ups that brought no data, so that a socket which keeps waking up empty cannot hold
  // the loop for ever.
  int emptyReads = 0;
  LineResult result = kLineEnded;
  size_t lineLength = 0, consumed = 0;
  for (;;) {
    // Starts at the first byte not yet searched, so a long line is not scanned again after each
    // block.
    size_t newline = received.find('\n', scanned);
    // With maxLength 5, "hello\nx" has its LF at 5 and is complete, leaving "x". In "hello!\n" the
    // LF is at 6, so the next test returns "hello" as too long and leaves "!\n".
    if (newline != std::string::npos && newline <= maxLength) {
      lineLength = newline;
      consumed = newline + 1;
      // The CR leaves the line but still counts as consumed: "ab\r\n" has its LF at 3, consumes 4
      // bytes and returns 2.
      if (lineLength > 0 && received[lineLength - 1] == '\r') lineLength--;
      result = kLineComplete;
      break;
    }
    if (received.size() >= maxLength) {
      lineLength = consumed = maxLength;
      result = kLineTooLong;
      break;
    }
    scanned = received.size();
    char block[kLineBlock];
    int count = Receive(block, kLineBlock);
    if (ts.errorOccurred) {
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      // The caller gets no text on an error, but what was gathered stays in `received`.
      line = sstring();
      return kLineEnded;
    }
    if (count < 0 || (count == 0 && (eof || finished)) || (count == 0 && ++emptyReads >= 10000)) {
      // Text without a line end is handed out and consumed, so it is not returned a second time.
      lineLength = consumed = received.size();
      break;
    }
    if (count > 0) received.append(block, static_cast<size_t>(count));
  }
  // Copied before the erase, which shifts the remaining bytes to the front.
  line = sstring(received.data(), lineLength);
  received.erase(0, consumed);
  return result;
}

void PISocket::WriteDataFully_E(const unsigned char *bytes, unsigned long count) {
  ThreadStruct &ts = *threadStruct;
  unsigned long written = 0;
  int64_t stallStart = -1;
  while (written < count) {
    unsigned long rest = count - written;
    // Write takes an int, so large data goes in pieces of at most 1 MiB: 3000000 bytes need
    // 1048576, 1048576 and 902848 if each piece is taken whole.
    int chunk = rest > 1048576 ? 1048576 : static_cast<int>(rest);
    int result = Write(reinterpret_cast<const char *>(bytes + written), chunk);
    CHECK_E_VOID(ts);
    if (result < 0) {
      RaiseSocketError(ts,
                       sstring("Unable to send data to port ") + UnsignedText(port) + " of hostname " +
                           hostname + " (" + strerror(errno) + ")",
                       __FILE__, __LINE__);
      return;
    }
    if (result > 0) {
      written += static_cast<unsigned long>(result);
      // Any progress ends the stall, so a large transfer may last longer than writeTimeoutSeconds
      // as long as bytes keep moving.
      stallStart = -1;
      continue;
    }
    int64_t now = NowSeconds();
    if (stallStart < 0) stallStart = now;
    if (now - stallStart >= writeTimeoutSeconds) {
      RaiseSocketError(
          ts, sstring("Timed out sending data to port ") + UnsignedText(port) + " of hostname " + hostname,
          __FILE__, __LINE__);
      return;
    }
    // Write can return 0 at once, for instance when poll fails; the pause keeps the loop from
    // spinning.
    SleepMillis(100);
  }
}

void PISocket::WriteString_E(const char *text) {
  WriteDataFully_E(reinterpret_cast<const unsigned char *>(text), strlen(text));
}

void PISocket::WriteString_E(const sstring &text) {
  WriteString_E(text.c_str());
}

// ---------------------------------------------------------------------------
// UnixSocket

UnixSocket::UnixSocket(ThreadStruct &ts, const char *host, unsigned short port, bool datagram,
                       bool reportErrors, int connectTimeout)
    : PISocket(ts), descriptor(-1) {
  connectTimeoutSeconds = connectTimeout;
  // An error here or in the name lookup returns with descriptor -1 and failed still false, which
  // is why users of the socket test the thread's error flag before failed.
  EnsureNetworkingInitialized_E(ts);
  if (ts.errorOccurred) return;
  if (!host) host = "";
  this->datagram = datagram;
  this->hostname = host;
  this->port = port;

  sstring address;
  if (IsIPNumber(host)) {
    address = host;
  } else {
    const char *resolved = GetIPNumberFromHostname_E(ts, host);
    if (ts.errorOccurred) return;
    address = resolved;
  }

  descriptor = socket(AF_INET, datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (descriptor < 0) {
    failed = true;
    if (reportErrors)
      RaiseSocketError(
          ts, sstring("Unable to create socket on port ") + UnsignedText(port) + " of hostname " + host,
          __FILE__, __LINE__);
    return;
  }
  // Keeps programs started by this process from inheriting the connection.
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);

  struct sockaddr_in peer;
  memset(&peer, 0, sizeof peer);
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  // Port 0 or an address that cannot be parsed skips connect and takes the same failure path as a
  // refused connection.
  bool connected = inet_pton(AF_INET, address.c_str(), &peer.sin_addr) == 1 && port != 0;
  if (connected) {
    // Connect without blocking, so that the wait is bounded.
    int flags = fcntl(descriptor, F_GETFL);
    fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    int result = connect(descriptor, reinterpret_cast<sockaddr *>(&peer), sizeof peer);
    // EINPROGRESS means that the attempt goes on in the background; any other failure is final and
    // skips the wait.
    if (result != 0 && errno == EINPROGRESS) {
      struct pollfd wanted = {descriptor, POLLOUT, 0};
      int ready;
      do {
        ready = poll(&wanted, 1, Milliseconds(connectTimeoutSeconds));
      } while (ready < 0 && errno == EINTR);
      int socketError = 0;
      socklen_t length = sizeof socketError;
      // A descriptor also becomes writable when the connection attempt fails, so the outcome has
      // to be read from SO_ERROR.
      if (ready == 1 && getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &socketError, &length) == 0 &&
          socketError == 0)
        result = 0;
      else
        result = -1;
    }
    // Puts back the blocking mode; later reads and writes bound their waits with poll.
    fcntl(descriptor, F_SETFL, flags);
    connected = result == 0;
  }
  if (!connected) {
    close(descriptor);
    // Cleared after closing so that the destructor cannot close the same number again, which might
    // by then belong to another file.
    descriptor = -1;
    failed = true;
    if (reportErrors)
      RaiseSocketError(
          ts, sstring("Unable to open connection on port ") + UnsignedText(port) + " of hostname " + host,
          __FILE__, __LINE__);
    return;
  }
  eof = false;
}

// Takes over the descriptor, which the destructor closes unless Close did so before. The port
// stays 0.
UnixSocket::UnixSocket(ThreadStruct &ts, int acceptedDescriptor)
    : PISocket(ts), descriptor(acceptedDescriptor) {}

UnixSocket::~UnixSocket() {
  if (descriptor >= 0 && open) close(descriptor);
}

int UnixSocket::Receive(char *buffer, int size) {
  ThreadStruct &ts = *threadStruct;
  // Without room in the buffer recv would return 0, which would be taken for the end of the
  // stream.
  if (descriptor < 0 || size <= 0) return descriptor < 0 ? -1 : 0;
  bool tracing = NetTraceEnabled(ts, OutputTypeNetwork);
  sstring name = DecimalText(descriptor);
  const int wait = WaitMillis();
  // Adding 999 rounds up to whole seconds: 1500 ms is traced as 2.
  if (tracing)
    Trace(ts, sstring("Waiting up to ") + DecimalText((wait + 999) / 1000) +
                  " seconds for data to appear on socket " + name + "....");
  struct pollfd wanted = {descriptor, POLLIN, 0};
  int ready = poll(&wanted, 1, wait);
  if (ready == 0) {
    if (tracing) Trace(ts, sstring("select() timed out waiting for data on socket ") + name);
    // This flag makes the line readers stop at a time-out instead of waiting again.
    finished = true;
    return 0;
  }
  // A wait that failed or was interrupted by a signal returns 0 and sets no flag, so the reading
  // loops may try again.
  if (ready < 0) {
    if (tracing) Trace(ts, sstring("select() returned error waiting for data on socket ") + name);
    return 0;
  }
  // A hang-up or an error counts as readable, because recv then reports which of them it is.
  if (!(wanted.revents & (POLLIN | POLLHUP | POLLERR))) {
    if (tracing) Trace(ts, "There's data on some other socket in the group?  That's not right.");
    return 0;
  }
  if (tracing)
    Trace(ts, sstring("select() says there is now data available on socket ") + name + "; reading it");
  ssize_t count;
  do {
    count = recv(descriptor, buffer, static_cast<size_t>(size), 0);
  } while (count < 0 && errno == EINTR);
  if (tracing) Trace(ts, sstring("Read ") + DecimalText(count) + " bytes from socket " + name);
  if (count == 0) eof = true;
  return static_cast<int>(count);
}

int UnixSocket::Write(const char *bytes, int size) {
  if (descriptor < 0) {
    // WriteDataFully_E puts the text of errno into its message, so a closed socket needs a fitting
    // value here.
    errno = EBADF;
    return -1;
  }
  if (size <= 0) return 0;
  struct pollfd wanted = {descriptor, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&wanted, 1, Milliseconds(writeTimeoutSeconds));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return 0;
  ssize_t count;
  do {
    // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that could
    // end the process. MSG_DONTWAIT keeps send from blocking on this blocking descriptor, so it
    // may take only part of the bytes.
    count = send(descriptor, bytes, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  // The room that poll reported can be gone by now; that is no progress rather than a failure.
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return static_cast<int>(count);
}

bool UnixSocket::DataAvailable() {
  // poll knows nothing of bytes already moved into `received`, so they are looked at first.
  if (!received.empty()) return true;
  if (descriptor < 0) return false;
  struct pollfd wanted = {descriptor, POLLIN, 0};
  if (poll(&wanted, 1, 0) != 1) return false;
  return (wanted.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void UnixSocket::Close() {
  // Bytes in `received` are kept, so text that arrived before closing can still be read.
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
  open = false;
}

sstring UnixSocket::PeerAddress() {
  // The address comes from the system and not from hostname, so it also works for an accepted
  // connection, whose hostname is empty.
  if (descriptor < 0) return sstring();
  struct sockaddr_in peer;
  socklen_t length = sizeof peer;
  if (getpeername(descriptor, reinterpret_cast<sockaddr *>(&peer), &length) != 0 ||
      peer.sin_family != AF_INET)
    return sstring();
  char text[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) return sstring();
  return sstring(text);
}

PISocket *OpenSocket_E(ThreadStruct &ts, const char *host, unsigned short port, bool datagram,
                       bool reportErrors) {
  PISocket *socket = new UnixSocket(ts, host, port, datagram, reportErrors);
  // The socket is returned on an error too, so the caller has to delete it in every case.
  CHECK_E(ts, socket);
  return socket;
}
