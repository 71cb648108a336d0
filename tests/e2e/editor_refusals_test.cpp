// The administration editors at their edges, over HTTP against the real
// built-in server on 127.0.0.1, logged in as the administrator with a
// session cookie and the session's form token, on the bundled sample
// profile (with one log filter and one log parsing filter that name log
// fields no database field has): a value that would empty a report or
// break a build is refused on the tab it was typed on, naming the field and
// the text, with the tab's other typed values kept and nothing stored; a
// value of the same fields that is one is stored.  The builds name a date,
// an offset or a year that a profile file holds and that cannot be read,
// a date range that rejects every entry and a log source that names no
// file.  The pages' smaller faults: a profile name shown escaped twice, a
// rename refusal that speaks of a command line, a page that asks for Save
// and has no Save button.
//
// The forms are submitted as a browser submits them (options_form.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Changes;
using e2e_auth::Page;
using namespace e2e_login;
using namespace e2e_options;

// The message of the error page, unescaped; "" for another page.
std::string ErrorMessage(const std::string &body) {
  return Unescape(ErrorPageMessage(body));
}

// The sample's filters with one more of each kind: a log filter that reads
// the protocol and a parsing filter that sets the operation, two log
// fields no database field is based on.
std::string WithFiltersNamingFields(std::string profile) {
  const std::string filter =
      "  if_a_then_b_else_c protocol \"\" equals value HTTP/0.9 goto_next_filter \"\" \"\" \"\" \"\" "
      "goto_next_filter \"\" \"\" \"\" \"\" collapsed \n";
  const std::string parsing =
      "  do_b \"\" \"\" \"\" \"\" \"\" set_field GET \"\" operation \"\" goto_next_filter \"\" \"\" \"\" "
      "\"\" "
      "collapsed \n";
  const size_t parsingEnd = profile.find("  filter_end", profile.find("log_parsing_filters\n"));
  profile.insert(parsingEnd, parsing);
  const size_t filtersEnd = profile.find("  filter_end", profile.find("log_filters\n"));
  profile.insert(filtersEnd, filter);
  return profile;
}

class EditorRefusalsTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    profile_ = InstallSampleProfile();
    test_files::WriteFile(profile_, WithFiltersNamingFields(Profile()));
    test_files::WriteFile(info + "schedule",
                          "scheduled \"sample\" \"update_database\" * * * 1 10 \"expanded\" \"\" \n");
  }
  std::string Profile() const { return test_files::ReadFile(profile_); }
  // The tab of the profile's options as its button opens it, the entries
  // named expanded.
  Page Tab(CookieJar &jar, const std::string &token, const std::string &category,
           const std::vector<std::string> &expand = {}) {
    Page page = Post(OptionsButton("sample", token), &jar);
    page = Post(Body(TabClick(FormOf(page.body), category)), &jar);
    for (const std::string &button : expand)
      page = Post(Body(FormOf(page.body)) + "&" + Encode(button) + ".x=4&" + Encode(button) + ".y=4", &jar);
    return page;
  }
  e2e_info::RunResult Build() {
    return e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"},
                                {{"LOGANALYSISINFODIR", info}});
  }
  // The profile with one line replaced (the whole line that starts so).
  void SetProfileLine(const std::string &start, const std::string &line) {
    std::string text = Profile();
    const size_t at = text.find("\n" + start);
    ASSERT_NE(at, std::string::npos) << start;
    const size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, line);
    test_files::WriteFile(profile_, text);
  }

  std::string profile_;
};

// One value typed into a tab's form and saved by clicking another tab.
struct Edit {
  const char *name;
  const char *category;              // the tab typed on
  std::vector<std::string> expand;   // the entries expanded first
  std::vector<Field> typed;          // the fields typed, the first the one judged
  std::vector<std::string> refusal;  // what the message names; empty: stored
};

