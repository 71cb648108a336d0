// The DNS stage of a build, end to end: the real program reads a log with
// look_up_ip_numbers on, asking dnsmasq (started as the networking tests
// start it, on a loopback address of its own) or a name server that never
// answers.  Names replace the numbers they resolve; a number whose look-up
// times out stays a number and is cached as itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "build_profile.h"
#include "info_dir_fixture.h"
#include "net/loopback_port53.h"

using namespace e2e_info;

namespace {

using loopback_port53::BindPort53;
using loopback_port53::FreeLoopbackAddress;

constexpr char kDnsmasq[] = "/usr/sbin/dnsmasq";

// dnsmasq with the networking tests' options, answering reverse queries
// from a hosts file only; stopped by the destructor.
class NameServer {
 public:
  explicit NameServer(const std::string &hosts) : address_(FreeLoopbackAddress()) {
    WriteFile(dir_.File("hosts"), hosts);
    std::vector<std::string> words = {kDnsmasq,
                                      "--keep-in-foreground",
                                      "--conf-file=/dev/null",
                                      "--no-resolv",
                                      "--no-hosts",
                                      "--addn-hosts=" + dir_.File("hosts"),
                                      "--listen-address=" + address_,
                                      "--bind-interfaces",
                                      "--port=53",
                                      "--bogus-priv",
                                      "--log-facility=-",
                                      "--pid-file="};
    if (getuid() == 0) words.push_back("--user=root");
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char *> argv;
      for (std::string &word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // Ready once its port is taken.
    for (int i = 0; i < 200; i++) {
      int fd = BindPort53(address_, SOCK_DGRAM, false);
      if (fd < 0) return;
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~NameServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string &address() const { return address_; }

 private:
  std::string address_;
  TempDir dir_;
  pid_t pid_ = -1;
};

// A name server that takes every query and answers none.
class SilentNameServer {
 public:
  SilentNameServer() : address_(FreeLoopbackAddress()), fd_(BindPort53(address_, SOCK_DGRAM)) {}
  ~SilentNameServer() {
    if (fd_ >= 0) close(fd_);
  }
  const std::string &address() const { return address_; }

 private:
  std::string address_;
  int fd_;
};

class DNSBuildTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(dir_.File("info")); }

  // Builds the database of the log's lines, asking server; the output of
  // the run (with its DNS messages).
  std::string Build(const std::string &server, const std::string &lines) {
    WriteFile(dir_.File("access.log"), lines);
    WriteFile(dir_.File("web.cfg"), "log_source_url \"" + dir_.File("access.log") + "\"\n" +
                                        "database_directory \"" + dir_.File("db") + "\"\n" +
                                        kCommonLogFormatFields +
                                        DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}}) +
                                        R"(cross_reference_groups default
look_up_ip_numbers true
dns_timeout 1
verbose "egbn"
dns_server ")" + server + "\"\n");
    RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", dir_.File("web.cfg"), "-cm", "create_database"},
                               {{"LOGANALYSISINFODIR", dir_.File("info")}});
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
  }

  // The hostname items of the database, as its items file holds them.
  std::string HostItems() { return ReadFile(dir_.File("db/items_dbfield0")); }
  static std::string Line(const std::string &host, const std::string &page) {
    return host + " - - [10/Mar/2024:13:55:36 +0000] \"GET " + page + " HTTP/1.1\" 200 100\n";
  }

  TempDir dir_;
};

TEST_F(DNSBuildTest, ResolvedNamesReplaceTheNumbers) {
  if (access(kDnsmasq, X_OK) != 0) GTEST_SKIP() << "dnsmasq is not installed (dnsmasq-base)";
  NameServer server("10.20.30.40 host.example.org\n10.20.30.41 other.example.org\n");
  std::string output =
      Build(server.address(), Line("10.20.30.40", "/a.html") + Line("10.20.30.41", "/b.html") +
                                  Line("10.20.30.40", "/c.html") + Line("www.example.com", "/d"));
  EXPECT_NE(output.find("Resolved 10.20.30.40 as host.example.org"), std::string::npos) << output;
  EXPECT_NE(output.find("Resolved 10.20.30.41 as other.example.org"), std::string::npos) << output;
  std::string items = HostItems();
  for (const char *name : {"host.example.org", "other.example.org", "www.example.com"})
    EXPECT_NE(items.find(name), std::string::npos) << name;
  for (const char *number : {"10.20.30.40", "10.20.30.41"}) EXPECT_EQ(items.find(number), std::string::npos);
}

TEST_F(DNSBuildTest, ALookUpThatTimesOutKeepsTheNumberAndIsCachedAsIt) {
  SilentNameServer server;
  std::string lines = Line("192.0.2.50", "/a.html") + Line("192.0.2.50", "/b.html");
  std::string output = Build(server.address(), lines);
  EXPECT_NE(output.find("DNS lookup of 192.0.2.50 timed out"), std::string::npos) << output;
  EXPECT_NE(HostItems().find("192.0.2.50"), std::string::npos);
  // The next build finds the number in the IP cache: no second query.
  output = Build(server.address(), lines);
  EXPECT_EQ(output.find("timed out"), std::string::npos) << output;
  EXPECT_NE(HostItems().find("192.0.2.50"), std::string::npos);
}

}  // namespace
