// Session analysis on hand-written raw session files: the memory charge of
// visits, reading the day files, splitting into visits, the session
// filters, the visitor statistics and the cache of the analysis.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/smalloc.h"
#include "database/write_database.h"
#include "sessions/session.h"
#include "sessions/sessions_info.h"
#include "sessions/sessions_registration.h"
#include "sessions/sessions_summary.h"
#include "sessions_profile.h"

namespace sessions_test {
namespace {

// Memory expectations are written as multiples of one hit's size, so they hold whatever SessionHit
// grows to. The charge follows the capacity of a session's array and not the hits in use: a new
// session without hits already counts 10 * kHit.
constexpr uint64_t kHit = sizeof(SessionHit);
// Test times are offsets in seconds from this one. The session filter cases spell some of them out
// as text, so changing this value means changing those texts too.
constexpr int64_t kT0 = 1078131900;  // 01/Mar/2004 09:05:00

// The array holds 10 hits at first and doubles when full, so the 11th hit takes it to 20 and the
// 21st to 40. The second session adds its own 10, which makes 50, and deleting the first takes its
// 40 away again.
TEST(SessionChargeTest, TenHitsAtFirstDoubledAtTheEleventhAndZeroWhenFreed) {
  SessionsProfile p;
  ASSERT_EQ(p.info().sessionsMemoryUsage, 0u);
  auto *s = new Session(p.ts(), 2);
  EXPECT_EQ(p.info().sessionsMemoryUsage, 10 * kHit);
  for (int n = 0; n < 10; n++) s->AddHit_E(kT0 + n, 2);
  EXPECT_EQ(p.info().sessionsMemoryUsage, 10 * kHit);
  s->AddHit_E(kT0 + 10, 2);
  EXPECT_EQ(s->capacity, 20u);
  EXPECT_EQ(p.info().sessionsMemoryUsage, 20 * kHit);
  for (int n = 11; n < 21; n++) s->AddHit_E(kT0 + n, 2);
  EXPECT_EQ(p.info().sessionsMemoryUsage, 40 * kHit);
  auto *other = new Session(p.ts(), 3);
  EXPECT_EQ(p.info().sessionsMemoryUsage, 50 * kHit);
  delete s;
  EXPECT_EQ(p.info().sessionsMemoryUsage, 10 * kHit);
  delete other;
  EXPECT_EQ(p.info().sessionsMemoryUsage, 0u);
  EXPECT_FALSE(p.ts().errorOccurred);
}

// The 11th hit needs a larger array, and that allocation is made to fail. The old array must stay
// in place with its ten hits, and the charge must stay at 10 * kHit, or the later delete would
// take off a different amount than was added.
TEST(SessionChargeTest, FailedGrowthKeepsTheHitsAndTheirCharge) {
  SessionsProfile p;
  auto *s = new Session(p.ts(), 2);
  for (int n = 0; n < 10; n++) s->AddHit_E(kT0 + n, 2);
  // The failure is armed just before the one call under test and switched off with -1 right after
  // it, so that neither the setup nor the checks below run into it.
  SetAllocationFailureAfter(0);
  s->AddHit_E(kT0 + 10, 2);
  SetAllocationFailureAfter(-1);
  EXPECT_TRUE(p.ts().errorOccurred);
  p.TakeErrorText();
  EXPECT_EQ(s->numHits, 10u);
  EXPECT_EQ(p.info().sessionsMemoryUsage, 10 * kHit);
  delete s;
  EXPECT_EQ(p.info().sessionsMemoryUsage, 0u);
}

TEST(SessionRecordTest, SortContainsPageAndIdentifier) {
  SessionsProfile p;
  uint32_t visitor = p.Visitor("10.1.2.3");
  Session s(p.ts(), visitor);
  EXPECT_FALSE(s.ContainsPage(2));
  // The hits go in out of time order, which AddHit_E accepts. Only Sort puts the earliest first,
  // and the identifier checked below is built from that first hit: 09:05:00 plus 10 seconds.
  s.AddHit_E(kT0 + 30, 4);
  s.AddHit_E(kT0 + 10, 2);
  s.AddHit_E(kT0 + 20, 3);
  s.Sort();
  EXPECT_EQ(s.HitTime(0), kT0 + 10);
  EXPECT_EQ(s.HitTime(2), kT0 + 30);
  EXPECT_TRUE(s.ContainsPage(3));
  EXPECT_FALSE(s.ContainsPage(5));
  EXPECT_STREQ(s.SessionID(p.ts()), "10.1.2.3:01/Mar/2004 09:05:10");
  // A time past 2038 (read unsigned from the records) stays a date.
  Session late(p.ts(), visitor);
  // 4000000000 is above the largest signed 32-bit value, 2147483647, but still fits an unsigned
  // one. Handled as signed 32 bits it would turn negative and give a date before 1970.
  late.AddHit_E(int64_t{4000000000}, 2);
  EXPECT_STREQ(late.SessionID(p.ts()), "10.1.2.3:02/Oct/2096 07:06:40");
}

// Splitting: one visitor's (or several visitors') hits, the visits as
// lists of (time offset, page letter).
struct SplitCase {
  const char *name;
  // The visitor is an index from 0 to 3 into the visitors the test creates, and the page is one of
  // the letters A, B, C and L. Offsets are seconds after kT0.
  std::vector<std::pair<int, std::vector<std::pair<int64_t, char>>>> hits;  // visitor, (offset, page)
  // Expected visits in the order Visits() gives them, each with the hits that were stored, so a
  // hit that is read but not stored does not appear here.
  std::vector<std::vector<std::pair<int64_t, char>>> visits;
  // Goes into session_logout_regexp and is matched against page names such as "/L.html". The
  // default lets the other cases leave it out.
  const char *logout = "";
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// Turns a case's letters and indexes into database items, writes the hits as one day file, runs
// the analysis and translates the stored visits back into letters and offsets, so that a mismatch
// prints in the same terms as the case.
TEST_P(SplitTest, Visits) {
  const SplitCase &c = GetParam();
  SessionsProfile p;
  // Indexed directly by the letter's character code. A letter outside "ABCL" would keep item 0,
  // and records with item 0 are dropped on reading, so a new letter has to be added to the string
  // here and in the loop that translates back.
  uint32_t pages['Z' + 1] = {};
  for (char letter : std::string("ABCL"))
    pages[static_cast<int>(letter)] = p.Page((std::string("/") + letter + ".html").c_str());
  uint32_t visitors[4];
  for (int v = 0; v < 4; v++) visitors[v] = p.Visitor(("v" + std::to_string(v)).c_str());
  uint32_t day = p.Day("01/Mar/2004 00:00:00");
  // Records keep the order in which the case lists them, which need not be the order of time:
  // HitsSortedByTime relies on the later hit being written first.
  std::vector<Record> records;
  for (const auto &[visitor, hits] : c.hits)
    for (const auto &[offset, letter] : hits)
      records.push_back({kT0 + offset, visitors[visitor], pages[static_cast<int>(letter)]});
  p.Append(day, records);
  // Has to be set before Analyse, which splits the hits into visits.
  p.config().session_logout_regexp = c.logout;
  SessionsInfo *info = p.Analyse();
  // The streamed text is evaluated only if the assertion fails, so TakeErrorText does not run on
  // the way to success.
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_TRUE(info);
  std::vector<std::vector<std::pair<int64_t, char>>> visits;
  for (const auto &visit : p.Visits()) {
    std::vector<std::pair<int64_t, char>> shown;
    for (const Record &r : visit) {
      // A page that is none of the four shows up as '?' in the comparison instead of passing for a
      // known one.
      char letter = '?';
      for (char l : std::string("ABCL"))
        if (pages[static_cast<int>(l)] == r.page) letter = l;
      shown.push_back({r.time - kT0, letter});
    }
    visits.push_back(shown);
  }
  EXPECT_EQ(visits, c.visits);
}

// The limits are inclusive: a pause of 1800 seconds stays within a visit and 1801 starts a new
// one, while a visit of 7200 seconds is kept and one of 7201 is dropped whole. The duration cases
// keep every pause at 1201 seconds or less, or at exactly 1800, so that only the duration decides.
// A dropped visit is tried both as the last of all and with another visitor after it. A page is
// skipped only directly after itself: A, A, B, A stores three hits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(
        SplitCase{"PauseOf1800IsOneVisit", {{0, {{0, 'A'}, {1800, 'B'}}}}, {{{0, 'A'}, {1800, 'B'}}}},
        SplitCase{"PauseOf1801IsTwo", {{0, {{0, 'A'}, {1801, 'B'}}}}, {{{0, 'A'}}, {{1801, 'B'}}}},
        SplitCase{"RepeatedPageCountsOnce",
                  {{0, {{0, 'A'}, {10, 'A'}, {20, 'B'}, {30, 'A'}}}},
                  {{{0, 'A'}, {20, 'B'}, {30, 'A'}}}},
        // The pause is measured from the second A, though it is not stored.
        SplitCase{"PauseFromTheUnstoredHit",
                  {{0, {{0, 'A'}, {1000, 'A'}, {2500, 'B'}}}},
                  {{{0, 'A'}, {2500, 'B'}}}},
        SplitCase{"LogoutPageEndsItsVisit",
                  {{0, {{0, 'A'}, {10, 'L'}, {11, 'B'}}}},
                  {{{0, 'A'}, {10, 'L'}}, {{11, 'B'}}},
                  "^/L\\.html$"},
        SplitCase{"Duration7200Stays",
                  {{0, {{0, 'A'}, {1800, 'B'}, {3600, 'C'}, {5400, 'A'}, {7200, 'B'}}}},
                  {{{0, 'A'}, {1800, 'B'}, {3600, 'C'}, {5400, 'A'}, {7200, 'B'}}}},
        SplitCase{
            "Duration7201IsDroppedAlsoAsTheLastVisit",
            {{0, {{0, 'A'}, {1200, 'B'}, {2400, 'C'}, {3600, 'A'}, {4800, 'B'}, {6000, 'C'}, {7201, 'A'}}}},
            {}},
        SplitCase{
            "Duration7201DroppedBeforeTheNextVisitor",
            {{0, {{0, 'A'}, {1200, 'B'}, {2400, 'C'}, {3600, 'A'}, {4800, 'B'}, {6000, 'C'}, {7201, 'A'}}},
             {1, {{9000, 'C'}}}},
            {{{9000, 'C'}}}},
        SplitCase{"NoTimeOutAcrossVisitors", {{0, {{0, 'A'}}}, {1, {{5, 'B'}}}}, {{{0, 'A'}}, {{5, 'B'}}}},
        SplitCase{"HitsSortedByTime", {{0, {{20, 'B'}, {0, 'A'}}}}, {{{0, 'A'}, {20, 'B'}}}}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

// A profile with one day and visitors with given numbers of visits (each
// of one hit, 2000 seconds apart).
void MakeVisits(SessionsProfile &p, const std::vector<int> &visitsPerVisitor) {
  // Each visit has two hits, /a.html at its start and /b.html 60 seconds later, so every visit
  // lasts 60 seconds and has two page views.
  uint32_t a = p.Page("/a.html");
  uint32_t b = p.Page("/b.html");
  uint32_t day = p.Day("01/Mar/2004 00:00:00");
  std::vector<Record> records;
  for (size_t v = 0; v < visitsPerVisitor.size(); v++) {
    uint32_t visitor = p.Visitor(("v" + std::to_string(v)).c_str());
    // From the last hit of one visit to the first of the next there are 2000 - 60 = 1940 seconds,
    // just over the 1800 that still count as one visit. A session_timeout of 3000 therefore joins
    // a visitor's visits, which the cache test uses.
    for (int n = 0; n < visitsPerVisitor[v]; n++) {
      records.push_back({kT0 + 2000 * n, visitor, a});
      records.push_back({kT0 + 2000 * n + 60, visitor, b});
    }
  }
  p.Append(day, records);
}

// The visits add up to 1 + 2 + 3 + 8 = 14, on average 14 / 4 = 3.5 per visitor. The median of an
// even number of visitors is the mean of the middle two, (2 + 3) / 2 = 2.5.
TEST(SessionStatisticsTest, OneTwoThreeAndEightVisits) {
  SessionsProfile p;
  MakeVisits(p, {1, 2, 3, 8});
  SessionsInfo *info = p.Analyse();
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(info->numSessions, 14u);
  EXPECT_EQ(info->visitorsWithSessions, 4u);
  EXPECT_EQ(info->oneSessionVisitors, 1u);
  EXPECT_EQ(info->twoSessionVisitors, 1u);
  EXPECT_EQ(info->threeSessionVisitors, 1u);
  EXPECT_EQ(info->moreSessionVisitors, 1u);
  EXPECT_EQ(info->repeatVisitors, 3u);
  // What remains are the visits of the repeat visitors: 2 + 3 + 8 = 13.
  EXPECT_EQ(info->numSessions - info->oneSessionVisitors, 13u);
  EXPECT_DOUBLE_EQ(info->averageSessionsPerVisitor, 3.5);
  EXPECT_DOUBLE_EQ(info->medianSessionsPerVisitor, 2.5);
  EXPECT_DOUBLE_EQ(info->totalSessionPageViews, 28);
  EXPECT_DOUBLE_EQ(info->totalSessionHits, 28);
  EXPECT_DOUBLE_EQ(info->totalSessionDuration, 14 * 60);
}

// With no visitors the average has nothing to divide by and the median has no middle element; both
// must come out as 0. The analysis itself still exists and is not null.
TEST(SessionStatisticsTest, NoVisitorsLeaveEveryFigureZero) {
  SessionsProfile p;
  MakeVisits(p, {});
  SessionsInfo *info = p.Analyse();
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->numSessions, 0u);
  EXPECT_EQ(info->visitorsWithSessions, 0u);
  EXPECT_EQ(info->repeatVisitors, 0u);
  EXPECT_DOUBLE_EQ(info->averageSessionsPerVisitor, 0);
  EXPECT_DOUBLE_EQ(info->medianSessionsPerVisitor, 0);
  EXPECT_DOUBLE_EQ(info->totalSessionDuration, 0);
}

struct FilterCase {
  const char *name;
  const char *filter;
  // Compared only when no error is expected, as is filterAfter: an expected error ends the test
  // early, since there is no analysis to look at.
  unsigned visits;
  const char *error;        // part of the error stream, or empty
  const char *filterAfter;  // the option afterwards
};

class SessionFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(SessionFilterTest, Visits) {
  const FilterCase &c = GetParam();
  SessionsProfile p;
  MakeVisits(p, {1, 2, 3});
  // An item in the database that no record refers to. Filtering on it gives zero visits without an
  // error, unlike a name the database does not know.
  p.Visitor("known-without-hits");
  p.config().session_information_filters = c.filter;
  SessionsInfo *info = p.Analyse();
  if (*c.error) {
    ASSERT_TRUE(p.ts().errorOccurred);
    EXPECT_TRUE(Has(p.TakeErrorText(), c.error));
    EXPECT_EQ(p.info().sessionsInfo, nullptr);  // a failed build is not kept
    return;
  }
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->numSessions, c.visits);
  EXPECT_EQ(std::string(p.config().session_information_filters.c_str()), c.filterAfter);
  // The statistics must be computed after filtering: v2 has three visits, but with one of them
  // selected by its identifier v2 counts as a visitor with one session.
  if (c.visits == 1) {
    EXPECT_EQ(info->visitorsWithSessions, 1u);
    EXPECT_EQ(info->oneSessionVisitors, 1u);
  }
}

// A session identifier is the visitor's name and the time of the first hit. The second visit of v2
// begins at 09:05:00 plus 2000 seconds, which is 09:38:20; one second later matches nothing, so
// the filter option is emptied and all 1 + 2 + 3 = 6 visits come back. Every visit includes
// /b.html, hence 6 for that filter as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionFilterTest,
    ::testing::Values(FilterCase{"SessionIdFound", "sessionid:v2:01/Mar/2004 09:38:20", 1, "",
                                 "sessionid:v2:01/Mar/2004 09:38:20"},
                      FilterCase{"SessionIdNotFoundClearsTheFilter", "sessionid:v2:01/Mar/2004 09:38:21", 6,
                                 "", ""},
                      FilterCase{"VisitorId", "visitorid:v1", 2, "", "visitorid:v1"},
                      FilterCase{"VisitorIdKnownWithoutHits", "visitorid:known-without-hits", 0, "",
                                 "visitorid:known-without-hits"},
                      FilterCase{"VisitorIdUnknown", "visitorid:nobody", 0,
                                 "Unknown visitor id specified in sessions filter: nobody", ""},
                      FilterCase{"ContainsPage", "contains:/b.html", 6, "", "contains:/b.html"},
                      FilterCase{"ContainsUnknownPage", "contains:/nowhere.html", 0,
                                 "Unknown page specified in sessions filter: /nowhere.html", ""}),
    [](const ::testing::TestParamInfo<FilterCase> &info) { return std::string(info.param.name); });

