#include "database/superitems.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/temp_string.h"
#include "database/compute_subs.h"
#include "database/itemnums.h"
#include "database_fixture.h"

namespace {

// Fields: 0 page, 1 hostname, 2 url, 3 date/time, 4 agent (flat),
// 5 a right-to-left hierarchical field divided by ".", 6 a left-to-right
// one divided by "/" and ":".
std::vector<TestField> WalkFields() {
  return {{"page", kLogFieldTypePage, "/", true, true, true},
          {"hostname", kLogFieldTypeHost, "."},
          {"url", kLogFieldTypeUrl, "", false, false, true},
          {"date/time", kLogFieldTypeDateTime},
          {"agent", kLogFieldTypeFlat},
          {"domain", kLogFieldTypeHierarchical, ".", false},
          {"path", kLogFieldTypeHierarchical, "/:", true}};
}

// The same fields; with suppressed, the cut fields (0 to 3) with a top and
// bottom suppression (the levels between are skipped, so not directly
// linked).
std::vector<TestField> WalkFields(bool suppressed) {
  std::vector<TestField> fields = WalkFields();
  if (suppressed)
    for (size_t f : {0, 1, 2, 3}) {
      fields[f].suppressTop = 1;
      fields[f].suppressBottom = 3;
    }
  return fields;
}

// The texts of the levels a walk visits, from the first to the root, with
// each level's number.
std::vector<std::string> Walk(DatabaseProfile &p, long field, const char *value, bool suppression = true) {
  std::unique_ptr<SuperItems> walk(GetSuperItems_E(p.ts(), field, value, true, suppression));
  EXPECT_TRUE(walk) << p.TakeError();
  std::vector<std::string> levels;
  for (int guard = 0; walk && guard < 100; guard++) {
    long item = walk->GetCurrentSuperItem();
    if (item == -1) break;
    EXPECT_GT(item, 0);
    levels.push_back(
        std::to_string(walk->GetCurrentSuperItemLevel()) + " " +
        (walk->GetCurrentSuperItemLevel() == 0 ? std::string("root") : std::string(walk->CurrentText())));
    walk->NextSuperItem();
  }
  ResetTempString(p.ts());
  return levels;
}

using Levels = std::vector<std::string>;

TEST(SuperItems, EachKindOfFieldIsCutIntoItsLevels) {
  DatabaseProfile p(WalkFields(), {{0}});
  struct Case {
    long field;
    const char *value;
    Levels levels;
  } cases[] = {
      {0, "/dir/sub/page.html", {"3 /dir/sub/page.html", "2 /dir/sub/", "1 /dir/", "0 root"}},
      {0, "/dir/sub/", {"2 /dir/sub/", "1 /dir/", "0 root"}},
      {0, "dir/sub/page", {"3 dir/sub/page", "2 dir/sub/", "1 dir/", "0 root"}},
      {0, "a//b", {"2 a//b", "1 a//", "0 root"}},
      {0, "/index.html", {"1 /index.html", "0 root"}},
      {0, "/", {"0 root"}},
      {1, "a.b.c", {"3 a.b.c", "2 .b.c", "1 .c", "0 root"}},
      {1, "10.1.2.3", {"4 10.1.2.3", "3 10.1.2.", "2 10.1.", "1 10.", "0 root"}},
      {1, ".b.c", {"2 .b.c", "1 .c", "0 root"}},
      {5, ".b.c", {"2 .b.c", "1 .c", "0 root"}},
      {5, "a.b.c", {"3 a.b.c", "2 .b.c", "1 .c", "0 root"}},
      {6, "a/b:c", {"3 a/b:c", "2 a/b:", "1 a/", "0 root"}},
      {6, "a/:b:", {"2 a/:b:", "1 a/:", "0 root"}},
      {2,
       "proto://srv/a/b.html?q=1",
       {"5 proto://srv/a/b.html?q=1", "4 proto://srv/a/b.html?", "3 proto://srv/a/", "2 proto://srv/",
        "1 proto://", "0 root"}},
      {2, "/a/b.html", {"3 /a/b.html", "2 /a/", "1 /", "0 root"}},
      {2, "proto://srv/", {"2 proto://srv/", "1 proto://", "0 root"}},
      {2, "noslash", {"1 noslash", "0 root"}},
      {2, "/a?", {"2 /a?", "1 /", "0 root"}},
      {2, "a.html?", {"1 a.html?", "0 root"}},
      {2, "/a?b?", {"3 /a?b?", "2 /a?", "1 /", "0 root"}},
      {2, "", {"0 root"}},
      {3,
       "05/Jan/2004 10:20:30",
       {"6 05/Jan/2004 10:20:30", "5 05/Jan/2004 10:20:__", "4 05/Jan/2004 10:__:__",
        "3 05/Jan/2004 __:__:__", "2 __/Jan/2004 __:__:__", "1 __/___/2004 __:__:__", "0 root"}},
      {3,
       "05/Jan/2004:10:20:30",
       {"6 05/Jan/2004 10:20:30", "5 05/Jan/2004 10:20:__", "4 05/Jan/2004 10:__:__",
        "3 05/Jan/2004 __:__:__", "2 __/Jan/2004 __:__:__", "1 __/___/2004 __:__:__", "0 root"}},
      {3,
       "05/Jan/2004 __:__:__",
       {"3 05/Jan/2004 __:__:__", "2 __/Jan/2004 __:__:__", "1 __/___/2004 __:__:__", "0 root"}},
      {3, "05/Jan/2004 10:20:3", {"0 root"}},
      {3, "{corrupt}", {"0 root"}},
      {3, "", {"0 root"}},
      {4, "Mozilla/5.0", {"1 Mozilla/5.0", "0 root"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Walk(p, c.field, c.value), c.levels) << c.value;
  // A corrupt date/time is counted at the root only, and its text is never
  // interned.
  EXPECT_FALSE(ItemExists_E(p.ts(), 3, "05/Jan/2004 10:20:3"));
}

TEST(SuperItems, SuppressionSettingsChooseTheVisitedLevels) {
  struct Case {
    long top, bottom;
    bool includeBottom;
    Levels levels;
  } cases[] = {
      {0, 3, false, {"3", "2", "1", "0"}},
      {0, 3, true, {"6", "3", "2", "1", "0"}},
      {1, 0, false, {"6", "5", "4", "3", "2", "0"}},
      {10, 0, false, {"6", "0"}},
  };
  for (const Case &c : cases) {
    std::vector<TestField> fields = WalkFields();
    fields[3].suppressTop = c.top;
    fields[3].suppressBottom = c.bottom;
    fields[3].includeBottom = c.includeBottom;
    DatabaseProfile p(fields, {{3}});
    Levels levels;
    for (const std::string &level : Walk(p, 3, "05/Jan/2004 10:20:30")) levels.push_back(level.substr(0, 1));
    EXPECT_EQ(levels, c.levels) << c.top << " " << c.bottom;
    // Without suppression every level is visited.
    EXPECT_EQ(Walk(p, 3, "05/Jan/2004 10:20:30", false).size(), 7u);
  }
  // A flat value keeps its level under a top suppression.
  std::vector<TestField> fields = WalkFields();
  fields[4].suppressTop = 1;
  DatabaseProfile p(fields, {{4}});
  EXPECT_EQ(Walk(p, 4, "x"), (Levels{"1 x", "0 root"}));
}

TEST(SuperItems, WalksLinkLevelsAsSubitemsAndCacheTheirParents) {
  DatabaseProfile p(WalkFields(), {{0}});
  ThreadStruct &ts = p.ts();
  Walk(p, 0, "/dir/a.html");
  uint32_t dir = GetNumFromItem_E(ts, 0, "/dir/"), a = GetNumFromItem_E(ts, 0, "/dir/a.html");
  EXPECT_TRUE(HasTrueSubitems_E(ts, 0, 1));
  EXPECT_EQ(NumTrueSubitems_E(ts, 0, dir), 1);
  EXPECT_EQ(GetSuperItemCache(ts, 0, a), dir);
  EXPECT_EQ(GetSuperItemCache(ts, 0, dir), 1u);
  Walk(p, 0, "/dir/b.html");
  EXPECT_EQ(NumTrueSubitems_E(ts, 0, dir), 2);
  EXPECT_EQ(NumTrueSubitems_E(ts, 0, 1), 1) << "the root has one child, /dir/";
  EXPECT_TRUE(ItemContainsItem_E(ts, 0, dir, a));
  EXPECT_FALSE(ItemContainsItem_E(ts, 0, a, dir));
  EXPECT_TRUE(ItemContainsItem_E(ts, 0, 1, a));

  // A URL ending in "?" is one level, never its own parent, and the walk
  // still reaches the root.
  Walk(p, 2, "a.html?");
  uint32_t q = GetNumFromItem_E(ts, 2, "a.html?");
  EXPECT_NE(GetSuperItemCache(ts, 2, q), q);
  EXPECT_EQ(Walk(p, 2, "a.html?").back(), "0 root");

  // IP numbers under one item with omit_ip_numbers_from_host_hierarchy.
  p.config().omit_ip_numbers_from_host_hierarchy = 1;
  EXPECT_EQ(Walk(p, 1, "10.1.2.3"), (Levels{"2 10.1.2.3", "1 IP Numbers", "0 root"}));
  Walk(p, 1, "10.9.9.9");
  EXPECT_EQ(NumTrueSubitems_E(ts, 1, GetNumFromItem_E(ts, 1, "IP Numbers")), 2);
}

TEST(SuperItems, SuppressedAndFullWalksDoNotShareSkippedLinks) {
  std::vector<TestField> fields = WalkFields();
  fields[0].suppressBottom = 1;
  fields[0].includeBottom = true;
  DatabaseProfile p(fields, {{0}});
  // With suppression the leaf is linked straight below /a/; the cache keeps
  // only the direct parent, so the full walk still visits /a/b/.
  Walk(p, 0, "/a/b/c.html");
  EXPECT_EQ(Walk(p, 0, "/a/b/c.html", false), (Levels{"3 /a/b/c.html", "2 /a/b/", "1 /a/", "0 root"}));
}

TEST(SuperItems, TheThreadsWalkerForgetsItemNumbersWhenTheTablesAreMadeAnew) {
  DatabaseProfile p(WalkFields(), {{0}});
  ThreadStruct &ts = p.ts();
  // The leaf item of a value through the thread's reusable walker, which
  // remembers the numbers it has looked up.
  auto leaf = [&](const char *value) {
    SuperItems *walker = SetSuperItems_E(ts, 0, value, true, true);
    EXPECT_TRUE(walker) << p.TakeError();
    long item = walker ? walker->GetCurrentSuperItem() : 0;
    ResetTempString(ts);
    return item;
  };
  long b = leaf("/b.html");
  EXPECT_EQ(leaf("/b.html"), b);
  EXPECT_EQ(static_cast<uint32_t>(b), GetNumFromItem_E(ts, 0, "/b.html"));
  // Made anew, the table gives b's old number to another text first.
  InitItemNums_E(ts);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  uint32_t taken = 0;
  for (int i = 0; taken < static_cast<uint32_t>(b) && i < 10; i++)
    taken = GetNumFromItem_E(ts, 0, ("/other" + std::to_string(i) + ".html").c_str());
  ASSERT_EQ(taken, static_cast<uint32_t>(b));
  long fresh = leaf("/b.html");
  EXPECT_NE(fresh, b);
  EXPECT_EQ(static_cast<uint32_t>(fresh), GetNumFromItem_E(ts, 0, "/b.html"));
}

TEST(SuperItems, TheThreadsWalkerKeepsItemNumbersRightWhenItsMemoGrows) {
  DatabaseProfile p(WalkFields(), {{0}});
  ThreadStruct &ts = p.ts();
  auto leaf = [&](const std::string &value) {
    SuperItems *walker = SetSuperItems_E(ts, 0, value.c_str(), true, true);
    EXPECT_TRUE(walker) << p.TakeError();
    long item = walker ? walker->GetCurrentSuperItem() : 0;
    ResetTempString(ts);
    return item;
  };
  // Many more distinct pages than the memo first holds, each seen twice:
  // the memo grows under the walk and every number stays the table's.
  // Long pages do not fit a slot of the memo, and more of them than its
  // bound on their bytes are met.
  const int pages = 5000;
  const std::string longName(150, 'n');
  for (const std::string &name : {std::string("p"), longName})
    for (int round = 0; round < 2; round++)
      for (int i = 0; i < pages; i++) {
        std::string page = "/d" + std::to_string(i % 7) + "/" + name + std::to_string(i) + ".html";
        long item = leaf(page);
        ASSERT_EQ(static_cast<uint32_t>(item), GetNumFromItem_E(ts, 0, page.c_str())) << page;
      }
}

// The items of a whole walk by the thread's reusable walker of field, each
// as "level:item", from the first level to the root (the first level left
// out with skipFirst); with texts, each level's text too.  The walk is
// restarted once, as for a second group, and must be the same again.
std::vector<std::string> ThreadWalk(DatabaseProfile &p, long field, const std::string &value,
                                    bool suppression = true, bool skipFirst = false, bool texts = false) {
  SuperItems *walker = SetSuperItems_E(p.ts(), field, value.c_str(), true, suppression);
  EXPECT_TRUE(walker) << p.TakeError();
  std::vector<std::string> walks[2];
  for (std::vector<std::string> &levels : walks) {
    if (!walker) break;
    walker->Restart();
    if (skipFirst) walker->NextSuperItem();
    for (int guard = 0; walker->GetCurrentSuperItemLevel() >= 0 && guard < 100; guard++) {
      long item = walker->GetCurrentSuperItem();
      EXPECT_GT(item, 0) << p.TakeError();
      std::string level = std::to_string(walker->GetCurrentSuperItemLevel()) + ":" + std::to_string(item);
      if (texts && walker->GetCurrentSuperItemLevel() > 0) level += std::string(" ") + walker->CurrentText();
      levels.push_back(level);
      walker->NextSuperItem();
    }
  }
  EXPECT_EQ(walks[1], walks[0]) << "restarted";
  return walks[0];
}

// The same as items of a one-off walk, which keeps no memo.
std::vector<std::string> OneOffWalk(DatabaseProfile &p, long field, const std::string &value, bool suppression,
                                    bool texts = false) {
  std::vector<std::string> levels;
  for (const std::string &level : Walk(p, field, value.c_str(), suppression)) {
    size_t space = level.find(' ');
    std::string number = level.substr(0, space), text = level.substr(space + 1);
    uint32_t item = number == "0" ? 1 : GetNumFromItem_E(p.ts(), field, text.c_str());
    levels.push_back(number + ":" + std::to_string(item) + (texts && number != "0" ? " " + text : ""));
  }
  return levels;
}

TEST(SuperItems, TheThreadsWalkerReplaysAValueSeenBeforeWithTheItemsOfItsWalk) {
  struct Case {
    long field;
    const char *value;
  } cases[] = {
      {0, "/dir/sub/page.html"}, {0, "/dir/sub/"}, {0, "/"},
      {1, "a.b.c"},              {1, "10.1.2.3"},  {5, "a.b.c"},
      {2, "proto://srv/a/b.html?q=1"}, {2, "/a/b.html"}, {2, "proto://srv/"}, {2, "/a?"}, {2, "a.html?"},
      {2, "/a?b?"},              {2, ""},          {2, "noslash"},
      {3, "05/Jan/2004 10:20:30"}, {3, "05/Jan/2004:10:20:30"}, {3, "05/Jan/2004 __:__:__"}, {3, "bad date"},
      {4, "Mozilla/5.0"},
      // Values whose items and text fill more than a slot of the memo.
      {0, "/a-rather-long-directory-name/another-long-directory-name/and-a-third/a-long-page-name.html"},
      {0, "/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19/20/21/22/23/24/25/26/27/28/29/30/x.html"},
      {2, "proto://search.example.org/results/page?q=a+long+query+of+many+words+that+goes+on+and+on&lang=en"},
  };
  // Every field plain, then the cut fields suppressed.
  for (bool suppressed : {false, true}) {
    DatabaseProfile p(WalkFields(suppressed), {{0}});
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.value) + (suppressed ? " suppressed" : ""));
      std::vector<std::string> first = ThreadWalk(p, c.field, c.value);
      // Another value between, then the value again (from the memo).
      ThreadWalk(p, c.field, "/other/x?y");
      EXPECT_EQ(ThreadWalk(p, c.field, c.value), first);
      EXPECT_EQ(first, OneOffWalk(p, c.field, c.value, true));
      // Without suppression, and with texts (a replayed walk cuts its value
      // for them), the walk is the one-off walk's.
      EXPECT_EQ(ThreadWalk(p, c.field, c.value, false), OneOffWalk(p, c.field, c.value, false));
      EXPECT_EQ(ThreadWalk(p, c.field, c.value, true, false, true), OneOffWalk(p, c.field, c.value, true, true));
      EXPECT_EQ(ThreadWalk(p, c.field, c.value), first);
      ResetTempString(p.ts());
    }
  }
}

