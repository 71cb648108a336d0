// The examples of the documentation, run as a reader would run them: every
// line of every <pre> block of the documentation pages and FAQ entries, as
// the real quarvel shows them, is a command line, a profile line, a line of
// a definition list or a log filter of the table below, and each is run
// with the real quarvel on the bundled Apache combined sample, its result
// held against an independent count of that log. Every option fragment of
// the prose, in <code>, runs as its sentence says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database_content.h"
#include "dbmaint/old_database_writer.h"
#include "fixtures/mail_sink.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::kSamples;
using e2e_info::ReadFile;
using e2e_info::ReplaceAll;
using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_info::SampleProfile;
using e2e_info::TempDir;
using e2e_info::WriteFile;

// Where the pages' examples expect the log; the test puts the sample there.
const std::string kExampleLogDir = "/var/log/apache2/";

// All documentation pages and FAQ entries as "quarvel -ho docs-all" shows
// them.
std::string ShownDocumentation() {
  TempDir info;
  RunResult run = RunQuarvel(QUARVEL_EXE, {"-ho", "docs-all"}, {{"LOGANALYSISINFODIR", info.path() + "/"}});
  EXPECT_EQ(run.status, 0) << run.output.substr(0, 2000);
  return run.output;
}

std::string Unescaped(const std::string &html) {
  return ReplaceAll(ReplaceAll(ReplaceAll(ReplaceAll(html, "&lt;", "<"), "&gt;", ">"), "&quot;", "\""),
                    "&amp;", "&");
}

// The lines of every <pre> block of all documentation and FAQ entries.
std::vector<std::string> ExampleLines() {
  const std::string text = ShownDocumentation();
  std::vector<std::string> lines;
  for (size_t at = text.find("<pre>"); at != std::string::npos; at = text.find("<pre>", at)) {
    size_t end = text.find("</pre>", at);
    if (end == std::string::npos) break;
    std::istringstream block(text.substr(at + 5, end - at - 5));
    std::string line;
    while (std::getline(block, line)) {
      line = Unescaped(line);
      if (!line.empty()) lines.push_back(line);
    }
    at = end;
  }
  return lines;
}

using e2e_info::Words;

using e2e_info::LogTime;
using e2e_info::ParsedLog;
using e2e_info::SampleLine;

std::vector<SampleLine> SampleLog() {
  return ParsedLog(ReadFile(kSamples + "access_combined.log"));
}

// One line of the combined format, for lines an example needs beyond the
// sample.
std::string CombinedLine(const std::string &host, const std::string &date, const std::string &page,
                         const std::string &agent = "Mozilla/5.0 (X11; Linux x86_64)") {
  return host + " - - [" + date + " +0000] \"GET " + page + " HTTP/1.1\" 200 512 \"-\" \"" + agent + "\"\n";
}

// A free TCP port of this machine at the moment of asking.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<struct sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// The built-in server of an example, started with the example's words in a
// process group of its own and stopped with all of it at the end.
class Server {
 public:
  Server(const std::string &info, const std::vector<std::string> &words)
      : info_(info), output_(info + "../server-output") {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      std::vector<std::string> argv = {QUARVEL_EXE};
      argv.insert(argv.end(), words.begin(), words.end());
      std::vector<char *> args;
      for (std::string &word : argv) args.push_back(word.data());
      args.push_back(nullptr);
      std::string variable = "LOGANALYSISINFODIR=" + info;
      char *envp[] = {const_cast<char *>("PATH=/usr/bin:/bin"), variable.data(), nullptr};
      execve(QUARVEL_EXE, args.data(), envp);
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
  }
  ~Server() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    for (long pid : e2e_http::ProcessesWith(info_)) kill(static_cast<pid_t>(pid), SIGKILL);
  }
  // True once the server has written where it listens.
  bool Started() {
    return pid_ > 0 && e2e_http::WaitFor([&] { return !ReadFile(info_ + "IPC/ServerHostname").empty(); }, 60);
  }
  std::string Output() const { return ReadFile(output_); }
  // The status line of a GET of target.
  std::string Get(int port, const std::string &target) {
    e2e_http::Client client(port);
    client.Send(e2e_http::Get(target));
    return client.Read().statusLine;
  }

 private:
  std::string info_, output_;
  pid_t pid_ = -1;
};

// The substrings of the built-in spider list.
std::vector<std::string> SpiderSubstrings() {
  std::vector<std::string> substrings;
  std::istringstream in(ReadFile(std::string(QUARVEL_SOURCE_DIR) + "/data/Spiders"));
  std::string line;
  const std::regex entry("^\"[^\"]*\"\\s+\"([^\"]*)\"");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) substrings.push_back(m[1]);
  }
  return substrings;
}

long Count(const std::function<bool(const SampleLine &)> &test) {
  long n = 0;
  for (const SampleLine &line : SampleLog()) n += test(line) ? 1 : 0;
  return n;
}

void WriteGzip(const std::string &path, const std::string &data) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
  gzclose(file);
}

// A hit that a version 6.1 database was made of: items of its date/time,
// page and visitor id fields (below), and its totals.
struct OldHit {
  uint32_t day, page, visitor;
  uint64_t hits, pageViews;
  double bytes;
};

// Writes, in directory, a version 6.1 database of the hits as the older
// version left it: one group (date/time, page, visitor id) with an entry
// for every combination of the fields' levels, the total over every
// visitor (visitor item 1) included, and the record of the log data it had
// read (seenData, the seendata file's form, and the log's name).
//   date/time: 1 root, 2 2024, 3 Mar/2024, 4 10/Mar/2024, 5 11/Mar/2024
//   page:      1 "", 2 "/", 3 "/a.html", 4 "/b.html"
//   visitor:   1 "", 2 to 4 three addresses
void WriteOldDatabase(const std::string &directory, const std::vector<OldHit> &hits,
                      const std::string &seenData, const std::string &log) {
  const int64_t march10 = 1710028800;
  const std::vector<std::vector<std::string>> items = {
      {std::string("\xF1****", 5), old_db::CompactDateTime(2, 1704067200),
       old_db::CompactDateTime(3, 1709251200), old_db::CompactDateTime(4, march10),
       old_db::CompactDateTime(4, march10 + 86400)},
      {"", "/", "/a.html", "/b.html"},
      {"", "192.0.2.1", "192.0.2.2", "192.0.2.3"}};
  const std::vector<std::map<uint32_t, std::vector<uint32_t>>> children = {
      {{1, {2}}, {2, {3}}, {3, {4, 5}}}, {{1, {2}}, {2, {3, 4}}}, {{1, {2, 3, 4}}}};
  std::vector<std::map<uint32_t, uint32_t>> parentOf(children.size());
  for (size_t f = 0; f < children.size(); f++) {
    old_db::Write(directory + "items_dbfield" + std::to_string(f), old_db::ItemsFile(items[f]));
    old_db::Write(directory + "hierarchy_dbfield" + std::to_string(f), old_db::HierarchyFile(children[f]));
    for (const auto &[parent, kids] : children[f])
      for (uint32_t kid : kids) parentOf[f][kid] = parent;
  }
  // An item and the items above it, up to the root.
  auto levels = [&](size_t f, uint32_t item) {
    std::vector<uint32_t> chain = {item};
    while (chain.back() != 1) chain.push_back(parentOf[f].at(chain.back()));
    return chain;
  };
  std::map<std::vector<uint32_t>, old_db::Entry> entries;
  for (const OldHit &hit : hits)
    for (uint32_t d : levels(0, hit.day))
      for (uint32_t p : levels(1, hit.page))
        for (uint32_t v : levels(2, hit.visitor)) {
          old_db::Entry &entry = entries[{d, p, v}];
          entry.items = {d, p, v};
          entry.hits += hit.hits;
          entry.pageViews += hit.pageViews;
          entry.bytes += hit.bytes;
          entry.visitors = 1;
        }
  std::vector<old_db::Entry> used;
  for (const auto &[key, entry] : entries) used.push_back(entry);
  old_db::Write(directory + "hits_xrefgroup0/db0", old_db::SegmentFile({6, {1, 1, 1}}, used));
  old_db::Write(directory + "config", R"(sle 0
lfi
  standard
  "hostname" "host" 1 0 "." f f f collapsed
  "date/time" "date/time" 4 1 "" f f f collapsed
  "page" "page" 5 2 "/?" t t f collapsed
  "size" "size" 7 0 "" f f f collapsed
  field_end
nds 1
ch t
cpv t
cb t
cv t
dfi
  standard
  "date/time" 0 3 f collapsed
  "page" 0 9 f collapsed
  "visitor id" 0 2 f collapsed
  field_end
cross_reference_groups
  "date/time" page "visitor id" xref_group_end
xref_groups_end
)");
  old_db::Write(directory + "info", "processed_filenames \"" + log + "\"\n");
  old_db::Write(directory + "seendata", seenData);
}

