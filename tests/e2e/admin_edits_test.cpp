// The administration pages over HTTP against the real built-in server on
// 127.0.0.1, logged in as the administrator with a session cookie and the
// session's form token, on the bundled sample profile: a database field
// based on another log field keeps it over every later save, and two fields
// of one name are refused; every control that submits a form names the form
// it is in, on every drawing of every page, and a log source's type changed
// after a save is stored; the viewers' menu asks a visitor to log in before
// it begins; titles show a profile's name escaped once; each pie-chart slice
// colour row names its slice; a bad value is refused on its tab naming the
// option and the text typed, and the profile stays as it was; the database information
// page's direct link opens a profile whatever its name holds.
//
// The forms are submitted as a browser submits them (options_form.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "build_profile.h"
#include "expiry_profile.h"
#include "info_dir_fixture.h"
#include "options/option_catalogue_table.h"
#include "options_form.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Changes;
using e2e_auth::Page;
using namespace e2e_login;
using namespace e2e_options;

// A view, so that the statistics of a copy of "exp" can be shown.
const std::string kOverview = e2e_statistics::ViewInfo(e2e_statistics::OneSubviewView(
    "Overview", "overview", "inherit", "entries", "ViewSidebar,ViewMenu", 100, 100));

// The names of the profile's database fields, in order.
std::vector<std::string> DatabaseFieldNames(const std::string &profile) {
  std::vector<std::string> names;
  bool inside = false;
  for (const std::string &line : test_files::Lines(profile)) {
    if (line == "database_field_info") {
      inside = true;
    } else if (inside && line == "  field_end") {
      break;
    } else if (inside && line.rfind("  \"", 0) == 0) {
      names.push_back(line.substr(3, line.find('"', 3) - 3));
    }
  }
  return names;
}

// The number of the database field called name among names (the size of
// names when there is none).
long FieldNumber(const std::vector<std::string> &names, const std::string &name) {
  return static_cast<long>(std::find(names.begin(), names.end(), name) - names.begin());
}

// The text of the option selected in the select called name.
std::string SelectedText(const std::string &body, const std::string &name) {
  const std::string::size_type at = body.find("<select name=\"" + name + "\"");
  if (at == std::string::npos) return "(no menu)";
  const std::string menu = body.substr(at, body.find("</select>", at) - at);
  std::smatch m;
  if (!std::regex_search(menu, m, std::regex("<option selected>([^<]*)</option>"))) return "(none selected)";
  return Unescape(m[1].str());
}

// The message of a refused save, unescaped: the refusals shown on the
// options page's tab, one a line, else (a value the form itself could not
// carry) the error page's; "" for a page that refuses nothing.
std::string RefusalMessage(const std::string &body) {
  std::string joined;
  for (const std::string &refusal : RefusalsOnTab(body)) joined += (joined.empty() ? "" : "\n") + refusal;
  return joined.empty() ? Unescape(ErrorPageMessage(body)) : joined;
}

// What in the page submits a form by script without naming the form it is
// in: a control whose handler submits through anything but this.form, and
// a script reference to a form that the page does not have.
std::string ControlsNotSubmittingTheirForm(const std::string &body) {
  std::set<std::string> forms;
  const std::regex form("<form\\b[^>]*\\bname=\"([^\"]+)\"");
  for (std::sregex_iterator m(body.begin(), body.end(), form), end; m != end; ++m) forms.insert((*m)[1]);
  std::string faults;
  const std::regex handler("<(input|select|textarea)\\b[^>]*\\bon[A-Za-z]+=\"([^\"]*submit\\(\\)[^\"]*)\"");
  for (std::sregex_iterator m(body.begin(), body.end(), handler), end; m != end; ++m) {
    const std::string code = (*m)[2];
    if (std::regex_replace(code, std::regex("this\\.form\\.submit\\(\\)"), "").find("submit()") !=
        std::string::npos)
      faults += "a control submits another form: " + code + "\n";
  }
  const std::regex named("document\\.([A-Za-z_][A-Za-z0-9_]*)\\.");
  const std::set<std::string> members = {"location", "forms", "body", "images", "links", "documentElement"};
  for (std::sregex_iterator m(body.begin(), body.end(), named), end; m != end; ++m)
    if (!members.count((*m)[1]) && !forms.count((*m)[1]))
      faults += "the script names the form " + (*m)[1].str() + ", which the page does not have\n";
  return faults;
}

class AdminEditsTest : public AuthServerTest {
 protected:
  void BeforeStart() override { profile_ = InstallSampleProfile(); }

  // The profile's options page as the configuration page's button opens it.
  Page OpenOptions(CookieJar &jar, const std::string &token) {
    return Post(OptionsButton("sample", token), &jar);
  }
  // The page of category, reached by its tab from the page of form (which
  // saves that page).
  Page Category(CookieJar &jar, const Form &form, const std::string &category) {
    return Post(Body(TabClick(form, category)), &jar);
  }
  std::string Profile() const { return test_files::ReadFile(profile_); }

