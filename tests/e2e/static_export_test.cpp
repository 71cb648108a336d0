// The static HTML export from the command line: the real program builds a
// profile's database from a small Common Log Format log, then writes its
// statistics as a tree of HTML files, and again after nothing or one day
// changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "build_profile.h"
#include "core/md5.h"
#include "info_dir_fixture.h"
#include "static_export_fixture.h"

using namespace e2e_info;

namespace {

std::string Line(const std::string &host, int day, int hour, const std::string &page) {
  return host + " - - [" + std::to_string(day) + "/Mar/2024:" + (hour < 10 ? "0" : "") +
         std::to_string(hour) + ":00:00 +0000] \"GET " + page + " HTTP/1.1\" 200 " +
         std::to_string(100 + day + hour) + "\n";
}

// Three days of traffic to three pages from three hosts.
std::string Log() {
  std::string text;
  const char *pages[] = {"/index.html", "/a.html", "/b c.html"};
  for (int day = 10; day <= 12; day++)
    for (int i = 0; i < 3; i++) text += Line("192.0.2." + std::to_string(i + 1), day, 9 + i, pages[i]);
  return text;
}

// A subview line of a table of one field, followed in static pages to
// depth click steps.
std::string TableView(const std::string &name, const std::string &field, int depth) {
  return "  \"" + name + "\"\n    inherit\n    collapsed\n    \"" + name + "\" \"field:" + field +
         "\" \"nofilters\" true true hits ViewSidebar,ViewMenu,ViewTitle,FieldLimits,HitsColumn,"
         "HitsPercentColumn,TotalsRow 10 20 " +
         std::to_string(depth) + " collapsed \n    subview_end\n";
}

// The files below root, by their path from root, with their modification
// times (nanoseconds).
std::map<std::string, long long> Tree(const std::string &root) {
  std::map<std::string, long long> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    struct stat st = {};
    stat(entry.path().c_str(), &st);
    files[std::filesystem::relative(entry.path(), root).string()] =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  return files;
}

// The pages below root that do not say their character set: read from a
// file, a page has no HTTP header to say it.
std::vector<std::string> PagesWithoutCharset(const std::string &root) {
  std::vector<std::string> pages;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || !path.ends_with(".html")) continue;
    const std::string text = ReadFile(path);
    const size_t head = text.find("</head>");
    const size_t meta = text.find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">");
    if (meta == std::string::npos || meta > head) pages.push_back(path);
  }
  return pages;
}

class StaticExportTest : public e2e_export::StaticExportFixture {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.File("info"));
    WriteFile(dir_.File("access.log"), Log());
    WriteProfile(TableView("Days", "date/time", 3) + TableView("Pages", "page", 1));
  }

  void WriteProfile(const std::string &views, const std::string &extra = "") {
    WriteFile(
        dir_.File("web.cfg"), "log_source_url \"" + dir_.File("access.log") + "\"\ndatabase_directory \"" +
                                  dir_.File("db") + "\"\n" + kCommonLogFormatFields +
                                  DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}, {"date/time", 0, 3}}) +
                                  R"(use_progress_bar false
view_info
  standard
)" + views + "  view_end\n" + extra);
  }

  // Every link of every page of the tree: relative, and to an existing
  // file.  Returns the number of page files.
  int CheckLinks() {
    int pages = 0;
    const std::regex href("<a href=\"?([^\" >]+)");
    for (const auto &[path, time] : Tree(out())) {
      if (path.size() < 5 || path.compare(path.size() - 5, 5, ".html") != 0 || path == "index.html") continue;
      pages++;
      const std::string text = ReadFile(out() + "/" + path);
      const std::string base = std::filesystem::path(out() + "/" + path).parent_path().string();
      for (std::sregex_iterator m(text.begin(), text.end(), href), end; m != end; ++m) {
        const std::string link = (*m)[1].str();
        if (link.rfind("JavaScript:", 0) == 0 || link[0] == '#') continue;
        EXPECT_EQ(link.find("://"), std::string::npos) << path << ": " << link;
        EXPECT_NE(link[0], '/') << path << ": " << link;
        EXPECT_EQ(link.find('?'), std::string::npos) << path << ": " << link;
        EXPECT_TRUE(Exists(base + "/" + link)) << path << " links to the missing " << link;
      }
    }
    return pages;
  }
};

bool IsHex20(const std::string &name) {
  return std::regex_match(name, std::regex("[0-9a-f]{20}"));
}

