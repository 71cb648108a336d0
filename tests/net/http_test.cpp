// The HTTP client against a real HTTP server (python3's http.server) on
// loopback.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "net/http_session.h"
#include "net/net_test_fixture.h"
#include "net/socket.h"

namespace {

// The i / 300 term makes later blocks differ from earlier ones: byte 0 is 5, while byte 10000,
// where the second full read starts, is 144 + 5 + 33 = 182. Blocks written twice or in the wrong
// order therefore show up.
std::string Bytes(size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; i++) bytes += static_cast<char>((i * 73 + 5 + i / 300) & 0xFF);
  return bytes;
}

// One list shared by the whole program, because the progress hook captures nothing and needs a
// fixed place to write to.
std::vector<double> &ProgressPositions() {
  static std::vector<double> positions;
  return positions;
}

struct HTTPServerFixture {
  // Outlives server, which is declared after it and so destroyed first.
  TempDir dir;
  ServerProcess server;
  // Two full reads of 10000 bytes and one of 5000, which the expected progress positions rely on.
  std::string body = Bytes(25000);

  // Writes the body to a file first and hands its path to the script.
  bool Start() {
    WriteWholeFile(dir.File("served"), body);
    return server.Start({kPython, FixtureScript("http_fixture.py"), dir.File("served")}, "PORT ");
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
};

// As a macro it can skip or fail the calling test itself; inside a function the return would leave
// just that function.
#define START_HTTP_SERVER(fixture)                                            \
  if (!ProgramInstalled(kPython)) GTEST_SKIP() << "python3 is not installed"; \
  ASSERT_TRUE(fixture.Start()) << fixture.server.output()

// A context whose progress bar records each position.
struct DownloadContext : NetContext {
  // Empties the shared list, so positions left by an earlier test do not count in this one.
  DownloadContext() {
    ProgressPositions().clear();
    netHooks.DoAdvanceProgressBar_E = [](ThreadStruct &, double position) {
      ProgressPositions().push_back(position);
    };
  }
};

}  // namespace

TEST(HTTPClient, DownloadsAFileWithContentLengthToDisk) {
  HTTPServerFixture fixture;
  START_HTTP_SERVER(fixture);
  DownloadContext context;
  TempDir out;
  HTTPSession session(context.ts(), fixture.host().c_str());
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  session.DownloadFileToDisk_E(context.ts(), "/file.bin", out.File("copy").c_str());
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  EXPECT_EQ(ReadWholeFile(out.File("copy")), fixture.body);
  // The copy is the sole file in the directory, so no temporary file is left beside it.
  EXPECT_EQ(FilesIn(out.path()), 1);
  // Reads of at most 10000 bytes, the progress bar at the running total.
  EXPECT_EQ(ProgressPositions(), (std::vector<double>{10000, 20000, 25000}));
  // The body ended at its length: no read waited for more.
  EXPECT_FALSE(session.socket->finished);
  session.Close();
}

TEST(HTTPClient, ReadsTheBodyInPiecesAndThenEnds) {
  HTTPServerFixture fixture;
  START_HTTP_SERVER(fixture);
  NetContext context;
  HTTPSession session(context.ts(), fixture.host().c_str());
  session.OpenFile_E("/file.bin");
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  EXPECT_FALSE(session.notFound);
  // Known as soon as OpenFile_E returns, before any of the body has been read.
  EXPECT_EQ(session.contentLength, 25000);
  std::string body;
  char buffer[10000];
  // A count of zero ends the loop. It does not say why, so the error flag is checked afterwards.
  unsigned long n;
  while ((n = session.ReadFromOpenFile_E(buffer, sizeof buffer)) > 0) body.append(buffer, n);
  EXPECT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  EXPECT_EQ(body, fixture.body);
  // The same connection serves the next request.
  session.OpenFile_E("/echo-host");
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  n = session.ReadFromOpenFile_E(buffer, sizeof buffer);
  // The Host header carries the host name alone.
  EXPECT_EQ(std::string(buffer, n), "127.0.0.1");
  session.Close();
}

TEST(HTTPClient, HeaderNamesMatchWithoutRegardToCase) {
  HTTPServerFixture fixture;
  START_HTTP_SERVER(fixture);
  DownloadContext context;
  TempDir out;
  HTTPSession session(context.ts(), fixture.host().c_str());
  // If the length header were not recognised, the download would fail as it does for "/nolength",
  // so a full copy shows that the name matched.
  session.DownloadFileToDisk_E(context.ts(), "/lower", out.File("copy").c_str());
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  EXPECT_EQ(ReadWholeFile(out.File("copy")), fixture.body);
}

