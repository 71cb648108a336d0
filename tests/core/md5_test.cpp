/*
 * Compares MD5 digests, as 32 lowercase hex digits, with known values. The inputs aim at the
 * places where an implementation goes wrong: lengths around the 64-byte block, NUL bytes, zero
 * length, and data that arrives in pieces. The one-call functions and the sequence of MD5Init,
 * MD5Update and MD5Final must agree on the same bytes.
 */
#include "core/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Digest(const std::string &text) {
  // The size is passed separately, so NUL bytes inside the text count.
  return GetMD5Digest(text.data(), text.size()).c_str();
}

// The first n letters of "abc...zabc...".
std::string Letters(size_t n) {
  std::string text;
  // The alphabet starts again after 26 letters: i = 27 gives 27 % 26 = 1, a "b".
  for (size_t i = 0; i < n; i++) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(MD5Test, TheRFC1321TestSuiteGivesItsDigests) {
  const struct {
    const char *text;
    const char *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &c : cases) EXPECT_EQ(Digest(c.text), c.digest) << "'" << c.text << "'";
}

TEST(MD5Test, TextsAtThePaddingBoundariesGiveTheStandardDigests) {
  // Padding adds one byte and an 8-byte length. 55 + 1 + 8 = 64 just fills a block, while 56 needs
  // a second one. At 64 and 128 the text ends on a block boundary and the padding forms a block of
  // its own.
  const struct {
    size_t length;
    const char *digest;
  } cases[] = {
      {55, "0d7ae056b2f015cd7dc67494efd658f1"},  {56, "31fcfb5165169eb55898e7e4cf34d19a"},
      {63, "1b30c0670c15e7da3c2ba7bce77ebe99"},  {64, "a2eaf6295c32adc403865fd96a2f182b"},
      {65, "eba2cce0ca8df47e62414a736b3105a2"},  {127, "f41f37f8b5a7782d5cfeafc43e3d3c1c"},
      {128, "3e8c1ccbd71838ef3df4b72e57fb9bf6"}, {129, "a9ca66cd8dd6b0f6d8cbb6a21bbf5206"},
  };
  for (const auto &c : cases) EXPECT_EQ(Digest(Letters(c.length)), c.digest) << c.length;
}

TEST(MD5Test, EveryByteCountsIncludingNul) {
  // The length of 3 is needed; without it the string would end at the NUL and hold only "a".
  EXPECT_EQ(Digest(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
  EXPECT_EQ(Digest(std::string(1000000, '\0')), "879f4bba57ed37c9ec5e5aedf9864698");
}

TEST(MD5Test, ALengthOfZeroIgnoresThePointer) {
  // With no bytes to digest a null pointer is allowed and must not be read.
  EXPECT_EQ(GetMD5Digest(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(GetMD5Digest("ignored", 0), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5Test, PiecewiseUpdatesGiveTheWholeDigest) {
  std::string text;
  for (int i = 0; i < 4000; i++)
    for (int b = 0; b < 256; b++) text += static_cast<char>(b);
  // Pieces of uneven sizes cross the 64-byte blocks at every offset.
  MD5Context context;
  MD5Init(context);
  size_t position = 0;
  // Piece sizes run from 1 to 131 and start again, since 131 % 131 + 1 = 1. Some pieces fit inside
  // a block and others span more than two.
  for (size_t piece = 1; position < text.size(); piece = piece % 131 + 1) {
    // The last piece is cut to what is left of the text.
    size_t n = std::min(piece, text.size() - position);
    MD5Update(context, reinterpret_cast<const unsigned char *>(text.data()) + position, n);
    position += n;
  }
  MD5Final(context);
  // 32 digits and the final NUL. Each snprintf writes two digits and a NUL, which the next one
  // overwrites.
  char hex[33];
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", context.digest[i]);
  EXPECT_STREQ(hex, "6134696ca1b050d4564d58a18aa9d35a");
  EXPECT_EQ(Digest(text), "6134696ca1b050d4564d58a18aa9d35a");
}

TEST(MD5Test, MD5StringDigestsTheStringsCharacters) {
  sstring text("message digest");
  EXPECT_EQ(MD5String(text), GetMD5Digest(text.c_str(), text.length()));
  EXPECT_EQ(MD5String(sstring()), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
