/*
 * Exercises the cache that maps IPv4 numbers to host names: look-up and insertion, growth of the
 * slot table and of the text pool, and the binary file the cache is saved to. The tests call the
 * cache through a ThreadStruct, then check the counters in GlobalsStruct, the error flag or the
 * bytes on disk. Input files are assembled by hand, which pins the layout down independently of
 * the writer. The cache belongs to a GlobalsStruct, so it is released with CleanupIPNumberCache
 * while the NetContext is still alive.
 */
#include "net/ip_cache.h"

#include <dirent.h>

#include <cstring>
#include <string>

#include "core/globals.h"
#include "gtest/gtest.h"
#include "net/net_test_fixture.h"

namespace {

std::string Hostname(NetContext &context, const char *ip) {
  const char *name = GetHostnameFromIPNumber_E(context.ts(), ip);
  return name ? name : "(null)";
}

std::string IPText(uint32_t n) {
  return std::to_string(n >> 24) + "." + std::to_string((n >> 16) & 255) + "." +
         std::to_string((n >> 8) & 255) + "." + std::to_string(n & 255);
}

// A cache context whose cache file lies in a directory of its own.
struct CacheContext {
  // Declared before context and therefore destroyed after it, so the directory outlasts the
  // context whose options point into it.
  TempDir dir;
  NetContext context;
  CacheContext() { context.Options()["ip_numbers_cache_file"] = dir.File("IPNumberCache"); }
  // A destructor body runs before the members are destroyed, so gs() still refers to a live
  // GlobalsStruct here.
  ~CacheContext() { CleanupIPNumberCache(context.gs()); }
  std::string path() const { return dir.File("IPNumberCache"); }
};

// Little-endian whatever the byte order of the host: 1000 is 0x3E8 and gives the bytes e8 03 00
// 00.
std::string U32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; i++) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A cache file from its parts.
std::string CacheFile(unsigned char version, const std::string &pool, uint32_t poolLength,
                      const std::vector<std::pair<uint32_t, uint32_t>> &slots, uint32_t slotCount) {
  // The layout is a version byte, the pool length, the pool, the slot count, then eight bytes per
  // slot: the address and the offset of its name in the pool. Both counts are passed separately
  // from the data so that a test can make them disagree with what follows.
  std::string file(1, static_cast<char>(version));
  file += U32(poolLength) + pool + U32(slotCount);
  for (auto &slot : slots) file += U32(slot.first) + U32(slot.second);
  return file;
}

}  // namespace

// A look-up on an untouched GlobalsStruct sets up the tables itself, and a miss is no error: the
// result is null, which Hostname turns into "(null)".
TEST(IPCache, FirstLookUpCreatesAnEmptyCache) {
  CacheContext c;
  EXPECT_EQ(Hostname(c.context, "10.1.2.3"), "(null)");
  GlobalsStruct &gs = c.context.gs();
  EXPECT_TRUE(gs.ipCacheInitialized);
  EXPECT_EQ(gs.ipCacheSlotCount, 1000u);
  EXPECT_EQ(gs.ipCachePoolSize, 10000u);
  EXPECT_EQ(gs.ipCachePoolUsed, 0u);
  EXPECT_FALSE(c.context.ts().errorOccurred);
}

TEST(IPCache, StoredNamesAreFoundAndANewNameReplacesTheOld) {
  CacheContext c;
  ThreadStruct &ts = c.context.ts();
  AddToDNSCache_E(ts, "10.1.2.3", "host.example.org");
  AddToDNSCache_E(ts, "10.1.2.4", "10.1.2.4");
  EXPECT_EQ(Hostname(c.context, "10.1.2.3"), "host.example.org");
  EXPECT_EQ(Hostname(c.context, "10.1.2.4"), "10.1.2.4");
  unsigned long used = c.context.gs().ipCachePoolUsed;
  AddToDNSCache_E(ts, "10.1.2.3", "other.example.org");
  EXPECT_EQ(Hostname(c.context, "10.1.2.3"), "other.example.org");
  // The new name is appended and the old text is not reclaimed: 17 characters and the NUL add 18
  // bytes.
  EXPECT_EQ(c.context.gs().ipCachePoolUsed, used + strlen("other.example.org") + 1);
  EXPECT_FALSE(ts.errorOccurred);
}

// Address 0 marks an empty slot, as the zeroed slots of a freshly written file show, so it cannot
// serve as a key too.
TEST(IPCache, AddressZeroIsNeverFound) {
  CacheContext c;
  AddToDNSCache_E(c.context.ts(), "0.0.0.0", "zero.example.org");
  EXPECT_EQ(Hostname(c.context, "0.0.0.0"), "(null)");
}

