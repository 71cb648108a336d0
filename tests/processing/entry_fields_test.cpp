// The field buffers of a pooled entry: made when a value is first copied
// into its field (a view into the line, or no value, needs none), and grown
// one by one for long values.
#include <cstring>
#include <string>
#include <utility>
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

// A stored value is copied byte for byte at every length (the short ones
// without a call), from a text that goes on after it, over a longer value
// stored before, and ends in its NUL.
TEST(EntryFields, AValueOfEveryLengthIsStoredWhole) {
  ProcessingContext context;
  ThreadStruct &ts = context.ts();
  context.Fields(FieldRows(1));
  LogEntry &entry = context.Entry("x");
  const long field = context.FieldNum("f0");
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  for (unsigned long length = 0; length <= 40; length++) {
    SCOPED_TRACE(length);
    entry.StoreField_E(ts, field, std::string(45, '#'));
    entry.StoreField_E(ts, field, source.data() + 1, length);
    ASSERT_EQ(context.TakeError(), "");
    EXPECT_EQ(entry.StoredFieldView(field), source.substr(1, length));
    EXPECT_EQ(entry.fieldValues[field][length], '\0');
  }
  ReturnLogEntryToPool(ts, &entry);
}

// Every field of an entry set to a copy, round after round: more fields
// than the first buffers' block holds, every third one outgrowing its first
// buffer, and each keeps its own value.
TEST(EntryFields, EveryFieldCopiedKeepsItsOwnValueWhenTheFirstBuffersAreUsedUp) {
  ProcessingContext context;
  ThreadStruct &ts = context.ts();
  context.Fields(FieldRows(40));
  LogEntry &entry = context.Entry("");
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    entry.Reset(ts, "");
    for (int i = 0; i < 40; i++) {
      entry.SetFieldByLogFieldNum(ts, context.FieldNum("f" + std::to_string(i)), Value(i, round).c_str());
      ASSERT_EQ(context.TakeError(), "");
    }
    for (int i = 0; i < 40; i++)
      EXPECT_EQ(context.Field(entry, "f" + std::to_string(i)), Value(i, round)) << i;
  }
  ReturnLogEntryToPool(ts, &entry);
}

// Each case sets some fields before the line is split (copies into fields
// that have no buffer yet) and reads every field; the entry is then used for
// a line that moves the line's block, and read again.
struct BufferCase {
  const char *name;
  std::string line;
  std::vector<std::pair<std::string, std::string>> set;  // before the split
  std::vector<std::string> expected;                     // a, b, c
};

TEST(EntryFields, FieldsWithoutBuffersKeepTheirOwnValuesThroughEveryStore) {
  const std::string room31(31, 'p'), room32(32, 'q'), room63(63, 'r'), room64(64, 's'), room200(200, 't');
  const BufferCase cases[] = {
      {"views only", "x y z", {}, {"x", "y", "z"}},
      {"one copy among views", "x y z", {{"b", "set"}}, {"x", "set", "z"}},
      {"a copy of 31 bytes", "x y z", {{"a", room31}}, {room31, "y", "z"}},
      {"a copy of 32 bytes", "x y z", {{"b", room32}}, {"x", room32, "z"}},
      {"a copy one byte short of a first buffer", "x y z", {{"a", room63}}, {room63, "y", "z"}},
      {"a copy as long as a first buffer", "x y z", {{"c", room64}}, {"x", "y", room64}},
      {"a long copy and a short one", "x y z", {{"a", room200}, {"c", "c"}}, {room200, "y", "c"}},
      {"a short copy outgrown by the next", "x y z", {{"a", "short"}, {"a", room64}}, {room64, "y", "z"}},
      {"an empty copy", "x y z", {{"b", ""}}, {"x", "(empty)", "z"}},
      {"a value edited in place", "x a%41b z", {}, {"x", "aAb", "z"}},
      {"fields the line lacks", "x", {}, {"x", "(empty)", "(empty)"}},
  };
  const std::string longLine = std::string(3000, 'L') + " " + std::string(2000, 'M') + " N";
  for (const BufferCase &c : cases) {
    SCOPED_TRACE(c.name);
    ProcessingContext context;
    ThreadStruct &ts = context.ts();
    context.Fields({"a flat 1 0", "b flat 2 0", "c flat 3 0"});
    LogEntry &entry = context.Entry(c.line);
    for (const auto &[name, value] : c.set) {
      entry.SetFieldByLogFieldNum(ts, context.FieldNum(name), value.c_str());
      ASSERT_EQ(context.TakeError(), "");
    }
    const char *names[] = {"a", "b", "c"};
    for (int f = 0; f < 3; f++) EXPECT_EQ(context.Field(entry, names[f]), c.expected[static_cast<size_t>(f)]);
    // A field's value stored into itself, whether its own buffer or none,
    // stays as it is.
    long last = context.FieldNum("c");
    entry.Reset(ts, "x");
    const std::string held(entry.StoredFieldView(last));
    entry.StoreField_E(ts, last, entry.StoredFieldView(last));
    ASSERT_EQ(context.TakeError(), "");
    EXPECT_EQ(entry.StoredFieldView(last), held);
    EXPECT_EQ(held.size(), std::strlen(entry.fieldValues[last]));
    // The line's block moves: what every field holds is still readable,
    // and the new line's values come from it.
    entry.Reset(ts, longLine.c_str());
    for (unsigned long f = 0; f < entry.numFieldSlots; f++) {
      std::string_view stored = entry.StoredFieldView(static_cast<long>(f));
      EXPECT_EQ(stored.size(), std::strlen(stored.data())) << f;
    }
    EXPECT_EQ(context.Field(entry, "a"), std::string(3000, 'L'));
    EXPECT_EQ(context.Field(entry, "b"), std::string(2000, 'M'));
    EXPECT_EQ(context.Field(entry, "c"), "N");
    ReturnLogEntryToPool(ts, &entry);
  }
}

}  // namespace
}  // namespace processing_test
