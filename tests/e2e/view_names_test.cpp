// The profile named by a view request, attacked over real HTTP: whether a
// profile exists is nobody's business but the administrator's (a missing
// one answers as a protected one does), a name with a NUL in it names
// nothing, and a filter on the item "*" is a filter, not an internal
// error.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

class ViewNamesTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    for (const std::string name : {"open", "closed"}) {
      std::string profile = e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info);
      const std::string from = info + "Databases/sample/";
      profile.replace(profile.find(from), from.size(), info + "Databases/" + name + "/");
      profile +=
          "config_view_statistics_password \"" + std::string(name == "closed" ? "letmein" : "") + "\"\n";
      test_files::WriteFile(info + "Configs/" + name,
                            profile + e2e_statistics::ViewInfo(e2e_statistics::kOverviewView));
      e2e_info::RunResult build = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", name, "-cm", "create_database"},
                                                       {{"LOGANALYSISINFODIR", info}});
      ASSERT_EQ(build.status, 0) << build.output;
    }
  }
  // The page with the profile's name and the form's token taken out.
  static std::string WithoutNameAndToken(std::string page, const std::string &name) {
    page = std::regex_replace(page, std::regex("[0-9a-f]{32}"), "TOKEN");
    return e2e_info::ReplaceAll(page, "\"" + name + "\"", "\"NAME\"");
  }
};

TEST_F(ViewNamesTest, AMissingProfileAnswersAsAProtectedOneToAllButTheAdministrator) {
  CookieJar viewer;
  LogInViewer(viewer);
  struct Who {
    const char *name;
    CookieJar *jar;
    const char *source;
  } askers[] = {{"anonymous, another machine", nullptr, "127.0.0.2"}, {"a viewer", &viewer, nullptr}};
  for (const Who &who : askers) {
    SCOPED_TRACE(who.name);
    Page missing = Request("/?view+nosuch", "", who.jar, who.source);
    Page closed = Request("/?view+closed", "", who.jar, who.source);
    EXPECT_TRUE(IsViewingPasswordPage(closed.body)) << closed.body.substr(0, 3000);
    EXPECT_FALSE(Has(missing.body, "does not exist")) << missing.body.substr(0, 3000);
    EXPECT_EQ(WithoutNameAndToken(missing.body, "nosuch"), WithoutNameAndToken(closed.body, "closed"));
    // Its password form tells nothing either.
    Page tried = Post("rfcf=nosuch&cm=view_statistics&entered_config_password=guess&cgionly_formtoken=" +
                          FormTokenOf(missing.body),
                      who.jar, who.source);
    Page triedClosed =
        Post("rfcf=closed&cm=view_statistics&entered_config_password=guess&cgionly_formtoken=" +
                 FormTokenOf(closed.body),
             who.jar, who.source);
    EXPECT_TRUE(IsViewingPasswordPage(tried.body)) << tried.body.substr(0, 3000);
    EXPECT_EQ(WithoutNameAndToken(tried.body, "nosuch"), WithoutNameAndToken(triedClosed.body, "closed"));
  }
  // The administrator is told.
  CookieJar admin;
  AdministratorToken(admin);
  EXPECT_TRUE(Has(Request("/?view+nosuch", "", &admin).body, "nosuch does not exist"));
  // An open profile still opens for anybody.
  EXPECT_NE(
      e2e_statistics::OverviewFigure(Request("/?view+open", "", nullptr, "127.0.0.2").body, "Total hits"),
      "(none)");
}

TEST_F(ViewNamesTest, ANameHoldingANulNamesNothing) {
  for (const char *target : {"/?view+open%00x", "/?view+open%00", "/?rfcf+open%00/../x+cm+vs"}) {
    SCOPED_TRACE(target);
    Page page = Request(target, "", nullptr, "127.0.0.2");
    EXPECT_TRUE(Has(page.body, "holds a NUL character")) << page.body.substr(0, 3000);
    EXPECT_EQ(e2e_statistics::OverviewFigure(page.body, "Total hits"), "(none)");
  }
}

TEST_F(ViewNamesTest, AFilterOnTheItemStarIsAFilterNotAnInternalError) {
  Page page = Request("/?rfcf+open+cm+vs+asv+0+filters+%22singlefilter:page:*%22", "", nullptr, "127.0.0.2");
  EXPECT_FALSE(Has(page.body, "Internal error")) << page.body.substr(0, 3000);
  EXPECT_EQ(e2e_statistics::OverviewFigure(page.body, "Total hits"), "0") << page.body.substr(0, 3000);
}

}  // namespace
