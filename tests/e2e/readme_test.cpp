// The README as a new user follows it: its example block, taken from
// README.md itself and run by the shell word for word in a directory laid
// out as the source tree (data/samples, build/release/quarvel) with only
// the path of the log changed, on a log this test writes; then the
// README's next block, the reports: a table export, static HTML pages, a
// page on standard output, an expiry.  Their figures are held against this
// test's own count of its log.  And the README begins with the two
// commands of the project.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "info_dir_fixture.h"
#include "statistics_page.h"
#include "unprivileged_run.h"

namespace {

using e2e_info::ReadFile;
using e2e_info::RunResult;
using e2e_info::TempDir;
using e2e_info::WriteFile;

const std::string kReadme = std::string(QUARVEL_SOURCE_DIR) + "/README.md";

// The text of the code block that follows the line that begins with lead.
std::string BlockAfter(const std::string &readme, const std::string &lead) {
  const std::string text = "\n" + readme;
  const size_t at = text.find("\n" + lead);
  if (at == std::string::npos) return "";
  const size_t open = text.find("\n```\n", at);
  if (open == std::string::npos) return "";
  const size_t close = text.find("\n```\n", open + 5);
  return close == std::string::npos ? "" : text.substr(open + 5, close - open - 4);
}

// One line of the log this test writes, and what is counted of it.
struct LogLine {
  std::string host, page;
  int status = 200;
  long size = 0;
  int64_t time = 0;
};

// Whether the sample profile's filters count the page as a hit only (an
// image, a style sheet, a script), not as a page view.
bool HitOnly(const std::string &page) {
  static const char *const types[] = {".jpeg", ".jpg", ".gif", ".ico",  ".png",
                                      ".css",  ".swf", ".js",  ".class"};
  for (const char *type : types)
    if (page.ends_with(type)) return true;
  return false;
}

// Three weeks of a small web site, from 20 February to 10 March 2024, the
// leap day among them.
std::vector<LogLine> MakeLog() {
  const char *const hosts[] = {"192.0.2.1",    "192.0.2.2",    "192.0.2.3",   "198.51.100.7", "198.51.100.8",
                               "203.0.113.10", "203.0.113.11", "2001:db8::5", "203.0.113.12"};
  const char *const pages[] = {"/index.html",      "/",           "/about.html", "/products/",
                               "/products/a.html", "/logo.png",   "/site.css",   "/docs/b.html",
                               "/missing.html",    "/index.html", "/app.js",     "/pricing.html"};
  std::vector<LogLine> lines;
  const int64_t start = 1708387200;  // 20 Feb 2024 00:00:00 UTC
  for (int day = 0; day < 20; day++) {
    for (int n = 0; n < 12 + (day * 7) % 9; n++) {
      LogLine line;
      line.host = hosts[(day * 5 + n * 3) % 9];
      line.page = pages[(day + n * 7) % 12];
      line.status = line.page == "/missing.html" ? 404 : 200;
      line.size = line.status == 404 ? 310 : 500 + 37 * static_cast<long>(line.page.size()) + n;
      line.time = start + day * 86400 + 3600 * 8 + n * 731;
      lines.push_back(line);
    }
  }
  return lines;
}

std::string LogText(const std::vector<LogLine> &lines) {
  std::string text;
  for (const LogLine &line : lines) {
    char date[64];
    time_t t = static_cast<time_t>(line.time);
    struct tm parts;
    gmtime_r(&t, &parts);
    std::strftime(date, sizeof date, "%d/%b/%Y:%H:%M:%S +0000", &parts);
    text += line.host + " - - [" + date + "] \"GET " + line.page + " HTTP/1.1\" " +
            std::to_string(line.status) + " " + std::to_string(line.size) +
            " \"-\" \"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0\"\n";
  }
  return text;
}

// The seconds since 1970 of a day written d/Mon/yyyy.
int64_t Day(const std::string &text) {
  struct tm parts = {};
  if (!strptime(text.c_str(), "%d/%b/%Y", &parts)) return -1;
  return static_cast<int64_t>(timegm(&parts));
}

TEST(ReadmeTest, TheReadmeBeginsWithTheProjectsTwoCommands) {
  const std::string readme = ReadFile(kReadme);
  EXPECT_TRUE(readme.starts_with("# Quarvel\n\n```\nscripts/demo    # ")) << readme.substr(0, 300);
  const std::string first = BlockAfter(readme, "# Quarvel");
  std::istringstream lines(first);
  std::vector<std::string> commands;
  for (std::string line; std::getline(lines, line);) commands.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(commands, (std::vector<std::string>{"scripts/demo", "scripts/test"})) << first;
}

TEST(ReadmeTest, TheReadmesExampleAndItsReportsRunAsWritten) {
  const std::string readme = ReadFile(kReadme);
  const std::string example = BlockAfter(readme, "For example, an Apache combined log in");
  const std::string reports = BlockAfter(readme, "Then its reports:");
  ASSERT_NE(example.find("/var/log/apache2/access.log"), std::string::npos) << example;
  ASSERT_NE(reports.find("-cm export_view_table"), std::string::npos) << reports;

  // A directory laid out as the source tree, a home directory, the log.
  TempDir root;
  const std::string work = root.File("work"), home = root.File("home"), log = root.File("logs/access.log");
  std::filesystem::create_directories(work + "/data");
  std::filesystem::create_directories(work + "/build/release");
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(root.File("logs"));
  std::filesystem::create_directory_symlink(std::string(QUARVEL_SOURCE_DIR) + "/data/samples",
                                            work + "/data/samples");
  std::filesystem::create_symlink(QUARVEL_EXE, work + "/build/release/quarvel");
  const std::vector<LogLine> lines = MakeLog();
  WriteFile(log, LogText(lines));

  // Only the log's path changes.
  const std::string script =
      "set -e\n" + e2e_info::ReplaceAll(example, "/var/log/apache2/access.log", log) + reports;
  WriteFile(root.File("readme.sh"), script);
  RunResult run = e2e_info::RunProgram("/bin/bash", {root.File("readme.sh")}, {{"HOME", home}}, true, work);
  ASSERT_EQ(run.status, 0) << script << "\n" << run.output;

  // The independent count of the log.
  const long all = static_cast<long>(lines.size());
  long index = 0, pageViews = 0;
  std::map<std::string, long> viewsOf, bytesOf;
  std::map<std::string, std::set<std::string>> hostsOf;
  for (const LogLine &line : lines) {
    index += line.page == "/index.html";
    if (HitOnly(line.page)) continue;
    pageViews++;
    viewsOf[line.page]++;
    bytesOf[line.page] += line.size;
    hostsOf[line.page].insert(line.host);
  }

  // The build read every line, the update nothing more; the page filter's
  // totals.
  EXPECT_NE(run.err.find(std::to_string(all) + " lines read: " + e2e_info::WithThousands(all) +
                         " entries accepted, 0 rejected"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("0 lines read: 0 entries accepted, 0 rejected"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("hits: " + std::to_string(index) + "\n"), std::string::npos) << run.out;

  // The table of the pages: a row for every page viewed, with its page
  // views, bytes and visitors; the folders of the pictures, style sheets
  // and scripts, which are hits only, have no page views.
  std::istringstream table(ReadFile(work + "/pages.csv"));
  std::string row;
  ASSERT_TRUE(std::getline(table, row));
  EXPECT_EQ(row, "The pages and other files requested,Page views,Bandwidth,Visitors");
  std::map<std::string, long> exported;
  while (std::getline(table, row)) {
    std::vector<std::string> cells;
    std::istringstream cut(row);
    for (std::string cell; std::getline(cut, cell, ',');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 4u) << row;
    const long views = std::stol(cells[1]);
    if (views == 0) continue;
    exported[cells[0]] = views;
    EXPECT_EQ(std::stol(cells[2]), bytesOf[cells[0]]) << row;
    EXPECT_EQ(std::stol(cells[3]), static_cast<long>(hostsOf[cells[0]].size())) << row;
  }
  EXPECT_EQ(exported, viewsOf);

  // The static pages: the index, and an overview with every hit.
  const std::string html = home + "/mysite-html";
  EXPECT_TRUE(std::filesystem::exists(html + "/index.html"));
  bool overview = false;
  for (const auto &file : std::filesystem::recursive_directory_iterator(html)) {
    if (file.path().extension() != ".html") continue;
    const std::string page = ReadFile(file.path().string());
    if (e2e_statistics::OverviewFigure(page, "Total hits") == "(none)") continue;
    overview = true;
    EXPECT_EQ(e2e_statistics::OverviewFigure(page, "Total hits"), std::to_string(all)) << file.path();
  }
  EXPECT_TRUE(overview) << "no static page holds the overview";

  // The page on standard output: the overview, before the expiry.
  const std::string page = ReadFile(work + "/overview.html");
  EXPECT_EQ(e2e_statistics::OverviewFigure(page, "Total hits"), std::to_string(all)) << page.substr(0, 2000);
  EXPECT_EQ(e2e_statistics::OverviewFigure(page, "Total page views"), std::to_string(pageViews));

  // The expiry kept the hits from its day on.
  std::smatch cutoff;
  ASSERT_TRUE(std::regex_search(reports, cutoff, std::regex("-edd ([0-9]+/[A-Z][a-z][a-z]/[0-9]{4})")));
  const int64_t from = Day(cutoff[1]);
  long kept = 0;
  for (const LogLine &line : lines) kept += line.time >= from;
  ASSERT_GT(kept, 0);
  ASSERT_LT(kept, all) << "the log spans the day of the expiry";
  RunResult totals = e2e_info::RunSeparately(
      std::string(QUARVEL_EXE), {"-laid", home + "/quarvel-info", "-rfcf", "mysite", "-gh", "t"});
  EXPECT_EQ(totals.status, 0) << totals.output;
  EXPECT_NE(totals.out.find("hits: " + std::to_string(kept) + "\n"), std::string::npos) << totals.out;
}

// The names a folder holds, with "/" after each folder, its folders'
// contents beneath them ("a/", "a/b"); links are not followed.
std::set<std::string> Contents(const std::string &folder) {
  std::set<std::string> names;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::string name = it->path().lexically_relative(folder).string();
    if (it->is_directory() && !it->is_symlink()) name += "/";
    names.insert(name);
  }
  return names;
}

// The README's two blocks as an administrator runs them on a real install:
// as a user without privileges, the program copied into a folder of root's
// that the user cannot write (reached from the caller's folder as
// build/release/quarvel), the commands given in another folder.  Every
// command says what it did; nothing is written beside the program, in the
// caller's folder or the home folder but the outputs the commands name and
// the information directory; the page on standard output carries its
// pictures.
TEST(ReadmeTest, TheReadmesCommandsRunAsAnUnprivilegedUserWithTheProgramInRootsFolder) {
  const std::string readme = ReadFile(kReadme);
  const std::string example = BlockAfter(readme, "For example, an Apache combined log in");
  const std::string reports = BlockAfter(readme, "Then its reports:");
  ASSERT_NE(example.find("/var/log/apache2/access.log"), std::string::npos) << example;

  const e2e_unprivileged::OrdinaryUser user;
  if (!user.Missing().empty()) GTEST_SKIP() << user.Missing();

  TempDir top;
  e2e_unprivileged::OpenToOthers(top);
  const std::string program = top.File("opt/quarvel"), work = top.File("work"), home = top.File("home"),
                    log = top.File("logs/access.log");
  for (const std::string &folder : {work + "/build", home, top.File("logs")})
    std::filesystem::create_directories(folder);
  // Root's folder; without root, a folder its owner cannot write either.
  user.InstallProgram(program);
  ASSERT_EQ(chmod(top.File("opt").c_str(), 0755), 0);
  std::filesystem::create_directory_symlink(program, work + "/build/release");
  // The samples as the user's own copy: the checkout may be closed to it.
  e2e_unprivileged::CopySamples(user, work + "/data/samples");
  const std::vector<LogLine> lines = MakeLog();
  WriteFile(log, LogText(lines));
  const std::string script =
      "set -e\n" + e2e_info::ReplaceAll(example, "/var/log/apache2/access.log", log) + reports;
  WriteFile(top.File("readme.sh"), script);
  for (const std::string &path : {log, top.File("readme.sh"), top.File("logs")})
    ASSERT_EQ(chmod(path.c_str(), std::filesystem::is_directory(path) ? 0755 : 0644), 0);
  for (const std::string &path : {work, work + "/data", work + "/build", work + "/build/release", home})
    user.Give(path);

  RunResult run = user.Run("/bin/bash", {top.File("readme.sh")}, {{"HOME", home}}, work);
  ASSERT_EQ(run.status, 0) << script << "\n" << run.err;

  // Every command says what it did.
  const long all = static_cast<long>(lines.size());
  const std::string allText = e2e_info::WithThousands(all);
  long index = 0, kept = 0;
  const int64_t cutoff = Day("1/Mar/2024");
  for (const LogLine &line : lines) {
    index += line.page == "/index.html";
    kept += line.time >= cutoff;
  }
  for (const std::string &said :
       {std::to_string(all) + " lines read: " + allText + " entries accepted, 0 rejected",
        std::string("0 lines read: 0 entries accepted, 0 rejected"),
        std::string("The table of the view \"Pages\" exported: "),
        "The static pages are in " + home + "/mysite-html/index.html: ",
        std::string("The page of the view \"Overview\" written ("),
        e2e_info::WithThousands(all - kept) + " hits before 1/Mar/2024 removed, " +
            e2e_info::WithThousands(kept) + " kept."})
    EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
  EXPECT_NE(run.out.find("hits: " + std::to_string(index) + "\n"), std::string::npos) << run.out;

  // Nothing beside the program, nothing in the caller's or the home folder
  // but what the commands name.
  EXPECT_EQ(Contents(program), std::set<std::string>{"quarvel"});
  std::set<std::string> workFirst;
  for (const std::string &name : Contents(work))
    if (!name.starts_with("data/samples/") || name == "data/samples/") workFirst.insert(name);
  EXPECT_EQ(workFirst, (std::set<std::string>{"build/", "build/release", "data/", "data/samples/",
                                              "overview.html", "pages.csv"}));
  std::set<std::string> homeFirst;
  for (const std::string &name : Contents(home)) homeFirst.insert(name.substr(0, name.find('/') + 1));
  EXPECT_EQ(homeFirst, (std::set<std::string>{"mysite-html/", "quarvel-info/"}));
  // The run's temporary pictures and configuration went with it.
  const std::string info = home + "/quarvel-info/";
  for (const std::string &name : Contents(info)) {
    EXPECT_FALSE(name.starts_with("TempImages/") && name != "TempImages/") << name;
    EXPECT_FALSE(name.starts_with("TempConfigs/") && name != "TempConfigs/") << name;
  }

  // Each output holds what it says: the table, its heading first; the
  // overview with every hit and its pictures inside it; the static pages.
  const std::string table = ReadFile(work + "/pages.csv");
  EXPECT_TRUE(table.starts_with("The pages and other files requested,Page views,Bandwidth,Visitors\n"))
      << table;
  const std::string page = ReadFile(work + "/overview.html");
  EXPECT_EQ(e2e_statistics::OverviewFigure(page, "Total hits"), std::to_string(all)) << page.substr(0, 2000);
  std::smatch source;
  for (std::string rest = page; std::regex_search(rest, source, std::regex("<img [^>]*src=\"?([^\" >]*)"));
       rest = source.suffix())
    EXPECT_TRUE(source[1].str().starts_with("data:image/gif;base64,")) << source[0];
  // A page kept as a file: no link to the server, no live control.
  for (const char *live : {"quarvel?", "JavaScript:", "href=\"?", "Log Out"})
    EXPECT_EQ(page.find(live), std::string::npos) << live;
  EXPECT_TRUE(std::filesystem::exists(home + "/mysite-html/index.html"));
}

// The first program of that name along the usual folders of programs ("" when
// there is none).
std::string ProgramOnPath(const char *name) {
  for (const char *folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The README's install as a packager runs it: its "cmake --install" line,
// from the build folder of this test's program, under the README's prefix
// inside a staging folder (DESTDIR).  The program and the checker land in
// bin, the README and the samples in share, all of them readable by every
// user; then the README's example and its reports run as an ordinary user
// with the installed program and samples, and write nothing there.
TEST(ReadmeTest, TheReadmesInstallPutsEverythingWhereItSaysAndItsCommandsRunFromThere) {
  const std::string readme = ReadFile(kReadme);
  const std::string install = BlockAfter(readme, "A release build, installed where a packager puts it:");
  std::smatch line;
  ASSERT_TRUE(
      std::regex_search(install, line, std::regex("\ncmake --install build/release --prefix (/\\S+)\n")))
      << install;
  const std::string prefix = line[1];
  const std::string cmake = ProgramOnPath("cmake");
  if (cmake.empty()) GTEST_SKIP() << "no cmake to install with";
  const e2e_unprivileged::OrdinaryUser user;
  if (!user.Missing().empty()) GTEST_SKIP() << user.Missing();

  TempDir top;
  e2e_unprivileged::OpenToOthers(top);
  const std::string stage = top.File("stage"), installed = stage + prefix;
  const std::string build = std::filesystem::path(QUARVEL_EXE).parent_path().string();
  RunResult run =
      e2e_info::RunProgram(cmake, {"--install", build, "--prefix", prefix}, {{"DESTDIR", stage}}, true);
  ASSERT_EQ(run.status, 0) << run.output;

  // What goes where, and nothing else.
  std::set<std::string> samples;
  for (const auto &entry : std::filesystem::directory_iterator(e2e_info::kSamples))
    if (entry.path().extension() != ".py")
      samples.insert("share/quarvel/samples/" + entry.path().filename().string());
  std::set<std::string> expected = {"bin/",
                                    "bin/quarvel",
                                    "bin/quarvel-dbcheck",
                                    "share/",
                                    "share/doc/",
                                    "share/doc/quarvel/",
                                    "share/doc/quarvel/README.md",
                                    "share/quarvel/",
                                    "share/quarvel/samples/"};
  expected.insert(samples.begin(), samples.end());
  const std::set<std::string> files = Contents(installed);
  EXPECT_EQ(files, expected);
  EXPECT_EQ(ReadFile(installed + "/share/doc/quarvel/README.md"), readme);
  EXPECT_EQ(ReadFile(installed + "/share/quarvel/samples/sample_combined.cfg"),
            ReadFile(e2e_info::kSamples + "sample_combined.cfg"));
  for (const std::string &name : files) {
    const unsigned mode = test_files::Mode(installed + "/" + name);
    SCOPED_TRACE(name);
    EXPECT_EQ(mode & 0022, 0u);
    EXPECT_EQ(mode & 0004, 0004u);
    if (name.ends_with("/") || name.starts_with("bin/")) {
      EXPECT_EQ(mode & 0001, 0001u);
    }
  }

  // The README's commands with the installed program and samples, as an
  // ordinary user in a folder of the user's own.
  const std::string example = BlockAfter(readme, "For example, an Apache combined log in");
  const std::string reports = BlockAfter(readme, "Then its reports:");
  const std::string work = top.File("work"), home = top.File("home"), log = top.File("logs/access.log");
  for (const std::string &folder : {work, home, top.File("logs")})
    std::filesystem::create_directories(folder);
  for (const std::string &folder : {work, home}) user.Give(folder);
  const std::vector<LogLine> lines = MakeLog();
  WriteFile(log, LogText(lines));
  std::string script =
      "set -e\n" + e2e_info::ReplaceAll(example, "/var/log/apache2/access.log", log) + reports;
  script = e2e_info::ReplaceAll(script, "build/release/quarvel", installed + "/bin/quarvel");
  script = e2e_info::ReplaceAll(script, "data/samples", installed + "/share/quarvel/samples");
  WriteFile(top.File("readme.sh"), script);
  for (const std::string &path : {log, top.File("readme.sh"), top.File("logs")})
    ASSERT_EQ(chmod(path.c_str(), std::filesystem::is_directory(path) ? 0755 : 0644), 0);
  run = user.Run("/bin/bash", {top.File("readme.sh")}, {{"HOME", home}}, work);
  ASSERT_EQ(run.status, 0) << script << "\n" << run.err;
  const long all = static_cast<long>(lines.size());
  for (const std::string &said : {std::to_string(all) + " lines read: " + e2e_info::WithThousands(all) +
                                      " entries accepted, 0 rejected",
                                  std::string("The table of the view \"Pages\" exported: "),
                                  std::string("The page of the view \"Overview\" written (")})
    EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
  EXPECT_TRUE(ReadFile(work + "/pages.csv").starts_with("The pages and other files requested,"));
  EXPECT_EQ(Contents(installed), files);
}

}  // namespace
