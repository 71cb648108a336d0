// PISocket: the one connection type of the system, and UnixSocket, its
// implementation over one IPv4 socket descriptor (TCP stream or UDP
// datagram).
//
// Every network client (numbered-reply servers, FTP, HTTP, SMTP, reverse
// DNS), the built-in web server and the filters that talk to a TCP server use
// it.  Every operation has a time-out: a connect waits at most
// connectTimeoutSeconds, a read readTimeoutSeconds for data to appear, and a
// write that makes no progress for writeTimeoutSeconds is given up (60, 60
// and 30 seconds unless the owner changes them).  A client that must bound a
// whole exchange (a response head, a server reply) sets a deadline: no wait
// for data goes past it, so a peer that trickles bytes cannot stretch the
// exchange.  Lines are read in blocks; bytes received past a line wait in
// the socket and come first in every later read.  Errors go only through
// the ThreadStruct the socket belongs to.
//
// The creator owns a socket and deletes it; deleting closes a descriptor
// that is still open.  A socket is used by one thread at a time and takes no
// lock.
#pragma once

#include <cstdint>
#include <string>

#include "core/sstring.h"

struct ThreadStruct;

class PISocket {
 public:
  explicit PISocket(ThreadStruct &ts);
  virtual ~PISocket();
  PISocket(const PISocket &) = delete;
  PISocket &operator=(const PISocket &) = delete;

  // Bytes already received for a line reader, else: waits up to
  // readTimeoutSeconds (never past the deadline) for data, then receives at
  // most size bytes once.  Returns the count; 0 on a time-out (sets
  // finished), at the end of the stream (sets eof) or when the wait failed;
  // negative when the receive failed.
  int Read(char *buffer, int size);
  // Up to 10000 bytes that arrived, as text (cut at a NUL byte).  "" at the
  // end of the stream, after a time-out or a receive failure; with wait a
  // read that was woken without data is retried (at most 1000 times).
  virtual sstring ReadAvailable(bool wait);
  // One line without its line end (LF, or CR LF).  At the end of the
  // stream, after a time-out or a receive failure, the text gathered so far.
  // A line is cut at kMaxLineLength bytes; the rest comes as the next line.
  virtual sstring ReadLine();
  // One line of at most maxLength bytes, into line: kLineComplete; or
  // kLineTooLong with the first maxLength bytes (the rest stays for the next
  // read); or kLineEnded with what came before the stream ended, a read
  // timed out (finished) or failed.
  enum LineResult { kLineComplete, kLineTooLong, kLineEnded };
  LineResult ReadLineWithin(unsigned long maxLength, sstring &line);
  // From now on no wait for data goes more than seconds from now; a wait cut
  // short by the deadline counts as a time-out (finished).  0 removes the
  // deadline.
  void SetDeadline(int seconds);
  // Waits up to writeTimeoutSeconds until the socket takes data, then sends
  // once.  Returns the count sent, 0 when nothing could be sent in that
  // time, negative when the send failed.
  virtual int Write(const char *bytes, int size) = 0;
  // True when a Read would not wait: data (received already or pending),
  // the end of the stream or an error.
  virtual bool DataAvailable() = 0;
  // Closes the connection; clears open.  Closing twice does nothing.
  virtual void Close() = 0;
  // The dotted IPv4 address of the connected peer; "" when unknown.
  virtual sstring PeerAddress() = 0;

  // Writes all count bytes.  A failed send, or no progress for
  // writeTimeoutSeconds, raises a plain-English error naming the peer.
  void WriteDataFully_E(const unsigned char *bytes, unsigned long count);
  // WriteDataFully_E of the text without its NUL.
  void WriteString_E(const char *text);
  // The same on the sstring's text (it ends at the first NUL character).
  void WriteString_E(const sstring &text);

  static constexpr unsigned long kMaxLineLength = 100000;

 protected:
  // The one receive of Read once nothing waits in `received`: waits up to
  // the read time-out (or the deadline, if sooner), then receives at most
  // size bytes.
  virtual int Receive(char *buffer, int size) = 0;
  // Milliseconds the next wait for data may last: readTimeoutSeconds, cut
  // to what is left before the deadline (0 once it has passed).
  int WaitMillis() const;

 public:
  ThreadStruct *threadStruct;
  sstring hostname;      // as given to the connecting constructor
  unsigned short port;   // as given to the connecting constructor
  bool datagram;         // UDP instead of TCP
  bool open;             // true from construction until Close
  bool http11;           // web server: the request on this connection is HTTP/1.1
  bool chunked;          // web server: the response goes out chunked
  bool closeAfterReply;  // web server: the connection ends after this response
  bool finished;         // a Read timed out; the connection carries nothing more
  bool failed;           // the connect failed, or a numbered reply did not match
  bool eof;              // the peer closed the connection
  // A server reply that arrived with the previous one; the next
  // GetResponseFromServer_E starts from it.
  sstring pendingResponse;
  int connectTimeoutSeconds;
  int readTimeoutSeconds;
  int writeTimeoutSeconds;
  // The reverse-DNS query sent on this socket (its id and question name),
  // against which the answer is checked.
  uint16_t dnsQueryID;
  sstring dnsQuestion;
  // Steady-clock milliseconds by which every wait for data ends; 0 for none.
  int64_t deadlineMillis;
  // Bytes received past the last line read; Read hands them out first.
  std::string received;
};

class UnixSocket : public PISocket {
 public:
  // Connects to host (a name or IP text) on port, TCP or UDP.  When the
  // socket cannot be made or the connection cannot be opened, failed is
  // set; only with reportErrors is that also an error ("Unable to create
  // socket on port ..." / "Unable to open connection on port ...").
  UnixSocket(ThreadStruct &ts, const char *host, unsigned short port, bool datagram, bool reportErrors,
             int connectTimeoutSeconds = 60);
  // Wraps an accepted descriptor (host empty).
  UnixSocket(ThreadStruct &ts, int descriptor);
  ~UnixSocket() override;

  int Write(const char *bytes, int size) override;
  bool DataAvailable() override;
  void Close() override;
  sstring PeerAddress() override;

  int descriptor;  // negative when there is none

 protected:
  int Receive(char *buffer, int size) override;
};

// A new connected UnixSocket (never null).  Test the thread's error flag
// first, then failed.
PISocket *OpenSocket_E(ThreadStruct &ts, const char *host, unsigned short port, bool datagram,
                       bool reportErrors);

// Splits "host:port" at the first ":"; without one the port is
// defaultPort.  The port is the decimal number after the colon, cut to 16
// bits.
void SplitHostAndPort(const sstring &text, unsigned short defaultPort, sstring &host, unsigned short &port);
