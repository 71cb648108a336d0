// Initialisation of a fresh profile state, and the clean-up at the end of a
// run: expired temporary files and stale task files.
#include "control/init.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <utime.h>

#include <ctime>

#include "config/config_command.h"
#include "control/cleanup.h"
#include "core/files.h"
#include "init_fixture.h"

using namespace control_test;

namespace {

// A bare state (no option table yet) on an information directory of its
// own, settled so that Init_E does not search for one.
class FreshState : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEverything();
    config_ = new ConfigStruct();
    globals_ = new GlobalsStruct(config_);
    ts_ = new ThreadStruct(*globals_, *config_);
    globals_->infoDirectoryVerified = true;
    SetLogAnalysisInfoDirectory((dir_.path() + "/").c_str());
    SetDefaultConfigFilename(dir_.File("DefaultConfig").c_str());
  }
  void TearDown() override {
    // Cleanup_E works on the live state and so comes first. The objects then go in reverse order
    // of building, because ts_ refers to the other two and globals_ was given config_.
    Cleanup_E(*globals_);
    delete ts_;
    delete globals_;
    delete config_;
    SetLogAnalysisInfoDirectory("");
    SetDefaultConfigFilename("");
  }

  TempDir dir_;
  ConfigStruct *config_;
  GlobalsStruct *globals_;
  ThreadStruct *ts_;
};

TEST_F(FreshState, InitWithoutDefaultConfigWritesOneAndReadsTheDefaults) {
  Init_E(*ts_);
  ASSERT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
  EXPECT_TRUE(globals_->initDone);
  EXPECT_TRUE(Exists(dir_.File("DefaultConfig")));
  EXPECT_EQ(GetLongConfigVar_E(*ts_, "web_server_port", 0), 8987);
}

TEST_F(FreshState, DefaultConfigFileGoesOverTheBuiltInDefaults) {
  WriteFile(dir_.File("DefaultConfig"), "web_server_port 9123\n");
  Init_E(*ts_);
  ASSERT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
  EXPECT_EQ(GetLongConfigVar_E(*ts_, "web_server_port", 0), 9123);
}

TEST_F(FreshState, SecondInitFailsAndChangesNothing) {
  Init_E(*ts_);
  ASSERT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
  // A value changed after the first Init_E serves as a trace: a second run that read the defaults
  // again would overwrite it.
  SetStringConfigVar_E(*ts_, "config_name", 0, "kept");
  Init_E(*ts_);
  EXPECT_TRUE(ts_->errorOccurred);
  EXPECT_EQ(std::string(ErrorStreamText(*ts_)), "{ERROR_INTERNAL_MISC}");
  ResetErrorStream(*ts_);
  EXPECT_EQ(std::string(GetStringConfigVar_E(*ts_, "config_name", 0)), "kept");
}

TEST_F(FreshState, FailingDefaultConfigLeavesTheStateUninitialised) {
  // The unclosed quote makes reading fail. initDone must stay false so that the state is not taken
  // for a usable one; TearDown then runs Cleanup_E on this partly built state too.
  WriteFile(dir_.File("DefaultConfig"), "web_server_port \"unterminated\n");
  Init_E(*ts_);
  EXPECT_TRUE(ts_->errorOccurred);
  ResetErrorStream(*ts_);
  EXPECT_FALSE(globals_->initDone);
}

TEST(TemporaryEntryExpired, NameGivesTheTimeAndTheLifespanDecides) {
  // The time lies above 2147483647, so arithmetic in signed 32 bits would fail here. With lifespan
  // 3600 the limit is 5000000000 - 3600 = 4999996400: that name is kept, 4999996399 has expired.
  // The 23-digit name fits no 64-bit integer and must still count as expired.
  const int64_t now = 5000000000;  // after 2037
  struct {
    const char *name;
    int64_t lifespan;
    bool expired;
  } cases[] = {
      {"4999996400", 3600, false},                                 // exactly the lifespan old
      {"4999996399", 3600, true},  {"4999996399abc", 3600, true},  // digits followed by letters
      {"abc", 3600, true},                                         // no digits: made at time 0
      {"5000000100", 3600, true},                                  // in the future
      {"4999999999", 0, true},                                     // lifespan 0: anything before this second
      {"5000000000", 0, false},    {"99999999999999999999999", 3600, true},
  };
  for (const auto &c : cases) EXPECT_EQ(TemporaryEntryExpired(c.name, now, c.lifespan), c.expired) << c.name;
}

