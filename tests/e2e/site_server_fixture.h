// The built-in server with the bundled Combined sample as the profiles a
// user views: "site" open to viewers and "closed" behind the viewing
// password "letmein", each built from the command line before the server
// starts, with an overview, a table of pages and a view of three subviews
// (hosts, pages and a graph of the days), all showing the information bar.  The requests come
// from the test's choice of loopback address, as anonymous clients, a
// logged-in viewer or the administrator.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"
#include "statistics_page.h"

namespace e2e_site {

using e2e_auth::Page;

// A client on another machine, as the server sees it.
inline constexpr const char kStranger[] = "127.0.0.2";
// The bytes of temporary files that the server keeps per address for
// clients without a login, under TempConfigs and again under TempImages.
inline constexpr uint64_t kStrangerBytes = uint64_t{64} << 20;

inline constexpr const char kSiteViews[] =
    "  \"Overview\"\n"
    "    inherit\n"
    "    collapsed\n"
    "    \"Overview\" \"overview\" \"inherit\" true true page_views ViewSidebar,ViewMenu,InfoBar 10 20 0 "
    "collapsed \n"
    "    subview_end\n"
    "  \"Pages\"\n"
    "    inherit\n"
    "    collapsed\n"
    "    \"Pages\" \"field:page\" \"inherit\" true true hits "
    "ViewSidebar,ViewMenu,InfoBar,HitsColumn,SortMenu,MoreFewerAllLinks 10 20 0 collapsed \n"
    "    subview_end\n"
    "  \"Visitors\"\n"
    "    inherit\n"
    "    collapsed\n"
    "    \"Hosts\" \"field:hostname\" \"inherit\" true true hits "
    "ViewSidebar,ViewMenu,InfoBar,HitsColumn,SortMenu 10 20 0 collapsed \n"
    "    \"Pages\" \"field:page\" \"inherit\" true true hits ViewSidebar,ViewMenu,InfoBar,HitsColumn 10 20 0 "
    "collapsed \n"
    "    \"Days\" \"date_graph\" \"nofilters\" true true chronologically "
    "ViewSidebar,ViewMenu,InfoBar,HitsBarGraph "
    "10 20 0 collapsed \n"
    "    subview_end\n";

class SiteServerTest : public e2e_auth::AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    for (const std::string name : {"site", "closed"}) {
      std::string profile = e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info);
      // Its database is the default one of its name, Databases/<name>/.
      profile +=
          "config_view_statistics_password \"" + std::string(name == "closed" ? "letmein" : "") + "\"\n";
      test_files::WriteFile(info + "Configs/" + name, profile + e2e_statistics::ViewInfo(kSiteViews));
      e2e_info::RunResult build = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", name, "-cm", "create_database"},
                                                       {{"LOGANALYSISINFODIR", info}});
      ASSERT_EQ(build.status, 0) << build.output;
    }
  }

  // A viewer of "closed": the viewing-password form submitted as its page
  // has it, which starts the viewer's session.  The form token that the
  // viewer's pages carry.
  std::string ClosedViewerToken(e2e_login::CookieJar &jar) {
    Page asked = Request("/?view+closed", "", &jar);
    EXPECT_TRUE(e2e_login::IsViewingPasswordPage(asked.body)) << asked.body.substr(0, 3000);
    Post(
        "i=requireconfigpasswordc&ip=configpasswordc&rfcf=closed&cm=view_statistics&cgionly_next=Next"
        "&cgionly_formtoken=" +
            e2e_login::FormTokenOf(asked.body) + "&entered_config_password=letmein",
        &jar);
    EXPECT_TRUE(e2e_login::IsToken(jar.cookies["authpassword"]));
    return Token(&jar);
  }

  // The administrator's options page of the profile's category, as the
  // configuration page's options button and the category's tab open it.
  e2e_options::Form OptionsCategory(e2e_login::CookieJar &jar, const std::string &token,
                                    const std::string &profile, const std::string &category) {
    Page options = Post("rfcf=" + profile +
                            "&i=configpage&ip=configpage&cgionly_scriptsubmit=true&cgionly_configmenuoption="
                            "editoptions&cgionly_formtoken=" +
                            token,
                        &jar);
    e2e_options::Form form = e2e_options::FormOf(options.body);
    EXPECT_FALSE(form.empty()) << options.body.substr(0, 3000);
    Page page = Post(e2e_options::Body(e2e_options::TabClick(form, category)), &jar);
    EXPECT_TRUE(e2e_login::Has(page.body, "name=\"ac\" value=\"" + category + "\""))
        << page.body.substr(0, 3000);
    return e2e_options::FormOf(page.body);
  }

  // The bookmark button of a page pressed: its form posted as the browser
  // posts it.  An empty page when the page has no such button.
  Page PressBookmark(const Page &page, e2e_login::CookieJar *jar, const char *source = nullptr) {
    const e2e_options::Form form = e2e_options::FormOf(page.body, "bookmarkForm");
    if (form.empty()) return Page();
    return Request("/", e2e_options::Body(form), jar, source, true);
  }

  // The files under a folder of the information directory (or of the
  // statistics server directory, WebServerRoot), recursively.
  std::vector<std::string> FilesUnder(const std::string &folder) const {
    std::vector<std::string> files;
    std::error_code error;
    for (auto item = std::filesystem::recursive_directory_iterator(info + folder, error);
         !error && item != std::filesystem::recursive_directory_iterator(); item.increment(error))
      if (item->is_regular_file()) files.push_back(item->path().string());
    return files;
  }
  // The number of directories at the given depth below a folder.
  size_t DirectoriesAt(const std::string &folder, int depth) const {
    size_t count = 0;
    std::error_code error;
    for (auto item = std::filesystem::recursive_directory_iterator(info + folder, error);
         !error && item != std::filesystem::recursive_directory_iterator(); item.increment(error))
      if (item.depth() == depth && item->is_directory()) count++;
    return count;
  }
};

}  // namespace e2e_site
