/*
 * Exercises the socket class against real loopback connections, with the test playing the peer
 * through plain system calls. A connection is set up by opening the client socket first and
 * accepting it afterwards; this works in one thread because the kernel completes the connection
 * while it waits in the listener's queue. The cases cover connecting, reading, writing and
 * splitting a host name from its port, and they keep apart the states a socket can report: failed,
 * open, eof and finished. Each socket returned by OpenSocket_E is deleted by its test, including
 * those whose connection failed.
 */
#include "net/socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "net/net_test_fixture.h"

namespace {

// A port on loopback where nothing listens: a listener that was closed.
unsigned short ClosedPort() {
  // The port is read before the listener is destroyed on return, so the number outlives the
  // listening socket.
  LoopbackListener listener;
  return listener.port();
}

void SendAll(int fd, const std::string &bytes) {
  size_t sent = 0;
  // send may take only part of the bytes, so the loop goes on from where it stopped. An error ends
  // it quietly.
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Reads until the other side has closed or an error occurs, so the sender must be closed first or
// this call would block.
std::string ReceiveAll(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

}  // namespace

TEST(Socket, ConnectToAClosedPortFailsQuietlyWithoutReporting) {
  NetContext context;
  unsigned short port = ClosedPort();
  // The last argument decides whether a failed connection is reported as an error. Either way an
  // object comes back with failed set.
  PISocket *socket = OpenSocket_E(context.ts(), "127.0.0.1", port, false, false);
  EXPECT_FALSE(context.ts().errorOccurred);
  EXPECT_TRUE(socket->failed);
  delete socket;

  socket = OpenSocket_E(context.ts(), "127.0.0.1", port, false, true);
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(context.ErrorText(),
            "Unable to open connection on port " + std::to_string(port) + " of hostname 127.0.0.1");
  EXPECT_TRUE(socket->failed);
  delete socket;
}

TEST(Socket, PlaceholderWithEmptyHostFailsQuietly) {
  NetContext context;
  PISocket *socket = OpenSocket_E(context.ts(), "", 0, false, false);
  EXPECT_FALSE(context.ts().errorOccurred);
  EXPECT_TRUE(socket->failed);
  delete socket;
}

TEST(Socket, HostNameIsResolvedBeforeConnecting) {
  NetContext context;
  LoopbackListener listener;
  PISocket *socket = OpenSocket_E(context.ts(), "localhost", listener.port(), false, true);
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  EXPECT_FALSE(socket->failed);
  // The name was turned into the IPv4 address of the loopback interface, where the listener waits.
  EXPECT_EQ(socket->PeerAddress(), sstring("127.0.0.1"));
  int peer = listener.Accept();
  EXPECT_GE(peer, 0);
  close(peer);
  socket->Close();
  EXPECT_FALSE(socket->open);
  delete socket;
}

TEST(Socket, ReadLineEndsAtLineFeedAndDropsOneCarriageReturn) {
  // Only the one carriage return right before the line feed belongs to the line end, so "\r\r\n"
  // leaves "\r". A last line without a line end is still returned.
  struct Case {
    std::string sent;
    std::vector<std::string> lines;
  } cases[] = {{"abc\r\n", {"abc"}},
               {"abc\n", {"abc"}},
               {"\r\r\n", {"\r"}},
               {"abc", {"abc"}},
               {"one\r\ntwo\nthree", {"one", "two", "three"}}};
  for (const Case &c : cases) {
    NetContext context;
    LoopbackListener listener;
    PISocket *socket = OpenSocket_E(context.ts(), "127.0.0.1", listener.port(), false, true);
    int peer = listener.Accept();
    SendAll(peer, c.sent);
    // Closing before the first read is fine: the kernel keeps the bytes already sent, and the
    // close shows up behind them as the end of input.
    close(peer);
    for (const std::string &line : c.lines)
      EXPECT_EQ(std::string(socket->ReadLine().c_str()), line) << c.sent;
    // An empty string alone could also be an empty line; eof tells the two apart.
    EXPECT_EQ(std::string(socket->ReadLine().c_str()), "");
    EXPECT_TRUE(socket->eof);
    delete socket;
  }
}

TEST(Socket, ReadAfterThePeerClosedReturnsNothingAtOnce) {
  NetContext context;
  LoopbackListener listener;
  PISocket *socket = OpenSocket_E(context.ts(), "127.0.0.1", listener.port(), false, true);
  close(listener.Accept());
  char buffer[10];
  EXPECT_EQ(socket->Read(buffer, sizeof buffer), 0);
  EXPECT_TRUE(socket->eof);
  // eof stands for a close by the peer and finished for a time-out, so only one of them is set
  // here.
  EXPECT_FALSE(socket->finished);
  EXPECT_EQ(socket->ReadAvailable(true), sstring(""));
  delete socket;
}

TEST(Socket, ReadOnASilentConnectionTimesOutAndMarksItFinished) {
  NetContext context;
  LoopbackListener listener;
  PISocket *socket = OpenSocket_E(context.ts(), "127.0.0.1", listener.port(), false, true);
  int peer = listener.Accept();
  // Keeps the test short, since the peer stays connected and sends nothing.
  socket->readTimeoutSeconds = 1;
  EXPECT_EQ(socket->ReadAvailable(false), sstring(""));
  EXPECT_TRUE(socket->finished);
  EXPECT_FALSE(socket->eof);
  // Waiting does not go on after a time-out either.
  socket->finished = false;
  EXPECT_EQ(socket->ReadAvailable(true), sstring(""));
  // The flag was reset above, so it shows that this second call timed out by itself.
  EXPECT_TRUE(socket->finished);
  EXPECT_FALSE(context.ts().errorOccurred);
  close(peer);
  delete socket;
}

TEST(Socket, WriteStringSendsTheTextUpToItsFirstNul) {
  NetContext context;
  LoopbackListener listener;
  PISocket *socket = OpenSocket_E(context.ts(), "127.0.0.1", listener.port(), false, true);
  int peer = listener.Accept();
  socket->WriteDataFully_E(reinterpret_cast<const unsigned char *>("unused"), 0);
  // Five bytes are given but only "ab" goes out. With the empty write before and "ef" after, the
  // peer receives "abef".
  socket->WriteString_E(sstring("ab\0cd", 5));
  socket->WriteString_E("ef");
  EXPECT_FALSE(context.ts().errorOccurred);
  // ReceiveAll() below returns only once this side is closed.
  socket->Close();
  EXPECT_EQ(ReceiveAll(peer), "abef");
  close(peer);
  delete socket;
}

TEST(Socket, WriteToAPeerThatNeverReadsTimesOutWithAnError) {
  NetContext context;
  LoopbackListener listener;
  PISocket *socket = OpenSocket_E(context.ts(), "127.0.0.1", listener.port(), false, true);
  int peer = listener.Accept();
  socket->writeTimeoutSeconds = 1;
  // 64 MiB is meant to exceed what the kernel buffers for a connection, so the write has to wait
  // for a reader and runs into its time limit.
  std::string big(64 * 1024 * 1024, 'x');
  socket->WriteDataFully_E(reinterpret_cast<const unsigned char *>(big.data()), big.size());
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_NE(context.ErrorText().find("Timed out sending data to port"), std::string::npos)
      << context.ErrorText();
  close(peer);
  delete socket;
}

TEST(Socket, WriteToAClosedConnectionIsAnError) {
  NetContext context;
  LoopbackListener listener;
  PISocket *socket = OpenSocket_E(context.ts(), "127.0.0.1", listener.port(), false, true);
  close(listener.Accept());
  // The first write may still be taken by the kernel; later ones fail.
  for (int i = 0; i < 50 && !context.ts().errorOccurred; i++) {
    socket->WriteString_E("data that nobody reads\r\n");
    // Gives the peer's reset time to arrive. The loop lasts about a second at most: 50 rounds of
    // 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_NE(context.ErrorText().find("Unable to send data to port"), std::string::npos)
      << context.ErrorText();
  delete socket;
}

TEST(Socket, SplitHostAndPortUsesTheDefaultWithoutAColon) {
  sstring host;
  unsigned short port;
  SplitHostAndPort("mail.example.org:2525", 25, host, port);
  EXPECT_EQ(host, sstring("mail.example.org"));
  EXPECT_EQ(port, 2525);
  SplitHostAndPort("mail.example.org", 25, host, port);
  EXPECT_EQ(host, sstring("mail.example.org"));
  EXPECT_EQ(port, 25);
  SplitHostAndPort("h:70000", 21, host, port);
  // The number is cut to 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(port, static_cast<unsigned short>(70000));
}
