// The row links of a table, followed over real HTTP as a browser follows
// them: each item, whatever characters its text holds, leads to the page of
// that item alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

// Pages whose texts hold characters that mean something in a link, a
// query, a filter or a page; page n is asked for n + 1 times.
// (A request line cannot hold a blank in its path.)
const char *const kPages[] = {"/a+b.html", "/a#b.html", "/a&b.html", "/a<b>.html", "/a,b.html", "/a;b.html"};

std::string LogLines() {
  std::string text;
  int line = 0;
  for (int n = 0; n < 6; n++)
    for (int i = 0; i <= n; i++, line++)
      text += "192.0.2.1 - - [10/Mar/2024:13:" + std::to_string(10 + line) + ":00 +0000] \"GET " + kPages[n] +
              " HTTP/1.1\" 200 100\n";
  return text;
}

std::string Profile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"page", 0, 2}, {"date/time", 0, 3}}) + R"(count_hits true
use_progress_bar false
config_view_statistics_password ""
)" +
         e2e_statistics::ViewInfo(
             e2e_statistics::OneSubviewView("Overview", "overview", "inherit", "page_views", "ViewSidebar") +
             e2e_statistics::OneSubviewView("Pages", "field:page", "inherit", "hits",
                                            "ViewSidebar,HitsColumn"));
}

class ItemLinksTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    WriteFile(dir.File("access.log"), LogLines());
    BuildProfile("site", Profile(dir.File("access.log")));
  }

  std::string Ask(const std::string &path) {
    e2e_http::Response page = Fetch(path);
    EXPECT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
    return page.body;
  }
};

std::string Escaped(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

TEST_F(ItemLinksTest, EachItemsLinkLeadsToThatItemsPage) {
  const std::string table = Ask("/?rfcf+%22site%22+cm+vs+asv+1");
  // The link of each row, by the row's (escaped) text.
  std::map<std::string, std::string> links;
  const std::regex row("<a href=\"([^\"]*)\">([^<]*)</a></font></td></tr></table>");
  for (std::sregex_iterator m(table.begin(), table.end(), row), end; m != end; ++m)
    links[(*m)[2].str()] = std::regex_replace((*m)[1].str(), std::regex("&amp;"), "&");
  for (int n = 0; n < 6; n++) {
    const std::string item = kPages[n];
    SCOPED_TRACE(item);
    ASSERT_TRUE(links.count(Escaped(item))) << table;
    const std::string &link = links[Escaped(item)];
    const std::string page = Ask("/" + link);
    // The overview of the item alone: its own hits.
    std::smatch hits;
    ASSERT_TRUE(
        std::regex_search(page, hits, std::regex("Total hits:(<[^>]*>)*</td>\n<td>\n(<[^>]*>)*([^<]*)<")))
        << link << "\n"
        << page;
    EXPECT_EQ(hits[3].str(), std::to_string(n + 1)) << link << "\n" << page;
  }
}

}  // namespace
