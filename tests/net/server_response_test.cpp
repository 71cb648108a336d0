/*
 * Checks how GetResponseFromServer_E cuts a byte stream into server replies and compares them with
 * the expected codes. A ScriptedPeer plays the server over a real loopback connection, and Reply()
 * asks for one reply from its socket. The outcome shows in three places: the returned text, the
 * error state of the context, and the socket's failed flag and pendingResponse. The last two tests
 * instead keep a server sending from another thread, to reach the limits on a reply's size and
 * duration.
 */
#include "net/server_response.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "net/net_test_fixture.h"
#include "net/socket.h"

namespace {

// A connection whose peer sends the given pieces, each as one send, with a
// pause between them so that they arrive in separate reads; then closes
// (unless keepOpen).
class ScriptedPeer {
 public:
  ScriptedPeer(NetContext &context, const std::vector<std::string> &pieces, bool keepOpen = false) {
    // Connecting before Accept() works on one thread because the listener is already listening.
    socket = OpenSocket_E(context.ts(), "127.0.0.1", listener.port(), false, true);
    peer = listener.Accept();
    for (size_t i = 0; i < pieces.size(); i++) {
      if (i > 0) usleep(100000);
      // Sending is finished before the constructor returns and before the test reads, so the
      // pieces must be small enough for the socket buffers; otherwise this call would block.
      send(peer, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
    }
    if (!keepOpen) {
      close(peer);
      peer = -1;
    }
  }
  ~ScriptedPeer() {
    if (peer >= 0) close(peer);
    // The socket from OpenSocket_E is owned by this peer, so tests using it must not delete it
    // themselves.
    delete socket;
  }
  LoopbackListener listener;
  PISocket *socket = nullptr;
  int peer = -1;
};

// e1 to e3 are the accepted beginnings of a reply, with null for those not needed. A shorter one
// accepts a whole class: "1" matches "150 Opening".
std::string Reply(NetContext &context, PISocket *socket, bool report, const char *e1,
                  const char *e2 = nullptr, const char *e3 = nullptr) {
  return GetResponseFromServer_E(context.ts(), socket, "FTP", report, e1, e2, e3).c_str();
}

}  // namespace

TEST(ServerReplies, SingleLineReplyIsReturnedWhole) {
  NetContext context;
  ScriptedPeer peer(context, {"220 Ready\r\n"});
  EXPECT_EQ(Reply(context, peer.socket, true, "220"), "220 Ready\r\n");
  EXPECT_EQ(std::string(peer.socket->pendingResponse.c_str()), "");
  EXPECT_FALSE(context.ts().errorOccurred);
}

TEST(ServerReplies, MultiLineReplyInTwoReadsIsOneReply) {
  NetContext context;
  // "220-" opens a multi-line reply, and the line with the same code and a space ends it.
  ScriptedPeer peer(context, {"220-Welcome\r\n", "220 Ready\r\n"});
  EXPECT_EQ(Reply(context, peer.socket, true, "220"), "220-Welcome\r\n220 Ready\r\n");
}

TEST(ServerReplies, ReplyCutAcrossReadsIsJoined) {
  NetContext context;
  ScriptedPeer peer(context, {"22", "0 Rea", "dy\r\n"});
  EXPECT_EQ(Reply(context, peer.socket, true, "220"), "220 Ready\r\n");
}

TEST(ServerReplies, ContinuationLinesThatDoNotBeginWithDigitsBelongToTheReply) {
  NetContext context;
  ScriptedPeer peer(context,
                    {"214-The commands are:\r\n USER PASS\r\n 230 looks like a code\r\n214 End\r\n"});
  // " 230 looks like a code" begins with a space, so it neither ends the reply nor counts as
  // another one.
  EXPECT_EQ(Reply(context, peer.socket, true, "214"),
            "214-The commands are:\r\n USER PASS\r\n 230 looks like a code\r\n214 End\r\n");
}

TEST(ServerReplies, AFollowingReplyInTheSameReadIsKeptForTheNextCall) {
  NetContext context;
  ScriptedPeer peer(context, {"220-Welcome\r\n220 Ready\r\n331 More\r\n"});
  EXPECT_EQ(Reply(context, peer.socket, true, "220"), "220-Welcome\r\n220 Ready\r\n");
  // What follows the finished reply waits in pendingResponse, and the next call takes it from
  // there.
  EXPECT_EQ(std::string(peer.socket->pendingResponse.c_str()), "331 More\r\n");
  EXPECT_EQ(Reply(context, peer.socket, true, "331"), "331 More\r\n");
  EXPECT_FALSE(context.ts().errorOccurred);
}

TEST(ServerReplies, KeptReplyIsTestedToo) {
  NetContext context;
  ScriptedPeer peer(context, {"150 Opening\r\n226 Done\r\n"});
  EXPECT_EQ(Reply(context, peer.socket, true, "1"), "150 Opening\r\n");
  EXPECT_EQ(Reply(context, peer.socket, true, "2"), "226 Done\r\n");

  NetContext other;
  ScriptedPeer second(other, {"150 Opening\r\n550 Failed\r\n"});
  EXPECT_EQ(Reply(other, second.socket, true, "1"), "150 Opening\r\n");
  // The kept "550" reply does not begin with "2", so it is refused just like one fresh from the
  // connection.
  EXPECT_EQ(Reply(other, second.socket, true, "2"), "");
  EXPECT_TRUE(other.ts().errorOccurred);
}

TEST(ServerReplies, WrongReplyIsAnErrorWithTheServerKindAndTheText) {
  NetContext context;
  ScriptedPeer peer(context, {"530 Login incorrect\r\n"});
  EXPECT_EQ(Reply(context, peer.socket, true, "230"), "");
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(context.ErrorText(), "{ERROR_UNEXPECTED_SERVER_RESPONSE}");
  EXPECT_EQ(context.Param("PARAM1"), "FTP");
  // The refused text is reported whole, including its line end.
  EXPECT_EQ(context.Param("PARAM2"), "530 Login incorrect\r\n");
  EXPECT_TRUE(peer.socket->failed);
}

TEST(ServerReplies, WrongReplyWithoutReportingOnlyMarksTheSocket) {
  NetContext context;
  ScriptedPeer peer(context, {"530 Login incorrect\r\n"});
  EXPECT_EQ(Reply(context, peer.socket, false, "230", "231", "232"), "");
  EXPECT_FALSE(context.ts().errorOccurred);
  EXPECT_TRUE(peer.socket->failed);
}

TEST(ServerReplies, ClosedConnectionGivesAnEmptyReplyWithoutError) {
  NetContext context;
  // No pieces are sent, so the first thing the client meets is the end of the connection. That
  // gives "" without an error, and a caller that expects a reply has to check for the empty text.
  ScriptedPeer peer(context, {});
  EXPECT_EQ(Reply(context, peer.socket, true, "220"), "");
  EXPECT_FALSE(context.ts().errorOccurred);
}

TEST(ServerReplies, PartialReplyBeforeTheCloseIsTested) {
  NetContext context;
  // The close ends the reply without a line end. The text received so far is still compared, and
  // "530" is not "230".
  ScriptedPeer peer(context, {"530 Lo"});
  EXPECT_EQ(Reply(context, peer.socket, true, "230"), "");
  EXPECT_TRUE(context.ts().errorOccurred);
}

TEST(ServerReplies, EndlessReplyWithoutLineEndIsRefused) {
  NetContext context;
  LoopbackListener listener;
  PISocket *socket = OpenSocket_E(context.ts(), "127.0.0.1", listener.port(), false, true);
  int peer = listener.Accept();
  // 40 blocks of 65536 bytes are about 2.6 million bytes, more than should be sent before anyone
  // reads, hence the thread. The "220 " at the start matches the expected code, so the refusal
  // must come from the missing line end.
  std::thread writer([peer] {
    std::string junk(65536, 'x');
    junk.replace(0, 4, "220 ");
    for (int i = 0; i < 40; i++)
      if (send(peer, junk.data(), junk.size(), MSG_NOSIGNAL) <= 0) break;
  });
  EXPECT_EQ(std::string(GetResponseFromServer_E(context.ts(), socket, "SMTP", true, "220").c_str()), "");
  EXPECT_TRUE(context.ts().errorOccurred);
  EXPECT_TRUE(socket->failed);
  // Shutting the connection down releases a send that is still blocked, so it must come before the
  // join. The descriptor is closed after the join because the writer uses it until then.
  shutdown(peer, SHUT_RDWR);
  writer.join();
  close(peer);
  delete socket;
}

// A server that trickles its reply, one byte at a time, could keep a
// session waiting for ever; the whole reply must come within the read
// time-out.
TEST(ServerReplies, ReplyThatTricklesIsCutOffAtTheReadTimeOut) {
  // A byte every 0.1 seconds keeps single reads well below the 1-second time-out, so a limit
  // applied to each read separately would never be reached.
  HostilePeer server([](int fd, const std::atomic<bool> &stop) {
    HostilePeer::Send(fd, "220-");
    while (!stop && HostilePeer::Send(fd, "x")) usleep(100000);
  });
  NetContext context;
  PISocket *socket = OpenSocket_E(context.ts(), "127.0.0.1", server.port(), false, true);
  socket->readTimeoutSeconds = 1;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(std::string(GetResponseFromServer_E(context.ts(), socket, "SMTP", true, "220").c_str()), "");
  // The margin above 1 second allows for a slow machine while still showing that the wait is
  // bounded.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
  EXPECT_TRUE(socket->failed);
  EXPECT_EQ(context.Param("PARAM1"), "SMTP");
  // PARAM2 is the time-out in seconds, as set on the socket above.
  EXPECT_EQ(context.Param("PARAM2"), "1");
  EXPECT_EQ(context.ErrorText(), "{ERROR_SERVER_REPLY_TIMED_OUT}");
  delete socket;
}
