// The look-up statements: reverse DNS, a command's first output line, and a
// real TCP field server started by the test on a loopback port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "config/config_command.h"
#include "config/config_types.h"
#include "filter_fixture.h"
#include "net/socket.h"

namespace {

// A TCP field server on 127.0.0.1: every connection is served by a thread of
// its own that records the lines it receives and answers each line after
// the first (the field names) with answer(line).  An empty answer keeps the
// server silent; the text "CLOSE" closes the connection.
class FieldServer {
 public:
  // The port is left at 0 so that the system picks a free one, which getsockname then reports. The
  // socket listens before the constructor returns, so a filter can connect at once. The acceptor
  // starts last, when the lock and the lists it uses exist and the listener is ready.
  explicit FieldServer(std::function<std::string(const std::string &)> answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  // The order of the steps matters: first the acceptor is ended, so that no connection or thread
  // can be added, then every connection is shut down to wake its thread, and the descriptors are
  // closed only once no thread uses them.
  ~FieldServer() {
    {
      // Under the lock: the acceptor reads it under the lock.
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    // This wakes an acceptor blocked in accept, which then returns an error and ends its loop;
    // closing the descriptor alone would not reliably do so.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (int connection : connections_) shutdown(connection, SHUT_RDWR);
    }
    // Joined without holding the lock, since each serving thread takes it once more on its way out
    // and would otherwise wait for this one forever.
    for (std::thread &thread : threads_) thread.join();
    for (int connection : connections_) close(connection);
  }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The lines each connection received, in the order of the connections.
  std::vector<std::vector<std::string>> Lines() {
    // The lists are copied under the lock, so the caller can compare them while connections are
    // still adding lines.
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  // Waits until every connection has been closed by the client.
  bool WaitForClosed(size_t connections) {
    // Returns false when five seconds pass first, so a connection left open fails the test and
    // does not hang it. The count is checked under the lock before waiting, so a connection that
    // ended earlier is not missed. Connections the server ends itself count as well.
    std::unique_lock<std::mutex> hold(lock_);
    return closed_.wait_for(hold, std::chrono::seconds(5), [&] { return closedCount_ >= connections; });
  }

 private:
  void Accept() {
    for (;;) {
      int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      // Held until the thread is registered, so the destructor sees either the whole connection or
      // none of it.
      std::lock_guard<std::mutex> hold(lock_);
      // A connection can be accepted just as the destructor starts; it is dropped here and gets no
      // thread.
      if (stopping_) {
        close(connection);
        return;
      }
      // The thread is given an index and not a reference, because lines_ may move its elements
      // when another connection is added.
      size_t index = lines_.size();
      lines_.emplace_back();
      connections_.push_back(connection);
      threads_.emplace_back([this, connection, index] { Serve(connection, index); });
    }
  }
  // TCP keeps no line boundaries, so received bytes gather in pending until a line end arrives;
  // one recv may bring part of a line or several lines.
  void Serve(int connection, size_t index) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t count = recv(connection, buffer, sizeof buffer, 0);
      // Zero means the other side has closed or the destructor has shut the connection down; a
      // negative count is an error. Both end the service.
      if (count <= 0) break;
      pending.append(buffer, static_cast<size_t>(count));
      size_t end;
      bool closeNow = false;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        bool first;
        {
          std::lock_guard<std::mutex> hold(lock_);
          // Tested before the line is stored: an empty list means this is the line of field names.
          first = lines_[index].empty();
          lines_[index].push_back(line);
        }
        // Neither the field names nor the end line gets an answer; a reply to them would be read
        // as the answer to a later line.
        if (first || line == "***END***") continue;
        // Called without the lock, so a slow answer does not hold up other connections. Several
        // threads may call it at once, so it must not change shared state.
        std::string reply = answer_(line);
        if (reply == "CLOSE") {
          // The break leaves only the loop over lines; the flag carries the decision to the outer
          // loop.
          closeNow = true;
          break;
        }
        // The client may have given up and closed already. Without MSG_NOSIGNAL that write could
        // raise SIGPIPE and end the whole test program.
        if (!reply.empty()) send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      if (closeNow) {
        // Shut down but not closed: the descriptor stays in connections_, and the destructor
        // closes it. Closing it here as well could hit a descriptor that had been given the same
        // number since.
        shutdown(connection, SHUT_RDWR);
        break;
      }
    }
    std::lock_guard<std::mutex> hold(lock_);
    // Counted after the last line is stored, so once WaitForClosed succeeds, Lines holds all that
    // those connections received.
    closedCount_++;
    closed_.notify_all();
  }