TEST(TaskFileStale, KindAndAgeDecide) {
  // Ages are in seconds. Exists files go from 600 on, Status and HTTPRequest files only above 600,
  // Result and Config files only above 86400. A Config file past its limit still stays while its
  // result exists.
  struct {
    const char *name;
    int64_t age;
    bool resultExists, stale;
  } cases[] = {
      {"Task-7-Exists", 599, false, false},     {"Task-7-Exists", 600, false, true},
      {"Task-7-Status", 600, false, false},     {"Task-7-Status", 601, false, true},
      {"Task-7-HTTPRequest", 601, false, true}, {"Task-7-Result", 86400, false, false},
      {"Task-7-Result", 86401, false, true},    {"Task-7-Result-out", 86401, false, true},
      {"Task-7-Config", 86401, true, false},    {"Task-7-ConfigUpdate", 86401, false, true},
      {"Task-7-Config", 86400, false, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TaskFileStale(c.name, c.age, c.resultExists), c.stale) << c.name << " " << c.age;
}

// Moves both file times back from the present. The clock runs on until the clean-up looks, so
// callers use ages well away from the limits, such as 700 against 600.
void SetAge(const std::string &path, int64_t seconds) {
  struct utimbuf times;
  times.actime = times.modtime = static_cast<time_t>(std::time(nullptr) - seconds);
  utime(path.c_str(), &times);
}

TEST(Cleanup, ExpiredTemporaryEntriesGoWithEverythingBelowAndLinksAreNotFollowed) {
  ControlContext context;
  TempDir outside;
  WriteFile(outside.File("precious"), "keep");
  std::string temp = context.info() + "TempConfigs";
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  mkdir(temp.c_str(), 0755);
  std::string old = temp + "/" + std::to_string(now - 7200);
  // Named by the present second, this entry has an age close to 0 when the clean-up runs, and it
  // does not lie in the future, which would count as expired.
  std::string fresh = temp + "/" + std::to_string(now + 0);
  mkdir(old.c_str(), 0755);
  mkdir((old + "/local").c_str(), 0755);
  WriteFile(old + "/local/profile", "x");
  // The link points to a directory outside the tree. Deleting has to remove the link itself;
  // following it would take "precious" with it.
  ASSERT_EQ(symlink(outside.path().c_str(), (old + "/link").c_str()), 0);
  mkdir(fresh.c_str(), 0755);
  // Just written, yet due to go: the name counts, not the file time, and a name without digits
  // stands for time 0.
  WriteFile(temp + "/notes", "no digits");

  DeleteOldFiles_E(context.ts(), temp.c_str());
  ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();
  EXPECT_FALSE(Exists(old));
  EXPECT_FALSE(Exists(temp + "/notes"));
  EXPECT_TRUE(Exists(fresh));
  EXPECT_EQ(ReadFile(outside.File("precious")), "keep");
}

TEST(Cleanup, MissingOrShortDirectoryIsPassedOver) {
  ControlContext context;
  std::string missing = context.info() + "TempLogs";
  // Passing over "/" matters because entries whose names have no digits count as expired. A
  // missing directory simply holds nothing to clean and must not raise an error.
  for (const char *path : {"", "/", missing.c_str()}) {
    DeleteOldFiles_E(context.ts(), path);
    EXPECT_FALSE(context.ts().errorOccurred) << path;
  }
}

TEST(Cleanup, StaleTaskFilesGoAndProcessWideOnesStay) {
  ControlContext context;
  std::string ipc = context.info() + "IPC/";
  mkdir(ipc.c_str(), 0755);
  // Task-4-Config is past 86400 but stays because Task-4-Result, only 700 seconds old, is there;
  // Task-5-Config is as old, has no result and goes. Version and Errors carry no task prefix, so
  // their age does not count.
  struct {
    const char *name;
    int64_t age;
    bool stays;
  } files[] = {
      {"Task-1-Exists", 700, false},   {"Task-2-Exists", 100, true},   {"Task-3-Status", 700, false},
      {"Task-4-Result", 700, true},    {"Task-4-Config", 90000, true}, {"Task-5-Config", 90000, false},
      {"Task-6-Result", 90000, false}, {"Version", 90000, true},       {"Errors", 90000, true},
  };
  for (const auto &f : files) {
    WriteFile(ipc + f.name, "x\n");
    SetAge(ipc + f.name, f.age);
  }
  CleanupIPCDirectory_E(context.ts());
  ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();
  for (const auto &f : files) EXPECT_EQ(Exists(ipc + f.name), f.stays) << f.name;
}

TEST(Cleanup, EndOfRunReleasesTheProfileStateAndCleansTheTemporaryDirectories) {
  ControlContext context;
  std::string temp = context.info() + "TempConfigs";
  mkdir(temp.c_str(), 0755);
  mkdir((temp + "/1000").c_str(), 0755);
  *context.globals().configurationNames = {"a", "b"};
  context.globals().pageHeaderText = static_cast<char *>(quarvel_malloc_E(context.ts(), 10, "test header"));
  Cleanup_E(context.globals());
  EXPECT_FALSE(context.ts().errorOccurred) << context.TakeError();
  EXPECT_TRUE(context.globals().configurationNames->empty());
  EXPECT_EQ(context.globals().pageHeaderText, nullptr);
  // The context's destructor passes this pointer to quarvel_free again, so Cleanup_E must leave it
  // null and not dangling.
  EXPECT_EQ(context.config().pieChartColors, nullptr);
  EXPECT_FALSE(Exists(temp + "/1000"));
}

}  // namespace