TEST_F(StaticExportTest, TheFirstExportWritesTheTreeWithWorkingLinks) {
  Build();
  RunResult run = Export();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Exists(out() + "/config"));
  EXPECT_TRUE(IsDir(out() + "/picts"));
  // The index forwards to the start page, which exists.
  const std::string index = ReadFile(out() + "/index.html");
  std::smatch target;
  ASSERT_TRUE(std::regex_search(index, target, std::regex("URL=([0-9a-f]{20}/[0-9a-f]{20}\\.html)\"")))
      << index;
  EXPECT_TRUE(Exists(out() + "/" + target[1].str())) << index;
  EXPECT_NE(index.find("<a href=\"" + target[1].str() + "\">View statistics</a>"), std::string::npos)
      << index;

  // Date directories: the whole log and its one year, each with the
  // filter text and totals of its first page.
  std::map<std::string, std::string> dates;
  for (const auto &entry : std::filesystem::directory_iterator(out())) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name == "picts") continue;
    EXPECT_TRUE(IsHex20(name)) << name;
    dates[ReadFile(entry.path().string() + "/filters")] = ReadFile(entry.path().string() + "/hits");
  }
  const std::string totals = "hits=9; page views=9; bytes=0.00; visitors=0";
  EXPECT_EQ(dates, (std::map<std::string, std::string>{
                       {"nofilters", totals}, {"singlefilter:date/time:__/___/2024 __:__:__", totals}}))
      << run.output;
  // The page of the whole log lies in the directory of the empty date text.
  EXPECT_EQ(target[1].str().substr(0, 20), "d41d8cd98f00b204e980");
  EXPECT_GE(CheckLinks(), 4);
  EXPECT_EQ(PagesWithoutCharset(out()), std::vector<std::string>{});
}

TEST_F(StaticExportTest, ASecondExportKeepsEveryPageAndADayAddedRewritesOnlyItsDates) {
  Build();
  RunResult first = Export();
  ASSERT_EQ(first.status, 0) << first.output;
  const std::map<std::string, long long> before = Tree(out());

  RunResult second = Export();
  ASSERT_EQ(second.status, 0) << second.output;
  const std::map<std::string, long long> same = Tree(out());
  ASSERT_EQ(same.size(), before.size());
  for (const auto &[path, time] : before) {
    if (path == "index.html" || path == "config") continue;
    EXPECT_EQ(same.at(path), time) << path << " was written again";
  }

  // A day of a new year: the whole log changes, the old year does not.
  WriteFile(dir_.File("access.log"),
            Log() + "192.0.2.9 - - [02/Jan/2025:10:00:00 +0000] \"GET /a.html HTTP/1.1\" 200 50\n");
  RunResult update = Run({"-cm", "update_database"});
  ASSERT_EQ(update.status, 0) << update.output;
  RunResult third = Export();
  ASSERT_EQ(third.status, 0) << third.output;
  const std::map<std::string, long long> after = Tree(out());
  std::set<std::string> kept, rewritten;
  for (const auto &[path, time] : before) {
    if (path.find('/') == std::string::npos || path.rfind("picts/", 0) == 0) continue;
    const std::string directory = path.substr(0, path.find('/'));
    auto found = after.find(path);
    (found != after.end() && found->second == time ? kept : rewritten).insert(directory);
  }
  for (const std::string &directory : kept) EXPECT_EQ(rewritten.count(directory), 0u) << directory;
  EXPECT_EQ(rewritten, std::set<std::string>{"d41d8cd98f00b204e980"}) << third.output;
  EXPECT_EQ(kept.size(), 1u) << third.output;
  // The new year has its own directory, and every link still holds.
  int dates = 0;
  for (const auto &entry : std::filesystem::directory_iterator(out()))
    if (entry.is_directory() && entry.path().filename() != "picts") dates++;
  EXPECT_EQ(dates, 3);
  CheckLinks();
}

