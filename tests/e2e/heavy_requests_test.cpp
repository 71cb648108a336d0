// Requests that cost processor time, sent over real HTTP by anonymous
// clients on a profile of some thousands of long pages: a pattern whose
// compiled program is huge is refused at once, naming the limit; a pattern
// within that limit that still takes long is stopped by the processor-time
// limit of a stranger's request; one address keeps at most its share of
// request children computing, the rest of its burst waiting for a turn or
// answered 503 with Retry-After, while another visitor is answered at once;
// a child whose client leaves stops; stopping the server ends its
// children.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "auth_server_fixture.h"
#include "build_profile.h"
#include "core/request_memory.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using e2e_http::Client;
using e2e_http::Clock;
using e2e_http::Response;
using namespace e2e_login;

constexpr char kHeavyAddress[] = "127.0.0.2";
constexpr char kOtherVisitor[] = "127.0.0.3";
constexpr int kPages = 1500;

// The review's pattern: sixteen times "(.?){999}", then "x".
std::string BombPattern(int times) {
  std::string pattern;
  for (int i = 0; i < times; i++) pattern += "(.?)%7B999%7D";
  return pattern + "x";
}

// Patterns within the program limit that match a long text slowly: RE2
// falls back from its automaton, milliseconds per page (some twelve and
// some two of them in a build with optimisation).
constexpr char kSlowPattern[] = "((.?)%7B20%7D%5B0-9%5D)%7B20%7DZ";
constexpr char kLessSlowPattern[] = "((.?)%7B20%7D%5B0-9%5D)%7B3%7DZ";

// Pages of 600 characters, none like another: what an automaton cannot
// keep as a few states.
std::string LongPagesLog() {
  static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789-._/";
  uint32_t seed = 12345;
  std::string log;
  for (int i = 0; i < kPages; i++) {
    std::string page = "/p" + std::to_string(i) + "/";
    while (page.size() < 600) {
      seed = seed * 1103515245u + 12345u;
      page += kCharacters[(seed >> 16) % 40];
    }
    log += "10.0.0." + std::to_string(i % 200) + " - - [01/Mar/2024:10:" + std::to_string(10 + i % 50) +
           ":00 +0000] \"GET " + page + " HTTP/1.1\" 200 100\n";
  }
  return log;
}

std::string LongPagesProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"page", 0, 0}, {"date/time", 0, 3}, {"hostname", 0, 0}}) + R"(count_hits true
use_progress_bar false
config_view_statistics_password ""
)" + e2e_statistics::ViewInfo(e2e_statistics::kOverviewView + e2e_statistics::TableView("Pages", "page"));
}

class HeavyRequestsTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    test_files::WriteFile(dir.File("long.log"), LongPagesLog());
    test_files::WriteFile(info + "Configs/long", LongPagesProfile(dir.File("long.log")));
    e2e_info::RunResult build = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", "long", "-cm", "create_database"},
                                                     {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;
  }
  static std::string Target(const std::string &words) { return "/?rfcf+long+cm+vs+" + words; }
  static std::string Heavy(const char *pattern = kSlowPattern) {
    return Target("asv+1+filters+%22regexp:page:" + std::string(pattern) + "%22");
  }
  // The request children computing now.
  size_t Children() { return e2e_http::RequestChildrenOf(subordinatePid).size(); }
  // The other visitor's overview: answered, and how long it took.
  double OtherVisitorSeconds() {
    auto asked = Clock::now();
    Page page = Request(Target("asv+0"), "", nullptr, kOtherVisitor);
    const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_EQ(e2e_statistics::OverviewFigure(page.body, "Total hits"), std::to_string(kPages))
        << page.body.substr(0, 3000);
    return seconds;
  }
};

