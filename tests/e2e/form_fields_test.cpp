// Form fields over real HTTP against the built-in server: a field becomes
// exactly one option's value with that option's number of values, so a
// value sent in numbered parts never adds a command of its own, whether
// the administrator's options page (with the session's token) or a
// viewer's statistics form sends it; and a profile name that a form gives
// the options page or the configuration page's write-back is a name in
// Configs, never a path or a hidden file, for the administrator with the
// token too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "site_server_fixture.h"

namespace {

using e2e_auth::Page;
using e2e_login::CookieJar;
using e2e_login::Has;

class FormFieldsTest : public e2e_site::SiteServerTest {};

TEST_F(FormFieldsTest, NumberedPartsOfAFieldAddNoCommand) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // The header field of the options page in three parts, the second naming
  // the subview header and the third giving it a value.
  e2e_options::Form form = e2e_options::Without(OptionsCategory(admin, token, "site", "header"), "ph");
  const std::string profile = test_files::ReadFile(info + "Configs/site");
  form.push_back({"ph_1_of_3", "A"});
  form.push_back({"ph_2_of_3", "svh"});
  form.push_back({"ph_3_of_3", "ZZ"});
  Page page = Post(e2e_options::Body(e2e_options::TabClick(form, "header")), &admin);
  EXPECT_TRUE(Has(page.body, "Unknown configuration command")) << page.body.substr(0, 3000);
  EXPECT_TRUE(test_files::ReadFile(info + "Configs/site") == profile) << "the profile was written";

  // A viewer's statistics form: the parts of the entry name would also
  // choose the view.
  CookieJar viewer;
  const std::string viewerToken = ClosedViewerToken(viewer);
  Page viewed = Request("/",
                        "rfcf=closed&cm=vs&asv=0&cgionly_formtoken=" + viewerToken +
                            "&en_1_of_3=visit&en_2_of_3=asv&en_3_of_3=1",
                        &viewer, nullptr, true);
  EXPECT_TRUE(Has(viewed.body, "Unknown configuration command")) << viewed.body.substr(0, 3000);
  EXPECT_EQ(e2e_statistics::OverviewFigure(viewed.body, "Total visits"), "(none)");
  // The same entry name as one field is the viewer's to choose.
  Page plain = Request("/", "rfcf=closed&cm=vs&asv=0&cgionly_formtoken=" + viewerToken + "&en=visit", &viewer,
                       nullptr, true);
  EXPECT_NE(e2e_statistics::OverviewFigure(plain.body, "Total visits"), "(none)")
      << plain.body.substr(0, 3000);
}

TEST_F(FormFieldsTest, ProfileNamesFromAFormStayNamesInConfigs) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  OptionsCategory(admin, token, "site", "header");
  const std::string profile = test_files::ReadFile(info + "Configs/site");
  struct Case {
    const char *name;
    const char *file;  // where the profile would land, under the test's directory
    const char *refusal;
  } cases[] = {
      {"../../x", "x", "A profile name cannot contain the character"},
      {"../Configs2", "LogAnalysisInfo/Configs2", "A profile name cannot contain the character"},
      {".hidden", "LogAnalysisInfo/Configs/.hidden", "A profile name cannot begin with"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The options page's save.
    e2e_options::Form form = OptionsCategory(admin, token, "site", "header");
    form.push_back({"cn", c.name});
    Page saved = Post(e2e_options::Body(e2e_options::TabClick(form, "header")), &admin);
    EXPECT_TRUE(Has(saved.body, c.refusal)) << saved.body.substr(0, 3000);
    EXPECT_FALSE(std::filesystem::exists(dir.File(c.file)));
    // The configuration page's write-back.
    Page back =
        Post("rfcf=site&i=configpage&ip=configpage&cgionly_configpage=1&cn=" + e2e_options::Encode(c.name) +
                 "&cgionly_formtoken=" + token,
             &admin);
    EXPECT_TRUE(Has(back.body, c.refusal)) << back.body.substr(0, 3000);
    EXPECT_FALSE(std::filesystem::exists(dir.File(c.file)));
    EXPECT_TRUE(test_files::ReadFile(info + "Configs/site") == profile) << "the profile was written";
  }
  // The same save without a name of its own writes the profile it edits.
  e2e_options::Form form = OptionsCategory(admin, token, "site", "header");
  Page saved = Post(e2e_options::Body(e2e_options::TabClick(form, "header")), &admin);
  EXPECT_FALSE(Has(saved.body, "A profile name cannot")) << saved.body.substr(0, 3000);
  EXPECT_TRUE(std::filesystem::exists(info + "Configs/site"));
}

}  // namespace
