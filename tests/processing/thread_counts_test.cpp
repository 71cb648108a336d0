// The thread counts of the multithreaded road: counts of 0 are chosen from
// the machine's cores, counts from 1 up are kept as given.
#include <gtest/gtest.h>

#include "processing/read_log.h"

namespace processing_test {
namespace {

struct CountsCase {
  long given[4];  // parsing, filtering, feeding, consolidating
  long cores;
  long expected[4];
};

TEST(ThreadCounts, ZeroIsChosenFromTheCoresAndAGivenCountIsKept) {
  const CountsCase cases[] = {
      // Half of the cores feed, rounded down.
      {{0, 0, 0, 0}, 8, {2, 2, 4, 2}},
      {{0, 0, 0, 0}, 4, {1, 1, 2, 1}},
      {{0, 0, 0, 0}, 3, {1, 1, 1, 1}},
      {{0, 0, 0, 0}, 2, {1, 1, 1, 1}},
      {{0, 0, 0, 0}, 1, {1, 1, 1, 1}},
      {{0, 0, 0, 0}, 0, {1, 1, 1, 1}},
      {{0, 0, 0, 0}, 12, {3, 3, 6, 3}},
      // Feeding threads beyond the road's most are not chosen.
      {{0, 0, 0, 0}, 16, {4, 4, 8, 4}},
      {{0, 0, 0, 0}, 64, {16, 16, 8, 16}},
      {{1, 1, 1, 1}, 8, {1, 1, 1, 1}},
      {{3, 0, 5, 0}, 8, {3, 2, 5, 2}},
      {{0, 7, 0, 9}, 2, {1, 7, 1, 9}},
      {{-1, 0, 0, 0}, 8, {2, 2, 4, 2}},
  };
  for (const CountsCase &c : cases) {
    ChosenThreadCounts chosen = ChooseThreadCounts(c.given[0], c.given[1], c.given[2], c.given[3], c.cores);
    long got[4] = {chosen.parsing, chosen.filtering, chosen.feeding, chosen.consolidating};
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(got[i], c.expected[i]) << "count " << i << " of {" << c.given[0] << "," << c.given[1] << ","
                                       << c.given[2] << "," << c.given[3] << "} on " << c.cores << " cores";
  }
}

// A run known to have little to read cuts its lines on fewer threads; a
// count given is kept, and the feeding and consolidating threads stay.
TEST(ThreadCounts, ARunWithLittleToReadGetsFewerCuttingThreads) {
  struct SmallRunCase {
    long given[4];
    long cores;
    double bytesToRead;
    long expected[4];
  };
  const SmallRunCase cases[] = {
      {{0, 0, 0, 0}, 16, 2e6, {2, 2, 8, 4}},
      {{0, 0, 0, 0}, 16, 0, {2, 2, 8, 4}},
      {{0, 0, 0, 0}, 16, kSmallRunBytes, {4, 4, 8, 4}},
      {{0, 0, 0, 0}, 16, -1, {4, 4, 8, 4}},
      {{0, 0, 0, 0}, 64, 1e6, {2, 2, 8, 16}},
      {{0, 0, 0, 0}, 4, 1e6, {1, 1, 2, 1}},
      {{3, 0, 0, 0}, 16, 1e6, {3, 2, 8, 4}},
  };
  for (const SmallRunCase &c : cases) {
    ChosenThreadCounts chosen =
        ChooseThreadCounts(c.given[0], c.given[1], c.given[2], c.given[3], c.cores, c.bytesToRead);
    long got[4] = {chosen.parsing, chosen.filtering, chosen.feeding, chosen.consolidating};
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(got[i], c.expected[i]) << "count " << i << " on " << c.cores << " cores, " << c.bytesToRead
                                       << " bytes to read";
  }
}

TEST(ThreadCounts, TheUsableCoresAreAtLeastOne) {
  EXPECT_GE(UsableCores(), 1);
}

}  // namespace
}  // namespace processing_test
