// The built-in web server facing slow, greedy and malformed clients: the
// real quarvel server on a free port of 127.0.0.1, spoken to over real
// HTTP from several loopback addresses (127.0.0.2 and up stand for other
// machines).  Request heads and bodies are read by the server's event
// loop, so clients that trickle their requests hold no worker; framing
// errors are answered and end the connection.
#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "http_server_fixture.h"

namespace {

using namespace e2e_http;

class ClientsTest : public ServerTest {
 protected:
  void BeforeStart() override { WriteFile(info + "WebServerRoot/a.gif", "GIF89a"); }

  // count connections from the source address, each connected.
  std::vector<std::unique_ptr<Client>> Connect(int count, const char *source) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < count; i++) {
      clients.push_back(std::make_unique<Client>(port, source));
      EXPECT_TRUE(clients.back()->connected()) << source << " " << i;
    }
    return clients;
  }

  // A normal request for the static file, answered in full.
  bool StaticFileServed(const char *source = nullptr, int seconds = 30) {
    Client client(port, source);
    client.Send(Get("/a.gif"));
    Response response = client.Read(false, seconds);
    return response.complete && response.statusLine == "HTTP/1.1 200 OK" && response.body == "GIF89a";
  }
};

TEST_F(ClientsTest, TricklingClientsDoNotDelayANormalRequest) {
  // Far more trickling clients than the server has workers.
  std::vector<std::unique_ptr<Client>> slow = Connect(40, "127.0.0.2");
  for (auto &client : slow) client->Send("GET /a.gif HTTP/1.1\r\n");
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const std::string rest = "Host: x\r\nUser-Agent: slow\r\n";
    for (size_t at = 0; at < rest.size() && !stop; at++) {
      for (auto &client : slow) client->Send(rest.substr(at, 1));
      for (int i = 0; i < 5 && !stop; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(StaticFileServed());
  // Served while the slow clients still wait, unanswered.
  for (auto &client : slow) EXPECT_TRUE(client->NothingArrived());
  // A page of a request child too (which may take longer than the slow
  // clients are given on a busy machine).
  Client client(port);
  client.Send(Get("/?ho+docs-toc"));
  Response response = client.Read(false, 30);
  EXPECT_TRUE(response.complete);
  EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
  stop = true;
  trickle.join();
}

TEST_F(ClientsTest, RequestsNotCompleteInTimeGetTimedOut) {
  struct Case {
    const char *name;
    std::string sent;
    const char *statusLine;
  } cases[] = {
      {"head without its blank line", "GET /a.gif HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 408 Request Timeout"},
      {"HTTP/1.0 head", "GET /a.gif HTTP/1.0\r\nUser-Agent: x", "HTTP/1.0 408 Request Timeout"},
      {"body shorter than its length",
       "POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc",
       "HTTP/1.1 408 Request Timeout"},
  };
  std::vector<std::unique_ptr<Client>> clients;
  for (const Case &c : cases) {
    clients.push_back(std::make_unique<Client>(port, "127.0.0.3"));
    clients.back()->Send(c.sent);
  }
  for (size_t i = 0; i < clients.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    Response response = clients[i]->Read(false, 120);
    EXPECT_TRUE(response.complete);
    EXPECT_EQ(response.statusLine, cases[i].statusLine);
    EXPECT_EQ(response.Header("connection"), "close");
    EXPECT_TRUE(clients[i]->ClosedByServer());
  }
}

TEST_F(ClientsTest, OneAddressHoldsAtMost64Connections) {
  std::vector<std::unique_ptr<Client>> held = Connect(64, "127.0.0.4");
  Client extra(port, "127.0.0.4");
  Response refused = extra.Read(false, 20);
  ASSERT_TRUE(refused.complete);
  EXPECT_EQ(refused.statusLine, "HTTP/1.0 503 Service Unavailable");
  EXPECT_TRUE(extra.ClosedByServer());
  // The connections held are served, and other addresses are not limited.
  held.front()->Send(Get("/a.gif"));
  EXPECT_TRUE(held.front()->Read().complete);
  EXPECT_TRUE(StaticFileServed("127.0.0.5"));
  // Once one of them is closed, the address may open another.
  held.pop_back();
  EXPECT_TRUE(WaitFor([&] { return StaticFileServed("127.0.0.4", 5); }, 30));
}

class CappedClientsTest : public ClientsTest {
 protected:
  void BeforeStart() override {
    ClientsTest::BeforeStart();
    descriptorLimit = 200;
  }
};

TEST_F(CappedClientsTest, IdleFloodNeverMakesARequestWait) {
  // More idle connections than the server may hold descriptors for, from
  // addresses that each stay under their own limit.
  std::vector<std::unique_ptr<Client>> idle;
  for (const char *source : {"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"})
    for (auto &client : Connect(52, source)) idle.push_back(std::move(client));
  EXPECT_TRUE(StaticFileServed());
  EXPECT_TRUE(StaticFileServed("127.0.0.15"));
}

TEST_F(ClientsTest, FramingErrorsAreAnsweredAndEndTheConnection) {
  std::string manyLines;
  for (int i = 0; i < 101; i++) manyLines += "X-Line-" + std::to_string(i) + ": x\r\n";
  const std::string next = Get("/a.gif");
  static const char kNulHead[] = "GET /a.gif HTTP/1.1\r\nHost: x\r\nX: a\0b\r\n\r\n";
  struct Case {
    const char *name;
    std::string sent;
    const char *statusLine;
  } cases[] = {
      {"length not a number",
       "POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nContent-Length: 3x\r\n\r\nabc" + next,
       "HTTP/1.1 400 Bad Request"},
      {"negative length", "POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n" + next,
       "HTTP/1.1 400 Bad Request"},
      {"overflowing length",
       "POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nContent-Length: 18446744073709551615\r\n\r\n" + next,
       "HTTP/1.1 400 Bad Request"},
      {"conflicting lengths",
       "POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-length: 5\r\n\r\nabcde" + next,
       "HTTP/1.1 400 Bad Request"},
      {"empty length", "POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nContent-Length: \r\n\r\n" + next,
       "HTTP/1.1 400 Bad Request"},
      // A reader that takes the line as a length and one that does not
      // would frame the request differently.
      {"a blank before the colon of a length",
       "POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nContent-Length : 30\r\n\r\n" + next,
       "HTTP/1.1 400 Bad Request"},
      {"a tab before the colon of a header", "GET /a.gif HTTP/1.1\r\nHost\t: x\r\n\r\n" + next,
       "HTTP/1.1 400 Bad Request"},
      {"NUL in the head", std::string(kNulHead, sizeof kNulHead - 1) + next, "HTTP/1.1 400 Bad Request"},
      {"101 header lines", "GET /a.gif HTTP/1.1\r\nHost: x\r\n" + manyLines + "\r\n" + next,
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"too long a body", "POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n",
       "HTTP/1.1 413 Request Entity Too Large"},
      {"chunked body",
       "POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 501 Not Implemented"},
      {"HTTP/1.0 with a bad length", "POST /?ho+docs-toc HTTP/1.0\r\nContent-Length: x\r\n\r\n",
       "HTTP/1.0 400 Bad Request"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port);
    client.Send(c.sent);
    Response response = client.Read();
    ASSERT_TRUE(response.complete);
    EXPECT_EQ(response.statusLine, c.statusLine);
    if (response.statusLine.starts_with("HTTP/1.1")) {
      EXPECT_EQ(response.Header("connection"), "close");
    }
    // Nothing of the rest is read as a next request.
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_EQ(client.Leftover(0), "");
  }
}

TEST_F(ClientsTest, RequestsAtTheLimitsAreServed) {
  std::string lines;
  for (int i = 0; i < 99; i++) lines += "X-Line-" + std::to_string(i) + ": x\r\n";
  struct Case {
    const char *name;
    std::string sent;
  } cases[] = {
      {"100 header lines", "GET /a.gif HTTP/1.1\r\nHost: x\r\n" + lines + "\r\n"},
      {"one length given twice",
       "GET /a.gif HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab"},
      {"length with blanks", "GET /a.gif HTTP/1.1\r\nHost: x\r\nContent-Length:  2 \r\n\r\nab"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port);
    client.Send(c.sent + Get("/a.gif"));
    for (int answer = 0; answer < 2; answer++) {
      Response response = client.Read();
      ASSERT_TRUE(response.complete) << answer;
      EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
      EXPECT_EQ(response.body, "GIF89a");
    }
  }
}

TEST_F(ClientsTest, UnparsableRequestLinesAreLoggedAsReceived) {
  struct Case {
    const char *name;
    std::string sent;
    const char *statusLine;
    const char *logged;  // the quoted request of the access-log line
  } cases[] = {
      {"no target", "GET  HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request", "\"GET  HTTP/1.0\" 400 "},
      {"no protocol", "GET /?ho+docs-toc\r\n\r\n", "HTTP/1.0 400 Bad Request", "\"GET /?ho+docs-toc\" 400 "},
      {"control byte in the method", "GE\x01T /a.gif HTTP/1.1\r\nHost: x\r\nUser-Agent: odd\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "\"GE\\x01T /a.gif HTTP/1.1\" 400 "},
      {"quote in the target", "GET /\" HTTP/1.1 x\r\n\r\n", "HTTP/1.0 400 Bad Request",
       "\"GET /\\\" HTTP/1.1 x\" 400 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port, "127.0.0.6");
    client.Send(c.sent);
    Response response = client.Read();
    ASSERT_TRUE(response.complete);
    EXPECT_EQ(response.statusLine, c.statusLine);
    EXPECT_TRUE(client.ClosedByServer());
  }
  std::vector<std::string> lines = test_files::Lines(AccessLog());
  ASSERT_EQ(lines.size(), std::size(cases)) << AccessLog();
  for (size_t i = 0; i < lines.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(lines[i].starts_with("127.0.0.6 - - [")) << lines[i];
    EXPECT_TRUE(Contains(lines[i], cases[i].logged)) << lines[i];
  }
  EXPECT_TRUE(lines[2].ends_with(" - \"odd\"")) << lines[2];
}

TEST_F(ClientsTest, PollOfATaskWithoutResultIsAnsweredAtOnce) {
  // The task still exists (its Exists file stays until the clean-up), but
  // it has no result.
  WriteFile(info + "IPC/Task-124-Exists", "yes\n");
  Client client(port);
  client.Send(Get("/?scs+__ipc_124"));
  Response response = client.Read(false, 20);
  ASSERT_TRUE(response.complete);
  EXPECT_TRUE(Contains(response.body, "Task Not Found")) << response.body;
}

// Many clients at once, each asking for one of several pages: every answer
// is whole and is the page its own client asked for.  The connection
// threads then read the server's profile at the same time (a ThreadSanitizer
// build checks that they share nothing unguarded).
TEST_F(ClientsTest, ClientsAtOnceEachGetTheirOwnPage) {
  const std::vector<std::string> targets = {"/a.gif", "/?ho+docs-toc", "/?ho+docs-spiders",
                                            "/?ho+docs-rotatedlogs"};
  // A page as its client sees it, without its form token (new for every
  // answer).
  auto Page = [](const Response &response) {
    static const std::regex token("name=\"cgionly_formtoken\" value=\"[0-9a-f]{32}\"");
    return std::regex_replace(response.body, token, "");
  };
  std::vector<std::string> alone;
  for (const std::string &target : targets) {
    Response response = Fetch(target);
    ASSERT_TRUE(response.complete) << target;
    ASSERT_EQ(response.statusLine, "HTTP/1.1 200 OK") << target;
    alone.push_back(Page(response));
  }
  constexpr int kClients = 12, kRounds = 3;
  std::vector<std::vector<Response>> answers(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; i++) {
    clients.emplace_back([&, i] {
      for (int round = 0; round < kRounds; round++) {
        Client client(port);
        client.Send(Get(targets[(i + round) % targets.size()]));
        answers[i].push_back(client.Read(false, 120));
      }
    });
  }
  for (std::thread &client : clients) client.join();
  for (int i = 0; i < kClients; i++) {
    for (int round = 0; round < kRounds; round++) {
      const size_t target = (i + round) % targets.size();
      SCOPED_TRACE(targets[target] + " of client " + std::to_string(i));
      const Response &response = answers[i][round];
      ASSERT_TRUE(response.complete);
      EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
      EXPECT_EQ(Page(response), alone[target]);
    }
  }
}

}  // namespace
