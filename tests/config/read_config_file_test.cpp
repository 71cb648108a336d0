// Configuration files on disk: what reading and writing them does to the
// process (its file-creation mask), and the faults of a file that cannot be
// read whole.
#include "config/read_config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_hooks.h"
#include "config/preferences.h"
#include "config_fixture.h"
#include "core/files.h"
#include "core/globals.h"

namespace {

mode_t CurrentMask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

class ConfigFilesTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    configHooks.VerifyInfoDirectory_E = [](ThreadStruct &, bool) {};
    RegisterStructuredOption("lsu", nullptr, [](ThreadStruct &, bool, bool) { return sstring(); });
    RegisterStructuredOption("lf", nullptr, [](ThreadStruct &, bool, bool) { return sstring(); });
    savedMask = umask(022);
  }
  void TearDown() override {
    umask(savedMask);
    RegisterStructuredOption("lsu", nullptr, nullptr);
    RegisterStructuredOption("lf", nullptr, nullptr);
    ConfigTest::TearDown();
  }
  mode_t savedMask = 022;
};

// A profile asking for world-writable profile files must not make the
// process's later files (task files, databases) world-writable.
TEST_F(ConfigFilesTest, ReadingAProfileLeavesTheFileCreationMaskAlone) {
  std::string info = MakeInfoDirectory();
  std::ofstream(info + "site") << "cfp 666 dcfp 666 ph x\n";
  TestProfile profile;
  ReadConfigString_E(profile.ts(), "cfp 666 dcfp 666", "test", ConfigTypeInternal);
  ReadConfigFile_E(profile.ts(), (info + "site").c_str(), ConfigTypeFile);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(CurrentMask(), 022u);
}

TEST_F(ConfigFilesTest, WritingTheDefaultConfigurationSetsTheMaskBackOnEveryReturn) {
  std::string info = MakeInfoDirectory();
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  ReadConfigString_E(ts, "dp 644 dcfp 640", "test", ConfigTypeInternal);
  ASSERT_EQ(TakeError(ts), "");
  {
    PermissionsScope settle(ts, 0);  // the mask that default_permissions gives
  }
  const mode_t before = CurrentMask();

  // A directory that takes no file, a failing step before the writing, and
  // a file written.
  EXPECT_EQ(WriteDefaultConfig_E(ts, (info + "missing/DefaultConfig").c_str()), 1);
  EXPECT_EQ(CurrentMask(), before);
  configHooks.EnsureLanguageModuleInitialized_E = [](ThreadStruct &ts) { RAISE_ERROR(ts, "no dictionary"); };
  WriteDefaultConfig_E(ts, (info + "DefaultConfig").c_str());
  EXPECT_EQ(TakeError(ts), "no dictionary");
  EXPECT_EQ(CurrentMask(), before);
  configHooks.EnsureLanguageModuleInitialized_E = nullptr;
  EXPECT_EQ(WriteDefaultConfig_E(ts, (info + "DefaultConfig").c_str()), 0);
  EXPECT_EQ(TakeError(ts), "");
  EXPECT_EQ(CurrentMask(), before);
  struct stat status;
  ASSERT_EQ(stat((info + "DefaultConfig").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// A configuration file that cannot be read to its end is an error naming
// the file and the line, never a profile silently cut short.
TEST_F(ConfigFilesTest, AFileThatCannotBeReadWholeIsAnErrorNamingItAndTheLine) {
  std::string info = MakeInfoDirectory();
  std::string withNul = info + "nul";
  std::ofstream(withNul, std::ios::binary) << std::string("ph first\nph sec\0ond\ncm vs\n", 27);
  TestProfile profile;
  ReadConfigFile_E(profile.ts(), withNul.c_str(), ConfigTypeFile);
  EXPECT_EQ(TakeError(profile.ts()), "Configuration file " + withNul +
                                         " holds a NUL byte at line 2; a configuration file must be text.");
  EXPECT_EQ(profile.Value("page_header"), "") << "nothing of the file is applied";

  // Reading the process's own memory from offset 0 fails at once.
  ReadConfigFile_E(profile.ts(), "/proc/self/mem", ConfigTypeFile);
  EXPECT_EQ(TakeError(profile.ts()),
            "Unable to read configuration file /proc/self/mem at line 1: Input/output error");
}

}  // namespace
