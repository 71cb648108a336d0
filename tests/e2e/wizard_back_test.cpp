// The profile wizard when the user goes back, over real HTTP against the
// built-in server: a log chosen again after Back starts its format from
// clean, whatever log came before it, and Back from a page shows the
// answers given, which Next then keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"
#include "wizard_walk.h"

namespace {

using e2e_auth::Page;
using namespace e2e_login;
using namespace e2e_wizard;
using e2e_options::Form;

class WizardBackTest : public WizardServerTest {
 protected:
  // The log of the kind, written into the information directory.
  std::string WriteLog(const LogKind &kind) {
    std::filesystem::create_directories(info + "logs");
    const std::string path = info + "logs/" + kind.name + ".log";
    test_files::WriteFile(path, kind.lines());
    return path;
  }
};

// Every pair of the wizard's kinds of log, in both orders: the first log's
// structure page, Back, the second log, and the defaults to Save give the
// profile that the second log alone gives.
TEST_F(WizardBackTest, AnotherLogAfterBackStartsItsFormatFromClean) {
  CookieJar admin;
  WizardWalker wizard = Walker(admin);
  std::map<std::string, std::string> alone;
  for (const LogKind &kind : kLogKinds) {
    const std::string profile = wizard.Create(WriteLog(kind), std::string("alone ") + kind.name);
    ASSERT_NE(profile.find(std::string("log_file_format \"") + kind.format + "\""), std::string::npos)
        << kind.name << "\n"
        << profile;
    alone[kind.name] = WithoutItsName(profile);
  }
  for (const LogKind &first : kLogKinds) {
    for (const LogKind &second : kLogKinds) {
      if (&first == &second) continue;
      SCOPED_TRACE(std::string(first.name) + " then " + second.name);
      Page structure = wizard.LogToStructure(wizard.Start(), WriteLog(first));
      Page source = wizard.Press(structure, "cgionly_back");
      ASSERT_EQ(WizardPage(source), "lp") << source.body.substr(0, 3000);
      Page again = wizard.LogToStructure(source, WriteLog(second));
      Page name = wizard.Press(again, "cgionly_next");
      const std::string profile = std::string(first.name) + " then " + second.name;
      wizard.Save(name, profile);
      ASSERT_TRUE(std::filesystem::exists(info + "Configs/" + profile));
      EXPECT_EQ(WithoutItsName(test_files::ReadFile(info + "Configs/" + profile)), alone[second.name]);
    }
  }
}

// A custom format with its format string, its structure page, Back (which
// passes by the format page to the log page, the log's own format found),
// and the defaults to Save: the format string of the custom format is no
// part of the profile the log's own format gives.
TEST_F(WizardBackTest, AnEarlierCustomFormatsStringIsLeftOut) {
  CookieJar admin;
  WizardWalker wizard = Walker(admin);
  const std::string log = WriteLog(kLogKinds[0]);
  const std::string alone = WithoutItsName(wizard.Create(log, "combined alone"));
  Page source = wizard.Start();
  Form form = With(WizardForm(source.body), "treevar_logsource_pathname_0", log);
  Page formats = wizard.Press(source, With(form, "cgionly_dontautodetect", "t"), "cgionly_next");
  ASSERT_EQ(WizardPage(formats), "lff") << formats.body.substr(0, 3000);
  form = With(With(WizardForm(formats.body), "lff", "Apache Custom Log Format"), "alfds", "%h %t \"%r\"");
  Page structure = wizard.Press(formats, form, "cgionly_next");
  ASSERT_EQ(WizardPage(structure), "structure") << structure.body.substr(0, 3000);
  Page back = wizard.Press(structure, "cgionly_back");
  ASSERT_EQ(WizardPage(back), "lp") << back.body.substr(0, 3000);
  Page name = wizard.Press(wizard.LogToStructure(back, log), "cgionly_next");
  wizard.Save(name, "combined after custom");
  EXPECT_EQ(WithoutItsName(test_files::ReadFile(info + "Configs/combined after custom")), alone);
}

// The structure page with every box it offers ticked: its form as the
// browser sends it, and the names of the boxes.
Form EveryBoxTicked(const Page &structure, std::vector<std::string> &boxes) {
  Form form = WizardForm(structure.body);
  static const std::regex box("<input[^>]*type=\"checkbox\"[^>]*>");
  for (std::sregex_iterator at(structure.body.begin(), structure.body.end(), box), end; at != end; ++at) {
    const auto attributes = e2e_options::Attributes(at->str().substr(6));
    const std::string name = attributes.at("name");
    if (name == "cgionly_dontautodetect") continue;
    boxes.push_back(name);
    form.push_back({name, attributes.at("value")});
  }
  return form;
}

// Every box ticked, Next, then Back from the name page: each box is still
// ticked, and Next and Save give the profile that the road without Back
// gives, hits and every cross-reference and individual hosts included.
TEST_F(WizardBackTest, BackFromTheNamePageKeepsEveryBoxTicked) {
  CookieJar admin;
  WizardWalker wizard = Walker(admin);
  for (const LogKind &kind : {kLogKinds[0], kLogKinds[1]}) {
    SCOPED_TRACE(kind.name);
    const std::string log = WriteLog(kind);
    std::vector<std::string> boxes;
    Page structure = wizard.LogToStructure(wizard.Start(), log);
    Page name = wizard.Press(structure, EveryBoxTicked(structure, boxes), "cgionly_next");
    for (const char *box :
         {"cpv", "ch", "cb", "cv", "tsi", "cgionly_xref_datetime", "cgionly_track_individual_hosts"})
      EXPECT_NE(std::find(boxes.begin(), boxes.end(), box), boxes.end()) << box << " is offered";
    const std::string direct = std::string("every box ") + kind.name;
    wizard.Save(name, direct);
    const std::string profile = test_files::ReadFile(info + "Configs/" + direct);
    for (const char *part : {"count_hits true", "count_page_views true", "count_bandwidth true",
                             "count_visitors true", "track_session_information true"})
      EXPECT_NE(profile.find(part), std::string::npos) << part << "\n" << profile;
    // Individual hosts: the host field keeps its every level.
    EXPECT_TRUE(std::regex_search(profile, std::regex("\"(hostname|c-ip)\" 99 99"))) << profile;

    boxes.clear();
    structure = wizard.LogToStructure(wizard.Start(), log);
    name = wizard.Press(structure, EveryBoxTicked(structure, boxes), "cgionly_next");
    Page again = wizard.Press(name, "cgionly_back");
    ASSERT_EQ(WizardPage(again), "structure") << again.body.substr(0, 3000);
    const Form shown = WizardForm(again.body);
    for (const std::string &box : boxes)
      EXPECT_EQ(e2e_options::ValueOf(shown, box), "t") << box << " stays ticked";
    Page nameAgain = wizard.Press(again, "cgionly_next");
    const std::string detour = std::string("back and next ") + kind.name;
    wizard.Save(nameAgain, detour);
    EXPECT_EQ(WithoutItsName(test_files::ReadFile(info + "Configs/" + detour)), WithoutItsName(profile));
  }
}

}  // namespace
