// The options page over HTTP against the real built-in server on
// 127.0.0.1, logged in as the administrator with a session cookie and the
// session's form token: every category page of the bundled sample profile
// draws and saves unchanged byte for byte; a changed option of each kind of
// control is stored exactly; a text with quotes, "%", "&", "#" and a line
// end comes back as it was and adds no option; a secret is never drawn and
// an empty secret field keeps it.  The same forms without a login, from a
// viewer, and from the administrator without the right token change no file
// under the information directory.
//
// The forms are submitted as a browser submits them: every field of the
// drawn form in page order, a check box only when ticked, a select with its
// selected option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;
using namespace e2e_options;

bool TreeEditorMissing(const std::string &body) {
  return Has(body, "is not available yet");
}

class OptionsPageTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    profile_ = info + "Configs/sample";
    test_files::WriteFile(profile_, e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info));
  }

  // The profile's options page as the configuration page's button opens it.
  Page OpenOptions(CookieJar &jar, const std::string &token) { return Post(OptionsButton("sample", token), &jar); }

  // The options page of category, reached by its tab from the page of form.
  Page Category(CookieJar &jar, const Form &form, const std::string &category) {
    return Post(Body(TabClick(form, category)), &jar);
  }

  // The form of the page that the options button opens.
  Form EntryForm(CookieJar &jar, const std::string &token) {
    Page first = OpenOptions(jar, token);
    EXPECT_FALSE(TreeEditorMissing(first.body)) << first.body.substr(0, 3000);
    return FormOf(first.body);
  }

  // A profile category's page drawn; fails the test when it does not draw.
  Form DrawnCategory(CookieJar &jar, const std::string &token, const std::string &category) {
    Page page = Category(jar, EntryForm(jar, token), category);
    EXPECT_TRUE(Has(page.body, "name=\"ac\" value=\"" + category + "\"")) << page.body.substr(0, 3000);
    return FormOf(page.body);
  }

  std::string profile_;
};

TEST_F(OptionsPageTest, EveryCategoryDrawsAndSavesUnchangedByteForByte) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const std::string installed = test_files::ReadFile(profile_);
  Page first = OpenOptions(admin, token);
  ASSERT_TRUE(Has(first.body, "name=\"optionsForm\"")) << first.body.substr(0, 3000);
  EXPECT_EQ(FormTokenOf(first.body), token);
  EXPECT_EQ(test_files::ReadFile(profile_), installed) << "a first drawing writes nothing";
  Form last = EntryForm(admin, token);
  long drawn = 0;
  for (const char *category : kProfileCategories) {
    SCOPED_TRACE(category);
    Page page = Category(admin, last, category);
    ASSERT_TRUE(Has(page.body, "name=\"optionsForm\"")) << page.body.substr(0, 3000);
    EXPECT_TRUE(Has(page.body, "<a href=\"JavaScript:categoryClick('" + std::string(category) + "');\""));
    EXPECT_TRUE(Has(page.body,
                    "bgcolor=\"#ffffff\">\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"1\">"
                    "<tr><td align=\"center\">\n<font size=\"-2\" face=\"geneva,arial\">\n<a "
                    "href=\"JavaScript:categoryClick('" +
                        std::string(category) + "');\""))
        << "the active tab";
    const Form form = FormOf(page.body);
    EXPECT_EQ(ValueOf(form, "ac"), category);
    const std::string saved = test_files::ReadFile(profile_);
    // The same tab clicked again saves the page unchanged.
    Page again = Category(admin, form, category);
    EXPECT_EQ(test_files::ReadFile(profile_), saved);
    EXPECT_FALSE(Has(again.body, "is not available yet")) << again.body.substr(0, 3000);
    const Form redrawn = FormOf(again.body);
    ASSERT_EQ(redrawn.size(), form.size()) << again.body.substr(0, 3000);
    for (size_t i = 0; i < form.size(); i++) {
      EXPECT_EQ(redrawn[i].name, form[i].name);
      EXPECT_EQ(redrawn[i].value, form[i].value) << form[i].name;
    }
    last = form;
    drawn++;
  }
  EXPECT_EQ(drawn, static_cast<long>(std::size(kProfileCategories)));
  // The back button writes the profile through the configuration page,
  // unchanged too.
  const std::string saved = test_files::ReadFile(profile_);
  Page back = Post(Body(With(last, "cgionly_configpage", "Back")), &admin);
  EXPECT_TRUE(Has(back.body, "name=\"cgionly_configmenuoption\"")) << back.body.substr(0, 3000);
  EXPECT_EQ(test_files::ReadFile(profile_), saved);
}

