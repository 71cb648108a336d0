#include "config/resident_configs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config_fixture.h"
#include "core/globals.h"
#include "core/hooks.h"

namespace {

// Stands in for the database state of a profile: records its owner and
// counts the live ones, so a use after free or a leak shows.
struct FakeDatabaseInfo {
  GlobalsStruct *owner;
  int alive = 0x5a5a;
};
std::atomic<int> liveInfos{0};

class ResidentTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    liveInfos = 0;
    hooks.NewDatabaseInfo = [](GlobalsStruct &g) {
      liveInfos++;
      return reinterpret_cast<DatabaseInfo *>(new FakeDatabaseInfo{&g});
    };
    hooks.ReleaseDatabaseInfo = [](GlobalsStruct &g, DatabaseInfo *info) {
      FakeDatabaseInfo *fake = reinterpret_cast<FakeDatabaseInfo *>(info);
      if (fake->owner != &g) return;
      fake->alive = 0;
      delete fake;
      liveInfos--;
    };
    configHooks.PostConfigSetupDirectories_E = [](ThreadStruct &) {};
    configHooks.PostConfigSetupConfigMode_E = [](ThreadStruct &) {};
    configHooks.PostConfigSetupDatabase_E = [](ThreadStruct &) {};
    configHooks.PostConfigSetupLog_E = [](ThreadStruct &) {};
    configHooks.ReadDatabaseConfig_E = [](ThreadStruct &) {};
  }
};

// One request of a profile on its own GlobalsStruct and ConfigStruct, which
// DoneUsingConfiguration frees.
struct Request {
  Request(const char *name, const char *mode = "view_statistics") {
    ConfigStruct *config = new ConfigStruct();
    config->config_name = name;
    config->configuration_mode = mode;
    globals = new GlobalsStruct(config);
    ts = new ThreadStruct(*globals, *config);
    AddTestCatalogue(*ts);
  }
  void Done() {
    DoneUsingConfiguration(ts);
    delete ts;
    ts = nullptr;
  }
  FakeDatabaseInfo *Info() { return reinterpret_cast<FakeDatabaseInfo *>(globals->databaseInfo); }
  GlobalsStruct *globals;
  ThreadStruct *ts;
};

TEST_F(ResidentTest, ABorrowedConfigurationOutlivesTheRequestThatLoadedIt) {
  TestProfile top;  // topTS
  ASSERT_EQ(topTS, &top.ts());
  top.config().max_resident_configurations = 3;
  std::promise<GlobalsStruct *> admitted;
  std::promise<void> borrowed, ownerDone;

  std::thread owner([&] {
    Request a("site");
    UsingConfiguration_E(a.ts);
    EXPECT_FALSE(a.ts->errorOccurred);
    admitted.set_value(a.globals);
    borrowed.get_future().wait();
    a.Done();  // the borrower still works on its database state
    ownerDone.set_value();
  });
  std::thread borrower([&] {
    GlobalsStruct *entry = admitted.get_future().get();
    Request b("site");
    UsingConfiguration_E(b.ts);
    EXPECT_FALSE(b.ts->errorOccurred);
    EXPECT_EQ(b.globals->databaseInfo, entry->databaseInfo);
    EXPECT_EQ(ResidentUseCount(entry), 1);
    FakeDatabaseInfo *info = b.Info();
    borrowed.set_value();
    ownerDone.get_future().wait();
    EXPECT_EQ(info->alive, 0x5a5a);
    EXPECT_EQ(liveInfos.load(), 2);  // the top profile's and the borrowed one
    b.Done();
  });
  owner.join();
  borrower.join();
  EXPECT_EQ(liveInfos.load(), 1);  // the top profile's own
  EXPECT_EQ(GetResidentConfigByName(top.ts(), "site").get(), nullptr);
}

TEST_F(ResidentTest, TheUseCountFallsWhenEachBorrowingRequestEnds) {
  TestProfile top;
  top.config().max_resident_configurations = 2;
  Request a("site");
  UsingConfiguration_E(a.ts);
  EXPECT_EQ(GetResidentConfigByName(top.ts(), "site").get(), a.globals);
  Request b("site"), c("site");
  UsingConfiguration_E(b.ts);
  UsingConfiguration_E(c.ts);
  EXPECT_EQ(ResidentUseCount(a.globals), 2);
  b.Done();
  EXPECT_EQ(ResidentUseCount(a.globals), 1);
  c.Done();
  EXPECT_EQ(ResidentUseCount(a.globals), 0);
  EXPECT_EQ(a.Info()->alive, 0x5a5a);
  a.Done();
  EXPECT_EQ(liveInfos.load(), 1);
}

