// Statistics pages asked for over real HTTP and from the command line: a
// profile built from a small Combined log, then its pages: the overview,
// after the page's own temporary configuration has been written, and the
// table of the pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunResult;
using e2e_login::Has;
using test_files::ReadFile;
using test_files::WriteFile;

std::string CombinedLines() {
  const char *const pages[] = {"/index.html", "/a,b.html", "/<script>x</script>.html", "/missing.html"};
  std::string text;
  for (int i = 0; i < 12; i++) {
    const int day = 10 + i / 4;
    const char *page = pages[i % 4];
    const char *status = i % 4 == 3 ? "404" : "200";
    text += "192.0.2." + std::to_string(i % 3 + 1) + " - - [" + std::to_string(day) + "/Mar/2024:13:0" +
            std::to_string(i % 10) + ":00 +0000] \"GET " + page + " HTTP/1.1\" " + status + " " +
            std::to_string(100 + i) + "\n";
  }
  return text;
}

std::string SiteProfile(const std::string &log, const std::string &extra = "") {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}, {"date/time", 0, 3}}) + R"(count_hits true
use_progress_bar false
)" +
         e2e_statistics::ViewInfo(
             e2e_statistics::OneSubviewView("Overview", "overview", "nofilters", "page_views",
                                            "ViewSidebar,ViewMenu") +
             e2e_statistics::OneSubviewView("Pages", "field:page", "nofilters", "hits",
                                            "ViewSidebar,ViewMenu,HitsColumn,HitsPercentColumn")) +
         extra;
}

// The temporary configuration files under the information directory.
std::vector<std::string> TempConfigs(const std::string &info) {
  std::vector<std::string> files;
  if (!std::filesystem::exists(info + "TempConfigs")) return files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(info + "TempConfigs"))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  return files;
}

class ReportPageTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    WriteFile(dir.File("access.log"), CombinedLines());
    BuildProfile("site", SiteProfile(dir.File("access.log"), "config_view_statistics_password \"\"\n"));
  }

  e2e_http::Response Ask(const std::string &query) { return Fetch("/?" + query); }
};