TEST(IPCache, FullTableGrowsByTheExpansionFactorAndKeepsEveryName) {
  for (const char *factor : {"2", "1"}) {
    CacheContext c;
    c.context.Options()["hash_table_expansion_factor"] = factor;
    ThreadStruct &ts = c.context.ts();
    // One more name than the 1000 initial slots, so the table has to grow before the loop ends.
    // The step of 7919 keeps the addresses distinct and varies more than their last byte.
    for (uint32_t i = 1; i <= 1001; i++)
      AddToIPNumberCache_E(ts, 0x0A000000u + i * 7919u, ("h" + std::to_string(i)).c_str());
    ASSERT_FALSE(ts.errorOccurred) << c.context.ErrorText();
    // A factor of 1 would leave a full table full; it grows all the same.
    EXPECT_EQ(c.context.gs().ipCacheSlotCount, 2000u) << factor;
    for (uint32_t i = 1; i <= 1001; i++)
      EXPECT_EQ(Hostname(c.context, IPText(0x0A000000u + i * 7919u).c_str()), "h" + std::to_string(i));
  }
}

TEST(IPCache, PoolGrowsWhenANameDoesNotFit) {
  CacheContext c;
  ThreadStruct &ts = c.context.ts();
  // 9998 characters and the NUL take 9999 of the 10000 bytes and fit. One character more needs
  // exactly 10000, which already grows the pool, to 2 * 10000 + 1.
  AddToIPNumberCache_E(ts, 1, std::string(9998, 'a').c_str());
  EXPECT_EQ(c.context.gs().ipCachePoolSize, 10000u);
  CacheContext d;
  AddToIPNumberCache_E(d.context.ts(), 1, std::string(9999, 'a').c_str());
  EXPECT_EQ(d.context.gs().ipCachePoolSize, 20001u);
  EXPECT_EQ(Hostname(d.context, "0.0.0.1"), std::string(9999, 'a'));
}

TEST(IPCache, FreshCacheIsWrittenAsAnEmptyTable) {
  CacheContext c;
  WriteIPCacheFile_E(c.context.ts());
  ASSERT_FALSE(c.context.ts().errorOccurred) << c.context.ErrorText();
  std::string file = ReadWholeFile(c.path());
  // 1 version byte, 4 for the pool length, no pool, 4 for the slot count and 1000 slots of 8 bytes
  // make 8009.
  ASSERT_EQ(file.size(), 8009u);
  // The length 9 is passed because the literal holds NULs, and the first of them would otherwise
  // end the string.
  EXPECT_EQ(file.substr(0, 9), std::string("\x01\0\0\0\0\xe8\x03\0\0", 9));
  EXPECT_EQ(file.substr(9), std::string(8000, '\0'));
  // Written under a temporary name and renamed: nothing else is left.
  EXPECT_EQ(FilesIn(c.dir.path()), 1);
}

TEST(IPCache, WrittenCacheIsReadBack) {
  TempDir dir;
  std::string path = dir.File("cache");
  {
    NetContext writer;
    writer.Options()["ip_numbers_cache_file"] = path;
    AddToDNSCache_E(writer.ts(), "192.0.2.7", "mail.example.net");
    AddToDNSCache_E(writer.ts(), "198.51.100.1", "198.51.100.1");
    WriteIPCacheFile_E(writer.ts());
    ASSERT_FALSE(writer.ts().errorOccurred) << writer.ErrorText();
    CleanupIPNumberCache(writer.gs());
  }
  // Built after the writer is gone, because constructing a NetContext resets the option table they
  // share; the path has to be set again for the same reason.
  NetContext reader;
  reader.Options()["ip_numbers_cache_file"] = path;
  ReadIPCacheFile_E(reader.ts());
  ASSERT_FALSE(reader.ts().errorOccurred) << reader.ErrorText();
  EXPECT_FALSE(reader.gs().ipCacheChanged);
  EXPECT_EQ(Hostname(reader, "192.0.2.7"), "mail.example.net");
  EXPECT_EQ(Hostname(reader, "198.51.100.1"), "198.51.100.1");
  EXPECT_EQ(Hostname(reader, "192.0.2.8"), "(null)");
  // The pool read is exactly full: the next name grows it.
  unsigned long size = reader.gs().ipCachePoolSize;
  AddToDNSCache_E(reader.ts(), "192.0.2.9", "x");
  EXPECT_EQ(reader.gs().ipCachePoolSize, 2 * size + 1);
  CleanupIPNumberCache(reader.gs());
}

