// The built-in web server seen from a browser: the real quarvel started as
// a server on a free port of 127.0.0.1 with a fresh information directory,
// spoken to over real HTTP.  Each test starts its own server (supervisor
// and subordinate) and stops both at the end.
#include <chrono>
#include <thread>

#include "http_server_fixture.h"

namespace {

using namespace e2e_http;

// Every header line of a head ends in CR LF.
bool EveryLineEndsInCRLF(const std::string &head) {
  // Steps from one newline to the next and looks at the byte before each, so "A: 1\r\nB: 2\n"
  // fails at its second newline. The test for position 0 comes first because a newline there has
  // no byte before it to look at. A head without any newline passes.
  for (std::string::size_type at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1))
    if (at == 0 || head[at - 1] != '\r') return false;
  return true;
}

TEST_F(ServerTest, ServerAnnouncesItsURLAndPort) {
  // Compared whole, with the final newline, so any extra line or space in the file fails.
  EXPECT_EQ(ReadFile(info + "IPC/URL"), "http://127.0.0.1:" + std::to_string(port) + "/\n");
  EXPECT_EQ(ReadFile(info + "IPC/ServerHostname"), "127.0.0.1\n");
  EXPECT_TRUE(Contains(Output(), "http://127.0.0.1:" + std::to_string(port) + "/")) << Output();
  // The tabs on both sides make this match a whole field: a RESTART_SERVER entry does not contain
  // it.
  EXPECT_TRUE(Contains(ReadFile(info + "TaskLog"), "\tSTART_SERVER\t"));
}