TEST_F(ReportPageTest, AViewingRequestWritesItsOwnTemporaryConfigurationWithoutSecrets) {
  const std::string profileBefore = ReadFile(info + "Configs/site");
  e2e_http::Response page = Ask("rfcf+%22site%22+cm+vs+asv+0");
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  // The page gets past its view and its filter summary to the overview.
  EXPECT_TRUE(Has(page.body, "Starting day")) << page.body;
  std::vector<std::string> temps = TempConfigs(info);
  ASSERT_EQ(temps.size(), 1u);
  struct stat st = {};
  ASSERT_EQ(stat(temps[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadFile(temps[0]);
  EXPECT_FALSE(Has(text, "password")) << text;
  EXPECT_FALSE(Has(text, "access.log")) << text;  // the log source stays in the profile
  // A viewing request never rewrites the profile.
  EXPECT_EQ(ReadFile(info + "Configs/site"), profileBefore);
}

TEST_F(ReportPageTest, ConfigurationsOutsideTheProfilesAndTemporaryFilesAreRefused) {
  WriteFile(dir.File("outside"), SiteProfile(dir.File("access.log")));
  const std::string outside = dir.File("outside");
  for (const std::string &name :
       {outside, std::string("../../x"), std::string("%2e%2e/%2e%2e/x"), std::string("%252e%252e/x")}) {
    SCOPED_TRACE(name);
    e2e_http::Response page = Ask("rfcf+%22" + name + "%22+cm+vs");
    ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
    EXPECT_FALSE(Has(page.body, "Starting day")) << page.body;
    EXPECT_TRUE(TempConfigs(info).empty());
  }
}

TEST_F(ReportPageTest, AViewerCannotSetThePageFrameCommand) {
  const std::string marker = dir.File("ran");
  e2e_http::Response page = Ask("rfcf+%22site%22+cm+vs+page_frame_command+%22touch%20" + marker + "%22");
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  EXPECT_FALSE(Has(page.body, "Starting day")) << page.body;
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ReportPageTest, TheTableOfThePagesIsServedEscapedAndExported) {
  e2e_http::Response page = Ask("rfcf+%22site%22+cm+vs+asv+1");
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(page.body.rfind("<!DOCTYPE HTML PUBLIC", 0), 0u) << page.body;
  EXPECT_TRUE(Has(page.body, "function clearAllFilters()")) << page.body;
  // The page form: its token first, then the page's own configuration and
  // the fields the scripts fill, in order.
  std::string fields;
  const std::regex hidden("<input type=\"hidden\" name=\"([a-zA-Z_]+)\"");
  const std::string::size_type form = page.body.find("<form name=\"pageForm\"");
  ASSERT_NE(form, std::string::npos) << page.body;
  const std::string afterForm = page.body.substr(form, page.body.find("<table", form) - form);
  for (std::sregex_iterator m(afterForm.begin(), afterForm.end(), hidden), end; m != end; ++m)
    fields += (*m)[1].str() + " ";
  EXPECT_EQ(fields,
            "cgionly_formtoken rfcf cgionly_editFilters cgionly_editFilters_viewNum "
            "cgionly_editFilters_subviewNum cgionly_editFilters_dbfieldnum cgionly_editSessionFilters "
            "cgionly_clearAllFilters cgionly_clearAllSessionFilters cgionly_scriptsubmit ");
  ASSERT_EQ(TempConfigs(info).size(), 1u);
  // Every page of the log is a row; item texts are escaped.
  for (const char *item : {">/index.html</a>", ">/a,b.html</a>", ">/&lt;script&gt;x&lt;/script&gt;.html</a>",
                           ">/missing.html</a>"})
    EXPECT_TRUE(Has(page.body, item)) << item << "\n" << page.body;
  EXPECT_FALSE(Has(page.body, "<script>x")) << page.body;
  EXPECT_TRUE(Has(page.body, "25.00")) << "each page's share of the hits\n" << page.body;
  EXPECT_TRUE(Has(page.body, "<option selected  value=")) << "the current view is selected";

  // The same table exported from the command line: its headings and every
  // page with its hits, "," in a value made ";".
  RunResult run = RunProfile("site", {"-cm", "export_view_table", "-asv", "1"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output,
                  "The pages and other files requested,Hits,%\n/index.html,3,25.00%\n/a;b.html,3,25.00%\n"
                  "/<script>x</script>.html,3,25.00%\n/missing.html,3,25.00%\n"))
      << run.output;
}

TEST_F(ReportPageTest, ASortOrderNameThatIsNoneOfTheOrdersIsNamedWithTheTable) {
  // The profile's pages table names its order "hits" (the order is
  // "entries"): its rows stay as collected, and the page and the command
  // line say why.
  const std::string note = "The sort order &quot;hits&quot; of &quot;Pages&quot; is none of the sort orders";
  e2e_http::Response page = Ask("rfcf+%22site%22+cm+vs+asv+1");
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  EXPECT_TRUE(Has(page.body, note)) << page.body;
  EXPECT_TRUE(Has(page.body, "(entries, bandwidth, page_views, visitors,")) << page.body;
  EXPECT_LT(page.body.find(note), page.body.find(">/index.html</a>"));

  RunResult run = RunProfile("site", {"-cm", "export_view_table", "-asv", "1"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "The sort order \"hits\" of \"Pages\" is none of the sort orders"))
      << run.output;
  EXPECT_TRUE(Has(run.output, "The pages and other files requested,Hits,%\n/index.html,3,25.00%\n"))
      << run.output;

  // A known order, asked for on the page, has no note.
  e2e_http::Response sorted = Ask("rfcf+%22site%22+cm+vs+asv+1+cgionly_changesort_alphabetically");
  ASSERT_TRUE(sorted.complete) << sorted.statusLine << "\n" << sorted.body;
  EXPECT_FALSE(Has(sorted.body, "is none of the sort orders")) << sorted.body;
  EXPECT_LT(sorted.body.find(">/a,b.html</a>"), sorted.body.find(">/index.html</a>"));
  // The overview sorts nothing and says nothing.
  e2e_http::Response overview = Ask("rfcf+%22site%22+cm+vs+asv+0");
  EXPECT_FALSE(Has(overview.body, "is none of the sort orders")) << overview.body;
}

}  // namespace