  std::string profile_;
};

// A database field's log field is its name: changed on the page, it stays
// changed however often the page is saved afterwards, and the menu shows it.
TEST_F(AdminEditsTest, ADatabaseFieldBasedOnAnotherLogFieldKeepsItOverEverySave) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const std::vector<std::string> names = DatabaseFieldNames(Profile());
  const long edited = FieldNumber(names, "screen depth");
  Page page = Category(admin, FormOf(OpenOptions(admin, token).body), "database_fields");
  const std::string expand = Encode("expand this database field (" + std::to_string(edited) + ")");
  page = Post(Body(FormOf(page.body)) + "&" + expand + ".x=4&" + expand + ".y=4", &admin);
  const std::string menu = "treevar_dbfield_name_" + std::to_string(edited);
  ASSERT_EQ(SelectedText(page.body, menu), "screen depth") << page.body.substr(0, 3000);

  std::vector<std::string> expected = names;
  expected[edited] = "server domain";
  struct Save {
    const char *name;
    const char *tab;  // null: the back button
  } saves[] = {
      {"the change saved by its tab", "database_fields"},
      {"saved again by the tab", "database_fields"},
      {"saved by another tab", "xrefs"},
      {"saved back on the database fields' tab", "database_fields"},
      {"saved by the back button", nullptr},
  };
  Form form = With(FormOf(page.body), menu, "server domain");
  for (const Save &save : saves) {
    SCOPED_TRACE(save.name);
    page = Post(save.tab ? Body(TabClick(form, save.tab)) : Body(With(form, "cgionly_configpage", "Back")),
                &admin);
    EXPECT_EQ(DatabaseFieldNames(Profile()), expected) << page.body.substr(0, 3000);
    if (Has(page.body, "name=\"ac\" value=\"database_fields\"")) {
      EXPECT_EQ(SelectedText(page.body, menu), "server domain");
    }
    form = FormOf(page.body);
  }
  // Read back on a fresh drawing of the page.
  page = Category(admin, FormOf(OpenOptions(admin, token).body), "database_fields");
  EXPECT_EQ(SelectedText(page.body, menu), "server domain") << page.body.substr(0, 3000);
}

TEST_F(AdminEditsTest, TwoDatabaseFieldsOfOneNameAreRefusedWithAMessage) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // Two neighbouring fields: the screen's dimensions and its depth.
  const long first = FieldNumber(DatabaseFieldNames(Profile()), "screen dimensions");
  const std::string dimensions = "treevar_dbfield_name_" + std::to_string(first);
  const std::string depth = "treevar_dbfield_name_" + std::to_string(first + 1);
  Page page = Category(admin, FormOf(OpenOptions(admin, token).body), "database_fields");
  for (long entry : {first, first + 1}) {
    const std::string expand = Encode("expand this database field (" + std::to_string(entry) + ")");
    page = Post(Body(FormOf(page.body)) + "&" + expand + ".x=4&" + expand + ".y=4", &admin);
  }
  const Form drawn = FormOf(page.body);
  ASSERT_EQ(ValueOf(drawn, dimensions), "screen dimensions") << page.body.substr(0, 3000);
  ASSERT_EQ(ValueOf(drawn, depth), "screen depth") << page.body.substr(0, 3000);
  struct Case {
    const char *name;
    std::vector<Field> changes;
    const char *field;  // the name the message gives
  } cases[] = {
      {"based on a log field that another field has", {{depth, "hostname"}}, "hostname"},
      {"two fields changed to one new log field",
       {{dimensions, "server domain"}, {depth, "server domain"}},
       "server domain"},
      {"with a button pressed as well",
       {{depth, "page"}, {Encode("lower this database field (2)") + ".x", "3"}},
       "page"},
  };
  const auto before = Listing();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Form form = drawn;
    for (const Field &change : c.changes) form = With(form, change.name, change.value);
    Page refused = Category(admin, form, "database_fields");
    EXPECT_EQ(RefusalMessage(refused.body), std::string("There are two database fields named \"") + c.field +
                                                "\"; every database field must have a name of its own.")
        << refused.body.substr(0, 3000);
    EXPECT_EQ(Changes(before, Listing()), "");
  }
  // Two fields may trade their log fields in one save.
  Form swapped = With(With(drawn, dimensions, "screen depth"), depth, "screen dimensions");
  Page saved = Category(admin, swapped, "database_fields");
  EXPECT_EQ(RefusalMessage(saved.body), "") << saved.body.substr(0, 3000);
  const std::vector<std::string> names = DatabaseFieldNames(Profile());
  EXPECT_EQ(names.at(first), "screen depth");
  EXPECT_EQ(names.at(first + 1), "screen dimensions");
}

