// Pages read off-line, written by the real quarvel from the command line: a
// static export and an e-mailed view carry neither a logout link nor the
// page form that posts back to the program; and a view that cannot be
// drawn (a session view of a profile whose sessions were turned off) is
// named at the end of the export, after the other views were written.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "build_profile.h"
#include "fixtures/mail_sink.h"
#include "info_dir_fixture.h"
#include "static_export_fixture.h"
#include "statistics_page.h"

using namespace e2e_info;

namespace {

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Three days of traffic to three pages from three hosts.
std::string Log() {
  std::string text;
  const char *pages[] = {"/index.html", "/a.html", "/b.html"};
  for (int day = 10; day <= 12; day++)
    for (int i = 0; i < 3; i++)
      text += "192.0.2." + std::to_string(i + 1) + " - - [" + std::to_string(day) + "/Mar/2024:1" +
              std::to_string(i) + ":00:00 +0000] \"GET " + pages[i] + " HTTP/1.1\" 200 100\n";
  return text;
}

std::string View(const std::string &name, const std::string &type, const std::string &sort) {
  return e2e_statistics::OneSubviewView(
      name, type, "inherit", sort,
      "ViewSidebar,ViewMenu,ViewTitle,FieldLimits,HitsColumn,SessionsColumn,InfoBar", 10, 20, 1);
}

class OfflinePagesTest : public e2e_export::StaticExportFixture {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.File("info"));
    WriteFile(dir_.File("access.log"), Log());
  }

  // The profile and its views: the pages, the hosts and, with
  // entryPages, between them an entry-pages view of a profile whose
  // sessions were turned off.
  void WriteProfile(bool entryPages) {
    WriteFile(
        dir_.File("web.cfg"),
        "log_source_url \"" + dir_.File("access.log") + "\"\ndatabase_directory \"" + dir_.File("db") +
            "\"\n" + kCommonLogFormatFields +
            DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}, {"date/time", 0, 3}, {"visitor id", 0, 0}}) +
            R"(log_filters
  standard
  do_b "" "" "" "" "" copy_field "" "" "visitor id" hostname goto_next_filter "" "" "" "" ""
  filter_end
count_hits true
use_progress_bar false
track_session_information false
)" +
            e2e_statistics::ViewInfo(View("Pages", "field:page", "entries") +
                                     (entryPages ? View("Entry pages", "entry_pages", "sessions") : "") +
                                     View("Hosts", "field:hostname", "entries")));
  }

  // The text of every page file of the export, by path.
  std::vector<std::pair<std::string, std::string>> Pages() {
    std::vector<std::pair<std::string, std::string>> pages;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(out())) {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || !path.ends_with(".html") || path.ends_with("/index.html")) continue;
      pages.emplace_back(path, ReadFile(path));
    }
    return pages;
  }
};

// Nothing of the page reaches back to a running program.
void ExpectNothingPostsBack(const std::string &where, const std::string &page) {
  EXPECT_FALSE(Has(page, "Log Out")) << where << "\n" << page;
  EXPECT_FALSE(Has(page, "?logout")) << where << "\n" << page;
  EXPECT_FALSE(Has(page, "<form")) << where << "\n" << page;
  EXPECT_FALSE(Has(page, "action=\"quarvel\"")) << where << "\n" << page;
}

TEST_F(OfflinePagesTest, StaticPagesHaveNoLogoutLinkAndNoFormToPost) {
  WriteProfile(false);
  Build();
  RunResult run = Export();
  ASSERT_EQ(run.status, 0) << run.output;
  const auto pages = Pages();
  ASSERT_GE(pages.size(), 3u) << run.output;
  for (const auto &[path, text] : pages) {
    // The information bar is there, with the profile's name.
    EXPECT_TRUE(Has(text, "Profile: ")) << path << "\n" << text;
    ExpectNothingPostsBack(path, text);
  }
}

TEST_F(OfflinePagesTest, AMailedViewHasNoLogoutLinkAndNoFormToPost) {
  if (!MailSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  WriteProfile(false);
  Build();
  MailSink sink;
  ASSERT_TRUE(sink.Start());
  // Even with links back to a running server, and the rebuild offered to
  // viewers, the mail holds nothing that posts.
  RunResult run = Run({"-cm", "send_view_by_email", "-asv", "0", "-view_email_address", "boss@example.org",
                       "-return_address", "quarvel@example.org", "-smtp_server_hostname",
                       "127.0.0.1:" + std::to_string(sink.port()), "-running_statistics_url",
                       "http://stats.example.org/quarvel", "-allow_viewers_to_rebuild", "true"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string message = test_files::MailedPage(sink.Message(1));
  ASSERT_TRUE(Has(message, ">/index.html<")) << message;
  ExpectNothingPostsBack("the mailed view", message);
}

TEST_F(OfflinePagesTest, AViewThatCannotBeDrawnIsNamedAfterTheOthersAreWritten) {
  // Sessions turned off: the entry pages view has nothing to show from.
  WriteProfile(true);
  Build();
  RunResult run = Export();
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output,
                  "these views could not be drawn; their pages say why: \"Entry pages\": Cannot "
                  "display the \"Entry pages\" view because there is no session information"))
      << run.output;
  // The other two views are written, each page with its own table; the
  // view not drawn has a page that says why.
  bool pagesView = false, hostsView = false, said = false;
  for (const auto &[path, text] : Pages()) {
    if (Has(text, "could not be drawn")) {
      EXPECT_TRUE(Has(text,
                      "The view \"Entry pages\" could not be drawn for these static pages: Cannot "
                      "display the &quot;Entry pages&quot; view because there is no session information"))
          << path << "\n"
          << text;
      said = true;
      continue;
    }
    EXPECT_FALSE(Has(text, "session information")) << path;
    pagesView = pagesView || Has(text, ">/a.html</a>");
    hostsView = hostsView || Has(text, "192.0.2.2");
  }
  EXPECT_TRUE(pagesView) << run.output;
  EXPECT_TRUE(hostsView) << run.output;
  EXPECT_TRUE(said) << run.output;
  EXPECT_TRUE(Exists(out() + "/index.html"));
}

}  // namespace