// Each value that would empty a report, read as a wrong number or make a
// build read every file of the program's folder, and beside each a value of
// the same field that is stored.
const Edit kEdits[] = {
    // A log field's name is what its database field, filters and parsing
    // filters find it by.
    {"a log field a database field is based on, renamed",
     "logfield",
     {"expand this log field (5)"},
     {{"treevar_logfield_name_5", "abc"}},
     {"log field \"page\"", "\"abc\"", "database field"}},
    {"a log field renamed to another's name",
     "logfield",
     {"expand this log field (5)"},
     {{"treevar_logfield_name_5", "hostname"}},
     {"log field \"page\"", "\"hostname\"", "another log field"}},
    {"a log field's name emptied",
     "logfield",
     {"expand this log field (5)"},
     {{"treevar_logfield_name_5", ""}},
     {"log field \"page\"", "empty name"}},
    {"a log field a log filter reads, renamed",
     "logfield",
     {"expand this log field (6)"},
     {{"treevar_logfield_name_6", "version"}},
     {"log field \"protocol\"", "\"version\"", "log filter"}},
    {"a log field a parsing filter sets, renamed",
     "logfield",
     {"expand this log field (4)"},
     {{"treevar_logfield_name_4", "method"}},
     {"log field \"operation\"", "\"method\"", "parsing filter"}},
    {"a log field nothing uses, renamed",
     "logfield",
     {"expand this log field (1)"},
     {{"treevar_logfield_name_1", "virtual host"}},
     {}},
    // A log source that names nothing.
    {"a log source's file emptied",
     "logsource",
     {},
     {{"treevar_logsource_pathname_0", ""}},
     {"log source 1", "names no file"}},
    {"a log source's file made blanks",
     "logsource",
     {},
     {{"treevar_logsource_pathname_0", "   "}},
     {"log source 1", "names no file"}},
    // Numbers typed as text.
    {"a date offset of letters", "filter", {}, {{"do", "abc"}}, {"date_offset", "\"abc\""}},
    {"a date offset of 20 digits",
     "filter",
     {},
     {{"do", "99999999999999999999"}},
     {"date_offset", "\"99999999999999999999\""}},
    {"a date offset beyond a day", "filter", {}, {{"do", "25"}}, {"date_offset", "\"25\""}},
    {"a date offset below a day", "filter", {}, {{"do", "-24.5"}}, {"date_offset", "\"-24.5\""}},
    {"a date offset in exponent form", "filter", {}, {{"do", "1e1"}}, {"date_offset", "\"1e1\""}},
    {"a date offset left empty", "filter", {}, {{"do", ""}}, {"date_offset", "\"\""}},
    {"a date offset with a fraction", "filter", {}, {{"do", "-5.5"}}, {}},
    {"a default log year of letters",
     "logformat",
     {},
     {{"dldy", "abc"}},
     {"default_log_date_year", "\"abc\""}},
    {"a default log year of two digits",
     "logformat",
     {},
     {{"dldy", "26"}},
     {"default_log_date_year", "\"26\""}},
    {"a default log year", "logformat", {}, {{"dldy", "2024"}}, {}},
    {"an expiry age of letters", "database", {}, {{"edd", "abc"}}, {"expire_database_data", "\"abc\""}},
    {"a negative expiry age", "database", {}, {{"edd", "-5"}}, {"expire_database_data", "\"-5\""}},
    {"an expiry age with a fraction", "database", {}, {{"edd", "1.5"}}, {"expire_database_data", "\"1.5\""}},
    {"an expiry age in days", "database", {}, {{"edd", "30"}}, {}},
    {"an expiry date", "database", {}, {{"edd", "01/Jan/2025 00:00:00"}}, {}},
    {"an age of a log filter in letters",
     "filter",
     {"expand this log filter (2)"},
     {{"treevar_logfilter_rightExpressionValue_2", "abc"},
      {"treevar_logfilter_expressionOperator_2", "is older than (days)"}},
     {"\"Value 2\" of the log filter number 3", "days", "\"abc\""}},
    {"a negative age of a log filter",
     "filter",
     {"expand this log filter (2)"},
     {{"treevar_logfilter_rightExpressionValue_2", "-5"},
      {"treevar_logfilter_expressionOperator_2", "is older than (days)"}},
     {"\"Value 2\" of the log filter number 3", "days", "\"-5\""}},
    {"a server response compared with letters",
     "filter",
     {"expand this log filter (2)"},
     {{"treevar_logfilter_rightExpressionValue_2", "4O4"},
      {"treevar_logfilter_leftExpressionType_2", "server response"},
      {"treevar_logfilter_expressionOperator_2", "equals"}},
     {"\"Value 2\" of the log filter number 3", "whole number", "\"4O4\""}},
    {"a server response compared with a number",
     "filter",
     {"expand this log filter (2)"},
     {{"treevar_logfilter_rightExpressionValue_2", "404"},
      {"treevar_logfilter_leftExpressionType_2", "server response"},
      {"treevar_logfilter_expressionOperator_2", "equals"}},
     {}},
    {"an age of a log filter",
     "filter",
     {"expand this log filter (2)"},
     {{"treevar_logfilter_rightExpressionValue_2", "30"},
      {"treevar_logfilter_expressionOperator_2", "is older than (days)"}},
     {}},
    // Views are chosen and linked by their names.
    {"a view's name emptied",
     "statsviews",
     {"expand this view (1)"},
     {{"treevar_view_name_1", ""}},
     {"view \"", "empty name"}},
    {"a view renamed to another's name",
     "statsviews",
     {"expand this view (1)"},
     {{"treevar_view_name_1", "Calendar"}},
     {"\"Calendar\"", "another view"}},
    {"a view renamed", "statsviews", {"expand this view (1)"}, {{"treevar_view_name_1", "Summary page"}}, {}},
};