// The inline fragments of the pages: the text of each <code> element
// outside the <pre> blocks, and the option words that the pages show
// outside both, which no test would find.
struct InlineText {
  std::set<std::string> fragments;
  std::vector<std::string> unmarked;  // each with the text around it
};

InlineText InlineFragments() {
  // The pages and entries end where the option tables of "docs-all" begin.
  const std::string shown = ShownDocumentation();
  const size_t last = shown.rfind("<h1>");
  const std::string text = shown.substr(0, last == std::string::npos ? 0 : shown.find("<h2>", last));
  InlineText found;
  std::string prose;
  for (size_t at = 0; at < text.size();) {
    const size_t pre = text.find("<pre>", at), code = text.find("<code>", at);
    const size_t next = std::min(pre, code);
    prose += text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (next == std::string::npos) break;
    const std::string open = next == pre ? "<pre>" : "<code>";
    const std::string close = next == pre ? "</pre>" : "</code>";
    const size_t end = text.find(close, next);
    if (end == std::string::npos) {
      ADD_FAILURE() << open << " is not closed: " << text.substr(next, 200);
      break;
    }
    if (next == code)
      found.fragments.insert(Unescaped(text.substr(next + open.size(), end - next - open.size())));
    prose += " ";
    at = end + close.size();
  }
  std::string plain;
  bool tag = false;
  for (char c : prose) {
    if (c == '<') tag = true;
    if (!tag) plain += c;
    if (c == '>') {
      tag = false;
      plain += ' ';
    }
  }
  const std::regex option("(^|[\\s(\\[\"])--?[A-Za-z][A-Za-z_]*");
  for (std::sregex_iterator m(plain.begin(), plain.end(), option), end; m != end; ++m) {
    const size_t from = static_cast<size_t>(std::max<long>(0, m->position() - 60));
    found.unmarked.push_back(
        plain.substr(from, static_cast<size_t>(m->position() - static_cast<long>(from)) + m->length() + 40));
  }
  return found;
}

// The examples' checks reach the fixture's helpers, so they are public.
class DocumentationExamplesTest : public ::testing::Test {
 public:
  // A fresh information directory and log folder (each example starts anew).
  void SetUp() override {
    info = dir.File("LogAnalysisInfo") + "/";
    logs = dir.File("logs") + "/";
    std::filesystem::remove_all(info);
    std::filesystem::remove_all(logs);
    std::filesystem::create_directories(info + "Configs");
    std::filesystem::create_directories(logs);
    profile = SampleProfile("sample_combined.cfg", logs, info);
    profile = ReplaceAll(profile, "Databases/sample/", "Databases/mysite/");
    WriteFile(logs + "access_combined.log", ReadFile(kSamples + "access_combined.log"));
    WriteProfile(profile);
  }

  void WriteProfile(const std::string &text) { WriteFile(info + "Configs/mysite", text); }

  // Lines added to the end of the sample log.
  void AppendToLog(const std::string &lines) {
    WriteFile(logs + "access_combined.log", ReadFile(logs + "access_combined.log") + lines);
  }

  // Runs an example command line (its first word is the program), with
  // LOGANALYSISINFODIR naming the test's information directory or the
  // directory given.
  RunResult Run(const std::string &line, const std::string &infoVariable = "") {
    std::vector<std::string> words = Words(line);
    words.erase(words.begin());
    return RunQuarvel(QUARVEL_EXE, words,
                      {{"LOGANALYSISINFODIR", infoVariable.empty() ? info : infoVariable}});
  }

