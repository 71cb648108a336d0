// The reverse-DNS client against a real name server: dnsmasq, started on a
// loopback address of its own (port 53) with a hosts file of PTR records.
// No query ever leaves the loopback addresses.
#include "net/dns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "net/loopback_port53.h"
#include "net/net_test_fixture.h"
#include "net/socket.h"

namespace {

using loopback_port53::BindPort53;
using loopback_port53::FreeLoopbackAddress;

constexpr char kDnsmasq[] = "/usr/sbin/dnsmasq";

// dnsmasq answering reverse queries for two hosts on one loopback address.
class NameServer {
 public:
  NameServer() : address_(FreeLoopbackAddress()) {}
  const char *address() const { return address_.c_str(); }
  bool Start() {
    // The second name is in mixed case on purpose: the look-ups expect it back in lower case.
    WriteWholeFile(dir_.File("hosts"), "10.20.30.40 host.example.org\n192.0.2.7 Mail.Example.NET\n");
    // Without a configuration file, upstream servers or the system's hosts file, the two entries
    // above are all that can be answered with a name. --bogus-priv makes dnsmasq answer NXDOMAIN
    // itself for private addresses it does not know.
    std::vector<std::string> argv = {kDnsmasq,
                                     "--keep-in-foreground",
                                     "--conf-file=/dev/null",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--addn-hosts=" + dir_.File("hosts"),
                                     std::string("--listen-address=") + address_,
                                     "--bind-interfaces",
                                     "--port=53",
                                     "--bogus-priv",
                                     "--log-facility=-",
                                     "--pid-file="};
    // Started as root, dnsmasq changes to an unprivileged user unless told otherwise; staying root
    // keeps access to the hosts file in dir_ independent of that user's rights.
    if (getuid() == 0) argv.push_back("--user=root");
    // dnsmasq logs this phrase when it starts, and --log-facility=- sends its log to standard
    // error.
    return process_.Start(argv, "started, version");
  }
  const std::string &output() const { return process_.output(); }