TEST_F(OptionsPageTest, ChangedOptionOfEachControlIsStoredExactly) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  struct Case {
    const char *name, *category;
    std::vector<Field> changes;  // a value "(remove)" leaves the field out
    const char *line;            // the profile's line afterwards
    std::vector<Field> shown;    // the fields drawn afterwards
  } cases[] = {
      {"text",
       "header",
       {{"ph", "Welcome to the statistics"}},
       "page_header \"Welcome to the statistics\"",
       {{"ph", "Welcome to the statistics"}}},
      {"number", "statssizes", {{"dlgh", "321"}}, "date_line_graph_height 321", {{"dlgh", "321"}}},
      {"byte size not a whole unit",
       "database",
       {{"dwbs", "1536 bytes"}},
       "database_write_buffer_size \"1536 bytes\"",
       {{"dwbs", "1536 bytes"}}},
      {"byte size in a unit",
       "database",
       {{"dwbs", "3 Meg"}},
       "database_write_buffer_size \"3 Meg\"",
       {{"dwbs", "3 Meg"}}},
      {"check box on", "statsshow", {{"pvmat", "t"}}, "place_view_menu_at_top true", {{"pvmat", "t"}}},
      {"check box off",
       "statsshow",
       {{"pvmat", "(remove)"}},
       "place_view_menu_at_top false",
       {{"pvmat", "f"}}},
      {"colour triple",
       "statscolors",
       {{"dlgbc_1_of_3", "12"}, {"dlgbc_2_of_3", "34"}, {"dlgbc_3_of_3", "56"}},
       "date_line_graph_background_color 12 34 56",
       {{"dlgbc_1_of_3", "12"}, {"dlgbc_2_of_3", "34"}, {"dlgbc_3_of_3", "56"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Form form = DrawnCategory(admin, token, c.category);
    ASSERT_FALSE(form.empty());
    for (const Field &change : c.changes) {
      ASSERT_NE(ValueOf(form, change.name), "(none)") << change.name;
      if (change.value == "(remove)") {
        // The unticked box: only its hidden "f" goes.
        Form kept;
        for (const Field &field : form)
          if (field.name != change.name || field.value == "f") kept.push_back(field);
        form = kept;
      } else {
        form = With(form, change.name, change.value);
      }
    }
    Page page = Category(admin, form, c.category);
    EXPECT_TRUE(Has(test_files::ReadFile(profile_), std::string("\n") + c.line + " \n"))
        << test_files::ReadFile(profile_);
    const Form drawn = FormOf(page.body);
    for (const Field &field : c.shown) EXPECT_EQ(ValueOf(drawn, field.name), field.value) << field.name;
  }
}

TEST_F(OptionsPageTest, PermissionsOfThePreferencesAreStoredExactly) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const std::string defaults = info + "DefaultConfig";
  const auto before = std::filesystem::exists(defaults) ? test_files::ReadFile(defaults) : std::string();
  Page opened = Post("cgionly_adminmenuoption=modifyprefs&cgionly_formtoken=" + token, &admin);
  ASSERT_TRUE(Has(opened.body, "name=\"optionsForm\"")) << opened.body.substr(0, 3000);
  EXPECT_EQ(std::filesystem::exists(defaults) ? test_files::ReadFile(defaults) : std::string(), before)
      << "a first drawing writes nothing";
  Page security = Category(admin, FormOf(opened.body), "global_security");
  Form form = FormOf(security.body);
  ASSERT_NE(ValueOf(form, "dp"), "(none)") << security.body.substr(0, 3000);
  Page saved = Category(admin, With(form, "dp", "1750"), "global_security");
  EXPECT_TRUE(Has(test_files::ReadFile(defaults), "\ndefault_permissions 1750 \n"))
      << test_files::ReadFile(defaults);
  EXPECT_EQ(ValueOf(FormOf(saved.body), "dp"), "1750");
  // Back to the main menu, unchanged.
  const std::string written = test_files::ReadFile(defaults);
  Page menu = Post(Body(With(FormOf(saved.body), "cgionly_mainmenu", "Back")), &admin);
  EXPECT_TRUE(Has(menu.body, "cgionly_adminmenuoption")) << menu.body.substr(0, 3000);
  EXPECT_EQ(test_files::ReadFile(defaults), written);
}

TEST_F(OptionsPageTest, TextWithQuotesPercentHashAndLineEndRoundTripsAndAddsNoOption) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const std::string text = "He said \"hi\" pf \"injected\" 100% & %41 #not a comment\nsecond line\r\nthird";
  Form form = DrawnCategory(admin, token, "header");
  const std::string footer = ValueOf(form, "pf");
  ASSERT_NE(footer, "(none)");
  Page page = Category(admin, With(form, "ph", text), "header");
  Form drawn = FormOf(page.body);
  EXPECT_EQ(ValueOf(drawn, "ph"), text);
  EXPECT_EQ(ValueOf(drawn, "pf"), footer);
  // Every other field is as it was.
  ASSERT_EQ(drawn.size(), form.size());
  for (size_t i = 0; i < form.size(); i++)
    if (form[i].name != "ph") {
      EXPECT_EQ(drawn[i].value, form[i].value) << form[i].name;
    }
  const std::string saved = test_files::ReadFile(profile_);
  EXPECT_FALSE(Has(saved, "injected\"\n")) << saved;
  // Saved again unchanged, the file stays the same.
  Page again = Category(admin, drawn, "header");
  EXPECT_EQ(test_files::ReadFile(profile_), saved);
  EXPECT_EQ(ValueOf(FormOf(again.body), "ph"), text);
}

