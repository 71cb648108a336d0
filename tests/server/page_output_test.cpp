// Page output: where the text of a page goes and the head it gets in each
// setting (command line, CGI, the built-in server, a captured page).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/language_variables.h"
#include "core/smalloc.h"
#include "net/socket.h"
#include "server/add_to_cgi.h"
#include "server/multipart.h"
#include "server/page_buffer.h"
#include "server_fixture.h"

namespace {

using server_test::ServerContext;

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// A page written on a connection of the built-in server; the other end of
// the connection is read back.
class ServerPage {
 public:
  // Both ends of the pair live in this process: the page is written to fds_[0] and read back from
  // fds_[1]. With cgiRequest alone a page would get the CGI head; webServerMode is what adds the
  // status line.
  explicit ServerPage(ServerContext &context) : context_(context) {
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
    connection_ = new UnixSocket(context.ts(), fds_[0]);
    context.ts().connection = connection_;
    context.globals().cgiRequest = true;
    context.globals().webServerMode = true;
  }
  // The thread's pointer is cleared before the connection goes, so nothing is left pointing at it.
  // Only the reading end is closed here, since fds_[0] was handed to the UnixSocket.
  ~ServerPage() {
    context_.ts().connection = nullptr;
    delete connection_;
    close(fds_[1]);
  }
  UnixSocket &connection() { return *connection_; }
  // The connection stays open after a page, so there is no end of file to wait for: 100 ms without
  // data count as the end, and a plain read would block. Reading starts only after the page is
  // written, so a test page has to fit into the socket's buffer.
  std::string Received() {
    std::string text;
    char buffer[4096];
    struct pollfd wanted = {fds_[1], POLLIN, 0};
    while (poll(&wanted, 1, 100) > 0) {
      ssize_t n = read(fds_[1], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  // The destructor still uses the context, so a test must declare the context before the page.
  ServerContext &context_;
  int fds_[2];
  UnixSocket *connection_;
};

// This is the full course of a page: start, add, close, send. The length -1 stands for unknown,
// and the heads expected from it have no Content-length line.
void WritePage(ThreadStruct &ts, const char *type = "text/html", const char *text = "<p>page</p>") {
  StartCGIPage_E(ts, "200 OK", type, -1, false, true);
  AddToCGIPage_E(ts, text);
  CloseCGIPage_E(ts);
  SendCGIPage_E(ts, false);
  EXPECT_FALSE(ts.errorOccurred);
}

// Neither cgiRequest nor webServerMode is set here, which is what makes it a command-line page.
TEST(PageOutput, CommandLinePageGoesToStandardOutputWithoutAHead) {
  ServerContext context;
  testing::internal::CaptureStdout();
  WritePage(context.ts());
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "<p>page</p>");
}

// In CGI the web server in front writes the status line, so the head starts with the response
// headers. They are copied as they are and must bring their own line ends.
TEST(PageOutput, CGIHeadHasNoStatusLineAndCarriesTheResponseHeaders) {
  ServerContext context;
  context.globals().cgiRequest = true;
  context.ts().responseHeaders = "Set-Cookie: a=1\r\n";
  testing::internal::CaptureStdout();
  WritePage(context.ts());
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Set-Cookie: a=1\r\nContent-type: text/html; charset=UTF-8\r\n\r\n<p>page</p>");
}

// The length passed is 11, the size of "<p>page</p>", and it must come back as Content-length. An
// HTTP/1.0 reply gets no connection lines at all, while HTTP/1.1 states whether the connection is
// kept or closed.
TEST(PageOutput, ServerHeadFollowsTheConnection) {
  struct Case {
    const char *name;
    bool http11, close;
    const char *statusLine;
    const char *connectionLines;
  } cases[] = {
      {"HTTP/1.0", false, false, "HTTP/1.0 200 OK\r\n", ""},
      {"HTTP/1.1 kept", true, false, "HTTP/1.1 200 OK\r\n",
       "Keep-Alive: timeout=60, max=100\r\nConnection: Keep-Alive\r\n"},
      {"HTTP/1.1 closed", true, true, "HTTP/1.1 200 OK\r\n", "Connection: close\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServerContext context;
    ServerPage page(context);
    // Both flags shape the head, so they are set before the page is started.
    page.connection().http11 = c.http11;
    page.connection().closeAfterReply = c.close;
    StartCGIPage_E(context.ts(), "200 OK", "text/html", 11, false, true);
    AddToCGIPage_E(context.ts(), "<p>page</p>");
    SendCGIPage_E(context.ts(), false);
    std::string text = page.Received();
    EXPECT_TRUE(text.starts_with(c.statusLine)) << text;
    // Date and server version change, so only the text around them is compared.
    EXPECT_TRUE(Contains(text, "\r\nDate: ") && Contains(text, " GMT\r\nServer: Quarvel/")) << text;
    // The connection lines must be followed directly by Content-length. With no connection lines,
    // this still requires Content-length to begin a line.
    EXPECT_TRUE(Contains(text, std::string("\r\n") + c.connectionLines + "Content-length: 11\r\n")) << text;
    EXPECT_EQ(Contains(text, "Connection"), c.http11) << text;
    EXPECT_TRUE(text.ends_with("\r\nContent-type: text/html; charset=UTF-8\r\n\r\n<p>page</p>")) << text;
  }
}

// The CSV page gets neither charset nor language, the HTML page both, and the picture the language
// only. The charset that is set replaces the default UTF-8. Each of the three pages has its own
// head, so sending one lets the next start afresh on the same thread.
TEST(PageOutput, TablesAndPicturesGetNoCharset) {
  ServerContext context;
  SetLanguageModuleLocalVariable_E(context.ts(), "CONTENT_TYPE_CHARSET", "utf-8");
  SetLanguageModuleLocalVariable_E(context.ts(), "CONTENT_LANGUAGE", "de");
  context.globals().cgiRequest = true;
  testing::internal::CaptureStdout();
  WritePage(context.ts(), "text/csv", "a,b\n");
  WritePage(context.ts(), "text/html", "<p>");
  WritePage(context.ts(), "image/gif", "GIF");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Content-type: text/csv\r\n\r\na,b\n"
            "Content-type: text/html; charset=utf-8\r\nContent-language: de\r\n\r\n<p>"
            "Content-type: image/gif\r\nContent-language: de\r\n\r\nGIF");
}

// The connection and both server flags are in place, yet the page buffer takes precedence: it
// holds the bare text and nothing reaches the socket.
TEST(PageOutput, CapturedPageGetsNoHeadEvenInTheServer) {
  ServerContext context;
  ServerPage page(context);
  context.globals().pageBuffer = new PageBuffer(context.ts(), 100);
  WritePage(context.ts());
  EXPECT_STREQ(context.globals().pageBuffer->GetString(), "<p>page</p>");
  delete context.globals().pageBuffer;
  context.globals().pageBuffer = nullptr;
  EXPECT_EQ(page.Received(), "");
}

// Starting again before the page is sent must not repeat the head, and an empty piece adds nothing
// to the body.
TEST(PageOutput, PageStartedTwiceGetsOneHead) {
  ServerContext context;
  context.globals().cgiRequest = true;
  testing::internal::CaptureStdout();
  StartCGIPage_E(context.ts());
  StartCGIPage_E(context.ts());
  AddToCGIPage_E(context.ts(), "");
  AddToCGIPage_E(context.ts(), "x");
  SendCGIPage_E(context.ts(), false);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Content-type: text/html; charset=UTF-8\r\n\r\nx");
}

// The buffer starts at 100, so "a" fits, but the 200 characters need it to grow, and that
// allocation is made to fail. "c" would still fit, but adding it would leave a gap in the page
// that nobody sees.
TEST(PageOutput, PiecesAfterAFailedOneAreNotAdded) {
  ServerContext context;
  auto *buffer = new PageBuffer(context.ts(), 100);
  context.globals().pageBuffer = buffer;
  std::string large(200, 'b');
  SetAllocationFailureAfter(0);
  AddToCGIPage_E(context.ts(), "a", large.c_str(), "c");
  // Allocation is put back to normal before the checks, so they do not run under the forced
  // failure.
  SetAllocationFailureAfter(-1);
  EXPECT_TRUE(context.ts().errorOccurred);
  EXPECT_STREQ(buffer->GetString(), "a");
  context.globals().pageBuffer = nullptr;
  delete buffer;
}

// A NUL character is not added, as it would cut the text short for readers of the C string. The
// 150 characters outgrow the initial 100 and must survive the move. The later 1000 cannot be
// added, and the text and its length of 150 must be the same as before the attempt.
TEST(PageBuffer, GrowsAndKeepsItsTextWhenGrowingFails) {
  ServerContext context;
  PageBuffer buffer(context.ts(), 100);
  EXPECT_STREQ(buffer.GetString(), "");
  buffer.AddCharacter_E('\0');
  buffer.AddString_E("");
  EXPECT_STREQ(buffer.GetString(), "");
  std::string text(150, 'x');
  buffer.AddString_E(text.c_str());
  EXPECT_EQ(std::string(buffer.GetString()), text);
  SetAllocationFailureAfter(0);
  std::string more(1000, 'y');
  buffer.AddString_E(more.c_str());
  SetAllocationFailureAfter(-1);
  EXPECT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(std::string(buffer.GetString()), text);
  EXPECT_EQ(buffer.Length(), 150u);
}

}  // namespace