// The options page is drawn by the configuration page's button (the file's
// interview "editoptions") and by every tab after a save (the file's
// interview emptied); the other administration pages and the wizard's
// log-source page have forms of their own names.
TEST_F(AdminEditsTest, EveryControlSubmitsTheFormItIsInOnEveryDrawingOfEveryPage) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page first = OpenOptions(admin, token);
  EXPECT_EQ(ControlsNotSubmittingTheirForm(first.body), "");
  Form form = FormOf(first.body);
  for (int round = 0; round < 2; round++) {
    for (const char *category : kProfileCategories) {
      SCOPED_TRACE(std::string(category) + (round ? ", drawn again" : ""));
      Page page = Category(admin, form, category);
      ASSERT_TRUE(Has(page.body, "name=\"ac\" value=\"" + std::string(category) + "\"")) << page.body;
      EXPECT_EQ(ControlsNotSubmittingTheirForm(page.body), "");
      form = FormOf(page.body);
    }
  }
  struct Case {
    const char *name;
    std::string body;
    const char *field;  // a field that only that page has
  } pages[] = {
      {"the main menu", "cgionly_adminmenuoption=none&cgionly_formtoken=" + token, "cgionly_adminmenuoption"},
      {"the profile list", "cgionly_adminmenuoption=openconfig&cgionly_formtoken=" + token,
       "name=\"configsform\""},
      {"the configuration page", "cgionly_openconfig=Open&rfcf=sample&cgionly_formtoken=" + token,
       "cgionly_configmenuoption"},
      {"the database information page",
       "rfcf=sample&i=configpage&ip=configpage&cgionly_configmenuoption=databaseinfo&cgionly_formtoken=" +
           token,
       "cgionly_scanlogsource"},
      {"the preferences", "cgionly_adminmenuoption=modifyprefs&cgionly_formtoken=" + token, "optionsForm"},
      {"the default profile", "cgionly_adminmenuoption=modifydefaultconfig&cgionly_formtoken=" + token,
       "optionsForm"},
      {"the scheduling page", "cgionly_adminmenuoption=scheduling&cgionly_formtoken=" + token,
       "using_scheduler"},
      {"the wizard's log-source page", "cgionly_adminmenuoption=createconfig&cgionly_formtoken=" + token,
       "treevar_logsource_type_0"},
  };
  for (const Case &c : pages) {
    SCOPED_TRACE(c.name);
    Page page = Post(c.body, &admin);
    ASSERT_TRUE(Has(page.body, c.field)) << page.body.substr(0, 3000);
    EXPECT_EQ(ControlsNotSubmittingTheirForm(page.body), "");
  }
}

// The road of the log-source menu after a save: the type chosen (the menu
// submits the page's form), the command typed, the page saved; the profile
// reads back with the command.
TEST_F(AdminEditsTest, ALogSourceTypeChangedAfterASaveIsStored) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page page = Category(admin, FormOf(OpenOptions(admin, token).body), "logsource");
  page = Category(admin, FormOf(page.body), "logsource");
  ASSERT_EQ(ValueOf(FormOf(page.body), "treevar_logsource_type_0"), "Get log files from local disk");
  EXPECT_TRUE(Has(page.body, "name=\"treevar_logsource_type_0\" onChange=\"this.form.submit();\""));
  // What the menu's script submits: the form as it stands, no tab.
  page = Post(Body(With(FormOf(page.body), "treevar_logsource_type_0", "Get log data from command output")),
              &admin);
  ASSERT_NE(ValueOf(FormOf(page.body), "treevar_logsource_command_0"), "(none)") << page.body.substr(0, 3000);
  page =
      Category(admin, With(FormOf(page.body), "treevar_logsource_command_0", "cat /dev/null"), "logsource");
  // (behind it, as the wizard writes it, whether the source is shown expanded)
  EXPECT_TRUE(Has(Profile(), "\nlsu \"`cat /dev/null`")) << Profile();
  page = Category(admin, FormOf(OpenOptions(admin, token).body), "logsource");
  EXPECT_EQ(ValueOf(FormOf(page.body), "treevar_logsource_command_0"), "cat /dev/null");
}