// Whether the process still runs (a zombie waiting for its parent does not).
bool Computing(long pid) {
  const std::string stat = test_files::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::string::size_type close = stat.rfind(") ");
  return close != std::string::npos && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// The burst of one address: each client sends its request at once and
// keeps its connection until it reads the answer.
struct Burst {
  std::vector<std::unique_ptr<Client>> clients;
  Burst(int port, int count, const std::string &target) {
    for (int i = 0; i < count; i++) {
      clients.push_back(std::make_unique<Client>(port, kHeavyAddress));
      clients.back()->Send(e2e_http::Get(target));
    }
  }
};

// Sampled while the burst runs: the most request children seen at once.
class ChildrenSampler {
 public:
  explicit ChildrenSampler(long server)
      : thread_([this, server] {
          while (!stop_) {
            most_ = std::max(most_.load(), e2e_http::RequestChildrenOf(server).size());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  size_t Stop() {
    stop_ = true;
    thread_.join();
    return most_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> most_{0};
  std::thread thread_;
};

TEST_F(HeavyRequestsTest, APatternWhoseProgramIsHugeIsRefusedAtOnceNamingTheLimit) {
  for (int times : {1, 16}) {
    SCOPED_TRACE(times);
    auto asked = Clock::now();
    Page page = Request(Target("asv+1+filters+%22regexp:page:" + BombPattern(times) + "%22"), "", nullptr,
                        kHeavyAddress);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(20));
    EXPECT_EQ(page.statusLine, "HTTP/1.1 413 Content Too Large");
    EXPECT_TRUE(Has(page.body, "instructions long, and a page asked for from the web may use at most 1500"))
        << page.body.substr(0, 3000);
    EXPECT_FALSE(Has(page.body, "/p1/")) << "the table was drawn";
  }
  // A pattern a person writes is matched.
  Page pages = Request(Target("asv+1+filters+%22regexp:page:%5E/p1(2%7C3)/%22"), "", nullptr, kHeavyAddress);
  EXPECT_EQ(pages.statusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(Has(pages.body, "/p12/")) << pages.body.substr(0, 3000);
  EXPECT_FALSE(Has(pages.body, "/p14/")) << pages.body.substr(0, 3000);
}

// The shipped limits: a stranger's burst of slow requests computes at most
// four at once, and another visitor is answered meanwhile.  Clients that
// give up stop their children.
TEST_F(HeavyRequestsTest, ABurstOfSlowRequestsFromOneAddressLeavesOthersServed) {
  ChildrenSampler sampler(subordinatePid);
  {
    Burst burst(port, 8, Heavy());
    ASSERT_TRUE(e2e_http::WaitFor([&] { return Children() >= 4; }, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(OtherVisitorSeconds(), 5.0);
    const size_t most = sampler.Stop();
    EXPECT_GE(most, 4u);
    EXPECT_LE(most, 5u) << "four of the burst and the other visitor's";
    for (auto &client : burst.clients) EXPECT_TRUE(client->NothingArrived());
  }
  // The burst's clients have gone: so have their children, and the waiting
  // requests never start one.
  EXPECT_TRUE(e2e_http::WaitFor([&] { return Children() == 0; }, 10)) << Children();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Children(), 0u);
}

// Small bounds given on the server's command line: a second of processor
// time a request, two children of an address at once.
class TightHeavyRequestsTest : public HeavyRequestsTest {
 protected:
  void BeforeStart() override {
    HeavyRequestsTest::BeforeStart();
    serverWords = {"-mrps", "1", "-mrpa", "2"};
  }
};

TEST_F(TightHeavyRequestsTest, EachSlowRequestEndsAtItsLimitOrWaitsAndIsAnswered503) {
  ChildrenSampler sampler(subordinatePid);
  Burst burst(port, 12, Heavy());
  ASSERT_TRUE(e2e_http::WaitFor([&] { return Children() >= 2; }, 30));
  EXPECT_LT(OtherVisitorSeconds(), 5.0);
  std::vector<Response> answers;
  for (auto &client : burst.clients) answers.push_back(client->Read(false, 60));
  EXPECT_LE(sampler.Stop(), 3u) << "two of the burst and the other visitor's";
  int stopped = 0, turnedAway = 0;
  for (const Response &answer : answers) {
    ASSERT_TRUE(answer.complete);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 503 Service Unavailable");
    if (Has(answer.body, "took more than 1 seconds of processor time")) stopped++;
    if (answer.Header("retry-after") == "1") turnedAway++;
  }
  EXPECT_GE(stopped, 2);
  EXPECT_GE(turnedAway, 1);
  EXPECT_EQ(stopped + turnedAway, 12);
  // Each stopped child's run ends in the task log, named by its profile and
  // client, the limit said.
  const std::string log = test_files::ReadFile(info + "TaskLog");
  const std::string run = "\tview_statistics\tlong\t127.0.0.2\t-\t-\t";
  const std::string ended =
      "\tERROR" + run + "\"request child processor time limit of 1 seconds reached\"\t\n";
  size_t endings = 0;
  for (size_t at = log.find(ended); at != std::string::npos; at = log.find(ended, at + 1)) {
    endings++;
    const std::string next =
        log.substr(at + ended.size(), log.find('\n', at + ended.size()) - at - ended.size());
    EXPECT_TRUE(Has(next, "\tEND_TASK" + run + "-\t")) << next;
  }
  EXPECT_EQ(endings, static_cast<size_t>(stopped)) << log;
  // The address is served again.
  Page again = Request(Target("asv+0"), "", nullptr, kHeavyAddress);
  EXPECT_EQ(e2e_statistics::OverviewFigure(again.body, "Total hits"), std::to_string(kPages));
  // The administrator's own slow request keeps the longer limit.
  CookieJar admin;
  AdministratorToken(admin);
  Page own = Request(Heavy(kLessSlowPattern), "", &admin);
  EXPECT_EQ(own.statusLine, "HTTP/1.1 200 OK") << own.body.substr(0, 3000);
}

// Every refusal of a request answers a status that says what it is, so a
// monitor or a proxy sees it: the request as written (400), a permission
// (403), nothing by that name (404), too large (413), a limit reached
// (503).
TEST_F(TightHeavyRequestsTest, EveryRefusalAnswersItsStatus) {
  CookieJar admin;
  AdministratorToken(admin);
  struct Case {
    const char *name;
    std::string target, body;
    CookieJar *jar;
    const char *status, *shown;
  } cases[] = {
      {"a number past a request's bound", Target("asv+1+mpcs+2147483647"), "", nullptr, "400 Bad Request",
       "is greater than the largest a request may set"},
      {"a number that is none", Target("asv+1+mtir+abc"), "", nullptr, "400 Bad Request",
       "max_table_item_rows"},
      {"an option that does not exist", Target("asv+1+no_such_option+1"), "", nullptr, "400 Bad Request",
       "no_such_option"},
      {"a pattern that refers back", Target("asv+1+filters+%22regexp:page:(a)%5C1%22"), "", nullptr,
       "400 Bad Request", "refers back to what one of its groups matched"},
      {"a NUL in the words", Target("asv+1+filters+%22a%00b%22"), "", nullptr, "400 Bad Request", "NUL"},
      {"a protected option", Target("asv+1+ssd+%22/etc/%22"), "", nullptr, "403 Forbidden",
       "Attempt to change a protected option"},
      {"a form with a made-up token", "/",
       "rfcf=long&cm=expire_database&cgionly_formtoken=" + std::string(32, 'a'), &admin, "403 Forbidden",
       "did not come from a page of this server"},
      {"a profile that does not exist", "/?rfcf+no_such_profile+cm+vs", "", &admin, "404 Not Found",
       "no_such_profile"},
      {"a view that does not exist", Target("asv+99"), "", nullptr, "404 Not Found", "99"},
      {"a pattern too large to compile",
       Target("asv+1+filters+%22regexp:page:((a%7B200%7D)%7B200%7D)%7B100%7Dx%22"), "", nullptr,
       "413 Content Too Large", "is too large"},
      {"a pattern whose program is too long",
       Target("asv+1+filters+%22regexp:page:" + BombPattern(1) + "%22"), "", nullptr, "413 Content Too Large",
       "at most 1500"},
      {"the processor-time limit", Heavy(), "", nullptr, "503 Service Unavailable",
       "took more than 1 seconds of processor time"},
      // (A request's own words leave the server's options as they are.)
      {"the limit the request would raise", Heavy() + "+mrps+86400", "", nullptr, "503 Service Unavailable",
       "took more than 1 seconds of processor time"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's child may still be ending; its slot is not this one's to wait for.
    ASSERT_TRUE(e2e_http::WaitFor([&] { return Children() == 0; }, 30)) << Children();
    Page page = Request(c.target, c.body, c.jar, c.jar ? nullptr : kHeavyAddress);
    EXPECT_EQ(page.statusLine, std::string("HTTP/1.1 ") + c.status) << page.body.substr(0, 3000);
    EXPECT_TRUE(Has(page.body, c.shown)) << page.body.substr(0, 3000);
    EXPECT_FALSE(Has(page.body, "/p12/")) << "the table was drawn";
    // The access log records the status answered (a child stopped at its
    // limit leaves no line of its own).
    if (std::string(c.status).starts_with("503")) continue;
    EXPECT_TRUE(e2e_http::WaitFor(
        [&] { return Has(AccessLog(), std::string("\" ") + std::string(c.status).substr(0, 3) + " "); }, 5))
        << AccessLog();
  }
  // What is answered is still 200.
  EXPECT_EQ(Request(Target("asv+1"), "", nullptr, kHeavyAddress).statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(Request("/?rfcf+long+cm+vs+asv+1", "", &admin).statusLine, "HTTP/1.1 200 OK");
}

// A child whose allocation passes its memory ceiling ends its run in the
// task log, named by its profile and client.  The ceiling at which the
// slow pattern's automaton first fails to grow depends on the process's
// own size: ceilings from small to large are tried in turn, DefaultConfig
// being read anew by each request.  A build with AddressSanitizer sets no
// ceiling.
TEST_F(TightHeavyRequestsTest, AChildAtItsMemoryCeilingEndsItsRunInTheTaskLog) {
  if (!RequestMemoryLimitApplies()) GTEST_SKIP() << "no address-space limit under a sanitizer";
  std::string reached;
  for (int megabytes = 16; megabytes <= 96 && reached.empty(); megabytes += 4) {
    test_files::WriteFile(info + "DefaultConfig",
                          "maximum_request_memory_usage " + std::to_string(megabytes) + "M\n");
    Page page = Request(Heavy(), "", nullptr, kHeavyAddress);
    EXPECT_EQ(page.statusLine, "HTTP/1.1 503 Service Unavailable") << page.body.substr(0, 3000);
    if (Has(page.body, "needed more than the " + std::to_string(megabytes) + " MB of memory a page may use"))
      reached = std::to_string(megabytes);
  }
  ASSERT_FALSE(reached.empty()) << "no ceiling was reached";
  const std::string log = test_files::ReadFile(info + "TaskLog");
  const std::string run = "\tview_statistics\tlong\t127.0.0.2\t-\t-\t";
  const std::string ended =
      "\tERROR" + run + "\"request child memory limit of " + reached + " MB reached\"\t\n";
  const std::string::size_type at = log.find(ended);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string next =
      log.substr(at + ended.size(), log.find('\n', at + ended.size()) - at - ended.size());
  EXPECT_TRUE(Has(next, "\tEND_TASK" + run + "-\t")) << next;
}

TEST_F(HeavyRequestsTest, StoppingTheServerEndsItsRequestChildren) {
  Burst burst(port, 3, Heavy());
  std::vector<long> children;
  ASSERT_TRUE(e2e_http::WaitFor(
      [&] { return (children = e2e_http::RequestChildrenOf(subordinatePid)).size() == 3; }, 30));
  ASSERT_EQ(kill(supervisor, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(supervisor, &status, 0), supervisor);
  supervisor = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(
      e2e_http::WaitFor([&] { return std::none_of(children.begin(), children.end(), Computing); }, 10));
  EXPECT_EQ(e2e_http::ParentOf(subordinatePid), -1);
}

// The limits typed on the server's command line: a bad value is refused
// naming the option and the text, and no server starts.
TEST(HeavyRequestLimits, ABadLimitOnTheServersCommandLineIsRefusedAndNoServerStarts) {
  test_files::TempDir dir;
  const std::string info = dir.File("LogAnalysisInfo") + "/";
  std::filesystem::create_directories(info);
  struct Case {
    const char *option, *value, *named;
  } cases[] = {
      {"-mrps", "-5", "(-5) is less than minimum legal value (1)"},
      {"-mrps", "0", "(0) is less than minimum legal value (1)"},
      {"-mrps", "99999999999", "(99999999999) is greater than maximum legal value (86400)"},
      {"-mrps", "abc", "found \"abc\" instead"},
      {"-mrps", "", "found \"\" instead"},
      {"-mrps", "<b>\"'&#", "found \"<b>\"'&#\" instead"},
      {"-mrpa", "-1", "(-1) is less than minimum legal value (1)"},
      {"-mrpa", "1001", "(1001) is greater than maximum legal value (1000)"},
      {"-mrpa", "four", "found \"four\" instead"},
      {"-mrpa", "", "found \"\" instead"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    e2e_info::RunResult run =
        e2e_info::RunQuarvel(QUARVEL_EXE, {"-ws", "t", "-wsp", "0", "-sh", "127.0.0.1", c.option, c.value},
                             {{"LOGANALYSISINFODIR", info}});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, c.named)) << run.output;
    const bool seconds = std::string(c.option) == "-mrps";
    EXPECT_TRUE(
        Has(run.output, seconds ? "aximum request processor seconds" : "aximum requests per address") ||
        Has(run.output, seconds ? "maximum_request_processor_seconds" : "maximum_requests_per_address"))
        << run.output;
    EXPECT_FALSE(test_files::Exists(info + "IPC/URL"));
  }
}

}  // namespace
