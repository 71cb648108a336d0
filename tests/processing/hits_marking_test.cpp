#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/temp_string.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/superitems.h"
#include "database/xref_group.h"
#include "hits_fixture.h"
#include "logformat/database_field_info.h"
#include "options/field_roles.h"
#include "processing/derived_fields.h"
#include "processing/hits.h"
#include "processing/read_log.h"

namespace hits_test {
namespace {

constexpr char kCountEverything[] =
    "count_hits true count_page_views true count_bandwidth true count_visitors true ";
constexpr char kDay[] = "15/Jan/2026 __:__:__";
constexpr char kMonth[] = "__/Jan/2026 __:__:__";
constexpr char kYear[] = "__/___/2026 __:__:__";

// Marks one line with the given result; the test fails on an error.
void Mark(HitsProfile &p, const std::string &line, LogFilterResult result, bool addHits = true) {
  LogEntry &entry = p.Entry(line);
  MarkHits_E(p.ts(), entry, addHits, result);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
  ResetTempString(p.ts());
}

TEST(MarkHits, EveryLevelOfEveryFieldMeetsEveryLevelOfTheOthersInEachGroup) {
  HitsProfile p(kCountEverything);
  p.ConnectDatabase();
  Mark(p, "/dir/page.html\t15/Jan/2026 10:20:30\twww.example.com\tv1\t1234", kAcceptAsPageView);
  Mark(p, "/dir/other.html\t15/Jan/2026 11:00:00\tmail.example.com\tv2\t-", kAcceptAsPageView);

  DatabaseCheck check = p.WriteAndCheck();
  EXPECT_TRUE(check.ok) << DescribeDatabaseCheck(check);
  ASSERT_EQ(check.groups.size(), 2u);
  EXPECT_EQ(check.groups[0].entries, 16u);
  EXPECT_EQ(check.groups[0].hits, 24u);
  EXPECT_EQ(check.groups[0].bytes, 12 * 1234.0);
  EXPECT_EQ(check.groups[1].entries, 3u);
  EXPECT_EQ(check.groups[1].hits, 6u);

  // The first page has 3 levels, the date/time 4 kept levels: 12 keys;
  // the second page shares all but its own page level: 4 more.
  struct Case {
    std::string page, date;
    uint64_t hits;
    double bytes;
    uint64_t visitors;
  } cases[] = {
      {"/dir/page.html", kDay, 1, 1234, 1},
      {"/dir/page.html", kYear, 1, 1234, 1},
      {"/dir/other.html", kMonth, 1, 0, 1},
      {"/dir/", kDay, 2, 1234, 2},
      {"/", kYear, 2, 1234, 2},
  };
  for (const Case &c : cases) {
    HitTotals totals = p.KeyHits(0, {c.page, c.date});
    EXPECT_EQ(totals.hits, c.hits) << c.page << " " << c.date;
    EXPECT_EQ(totals.pageViews, c.hits) << c.page << " " << c.date;
    EXPECT_EQ(totals.bytes, c.bytes) << c.page << " " << c.date;
    EXPECT_EQ(totals.visitors, c.visitors) << c.page << " " << c.date;
  }
  // The host keeps its levels down to the second: both hosts are one key.
  EXPECT_EQ(p.KeyHits(1, {".example.com"}).hits, 2u);
  EXPECT_EQ(p.KeyHits(1, {".com"}).hits, 2u);
  EXPECT_EQ(p.Item(2, "www.example.com"), 0u);
}

TEST(MarkHits, AGroupGetsTheProductOfItsFieldsLevelCounts) {
  // The page has 3 levels, the date/time 4 kept ones, the host 3.
  struct Case {
    const char *groups;
    uint64_t entries;
  } cases[] = {
      {"hostname xref_group_end", 3},
      {"date/time page xref_group_end", 12},
      {"page date/time hostname xref_group_end", 36},
      {"hostname date/time page xref_group_end", 36},
  };
  // Twice: databases made in turn on one thread, often at one address,
  // take nothing of the ones before from the thread's memos.
  for (int pass = 0; pass < 2; pass++)
    for (const Case &c : cases) {
      SCOPED_TRACE(std::to_string(pass) + " " + c.groups);
      std::string structure = std::string(kLogFields) + kDatabaseFields + "cross_reference_groups " +
                              c.groups + " xref_groups_end\n";
      HitsProfile p(kCountEverything, structure);
      p.ConnectDatabase();
      Mark(p, "/dir/page.html\t15/Jan/2026 10:20:30\twww.example.com\tv1\t7", kAcceptAsPageView);
      DatabaseCheck check = p.WriteAndCheck();
      EXPECT_TRUE(check.ok) << DescribeDatabaseCheck(check);
      // Fields left out of every group get groups of their own, after it.
      ASSERT_GE(check.groups.size(), 1u);
      EXPECT_EQ(check.groups[0].entries, c.entries);
      EXPECT_EQ(check.groups[0].hits, c.entries);
      EXPECT_EQ(check.groups[0].bytes, 7.0 * static_cast<double>(c.entries));
    }
}

// With visitors counted, every key's visitors are the distinct visitors of
// the entries that reach it (its keys queued, in runs where an entry
// repeats the one before).  The visitor lists outgrow their small limit and
// the buffers their budget again and again, in the middle of flushes.
TEST(MarkHits, EveryKeysVisitorsAreTheDistinctVisitorsOfItsEntries) {
  const char *pages[] = {"/a/x.html", "/a/y.html", "/b/z.html", "/c.html"};
  const char *hosts[] = {"h1.example.com", "h2.example.org", "h3.example.com"};
  struct Line {
    std::string text;
    int page, day;
    uint32_t visitor;
  };
  std::vector<Line> lines;
  uint32_t seed = 12345;
  auto next = [&](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  Line line{"", 0, 15, 1};
  for (int i = 0; i < 4000; i++) {
    // Visits: mostly the line before's visitor and page again.
    if (next(4) == 0) line.visitor = 1 + next(300);
    if (next(3) == 0) line.page = static_cast<int>(next(4));
    if (i % 1000 == 999) line.day++;
    const std::string visitor = "v" + std::to_string(line.visitor);
    line.text = std::string(pages[line.page]) + "\t" + std::to_string(line.day) +
                "/Jan/2026 10:" + std::to_string(10 + i % 50) + ":00\t" + hosts[line.visitor % 3] + "\t" +
                visitor + "\t" + std::to_string(1 + next(999));
    lines.push_back(line);
  }
  const std::string options =
      "count_hits true count_page_views true count_bandwidth true count_visitors true "
      "num_database_segments 4 maximum_visitor_memory_usage 6000 database_write_buffer_size 40000";
  const std::string structure = std::string(kLogFields) + kDatabaseFields +
                                "cross_reference_groups page date/time xref_group_end hostname date/time "
                                "xref_group_end date/time xref_group_end xref_groups_end\n";
  // The expected visitors of each key of group 0 by its texts: every level
  // of the page, and the day, month and year of the date.
  std::map<std::pair<std::string, std::string>, std::set<uint32_t>> expected;
  for (const Line &l : lines) {
    std::string page = pages[l.page];
    std::vector<std::string> levels = {page, "/"};
    if (page.find('/', 1) != std::string::npos) levels.push_back(page.substr(0, page.find('/', 1) + 1));
    for (const std::string &level : levels)
      for (const std::string &date :
           {std::to_string(l.day) + "/Jan/2026 __:__:__", std::string(kMonth), std::string(kYear)})
        expected[{level, date}].insert(l.visitor);
  }
  HitsProfile p(options, structure);
  p.ConnectDatabase();
  ThreadStruct &ts = p.ts();
  for (const Line &l : lines) {
    MarkHits_E(ts, p.Entry(l.text), true, kAcceptAsPageView);
    ResetTempString(ts);
    ASSERT_FALSE(ts.errorOccurred) << ErrorStreamText(ts);
  }
  DatabaseCheck check = p.WriteAndCheck();
  EXPECT_TRUE(check.ok) << DescribeDatabaseCheck(check);
  for (const auto &[key, visitors] : expected) {
    HitTotals totals = p.KeyHits(0, {key.first, key.second});
    EXPECT_EQ(totals.visitors, visitors.size()) << key.first << " " << key.second;
  }
  EXPECT_EQ(p.KeyHits(0, {"/", kYear}).hits, lines.size());
}

// The visitor item of each entry is its text's item in the visitor field,
// whether the line before had the same visitor, another, or one longer than
// the thread keeps; in a second database the same texts have other numbers.
TEST(MarkHits, EachEntrysVisitorItemIsItsTextsItem) {
  const std::string longVisitor(300, 'v');
  // It starts with the visitor it ends with: the first line of the second
  // database follows the last of the first.
  const std::vector<std::string> visitors = {"v1",        "v1",        "v2", "v1", "10.0.0.1", "10.0.0.1",
                                             longVisitor, longVisitor, "v2", "v2", "v3",       "v1"};
  for (int database = 0; database < 2; database++) {
    SCOPED_TRACE("database " + std::to_string(database));
    HitsProfile p(kCountEverything);
    p.ConnectDatabase();
    // As the reader does when it opens a log.
    StartDerivedFieldCacheEpoch();
    ThreadStruct &ts = p.ts();
    const long field = DBFieldNum(p.globals(), kVisitorIdDBField);
    ASSERT_GE(field, 0);
    // The second database numbers other texts first.
    if (database == 1)
      for (const char *text : {"w1", "w2", "w3"}) GetNumFromItem_E(ts, field, text);
    for (size_t i = 0; i < visitors.size(); i++) {
      LogEntry &entry = p.Entry("/a.html\t15/Jan/2026 10:00:00\thost.example.com\t" + visitors[i] + "\t100");
      const uint32_t item = GetEntryVisitorItem_E(ts, entry);
      ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
      EXPECT_EQ(item, GetNumFromItem_E(ts, field, visitors[i].c_str())) << "line " << i;
      EXPECT_EQ(item, p.Item(field, visitors[i])) << "line " << i;
      ResetTempString(ts);
    }
  }
}

TEST(MarkHits, ResultAndCountingOptionsDecideWhichKeysGetWhichCounts) {
  struct Case {
    const char *name;
    std::string options;
    LogFilterResult result;
    bool addHits;
    uint64_t entries, hits, pageViews;  // of the (page, date/time) group
    bool leafItem, leafKey;             // the page itself has an item, a key
  } cases[] = {
      {"page view", kCountEverything, kAcceptAsPageView, true, 12, 12, 12, true, true},
      {"hit on directories only", std::string(kCountEverything) + "tally_hits_on_directories_only true",
       kAcceptAsHit, true, 8, 8, 0, false, false},
      {"hit on the page too", std::string(kCountEverything) + "tally_hits_on_directories_only false",
       kAcceptAsHit, true, 12, 12, 0, true, true},
      {"nothing counted",
       "count_hits false count_page_views false count_bandwidth false count_visitors false",
       kAcceptAsPageView, true, 0, 0, 0, true, false},
      {"not building", kCountEverything, kAcceptAsPageView, false, 0, 0, 0, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HitsProfile p(c.options);
    p.ConnectDatabase();
    Mark(p, "/dir/page.html\t15/Jan/2026 10:20:30\twww.example.com\tv1\t1234", c.result, c.addHits);
    // Items exist whatever is counted; a hit on directories only skips
    // the page itself.
    EXPECT_EQ(p.Item(0, "/dir/page.html") != 0, c.leafItem);
    EXPECT_NE(p.Item(0, "/dir/"), 0u);
    EXPECT_NE(p.Item(1, kDay), 0u);
    DatabaseCheck check = p.WriteAndCheck();
    EXPECT_EQ(p.KeyHits(0, {"/dir/page.html", kDay}).hits, c.leafKey ? 1u : 0u);
    EXPECT_TRUE(check.ok) << DescribeDatabaseCheck(check);
    ASSERT_EQ(check.groups.size(), 2u);
    EXPECT_EQ(check.groups[0].entries, c.entries);
    EXPECT_EQ(check.groups[0].hits, c.hits);
    EXPECT_EQ(check.groups[0].pageViews, c.pageViews);
  }
}

// A referrer whose last cut is its last character ("?" or "/") has that
// level as its whole text: every line counts each level, the root
// included, once, whether the walk is the value's first or a repeat.
TEST(MarkHits, AURLEndingAtACutCountsEachOfItsLevelsOncePerLine) {
  const std::string structure =
      "log_field_info standard\n"
      "  \"page\" page 1 0 \"/\" true true false \"\"\n"
      "  \"date/time\" date/time 2 0 \"\" false false false \"\"\n"
      "  \"referrer\" url 6 0 \"/\" true false false \"\"\n"
      "  field_end\n"
      "database_field_info standard \"page\" 0 0 false \"\" \"date/time\" 0 3 false \"\" "
      "\"referrer\" 0 0 false \"\" field_end\n"
      "cross_reference_groups referrer date/time xref_group_end referrer xref_group_end xref_groups_end\n";
  struct Case {
    const char *referrer;
    std::vector<std::string> levels;  // below the root
  } cases[] = {
      {"/a?", {"/a?", "/"}},
      {"a.html?", {"a.html?"}},
      {"/d/p?q?", {"/d/p?q?", "/d/p?", "/d/", "/"}},
      {"proto://srv/d/", {"proto://srv/d/", "proto://srv/", "proto://"}},
      {"/d/p?q=1", {"/d/p?q=1", "/d/p?", "/d/", "/"}},
  };
  const uint64_t lines = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.referrer);
    HitsProfile p("count_hits true count_page_views true count_bandwidth false count_visitors false",
                  structure);
    p.ConnectDatabase();
    for (uint64_t i = 0; i < lines; i++)
      Mark(p, std::string("/p.html\t15/Jan/2026 10:20:30\th\tv\t1\t") + c.referrer, kAcceptAsPageView);
    DatabaseCheck check = p.WriteAndCheck();
    EXPECT_TRUE(check.ok) << DescribeDatabaseCheck(check);
    // The groups by their fields: (referrer) and (referrer, date/time);
    // the page, in no group, has one of its own.
    const std::vector<XrefGroup *> &groups = p.globals().databaseInfo->xrefGroups;
    const std::vector<DatabaseFieldInfo *> &fields = p.globals().databaseInfo->databaseFields;
    long referrer = -1;
    for (size_t f = 0; f < fields.size(); f++)
      if (std::string(fields[f]->name.c_str()) == "referrer") referrer = static_cast<long>(f);
    ASSERT_EQ(check.groups.size(), groups.size());
    size_t alone = groups.size(), paired = groups.size();
    for (size_t g = 0; g < groups.size(); g++) {
      if (groups[g]->fields == std::vector<long>{referrer}) alone = g;
      if (groups[g]->numFields() == 2) paired = g;
    }
    ASSERT_LT(alone, groups.size());
    ASSERT_LT(paired, groups.size());
    const uint64_t keys = c.levels.size() + 1;
    EXPECT_EQ(check.groups[alone].entries, keys);
    EXPECT_EQ(check.groups[alone].hits, lines * keys);
    EXPECT_TRUE(check.groups[alone].rootFound);
    EXPECT_EQ(check.groups[alone].rootHits, lines);
    EXPECT_EQ(check.groups[paired].entries, keys * 4);
    EXPECT_EQ(check.groups[paired].hits, lines * keys * 4);
    for (const std::string &level : c.levels) {
      EXPECT_EQ(p.KeyHits(static_cast<long>(alone), {level}).hits, lines) << level;
      std::vector<std::string> texts;
      for (long f : groups[paired]->fields) texts.push_back(f == referrer ? level : kYear);
      EXPECT_EQ(p.KeyHits(static_cast<long>(paired), texts).hits, lines) << level;
    }
  }
}

// A profile whose only database field is the visitor id has no
// cross-reference group: its entries are marked with no key and its data
// written without error, holding no group (which the checker reports).
// The queued road (visitors not counted) and the direct one (visitors
// counted) alike.
TEST(MarkHits, AProfileWithoutGroupsBuildsADatabaseWithoutKeys) {
  const std::string structure = std::string(kLogFields) +
                                "database_field_info standard \"visitor id\" 0 0 false \"\" field_end\n"
                                "cross_reference_groups xref_groups_end\n";
  for (const char *options :
       {"count_hits true count_page_views true count_bandwidth true count_visitors false",
        kCountEverything}) {
    SCOPED_TRACE(options);
    HitsProfile p(options, structure);
    p.ConnectDatabase();
    ASSERT_TRUE(GetDatabaseInfo(p.ts())->xrefGroups.empty());
    for (int i = 0; i < 3; i++)
      Mark(p, "/dir/page" + std::to_string(i) + ".html\t15/Jan/2026 10:20:30\twww.example.com\tv1\t12",
           kAcceptAsPageView);
    EXPECT_EQ(QueuedDBHits(p.ts()), 0u);
    DatabaseCheck check = p.WriteAndCheck();
    EXPECT_EQ(check.groups.size(), 0u);
    EXPECT_EQ(check.itemCounts.size(), 1u) << DescribeDatabaseCheck(check);
    EXPECT_EQ(check.problems.size(), 1u) << DescribeDatabaseCheck(check);
  }
}

// The keys one line makes in every group, each with its item numbers, by
// one-off walks of the line's values (which remember nothing between
// lines): the page's own level left out for a hit on directories only.
std::vector<std::pair<long, std::vector<uint32_t>>> OneOffKeys(HitsProfile &p, const std::string &line,
                                                               LogFilterResult result) {
  ThreadStruct &ts = p.ts();
  LogEntry &entry = p.Entry(line);
  const DatabaseInfo &info = *p.globals().databaseInfo;
  const bool skipPage = result == kAcceptAsHit && p.config().tally_hits_on_directories_only;
  std::vector<std::vector<uint32_t>> levels(info.databaseFields.size());
  for (size_t f = 0; f < levels.size(); f++) {
    const char *value = entry.GetFieldByDBFieldNum_E(ts, static_cast<long>(f));
    std::unique_ptr<SuperItems> walk(GetSuperItems_E(ts, static_cast<long>(f), value, true, true));
    EXPECT_TRUE(walk) << p.TakeError();
    if (!walk) return {};
    if (skipPage && static_cast<long>(f) == DBFieldNum(p.globals(), kPageDBField)) walk->NextSuperItem();
    for (; walk->GetCurrentSuperItemLevel() >= 0; walk->NextSuperItem())
      levels[f].push_back(static_cast<uint32_t>(walk->GetCurrentSuperItem()));
  }
  std::vector<std::pair<long, std::vector<uint32_t>>> keys;
  for (size_t g = 0; g < info.xrefGroups.size(); g++) {
    const std::vector<long> &fields = info.xrefGroups[g]->fields;
    std::vector<std::vector<uint32_t>> combinations = {{}};
    for (long f : fields) {
      std::vector<std::vector<uint32_t>> longer;
      for (const std::vector<uint32_t> &combination : combinations)
        for (uint32_t item : levels[static_cast<size_t>(f)]) {
          longer.push_back(combination);
          longer.back().push_back(item);
        }
      combinations = longer;
    }
    for (const std::vector<uint32_t> &combination : combinations)
      keys.push_back({static_cast<long>(g), combination});
  }
  ResetTempString(ts);
  return keys;
}

// Marks the lines into a new database and expects every key of every group
// to hold the hits, page views and bytes one-off walks of the lines give it
// (the bytes from each line's last field, its size, summed whole), and each
// group as many entries and hits as those keys.
void MarkAndExpectOneOffCounts(HitsProfile &p,
                               const std::vector<std::pair<std::string, LogFilterResult>> &marked) {
  p.ConnectDatabase();
  for (const auto &[line, result] : marked) Mark(p, line, result);
  DatabaseCheck check = p.WriteAndCheck();
  EXPECT_TRUE(check.ok) << DescribeDatabaseCheck(check);

  struct Expected {
    uint64_t hits = 0, pageViews = 0, bytes = 0;
  };
  std::map<std::pair<long, std::vector<uint32_t>>, Expected> expected;
  for (const auto &[line, result] : marked) {
    const uint64_t bytes = SizeTextBytes(line.substr(line.rfind('\t') + 1).c_str());
    for (const auto &key : OneOffKeys(p, line, result)) {
      Expected &e = expected[key];
      e.hits++;
      e.pageViews += result == kAcceptAsHit ? 0 : 1;
      e.bytes += bytes;
    }
  }
  ASSERT_EQ(check.groups.size(), p.globals().databaseInfo->xrefGroups.size());
  std::vector<uint64_t> entries(check.groups.size()), hits(check.groups.size());
  for (const auto &[key, e] : expected) {
    entries[static_cast<size_t>(key.first)]++;
    hits[static_cast<size_t>(key.first)] += e.hits;
    DBId id(static_cast<uint32_t>(key.second.size()));
    for (size_t k = 0; k < key.second.size(); k++) id.itemNumbers[k] = key.second[k];
    const HitTotals totals = CountDatabaseHits_E(p.ts(), static_cast<uint32_t>(key.first), id);
    const std::string where =
        "group " + std::to_string(key.first) + ", key of " + std::to_string(key.second.size()) + " with item " +
        std::to_string(key.second[0]);
    EXPECT_EQ(totals.hits, e.hits) << where;
    EXPECT_EQ(totals.pageViews, e.pageViews) << where;
    // The sums the tests give are whole in a double (below 2^53, or even
    // below 2^54).
    EXPECT_EQ(totals.bytes, static_cast<double>(e.bytes)) << where;
  }
  for (size_t g = 0; g < check.groups.size(); g++) {
    EXPECT_EQ(check.groups[g].entries, entries[g]) << "group " << g;
    EXPECT_EQ(check.groups[g].hits, hits[g]) << "group " << g;
  }
}

// Lines that repeat values, change one level of a value, walk many levels,
// come back to values seen before or hold an empty value count exactly
// as one-off walks of each line say, in groups of one field and of two,
// with a field in two groups and the page's level left out of hits; and
// so do many long distinct values, more than the walkers remember.
TEST(MarkHits, LinesCountAsOneOffWalksOfEachLineSay) {
  const std::string structure = std::string(kLogFields) + kDatabaseFields +
                                "cross_reference_groups page xref_group_end page date/time xref_group_end "
                                "hostname xref_group_end xref_groups_end\n";
  struct Line {
    const char *page, *date, *host;
    LogFilterResult result;
  };
  const char *deep = "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p.html";
  const Line lines[] = {
      {deep, "15/Jan/2026 10:20:30", "www.example.com", kAcceptAsPageView},
      {deep, "15/Jan/2026 10:20:30", "www.example.com", kAcceptAsPageView},
      {deep, "15/Jan/2026 10:20:31", "www.example.com", kAcceptAsHit},
      {"/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/q.html", "15/Jan/2026 10:20:31", "mail.example.com",
       kAcceptAsPageView},
      {deep, "16/Jan/2026 10:20:31", "10.1.2.3", kAcceptAsHit},
      {deep, "16/Jan/2026 10:20:31", "10.1.2.3", kAcceptAsHit},
      {"", "16/Jan/2026 10:20:31", "", kAcceptAsPageView},
      {"", "16/Jan/2026 10:20:31", "", kAcceptAsPageView},
      {"/", "16/Feb/2026 00:00:00", "10.1.2.4", kAcceptAsPageView},
      {"/x.html", "16/Feb/2026 00:00:00", "www.example.com", kAcceptAsHit},
      {"/x.html", "16/Feb/2026 00:00:00", "www.example.com", kAcceptAsPageView},
      {deep, "15/Jan/2026 10:20:30", "www.example.com", kAcceptAsPageView},
  };
  std::vector<std::pair<std::string, LogFilterResult>> marked;
  for (const Line &l : lines)
    marked.push_back({std::string(l.page) + "\t" + l.date + "\t" + l.host + "\tv\t10", l.result});
  // Long distinct values, each twice in a row and all of them twice over.
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < 1200; i++) {
      std::string page =
          "/d" + std::to_string(i % 5) + "/" + std::string(700, 'p') + std::to_string(i) + ".html";
      for (int twice = 0; twice < 2; twice++)
        marked.push_back({page + "\t15/Jan/2026 10:20:30\th" + std::to_string(i % 3) + ".example.com\tv\t1",
                          i % 4 ? kAcceptAsPageView : kAcceptAsHit});
    }
  HitsProfile p(std::string(kCountEverything) + "tally_hits_on_directories_only true", structure);
  MarkAndExpectOneOffCounts(p, marked);
}

// A profile whose groups each hold one field, counting no visitors, marks
// an entry by its values, each compared first with the one the entry
// before had: values of every length from 1 to 40 bytes, each followed by
// one that differs in a single byte (the first, one in the middle, the
// last), by its case, or by one byte more or less, then the first again,
// count exactly as one-off walks of each line say.
TEST(MarkHits, ValuesThatDifferInOneByteFromTheLineBeforeKeepTheirOwnCounts) {
  const std::string structure = std::string(kLogFields) + kDatabaseFields +
                                "cross_reference_groups page xref_group_end hostname xref_group_end "
                                "date/time xref_group_end xref_groups_end\n";
  // The texts that follow text, each then text again.
  auto neighbours = [](const std::string &text, size_t from) {
    std::vector<std::string> near;
    for (size_t at : {from, from + (text.size() - from) / 2, text.size() - 1}) {
      if (at < from || at >= text.size()) continue;
      std::string changed = text;
      changed[at] = changed[at] == 'q' ? 'r' : 'q';
      near.push_back(changed);
      changed = text;
      changed[at] = static_cast<char>(changed[at] - 'a' + 'A');
      near.push_back(changed);
    }
    near.push_back(text + "q");
    if (text.size() > from + 1) near.push_back(text.substr(0, text.size() - 1));
    return near;
  };
  std::vector<std::pair<std::string, LogFilterResult>> marked;
  auto line = [&](const std::string &page, const std::string &host) {
    marked.push_back({page + "\t15/Jan/2026 10:20:30\t" + host + "\tv\t10", kAcceptAsPageView});
  };
  for (size_t length = 1; length <= 40; length++) {
    std::string page = "/", host;
    for (size_t i = 0; i < length; i++) {
      if (i + 1 < length) page += static_cast<char>('a' + i % 26);
      host += static_cast<char>('a' + (i * 7) % 26);
    }
    for (const std::string &near : neighbours(page, 1)) {
      line(page, host);
      line(near, host);
    }
    for (const std::string &near : neighbours(host, 0)) {
      line(page, host);
      line(page, near);
    }
    line(page, host);
  }
  HitsProfile p(
      "count_hits true count_page_views true count_bandwidth true count_visitors false "
      "track_session_information false",
      structure);
  MarkAndExpectOneOffCounts(p, marked);
}

// Marked by value, an entry's counts wait on its values until they are
// queued: every kValueMarksQueueEntries entries, and before the bytes waiting would reach
// 2^53, where a sum of whole bytes stops being exact.  Entries of 2^51 bytes
// and more, among small ones and runs of one value, reach it again and
// again (within one value's run and across values); every key still holds
// the hits, page views and bytes of its lines, whole (the sizes are even,
// every sum below 2^54), and so do the same lines with a queue that fills
// in the middle of such runs.
TEST(MarkHits, CountsByValueQueuedBeforeTheirBytesReach2To53KeepEveryEntry) {
  const std::string structure = std::string(kLogFields) + kDatabaseFields +
                                "cross_reference_groups page xref_group_end hostname xref_group_end "
                                "date/time xref_group_end xref_groups_end\n";
  const std::string large = std::to_string((uint64_t{1} << 51) + 2);
  const std::string larger = std::to_string((uint64_t{1} << 52) - 4);
  struct Line {
    const char *page, *host;
    const std::string &size;
    LogFilterResult result;
  };
  const std::string small = "10", none = "-";
  const Line lines[] = {
      {"/a.html", "h1.example.com", large, kAcceptAsPageView},
      {"/a.html", "h1.example.com", large, kAcceptAsPageView},
      {"/a.html", "h1.example.com", small, kAcceptAsHit},
      {"/b.html", "h2.example.com", larger, kAcceptAsPageView},
      {"/b.html", "h1.example.com", none, kAcceptAsPageView},
      {"/a.html", "h2.example.com", large, kAcceptAsHit},
      {"/c/d.html", "h3.example.org", small, kAcceptAsPageView},
      {"/a.html", "h1.example.com", large, kAcceptAsPageView},
  };
  for (size_t before : {size_t{0}, kValueMarksQueueEntries - 3, kValueMarksQueueEntries - 2}) {
    std::vector<std::pair<std::string, LogFilterResult>> marked;
    // Small entries first, so that the queue after every so many entries
    // falls before or inside the large ones.
    for (size_t i = 0; i < before; i++)
      marked.push_back({"/s" + std::to_string(i % 7) + ".html\t15/Jan/2026 10:20:30\th" + std::to_string(i % 3) +
                            ".example.net\tv\t2",
                        kAcceptAsPageView});
    for (const Line &l : lines)
      marked.push_back({std::string(l.page) + "\t15/Jan/2026 10:20:3" + std::to_string(marked.size() % 10) + "\t" +
                            l.host + "\tv\t" + l.size,
                        l.result});
    HitsProfile p(
        "count_hits true count_page_views true count_bandwidth true count_visitors false "
        "track_session_information false",
        structure);
    SCOPED_TRACE("small entries before: " + std::to_string(before));
    MarkAndExpectOneOffCounts(p, marked);
  }
}

TEST(MarkHits, SizeTextsGiveTheirBytes) {
  struct Case {
    const char *text;
    uint64_t bytes;
  } cases[] = {
      {"1234", 1234},
      {"0", 0},
      {"", 0},
      {"-", 0},
      {"(empty)", 0},
      {"12a", 0},
      {" 12", 0},
      // Sizes beyond 4 GiB are counted whole, beyond 64 bits at the largest.
      {"5000000000", 5000000000ull},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", UINT64_MAX},
      {"99999999999999999999", UINT64_MAX},
      {"1234567890123456789", 1234567890123456789ull},
      {"00000000000000000001234", 1234},
      {"1234567890123456789x", 0},
      {"99999999999999999999x", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(SizeTextBytes(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(MarkHits, BandwidthWithoutASizeFieldIsAnError) {
  std::string structure = kPageAndDateOnly;
  HitsProfile counting("count_bandwidth true", structure);
  LogEntry &entry = counting.Entry("/a.html\t15/Jan/2026 10:20:30");
  EXPECT_EQ(GetEntryBytes_E(counting.ts(), entry), 0u);
  EXPECT_EQ(counting.TakeError(), "The profile counts bandwidth, but the log format has no size field.");

  HitsProfile notCounting("count_bandwidth false", structure);
  EXPECT_EQ(GetEntryBytes_E(notCounting.ts(), notCounting.Entry("/a.html\t15/Jan/2026 10:20:30")), 0u);
  EXPECT_EQ(notCounting.TakeError(), "");
}

TEST(MarkHits, VisitorItemIsTheVisitorIdsItemOrNoneWithoutTheField) {
  HitsProfile p(kCountEverything);
  p.ConnectDatabase();
  LogEntry &entry = p.Entry("/a.html\t15/Jan/2026 10:20:30\thost\tvisitor-7\t1");
  uint32_t visitor = GetEntryVisitorItem_E(p.ts(), entry);
  EXPECT_NE(visitor, 0u);
  EXPECT_EQ(visitor, p.Item(DBFieldNum(p.globals(), kVisitorIdDBField), "visitor-7"));

  std::string structure =
      "log_field_info standard \"page\" page 1 0 \"/\" true true false \"\" field_end\n"
      "database_field_info standard \"page\" 0 0 false \"\" field_end\n"
      "cross_reference_groups page xref_group_end xref_groups_end\n";
  HitsProfile without("", structure);
  EXPECT_EQ(GetEntryVisitorItem_E(without.ts(), without.Entry("/a.html")), 0u);
}

TEST(MarkHits, TracesNameTheEntryAndEveryKey) {
  HitsProfile p(kCountEverything);
  p.ConnectDatabase();
  p.Trace("dD");
  Mark(p, "/a.html\t15/Jan/2026 10:20:30\twww.example.com\tv1\t10", kAcceptAsPageView);
  std::string trace = p.TraceText();
  EXPECT_NE(trace.find("Marking hits\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("page=/a.html, date/time=15/Jan/2026 10:20:30, hostname=www.example.com, "),
            std::string::npos)
      << trace;
  std::string key = "Adding hit on ((/a.html (" + std::to_string(p.Item(0, "/a.html")) + "), " + kDay + " (" +
                    std::to_string(p.Item(1, kDay)) + ")))\n";
  EXPECT_NE(trace.find(key), std::string::npos) << trace;
  std::string single = "Adding hit on ((.com (" + std::to_string(p.Item(2, ".com")) + "/2)))\n";
  EXPECT_NE(trace.find(single), std::string::npos) << trace;
}

}  // namespace
}  // namespace hits_test
