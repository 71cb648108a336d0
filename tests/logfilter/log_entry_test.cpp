// The log entry as the filters use it: fields computed once on demand,
// derived fields computed again after their source changed, reuse without
// allocation, and the collected entries.
#include "core/smalloc.h"
#include "filter_fixture.h"
#include "options/field_roles.h"
#include "processing/read_log.h"

namespace {

// Puts a counter in front of the hook that computes fields, so a test can tell a stored value from
// one computed again. The field "derived" has no column of its own and takes its value from page.
class LogEntryTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    page = AddField("page", "page", 1);
    host = AddField("host", "host", 2);
    derived = AddField("derived", "flat", 0, page);
    dateTime = AddField("date/time", "date/time", 3);
    computeCalls = 0;
    // Taken after the base SetUp, which installs ComputeTestField. The pointer and the counter are
    // static because the lambda captures nothing.
    original = logEntryFieldHooks.ComputeField_E;
    logEntryFieldHooks.ComputeField_E = [](ThreadStruct &ts, LogEntry &entry, long field) {
      computeCalls++;
      original(ts, entry, field);
    };
  }
  static inline long computeCalls = 0;
  static inline void (*original)(ThreadStruct &, LogEntry &, long) = nullptr;
  long page = -1, host = -1, derived = -1, dateTime = -1;
};

TEST_F(LogEntryTest, FieldsAreComputedOnceOnFirstRequest) {
  LogEntry &entry = Entry("/index.html");
  // The number -1 is answered with a fixed text and does not reach the hook, as the count of 0
  // shows.
  EXPECT_STREQ(entry.GetFieldByLogFieldNum_E(ts(), -1), "unknown");
  EXPECT_EQ(computeCalls, 0) << "nothing is split before it is asked for";
  const char *first = entry.GetFieldByLogFieldNum_E(ts(), page);
  const char *again = entry.GetFieldByLogFieldNum_E(ts(), page);
  EXPECT_STREQ(first, "/index.html");
  // This compares the pointers, not the texts: the second request returns the same stored value.
  EXPECT_EQ(first, again);
  EXPECT_EQ(computeCalls, 1);
  EXPECT_EQ(Field(entry, host), "(empty)") << "the line has no second column";
}

TEST_F(LogEntryTest, SettingAFieldRecomputesOnlyTheFieldsDerivedFromIt) {
  LogEntry &entry = Entry("/a.html 10.0.0.1");
  EXPECT_EQ(Field(entry, derived), "derived(/a.html)");
  // Host is not the source of derived, so this leaves it alone. Setting page below does drop the
  // derived value, while the host set here by hand survives that.
  entry.SetFieldByLogFieldNum(ts(), host, "example.com");
  EXPECT_EQ(Field(entry, derived), "derived(/a.html)");
  entry.SetFieldByLogFieldNum(ts(), page, "/b.html");
  EXPECT_EQ(Field(entry, derived), "derived(/b.html)");
  EXPECT_EQ(Field(entry, host), "example.com");

  // The four fields have the numbers 0 to 3, so 4 is the first number out of range.
  entry.SetFieldByLogFieldNum(ts(), 4, "x");
  EXPECT_NE(TakeError().find("Error in log_entry:"), std::string::npos);
  EXPECT_EQ(entry.numFieldSlots, 4u) << "a number outside the log fields stores nothing";
}

TEST_F(LogEntryTest, AResetEntryForgetsItsFieldsAndAllocatesNothing) {
  LogEntry &entry = Entry("/a.html 10.0.0.1 date");
  // Far longer than the value taken from the line, so the host slot has to grow on the first pass.
  std::string longValue(500, 'v');
  auto useLine = [&](const char *line) {
    entry.Reset(ts(), line);
    // The page is the first column, hence the part of the line up to its first blank.
    EXPECT_EQ(Field(entry, page), std::string(line).substr(0, std::string(line).find(' ')));
    entry.SetFieldByLogFieldNum(ts(), host, longValue.c_str());
    EXPECT_EQ(Field(entry, derived), "derived(" + Field(entry, page) + ")");
  };
  // This pass makes the buffers large enough. Its page is longer than the one in the second pass
  // and the host value is the same, so the second pass fits into what is there.
  useLine("/first-line-that-is-rather-long.html 1 d");
  // Warm now: the same work on another line takes no memory.
  SetAllocationFailureAfter(0);
  useLine("/b.html 2 d");
  // Lifted before the checks below, which may need memory of their own.
  SetAllocationFailureAfter(-1);
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(Field(entry, host), longValue);
  entry.Reset(ts(), "/c.html");
  EXPECT_EQ(Field(entry, host), "(empty)") << "nothing of the previous line survives";
}