// In a date directory whose totals changed, a page whose own data is the
// same is kept, a page whose data changed is written again, and a page no
// longer reached is removed.
TEST_F(StaticExportTest, InAChangedDirectoryOnlyPagesWhoseDataChangedAreWrittenAgain) {
  // /index.html 4 hits, /a.html 3, /c.html 2, /b.html 1; the table's top
  // two rows lead to their pages, which show their page's data.
  std::string log;
  const std::pair<const char *, int> pages[] = {
      {"/index.html", 4}, {"/a.html", 3}, {"/c.html", 2}, {"/b.html", 1}};
  for (const auto &[page, hits] : pages)
    for (int i = 0; i < hits; i++) log += Line("192.0.2.1", 10, 9 + i, page);
  WriteFile(dir_.File("access.log"), log);
  WriteProfile(
      "  \"Pages\"\n    inherit\n    collapsed\n    \"Pages\" \"field:page\" \"inherit\" true true entries "
      "ViewTitle,FieldLimits,HitsColumn,TotalsRow 10 2 1 collapsed \n    subview_end\n",
      "count_hits true\n");
  Build();
  RunResult first = Export();
  ASSERT_EQ(first.status, 0) << first.output;
  // The page file of each page item (view 0), by the page's filter text.
  auto pageFile = [&](const char *page) {
    const std::string filters = std::string("singlefilter:page:") + page + "/0";
    return "d41d8cd98f00b204e980/" + std::string(MD5String(filters.c_str()).substr(0, 20).c_str()) + ".html";
  };
  const std::map<std::string, long long> before = Tree(out());
  ASSERT_TRUE(before.count(pageFile("/index.html"))) << first.output;
  ASSERT_TRUE(before.count(pageFile("/a.html"))) << first.output;
  ASSERT_FALSE(before.count(pageFile("/b.html"))) << first.output;

  // A day on which /b.html is asked for five times: it rises to the top,
  // and /a.html falls out of the top two.
  for (int i = 0; i < 5; i++) log += Line("192.0.2.3", 11, 9 + i, "/b.html");
  WriteFile(dir_.File("access.log"), log);
  RunResult update = Run({"-cm", "update_database"});
  ASSERT_EQ(update.status, 0) << update.output;
  RunResult second = Export();
  ASSERT_EQ(second.status, 0) << second.output;
  const std::map<std::string, long long> after = Tree(out());
  // /index.html's data is the same: its page is kept.
  ASSERT_TRUE(after.count(pageFile("/index.html"))) << second.output;
  EXPECT_EQ(after.at(pageFile("/index.html")), before.at(pageFile("/index.html"))) << second.output;
  // /b.html's page is new; /a.html's is reached no more and is gone.
  EXPECT_TRUE(after.count(pageFile("/b.html"))) << second.output;
  EXPECT_FALSE(after.count(pageFile("/a.html"))) << second.output;
  // The start page shows the new totals and was written again.
  const std::string index = ReadFile(out() + "/index.html");
  std::smatch start;
  ASSERT_TRUE(std::regex_search(index, start, std::regex("URL=([0-9a-f]{20}/[0-9a-f]{20}\\.html)")));
  EXPECT_NE(after.at(start[1].str()), before.at(start[1].str()));
  EXPECT_EQ(ReadFile(out() + "/d41d8cd98f00b204e980/hits"), "hits=15; page views=15; bytes=0.00; visitors=0");
  EXPECT_EQ(CheckLinks(), 3);

  // Nothing more changes: a third export writes no page.
  RunResult third = Export();
  ASSERT_EQ(third.status, 0) << third.output;
  for (const auto &[path, time] : Tree(out())) {
    if (path != "index.html" && path != "config") {
      EXPECT_EQ(after.at(path), time) << path;
    }
  }
}

// A kept page whose link has lost its target is written again, also when
// only other kept pages lead to it, so that its links are followed again.
TEST_F(StaticExportTest, ALostPageIsWrittenAgainThroughTheKeptPagesThatLinkToIt) {
  Build();
  ASSERT_EQ(Export().status, 0);
  std::smatch found;
  const std::string index = ReadFile(out() + "/index.html");
  ASSERT_TRUE(std::regex_search(index, found, std::regex("URL=([0-9a-f/]+\\.html)")));
  const std::string start = found[1].str();
  auto links = [&](const std::string &page) {
    std::set<std::string> targets;
    const std::string text = ReadFile(out() + "/" + page);
    const std::regex link("\\.\\./([0-9a-f]{20}/[0-9a-f]{20}\\.html)");
    for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) targets.insert((*m)[1]);
    return targets;
  };
  // A page that the start page does not lead to, but another page does.
  const std::set<std::string> fromStart = links(start);
  std::string lost;
  for (const std::string &page : fromStart)
    for (const std::string &target : links(page))
      if (target != start && !fromStart.count(target)) lost = target;
  ASSERT_FALSE(lost.empty());
  std::filesystem::remove(out() + "/" + lost);

  RunResult run = Export();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Exists(out() + "/" + lost)) << run.output;
  CheckLinks();
}