// Analyse(false) leaves the configured filters unapplied: 6 visits, where visitorid:v1 alone would
// give 2.
TEST(SessionFilterTest, EditorWithoutFiltersKeepsEveryVisitor) {
  SessionsProfile p;
  MakeVisits(p, {1, 2, 3});
  p.config().session_information_filters = "visitorid:v1";
  SessionsInfo *info = p.Analyse(false);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(info->numSessions, 6u);
}

// Reading the day files.
TEST(RawSessionReadingTest, DropsItemsZeroAndOneAndItemsPastTheFields) {
  SessionsProfile p;
  uint32_t a = p.Page("/a.html");
  uint32_t v = p.Visitor("v");
  uint32_t day = p.Day("01/Mar/2004 00:00:00");
  // Taken after the page and the visitor were created, so these are the highest valid item
  // numbers, and one more is the first number past the field.
  uint32_t pages = NumItems(p.ts(), kPage), visitors = NumItems(p.ts(), kVisitor);
  // Only the first record is valid. Each of the others has one bad number, either 0 or 1 or past
  // the end of its field, and would show up below as a further hit or a further visit if it were
  // kept.
  p.Append(day, {{kT0, v, a},
                 {kT0 + 1, v, 0},
                 {kT0 + 2, v, 1},
                 {kT0 + 3, 0, a},
                 {kT0 + 4, 1, a},
                 {kT0 + 5, v, pages + 1},
                 {kT0 + 6, visitors + 1, a},
                 {kT0 + 7, visitors + 50, a}});
  p.Analyse();
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  auto visits = p.Visits();
  ASSERT_EQ(visits.size(), 1u);
  ASSERT_EQ(visits[0].size(), 1u);
  EXPECT_EQ(visits[0][0].time, kT0);
}

