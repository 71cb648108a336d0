// Bookmarks over real HTTP against the built-in server: no link (GET)
// writes one, whoever follows it; only a login's bookmark button (its
// posted form with the session's token) makes one; a bookmark holds only
// the page's view, filters and sort, and opens over the profile it names,
// so a header or any other option never travels in it (not even in a
// bookmark an earlier version wrote whole); a profile keeps a bounded
// number of bookmarks, and they expire like the other temporary files.
#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "site_server_fixture.h"

namespace {

using e2e_auth::Page;
using e2e_login::CookieJar;
using e2e_login::Has;
using e2e_site::kStranger;

class BookmarkMakingTest : public e2e_site::SiteServerTest {
 protected:
  std::vector<std::string> Bookmarks() const { return FilesUnder("Bookmarks"); }
};

TEST_F(BookmarkMakingTest, NoLinkWritesABookmark) {
  CookieJar viewer, admin;
  ClosedViewerToken(viewer);
  AdministratorToken(admin);
  // The bookmark link of the footer, followed by anybody.
  struct Case {
    const char *who;
    std::string profile;
    CookieJar *jar;
    const char *source;
  } cases[] = {
      {"an anonymous client", "site", nullptr, kStranger},
      {"a viewer", "closed", &viewer, nullptr},
      {"the administrator", "site", &admin, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.who);
    Page page = Request("/?rfcf+" + c.profile + "+cm+vs+asv+0+gb+t", "", c.jar, c.source);
    EXPECT_NE(e2e_statistics::OverviewFigure(page.body, "Total page views"), "(none)")
        << page.body.substr(0, 2000);
    EXPECT_FALSE(Has(page.body, "?view+" + c.profile + "-0")) << page.body.substr(0, 2000);
    EXPECT_TRUE(Bookmarks().empty());
  }
  // An anonymous client has no bookmark button, and its own posted form
  // (with the token the server gives its address) makes none either.
  Page anonymous = Request("/?rfcf+site+cm+vs+asv+0", "", nullptr, kStranger);
  EXPECT_FALSE(Has(anonymous.body, "bookmarkForm")) << anonymous.body.substr(0, 3000);
  const std::string strangerToken = Token(nullptr, kStranger);
  Request("/", "rfcf=site&cm=vs&asv=0&gb=t&cgionly_formtoken=" + strangerToken, nullptr, kStranger, true);
  EXPECT_TRUE(Bookmarks().empty());
  // Nor the viewer's form without its token.
  Request("/", "rfcf=closed&cm=vs&asv=0&gb=t", &viewer, nullptr, true);
  EXPECT_TRUE(Bookmarks().empty());

  // The viewer's button makes one.
  Page made = PressBookmark(Request("/?rfcf+closed+cm+vs+asv+1", "", &viewer), &viewer);
  EXPECT_TRUE(Has(made.body, "?view+closed-0")) << made.body.substr(0, 3000);
  EXPECT_EQ(Bookmarks().size(), 1u);
}

TEST_F(BookmarkMakingTest, ABookmarkHoldsOnlyThePagesViewFiltersAndSort) {
  // The administrator's header in the profile: it is the profile's, not
  // the bookmark's.
  std::string profile = test_files::ReadFile(info + "Configs/site");
  test_files::WriteFile(info + "Configs/site", profile + "page_header \"<b>first header</b>\"\n");
  CookieJar admin;
  AdministratorToken(admin);
  Page page = Request(
      "/?rfcf+site+cm+vs+asv+1+filters+%22singlefilter:page:/index.html%22+cgionly_changesort_alphabetically",
      "", &admin);
  Page made = PressBookmark(page, &admin);
  ASSERT_TRUE(Has(made.body, "?view+site-0")) << made.body.substr(0, 3000);
  const std::string bookmark = test_files::ReadFile(info + "Bookmarks/site-0");
  for (const char *held : {"config_name site", "active_statistics_view 1", "singlefilter:page:/index.html",
                           "view_info", "alphabetically"})
    EXPECT_TRUE(Has(bookmark, held)) << held << "\n" << bookmark;
  for (const char *left : {"page_header", "first header", "log_source_url", "database_directory",
                           "config_view_statistics_password", "page_frame_command"})
    EXPECT_FALSE(Has(bookmark, left)) << left << "\n" << bookmark;
  EXPECT_LT(bookmark.size(), 4000u);

  // Opened by anybody, it shows the page over the profile as it is now.
  test_files::WriteFile(info + "Configs/site", profile + "page_header \"<b>second header</b>\"\n");
  Page opened = Request("/?view+site-0", "", nullptr, kStranger);
  EXPECT_TRUE(Has(opened.body, "<b>second header</b>")) << opened.body.substr(0, 3000);
  EXPECT_FALSE(Has(opened.body, "first header"));
  EXPECT_TRUE(Has(opened.body, "/index.html")) << opened.body.substr(0, 3000);

  // A bookmark written whole, as an earlier version wrote them, brings
  // nothing but its page either.
  test_files::WriteFile(
      info + "Bookmarks/site-7",
      "config_name site\nactive_statistics_view 0\npage_header \"<script>alert(1)</script>\"\n"
      "page_footer_file /etc/passwd\n");
  Page old = Request("/?view+site-7", "", nullptr, kStranger);
  EXPECT_NE(e2e_statistics::OverviewFigure(old.body, "Total page views"), "(none)")
      << old.body.substr(0, 3000);
  EXPECT_FALSE(Has(old.body, "<script>alert(1)</script>")) << old.body.substr(0, 3000);
  EXPECT_FALSE(Has(old.body, "root:")) << old.body.substr(0, 3000);
}

TEST_F(BookmarkMakingTest, AProfileKeepsBoundedBookmarksThatExpire) {
  CookieJar admin;
  AdministratorToken(admin);
  std::filesystem::create_directories(info + "Bookmarks");
  for (int n = 0; n < 50; n++)
    test_files::WriteFile(info + "Bookmarks/site-" + std::to_string(n), "config_name site\n");
  Page refused = PressBookmark(Request("/?rfcf+site+cm+vs+asv+0", "", &admin), &admin);
  EXPECT_TRUE(Has(refused.body, "as many as it keeps")) << refused.body.substr(0, 3000);
  EXPECT_FALSE(std::filesystem::exists(info + "Bookmarks/site-50"));
  // Another profile's bookmarks are counted apart.
  Page other = PressBookmark(Request("/?rfcf+closed+cm+vs+asv+0", "", &admin), &admin);
  EXPECT_TRUE(Has(other.body, "?view+closed-0")) << other.body.substr(0, 3000);

  // Older than the temporary files' lifespan (an hour by default), a
  // bookmark is removed by the clean-up that every run does at its end.
  const time_t old = std::time(nullptr) - 2 * 3600;
  struct utimbuf times = {old, old};
  for (int n = 0; n < 10; n++) utime((info + "Bookmarks/site-" + std::to_string(n)).c_str(), &times);
  e2e_info::RunResult run = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", "site", "-cm", "view_statistics"},
                                                 {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(std::filesystem::exists(info + "Bookmarks/site-0"));
  EXPECT_FALSE(std::filesystem::exists(info + "Bookmarks/site-9"));
  EXPECT_TRUE(std::filesystem::exists(info + "Bookmarks/site-10"));
  EXPECT_TRUE(std::filesystem::exists(info + "Bookmarks/closed-0"));
  // The room they leave takes a new one.
  Page made = PressBookmark(Request("/?rfcf+site+cm+vs+asv+0", "", &admin), &admin);
  EXPECT_TRUE(Has(made.body, "?view+site-0")) << made.body.substr(0, 3000);
}

}  // namespace
