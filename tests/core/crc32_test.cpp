#include "core/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<unsigned char> RandomBytes(size_t count) {
  std::mt19937 random(7);
  std::vector<unsigned char> bytes(count);
  for (unsigned char &byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

// Every length up to 300 (the folding's blocks of 16 and 64 bytes and the
// tail left to the table) and large ones, at every alignment and from
// several starting values, gives zlib's value.
TEST(Crc32, GivesZlibValueForEveryLengthAndAlignment) {
  const std::vector<unsigned char> bytes = RandomBytes((5 << 20) + 64);
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 300; length++) lengths.push_back(length);
  for (size_t length : {1000, 4109, 65536, 1 << 20, (5 << 20) + 13}) lengths.push_back(length);
  const uint32_t starts[] = {0, 1, 0xffffffffu, 0x12345678u};
  for (size_t length : lengths)
    for (size_t offset = 0; offset < 16; offset++)
      for (uint32_t start : starts)
        ASSERT_EQ(Crc32(start, bytes.data() + offset, length),
                  static_cast<uint32_t>(crc32_z(start, bytes.data() + offset, length)))
            << "length " << length << ", offset " << offset << ", start " << start;
}

// Runs of one byte value (zeros, ones) fold as any other data.
TEST(Crc32, GivesZlibValueForUniformBytes) {
  for (unsigned char value : {0x00, 0xff, 0x80}) {
    const std::vector<unsigned char> bytes(100000, value);
    for (size_t length : {64, 65, 4096, 100000})
      EXPECT_EQ(Crc32(0, bytes.data(), length), static_cast<uint32_t>(crc32_z(0, bytes.data(), length)))
          << "value " << int{value} << ", length " << length;
  }
}

// A CRC taken piece by piece, in pieces of any size, is that of the whole.
TEST(Crc32, PiecesContinueTheWhole) {
  const std::vector<unsigned char> bytes = RandomBytes(300000);
  const uint32_t whole = static_cast<uint32_t>(crc32_z(0, bytes.data(), bytes.size()));
  for (size_t piece : {1, 13, 64, 100, 777, 65536}) {
    uint32_t crc = 0;
    for (size_t at = 0; at < bytes.size(); at += piece)
      crc = Crc32(crc, bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(crc, whole) << "pieces of " << piece;
  }
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xcbf43926u);
}

}  // namespace