TEST_F(StaticExportTest, AConfigurationChangeClearsOnlyDateDirectories) {
  Build();
  ASSERT_EQ(Export().status, 0);
  std::filesystem::create_directory(out() + "/mine");
  WriteFile(out() + "/mine/0123456789abcdef0123.html", "mine");
  WriteFile(out() + "/notes.txt", "mine");
  // A link named like a date directory is never followed.
  std::filesystem::create_directory(dir_.File("elsewhere"));
  WriteFile(dir_.File("elsewhere/0123456789abcdef0123.html"), "mine");
  std::filesystem::create_directory_symlink(dir_.File("elsewhere"), out() + "/0123456789abcdef0123");

  const std::map<std::string, long long> before = Tree(out());
  WriteProfile(TableView("Days", "date/time", 2) + TableView("Pages", "page", 1));
  RunResult run = Export();
  ASSERT_EQ(run.status, 0) << run.output;
  // Every page was written again.
  const std::map<std::string, long long> after = Tree(out());
  for (const auto &[path, time] : before) {
    if (!IsHex20(path.substr(0, 20)) || path.size() <= 21) continue;
    EXPECT_NE(after.at(path), time) << path;
  }
  EXPECT_EQ(ReadFile(out() + "/mine/0123456789abcdef0123.html"), "mine");
  EXPECT_EQ(ReadFile(out() + "/notes.txt"), "mine");
  EXPECT_EQ(ReadFile(dir_.File("elsewhere/0123456789abcdef0123.html")), "mine");
  int dates = 0;
  for (const auto &entry : std::filesystem::directory_iterator(out()))
    if (IsHex20(entry.path().filename().string()) && !entry.is_symlink()) dates++;
  EXPECT_EQ(dates, 2) << run.output;
  CheckLinks();
}

// Someone who may write into the output directory plants links (or
// directories of their own) where the export makes its directories: the
// export refuses them and writes nothing through them.
TEST_F(StaticExportTest, ALinkPlantedInTheTreeIsNeverWrittenThrough) {
  Build();
  ASSERT_EQ(Export().status, 0);
  std::vector<std::string> made;
  for (const auto &entry : std::filesystem::directory_iterator(out()))
    if (entry.is_directory()) made.push_back(entry.path().filename().string());
  ASSERT_GE(made.size(), 3u);  // the date directories and picts
  struct Plant {
    const char *name;
    std::string which;  // the directory replaced: "picts", or "" for every date directory
    bool link;          // a link, or a directory of another user
  } plants[] = {
      {"links as the date directories", "", true},
      {"a link as the pictures directory", "picts", true},
      {"a directory of another user as a date directory", "", false},
  };
  for (const Plant &plant : plants) {
    SCOPED_TRACE(plant.name);
    if (!plant.link && geteuid() != 0) continue;  // only the superuser can give a directory away
    std::filesystem::remove_all(out());
    std::filesystem::create_directory(out());
    const std::string victim = dir_.File("victim");
    std::filesystem::remove_all(victim);
    std::filesystem::create_directory(victim);
    for (const std::string &name : made) {
      if (plant.which.empty() ? name == "picts" : name != plant.which) continue;
      if (plant.link) {
        std::filesystem::create_directory_symlink(victim, out() + "/" + name);
      } else {
        // Not empty, so that clearing the tree cannot take it away.
        std::filesystem::create_directory(out() + "/" + name);
        WriteFile(out() + "/" + name + "/kept", "theirs");
        ASSERT_EQ(chown((out() + "/" + name + "/kept").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown((out() + "/" + name).c_str(), 65534, 65534), 0);
      }
    }
    RunResult run = Export();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("The static pages were not written: " + out() + "/"), std::string::npos)
        << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(victim)) << run.output;
    for (const std::string &name : made) {
      const std::string planted = out() + "/" + name;
      if (!plant.link && std::filesystem::is_directory(planted) && !std::filesystem::is_symlink(planted))
        for (const auto &entry : std::filesystem::directory_iterator(planted))
          if (entry.path().filename() != "kept")
            ADD_FAILURE() << "written into the planted directory: " << entry.path();
    }
  }
}

