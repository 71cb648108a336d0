// Unaligned reads of the fields of a 6.1 segment entry, in the byte order
// of the machine (the order the format was written in).  Entries are not
// aligned, so every value is copied byte by byte into one of its width.
#pragma once

#include <cstdint>
#include <cstring>

namespace old_segment {

// True for the widths a count or an item number may have.
inline bool NumberWidthReadable(unsigned width) {
  return width == 0 || width == 1 || width == 2 || width == 4;
}
// The bytes total may also be a double.
inline bool BytesWidthReadable(unsigned width) {
  return NumberWidthReadable(width) || width == 8;
}

// The unsigned number of a readable number width at p.
inline uint64_t ReadNumber(const unsigned char *p, unsigned width) {
  switch (width) {
    case 1:
      return p[0];
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0;
  }
}

inline double ReadBytesTotal(const unsigned char *p, unsigned width) {
  if (width != 8) return static_cast<double>(ReadNumber(p, width));
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

// A 32-bit count of the header at p.
inline uint32_t ReadCount(const unsigned char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace old_segment