 private:
  // Members are destroyed in reverse order, so process_ goes before the directory that holds its
  // hosts file.
  std::string address_;
  TempDir dir_;
  ServerProcess process_;
};

// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in: here they must end the test itself. It expands to two statements, so it belongs
// directly in a test body and not under an if without braces.
#define START_NAME_SERVER(server)                                                             \
  if (!ProgramInstalled(kDnsmasq)) GTEST_SKIP() << "dnsmasq is not installed (dnsmasq-base)"; \
  ASSERT_TRUE(server.Start()) << server.output()

// Waits (bounded) until the socket has something to read.
bool WaitForData(PISocket *socket) {
  // 100 rounds of 50 ms: about 5 seconds at most.
  for (int i = 0; i < 100; i++) {
    if (socket->DataAvailable()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Runs a whole look-up and turns each outcome into a text that one EXPECT_EQ can compare: the
// name, "(error) ..." when the error flag is set, "(no socket)" when no look-up was started,
// "(null)" when one was started but gave no name.
std::string LookUp(NetContext &context, const char *ip) {
  PISocket *socket = StartDNSLookup_E(context.ts(), ip);
  if (context.ts().errorOccurred) return "(error) " + context.ErrorText();
  if (!socket) return "(no socket)";
  // The return value is not needed: if nothing came, GetDNSResult_E is still called and has to
  // cope with the silence itself.
  WaitForData(socket);
  bool unused = false;
  char *result = nullptr;
  GetDNSResult_E(context.ts(), socket, unused, result);
  // GetDNSResult_E closes the connection but leaves the object to its caller, who deletes it.
  EXPECT_FALSE(socket->open);
  delete socket;
  if (context.ts().errorOccurred) return "(error) " + context.ErrorText();
  return result ? result : "(null)";
}

// One query sent with a socket of the test's own; the raw answer.
std::string RawAnswer(const char *server, const std::vector<unsigned char> &query) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  inet_pton(AF_INET, server, &address.sin_addr);
  sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr *>(&address), sizeof address);
  struct pollfd wanted = {fd, POLLIN, 0};
  std::string answer;
  // Waits at most 5 seconds. After a time-out or a failed read the answer stays empty, which the
  // caller notices by its length.
  if (poll(&wanted, 1, 5000) == 1) {
    char buffer[1000];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) answer.assign(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

std::string Hex(const std::vector<unsigned char> &bytes) {
  std::string text;
  // Room for two digits, the space and the terminating zero.
  char piece[4];
  for (unsigned char b : bytes) {
    snprintf(piece, sizeof piece, "%02x ", b);
    text += piece;
  }
  // Each byte leaves a space behind it; the last one is dropped, so {0, 1} gives "00 01".
  if (!text.empty()) text.pop_back();
  return text;
}

// Reads the name that begins at offset start. ReadDNSName_E moves position as it reads, and end,
// if given, receives where it stopped.
std::string Name(NetContext &context, const std::vector<unsigned char> &message, int start,
                 int *end = nullptr) {
  int position = start;
  const char *name = ReadDNSName_E(context.ts(), message.data(), position, static_cast<int>(message.size()));
  if (end) *end = position;
  return name;
}

}  // namespace

TEST(DNSQuery, ReverseQueryHasTheReversedLabelsTypeAnyAndClassIN) {
  std::vector<unsigned char> message;
  sstring question;
  // With id 0 the bytes below are: id, flags 01 00 (recursion desired), one question, three zero
  // counts, then the labels, each behind its length (01 "4" ... 07 "in-addr", 04 "arpa"), the
  // closing zero, type 255 and class 1.
  ASSERT_TRUE(BuildReverseDNSQuery("1.2.3.4", false, 0, message, question));
  EXPECT_EQ(
      Hex(message),
      "00 00 01 00 00 01 00 00 00 00 00 00 01 34 01 33 01 32 01 31 07 69 6e 2d 61 64 64 72 04 61 72 70 61 "
      "00 00 ff 00 01");
  EXPECT_EQ(question, sstring("4.3.2.1.in-addr.arpa"));
  // The true asks for the TCP form, which puts a two-byte length in front. The query is 12 header
  // bytes + 22 for the name + 4 for type and class = 38 = 0x26, so the message has 40 bytes and
  // the id moves to offset 2.
  ASSERT_TRUE(BuildReverseDNSQuery("1.2.3.4", true, 0x1234, message, question));
  ASSERT_EQ(message.size(), 40u);
  EXPECT_EQ(message[0], 0x00);
  EXPECT_EQ(message[1], 0x26);
  EXPECT_EQ(message[2], 0x12);
  EXPECT_EQ(message[3], 0x34);
  ASSERT_TRUE(BuildReverseDNSQuery("10.20.30.40", false, 7, message, question));
  EXPECT_EQ(question, sstring("40.30.20.10.in-addr.arpa"));
}

TEST(DNSQuery, TextThatCannotFormAQueryIsRefusedBeforeAnythingIsWritten) {
  // A DNS label holds at most 63 bytes, so part63 and part64 lie on either side of that limit. The
  // parts need not be valid address numbers; their count and lengths decide here.
  std::string part63(63, '1'), part64(64, '1'), part59(59, '1'), part60(60, '1');
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {{"1.2.3", false},
               {"1.2.3.", false},
               {"...", false},
               {part63 + ".2.3.4", true},
               {part64 + ".2.3.4", false},
               {"1.2.3." + part64, false},
               // four parts of 59 make a name of 252 characters, of 60 one of 256
               {part59 + "." + part59 + "." + part59 + "." + part59, true},
               {part60 + "." + part60 + "." + part60 + "." + part60, false}};
  for (const Case &c : cases) {
    // Both outputs start with recognisable contents, so a refusal that had already written
    // something would show.
    std::vector<unsigned char> message = {0xAA};
    sstring question("unchanged");
    EXPECT_EQ(BuildReverseDNSQuery(c.text.c_str(), false, 1, message, question), c.accepted) << c.text;
    if (!c.accepted) {
      EXPECT_EQ(message.size(), 1u);
      EXPECT_EQ(question, sstring("unchanged"));
    }
  }
}

TEST(DNSNames, NamesWithPointersAreReadWithinTheMessage) {
  NetContext context;
  // 12 header bytes, then the labels host example org at 12.
  std::vector<unsigned char> m(12, 0);
  // Each label is its length and its letters: 5 + 8 + 4 bytes from offset 12, and with the closing
  // zero the name ends at 30.
  for (const char *label : {"host", "example", "org"}) {
    m.push_back(static_cast<unsigned char>(strlen(label)));
    m.insert(m.end(), label, label + strlen(label));
  }
  m.push_back(0);
  int end;
  EXPECT_EQ(Name(context, m, 12, &end), "host.example.org");
  EXPECT_EQ(end, static_cast<int>(m.size()));
  // a pointer to that name
  size_t pointerAt = m.size();
  // The two high bits mark a pointer and the other 14 give the offset, here 12. Reading goes on
  // behind the pointer's two bytes, at 32, not behind the name it leads to.
  m.push_back(0xC0);
  m.push_back(12);
  EXPECT_EQ(Name(context, m, static_cast<int>(pointerAt), &end), "host.example.org");
  EXPECT_EQ(end, static_cast<int>(pointerAt + 2));
  // a label followed by a pointer
  size_t mixed = m.size();
  m.push_back(3);
  m.insert(m.end(), {'w', 'w', 'w'});
  m.push_back(0xC0);
  m.push_back(12);
  EXPECT_EQ(Name(context, m, static_cast<int>(mixed)), "www.host.example.org");
}

TEST(DNSNames, BrokenNamesGiveTheEmptyText) {
  NetContext context;
  // The pointer at 12 leads to 12: following it without a limit would never end.
  std::vector<unsigned char> selfPointer(12, 0);
  selfPointer.push_back(0xC0);
  selfPointer.push_back(12);
  EXPECT_EQ(Name(context, selfPointer, 12), "");

  std::vector<unsigned char> farPointer(12, 0);
  farPointer.push_back(0xC1);
  farPointer.push_back(0x05);  // offset 261, outside the message
  int end;
  // 0xC1 0x05 is offset 0x105 = 261 in a message of 14 bytes. The position is left at that target,
  // so after a broken name it may lie outside the message.
  EXPECT_EQ(Name(context, farPointer, 12, &end), "");
  EXPECT_EQ(end, 261);

  // 101 pointers, each to the next
  std::vector<unsigned char> chain(12, 0);
  // Pointers stand at 12, 14, ... 212, and the last leads to the zero byte at 214, so each target
  // lies inside the message and none is visited twice.
  for (int i = 0; i < 101; i++) {
    int next = 12 + 2 * (i + 1);
    chain.push_back(static_cast<unsigned char>(0xC0 | (next >> 8)));
    chain.push_back(static_cast<unsigned char>(next & 0xFF));
  }
  chain.push_back(0);
  EXPECT_EQ(Name(context, chain, 12), "");

  // A line feed and a byte outside ASCII, each in the middle of a label of correct length.
  for (unsigned char bad : {0x0A, 0xE9}) {
    std::vector<unsigned char> m(12, 0);
    m.insert(m.end(), {3, 'a', bad, 'c', 0});
    EXPECT_EQ(Name(context, m, 12), "") << int(bad);
  }
  std::vector<unsigned char> cut(12, 0);
  // The label claims 5 bytes, but only 2 are left in the message.
  cut.insert(cut.end(), {5, 'a', 'b'});
  EXPECT_EQ(Name(context, cut, 12), "");
  std::vector<unsigned char> rootOnly(12, 0);
  // The root name has no labels, so its text is empty too: a caller cannot tell it from a broken
  // name.
  rootOnly.push_back(0);
  EXPECT_EQ(Name(context, rootOnly, 12), "");
}

TEST(DNSLookups, ReverseLookUpAnswersWithThePTRName) {
  NameServer server;
  START_NAME_SERVER(server);
  NetContext context;
  context.Options()["dns_server"] = server.address();
  EXPECT_EQ(LookUp(context, "10.20.30.40"), "host.example.org");
  EXPECT_EQ(LookUp(context, "192.0.2.7"), "mail.example.net");
}

TEST(DNSLookups, ReverseLookUpOverTCPAnswersToo) {
  NameServer server;
  START_NAME_SERVER(server);
  NetContext context;
  context.Options()["dns_server"] = server.address();
  context.Options()["use_tcp_for_dns"] = "true";
  EXPECT_EQ(LookUp(context, "10.20.30.40"), "host.example.org");
}

TEST(DNSLookups, AddressesWithoutANameGiveNoResult) {
  NameServer server;
  START_NAME_SERVER(server);
  NetContext context;
  // "(null)" below means that a query went out and brought no name, "(no socket)" that
  // StartDNSLookup_E stopped before that. The last text has a part of 70 characters, over the
  // label limit of 63. None of the three counts as an error, or LookUp would return "(error) ...".
  context.Options()["dns_server"] = server.address();
  // a private address the hosts file does not know: NXDOMAIN
  EXPECT_EQ(LookUp(context, "10.9.9.9"), "(null)");
  // a public address with no upstream server: REFUSED
  EXPECT_EQ(LookUp(context, "203.0.113.9"), "(null)");
  // text that cannot form a query sends nothing
  EXPECT_EQ(LookUp(context, ("1.2.3." + std::string(70, '4')).c_str()), "(no socket)");
}

TEST(DNSLookups, AnswerCountsOnlyWhenItMatchesTheQuery) {
  NameServer server;
  START_NAME_SERVER(server);
  NetContext context;
  std::vector<unsigned char> query;
  sstring question;
  ASSERT_TRUE(BuildReverseDNSQuery("10.20.30.40", false, 0x5A5A, query, question));
  // A genuine answer is the starting point; each case below changes one thing, so a refusal can be
  // put down to that change.
  std::string raw = RawAnswer(server.address(), query);
  ASSERT_GE(raw.size(), 12u);
  std::vector<unsigned char> answer(raw.begin(), raw.end());
  auto Parse = [&](const std::vector<unsigned char> &m, uint16_t id, const char *q) {
    const char *name =
        ParseReverseDNSAnswer_E(context.ts(), m.data(), static_cast<int>(m.size()), id, sstring(q));
    return std::string(name ? name : "(null)");
  };
  EXPECT_EQ(Parse(answer, 0x5A5A, "40.30.20.10.in-addr.arpa"), "host.example.org");
  // Host names compare without regard to case.
  EXPECT_EQ(Parse(answer, 0x5A5A, "40.30.20.10.IN-ADDR.ARPA"), "host.example.org");
  EXPECT_EQ(Parse(answer, 0x5A5B, "40.30.20.10.in-addr.arpa"), "(null)");
  EXPECT_EQ(Parse(answer, 0x5A5A, "41.30.20.10.in-addr.arpa"), "(null)");
  std::vector<unsigned char> notAnAnswer = answer;
  notAnAnswer[2] &= 0x7F;  // QR cleared
  EXPECT_EQ(Parse(notAnAnswer, 0x5A5A, "40.30.20.10.in-addr.arpa"), "(null)");
  std::vector<unsigned char> failed = answer;
  // The low four bits of this byte are the response code; the high four keep their flags.
  failed[3] = static_cast<unsigned char>((failed[3] & 0xF0) | 2);  // SERVFAIL
  EXPECT_EQ(Parse(failed, 0x5A5A, "40.30.20.10.in-addr.arpa"), "(null)");
  // Every proper beginning of the answer, from no bytes to all but the last, must give no name.
  for (size_t cut = 0; cut < answer.size(); cut++) {
    std::vector<unsigned char> shorter(answer.begin(), answer.begin() + static_cast<long>(cut));
    EXPECT_EQ(Parse(shorter, 0x5A5A, "40.30.20.10.in-addr.arpa"), "(null)") << cut;
  }
  EXPECT_FALSE(context.ts().errorOccurred);
}

TEST(DNSLookups, SilentServerTimesOut) {
  // A UDP socket on the server's address that reads queries and never answers.
  std::string address = FreeLoopbackAddress();
  int silent = BindPort53(address, SOCK_DGRAM);
  ASSERT_GE(silent, 0) << strerror(errno);
  NetContext context;
  context.Options()["dns_server"] = address;
  PISocket *socket = StartDNSLookup_E(context.ts(), "10.20.30.40");
  ASSERT_NE(socket, nullptr);
  EXPECT_FALSE(socket->DataAvailable());
  // The socket is used directly and not through LookUp, which would first wait its full 5 seconds
  // for data and offers no place to shorten the read time-out.
  socket->readTimeoutSeconds = 1;
  bool unused = false;
  // A value that is not null, so that the check below proves GetDNSResult_E sets the result even
  // when it fails. It must never be dereferenced.
  char *result = reinterpret_cast<char *>(1);
  GetDNSResult_E(context.ts(), socket, unused, result);
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(socket->finished);
  EXPECT_FALSE(context.ts().errorOccurred);
  delete socket;
  close(silent);
}

// Over TCP the answer is read until its length has come; a server that
// trickles it is left after dns_timeout seconds.
TEST(DNSLookups, AnswerThatTricklesOverTCPIsLeftAfterTheTimeOut) {
  std::string address = FreeLoopbackAddress();
  int listening = BindPort53(address, SOCK_STREAM);
  ASSERT_GE(listening, 0) << strerror(errno);
  ASSERT_EQ(listen(listening, 1), 0);
  std::atomic<bool> stop{false};
  // The thread uses the test's locals by reference, and destroying a thread that was not joined
  // ends the program. Up to join(), use EXPECT_ checks only: an ASSERT_ that failed would return
  // too early.
  std::thread server([&] {
    int fd = accept(listening, nullptr, nullptr);
    if (fd < 0) return;
    char query[512];
    if (recv(fd, query, sizeof query, 0) > 0) {
      // 0x03E8 = 1000 is the length prefix. At one byte every 0.1 seconds the answer would take
      // 100 seconds, and a time limit on silence alone would not end it, since data keeps coming.
      HostilePeer::Send(fd, std::string("\x03\xe8", 2));  // a 1000-byte answer is coming
      while (!stop && HostilePeer::Send(fd, "z")) usleep(100000);
    }
    close(fd);
  });
  NetContext context;
  context.Options()["dns_server"] = address;
  context.Options()["use_tcp_for_dns"] = "true";
  context.Options()["dns_timeout"] = "1";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LookUp(context, "10.20.30.40"), "(null)");
  // Well above the 1-second time-out, to leave room for a slow machine, and far below the 100
  // seconds of the whole answer.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 4.0);
  // Ends the sending loop even if the peer still accepts bytes, so that join() returns.
  stop = true;
  server.join();
  close(listening);
}

TEST(DNSLookups, ServerThatIsNotThereFails) {
  NetContext context;
  // UDP sets up no connection, so the look-up starts although nobody listens, and the failure
  // shows only when the answer is read: "(null)" and not "(no socket)".
  context.Options()["dns_server"] = FreeLoopbackAddress();
  EXPECT_EQ(LookUp(context, "10.20.30.40"), "(null)");
  EXPECT_FALSE(context.ts().errorOccurred);
}

TEST(DNSLookups, SecondaryServerIsAskedWhenThePrimaryCannotBeReached) {
  NameServer server;
  START_NAME_SERVER(server);
  NetContext context;
  // Over TCP an unreachable server is noticed while connecting, which is when the secondary one
  // gets its turn.
  context.Options()["use_tcp_for_dns"] = "true";
  context.Options()["dns_server"] = FreeLoopbackAddress();  // nothing listens there
  context.Options()["secondary_dns_server"] = server.address();
  EXPECT_EQ(LookUp(context, "10.20.30.40"), "host.example.org");
  EXPECT_TRUE(context.ts().usingSecondaryDNSServer);
  // The flag is still set from the look-up before; a further look-up must work in that state too.
  EXPECT_EQ(LookUp(context, "192.0.2.7"), "mail.example.net");

  // With neither server reachable no socket is returned, and the flag goes back to false.
  context.Options()["secondary_dns_server"] = FreeLoopbackAddress();
  EXPECT_EQ(LookUp(context, "10.20.30.40"), "(no socket)");
  EXPECT_FALSE(context.ts().usingSecondaryDNSServer);
  EXPECT_FALSE(context.ts().errorOccurred);
}

TEST(DNSResolverConfiguration, FirstTwoIPv4NameServersAreTaken) {
  TempDir dir;
  WriteWholeFile(dir.File("resolv.conf"),
                 "# comment\nsearch example.org\nnameserver ::1\nnameserver 10.0.0.1\r\n"
                 "nameserver 10.0.0.2 # second\nnameserver 10.0.0.3\n");
  // The IPv6 entry is passed over and does not use up a place; the carriage return and the
  // trailing comment must not become part of an address. The old values are replaced.
  sstring primary("old"), secondary("old2");
  ReadResolverConfiguration(dir.File("resolv.conf").c_str(), primary, secondary);
  EXPECT_EQ(primary, sstring("10.0.0.1"));
  EXPECT_EQ(secondary, sstring("10.0.0.2"));
  // A file that cannot be opened leaves both values as they were.
  sstring a("keep"), b("keep2");
  ReadResolverConfiguration(dir.File("missing").c_str(), a, b);
  EXPECT_EQ(a, sstring("keep"));
  EXPECT_EQ(b, sstring("keep2"));
}

TEST(NSLookup, NeverLookingUpGivesTheTextItself) {
  NetContext context;
  context.Options()["never_look_up_ip_numbers"] = "true";
  EXPECT_STREQ(NSLookup_E(context.ts(), "127.0.0.1"), "127.0.0.1");
  context.Options()["never_look_up_ip_numbers"] = "false";
  // The loopback address is named by the local hosts file.
  if (ReadWholeFile("/etc/hosts").find("127.0.0.1") != std::string::npos) {
    std::string name = NSLookup_E(context.ts(), "127.0.0.1");
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "127.0.0.1");
    for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
  }
  const char *text = "not an address";
  // EXPECT_EQ on two char pointers compares addresses: text that is not an address comes back as
  // the very pointer passed in, not as a copy.
  EXPECT_EQ(NSLookup_E(context.ts(), text), text);
}