TEST_F(ResidentTest, ARunThatUpdatesTheDatabaseTakesTheEntrysPlace) {
  TestProfile top;
  top.config().max_resident_configurations = 2;
  Request a("site");
  UsingConfiguration_E(a.ts);
  Request update("site", "update_database");
  UsingConfiguration_E(update.ts);
  EXPECT_FALSE(update.ts->errorOccurred);
  EXPECT_NE(update.globals->databaseInfo, a.globals->databaseInfo);
  EXPECT_EQ(GetResidentConfigByName(top.ts(), "site").get(), update.globals);
  EXPECT_EQ(a.Info()->alive, 0x5a5a);  // still in use by its own request
  a.Done();
  update.Done();
  EXPECT_EQ(liveInfos.load(), 1);
}

TEST_F(ResidentTest, NothingIsListedWithTheLimitZeroOrWithoutAProfileName) {
  TestProfile top;
  top.config().max_resident_configurations = 0;
  Request a("site");
  UsingConfiguration_E(a.ts);
  EXPECT_TRUE(a.globals->GetActivelyInUse());
  EXPECT_EQ(GetResidentConfigByName(top.ts(), "site").get(), nullptr);
  top.config().max_resident_configurations = 2;
  Request unnamed("");
  UsingConfiguration_E(unnamed.ts);
  EXPECT_EQ(top.globals().residentConfigurationList->size(), 0u);
  a.Done();
  unnamed.Done();
  EXPECT_EQ(liveInfos.load(), 1);
}

TEST_F(ResidentTest, IdleEntriesAreEvictedLeastRecentlyUsedFirst) {
  TestProfile top;
  top.config().max_resident_configurations = 1;
  Request a("one");
  UsingConfiguration_E(a.ts);
  a.globals->SetActivelyInUse(false);  // idle: nobody uses it
  Request b("two");
  UsingConfiguration_E(b.ts);  // no room beside itself: "one" goes
  EXPECT_EQ(GetResidentConfigByName(top.ts(), "one").get(), nullptr);
  EXPECT_EQ(GetResidentConfigByName(top.ts(), "two").get(), b.globals);
  delete a.ts;  // its GlobalsStruct went with the eviction
  b.Done();
  EXPECT_EQ(liveInfos.load(), 1);
}

// The progress page of a running profile reads that profile's state after
// the lookup: the entry stays alive while the page holds it, even when its
// own request ends meanwhile.
TEST_F(ResidentTest, AConfigurationFoundByNameStaysAliveWhileItIsHeld) {
  TestProfile top;
  top.config().max_resident_configurations = 2;
  Request a("site");
  UsingConfiguration_E(a.ts);
  {
    ResidentConfigHandle held = GetResidentConfigByName(top.ts(), "site");
    ASSERT_TRUE(held);
    FakeDatabaseInfo *info = a.Info();
    a.Done();  // the request ends while the page still reads its state
    EXPECT_EQ(std::string(held->config->config_name.c_str()), "site");
    EXPECT_EQ(info->alive, 0x5a5a);
    EXPECT_EQ(liveInfos.load(), 2);
  }
  EXPECT_EQ(liveInfos.load(), 1);  // freed with the last holder
  EXPECT_FALSE(GetResidentConfigByName(top.ts(), "site"));
}

// A profile changed on disk since the resident entry was built is read
// again into the new request, and the stale entry makes way for it.
TEST_F(ResidentTest, AChangedProfileIsReadAgainIntoTheNewRequest) {
  std::string info = MakeInfoDirectory();
  std::filesystem::create_directories(info + "Configs");
  std::ofstream(info + "Configs/site") << "ph changed\n";
  configHooks.DatabaseFileTimes = [](DatabaseInfo *, int64_t &configTime, int64_t &profileTime) {
    configTime = 0;
    profileTime = 1;  // built long before the file's present time
  };
  TestProfile top;
  top.config().max_resident_configurations = 2;
  Request a("site");
  UsingConfiguration_E(a.ts);
  Request b("site");
  UsingConfiguration_E(b.ts);
  EXPECT_EQ(TakeError(*b.ts), "");
  EXPECT_STREQ(GetStringConfigVar_E(*b.ts, "page_header", 0), "changed");
  EXPECT_NE(b.globals->databaseInfo, a.globals->databaseInfo) << "the stale entry was borrowed";
  EXPECT_EQ(GetResidentConfigByName(top.ts(), "site").get(), b.globals);
  a.Done();
  b.Done();
}

}  // namespace
