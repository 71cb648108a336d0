// MD5 message digests (RFC 1321), written as 32 lowercase hexadecimal digits.
//
// Used for the stored administrator password, the names of exported pages and
// generated images, the "cid:" names of mailed image parts and the checksum
// of the first bytes of each log stream. Every computation has its own
// MD5Context on the caller's stack, so all functions are reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/sstring.h"

// The state of one digest computation, as RFC 1321 defines it.
struct MD5Context {
  uint32_t count[2];         // number of bits processed, low half first
  uint32_t state[4];         // A, B, C, D
  unsigned char buffer[64];  // input not yet transformed
  unsigned char digest[16];  // written by MD5Final
};

void MD5Init(MD5Context &context);
void MD5Update(MD5Context &context, const unsigned char *input, size_t length);
void MD5Final(MD5Context &context);
void MD5Transform(uint32_t state[4], const unsigned char block[64]);

// The digest of `length` bytes at `text` (any bytes, NUL included), as 32
// lowercase hexadecimal digits. A length of 0 gives the digest of the empty
// text whatever the pointer.
sstring GetMD5Digest(const char *text, unsigned long length);

// GetMD5Digest of the string's characters, without the terminating NUL.
sstring MD5String(const sstring &text);
