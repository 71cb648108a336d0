// The session analysis kept in a file of the database directory across
// requests (each web request is a process of its own: a new process is the
// in-memory cache discarded), and the charges of the arena-built analysis.
#include "sessions/sessions_cache_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/md5.h"
#include "sessions/session.h"
#include "sessions/sessions_info.h"
#include "sessions_profile.h"

namespace sessions_test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kHit = sizeof(SessionHit);
constexpr int64_t kT0 = 1078131900;  // 01/Mar/2004 09:05:00

// A web request's profile with visitors v0 (one visit), v1 (two visits of
// two pages) and v2 (three visits).
class CacheProfile : public SessionsProfile {
 public:
  CacheProfile() {
    globals().cgiRequest = true;
    a = Page("/a.html");
    b = Page("/b.html");
    day = Day("01/Mar/2004 00:00:00");
    std::vector<Record> records;
    for (int v = 0; v < 3; v++) {
      uint32_t visitor = Visitor(("v" + std::to_string(v)).c_str());
      for (int n = 0; n <= v; n++) {
        records.push_back({kT0 + 2000 * n, visitor, a});
        records.push_back({kT0 + 2000 * n + 60, visitor, b});
      }
    }
    Append(day, records);
  }
  // The analysis as a later request (a new process) gets it.
  SessionsInfo *NextRequest(bool applyFilters = true) {
    CleanUpSessionInfo_E(globals());
    EXPECT_EQ(info().sessionsMemoryUsage, 0u);
    SessionsInfo *analysis = Analyse(applyFilters);
    EXPECT_FALSE(ts().errorOccurred) << TakeErrorText();
    return analysis;
  }
  // The visits as (time, visitor, page) lists.
  std::vector<std::vector<std::tuple<int64_t, uint32_t, uint32_t>>> Shown() {
    std::vector<std::vector<std::tuple<int64_t, uint32_t, uint32_t>>> out;
    for (const auto &visit : Visits()) {
      out.emplace_back();
      for (const Record &r : visit) out.back().emplace_back(r.time, r.visitor, r.page);
    }
    return out;
  }
  std::vector<fs::path> Files() {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto &item : fs::directory_iterator(SessionsCacheFolder(ts()).c_str(), error))
      if (item.path().filename().string()[0] != '.') files.push_back(item.path());
    return files;
  }
  std::string OnlyFile() {
    std::vector<fs::path> files = Files();
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? "" : files[0].string();
  }
  // The charge the analysis's sessions hold, as growing arrays would.
  uint64_t ExpectedCharge() {
    uint64_t charge = 0;
    for (uint32_t n = 0; n < info().sessionsInfo->numSessions; n++)
      charge += Session::CapacityFor(info().sessionsInfo->sessions[n]->numHits) * kHit;
    return charge;
  }
  uint32_t a = 0, b = 0, day = 0;
};

int64_t ModificationTime(const std::string &path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return -1;
  return status.st_mtim.tv_sec * 1000000000 + status.st_mtim.tv_nsec;
}

