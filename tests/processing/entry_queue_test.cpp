// The batch queues between the threads of the multithreaded road: an
// ordered queue hands its batches on in the line reader's order whatever
// order they arrive in, so that hits are marked in log order.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "processing_fixture.h"

namespace processing_test {
namespace {

// Stand-in entries: the queue only moves the pointers.
LogEntry *Entry(uintptr_t n) {
  return reinterpret_cast<LogEntry *>(n * 16);
}

struct Popped {
  uint64_t sequence;
  std::vector<LogEntry *> entries;
};

// Pops without waiting for long; false when nothing could be taken.
bool PopNow(ThreadStruct &ts, EntryBatchQueue &queue, Popped &popped) {
  popped.entries.clear();
  return queue.Pop(ts, popped.entries, popped.sequence, 10);
}

void PushBatch(ThreadStruct &ts, EntryBatchQueue &queue, std::vector<LogEntry *> entries, uint64_t sequence) {
  queue.Push(ts, entries, sequence);
  EXPECT_TRUE(entries.empty()) << "a pushed batch leaves the caller's vector empty";
}

TEST(EntryBatchQueue, AnOrderedQueueHandsBatchesOnInSequenceOrder) {
  ProcessingContext context;
  ThreadStruct &ts = context.ts();
  EntryBatchQueue queue;
  queue.SetOrdered(true);
  Popped popped;
  PushBatch(ts, queue, {Entry(3), Entry(4)}, 2);
  EXPECT_FALSE(PopNow(ts, queue, popped)) << "batch 2 waits for batches 0 and 1";
  PushBatch(ts, queue, {Entry(1)}, 0);
  PushBatch(ts, queue, {Entry(9)}, EntryBatchQueue::kUnsequenced);
  PushBatch(ts, queue, {}, 1);  // every entry of batch 1 was rejected
  EXPECT_EQ(queue.Size(), 4u);

  ASSERT_TRUE(PopNow(ts, queue, popped));
  EXPECT_EQ(popped.sequence, 0u);
  EXPECT_EQ(popped.entries, std::vector<LogEntry *>{Entry(1)});
  ASSERT_TRUE(PopNow(ts, queue, popped)) << "a batch without a number goes at any time";
  EXPECT_EQ(popped.sequence, EntryBatchQueue::kUnsequenced);
  EXPECT_EQ(popped.entries, std::vector<LogEntry *>{Entry(9)});
  ASSERT_TRUE(PopNow(ts, queue, popped)) << "an empty numbered batch is handed on, not skipped";
  EXPECT_EQ(popped.sequence, 1u);
  EXPECT_TRUE(popped.entries.empty());
  ASSERT_TRUE(PopNow(ts, queue, popped));
  EXPECT_EQ(popped.sequence, 2u);
  EXPECT_EQ(popped.entries, (std::vector<LogEntry *>{Entry(3), Entry(4)}));
  EXPECT_FALSE(PopNow(ts, queue, popped));
  EXPECT_EQ(queue.Size(), 0u);
}

// The one taker of an ordered queue is woken only for the batch it takes
// next: waiting while later batches are queued, it takes the next one when
// it comes, and then the later ones without waiting.
TEST(EntryBatchQueue, AnOrderedQueueWakesItsTakerForTheNextBatch) {
  ProcessingContext context;
  ThreadStruct &ts = context.ts();
  EntryBatchQueue queue;
  queue.SetOrdered(true);
  Popped popped;
  PushBatch(ts, queue, {Entry(3)}, 2);
  PushBatch(ts, queue, {Entry(2)}, 1);
  EXPECT_FALSE(PopNow(ts, queue, popped)) << "batches 1 and 2 wait for batch 0";
  std::thread pusher([&] {
    std::vector<LogEntry *> first{Entry(1)};
    queue.Push(ts, first, 0);
  });
  // Bounded only so that a lost wake-up fails instead of hanging.
  bool taken = queue.Pop(ts, popped.entries, popped.sequence, 60000);
  pusher.join();
  ASSERT_TRUE(taken) << "the taker waiting for batch 0 is woken when it comes";
  EXPECT_EQ(popped.sequence, 0u);
  for (uint64_t sequence : {1u, 2u}) {
    ASSERT_TRUE(PopNow(ts, queue, popped)) << "batch " << sequence << " is taken without a wake-up";
    EXPECT_EQ(popped.sequence, sequence);
  }
  EXPECT_FALSE(PopNow(ts, queue, popped));
}

// An unordered queue hands batches on as they came.  An empty batch with a
// number is kept, so that the number reaches an ordered queue further on
// (the batch's entries were all rejected on the way); an empty one without
// a number is dropped.
TEST(EntryBatchQueue, AnUnorderedQueueIsFirstInFirstOutAndKeepsOnlyNumberedEmptyBatches) {
  ProcessingContext context;
  ThreadStruct &ts = context.ts();
  EntryBatchQueue queue;
  Popped popped;
  PushBatch(ts, queue, {Entry(5)}, 7);
  PushBatch(ts, queue, {}, 8);
  PushBatch(ts, queue, {}, EntryBatchQueue::kUnsequenced);
  PushBatch(ts, queue, {Entry(6)}, 3);
  ASSERT_TRUE(PopNow(ts, queue, popped));
  EXPECT_EQ(popped.entries, std::vector<LogEntry *>{Entry(5)});
  EXPECT_EQ(popped.sequence, 7u);
  ASSERT_TRUE(PopNow(ts, queue, popped));
  EXPECT_TRUE(popped.entries.empty());
  EXPECT_EQ(popped.sequence, 8u);
  ASSERT_TRUE(PopNow(ts, queue, popped));
  EXPECT_EQ(popped.entries, std::vector<LogEntry *>{Entry(6)});
  EXPECT_EQ(popped.sequence, 3u);
  EXPECT_FALSE(PopNow(ts, queue, popped));
}

// A push while a taker is busy with a batch wakes no one (the busy taker
// looks again when it is through); the taker that then leaves a batch
// behind wakes a waiting one for it.
TEST(EntryBatchQueue, ATakerThatLeavesBatchesBehindWakesTheNext) {
  ProcessingContext context;
  ThreadStruct &ts = context.ts();
  EntryBatchQueue queue;
  Popped popped;
  PushBatch(ts, queue, {Entry(1)}, EntryBatchQueue::kUnsequenced);
  ASSERT_TRUE(PopNow(ts, queue, popped)) << "this thread is now busy with batch 1";
  Popped other;
  bool otherTook = false;
  std::thread waiter([&] {
    // Bounded only so that a lost wake-up fails instead of hanging.
    otherTook = queue.Pop(ts, other.entries, other.sequence, 60000);
    EntryBatchQueue::EndTaking(ts);
  });
  // The waiter is waiting by then, or finds the batches itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  PushBatch(ts, queue, {Entry(2)}, EntryBatchQueue::kUnsequenced);
  PushBatch(ts, queue, {Entry(3)}, EntryBatchQueue::kUnsequenced);
  ASSERT_TRUE(PopNow(ts, queue, popped)) << "the busy taker finds what was pushed meanwhile";
  waiter.join();
  ASSERT_TRUE(otherTook) << "the waiting taker was woken for the batch left behind";
  std::vector<LogEntry *> taken{popped.entries[0], other.entries[0]};
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<LogEntry *>{Entry(2), Entry(3)}));
  EXPECT_FALSE(PopNow(ts, queue, popped));
}

TEST(EntryBatchQueue, AThreadToldToStopStillTakesWhatIsQueued) {
  ProcessingContext context;
  ThreadStruct &ts = context.ts();
  EntryBatchQueue queue;
  queue.SetOrdered(true);
  Popped popped;
  PushBatch(ts, queue, {Entry(1)}, 0);
  ts.stopRequested = true;
  ASSERT_TRUE(queue.Pop(ts, popped.entries, popped.sequence, 0));
  EXPECT_EQ(popped.entries, std::vector<LogEntry *>{Entry(1)});
  EXPECT_FALSE(queue.Pop(ts, popped.entries, popped.sequence, 0)) << "then it stops without waiting";
  ts.stopRequested = false;
}

}  // namespace
}  // namespace processing_test
