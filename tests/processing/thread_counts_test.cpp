// The cores that the threaded road's workers may take.
#include <gtest/gtest.h>

#include "processing/read_log.h"

namespace processing_test {
namespace {

TEST(ThreadCounts, TheUsableCoresAreAtLeastOne) {
  EXPECT_GE(UsableCores(), 1);
}

}  // namespace
}  // namespace processing_test
