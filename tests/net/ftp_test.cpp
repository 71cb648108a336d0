// The FTP client against a real FTP server (pyftpdlib) on loopback.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "net/ftp_session.h"
#include "net/net_test_fixture.h"
#include "net/socket.h"

namespace {

// The i / 7 term shifts the pattern as it goes on, so it does not simply repeat every 256 bytes.
// With seed 3, byte 0 is 3 but byte 256 is 3 + 36 = 39, and a lost or swapped block changes the
// content.
std::string Bytes(size_t n, unsigned seed) {
  std::string bytes;
  for (size_t i = 0; i < n; i++) bytes += static_cast<char>((i * 131 + seed + i / 7) & 0xFF);
  return bytes;
}

// A served directory: two logs at the top, one in "logs", and "empty".
struct FTPServerFixture {
  // Declared before server, so it is destroyed after it and the directory outlives the process
  // that serves it.
  TempDir root;
  ServerProcess server;
  // Larger than the 4096-byte buffer in Download: 17 full buffers hold 69632 bytes, so at least 18
  // reads are needed.
  std::string accessLog = Bytes(70000, 3);
  std::string secondLog = "line one\nline two\n";
  std::string innerLog = Bytes(5000, 9);

  // Fills the directory before the server starts. A masquerade address is passed to the script as
  // an extra argument; with null the argument is left out.
  bool Start(const char *masquerade = nullptr) {
    WriteWholeFile(root.File("access.log"), accessLog);
    WriteWholeFile(root.File("second.log"), secondLog);
    // The directory must exist before inner.log can be written into it.
    mkdir(root.File("logs").c_str(), 0755);
    mkdir(root.File("empty").c_str(), 0755);
    WriteWholeFile(root.File("logs/inner.log"), innerLog);
    std::vector<std::string> argv = {kPython, FixtureScript("ftp_fixture.py"), root.path()};
    if (masquerade) argv.push_back(masquerade);
    return server.Start(argv, "PORT ");
  }
  // Meaningful once Start has succeeded, since the port belongs to the running server.
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
};

// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in: here that has to be the test itself. Without extra arguments Start gets its default,
// null.
#define START_FTP_SERVER(fixture, ...)                                                     \
  if (!PythonHasModule("pyftpdlib")) GTEST_SKIP() << "python3-pyftpdlib is not installed"; \
  ASSERT_TRUE(fixture.Start(__VA_ARGS__)) << fixture.server.output()

// Fetches one file over an open session and returns its content. Failures come back as short marks
// in parentheses, which match no served file, so a caller needs just one comparison. On success
// the file is closed, and the session can take the next command.
std::string Download(NetContext &context, FTPSession &session, const char *name) {
  session.OpenFile_E(name);
  // Two separate signs of failure: errorOccurred is a real error, while retrieveFailed means that
  // the server refused the file and the session goes on.
  if (context.ts().errorOccurred || session.retrieveFailed) return "(not opened)";
  std::string content;
  char buffer[4096];
  // The bound ends the loop even if reads keep returning data; at 4096 bytes a round it allows
  // about 400 MB.
  for (int i = 0; i < 100000; i++) {
    unsigned long n = session.ReadFromOpenFile_E(buffer, sizeof buffer);
    // Tested before the count, so that a failed read is not taken for the end of the file.
    if (context.ts().errorOccurred) return "(error)";
    if (n == 0) break;
    content.append(buffer, n);
  }
  session.CloseFile_E();
  if (context.ts().errorOccurred) return "(error on close)";
  return content;
}

// Sorts the names, so that the tests do not depend on the order in which the server lists them.
std::vector<std::string> Names(const std::vector<sstring> &names) {
  std::vector<std::string> out;
  for (const sstring &n : names) out.push_back(n.c_str());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(FTPClient, ListsADirectoryAndDownloadsItsFiles) {
  FTPServerFixture fixture;
  START_FTP_SERVER(fixture);
  NetContext context;
  // The constructor already connects and logs in, and it reports failure through the context's
  // error flag, which has to be checked before the session is used.
  FTPSession session(context.ts(), fixture.host().c_str(), "quarvel", "s3cret");
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  // The port is split off the "host:port" text.
  EXPECT_EQ(session.hostname, sstring("127.0.0.1"));

  std::vector<sstring> names;
  session.GetFileList_E(names);
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  // Subdirectories are listed by name along with the files.
  EXPECT_EQ(Names(names), (std::vector<std::string>{"access.log", "empty", "logs", "second.log"}));

  EXPECT_EQ(Download(context, session, "access.log"), fixture.accessLog);
  EXPECT_EQ(Download(context, session, "second.log"), fixture.secondLog);

  session.ChangeToDirectory_E("logs");
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  // Drops the first listing, so the next comparison sees the names from "logs" alone.
  names.clear();
  session.GetFileList_E(names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"inner.log"}));
  EXPECT_EQ(Download(context, session, "inner.log"), fixture.innerLog);

