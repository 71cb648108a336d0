// The names the profile wizard proposes and takes, over real HTTP against
// the built-in server: every page says it is written in UTF-8, so that a
// browser sends a name as the user typed it, and the name is kept so, in
// the profile file, its database and every page; a name the wizard cannot
// take is refused on the name page with everything typed kept; and a log
// given as a folder or a pattern is proposed a name of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"
#include "wizard_walk.h"

namespace {

using e2e_auth::Page;
using namespace e2e_login;
using namespace e2e_wizard;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class WizardNamesTest : public WizardServerTest {
 protected:
  std::string WriteLog(const std::string &relative) {
    const std::string path = info + "logs/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test_files::WriteFile(path, ApacheCombinedLines());
    return path;
  }
};

// A name of letters outside Latin-1, typed into a page that says it is
// UTF-8, is the profile's name byte for byte: its file, its database, the
// profile's page and the main menu.
TEST_F(WizardNamesTest, ANameOutsideLatin1IsKeptAsTyped) {
  CookieJar admin;
  WizardWalker wizard = Walker(admin);
  const std::string name = "Z\xc3\xbcrich \xe6\x97\xa5\xe6\x9c\xac";  // "Zürich 日本"
  Page source = wizard.Start();
  EXPECT_NE(Lower(source.head).find("content-type: text/html; charset=utf-8"), std::string::npos)
      << source.head;
  Page structure = wizard.LogToStructure(source, WriteLog("zurich.log"));
  Page namePage = wizard.Press(structure, "cgionly_next");
  EXPECT_NE(Lower(namePage.head).find("charset=utf-8"), std::string::npos) << namePage.head;
  Page saved = wizard.Save(namePage, name);
  EXPECT_NE(Lower(saved.head).find("charset=utf-8"), std::string::npos) << saved.head;
  ASSERT_TRUE(std::filesystem::exists(info + "Configs/" + name)) << saved.body.substr(0, 3000);
  EXPECT_NE(test_files::ReadFile(info + "Configs/" + name).find("config_name \"" + name + "\""),
            std::string::npos);
  EXPECT_NE(saved.body.find(name), std::string::npos) << saved.body.substr(0, 3000);
  EXPECT_EQ(saved.body.find("&#"), std::string::npos) << "no character stands for another";

  FollowProgress(wizard.Build(name), &admin);
  EXPECT_TRUE(std::filesystem::exists(info + "Databases/" + name + "/config"));
  // The main menu's "Open Profile": the list of profiles.
  Page list = wizard.Post("cgionly_adminmenuoption=openconfig&cgionly_scriptsubmit=true&cgionly_formtoken=" +
                          wizard.token());
  EXPECT_NE(Lower(list.head).find("charset=utf-8"), std::string::npos) << list.head;
  EXPECT_NE(list.body.find("<option>" + name + "\n"), std::string::npos) << list.body.substr(0, 3000);
}

// A name the profile cannot have is refused on the name page itself: the
// page names what is wrong, keeps the name typed and every answer of the
// pages before, and nothing is saved; a good name then saves.
TEST_F(WizardNamesTest, ARefusedNameIsRefusedOnTheNamePageWithTheAnswersKept) {
  CookieJar admin;
  WizardWalker wizard = Walker(admin);
  Page structure = wizard.LogToStructure(wizard.Start(), WriteLog("refused.log"));
  Page name =
      wizard.Press(structure, With(WizardForm(structure.body), "cgionly_xref_datetime", "t"), "cgionly_next");
  ASSERT_EQ(WizardPage(name), "configname") << name.body.substr(0, 3000);
  struct Case {
    std::string typed, said;
  } cases[] = {
      {"a/b", "A profile name cannot contain the character \"/\"."},
      {"a\\b", "A profile name cannot contain the character \"\\\"."},
      {".hidden", "A profile name cannot begin with \".\"."},
      {"a..b", "A profile name cannot contain the character \"..\"."},
      {"x[1]", "A profile name cannot contain square brackets"},
      {std::string(300, 'n'), "A profile name can be at most 249 characters long."},
      {"tab\there", "A profile name cannot contain the control character 0x09."},
      {"line\nbreak", "A profile name cannot contain the control character 0x0A."},
      {"Z\xfcrich", "A profile name is written in UTF-8; the byte 0xFC is no part of UTF-8 text."},
      {"<script>alert(1)</script>/x", "A profile name cannot contain the character \"/\"."},
      {"", "A profile needs a name."},
  };
  const auto before = Listing();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    Page again = wizard.Save(name, c.typed);
    ASSERT_EQ(WizardPage(again), "configname") << again.body.substr(0, 3000);
    EXPECT_NE(again.body.find(c.said), std::string::npos) << again.body.substr(0, 4000);
    // An empty name is offered the proposal again.
    EXPECT_EQ(e2e_options::ValueOf(WizardForm(again.body), "cn"), c.typed.empty() ? "refused" : c.typed);
    EXPECT_EQ(Hidden(again.body, "cgionly_xref_datetime"), "t") << "the structure page's answers are kept";
    EXPECT_EQ(again.body.find("<script>alert"), std::string::npos);
    name = again;
  }
  // Nothing was saved: the wizard's own file changes, nothing else.
  const std::string changes = "\n" + e2e_auth::Changes(before, Listing());
  EXPECT_TRUE(changes.find("\nConfigs") == std::string::npos &&
              changes.find("\nDatabases") == std::string::npos)
      << changes;
  Page saved = wizard.Save(name, "refused then named");
  EXPECT_TRUE(std::filesystem::exists(info + "Configs/refused then named")) << saved.body.substr(0, 3000);
}

// A log given as a folder or a pattern is proposed the folder's or the
// pattern's name, as a file is proposed its own.
TEST_F(WizardNamesTest, AFolderOrAPatternIsProposedItsName) {
  CookieJar admin;
  WizardWalker wizard = Walker(admin);
  for (const char *file : {"site-a/access.log", "site-b/access.log", "site-c/access-2026-11.log",
                           "shop/day1.log", "mail/day1.log"})
    WriteLog(file);
  const struct {
    std::string source, proposed;
  } cases[] = {
      {info + "logs/site-a/", "site-a"},
      {info + "logs/site-b", "site-b"},
      {info + "logs/site-c/access-*.log", "access"},
      {info + "logs/shop/*.log", "shop"},
      {info + "logs/mail/*", "mail"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.source);
    Page structure = wizard.LogToStructure(wizard.Start(), c.source);
    Page name = wizard.Press(structure, "cgionly_next");
    ASSERT_EQ(WizardPage(name), "configname") << name.body.substr(0, 3000);
    EXPECT_EQ(e2e_options::ValueOf(WizardForm(name.body), "cn"), c.proposed);
  }
}

}  // namespace
