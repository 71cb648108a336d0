// The views of a profile as a browser meets them over real HTTP: which
// view a request shows, the sidebar that lists the views, and the row
// toolbar under a table.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

// Thirty-five pages, each asked for once, by seven hosts.
std::string SiteLines() {
  std::string text;
  for (int i = 0; i < 35; i++)
    text += "192.0.2." + std::to_string(i % 7 + 1) + " - - [10/Mar/2024:13:" + std::to_string(10 + i) +
            ":00 +0000] \"GET /p" + std::to_string(i) + ".html HTTP/1.1\" 200 100\n";
  return text;
}

std::string TableView(const std::string &name, const std::string &type, const std::string &rows,
                      const std::string &shown = "true") {
  return "  \"" + name + "\"\n    inherit\n    collapsed\n    \"" + name + "\" \"" + type +
         "\" \"inherit\" " + shown + " true hits ViewSidebar,ViewMenu,HitsColumn,MoreFewerAllLinks " + rows +
         " " + rows + " 0 collapsed \n" + "    subview_end\n";
}

// Views: 0 "Pages" (20 rows), 1 "Host names" (10 rows), 2 "Secret"
// (hidden), 3 "One host" (1 row), 4 "<b>Bold</b> pages" (a name holding
// markup).  The hosts and the pages are counted
// together with the date only.
std::string SiteProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}, {"date/time", 0, 3}}) +
         CrossReferenceGroups({"date/time page", "date/time hostname"}) + R"(count_hits true
use_progress_bar false
config_view_statistics_password ""
view_info
  standard
)" + TableView("Pages", "field:page", "20") +
         TableView("Host names", "field:hostname", "10") + TableView("Secret", "field:page", "10", "false") +
         TableView("One host", "field:hostname", "1") + TableView("<b>Bold</b> pages", "field:page", "10") +
         "  view_end\n";
}

class ViewSidebarTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    WriteFile(dir.File("access.log"), SiteLines());
    BuildProfile("site", SiteProfile(dir.File("access.log")));
  }

  e2e_http::Response Ask(const std::string &words) { return Fetch("/?rfcf+%22site%22+cm+vs+" + words); }

  e2e_http::Response Fetch(const std::string &path, const char *source = nullptr) {
    e2e_http::Response page = ServerTest::Fetch(path, source);
    EXPECT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
    return page;
  }
};

// The sidebar entry of a view: linked, or plain for the current view.
bool Linked(const std::string &page, const std::string &name) {
  return Has(page, "&nbsp;" + name + "</a>\n");
}
bool Current(const std::string &page, const std::string &name) {
  return Has(page, "\">&nbsp;" + name + "</font></td></tr></table>\n") && !Linked(page, name);
}