  // Changing to the same relative directory again works through the root.
  session.ChangeToDirectory_E("logs");
  EXPECT_FALSE(context.ts().errorOccurred) << context.ErrorText();

  session.Close(true);
  EXPECT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  // The socket object outlives Close and can still be asked for its state.
  EXPECT_FALSE(session.controlSocket->open);
}

TEST(FTPClient, EmptyDirectoryGivesNoNames) {
  FTPServerFixture fixture;
  START_FTP_SERVER(fixture);
  NetContext context;
  FTPSession session(context.ts(), fixture.host().c_str(), "anonymous", "quarvel@");
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  session.ChangeToDirectory_E("empty");
  std::vector<sstring> names;
  session.GetFileList_E(names);
  EXPECT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  // An empty listing is a valid result, not an error.
  EXPECT_TRUE(names.empty());
  session.Close(true);
}

TEST(FTPClient, PassiveDataGoesToTheControlPeerWhateverTheReplyNames) {
  FTPServerFixture fixture;
  // The server's passive replies name another loopback address, where
  // nothing listens.
  START_FTP_SERVER(fixture, "127.0.0.99");
  NetContext context;
  FTPSession session(context.ts(), fixture.host().c_str(), "quarvel", "s3cret");
  ASSERT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  EXPECT_EQ(Download(context, session, "second.log"), fixture.secondLog);
  // The data socket keeps its host name after the transfer, so the address really used can be read
  // here.
  EXPECT_EQ(session.dataSocket->hostname, sstring("127.0.0.1"));
  session.Close(true);
}

TEST(FTPClient, FileTheServerRefusesIsSkippedWithoutError) {
  FTPServerFixture fixture;
  START_FTP_SERVER(fixture);
  NetContext context;
  FTPSession session(context.ts(), fixture.host().c_str(), "quarvel", "s3cret");
  session.OpenFile_E("no-such.log");
  EXPECT_FALSE(context.ts().errorOccurred) << context.ErrorText();
  // The next successful open must clear this flag, because Download returns "(not opened)" while
  // it is set.
  EXPECT_TRUE(session.retrieveFailed);
  // The session goes on.
  EXPECT_EQ(Download(context, session, "second.log"), fixture.secondLog);
  session.Close(true);
}

TEST(FTPClient, WrongPasswordIsAnUnexpectedReply) {
  FTPServerFixture fixture;
  START_FTP_SERVER(fixture);
  NetContext context;
  FTPSession session(context.ts(), fixture.host().c_str(), "quarvel", "wrong");
  ASSERT_TRUE(context.ts().errorOccurred);
  // The error text is a dictionary key in braces; the details are kept apart as parameters.
  EXPECT_EQ(context.ErrorText(), "{ERROR_UNEXPECTED_SERVER_RESPONSE}");
  EXPECT_EQ(context.Param("PARAM1"), "FTP");
  // 530 is the FTP reply code for a failed login. Only the code is compared, as the wording after
  // it is the server's own.
  EXPECT_EQ(context.Param("PARAM2").substr(0, 3), "530");
}