// Sets the file's modification time back by a second, so that a rewrite shows.
void Age(const std::string &path) {
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  struct timespec times[2] = {status.st_atim, status.st_mtim};
  times[0].tv_sec -= 1;
  times[1].tv_sec -= 1;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(SessionsCacheFileTest, SameKeyIsReadFromTheFileByTheNextRequest) {
  CacheProfile p;
  SessionsInfo *built = p.Analyse();
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_TRUE(built);
  auto visits = p.Shown();
  ASSERT_EQ(visits.size(), 6u);
  const uint64_t charge = p.info().sessionsMemoryUsage;
  EXPECT_EQ(charge, p.ExpectedCharge());
  const double average = built->averageSessionsPerVisitor, duration = built->totalSessionDuration;
  std::string file = p.OnlyFile();
  Age(file);
  int64_t written = ModificationTime(file);
  // The raw file keeps its size and time but is damaged now: a build would
  // fail on it, the analysis read from the cache file does not.
  std::string raw = p.RawFolder() + "/" + std::to_string(p.day);
  int64_t rawTime = ModificationTime(raw);
  std::string bytes = FileBytes(raw);
  for (size_t i = 12; i + 10 < bytes.size(); i++) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  WriteBytes(raw, bytes);
  struct timespec times[2] = {{rawTime / 1000000000, rawTime % 1000000000},
                              {rawTime / 1000000000, rawTime % 1000000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, raw.c_str(), times, 0), 0);
  ASSERT_EQ(ModificationTime(raw), rawTime);

  SessionsInfo *read = p.NextRequest();
  ASSERT_TRUE(read);
  EXPECT_EQ(p.Shown(), visits);
  EXPECT_EQ(read->visitorsWithSessions, 3u);
  EXPECT_EQ(read->oneSessionVisitors, 1u);
  EXPECT_EQ(read->repeatVisitors, 2u);
  EXPECT_DOUBLE_EQ(read->averageSessionsPerVisitor, average);
  EXPECT_DOUBLE_EQ(read->totalSessionDuration, duration);
  EXPECT_DOUBLE_EQ(read->totalSessionPageViews, 12);
  EXPECT_EQ(read->pagesSeen[p.a], 1);
  EXPECT_EQ(read->visitorsSeen[p.Visitor("v2")], 1);
  EXPECT_EQ(p.info().sessionsMemoryUsage, charge);  // charged as when built
  EXPECT_EQ(ModificationTime(file), written);       // read, not written again
  CleanUpSessionInfo_E(p.globals());
  EXPECT_EQ(p.info().sessionsMemoryUsage, 0u);
}

TEST(SessionsCacheFileTest, AnotherFilterOrTimeoutBuildsAgainAndAnAppendedRawFileIsStale) {
  CacheProfile p;
  ASSERT_EQ(p.NextRequest()->numSessions, 6u);
  std::string whole = p.OnlyFile();
  // Another session_timeout: a file of its own.
  p.config().session_timeout = 3000;
  EXPECT_EQ(p.NextRequest()->numSessions, 3u);
  EXPECT_EQ(p.Files().size(), 2u);
  // Another page filter.
  p.config().session_timeout = 1800;
  CleanUpSessionInfo_E(p.globals());
  PageDescriptor narrowed(p.ts());
  narrowed.SetFieldLimit(kPage, "/a.html");
  GetSessionsInfo_E(p.ts(), narrowed, true);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_DOUBLE_EQ(p.info().sessionsInfo->totalSessionPageViews, 6);
  EXPECT_EQ(p.Files().size(), 3u);
  // The whole page again comes from its file, until a raw file grows.
  Age(whole);
  int64_t written = ModificationTime(whole);
  EXPECT_EQ(p.NextRequest()->numSessions, 6u);
  EXPECT_EQ(ModificationTime(whole), written);
  p.Append(p.day, {{kT0 + 50000, p.Visitor("v0"), p.a}});
  EXPECT_EQ(p.NextRequest()->numSessions, 7u);
  EXPECT_NE(ModificationTime(whole), written);  // rewritten for the new data
  EXPECT_EQ(p.NextRequest()->numSessions, 7u);
}

TEST(SessionsCacheFileTest, AtMostAFewFilesTheOldestRemoved) {
  CacheProfile p;
  for (int n = 0; n < 7; n++) {
    p.config().session_timeout = 1800 + n;
    ASSERT_TRUE(p.NextRequest());
    EXPECT_EQ(p.Files().size(), std::min<size_t>(n + 1, kMaxSessionsCacheFiles));
    for (const fs::path &file : p.Files()) Age(file.string());
  }
  // The newest are kept: the last time-out is read back.
  PageDescriptor all(p.ts());
  sstring key = SessionsInfoKey_E(p.ts(), all, true);
  EXPECT_TRUE(fs::exists(std::string(SessionsCacheFolder(p.ts()).c_str()) + MD5String(key).c_str()));
  // and the first ones are gone.
  p.config().session_timeout = 1800;
  key = SessionsInfoKey_E(p.ts(), all, true);
  EXPECT_FALSE(fs::exists(std::string(SessionsCacheFolder(p.ts()).c_str()) + MD5String(key).c_str()));
}

// Makes the file's checksum match its bytes again.
void Reseal(std::string &b) {
  uint32_t sum = static_cast<uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const unsigned char *>(b.data()), b.size() - 4));
  std::memcpy(b.data() + b.size() - 4, &sum, 4);
}

