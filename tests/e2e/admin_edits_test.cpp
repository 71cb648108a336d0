// The administration pages over HTTP against the real built-in server on
// 127.0.0.1, logged in as the administrator with a session cookie and the
// session's form token, on the bundled sample profile: a database field
// based on another log field keeps it over every later save, and two fields
// of one name are refused; every control that submits a form names the form
// it is in, on every drawing of every page, and a log source's type changed
// after a save is stored; the viewers' menu asks a visitor to log in before
// it begins; titles show a profile's name escaped once; each pie-chart slice
// colour row names its slice; a bad value is refused naming the option and
// the text typed, and the profile stays as it was; the database information
// page's direct link opens a profile whatever its name holds.
//
// The forms are submitted as a browser submits them (options_form.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "expiry_profile.h"
#include "info_dir_fixture.h"
#include "options_form.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Changes;
using e2e_auth::Page;
using namespace e2e_login;
using namespace e2e_options;

// A view, so that the statistics of a copy of "exp" can be shown.
const char kOverview[] = R"(view_info
  standard
  "Overview"
    inherit
    collapsed
    "Overview" "overview" "inherit" true true entries ViewSidebar,ViewMenu 100 100 0 collapsed 
    subview_end
  view_end
)";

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

// The text of the option selected in the select called name.
std::string SelectedText(const std::string &body, const std::string &name) {
  const std::string::size_type at = body.find("<select name=\"" + name + "\"");
  if (at == std::string::npos) return "(no menu)";
  const std::string menu = body.substr(at, body.find("</select>", at) - at);
  std::smatch m;
  if (!std::regex_search(menu, m, std::regex("<option selected>([^<]*)</option>"))) return "(none selected)";
  return Unescape(m[1].str());
}

// The message of the error page, "" for another page.
std::string ErrorMessage(const std::string &body) {
  std::smatch m;
  if (!Has(body, "<title>Quarvel Error</title>") ||
      !std::regex_search(body, m, std::regex("bgcolor=\"#e0e0e0\"><font size=\"\\+2\">([^\n]*)</font>")))
    return "";
  return m[1].str();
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
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    profile_ = info + "Configs/sample";
    test_files::WriteFile(profile_, e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info));
  }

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
  const long edited = 7;
  ASSERT_EQ(names.at(edited), "screen depth");
  Page page = Category(admin, FormOf(OpenOptions(admin, token).body), "database_fields");
  const std::string expand = Encode("expand this database field (7)");
  page = Post(Body(FormOf(page.body)) + "&" + expand + ".x=4&" + expand + ".y=4", &admin);
  const std::string menu = "treevar_dbfield_name_7";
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
  Page page = Category(admin, FormOf(OpenOptions(admin, token).body), "database_fields");
  for (const char *entry : {"6", "7"}) {
    const std::string expand = Encode(std::string("expand this database field (") + entry + ")");
    page = Post(Body(FormOf(page.body)) + "&" + expand + ".x=4&" + expand + ".y=4", &admin);
  }
  const Form drawn = FormOf(page.body);
  ASSERT_EQ(ValueOf(drawn, "treevar_dbfield_name_6"), "screen dimensions") << page.body.substr(0, 3000);
  struct Case {
    const char *name;
    std::vector<Field> changes;
    const char *field;  // the name the message gives
  } cases[] = {
      {"based on a log field that another field has", {{"treevar_dbfield_name_7", "hostname"}}, "hostname"},
      {"two fields changed to one new log field",
       {{"treevar_dbfield_name_6", "server domain"}, {"treevar_dbfield_name_7", "server domain"}},
       "server domain"},
      {"with a button pressed as well",
       {{"treevar_dbfield_name_7", "page"}, {Encode("lower this database field (2)") + ".x", "3"}},
       "page"},
  };
  const auto before = Listing();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Form form = drawn;
    for (const Field &change : c.changes) form = With(form, change.name, change.value);
    Page refused = Category(admin, form, "database_fields");
    EXPECT_EQ(ErrorMessage(refused.body), std::string("There are two database fields named \"") + c.field +
                                              "\"; every database field must have a name of its own.")
        << refused.body.substr(0, 3000);
    EXPECT_EQ(Changes(before, Listing()), "");
  }
  // Two fields may trade their log fields in one save.
  Form swapped = With(With(drawn, "treevar_dbfield_name_6", "screen depth"), "treevar_dbfield_name_7",
                      "screen dimensions");
  Page saved = Category(admin, swapped, "database_fields");
  EXPECT_EQ(ErrorMessage(saved.body), "") << saved.body.substr(0, 3000);
  const std::vector<std::string> names = DatabaseFieldNames(Profile());
  EXPECT_EQ(names.at(6), "screen depth");
  EXPECT_EQ(names.at(7), "screen dimensions");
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
  EXPECT_TRUE(Has(Profile(), "\nlsu \"`cat /dev/null`\"")) << Profile();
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
  text.replace(text.find("Databases/sample/"), 17, "Databases/tom/");
  test_files::WriteFile(info + "Configs/" + name, "config_name \"" + name + "\"\n" + text);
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
    EXPECT_EQ(ErrorMessage(refused.body), c.message) << refused.body.substr(0, 3000);
    EXPECT_EQ(Changes(before, Listing()), "");
  }
}

// Every size text that the shipped files, the writer and the help give is
// stored as that number of bytes and drawn again exactly.
TEST_F(AdminEditsTest, EverySizeTextTheHelpAndTheFilesGiveIsStoredExactly) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const Form entry = FormOf(OpenOptions(admin, token).body);
  struct Case {
    const char *typed, *line, *shown;
  } cases[] = {
      {"10M", "\"10 Meg\"", "10 Meg"},
      {"3 Meg", "\"3 Meg\"", "3 Meg"},
      {"512", "512k", "512k"},
      {"64k", "64k", "64k"},
      {"1536 bytes", "\"1536 bytes\"", "1536 bytes"},
      {"1536b", "\"1536 bytes\"", "1536 bytes"},
      {"1 byte", "\"1 byte\"", "1 byte"},
      {"2 GB", "\"2 Gig\"", "2 Gig"},
      {"5 Mb", "\"5 Meg\"", "5 Meg"},
      {" 7G ", "\"7 Gig\"", "7 Gig"},
      {"0", "\"0 bytes\"", "0 bytes"},
      {"8388608 Gig", "\"8388608 Gig\"", "8388608 Gig"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    Page page = Category(admin, entry, "database");
    Page saved = Category(admin, With(FormOf(page.body), "dwbs", c.typed), "database");
    EXPECT_EQ(ErrorMessage(saved.body), "");
    EXPECT_TRUE(Has(Profile(), std::string("\ndatabase_write_buffer_size ") + c.line + " \n")) << Profile();
    EXPECT_EQ(ValueOf(FormOf(saved.body), "dwbs"), c.shown);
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
    EXPECT_EQ(ErrorMessage(statistics.body), "") << target;
    // The overview of the profile's 30 page views.
    EXPECT_TRUE(std::regex_search(statistics.body, std::regex("Total page views:(<[^>]*>|\\s)*30<")))
        << statistics.body.substr(0, 3000);
  }
}

}  // namespace
