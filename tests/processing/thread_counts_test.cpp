// The cores that the threaded road's workers may take, and the workers a
// log is read with.
#include <gtest/gtest.h>

#include "processing/read_log.h"
#include "processing/read_log_blocks.h"

namespace processing_test {
namespace {

TEST(ThreadCounts, TheUsableCoresAreAtLeastOne) {
  EXPECT_GE(UsableCores(), 1);
}

TEST(ThreadCounts, ALogIsReadWithAWorkerForEachShareOfItUpToOneACore) {
  constexpr double kShare = kLogBytesPerWorker;
  struct Case {
    size_t cores;
    double bytes;
    size_t workers;
  } cases[] = {
      // A size not known (a command's output, a stream): a worker a core.
      {15, -1, 15},
      {15, 0, 15},
      {4, -1, 4},
      // A few bytes, and up to one share: one worker.
      {15, 1, 1},
      {15, kShare, 1},
      // A byte more than a share takes a second worker.
      {15, kShare + 1, 2},
      // A million lines of the site's log (about 250 MB).
      {15, 251521727, 4},
      // Ten million: every core.
      {15, 2515155762.0, 15},
      {2, 251521727, 2},
      // The cores bound the workers; a machine of none said is one core.
      {1, 100 * kShare, 1},
      {0, 100 * kShare, 1},
      {0, -1, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FittedWorkerCount(c.cores, c.bytes), c.workers) << c.cores << " cores, " << c.bytes << " bytes";
}

}  // namespace
}  // namespace processing_test