// Values of one length that differ in one byte are told apart wherever
// that byte lies, at every length up to past the longest compared in place:
// set one after the other, each walks as its one-off walk.
TEST(SuperItems, TheThreadsWalkerTellsApartValuesThatDifferInOneByte) {
  DatabaseProfile p(WalkFields(), {{0}});
  for (long field : {0L, 4L}) {
    for (size_t length = 1; length <= 72; length++) {
      const std::string value = "/" + std::string(length - 1, 'a');
      const std::vector<std::string> walk = OneOffWalk(p, field, value, true);
      for (size_t at = 1; at < length; at++) {
        SCOPED_TRACE("field " + std::to_string(field) + ", " + std::to_string(length) + " bytes, byte " +
                     std::to_string(at));
        std::string other = value;
        other[at] = 'b';
        EXPECT_EQ(ThreadWalk(p, field, value), walk);
        EXPECT_EQ(ThreadWalk(p, field, other), OneOffWalk(p, field, other, true));
        ResetTempString(p.ts());
      }
    }
  }
}

// The items of the walk the thread's walker of field knows (empty when it
// knows none).
std::vector<uint32_t> KnownItems(DatabaseProfile &p, long field) {
  size_t count = 0;
  const uint32_t *items = p.ts().superItems[static_cast<size_t>(field)]->KnownWalk(count);
  return items ? std::vector<uint32_t>(items, items + count) : std::vector<uint32_t>();
}

