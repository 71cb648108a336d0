// The on-disk layouts of the statistics database, in one place.
//
// Every number wider than one byte is little-endian and unaligned; the
// helpers below write and read them byte by byte, never by casting a struct
// onto a buffer.
//
// Items file "items_dbfield<N>" (one per database field):
//   u8 version (6; 4 and 5 are read) | u32 P | P pool bytes | u32 N items |
//   u32 C offsets capacity | C x u32 offsets | u32 S slots | S x u32 slots
// Lists block (embedded in segment, chunk and hierarchy files):
//   u8 version (5) | u32 N lists | N x u32 lengths | N x u32 lengths again |
//   the elements (i32) of every non-empty list, list 0 first
// Segment file "db<J>" in "hits_xrefgroup<G>":
//   u8 H = E + 12 | header (H bytes) | num_slots x L table | lists block
// Segment header (E = item fields + 5 entry fields):
//   u8 version (6; 4 is read) | u8 item field count | u8 visitor-lists mark
//   (chunks) | u8 reserved | u32 num_entries | u32 num_slots | E x u8 widths
// Chunk (appended to "db<J>_buf_cmplt" or "db<J>_buf_thrd<T>_cmplt_<n>"):
//   u8 H | header | [lists block when the mark says so] |
//   num_entries entries, last slot first | terminator of L bytes, first 0
// Entry: u8 flag | item numbers (1, 2 or 4 bytes each) | bytes (0,1,2,4 or 8
//   as a double) | page views | visitors | visitor-list number | hits (0, 1,
//   2 or 4 bytes each).
#pragma once

#include <cstdint>
#include <cstring>

namespace dblayout {

inline constexpr uint8_t kItemsFileVersion = 6;
inline constexpr uint8_t kItemsFileOldHashVersion = 4;  // another hash; slots rebuilt on reading
inline constexpr uint8_t kItemsFilePlainHostsVersion = 5;
inline constexpr uint8_t kListsBlockVersion = 5;
inline constexpr uint8_t kSegmentVersion = 6;
inline constexpr uint8_t kSegmentOldVersion = 4;

// Fixed bytes of a segment header besides its E widths.
inline constexpr unsigned kHeaderFixedBytes = 12;
inline constexpr unsigned kHeaderVersionOffset = 0;
inline constexpr unsigned kHeaderFieldCountOffset = 1;
// Chunks record in this reserved byte whether a lists block follows their
// header, so a change of count_visitors between a dump and its merge can
// never misparse them.  Segment files write 0 here.
inline constexpr unsigned kHeaderVisitorListsOffset = 2;
inline constexpr uint8_t kChunkHasVisitorLists = 1;
inline constexpr uint8_t kChunkWithoutVisitorLists = 2;
inline constexpr unsigned kHeaderNumEntriesOffset = 4;
inline constexpr unsigned kHeaderNumSlotsOffset = 8;
inline constexpr unsigned kHeaderWidthsOffset = 12;

// The five totals follow the item-number fields in this order.
inline constexpr unsigned kTotalFields = 5;
inline constexpr unsigned kBytesField = 0, kPageViewsField = 1, kVisitorsField = 2, kVisitorListField = 3,
                          kHitsField = 4;

inline constexpr uint32_t kInitialSlots = 97;
// Item tables: initial pool bytes, offsets capacity and slot count.
inline constexpr uint32_t kInitialItemPool = 10000;
inline constexpr uint32_t kInitialItemOffsets = 1000;
inline constexpr uint32_t kInitialItemSlots = 1000;

// The compact host form: a dotted quad in 6 bytes, any other text after 2.
inline constexpr unsigned char kCompactTextMark = 2;
inline constexpr unsigned char kCompactQuadMark = 1;
inline constexpr unsigned char kCompactZeroByte = 42;  // "*" stands for a part of 0

inline void PutU32(unsigned char *out, uint32_t v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v >> 16);
  out[3] = static_cast<unsigned char>(v >> 24);
}
inline uint32_t GetU32(const unsigned char *in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}
inline void PutU16(unsigned char *out, uint32_t v) {
  out[0] = static_cast<unsigned char>(v);
  out[1] = static_cast<unsigned char>(v >> 8);
}
inline uint32_t GetU16(const unsigned char *in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8;
}
inline void PutDouble(unsigned char *out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // Two halves written out, which the compiler writes as one store each (a
  // loop over the bytes it writes byte by byte).
  PutU32(out, static_cast<uint32_t>(bits));
  PutU32(out + 4, static_cast<uint32_t>(bits >> 32));
}
inline double GetDouble(const unsigned char *in) {
  // Two halves written out, which the compiler reads as one load (a loop
  // over the bytes it reads byte by byte).
  uint64_t bits = static_cast<uint64_t>(GetU32(in)) | static_cast<uint64_t>(GetU32(in + 4)) << 32;
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

}  // namespace dblayout