// Log processing appends whole members of whole records, and no report
// reads while an update appends (a safe update works on a copy; an update
// in place marks the database, which every other run then refuses): a day
// cut inside a record or a member is damaged, named with what is wrong,
// and no sessions are made from what is left.
TEST(RawSessionReadingTest, ADayCutShortIsAnErrorNamingTheFile) {
  struct Case {
    const char *name;
    bool recordCut;  // else the member
    const char *reason;
  } cases[] = {{"the last record cut short", true, "it ends inside a record"},
               {"the last member cut short", false, "it is cut short (its last gzip member ends early)"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SessionsProfile p;
    uint32_t a = p.Page("/a.html"), b = p.Page("/b.html");
    uint32_t v = p.Visitor("v");
    uint32_t day = p.Day("01/Mar/2004 00:00:00");
    // A whole, valid member comes first in both cases. Its hit must not turn into a session once
    // the rest of the file proves damaged.
    p.Append(day, {{kT0, v, a}});
    std::string path = p.RawFolder() + "/" + std::to_string(day);
    if (c.recordCut) {
      std::string second = SessionsProfile::Bytes({{kT0 + 10, v, b}, {kT0 + 20, v, a}});
      // A record takes 12 bytes, so this member holds one whole record and 7 bytes of the next.
      // The member itself is complete and unpacks without error; only the length of its content
      // shows the cut.
      p.AppendMember(day, second.substr(0, 12 + 7));
    } else {
      p.Append(day, {{kT0 + 10, v, b}});
      std::string whole = FileBytes(path);
      // A gzip member ends with an 8-byte trailer of checksum and length. Taking 6 bytes off the
      // file cuts into that trailer, so the compressed data is all there but the member has no
      // proper end.
      WriteBytes(path, whole.substr(0, whole.size() - 6));
    }
    p.Analyse();
    ASSERT_TRUE(p.ts().errorOccurred);
    EXPECT_EQ(p.TakeError(), "{ERROR_SESSION_DATA_DAMAGED}|" + path + "|" + c.reason);
    EXPECT_EQ(p.info().sessionsInfo, nullptr);
  }
}

TEST(RawSessionReadingTest, DamagedMemberIsAnErrorNamingTheFile) {
  SessionsProfile p;
  uint32_t a = p.Page("/a.html");
  uint32_t v = p.Visitor("v");
  uint32_t day = p.Day("01/Mar/2004 00:00:00");
  std::vector<Record> many;
  for (int n = 0; n < 200; n++) many.push_back({kT0 + n, v, a});
  p.Append(day, many);
  std::string path = p.RawFolder() + "/" + std::to_string(day);
  std::string bytes = FileBytes(path);
  // The bytes at both ends stay as they are, among them the 10-byte gzip header and the 8-byte
  // trailer, so the file still looks like gzip and the failure comes from unpacking the body. The
  // reason expected below is zlib's own message and depends on exactly these changed bytes: other
  // records or another range may give a different one.
  for (size_t i = 12; i < bytes.size() - 10; i++) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  WriteBytes(path, bytes);
  p.Analyse();
  ASSERT_TRUE(p.ts().errorOccurred);
  EXPECT_EQ(p.TakeError(), "{ERROR_SESSION_DATA_DAMAGED}|" + path + "|invalid code lengths set");
  EXPECT_EQ(p.info().sessionsInfo, nullptr);
  EXPECT_EQ(p.info().sessionsMemoryUsage, 0u);
}

TEST(RawSessionReadingTest, CapReachedMidFileFreesTheSessionsAndShowsTheBox) {
  SessionsProfile p;
  uint32_t a = p.Page("/a.html"), b = p.Page("/b.html");
  uint32_t day = p.Day("01/Mar/2004 00:00:00");
  std::vector<Record> records;
  for (int v = 0; v < 20; v++) {
    uint32_t visitor = p.Visitor(("v" + std::to_string(v)).c_str());
    // The visitors alternate between the two pages, but each has a single hit and so needs one
    // array of 10 hits. Twenty visitors would need 200 * kHit.
    records.push_back({kT0 + v, visitor, v % 2 ? a : b});
  }
  p.Append(day, records);
  // The cap is exact: five arrays fill it without being over it, and the sixth visitor's array
  // takes the charge to 60 * kHit and stops the reading.
  p.info().maximumSessionMemory = 5 * 10 * kHit;  // five visitors' arrays
  SessionsInfo *info = p.Analyse();
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->memoryExceeded);
  EXPECT_EQ(info->numSessions, 0u);
  EXPECT_EQ(p.info().sessionsMemoryUsage, 0u);  // freed at once
  // The charge is already back at 0 here, so the answer has to come from the stopped analysis that
  // is kept, and not from the current memory use.
  EXPECT_TRUE(CatchSessionMemoryOverflow(p.ts(), false));
  EXPECT_TRUE(CatchSessionMemoryOverflow(p.ts(), true));
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  std::string page = p.TakePage();
  EXPECT_TRUE(Has(page, "Too Many Sessions")) << page;
  EXPECT_TRUE(Has(page, "maximum_session_memory_usage")) << page;
  // Asked again for the same page (another session report of it), the
  // stopped analysis stands without the raw data read again: its day file
  // gone, the box is shown once more.
  std::filesystem::remove(p.RawFolder() + "/" + std::to_string(day));
  info = p.Analyse();
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->memoryExceeded);
  EXPECT_TRUE(CatchSessionMemoryOverflow(p.ts(), true));
  EXPECT_TRUE(Has(p.TakePage(), "Too Many Sessions"));
  // Another page builds its own analysis, from what the raw data holds now.
  PageDescriptor narrowed(p.ts());
  narrowed.SetFieldLimit(kPage, "/a.html");
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  // Called directly with a narrowed page, as Analyse works on the whole one. The day file is gone
  // by now, so nothing is charged and the new analysis replaces the stopped one without reaching
  // the cap.
  GetSessionsInfo_E(p.ts(), narrowed, true);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_TRUE(p.info().sessionsInfo);
  EXPECT_FALSE(p.info().sessionsInfo->memoryExceeded);
  EXPECT_FALSE(CatchSessionMemoryOverflow(p.ts(), false));
}