// "menu" is the viewers' profile list: a visitor who must log in first gets
// the login page alone.
TEST_F(AdminEditsTest, TheViewersMenuIsOnePageForEveryVisitor) {
  CookieJar anonymous, admin;
  AdministratorToken(admin);
  struct Case {
    const char *name, *target;
    CookieJar *jar;
    bool login;  // the login page, else the profile list
  } cases[] = {
      {"a visitor not logged in", "/?menu", &anonymous, true},
      {"the administrator", "/?menu", &admin, false},
      {"a visitor's viewers' list", "/?user", &anonymous, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Page page = Request(c.target, "", c.jar);
    const std::string &body = page.body;
    auto count = [&](const std::string &part) {
      long n = 0;
      for (std::string::size_type at = body.find(part); at != std::string::npos; at = body.find(part, at + 1))
        n++;
      return n;
    };
    EXPECT_EQ(count("<!DOCTYPE"), 1) << body;
    EXPECT_EQ(count("</html>"), 1) << body;
    EXPECT_EQ(IsLoginPage(body), c.login) << body;
    EXPECT_EQ(Has(body, "name=\"configsform\""), !c.login) << body;
    if (!c.login) {
      EXPECT_TRUE(Has(body, "<option>sample\n")) << body;
    }
  }
}

// A profile's name holds "&", "'" and "<": its pages' titles and title bars
// show it escaped once.
TEST_F(AdminEditsTest, TitlesShowAProfileNameEscapedOnce) {
  const std::string name = "Tom & Jerry's <site>";
  const std::string shown = "Tom &amp; Jerry&#39;s &lt;site&gt;";
  std::string text = Profile();
  // Its database in a directory of a plain name.
  test_files::WriteFile(info + "Configs/" + name, "config_name \"" + name + "\"\n" + text +
                                                      "database_directory \"" + info + "Databases/tom/\"\n");
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const std::string open = "rfcf=" + Encode(name) + "&i=configpage&ip=configpage&cgionly_configmenuoption=";
  struct Case {
    const char *name;
    std::string body;
    std::vector<std::string> shows;
  } cases[] = {
      {"the configuration page",
       "cgionly_openconfig=Open&rfcf=" + Encode(name) + "&cgionly_formtoken=" + token,
       {"; Configuration page for " + shown + "</title>",
        "class=\"titlebar\">Configuration: " + shown + "</td>"}},
      {"the options page",
       open + "editoptions&cgionly_formtoken=" + token,
       {"; Configuration options for " + shown + "</title>",
        "class=\"titlebar\">Configuration Options: " + shown + "\n"}},
      {"the database information page",
       open + "databaseinfo&cgionly_formtoken=" + token,
       {"; Database information for " + shown + "</title>",
        "; Database information for " + shown + "</td></tr>",
        "Configuration name:</b></td><td>" + shown + "</td>"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Page page = Post(c.body, &admin);
    for (const std::string &part : c.shows) EXPECT_TRUE(Has(page.body, part)) << part << "\n" << page.body;
    EXPECT_FALSE(Has(page.body, "&amp;amp;")) << page.body;
    EXPECT_FALSE(Has(page.body, "&amp;#39;")) << page.body;
    EXPECT_FALSE(Has(page.body, "&amp;lt;")) << page.body;
    EXPECT_FALSE(Has(page.body, "<site>")) << page.body;
  }
}

TEST_F(AdminEditsTest, EachPieChartSliceColourRowNamesItsSlice) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page page = Category(admin, FormOf(OpenOptions(admin, token).body), "statscolors");
  const std::regex row(
      "<tr><td align=right>([^\n<]*)<a [^\n]*\n\n : </td><td align=\"left\"><input "
      "name=\"pcsc-(\\d+)_1_of_3\"");
  long rows = 0;
  for (std::sregex_iterator m(page.body.begin(), page.body.end(), row), end; m != end; ++m, ++rows) {
    SCOPED_TRACE((*m)[2].str());
    EXPECT_EQ((*m)[1].str(), "Pie chart slice " + (*m)[2].str() + " colour ");
  }
  EXPECT_EQ(rows, 20) << page.body.substr(0, 3000);
}

// The typed value of a byte size, an integer or a text, saved by a tab:
// a value that is not one is refused by a message that names the option
// and the text typed, and no file changes.
TEST_F(AdminEditsTest, ABadValueIsRefusedNamingTheOptionAndTheTextTyped) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const Form entry = FormOf(OpenOptions(admin, token).body);
  const std::string notASize =
      "A size in bytes (a whole number, which may end in k, M or G) expected as parameter number 1 for "
      "database_write_buffer_size in configuration (internal CGI form config); found \"";
  const std::string notAnInteger =
      "Integer value expected as parameter number 1 for date_line_graph_height in configuration (internal "
      "CGI "
      "form config); found \"";
  struct Case {
    const char *category, *field;
    std::string typed, message;
  } cases[] = {
      {"database", "dwbs", "abc", notASize + "abc\" instead."},
      {"database", "dwbs", "", notASize + "\" instead."},
      {"database", "dwbs", "-5", notASize + "-5\" instead."},
      {"database", "dwbs", "1.5k", notASize + "1.5k\" instead."},
      {"database", "dwbs", "10kb", notASize + "10kb\" instead."},
      {"database", "dwbs", "99999999999999999999",
       "Value specified for variable 1 of \"Database write buffer size\" (99999999999999999999) is "
       "greater than maximum legal value (8388608 Gig)"},
      {"database", "dwbs", "8388609 Gig",
       "Value specified for variable 1 of \"Database write buffer size\" (8388609 Gig) is greater "
       "than maximum legal value (8388608 Gig)"},
      {"statssizes", "dlgh", "2147483648",
       "Value specified for variable 1 of \"Date/time line graph height\" (2147483648) is greater than "
       "maximum legal value (1000)"},
      {"statssizes", "dlgh", "99999999999",
       "Value specified for variable 1 of \"Date/time line graph height\" (99999999999) is greater than "
       "maximum legal value (1000)"},
      {"statssizes", "dlgh", "abc", notAnInteger + "abc\" instead."},
      {"statssizes", "dlgh", "12px", notAnInteger + "12px\" instead."},
      {"header", "ph", std::string("before\0after", 12),
       "The value sent for page_header holds a NUL character (shown here as \\0), which no value may hold: "
       "\"before\\0after\".  Nothing was changed."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    Page page = Category(admin, entry, c.category);
    const Form form = FormOf(page.body);
    ASSERT_NE(ValueOf(form, c.field), "(none)") << page.body.substr(0, 3000);
    const auto before = Listing();
    Page refused = Category(admin, With(form, c.field, c.typed), c.category);
    EXPECT_EQ(RefusalMessage(refused.body), c.message) << refused.body.substr(0, 3000);
    EXPECT_EQ(Changes(before, Listing()), "");
  }
}

// Every size text that the shipped files, the writer and the help give is
// stored as that number of bytes and drawn again exactly; a date of the
// date range typed as the help gives it, with or without its time, is
// stored as typed.
TEST_F(AdminEditsTest, EverySizeAndDateTextOfTheHelpIsStoredExactly) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const Form entry = FormOf(OpenOptions(admin, token).body);
  const std::string size = "database_write_buffer_size ";
  struct Case {
    const char *category, *field, *typed;
    std::string line;
    const char *shown;
  } cases[] = {
      {"database", "dwbs", "10M", size + "\"10 Meg\"", "10 Meg"},
      {"database", "dwbs", "3 Meg", size + "\"3 Meg\"", "3 Meg"},
      {"database", "dwbs", "512", size + "512k", "512k"},
      {"database", "dwbs", "64k", size + "64k", "64k"},
      {"database", "dwbs", "1536 bytes", size + "\"1536 bytes\"", "1536 bytes"},
      {"database", "dwbs", "1536b", size + "\"1536 bytes\"", "1536 bytes"},
      {"database", "dwbs", "1 byte", size + "\"1 byte\"", "1 byte"},
      {"database", "dwbs", "2 GB", size + "\"2 Gig\"", "2 Gig"},
      {"database", "dwbs", "5 Mb", size + "\"5 Meg\"", "5 Meg"},
      {"database", "dwbs", " 7G ", size + "\"7 Gig\"", "7 Gig"},
      {"database", "dwbs", "0", size + "\"0 bytes\"", "0 bytes"},
      {"database", "dwbs", "8388608 Gig", size + "\"8388608 Gig\"", "8388608 Gig"},
      {"filter", "rea", "31/Dec/2026 23:59:59", "reject_entries_after \"31/Dec/2026 23:59:59\"",
       "31/Dec/2026 23:59:59"},
      {"filter", "reb", "29/Feb/2024", "reject_entries_before 29/Feb/2024", "29/Feb/2024"},
      {"filter", "reb", "01/Jan/1970 00:00:00", "reject_entries_before \"01/Jan/1970 00:00:00\"",
       "01/Jan/1970 00:00:00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    Page page = Category(admin, entry, c.category);
    ASSERT_NE(ValueOf(FormOf(page.body), c.field), "(none)") << page.body.substr(0, 3000);
    Page saved = Category(admin, With(FormOf(page.body), c.field, c.typed), c.category);
    EXPECT_EQ(RefusalMessage(saved.body), "");
    EXPECT_TRUE(Has(Profile(), "\n" + c.line + " \n")) << Profile();
    EXPECT_EQ(ValueOf(FormOf(saved.body), c.field), c.shown);
  }
}

// The direct link of the database information page opens the profile's
// statistics, whatever characters its name holds.
TEST_F(AdminEditsTest, TheDatabaseInformationLinkOpensEveryProfileName) {
  const std::string database = dir.File("exp-db");
  e2e_expiry::BuildExpiryProfile(info, dir.File("exp.log"), database);
  const std::string exp = test_files::ReadFile(info + "Configs/exp");
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  for (const std::string name :
       {"plain", "Tom \"T\" Jerry", "a & b", "100% sure", "a+b", "x#y", "it's", "&034quote"}) {
    SCOPED_TRACE(name);
    std::string quoted;
    for (char c : name)
      quoted += c == '"' ? std::string("%22") : c == '%' ? std::string("%25") : std::string(1, c);
    std::string text = exp;
    text.replace(text.find("config_name \"exp\""), 17, "config_name \"" + quoted + "\"");
    test_files::WriteFile(info + "Configs/" + name, text + kOverview);
    Page page = Post("rfcf=" + Encode(name) +
                         "&i=configpage&ip=configpage&cgionly_configmenuoption="
                         "databaseinfo&cgionly_formtoken=" +
                         token,
                     &admin);
    std::smatch m;
    const std::regex link("Direct URL to view statistics:</b></td><td><a href=\"http://[^/\"]+(/[^\"]*)\">");
    ASSERT_TRUE(std::regex_search(page.body, m, link)) << page.body.substr(0, 3000);
    const std::string target = Unescape(m[1].str());
    EXPECT_EQ(target.find_first_of(" \"<>"), std::string::npos) << target;
    Page statistics = Request(target, "", &admin);
    EXPECT_EQ(ErrorPageMessage(statistics.body), "") << target;
    // The overview of the profile's 30 page views.
    EXPECT_TRUE(std::regex_search(statistics.body, std::regex("Total page views:(<[^>]*>|\\s)*30<")))
        << statistics.body.substr(0, 3000);
  }
}

// The direct link of a profile whose database has never been built names the
// profile as it is called: followed, its page names it whole.
TEST_F(AdminEditsTest, TheDatabaseInformationLinkNamesAnUnbuiltProfileWhole) {
  const std::string name = "Tom & Jerry's site";
  test_files::WriteFile(info + "Configs/" + name, "config_name \"" + name + "\"\n" + Profile() +
                                                      "database_directory \"" + info + "Databases/tom/\"\n");
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page page =
      Post("rfcf=" + Encode(name) +
               "&i=configpage&ip=configpage&cgionly_configmenuoption=databaseinfo&cgionly_formtoken=" + token,
           &admin);
  std::smatch m;
  const std::regex link(
      "Direct URL to view statistics:</b></td><td><a href=\"http://[^/\"]+(/[^\"]*)\">([^<]*)</a>");
  ASSERT_TRUE(std::regex_search(page.body, m, link)) << page.body.substr(0, 3000);
  const std::string target = Unescape(m[1].str());
  EXPECT_EQ(target.find_first_of(" \"<>&'"), std::string::npos) << target;
  Page statistics = Request(target, "", &admin);
  EXPECT_EQ(Unescape(ErrorPageMessage(statistics.body)),
            "The statistics of the profile \"" + name +
                "\" cannot be shown yet: its database has not been built.  The administrator builds it with "
                "Rebuild Database on the profile's page.")
      << statistics.body.substr(0, 3000);
}

// The confirmations of erasing a database, of saving a profile under
// another name and of deleting a profile name their temporary configuration
// as every other page's form does: by its place in the information
// directory.
TEST_F(AdminEditsTest, TheConfirmationFormsNameTheirTemporaryConfigurationRelatively) {
  e2e_info::RunResult build = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"},
                                                   {{"LOGANALYSISINFODIR", info}});
  ASSERT_EQ(build.status, 0) << build.output;
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  struct Case {
    const char *name;
    std::string body;
    const char *shows;
  } cases[] = {
      {"erasing the database",
       "rfcf=sample&cgionly_configmenuoption=rebuilddb&cgionly_scriptsubmit=true&cgionly_formtoken=" + token,
       "Are you sure you want to destroy all data in the database?"},
      {"saving under another name",
       "rfcf=sample&i=configpage&ip=configpage&cgionly_configmenuoption=saveas&cgionly_formtoken=" + token,
       "<input name=cn "},
      {"deleting the profile", "i=deleteconfig&ip=start&iso=sample&cgionly_formtoken=" + token,
       "The profile sample will be deleted"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Page page = Post(c.body, &admin);
    ASSERT_TRUE(Has(page.body, c.shows)) << page.body.substr(0, 3000);
    const std::string reference = ValueOf(FormOf(page.body, "mainform"), "rfcf");
    EXPECT_EQ(reference.rfind("TempConfigs/", 0), 0u) << reference;
    EXPECT_TRUE(std::filesystem::exists(info + reference)) << reference;
  }
}

// The label the options page gives an option, from the dictionary.
std::string OptionLabel(const std::string &shortcut) {
  static const std::string options =
      test_files::ReadFile(std::string(QUARVEL_SOURCE_DIR) + "/data/languages/English-Options");
  const std::string key = "\nOPTION_LABEL_" + shortcut + " \"";
  const size_t at = options.find(key);
  if (at == std::string::npos) return "(no label)";
  const size_t from = at + key.size();
  return options.substr(from, options.find('"', from) - from);
}

// What a browser's user may type where a value is wanted that is not one,
// and HTML or a quote besides.
const char *const kHostile[] = {"<script>alert(1)</script>", "1\" onmouseover=\"alert(1)"};

// Whether a refusal's message repeats the text typed.
bool Repeats(const std::string &message, const std::string &text) {
  return Has(message, text.empty() ? std::string("\"\"") : text);
}

// The bad texts for one parameter in the catalogue's notation: below its
// least value, above its greatest, beyond 32 bits, no number, empty and
// hostile.
std::vector<std::string> BadValues(const std::string &notation) {
  std::vector<std::string> bad;
  if (notation.rfind("integer", 0) == 0) {
    std::smatch m;
    const std::string bounds = notation.substr(0, notation.find(" ="));
    if (std::regex_match(bounds, m, std::regex("integer (-?\\d+)\\.\\.(\\d*)"))) {
      bad.push_back(std::to_string(std::stol(m[1]) - 1));
      if (m[2].length()) bad.push_back(std::to_string(std::stol(m[2]) + 1));
    }
    for (const char *text : {"99999999999", "abc", "12px", "1.5", ""}) bad.push_back(text);
  } else if (notation.rfind("bytes", 0) == 0) {
    for (const char *text : {"-5", "99999999999999999999", "8388609 Gig", "abc", "10kb", ""})
      bad.push_back(text);
  } else if (notation == "date") {
    for (const char *text : {"2027-01-01", "01/Jan/2027 25:00:00", "32/Jan/2027 00:00:00", "29/Feb/2027",
                             "01/Foo/2027 00:00:00", "-1", "abc", ""})
      bad.push_back(text);
  } else {
    return bad;
  }
  for (const char *text : kHostile) bad.push_back(text);
  return bad;
}

// The catalogue's parameters of an option, one notation each.
std::vector<std::string> Parameters(const char *notation) {
  std::vector<std::string> parameters;
  const std::string all = notation;
  for (size_t at = 0; at <= all.size();) {
    const size_t comma = all.find(", ", at);
    parameters.push_back(all.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 2;
  }
  return parameters;
}

// The profile's options page saved on every tab, then, for every option
// of the catalogue whose parameters are all numbers, sizes or dates, each
// bad text posted on its tab for each parameter: a message naming the
// option and the text, no file of the information directory changed, no
// raw HTML of the text in the page; the profile still builds.
TEST_F(AdminEditsTest, EveryNumberSizeAndDateOptionRefusesEveryBadText) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // Each tab's form as the page draws it after a save.
  std::vector<std::pair<std::string, Form>> tabs;
  Form form = FormOf(OpenOptions(admin, token).body);
  for (const char *category : kProfileCategories) {
    Page page = Category(admin, form, category);
    ASSERT_TRUE(Has(page.body, "name=\"ac\" value=\"" + std::string(category) + "\"")) << page.body;
    form = FormOf(page.body);
    tabs.emplace_back(category, form);
  }
  const auto before = Listing();
  const std::string profile = Profile();
  long options = 0, refusals = 0;
  for (const option_catalogue::CatalogueSection &section : option_catalogue::Sections()) {
    for (const option_catalogue::OptionRow &row : section.rows) {
      const std::vector<std::string> parameters = Parameters(row.parameters);
      bool typed = true;
      for (const std::string &parameter : parameters) typed = typed && !BadValues(parameter).empty();
      if (!typed) continue;
      options++;
      // The fields of the option: its shortcut, or one per parameter
      // (numbered instances name instance 1).
      const bool numbered = row.commandType == 11;
      std::vector<std::string> fields;
      const std::string base = std::string(row.shortcut) + (numbered ? "-1" : "");
      const size_t parts = parameters.size() - (numbered ? 1 : 0);
      for (size_t n = 1; n <= parts; n++)
        fields.push_back(parts == 1 ? base : base + "_" + std::to_string(n) + "_of_" + std::to_string(parts));
      // The tab that draws it, else the first.
      const auto tab = std::find_if(tabs.begin(), tabs.end(),
                                    [&](const auto &t) { return ValueOf(t.second, fields[0]) != "(none)"; });
      const auto &[category, drawn] = tab == tabs.end() ? tabs.front() : *tab;
      for (size_t n = 0; n < fields.size(); n++) {
        const std::string &parameter = parameters[n + (numbered ? 1 : 0)];
        for (const std::string &text : BadValues(parameter)) {
          SCOPED_TRACE(std::string(row.longName) + " " + fields[n] + " \"" + text + "\" on " + category);
          Form sent = drawn;
          for (size_t k = 0; k < fields.size(); k++)
            sent = With(sent, fields[k],
                        k == n                                  ? text
                        : ValueOf(drawn, fields[k]) == "(none)" ? "1"
                                                                : ValueOf(drawn, fields[k]));
          Page refused = Category(admin, sent, category);
          const std::string message = RefusalMessage(refused.body);
          EXPECT_TRUE(Has(message, row.longName) || Has(message, OptionLabel(row.shortcut)))
              << message << "\n"
              << refused.body.substr(0, 2000);
          EXPECT_TRUE(Repeats(message, text)) << message;
          EXPECT_FALSE(Has(refused.body, "<script>")) << refused.body.substr(0, 2000);
          EXPECT_EQ(Changes(before, Listing()), "");
          refusals++;
        }
      }
    }
  }
  EXPECT_GT(options, 60);
  EXPECT_EQ(Profile(), profile);
  std::cout << options << " options, " << refusals << " refusals\n";
  e2e_info::RunResult build = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"},
                                                   {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(build.status, 0) << build.output;
}

// Every number and pattern field of the list editors, expanded on its tab:
// each bad text saved by the tab is refused by a message that names the
// field, the entry and the text, no file changes, and the profile still
// builds.
TEST_F(AdminEditsTest, EveryNumberAndPatternOfTheListEditorsRefusesEveryBadText) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const std::vector<std::string> numbers = {"-3",   "-1",  "2147483648", "99999999999", "abc",
                                            "3abc", "1.5", "",           kHostile[0],   kHostile[1]};
  const std::vector<std::string> patterns = {"([a-", "(", "[z-a]", "a{2,1}", "<b>(</b>", "x\" (y"};
  struct Case {
    const char *category;
    std::vector<std::string> expand;  // the buttons that show the field
    std::vector<Field> set;           // what the entry is given first
    std::string field, label;         // the field and the label a refusal gives it
    const std::vector<std::string> &bad;
  } cases[] = {
      {"logfield",
       {"expand this log field (1)"},
       {},
       "treevar_logfield_index_1",
       "\"Index\" of the log field",
       numbers},
      {"logfield",
       {"expand this log field (1)"},
       {},
       "treevar_logfield_subindex_1",
       "\"Subindex\" of the log field",
       numbers},
      {"database_fields",
       {"expand this database field (1)"},
       {},
       "treevar_dbfield_suppressTop_1",
       "\"Leave out levels above\" of the database field",
       numbers},
      {"database_fields",
       {"expand this database field (1)"},
       {},
       "treevar_dbfield_suppressBottom_1",
       "\"Leave out levels below\" of the database field",
       numbers},
      {"statsviews",
       {"expand this view (1)", "expand this subview (1,0)"},
       {},
       "treevar_view_maxTableRows_1,0",
       "\"Max rows\" of the subview",
       numbers},
      {"statsviews",
       {"expand this view (1)", "expand this subview (1,0)"},
       {},
       "treevar_view_maxTableRowsOffline_1,0",
       "\"Max rows offline\" of the subview",
       numbers},
      {"statsviews",
       {"expand this view (1)", "expand this subview (1,0)"},
       {},
       "treevar_view_maxDepthOffline_1,0",
       "\"Max depth offline\" of the subview",
       numbers},
      {"filter",
       {"expand this log filter (2)"},
       {{"treevar_logfilter_expressionOperator_2", "matches the regular expression"}},
       "treevar_logfilter_rightExpressionValue_2",
       "\"Value 2\" of the log filter number 3 must be a regular expression",
       patterns},
      {"filter",
       {"expand this log filter (2)"},
       {{"treevar_logfilter_thenStatementType_2", "Copy field regexp"}},
       "treevar_logfilter_thenStatementParam1_2",
       "\"Value 1\" of the log filter number 3 must be a regular expression",
       patterns},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.field);
    Page page = Category(admin, FormOf(OpenOptions(admin, token).body), c.category);
    for (const std::string &button : c.expand)
      page = Post(Body(FormOf(page.body)) + "&" + Encode(button) + ".x=4&" + Encode(button) + ".y=4", &admin);
    const Form drawn = FormOf(page.body);
    ASSERT_NE(ValueOf(drawn, c.field), "(none)") << page.body.substr(0, 4000);
    const auto before = Listing();
    const std::string profile = Profile();
    for (const std::string &text : c.bad) {
      SCOPED_TRACE("\"" + text + "\"");
      Form sent = drawn;
      for (const Field &field : c.set) sent = With(sent, field.name, field.value);
      Page refused = Category(admin, With(sent, c.field, text), c.category);
      const std::string message = RefusalMessage(refused.body);
      EXPECT_TRUE(Has(message, c.label)) << message << "\n" << refused.body.substr(0, 3000);
      EXPECT_TRUE(Has(message, "; \"")) << message;
      EXPECT_TRUE(Repeats(message, text)) << message;
      EXPECT_TRUE(Has(message, "Nothing was changed.")) << message;
      EXPECT_FALSE(Has(refused.body, "<script>")) << refused.body.substr(0, 3000);
      EXPECT_EQ(Changes(before, Listing()), "");
    }
    EXPECT_EQ(Profile(), profile);
  }
  e2e_info::RunResult build = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"},
                                                   {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(build.status, 0) << build.output;
}

}  // namespace
