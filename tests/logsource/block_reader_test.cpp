// The block reader over a source of streams held in memory: the hold-back,
// the end of each stream, and skips, whatever the block length.
#include <string>
#include <vector>

#include "log_source_fixture.h"

namespace logsource_test {
namespace {

// Streams given as texts, handed out in raw reads of at most `piece`
// bytes, by the contract of ReadRaw_E; complete streams (as a command's
// output), or streams that may still be being written (as files).
class MemorySource : public LogSource {
 public:
  MemorySource(ThreadStruct &ts, std::vector<std::string> streams, unsigned long piece = 1000000,
               bool complete = true)
      : LogSource(ts), streams_(std::move(streams)), piece_(piece), complete_(complete) {}
  void Open_E() override {
    ResetBlockReader();
    index_ = -1;
    position_ = 0;
  }
  unsigned long ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) override {
    for (;;) {
      if (index_ >= 0 && position_ < streams_[index_].size()) {
        unsigned long n = std::min<unsigned long>({length, piece_, streams_[index_].size() - position_});
        streams_[index_].copy(buffer, n, position_);
        position_ += n;
        return n;
      }
      if (index_ >= 0 && record.stopAtStreamEnd) return 0;
      if (++index_ >= static_cast<long>(streams_.size())) {
        endOfData = 1;
        return 0;
      }
      position_ = 0;
      record.bytesInStream = 0;
      record.newStream = 1;
      record.checkPending = 1;
    }
  }
  bool Close() override {
    closed = 1;
    return true;
  }
  void AddSourceNames_E() override {}
  sstring ReadingMessage_E() override { return ""; }
  int64_t LatestModificationTime_E() override { return 0; }
  sstring ProgressBarTitle_E() override { return ""; }
  const char *CurrentSourceName() override { return "memory"; }
  double TotalSize_E() override { return -1; }
  bool CurrentStreamComplete() override { return complete_; }

 private:
  std::vector<std::string> streams_;
  unsigned long piece_;
  bool complete_;
  long index_ = -1;
  size_t position_ = 0;
};

TEST(BlockReader, EveryBlockLengthDeliversEveryLineOnceAndNeverMixesStreams) {
  SourceContext context;
  const std::vector<std::string> streams = {"abc\n", "", "de", "\r\n", "fghij\nkl"};
  // As delivered: the last line without a line end of a complete stream
  // gets one; that of a stream that may still be being written waits for
  // its line end.
  const struct {
    bool complete;
    std::vector<std::string> delivered;
  } cases[] = {{true, {"abc\n", "de\n", "\r\n", "fghij\nkl\n"}}, {false, {"abc\n", "\r\n", "fghij\n"}}};
  for (const auto &c : cases) {
    std::string expected;
    for (const std::string &stream : c.delivered) expected += stream;
    for (unsigned long piece : {1UL, 3UL, 1000UL}) {
      // A line that fills the whole block is delivered as it is: a block
      // holds back only a line shorter than itself.
      for (unsigned long length = c.complete ? 1 : 3; length <= 12; length++) {
        MemorySource source(context.ts(), streams, piece, c.complete);
        source.Open_E();
        std::string all;
        std::vector<char> buffer(length + 1);
        for (int reads = 0; reads < 1000; reads++) {
          unsigned long n = source.Read_E(buffer.data(), length);
          if (n == 0) break;
          ASSERT_LE(n, length);
          std::string block(buffer.data(), n);
          bool fromOneStream = false;
          for (const std::string &stream : c.delivered)
            fromOneStream |= stream.find(block) != std::string::npos;
          EXPECT_TRUE(fromOneStream) << "block \"" << block << "\", length " << length;
          all += block;
        }
        EXPECT_EQ(all, expected) << "length " << length << ", piece " << piece << ", complete " << c.complete;
        EXPECT_EQ(source.Read_E(buffer.data(), length), 0u) << "stays at its end";
        ASSERT_EQ(context.TakeError(), "");
      }
    }
  }
}

// The blocks of a stream read with length bytes at a time.
std::vector<std::string> Blocks(ThreadStruct &ts, MemorySource &source, unsigned long length) {
  std::vector<std::string> blocks;
  source.Open_E();
  std::vector<char> buffer(length + 1);
  for (int reads = 0; reads < 1000; reads++) {
    unsigned long n = source.Read_E(buffer.data(), length);
    if (ts.errorOccurred || n == 0) break;
    blocks.emplace_back(buffer.data(), n);
  }
  return blocks;
}

TEST(BlockReader, BlocksEndAtALineEndAndTheUnfinishedLineWaitsForTheNext) {
  SourceContext context;
  // Raw reads of three bytes: a line arrives in pieces.
  MemorySource pieces(context.ts(), {"aaa\nbbbb\ncc\n"}, 3);
  EXPECT_EQ(Blocks(context.ts(), pieces, 8), (std::vector<std::string>{"aaa\n", "bbbb\n", "cc\n"}));
  MemorySource whole(context.ts(), {"aaa\nbbbb\ncc\n"});
  EXPECT_EQ(Blocks(context.ts(), whole, 8), (std::vector<std::string>{"aaa\n", "bbbb\ncc\n"}));
  // A line that fills a whole block is delivered as it is.
  MemorySource longLine(context.ts(), {"0123456789\n"});
  EXPECT_EQ(Blocks(context.ts(), longLine, 4), (std::vector<std::string>{"0123", "4567", "89\n"}));
  EXPECT_EQ(context.TakeError(), "");
}

// An update holds back the unfinished last line of every stream that may
// still be being written, and delivers that of a complete stream.
TEST(BlockReader, UpdateHoldsBackTheUnfinishedLastLineOfEveryStreamThatMayGrow) {
  SourceContext context;
  const std::vector<std::string> streams = {"abc\nde", "fg\n", "hij", "k\nl"};
  for (bool complete : {false, true}) {
    for (unsigned long piece : {1UL, 2UL, 1000UL}) {
      for (unsigned long length = 1; length <= 9; length++) {
        context.NewProcess();  // no stream is known yet
        MemorySource source(context.ts(), streams, piece, complete);
        source.state.updateRun = 1;
        std::string all;
        for (const std::string &block : Blocks(context.ts(), source, length)) all += block;
        // A line longer than the block cannot wait whole.
        if (length >= 4) {
          EXPECT_EQ(all, complete ? "abc\nde\nfg\nhij\nk\nl\n" : "abc\nfg\nk\n")
              << "length " << length << ", piece " << piece << ", complete " << complete;
        }
        ASSERT_EQ(context.TakeError(), "");
      }
    }
  }
}

TEST(BlockReader, SkipResumesAtTheFirstByteAfterTheProcessedOnes) {
  // A build reads the stream; an update over the grown stream delivers
  // exactly what was added, whatever the block length (the first block is
  // full and holds a byte back when it is shorter than the stream).
  const std::string start = LogLines(40), added = LogLines(3, 40);
  for (unsigned long length : {500UL, 1000UL, start.size() - 1, start.size(), start.size() + 1, 10000UL}) {
    SourceContext context;
    MemorySource build(context.ts(), {start});
    EXPECT_EQ(ReadAll(context.ts(), build, length), start);
    MemorySource update(context.ts(), {start + added});
    update.state.updateRun = 1;
    EXPECT_EQ(ReadAll(context.ts(), update, length), added) << "length " << length;
    EXPECT_EQ(context.TakeError(), "");
  }
}

}  // namespace
}  // namespace logsource_test