  // The totals that "-gh t" prints, by name ("hits", "bytes" ...).
  std::map<std::string, std::string> Totals(const std::string &filter = "") {
    std::vector<std::string> words = {"-rfcf", "mysite", "-gh", "t"};
    if (!filter.empty()) words.insert(words.end(), {"-f", filter});
    RunResult run = RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info}});
    std::map<std::string, std::string> totals;
    const std::regex total("^(hits|page views|bytes|visitors): (\\S+)$");
    std::istringstream out(run.output);
    for (std::string text; std::getline(out, text);) {
      std::smatch m;
      if (std::regex_search(text, m, total)) totals[m[1]] = m[2];
    }
    if (run.status != 0 || !totals.count("hits")) {
      ADD_FAILURE() << run.output;
      totals["hits"] = "-1";
    }
    return totals;
  }

  long Hits(const std::string &filter = "") { return std::stol(Totals(filter)["hits"]); }

  // Builds the database and runs a "-gh t" example, which must print hits.
  void ExpectPrintedHits(const std::string &line, long hits, const std::string &infoVariable = "") {
    Build();
    RunResult run = Run(line, infoVariable);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("hits: " + std::to_string(hits) + "\n"), std::string::npos) << run.output;
  }

  void Build() {
    RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", "mysite", "-cm", "create_database"},
                               {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(run.status, 0) << run.output;
  }

  // The profile with the filter as the first of its log filters.
  std::string WithFilter(const std::string &filter) {
    const std::string head = "log_filters\n  standard\n";
    std::string text = profile;
    size_t at = text.find(head);
    EXPECT_NE(at, std::string::npos);
    return text.insert(at + head.size(), "  " + filter + "\n");
  }

  // The profile with three table views, as a profile made in the browser
  // has views: 0 the pages, 1 the hosts, 2 the server responses.
  std::string WithViews(const std::string &text) {
    std::string views = "view_info\n  standard\n";
    const std::pair<const char *, const char *> tables[] = {
        {"Pages", "page"}, {"Hosts", "hostname"}, {"Server responses", "server response"}};
    for (const auto &[name, field] : tables)
      views += std::string("  \"") + name + "\"\n    inherit\n    collapsed\n    \"" + name +
               "\" \"field:" + field +
               "\" \"inherit\" true true hits ViewSidebar,ViewMenu,HitsColumn,HitsPercentColumn 100 100 0 "
               "collapsed \n    subview_end\n";
    return text + views + "  view_end\nview_to_send_by_email \"Pages\"\n";
  }

  // A profile line with the example directory mapped to the test's.
  std::string Mapped(const std::string &line) { return ReplaceAll(line, kExampleLogDir, logs); }

  // The profile, whose database fields the wizard cross-referenced with
  // the date/time field, as expiring needs, and the lines added to the log.
  // A line of today is added too: an expiry that would keep nothing is
  // refused, whatever day the test runs.
  void WriteExpiringProfile(const std::string &lines) {
    WriteProfile(profile);
    const time_t now = std::time(nullptr);
    struct tm broken;
    gmtime_r(&now, &broken);
    char today[32];
    std::strftime(today, sizeof today, "%d/%b/%Y:00:00:01", &broken);
    AppendToLog(lines + CombinedLine("192.0.2.7", today, "/today.html"));
  }

  // After an expiry: the database holds the hits of the log dated from
  // cutoff (seconds since 1970, UTC) on, and only those.
  void ExpectKeptFrom(int64_t cutoff) {
    std::vector<SampleLine> lines = ParsedLog(ReadFile(logs + "access_combined.log"));
    long kept = 0;
    for (const SampleLine &l : lines) kept += l.time >= cutoff ? 1 : 0;
    ASSERT_LT(kept, static_cast<long>(lines.size()));
    EXPECT_EQ(Hits(), kept);
  }

  // Midnight (UTC) the given number of days ago.
  static int64_t DaysAgo(long days) {
    return (static_cast<int64_t>(std::time(nullptr)) / 86400 - days) * 86400;
  }

  // Runs "quarvel -scheduler" on the schedule early enough in a minute that
  // the run stays in it; "@OTHER_MINUTE@" in the schedule stands for a
  // minute half an hour away.
  RunResult RunScheduler(const std::string &line, const std::string &schedule) {
    int minute = 0;
    for (;;) {
      const time_t now = std::time(nullptr);
      struct tm local;
      localtime_r(&now, &local);
      minute = local.tm_min;
      if (local.tm_sec < 45) break;
      sleep(1);
    }
    WriteFile(info + "schedule", ReplaceAll(schedule, "@OTHER_MINUTE@", std::to_string((minute + 30) % 60)));
    return Run(line);
  }

  // The profile whose log source line (log_source_url, or lsu as the
  // wizard writes it) is replaced by the example's.
  std::string WithSource(const std::string &line) {
    std::string text = profile;
    size_t at = text.find("\nlog_source_url ");
    if (at == std::string::npos) at = text.find("\nlsu ");
    EXPECT_NE(at, std::string::npos);
    at++;
    return text.replace(at, text.find('\n', at) - at, Mapped(line));
  }

  TempDir dir;
  std::string info, logs, profile;
};

