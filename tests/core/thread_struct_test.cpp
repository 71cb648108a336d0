#include "core/thread_struct.h"

#include <gtest/gtest.h>

#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/language_variables.h"
#include "core/smalloc.h"
#include "core_context_fixture.h"

namespace {

// Stands in for standard output and records every write as one chunk.
class ChunkRecorder : public std::streambuf {
 public:
  std::vector<std::string> chunks;
  std::string All() const {
    std::string all;
    for (const std::string &c : chunks) all += c;
    return all;
  }

 protected:
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    std::lock_guard<std::mutex> hold(mutex_);
    chunks.emplace_back(s, n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) xsputn(reinterpret_cast<const char *>(&c), 1);
    return c;
  }

 private:
  std::mutex mutex_;
};

// Redirects std::cerr, where the messages of a context go, to a recorder
// for the lifetime of the object.
struct CapturedStderr {
  ChunkRecorder recorder;
  std::streambuf *saved = std::cerr.rdbuf(&recorder);
  ~CapturedStderr() { std::cerr.rdbuf(saved); }
};

TEST(ThreadStructTest, FirstContextBecomesTopAndLaterOnesJoinItsList) {
  if (topTS) GTEST_SKIP() << "another context is alive in this process";
  alignas(std::max_align_t) unsigned char configStorage[64] = {};
  ConfigStruct &config = *reinterpret_cast<ConfigStruct *>(configStorage);
  GlobalsStruct globals(&config);
  {
    ThreadStruct first(globals, config);
    EXPECT_EQ(topTS, &first);
    ASSERT_NE(first.allThreadStructs, nullptr);
    EXPECT_TRUE(first.allThreadStructs->empty());
    ThreadStruct second(globals, config);
    EXPECT_EQ(second.threadNumber, first.threadNumber + 1);
    EXPECT_EQ(second.allThreadStructs, nullptr);
    EXPECT_EQ(*first.allThreadStructs, std::vector<ThreadStruct *>{&second});
    EXPECT_EQ(second.workerIndex, -1);
    EXPECT_EQ(second.treeEditTargetItem, -1);
    EXPECT_EQ(second.tempSubitemsBufferCount, -1);
    EXPECT_EQ(second.tokenBufferSize, 50000);
    EXPECT_NE(second.tokenBuffer, nullptr);
    EXPECT_FALSE(second.errorOccurred);
  }
  EXPECT_EQ(topTS, nullptr);
}

TEST(ThreadStructTest, DestroyingAContextRemovesExactlyItFromTheList) {
  CoreTestContext top;
  ThreadStruct *head = topTS;
  std::vector<ThreadStruct *> before = *head->allThreadStructs;
  auto a = std::make_unique<ThreadStruct>(*top.globals, top.config());
  auto b = std::make_unique<ThreadStruct>(*top.globals, top.config());
  auto c = std::make_unique<ThreadStruct>(*top.globals, top.config());
  b.reset();
  std::vector<ThreadStruct *> expected = before;
  expected.push_back(a.get());
  expected.push_back(c.get());
  EXPECT_EQ(*head->allThreadStructs, expected);
}

TEST(ThreadStructTest, MessageReachesStandardErrorWholeOnlyWhenItsNulIsWritten) {
  CapturedStderr captured;
  CoreTestContext context;
  std::string longText(2500, 'm');  // grows the 1000-byte buffer twice
  *context.ts->outputStream << "start " << longText << " end";
  context.ts->outputStream->flush();
  EXPECT_TRUE(captured.recorder.chunks.empty());
  *context.ts->outputStream << std::ends;
  ASSERT_EQ(captured.recorder.chunks.size(), 1u);
  EXPECT_EQ(captured.recorder.chunks[0], "start " + longText + " end");
}

TEST(ThreadStructTest, NulInsideAMessageCutsItInTwo) {
  CapturedStderr captured;
  CoreTestContext context;
  context.ts->outputStream->write("one\0two\0", 8);
  EXPECT_EQ(captured.recorder.chunks, (std::vector<std::string>{"one", "two"}));
}

TEST(ThreadStructTest, ConcurrentMessagesNeverInterleave) {
  CapturedStderr captured;
  CoreTestContext top;
  constexpr int kThreads = 8, kMessages = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&top, t] {
      ThreadStruct ts(*top.globals, top.config());
      for (int m = 0; m < kMessages; m++) {
        std::string body(50 + (m % 7) * 200, static_cast<char>('a' + t));
        // Insert piece by piece, as callers do.
        *ts.outputStream << "<" << t << ":" << m << ":" << body << ">" << std::ends;
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  ASSERT_EQ(captured.recorder.chunks.size(), static_cast<size_t>(kThreads * kMessages));
  for (const std::string &chunk : captured.recorder.chunks) {
    ASSERT_GE(chunk.size(), 4u);
    EXPECT_EQ(chunk.front(), '<');
    EXPECT_EQ(chunk.back(), '>');
    size_t second = chunk.find(':', chunk.find(':') + 1);
    int t = std::stoi(chunk.substr(1));
    std::string body = chunk.substr(second + 1, chunk.size() - second - 2);
    EXPECT_EQ(body.find_first_not_of(static_cast<char>('a' + t)), std::string::npos) << chunk;
  }
}

TEST(ThreadStructTest, FailedTokenBufferLeavesAnErrorAndADestroyableContext) {
  CoreTestContext top;
  // The stream buffer and the first string pool come before the token
  // buffer.
  SetAllocationFailureAfter(2);
  auto ts = std::make_unique<ThreadStruct>(*top.globals, top.config());
  SetAllocationFailureAfter(-1);
  EXPECT_TRUE(ts->errorOccurred);
  EXPECT_STREQ(ErrorStreamText(*ts), "{ERROR_OUT_OF_MEMORY2}");
  sstring purpose;
  ASSERT_TRUE(GetLanguageModuleLocalVariable(*ts, "PARAM2", purpose));
  EXPECT_EQ(purpose, "initializing token buffer");
  EXPECT_EQ(ts->tokenBuffer, nullptr);
  EXPECT_NE(ts->stackTrace.find("called from: thread_struct:"), -1) << ts->stackTrace;
  ts.reset();
}

TEST(ThreadStructTest, StreamBufferThatCannotGrowDropsTheRestQuietly) {
  CapturedStderr captured;
  CoreTestContext context;
  SetAllocationFailureAfter(0);
  *context.ts->outputStream << std::string(1500, 'x') << std::ends;
  SetAllocationFailureAfter(-1);
  EXPECT_TRUE(captured.recorder.chunks.empty());
  EXPECT_TRUE(context.ts->errorOccurred);
  ResetErrorStream(*context.ts);
  *context.ts->outputStream << "later" << std::ends;
  EXPECT_TRUE(captured.recorder.chunks.empty());
}

}  // namespace
