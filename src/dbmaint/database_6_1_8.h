// The reader of one segment file of a version 6.1 database.
//
// A 6.1 database (the older 6.0/6.1 format, kept in "<database>-6.1/" until
// it is converted) holds per cross-reference group one hits folder with a
// segment file "db<J>" per segment.  Each entry carries four totals and no
// visitor list; the visitor id field may be one of the group's key fields.
// Counts are unsigned and in the byte order of the machine that reads them
// (the format carries no mark; it must be the machine that wrote them).
//
//   u8 H | u8 version (6 or 4) | u8 F | u16 reserved | u32 num_entries |
//   u32 num_slots | one width byte per entry field | table at 1 + 16 + F
//   (version 6, H = F + 16) or 1 + 14 + F (version 4, widths of the item
//   fields, bytes and page views only)
//   entry: u8 used flag | F item numbers | bytes | page views | visitors |
//   hits, each 0, 1, 2 or 4 bytes wide (bytes also 8, a double), packed.
//
// The file is read as untrusted input: the header is checked against the
// group and every width and the size of the table against the file before
// anything is allocated, and a damaged file is an error that names it.
//
// A reader belongs to the thread that built it, is used for one segment
// and is never written.  Its owner opens the file, hands it over in
// openFile, and closes it after loading; the reader never opens or closes
// it.  Not copyable.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/sstring.h"

struct ThreadStruct;
class DBId;
class XrefGroup;
class DatabaseInfo;

class Database_6_1_8 {
 public:
  // Segment `segment` of group `group` of the DatabaseInfo's current group
  // list, read from `path`.  A memory-only reader starts with an empty
  // table of one-byte item fields and can never load a file.  Fails only
  // when memory runs out.
  Database_6_1_8(ThreadStruct &ts, long segment, Database_6_1_8 *parent, unsigned long group,
                 const char *path, bool memoryOnly, bool isBuffer);
  ~Database_6_1_8();
  Database_6_1_8(const Database_6_1_8 &) = delete;
  Database_6_1_8 &operator=(const Database_6_1_8 &) = delete;

  // Reads and checks the header from openFile (nothing when loaded).
  void LoadHeaderFromDisk_E(ThreadStruct &ts);
  // Loads the header when needed, then the whole entry table.
  void LoadEntriesFromDisk_E(ThreadStruct &ts);
  // The key of the entry at that address, as the thread's scratchDBId
  // (overwritten by the next call).
  DBId *EntryToDBId(ThreadStruct &ts, const unsigned char *entry);

  // Entry field k of an entry: an unsigned number (widths 0, 1, 2, 4), and
  // the bytes total (also 8, a double).  Another width fails with
  // "{ERROR_HEADER_CORRUPT}".
  uint64_t GetEntryFieldNumber_E(ThreadStruct &ts, const unsigned char *entry, unsigned field) const;
  double GetEntryFieldValue_E(ThreadStruct &ts, const unsigned char *entry, unsigned field) const;
  const unsigned char *Slot(uint32_t slot) const { return entries + static_cast<size_t>(slot) * entryLength; }
  bool SlotUsed(uint32_t slot) const { return Slot(slot)[0] != 0; }

  // Positions of the four totals among the entry fields (F to F + 3).
  int32_t bytesField, pageViewsField, visitorsField, hitsField;
  int32_t segmentNumber;  // -1: the table is not counted in the database's memory
  Database_6_1_8 *parent;
  uint32_t groupNumber;
  const XrefGroup *group;
  sstring pathname;
  bool entriesLoaded = false;
  bool memoryOnly, isBuffer;
  unsigned char *header = nullptr;  // F + 16 bytes
  uint8_t headerSize;
  uint8_t numItemFields, numEntryFields;
  unsigned char *entries = nullptr;
  uint32_t numEntries = 0, numSlots = 0;
  unsigned char *fieldWidths = nullptr, *fieldOffsets = nullptr;
  uint8_t entryLength;
  bool headerLoaded = false, headerRead = false;
  uint8_t version = 0;
  FILE *openFile = nullptr;

 private:
  void CountTableMemory(ThreadStruct &ts, double bytes);
  // The offset of the table in the file.
  uint64_t TableOffset() const;

  unsigned char *scratchEntry = nullptr;  // 100 bytes
  uint64_t *fieldMaxima = nullptr;
  DatabaseInfo *info_ = nullptr;  // for the memory total
  double tableBytes = 0;          // the size counted for the table
};

// The hits folder naming a 6.1 database uses, chosen once per database:
// "hits_xrefgroup<g>" or the older "hits_by_<field 0>[_grp_<g>]".
struct OldHitsFolderNaming {
  bool xrefGroupNaming = false, olderNaming = false;
};

// The hits folder of group g in the database directory `directory`
// (ending in "/"), without a trailing "/": "hits_xrefgroup<g>" when the
// naming remembered in `naming` is that one or the folder exists, else
// "hits_by_" + database field 0's name made safe (+ "_grp_<g>" above group
// 0) when that naming is remembered or exists; the choice is remembered on
// first sight.  A temporary string.
const char *GetHitsDirectory_6_1_8_E(ThreadStruct &ts, const sstring &directory, long group,
                                     OldHitsFolderNaming &naming);