// Each edit saved by another tab: a refusal is shown on the tab typed on,
// in the page's own form, naming the field and the text, with the text
// still in its field; no file changes.  A value that is one is stored.
TEST_F(EditorRefusalsTest, AValueThatWouldBreakTheProfileIsRefusedOnItsTabAndAGoodOneIsStored) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // Each tab as drawn once: a refused save changes nothing, and a stored
  // value is a field of the form the next save sends again.
  std::map<std::string, Page> tabs;
  for (const Edit &edit : kEdits) {
    SCOPED_TRACE(edit.name);
    std::string key = edit.category;
    for (const std::string &button : edit.expand) key += "|" + button;
    if (!tabs.count(key)) tabs[key] = Tab(admin, token, edit.category, edit.expand);
    const Page &page = tabs[key];
    Form form = FormOf(page.body);
    ASSERT_NE(ValueOf(form, "ac"), "(none)") << page.body.substr(0, 3000);
    const std::string profile = Profile();
    const auto before = Listing();
    for (const Field &field : edit.typed) form = With(form, field.name, field.value);
    Page saved = Post(Body(TabClick(form, "statsmisc")), &admin);
    EXPECT_EQ(ErrorMessage(saved.body), "") << saved.body.substr(0, 3000);
    const std::vector<std::string> refusals = RefusalsOnTab(saved.body);
    const Field &judged = edit.typed.front();
    EXPECT_EQ(saved.statusLine, edit.refusal.empty() ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request");
    if (edit.refusal.empty()) {
      EXPECT_TRUE(refusals.empty()) << refusals.front();
      EXPECT_EQ(ValueOf(FormOf(saved.body), "ac"), "statsmisc");
      EXPECT_NE(Profile(), profile) << "the value is stored";
      continue;
    }
    EXPECT_EQ(refusals.size(), 1u) << ::testing::PrintToString(refusals);
    if (refusals.empty()) continue;
    for (const std::string &part : edit.refusal) EXPECT_TRUE(Has(refusals[0], part)) << refusals[0];
    EXPECT_TRUE(Has(refusals[0], judged.value.empty() ? "\"" : "\"" + judged.value)) << refusals[0];
    const Form shown = FormOf(saved.body);
    EXPECT_EQ(ValueOf(shown, "ac"), edit.category) << "the tab typed on";
    // (a field the tab does not draw is sent by hand)
    if (ValueOf(FormOf(page.body), judged.name) != "(none)") {
      EXPECT_EQ(ValueOf(shown, judged.name), judged.value) << "the text typed";
    }
    EXPECT_EQ(Profile(), profile);
    EXPECT_EQ(Changes(before, Listing()), "");
  }
}