// Where the last hit record of a cache file ends: before the page and
// visitor flags (their counts at 64 and 68) and the checksum.
size_t LastHitRecordEnd(const std::string &b) {
  uint32_t pageFlags, visitorFlags;
  std::memcpy(&pageFlags, b.data() + 64, 4);
  std::memcpy(&visitorFlags, b.data() + 68, 4);
  return b.size() - 4 - visitorFlags - pageFlags;
}

// A damaged cache file is ignored, the analysis built again and right, and
// the file rewritten sound.
struct DamageCase {
  const char *name;
  void (*damage)(std::string &bytes);
};

class SessionsCacheDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(SessionsCacheDamageTest, IsBuiltAgain) {
  CacheProfile p;
  ASSERT_TRUE(p.NextRequest());
  auto visits = p.Shown();
  std::string file = p.OnlyFile();
  std::string bytes = FileBytes(file);
  GetParam().damage(bytes);
  WriteBytes(file, bytes);
  Age(file);
  int64_t damaged = ModificationTime(file);
  ASSERT_TRUE(p.NextRequest());
  EXPECT_EQ(p.Shown(), visits);
  EXPECT_EQ(p.info().sessionsMemoryUsage, p.ExpectedCharge());
  EXPECT_NE(ModificationTime(file), damaged);
  Age(file);
  int64_t rewritten = ModificationTime(file);
  ASSERT_TRUE(p.NextRequest());
  EXPECT_EQ(p.Shown(), visits);
  EXPECT_EQ(ModificationTime(file), rewritten);  // the rewritten file is read
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionsCacheDamageTest,
    ::
        testing::Values(DamageCase{"Truncated", [](std::string &b) { b.resize(b.size() - 9); }},
                        DamageCase{"TruncatedToTheHeader", [](std::string &b) { b.resize(40); }},
                        DamageCase{"Empty", [](std::string &b) { b.clear(); }},
                        DamageCase{"FlippedByteInTheHits", [](std::string &b) { b[b.size() - 40] ^= 0x10; }},
                        DamageCase{"FlippedByteInTheKey", [](std::string &b) { b[160] ^= 0x01; }},
                        DamageCase{"FlippedChecksum", [](std::string &b) { b[b.size() - 1] ^= 0x80; }},
                        DamageCase{"WrongVersion",
                                   [](std::string &b) {
                                     b[8] = 7;
                                     Reseal(b);
                                   }},
                        DamageCase{"Foreign", [](std::string &b) { b = std::string(300, 'x'); }},
                        DamageCase{"HugeHitCount",
                                   [](std::string &b) {
                                     b[55] = 0x7f;  // the high byte of the hit count
                                     Reseal(b);
                                   }},
                        DamageCase{"HitOnAPagePastTheField",
                                   [](std::string &b) {
                                     // The last hit's page (its record: the time, the
                                     // page and four zero bytes), before the flags and
                                     // the checksum (their counts at 64 and 68).
                                     b[LastHitRecordEnd(b) - 8] = '\x7f';
                                     Reseal(b);
                                   }},
                        DamageCase{"HitWithItsPaddingSet",
                                   [](std::string &b) {
                                     b[LastHitRecordEnd(b) - 1] = '\x01';
                                     Reseal(b);
                                   }}),
    [](const ::testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.name); });

TEST(SessionsCacheFileTest, NotForTheCommandLineNorAStoppedOrFailedBuild) {
  CacheProfile p;
  p.globals().cgiRequest = false;
  ASSERT_TRUE(p.NextRequest());
  EXPECT_TRUE(p.Files().empty());
  p.globals().cgiRequest = true;
  // Stopped by the cap: no file.
  p.info().maximumSessionMemory = 3 * 10 * kHit - 1;
  SessionsInfo *stopped = p.NextRequest();
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->memoryExceeded);
  EXPECT_TRUE(p.Files().empty());
  // Failed: no file.
  p.info().maximumSessionMemory = 10.0 * 1024 * 1024;
  p.config().session_information_filters = "contains:/nowhere.html";
  CleanUpSessionInfo_E(p.globals());
  p.Analyse();
  EXPECT_TRUE(p.ts().errorOccurred);
  p.TakeErrorText();
  EXPECT_TRUE(p.Files().empty());
}

