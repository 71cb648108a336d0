// Terminal escape sequences from a log and from a request, attacked through
// the real quarvel: a page of the log whose name clears the screen and sets
// the terminal's title reaches the command line's table export and its
// listing of subitems as escapes, and an anonymous request of another
// machine with such a sequence leaves none in the task log, as the access
// log already writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "auth_server_fixture.h"
#include "build_profile.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

// ESC [2J (clear the screen), ESC ]0;...BEL (the window title) and a
// backspace, as a log writes them escaped in a URL.
constexpr char kEscapingPage[] = "/x%1B[2J%1B]0;owned%07%08y.html";
// The same page as the program writes it for a terminal.
constexpr char kEscapedPage[] = "/x\\x1b[2J\\x1b]0;owned\\x07\\x08y.html";

bool HasControlCharacter(const std::string &text, bool lineEndsAllowed) {
  for (unsigned char c : text)
    if ((c < 0x20 && !(lineEndsAllowed && (c == '\n' || c == '\t'))) || c == 0x7f) return true;
  return false;
}

class ControlCharactersTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    test_files::WriteFile(
        dir.File("access.log"),
        "192.0.2.1 - - [10/Mar/2024:13:00:00 +0000] \"GET " + std::string(kEscapingPage) +
            " HTTP/1.1\" 200 100\n"
            "192.0.2.1 - - [10/Mar/2024:13:01:00 +0000] \"GET /plain.html HTTP/1.1\" 200 100\n");
    BuildProfile("site", "log_source_url \"" + dir.File("access.log") + "\"\n" + kCommonLogFormatFields +
                             DatabaseFields({{"page", 0, 2}, {"date/time", 0, 3}}) + R"(count_hits true
use_progress_bar false
config_view_statistics_password ""
)" + e2e_statistics::ViewInfo(e2e_statistics::TableView("Pages", "page")));
  }
  e2e_info::RunResult Quarvel(const std::vector<std::string> &words) { return RunProfile("site", words); }
};

TEST_F(ControlCharactersTest, ItemsFromALogReachTheTerminalAsEscapes) {
  struct Road {
    const char *name;
    std::vector<std::string> words;
  } roads[] = {
      {"the table export", {"-cm", "export_view_table", "-asv", "0"}},
      {"the listing of subitems", {"-ps", "true", "page", "-v", "0"}},
      {"the page of a view", {"-cm", "view_statistics", "-asv", "0"}},
  };
  for (const Road &road : roads) {
    SCOPED_TRACE(road.name);
    e2e_info::RunResult run = Quarvel(road.words);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(HasControlCharacter(run.output, true)) << run.output;
    EXPECT_TRUE(Has(run.output, kEscapedPage)) << run.output;
    EXPECT_TRUE(Has(run.output, "/plain.html")) << run.output;
  }
}

TEST_F(ControlCharactersTest, TheWebExportWritesThemAsTheCommandLineDoes) {
  e2e_info::RunResult command = Quarvel({"-cm", "export_view_table", "-asv", "0"});
  ASSERT_EQ(command.status, 0) << command.output;
  Page exported = Request("/?rfcf+site+cm+vs+asv+0+iso+exportall", "", nullptr, "127.0.0.2");
  ASSERT_TRUE(exported.complete);
  const std::string &rows = exported.body;
  std::string lines = rows;
  std::erase(lines, '\n');
  // Not even a tab: the item's control characters are escapes.
  EXPECT_FALSE(HasControlCharacter(lines, false)) << rows;
  EXPECT_TRUE(Has(rows, kEscapedPage)) << rows;
  EXPECT_TRUE(Has(command.output, rows)) << command.output;
}

TEST_F(ControlCharactersTest, ARequestLeavesNoControlCharacterInTheTaskLog) {
  for (const char *target : {"/?rfcf+site+cm+vs+asv+%1B[2Jview%07", "/?rfcf+site%1B]0;owned%07+cm+vs",
                             "/?rfcf+site+cm+vs+filters+%22singlefilter:nosuch%1B[2J:x%22"}) {
    SCOPED_TRACE(target);
    Page page = Request(target, "", nullptr, "127.0.0.2");
    EXPECT_TRUE(page.complete);
  }
  const std::string log = test_files::ReadFile(info + "TaskLog");
  ASSERT_FALSE(log.empty());
  EXPECT_FALSE(HasControlCharacter(log, true)) << log;
  EXPECT_TRUE(Has(log, "%1B[2J")) << log;
  EXPECT_FALSE(HasControlCharacter(AccessLog(), true)) << AccessLog();
}

}  // namespace