TEST_F(StaticExportTest, TheDefaultDirectoryIsNamedForTheProfile) {
  // The profile installed under the name "site".
  std::filesystem::create_directory(dir_.File("info/Configs"));
  WriteFile(dir_.File("info/Configs/site"), ReadFile(dir_.File("web.cfg")));
  RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", "site", "-cm", "create_database"},
                               {{"LOGANALYSISINFODIR", dir_.File("info") + "/"}});
  ASSERT_EQ(build.status, 0) << build.output;
  RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", "site", "-cm", "generate_html_files"},
                             {{"LOGANALYSISINFODIR", dir_.File("info") + "/"}});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Exists(dir_.File("info/Offline/site/index.html"))) << run.output;
  EXPECT_TRUE(Exists(dir_.File("info/Offline/site/config"))) << run.output;
  // The database's record of its last operation says where the files went.
  std::string record;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_.File("db")))
    if (entry.path().filename() == "lastoperation") record = ReadFile(entry.path().string());
  EXPECT_NE(record.find("Generated HTML files for site in " + dir_.File("info/Offline/site/")),
            std::string::npos)
      << record;
}

TEST_F(StaticExportTest, AnExportThatCannotWriteFailsClearly) {
  Build();
  WriteFile(dir_.File("file"), "x");
  struct Case {
    const char *name;
    std::string directory;
    std::string message;
  } cases[] = {
      // With the system's reason.
      {"below a file", dir_.File("file/out"),
       "Unable to create directory " + dir_.File("file/out") + ": " + std::strerror(ENOTDIR)},
      {"missing parent", dir_.File("missing/out"),
       "Unable to create directory " + dir_.File("missing/out") + ": " + std::strerror(ENOENT)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = Run({"-cm", "generate_html_files", "-ghtd", c.directory});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

TEST_F(StaticExportTest, WithNoViewInStaticPagesNothingIsWritten) {
  WriteProfile(
      "  \"Pages\"\n    inherit\n    collapsed\n    \"Pages\" \"field:page\" \"nofilters\" true false hits "
      "ViewSidebar,HitsColumn 10 20 1 collapsed \n    subview_end\n");
  Build();
  RunResult run = Export();
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("No view of this profile is shown in static pages"), std::string::npos)
      << run.output;
  EXPECT_FALSE(Exists(out() + "/index.html"));
}

// An export ended after a date directory's "filters" was written but before
// its "hits" leaves a directory that the next export writes anew.
TEST_F(StaticExportTest, ADateDirectoryWithoutItsTotalsIsWrittenAnew) {
  Build();
  ASSERT_EQ(Export().status, 0);
  size_t cut = 0;
  for (const auto &entry : std::filesystem::directory_iterator(out()))
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "hits")) {
      std::filesystem::remove(entry.path() / "hits");
      cut++;
    }
  ASSERT_GT(cut, 0u);
  RunResult again = Export();
  ASSERT_EQ(again.status, 0) << again.output;
  for (const auto &entry : std::filesystem::directory_iterator(out())) {
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "filters")) {
      EXPECT_TRUE(std::filesystem::exists(entry.path() / "hits")) << entry.path();
    }
  }
}

// Exports killed part of the way through leave nothing that a later export
// takes for a whole page: after them, a whole export's every page ends with
// the record it was written with, its links hold, and no half-written file
// is left.
TEST_F(StaticExportTest, ExportsKilledMidWayLeaveNoCutPageBehind) {
  Build();
  for (int delay = 10; delay <= 600; delay += 10) {
    ExecVectors exec(QUARVEL_EXE,
                     {"-rfcf", dir_.File("web.cfg"), "-cm", "generate_html_files", "-ghtd", out()},
                     {{"LOGANALYSISINFODIR", dir_.File("info") + "/"}});
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execve(exec.argv[0], exec.argv.data(), exec.envp.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  RunResult whole = Export();
  ASSERT_EQ(whole.status, 0) << whole.output;
  for (const auto &[path, time] : Tree(out())) {
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind(".partial-", 0), std::string::npos)
        << path << " was left half written";
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".html") != 0 || path == "index.html") continue;
    EXPECT_NE(ReadFile(out() + "/" + path).find("<!-- static page: "), std::string::npos)
        << path << " is cut";
  }
  EXPECT_GE(CheckLinks(), 4);
}

