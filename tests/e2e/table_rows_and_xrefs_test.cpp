// Two forms of the web pages over HTTP against the real built-in server on
// 127.0.0.1: the check boxes of a statistics table (the rows checked and
// submitted limit the page to them, in the same view or in another), and
// the cross-reference boxes of the options page (a box ticked or cleared
// changes the profile's cross-reference groups, and nothing else).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;
using namespace e2e_options;

const std::string kSample = std::string(QUARVEL_SOURCE_DIR) + "/data/samples/access_combined.log";

// The overview and a table of the server responses with its check boxes.
const std::string kViews = e2e_statistics::ViewInfo(
    std::string(e2e_statistics::kOverviewView) +
    "  \"Server responses\"\n"
    "    inherit\n"
    "    collapsed\n"
    "    \"Server responses\" \"field:server response\" \"inherit\" true true entries "
    "ViewSidebar,ViewMenu,ViewTitle,HitsColumn,FilterCheckboxes,TotalsRow 10 20 0 collapsed \n"
    "    subview_end\n");

// The sample's lines per server response, counted from the log itself.
std::map<std::string, long> ResponsesOfTheSample() {
  std::map<std::string, long> counts;
  std::ifstream in(kSample);
  std::string line;
  while (std::getline(in, line)) {
    const size_t request = line.find('"'), end = line.find('"', request + 1);
    std::istringstream rest(line.substr(end + 1));
    std::string status;
    rest >> status;
    counts[status]++;
  }
  return counts;
}

// The name of the check box in the table row of label.
std::string CheckBoxOfRow(const std::string &html, const std::string &label) {
  const std::regex row("name=(cgionly_checkedlimititem_[0-9]+)></td>\n((?!</tr>)[\\s\\S])*>" + label + "<");
  std::smatch m;
  return std::regex_search(html, m, row) ? m[1].str() : "(none)";
}

// The profile's cross-reference groups, each as the set of its field names.
std::vector<std::set<std::string>> XrefGroups(const std::string &profile) {
  std::vector<std::set<std::string>> groups;
  const size_t start = profile.find("\ncross_reference_groups");
  if (start == std::string::npos) return groups;
  std::istringstream in(profile.substr(start + 1));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.find("xref_groups_end") == std::string::npos) {
    std::set<std::string> group;
    std::regex word("\"([^\"]*)\"|([^ \"]+)");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it) {
      const std::string w = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      if (w != "xref_group_end" && w != "standard") group.insert(w);
    }
    if (!group.empty()) groups.push_back(group);
  }
  return groups;
}

// The position of a database field among the profile's database fields.
long FieldIndex(const std::string &profile, const std::string &name) {
  std::istringstream in(profile.substr(profile.find("\ndatabase_field_info\n") + 1));
  std::string line;
  long index = -1;
  while (std::getline(in, line) && line.find("field_end") == std::string::npos) {
    if (line.find('"') == std::string::npos) continue;
    index++;
    if (line.find("\"" + name + "\"") != std::string::npos) return index;
  }
  return -1;
}

// The name of the options page's box that cross-references two fields.
std::string XrefBox(const std::string &profile, const std::string &a, const std::string &b) {
  long first = FieldIndex(profile, a), second = FieldIndex(profile, b);
  return "xref" + std::to_string(std::min(first, second)) + "x" + std::to_string(std::max(first, second));
}

bool Grouped(const std::vector<std::set<std::string>> &groups, const std::string &a, const std::string &b) {
  for (const auto &group : groups)
    if (group.count(a) && group.count(b)) return true;
  return false;
}

class TableRowsAndXrefsTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    profile_ = info + "Configs/site";
    test_files::WriteFile(profile_,
                          e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info) + kViews);
    e2e_info::RunResult build = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", "site", "-cm", "create_database"},
                                                     {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;
  }

  std::string profile_;
};

