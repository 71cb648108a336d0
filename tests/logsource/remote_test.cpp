// FTP and HTTP sources against real servers on loopback (pyftpdlib and
// Python's http.server): updates, the password that is never shown, files
// the servers do not have, and transfers that stall.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/thread_struct.h"
#include "log_source_fixture.h"
#include "logsource/http_log_source.h"
#include "net/http_session.h"
#include "net/socket.h"

namespace logsource_test {
namespace {

class RemoteSources : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PYFTPDLIB();
    ASSERT_TRUE(StartFTPServer(ftp, served.path())) << ftp.output();
    ASSERT_TRUE(StartHTTPServer(http, served.path(), httpPort)) << http.output();
  }
  std::string FTP(const std::string &path, const std::string &password = kFTPPassword) {
    return std::string("ftp://") + kFTPUser + ":" + password + "@127.0.0.1:" + std::to_string(ftp.port()) +
           "/" + path;
  }
  std::string HTTP(const std::string &path) {
    return "http://127.0.0.1:" + std::to_string(httpPort) + "/" + path;
  }

  Dir served;
  ServerProcess ftp, http;
  int httpPort = 0;
};

TEST_F(RemoteSources, UpdateAfterAppendingReadsExactlyTheNewLines) {
  struct Case {
    const char *kind;
    bool ftp;
    const char *name;
  } cases[] = {{"FTP", true, "access.log"},
               {"FTP gzip", true, "access.log.gz"},
               {"HTTP", false, "access.log"},
               {"HTTP bzip2", false, "access.log.bz2"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = served.File(c.name);
    std::string text = LogLines(3000);
    auto store = [&] {
      if (std::string(c.name).ends_with(".gz"))
        WriteGzip(path, text);
      else if (std::string(c.name).ends_with(".bz2"))
        WriteBzip2(path, text);
      else
        WriteFile(path, text);
    };
    store();
    SourceContext context;
    context.SetSources(c.ftp ? FTP(c.name) : HTTP(c.name));
    EXPECT_EQ(context.Run(false), text);
    const std::string added = LogLines(5, 3000);
    text += added;
    store();
    context.NewProcess();
    EXPECT_EQ(context.Run(true), added);
    context.NewProcess();
    EXPECT_EQ(context.Run(true), "");
    EXPECT_EQ(context.TakeError(), "");
  }
}

TEST_F(RemoteSources, FTPPasswordAppearsNowhereInTheOutput) {
  WriteFile(served.File("access.log"), LogLines(500));
  WriteGzip(served.File("access.log.gz"), LogLines(500));
  const std::string wrong = "w7rongPass";
  std::string output, errors;
  {
    CapturedOutput captured;
    for (const std::string &line :
         {FTP("access.log"), FTP("access.log.gz"), FTP("*.log"), FTP("access.log", wrong), FTP("*.none")}) {
      SourceContext context;
      context.Set("verbose wbefpidDslagmnNtoh");
      context.SetSources(line);
      context.Run(false);
      errors += ErrorStreamText(context.ts()) + std::string(" ") + context.Param("PARAM1") + " " +
                context.Param("PARAM2") + "\n";
      if (context.ts().errorOccurred) {
        RegisterError(context.ts());
        errors += std::string(context.ts().errorMessage.c_str()) + "\n";
      }
      context.TakeError();
    }
    output = captured.Text();
  }
  EXPECT_NE(output.find("Sent command: USER quarvel"), std::string::npos) << "the trace was on";
  EXPECT_NE(errors.find("530"), std::string::npos) << errors;
  for (const std::string &secret : {std::string(kFTPPassword), wrong}) {
    EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    EXPECT_EQ(errors.find(secret), std::string::npos) << secret;
  }
}

TEST_F(RemoteSources, FTPPatternThatMatchesNothingFailsUnlessEmptySourcesAreAllowed) {
  WriteFile(served.File("access.log"), "x\n");
  SourceContext context;
  context.SetSources(FTP("*.none"));
  context.Run(false);
  EXPECT_EQ(context.TakeError(), "{ERROR_NO_MATCHING_REGEXP_FILES}");
  EXPECT_EQ(context.Param("PARAM2"), "*.none");
  SourceContext allowing;
  allowing.Set("allow_empty_log_source true");
  allowing.SetSources(FTP("*.none"));
  EXPECT_EQ(allowing.Run(false), "");
  EXPECT_EQ(allowing.TakeError(), "");
}

TEST_F(RemoteSources, FTPFileTheServerRefusesIsPassedOver) {
  WriteFile(served.File("a.log"), "a\n");
  ASSERT_EQ(symlink(served.File("nowhere").c_str(), served.File("b.log").c_str()),
            0);  // listed, not readable
  WriteFile(served.File("c.log"), "c\n");
  SourceContext context;
  context.SetSources(FTP("*.log"));
  std::string data = context.Run(false);
  EXPECT_EQ(context.TakeError(), "");
  EXPECT_TRUE(data == "a\nc\n" || data == "c\na\n") << data;
}

TEST_F(RemoteSources, HTTPFileTheServerDoesNotHaveIsAnError) {
  SourceContext context;
  context.SetSources(HTTP("missing.log"));
  context.Run(false);
  EXPECT_NE(context.TakeError().find("No such file /missing.log on HTTP server 127.0.0.1"),
            std::string::npos);
  EXPECT_FALSE(Exists(context.SeenDataFile()));
}

// A web server that answers every request with a body that stops after ten
// of its hundred bytes and then keeps the connection open.
class StallingServer {
 public:
  StallingServer() {
    thread_ = std::thread([this] {
      for (int connection = 0; connection < 2; connection++) {
        int fd = listener_.Accept();
        if (fd < 0) return;
        char request[4096];
        ssize_t got = recv(fd, request, sizeof request, 0);
        (void)got;
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
        ssize_t sent = send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
        (void)sent;
        struct pollfd wait = {fd, POLLIN, 0};
        poll(&wait, 1, connection == 0 ? 0 : 5000);
        close(fd);
      }
    });
  }
  ~StallingServer() { thread_.join(); }
  unsigned short port() const { return listener_.port(); }

 private:
  LoopbackListener listener_;
  std::thread thread_;
};

TEST(RemoteStall, HTTPTransferThatStallsEndsWithAnError) {
  StallingServer server;
  SourceContext context;
  HTTPLogSource source(context.ts(), ("127.0.0.1:" + std::to_string(server.port())).c_str(), "/access.log",
                       false);
  source.Open_E();
  ASSERT_EQ(context.TakeError(), "");
  source.session->socket->readTimeoutSeconds = 1;
  char buffer[1001];
  unsigned long total = 0;
  for (unsigned long n; (n = source.Read_E(buffer, 1000)) > 0;) total += n;
  EXPECT_FALSE(context.TakeError().empty()) << "a stalled transfer is no end of data";
  source.Close();
}

}  // namespace
}  // namespace logsource_test
