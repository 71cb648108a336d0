// The configuration page and the database information page of the bundled
// combined-format sample, built by the real quarvel, over HTTP against the
// real built-in server on 127.0.0.1, logged in as the administrator: the
// buttons of a built database (expire only with expire_database_data), and
// the database's fields, first and last dates and sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

class SampleAdminPagesTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    profile_ = InstallSampleProfile();
    e2e_info::RunResult build = e2e_info::RunQuarvel(
        QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;
  }
  std::string profile_;
};

TEST_F(SampleAdminPagesTest, ConfigurationPageShowsTheButtonsOfTheBuiltSample) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const std::string installed = test_files::ReadFile(profile_);
  struct Case {
    const char *name;
    std::string profile;
    bool expire;
  } cases[] = {
      {"as installed", installed, false},
      {"with expire_database_data", installed + "expire_database_data \"1/Nov/2026\"\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test_files::WriteFile(profile_, c.profile);
    Page page = Post("cgionly_openconfig=Open&rfcf=sample&cgionly_formtoken=" + token, &admin);
    ASSERT_TRUE(Has(page.body, "name=\"cgionly_configmenuoption\"")) << page.body;
    EXPECT_EQ(FormTokenOf(page.body), token);
    for (const char *button :
         {"viewstats", "editoptions", "databaseinfo", "saveas", "rebuilddb", "updatedb", "addlogdata"})
      EXPECT_TRUE(Has(page.body, std::string("menuClick('") + button + "')")) << button << "\n" << page.body;
    EXPECT_EQ(Has(page.body, "menuClick('expiredatabase')"), c.expire) << page.body;
    EXPECT_FALSE(Has(page.body, "Build Database From Log Source</a>")) << page.body;
  }
}

TEST_F(SampleAdminPagesTest, DatabaseInformationPageShowsFieldsDatesAndSizes) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page page = Post(
      "rfcf=sample&i=configpage&ip=configpage&cgionly_scriptsubmit=true&cgionly_configmenuoption="
      "databaseinfo&cgionly_formtoken=" +
          token,
      &admin);
  // The sample's first and last days, as its first and last lines have them.
  const std::string log = test_files::ReadFile(e2e_info::kSamples + "access_combined.log");
  auto day = [&](size_t line) { return log.substr(log.find('[', line) + 1, 11); };
  const std::string first = day(0), last = day(log.rfind('\n', log.size() - 2) + 1);
  for (const std::string &part :
       {std::string("Database built:</b></td><td>yes"), "Earliest entry in database:</b></td><td>" + first,
        "Latest entry in database:</b></td><td>" + last,
        std::string("Total database data size:</b></td><td>"), std::string("Hierarchies size:"),
        std::string("hostname"), std::string("search phrase"), std::string("web browser")})
    EXPECT_TRUE(Has(page.body, part)) << part << "\n" << page.body;
  EXPECT_FALSE(Has(page.body, "Total database data size:</b></td><td>-<")) << page.body;
  EXPECT_FALSE(Has(page.body, "Log source last modified:</b></td><td>-<")) << page.body;
}

}  // namespace