// The profile of the tree's tests with sessions tracked (the host is the
// visitor), its views Days, Pages and, between them, an entry-pages view
// followed from every page's sidebar; extra options last.
void WriteSessionProfile(const std::string &file, const std::string &log, const std::string &database,
                         const std::string &extra) {
  WriteFile(
      file,
      "log_source_url \"" + log + "\"\ndatabase_directory \"" + database + "\"\n" +
          CommonLogFormat({kHostnameLogField, kDateTimeLogField, PathPageLogField("/")}) +
          DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}, {"date/time", 0, 3}, {"visitor id", 0, 0}}) +
          LogFilters(kHostIsVisitorIdFilter) + R"(count_hits true
count_page_views true
track_session_information true
use_progress_bar false
view_info
  standard
)" + TableView("Days", "date/time", 3) +
          "  \"Entry pages\"\n    inherit\n    collapsed\n    \"Entry pages\" \"entry_pages\" "
          "\"nofilters\" true true sessions ViewSidebar,ViewMenu,ViewTitle,SessionsColumn 10 20 1 "
          "collapsed \n    subview_end\n" +
          TableView("Pages", "page", 1) + "  view_end\n" + extra);
}

// The page files of the tree of the entry-pages view (its second), by path.
std::vector<std::string> EntryPagesFiles(const std::string &root) {
  std::vector<std::string> pages;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || !path.ends_with(".html") || path.ends_with("/index.html")) continue;
    // The record each page ends with names its view's number first.
    if (ReadFile(path).find("<!-- static page: 1 ") != std::string::npos) pages.push_back(path);
  }
  return pages;
}

// A view whose sessions are over their memory cap is named at the end of
// the export (exit 1), and every other page's sidebar still links to it:
// the link leads to a page that names the view and says why it was not
// drawn.  Every link of every page leads to a file, on a second export as
// on the first.
TEST_F(StaticExportTest, AViewThatWasNotDrawnIsLinkedToAPageThatSaysWhy) {
  WriteSessionProfile(dir_.File("web.cfg"), dir_.File("access.log"), dir_.File("db"),
                      "maximum_session_memory_usage 1\n");
  Build();
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    RunResult run = Export();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("these views could not be drawn; their pages say why: \"Entry pages\": "),
              std::string::npos)
        << run.output;
    EXPECT_GE(CheckLinks(), 4);
    EXPECT_EQ(PagesWithoutCharset(out()), std::vector<std::string>{});
    const std::vector<std::string> notes = EntryPagesFiles(out());
    ASSERT_FALSE(notes.empty()) << run.output;
    for (const std::string &note : notes) {
      const std::string text = ReadFile(note);
      EXPECT_NE(text.find("The view \"Entry pages\" could not be drawn for these static pages: "),
                std::string::npos)
          << note << "\n"
          << text;
      EXPECT_NE(text.find("<a href=\"../index.html\">"), std::string::npos) << text;
    }
  }
}

// A page written in place of a view that could not be drawn is drawn again
// by the next export once it can be, with the profile and the data's
// totals unchanged (a session day file lost, then the database rebuilt).
TEST_F(StaticExportTest, APageSayingWhyIsDrawnOnceTheViewCanBe) {
  WriteSessionProfile(dir_.File("web.cfg"), dir_.File("access.log"), dir_.File("db"), "");
  Build();
  std::vector<std::filesystem::path> days;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_.File("db")))
    if (entry.is_regular_file() && entry.path().parent_path().filename() == "RawSessionData")
      days.push_back(entry.path());
  ASSERT_EQ(days.size(), 3u);
  std::filesystem::remove(days[1]);
  RunResult damaged = Export();
  EXPECT_EQ(damaged.status, 1) << damaged.output;
  EXPECT_NE(damaged.output.find("\"Entry pages\": "), std::string::npos) << damaged.output;
  ASSERT_FALSE(EntryPagesFiles(out()).empty());
  CheckLinks();

  Build();
  RunResult mended = Export();
  ASSERT_EQ(mended.status, 0) << mended.output;
  const std::vector<std::string> drawn = EntryPagesFiles(out());
  ASSERT_FALSE(drawn.empty()) << mended.output;
  for (const std::string &page : drawn) {
    const std::string text = ReadFile(page);
    EXPECT_EQ(text.find("could not be drawn"), std::string::npos) << page << "\n" << text;
    EXPECT_NE(text.find("/a.html"), std::string::npos) << page << "\n" << text;
  }
  EXPECT_FALSE(Exists(out() + "/views-not-drawn"));
  CheckLinks();
}

}  // namespace
