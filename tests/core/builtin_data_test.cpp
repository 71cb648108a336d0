/*
 * Checks the data files that are built into the program against their originals in the source
 * tree. BuiltinFiles() gives the whole table and FindBuiltinFile looks up one entry by its full
 * name, with a null pointer when there is none.
 */
#include "core/builtin_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadSourceDataFile(std::string_view name) {
  // Binary mode keeps line ends from being converted on platforms that do so, which would break
  // the comparison by bytes.
  std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/data/" + std::string(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BuiltinData, EveryDataFileComesBackByteForByte) {
  ASSERT_FALSE(BuiltinFiles().empty());
  for (const BuiltinFile &file : BuiltinFiles()) {
    EXPECT_EQ(file.contents, ReadSourceDataFile(file.name)) << file.name;
    // The bytes are followed by a NUL so they can be handed on as C text.
    EXPECT_EQ(file.contents.data()[file.contents.size()], '\0') << file.name;
  }
}

TEST(BuiltinData, BinaryBytesSurviveEmbedding) {
  const BuiltinFile *file = FindBuiltinFile("testdata/builtin-sample.bin");
  ASSERT_NE(file, nullptr);
  // The length 3 must be given, because the text begins with a NUL and would otherwise count as
  // empty.
  EXPECT_NE(file->contents.find(std::string_view("\0\x01\xff", 3)), std::string_view::npos);
  EXPECT_EQ(file->contents.substr(0, 8), "Line one");
}

TEST(BuiltinData, FindsByExactNameOnly) {
  EXPECT_EQ(FindBuiltinFile("testdata/builtin-sample"), nullptr);
  EXPECT_EQ(FindBuiltinFile(""), nullptr);
  EXPECT_EQ(FindBuiltinFile("no/such/file"), nullptr);
  for (const BuiltinFile &file : BuiltinFiles()) {
    ASSERT_NE(FindBuiltinFile(file.name), nullptr);
    EXPECT_EQ(FindBuiltinFile(file.name)->name, file.name);
  }
}

}  // namespace