  std::function<std::string(const std::string &)> answer_;
  int listener_ = -1;
  int port_ = 0;
  bool stopping_ = false;
  std::thread acceptor_;
  // Guards stopping_, closedCount_, lines_, connections_ and the growth of threads_, which the
  // acceptor, the serving threads and the test's own thread share.
  std::mutex lock_;
  std::condition_variable closed_;
  size_t closedCount_ = 0;
  // One list for each accepted connection, at the same index as its descriptor in connections_.
  std::vector<std::vector<std::string>> lines_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
};

// The three fields are declared in the order date, host, page, and this is the order in which
// commands and field servers receive the names and values.
class LogFilterLookupTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    date = AddField("date", "flat", 1);
    host = AddField("host", "host", 2);
    page = AddField("page", "page", 3);
  }
  // An executable script in the test directory.
  std::string Script(const std::string &name, const std::string &body) {
    std::string path = directory.File(name);
    test_files::WriteFile(path, "#!/bin/sh\n" + body);
    // The filter runs the file as a command, so it needs the right to execute.
    chmod(path.c_str(), 0700);
    return path;
  }
  // Gives the test a do_b filter of its own that is in no list, so the test can run it directly
  // and then look at its state.
  std::unique_ptr<LogFilter> Statement(const std::vector<std::string> &statement) {
    std::vector<std::string> words = {"do_b", "", "", "", "", ""};
    words.insert(words.end(), statement.begin(), statement.end());
    return std::unique_ptr<LogFilter>(MakeFilter(words));
  }
  long date = -1, host = -1, page = -1;
};

TEST_F(LogFilterLookupTest, DNSLookupReplacesOnlyIPNumbers) {
  struct Case {
    const char *host;
    bool never;
    const char *result;
  };
  const Case cases[] = {
      {"www.example.com", false, "www.example.com"},
      {"127.0.0.1", true, "127.0.0.1"},
      {"127.0.0.1", false, "localhost"},
  };
  for (const Case &c : cases) {
    // The setting is written for every case, so none inherits the value of the one before.
    ReadConfig(std::string("never_look_up_ip_numbers ") + (c.never ? "true" : "false"), ConfigTypeInternal);
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
    std::unique_ptr<LogFilter> filter = Statement({"dns_lookup", "", "", "host"});
    LogEntry &entry = Entry(std::string("d ") + c.host + " /");
    EXPECT_EQ(Run(*filter, entry), kGotoNextFilter);
    EXPECT_EQ(Field(entry, host), c.result) << c.host;
    // The filter counts as used even where the host stayed as it was.
    EXPECT_TRUE(filter->used);
  }
}

TEST_F(LogFilterLookupTest, ACommandGetsEveryValueAsOneLiteralArgument) {
  std::string marker = directory.File("touched");
  // The text holds what a shell would act on: both kinds of quotes, two forms of command
  // substitution, a variable, a backslash and a pipe. Had either substitution run, the marker file
  // would exist.
  std::string payload = "a \"b\" 'c'; $(touch " + marker + ") `touch " + marker + "` $HOME \\n|";
  // $1 is the list of field names and the values follow from $2 on, so $3 is the host. The names
  // go to a file beside the script because only the first line of output reaches the field.
  std::string script = Script("args",
                              "printf '%s\\n' \"$1\" > \"$(dirname \"$0\")/names\"\nprintf '%s\\n' \"$3\"\n"
                              "echo second line\n");
  std::unique_ptr<LogFilter> filter = Statement({"set_field_from_command", script, "", "page"});
  LogEntry &entry = Entry("d h /");
  // Stored directly, since the spaces in the text would split it into several columns if it were
  // part of the line.
  entry.StoreField_E(ts(), host, payload.c_str());
  EXPECT_EQ(Run(*filter, entry), kGotoNextFilter);
  EXPECT_EQ(Field(entry, page), payload);
  EXPECT_EQ(test_files::ReadFile(directory.File("names")), "date,host,page\n");
  EXPECT_FALSE(test_files::Exists(marker)) << "nothing of a value reached the shell as command text";
  EXPECT_TRUE(filter->used);
}

TEST_F(LogFilterLookupTest, TheFirstOutputLineIsTakenWithoutItsLineEnd) {
  struct Case {
    std::string body, result;
  };
  // A carriage return goes with the line end, an empty line is a valid answer that empties the
  // field, a line of 1200 characters is cut to 999, and output that ends without a line end still
  // counts.
  const Case cases[] = {
      {"printf 'text\\r\\n'; echo more", "text"},
      {"echo", ""},
      {"head -c 1200 /dev/zero | tr '\\000' x; echo", std::string(999, 'x')},
      {"printf 'no line end'", "no line end"},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string script = Script("out" + std::to_string(n++), c.body + "\n");
    std::unique_ptr<LogFilter> filter = Statement({"set_field_from_command", script, "", "page"});
    LogEntry &entry = Entry("d h /");
    EXPECT_EQ(Run(*filter, entry), kGotoNextFilter) << c.body;
    EXPECT_EQ(Field(entry, page), c.result) << c.body;
  }
}