// The items of walk levels ("level:item" or "level:item text").
std::vector<uint32_t> ItemsOf(const std::vector<std::string> &levels) {
  std::vector<uint32_t> items;
  for (const std::string &level : levels)
    items.push_back(static_cast<uint32_t>(std::stoul(level.substr(level.find(':') + 1))));
  return items;
}

// The walk the thread's walker knows for its value is the value's walk;
// the value set again (the short road, nothing cut) walks, cuts for its
// texts and knows its walk alike, for values in a row that repeat, change
// one level, have many levels, are empty or meet one item twice.
TEST(SuperItems, TheThreadsWalkerKnowsTheWalksOfItsValuesAndTheirRepeats) {
  struct Case {
    long field;
    std::vector<std::string> values;
  } cases[] = {
      {0, {"/a/b/c/d/e/f/g/h/i/j/k/l/m/n/p.html", "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/q.html", "/a/b/", "/", "", "a//b",
           "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/p.html"}},
      {1, {"a.b.c", "x.b.c", "10.1.2.3", "10.1.2.4", ".b.c", "a.b.c"}},
      {2, {"proto://srv/a/b.html?q=1", "proto://srv/a/b.html?q=2", "/a?", "", "noslash"}},
      {3, {"05/Jan/2004 10:20:30", "05/Jan/2004 10:20:31", "05/Jan/2004 __:__:__", "bad date", ""}},
      {4, {"Mozilla/5.0", "Mozilla/5.1", "", "Mozilla/5.0"}},
  };
  for (bool suppressed : {false, true}) {
    DatabaseProfile p(WalkFields(suppressed), {{0}});
    for (const Case &c : cases)
      for (int pass = 0; pass < 2; pass++)
        for (const std::string &value : c.values) {
          SCOPED_TRACE(value + (suppressed ? " suppressed" : "") + (pass ? " again" : ""));
          const std::vector<std::string> oneOff = OneOffWalk(p, c.field, value, true);
          EXPECT_EQ(ThreadWalk(p, c.field, value), oneOff);
          std::vector<uint32_t> known = KnownItems(p, c.field);
          if (!known.empty()) {
            EXPECT_EQ(known, ItemsOf(oneOff));
          }
          // Set to the value again: known before any walk, as walked.
          SuperItems *walker = SetSuperItems_E(p.ts(), c.field, value.c_str(), true, true);
          ASSERT_TRUE(walker) << p.TakeError();
          std::vector<uint32_t> repeated = KnownItems(p, c.field);
          if (!known.empty()) {
            EXPECT_EQ(repeated, known);
          }
          EXPECT_EQ(ThreadWalk(p, c.field, value, true, false, true), OneOffWalk(p, c.field, value, true, true));
          EXPECT_EQ(ThreadWalk(p, c.field, value), oneOff);
          // Without suppression the walk is known anew, the one-off walk's.
          EXPECT_EQ(ThreadWalk(p, c.field, value, false), OneOffWalk(p, c.field, value, false));
          known = KnownItems(p, c.field);
          if (!known.empty()) {
            EXPECT_EQ(known, ItemsOf(OneOffWalk(p, c.field, value, false)));
          }
          ResetTempString(p.ts());
        }
    // A value of levels that all have items, walked, is known.
    ThreadWalk(p, 0, "/a/b/");
    EXPECT_EQ(KnownItems(p, 0), ItemsOf(OneOffWalk(p, 0, "/a/b/", true)));
    ResetTempString(p.ts());
  }
}

