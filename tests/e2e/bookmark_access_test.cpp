// Bookmarks over HTTP against the real built-in server: a bookmark keeps
// no password, so on the web it opens only for who may view the profile it
// was made of; the administrator's bookmark of a profile with a viewing
// password does not open for a browser without that password.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

// The overview with the information bar, whose button makes a bookmark.
const std::string kOverviewWithInfoBar = e2e_info::ReplaceAll(
    e2e_statistics::kOverviewView, "ViewSidebar,ViewMenu", "ViewSidebar,ViewMenu,InfoBar");

class BookmarkAccessTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    const std::string logs = e2e_info::kSamples;
    for (const std::string name : {"open", "closed"}) {
      std::string profile = e2e_info::SampleProfile("sample_combined.cfg", logs, info);
      const std::string from = info + "Databases/sample/";
      profile.replace(profile.find(from), from.size(), info + "Databases/" + name + "/");
      profile +=
          "config_view_statistics_password \"" + std::string(name == "closed" ? "letmein" : "") + "\"\n";
      test_files::WriteFile(info + "Configs/" + name,
                            profile + e2e_statistics::ViewInfo(kOverviewWithInfoBar));
      e2e_info::RunResult build = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", name, "-cm", "create_database"},
                                                       {{"LOGANALYSISINFODIR", info}});
      ASSERT_EQ(build.status, 0) << build.output;
    }
  }
};

TEST_F(BookmarkAccessTest, ABookmarkOpensOnlyForWhoMayViewItsProfile) {
  CookieJar admin;
  AdministratorToken(admin);
  for (const std::string name : {"open", "closed"}) {
    // The bookmark button of the page, pressed.
    const e2e_options::Form button =
        e2e_options::FormOf(Request("/?rfcf+" + name + "+cm+vs+asv+0", "", &admin).body, "bookmarkForm");
    ASSERT_FALSE(button.empty());
    Page made = Request("/", e2e_options::Body(button), &admin, nullptr, true);
    EXPECT_TRUE(Has(made.body, "?view+" + name + "-0\"")) << made.body.substr(0, 3000);
    ASSERT_TRUE(std::filesystem::exists(info + "Bookmarks/" + name + "-0"));
    EXPECT_FALSE(Has(test_files::ReadFile(info + "Bookmarks/" + name + "-0"), "letmein"));
  }
  const std::string hits = e2e_statistics::OverviewFigure(Request("/?view+open-0").body, "Total hits");
  EXPECT_NE(hits, "(none)") << "a bookmark of a profile without a viewing password opens for anybody";

  // Without the viewing password, neither by the bookmark's link nor as
  // a configuration name.
  for (const char *query : {"/?view+closed-0", "/?rfcf+closed-0+cm+vs+asv+0"}) {
    SCOPED_TRACE(query);
    Page anonymous = Request(query);
    EXPECT_EQ(e2e_statistics::OverviewFigure(anonymous.body, "Total hits"), "(none)")
        << anonymous.body.substr(0, 3000);
    EXPECT_FALSE(Has(anonymous.body, "Total hits")) << anonymous.body.substr(0, 3000);
  }
  // The administrator opens it.
  EXPECT_EQ(e2e_statistics::OverviewFigure(Request("/?view+closed-0", "", &admin).body, "Total hits"), hits);

  // A bookmark whose profile is gone opens for nobody but the
  // administrator.
  std::filesystem::remove(info + "Configs/open");
  Page orphan = Request("/?view+open-0");
  EXPECT_TRUE(Has(orphan.body, "does not exist")) << orphan.body.substr(0, 3000);
}

}  // namespace
