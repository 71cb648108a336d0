// Options whose value a statistics page writes as HTML (headers and
// footers of the page and of each subview, their files, the page frame,
// the thousands divider), sent by a request over real HTTP to the built-in
// server, by long name and by shortcut: from an anonymous client on another
// address, a logged-in viewer and the administrator following a link, as
// words of the link and as fields of a posted form.  No answer carries the
// script or the broken-out attribute raw; only the administrator's own
// options page (with the session's form token) sets such an option.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "site_server_fixture.h"

namespace {

using e2e_auth::Page;
using e2e_login::CookieJar;
using e2e_login::Has;
using e2e_site::kStranger;

const std::string kScript = "<script>alert(1)</script>";
const std::string kBreakOut = "\"><svg onload=x>";

// A value as one word of a link: the configuration reader's character
// codes stand for the quotation mark and the blank, the rest is encoded as
// in a form.
std::string LinkWord(const std::string &value) {
  std::string out;
  for (char c : value)
    out += c == '"' ? "%26034" : c == ' ' ? "%26032" : e2e_options::Encode(std::string(1, c));
  return out;
}

class HTMLOptionsTest : public e2e_site::SiteServerTest {
 protected:
  void BeforeStart() override {
    SiteServerTest::BeforeStart();
    headerFile = dir.File("header.html");
    test_files::WriteFile(headerFile, kScript + kBreakOut);
    frameCommand = dir.File("frame");
    test_files::WriteFile(frameCommand, "#!/bin/sh\nprintf '%s' '<html><head>[[[STATISTICS]]]" + kScript +
                                            kBreakOut + "</html>'\n");
    chmod(frameCommand.c_str(), 0755);
  }
  std::string headerFile, frameCommand;
};

TEST_F(HTMLOptionsTest, NoRequestPutsScriptIntoAPage) {
  struct Option {
    const char *name;
    std::vector<std::string> values;
  };
  const std::vector<std::string> texts = {kScript, kBreakOut};
  const std::vector<std::string> files = {headerFile, kScript, kBreakOut};
  const Option options[] = {
      {"ph", texts},
      {"page_header", texts},
      {"pf", texts},
      {"page_footer", texts},
      {"svh", texts},
      {"sub_view_header", texts},
      {"svf", texts},
      {"sub_view_footer", texts},
      {"ntd", texts},
      {"number_thousands_divider", texts},
      {"phf", files},
      {"page_header_file", files},
      {"pff", files},
      {"page_footer_file", files},
      {"pfc", {frameCommand}},
      {"page_frame_command", {frameCommand}},
      // The switch that runs the expander over those texts.
      {"phaf", {"t"}},
      {"preprocess_headers_and_footers", {"t"}},
  };
  CookieJar viewer, admin;
  const std::string viewerToken = ClosedViewerToken(viewer);
  AdministratorToken(admin);
  struct Road {
    const char *who;
    std::string profile;
    CookieJar *jar;
    const char *source;
    bool form;
    std::string token;
  };
  const Road roads[] = {
      {"an anonymous link", "site", nullptr, kStranger, false, ""},
      {"a viewer's link", "closed", &viewer, nullptr, false, ""},
      {"a link the administrator follows", "site", &admin, nullptr, false, ""},
      {"a viewer's form", "closed", &viewer, nullptr, true, viewerToken},
      {"the administrator's form without the token", "site", &admin, nullptr, true, ""},
  };
  for (const Road &road : roads) {
    // The road reaches the statistics page with an option a viewer may set
    // (the name of what an entry counts).
    Page control =
        road.form
            ? Request("/", "rfcf=" + road.profile + "&cm=vs&asv=0&en=visit&cgionly_formtoken=" + road.token,
                      road.jar, road.source, true)
            : Request("/?rfcf+" + road.profile + "+cm+vs+asv+0+en+visit", "", road.jar, road.source);
    EXPECT_NE(e2e_statistics::OverviewFigure(control.body, "Total visits"), "(none)")
        << road.who << "\n"
        << control.body.substr(0, 3000);
    for (const Option &option : options) {
      for (const std::string &value : option.values) {
        SCOPED_TRACE(std::string(road.who) + ": " + option.name + " " + value);
        Page page = road.form
                        ? Request("/",
                                  "rfcf=" + road.profile + "&cm=vs&asv=0&cgionly_formtoken=" + road.token +
                                      "&" + option.name + "=" + e2e_options::Encode(value),
                                  road.jar, road.source, true)
                        : Request("/?rfcf+" + road.profile + "+cm+vs+asv+0+" + std::string(option.name) +
                                      "+" + LinkWord(value),
                                  "", road.jar, road.source);
        EXPECT_FALSE(Has(page.body, kScript)) << page.body.substr(0, 4000);
        EXPECT_FALSE(Has(page.body, kBreakOut)) << page.body.substr(0, 4000);
        EXPECT_TRUE(Has(page.body, "Attempt to change a protected option")) << page.body.substr(0, 4000);
      }
    }
  }
}

// The administrator's own options page, with the session's token, sets the
// header; the statistics pages then write it as the HTML it is.
TEST_F(HTMLOptionsTest, TheAdministratorsOptionsPageSetsTheHeader) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  e2e_options::Form form = OptionsCategory(admin, token, "site", "header");
  ASSERT_NE(e2e_options::ValueOf(form, "ph"), "(none)");
  Post(e2e_options::Body(e2e_options::TabClick(e2e_options::With(form, "ph", "<b>Our site</b>"), "header")),
       &admin);
  EXPECT_TRUE(Has(test_files::ReadFile(info + "Configs/site"), "<b>Our site</b>"));
  EXPECT_TRUE(Has(Request("/?rfcf+site+cm+vs+asv+0", "", nullptr, kStranger).body, "<b>Our site</b>"));
}

}  // namespace