TEST(IPCache, UnchangedCacheIsNotWritten) {
  CacheContext c;
  WriteWholeFile(c.path(), CacheFile(1, std::string("a\0", 2), 2, {{5, 0}}, 1));
  ReadIPCacheFile_E(c.context.ts());
  ASSERT_FALSE(c.context.ts().errorOccurred) << c.context.ErrorText();
  // The sentinel replaces the file behind the cache's back, so a write that took place in spite of
  // the unchanged cache would overwrite it and show.
  WriteWholeFile(c.path(), "sentinel");
  WriteIPCacheFile_E(c.context.ts());
  EXPECT_EQ(ReadWholeFile(c.path()), "sentinel");
}

TEST(IPCache, MissingFileLeavesTheCacheAsItIs) {
  CacheContext c;
  AddToDNSCache_E(c.context.ts(), "10.0.0.1", "kept.example.org");
  ReadIPCacheFile_E(c.context.ts());
  EXPECT_FALSE(c.context.ts().errorOccurred);
  EXPECT_EQ(Hostname(c.context, "10.0.0.1"), "kept.example.org");
}

TEST(IPCache, FileOfAnotherVersionIsRefused) {
  CacheContext c;
  WriteWholeFile(c.path(), CacheFile(2, "", 0, {{0, 0}}, 1));
  ReadIPCacheFile_E(c.context.ts());
  ASSERT_TRUE(c.context.ts().errorOccurred);
  EXPECT_EQ(c.context.ErrorText(), "{ERROR_IP_CACHE_VERSION}");
  EXPECT_EQ(c.context.Param("PARAM1"), c.path());
  // PARAM2 carries the version that is accepted and PARAM3 the one found in the file.
  EXPECT_EQ(c.context.Param("PARAM2"), "1");
  EXPECT_EQ(c.context.Param("PARAM3"), "2");
}

TEST(IPCache, DamagedFileIsRefusedAndTheCacheIsKept) {
  const std::string pool("good.example.org\0", 17);
  // The pool is 17 bytes long, so offsets 0 to 16 lie inside it and 17 is the first one outside. A
  // count of 2 with one slot present leaves the table 8 bytes short.
  struct Case {
    const char *what;
    std::string file;
  } cases[] = {
      {"no slots", CacheFile(1, pool, 17, {}, 0)},
      {"offset outside the pool", CacheFile(1, pool, 17, {{0x0A000005u, 17}}, 1)},
      {"pool without its final NUL", CacheFile(1, "abc", 3, {{0x0A000005u, 0}}, 1)},
      {"short slot table", CacheFile(1, pool, 17, {{0x0A000005u, 0}}, 2)},
      {"trailing bytes", CacheFile(1, pool, 17, {{0x0A000005u, 0}}, 1) + "xx"},
      {"pool longer than the file", CacheFile(1, pool, 0x7FFFFFF0u, {}, 1)},
      {"header cut short", std::string("\x01\x05\x00", 3)},
      {"huge slot count", CacheFile(1, pool, 17, {{0x0A000005u, 0}}, 0xFFFFFFFFu)},
  };
  for (const Case &k : cases) {
    CacheContext c;
    AddToDNSCache_E(c.context.ts(), "10.0.0.1", "kept.example.org");
    WriteWholeFile(c.path(), k.file);
    ReadIPCacheFile_E(c.context.ts());
    EXPECT_TRUE(c.context.ts().errorOccurred) << k.what;
    c.context.ClearError();
    EXPECT_EQ(Hostname(c.context, "10.0.0.1"), "kept.example.org") << k.what;
    EXPECT_EQ(Hostname(c.context, "10.0.0.5"), "(null)") << k.what;
  }
}

TEST(IPCache, FilePathIsInTheInformationDirectoryUnlessItHoldsASlash) {
  NetContext context;
  context.Options()["ip_numbers_cache_file"] = "IPNumberCache";
  EXPECT_EQ(IPCacheFilePath_E(context.ts()), GetLogAnalysisInfoDirectory() + "IPNumberCache");
  context.Options()["ip_numbers_cache_file"] = "caches/IPNumberCache";
  EXPECT_EQ(IPCacheFilePath_E(context.ts()), sstring("caches/IPNumberCache"));
  context.Options()["ip_numbers_cache_file"] = "";
  IPCacheFilePath_E(context.ts());
  EXPECT_TRUE(context.ts().errorOccurred);
}
