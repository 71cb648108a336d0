/*
 * Loads one segment file of a 6.1 database into memory and decodes its entries, and works out
 * which hits folder of that database holds a group. The constructor sizes the per-field arrays
 * from the group and makes an empty table; the header load checks the file against that group and
 * fills in widths and offsets; the entry load runs the header load first and then swaps in the
 * file's table. The accessors rely on those widths and offsets, so they give a file's values only
 * after a full load. Failures are recorded in the ThreadStruct rather than returned, so a caller
 * has to check it after each call.
 */
#include "dbmaint/database_6_1_8.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_files.h"
#include "database/database_info.h"
#include "database/xref_group.h"
#include "dbmaint/database_inline_6_1_8.h"

// Damage found in the old database: rebuilding that database cannot
// apply, so its messages say what does.
#define RAISE_OLD_DAMAGE(ts, path, what) \
  RaiseErrorWithParams((ts), "{ERROR_OLD_DATABASE_FILE_CORRUPT}", {(path), sstring(what)}, __FILE__, __LINE__)
// A short or failed call can leave errno at 0, whose text would read like success, so EIO stands
// in for it.
#define RAISE_OLD_READ_ERROR(ts, path)                   \
  RaiseErrorWithParams((ts), "{ERROR_OLD_READ_DB_FILE}", \
                       {(path), sstring(std::strerror(errno ? errno : EIO))}, __FILE__, __LINE__)

namespace {

// The header block after its length byte: version, F, two reserved bytes,
// num_entries, num_slots, then the widths.
constexpr unsigned kVersionOffset = 0;
constexpr unsigned kFieldCountOffset = 1;
constexpr unsigned kNumEntriesOffset = 4;
constexpr unsigned kNumSlotsOffset = 8;
// One width byte follows per entry field, so in version 6 they fill bytes 12 to F + 15 of the
// block, which is where F + 16 comes from.
constexpr unsigned kWidthsOffset = 12;
// Besides the widths, version 6 holds 12 header bytes and four totals, so
// H = F + 16; version 4 holds widths for two totals only, H = F + 14.
constexpr unsigned kVersion6Extra = 16;
constexpr unsigned kVersion4Extra = 14;
// Size of the empty table that the constructor makes; a load replaces it with the file's own slot
// count.
constexpr unsigned kInitialSlots = 97;
constexpr unsigned kScratchEntryBytes = 100;

// Writes nothing when no stream is open for error output at the current settings.
void WriteErrorLine(ThreadStruct &ts, const sstring &text) {
  std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeErrors);
  if (!out) return;
  WriteTimeStampPrefix(ts, *out);
  *out << text.c_str() << "\n" << std::ends;
}

}  // namespace