// A date/time set right after another walks as the one-off walk of it:
// with the same visited texts (another second of the day a suppressed walk
// starts at) it takes the last walk's items, and with any other text,
// leaf or length its own.
TEST(SuperItems, ADateTimeTakesTheLastWalkOnlyWhenItVisitsTheSameTexts) {
  const std::vector<std::string> values = {
      "05/Jan/2004 10:20:30", "05/Jan/2004 10:20:31", "05/Jan/2004:11:59:59", "05/Jan/2004 11:59:__",
      "05/Jan/2004 11:59:58", "05/Jan/2004 12:00:00", "06/Jan/2004 12:00:00", "06/Feb/2004 12:00:00",
      "06/Feb/2005 12:00:00", "06/Feb/2005 12:00:0",  "06/Feb/2005 12:00:01", "bad date",
      "06/Feb/2005 12:00:02", "__/Feb/2005 __:__:__", "06/Feb/2005 12:00:03"};
  for (bool suppressed : {false, true}) {
    DatabaseProfile p(WalkFields(suppressed), {{3}});
    for (int pass = 0; pass < 2; pass++)
      for (const std::string &value : values) {
        SCOPED_TRACE(value + (suppressed ? " suppressed" : "") + (pass ? " again" : ""));
        const std::vector<std::string> oneOff = OneOffWalk(p, 3, value, true);
        EXPECT_EQ(ThreadWalk(p, 3, value), oneOff);
        std::vector<uint32_t> known = KnownItems(p, 3);
        if (!known.empty()) {
          EXPECT_EQ(known, ItemsOf(oneOff));
        }
        EXPECT_EQ(ThreadWalk(p, 3, value, true, false, true), OneOffWalk(p, 3, value, true, true));
        ResetTempString(p.ts());
      }
    // A NUL inside (here in the seconds a suppressed walk masks) makes the
    // value the text before it, never the last walk.
    ThreadWalk(p, 3, "07/Mar/2006 01:02:03");
    const char withNul[] = "07/Mar/2006 01:02:\0003";
    SuperItems *walker = SetSuperItems_E(p.ts(), 3, std::string_view(withNul, 20), true, true);
    ASSERT_TRUE(walker) << p.TakeError();
    std::vector<std::string> levels;
    walker->Restart();
    for (; walker->GetCurrentSuperItemLevel() >= 0; walker->NextSuperItem())
      levels.push_back(std::to_string(walker->GetCurrentSuperItemLevel()) + ":" +
                       std::to_string(walker->GetCurrentSuperItem()));
    EXPECT_EQ(levels, OneOffWalk(p, 3, withNul, true));
    ResetTempString(p.ts());
  }
}

