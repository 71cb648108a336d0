// The scheduling page over HTTP against the real built-in server on
// 127.0.0.1: the administrator opens it from the main menu, creates,
// expands, edits and deletes an entry, and the schedule file reads back
// exactly; opening the page writes nothing; an hour of 24 or a minute of 60
// is refused with a message; without a login, as a viewer, or without the
// session's anti-forgery token nothing under the information directory
// changes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "auth_server_fixture.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

// A form field name or value as a browser sends it.
std::string Encode(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      out += code;
    }
  }
  return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string Body(const Fields &fields) {
  std::string body;
  for (const auto &[name, value] : fields)
    body += (body.empty() ? "" : "&") + Encode(name) + "=" + Encode(value);
  return body;
}

class SchedulingPageTest : public AuthServerTest {
 protected:
  void BeforeStart() override { test_files::WriteFile(info + "AdminPassword", kSecretDigest); }

  // A submission of the scheduling page's own form.
  Page Submit(CookieJar &jar, const std::string &token, Fields fields) {
    fields.insert(fields.begin(), {{"using_scheduler", "using_scheduler"}, {"cgionly_formtoken", token}});
    return Post(Body(fields), &jar);
  }
  std::string Schedule() const {
    return std::filesystem::exists(info + "schedule") ? test_files::ReadFile(info + "schedule") : "(none)";
  }
};

bool IsSchedulingPage(const std::string &body) {
  return Has(body, "name=\"using_scheduler\"") && Has(body, "<title>Scheduler</title>");
}

// The two click fields of an image button.
Fields Click(const std::string &button) {
  return {{button + ".x", "5"}, {button + ".y", "6"}};
}

TEST_F(SchedulingPageTest, AdministratorCreatesEditsAndDeletesAnEntry) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);

  // Opening the page from the main menu writes nothing (but the pictures
  // its first drawing makes).
  Post("cgionly_adminmenuoption=scheduling&cgionly_formtoken=" + token, &admin);
  auto before = Listing();
  Page opened = Post("cgionly_adminmenuoption=scheduling&cgionly_formtoken=" + token, &admin);
  ASSERT_TRUE(IsSchedulingPage(opened.body)) << opened.body;
  EXPECT_EQ(FormTokenOf(opened.body), token);
  EXPECT_TRUE(Has(opened.body, "name=\"duplicate this scheduled action (0)\"")) << opened.body;
  EXPECT_FALSE(Has(opened.body, "delete this scheduled action")) << opened.body;
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(Schedule(), "(none)");

  // The create button makes a default entry and stores it.
  Page created = Submit(admin, token, Click("duplicate this scheduled action (0)"));
  ASSERT_TRUE(IsSchedulingPage(created.body)) << created.body;
  EXPECT_EQ(Schedule(), "scheduled \"*\" \"update_database\" * * * 0 0 \"collapsed\" \"\" \n");
  EXPECT_TRUE(Has(created.body, "name=\"delete this scheduled action (0)\"")) << created.body;

  Page expanded = Submit(admin, token, Click("expand this scheduled action (0)"));
  EXPECT_EQ(Schedule(), "scheduled \"*\" \"update_database\" * * * 0 0 \"expanded\" \"\" \n");
  EXPECT_TRUE(Has(expanded.body, "name=\"treevar_scheduledaction_configpattern_0\"")) << expanded.body;

  // The form's fields, as the menus submit their labels.
  const Fields edit = {{"treevar_scheduledaction_month_0", "February"},
                       {"treevar_scheduledaction_weekday_0", "any weekday"},
                       {"treevar_scheduledaction_monthday_0", "day 31 of the month"},
                       {"treevar_scheduledaction_hour_0", "04"},
                       {"treevar_scheduledaction_minute_0", "05"},
                       {"treevar_scheduledaction_configname_0", "the profiles matching"},
                       {"treevar_scheduledaction_configpattern_0", "we\"b<*"},
                       {"treevar_scheduledaction_configmode_0", "Build the database"},
                       {"treevar_scheduledaction_extraoptions_0", "-v e \"x\" # y"}};
  const std::string edited =
      "scheduled \"pattern:we%22b<*\" \"create_database\" 2 * 31 4 5 \"expanded\" \"-v e %22x%22 %23 y\" \n";
  Page saved = Submit(admin, token, edit);
  ASSERT_TRUE(IsSchedulingPage(saved.body)) << saved.body;
  EXPECT_EQ(Schedule(), edited);
  for (const char *part :
       {"value=\"we&quot;b&lt;*\"", "value=\"-v e &quot;x&quot; # y\"",
        "<option selected>\nFebruary</option>", "<option selected>Build the database</option>"})
    EXPECT_TRUE(Has(saved.body, part)) << part << "\n" << saved.body;
  EXPECT_FALSE(Has(saved.body, "we\"b<*")) << saved.body;

  // Opened again, and submitted unchanged: the file stays as it is.
  before = Listing();
  Page again = Post("cgionly_adminmenuoption=scheduling&cgionly_formtoken=" + token, &admin);
  EXPECT_TRUE(Has(again.body, "value=\"we&quot;b&lt;*\"")) << again.body;
  Submit(admin, token, edit);
  EXPECT_EQ(Listing(), before);

  // An hour of 24 and a minute of 60 are refused with a message.
  struct Refused {
    const char *field, *value, *message;
  } refused[] = {{"treevar_scheduledaction_hour_0", "24", "is not an hour of the day"},
                 {"treevar_scheduledaction_minute_0", "60", "is not a minute of the hour"}};
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.field);
    Page page = Submit(admin, token, {{r.field, r.value}});
    EXPECT_TRUE(Has(page.body, r.message)) << page.body;
    EXPECT_EQ(Schedule(), edited);
  }
  EXPECT_EQ(Listing(), before);

  // The back button leads to the main menu.
  Page back = Submit(admin, token, {{"cgionly_schedmainmenu", "Back to the Main Menu"}});
  EXPECT_TRUE(Has(back.body, "menuClick('scheduling')")) << back.body;
  EXPECT_EQ(Schedule(), edited);

  Page deleted = Submit(admin, token, Click("delete this scheduled action (0)"));
  ASSERT_TRUE(IsSchedulingPage(deleted.body)) << deleted.body;
  EXPECT_EQ(Schedule(), "");
}

