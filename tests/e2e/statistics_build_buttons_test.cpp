// The update and rebuild buttons of a statistics page and the rebuild and
// update of the configuration page's menu, over HTTP against the real
// built-in server: the administrator and, for a profile with
// allow_viewers_to_rebuild, a viewer press them; an update adds the new
// log data to the database, a rebuild makes it from the log alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

// Lines first to last - 1 of the bundled Apache combined sample.
std::string SampleLines(size_t first, size_t last) {
  std::istringstream in(test_files::ReadFile(e2e_info::kSamples + "access_combined.log"));
  std::string line, text;
  for (size_t i = 0; std::getline(in, line); i++)
    if (i >= first && i < last) text += line + "\n";
  return text;
}

// What the buttons of a statistics page post, and the configuration
// page's menu choices, for a profile.
std::string UpdateButton(const std::string &profile) {
  return "rfcf=" + profile + "&configuration_mode=update_database&internal_scratch_option=view_next";
}
std::string RebuildButton(const std::string &profile) {
  return "rfcf=" + profile + "&configuration_mode=create_database&internal_scratch_option=view_next";
}
std::string MenuUpdate(const std::string &profile) {
  return "rfcf=" + profile + "&cgionly_configmenuoption=updatedb&cgionly_scriptsubmit=true";
}
std::string MenuRebuild(const std::string &profile) {
  return "rfcf=" + profile + "&cgionly_configmenuoption=rebuilddb&cgionly_scriptsubmit=true";
}

