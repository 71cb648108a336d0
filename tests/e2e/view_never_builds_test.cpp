// A page view never builds a database, attacked over real HTTP and from the
// command line: a database that lost only its "config" file (its other
// files all there, a newer log beside it) is damaged for an anonymous view
// from another machine, for the administrator's view and for an update; a
// profile never built is said to be so to its viewer and is built only by
// an action, which the task log records as a build.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "auth_server_fixture.h"
#include "build_profile.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

constexpr char kLine[] = "192.0.2.1 - - [10/Mar/2024:13:00:00 +0000] \"GET /a.html HTTP/1.1\" 200 100\n";

std::string Profile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields + R"(database_field_info
  standard
  "page" 0 2 false ""
  "date/time" 0 3 false ""
  field_end
count_hits true
use_progress_bar false
config_view_statistics_password ""
)" + e2e_statistics::ViewInfo(e2e_statistics::kOverviewView);
}

class ViewNeverBuildsTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    test_files::WriteFile(dir.File("access.log"), std::string(kLine) + kLine);
    for (const char *name : {"site", "fresh"})
      test_files::WriteFile(info + "Configs/" + name, Profile(dir.File("access.log")));
    e2e_info::RunResult build = Quarvel({"-rfcf", "site", "-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << build.output;
    // The database loses its config file; the log has grown meanwhile.
    std::filesystem::remove(info + "Databases/site/config");
    test_files::WriteFile(dir.File("access.log"), std::string(kLine) + kLine + kLine);
  }
  e2e_info::RunResult Quarvel(const std::vector<std::string> &words) {
    return e2e_info::RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info}});
  }
  // Every file of the database directory of a profile with its content.
  std::map<std::string, std::string> Database(const std::string &name) const {
    std::map<std::string, std::string> files;
    const std::string directory = info + "Databases/" + name;
    if (!std::filesystem::exists(directory)) return files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(directory))
      if (entry.is_regular_file()) files[entry.path().string()] = test_files::ReadFile(entry.path().string());
    return files;
  }
};

TEST_F(ViewNeverBuildsTest, ADatabaseWithoutItsConfigIsDamagedForEveryViewAndUpdate) {
  const auto before = Database("site");
  ASSERT_FALSE(before.empty());
  const std::string damaged = "Databases/site/config is damaged: it is missing, while the directory holds";
  CookieJar admin;
  AdministratorToken(admin);
  struct Road {
    const char *name;
    CookieJar *jar;
    const char *source;
  } roads[] = {{"anonymous, another machine", nullptr, "127.0.0.2"}, {"the administrator", &admin, nullptr}};
  for (const Road &road : roads) {
    SCOPED_TRACE(road.name);
    for (const char *target : {"/?view+site", "/?rfcf+site+cm+vs+asv+0"}) {
      Page page = Request(target, "", road.jar, road.source);
      EXPECT_TRUE(Has(page.body, damaged)) << page.body.substr(0, 3000);
      EXPECT_TRUE(Has(page.body, "Please rebuild the database")) << page.body.substr(0, 3000);
      EXPECT_EQ(e2e_statistics::OverviewFigure(page.body, "Total hits"), "(none)");
    }
  }
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"-rfcf", "site", "-cm", "update_database"},
        std::vector<std::string>{"-rfcf", "site", "-cm", "export_view_table", "-asv", "0"}}) {
    SCOPED_TRACE(words[3]);
    e2e_info::RunResult run = Quarvel(words);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, damaged)) << run.output;
  }
  // Nothing was rebuilt or written: the database is as it was left.
  EXPECT_TRUE(Database("site") == before);
  EXPECT_FALSE(std::filesystem::exists(info + "Databases/site/config"));
  // A rebuild, the administrator's action, mends it.
  e2e_info::RunResult rebuild = Quarvel({"-rfcf", "site", "-cm", "create_database"});
  ASSERT_EQ(rebuild.status, 0) << rebuild.output;
  EXPECT_EQ(
      e2e_statistics::OverviewFigure(Request("/?view+site", "", nullptr, "127.0.0.2").body, "Total hits"),
      "3");
}

TEST_F(ViewNeverBuildsTest, AProfileNeverBuiltIsSaidToBeSoAndIsBuiltOnlyByAnAction) {
  CookieJar admin;
  AdministratorToken(admin);
  for (CookieJar *jar : {static_cast<CookieJar *>(nullptr), &admin}) {
    Page page = Request("/?view+fresh", "", jar, jar ? nullptr : "127.0.0.2");
    EXPECT_TRUE(Has(page.body, "its database has not been built")) << page.body.substr(0, 3000);
    EXPECT_EQ(e2e_statistics::OverviewFigure(page.body, "Total hits"), "(none)");
    EXPECT_TRUE(Database("fresh").empty());
  }
  // An update of a database never built builds it, and the task log says
  // it was a build; the views before it recorded none.
  const std::string viewed = test_files::ReadFile(info + "TaskLog");
  EXPECT_FALSE(Has(viewed, "\tcreate_database\tfresh\t")) << viewed;
  e2e_info::RunResult update = Quarvel({"-rfcf", "fresh", "-cm", "update_database"});
  ASSERT_EQ(update.status, 0) << update.output;
  const std::string log = test_files::ReadFile(info + "TaskLog");
  EXPECT_TRUE(Has(log, "\tEND_TASK\tcreate_database\tfresh\t")) << log;
  EXPECT_EQ(
      e2e_statistics::OverviewFigure(Request("/?view+fresh", "", nullptr, "127.0.0.2").body, "Total hits"),
      "3");
}

}  // namespace
