// The field buffers of a pooled entry: made at the first use of a field, in
// blocks of many fields, and grown one by one for long values.
#include <string>
#include <vector>

#include "core/thread_struct.h"
#include "processing/parse_log_entry.h"
#include "processing_fixture.h"

namespace processing_test {
namespace {

// Field i's value in round r: every third one longer than a field's first
// buffer, so that it moves to a buffer of its own.
std::string Value(int i, int round) {
  std::string value = "f" + std::to_string(i) + "r" + std::to_string(round);
  if (i % 3 == 0) value += std::string(100 + static_cast<size_t>(i) * 7, static_cast<char>('a' + i % 26));
  return value;
}

std::vector<std::string> FieldRows(int count) {
  std::vector<std::string> rows;
  for (int i = 0; i < count; i++) rows.push_back("f" + std::to_string(i) + " flat " + std::to_string(i + 1) + " 0");
  return rows;
}

TEST(EntryFields, EveryFieldKeepsItsOwnValueWhenTheFieldsGrowAndTheEntryIsUsedAgain) {
  ProcessingContext context;
  ThreadStruct &ts = context.ts();
  // The entry is made for three fields, and holds them before the profile
  // has forty.
  context.Fields(FieldRows(3));
  LogEntry &entry = context.Entry("a b c");
  EXPECT_EQ(context.Field(entry, "f2"), "c");
  context.Fields(FieldRows(40));
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    std::string line;
    for (int i = 0; i < 40; i++) line += (i ? " " : "") + Value(i, round);
    entry.Reset(ts, line.c_str());
    for (int i = 0; i < 40; i++) EXPECT_EQ(context.Field(entry, "f" + std::to_string(i)), Value(i, round)) << i;
    // A value set afterwards replaces only its own field.
    entry.SetFieldByLogFieldNum(ts, context.FieldNum("f1"), Value(0, round).c_str());
    ASSERT_EQ(context.TakeError(), "");
    EXPECT_EQ(context.Field(entry, "f1"), Value(0, round));
    EXPECT_EQ(context.Field(entry, "f2"), Value(2, round));
    EXPECT_EQ(context.Field(entry, "f0"), Value(0, round));
  }
  // A copy holds the same values in buffers of its own.
  LogEntry &copy = context.Entry("");
  copy.CopyFrom_E(ts, entry);
  ASSERT_EQ(context.TakeError(), "");
  entry.Reset(ts, "x");
  for (int i = 2; i < 40; i++) EXPECT_EQ(context.Field(copy, "f" + std::to_string(i)), Value(i, 2)) << i;
  ReturnLogEntryToPool(ts, &copy);
  ReturnLogEntryToPool(ts, &entry);
}

}  // namespace
}  // namespace processing_test