namespace {

TEST(RootItemText, FirstDividerOnlyForPagesAndLeftToRightHierarchiesWithLeadingDivider) {
  // Type 1 gives the first character of its dividers whatever the flags; type 12 needs both flags;
  // types 6 and 13 give nothing even with both. Of "/?" only "/" is taken, and empty dividers give
  // empty text.
  struct {
    long type;
    const char *dividers;
    bool leftToRight, leading;
    const char *root;
  } cases[] = {
      {1, "/?", false, false, "/"}, {1, "/?", true, true, "/"},  {12, "/?", true, true, "/"},
      {12, "/?", true, false, ""},  {12, "/?", false, true, ""}, {13, "/", true, true, ""},
      {1, "", false, false, ""},    {6, ".", true, true, ""},
  };
  for (const auto &c : cases) {
    RootFieldSettings field;
    field.typeCode = c.type;
    field.dividers = c.dividers;
    field.leftToRight = c.leftToRight;
    field.leadingDivider = c.leading;
    EXPECT_EQ(RootItemText(field), c.root) << c.type << " " << c.dividers;
  }
}

// The database's side of the initialisation, stood in by the test: two
// fields (a page field and a flat one), item numbers given in order of
// first appearance, and a root array that can be made to fail.
struct FakeDatabase {
  // The replacement hooks capture nothing, so they find the running test's instance through this
  // pointer, which is set only between SetUp and TearDown.
  static FakeDatabase *current;
  long fields = 2;
  bool initialized = false;
  bool failAllocation = false;
  std::vector<uint32_t> roots;
  std::vector<std::string> interned;
};
FakeDatabase *FakeDatabase::current = nullptr;

class DatabaseInitialisation : public ::testing::Test {
 protected:
  void SetUp() override {
    savedConfigHooks_ = configHooks;
    savedHooks_ = databaseInitHooks;
    FakeDatabase::current = &db_;
    // The cast gives only a non-null handle: the hooks below ignore the DatabaseInfo they are
    // given and use current, and no members may be read through this pointer.
    context_.globals().databaseInfo = reinterpret_cast<DatabaseInfo *>(&db_);
    databaseInitHooks.InitItemNums_E = [](ThreadStruct &) {};
    databaseInitHooks.InitSubitems_E = [](ThreadStruct &) {};
    databaseInitHooks.SetDatabaseInitialized = [](DatabaseInfo &, bool on) {
      FakeDatabase::current->initialized = on;
    };
    databaseInitHooks.NewRootItemNumbers_E = [](ThreadStruct &ts, DatabaseInfo &, long count) -> uint32_t * {
      if (FakeDatabase::current->failAllocation) {
        ts.errorStream << "{ERROR_OUT_OF_MEMORY2}";
        MarkError(ts);
        return nullptr;
      }
      // The extra element keeps data() non-null even for a count of 0, so a profile without fields
      // is not mistaken for a failed allocation.
      FakeDatabase::current->roots.assign(static_cast<size_t>(count) + 1, 0);
      return FakeDatabase::current->roots.data();
    };
    databaseInitHooks.RootFieldSettings_E = [](ThreadStruct &, long field, RootFieldSettings &out) {
      out.typeCode = field == 0 ? 1 : 13;
      out.dividers = "/?";
    };
    configHooks.NumDatabaseFields = [](GlobalsStruct &) { return FakeDatabase::current->fields; };
    configHooks.GetNumFromItem_E = [](ThreadStruct &, long field, const char *text) -> unsigned long {
      FakeDatabase::current->interned.push_back(std::to_string(field) + ":" + text);
      // The size after the push is the item number, so numbers start at 1 and follow the order of
      // calls.
      return FakeDatabase::current->interned.size();
    };
  }
  void TearDown() override {
    // The context outlives TearDown; its destruction must not find a pointer to something that is
    // no real DatabaseInfo.
    context_.globals().databaseInfo = nullptr;
    configHooks = savedConfigHooks_;
    databaseInitHooks = savedHooks_;
    FakeDatabase::current = nullptr;
  }

