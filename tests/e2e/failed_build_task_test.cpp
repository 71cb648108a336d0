// A build that fails, over real HTTP against the built-in server: the
// server administration page's task table says the task ended without
// finishing instead of showing it still reading, and deleting the profile
// leaves nothing of it in the task folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"
#include "wizard_walk.h"

namespace {

using e2e_auth::Page;
using namespace e2e_login;
using namespace e2e_wizard;

class FailedBuildTaskTest : public WizardServerTest {};

// The rows of the task table of the server administration page.
std::string TaskTable(const std::string &body) {
  const size_t start = body.find("<table align=\"center\" cellspacing=\"0\" border=\"1\">");
  return start == std::string::npos ? "(none)" : body.substr(start, body.find("</table>", start) - start);
}

TEST_F(FailedBuildTaskTest, AFailedBuildEndsItsTaskAndADeletedProfileLeavesNoLock) {
  CookieJar admin;
  WizardWalker wizard = Walker(admin);
  const std::string &token = wizard.token();
  std::filesystem::create_directories(info + "logs");
  const std::string log = info + "logs/gone.log";
  test_files::WriteFile(log, ApacheCombinedLines());
  Page structure = wizard.LogToStructure(wizard.Start(), log);
  wizard.Save(wizard.Press(structure, "cgionly_next"), "gone");
  ASSERT_TRUE(std::filesystem::exists(info + "Configs/gone"));

  // The log is gone before the build: the build fails.
  std::filesystem::remove(log);
  Page failed = FollowProgress(wizard.Build("gone"), &admin);
  EXPECT_NE(failed.body.find("Quarvel Error"), std::string::npos) << failed.body.substr(0, 3000);

  Page tasks = Request("/?i+admin+ip+start", "", &admin);
  const std::string table = TaskTable(tasks.body);
  // In grey, as an ended task is, saying what it was doing when it ended.
  EXPECT_NE(table.find("<font color=\"#808080\">gone</font>"), std::string::npos) << table;
  EXPECT_NE(table.find("<font color=\"#808080\">Ended before it was done, while: Reading log file"),
            std::string::npos)
      << table;

  // Delete Profile, confirmed with the password.
  Page asked = Post("cgionly_deleteconfig=Delete&rfcf=gone&cgionly_formtoken=" + token, &admin);
  e2e_options::Form confirmation = e2e_options::With(WizardForm(asked.body), "password", "secret");
  Page deleted = Post(e2e_options::Body(e2e_options::With(confirmation, "cgionly_next", "Next")), &admin);
  ASSERT_FALSE(std::filesystem::exists(info + "Configs/gone")) << deleted.body.substr(0, 3000);
  for (const auto &entry : std::filesystem::directory_iterator(info + "IPC"))
    EXPECT_EQ(entry.path().filename().string().find("gone"), std::string::npos) << entry.path();
  const std::string after = TaskTable(Request("/?i+admin+ip+start", "", &admin).body);
  EXPECT_EQ(after.find("<td>\nReading log file"), std::string::npos) << after;
}

}  // namespace