TEST(FTPClient, PasswordNeverAppearsInTheTrace) {
  FTPServerFixture fixture;
  START_FTP_SERVER(fixture);
  NetContext context;
  // Must be set before the session is built, since the constructor sends USER and PASS.
  context.Options()["verbose"] = "t";
  testing::internal::CaptureStderr();  // the run's messages
  {
    // The inner block destroys the session before the capture ends, so messages from closing it
    // are searched too.
    FTPSession session(context.ts(), fixture.host().c_str(), "quarvel", "s3cret");
    session.Close(false);
  }
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("Sent command: USER quarvel"), std::string::npos) << trace;
  // The line break directly after PASS shows that nothing was printed in place of the password.
  EXPECT_NE(trace.find("Sent command: PASS\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("s3cret"), std::string::npos);
}

TEST(FTPClient, MissingDirectoryAndEmptyFileNameAreErrors) {
  FTPServerFixture fixture;
  START_FTP_SERVER(fixture);
  {
    // Each block has its own context, so the error raised in the first cannot satisfy the checks
    // of the second.
    NetContext context;
    FTPSession session(context.ts(), fixture.host().c_str(), "quarvel", "s3cret");
    session.ChangeToDirectory_E("no-such-dir");
    EXPECT_TRUE(context.ts().errorOccurred);
    EXPECT_EQ(context.Param("PARAM2").substr(0, 3), "550");
  }
  {
    NetContext context;
    FTPSession session(context.ts(), fixture.host().c_str(), "quarvel", "s3cret");
    session.OpenFile_E("");
    EXPECT_EQ(context.ErrorText(), "{ERROR_NO_FTP_FILENAME_SPECIFIED}");
  }
}

TEST(FTPClient, CommandWithALineBreakIsRefusedBeforeItIsSent) {
  FTPServerFixture fixture;
  START_FTP_SERVER(fixture);
  NetContext context;
  FTPSession session(context.ts(), fixture.host().c_str(), "quarvel", "s3cret");
  // Sent as it stands, the line break would end the first command and the server would read "DELE
  // access.log" as a second one. The file's content is compared below to show that no deletion
  // took place.
  session.OpenFile_E("second.log\r\nDELE access.log");
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_NE(context.ErrorText().find("line break"), std::string::npos) << context.ErrorText();
  EXPECT_EQ(ReadWholeFile(fixture.root.File("access.log")), fixture.accessLog);
}

TEST(FTPClient, ServerThatIsNotThereIsAConnectError) {
  unsigned short port;
  {
    // Takes a port and gives it up at the end of the block, which leaves a port number where
    // nothing listens.
    LoopbackListener closed;
    port = closed.port();
  }
  NetContext context;
  FTPSession session(context.ts(), ("127.0.0.1:" + std::to_string(port)).c_str(), "quarvel", "s3cret");
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(context.ErrorText(),
            "Unable to open connection on port " + std::to_string(port) + " of hostname 127.0.0.1");
}

TEST(FTPClient, ServerThatClosesAtOnceRefusedTheConnection) {
  LoopbackListener listener;
  // Accepts in a second thread, because the session's constructor occupies this one. The
  // connection succeeds but is closed before any greeting, which must give a different error from
  // a failed connect.
  std::thread closer([&listener] {
    int fd = listener.Accept();
    if (fd >= 0) close(fd);
  });
  NetContext context;
  FTPSession session(context.ts(), ("127.0.0.1:" + std::to_string(listener.port())).c_str(), "u", "p");
  // Joined before the ASSERT, which may return from the test: destroying a thread that is still
  // joinable would end the whole program. The thread also uses listener by reference.
  closer.join();
  ASSERT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(context.ErrorText(), "{ERROR_FTP_SERVER_REFUSED_CONNECTION}");
  EXPECT_EQ(context.Param("PARAM1"), "127.0.0.1");
}