TEST(SuperItems, AReplayedWalkFindsTheLevelsItsFirstWalkLeftOut) {
  DatabaseProfile p(WalkFields(), {{0}});
  ThreadStruct &ts = p.ts();
  // The first walk skips the page's own level (hits on directories only);
  // a later walk of the value visits it.
  Levels skipped = ThreadWalk(p, 0, "/d/p.html", true, true);
  EXPECT_EQ(skipped.size(), 2u);
  EXPECT_FALSE(ItemExists_E(ts, 0, "/d/p.html"));
  EXPECT_EQ(ThreadWalk(p, 0, "/d/p.html", true, true), skipped);
  Levels full = ThreadWalk(p, 0, "/d/p.html");
  ASSERT_EQ(full.size(), 3u);
  EXPECT_EQ(full[0], "2:" + std::to_string(GetNumFromItem_E(ts, 0, "/d/p.html")));
  EXPECT_EQ(Levels(full.begin() + 1, full.end()), skipped);
  EXPECT_EQ(ThreadWalk(p, 0, "/d/p.html"), full);
  EXPECT_EQ(ThreadWalk(p, 0, "/d/p.html", true, true), skipped);
  ResetTempString(ts);
}

// Walks skipping levels link each visited level below the next one; a
// walk without links (expiry) makes none.  The thread's walker, replaying
// what it walked before with other settings, links as a walk that cuts.
TEST(SuperItems, AReplayedWalkMakesTheLinksOfAWalkThatCuts) {
  struct Walked {
    bool links, suppression;
  };
  const std::vector<Walked> orders[] = {
      {{true, false}, {true, true}},
      {{false, true}, {true, true}},
      {{true, true}, {true, false}, {true, true}},
  };
  for (const std::vector<Walked> &order : orders) {
    std::vector<TestField> fields = WalkFields();
    fields[3].suppressTop = 1;
    fields[3].suppressBottom = 3;
    // The direct children of every item, by the thread's walker and by
    // one-off walks.
    std::vector<long> children[2];
    for (int oneOff = 0; oneOff < 2; oneOff++) {
      DatabaseProfile p(fields, {{3}});
      ThreadStruct &ts = p.ts();
      // The thread's walker is made by its first value.
      ThreadWalk(p, 3, "06/Feb/2005 11:22:33");
      ResetTempString(ts);
      for (const Walked &w : order) {
        const char *value = "05/Jan/2004 10:20:30";
        std::unique_ptr<SuperItems> own;
        if (oneOff) own.reset(GetSuperItems_E(ts, 3, value, w.links, w.suppression));
        SuperItems *walker = oneOff ? own.get() : SetSuperItems_E(ts, 3, value, w.links, w.suppression);
        ASSERT_TRUE(walker) << p.TakeError();
        walker->Restart();
        for (; walker->GetCurrentSuperItemLevel() >= 0; walker->NextSuperItem())
          ASSERT_GT(walker->GetCurrentSuperItem(), 0) << p.TakeError();
        ResetTempString(ts);
      }
      for (uint32_t n = 1; n <= NumItems(ts, 3); n++) children[oneOff].push_back(NumTrueSubitems_E(ts, 3, n));
    }
    EXPECT_EQ(children[0], children[1]) << order.size() << " walks, first links " << order[0].links
                                        << " suppression " << order[0].suppression;
  }
}

