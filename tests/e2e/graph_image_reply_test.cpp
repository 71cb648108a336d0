// The GIF answer of a date graph page (generate_image) over real HTTP and
// through the CGI mode: the reply is the image the page drew, byte for byte
// (a GIF holds NUL bytes), with its exact length and type; a view that draws
// no graph answers with the error page.  A date/time filter narrows the date
// graph to the intervals below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "fixtures/pil_gif.h"
#include "cgi_fixture.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::Has;
using test_files::ReadFile;
using test_files::WriteFile;

// Four hits on each of 10, 11 and 12 March 2024.
std::string ThreeDays() {
  std::string text;
  for (int i = 0; i < 12; i++)
    text += "192.0.2." + std::to_string(i % 3 + 1) + " - - [" + std::to_string(10 + i / 4) +
            "/Mar/2024:13:0" + std::to_string(i % 4) + ":00 +0000] \"GET /index.html HTTP/1.1\" 200 " +
            std::to_string(100 + i) + "\n";
  return text;
}

// Two hits on each of two days of December 2023 and of three days in March
// and April 2024.
std::string TwoYears() {
  std::string text;
  for (const char *day : {"30/Dec/2023", "31/Dec/2023", "10/Mar/2024", "11/Mar/2024", "05/Apr/2024"})
    for (int i = 0; i < 2; i++)
      text += "192.0.2.1 - - [" + std::string(day) + ":13:0" + std::to_string(i) +
              ":00 +0000] \"GET /index.html HTTP/1.1\" 200 100\n";
  return text;
}

// A profile with a date graph view (view 0) and a pages table view (view
// 1).  dateLevels are the date/time field's kept levels; graphFilters the
// date graph subview's own filters.
std::string Profile(const std::string &log, const std::string &dateLevels, const std::string &graphFilters) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields + R"(database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  "date/time" )" +
         dateLevels +
         R"( false ""
  field_end
count_hits true
use_progress_bar false
config_view_statistics_password ""
view_info
  standard
  "Date"
    inherit
    collapsed
    "Date" "date_graph" ")" +
         graphFilters +
         R"(" true true chronologically ViewSidebar,ViewMenu,HitsCumulativeGraph,HitsBarGraph 10 20 0 collapsed 
    subview_end
  "Pages"
    inherit
    collapsed
    "Pages" "field:page" "inherit" true true hits_descending ViewSidebar,ViewMenu,HitsColumn 10 20 0 collapsed 
    subview_end
  view_end
)";
}

void BuildProfiles(const std::string &info, test_files::TempDir &dir) {
  WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
  std::filesystem::create_directories(info + "Configs");
  WriteFile(dir.File("three.log"), ThreeDays());
  WriteFile(dir.File("years.log"), TwoYears());
  WriteFile(info + "Configs/site", Profile(dir.File("three.log"), "2 3", "nofilters"));
  WriteFile(info + "Configs/years", Profile(dir.File("years.log"), "0 3", "inherit"));
  for (const char *profile : {"site", "years"}) {
    RunResult build =
        RunQuarvel(QUARVEL_EXE, {"-rfcf", profile, "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;
  }
}

// "format width height" of the GIF as python3-pil reads it.
std::string DecodeGif(const std::string &path) {
  return test_files::PilPrint(path, "im.format, im.size[0], im.size[1]");
}

// The date graph images ("lg" + subview number + ".gif") written below
// root (the built-in server's temporary images, or the statistics directory
// of the CGI mode), newest last.
std::vector<std::filesystem::path> GraphImages(const std::string &root) {
  std::vector<std::filesystem::path> found;
  if (!std::filesystem::exists(root)) return found;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().filename().string().rfind("lg", 0) == 0 &&
        entry.path().extension() == ".gif")
      found.push_back(entry.path());
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
    return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
  });
  return found;
}

class GraphImageReplyTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override { BuildProfiles(info, dir); }

  // The date/time filters of the bars' links on the page, in bar order.
  static std::vector<std::string> BarFilters(const std::string &html) {
    std::vector<std::string> filters;
    const std::regex area("<area shape=poly [^\n]*filters\\+%22singlefilter:date/time:([^%]*)%20__:__:__%22");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), area); it != std::sregex_iterator(); ++it)
      filters.push_back((*it)[1].str());
    return filters;
  }
};

TEST_F(GraphImageReplyTest, TheImageOfADateGraphPageIsTheReply) {
  e2e_http::Response gif = Fetch("/?rfcf+%22site%22+cm+vs+asv+0+gi+true");
  ASSERT_TRUE(gif.complete) << gif.statusLine << "\n" << gif.body;
  EXPECT_EQ(gif.statusLine.substr(0, 12), "HTTP/1.1 200") << gif.statusLine;
  EXPECT_EQ(gif.Header("content-type"), "image/gif") << gif.head;
  const std::vector<std::filesystem::path> images = GraphImages(info + "WebServerRoot/TempImages");
  ASSERT_EQ(images.size(), 1u);
  const std::string file = ReadFile(images.back().string());
  ASSERT_FALSE(file.empty());
  // A GIF holds NUL bytes: the whole file arrives, not the part before the
  // first of them.
  EXPECT_NE(file.find('\0'), std::string::npos);
  EXPECT_EQ(gif.Header("content-length"), std::to_string(file.size())) << gif.head;
  EXPECT_EQ(gif.body.size(), file.size());
  EXPECT_TRUE(gif.body == file);
  WriteFile(dir.File("reply.gif"), gif.body);
  EXPECT_EQ(DecodeGif(dir.File("reply.gif")), "GIF 564 250");

  // The connection stays usable after the binary answer: the next request
  // on it gets the page.
  e2e_http::Client client(port);
  client.Send(e2e_http::Get("/?rfcf+%22site%22+cm+vs+asv+0+gi+true"));
  e2e_http::Response first = client.Read(false, 60);
  ASSERT_TRUE(first.complete);
  EXPECT_EQ(first.body.size(), std::stoul(first.Header("content-length")));
  client.Send(e2e_http::Get("/?rfcf+%22site%22+cm+vs+asv+0"));
  e2e_http::Response page = client.Read(false, 60);
  ASSERT_TRUE(page.complete) << page.statusLine;
  EXPECT_TRUE(Has(page.body, "<map name=\"linegraph-")) << page.body;
}

TEST_F(GraphImageReplyTest, AViewWithoutAGraphAnswersWithTheErrorPage) {
  e2e_http::Response reply = Fetch("/?rfcf+%22site%22+cm+vs+asv+1+gi+true");
  ASSERT_TRUE(reply.complete) << reply.statusLine;
  EXPECT_EQ(reply.Header("content-type"), "text/html; charset=UTF-8") << reply.head;
  EXPECT_TRUE(Has(reply.body, "No graph image was drawn for this page")) << reply.body;
  EXPECT_TRUE(GraphImages(info + "WebServerRoot/TempImages").empty());
}