TEST_F(ServerTest, ResponseHeadsFollowTheRequestProtocol) {
  struct Case {
    const char *name;
    std::string request;
    const char *statusLine;
    // Whether the connection must stay open after the answer; it picks the branch at the end of
    // the loop.
    bool keptAlive;
  } cases[] = {
      {"HTTP/1.0", "GET /?ho+docs-toc HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", false},
      {"HTTP/1.1", Get("/?ho+docs-toc"), "HTTP/1.1 200 OK", true},
      {"HTTP/1.1 close", Get("/?ho+docs-toc", "Connection: close\r\n"), "HTTP/1.1 200 OK", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A connection for each case, since two of the three end with the server closing theirs.
    Client client(port);
    ASSERT_TRUE(client.connected());
    client.Send(c.request);
    Response response = client.Read();
    ASSERT_TRUE(response.complete) << response.statusLine;
    EXPECT_EQ(response.statusLine, c.statusLine);
    EXPECT_TRUE(EveryLineEndsInCRLF(response.head)) << response.head;
    EXPECT_TRUE(Contains(response.body, "Documentation")) << response.body;
    EXPECT_TRUE(response.body.ends_with("</html>\n")) << response.body.substr(response.body.size() - 20);
    EXPECT_EQ(response.Header("content-type"), "text/html; charset=UTF-8");
    // Comparing the two booleans checks both directions: the header must be there when the
    // connection is kept and absent when it is not.
    EXPECT_EQ(Contains(response.head, "Keep-Alive: timeout=60"), c.keptAlive) << response.head;
    if (std::string(c.statusLine).starts_with("HTTP/1.0")) {
      EXPECT_FALSE(Contains(response.head, "Connection:")) << response.head;
    }
    if (c.keptAlive) {
      // Exactly Content-Length bytes: nothing stray follows on the connection.
      EXPECT_EQ(client.Leftover(300), "");
      // The second answer has to equal the first byte for byte, so this works only with a page
      // that holds nothing new for each answer, such as a form token.
      client.Send(Get("/?ho+docs-toc"));
      Response second = client.Read();
      EXPECT_TRUE(second.complete);
      EXPECT_EQ(second.body, response.body);
    } else {
      EXPECT_TRUE(client.ClosedByServer());
      EXPECT_EQ(client.Leftover(0), "");
    }
  }
}

TEST_F(ServerTest, RequestWithoutHostGetsTheFixedPageAndTheConnectionGoesOn) {
  Client client(port);
  client.Send("GET /?ho+docs-toc HTTP/1.1\r\nUser-Agent: test\r\n\r\n");
  Response missing = client.Read();
  ASSERT_TRUE(missing.complete);
  EXPECT_EQ(missing.statusLine, "HTTP/1.1 400 Bad Request");
  EXPECT_TRUE(EveryLineEndsInCRLF(missing.head));
  EXPECT_TRUE(Contains(missing.body, "No Host: header received"));
  // The exact size of the fixed page in bytes: a change to its wording has to change this number
  // too.
  EXPECT_EQ(missing.body.size(), 192u);
  // Sent on the same connection, which shows that the 400 above, unlike a framing error, did not
  // end it.
  client.Send(Get("/?ho+docs-toc"));
  Response next = client.Read();
  EXPECT_TRUE(next.complete);
  EXPECT_EQ(next.statusLine, "HTTP/1.1 200 OK");
}

TEST_F(ServerTest, InterimAnswerOnlyForARequestThatAsksForIt) {
  Client client(port);
  client.Send("POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
  // The argument true reads a head alone, as for the answer to a HEAD request: an interim answer
  // has no body to wait for.
  Response interim = client.Read(true);
  ASSERT_TRUE(interim.complete);
  EXPECT_EQ(interim.statusLine, "HTTP/1.1 100 Continue");
  // The three bytes promised by Content-Length, held back until the interim answer has arrived.
  client.Send("a=1");
  Response page = client.Read();
  EXPECT_TRUE(page.complete);
  EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
}

TEST_F(ServerTest, MalformedPostBodyGetsTheFormatErrorPage) {
  Client client(port);
  // The body is exactly the 4 bytes announced, so the framing is right and the error has to come
  // from reading the arguments: the last "&" has nothing after it.
  client.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\na=1&");
  Response response = client.Read();
  ASSERT_TRUE(response.complete);
  EXPECT_TRUE(Contains(response.body, "Incorrect format of HTTP POST arguments"))
      << response.head << response.body;
}

TEST_F(ServerTest, StaticFilesAreServedByteForByte) {
  std::filesystem::create_directories(info + "WebServerRoot/picts");
  // The length is given because the text holds a NUL; without it the string would end after the 6
  // bytes of "GIF89a". The count is 6 + 4 + 4 + 3 = 17. The CR LF CR LF inside looks like the end
  // of a head and must come through as data.
  std::string gif("GIF89a\0\x01\xff\x80\r\n\r\nend", 17);
  WriteFile(info + "WebServerRoot/picts/a.gif", gif);
  WriteFile(info + "WebServerRoot/favicon.ico", "icon");
  WriteFile(info + "WebServerRoot/table.csv", "a,b\n1,2\n");
  // The second case writes the dot as %2e and must reach the same file as the first. The body
  // expected for HEAD is empty, and its length is checked separately.
  struct Case {
    const char *request;
    const char *type;
    std::string body;
    bool head;
  } cases[] = {
      {"GET /picts/a.gif", "image/gif", gif, false},       {"GET /picts/a%2egif", "image/gif", gif, false},
      {"HEAD /picts/a.gif", "image/gif", "", true},        {"GET /favicon.ico", "image/gif", "icon", false},
      {"GET /table.csv", "text/csv", "a,b\n1,2\n", false},
  };
  // One connection carries all the cases, so an answer longer or shorter than its Content-Length
  // would also spoil the one after it.
  Client client(port);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    client.Send(std::string(c.request) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    Response response = client.Read(c.head);
    ASSERT_TRUE(response.complete);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.Header("content-type"), c.type);
    EXPECT_EQ(response.body, c.body);
    if (c.head) {
      // HEAD must announce the size GET would send, here 17, with no body following. The size is
      // that of the gif, so a HEAD case for another file would need its own.
      EXPECT_EQ(response.Header("content-length"), std::to_string(gif.size()));
    }
  }
  EXPECT_EQ(client.Leftover(300), "");
  // The server answers these itself: no request child, no access-log line.
  EXPECT_EQ(AccessLog(), "");
}

TEST_F(ServerTest, PathsLeavingTheRootGetTheNotFoundPage) {
  // Both files outside the root hold the word "secret", so one check on the body catches either of
  // them, whichever way a path got out.
  WriteFile(dir.File("x.csv"), "secret outside");
  WriteFile(info + "x.csv", "secret in the information directory");
  std::filesystem::create_directories(info + "WebServerRoot/a");
  // The link lies inside the root and its path has no dots in it, so only looking at where it
  // leads can refuse it.
  ASSERT_EQ(symlink(dir.File("x.csv").c_str(), (info + "WebServerRoot/out.csv").c_str()), 0);
  // Dots are tried plain and encoded in both cases of the hex digits. "/a/%2E%2E/%2e%2e/x.csv"
  // would go into a, back to the root and then up to the information directory. A decoded %00
  // would cut a C string to "/x", and 10000 letters are more than a file name can hold.
  const std::string cases[] = {"/../x.csv",
                               "/a/%2e%2e/x.csv",
                               "/a/%2E%2E/%2e%2e/x.csv",
                               "/x%00.gif",
                               "/out.csv",
                               "/../../x.csv",
                               "/" + std::string(10000, 'a') + ".gif"};
  Client client(port);
  for (const std::string &path : cases) {
    SCOPED_TRACE(path.substr(0, 40));
    client.Send(Get(path));
    Response response = client.Read();
    ASSERT_TRUE(response.complete);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_FALSE(Contains(response.body, "secret")) << response.body;
  }
  // Decodes to /<b>".gif. The page repeats the path, so the three special characters must come
  // back as HTML entities.
  client.Send(Get("/%3Cb%3E%22.gif"));
  Response escaped = client.Read();
  EXPECT_TRUE(Contains(escaped.body, "/&lt;b&gt;&quot;.gif")) << escaped.body;
  EXPECT_FALSE(Contains(escaped.body, "<b>")) << escaped.body;
}

TEST_F(ServerTest, ClientCopiesOfInternalHeadersChangeNothing) {
  // Starts empty, so anything found in it afterwards shows that the path in the client's header
  // was used.
  std::string evil = dir.File("evil") + "/";
  std::filesystem::create_directories(evil);
  Client client(port);
  client.Send(Get("/?ho+docs-toc",
                  "Source-IP: 6.6.6.6\r\nsource-ip: 7.7.7.7\r\nSTATS-SERVER-PORT: 1\r\n"
                  "LogAnalysisInfoDir: " +
                      evil + "\r\nQuarvel-CGI-Mode: true\r\nUser-Agent: spoofer\r\n"));
  Response response = client.Read();
  ASSERT_TRUE(response.complete);
  EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(std::filesystem::is_empty(evil));
  // The log line may appear a little after the answer, so it is waited for; the checks below would
  // otherwise run on an empty log.
  ASSERT_TRUE(WaitFor([&] { return Contains(AccessLog(), "spoofer"); }, 10));
  EXPECT_TRUE(AccessLog().starts_with("127.0.0.1 - - [")) << AccessLog();
  EXPECT_FALSE(Contains(AccessLog(), "6.6.6.6"));
  EXPECT_FALSE(Contains(AccessLog(), "7.7.7.7"));
}

TEST_F(ServerTest, AccessLogRecordsTheRealMethodStatusAndSize) {
  Client client(port);
  client.Send(Get("/?ho+docs-toc", "User-Agent: agent \"one\"\r\n"));
  Response get = client.Read();
  client.Send("POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\n\r\na=1&b=2");
  Response post = client.Read();
  ASSERT_TRUE(get.complete && post.complete);
  // The POST is sent only after the GET is answered, and its line is awaited here, so both lines
  // should be there with the GET first.
  ASSERT_TRUE(WaitFor([&] { return Contains(AccessLog(), "POST"); }, 10));
  std::vector<std::string> lines = test_files::Lines(AccessLog());
  ASSERT_EQ(lines.size(), 2u) << AccessLog();
  // The expected zone is worked out from the local time of the test, for example "+0200", which
  // with its NUL fits the 8 bytes.
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char zone[8];
  strftime(zone, sizeof zone, "%z", &local);
  EXPECT_TRUE(Contains(lines[0], std::string(" ") + zone + "] ")) << lines[0];
  // The logged size must equal Content-Length, so it counts the body without the head. Quotes
  // inside the agent are logged with a backslash before them, which keeps the quoted field
  // readable; a request without an agent gets an empty pair of quotes, as in the POST line.
  EXPECT_TRUE(lines[0].ends_with("\"GET /?ho+docs-toc HTTP/1.1\" 200 " + get.Header("content-length") +
                                 " - \"agent \\\"one\\\"\""))
      << lines[0];
  EXPECT_TRUE(
      lines[1].ends_with("\"POST /?ho+docs-toc HTTP/1.1\" 200 " + post.Header("content-length") + " - \"\""))
      << lines[1];
}

TEST_F(ServerTest, ProgressPollsAreAnsweredFromTheTaskFiles) {
  // The body here is 13 bytes, 11 of markup and two newlines, but its length says 12. The poll
  // must return just those 12, and the last newline must not turn up on the connection, which the
  // check for leftovers covers.
  WriteFile(info + "IPC/Task-123-Result", "Set-Cookie: s=1\r\nContent-length: 12\r\n\r\n<p>half</p>\n\n");
  WriteFile(info + "IPC/Task-123-Exists", "yes\n");
  Client client(port);
  client.Send(Get("/?scs+__ipc_123+sapi+t"));
  Response poll = client.Read();
  ASSERT_TRUE(poll.complete);
  EXPECT_EQ(poll.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(poll.body, "<p>half</p>\n");
  // A task started without a login has no owner: the cookies its page sets
  // go to nobody through a poll.
  EXPECT_EQ(poll.Header("set-cookie"), "");
  // A poll only reads: the details are switched by the progress page's form.
  EXPECT_FALSE(std::filesystem::exists(info + "IPC/Task-123-ConfigUpdate"));
  EXPECT_EQ(client.Leftover(300), "");
  // Neither task has any file, and the two targets name a task in different ways; both must end in
  // the same page.
  for (const char *gone : {"/?scs+__ipc_124", "/?scs+__id_99"}) {
    SCOPED_TRACE(gone);
    client.Send(Get(gone));
    Response missing = client.Read();
    ASSERT_TRUE(missing.complete);
    EXPECT_TRUE(Contains(missing.body, "Task Not Found")) << missing.body;
  }
}

// The server removes a relayed request's request and result once the
// answer is sent, and the request child the rest of the task's files (its
// "Exists" last) once the result has been taken: the client may see the
// answer a moment before they are gone.
TEST_F(ServerTest, TaskFilesOfARelayedRequestAreGone) {
  Client client(port);
  client.Send(Get("/?ho+docs-toc"));
  ASSERT_TRUE(client.Read().complete);
  // Lists the files anew at each call, so the loop below sees them disappear.
  auto left = [&] {
    return TaskFiles("-HTTPRequest").size() + TaskFiles("-Result").size() + TaskFiles("-Exists").size();
  };
  // Bounded only so that files never removed fail instead of hanging.
  for (int i = 0; i < 1000 && left() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Checked one kind at a time, so a failure tells which kind of file was left behind.
  EXPECT_EQ(TaskFiles("-HTTPRequest").size(), 0u);
  EXPECT_EQ(TaskFiles("-Result").size(), 0u);
  EXPECT_EQ(TaskFiles("-Exists").size(), 0u);
}

TEST_F(ServerTest, RequestChildKilledMidRequestGetsAnErrorPage) {
  // A dictionary file that is a pipe makes the next request child wait on
  // it for ever.
  std::string module;
  // Only the start of the file name is relied on; the name found is kept because the pipe must
  // take exactly its place.
  for (const auto &entry : std::filesystem::directory_iterator(info + "Languages"))
    if (entry.path().filename().string().starts_with("English-FAQ")) module = entry.path().string();
  ASSERT_FALSE(module.empty());
  std::filesystem::remove(module);
  // Opening a pipe for reading blocks until something opens it for writing, and nothing here does.
  ASSERT_EQ(mkfifo(module.c_str(), 0600), 0);
  Client client(port);
  client.Send(Get("/?ho+docs-toc"));
  std::vector<long> children;
  // The condition stores the list it finds, so the process to kill is at hand once the wait
  // succeeds.
  ASSERT_TRUE(
      WaitFor([&] { return !(children = RequestChildrenOf(subordinatePid)).empty(); }, 20));
  auto killed = Clock::now();
  kill(static_cast<pid_t>(children.front()), SIGKILL);
  // Reading may take 10 seconds although 5 are allowed, so an answer that is merely late fails on
  // its time and still shows its content.
  Response response = client.Read(false, 10);
  ASSERT_TRUE(response.complete);
  EXPECT_LT(Clock::now() - killed, std::chrono::seconds(5));
  // The server's own failure, said so to a monitor as well.
  EXPECT_EQ(response.statusLine, "HTTP/1.1 500 Internal Server Error");
  EXPECT_TRUE(Contains(response.body, "ended without an answer")) << response.body;
  EXPECT_TRUE(client.ClosedByServer());
  EXPECT_EQ(TaskFiles("-HTTPRequest").size(), 0u);
}

TEST_F(ServerTest, SupervisorRestartsAKilledSubordinate) {
  // Removed before the kill, so that its return can only be the work of a new subordinate and not
  // a leftover of the old one.
  std::filesystem::remove(info + "IPC/ServerHostname");
  kill(static_cast<pid_t>(subordinatePid), SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(info + "IPC/ServerHostname").empty(); }, 60)) << Output();
  std::vector<long> now = ChildrenWith(supervisor, "subordinate");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now.front(), subordinatePid);
  // The fixture's fields must name the new process from here on, as the old number belongs to a
  // dead one.
  subordinatePid = now.front();
  EXPECT_TRUE(Contains(ReadFile(info + "TaskLog"), "\tRESTART_SERVER\t"));
  // Read again because the new subordinate need not listen on the same port as the old one.
  port = std::atoi(ReadFile(info + "IPC/ServerPort").c_str());
  Client client(port);
  client.Send(Get("/?ho+docs-toc"));
  EXPECT_TRUE(client.Read().complete);
}