// A host name starting with its divider has each level once, in every
// walk of it, in a row or not.
TEST(SuperItems, AHostStartingWithItsDividerIsOneLevelOnly) {
  DatabaseProfile p(WalkFields(), {{1}});
  ThreadWalk(p, 1, "first.value");
  const char *values[] = {".b.c", ".b.c", "x.b.c", ".b.c"};
  Levels first;
  for (const char *value : values) {
    SCOPED_TRACE(value);
    Levels walk = ThreadWalk(p, 1, value);
    EXPECT_EQ(walk, OneOffWalk(p, 1, value, true));
    if (std::string(value) != ".b.c") continue;
    if (first.empty()) first = walk;
    EXPECT_EQ(walk, first);
  }
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], "2:" + std::to_string(GetNumFromItem_E(p.ts(), 1, ".b.c")));
  EXPECT_EQ(first[1], "1:" + std::to_string(GetNumFromItem_E(p.ts(), 1, ".c")));
  ResetTempString(p.ts());
}

TEST(SuperItems, TheThreadsWalkerForgetsWholeValuesWhenTheTablesAreMadeAnew) {
  struct Case {
    long field;
    const char *value, *between;
  } cases[] = {{0, "/d/b.html", "/e/c.html"}, {4, "Mozilla/5.0", "Mozilla/4.0"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    DatabaseProfile p(WalkFields(), {{c.field}});
    ThreadStruct &ts = p.ts();
    Levels before = ThreadWalk(p, c.field, c.value);
    EXPECT_EQ(ThreadWalk(p, c.field, c.value), before);
    ThreadWalk(p, c.field, c.between);
    EXPECT_EQ(ThreadWalk(p, c.field, c.value), before);
    // Made anew, the table numbers other texts first: the walk takes the
    // new numbers, not the remembered ones.
    InitItemNums_E(ts);
    ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
    for (int i = 0; i < 5; i++) GetNumFromItem_E(ts, c.field, ("/other" + std::to_string(i) + ".html").c_str());
    Levels after = ThreadWalk(p, c.field, c.value);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, OneOffWalk(p, c.field, c.value, true));
    EXPECT_EQ(ThreadWalk(p, c.field, c.value), after);
    ThreadWalk(p, c.field, c.between);
    EXPECT_EQ(ThreadWalk(p, c.field, c.value), after);
    ResetTempString(ts);
  }
}