// "quarvel -scheduler" runs the entries of the schedule that are due now,
// each as a process of its own whose end the task log records with its exit
// status, leaves the others, and exits.
void RunsTheDueEntries(DocumentationExamplesTest &t, const std::string &line) {
  WriteFile(t.info + "Configs/later", ReplaceAll(t.profile, "Databases/mysite/", "Databases/later/"));
  RunResult run =
      t.RunScheduler(line,
                     "scheduled \"mysite\" \"create_database\" * * * * * \"collapsed\" \"\" \n"
                     "scheduled \"later\" \"create_database\" * * * * @OTHER_MINUTE@ \"collapsed\" \"\" \n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(t.Hits(), static_cast<long>(SampleLog().size())) << "the due entry built the database";
  EXPECT_FALSE(std::filesystem::exists(t.info + "Databases/later")) << "an entry that is not due ran";
  const std::string log = ReadFile(t.info + "TaskLog");
  EXPECT_NE(log.find("\tEND_SCHEDULED_TASK\tcreate_database\tmysite\t\"exit 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("\tlater\t"), std::string::npos) << log;
}

TEST_F(DocumentationExamplesTest, EveryExampleOfThePagesRunsAsThePageSays) {
  const long all = static_cast<long>(SampleLog().size());
  ASSERT_EQ(all, e2e_info::SampleTotals("access_combined.totals").at("hits"));
  const std::vector<std::string> spiders = SpiderSubstrings();
  ASSERT_FALSE(spiders.empty());

  // Expiring with "-edd DAYS": every database field cross-referenced with
  // the date/time field, two old days added to the sample.
  auto expire = [&](DocumentationExamplesTest &t, const std::string &line) {
    std::smatch days;
    ASSERT_TRUE(std::regex_search(line, days, std::regex("-edd ([0-9]+)$")));
    t.WriteExpiringProfile(CombinedLine("192.0.2.7", "01/Jan/2025:12:00:00", "/old.html") +
                           CombinedLine("192.0.2.7", "02/Jan/2025:12:00:00", "/old.html"));
    t.Build();
    RunResult run = t.Run(line);
    ASSERT_EQ(run.status, 0) << run.output;
    // Kept: what is dated from midnight (UTC) that many days ago on.
    t.ExpectKeptFrom(DaysAgo(std::stol(days[1])));
  };
  // A server started with "-ws t -wsp PORT" answers on that port (a free one
  // in place of the example's, which another program may hold).
  auto serve = [&](DocumentationExamplesTest &t, const std::string &line) {
    const int port = FreePort();
    ASSERT_GT(port, 0);
    std::smatch given;
    ASSERT_TRUE(std::regex_search(line, given, std::regex("-wsp ([0-9]+)$")));
    std::vector<std::string> words =
        Words(line.substr(0, line.size() - given[1].length()) + std::to_string(port));
    words.erase(words.begin());
    Server server(t.info, words);
    ASSERT_TRUE(server.Started()) << server.Output();
    EXPECT_EQ(std::atoi(ReadFile(t.info + "IPC/ServerPort").c_str()), port);
    EXPECT_NE(server.Get(port, "/?ho+docs-toc").find("HTTP/1.1 200 OK"), std::string::npos);
  };

  // A "-gh t" example that prints the hits of the sample lines that pass test.
  auto printsHitsOf = [&](std::function<bool(const SampleLine &)> test) {
    return [test](DocumentationExamplesTest &t, const std::string &line) {
      const long hits = Count(test);
      ASSERT_GT(hits, 0);
      t.ExpectPrintedHits(line, hits);
    };
  };

  // A log filter example that keeps exactly the sample lines that pass test
  // (some, not all).
  auto keepsOnly = [&](std::function<bool(const SampleLine &)> test) {
    return [test, all](DocumentationExamplesTest &t, const std::string &line) {
      t.WriteProfile(t.WithFilter(line));
      t.Build();
      const long kept = Count(test);
      ASSERT_GT(kept, 0);
      ASSERT_LT(kept, all);
      EXPECT_EQ(t.Hits(), kept);
    };
  };

  struct Example {
    std::string line;
    std::function<void(DocumentationExamplesTest &, const std::string &)> check;
  };
  const std::vector<Example> examples = {
      {"quarvel -rfcf mysite -cm create_database",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         RunResult run = t.Run(line);
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_EQ(t.Hits(), all);
       }},
      {"quarvel -rfcf mysite -cm update_database",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         t.Build();
         RunResult run = t.Run(line);
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_EQ(t.Hits(), all) << "nothing is read twice";
       }},
      {"quarvel -rfcf mysite -gh t",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         t.ExpectPrintedHits(line, all);
         // Bytes are printed whole, as the sample's own count has them.
         std::smatch bytes;
         const std::string totals = ReadFile(kSamples + "access_combined.totals");
         ASSERT_TRUE(std::regex_search(totals, bytes, std::regex("(^|\n)bytes ([0-9]+)")));
         EXPECT_EQ(t.Totals()["bytes"], bytes[2].str());
       }},
      {"quarvel -laid /srv/stats/LogAnalysisInfo -rfcf mysite -gh t",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         // The variable names another directory, which is left alone.
         const std::string other = t.dir.File("other") + "/";
         std::filesystem::remove_all(other);
         std::filesystem::create_directories(other);
         t.ExpectPrintedHits(ReplaceAll(line, "/srv/stats/LogAnalysisInfo", t.info), all, other);
         EXPECT_TRUE(std::filesystem::is_empty(other));
       }},
      {"quarvel -rfcf mysite -gh t -f \"singlefilter:page:/index.html\"",
       printsHitsOf([](const SampleLine &l) { return l.page == "/index.html"; })},
      {"quarvel -ho lf",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         RunResult run = t.Run(line);
         EXPECT_EQ(run.status, 0) << run.output;
         EXPECT_NE(run.output.find("Command:  log_filters"), std::string::npos) << run.output;
       }},
      // The old database made of hits of its own, and of the first half of
      // the sample as the record of the log data it had read.
      {"quarvel -rfcf mysite -cm convert_61_database",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         std::vector<std::string> lines;
         for (const SampleLine &l : SampleLog()) lines.push_back(l.text + "\n");
         std::string half;
         for (size_t i = 0; i < lines.size() / 2; i++) half += lines[i];
         const std::string log = ReadFile(t.logs + "access_combined.log");
         WriteFile(t.logs + "access_combined.log", half);
         // A current database, which the converted one replaces.
         t.Build();
         const std::vector<OldHit> hits = {
             {4, 3, 2, 3, 2, 300}, {4, 4, 3, 1, 1, 100}, {5, 3, 2, 2, 2, 250}, {5, 4, 4, 5, 0, 1000}};
         const std::string old = t.info + "Databases/mysite-6.1/";
         WriteOldDatabase(old, hits, ReadFile(t.info + "Databases/mysite/seendata"),
                          t.logs + "access_combined.log");
         WriteFile(t.logs + "access_combined.log", log);
         const auto before = e2e_content::Snapshot(old);
         RunResult run = t.Run(line);
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_TRUE(e2e_content::Snapshot(old) == before) << "the old database changed";
         uint64_t hitsMade = 0, pageViews = 0;
         double bytes = 0;
         std::set<uint32_t> visitors;
         for (const OldHit &hit : hits) {
           hitsMade += hit.hits;
           pageViews += hit.pageViews;
           bytes += hit.bytes;
           visitors.insert(hit.visitor);
         }
         const std::map<std::string, std::string> made = {{"hits", std::to_string(hitsMade)},
                                                          {"page views", std::to_string(pageViews)},
                                                          {"bytes", std::to_string(static_cast<long>(bytes))},
                                                          {"visitors", std::to_string(visitors.size())}};
         EXPECT_EQ(t.Totals(), made);
         // An update from the same log reads only what the old one had not.
         run = t.Run("quarvel -rfcf mysite -cm update_database");
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_EQ(t.Hits(), static_cast<long>(hitsMade + lines.size() - lines.size() / 2));
       }},
      {"quarvel -scheduler", RunsTheDueEntries},
      {"log_source_url \"/var/log/apache2/access.log\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         std::filesystem::rename(t.logs + "access_combined.log", t.logs + "access.log");
         t.WriteProfile(t.WithSource(line));
         t.Build();
         EXPECT_EQ(t.Hits(), all);
       }},
      {"log_file_format \"Apache/NCSA Combined Log Format\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         EXPECT_NE(t.profile.find("\n" + line), std::string::npos) << "the sample's own format line";
       }},
      // Rotated and compressed logs are read exactly once.
      {"log_source_url \"/var/log/apache2/access.log*\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         std::vector<std::string> lines;
         for (const SampleLine &l : SampleLog()) lines.push_back(l.text + "\n");
         auto join = [&](size_t from, size_t to) {
           std::string text;
           for (size_t i = from; i < to; i++) text += lines[i];
           return text;
         };
         std::filesystem::remove(t.logs + "access_combined.log");
         WriteFile(t.logs + "access.log", join(0, 500));
         t.WriteProfile(t.WithSource(line));
         t.Build();
         EXPECT_EQ(t.Hits(), 500);
         // Rotated, then compressed; a new current log.
         std::filesystem::rename(t.logs + "access.log", t.logs + "access.log.1");
         WriteFile(t.logs + "access.log", join(500, 900));
         RunResult run = t.Run("quarvel -rfcf mysite -cm update_database");
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_EQ(t.Hits(), 900);
         std::string rotated = ReadFile(t.logs + "access.log.1");
         std::filesystem::remove(t.logs + "access.log.1");
         WriteGzip(t.logs + "access.log.2.gz", rotated);
         std::filesystem::rename(t.logs + "access.log", t.logs + "access.log.1");
         WriteFile(t.logs + "access.log", join(900, lines.size()));
         run = t.Run("quarvel -rfcf mysite -cm update_database");
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_EQ(t.Hits(), all);
       }},
      {"if_a_then_b_else_c hostname \"\" equals value \"176.176.167.80\" reject \"\" \"\" \"\" \"\" "
       "goto_next_filter "
       "\"\" \"\" \"\" \"\" \"\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         t.WriteProfile(t.WithFilter(line));
         t.Build();
         const long own = Count([](const SampleLine &l) { return l.host == "176.176.167.80"; });
         ASSERT_GT(own, 0);
         EXPECT_EQ(t.Hits(), all - own);
       }},
      {"if_a_then_b_else_c spider \"\" not_equals value \"(not a spider)\" reject \"\" \"\" \"\" \"\" "
       "goto_next_filter \"\" \"\" \"\" \"\" \"\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         t.WriteProfile(t.WithFilter(line));
         t.Build();
         const long fromSpiders = Count([&](const SampleLine &l) {
           for (const std::string &s : spiders)
             if (l.agent.find(s) != std::string::npos) return true;
           return false;
         });
         ASSERT_GT(fromSpiders, 0);
         EXPECT_EQ(t.Hits(), all - fromSpiders);
       }},
      {"if_a_then_b_else_c \"server response\" \"\" not_equals value \"200\" reject \"\" \"\" \"\" \"\" "
       "goto_next_filter \"\" \"\" \"\" \"\" \"\"",
       keepsOnly([](const SampleLine &l) { return l.status == "200"; })},
      {"do_b \"\" \"\" \"\" \"\" \"\" replace_after \"?\" \"(parameters)\" page \"\" goto_next_filter \"\" "
       "\"\" \"\" "
       "\"\" \"\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         // The standard filter of the web formats, word for word.
         EXPECT_TRUE(e2e_info::HasFilter(t.profile, line)) << line;
         // Two requests of one page with other parameters are one item.
         std::string log = ReadFile(t.logs + "access_combined.log");
         log +=
             "192.0.2.7 - - [01/Nov/2026:00:00:00 +0000] \"GET /search?q=a HTTP/1.1\" 200 10 \"-\" \"x\"\n";
         log +=
             "192.0.2.7 - - [01/Nov/2026:00:00:01 +0000] \"GET /search?q=b HTTP/1.1\" 200 10 \"-\" \"x\"\n";
         WriteFile(t.logs + "access_combined.log", log);
         t.Build();
         EXPECT_EQ(t.Hits("singlefilter:page:/search?(parameters)"), 2);
       }},
      // The FAQ's examples.
      {"quarvel -rfcf mysite -gh t -f \"singlefilter:server response:404\"",
       printsHitsOf([](const SampleLine &l) { return l.status == "404"; })},
      {"quarvel -rfcf mysite -gh t -f \"singlefilter:file type:GZ\"",
       printsHitsOf([](const SampleLine &l) { return l.page.ends_with(".gz"); })},
      {"quarvel -rfcf mysite -gh t -f \"daterange:01/Nov/2026-30/Nov/2026\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         // Days before and after the month, beside the sample's November
         // (and its first days of December).
         t.AppendToLog(CombinedLine("192.0.2.7", "31/Oct/2026:23:59:59", "/october.html") +
                       CombinedLine("192.0.2.7", "01/Dec/2026:00:00:00", "/december.html") +
                       CombinedLine("192.0.2.7", "30/Nov/2026:23:59:59", "/november.html"));
         const long november = Count([](const SampleLine &l) {
           return l.time >= 1793491200 && l.time < 1793491200 + 30 * 86400;  // 1 to 30 November 2026
         });
         t.ExpectPrintedHits(line, november + 1);
         EXPECT_EQ(t.Hits(), all + 3);
       }},
      {"if_a_then_b_else_c referrer \"\" contains value \"www.example.com/\" set_field \"(internal "
       "referrer)\" \"\" "
       "referrer \"\" goto_next_filter \"\" \"\" \"\" \"\" \"\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         // The standard filter of the web formats, word for word.
         EXPECT_TRUE(e2e_info::HasFilter(t.profile, line)) << line;
         t.Build();
         const long internal = Count(
             [](const SampleLine &l) { return l.referrer.find("www.example.com/") != std::string::npos; });
         ASSERT_GT(internal, 0);
         EXPECT_EQ(t.Hits("singlefilter:referrer:(internal referrer)"), internal);
       }},
      {"log_source_url \"`head -n 1000 /var/log/apache2/access.log`\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         std::filesystem::rename(t.logs + "access_combined.log", t.logs + "access.log");
         t.WriteProfile(t.WithSource(line));
         t.Build();
         EXPECT_EQ(t.Hits(), 1000);
       }},
      {"log_source_url \"/var/log/apache2/*.log,recurse\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         // The sample in two parts, one of them a directory further down.
         const std::string log = ReadFile(t.logs + "access_combined.log");
         const size_t half = log.find('\n', log.size() / 2) + 1;
         std::filesystem::remove(t.logs + "access_combined.log");
         std::filesystem::create_directories(t.logs + "2026/11");
         WriteFile(t.logs + "access.log", log.substr(0, half));
         WriteFile(t.logs + "2026/11/access.log", log.substr(half));
         WriteFile(t.logs + "2026/11/notes.txt", "not a log\n");
         t.WriteProfile(t.WithSource(line));
         t.Build();
         EXPECT_EQ(t.Hits(), all);
       }},
      {"\"Bingbot\" \"bingbot\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         // The line added to the list of the information directory.
         WriteFile(t.info + "Spiders",
                   ReadFile(std::string(QUARVEL_SOURCE_DIR) + "/data/Spiders") + line + "\n");
         t.Build();
         const long bing =
             Count([](const SampleLine &l) { return l.agent.find("bingbot") != std::string::npos; });
         ASSERT_GT(bing, 0);
         EXPECT_EQ(t.Hits("singlefilter:spider:Bingbot"), bing);
       }},
      {"if_a_then_b_else_c hostname \"\" starts_with value \"10.\" reject \"\" \"\" \"\" \"\" "
       "goto_next_filter \"\" "
       "\"\" \"\" \"\" \"\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         t.AppendToLog(CombinedLine("10.1.2.3", "01/Nov/2026:12:00:00", "/index.html") +
                       CombinedLine("10.200.0.1", "01/Nov/2026:12:00:01", "/index.html") +
                       CombinedLine("100.1.2.3", "01/Nov/2026:12:00:02", "/index.html"));
         t.WriteProfile(t.WithFilter(line));
         t.Build();
         EXPECT_EQ(t.Hits(), all + 1) << "only the two addresses of the network are left out";
       }},
      {"if_a_then_b_else_c page \"\" starts_with value \"/products/\" goto_next_filter \"\" \"\" \"\" \"\" "
       "reject \"\" "
       "\"\" \"\" \"\" \"\"",
       keepsOnly([](const SampleLine &l) { return l.page.starts_with("/products/"); })},
      {"do_b \"\" \"\" \"\" \"\" \"\" convert_to_lowercase \"\" \"\" page \"\" goto_next_filter \"\" \"\" "
       "\"\" \"\" \"\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         t.AppendToLog(CombinedLine("192.0.2.7", "01/Nov/2026:12:00:00", "/About.html") +
                       CombinedLine("192.0.2.7", "01/Nov/2026:12:00:01", "/ABOUT.HTML"));
         t.WriteProfile(t.WithFilter(line));
         t.Build();
         const long about = Count([](const SampleLine &l) { return l.page == "/about.html"; });
         ASSERT_GT(about, 0);
         EXPECT_EQ(t.Hits("singlefilter:page:/about.html"), about + 2);
       }},
      {"if_a_then_b_else_c agent \"\" contains value \"UptimeRobot\" reject \"\" \"\" \"\" \"\" "
       "goto_next_filter \"\" "
       "\"\" \"\" \"\" \"\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         const std::string robot = "Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)";
         t.AppendToLog(CombinedLine("192.0.2.8", "01/Nov/2026:12:00:00", "/", robot) +
                       CombinedLine("192.0.2.8", "01/Nov/2026:12:01:00", "/", robot));
         t.WriteProfile(t.WithFilter(line));
         t.Build();
         EXPECT_EQ(t.Hits(), all);
       }},
      {"if_a_then_b_else_c page \"\" matches_using_regexp value \"^/(wp-login\\.php|xmlrpc\\.php)\" reject "
       "\"\" \"\" "
       "\"\" \"\" goto_next_filter \"\" \"\" \"\" \"\" \"\"",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         t.AppendToLog(CombinedLine("192.0.2.9", "01/Nov/2026:12:00:00", "/wp-login.php") +
                       CombinedLine("192.0.2.9", "01/Nov/2026:12:00:01", "/xmlrpc.php") +
                       CombinedLine("192.0.2.9", "01/Nov/2026:12:00:02", "/wp-loginXphp") +
                       CombinedLine("192.0.2.9", "01/Nov/2026:12:00:03", "/blog/wp-login.php"));
         t.WriteProfile(t.WithFilter(line));
         t.Build();
         EXPECT_EQ(t.Hits(), all + 2) << "the dot is a dot, and the pattern starts at the beginning";
       }},
      {"quarvel -rfcf mysite -cm expire_database -edd 90", expire},
      {"quarvel -rfcf mysite -cm expire_database -edd 30", expire},
      {"quarvel -rfcf mysite -cm export_view_table -asv 2",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         t.WriteProfile(t.WithViews(t.profile));
         t.Build();
         RunResult run = t.Run(line);
         ASSERT_EQ(run.status, 0) << run.output;
         // One row per server response of the sample, with its hits.
         std::map<std::string, long> rows;
         std::istringstream out(run.output);
         const std::regex row("^([0-9]{3}),([0-9]+),");
         for (std::string text; std::getline(out, text);) {
           std::smatch m;
           if (std::regex_search(text, m, row)) rows[m[1]] = std::stol(m[2]);
         }
         std::map<std::string, long> counted;
         for (const SampleLine &l : SampleLog()) counted[l.status]++;
         EXPECT_EQ(rows, counted) << run.output;
       }},
      {"quarvel -rfcf mysite -cm generate_html_files -ghtd /var/www/stats",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         // A profile with a viewing password: the published pages must not
         // carry it.
         t.WriteProfile(t.WithViews(t.profile) + "config_view_statistics_password \"hunter2secret\"\n");
         t.Build();
         const std::string www = t.dir.File("www");
         RunResult run = t.Run(ReplaceAll(line, "/var/www/stats", www));
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_TRUE(std::filesystem::exists(www + "/index.html"));
         bool pageOfPages = false;
         for (const auto &file : std::filesystem::recursive_directory_iterator(www)) {
           if (!file.is_regular_file()) continue;
           const std::string text = ReadFile(file.path().string());
           pageOfPages |= text.find("/about.html") != std::string::npos;
           EXPECT_EQ(text.find("hunter2secret"), std::string::npos) << file.path() << " holds the password";
         }
         EXPECT_TRUE(pageOfPages) << "a page lists the pages of the sample";
       }},
      {"quarvel -rfcf mysite -cm send_view_by_email -vea admin@example.com -ra stats@example.com -ssh "
       "mail.example.com",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         if (!test_files::MailSink::Available()) {
           std::cout << "python3-aiosmtpd is not installed: the e-mail example is not run\n";
           return;
         }
         test_files::MailSink sink;
         ASSERT_TRUE(sink.Start());
         t.WriteProfile(t.WithViews(t.profile));
         t.Build();
         const std::string mailed =
             ReplaceAll(line, "mail.example.com", "127.0.0.1:" + std::to_string(sink.port()));
         // Without a sender the placeholder of the defaults is refused, and
         // the message names the option to set.
         RunResult refused = t.Run(ReplaceAll(mailed, " -ra stats@example.com", ""));
         EXPECT_EQ(refused.status, 1) << refused.output;
         EXPECT_NE(refused.output.find("return_address"), std::string::npos) << refused.output;
         EXPECT_EQ(refused.output.find("PARAM"), std::string::npos) << refused.output;
         RunResult run = t.Run(mailed);
         ASSERT_EQ(run.status, 0) << run.output;
         const std::string message = sink.Message(1);
         EXPECT_EQ(sink.Envelope(1), "stats@example.com\nadmin@example.com\n");
         EXPECT_NE(test_files::MailedPage(message).find("/about.html"), std::string::npos)
             << message.substr(0, 2000);
       }},
      {"quarvel --help",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         RunResult run = t.Run(line);
         EXPECT_EQ(run.status, 0) << run.output;
         EXPECT_NE(run.output.find("Usage:"), std::string::npos) << run.output;
         EXPECT_NE(run.output.find("create_database"), std::string::npos) << run.output;
       }},
      {"quarvel -ws t -wsp 8080", serve},
      {"quarvel -ws t -wsp 8990", serve},
      {"quarvel --version",
       [&](DocumentationExamplesTest &t, const std::string &line) {
         RunResult run = t.Run(line);
         EXPECT_EQ(run.status, 0) << run.output;
         EXPECT_TRUE(std::regex_search(run.output, std::regex("^Quarvel [0-9]"))) << run.output;
       }},
  };

  std::set<std::string> known;
  for (const Example &example : examples) known.insert(example.line);
  std::set<std::string> shown;
  for (const std::string &line : ExampleLines()) {
    EXPECT_TRUE(known.count(line)) << "an example of the pages that no test runs:\n" << line;
    shown.insert(line);
  }
  for (const Example &example : examples) {
    SCOPED_TRACE(example.line);
    EXPECT_TRUE(shown.count(example.line)) << "no page shows this example any more";
    SetUp();
    example.check(*this, example.line);
  }
}

