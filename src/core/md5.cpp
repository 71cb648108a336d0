/*
 * Computes MD5 digests of byte strings and writes them as hexadecimal text. A computation runs
 * MD5Init, any number of MD5Update calls and one MD5Final on the same context. MD5Update gathers
 * bytes into blocks of 64 and passes each full block to MD5Transform, which folds it into the four
 * state words. MD5Final sends its padding through MD5Update as well, so the last block takes the
 * same path as the others. GetMD5Digest wraps the whole sequence for one text.
 */
#include "core/md5.h"

#include <cstring>

namespace {

// Per-round shift amounts.
constexpr int S11 = 7, S12 = 12, S13 = 17, S14 = 22;
constexpr int S21 = 5, S22 = 9, S23 = 14, S24 = 20;
constexpr int S31 = 4, S32 = 11, S33 = 16, S34 = 23;
constexpr int S41 = 6, S42 = 10, S43 = 15, S44 = 21;

// One 0x80 byte, then zeros. 64 bytes are enough: the longest padding, at index 56, is 120 - 56 =
// 64.
const unsigned char padding[64] = {0x80};

// A bitwise choice: where a bit of x is 1 the result takes y's bit, elsewhere z's.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
  return (x & y) | (~x & z);
}
// The same choice as F with z as the selector: y gives way to x where z is 1.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
  return (x & z) | (y & ~z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
  return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
  return y ^ (x | ~z);
}

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value; the round
// amounts run from 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// One step of round 1, changing only a. The sums wrap modulo 2^32, which MD5 requires and unsigned
// arithmetic gives; GG, HH and II differ only in the mixing function.
inline void FF(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = RotateLeft(a + F(b, c, d) + x + ac, s) + b;
}
inline void GG(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = RotateLeft(a + G(b, c, d) + x + ac, s) + b;
}
inline void HH(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = RotateLeft(a + H(b, c, d) + x + ac, s) + b;
}
inline void II(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = RotateLeft(a + I(b, c, d) + x + ac, s) + b;
}

// Words are little-endian in MD5 whatever the machine's byte order.
void Encode(unsigned char *output, const uint32_t *input, size_t length) {
  // length counts bytes and must be a multiple of 4, as each pass handles a whole word.
  for (size_t i = 0, j = 0; j < length; i++, j += 4) {
    output[j] = static_cast<unsigned char>(input[i] & 0xff);
    output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
    output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
    output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
  }
}

void Decode(uint32_t *output, const unsigned char *input, size_t length) {
  for (size_t i = 0, j = 0; j < length; i++, j += 4) {
    // Each byte is widened before its shift; as a plain int, a byte of 0x80 or more shifted by 24
    // would not fit. Bytes 01 02 03 04 give 0x04030201.
    output[i] = static_cast<uint32_t>(input[j]) | (static_cast<uint32_t>(input[j + 1]) << 8) |
                (static_cast<uint32_t>(input[j + 2]) << 16) | (static_cast<uint32_t>(input[j + 3]) << 24);
  }
}

}  // namespace

void MD5Init(MD5Context &context) {
  context.count[0] = context.count[1] = 0;
  context.state[0] = 0x67452301;
  context.state[1] = 0xefcdab89;
  context.state[2] = 0x98badcfe;
  context.state[3] = 0x10325476;
  std::memset(context.buffer, 0, sizeof context.buffer);
  std::memset(context.digest, 0, sizeof context.digest);
}

