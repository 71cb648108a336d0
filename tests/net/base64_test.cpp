/*
 * Checks the Base64 encoder by its exact output: padding, line breaks and inputs of many sizes.
 * Encode passes the bytes through a temporary file, because the encoder reads from a FILE, and
 * Bytes makes repeatable input. The last test decodes the text again and compares it with the
 * input.
 */
#include "net/base64.h"

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "net/net_test_fixture.h"

namespace {

std::string Encode(NetContext &context, const std::string &bytes) {
  FILE *file = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), file);
  rewind(file);
  std::string out;
  Base64EncodeFile_E(context.ts(), file, out, "test input");
  fclose(file);
  return out;
}

std::string Bytes(size_t n) {
  std::string bytes;
  // 37 is odd, so the values (11, 48, 85, ...) run through all 256 bytes before they repeat.
  for (size_t i = 0; i < n; i++) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
  return bytes;
}

}  // namespace

TEST(Base64, EncodesKnownTextsWithPadding) {
  NetContext context;
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {{"", "\r\n"},
               {"f", "Zg==\r\n"},
               {"fo", "Zm8=\r\n"},
               {"foo", "Zm9v\r\n"},
               {"foob", "Zm9vYg==\r\n"},
               {"fooba", "Zm9vYmE=\r\n"},
               {"foobar", "Zm9vYmFy\r\n"}};
  for (const Case &c : cases) EXPECT_EQ(Encode(context, c.in), c.out) << c.in;
}

TEST(Base64, BreaksLinesAfter72Characters) {
  NetContext context;
  // 54 bytes make 18 groups of 4 characters, 72 in all, plus one line end: 74. A full last line is
  // not followed by an empty one.
  std::string exact = Encode(context, Bytes(54));
  EXPECT_EQ(exact.size(), 74u);
  EXPECT_EQ(exact.substr(72), "\r\n");

  // The 55th byte opens a second line: 72 + 2 + 4 + 2 = 80.
  std::string over = Encode(context, Bytes(55));
  ASSERT_EQ(over.size(), 80u);
  EXPECT_EQ(over.substr(72, 2), "\r\n");
  EXPECT_EQ(over.substr(76), "==\r\n");
}

TEST(Base64, BytesAcrossTheReadBlocksDecodeBack) {
  NetContext context;
  for (size_t n : {255u, 256u, 257u, 1000u, 70000u}) {
    std::string bytes = Bytes(n);
    std::string encoded = Encode(context, bytes);
    EXPECT_EQ(DecodeBase64(encoded), bytes) << n;
    size_t start = 0;
    while (start < encoded.size()) {
      size_t end = encoded.find("\r\n", start);
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - start, 72u);
      start = end + 2;
    }
  }
  EXPECT_FALSE(context.ts().errorOccurred);
}
