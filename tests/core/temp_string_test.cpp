#include "core/temp_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/language_variables.h"
#include "core/smalloc.h"
#include "core_context_fixture.h"

namespace {

class TempStringTest : public ::testing::Test {
 protected:
  void TearDown() override { SetAllocationFailureAfter(-1); }
  CoreTestContext context;
  ThreadStruct &ts = *context.ts;
};

TEST_F(TempStringTest, ContextStartsWithOneEmptyStandardBlock) {
  EXPECT_NE(ts.tempStringPool, nullptr);
  EXPECT_EQ(ts.tempStringPoolSize, kTempStringBlockSize);
  EXPECT_EQ(ts.tempStringPoolUsed, 0u);
  EXPECT_TRUE(ts.retiredTempStringPools->empty());
}

TEST_F(TempStringTest, TextsAtTheBlockBoundary) {
  struct Case {
    unsigned long length;
    bool newBlock;
    unsigned long capacity;
  };
  // In an empty standard block: n + 2 <= 100000 fits, anything longer gets
  // a block of exactly its size.
  const Case cases[] = {
      {99997, false, 100000},
      {99998, false, 100000},
      {99999, true, 100000},
      {250000, true, 250001},
  };
  for (const Case &c : cases) {
    ResetTempString(ts);
    if (ts.tempStringPoolSize != kTempStringBlockSize) GetAnotherTempStringPool_E(ts);
    ResetTempString(ts);
    char *before = ts.tempStringPool;
    std::string text(c.length, 'x');
    char *copy = CopyToTempString_E(ts, text.c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), text);
    EXPECT_EQ(ts.tempStringPool != before, c.newBlock) << c.length;
    EXPECT_EQ(ts.tempStringPoolSize, c.capacity) << c.length;
    EXPECT_EQ(ts.tempStringPoolUsed, c.length + 1) << c.length;
    EXPECT_EQ(ts.retiredTempStringPools->size(), c.newBlock ? 1u : 0u) << c.length;
  }
}

TEST_F(TempStringTest, FullBlockIsRetiredAndEarlierTextsSurvive) {
  std::string half(60000, 'a');
  char *first = CopyToTempString_E(ts, half.c_str());
  char *second = CopyToTempString_E(ts, half.c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ts.retiredTempStringPools->size(), 1u);
  EXPECT_EQ(std::string(first), half);
  EXPECT_EQ(std::string(second), half);
  EXPECT_EQ(ts.tempStringPool, second);
}

TEST_F(TempStringTest, ResetFreesRetiredBlocksAndRestartsAtTheBeginning) {
  std::string big(70000, 'b');
  CopyToTempString_E(ts, big.c_str());
  CopyToTempString_E(ts, big.c_str());
  CopyToTempString_E(ts, big.c_str());
  EXPECT_EQ(ts.retiredTempStringPools->size(), 2u);
  ResetTempString(ts);
  EXPECT_TRUE(ts.retiredTempStringPools->empty());
  EXPECT_EQ(ts.tempStringPoolUsed, 0u);
  char *next = CopyToTempString_E(ts, "next");
  EXPECT_EQ(next, ts.tempStringPool);
}

TEST_F(TempStringTest, OversizedBlockStaysCurrentAfterResetUntilATextDoesNotFit) {
  std::string huge(300000, 'h');
  CopyToTempString_E(ts, huge.c_str());
  char *oversized = ts.tempStringPool;
  EXPECT_EQ(ts.tempStringPoolSize, 300001u);
  ResetTempString(ts);
  EXPECT_EQ(ts.tempStringPool, oversized);
  EXPECT_EQ(ts.tempStringPoolSize, 300001u);
  std::string part(150000, 'p');
  EXPECT_EQ(CopyToTempString_E(ts, part.c_str()), oversized);
  char *second = CopyToTempString_E(ts, part.c_str());  // 300002 > 300001
  EXPECT_NE(ts.tempStringPool, oversized);
  EXPECT_EQ(second, ts.tempStringPool);
  EXPECT_EQ(ts.retiredTempStringPools->size(), 1u);
  EXPECT_EQ(ts.retiredTempStringPools->back(), oversized);
}