Database_6_1_8::Database_6_1_8(ThreadStruct &ts, long segment, Database_6_1_8 *parentReader,
                               unsigned long groupIndex, const char *path, bool memoryOnlyTable,
                               bool isBufferTable)
    : segmentNumber(static_cast<int32_t>(segment)),
      parent(parentReader),
      groupNumber(static_cast<uint32_t>(groupIndex)),
      group(nullptr),
      pathname(path ? path : ""),
      memoryOnly(memoryOnlyTable),
      isBuffer(isBufferTable) {
  // Only the constructor looks at the DatabaseInfo's group list. Later methods work from the
  // counts copied here, which is why OldGroups::NewReader can swap the old list in for this call
  // alone and swap it back at once.
  DatabaseInfo *info = GetDatabaseInfo(ts);
  info_ = info;
  // The members set here have no initializers in the class, so they get values even though
  // construction fails. They describe an entry without item fields: totals at positions 0 to 3,
  // and a length of 5 for the used flag and four one-byte totals.
  if (!info || groupIndex >= info->xrefGroups.size()) {
    numItemFields = 0;
    numEntryFields = 4;
    bytesField = 0, pageViewsField = 1, visitorsField = 2, hitsField = 3;
    headerSize = kVersion6Extra;
    entryLength = 5;
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  group = info->xrefGroups[groupIndex];
  numItemFields = static_cast<uint8_t>(group->numFields());
  numEntryFields = static_cast<uint8_t>(numItemFields + 4);
  bytesField = numItemFields;
  pageViewsField = numItemFields + 1;
  visitorsField = numItemFields + 2;
  hitsField = numItemFields + 3;
  headerSize = static_cast<uint8_t>(numItemFields + kVersion6Extra);
  entryLength = static_cast<uint8_t>(numItemFields + 5);
  fieldWidths = static_cast<unsigned char *>(
      quarvel_malloc_E(ts, numEntryFields, "allocating database entry field bytes array"));
  CHECK_E_VOID(ts);
  fieldOffsets = static_cast<unsigned char *>(
      quarvel_malloc_E(ts, numEntryFields, "allocating database entry field offsets array"));
  CHECK_E_VOID(ts);
  fieldMaxima = static_cast<uint64_t *>(
      quarvel_malloc_E(ts, sizeof(uint64_t) * numEntryFields, "allocating database entry field max array"));
  CHECK_E_VOID(ts);
  std::memset(fieldWidths, 0, numEntryFields);
  std::memset(fieldMaxima, 0, sizeof(uint64_t) * numEntryFields);
  // Byte 0 of an entry is its used flag, so the first field starts at 1. The widths are still 0,
  // so the fields share that offset until a header is read.
  for (unsigned k = 0; k < numEntryFields; k++) fieldOffsets[k] = 1;
  if (memoryOnly) {
    // An empty table of one-byte item fields with no totals.
    for (unsigned k = 0; k < numItemFields; k++) {
      fieldWidths[k] = 1;
      fieldOffsets[k] = static_cast<unsigned char>(1 + k);
    }
    // The totals have width 0 here and share the offset just past the item fields. With three item
    // fields those lie at 1, 2 and 3, the totals at 4, and the entry is 4 bytes long.
    for (unsigned k = numItemFields; k < numEntryFields; k++)
      fieldOffsets[k] = static_cast<unsigned char>(1 + numItemFields);
    entryLength = static_cast<uint8_t>(1 + numItemFields);
  }
  entries = static_cast<unsigned char *>(quarvel_malloc_E(
      ts, static_cast<unsigned long>(entryLength) * kInitialSlots, "creating database entries table"));
  CHECK_E_VOID(ts);
  // A zero used flag marks a free slot, so clearing the table makes it empty.
  std::memset(entries, 0, static_cast<size_t>(entryLength) * kInitialSlots);
  numSlots = kInitialSlots;
  // Remembered because the same amount has to be taken off again when the table is replaced or the
  // reader is destroyed, and entryLength and numSlots may describe another table by then.
  tableBytes = static_cast<double>(entryLength) * kInitialSlots;
  CountTableMemory(ts, tableBytes);
  scratchEntry = static_cast<unsigned char *>(
      quarvel_malloc_E(ts, kScratchEntryBytes, "creating database scratch entry"));
  CHECK_E_VOID(ts);
  header = static_cast<unsigned char *>(quarvel_malloc_E(ts, headerSize, "creating header buffer"));
  CHECK_E_VOID(ts);
  std::memset(header, 0, headerSize);
}

Database_6_1_8::~Database_6_1_8() {
  // The owner closes the file; a reader given back with it open is a
  // fault of the owner, and the file is closed here all the same.
  if (openFile) fclose(openFile);
  // Mirrors the condition in CountTableMemory, so a table that was never added to the database's
  // total is not subtracted from it.
  if (entries && segmentNumber != -1 && info_) {
    double old = info_->segmentTablesMemory.load();
    while (!info_->segmentTablesMemory.compare_exchange_weak(old, old - tableBytes)) {
    }
  }
  quarvel_free(entries);
  quarvel_free(fieldWidths);
  quarvel_free(fieldOffsets);
  quarvel_free(fieldMaxima);
  quarvel_free(scratchEntry);
  quarvel_free(header);
}

// Adds to the running totals; LoadEntriesFromDisk_E passes a negative amount to take the old table
// off. The database's total is shared between threads, so the loop retries with the freshly read
// value whenever another thread changed it in between.
void Database_6_1_8::CountTableMemory(ThreadStruct &ts, double bytes) {
  if (segmentNumber != -1 && info_) {
    double old = info_->segmentTablesMemory.load();
    while (!info_->segmentTablesMemory.compare_exchange_weak(old, old + bytes)) {
    }
  }
  if (isBuffer) ts.bufferMemoryUsed = ts.bufferMemoryUsed + bytes;
}

// With F = 2 the table starts at byte 19 in version 6 and at byte 17 in version 4. The version
// must have been read from the header before this is called.
uint64_t Database_6_1_8::TableOffset() const {
  return 1ull + numItemFields + (version == 4 ? kVersion4Extra : kVersion6Extra);
}

// Checks run from the length byte to the table size, and headerLoaded is set only after the last
// one, so a failed load is tried again from the start. Afterwards numSlots and entryLength
// describe the file while entries is still the constructor's table: no slot may be read until
// LoadEntriesFromDisk_E has run.
void Database_6_1_8::LoadHeaderFromDisk_E(ThreadStruct &ts) {
  if (memoryOnly) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (headerLoaded && headerRead) return;
  if (!openFile) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  DatabaseTrace(ts, "{MSG_READING_DATABASE_HEADER}", pathname);
  const sstring segment = DecimalText(static_cast<uint64_t>(segmentNumber));
  // Damage is reported with the file's path, so that the user knows which
  // file of the old database is at fault.
  if (fseeko(openFile, 0, SEEK_SET) != 0) {
    RAISE_OLD_READ_ERROR(ts, pathname);
    return;
  }
  int first = fgetc(openFile);
  if (first == EOF) {
    RAISE_OLD_DAMAGE(ts, pathname, "it is too short (it is empty)");
    return;
  }
  unsigned length = static_cast<unsigned>(first);
  // The header buffer holds headerSize bytes, so this bound must come before the read into it.
  if (length > headerSize) {
    RAISE_OLD_DAMAGE(ts, pathname,
                     "its header of " + DecimalText(length) + " bytes is longer than the " +
                         DecimalText(headerSize) + " bytes of a group of " + DecimalText(numItemFields) +
                         " fields");
    return;
  }
  std::memset(header, 0, headerSize);
  size_t got = fread(header, 1, length, openFile);
  if (got < length) {
    RAISE_OLD_DAMAGE(
        ts, pathname,
        "it is too short (" + DecimalText(got) + " bytes read, " + DecimalText(length) + " expected)");
    return;
  }
  // A length byte of 0 reads nothing and gives version 0, which is refused below.
  unsigned char found = length > kVersionOffset ? header[kVersionOffset] : 0;
  if (found == 6) {
    // Longer headers were refused above, so this catches shorter ones, whose last widths would be
    // missing.
    if (length != headerSize) {
      WriteErrorLine(ts, "dbnum: " + segment);
      WriteErrorLine(ts, "db_header_block_size: " + DecimalText(headerSize));
      WriteErrorLine(ts, "db_header_size: " + DecimalText(length));
      RAISE_OLD_DAMAGE(ts, pathname,
                       "its version 6 header is " + DecimalText(length) + " bytes long where " +
                           DecimalText(headerSize) + " were expected");
      return;
    }
  } else if (found == 4) {
    // Version 4 holds widths for the item fields, bytes and page views;
    // a shorter header would leave some of them unread.
    if (length < numItemFields + kVersion4Extra) {
      RAISE_OLD_DAMAGE(ts, pathname,
                       "its version 4 header is " + DecimalText(length) + " bytes long where at least " +
                           DecimalText(numItemFields + kVersion4Extra) + " were expected");
      return;
    }
  } else {
    // Read only by the conversion, which a version error cannot offer.
    RAISE_ERROR_PARAMS(ts, "{ERROR_OLD_DATABASE_VERSION}", pathname, "6", DecimalText(found));
    return;
  }
  if (header[kFieldCountOffset] != numItemFields) {
    RAISE_OLD_DAMAGE(ts, pathname,
                     "it holds " + DecimalText(header[kFieldCountOffset]) +
                         " fields per key where the group has " + DecimalText(numItemFields));
    return;
  }
  version = found;
  // Every width must be one the reader can read, and the entry must fit
  // its one-byte length.
  unsigned offset = 1;
  for (unsigned k = 0; k < numEntryFields; k++) {
    unsigned width = header[kWidthsOffset + k];
    // A version 4 header may be up to two bytes longer than its minimum; whatever stands in the
    // places of these two widths is ignored.
    if (version == 4 && (static_cast<int32_t>(k) == visitorsField || static_cast<int32_t>(k) == hitsField))
      width = 0;
    bool readable = static_cast<int32_t>(k) == bytesField ? old_segment::BytesWidthReadable(width)
                                                          : old_segment::NumberWidthReadable(width);
    if (!readable) {
      RAISE_OLD_DAMAGE(ts, pathname, "its header holds a field width no segment has");
      return;
    }
    fieldWidths[k] = static_cast<unsigned char>(width);
    fieldOffsets[k] = static_cast<unsigned char>(offset);
    // Shifting a 64-bit value by 64 is undefined, so width 8 is handled apart. A width of 2 gives
    // 65535.
    fieldMaxima[k] = width >= 8 ? UINT64_MAX : (width == 0 ? 0 : (1ull << (8 * width)) - 1);
    // Fields are packed without padding. With F = 2 and widths 2, 4, 8, 4, 2, 4 the offsets are 1,
    // 3, 7, 15, 19 and 21, and the entry is 25 bytes long.
    offset += width;
  }
  if (offset > 255) {
    RAISE_OLD_DAMAGE(ts, pathname, "its entries of " + DecimalText(offset) + " bytes are longer than 255");
    return;
  }
  numEntries = old_segment::ReadCount(header + kNumEntriesOffset);
  uint32_t slots = old_segment::ReadCount(header + kNumSlotsOffset);
  // The table must lie in the file before any memory is taken for it.
  struct stat status;
  if (fstat(fileno(openFile), &status) != 0) {
    RAISE_OLD_READ_ERROR(ts, pathname);
    return;
  }
  uint64_t size = static_cast<uint64_t>(status.st_size);
  // Computed in 64 bits: a 32-bit slot count times an entry of up to 255 bytes can exceed 32 bits.
  uint64_t needed = static_cast<uint64_t>(slots) * offset;
  uint64_t start = TableOffset();
  if (start + needed > size) {
    RAISE_OLD_DAMAGE(ts, pathname,
                     "it is too short (" + DecimalText(size > start ? size - start : 0) + " bytes read, " +
                         DecimalText(needed) + " expected)");
    return;
  }
  entryLength = static_cast<uint8_t>(offset);
  numSlots = slots;
  headerLoaded = headerRead = true;
}

void Database_6_1_8::LoadEntriesFromDisk_E(ThreadStruct &ts) {
  if (memoryOnly || !openFile) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // Must come first: the table's offset, entry length and slot count are all taken from the
  // header.
  LoadHeaderFromDisk_E(ts);
  CHECK_E_VOID(ts);
  DatabaseTrace(ts, "{MSG_READING_DATABASE}", pathname);
  // The table's place follows from F and the version, not from H.
  if (fseeko(openFile, static_cast<off_t>(TableOffset()), SEEK_SET) != 0) {
    RAISE_OLD_READ_ERROR(ts, pathname);
    return;
  }
  uint64_t bytes = static_cast<uint64_t>(entryLength) * numSlots;
  auto *table = static_cast<unsigned char *>(
      quarvel_malloc_E(ts, static_cast<unsigned long>(bytes), "reading database entries table"));
  CHECK_E_VOID(ts);
  size_t got = bytes ? fread(table, 1, bytes, openFile) : 0;
  if (got < bytes) {
    quarvel_free(table);
    RAISE_OLD_DAMAGE(
        ts, pathname,
        "it is too short (" + DecimalText(got) + " bytes read, " + DecimalText(bytes) + " expected)");
    return;
  }
  // The old table is given up only once the new one has been read whole, so a failed read leaves
  // entries and the memory totals as they were.
  CountTableMemory(ts, -tableBytes);
  quarvel_free(entries);
  entries = table;
  tableBytes = static_cast<double>(bytes);
  CountTableMemory(ts, tableBytes);
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (info) info->NoteSegmentBytes(bytes);
  entriesLoaded = true;
}

// Reuses the thread's one scratch id, replacing it only when the number of fields differs. A
// caller must be done with the returned key before decoding another entry, even through a
// different reader. On an unreadable width the id comes back partly filled, with the error set.
DBId *Database_6_1_8::EntryToDBId(ThreadStruct &ts, const unsigned char *entry) {
  if (!ts.scratchDBId || ts.scratchDBId->numFields != numItemFields) {
    DeleteThroughHook(ts.scratchDBId);
    ts.scratchDBId = new DBId(numItemFields);
  }
  for (unsigned i = 0; i < numItemFields; i++) {
    if (!old_segment::NumberWidthReadable(fieldWidths[i])) {
      RAISE_OLD_DAMAGE(ts, pathname, "its header holds a field width no segment has");
      return ts.scratchDBId;
    }
    ts.scratchDBId->itemNumbers[i] =
        static_cast<uint32_t>(old_segment::ReadNumber(entry + fieldOffsets[i], fieldWidths[i]));
  }
  return ts.scratchDBId;
}

// Returns 0 on failure, which is also a valid total, so only the thread's error state tells the
// two apart.
uint64_t Database_6_1_8::GetEntryFieldNumber_E(ThreadStruct &ts, const unsigned char *entry,
                                               unsigned field) const {
  if (field >= numEntryFields || !old_segment::NumberWidthReadable(fieldWidths[field])) {
    RAISE_OLD_DAMAGE(ts, pathname, "its header holds a field width no segment has");
    return 0;
  }
  return old_segment::ReadNumber(entry + fieldOffsets[field], fieldWidths[field]);
}

// Kept apart from GetEntryFieldNumber_E because the bytes total may be a double of width 8, which
// the number accessor does not accept.
double Database_6_1_8::GetEntryFieldValue_E(ThreadStruct &ts, const unsigned char *entry,
                                            unsigned field) const {
  if (field >= numEntryFields || !old_segment::BytesWidthReadable(fieldWidths[field])) {
    RAISE_OLD_DAMAGE(ts, pathname, "its header holds a field width no segment has");
    return 0;
  }
  return old_segment::ReadBytesTotal(entry + fieldOffsets[field], fieldWidths[field]);
}

// Tries the remembered naming first, then looks on disk for the current form and then the older
// one. Pass the same naming object for each group of a database, so that the first group settles
// the form for the rest. The result is a temporary string, which the conversion copies before it
// resets those; on failure it is empty with the error set.
const char *GetHitsDirectory_6_1_8_E(ThreadStruct &ts, const sstring &directory, long group,
                                     OldHitsFolderNaming &naming) {
  sstring current = directory + "hits_xrefgroup" + DecimalText(static_cast<uint64_t>(group));
  auto result = [&](const sstring &path) {
    const char *text = CopyToTempString_E(ts, path.c_str());
    if (!text) RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return text ? text : "";
  };
  if (naming.xrefGroupNaming) return result(current);
  // Once the older form is chosen, a folder of the current form that also exists must not switch
  // later groups over to it.
  if (!naming.olderNaming && FileExists(ts, current.c_str())) {
    naming.xrefGroupNaming = true;
    return result(current);
  }
  sstring fieldName = NumDatabaseFields(ts) > 0 ? GetFieldNameFromDBFieldNum_E(ts, 0) : sstring();
  CHECK_E(ts, "");
  sstring older = directory + "hits_by_" + MakeSafeFilename(fieldName);
  // With a safe field name of "page", group 0 gives "hits_by_page" and group 2 gives
  // "hits_by_page_grp_2".
  if (group > 0) older += "_grp_" + DecimalText(static_cast<uint64_t>(group));
  if (naming.olderNaming) return result(older);
  if (FileExists(ts, older.c_str())) {
    naming.olderNaming = true;
    return result(older);
  }
  // Neither folder exists, so the current form is settled on, and opening a segment file there
  // then fails with that path in the message.
  naming.xrefGroupNaming = true;
  return result(current);
}
