#include "core/smalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core_context_fixture.h"

namespace {

// Fills n bytes with a pattern of their positions, and checks it.
void Fill(void *block, unsigned long n) {
  auto *bytes = static_cast<unsigned char *>(block);
  for (unsigned long i = 0; i < n; i++) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
}
bool Filled(const void *block, unsigned long n) {
  const auto *bytes = static_cast<const unsigned char *>(block);
  for (unsigned long i = 0; i < n; i++)
    if (bytes[i] != static_cast<unsigned char>(i * 7 + i / 251)) return false;
  return true;
}

// Large blocks start at a huge page boundary; every block keeps its bytes
// when it grows or shrinks, across the large size too, and is freed by the
// ordinary free.
TEST(Smalloc, LargeBlocksKeepTheirBytesAcrossEveryResize) {
  CoreTestContext context;
  ThreadStruct &ts = *context.ts;
  const unsigned long large = kLargeBlockBytes, small = 1000;
  struct Case {
    unsigned long from, to;
  } cases[] = {
      {small, 2 * small},
      {small, large + 5},
      {large + 5, 3 * large},
      {3 * large, large + 5},
      {large + 5, small},
      {large, large},
      {0, small},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    void *block = quarvel_malloc_large_E(ts, c.from, "testing");
    ASSERT_TRUE(block);
    if (c.from >= large) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugePageBytes, 0u);
    }
    Fill(block, c.from);
    void *resized = quarvel_realloc_large_E(ts, block, c.from, c.to, "testing");
    ASSERT_TRUE(resized);
    ASSERT_FALSE(ts.errorOccurred);
    if (c.to >= large) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(resized) % kHugePageBytes, 0u);
    }
    EXPECT_TRUE(Filled(resized, c.from < c.to ? c.from : c.to));
    // The whole new size is the caller's.
    std::memset(resized, 1, c.to);
    quarvel_free(resized);
  }
  void *none = quarvel_realloc_large_E(ts, nullptr, 0, small, "testing");
  ASSERT_TRUE(none);
  quarvel_free(none);
}

// A large block that cannot be had is the out-of-memory error, and a
// failed resize leaves the old block the caller's.
TEST(Smalloc, ALargeBlockThatCannotBeHadIsTheOutOfMemoryError) {
  for (unsigned long size : {1000ul, kLargeBlockBytes}) {
    CoreTestContext context;
    ThreadStruct &ts = *context.ts;
    void *block = quarvel_malloc_large_E(ts, 100, "testing");
    ASSERT_TRUE(block);
    Fill(block, 100);
    SetAllocationFailureAfter(0);
    void *resized = quarvel_realloc_large_E(ts, block, 100, size, "testing");
    SetAllocationFailureAfter(-1);
    EXPECT_FALSE(resized);
    EXPECT_TRUE(ts.errorOccurred);
    EXPECT_STREQ(ErrorStreamText(ts), "{ERROR_OUT_OF_MEMORY2}");
    EXPECT_TRUE(Filled(block, 100));
    quarvel_free(block);
  }
}

}  // namespace