  ControlContext context_;
  FakeDatabase db_;
  ConfigHooks savedConfigHooks_;
  DatabaseInitHooks savedHooks_;
};

TEST_F(DatabaseInitialisation, EveryFieldGetsItsRootInternedInFieldOrder) {
  InitializeDatabase_E(context_.ts());
  ASSERT_FALSE(context_.ts().errorOccurred) << context_.TakeError();
  EXPECT_TRUE(db_.initialized);
  // Empty root text is interned too: field 1 gets number 2 for "", so its entry is not left at the
  // 0 the array was filled with.
  EXPECT_EQ(db_.interned, (std::vector<std::string>{"0:/", "1:"}));
  EXPECT_EQ(db_.roots[0], 1u);
  EXPECT_EQ(db_.roots[1], 2u);
}

TEST_F(DatabaseInitialisation, ProfileWithoutDatabaseFieldsInternsNothing) {
  db_.fields = 0;
  InitializeDatabase_E(context_.ts());
  ASSERT_FALSE(context_.ts().errorOccurred) << context_.TakeError();
  EXPECT_TRUE(db_.initialized);
  EXPECT_TRUE(db_.interned.empty());
}

TEST_F(DatabaseInitialisation, RootArrayThatCannotBeHadLeavesTheDatabaseUninitialised) {
  db_.failAllocation = true;
  InitializeDatabase_E(context_.ts());
  EXPECT_EQ(context_.TakeError(), "{ERROR_OUT_OF_MEMORY2}");
  // The clear flag and the empty list show that the array is obtained before any root is interned
  // and that a failure ends the initialisation there.
  EXPECT_FALSE(db_.initialized);
  EXPECT_TRUE(db_.interned.empty());
}

}  // namespace