// Two profiles of the sample: "open" lets its viewers rebuild, "closed"
// does not.
class StatisticsBuildButtonsTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    logs = dir.File("logs") + "/";
    std::filesystem::create_directories(logs);
    // "asked" keeps the shipped prompt before a rebuild erases its database.
    for (const std::string name : {"open", "closed", "asked"}) {
      std::string profile = e2e_info::SampleProfile("sample_combined.cfg", logs + name + "/", info);
      // Its database is the default one of its name, Databases/<name>/.
      if (name != "closed") profile += "allow_viewers_to_rebuild true\n";
      if (name != "asked") profile += "prompt_before_erasing_database false\n";
      test_files::WriteFile(info + "Configs/" + name,
                            profile + e2e_statistics::ViewInfo(e2e_statistics::kOverviewView));
      std::filesystem::create_directories(logs + name);
    }
  }

  // The database built from the first 100 lines; then the log holds the
  // text next: an update adds it, a rebuild reads it alone.
  void BuildFromTheFirstLog(const std::string &profile, const std::string &next) {
    const std::string log = logs + profile + "/access_combined.log";
    test_files::WriteFile(log, SampleLines(0, 100));
    e2e_info::RunResult build = e2e_info::RunQuarvel(
        QUARVEL_EXE, {"-rfcf", profile, "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;
    ASSERT_EQ(Hits(profile), "100");
    test_files::WriteFile(log, next);
  }

  // The administrator's and a viewer's logins, and the token field of
  // their forms.
  void LogInBoth(CookieJar &admin, std::string &adminToken, CookieJar &viewer, std::string &viewerToken) {
    adminToken = "&cgionly_formtoken=" + AdministratorToken(admin);
    viewerToken = "&cgionly_formtoken=" + ViewerToken(viewer);
  }

  // The database's hits, from the command line.
  std::string Hits(const std::string &profile) {
    e2e_info::RunResult totals =
        e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", profile, "-gh", "true"}, {{"LOGANALYSISINFODIR", info}});
    EXPECT_EQ(totals.status, 0) << totals.output;
    const size_t at = totals.output.find("hits: ");
    if (at == std::string::npos) return "(none) " + totals.output;
    return totals.output.substr(at + 6, totals.output.find('\n', at) - at - 6);
  }

  std::string logs;
};

// Who may press the buttons: the administrator always, a viewer where the
// profile allows viewers to rebuild, either with the form's token; a
// link, a form without the token and a viewer of another profile change
// nothing.
TEST_F(StatisticsBuildButtonsTest, TheButtonsBuildForWhoMayRebuild) {
  CookieJar admin;
  const std::string adminToken = AdministratorToken(admin);
  CookieJar viewer;
  const std::string viewerToken = ViewerToken(viewer);
  struct Case {
    const char *title;
    CookieJar *jar;
    std::string form;
    const char *hits;  // after the 200 other lines: 300 updated, 200 rebuilt
  } cases[] = {
      {"the administrator's update button", &admin, UpdateButton("open") + "&cgionly_formtoken=" + adminToken,
       "300"},
      {"the administrator's rebuild button", &admin,
       RebuildButton("open") + "&cgionly_formtoken=" + adminToken, "200"},
      {"a viewer's update button", &viewer, UpdateButton("open") + "&cgionly_formtoken=" + viewerToken,
       "300"},
      {"a viewer's rebuild button", &viewer, RebuildButton("open") + "&cgionly_formtoken=" + viewerToken,
       "200"},
      {"a viewer's update from the menu", &viewer, MenuUpdate("open") + "&cgionly_formtoken=" + viewerToken,
       "300"},
      {"a viewer's rebuild from the menu", &viewer, MenuRebuild("open") + "&cgionly_formtoken=" + viewerToken,
       "200"},
      {"a viewer's update button without the token", &viewer, UpdateButton("open"), "100"},
      {"a viewer's rebuild button with a made-up token", &viewer,
       RebuildButton("open") + "&cgionly_formtoken=" + std::string(32, 'a'), "100"},
      {"a viewer's update button by a link", &viewer, "", "100"},
      {"a viewer's update button where viewers may not rebuild", &viewer,
       UpdateButton("closed") + "&cgionly_formtoken=" + viewerToken, "100"},
      {"a viewer's rebuild from the menu where viewers may not rebuild", &viewer,
       MenuRebuild("closed") + "&cgionly_formtoken=" + viewerToken, "100"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    const std::string profile = Has(c.form, "rfcf=closed") ? "closed" : "open";
    BuildFromTheFirstLog(profile, SampleLines(100, 300));
    // A link carries the button's fields in its words and no form.  A build
    // it starts is followed to its end before the database is counted.
    Page page = FollowProgress(
        c.form.empty() ? Request("/?rfcf+open+cm+ud+iso+view_next", "", c.jar) : Post(c.form, c.jar), c.jar);
    EXPECT_EQ(Hits(profile), c.hits) << page.body.substr(0, 3000);
  }
}

// The page that ends a build: the statistics page after a button of the
// statistics page, and after every build a viewer asks for (the profile's
// configuration page is the administrator's); the configuration page after
// the administrator's choice on its menu.
TEST_F(StatisticsBuildButtonsTest, ABuildEndsWithAPageOfWhoAskedForIt) {
  CookieJar admin, viewer;
  std::string adminToken, viewerToken;
  LogInBoth(admin, adminToken, viewer, viewerToken);
  struct Case {
    const char *title;
    CookieJar *jar;
    std::string form;
    const char *hits;  // on the statistics page; nullptr: the configuration page
  } cases[] = {
      {"the administrator's update button", &admin, UpdateButton("open") + adminToken, "300"},
      {"the administrator's rebuild button", &admin, RebuildButton("open") + adminToken, "200"},
      {"a viewer's update button", &viewer, UpdateButton("open") + viewerToken, "300"},
      {"a viewer's rebuild button", &viewer, RebuildButton("open") + viewerToken, "200"},
      {"the administrator's update from the menu", &admin, MenuUpdate("open") + adminToken, nullptr},
      {"the administrator's rebuild from the menu", &admin, MenuRebuild("open") + adminToken, nullptr},
      {"a viewer's update from the menu", &viewer, MenuUpdate("open") + viewerToken, "300"},
      {"a viewer's rebuild from the menu", &viewer, MenuRebuild("open") + viewerToken, "200"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    BuildFromTheFirstLog("open", SampleLines(100, 300));
    Page page = FollowProgress(Post(c.form, c.jar), c.jar);
    EXPECT_FALSE(IsLoginPage(page.body)) << page.body.substr(0, 3000);
    if (c.hits) {
      EXPECT_EQ(e2e_statistics::OverviewFigure(page.body, "Total hits"), c.hits) << page.body.substr(0, 3000);
      EXPECT_FALSE(Has(page.body, "cgionly_configmenuoption")) << page.body.substr(0, 3000);
    } else {
      EXPECT_TRUE(Has(page.body, "cgionly_configmenuoption")) << page.body.substr(0, 3000);
      EXPECT_EQ(Hits("open"), Has(c.form, "updatedb") ? "300" : "200");
    }
  }
}

// A rebuild makes the database from the whole log, an update adds what is
// new; both leave a last line that is still being written (no line end
// yet) for the next update.  Whichever way it is asked for.
TEST_F(StatisticsBuildButtonsTest, ARebuildReadsTheWholeLogAndAnUpdateWhatIsComplete) {
  CookieJar admin, viewer;
  std::string adminToken, viewerToken;
  LogInBoth(admin, adminToken, viewer, viewerToken);
  std::string unfinished = SampleLines(100, 300);
  unfinished.pop_back();
  struct Case {
    const char *title;
    CookieJar *jar;
    std::string form;
    const char *hits;  // 100 and the 199 finished lines, or the 199 finished lines
    bool statistics;
  } cases[] = {
      {"the administrator's update button", &admin, UpdateButton("open") + adminToken, "299", true},
      {"the administrator's rebuild button", &admin, RebuildButton("open") + adminToken, "199", true},
      {"a viewer's update button", &viewer, UpdateButton("open") + viewerToken, "299", true},
      {"a viewer's rebuild button", &viewer, RebuildButton("open") + viewerToken, "199", true},
      {"the administrator's update from the menu", &admin, MenuUpdate("open") + adminToken, "299", false},
      {"the administrator's rebuild from the menu", &admin, MenuRebuild("open") + adminToken, "199", false},
      {"a viewer's update from the menu", &viewer, MenuUpdate("open") + viewerToken, "299", true},
      {"a viewer's rebuild from the menu", &viewer, MenuRebuild("open") + viewerToken, "199", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    BuildFromTheFirstLog("open", unfinished);
    Page page = FollowProgress(Post(c.form, c.jar), c.jar);
    EXPECT_EQ(Hits("open"), c.hits) << page.body.substr(0, 3000);
    if (c.statistics) {
      EXPECT_EQ(e2e_statistics::OverviewFigure(page.body, "Total hits"), c.hits) << page.body.substr(0, 3000);
    }
  }
}

// With the shipped prompt_before_erasing_database a rebuild asks first,
// naming the database, and erases nothing until the answer; the answer's
// form then rebuilds it, whichever way the rebuild was asked for.
TEST_F(StatisticsBuildButtonsTest, WithTheShippedPromptARebuildAsksFirst) {
  CookieJar admin, viewer;
  std::string adminToken, viewerToken;
  LogInBoth(admin, adminToken, viewer, viewerToken);
  struct Case {
    const char *title;
    CookieJar *jar;
    std::string form;
    bool statistics;
  } cases[] = {
      {"the administrator's rebuild button", &admin, RebuildButton("asked") + adminToken, true},
      {"the administrator's rebuild from the menu", &admin, MenuRebuild("asked") + adminToken, false},
      {"a viewer's rebuild button", &viewer, RebuildButton("asked") + viewerToken, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    BuildFromTheFirstLog("asked", SampleLines(100, 300));
    Page asked = Post(c.form, c.jar);
    EXPECT_TRUE(Has(asked.body, "The database in " + info + "Databases/asked/ will be erased"))
        << asked.body.substr(0, 3000);
    EXPECT_EQ(Hits("asked"), "100") << "nothing is erased before the answer";
    e2e_options::Form answer =
        e2e_options::With(e2e_options::FormOf(asked.body, "mainform"), "cgionly_next", "Next");
    Page page = Post(e2e_options::Body(answer), c.jar);
    EXPECT_EQ(Hits("asked"), "200") << page.body.substr(0, 3000);
    if (c.statistics) {
      EXPECT_EQ(e2e_statistics::OverviewFigure(page.body, "Total hits"), "200") << page.body.substr(0, 3000);
    }
  }
}

// The confirmation's Cancel is a link back to where the rebuild was asked
// from: followed, it starts nothing and leaves every database file as it
// was.
TEST_F(StatisticsBuildButtonsTest, TheRebuildConfirmationsCancelLeavesTheDatabase) {
  CookieJar admin, viewer;
  std::string adminToken, viewerToken;
  LogInBoth(admin, adminToken, viewer, viewerToken);
  struct Case {
    const char *title;
    CookieJar *jar;
    std::string form;
    std::string target;
  } cases[] = {
      {"the administrator's rebuild button", &admin, RebuildButton("asked") + adminToken,
       "quarvel?rfcf+%22asked%22+cm+vs"},
      {"the administrator's rebuild from the menu", &admin, MenuRebuild("asked") + adminToken,
       "quarvel?admin"},
      {"a viewer's rebuild button", &viewer, RebuildButton("asked") + viewerToken,
       "quarvel?rfcf+%22asked%22+cm+vs"},
  };
  BuildFromTheFirstLog("asked", SampleLines(100, 300));
  auto databaseFiles = [&] {
    std::map<std::string, std::string> files;
    for (const auto &[name, state] : Listing())
      if (name.rfind("Databases", 0) == 0) files[name] = state;
    return files;
  };
  const auto before = databaseFiles();
  ASSERT_FALSE(before.empty());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    Page asked = Post(c.form, c.jar);
    ASSERT_TRUE(Has(asked.body, "will be erased")) << asked.body.substr(0, 3000);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(asked.body, m, std::regex("<a href=\"([^\"]*)\">Cancel</a>")))
        << asked.body.substr(asked.body.find("mainform"));
    EXPECT_EQ(e2e_options::Unescape(m[1].str()), c.target);
    EXPECT_FALSE(Has(asked.body, "name=\"cgionly_adminmenu\"")) << "no button that posts the rebuild's form";
    // The browser resolves the link against the form's page, "/".
    Page back = Request("/" + e2e_options::Unescape(m[1].str()), "", c.jar);
    EXPECT_EQ(Hits("asked"), "100") << back.body.substr(0, 3000);
    EXPECT_EQ(e2e_auth::Changes(before, databaseFiles()), "");
    if (c.target == "quarvel?admin") {
      EXPECT_TRUE(Has(back.body, "cgionly_adminmenuoption")) << back.body.substr(0, 3000);
    } else {
      EXPECT_EQ(e2e_statistics::OverviewFigure(back.body, "Total hits"), "100") << back.body.substr(0, 3000);
    }
  }
}

}  // namespace