// The usage is set by hand, so the box is tested without any sessions. The cap in force is 10 MB.
TEST(SessionMemoryBoxTest, ShowsTheCapScaledBySampling) {
  SessionsProfile p;
  p.info().sessionsMemoryUsage = 10 * 1024 * 1024;
  EXPECT_FALSE(CatchSessionMemoryOverflow(p.ts(), true));  // equal is not over
  EXPECT_EQ(p.TakePage(), "");
  p.info().sessionsMemoryUsage = 10 * 1024 * 1024 + 1;
  EXPECT_TRUE(CatchSessionMemoryOverflow(p.ts(), true));
  EXPECT_TRUE(Has(p.TakePage(), "(10 Meg)"));
  // With 9 entries skipped for each one read, the box shows the cap times 9 + 1, that is 100 Meg.
  // The usage of 10 MB and one byte is still over the limit, so only the displayed figure is
  // scaled, not the cap that is compared.
  p.config().skip_log_entries = 9;
  EXPECT_TRUE(CatchSessionMemoryOverflow(p.ts(), true));
  EXPECT_TRUE(Has(p.TakePage(), "(100 Meg)"));
  // A cap of 4 GiB or more still holds.
  p.info().maximumSessionMemory = 5.0 * 1024 * 1024 * 1024;
  // One byte below the cap. In 32 bits 5 GiB would wrap to 1 GiB, and a cap cut down like that
  // would report an overflow here.
  p.info().sessionsMemoryUsage = uint64_t{5} * 1024 * 1024 * 1024 - 1;
  EXPECT_FALSE(CatchSessionMemoryOverflow(p.ts(), false));
  // No sessions stand behind the number set by hand, so it is put back before the profile goes
  // away.
  p.info().sessionsMemoryUsage = 0;
}