TEST(Subitems, ChildListsAndTheHierarchyFile) {
  DatabaseProfile p(WalkFields(), {{0}});
  ThreadStruct &ts = p.ts();
  for (const char *page : {"/x/", "/y/", "/x/1", "/x/1/2"}) GetNumFromItem_E(ts, 0, page);
  // root 1 -> {2 /x/, 3 /y/}, 2 -> {4}, 4 -> {5}
  AddSubitem_E(ts, 0, 1, 2);
  AddSubitem_E(ts, 0, 1, 3);
  AddSubitem_E(ts, 0, 2, 4);
  AddSubitem_E(ts, 0, 4, 5);
  AddSubitem_E(ts, 0, 5, 5);
  EXPECT_FALSE(ts.errorOccurred);
  AddSubitem_E(ts, 0, 0, 5);
  EXPECT_NE(p.TakeError().find("{ERROR_INTERNAL_MISC}"), std::string::npos);
  bool *flags = EnsureTempSubitemsBuffer_E(ts, 2, NumItems(ts, 0));
  TrueSubitems_E(ts, 0, 1, flags, NumItems(ts, 0), true, true);
  EXPECT_EQ(std::vector<bool>(flags, flags + 7),
            (std::vector<bool>{false, false, false, true, false, true, false}));
  EXPECT_EQ(ts.tempSubitemsBufferCount, 2);

  p.info().SetDatabaseDirectory(ts, p.dir().c_str());
  WriteSubitemsFile_E(ts, 0);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  PruneSubitemTree_E(ts, 0, 1, 2, 0);
  EXPECT_FALSE(HasTrueSubitems_E(ts, 0, 2));
  EXPECT_FALSE(HasTrueSubitems_E(ts, 0, 4));
  EXPECT_EQ(NumTrueSubitems_E(ts, 0, 1), 1);
  RemoveSubitem_E(ts, 0, 1, 2, 0);
  EXPECT_NE(p.TakeError().find("{ERROR_INTERNAL_MISC}"), std::string::npos) << "2 is no longer a child";
  ReadSubitemsFile_E(ts, 0);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  EXPECT_EQ(NumTrueSubitems_E(ts, 0, 1), 2);
  EXPECT_TRUE(HasTrueSubitems_E(ts, 0, 4));
}