TEST_F(OptionsPageTest, SecretIsNeverDrawnAndAnEmptySecretKeepsIt) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Form form = DrawnCategory(admin, token, "security");
  ASSERT_EQ(ValueOf(form, "cvsp"), "");
  Page page = Category(admin, With(form, "cvsp", "topsecret"), "security");
  const std::string saved = test_files::ReadFile(profile_);
  EXPECT_TRUE(Has(saved, "topsecret")) << saved;
  EXPECT_FALSE(Has(page.body, "topsecret")) << page.body;
  EXPECT_TRUE(Has(page.body, "name=cvsp size=60 type=password value=\"\"")) << page.body.substr(0, 3000);
  const Form drawn = FormOf(page.body);
  EXPECT_EQ(ValueOf(drawn, "cvsp"), "");
  // Saved with the secret's field empty: the secret stays.
  Page again = Category(admin, drawn, "security");
  EXPECT_EQ(test_files::ReadFile(profile_), saved);
  EXPECT_FALSE(Has(again.body, "topsecret"));
  EXPECT_EQ(std::filesystem::status(profile_).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST_F(OptionsPageTest, RefusedFormsChangeNoFile) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const Form header = DrawnCategory(admin, token, "header");
  Page prefs = Post("cgionly_adminmenuoption=modifyprefs&cgionly_formtoken=" + token, &admin);
  const Form preferences = FormOf(prefs.body);
  ASSERT_FALSE(header.empty());
  ASSERT_FALSE(preferences.empty());
  CookieJar anonymous;
  CookieJar viewer;
  const std::string viewerToken = ViewerToken(viewer);
  const std::string wrong = "0123456789abcdef0123456789abcdef";
  struct Who {
    const char *name;
    CookieJar *jar;
    std::string token;  // "(none)": the field is left out
  } whos[] = {
      {"no login", &anonymous, Token(&anonymous)},
      {"a viewer's login", &viewer, viewerToken},
      {"the administrator without the token", &admin, "(none)"},
      {"the administrator with an empty token", &admin, ""},
      {"the administrator with a wrong token", &admin, wrong},
      {"the administrator with the login page's token", &admin, Token(&anonymous)},
  };
  struct Request {
    const char *name;
    Form form;
  } requests[] = {
      {"a changed option and a tab", TabClick(With(header, "ph", "forged"), "statsmisc")},
      {"the same tab", TabClick(With(header, "ph", "forged"), "header")},
      {"the back button", With(With(header, "ph", "forged"), "cgionly_configpage", "Back")},
      {"a changed preference", TabClick(With(preferences, "dp", "777"), "global_misc")},
      {"the preferences' back button", With(With(preferences, "dp", "777"), "cgionly_mainmenu", "Back")},
  };
  const auto before = Listing();
  for (const Who &who : whos) {
    for (const Request &request : requests) {
      SCOPED_TRACE(std::string(who.name) + ", " + request.name);
      Form form = Without(request.form, "cgionly_formtoken");
      if (who.token != "(none)") form = With(form, "cgionly_formtoken", who.token);
      Page page = Post(Body(form), who.jar);
      const bool administrator = who.jar == &admin;
      EXPECT_EQ(IsLoginPage(page.body), !administrator) << page.body.substr(0, 2000);
      if (administrator) {
        EXPECT_TRUE(Has(page.body, "nothing was changed")) << page.body.substr(0, 2000);
      }
      EXPECT_FALSE(Has(page.body, "name=\"optionsForm\"")) << page.body.substr(0, 2000);
      EXPECT_EQ(Listing(), before);
    }
  }
  EXPECT_FALSE(Has(test_files::ReadFile(profile_), "forged"));
}

}  // namespace