TEST_F(ViewSidebarTest, TheRequestedViewIsShownAndUnlinkedInTheSidebar) {
  struct Case {
    const char *asv;
    const char *current;  // the view shown, or "" for a refusal
    const char *said;
  } cases[] = {
      {"1", "Host&nbsp;names", ""},
      {"%22host%20NAMES%22", "Host&nbsp;names", ""},  // a name in any case
      {"overview", "Pages", ""},                      // no overview view: the first
      {"5", "", "There is no view 5: the profile \"site\" has 5 views, numbered 0 to 4."},
      {"-3", "", "Unknown view: \"-3\""},
      // A view number is digits alone; the views are listed by theirs, the
      // hidden one left out.
      {"-1", "", "Unknown view: \"-1\""},
      {"2x", "", "the views are 0 \"Pages\", 1 \"Host names\", 3 \"One host\""},
      // A hidden view is not reached by its name on a live page.
      {"secret", "", "Unknown view: \"secret\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asv);
    e2e_http::Response page = Ask(std::string("asv+") + c.asv);
    if (*c.current) {
      EXPECT_TRUE(Current(page.body, c.current)) << page.body;
      for (const char *other :
           {"Pages", "Host&nbsp;names", "One&nbsp;host", "&lt;b&gt;Bold&lt;/b&gt;&nbsp;pages"}) {
        if (std::string(other) != c.current) {
          EXPECT_TRUE(Linked(page.body, other)) << other << "\n" << page.body;
        }
      }
      // Hidden views stay out of the sidebar without hidden_views_url; a
      // name holding markup shows as text.
      EXPECT_FALSE(Has(page.body, "Secret")) << page.body;
      EXPECT_FALSE(Has(page.body, "<b>Bold")) << page.body;
    } else {
      EXPECT_TRUE(Has(page.body, c.said)) << page.body;
      EXPECT_FALSE(Has(page.body, "&nbsp;Pages</a>")) << page.body;
    }
  }
  // The export reaches a hidden view by its name.
  RunResult run = RunProfile("site", {"-cm", "export_view_table", "-asv", "Secret"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "/p0.html,1\n")) << run.output;
}

TEST_F(ViewSidebarTest, AViewNoGroupCanShowForThePageIsRed) {
  // No group holds the hosts together with a limited page.
  e2e_http::Response page = Ask("asv+0+filters+%22singlefilter:page:/p1.html%22");
  EXPECT_TRUE(Has(page.body, "&nbsp;<font color=\"#ff6060\">Host&nbsp;names</font></a>\n")) << page.body;
  EXPECT_TRUE(Has(page.body, "&nbsp;<font color=\"#ff6060\">One&nbsp;host</font></a>\n")) << page.body;
  EXPECT_TRUE(Has(page.body, ">/p1.html</a>")) << page.body;
}

TEST_F(ViewSidebarTest, TheToolbarOffersWhatTheTableCanStillShow) {
  // Each link of the toolbar, enabled or grey.
  auto Link = [](const std::string &page, const std::string &text) {
    if (Has(page, ">" + text + "</a>")) return std::string("on");
    if (Has(page, "<font color=\"#808080\">" + text + "</font>")) return std::string("off");
    return std::string("absent");
  };
  struct Case {
    const char *words;
    const char *more, *fewer, *ten, *all;
  } cases[] = {
      {"asv+0", "on", "on", "on", "on"},    // 20 of 35
      {"asv+1", "off", "on", "on", "off"},  // 7 of 7
      {"asv+3", "on", "off", "off", "on"},  // 1 of 7
      // A filter that matches nothing leaves the one empty row of the page.
      {"asv+0+filters+%22matches:page:*nothing*%22", "off", "off", "off", "off"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    e2e_http::Response page = Ask(c.words);
    EXPECT_EQ(Link(page.body, "more rows"), c.more) << page.body;
    EXPECT_EQ(Link(page.body, "fewer rows"), c.fewer) << page.body;
    EXPECT_EQ(Link(page.body, "10 rows"), c.ten) << page.body;
    EXPECT_EQ(Link(page.body, "all rows"), c.all) << page.body;
  }
  // More rows of the pages: the link doubles the twenty rows.
  e2e_http::Response page = Ask("asv+0");
  EXPECT_TRUE(Has(page.body, "+maxrows:40")) << page.body;
}

// The links of a page name the page's temporary configuration: they show
// the profile's own database under its own apparent root.
TEST_F(ViewSidebarTest, APagesOwnLinksKeepItsProfilesDatabaseAndRoot) {
  WriteFile(info + "Configs/rooted", SiteProfile(dir.File("access.log")) + "database_directory \"" + info +
                                         "Databases/site\"\napparent_statistics_root "
                                         "\"singlefilter:page:/p0.html\"\n");
  e2e_http::Response pages = Fetch("/?rfcf+%22rooted%22+cm+vs+asv+0");
  EXPECT_TRUE(Has(pages.body, ">/p0.html</a>")) << pages.body;
  EXPECT_FALSE(Has(pages.body, ">/p1.html</a>")) << pages.body;
  // The table's sort link, under the page's temporary configuration.
  std::smatch found;
  ASSERT_TRUE(std::regex_search(
      pages.body, found, std::regex("href=\"(quarvel\\?rfcf\\+%22[^\"]*TempConfigs[^\"]*changesort_hits)\"")))
      << pages.body;
  const std::string link = "/" + found[1].str();

  // The same database, still under the root.
  e2e_http::Response sorted = Fetch(link);
  EXPECT_TRUE(Has(sorted.body, ">/p0.html</a>")) << sorted.body;
  EXPECT_FALSE(Has(sorted.body, ">/p1.html</a>")) << sorted.body;
  // The profile and the temporary configuration are read one over the
  // other: each view is listed once.
  const std::string hostsEntry = "&lt;b&gt;Bold&lt;/b&gt;&nbsp;pages</a>";
  const std::string::size_type first = sorted.body.find(hostsEntry);
  ASSERT_NE(first, std::string::npos) << sorted.body;
  EXPECT_EQ(sorted.body.find(hostsEntry, first + 1), std::string::npos) << sorted.body;
}

// With hidden_views_url the hidden views are listed grey, leading there.
TEST_F(ViewSidebarTest, HiddenViewsAreGreyWithTheirURLWhenOneIsSet) {
  WriteFile(info + "Configs/listed", SiteProfile(dir.File("access.log")) + "database_directory \"" + info +
                                         "Databases/site\"\nhidden_views_url \"/why-hidden.html?a=1&b=2\"\n");
  e2e_http::Response page = Fetch("/?rfcf+%22listed%22+cm+vs+asv+0");
  EXPECT_TRUE(
      Has(page.body,
          "<a href=\"/why-hidden.html?a=1&amp;b=2\">&nbsp;<font color=\"#808080\">Secret</font></a>\n"))
      << page.body;
}

// Hiding a column through the page's own link changes the page's temporary
// configuration, for the current view or (shmaav) every view, never the
// profile.
TEST_F(ViewSidebarTest, HidingAnElementChangesThePagesConfigurationNotTheProfile) {
  const std::string profile = test_files::ReadFile(info + "Configs/site");
  auto HitsShown = [](const std::string &html) { return Has(html, "cgionly_changesort_hits\">Hits</a>"); };
  auto TemporaryLink = [](const std::string &html, const std::string &view) {
    std::smatch found;
    const std::regex link("href=\"(quarvel\\?rfcf\\+%22[^\"]*TempConfigs[^\"]*asv\\+" + view + ")\"");
    return std::regex_search(html, found, link) ? "/" + found[1].str() : std::string();
  };
  struct Case {
    const char *words;
    bool otherViewShowsHits;
  } cases[] = {{"+shmaav+f", true}, {"", false}};  // every view by default
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    e2e_http::Response hidden = Ask(std::string("asv+0+cgionly_hideviewelement_HitsColumn") + c.words);
    EXPECT_FALSE(HitsShown(hidden.body)) << hidden.body;
    // The sidebar's link to the hosts view, under the page's configuration.
    const std::string toHosts = TemporaryLink(hidden.body, "1");
    ASSERT_FALSE(toHosts.empty()) << hidden.body;
    e2e_http::Response hosts = Fetch(toHosts);
    EXPECT_EQ(HitsShown(hosts.body), c.otherViewShowsHits) << hosts.body;
    EXPECT_EQ(test_files::ReadFile(info + "Configs/site"), profile);
  }
  // A page of the profile itself still shows the column.
  EXPECT_TRUE(HitsShown(Ask("asv+0").body));
}

}  // namespace