TEST_F(LogFilterLookupTest, ACommandWithoutAnswerIsAnError) {
  // Short, so that the stalling script reaches the limit soon.
  LogFilter::lookupTimeoutSeconds = 1;
  std::string silent = Script("silent", "exit 0\n");
  std::string stalls = Script("stalls", "sleep 30\n");
  struct Case {
    std::string script, message;
  };
  // Exiting with status 0 but no output is an error too, and it has a message different from the
  // one for running out of time. Both messages show the command with its arguments.
  const Case cases[] = {
      {silent, "Unable to read data from output of script " + silent + " date,host,page d h /"},
      {stalls,
       "The command " + stalls + " date,host,page d h / did not write a line of output within 1 seconds."},
  };
  for (const Case &c : cases) {
    std::unique_ptr<LogFilter> filter = Statement({"set_field_from_command", c.script, "", "page"});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunForError(*filter, Entry("d h /")), c.message);
    // Far below the script's 30 seconds of sleep, so passing shows the filter did not wait for the
    // script to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST_F(LogFilterLookupTest, TheFieldServerSetsFieldsFromItsAnswerLines) {
  // The server answers with the line's pieces, the host upper-cased, and
  // one piece more than there are fields.
  FieldServer server([](const std::string &line) {
    std::string answer = line;
    for (char &c : answer) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return answer + "|extra\r\n";
  });
  std::unique_ptr<LogFilter> filter = Statement({"set_fields_from_tcpip_server", server.address(), "|"});
  // CloseAllFilterSockets_E below works through the filter lists, so the filter has to be in one
  // for its connection to be closed there.
  AddLogFilter(ts(), filter.get(), false);
  LogEntry &entry = Entry("10/Oct/2003 10.0.0.1 /index.html");
  EXPECT_EQ(Run(*filter, entry), kGotoNextFilter);
  EXPECT_EQ(Field(entry, date), "10/OCT/2003");
  EXPECT_EQ(Field(entry, host), "10.0.0.1");
  EXPECT_EQ(Field(entry, page), "/INDEX.HTML") << "the line end is no part of the last value";
  EXPECT_TRUE(filter->used);

  // Values holding the delimiter or a line end cannot shift the fields or
  // the answers.
  LogEntry &second = Entry("a b c");
  // The delimiter and both line-end characters are removed before sending, so the server gets
  // a|b|xyz, still three values on one line.
  second.StoreField_E(ts(), page, "x|y\nz\r");
  EXPECT_EQ(Run(*filter, second), kGotoNextFilter);
  EXPECT_EQ(Field(second, page), "XYZ");

  LogFilter::CloseAllFilterSockets_E(ts());
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  // The unique_ptr still owns the filter, so the list must let go of its pointer before the filter
  // is destroyed.
  LogFilterList(ts(), false).clear();
  // The end line may still be on its way after the close, so the lines are compared only when the
  // server has seen the connection end.
  ASSERT_TRUE(server.WaitForClosed(1));
  // Both entries went over one connection: the names were sent once, and the end line came last.
  EXPECT_EQ(server.Lines(),
            (std::vector<std::vector<std::string>>{
                {"date|host|page", "10/Oct/2003|10.0.0.1|/index.html", "a|b|xyz", "***END***"}}));
}

TEST_F(LogFilterLookupTest, ValuesLinesOfAMultipleOf128BytesGetOneMoreSpace) {
  FieldServer server([](const std::string &line) { return line + "\n"; });
  std::unique_ptr<LogFilter> filter = Statement({"set_fields_from_tcpip_server", server.address(), "|"});
  // The line end counts towards the length: 126 + 1 = 127 is no multiple of 128 and stays, while
  // 127 + 1 = 128 and 255 + 1 = 256 are, so those lines grow by a space to 128 and 256 characters.
  for (size_t length : {126u, 127u, 255u}) {
    LogEntry &entry = Entry("a b c");
    // "a|b|" and the page make the line.
    entry.StoreField_E(ts(), page, std::string(length - 4, 'p').c_str());
    EXPECT_EQ(Run(*filter, entry), kGotoNextFilter);
  }
  // The filter is in no list, so the test closes the connection by deleting the socket itself. No
  // end line is sent this way, which leaves the names and three value lines.
  delete filter->thenBranch.socket;
  // Cleared so that the filter does not keep a pointer to the deleted socket.
  filter->thenBranch.socket = nullptr;
  ASSERT_TRUE(server.WaitForClosed(1));
  std::vector<std::string> lines = server.Lines()[0];
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].size(), 126u);
  EXPECT_EQ(lines[2].size(), 128u);
  EXPECT_EQ(lines[2].back(), ' ');
  EXPECT_EQ(lines[3].size(), 256u);
}