// A hierarchy file is written only when its lists changed since they were
// read or written: the safe update links the unchanged files into its copy,
// and a rewrite would only cost a write and a sync for the same bytes.  A
// link made beside the file shows whether the file was replaced.
TEST(Subitems, OnlyAChangedHierarchyFileIsRewritten) {
  DatabaseProfile p(WalkFields(), {{0}});
  ThreadStruct &ts = p.ts();
  for (const char *page : {"/x/", "/y/", "/x/1"}) GetNumFromItem_E(ts, 0, page);
  AddSubitem_E(ts, 0, 1, 2);
  AddSubitem_E(ts, 0, 1, 3);
  AddSubitem_E(ts, 0, 2, 4);
  p.info().SetDatabaseDirectory(ts, p.dir().c_str());
  const std::string path = HierarchyFilePath(ts, 0).c_str(), kept = p.File("kept");
  auto replaced = [&] {
    struct stat now, before;
    bool differs =
        stat(path.c_str(), &now) != 0 || stat(kept.c_str(), &before) != 0 || now.st_ino != before.st_ino;
    unlink(kept.c_str());
    EXPECT_EQ(link(path.c_str(), kept.c_str()), 0);
    return differs;
  };
  WriteSubitemsFile_E(ts, 0);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  EXPECT_TRUE(replaced()) << "the first write";
  const std::string first = FileBytes(path);
  struct Case {
    const char *what;
    void (*step)(ThreadStruct &);
    bool rewritten;
  } cases[] = {
      {"nothing changed", [](ThreadStruct &) {}, false},
      {"read back", [](ThreadStruct &ts) { ReadSubitemsFile_E(ts, 0); }, false},
      {"a child already there", [](ThreadStruct &ts) { AddSubitem_E(ts, 0, 1, 3); }, false},
      {"an item its own parent", [](ThreadStruct &ts) { AddSubitem_E(ts, 0, 4, 4); }, false},
      {"a new child", [](ThreadStruct &ts) { AddSubitem_E(ts, 0, 3, 4); }, true},
      {"a removed child", [](ThreadStruct &ts) { RemoveSubitem_E(ts, 0, 3, 4, 0); }, true},
      {"a pruned tree", [](ThreadStruct &ts) { PruneSubitemTree_E(ts, 0, 1, 2, 0); }, true},
      {"nothing changed again", [](ThreadStruct &) {}, false},
  };
  for (const Case &c : cases) {
    c.step(ts);
    ASSERT_FALSE(ts.errorOccurred) << c.what << ": " << p.TakeError();
    WriteSubitemsFile_E(ts, 0);
    ASSERT_FALSE(ts.errorOccurred) << c.what << ": " << p.TakeError();
    EXPECT_EQ(replaced(), c.rewritten) << c.what;
  }
  EXPECT_EQ(NumTrueSubitems_E(ts, 0, 1), 1) << "the file holds the last lists";
  ReadSubitemsFile_E(ts, 0);
  EXPECT_EQ(NumTrueSubitems_E(ts, 0, 1), 1);
  EXPECT_FALSE(HasTrueSubitems_E(ts, 0, 2));

  // Lists read from a file of the older name are written under the new one.
  WriteBytes(p.File("subpages"), first);
  unlink(path.c_str());
  ReadSubitemsFile_E(ts, 0);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  EXPECT_EQ(NumTrueSubitems_E(ts, 0, 1), 2);
  WriteSubitemsFile_E(ts, 0);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  EXPECT_EQ(FileBytes(path), first);
}

}  // namespace
