// The data-not-available box and the administrator's form in it: who sees
// the form, the fields and pairs it names, and which submissions act.
#include "reports/data_availability.h"

#include <map>
#include <string>

#include "admin/form_token.h"
#include "admin/password.h"
#include "config/read_config_file.h"
#include "control/main_body.h"
#include "control/run_flags.h"
#include "core/files.h"
#include "database/database_fixture.h"
#include "reports/table_subviews_profile.h"
#include "reports/views_fixture.h"

namespace {

using namespace tables_test;

// Lends the profile a variables map that belongs to the fixture, and puts the earlier pointers
// back before the map and the profile are destroyed. The hooks are given the real login and token
// functions, so a submission meets the real checks.
class DataAvailability : public ::testing::Test {
 protected:
  DataAvailability() {
    executableName = "quarvel";
    savedVariables = p.globals().cgiVariables;
    p.globals().cgiVariables = &variables;
    savedFilter = p.config().pageFilter;
    controlHooks.AuthenticateUser_E = AuthenticateUser_E;
    controlHooks.FormTokenPresented = FormTokenPresented;
  }
  ~DataAvailability() {
    p.globals().cgiVariables = savedVariables;
    // A filter made by Box is deleted here; the profile's own is only put back.
    if (p.config().pageFilter != savedFilter) delete p.config().pageFilter;
    p.config().pageFilter = savedFilter;
    executableName = "";
  }
  // The box of the response table on a page filtered on a host, as the
  // administrator or not.
  std::string Box(bool administrator) {
    p.UseView("field:server response", {"HitsColumn"});
    p.ts().isAdministrator = administrator;
    PageDescriptor page(p.ts());
    // The limit is on the host while the table is of the response, so the page needs two fields
    // against each other.
    page.SetFieldLimit(kHost, new FieldLimit(p.ts(), kHost, p.Num(kHost, "example")));
    if (p.config().pageFilter != savedFilter) delete p.config().pageFilter;
    // The configuration gets its own copy because page ends with this method. An earlier copy is
    // freed first, which lets a test call Box more than once.
    p.config().pageFilter = new PageDescriptor(page);
    GenerateDataNotAvailable_E(p.ts(), page, kResponse);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return p.TakePage();
  }
  // A submission of the form by the already authenticated user.
  void Submit(bool administrator, const char *method, bool token, const char *tick) {
    // The login counts as done, so what decides is the administrator flag, the method, the token
    // and the tick of each case.
    p.ts().authenticationDone = true;
    p.ts().isAdministrator = administrator;
    p.globals().cgiRequest = true;
    p.globals().requestMethod = method;
    variables["cgionly_makedataavailable"] = "Make This Data Available";
    variables["cgionly_verifymakedataavailable"] = tick;
    if (token) {
      variables[kFormTokenField] = FormToken_E(p.ts());
      ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    }
    MakeDataAvailable_E(p.ts());
    // Only the submission itself runs as a web request; the checks after it do not.
    p.globals().cgiRequest = false;
  }