// Every inline fragment of the pages (an option with its value, in <code>
// outside the <pre> blocks) runs with the real quarvel and does what its
// sentence says. A fragment that cannot run as shown, because it names an
// option whose value the sentence gives in words or holds a placeholder,
// says why in its reason, and its check gives the value.
TEST_F(DocumentationExamplesTest, EveryInlineFragmentOfThePagesRunsAsThePageSays) {
  const long all = static_cast<long>(SampleLog().size());
  const InlineText shown = InlineFragments();
  for (const std::string &context : shown.unmarked)
    ADD_FAILURE() << "an option the pages show outside <code>, which no test runs:\n" << context;

  // The built-in server started with the words and a free port answers on
  // it, prints the address to open and writes it to IPC/URL, and its port
  // to IPC/ServerPort.
  auto serves = [](DocumentationExamplesTest &t, std::vector<std::string> words) {
    const int port = FreePort();
    ASSERT_GT(port, 0);
    words.insert(words.end(), {"-wsp", std::to_string(port)});
    Server server(t.info, words);
    ASSERT_TRUE(server.Started()) << server.Output();
    EXPECT_EQ(std::atoi(ReadFile(t.info + "IPC/ServerPort").c_str()), port);
    std::string url = ReadFile(t.info + "IPC/URL");
    url.erase(url.find_last_not_of(" \n\r") + 1);
    EXPECT_NE(url.find(":" + std::to_string(port)), std::string::npos) << url;
    EXPECT_TRUE(e2e_http::WaitFor([&] { return server.Output().find(url) != std::string::npos; }, 30))
        << server.Output();
    EXPECT_NE(server.Get(port, "/?ho+docs-toc").find("HTTP/1.1 200 OK"), std::string::npos);
  };
  // A build with the messages of "-v LETTERS", on three lines of the sample
  // and one line that is not a log line.
  auto buildSaying = [](DocumentationExamplesTest &t, const std::string &letters) {
    std::istringstream sample(ReadFile(kSamples + "access_combined.log"));
    std::string log, line;
    for (int i = 0; i < 3 && std::getline(sample, line); i++) log += line + "\n";
    WriteFile(t.logs + "access_combined.log", log + "this is not a log line\n");
    RunResult run = t.Run("quarvel -rfcf mysite -cm create_database -v " + letters);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("4 lines read: 3 entries accepted, 1 rejected"), std::string::npos)
        << run.output;
    return run.output;
  };
  const std::regex stamped(
      "(^|\n)\\[[0-9]{2}/[A-Z][a-z]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\]: Processing line: ");
  auto has = [](const std::string &text, const char *what) { return text.find(what) != std::string::npos; };

  struct Fragment {
    std::string text;
    std::string reason;  // why it does not run as shown; empty when it does
    std::function<void(DocumentationExamplesTest &, const std::string &)> check;
  };
  const std::vector<Fragment> fragments = {
      {"quarvel", "the name of the executable, not a command",
       [](DocumentationExamplesTest &, const std::string &text) {
         EXPECT_EQ(std::filesystem::path(QUARVEL_EXE).filename().string(), text);
       }},
      {"-ws t", "a free port is added, since another program may hold 8987",
       [&](DocumentationExamplesTest &t, const std::string &) {
         serves(t, {"-ws", "t"});
       }},
      {"-wsp", "names the option; \"another port\" is a free one",
       [&](DocumentationExamplesTest &t, const std::string &) {
         serves(t, {"-ws", "t"});
       }},
      {"-rfcf", "names the option; the profile is mysite",
       [&](DocumentationExamplesTest &t, const std::string &) {
         t.ExpectPrintedHits("quarvel -rfcf mysite -gh t", all);
         RunResult none = t.Run("quarvel -rfcf nosuch -gh t");
         EXPECT_EQ(none.status, 1) << none.output;
         EXPECT_NE(none.output.find("There is no profile \"nosuch\""), std::string::npos) << none.output;
       }},
      {"-cm", "names the option; the action is create_database",
       [&](DocumentationExamplesTest &t, const std::string &) {
         RunResult run = t.Run("quarvel -rfcf mysite -cm create_database");
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_EQ(t.Hits(), all);
       }},
      // "-gh t prints the totals of the database", as "-gh t" lines.
      {"-gh t", "",
       [&](DocumentationExamplesTest &t, const std::string &text) {
         t.ExpectPrintedHits("quarvel -rfcf mysite " + text, all);
         RunResult run = t.Run("quarvel -rfcf mysite " + text);
         for (const char *total : {"\npage views: ", "\nbytes: "})
           EXPECT_TRUE(has(run.output, total)) << run.output;
       }},
      {"-f", "names the option; the filter is one page",
       [&](DocumentationExamplesTest &t, const std::string &) {
         const long index = Count([](const SampleLine &l) { return l.page == "/index.html"; });
         ASSERT_GT(index, 0);
         t.ExpectPrintedHits("quarvel -rfcf mysite -gh t -f singlefilter:page:/index.html", index);
       }},
      // "Every option can be given on the command line as a hyphen and its
      // name or shortcut, followed by its value."
      {"-log_filters", "names the option; its value is a filter list as the profile writes it",
       [&](DocumentationExamplesTest &t, const std::string &text) {
         std::vector<std::string> words = {"-rfcf", "mysite", "-cm", "create_database", text, "standard"};
         for (std::string word :
              Words("if_a_then_b_else_c \"server response\" \"\" not_equals value \"200\" reject "
                    "\"\" \"\" \"\" \"\" goto_next_filter \"\" \"\" \"\" \"\" \"\""))
           words.push_back(word.empty() ? "\"\"" : word);
         words.push_back("filter_end");
         RunResult run = RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", t.info}});
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_EQ(t.Hits(), Count([](const SampleLine &l) { return l.status == "200"; }));
       }},
      {"-lf", "the shortcut of -log_filters, given the same value", nullptr},
      {"-laid DIR", "DIR stands for a directory",
       [&](DocumentationExamplesTest &t, const std::string &) {
         // "whatever LOGANALYSISINFODIR names": the variable names another.
         const std::string other = t.dir.File("other") + "/";
         std::filesystem::remove_all(other);
         std::filesystem::create_directories(other);
         t.ExpectPrintedHits("quarvel -laid " + t.info + " -rfcf mysite -gh t", all, other);
         EXPECT_TRUE(std::filesystem::is_empty(other));
       }},
      // "Move the directory, and start it with -laid and the new path";
      // the profile names its database directory, so that path changes.
      {"-laid", "names the option; the new path is the moved directory",
       [&](DocumentationExamplesTest &t, const std::string &) {
         t.Build();
         const std::string moved = t.dir.File("moved") + "/LogAnalysisInfo/";
         std::filesystem::remove_all(t.dir.File("moved"));
         std::filesystem::create_directories(t.dir.File("moved"));
         std::filesystem::rename(t.info.substr(0, t.info.size() - 1), moved.substr(0, moved.size() - 1));
         WriteFile(moved + "Configs/mysite", ReplaceAll(ReadFile(moved + "Configs/mysite"), t.info, moved));
         const std::string empty = t.dir.File("empty") + "/";
         std::filesystem::create_directories(empty);
         RunResult run = t.Run("quarvel -laid " + moved + " -rfcf mysite -gh t", empty);
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_TRUE(has(run.output, ("hits: " + std::to_string(all) + "\n").c_str())) << run.output;
       }},
      // "-v and letters choose the messages: e errors, g the run, b
      // background, p parsing, d database, f filters, o time stamps". What
      // each of g, p, d, f and o adds is seen in a build; e and b are
      // accepted, and what they show is not looked at here.
      {"-v", "names the option; the letters are given",
       [&](DocumentationExamplesTest &t, const std::string &) {
         const std::string none = buildSaying(t, "e"), every = buildSaying(t, "egbpdfo");
         for (const char *message : {"Copyright", "Processing line: ", "Marking hits", "Applying filter"}) {
           EXPECT_FALSE(has(none, message)) << message << "\n" << none;
           EXPECT_TRUE(has(every, message)) << message << "\n" << every;
         }
         EXPECT_FALSE(std::regex_search(none, stamped)) << none;
         EXPECT_TRUE(std::regex_search(every, stamped)) << every;
       }},
      // "shows errors, the run, background work and parsing", and what
      // filters make of each line only with f.
      {"-v egbp", "",
       [&](DocumentationExamplesTest &t, const std::string &text) {
         const std::string shown = buildSaying(t, text.substr(3));
         EXPECT_TRUE(has(shown, "Copyright")) << shown;
         EXPECT_TRUE(has(shown, "Processing line: this is not a log line")) << shown;
         EXPECT_FALSE(has(shown, "Applying filter")) << shown;
         EXPECT_FALSE(has(shown, "Marking hits")) << shown;
       }},
      // "to see what happens to each line", and why one was rejected.
      {"-v egbpf", "",
       [&](DocumentationExamplesTest &t, const std::string &text) {
         const std::string shown = buildSaying(t, text.substr(3));
         EXPECT_TRUE(has(shown, "Processing line: this is not a log line")) << shown;
         EXPECT_TRUE(has(shown, "Applying filter")) << shown;
         EXPECT_TRUE(has(shown, "Rejected entry because the date/time field is corrupt")) << shown;
       }},
      // "stdin, the standard input of the run (on the command line also
      // -lsu -), such as a log piped into quarvel -rfcf mysite -lsu - -cm
      // update_database": the lines piped in are added to the database.
      {"-lsu -", "",
       [&](DocumentationExamplesTest &t, const std::string &text) {
         t.WriteProfile(t.profile);
         t.Build();
         const long before = t.Hits();
         WriteFile(t.dir.File("piped.log"),
                   CombinedLine("192.0.2.7", "05/Dec/2026:12:00:00", "/piped.html") +
                       CombinedLine("192.0.2.8", "05/Dec/2026:12:00:01", "/piped.html"));
         RunResult run =
             RunQuarvel("/bin/sh",
                        {"-c", "exec \"$0\" -rfcf mysite " + text + " -cm update_database < \"$1\"",
                         QUARVEL_EXE, t.dir.File("piped.log")},
                        {{"LOGANALYSISINFODIR", t.info}});
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_EQ(t.Hits(), before + 2) << run.output;
       }},
      {"quarvel -rfcf mysite -lsu - -cm update_database", "the same command as the fragment -lsu -",
       [&](DocumentationExamplesTest &t, const std::string &) {
         t.WriteProfile(t.profile);
         t.Build();
         const long before = t.Hits();
         WriteFile(t.dir.File("piped.log"), CombinedLine("192.0.2.7", "05/Dec/2026:12:00:00", "/piped.html"));
         RunResult run = RunQuarvel("/bin/sh",
                                    {"-c", "exec \"$0\" -rfcf mysite -lsu - -cm update_database < \"$1\"",
                                     QUARVEL_EXE, t.dir.File("piped.log")},
                                    {{"LOGANALYSISINFODIR", t.info}});
         ASSERT_EQ(run.status, 0) << run.output;
         EXPECT_EQ(t.Hits(), before + 1) << run.output;
       }},
      {"-ho", "names the option; the topic is the option log_filters",
       [&](DocumentationExamplesTest &t, const std::string &) {
         RunResult run = t.Run("quarvel -ho lf");
         EXPECT_EQ(run.status, 0) << run.output;
         EXPECT_TRUE(has(run.output, "Command:  log_filters")) << run.output;
       }},
      {"-ho docs-toc", "",
       [&](DocumentationExamplesTest &t, const std::string &text) {
         RunResult run = t.Run("quarvel " + text);
         EXPECT_EQ(run.status, 0) << run.output;
         EXPECT_TRUE(has(run.output, "Quarvel Documentation")) << run.output.substr(0, 500);
         EXPECT_TRUE(has(run.output, "Rotated Logs and Updates")) << run.output.substr(0, 500);
       }},
      // "A directory named by -laid that does not exist is made only by
      // quarvel -laid DIR alone, which sets it up with its Configs/".
      {"quarvel -laid DIR", "DIR is a new folder of the test's",
       [&](DocumentationExamplesTest &t, const std::string &) {
         const std::string made = t.dir.File("new info");
         RunResult run = RunQuarvel(QUARVEL_EXE, {"-laid", made});
         EXPECT_EQ(run.status, 0) << run.output;
         EXPECT_TRUE(has(run.output, ("The information directory " + made + "/ is set up").c_str()))
             << run.output;
         EXPECT_TRUE(e2e_info::IsDir(made + "/Configs"));
         // Any other run refuses a directory that is not there.
         const std::string typo = t.dir.File("typo");
         run = RunQuarvel(QUARVEL_EXE, {"-laid", typo, "-rfcf", "mysite", "-cm", "update_database"});
         EXPECT_EQ(run.status, 1) << run.output;
         EXPECT_FALSE(e2e_info::Exists(typo));
       }},
      {"--version", "",
       [&](DocumentationExamplesTest &t, const std::string &text) {
         RunResult run = t.Run("quarvel " + text);
         EXPECT_EQ(run.status, 0) << run.output;
         EXPECT_TRUE(std::regex_search(run.output, std::regex("^Quarvel [0-9]"))) << run.output;
       }},
      {"-scheduler", "",
       [](DocumentationExamplesTest &t, const std::string &text) {
         RunsTheDueEntries(t, "quarvel " + text);
       }},
      {"quarvel -scheduler", "", RunsTheDueEntries},
      // "-edd 1/Mar/2024 removes those before that day".
      {"-edd 1/Mar/2024", "",
       [&](DocumentationExamplesTest &t, const std::string &text) {
         t.WriteExpiringProfile(CombinedLine("192.0.2.7", "29/Feb/2024:23:59:59", "/old.html") +
                                CombinedLine("192.0.2.7", "01/Mar/2024:00:00:00", "/old.html") +
                                CombinedLine("192.0.2.7", "02/Mar/2024:12:00:00", "/old.html"));
         t.Build();
         RunResult run = t.Run("quarvel -rfcf mysite -cm expire_database " + text);
         ASSERT_EQ(run.status, 0) << run.output;
         t.ExpectKeptFrom(LogTime("01/Mar/2024:00:00:00"));
       }},
      // "A schedule entry with this action and the extra option -edd 90
      // keeps a rolling period."
      {"-edd 90", "",
       [&](DocumentationExamplesTest &t, const std::string &text) {
         t.WriteExpiringProfile(CombinedLine("192.0.2.7", "01/Jan/2025:12:00:00", "/old.html"));
         t.Build();
         RunResult run = t.RunScheduler(
             "quarvel -scheduler",
             "scheduled \"mysite\" \"expire_database\" * * * * * \"collapsed\" \"" + text + "\" \n");
         ASSERT_EQ(run.status, 0) << run.output;
         t.ExpectKeptFrom(DaysAgo(90));
       }},
  };

  std::map<std::string, const Fragment *> known;
  for (const Fragment &fragment : fragments) known[fragment.text] = &fragment;
  for (const std::string &text : shown.fragments)
    EXPECT_TRUE(known.count(text)) << "a fragment of the pages that no test runs: " << text;
  const Fragment *logFilters = known.at("-log_filters");
  for (const Fragment &fragment : fragments) {
    SCOPED_TRACE(fragment.text + (fragment.reason.empty() ? "" : " (" + fragment.reason + ")"));
    EXPECT_TRUE(shown.fragments.count(fragment.text)) << "no page shows this fragment any more";
    SetUp();
    (fragment.check ? fragment.check : logFilters->check)(*this, fragment.text);
  }
}