TEST(HTTPClient, ZeroLengthBodyGivesAnEmptyFile) {
  HTTPServerFixture fixture;
  START_HTTP_SERVER(fixture);
  DownloadContext context;
  TempDir out;
  HTTPSession session(context.ts(), fixture.host().c_str());
  session.DownloadFileToDisk_E(context.ts(), "/empty", out.File("copy").c_str());
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  EXPECT_EQ(ReadWholeFile(out.File("copy")), "");
  // The file must be created even though there is no body byte to write.
  EXPECT_EQ(FilesIn(out.path()), 1);
}

TEST(HTTPClient, StatusIsTheNumberInTheStatusLine) {
  HTTPServerFixture fixture;
  START_HTTP_SERVER(fixture);
  DownloadContext context;
  TempDir out;
  HTTPSession session(context.ts(), fixture.host().c_str());
  // Opening a missing file is not an error in itself: the session records the status and sets
  // notFound, and the caller decides. DownloadFileToDisk_E below turns the same answer into an
  // error.
  session.OpenFile_E("/missing");
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  EXPECT_TRUE(session.notFound);
  EXPECT_EQ(session.statusCode, 404);

  HTTPSession second(context.ts(), fixture.host().c_str());
  second.DownloadFileToDisk_E(context.ts(), "/missing", out.File("copy").c_str());
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(context.ErrorText(), "No such file /missing on HTTP server 127.0.0.1\n");
  // The target is not created when the server has no such file.
  EXPECT_EQ(FilesIn(out.path()), 0);
}

TEST(HTTPClient, ResponseWithoutContentLengthIsRefused) {
  HTTPServerFixture fixture;
  START_HTTP_SERVER(fixture);
  DownloadContext context;
  TempDir out;
  HTTPSession session(context.ts(), fixture.host().c_str());
  // Without a length, the end of the body could not be told from a broken connection, so the
  // download stops with an error and writes no file.
  session.DownloadFileToDisk_E(context.ts(), "/nolength", out.File("copy").c_str());
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(context.ErrorText(), "No Content-Length in response from HTTP server");
  EXPECT_EQ(FilesIn(out.path()), 0);
}

TEST(HTTPClient, BodyCutShortIsAnErrorAndLeavesNoFile) {
  HTTPServerFixture fixture;
  START_HTTP_SERVER(fixture);
  DownloadContext context;
  TempDir out;
  // Earlier content at the target tells an untouched file from an overwritten one: a download
  // written straight into it would leave the 10 bytes that arrived.
  WriteWholeFile(out.File("copy"), "the old file");
  HTTPSession session(context.ts(), fixture.host().c_str());
  session.DownloadFileToDisk_E(context.ts(), "/short", out.File("copy").c_str());
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(context.ErrorText(), "The HTTP server 127.0.0.1 closed the connection after 10 of 1000 bytes");
  // The old file is kept and no partial copy is left.
  EXPECT_EQ(ReadWholeFile(out.File("copy")), "the old file");
  EXPECT_EQ(FilesIn(out.path()), 1);
}

TEST(HTTPClient, PathWithALineBreakIsRefusedBeforeItIsSent) {
  HTTPServerFixture fixture;
  START_HTTP_SERVER(fixture);
  NetContext context;
  HTTPSession session(context.ts(), fixture.host().c_str());
  // The first line break would end the request line and the blank line would end the headers, so
  // the rest would reach the server as a second request.
  session.OpenFile_E("/file.bin HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /");
  EXPECT_TRUE(context.ts().errorOccurred);
}

TEST(HTTPClient, ServerThatIsNotThereIsAConnectError) {
  unsigned short port;
  {
    LoopbackListener closed;
    // The port is read while the listener holds it and used after the block has released it.
    port = closed.port();
  }
  NetContext context;
  HTTPSession session(context.ts(), ("127.0.0.1:" + std::to_string(port)).c_str());
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(context.ErrorText(),
            "Unable to open connection on port " + std::to_string(port) + " of hostname 127.0.0.1");
  // Also set when no connection was made, so notFound alone does not mean that the server answered
  // 404.
  EXPECT_TRUE(session.notFound);
}