TEST(SessionsCacheFileTest, AFileBuiltUnderAHigherCapGivesTheBoxUnderALowerOne) {
  CacheProfile p;
  ASSERT_TRUE(p.NextRequest());
  ASSERT_EQ(p.Files().size(), 1u);
  p.info().maximumSessionMemory = 3 * 10 * kHit;  // the split needs more
  SessionsInfo *again = p.NextRequest();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->memoryExceeded);
}

TEST(SessionsCacheFileTest, AnUnmatchedSessionIdFilterIsClearedAlsoWhenRead) {
  CacheProfile p;
  p.config().session_information_filters = "sessionid:v2:01/Mar/2004 09:05:01";
  ASSERT_EQ(p.NextRequest()->numSessions, 6u);
  EXPECT_EQ(std::string(p.config().session_information_filters.c_str()), "");
  std::string file = p.OnlyFile();
  Age(file);
  int64_t written = ModificationTime(file);
  p.config().session_information_filters = "sessionid:v2:01/Mar/2004 09:05:01";
  ASSERT_EQ(p.NextRequest()->numSessions, 6u);
  EXPECT_EQ(ModificationTime(file), written);
  EXPECT_EQ(std::string(p.config().session_information_filters.c_str()), "");
}

// The analysis charges what growing arrays would, so the cap stops it at
// the same hit: ten hits' worth at first, doubled at the 11th, while reading
// (one array per visitor) and while splitting (one per visit, the visitor's
// freed after its visits are made).
struct ChargeCase {
  const char *name;
  int hits;       // of one visitor, a minute apart: one visit
  bool samePage;  // all on one page (the visit stores one hit) or alternating
  uint64_t cap;   // bytes
  bool exceeded;
};

class SessionsArenaChargeTest : public ::testing::TestWithParam<ChargeCase> {};

TEST_P(SessionsArenaChargeTest, CapAsForGrowingArrays) {
  const ChargeCase &c = GetParam();
  SessionsProfile p;
  uint32_t pages[2] = {p.Page("/a.html"), p.Page("/b.html")};
  uint32_t visitor = p.Visitor("v");
  uint32_t day = p.Day("01/Mar/2004 00:00:00");
  std::vector<Record> records;
  for (int n = 0; n < c.hits; n++) records.push_back({kT0 + 60 * n, visitor, pages[c.samePage ? 0 : n % 2]});
  p.Append(day, records);
  p.info().maximumSessionMemory = static_cast<double>(c.cap);
  SessionsInfo *info = p.Analyse();
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->memoryExceeded, c.exceeded);
  if (c.exceeded) {
    EXPECT_EQ(p.info().sessionsMemoryUsage, 0u);
  } else {
    ASSERT_EQ(info->numSessions, 1u);
    EXPECT_EQ(p.info().sessionsMemoryUsage, Session::CapacityFor(info->sessions[0]->numHits) * kHit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionsArenaChargeTest,
    ::testing::Values(ChargeCase{"TenReadOneStored", 10, true, 20 * kHit, false},
                      ChargeCase{"EleventhReadHitDoubles", 11, true, 25 * kHit, true},
                      ChargeCase{"ElevenReadOneStored", 11, true, 30 * kHit, false},
                      ChargeCase{"TenStoredInTwoArraysOfTen", 10, false, 20 * kHit, false},
                      ChargeCase{"TenStoredJustOver", 10, false, 20 * kHit - 1, true},
                      ChargeCase{"ElevenStoredInTwoArraysOfTwenty", 11, false, 40 * kHit, false},
                      ChargeCase{"EleventhStoredHitDoubles", 11, false, 40 * kHit - 1, true}),
    [](const ::testing::TestParamInfo<ChargeCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sessions_test