// The documentation written to files by -ho, as the README says: every
// page reached from the contents names each topic after its link, and
// every link leads to the file that -ho writes for its topic (".html" for
// a page, ".txt" for an option's help), never to the server.
TEST(DocumentationFilesTest, EveryPageReachedFromTheContentsLinksToTheFilesThatHoWrites) {
  TempDir dir;
  const std::regex link("<a href=\"([^\"]*)\">([^<]*)</a>( \\(([^)]*)\\))?");
  std::set<std::string> seen, helps;
  std::vector<std::string> pages = {"docs-toc"};
  while (!pages.empty()) {
    const std::string topic = pages.back();
    pages.pop_back();
    if (!seen.insert(topic).second) continue;
    SCOPED_TRACE(topic);
    RunResult run = e2e_info::RunSeparately(QUARVEL_EXE, {"-ho", topic}, {}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("</html>"), std::string::npos) << run.out.substr(0, 300);
    EXPECT_EQ(run.out.find("quarvel?"), std::string::npos) << run.out.substr(0, 300);
    EXPECT_EQ(run.out.find("<input"), std::string::npos);
    for (std::sregex_iterator at(run.out.begin(), run.out.end(), link), end; at != end; ++at) {
      const std::string href = (*at)[1], stem = href.substr(0, href.rfind('.'));
      if (href.starts_with("https://") || href.starts_with("#")) continue;
      ASSERT_TRUE(href.ends_with(".html") || href.ends_with(".txt")) << (*at)[0];
      EXPECT_EQ(stem.find('/'), std::string::npos) << (*at)[0];
      if (href.ends_with(".html")) {
        pages.push_back(stem);
      } else {
        helps.insert(stem);
      }
      if (topic == "docs-toc" && stem.starts_with("docs-") && stem != "docs-toc" && stem != "docs-faq") {
        EXPECT_EQ((*at)[4], stem) << (*at)[0];
      }
    }
  }
  EXPECT_GT(seen.size(), 100u);
  for (const std::string &option : helps) {
    RunResult run = e2e_info::RunSeparately(QUARVEL_EXE, {"-ho", option}, {}, dir.path());
    EXPECT_EQ(run.status, 0) << option << "\n" << run.err;
    EXPECT_NE(run.out.find("Command:  "), std::string::npos) << option << "\n" << run.out;
  }
  // Nothing but what the caller redirects.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