// The cache.
TEST(SessionsCacheTest, SameKeyReadOnceOtherFilterOrTimeoutReadAgain) {
  SessionsProfile p;
  MakeVisits(p, {1, 2});
  SessionsInfo *first = p.Analyse();
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->numSessions, 3u);
  // The day file gains a visit: a cached analysis does not see it.
  uint32_t day = p.Day("01/Mar/2004 00:00:00");
  // 50000 seconds is far beyond any timeout used here, so the hit is a visit of its own for v0.
  p.Append(day, {{kT0 + 50000, p.Visitor("v0"), p.Page("/a.html")}});
  EXPECT_EQ(p.Analyse()->numSessions, 3u);
  // Another page filter reads again.
  PageDescriptor narrowed(p.ts());
  narrowed.SetFieldLimit(kPage, "/a.html");
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  // The visits lose their /b.html hits but stay apart, as the /a.html hits of v1 lie 2000 seconds
  // from each other. That leaves 3 old visits and the new one, with one page view each.
  GetSessionsInfo_E(p.ts(), narrowed, true);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(p.info().sessionsInfo->numSessions, 4u);
  EXPECT_EQ(p.info().sessionsInfo->totalSessionPageViews, 4);
  // Back to the whole page: read again, now with the new visit.
  EXPECT_EQ(p.Analyse()->numSessions, 4u);
  // Another session_timeout reads again.
  p.config().session_timeout = 3000;
  // The pause of 1940 seconds between the two visits of v1 is now within the timeout, so they
  // become one. With the two visits of v0 that makes 3.
  EXPECT_EQ(p.Analyse()->numSessions, 3u);
  // So do another session filter and the filters switched off.
  p.config().session_information_filters = "visitorid:v1";
  EXPECT_EQ(p.Analyse()->numSessions, 1u);
  EXPECT_EQ(p.Analyse(false)->numSessions, 3u);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  CleanUpSessionInfo_E(p.globals());
  EXPECT_EQ(p.info().sessionsInfo, nullptr);
  EXPECT_EQ(p.info().sessionsMemoryUsage, 0u);
}