TEST_F(LogFilterLookupTest, ShortAnswersSetTheFirstFieldsOnly) {
  FieldServer server(
      [](const std::string &line) { return line.find("x") == 0 ? std::string("\n") : "NEW\n"; });
  std::unique_ptr<LogFilter> filter = Statement({"set_fields_from_tcpip_server", server.address(), "|"});
  LogEntry &entry = Entry("d h /p");
  EXPECT_EQ(Run(*filter, entry), kGotoNextFilter);
  EXPECT_EQ(Field(entry, date), "NEW");
  EXPECT_EQ(Field(entry, host), "h");
  // The server answers a line starting with x with an empty line, which still counts as one empty
  // piece: date is emptied and the other fields keep their values.
  LogEntry &empty = Entry("x h /p");
  EXPECT_EQ(Run(*filter, empty), kGotoNextFilter);
  EXPECT_EQ(Field(empty, date), "");
  EXPECT_EQ(Field(empty, page), "/p");
}

TEST_F(LogFilterLookupTest, EveryBranchHasItsOwnConnectionAndOnlyLogFiltersGetTheEndLine) {
  FieldServer server([](const std::string &line) { return line + "\n"; });
  const std::string address = server.address();
  AddFilter({"do_b", "", "", "", "", "", "set_fields_from_tcpip_server", address, "|"});
  // do_b_then_c runs both statements, so this one filter opens two connections, told apart by
  // their delimiters. With one from each of the other two filters that makes four.
  AddFilter({"do_b_then_c", "", "", "", "", "", "set_fields_from_tcpip_server", address, "|", "", "",
             "set_fields_from_tcpip_server", address, ";"});
  AddFilter({"do_b", "", "", "", "", "", "set_fields_from_tcpip_server", address, "|"}, true);
  LogEntry &entry = Entry("d h /p");
  EXPECT_EQ(RunLogFilterList_E(ts(), entry, false), kGotoNextFilter);
  EXPECT_EQ(RunLogFilterList_E(ts(), entry, true), kGotoNextFilter);
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  LogFilter::CloseAllFilterSockets_E(ts());
  ASSERT_TRUE(server.WaitForClosed(4));
  std::vector<std::vector<std::string>> lines = server.Lines();
  ASSERT_EQ(lines.size(), 4u);
  int endLines = 0, namesLines = 0;
  for (const std::vector<std::string> &connection : lines) {
    // Each connection must have sent the names and at least one line of values, which also makes
    // the use of its first and last lines below valid.
    ASSERT_GE(connection.size(), 2u);
    namesLines += connection[0] == "date|host|page" || connection[0] == "date;host;page";
    endLines += connection.back() == "***END***";
  }
  EXPECT_EQ(namesLines, 4);
  // The two filters in the first list have three branches and so send three end lines; the
  // connection of the filter in the other list is closed without one.
  EXPECT_EQ(endLines, 3);
}

TEST_F(LogFilterLookupTest, AFieldServerThatStallsOrFailsEndsTheRunWithAnError) {
  LogFilter::lookupTimeoutSeconds = 1;
  FieldServer silent([](const std::string &) { return std::string(); });
  FieldServer closing([](const std::string &) { return std::string("CLOSE"); });
  // 1100000 bytes without a line end, more than the 1048576 the filter accepts for one answer.
  FieldServer endless([](const std::string &) { return std::string(1100000, 'z'); });
  // Bound but never listening: the port stays reserved for this test, and connecting to it is
  // refused.
  int unused = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(unused, reinterpret_cast<sockaddr *>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(unused, reinterpret_cast<sockaddr *>(&address), &length);
  const std::string refused = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  struct Case {
    std::string server, delimiter, message;
  };
  const Case cases[] = {
      {silent.address(), "|",
       "The TCP/IP field server " + silent.address() + " did not answer within 1 seconds."},
      {closing.address(), "|",
       "The TCP/IP field server " + closing.address() + " closed the connection without answering."},
      {endless.address(), "|",
       "The TCP/IP field server " + endless.address() +
           " sent more than 1048576 bytes without ending its answer line."},
      {refused, "|", "Unable to open connection on port " + refused.substr(10) + " of hostname 127.0.0.1"},
      {"localhost", "|", "No colon (:) found in host:port value in set_fields_from_tcpip_server filter"},
      {silent.address(), "",
       "You must specify a delimiter in the value2 field of the set_fields_from_tcpip_server filter"},
  };
  for (const Case &c : cases) {
    std::unique_ptr<LogFilter> filter = Statement({"set_fields_from_tcpip_server", c.server, c.delimiter});
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunForError(*filter, Entry("d h /p")), c.message);
    // Leaves ample room above the one-second limit while still catching a filter that waits
    // without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  // Kept open until all cases have run, so that no other program could take the port and accept
  // the connection.
  close(unused);
}

}  // namespace