  table_subviews_test::SubviewProfile p;
  std::map<sstring, sstring> variables;
  std::map<sstring, sstring> *savedVariables = nullptr;
  PageDescriptor *savedFilter = nullptr;
};

// The search for any input element shows that the whole form is left out, not just its button.
TEST_F(DataAvailability, AViewerSeesTheTitleAndTheUserTextOnly) {
  std::string html = Box(false);
  EXPECT_NE(html.find("Data Not Available"), std::string::npos) << html;
  EXPECT_NE(html.find("\"remove\""), std::string::npos);
  EXPECT_EQ(html.find("<input"), std::string::npos);
  EXPECT_EQ(html.find("cross-references"), std::string::npos);
}

TEST_F(DataAvailability, TheAdministratorsFormNamesTheFieldsAndPostsEachPairBothWays) {
  std::string html = Box(true);
  EXPECT_NE(html.find("against each other:\nhostname, server response<p>"), std::string::npos) << html;
  // Fields 2 and 3 are posted as 2_3 and as 3_2, one hidden input for each direction.
  EXPECT_NE(html.find("<input type=\"hidden\" name=\"cgionly_xrefneeded_2_3\" value=\"t\">\n"
                      "<input type=\"hidden\" name=\"cgionly_xrefneeded_3_2\" value=\"t\">\n"),
            std::string::npos);
  EXPECT_NE(html.find("name=\"cgionly_verifymakedataavailable\" value=\"t\">Yes, I want to erase"),
            std::string::npos);
  EXPECT_NE(html.find("<input type=\"submit\" name=\"cgionly_makedataavailable\" value=\"Make This Data "
                      "Available\">"),
            std::string::npos);
  // On the first showing nothing has been pressed, so the label must not be red yet.
  EXPECT_EQ(html.find("#ff0000\"><b>"), std::string::npos);

  // Pressed without the tick: the label turns red.
  variables["cgionly_makedataavailable"] = "Make This Data Available";
  html = Box(true);
  EXPECT_NE(html.find("<font color=\"#ff0000\"><b>Yes, I want to erase"), std::string::npos) << html;
}

// The response is both the table's field and a filtered one. The list must still read as two
// names, as it does with the host filter alone.
TEST_F(DataAvailability, ATableFieldThatIsFilteredIsNamedOnce) {
  p.UseView("field:server response", {"HitsColumn"});
  p.ts().isAdministrator = true;
  PageDescriptor page(p.ts());
  page.SetFieldLimit(kHost, new FieldLimit(p.ts(), kHost, p.Num(kHost, "example")));
  page.SetFieldLimit(kResponse, new FieldLimit(p.ts(), kResponse, p.Num(kResponse, "404")));
  GenerateDataNotAvailable_E(p.ts(), page, kResponse);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  std::string html = p.TakePage();
  EXPECT_NE(html.find("against each other:\nhostname, server response<p>"), std::string::npos) << html;
}

// Each row spoils one condition of a submission that would otherwise act. The first three are
// passed over without an error; the last two must report one.
TEST_F(DataAvailability, OnlyThePostedTickedFormOfTheAdministratorWithItsTokenActs) {
  struct Case {
    const char *what;
    bool administrator;
    const char *method;
    bool token;
    const char *tick;
    const char *error;  // "" for none
  } cases[] = {
      {"a viewer", false, "POST", true, "t", ""},
      {"no tick", true, "POST", true, "", ""},
      {"a link", true, "GET", true, "t", ""},
      {"no token", true, "POST", false, "t", "{ERROR_FORM_TOKEN_REFUSED}"},
      {"a field the profile lacks", true, "POST", true, "t", "{ERROR_XREF_FIELD_NOT_IN_PROFILE}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Submit adds a token but never takes one out, so without this the "no token" case would still
    // carry the token of the case before it.
    variables.clear();
    p.ts().savedViewingOptions = "";
    // Every case but the last posts pairs of real fields.
    variables["cgionly_xrefneeded_2_3"] = "t";
    // Posted next to the good pair 2_3, so this case also shows that one bad pair keeps the good
    // one from being acted on.
    if (std::string(c.what) == "a field the profile lacks") variables["cgionly_xrefneeded_2_99"] = "t";
    Submit(c.administrator, c.method, c.token, c.tick);
    // Taken in each round so that an error does not carry over into the next case.
    std::string error = p.ts().errorOccurred ? p.TakeErrorText() : "";
    if (*c.error)
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    else
      EXPECT_EQ(error, "");
    // Nothing was saved, read or rebuilt.
    EXPECT_EQ(std::string(p.ts().savedViewingOptions.c_str()), "");
    // Zero means that no build was asked for; the accepted form in the last test gives 1.
    EXPECT_EQ(ViewAfterBuild(p.globals()), 0);
  }
}

}  // namespace

namespace {

// The whole road of a ticked form on a real profile: the pairs are
// cross-referenced in the profile file and a database build is asked for.
TEST(MakeDataAvailableTest, TheTickedFormCrossReferencesThePairsAndRebuilds) {
  using namespace views_test;
  // The five database fields include the two to be paired, but no group for them yet.
  ViewsProfile p(StructureText(WebLogFields(), WebDatabaseFields(),
                               {{"page"}, {"date/time"}, {"hostname"}, {"server response"}, {"visitor id"}}));
  ThreadStruct &ts = p.ts();
  p.config().config_name = "site";
  const long host = p.DBField("hostname"), response = p.DBField("server response");
  ASSERT_GE(host, 0);
  ASSERT_GE(response, 0);
  p.globals().cgiRequest = true;
  WriteConfigFile_E(ts, "site");
  ASSERT_EQ(p.TakeError(), "");
  const std::string file = std::string(GetLogAnalysisInfoDirectory().c_str()) + "Configs/site";
  // The pair must be missing from the file beforehand, or finding it at the end would prove
  // nothing.
  ASSERT_EQ(FileBytes(file).find("  hostname \"server response\" xref_group_end\n"), std::string::npos);
  // The profile as a request has it: read from its file.
  ReadConfigFile_E(ts, "site", ConfigTypeFile);
  ASSERT_EQ(p.TakeError(), "");
  p.Refresh();

  controlHooks.AuthenticateUser_E = AuthenticateUser_E;
  controlHooks.FormTokenPresented = FormTokenPresented;
  ts.authenticationDone = true;
  ts.isAdministrator = true;
  p.globals().requestMethod = "POST";
  // With host 2 and response 3 these would be "2_3" and "3_2", the two directions that the form
  // posts. The numbers are looked up in the profile, so the test does not depend on the order of
  // its fields.
  const std::string pair = std::to_string(host) + "_" + std::to_string(response);
  const std::string back = std::to_string(response) + "_" + std::to_string(host);
  p.SetFormVariable("cgionly_xrefneeded_" + pair, "t");
  p.SetFormVariable("cgionly_xrefneeded_" + back, "t");
  p.SetFormVariable("cgionly_verifymakedataavailable", "t");
  p.SetFormVariable("cgionly_makedataavailable", "Make This Data Available");
  p.SetFormVariable(kFormTokenField, FormToken_E(ts).c_str());
  MakeDataAvailable_E(ts);
  EXPECT_EQ(p.TakeError(), "");
  p.globals().cgiRequest = false;

  std::string written = FileBytes(file);
  // The same text that was missing before the submission, so the submission wrote it to the
  // profile file.
  EXPECT_NE(written.find("  hostname \"server response\" xref_group_end\n"), std::string::npos) << written;
  EXPECT_EQ(ViewAfterBuild(p.globals()), 1);
  EXPECT_FALSE(ts.savedViewingOptions.empty());
  p.Refresh();
  // After the refresh the configuration in memory is switched to building the database, which is
  // how the rebuild is asked for.
  EXPECT_EQ(std::string(ts.config->configuration_mode.c_str()), "createdatabase");
  // The form variables are freed here and the pointer cleared, so that nothing later finds a map
  // that is gone.
  delete p.globals().cgiVariables;
  p.globals().cgiVariables = nullptr;
}

}  // namespace