TEST(SessionsCacheTest, FreeingTheDatabaseStateDiscardsTheAnalysis) {
  SessionsProfile p;
  MakeVisits(p, {1, 2});
  ASSERT_TRUE(p.Analyse());
  // Makes sure that there is something to free; otherwise the zero checked at the end would prove
  // nothing.
  ASSERT_GT(p.info().sessionsMemoryUsage, 0u);
  // Ties the analysis to the freeing of the database state, so it must come before
  // CleanupDatabase_E.
  RegisterSessionAnalysis();
  CleanupDatabase_E(p.globals());
  EXPECT_EQ(p.info().sessionsInfo, nullptr);
  EXPECT_EQ(p.info().sessionsMemoryUsage, 0u);
}

TEST(SessionsSummaryTest, WithoutSessionFieldsIsTheSessionViewError) {
  SessionsProfile p;
  // Set before the overview is generated, which must then end in the error for session views.
  p.globals().sessionFieldsAvailable = false;
  PageDescriptor all(p.ts());
  GenerateSessionsOverview_E(p.ts(), all);
  ASSERT_TRUE(p.ts().errorOccurred);
  EXPECT_TRUE(Has(p.TakeErrorText(), "ERROR_SESSION_VIEW_WITHOUT_SESSION_INFO"));
}

}  // namespace
}  // namespace sessions_test