// A refused tab keeps every value typed on it, good and bad, and saves
// nothing of it; corrected, it saves them all.
TEST_F(EditorRefusalsTest, ARefusedTabKeepsEveryValueTypedOnIt) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page page = Tab(admin, token, "filter", {"expand this log filter (2)"});
  const std::string profile = Profile();
  const std::vector<Field> typed = {{"do", "1 day"},
                                    {"rea", "2027-01-01"},
                                    {"reb", "01/Jan/2001 00:00:00"},
                                    {"treevar_logfilter_rightExpressionValue_2", "www.example.net/"}};
  Form form = FormOf(page.body);
  for (const Field &field : typed) form = With(form, field.name, field.value);
  Page refused = Post(Body(TabClick(form, "statsviews")), &admin);
  const std::vector<std::string> refusals = RefusalsOnTab(refused.body);
  ASSERT_EQ(refusals.size(), 2u) << refused.body.substr(0, 4000);
  EXPECT_TRUE(Has(refusals[0] + refusals[1], "date_offset")) << refusals[0];
  EXPECT_TRUE(Has(refusals[0] + refusals[1], "\"1 day\"")) << refusals[0];
  EXPECT_TRUE(Has(refusals[0] + refusals[1], "reject_entries_after")) << refusals[1];
  EXPECT_TRUE(Has(refusals[0] + refusals[1], "\"2027-01-01\"")) << refusals[1];
  Form shown = FormOf(refused.body);
  EXPECT_EQ(ValueOf(shown, "ac"), "filter");
  for (const Field &field : typed) EXPECT_EQ(ValueOf(shown, field.name), field.value) << field.name;
  EXPECT_EQ(Profile(), profile);
  // The same page again, the two corrected.
  Page saved =
      Post(Body(TabClick(With(With(shown, "do", "1"), "rea", "31/Dec/2099 00:00:00"), "statsviews")), &admin);
  EXPECT_TRUE(RefusalsOnTab(saved.body).empty()) << saved.body.substr(0, 3000);
  EXPECT_EQ(ValueOf(FormOf(saved.body), "ac"), "statsviews");
  for (const char *line : {"\ndate_offset 1 \n", "\nreject_entries_after \"31/Dec/2099 00:00:00\" \n",
                           "\nreject_entries_before \"01/Jan/2001 00:00:00\" \n", "www.example.net/"})
    EXPECT_TRUE(Has(Profile(), line)) << line;
}

// The preferences and the default profile are the same page: a refusal is
// shown on their tab too, and DefaultConfig stays as it was.
TEST_F(EditorRefusalsTest, ThePreferencesAndTheDefaultProfileShowARefusalOnTheirTab) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  struct Case {
    const char *menu, *field, *typed, *tab, *named;
  } cases[] = {
      {"modifyprefs", "wsp", "80x", "global_server", "web_server_port"},
      {"modifydefaultconfig", "do", "abc", "filter", "date_offset"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.menu);
    Page page = Post(std::string("cgionly_adminmenuoption=") + c.menu + "&cgionly_formtoken=" + token, &admin);
    page = Post(Body(TabClick(FormOf(page.body), c.tab)), &admin);
    ASSERT_NE(ValueOf(FormOf(page.body), c.field), "(none)") << page.body.substr(0, 3000);
    const auto before = Listing();
    Page refused = Post(Body(TabClick(With(FormOf(page.body), c.field, c.typed), "global_misc")), &admin);
    const std::vector<std::string> refusals = RefusalsOnTab(refused.body);
    ASSERT_EQ(refusals.size(), 1u) << refused.body.substr(0, 3000);
    EXPECT_TRUE(Has(refusals[0], c.named)) << refusals[0];
    EXPECT_TRUE(Has(refusals[0], std::string("\"") + c.typed + "\"")) << refusals[0];
    EXPECT_EQ(ValueOf(FormOf(refused.body), "ac"), c.tab);
    EXPECT_EQ(ValueOf(FormOf(refused.body), c.field), c.typed);
    EXPECT_EQ(Changes(before, Listing()), "");
  }
}