void MD5Update(MD5Context &context, const unsigned char *input, size_t length) {
  // Also keeps a null pointer with length 0 away from memcpy.
  if (length == 0) return;
  // The bit count divided by 8, modulo 64, is the number of bytes waiting in the buffer. It must
  // be taken before the count is advanced.
  size_t index = (context.count[0] >> 3) & 0x3f;

  // The bit count is 64 bits wide, kept in two halves.
  uint64_t bits = (static_cast<uint64_t>(context.count[1]) << 32) | context.count[0];
  bits += static_cast<uint64_t>(length) << 3;
  context.count[0] = static_cast<uint32_t>(bits);
  context.count[1] = static_cast<uint32_t>(bits >> 32);

  size_t partLength = 64 - index;
  size_t i = 0;
  // With 60 bytes waiting and 100 arriving, 4 complete the buffered block, the loop transforms
  // input bytes 4 to 67 in place, and the last 32 are kept at the front of the buffer.
  if (length >= partLength) {
    std::memcpy(&context.buffer[index], input, partLength);
    MD5Transform(context.state, context.buffer);
    for (i = partLength; i + 63 < length; i += 64) MD5Transform(context.state, &input[i]);
    index = 0;
  }
  // When no block was completed, i is still 0 and the whole input goes behind the bytes already
  // waiting.
  std::memcpy(&context.buffer[index], &input[i], length - i);
}

void MD5Final(MD5Context &context) {
  unsigned char bits[8];
  // Saved before padding, because the MD5Update calls below advance the count, while the digest
  // needs the length of the message alone.
  Encode(bits, context.count, 8);

  // Pad to 56 bytes mod 64, then append the bit count of the message.
  size_t index = (context.count[0] >> 3) & 0x3f;
  // Leaves exactly 8 bytes free in the last block. Index 3 gets 53 bytes of padding; index 60 has
  // no room left for the count, so 60 bytes fill that block and reach byte 56 of the next.
  size_t padLength = (index < 56) ? (56 - index) : (120 - index);
  MD5Update(context, padding, padLength);
  // These 8 bytes complete the block, so the state is final and nothing is left waiting in the
  // buffer.
  MD5Update(context, bits, 8);

  Encode(context.digest, context.state, 16);
  // Only the buffer is cleared; count and state keep their values, so the context needs MD5Init
  // before another message.
  std::memset(context.buffer, 0, sizeof context.buffer);
}