TEST_F(LogEntryTest, TheArraysGrowWhenTheProfileGainsFields) {
  LogEntry &entry = Entry("/a.html b c d");
  // The entry was created while there were four fields, so this field, number 4, needs a slot that
  // the entry does not have yet.
  long added = AddField("fourth", "flat", 4);
  EXPECT_EQ(Field(entry, added), "d");
  entry.SetFieldByLogFieldNum(ts(), added, "changed");
  EXPECT_EQ(Field(entry, added), "changed");
}

TEST_F(LogEntryTest, ClearingTheDateTimeCorruptionComputesItAgain) {
  // Gives the field its date/time role. The entry is told to reset its date and time without a
  // field number, so the number has to come from here.
  LogFieldNum(*globals, kDateTimeLogField) = dateTime;
  LogEntry &entry = Entry("/a b 10/Oct/2003");
  EXPECT_EQ(Field(entry, dateTime), "10/Oct/2003");
  // StoreField_E counts as the computed value, so the text stays until the reset drops it. Only a
  // new read of column 3 can then bring back "10/Oct/2003".
  entry.StoreField_E(ts(), dateTime, "{corrupt}");
  entry.dateTimeCorrupt = true;
  entry.ResetDateTimeCorruption(ts());
  EXPECT_FALSE(entry.dateTimeCorrupt);
  EXPECT_EQ(Field(entry, dateTime), "10/Oct/2003");
}

TEST_F(LogEntryTest, WithoutALineSplitterOnlyStoredFieldsCanBeRead) {
  logEntryFieldHooks.ComputeField_E = nullptr;
  LogEntry &entry = Entry("/a.html");
  // A value set by hand marks the field as computed, so reading it needs no hook. Host has no such
  // value, and reading it below raises the error.
  entry.SetFieldByLogFieldNum(ts(), page, "/set");
  EXPECT_EQ(Field(entry, page), "/set");
  entry.GetFieldByLogFieldNum_E(ts(), host);
  EXPECT_EQ(TakeError(), "splitting log lines into fields is not available yet");
}

TEST_F(LogEntryTest, CollectedEntriesAreKeptByKey) {
  SetCollectedField_E(ts(), "K1", static_cast<unsigned long>(page), "/a");
  SetCollectedField_E(ts(), "K1", static_cast<unsigned long>(host), "h");
  // The key differs from "K1" in case alone and must start a second entry instead of overwriting
  // the page "/a".
  SetCollectedField_E(ts(), "k1", static_cast<unsigned long>(page), "/b");
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(CollectedEntryCount(*globals), 2u) << "keys are compared byte for byte";
  // With false the entry stays under its key. With true, as used further down, it is taken out and
  // marked as already filtered, and the caller has to return it to the pool.
  LogEntry *entry = GetCollectedLogEntry(ts(), "K1", false);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->collected);
  EXPECT_EQ(Field(*entry, page), "/a");
  EXPECT_EQ(Field(*entry, host), "h");
  EXPECT_EQ(Field(*entry, dateTime), "(empty)") << "fields nobody set come from the empty line";

  // Re-keying onto a key that has an entry leaves only the moved one.
  RekeyCollectedLogEntry(ts(), "k1", "K1");
  EXPECT_EQ(CollectedEntryCount(*globals), 1u);
  // An old key without an entry changes nothing and creates no entry under "K2".
  RekeyCollectedLogEntry(ts(), "none", "K2");
  EXPECT_EQ(CollectedEntryCount(*globals), 1u);
  entry = GetCollectedLogEntry(ts(), "K1", true);
  ASSERT_NE(entry, nullptr);
  // The page "/b" shows that the moved entry won and the former "K1" entry with "/a" is gone.
  EXPECT_EQ(Field(*entry, page), "/b");
  EXPECT_TRUE(entry->alreadyFiltered);
  EXPECT_FALSE(entry->collected);
  EXPECT_EQ(GetCollectedLogEntry(ts(), "K1", false), nullptr);
  ReturnLogEntryToPool(ts(), entry);

  // The next collection takes an entry from the pool, reset.
  size_t pooled = ProcessingState(*globals).pool.size();
  SetCollectedField_E(ts(), "K3", static_cast<unsigned long>(host), "x");
  EXPECT_EQ(ProcessingState(*globals).pool.size(), pooled - 1);
  // Only host was set for "K3", so an empty page shows that no page from the earlier use of the
  // pooled entry is left.
  EXPECT_EQ(Field(*GetCollectedLogEntry(ts(), "K3", false), page), "(empty)");
}

}  // namespace