// What a profile file holds is read as written: a date, an offset or a
// year that cannot be read stops both builds, which name the option and
// its text; a date that rejects every entry is named too.  Meanwhile the
// options open and every tab that does not show the value saves.
TEST_F(EditorRefusalsTest, ABuildNamesADateOffsetOrYearOfTheProfileThatItCannotUse) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  struct Case {
    const char *start, *line;
    std::vector<std::string> named;
  } cases[] = {
      {"reject_entries_after ",
       "reject_entries_after \"2027-01-01\"",
       {"reject_entries_after", "2027-01-01"}},
      {"reject_entries_before ",
       "reject_entries_before \"yesterday\"",
       {"reject_entries_before", "yesterday"}},
      {"date_offset ", "date_offset 99999999999999999999", {"date_offset", "99999999999999999999"}},
      {"date_offset ", "date_offset abc", {"date_offset", "abc"}},
      {"default_log_date_year ", "default_log_date_year abc", {"default_log_date_year", "abc"}},
      {"reject_entries_after ",
       "reject_entries_after \"01/Jan/2001 00:00:00\"",
       {"reject_entries_after", "01/Jan/2001 00:00:00", "rejected them by their dates"}},
      {"reject_entries_before ",
       "reject_entries_before \"01/Jan/2099 00:00:00\"",
       {"reject_entries_before", "01/Jan/2099 00:00:00", "rejected them by their dates"}},
  };
  const std::string original = Profile();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    test_files::WriteFile(profile_, original);
    SetProfileLine(c.start, c.line);
    e2e_info::RunResult build = Build();
    EXPECT_EQ(build.status, 1) << build.output;
    for (const std::string &part : c.named) EXPECT_TRUE(Has(build.output, part)) << build.output;
    EXPECT_FALSE(Has(build.output, "Check that this log format")) << build.output;
    // The same from the configuration page's build button.
    Page web = FollowProgress(Post("rfcf=sample&cgionly_configmenuoption=rebuilddb&cgionly_scriptsubmit=true&"
                                   "cgionly_formtoken=" +
                                       token,
                                   &admin),
                              &admin);
    const std::string message = ErrorMessage(web.body);
    for (const std::string &part : c.named) EXPECT_TRUE(Has(message, part)) << web.body.substr(0, 3000);
    // A tab that does not show the value is saved.
    const std::string before = Profile();
    Page saved = Post(
        Body(TabClick(With(FormOf(Tab(admin, token, "statsmisc").body), "st", "1801"), "header")), &admin);
    EXPECT_TRUE(RefusalsOnTab(saved.body).empty()) << saved.body.substr(0, 3000);
    EXPECT_TRUE(Has(Profile(), c.named[1])) << "the value stays as written";
    EXPECT_NE(Profile(), before);
  }
}