// --- Servers that do not play fair.  Each must be refused within seconds,
// not after minutes of reading byte by byte.

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, which does not jump when the system time is changed.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sends the bytes again and again until the client is gone or the test ends.
HostilePeer::Script Endless(std::string head, std::string filler) {
  // Captures copies, because the script runs after Endless has returned and its parameters are
  // gone.
  return [head, filler](int fd, const std::atomic<bool> &stop) {
    HostilePeer::ReadRequestHead(fd);
    if (!HostilePeer::Send(fd, head)) return;
    // Send returns false once the client is gone; stop ends the loop if the client stays.
    while (!stop && HostilePeer::Send(fd, filler)) {
    }
  };
}

}  // namespace

TEST(HTTPClient, HostileServersAreRefusedWithinTheirBounds) {
  // The first three cases pass the 65536-byte limit in different ways. The status line needs eight
  // fillers (13 + 8 * 8192 = 65549), while the short headers of 16 bytes need 4095 lines (17 +
  // 4095 * 16 = 65537), so the limit must cover the whole head and not just one line.
  struct Case {
    const char *name;
    HostilePeer::Script script;
    std::string error;  // the start of the error text
  } cases[] = {
      {"an endless status line", Endless("HTTP/1.1 200 ", std::string(8192, 'A')),
       "The response head from HTTP server 127.0.0.1 is longer than 65536 bytes"},
      {"one endless header", Endless("HTTP/1.1 200 OK\r\nX-Padding: ", std::string(8192, 'B')),
       "The response head from HTTP server 127.0.0.1 is longer than 65536 bytes"},
      {"endless short headers", Endless("HTTP/1.1 200 OK\r\n", "X-Many: header\r\n"),
       "The response head from HTTP server 127.0.0.1 is longer than 65536 bytes"},
      {"a status line that trickles",
       [](int fd, const std::atomic<bool> &stop) {
         // One byte every 100 ms keeps each read well within its 1-second limit, and about 20
         // bytes in 2 seconds is far below the size limit. Only a deadline for the head as a whole
         // can end this case.
         HostilePeer::ReadRequestHead(fd);
         while (!stop && HostilePeer::Send(fd, "x")) usleep(100000);
       },
       "The HTTP server 127.0.0.1 did not send its response head within 2 seconds"},
      {"a body that stops arriving",
       [](int fd, const std::atomic<bool> &stop) {
         HostilePeer::ReadRequestHead(fd);
         // The head is complete and valid, so the head deadline no longer applies; the silence
         // after 10 body bytes must run into the read timeout.
         HostilePeer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
         while (!stop) usleep(20000);
       },
       "The HTTP server 127.0.0.1 sent nothing for 1 seconds after 10 of 1000 bytes"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostilePeer server(c.script);
    NetContext context;
    TempDir out;
    HTTPSession session(context.ts(), server.address().c_str());
    ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
    // Both limits are shortened after connecting and before the request, so that the slow cases
    // finish within the 5 seconds allowed below. The seconds in the expected error texts are these
    // values.
    session.headTimeoutSeconds = 2;
    session.socket->readTimeoutSeconds = 1;
    Clock::time_point start = Clock::now();
    session.DownloadFileToDisk_E(context.ts(), "/file.bin", out.File("copy").c_str());
    EXPECT_LT(SecondsSince(start), 5.0);
    ASSERT_TRUE(context.ts().errorOccurred);
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix and the message may go on after it.
    EXPECT_EQ(context.ErrorText().rfind(c.error, 0), 0u) << context.ErrorText();
    EXPECT_EQ(FilesIn(out.path()), 0);
    session.Close();
  }
}

// The head is read in blocks, so body bytes that came with it are not lost.
TEST(HTTPClient, BodyBytesThatArriveWithTheHeadBelongToTheBody) {
  HostilePeer server([](int fd, const std::atomic<bool> &) {
    HostilePeer::ReadRequestHead(fd);
    // Head and body go out in one call, so the client may receive both in a single read. The
    // length 11 is exactly "hello world".
    HostilePeer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world");
    // Keeps the script running for 200 ms after sending, so the client has time to read before the
    // peer finishes.
    usleep(200000);
  });
  DownloadContext context;
  TempDir out;
  HTTPSession session(context.ts(), server.address().c_str());
  session.DownloadFileToDisk_E(context.ts(), "/x", out.File("copy").c_str());
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  // Bytes read past the blank line must be handed out first: if they were dropped, the client
  // would wait for 11 bytes that had already come.
  EXPECT_EQ(ReadWholeFile(out.File("copy")), "hello world");
}