TEST_F(GraphImageReplyTest, ADateFilterNarrowsTheGraphToTheIntervalsBelowIt) {
  struct Case {
    const char *name;
    const char *filters;
    std::vector<std::string> bars;
  };
  const std::vector<Case> cases = {
      // The whole statistics: the date/time field's first level, its years.
      {"whole statistics", "", {"__/___/2023", "__/___/2024"}},
      {"a year",
       "+filters+%22singlefilter:date/time:__/___/2024%20__:__:__%22",
       {"__/Mar/2024", "__/Apr/2024"}},
      {"a month",
       "+filters+%22singlefilter:date/time:__/Mar/2024%20__:__:__%22",
       {"10/Mar/2024", "11/Mar/2024"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    e2e_http::Response page = Fetch(std::string("/?rfcf+%22years%22+cm+vs") + c.filters + "+asv+0");
    ASSERT_TRUE(page.complete) << page.statusLine;
    EXPECT_EQ(BarFilters(page.body), c.bars) << page.body;
  }
  // The date graph's own "nofilters" shows the whole period whatever the
  // page's filter: one bar per day of the profile that keeps days alone.
  e2e_http::Response page =
      Fetch("/?rfcf+%22site%22+cm+vs+filters+%22singlefilter:date/time:10/Mar/2024%20__:__:__%22+asv+0");
  ASSERT_TRUE(page.complete) << page.statusLine;
  EXPECT_EQ(BarFilters(page.body), (std::vector<std::string>{"10/Mar/2024", "11/Mar/2024", "12/Mar/2024"}));
}

// The CGI mode relays the request child's answer to standard output the
// same way.
class GraphImageCGITest : public e2e_cgi::CGIModeTest {
 protected:
  void SetUp() override {
    CGIModeTest::SetUp();
    // Another web server serves the statistics directory, where the CGI
    // mode writes its images.
    std::filesystem::create_directories(dir.File("stats"));
    WriteFile(info + "DefaultConfig", "statistics_server_directory \"" + dir.File("stats") +
                                          "/\"\nstatistics_server_url \"http://stats.example/stats/\"\n");
    BuildProfiles(info, dir);
  }

  std::string Request(const std::string &query, const std::string &body, e2e_login::CookieJar &jar) {
    std::map<std::string, std::string> env = {{"HTTP_HOST", "stats.example"},
                                              {"REMOTE_ADDR", "10.0.0.5"},
                                              {"QUERY_STRING", query},
                                              {"REQUEST_METHOD", body.empty() ? "GET" : "POST"}};
    if (!body.empty()) env["CONTENT_LENGTH"] = std::to_string(body.size());
    if (!jar.cookies.empty()) env["HTTP_COOKIE"] = jar.Header();
    e2e_cgi::CGIRun run = Run(env, body);
    std::string::size_type blank = run.output.find("\r\n\r\n");
    if (blank != std::string::npos) jar.Take(run.output.substr(0, blank + 2));
    return run.output;
  }
};

TEST_F(GraphImageCGITest, TheImageIsTheCGIAnswer) {
  e2e_login::CookieJar jar;
  const std::string form = Request("", "", jar);
  ASSERT_TRUE(e2e_login::IsLoginPage(form)) << form;
  Request("", e2e_login::LoginBody("primary_owner", "secret", false, e2e_login::FormTokenOf(form)), jar);
  ASSERT_FALSE(jar.cookies.empty());

  const std::string output = Request("rfcf+%22site%22+cm+vs+asv+0+gi+true", "", jar);
  const std::string::size_type blank = output.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos) << output;
  const std::string head = output.substr(0, blank + 2);
  const std::string body = output.substr(blank + 4);
  const std::vector<std::filesystem::path> images = GraphImages(dir.File("stats"));
  ASSERT_EQ(images.size(), 1u) << output;
  const std::string file = ReadFile(images.back().string());
  EXPECT_TRUE(Has(head, "Content-Length: " + std::to_string(file.size()) + "\r\n")) << head;
  EXPECT_TRUE(Has(head, "Content-type: image/gif\r\n")) << head;
  EXPECT_EQ(body.size(), file.size());
  EXPECT_TRUE(body == file);
  WriteFile(dir.File("cgi.gif"), body);
  EXPECT_EQ(DecodeGif(dir.File("cgi.gif")), "GIF 564 250");

  const std::string page = Request("rfcf+%22site%22+cm+vs+asv+1+gi+true", "", jar);
  EXPECT_TRUE(Has(page, "Content-type: text/html")) << page;
  EXPECT_TRUE(Has(page, "No graph image was drawn for this page")) << page;
}

}  // namespace
