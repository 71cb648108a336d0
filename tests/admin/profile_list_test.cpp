// The profile list of the administration pages: which names of Configs
// are profiles, their order and the size of the control, the viewing
// flags read from each profile, and a full reading that leaves the
// request's own profile as it was.
#include "admin/profile_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "control/init_fixture.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "server/page_buffer.h"

namespace {

using control_test::ControlContext;

// Profiles are written as real files under the context's Configs directory, then read and drawn by
// Menu, so each test covers the whole way from directory to select control.
class ProfileListTest : public ::testing::Test {
 protected:
  std::string Configs() { return context.info() + "Configs/"; }
  // The file sets config_name to its own name first; text adds further option lines and must end
  // each with a newline.
  void Profile(const std::string &name, const std::string &text = "") {
    std::filesystem::create_directories(Configs());
    test_files::WriteFile(Configs() + name, "config_name \"" + name + "\"\n" + text);
  }
  // The select control of the list, as GenerateConfigurationsMenu_E writes it.
  std::string Menu(bool includePasswordProtected = true, bool excludeHidden = false,
                   bool withoutSize = false) {
    ThreadStruct &ts = context.ts();
    GlobalsStruct &g = context.globals();
    // Configs is read again on each call, before the menu is drawn from the result, so files added
    // since the last call are seen.
    ReadConfigurations_E(ts, false);
    EXPECT_FALSE(ts.errorOccurred) << ErrorStreamText(ts);
    PageBuffer *buffer = new PageBuffer(ts, 100);
    g.pageBuffer = buffer;
    GenerateConfigurationsMenu_E(ts, "rfcf", "", "", false, withoutSize, includePasswordProtected, false,
                                 excludeHidden);
    EXPECT_FALSE(ts.errorOccurred) << ErrorStreamText(ts);
    std::string text = buffer->GetString();
    g.pageBuffer = nullptr;
    delete buffer;
    return text;
  }
  ControlContext context;
};

// Only three of the eight names are listed. The names with "~", ".in2" and "^" are left out, as
// are "hidden", "preconfig" and the directory. Plain byte order would put Gamma before beta, since
// capitals sort first.
TEST_F(ProfileListTest, ListsOnlyProfilesInCaseInsensitiveOrder) {
  for (const char *name : {"beta", "Alpha", "Gamma", "notes~", "old.in2", "hidden", "a^b", "preconfig"})
    Profile(name);
  std::filesystem::create_directories(Configs() + "folder");
  std::string menu = Menu();
  EXPECT_EQ(menu,
            "<select size=3 name=rfcf\n onDblClick=\"this.form.submit();\">  <option>Alpha\n"
            "  <option>beta\n  <option>Gamma\n</select>");
  EXPECT_EQ(Menu(true, false, true).find("size="), std::string::npos);
}

// There are 26 profiles, p100 to p124 and the one with markup, so the size stops at 20 while the
// options go on.
TEST_F(ProfileListTest, SizeIsAtMostTwentyAndNamesAreEscaped) {
  for (int i = 0; i < 25; i++) Profile("p" + std::to_string(100 + i));
  Profile("x<b>y");
  std::string menu = Menu();
  EXPECT_NE(menu.find("<select size=20 "), std::string::npos) << menu;
  EXPECT_NE(menu.find("<option>x&lt;b&gt;y\n"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("x<b>y"), std::string::npos) << menu;
}

TEST_F(ProfileListTest, FlagsComeFromEachProfileAndTheRequestsProfileStays) {
  Profile("open");
  Profile("locked", "require_password true\n");
  Profile("quiet", "hide_in_user_menu true\n");
  // An option name that is not known makes the profile unreadable: it is recorded by name and kept
  // out of the menu, but the reading as a whole raises no error.
  test_files::WriteFile(Configs() + "broken", "config_name \"broken\"\nno_such_option_at_all 1\n");
  ThreadStruct &ts = context.ts();
  // The name is set in both the config struct and the stored variable, because both are compared
  // after the readings.
  ts.config->config_name = "mine";
  SetStringConfigVar_E(ts, "config_name", 0, "mine");
  std::string all = Menu();
  for (const char *name : {"open", "locked", "quiet"})
    EXPECT_NE(all.find(std::string("<option>") + name + "\n"), std::string::npos) << name << all;
  EXPECT_EQ(all.find("broken"), std::string::npos) << all;
  // The size is asserted first, since indexing an empty vector below would be undefined.
  ASSERT_EQ(context.globals().unreadableConfigurations.size(), 1u);
  EXPECT_EQ(context.globals().unreadableConfigurations[0], "broken");

  // The same files are drawn with password-protected and hidden profiles excluded, which leaves
  // "open".
  std::string viewers = Menu(false, true);
  EXPECT_NE(viewers.find("<option>open\n"), std::string::npos) << viewers;
  EXPECT_EQ(viewers.find("locked"), std::string::npos) << viewers;
  EXPECT_EQ(viewers.find("quiet"), std::string::npos) << viewers;

  // What the profiles set never reached the request's own profile.
  EXPECT_EQ(ts.config->config_name, "mine");
  EXPECT_STREQ(GetStringConfigVar_E(ts, "config_name", 0), "mine");
  EXPECT_EQ(GetBoolConfigVar_E(ts, "require_password", 0), 0);
  EXPECT_EQ(GetBoolConfigVar_E(ts, "hide_in_user_menu", 0), 0);
}

}  // namespace