// A profile whose log source names no file, or that has none, is told so
// by the build, which reads nothing (before, the program's own folder).
TEST_F(EditorRefusalsTest, ABuildWithALogSourceThatNamesNoFileSaysSo) {
  struct Case {
    const char *line, *message;
  } cases[] = {
      {"lsu \",expanded\"", "names no file"},
      {"lsu \"   \"", "names no file"},
      {"lsu \"``\"", "names no command"},
      {"lsu \"\"", "names no file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    SetProfileLine("lsu ", c.line);
    e2e_info::RunResult build = Build();
    EXPECT_EQ(build.status, 1) << build.output;
    EXPECT_TRUE(Has(build.output, c.message)) << build.output;
    EXPECT_FALSE(Has(build.output, "Line ")) << build.output;
    EXPECT_FALSE(std::filesystem::exists(info + "Databases/sample/config"));
  }
}

// "Created profile A&B" is shown with its name escaped once: the last
// operation's record holds the name as it is.
TEST_F(EditorRefusalsTest, TheLastOperationShowsAProfileNameEscapedOnce) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page asked = Post(
      "rfcf=sample&i=configpage&ip=configpage&cgionly_scriptsubmit=true&cgionly_configmenuoption=saveas"
      "&cgionly_formtoken=" +
          token,
      &admin);
  ASSERT_TRUE(Has(asked.body, "name=cn ")) << asked.body.substr(0, 3000);
  Page saved =
      Post(Body(With(With(FormOf(asked.body, "mainform"), "cn", "A&B <x>"), "save", "Save")), &admin);
  EXPECT_TRUE(Has(saved.body, "Created profile A&amp;B &lt;x&gt;</td>")) << saved.body.substr(0, 4000);
  EXPECT_FALSE(Has(saved.body, "&amp;amp;")) << saved.body.substr(0, 4000);
  EXPECT_FALSE(Has(saved.body, "&amp;lt;")) << saved.body.substr(0, 4000);
  const std::string record = test_files::ReadFile(info + "Databases/A&B <x>/lastoperation");
  EXPECT_TRUE(Has(record, "Created profile A&B <x>")) << record;
}

// A rename refused for its new name says what is wrong with the name, not
// that it came from a command line.
TEST_F(EditorRefusalsTest, ARefusedRenameNamesTheRuleOfProfileNames) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const auto before = Listing();
  for (const char *name : {"a%2Fb", "..%2Fx", "a%5Cb"}) {
    SCOPED_TRACE(name);
    Page refused = Post(std::string("cgionly_renameconfig=Rename&rfcf=sample&cgionly_renameconfigto=") +
                            name + "&cgionly_formtoken=" + token,
                        &admin);
    const std::string message = ErrorMessage(refused.body);
    EXPECT_TRUE(Has(message, "A profile name cannot contain the character")) << refused.body.substr(0, 3000);
    EXPECT_FALSE(Has(message, "command line")) << message;
  }
  EXPECT_EQ(Changes(before, Listing()), "");
}

// The scheduler asks for Save to keep a change, and has the button: Save
// stores the entry's fields as typed.
TEST_F(EditorRefusalsTest, TheSchedulerHasTheSaveButtonItsNoteNames) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page page = Post("cgionly_adminmenuoption=scheduling&cgionly_formtoken=" + token, &admin);
  ASSERT_TRUE(Has(page.body, "Click Save to keep your changes.")) << page.body.substr(0, 3000);
  ASSERT_TRUE(Has(page.body, "<input type=\"submit\" name=\"cgionly_schedsave\" value=\"Save\">"))
      << page.body.substr(0, 3000);
  std::string named = page.body;
  named.insert(named.find("<form method=\"POST\"") + 5, " name=\"scheduleForm\"");
  const Form form = With(With(FormOf(named, "scheduleForm"), "treevar_scheduledaction_hour_0", "04"),
                         "cgionly_schedsave", "Save");
  Page saved = Post(Body(form), &admin);
  EXPECT_TRUE(Has(saved.body, "name=\"cgionly_schedsave\"")) << saved.body.substr(0, 3000);
  EXPECT_EQ(test_files::ReadFile(info + "schedule"),
            "scheduled \"sample\" \"update_database\" * * * 4 10 \"expanded\" \"\" \n");
}

}  // namespace