void MD5Transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t x[16];
  Decode(x, block, 64);

  // Round 1
  FF(a, b, c, d, x[0], S11, 0xd76aa478);
  // The variables change places from step to step, so each is updated once in every four steps.
  FF(d, a, b, c, x[1], S12, 0xe8c7b756);
  FF(c, d, a, b, x[2], S13, 0x242070db);
  FF(b, c, d, a, x[3], S14, 0xc1bdceee);
  FF(a, b, c, d, x[4], S11, 0xf57c0faf);
  FF(d, a, b, c, x[5], S12, 0x4787c62a);
  FF(c, d, a, b, x[6], S13, 0xa8304613);
  FF(b, c, d, a, x[7], S14, 0xfd469501);
  FF(a, b, c, d, x[8], S11, 0x698098d8);
  FF(d, a, b, c, x[9], S12, 0x8b44f7af);
  FF(c, d, a, b, x[10], S13, 0xffff5bb1);
  FF(b, c, d, a, x[11], S14, 0x895cd7be);
  FF(a, b, c, d, x[12], S11, 0x6b901122);
  FF(d, a, b, c, x[13], S12, 0xfd987193);
  FF(c, d, a, b, x[14], S13, 0xa679438e);
  FF(b, c, d, a, x[15], S14, 0x49b40821);

  // Round 2
  GG(a, b, c, d, x[1], S21, 0xf61e2562);
  // Round 2 takes the words 5 apart modulo 16, starting at 1: 1, 6, 11, 0 and so on.
  GG(d, a, b, c, x[6], S22, 0xc040b340);
  GG(c, d, a, b, x[11], S23, 0x265e5a51);
  GG(b, c, d, a, x[0], S24, 0xe9b6c7aa);
  GG(a, b, c, d, x[5], S21, 0xd62f105d);
  GG(d, a, b, c, x[10], S22, 0x02441453);
  GG(c, d, a, b, x[15], S23, 0xd8a1e681);
  GG(b, c, d, a, x[4], S24, 0xe7d3fbc8);
  GG(a, b, c, d, x[9], S21, 0x21e1cde6);
  GG(d, a, b, c, x[14], S22, 0xc33707d6);
  GG(c, d, a, b, x[3], S23, 0xf4d50d87);
  GG(b, c, d, a, x[8], S24, 0x455a14ed);
  GG(a, b, c, d, x[13], S21, 0xa9e3e905);
  GG(d, a, b, c, x[2], S22, 0xfcefa3f8);
  GG(c, d, a, b, x[7], S23, 0x676f02d9);
  GG(b, c, d, a, x[12], S24, 0x8d2a4c8a);

  // Round 3
  HH(a, b, c, d, x[5], S31, 0xfffa3942);
  // Round 3 takes the words 3 apart, starting at 5: 5, 8, 11, 14, 1.
  HH(d, a, b, c, x[8], S32, 0x8771f681);
  HH(c, d, a, b, x[11], S33, 0x6d9d6122);
  HH(b, c, d, a, x[14], S34, 0xfde5380c);
  HH(a, b, c, d, x[1], S31, 0xa4beea44);
  HH(d, a, b, c, x[4], S32, 0x4bdecfa9);
  HH(c, d, a, b, x[7], S33, 0xf6bb4b60);
  HH(b, c, d, a, x[10], S34, 0xbebfbc70);
  HH(a, b, c, d, x[13], S31, 0x289b7ec6);
  HH(d, a, b, c, x[0], S32, 0xeaa127fa);
  HH(c, d, a, b, x[3], S33, 0xd4ef3085);
  HH(b, c, d, a, x[6], S34, 0x04881d05);
  HH(a, b, c, d, x[9], S31, 0xd9d4d039);
  HH(d, a, b, c, x[12], S32, 0xe6db99e5);
  HH(c, d, a, b, x[15], S33, 0x1fa27cf8);
  HH(b, c, d, a, x[2], S34, 0xc4ac5665);

  // Round 4
  II(a, b, c, d, x[0], S41, 0xf4292244);
  // Round 4 takes the words 7 apart, starting at 0: 0, 7, 14, 5.
  II(d, a, b, c, x[7], S42, 0x432aff97);
  II(c, d, a, b, x[14], S43, 0xab9423a7);
  II(b, c, d, a, x[5], S44, 0xfc93a039);
  II(a, b, c, d, x[12], S41, 0x655b59c3);
  II(d, a, b, c, x[3], S42, 0x8f0ccc92);
  II(c, d, a, b, x[10], S43, 0xffeff47d);
  II(b, c, d, a, x[1], S44, 0x85845dd1);
  II(a, b, c, d, x[8], S41, 0x6fa87e4f);
  II(d, a, b, c, x[15], S42, 0xfe2ce6e0);
  II(c, d, a, b, x[6], S43, 0xa3014314);
  II(b, c, d, a, x[13], S44, 0x4e0811a1);
  II(a, b, c, d, x[4], S41, 0xf7537e82);
  II(d, a, b, c, x[11], S42, 0xbd3af235);
  II(c, d, a, b, x[2], S43, 0x2ad7d2bb);
  II(b, c, d, a, x[9], S44, 0xeb86d391);

  // Adding to the old state, not replacing it, chains this block to the ones before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

sstring GetMD5Digest(const char *text, unsigned long length) {
  MD5Context context;
  MD5Init(context);
  if (length > 0) MD5Update(context, reinterpret_cast<const unsigned char *>(text), length);
  MD5Final(context);

  static const char hexDigits[] = "0123456789abcdef";
  char hex[33];
  for (int i = 0; i < 16; i++) {
    // The high half comes first, so byte 0xd4 is written as "d4".
    hex[2 * i] = hexDigits[context.digest[i] >> 4];
    hex[2 * i + 1] = hexDigits[context.digest[i] & 0x0f];
  }
  hex[32] = '\0';
  return sstring(hex);
}

sstring MD5String(const sstring &text) {
  return GetMD5Digest(text.c_str(), text.length());
}