TEST_F(ServerTest, TerminateFileEndsBothProcesses) {
  if (Contains(Output(), "periodic thread of the server"))
    GTEST_SKIP() << "the server's periodic tasks are not built into this program yet";
  WriteFile(info + "IPC/Terminate", "\n");
  int status = 0;
  // With WNOHANG the call returns 0 while the supervisor runs and its number once it has ended,
  // which also collects its status; that can be done only once.
  ASSERT_TRUE(WaitFor([&] { return waitpid(supervisor, &status, WNOHANG) == supervisor; }, 30));
  // The process has been collected and its number may be given to another, so nothing may signal
  // or wait for it any more.
  supervisor = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ParentOf(subordinatePid), -1);
}

// A port another program listens on: the server says it cannot start and
// ends with a failure instead of restarting its subordinate for ever.
TEST(ServerStart, PortInUseEndsTheServerWithAnError) {
  // Close-on-exec keeps the listening socket out of the server started below, which would
  // otherwise inherit it.
  int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the system picks a free one; getsockname then tells which, in
  // network byte order.
  ASSERT_EQ(bind(taken, reinterpret_cast<struct sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t size = sizeof address;
  getsockname(taken, reinterpret_cast<struct sockaddr *>(&address), &size);
  const std::string port = std::to_string(ntohs(address.sin_port));

  TempDir dir;
  const std::string info = dir.File("LogAnalysisInfo") + "/", output = dir.File("server-output");
  std::filesystem::create_directories(info);
  pid_t supervisor = fork();
  if (supervisor == 0) {
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    // The environment array points into this string, so it has to live until execve.
    std::string infoVariable = "LOGANALYSISINFODIR=" + info;
    char *envp[] = {const_cast<char *>("PATH=/usr/bin:/bin"), infoVariable.data(), nullptr};
    const char *argv[] = {QUARVEL_EXE, "-ws", "t", "-wsp", port.c_str(), "-sh", "127.0.0.1", nullptr};
    execve(QUARVEL_EXE, const_cast<char **>(argv), envp);
    // Reached only if execve fails. It ends the child without running the rest of the tests a
    // second time, and 127 cannot be mistaken for the expected status 1.
    _exit(127);
  }
  ASSERT_GT(supervisor, 0);
  int status = 0;
  bool ended = WaitFor([&] { return waitpid(supervisor, &status, WNOHANG) == supervisor; }, 120);
  if (!ended) {
    // The supervisor goes first, so that it cannot start another subordinate while the remaining
    // processes are being killed.
    kill(supervisor, SIGKILL);
    waitpid(supervisor, nullptr, 0);
    for (long pid : ProcessesWith(info)) kill(static_cast<pid_t>(pid), SIGKILL);
  }
  // Held until the server has ended; closed earlier, the port would be free and a later attempt
  // could succeed.
  close(taken);
  ASSERT_TRUE(ended) << ReadFile(output);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(Contains(ReadFile(output), "Unable to start the web server on address 127.0.0.1, port " + port))
      << ReadFile(output);
  EXPECT_FALSE(Contains(ReadFile(info + "TaskLog"), "\tRESTART_SERVER\t"));
}

}  // namespace