TEST_F(SchedulingPageTest, RefusedRequestsChangeNoFile) {
  test_files::WriteFile(info + "schedule",
                        "scheduled \"web\" \"update_database\" 2 * * 4 5 \"collapsed\" \"\" \n");
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  CookieJar anonymous;
  CookieJar viewer;
  LogInViewer(viewer);
  struct Who {
    const char *name;
    CookieJar *jar;
    std::string token;
  } whos[] = {
      {"no login", &anonymous, Token(&anonymous)},
      {"a viewer's login", &viewer, Token(&viewer)},
      {"the administrator without the token", &admin, ""},
      {"the administrator with a wrong token", &admin, "0123456789abcdef0123456789abcdef"},
      {"the administrator with the login page's token", &admin, Token(&anonymous)},
  };
  struct Form {
    const char *name;
    Fields fields;
  } forms[] = {
      {"opening the page", {}},
      {"the delete button", Click("delete this scheduled action (0)")},
      {"the create button", Click("duplicate this scheduled action (1)")},
      {"a changed field", {{"treevar_scheduledaction_configname_0", "other"}}},
      {"the back button", {{"cgionly_schedmainmenu", "Back"}}},
  };
  const auto before = Listing();
  const std::string schedule = Schedule();
  for (const Who &who : whos) {
    for (const Form &form : forms) {
      SCOPED_TRACE(std::string(who.name) + ", " + form.name);
      Page page = Submit(*who.jar, who.token, form.fields);
      EXPECT_FALSE(IsSchedulingPage(page.body)) << page.body;
      const bool administrator = who.jar == &admin;
      EXPECT_EQ(IsLoginPage(page.body), !administrator) << page.body;
      if (administrator) {
        EXPECT_TRUE(Has(page.body, "nothing was changed")) << page.body;
      }
      EXPECT_EQ(Schedule(), schedule);
      EXPECT_EQ(Listing(), before);
    }
    // The main menu's button without the right token does not open it.
    Page menu = Post("cgionly_adminmenuoption=scheduling&cgionly_formtoken=" + who.token, who.jar);
    EXPECT_FALSE(IsSchedulingPage(menu.body)) << menu.body;
  }
  EXPECT_EQ(Listing(), before);
}

}  // namespace