TEST_F(TableRowsAndXrefsTest, CheckedRowsOfATableLimitThePage) {
  CookieJar admin;
  AdministratorToken(admin);
  const std::map<std::string, long> responses = ResponsesOfTheSample();
  ASSERT_TRUE(responses.count("200") && responses.count("404"));
  const Page table = Request("/?rfcf+%22site%22+cm+vs+asv+1", "", &admin);
  const std::string ok = CheckBoxOfRow(table.body, "200"), missing = CheckBoxOfRow(table.body, "404");
  ASSERT_NE(ok, "(none)") << table.body;
  ASSERT_NE(missing, "(none)");
  // A browser sends no control without a name (the filter menu's select).
  const Form form = Without(FormOf(table.body, "pageForm"), "");
  ASSERT_FALSE(form.empty()) << table.body;
  struct Case {
    const char *title, *choice;
    const char *shown;  // a text of the page the choice shows
  } cases[] = {
      {"in the same view", "limit_to_checked", "Server responses"},
      {"in the overview", "limit_to_checked_and_switch_to_view_0", "Total hits"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    Page limited = Post(
        Body(With(With(With(form, ok, "on"), missing, "on"), "cgionly_doChecksOptionNum", c.choice)), &admin);
    EXPECT_TRUE(Has(limited.body, c.shown)) << limited.body.substr(0, 4000);
    if (std::string(c.choice) == "limit_to_checked") {
      EXPECT_NE(CheckBoxOfRow(limited.body, "200"), "(none)") << limited.body;
      EXPECT_NE(CheckBoxOfRow(limited.body, "404"), "(none)");
      for (const auto &[status, count] : responses) {
        if (status == "200" || status == "404") continue;
        EXPECT_EQ(CheckBoxOfRow(limited.body, status), "(none)") << status << " is not checked";
      }
    } else {
      EXPECT_EQ(e2e_statistics::OverviewFigure(limited.body, "Total hits"),
                std::to_string(responses.at("200") + responses.at("404")))
          << limited.body;
    }
  }
}

TEST_F(TableRowsAndXrefsTest, CrossReferenceBoxesChangeTheProfilesGroups) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page first = Post(
      "rfcf=site&i=configpage&ip=configpage&cgionly_scriptsubmit=true&cgionly_configmenuoption="
      "editoptions&cgionly_formtoken=" +
          token,
      &admin);
  Page xrefs = Post(Body(TabClick(FormOf(first.body), "xrefs")), &admin);
  ASSERT_TRUE(Has(xrefs.body, "name=\"ac\" value=\"xrefs\"")) << xrefs.body.substr(0, 3000);
  const std::string before = test_files::ReadFile(profile_);
  ASSERT_FALSE(Grouped(XrefGroups(before), "page", "server response")) << before;
  ASSERT_FALSE(Grouped(XrefGroups(before), "web browser", "operating system")) << before;
  const std::string pageResponse = XrefBox(before, "page", "server response"),
                    browserSystem = XrefBox(before, "web browser", "operating system");
  ASSERT_TRUE(Has(xrefs.body, "<input type=\"checkbox\" name=\"" + pageResponse + "\">")) << xrefs.body;
  // Ticked: page with server response, web browser with operating system;
  // saved by the next tab.
  Page next = Post(
      Body(TabClick(With(With(FormOf(xrefs.body), pageResponse, "on"), browserSystem, "on"), "structure")),
      &admin);
  ASSERT_TRUE(Has(next.body, "name=\"ac\" value=\"structure\"")) << next.body.substr(0, 3000);
  const std::string ticked = test_files::ReadFile(profile_);
  EXPECT_TRUE(Grouped(XrefGroups(ticked), "page", "server response")) << ticked;
  EXPECT_TRUE(Grouped(XrefGroups(ticked), "web browser", "operating system")) << ticked;
  EXPECT_TRUE(Grouped(XrefGroups(ticked), "date/time", "page")) << ticked;
  EXPECT_FALSE(Grouped(XrefGroups(ticked), "hostname", "page")) << ticked;
  // Nothing but the groups changed.
  const auto withoutGroups = [](const std::string &profile) {
    const size_t start = profile.find("\ncross_reference_groups");
    if (start == std::string::npos) return profile;
    const size_t end = profile.find('\n', profile.find("xref_groups_end", start));
    return profile.substr(0, start) + profile.substr(end == std::string::npos ? profile.size() : end);
  };
  EXPECT_EQ(withoutGroups(ticked), withoutGroups(before));

  // The boxes come back ticked; one cleared is gone from the groups.
  xrefs = Post(Body(TabClick(FormOf(next.body), "xrefs")), &admin);
  ASSERT_TRUE(Has(xrefs.body, "<input type=\"checkbox\" name=\"" + pageResponse + "\" checked>"))
      << xrefs.body;
  ASSERT_TRUE(Has(xrefs.body, "<input type=\"checkbox\" name=\"" + browserSystem + "\" checked>"))
      << xrefs.body;
  Post(Body(TabClick(Without(FormOf(xrefs.body), pageResponse), "structure")), &admin);
  const std::string cleared = test_files::ReadFile(profile_);
  EXPECT_FALSE(Grouped(XrefGroups(cleared), "page", "server response")) << cleared;
  EXPECT_TRUE(Grouped(XrefGroups(cleared), "web browser", "operating system")) << cleared;
  EXPECT_TRUE(Grouped(XrefGroups(cleared), "date/time", "page")) << cleared;
}

}  // namespace
