/*
 * Tests the entries that are gathered field by field under a key, outside the line-by-line road,
 * until they are taken out, re-keyed or expired. Fields go in through SetCollectedField_E, and the
 * count of entries read serves as the clock for their age. ExpireOldCollectedEntries_E walks the
 * map, filters what is due, hands accepted entries on and puts entries back in the pool. The tests
 * read its work from the fixture's handedOn list, the map's count and the pool.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.h"
#include "hits_fixture.h"
#include "logfilter/log_filter.h"
#include "options/field_roles.h"
#include "processing/read_log.h"

namespace hits_test {
namespace {

// Holds one profile with default options for a test. A test that needs other options builds a
// profile of its own, since they are given at construction.
struct CollectedTest : ::testing::Test {
  explicit CollectedTest(const std::string &options = "") : p(options) {}

  long Page() { return LogFieldNum(p.globals(), kPageLogField); }
  long DateTime() { return LogFieldNum(p.globals(), kDateTimeLogField); }
  // Sets the page and a valid date/time of the entry under key.
  void Collect(const char *key, const char *page) {
    // The date/time is set along with the page because an entry without a valid one is rejected
    // when it is filtered, whatever its page.
    SetCollectedField_E(p.ts(), key, static_cast<unsigned long>(Page()), page);
    SetCollectedField_E(p.ts(), key, static_cast<unsigned long>(DateTime()), "15/Jan/2026 10:00:00");
    EXPECT_EQ(p.TakeError(), "");
  }
  std::string PageOf(LogEntry *entry) {
    // A null entry reads as "(none)", so a missing key can be compared like a page.
    return entry ? entry->GetFieldByLogFieldNum_E(p.ts(), Page()) : "(none)";
  }
  // The false leaves the entry in the map, but the lookup still counts as a touch and restarts its
  // lifespan. Keep it out of the steps between setting an age and expiring.
  std::string PageUnder(const char *key) { return PageOf(GetCollectedLogEntry(p.ts(), key, false)); }
  void RejectPage(const char *page) {
    LogFilter *filter = new LogFilter();
    const char *words[] = {
        "if_a_then_b_else_c", "page", "", "equals", "value", page, "reject", "", "", "", "",
        "goto_next_filter"};
    for (int n = 1; n <= 12; n++) filter->Attribute(n) = words[n - 1];
    // Added to the log filters, which the expiry runs, and not to the parsing filters.
    AddLogFilter(p.ts(), filter, false);
  }
  std::vector<std::string> HandedOnLines() {
    std::vector<std::string> lines;
    for (const HandedOn &h : p.handedOn) lines.push_back(h.line + (h.toDNS ? " (DNS)" : ""));
    return lines;
  }

  HitsProfile p;
};

TEST_F(CollectedTest, FieldsSetUnderOneKeyFillOneEntry) {
  SetCollectedField_E(p.ts(), "id1", static_cast<unsigned long>(Page()), "/a");
  SetCollectedField_E(p.ts(), "id1", static_cast<unsigned long>(DateTime()), "15/Jan/2026 10:00:00");
  SetCollectedField_E(p.ts(), "id2", static_cast<unsigned long>(Page()), "/b");
  ASSERT_EQ(p.TakeError(), "");
  EXPECT_EQ(CollectedEntryCount(p.globals()), 2u);
  LogEntry *entry = GetCollectedLogEntry(p.ts(), "id1", false);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->collected);
  EXPECT_EQ(PageOf(entry), "/a");
  EXPECT_STREQ(entry->GetFieldByLogFieldNum_E(p.ts(), DateTime()), "15/Jan/2026 10:00:00");
  EXPECT_EQ(PageUnder("ID1"), "(none)") << "keys are case-sensitive";
}

TEST_F(CollectedTest, AnEntryTakenOutLeavesTheMapAndIsMarkedFiltered) {
  Collect("id1", "/a");
  // The true takes the entry out of the map. From then on the caller holds it and has to return it
  // to the pool, as the end of this test does.
  LogEntry *entry = GetCollectedLogEntry(p.ts(), "id1", true);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->alreadyFiltered);
  EXPECT_FALSE(entry->collected);
  EXPECT_EQ(GetCollectedLogEntry(p.ts(), "id1", false), nullptr);
  EXPECT_EQ(CollectedEntryCount(p.globals()), 0u);
  ReturnLogEntryToPool(p.ts(), entry);
}

TEST_F(CollectedTest, ReKeyingMovesAnEntryAndDisplacesTheOneUnderTheNewKey) {
  Collect("old", "/a");
  Collect("new", "/b");
  // No entry is under the first key, so nothing moves and the entry already under "new" is not
  // displaced.
  RekeyCollectedLogEntry(p.ts(), "missing", "new");
  EXPECT_EQ(PageUnder("new"), "/b");
  EXPECT_EQ(CollectedEntryCount(p.globals()), 2u);
  // Now /a takes the place of /b under "new". Two entries become one, and the old key finds
  // nothing.
  RekeyCollectedLogEntry(p.ts(), "old", "new");
  EXPECT_EQ(PageUnder("new"), "/a");
  EXPECT_EQ(PageUnder("old"), "(none)");
  EXPECT_EQ(CollectedEntryCount(p.globals()), 1u);
}

TEST_F(CollectedTest, AnEntryExpiresOnlyWhenOlderThanTheLifespan) {
  // The age has to exceed the lifespan: with 100, an age of 100 stays and 101 goes. A lifespan of
  // 0 means no expiry, even at an age of 1000000.
  struct Case {
    long lifespan;
    uint64_t age;
    bool expires;
  } cases[] = {{100, 100, false}, {100, 101, true}, {0, 1000000, false}, {1, 0, false}, {1, 2, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE("lifespan " + std::to_string(c.lifespan) + ", age " + std::to_string(c.age));
    // The cases share the fixture's profile, so entries and hand-overs left by the one before have
    // to go first.
    ReleaseCollectedEntries(p.ts());
    p.handedOn.clear();
    p.config().collected_entry_lifespan = c.lifespan;
    // The count is set before the entry is collected, which stamps it with 1000. Raising the count
    // to 1000 + age afterwards makes it exactly that old.
    p.globals().entriesRead = 1000;
    Collect("id", "/a");
    p.globals().entriesRead = 1000 + c.age;
    LogEntry::ExpireOldCollectedEntries_E(p.ts(), false);
    ASSERT_EQ(p.TakeError(), "");
    EXPECT_EQ(CollectedEntryCount(p.globals()), c.expires ? 0u : 1u);
    EXPECT_EQ(p.handedOn.size(), c.expires ? 1u : 0u);
  }
}

TEST_F(CollectedTest, TouchingAnEntryRestartsItsLifespan) {
  p.config().collected_entry_lifespan = 10;
  Collect("set", "/a");
  Collect("looked-up", "/b");
  Collect("re-keyed", "/c");
  // All three entries are touched at 8, each in another way. At 15 their age is 7, within the
  // lifespan of 10, though 15 counted from 0 would be past it; at 19 it is 11 and all of them go.
  p.globals().entriesRead = 8;
  SetCollectedField_E(p.ts(), "set", static_cast<unsigned long>(Page()), "/a2");
  GetCollectedLogEntry(p.ts(), "looked-up", false);
  RekeyCollectedLogEntry(p.ts(), "re-keyed", "moved");
  p.globals().entriesRead = 15;
  LogEntry::ExpireOldCollectedEntries_E(p.ts(), false);
  EXPECT_EQ(p.TakeError(), "");
  EXPECT_EQ(CollectedEntryCount(p.globals()), 3u);
  p.globals().entriesRead = 19;
  LogEntry::ExpireOldCollectedEntries_E(p.ts(), false);
  EXPECT_EQ(CollectedEntryCount(p.globals()), 0u);
}

TEST_F(CollectedTest, AtTheEndEveryEntryIsFilteredAndOnlyAcceptedOnesGoOn) {
  RejectPage("/rejected");
  Collect("b", "/rejected");
  Collect("a", "/first");
  Collect("c", "/last");
  // The true expires every entry whatever its age, as at the end of the log.
  LogEntry::ExpireOldCollectedEntries_E(p.ts(), true);
  ASSERT_EQ(p.TakeError(), "");
  EXPECT_EQ(CollectedEntryCount(p.globals()), 0u);
  // Key order; the entries carry no line of their own.
  ASSERT_EQ(p.handedOn.size(), 2u);
  EXPECT_EQ(p.handedOn[0].result, kAcceptAsPageView);
  // Every entry is back in the pool, none of them still marked collected.
  EXPECT_EQ(ProcessingState(p.globals()).pool.size(), 3u);
  for (LogEntry *entry : ProcessingState(p.globals()).pool) EXPECT_FALSE(entry->collected);
}

TEST_F(CollectedTest, WhetherAnExpiredEntryGoesOnDependsOnItsResultAndTheCounting) {
  struct Case {
    const char *name;
    std::string options;
    bool hitOnly;  // the filter accepts the entry as a hit
    bool alreadyAccepted;
    bool goesOn, toDNS;
  } cases[] = {
      {"a page view", "", false, false, true, false},
      {"a hit without hits or bytes counted", "count_hits false count_bandwidth false", true, false, false,
       false},
      {"a hit with hits counted", "count_hits true", true, false, true, false},
      {"a hit with bytes counted", "count_hits false count_bandwidth true", true, false, true, false},
      {"a page view with names looked up", "look_up_ip_numbers true", false, false, true, true},
      {"an entry accepted before", "", false, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HitsProfile q(c.options);
    if (c.hitOnly) {
      // A filter without a condition, so it accepts the entry as a hit although no page was ever
      // set.
      LogFilter *filter = new LogFilter();
      const char *words[] = {"do_b", "", "", "", "", "", "accept_as_hit"};
      for (int n = 1; n <= 7; n++) filter->Attribute(n) = words[n - 1];
      AddLogFilter(q.ts(), filter, false);
    }
    SetCollectedField_E(q.ts(), "id", static_cast<unsigned long>(LogFieldNum(q.globals(), kDateTimeLogField)),
                        "15/Jan/2026 10:00:00");
    ASSERT_EQ(q.TakeError(), "");
    // Looked up without taking it out, so the mark is on the entry the expiry will find. An entry
    // already accepted is not handed on a second time.
    GetCollectedLogEntry(q.ts(), "id", false)->accepted = c.alreadyAccepted;
    LogEntry::ExpireOldCollectedEntries_E(q.ts(), true);
    ASSERT_EQ(q.TakeError(), "");
    ASSERT_EQ(q.handedOn.size(), c.goesOn ? 1u : 0u);
    if (c.goesOn) {
      EXPECT_EQ(q.handedOn[0].toDNS, c.toDNS);
      EXPECT_EQ(q.handedOn[0].result, c.hitOnly ? kAcceptAsHit : kAcceptAsPageView);
    }
    EXPECT_EQ(CollectedEntryCount(q.globals()), 0u);
    // Handed on or not, the entry ends up in the pool.
    EXPECT_EQ(ProcessingState(q.globals()).pool.size(), 1u);
  }
}

// Where the collected entries keep the entries a re-key displaced, the
// expiry filters and counts them like expired ones, whatever their age.
TEST_F(CollectedTest, EntriesKeptAfterARekeyAreFilteredByTheNextExpiry) {
  // Static, so that the lambda below can use it without a capture.
  static std::vector<LogEntry *> kept;
  RejectPage("/rejected");
  for (const char *page : {"/displaced", "/rejected"}) {
    LogEntry &entry = p.Entry("");
    entry.StoreField_E(p.ts(), Page(), page);
    entry.StoreField_E(p.ts(), DateTime(), "15/Jan/2026 10:00:00");
    // Marked as collected by hand, since these entries never went through the map.
    entry.collected = true;
    kept.push_back(&entry);
  }
  entryStageHooks.TakeDisplacedCollectedEntries = [](ThreadStruct &, std::vector<LogEntry *> &out) {
    // The swap hands over all kept entries at once and leaves the list empty, so a later call
    // would not get them again.
    out.swap(kept);
  };
  // The entries are far younger than 100 and the expiry is not told to take everything, so their
  // age cannot be why they are filtered.
  p.config().collected_entry_lifespan = 100;
  LogEntry::ExpireOldCollectedEntries_E(p.ts(), false);
  ASSERT_EQ(p.TakeError(), "");
  ASSERT_EQ(p.handedOn.size(), 1u);
  EXPECT_EQ(p.handedOn[0].result, kAcceptAsPageView);
  EXPECT_TRUE(kept.empty());
  // The accepted entry and the rejected one are both back in the pool.
  EXPECT_EQ(ProcessingState(p.globals()).pool.size(), 2u);
}

TEST_F(CollectedTest, AnErrorStopsTheExpiryAndLeavesTheEntriesNotYetWalked) {
  LogFilter *filter = new LogFilter();
  const char *words[] = {
      "if_a_then_b_else_c", "page", "", "and", "value", "x", "accept", "", "", "", "", "reject"};
  for (int n = 1; n <= 12; n++) filter->Attribute(n) = words[n - 1];
  AddLogFilter(p.ts(), filter, false);
  Collect("a", "/a");
  Collect("b", "/b");
  // The walk goes in key order: "a" meets the error and is already out of the map when the walk
  // stops, while "b" stays under its key.
  LogEntry::ExpireOldCollectedEntries_E(p.ts(), true);
  EXPECT_NE(p.TakeError(), "");
  EXPECT_EQ(CollectedEntryCount(p.globals()), 1u);
  EXPECT_EQ(PageUnder("b"), "/b");
}

}  // namespace
}  // namespace hits_test