TEST_F(TempStringTest, ReservedTextsAreAlignedToEightBytes) {
  CopyToTempString_E(ts, "abc");  // used 4
  char *reserved = AllocateTempString_E(ts, 10);
  ASSERT_NE(reserved, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(reserved) % 8, 0u);
  EXPECT_EQ(reserved, ts.tempStringPool + 8);
  EXPECT_EQ(ts.tempStringPoolUsed, 8u + 10 + 1);
  char *big = AllocateTempString_E(ts, 200000);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(ts.tempStringPoolSize, 200008u);
}

TEST_F(TempStringTest, FailedBlockKeepsEarlierTextsAndReportsOutOfMemory) {
  std::string text(60000, 'k');
  char *kept = CopyToTempString_E(ts, text.c_str());
  SetAllocationFailureAfter(0);
  char *failed = CopyToTempString_E(ts, text.c_str());
  SetAllocationFailureAfter(-1);
  EXPECT_EQ(failed, nullptr);
  EXPECT_TRUE(ts.errorOccurred);
  EXPECT_STREQ(ErrorStreamText(ts), "{ERROR_OUT_OF_MEMORY2}");
  sstring purpose;
  ASSERT_TRUE(GetLanguageModuleLocalVariable(ts, "PARAM2", purpose));
  EXPECT_EQ(purpose, "allocating another temporary sstring pool");
  ASSERT_EQ(ts.retiredTempStringPools->size(), 1u);
  EXPECT_EQ(std::string(kept), text);
  EXPECT_NE(ts.stackTrace.find("smalloc:"), -1);
  EXPECT_NE(ts.stackTrace.find("called from: temp_string:"), -1);

  // The pool works again once memory is back.
  ResetErrorStream(ts);
  EXPECT_NE(CopyToTempString_E(ts, "again"), nullptr);
}

class AllocationTest : public TempStringTest {};

TEST_F(AllocationTest, SizeZeroMallocGivesAUsableByte) {
  char *block = static_cast<char *>(quarvel_malloc_E(ts, 0, "testing"));
  ASSERT_NE(block, nullptr);
  block[0] = 'x';
  EXPECT_FALSE(ts.errorOccurred);
  quarvel_free(block);
  quarvel_free(nullptr);
}

TEST_F(AllocationTest, SizeZeroReallocReturnsNullWithoutError) {
  void *block = quarvel_malloc_E(ts, 16, "testing");
  EXPECT_EQ(quarvel_realloc_E(ts, block, 0, "testing"), nullptr);
  EXPECT_FALSE(ts.errorOccurred);
}

TEST_F(AllocationTest, FailedReallocLeavesTheOldBlockToTheCaller) {
  char *block = static_cast<char *>(quarvel_malloc_E(ts, 4, "testing"));
  std::memcpy(block, "abc", 4);
  SetAllocationFailureAfter(0);
  EXPECT_EQ(quarvel_realloc_E(ts, block, 1 << 20, "growing the test block"), nullptr);
  SetAllocationFailureAfter(-1);
  EXPECT_TRUE(ts.errorOccurred);
  EXPECT_STREQ(block, "abc");
  sstring size, purpose;
  GetLanguageModuleLocalVariable(ts, "PARAM1", size);
  GetLanguageModuleLocalVariable(ts, "PARAM2", purpose);
  EXPECT_EQ(size, "1048576");
  EXPECT_EQ(purpose, "growing the test block");
  EXPECT_EQ(ts.errorFile, "smalloc");
  quarvel_free(block);
}

TEST_F(AllocationTest, FirstFailureFreesTheEmergencyReserveOnce) {
  ASSERT_NE(topTS, nullptr);
  GlobalsStruct &top = *topTS->globals;
  std::free(top.emergencyReserve);
  top.emergencyReserve = std::malloc(kEmergencyReserveSize);
  SetAllocationFailureAfter(0, 2);
  EXPECT_EQ(quarvel_malloc_E(ts, 10, "first"), nullptr);
  EXPECT_EQ(top.emergencyReserve, nullptr);
  ResetErrorStream(ts);
  EXPECT_EQ(quarvel_malloc_E(ts, 10, "second"), nullptr);
  EXPECT_TRUE(ts.errorOccurred);
  EXPECT_EQ(top.emergencyReserve, nullptr);
  EXPECT_STREQ(ErrorStreamText(ts), "{ERROR_OUT_OF_MEMORY2}");
}

}  // namespace
