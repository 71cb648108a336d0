#include "database/database.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cstring>
#include <type_traits>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "database/database_files.h"
#include "database/database_info.h"
#include "database/database_layout.h"
#include "database/hits.h"
#include "database/integer_lists.h"
#include "database/itemnums.h"
#include "database/write_database.h"
#include "database/xref_group.h"
#include "options/field_roles.h"

namespace {

const bool deleterRegistered = (
    HookedDeleter<Database>::Delete = [](Database *d) { delete d; },
    HookedDeleter<DBId>::Delete = [](DBId *k) { delete k; }, true);

inline uint64_t ReadLE(const unsigned char *p, unsigned width) {
  switch (width) {
    case 0:
      return 0;
    case 1:
      return p[0];
    case 2:
      return dblayout::GetU16(p);
    case 4:
      return dblayout::GetU32(p);
    default:
      return static_cast<uint64_t>(dblayout::GetU32(p)) | static_cast<uint64_t>(dblayout::GetU32(p + 4))
                                                              << 32;
  }
}

inline void WriteLE(unsigned char *p, unsigned width, uint64_t v) {
  switch (width) {
    case 0:
      return;
    case 1:
      p[0] = static_cast<unsigned char>(v);
      return;
    case 2:
      dblayout::PutU16(p, static_cast<uint32_t>(v));
      return;
    case 4:
      dblayout::PutU32(p, static_cast<uint32_t>(v));
      return;
    default:
      dblayout::PutU32(p, static_cast<uint32_t>(v));
      dblayout::PutU32(p + 4, static_cast<uint32_t>(v >> 32));
  }
}

// The bytes total: a double in 8 bytes, a whole number in fewer.
inline double ReadBytes(const unsigned char *p, unsigned width) {
  if (width == 8) return dblayout::GetDouble(p);
  return static_cast<double>(ReadLE(p, width));
}

inline void WriteBytes(unsigned char *p, unsigned width, double value) {
  if (width == 8)
    dblayout::PutDouble(p, value);
  else
    WriteLE(p, width, value <= 0 ? 0 : static_cast<uint64_t>(static_cast<uint32_t>(value)));
}

// Compares the key bytes of two entries; keys are a few bytes long, so a
// loop beats a call to memcmp.
inline bool KeyBytesEqual(const unsigned char *a, const unsigned char *b, unsigned length) {
  for (unsigned i = 0; i < length; i++)
    if (a[i] != b[i]) return false;
  return true;
}

// Every entry table ends in kTableSlack zero bytes past its last slot, so
// that the quick road can read and write any field of any slot as the whole
// 8-byte word that starts at it (AddQueuedRun).  The memory totals count
// the slots only.
constexpr size_t kTableSlack = 8;
// The quick road's keys have at most this many numbers.
constexpr unsigned kMaxQuickKeyFields = 16;

// A table of that many bytes of slots, zeroed (slack included).
unsigned char *NewTable(size_t bytes) {
  return new unsigned char[bytes + kTableSlack]();
}

uint64_t IntMaxForWidth(unsigned width) {
  switch (width) {
    case 0:
      return 0;
    case 1:
      return 255;
    case 2:
      return 65535;
    case 4:
      return 4294967295u;
    default:
      return UINT64_MAX;
  }
}

}  // namespace

long SurplusFactor(ThreadStruct &ts) {
  long f = ts.config ? ts.config->hash_table_surplus_factor : 1;
  return f < 1 ? 1 : f > 9 ? 9 : f;
}

long ExpansionFactor(ThreadStruct &ts) {
  long f = ts.config ? ts.config->hash_table_expansion_factor : 2;
  return f < 2 ? 2 : f;
}

namespace {

bool CountVisitors(ThreadStruct &ts) {
  return ts.config && ts.config->count_visitors;
}

// The widths a field of each kind may have.
bool WidthAllowed(unsigned field, unsigned numItemFields, unsigned width) {
  if (field < numItemFields) return width == 1 || width == 2 || width == 4;
  return width == 0 || width == 1 || width == 2 || width == 4 || width == 8;
}

// The bound on restarts of one lookup: each restart follows a growth or a
// dump, after which the key always finds room.
constexpr int kMaxLookupRestarts = 8;
// A table of at most this many access chunks is read whole (ProbeForKey_E).
constexpr uint64_t kWholeTableChunks = 16;

}  // namespace

uint32_t GrowThreshold(ThreadStruct &ts, uint32_t slots) {
  return slots - static_cast<uint32_t>((static_cast<uint64_t>(slots) * SurplusFactor(ts)) / 10);
}

// --- DBId

DBId::DBId(uint32_t count) : numFields(count), itemNumbers(new uint32_t[count + 1]()) {}

DBId::DBId(const DBId &other) : numFields(other.numFields), itemNumbers(new uint32_t[other.numFields + 1]()) {
  std::memcpy(itemNumbers, other.itemNumbers, 4ul * numFields);
}

DBId &DBId::operator=(const DBId &other) {
  if (this != &other) {
    numFields = other.numFields;
    std::memcpy(itemNumbers, other.itemNumbers, 4ul * numFields);
  }
  return *this;
}

DBId::~DBId() {
  delete[] itemNumbers;
}

bool operator==(const DBId &a, const DBId &b) {
  for (uint32_t i = 0; i < a.numFields; i++)
    if (a.itemNumbers[i] != b.itemNumbers[i]) return false;
  return true;
}

std::ostream &operator<<(std::ostream &out, const DBId &key) {
  out << "|";
  for (uint32_t i = 0; i < key.numFields; i++) out << (i ? ", " : "") << key.itemNumbers[i];
  return out << "|";
}

// --- Construction

Database::Database(ThreadStruct &ts, int32_t segment, Database *, uint32_t group, const sstring &path,
                   bool memOnly, bool buffer)
    : segmentNumber(segment), groupNumber(group), pathname(path), memoryOnly(memOnly), isBuffer(buffer) {
  info = GetDatabaseInfo(ts);
  if (!info || group >= info->xrefGroups.size()) {
    numItemFields = 0;
    Construct(ts, 0);
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  Construct(ts, info->xrefGroups[group]->numFields());
}

Database::Database(ThreadStruct &ts, int32_t segment, uint32_t group, uint32_t itemFields,
                   const sstring &path, bool memOnly, bool buffer)
    : segmentNumber(segment), groupNumber(group), pathname(path), memoryOnly(memOnly), isBuffer(buffer) {
  info = GetDatabaseInfo(ts);
  Construct(ts, itemFields);
}

void Database::Construct(ThreadStruct &ts, uint32_t itemFields) {
  if (itemFields > kMaxGroupFields) {
    itemFields = 0;
    RAISE_INTERNAL_ERROR(ts);
  }
  numItemFields = itemFields;
  numEntryFields = itemFields + dblayout::kTotalFields;
  bytesField = itemFields + dblayout::kBytesField;
  pageViewsField = itemFields + dblayout::kPageViewsField;
  visitorsField = itemFields + dblayout::kVisitorsField;
  visitorListField = itemFields + dblayout::kVisitorListField;
  hitsField = itemFields + dblayout::kHitsField;
  visitorLists = new IntegerLists(ts, isBuffer);
  fieldWidths.assign(numEntryFields, 0);
  fieldOffsets.assign(numEntryFields, 1);
  itemFieldMax.assign(numEntryFields, 0);
  entryLength = numEntryFields + 1;
  numSlots = dblayout::kInitialSlots;
  growThreshold = GrowThreshold(ts, numSlots);
  entries = NewTable(static_cast<size_t>(entryLength) * numSlots);
  CountTableMemory(ts, static_cast<double>(entryLength) * numSlots);
  // Room for the longest entry the group can have: 4-byte item numbers and
  // 8-byte totals.
  scratchEntry.assign(1 + 4ul * numItemFields + 8ul * dblayout::kTotalFields, 0);
  headerLength = numEntryFields + dblayout::kHeaderFixedBytes;
  if (ts.config && (ts.config->configuration_mode == "create_database" ||
                    ts.config->configuration_mode == "convert_61_database"))
    onDisk = false;
  if (memoryOnly) CreateEmptyDB_E(ts);
}

Database::~Database() {
  for (const std::pair<uint64_t, Database *> &pending : pendingBuffers) delete pending.second;
  delete[] entries;
  if (openFile) fclose(openFile);
  delete visitorLists;
  DropReadingLists();
}

void Database::CountTableMemory(ThreadStruct &ts, double bytes) {
  if (segmentNumber != -1 && info) {
    double old = info->segmentTablesMemory.load();
    while (!info->segmentTablesMemory.compare_exchange_weak(old, old + bytes)) {
    }
  }
  if (isBuffer) ts.bufferMemoryUsed = ts.bufferMemoryUsed + bytes;
}

void Database::ReplaceTable(ThreadStruct &ts, unsigned char *table, uint32_t slots, unsigned length) {
  if (entries) CountTableMemory(ts, -static_cast<double>(entryLength) * numSlots);
  delete[] entries;
  entries = table;
  numSlots = slots;
  if (entries) CountTableMemory(ts, static_cast<double>(length) * slots);
}

void Database::SetLayout(const unsigned char *widthBytes) {
  unsigned offset = 1;
  for (unsigned i = 0; i < numEntryFields; i++) {
    fieldWidths[i] = widthBytes[i];
    fieldOffsets[i] = offset;
    offset += widthBytes[i];
    itemFieldMax[i] = IntMaxForWidth(widthBytes[i]);
  }
  bytesMax =
      fieldWidths[bytesField] == 8 ? DBL_MAX : static_cast<double>(IntMaxForWidth(fieldWidths[bytesField]));
  entryLength = offset;
}

// --- Fields

uint64_t Database::ReadIntField(const unsigned char *entry, unsigned field) const {
  return ReadLE(entry + fieldOffsets[field], fieldWidths[field]);
}

double Database::ReadBytesField(const unsigned char *entry) const {
  return ReadBytes(entry + fieldOffsets[bytesField], fieldWidths[bytesField]);
}

void Database::WriteIntField(unsigned char *entry, unsigned field, uint64_t value) const {
  WriteLE(entry + fieldOffsets[field], fieldWidths[field], value);
}

void Database::WriteBytesField(unsigned char *entry, double value) const {
  WriteBytes(entry + fieldOffsets[bytesField], fieldWidths[bytesField], value);
}

double Database::FieldMax(unsigned field) const {
  return field == bytesField ? bytesMax : static_cast<double>(itemFieldMax[field]);
}

// --- Keys

void Database::LoadHeaderForReading_E(ThreadStruct &ts) {
  if (headerLoaded) return;
  FILE *file = fopen(pathname.c_str(), "rb");
  if (!file) {
    RAISE_DB_READ_ERROR(ts, pathname);
    return;
  }
  openFile = file;
  LoadHeaderFromDisk_E(ts, file);
  fclose(file);
  openFile = nullptr;
}

unsigned char *Database::DBIdToEntry_E(ThreadStruct &ts, const DBId &key) {
  LoadHeaderForReading_E(ts);
  CHECK_E(ts, nullptr);
  if (key.numFields < numItemFields) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  for (int pass = 0; pass < 3; pass++) {
    unsigned char *e = scratchEntry.data();
    e[0] = 1;
    bool widened = false;
    for (unsigned i = 0; i < numItemFields; i++) {
      uint32_t v = key.itemNumbers[i];
      if (v > itemFieldMax[i]) {
        if (!entriesLoaded) return nullptr;
        WidenDatabaseField_E(ts, i, v);
        CHECK_E(ts, nullptr);
        widened = true;
        break;
      }
      WriteLE(e + fieldOffsets[i], fieldWidths[i], v);
    }
    if (!widened) return e;
  }
  RAISE_INTERNAL_ERROR(ts);
  return nullptr;
}

DBId *Database::EntryToDBId(ThreadStruct &ts, const unsigned char *entry) {
  if (!ts.scratchDBId || ts.scratchDBId->numFields != numItemFields) {
    DeleteThroughHook(ts.scratchDBId);
    ts.scratchDBId = new DBId(numItemFields);
  }
  for (unsigned i = 0; i < numItemFields; i++)
    ts.scratchDBId->itemNumbers[i] = static_cast<uint32_t>(ReadIntField(entry, i));
  return ts.scratchDBId;
}

HitTotals Database::GetHits_E(ThreadStruct &ts, const DBId &key) {
  HitTotals totals;
  const unsigned char *keyEntry = DBIdToEntry_E(ts, key);
  CHECK_E(ts, totals);
  if (!keyEntry) return totals;
  const unsigned char *entry = FindEntry_E(ts, keyEntry, false);
  CHECK_E(ts, totals);
  if (!entry || !entry[0]) return totals;
  totals.hits = ReadIntField(entry, hitsField);
  totals.pageViews = ReadIntField(entry, pageViewsField);
  totals.bytes = ReadBytesField(entry);
  totals.visitors = ReadIntField(entry, visitorsField);
  return totals;
}

const unsigned char *Database::WholeTableForReading_E(ThreadStruct &ts) {
  if (entriesLoaded) return entries;
  LoadHeaderForReading_E(ts);
  CHECK_E(ts, nullptr);
  if (numSlots == 0) return nullptr;
  if (chunkFirstSlot != 0 || chunkEndSlot != static_cast<int64_t>(numSlots) ||
      chunkEntryLength != entryLength) {
    LoadAccessChunk_E(ts, 0, true);
    CHECK_E(ts, nullptr);
  }
  return chunkSlots;
}

namespace {

// The visitors a visitor list may name: the items of the visitor id field
// (0 when there is none: any number).
uint32_t VisitorItems(ThreadStruct &ts) {
  if (!ts.globals) return 0;
  const long field = DBFieldNum(*ts.globals, kVisitorIdDBField);
  return field >= 0 ? NumItems(ts, field) : 0;
}

}  // namespace

bool Database::VisitorListForReading_E(ThreadStruct &ts, uint32_t n, uint64_t visitors,
                                       StoredVisitorList &list) {
  if (n == 0) {
    RAISE_DB_CORRUPT(ts, pathname,
                     "an entry that counts " + DecimalText(visitors) + " visitors has no visitor list");
    return false;
  }
  if (entriesLoaded) {
    list.numbers = n < visitorLists->numLists ? visitorLists->Elements(n) : nullptr;
    list.words = nullptr;
    list.length = list.numbers ? visitorLists->StoredLength(n) : 0;
  } else {
    if (readingListStarts.empty()) {
      MapVisitorLists_E(ts);
      CHECK_E(ts, false);
    }
    if (static_cast<uint64_t>(n) + 1 >= readingListStarts.size()) {
      RAISE_DB_CORRUPT(ts, pathname,
                       "an entry names the visitor list " + DecimalText(n) +
                           ", which it does not hold (it holds " + DecimalText(readingListStarts.size() - 1) +
                           " lists)");
      return false;
    }
    list.numbers = nullptr;
    list.words = readingListWords + 4 * readingListStarts[n];
    list.length = static_cast<uint32_t>(readingListStarts[n + 1ul] - readingListStarts[n]);
  }
  // The list is what its entry counts: ascending runs of visitors its
  // field holds, as many as the entry's visitors.  (The visitors of a file
  // are asked once; a table in memory may be growing.)
  if (entriesLoaded || readingVisitorItems == 0) readingVisitorItems = VisitorItems(ts);
  uint64_t count = 0;
  uint32_t previous = 0;
  sstring fault;
  for (uint32_t i = 0; i < list.length && fault.empty(); i++) {
    const int64_t v = list.At(i);
    const uint64_t number = static_cast<uint64_t>(v < 0 ? -v : v);
    // Ascending, and never one above the number or run before it (they
    // would be one run).
    if (v == 0 || number <= previous || (i > 0 && number == previous + 1ull)) {
      fault = "its visitor list " + DecimalText(n) + " is not in ascending run form";
    } else if (v < 0) {
      const int64_t end = i + 1 < list.length ? list.At(i + 1) : 0;
      if (end <= -v) {
        fault = "its visitor list " + DecimalText(n) + " is not in ascending run form";
      } else {
        count += static_cast<uint64_t>(end + v) + 1;
        previous = static_cast<uint32_t>(end);
        i++;
      }
    } else {
      count++;
      previous = static_cast<uint32_t>(number);
    }
    if (fault.empty() && readingVisitorItems && previous > readingVisitorItems)
      fault = "its visitor list " + DecimalText(n) + " names visitor " + DecimalText(previous) + " of " +
              DecimalText(readingVisitorItems);
  }
  if (fault.empty() && count != visitors)
    fault = "its visitor list " + DecimalText(n) + " holds " + DecimalText(count) +
            " visitors where its entry counts " + DecimalText(visitors);
  if (!fault.empty()) {
    RAISE_DB_CORRUPT(ts, pathname, fault);
    return false;
  }
  return true;
}

void Database::MapVisitorLists_E(ThreadStruct &ts) {
  LoadHeaderForReading_E(ts);
  CHECK_E_VOID(ts);
  bool opened = true;
  MapForReading(opened);
  if (!readingMap) {
    RAISE_DB_READ_ERROR(ts, pathname);
    return;
  }
  // The block after the table: its version, the list count, each list's
  // length twice, then the elements of every list in turn.  A segment
  // file ends with it: one that ends after its table holds no lists.
  const uint64_t table = headerVersion == dblayout::kSegmentOldVersion
                             ? numEntryFields + dblayout::kHeaderFixedBytes - 1
                             : 1ull + headerLength;
  const uint64_t at = table + static_cast<uint64_t>(numSlots) * entryLength;
  const uint64_t length = readingMapLength;
  auto cut = [&](uint64_t needed) {
    RAISE_DB_CORRUPT(ts, pathname,
                     "its visitor lists are cut short (" + DecimalText(length > at ? length - at : 0) +
                         " bytes where " + DecimalText(needed) + " are needed)");
  };
  if (at == length) {
    readingListStarts.assign(1, 0);
    return;
  }
  if (at + 5 > length) return cut(5);
  if (readingMap[at] != dblayout::kListsBlockVersion) {
    RAISE_DB_CORRUPT(ts, pathname,
                     "its visitor lists begin with the version " + DecimalText(readingMap[at]) + " where " +
                         DecimalText(dblayout::kListsBlockVersion) + " is written");
    return;
  }
  const uint32_t count = dblayout::GetU32(readingMap + at + 1);
  const uint64_t lengths = at + 5, words = lengths + 8ull * count;
  if (words > length) return cut(words - at);
  std::vector<uint64_t> starts(count + 1ul, 0);
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t first = dblayout::GetU32(readingMap + lengths + 4ul * i);
    const uint32_t second = dblayout::GetU32(readingMap + lengths + 4ul * (count + i));
    if (first != second) {
      RAISE_DB_CORRUPT(ts, pathname,
                       "the two arrays of its visitor list lengths differ at list " + DecimalText(i) + " (" +
                           DecimalText(first) + " and " + DecimalText(second) + ")");
      return;
    }
    starts[i + 1ul] = starts[i] + first;
  }
  if (words + 4 * starts[count] > length) return cut(words + 4 * starts[count] - at);
  readingListWords = readingMap + words;
  readingListStarts = std::move(starts);
}

bool Database::MapForReading(bool &opened) {
  opened = true;
  if (readingMap) return true;
  const int fd = open(pathname.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    opened = false;
    return false;
  }
  struct stat status;
  if (fstat(fd, &status) == 0 && status.st_size > 0) {
    // Writable but private: a write to a slot read from it changes no file.
    void *map =
        mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      readingMap = static_cast<unsigned char *>(map);
      readingMapLength = static_cast<size_t>(status.st_size);
    }
  }
  close(fd);
  return readingMap != nullptr;
}

void Database::DropReadingLists() {
  if (readingMap) munmap(readingMap, readingMapLength);
  readingMap = nullptr;
  readingMapLength = 0;
  readingListWords = nullptr;
  readingListStarts = std::vector<uint64_t>();
  readingVisitorItems = 0;
}

// --- The hash table

namespace {

// A key of a crowded table is often some slots past its start slot.
constexpr uint32_t kPrefetchedProbes = 4;

// The hash of the key of an entry laid out as layout's (its start slot in
// a table of n slots is 53 times it, mod n).
uint32_t KeyHash(const Database &layout, const unsigned char *entry) {
  uint32_t h = 1;
  for (unsigned i = 0; i < layout.numItemFields; i++) {
    uint32_t d = static_cast<uint32_t>(ReadLE(entry + layout.fieldOffsets[i], layout.fieldWidths[i]));
    h = h * d + d;
  }
  return h;
}

}  // namespace

uint32_t Database::StartSlot(const unsigned char *keyEntry) const {
  return (53u * KeyHash(*this, keyEntry)) % numSlots;
}

void Database::PrefetchStartSlot(const Database &layout, const unsigned char *entry) const {
  if (!entries || !numSlots || layout.numItemFields != numItemFields) return;
  const uint32_t start = (53u * KeyHash(layout, entry)) % numSlots;
  // The slots a probe of a crowded table goes on to.
  const uint32_t last = std::min(start + kPrefetchedProbes, numSlots) - 1;
  for (const unsigned char *p = Slot(start); p <= Slot(last) + entryLength - 1; p += 64) __builtin_prefetch(p);
  __builtin_prefetch(Slot(last) + entryLength - 1);
}

void Database::PrefetchVisitorList(const Database &layout, const unsigned char *entry, bool elements) const {
  if (!entries || !numSlots || layout.numItemFields != numItemFields || !visitorLists) return;
  // Only the slots PrefetchStartSlot asked for: a key further on is not
  // worth the wait.
  uint32_t slot = (53u * KeyHash(layout, entry)) % numSlots;
  for (uint32_t probes = 0; probes < kPrefetchedProbes; probes++) {
    const unsigned char *candidate = Slot(slot);
    if (!candidate[0]) return;
    bool same = true;
    for (unsigned i = 0; i < numItemFields && same; i++)
      same = ReadLE(candidate + fieldOffsets[i], fieldWidths[i]) ==
             ReadLE(entry + layout.fieldOffsets[i], layout.fieldWidths[i]);
    if (same) {
      visitorLists->Prefetch(static_cast<uint32_t>(ReadIntField(candidate, visitorListField)), elements);
      return;
    }
    slot = slot + 1 == numSlots ? 0 : slot + 1;
  }
}

bool Database::KeyMatches(const unsigned char *slot, const unsigned char *keyEntry) const {
  unsigned keyBytes = fieldOffsets[numItemFields > 0 ? numItemFields - 1 : 0] +
                      (numItemFields > 0 ? fieldWidths[numItemFields - 1] : 0) - 1;
  return std::memcmp(slot + 1, keyEntry + 1, keyBytes) == 0;
}

void Database::GrowOrDump_E(ThreadStruct &ts) {
  if (isBuffer && !growsWhole) {
    if (info) {
      info->bufferDumpLock.Lock(ts);
      info->bufferDumpLock.Unlock(ts);
    }
    DumpBufferToDisk_E(ts, false);
  } else {
    ExpandTable_E(ts, ExpansionFactor(ts), 0);
  }
}

inline void Database::CountNewEntry(ThreadStruct &ts) {
  numEntries++;
  headerCurrent = false;
  if (isBuffer) {
    insertCount++;
    ts.entrySearchCount++;
  }
}

// Probes for the key from its start slot.  Returns the used entry holding
// it or the free slot where it would go; null with full set when every slot
// was probed.
unsigned char *Database::ProbeForKey_E(ThreadStruct &ts, const unsigned char *keyEntry, bool &full) {
  full = false;
  uint32_t s = StartSlot(keyEntry);
  if (entriesLoaded) {
    uint32_t slot = s;
    for (uint32_t probes = 0; probes < numSlots; probes++) {
      unsigned char *candidate = Slot(slot);
      if (!candidate[0]) return candidate;
      if (KeyMatches(candidate, keyEntry)) return candidate;
      slot = slot + 1 == numSlots ? 0 : slot + 1;
    }
    full = true;
    return nullptr;
  }
  // Chunked probing of the segment file.
  uint32_t chunk = static_cast<uint32_t>(info && info->accessChunkSize > 0 ? info->accessChunkSize : 1024);
  uint32_t first = (s / chunk) * chunk;
  if (s < chunkFirstSlot || s >= chunkEndSlot || chunkEntryLength != entryLength) {
    LoadAccessChunk_E(ts, first);
    CHECK_E(ts, nullptr);
  }
  uint32_t slot = s;
  for (uint32_t probes = 0; probes < numSlots; probes++) {
    if (slot >= chunkEndSlot || slot < chunkFirstSlot) {
      LoadAccessChunk_E(ts, slot >= numSlots ? 0 : slot);
      CHECK_E(ts, nullptr);
    }
    unsigned char *candidate = chunkSlots + static_cast<size_t>(slot - chunkFirstSlot) * entryLength;
    if (!candidate[0]) return candidate;
    if (KeyMatches(candidate, keyEntry)) return candidate;
    slot = slot + 1 == numSlots ? 0 : slot + 1;
  }
  full = true;
  return nullptr;
}

unsigned char *Database::FindEntry_E(ThreadStruct &ts, const unsigned char *keyEntry, bool insert) {
  if (insert && !entriesLoaded) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  for (int restart = 0; restart < kMaxLookupRestarts; restart++) {
    if (insert && !expanding && numEntries > growThreshold) {
      GrowOrDump_E(ts);
      CHECK_E(ts, nullptr);
    }
    if (numSlots == 0) {
      RAISE_INTERNAL_ERROR(ts);
      return nullptr;
    }
    bool full = false;
    unsigned char *slot = ProbeForKey_E(ts, keyEntry, full);
    CHECK_E(ts, nullptr);
    if (full) {
      if (!insert) return nullptr;
      if (expanding) {
        RAISE_INTERNAL_ERROR(ts);
        return nullptr;
      }
      GrowOrDump_E(ts);
      CHECK_E(ts, nullptr);
      continue;
    }
    if (slot[0] || !insert) return slot;
    std::memcpy(slot, keyEntry, entryLength);
    slot[0] = 1;
    for (unsigned f = numItemFields; f < numEntryFields; f++) {
      if (f == bytesField)
        WriteBytesField(slot, 0);
      else
        WriteIntField(slot, f, 0);
    }
    if (!expanding) CountNewEntry(ts);
    return slot;
  }
  RAISE_INTERNAL_ERROR(ts);
  return nullptr;
}

uint32_t KeyHash(const uint32_t *items, unsigned count) {
  uint32_t h = 1;
  for (unsigned i = 0; i < count; i++) h = h * items[i] + items[i];
  return h;
}

unsigned char *Database::FindOrInsertInMemory(ThreadStruct &ts, const DBId &key) {
  if (key.numFields < numItemFields) return nullptr;
  bool added;
  return FindOrInsertHashed(ts, key.itemNumbers, KeyHash(key.itemNumbers, numItemFields), added);
}

unsigned char *Database::FindOrInsertHashed(ThreadStruct &ts, const uint32_t *items, uint32_t hash,
                                            bool &added) {
  added = false;
  if (!headerLoaded || !entriesLoaded || expanding || numItemFields == 0 || numSlots == 0 ||
      numEntries > growThreshold)
    return nullptr;
  unsigned char *keyEntry = scratchEntry.data();
  keyEntry[0] = 1;
  for (unsigned i = 0; i < numItemFields; i++) {
    uint32_t v = items[i];
    if (v > itemFieldMax[i]) return nullptr;
    // StartSlot's hash: a number that fits its field reads back as itself.
    WriteLE(keyEntry + fieldOffsets[i], fieldWidths[i], v);
  }
  // Item fields come first, the totals right after them.
  const unsigned keyEnd = fieldOffsets[numItemFields - 1] + fieldWidths[numItemFields - 1];
  uint32_t slot = (53u * hash) % numSlots;
  for (uint32_t probes = 0; probes < numSlots; probes++) {
    unsigned char *candidate = Slot(slot);
    if (!candidate[0]) {
      std::memcpy(candidate, keyEntry, keyEnd);
      std::memset(candidate + keyEnd, 0, entryLength - keyEnd);
      CountNewEntry(ts);
      added = true;
      return candidate;
    }
    if (KeyBytesEqual(candidate + 1, keyEntry + 1, keyEnd - 1)) return candidate;
    slot = slot + 1 == numSlots ? 0 : slot + 1;
  }
  return nullptr;  // full: the general road grows or dumps the table
}

void Database::TakeBackHit(ThreadStruct &ts, unsigned char *entry, bool added, uint64_t hits,
                           uint64_t pageViews, double bytes) {
  if (added) {
    // The newest entry of its probe run: freeing its slot leaves the table
    // as it was before it came.
    entry[0] = 0;
    numEntries--;
    if (isBuffer) {
      insertCount--;
      ts.entrySearchCount--;
    }
    return;
  }
  if (hits) WriteIntField(entry, hitsField, ReadIntField(entry, hitsField) - hits);
  if (pageViews) WriteIntField(entry, pageViewsField, ReadIntField(entry, pageViewsField) - pageViews);
  if (bytes != 0) WriteBytesField(entry, ReadBytesField(entry) - bytes);
}

void Database::ExpandTable_E(ThreadStruct &ts, long factor, uint32_t count) {
  if (expanding || !entriesLoaded) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  uint64_t slots = factor > 0   ? static_cast<uint64_t>(numSlots) * static_cast<uint64_t>(factor)
                   : factor < 0 ? numSlots / static_cast<uint64_t>(-factor)
                                : count;
  if (slots == 0 || slots * entryLength > 0xffffffffull) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  expanding = true;
  unsigned char *oldTable = entries;
  uint32_t oldSlots = numSlots;
  entries = NewTable(static_cast<size_t>(slots) * entryLength);
  numSlots = static_cast<uint32_t>(slots);
  growThreshold = GrowThreshold(ts, numSlots);
  CountTableMemory(ts, static_cast<double>(entryLength) * numSlots);
  uint32_t dropped = 0;
  for (uint32_t i = 0; i < oldSlots; i++) {
    const unsigned char *old = oldTable + static_cast<size_t>(i) * entryLength;
    if (!old[0]) continue;
    if (ReadIntField(old, hitsField) == 0 && ReadIntField(old, pageViewsField) == 0 &&
        ReadBytesField(old) == 0 && ReadIntField(old, visitorsField) == 0) {
      dropped++;
      continue;
    }
    unsigned char *placed = FindEntry_E(ts, old, true);
    if (ts.errorOccurred) break;
    std::memcpy(placed + fieldOffsets[numItemFields], old + fieldOffsets[numItemFields],
                entryLength - fieldOffsets[numItemFields]);
  }
  numEntries = numEntries >= dropped ? numEntries - dropped : 0;
  CountTableMemory(ts, -static_cast<double>(entryLength) * oldSlots);
  delete[] oldTable;
  expanding = false;
  headerCurrent = false;
  CHECK_E_VOID(ts);
}

void Database::WidenTo_E(ThreadStruct &ts, unsigned field, unsigned width) {
  if (!entriesLoaded) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  unsigned oldWidth = fieldWidths[field];
  if (width <= oldWidth) return;
  unsigned delta = width - oldWidth;
  unsigned newLength = entryLength + delta;
  if (static_cast<uint64_t>(newLength) * numSlots > 0xffffffffull) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  unsigned char *table = NewTable(static_cast<size_t>(newLength) * numSlots);
  unsigned offset = fieldOffsets[field];
  bool bytes = field == bytesField;
  for (uint32_t s = 0; s < numSlots; s++) {
    const unsigned char *from = Slot(s);
    unsigned char *to = table + static_cast<size_t>(s) * newLength;
    if (!from[0]) continue;
    std::memcpy(to, from, offset);
    if (bytes) {
      double v = ReadBytesField(from);
      if (width == 8)
        dblayout::PutDouble(to + offset, v);
      else
        WriteLE(to + offset, width, static_cast<uint64_t>(static_cast<uint32_t>(v)));
    } else {
      WriteLE(to + offset, width, ReadLE(from + offset, oldWidth));
    }
    std::memcpy(to + offset + width, from + offset + oldWidth, entryLength - offset - oldWidth);
  }
  unsigned char *oldTable = entries;
  uint32_t slots = numSlots;
  CountTableMemory(ts, -static_cast<double>(entryLength) * slots);
  entries = table;
  delete[] oldTable;
  CountTableMemory(ts, static_cast<double>(newLength) * slots);
  fieldWidths[field] = static_cast<unsigned char>(width);
  for (unsigned later = field + 1; later < numEntryFields; later++) fieldOffsets[later] += delta;
  entryLength = newLength;
  itemFieldMax[field] = IntMaxForWidth(width);
  if (bytes) bytesMax = width == 8 ? DBL_MAX : static_cast<double>(IntMaxForWidth(width));
  headerCurrent = false;
}

void Database::WidenDatabaseField_E(ThreadStruct &ts, unsigned field, uint64_t value) {
  if (field >= numItemFields) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  WidenTo_E(ts, field, value <= 65534 ? 2 : 4);
}

void Database::WidenAggregateField_E(ThreadStruct &ts, unsigned field, double value) {
  if (field < numItemFields || field >= numEntryFields) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  unsigned width = value < 65535.0 ? 2 : value < 4294967295.0 ? 4 : 8;
  // A visitor-list number names a list of an IntegerLists, which has at
  // most 32-bit numbers.
  if (width == 8 && field == visitorListField) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  WidenTo_E(ts, field, width);
}

void Database::AddHit_E(ThreadStruct &ts, unsigned char *&cursor, uint64_t hits, uint64_t pageViews,
                        double bytes, uint64_t visitors) {
  struct Amount {
    unsigned field;
    uint64_t count;
  };
  const Amount counts[] = {{hitsField, hits}, {pageViewsField, pageViews}};
  for (const Amount &amount : counts) {
    if (!amount.count) continue;
    uint64_t total = ReadIntField(cursor, amount.field);
    uint64_t sum = total + amount.count;
    if (sum < total) {  // a 64-bit count never wraps: refuse loudly
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    if (sum > itemFieldMax[amount.field]) {
      uint32_t slot = static_cast<uint32_t>((cursor - entries) / entryLength);
      WidenAggregateField_E(ts, amount.field, static_cast<double>(sum));
      CHECK_E_VOID(ts);
      cursor = Slot(slot);
    }
    WriteIntField(cursor, amount.field, sum);
  }
  if (bytes != 0) {
    double sum = ReadBytesField(cursor) + bytes;
    if (sum > bytesMax) {
      uint32_t slot = static_cast<uint32_t>((cursor - entries) / entryLength);
      WidenAggregateField_E(ts, bytesField, sum);
      CHECK_E_VOID(ts);
      cursor = Slot(slot);
    }
    WriteBytesField(cursor, sum);
  }
  if (visitors) {
    uint64_t total = ReadIntField(cursor, visitorsField);
    uint64_t sum = total + visitors;
    if (sum < total) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    if (sum > itemFieldMax[visitorsField]) {
      uint32_t slot = static_cast<uint32_t>((cursor - entries) / entryLength);
      WidenAggregateField_E(ts, visitorsField, static_cast<double>(sum));
      CHECK_E_VOID(ts);
      cursor = Slot(slot);
    }
    WriteIntField(cursor, visitorsField, sum);
  }
  ts.databaseChanged = true;
}

namespace {

// A table's three counted totals, their places and limits read once, for
// adding counts to entry after entry.
struct CountsLayout {
  unsigned hitsAt, pageViewsAt, bytesAt;
  unsigned hitsWidth, pageViewsWidth, bytesWidth;
  uint64_t hitsMax, pageViewsMax;
  double bytesMax;

  // Left unset (a quick run sets the one it uses).
  CountsLayout() = default;
  explicit CountsLayout(const Database &db)
      : hitsAt(db.fieldOffsets[db.hitsField]),
        pageViewsAt(db.fieldOffsets[db.pageViewsField]),
        bytesAt(db.fieldOffsets[db.bytesField]),
        hitsWidth(db.fieldWidths[db.hitsField]),
        pageViewsWidth(db.fieldWidths[db.pageViewsField]),
        bytesWidth(db.fieldWidths[db.bytesField]),
        hitsMax(db.itemFieldMax[db.hitsField]),
        pageViewsMax(db.itemFieldMax[db.pageViewsField]),
        bytesMax(db.bytesMax) {}

  // Adds the counts to entry when every sum fits its field (and a sum of
  // bytes stays below bytesLimit); false having changed nothing otherwise.
  [[gnu::always_inline]] inline bool Add(unsigned char *entry, uint64_t hits, uint64_t pageViews,
                                         double bytes, double bytesLimit) const {
    uint64_t hitsSum = 0, pageViewsSum = 0;
    double bytesSum = 0;
    if (hits) {
      uint64_t total = ReadLE(entry + hitsAt, hitsWidth);
      hitsSum = total + hits;
      if (hitsSum < total || hitsSum > hitsMax) return false;
    }
    if (pageViews) {
      uint64_t total = ReadLE(entry + pageViewsAt, pageViewsWidth);
      pageViewsSum = total + pageViews;
      if (pageViewsSum < total || pageViewsSum > pageViewsMax) return false;
    }
    if (bytes != 0) {
      bytesSum = ReadBytes(entry + bytesAt, bytesWidth) + bytes;
      if (bytesSum > bytesMax || bytesSum >= bytesLimit) return false;
    }
    if (hits) WriteLE(entry + hitsAt, hitsWidth, hitsSum);
    if (pageViews) WriteLE(entry + pageViewsAt, pageViewsWidth, pageViewsSum);
    if (bytes != 0) WriteBytes(entry + bytesAt, bytesWidth, bytesSum);
    return true;
  }
};

// The 8 bytes at p as a little-endian word, and back.
inline uint64_t LoadWord(const unsigned char *p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}
inline void StoreWord(unsigned char *p, uint64_t word) {
  std::memcpy(p, &word, 8);
}

// A key field of an entry read at its own width (1, 2 or 4 bytes).
struct KeyField {
  unsigned at, width;

  // Left unset (a run sets the fields it uses).
  KeyField() = default;
  KeyField(unsigned offset, unsigned fieldWidth) : at(offset), width(fieldWidth) {}
  uint32_t Read(const unsigned char *entry) const {
    const unsigned char *p = entry + at;
    if (width == 1) return p[0];
    if (width == 2) return dblayout::GetU16(p);
    return dblayout::GetU32(p);
  }
};

// The three counted totals of an entry read and written as one window of
// two 8-byte words that starts at its bytes total (the totals are the last
// fields of an entry, bytes first and hits last): every read of an entry's
// totals takes the very words its last write stored, which the processor
// hands on from its store queue at once, where a read that overlaps a
// recent write only in part waits until that write reaches the cache.  The
// window lies within the table and its slack while the totals take at
// least 8 bytes, and it may hold at most 16; up to 8 it is the first word
// alone.  Writing puts the window's other bytes back as they were read.
// Little-endian hosts only, where a word's low bytes come first.
struct TotalsWindow {
  // How the totals lie in the window.
  enum Shape : unsigned {
    kDoubleBytes,  // bytes a double, the first word; the others in the second
    kOneWord,      // bytes a whole number; every total in the first word
    kTwoWords,     // bytes a whole number; the totals across both words
  };
  Shape shape;
  unsigned at;
  // Each total's largest value at its width.
  uint64_t bytesMask, pageViewsMask, hitsMask;
  // Each total's place in bits from the window's start (0 for a field of
  // no bytes; the bytes total starts the window), and the window's bits
  // that are no counted total.
  unsigned pageViewsShift, hitsShift;
  unsigned __int128 others;
  // The places of page views and hits in the word that holds them (the
  // second with bytes as a double, else the first), and that word's bits
  // that are no counted total.
  unsigned pageViewsWordShift, hitsWordShift;
  uint64_t wordOthers;

  struct Words {
    uint64_t first, second;  // second 0 when not read
  };

  TotalsWindow() = default;
  TotalsWindow(const std::vector<unsigned> &offsets, const std::vector<unsigned char> &widths,
               unsigned bytesField, unsigned pageViewsField, unsigned hitsField, unsigned entryLength)
      : at(offsets[bytesField]) {
    shape = widths[bytesField] == 8 ? kDoubleBytes : entryLength - at <= 8 ? kOneWord : kTwoWords;
    auto place = [&](unsigned field, uint64_t &mask, unsigned &shift) {
      const unsigned width = widths[field];
      mask = width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
      shift = width ? 8 * (offsets[field] - at) : 0;
    };
    unsigned bytesShift;
    place(bytesField, bytesMask, bytesShift);
    place(pageViewsField, pageViewsMask, pageViewsShift);
    place(hitsField, hitsMask, hitsShift);
    others = ~(static_cast<unsigned __int128>(bytesMask) |
               static_cast<unsigned __int128>(pageViewsMask) << pageViewsShift |
               static_cast<unsigned __int128>(hitsMask) << hitsShift);
    pageViewsWordShift = pageViewsShift % 64;
    hitsWordShift = hitsShift % 64;
    wordOthers = ~(pageViewsMask << pageViewsWordShift | hitsMask << hitsWordShift);
    if (shape == kOneWord) wordOthers &= ~bytesMask;
  }
  // Whether an entry of that layout keeps its counted totals in the window.
  static bool Fits(const std::vector<unsigned> &offsets, unsigned bytesField, unsigned entryLength) {
    return entryLength - offsets[bytesField] <= 16;
  }
  template <Shape kShape>
  Words Load(const unsigned char *entry) const {
    return {LoadWord(entry + at), kShape == kOneWord ? 0 : LoadWord(entry + at + 8)};
  }
  template <Shape kShape>
  void Store(unsigned char *entry, Words words) const {
    StoreWord(entry + at, words.first);
    if (kShape != kOneWord) StoreWord(entry + at + 8, words.second);
  }
  template <Shape kShape>
  uint64_t Bytes(Words w) const {
    if constexpr (kShape == kDoubleBytes) return w.first;
    if constexpr (kShape == kOneWord) return w.first & bytesMask;  // bytes start the word
    return static_cast<uint64_t>(Whole(w)) & bytesMask;
  }
  template <Shape kShape>
  uint64_t PageViews(Words w) const {
    if constexpr (kShape == kTwoWords)
      return static_cast<uint64_t>(Whole(w) >> pageViewsShift) & pageViewsMask;
    return (Word<kShape>(w) >> pageViewsWordShift) & pageViewsMask;
  }
  template <Shape kShape>
  uint64_t Hits(Words w) const {
    if constexpr (kShape == kTwoWords) return static_cast<uint64_t>(Whole(w) >> hitsShift) & hitsMask;
    return (Word<kShape>(w) >> hitsWordShift) & hitsMask;
  }
  // The window with the three totals replaced (each fits its field).
  template <Shape kShape>
  Words With(Words w, uint64_t bytes, uint64_t pageViews, uint64_t hits) const {
    const uint64_t counts = pageViews << pageViewsWordShift | hits << hitsWordShift;
    if constexpr (kShape == kDoubleBytes) return {bytes, (w.second & wordOthers) | counts};
    if constexpr (kShape == kOneWord) return {(w.first & wordOthers) | bytes | counts, 0};
    const unsigned __int128 window = (Whole(w) & others) | static_cast<unsigned __int128>(bytes) |
                                     static_cast<unsigned __int128>(pageViews) << pageViewsShift |
                                     static_cast<unsigned __int128>(hits) << hitsShift;
    return {static_cast<uint64_t>(window), static_cast<uint64_t>(window >> 64)};
  }

 private:
  template <Shape kShape>
  static uint64_t Word(Words w) {
    return kShape == kDoubleBytes ? w.second : w.first;
  }
  static unsigned __int128 Whole(Words w) { return static_cast<unsigned __int128>(w.second) << 64 | w.first; }
};

}  // namespace

bool Database::AddCountsInPlace(ThreadStruct &ts, unsigned char *entry, uint64_t hits, uint64_t pageViews,
                                double bytes, double bytesLimit) {
  if (!CountsLayout(*this).Add(entry, hits, pageViews, bytes, bytesLimit)) return false;
  ts.databaseChanged = true;
  return true;
}

// What AddQuickKeys reads of a run and of its table, held apart from the
// table it writes.  A total's largest value at its width is its mask, but
// for the bytes as a double.
struct Database::QuickRun {
  const uint32_t *records;
  uint32_t end;
  const QueuedCounts *counts;
  double bytesLimit;
  uint64_t *added;
  unsigned char *table;
  uint32_t slots;
  Remainder slotOf;
  size_t length;
  uint32_t threshold;
  unsigned fields;
  KeyField keyFields[kMaxQuickKeyFields];
  uint32_t keyMax[kMaxQuickKeyFields];
  TotalsWindow totals;
  // The totals read and written apart, where they do not fit the window
  // (the kApart shape: with visitors counted, the visitor-list number lies
  // between them).
  static constexpr unsigned kApart = 3;
  CountsLayout apart;
  // With visitors counted: the entry's visitor-list number field and the
  // largest number it holds; listsFull as AddQueuedRun gives it.
  bool visitors;
  unsigned listAt, listWidth;
  uint64_t listMax;
  bool *listsFull;
};

void Database::MakeQuickEntry(ThreadStruct &ts, unsigned char *slot, const uint32_t *items) {
  slot[0] = 1;
  for (unsigned f = 0; f < numItemFields; f++) WriteLE(slot + fieldOffsets[f], fieldWidths[f], items[f]);
  // Item fields come first, the totals right after them.
  const unsigned keyEnd = fieldOffsets[numItemFields - 1] + fieldWidths[numItemFields - 1];
  std::memset(slot + keyEnd, 0, entryLength - keyEnd);
  CountNewEntry(ts);
}

template <unsigned kFields, unsigned kShapeNumber>
uint32_t Database::AddQuickKeys(ThreadStruct &ts, const QuickRun &run, uint32_t i, uint32_t &waitingSlot) {
  constexpr bool kOneField = kFields == 1;
  constexpr auto kShape = static_cast<TotalsWindow::Shape>(kShapeNumber);
  constexpr bool kBytesDouble = kShape == TotalsWindow::kDoubleBytes;
  const uint32_t *const records = run.records;
  const uint32_t end = run.end;
  unsigned char *const table = run.table;
  const uint32_t slots = run.slots;
  const size_t length = run.length;
  const unsigned n = kFields ? kFields : run.fields;
  const size_t stride = 2 + n;  // a record's words (QueuedHits)
  const Remainder slotOf = run.slotOf;
  const TotalsWindow totals = run.totals;
  // A sum of bytes fits when it is at most the field's largest value and
  // below the run's limit: when it is below the double after the one, or
  // below the other.
  const double bytesMax = kBytesDouble ? DBL_MAX : static_cast<double>(totals.bytesMask);
  const double bytesBelow = std::min(std::nextafter(bytesMax, HUGE_VAL), run.bytesLimit);
  // A stored number fits its field: a key with a number too large for its
  // field meets no slot's.
  auto same = [&](const unsigned char *candidate, const uint32_t *v) {
    if (kOneField) return run.keyFields[0].Read(candidate) == v[0];
    for (unsigned f = 0; f < n; f++)
      if (run.keyFields[f].Read(candidate) != v[f]) return false;
    return true;
  };
  auto fits = [&](const uint32_t *v) {
    bool all = true;
    for (unsigned f = 0; f < n; f++) all &= v[f] <= run.keyMax[f];
    return all;
  };

  // The start slots of the next keys, fetched ahead: key j's is kept in
  // ahead[j % kAhead] from its prefetch until its turn.
  constexpr uint32_t kAhead = 8;
  uint32_t ahead[kAhead];
  // A key's start slot from its KeyHash: 2v for one number v.
  auto startSlot = [&](uint32_t j) {
    const uint32_t *numbers = records + j * stride + 2;
    uint32_t h = 2 * numbers[0];
    if (!kOneField) {
      h = 1;
      for (unsigned f = 0; f < n; f++) h = h * numbers[f] + numbers[f];
    }
    return slotOf.Of(53u * h);
  };
  for (uint32_t j = i; j < end && j < i + kAhead; j++) {
    ahead[j % kAhead] = startSlot(j);
    __builtin_prefetch(table + ahead[j % kAhead] * length, 1);
  }
  // The keys up to limit are added: end, or the key after the one that
  // took the table past its threshold.
  uint32_t limit = end;
  for (; i < limit; i++) {
    uint32_t slot = ahead[i % kAhead];
    if (i + kAhead < end) {
      const uint32_t later = startSlot(i + kAhead);
      ahead[i % kAhead] = later;
      __builtin_prefetch(table + later * length, 1);
    }
    const uint32_t *record = records + i * stride;
    const uint32_t k = record[0], countsIndex = record[1];
    const uint32_t *v = record + 2;
    // The table has fewer entries than slots: the probe meets a free slot
    // where it does not meet the key.
    unsigned char *entry;
    bool isNew = false;
    for (;;) {
      entry = table + slot * length;
      if (!entry[0]) {
        isNew = true;
        break;
      }
      if (same(entry, v)) break;
      slot = slot + 1 == slots ? 0 : slot + 1;
    }
    if (isNew) {
      if (!fits(v)) break;  // a number too wide: the general road
      MakeQuickEntry(ts, entry, v);
      // Every key's bit is clear until its entry is made (the flush clears
      // them all, taking a hit back clears its key's).
      run.added[k >> 6] |= uint64_t{1} << (k & 63);
      // A table past its threshold takes no more keys in place.
      if (numEntries > run.threshold) limit = i + 1;
    }

    // An entry without its visitor list yet gets the next number, where it
    // fits the list field as it is wide.
    const QueuedCounts &c = run.counts[countsIndex];
    uint64_t list = 0;
    if (run.visitors) {
      list = ReadLE(entry + run.listAt, run.listWidth);
      if (!list && nextVisitorList > run.listMax) {
        waitingSlot = slot;
        break;
      }
    }
    if constexpr (kShapeNumber == QuickRun::kApart) {
      if (!run.apart.Add(entry, c.hits, c.pageViews, c.bytes, run.bytesLimit)) {
        waitingSlot = slot;
        break;
      }
    } else {
      // The counts as CountsLayout::Add adds them: the same sums, refusals
      // and bytes written.  A total never exceeds its field's largest value,
      // so one comparison refuses a sum too wide and one that wraps.  A
      // count of 0 always fits and writes its total back as it was (a bytes
      // total is never -0, the one double that adding 0 changes).
      const uint64_t addHits = c.hits, addPageViews = c.pageViews;
      const TotalsWindow::Words window = totals.Load<kShape>(entry);
      const uint64_t hitsTotal = totals.Hits<kShape>(window);
      const uint64_t pageViewsTotal = totals.PageViews<kShape>(window);
      const uint64_t bytesRaw = totals.Bytes<kShape>(window);
      const double bytesSum =
          (kBytesDouble ? std::bit_cast<double>(bytesRaw) : static_cast<double>(bytesRaw)) + c.bytes;
      if (addHits > totals.hitsMask - hitsTotal || addPageViews > totals.pageViewsMask - pageViewsTotal ||
          !(bytesSum < bytesBelow)) {
        waitingSlot = slot;
        break;
      }
      const uint64_t bytesTotal = kBytesDouble    ? std::bit_cast<uint64_t>(bytesSum)
                                  : bytesSum <= 0 ? 0
                                                  : static_cast<uint64_t>(static_cast<uint32_t>(bytesSum));
      totals.Store<kShape>(
          entry, totals.With<kShape>(window, bytesTotal, pageViewsTotal + addPageViews, hitsTotal + addHits));
    }
    if (run.visitors) {
      // As AddHitVisitorID_E (and, for no visitor, AddHitVisitorList_E)
      // after the counts; the totals' window holds the list field, so it is
      // written after them.  The lists' memory, within their limit before
      // the first key, grows only where a list or an item is added.
      bool grown = false;
      if (!list) {
        list = nextVisitorList;
        while (list >= visitorLists->numLists) {
          visitorLists->ExpandArray_E(ts, static_cast<uint32_t>(list));
          if (ts.errorOccurred) return i;
        }
        WriteLE(entry + run.listAt, run.listWidth, list);
        nextVisitorList++;
        grown = true;
      }
      if (c.visitor &&
          !visitorLists->AddedLast(static_cast<uint32_t>(list), static_cast<int32_t>(c.visitor))) {
        visitorLists->AddListItem_E(ts, static_cast<uint32_t>(list), static_cast<int32_t>(c.visitor));
        if (ts.errorOccurred) return i;
        grown = true;
      }
      if (grown && visitorLists->MemoryUsage() > visitorLists->memoryLimit) {
        *run.listsFull = true;
        limit = i + 1;
      }
    }
  }
  return i;
}

unsigned char *Database::EntryOfPresentKey(const uint32_t *items) const {
  if (!entriesLoaded || numItemFields == 0 || numSlots == 0) return nullptr;
  uint32_t slot = (53u * KeyHash(items, numItemFields)) % numSlots;
  for (uint32_t probes = 0; probes < numSlots; probes++) {
    unsigned char *candidate = Slot(slot);
    if (!candidate[0]) return nullptr;
    bool same = true;
    for (unsigned f = 0; f < numItemFields && same; f++)
      same = ReadLE(candidate + fieldOffsets[f], fieldWidths[f]) == items[f];
    if (same) return candidate;
    slot = slot + 1 == numSlots ? 0 : slot + 1;
  }
  return nullptr;
}

uint32_t Database::AddQueuedRun(ThreadStruct &ts, const uint32_t *records, uint32_t i, uint32_t end,
                                const QueuedCounts *counts, double bytesLimit, uint64_t *added,
                                uint32_t &waitingSlot, bool &listsFull) {
  waitingSlot = kNoSlot;
  listsFull = false;
  // The totals are read as little-endian words (TotalsWindow).
  if constexpr (std::endian::native != std::endian::little) return i;
  // While the table holds no more entries than its threshold, and that is
  // below its slots, every probe meets a free slot or the key.
  if (i >= end || !headerLoaded || !entriesLoaded || expanding || numItemFields == 0 ||
      growThreshold >= numSlots || numEntries > growThreshold || numItemFields > kMaxQuickKeyFields)
    return i;
  for (unsigned f = 0; f < numEntryFields; f++)
    if (!WidthAllowed(f, numItemFields, fieldWidths[f])) return i;
  QuickRun run{};
  const bool apart = !TotalsWindow::Fits(fieldOffsets, bytesField, entryLength);
  run.records = records;
  run.end = end;
  run.counts = counts;
  run.bytesLimit = bytesLimit;
  run.added = added;
  run.table = entries;
  run.slots = numSlots;
  run.slotOf = Remainder(numSlots);
  run.length = entryLength;
  run.threshold = growThreshold;
  run.fields = numItemFields;
  for (unsigned f = 0; f < numItemFields; f++) {
    run.keyFields[f] = KeyField(fieldOffsets[f], fieldWidths[f]);
    run.keyMax[f] = static_cast<uint32_t>(itemFieldMax[f]);
  }
  if (apart)
    run.apart = CountsLayout(*this);
  else
    run.totals = TotalsWindow(fieldOffsets, fieldWidths, bytesField, pageViewsField, hitsField, entryLength);
  run.visitors = CountVisitors(ts);
  run.listAt = fieldOffsets[visitorListField];
  run.listWidth = fieldWidths[visitorListField];
  run.listMax = itemFieldMax[visitorListField];
  run.listsFull = &listsFull;
  // The lists are written out at their limit before the next key.
  if (run.visitors && visitorLists->MemoryUsage() > visitorLists->memoryLimit) return i;
  const bool bytesDouble = fieldWidths[bytesField] == 8;
  // The loop takes each total's largest value for its mask.
  if (!apart && (itemFieldMax[hitsField] != run.totals.hitsMask ||
                 itemFieldMax[pageViewsField] != run.totals.pageViewsMask ||
                 (!bytesDouble && bytesMax != static_cast<double>(run.totals.bytesMask))))
    return i;
  // The loop for the totals' shape and the keys' numbers: keys of one to
  // three (a field, or the date/time crossed with one or two) have their
  // own.
  const uint32_t start = i;
  auto quick = [&](auto shape) {
    constexpr unsigned kShapeNumber = decltype(shape)::value;
    if (numItemFields == 1) return AddQuickKeys<1, kShapeNumber>(ts, run, i, waitingSlot);
    if (numItemFields == 2) return AddQuickKeys<2, kShapeNumber>(ts, run, i, waitingSlot);
    if (numItemFields == 3) return AddQuickKeys<3, kShapeNumber>(ts, run, i, waitingSlot);
    return AddQuickKeys<0, kShapeNumber>(ts, run, i, waitingSlot);
  };
  switch (apart ? QuickRun::kApart : static_cast<unsigned>(run.totals.shape)) {
    case QuickRun::kApart:
      i = quick(std::integral_constant<unsigned, QuickRun::kApart>{});
      break;
    case TotalsWindow::kDoubleBytes:
      i = quick(std::integral_constant<unsigned, TotalsWindow::kDoubleBytes>{});
      break;
    case TotalsWindow::kOneWord:
      i = quick(std::integral_constant<unsigned, TotalsWindow::kOneWord>{});
      break;
    case TotalsWindow::kTwoWords:
      i = quick(std::integral_constant<unsigned, TotalsWindow::kTwoWords>{});
      break;
  }
  if (i > start) ts.databaseChanged = true;
  return i;
}

namespace {

// The entry's visitor-list number, giving it a new list when it has none.
uint32_t EntryVisitorList_E(ThreadStruct &ts, Database &db, unsigned char *&cursor) {
  uint64_t list = db.ReadIntField(cursor, db.visitorListField);
  if (list) return static_cast<uint32_t>(list);
  uint32_t fresh = db.nextVisitorList;
  while (fresh >= db.visitorLists->numLists) {
    db.visitorLists->ExpandArray_E(ts, fresh);
    CHECK_E(ts, 0);
  }
  if (fresh > db.itemFieldMax[db.visitorListField]) {
    uint32_t slot = static_cast<uint32_t>((cursor - db.entries) / db.entryLength);
    db.WidenAggregateField_E(ts, db.visitorListField, fresh);
    CHECK_E(ts, 0);
    cursor = db.Slot(slot);
  }
  db.WriteIntField(cursor, db.visitorListField, fresh);
  db.nextVisitorList++;
  return fresh;
}

}  // namespace

void Database::AddHitVisitorID_E(ThreadStruct &ts, unsigned char *&cursor, uint32_t visitor) {
  uint32_t list = EntryVisitorList_E(ts, *this, cursor);
  CHECK_E_VOID(ts);
  visitorLists->AddListItem_E(ts, list, static_cast<int32_t>(visitor));
  CHECK_E_VOID(ts);
}

uint64_t Database::AddHitVisitorList_E(ThreadStruct &ts, unsigned char *&cursor, const IntegerLists *other,
                                       uint32_t n) {
  uint32_t list = EntryVisitorList_E(ts, *this, cursor);
  CHECK_E(ts, 0);
  if (!other || n >= other->numLists) return 0;  // no such list: nothing to add
  return visitorLists->ConcatenateList_E(ts, list, other, n);
}

void Database::LoadAccessChunk_E(ThreadStruct &ts, uint32_t first, bool whole) {
  // The bound the chunk's entries are checked against comes first: finding
  // it may read a chunk of the root's segment, this one included.
  const GroupRootBound *found = GroupRootBound_E(ts);
  CHECK_E_VOID(ts);
  GroupRootBound bound;
  if (found) bound = *found;
  if (std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeDatabaseFiles)) {
    WriteTimeStampPrefix(ts, *out);
    *out << "Loading access chunk for db " << segmentNumber << ": " << first << "\n" << std::ends;
    out->flush();
  }
  uint32_t chunk = static_cast<uint32_t>(info && info->accessChunkSize > 0 ? info->accessChunkSize : 1024);
  // A small table is read whole at its first access: the look-ups of a
  // report table (one per row) then read the file once, not a chunk each.
  // A larger one is read whole once it has had as many chunks read: its
  // look-ups go all over it, and would read its chunks again and again.
  if (whole || static_cast<uint64_t>(numSlots) <= kWholeTableChunks * static_cast<uint64_t>(chunk) ||
      ++chunksRead > kWholeTableChunks) {
    first = 0;
    chunk = numSlots;
  }
  chunkEntryLength = entryLength;
  uint32_t n = first + chunk > numSlots ? numSlots - first : chunk;
  uint64_t position = 1ull + headerLength + static_cast<uint64_t>(first) * entryLength;
  if (headerVersion == dblayout::kSegmentOldVersion) position -= 2;
  size_t wanted = static_cast<size_t>(n) * entryLength;
  // The whole table is read from the file's mapping, not copied into the
  // heap, when its padding lies within the mapping's last page (which
  // reads as zeros past the end of the file).
  bool opened = true;
  if (first == 0 && n == numSlots && MapForReading(opened)) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t mapped = (readingMapLength + page - 1) / page * page;
    if (position + wanted <= readingMapLength && position + wanted + kChunkPadding <= mapped) {
      chunkBuffer.reset();
      chunkBufferSize = 0;
      chunkSlots = readingMap + position;
      chunkFirstSlot = first;
      chunkEndSlot = first + n;
      CheckEntryItems_E(ts, chunkSlots, first, n, found ? &bound : nullptr);
      return;
    }
  }
  if (chunkBufferSize != static_cast<size_t>(chunk) * entryLength) {
    chunkBufferSize = static_cast<size_t>(chunk) * entryLength;
    chunkBuffer.reset(new unsigned char[chunkBufferSize + kChunkPadding]);
    std::memset(chunkBuffer.get() + chunkBufferSize, 0, kChunkPadding);
  }
  chunkSlots = chunkBuffer.get();
  FILE *file = fopen(pathname.c_str(), "rb");
  if (!file) {
    RAISE_DB_READ_ERROR(ts, pathname);
    return;
  }
  openFile = file;
  if (fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) {
    fclose(file);
    openFile = nullptr;
    RAISE_DB_CORRUPT(ts, pathname,
                     "it cannot be read at byte " + DecimalText(position) + " (" + strerror(errno) + ")");
    return;
  }
  size_t got = fread(chunkBuffer.get(), 1, wanted, file);
  fclose(file);
  openFile = nullptr;
  if (got != wanted) {
    chunkFirstSlot = chunkEndSlot = -1;
    // The file ends inside its table: named with the bytes its header
    // promises and the bytes it has.
    RAISE_ERROR_PARAMS(ts, "{ERROR_DB_SEGMENT_TOO_SHORT}", LiveDatabasePath(ts, pathname),
                       DecimalText(position + wanted), DecimalText(position + got));
    return;
  }
  chunkFirstSlot = first;
  chunkEndSlot = first + n;
  CheckEntryItems_E(ts, chunkSlots, first, n, found ? &bound : nullptr);
}

const GroupRootBound *Database::GroupRootBound_E(ThreadStruct &ts) {
  if (!info || segmentNumber < 0 || groupNumber >= info->segments.size() ||
      groupNumber >= info->xrefGroups.size() || !info->xrefGroups[groupNumber])
    return nullptr;
  if (info->rootBounds.size() != info->segments.size()) info->rootBounds.assign(info->segments.size(), {});
  GroupRootBound &bound = info->rootBounds[groupNumber];
  if (bound.state == GroupRootBound::kKnown) return &bound;
  if (bound.state != GroupRootBound::kUnknown) return nullptr;
  const XrefGroup &group = *info->xrefGroups[groupNumber];
  if (group.numFields() != numItemFields) return nullptr;
  DBId key(numItemFields);
  for (unsigned i = 0; i < numItemFields; i++) {
    const size_t f = static_cast<size_t>(group.fields[i]);
    key.itemNumbers[i] = f < info->rootItems.size() && info->rootItems[f] ? info->rootItems[f] : 1;
  }
  const uint32_t j = GetDBNumFromID(ts, key);
  if (j >= info->segments[groupNumber].size() || !info->segments[groupNumber][j]) return nullptr;
  Database &rootSegment = *info->segments[groupNumber][j];
  // A database still being built has segments not yet written.
  if (!rootSegment.headerLoaded && !rootSegment.entriesLoaded &&
      !FileExists(ts, rootSegment.pathname.c_str()))
    return nullptr;
  bound.state = GroupRootBound::kFetching;
  // The look-up builds its key in the segment's scratch entry, which holds
  // the key this segment is being read for when it is the root's own.
  const std::vector<unsigned char> scratch = rootSegment.scratchEntry;
  HitTotals root = rootSegment.GetHits_E(ts, key);
  std::copy(scratch.begin(), scratch.end(), rootSegment.scratchEntry.begin());
  if (ts.errorOccurred) {
    info->rootBounds[groupNumber].state = GroupRootBound::kUnknown;
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return nullptr;
  }
  GroupRootBound &known = info->rootBounds[groupNumber];
  if (!root.hits && !root.pageViews && !root.visitors && !(root.bytes > 0)) {
    known.state = GroupRootBound::kNone;
    return nullptr;
  }
  known.state = GroupRootBound::kKnown;
  known.hits = root.hits;
  known.pageViews = root.pageViews;
  known.visitors = root.visitors;
  known.bytes = root.bytes;
  // The chunk of the root's segment was read before the bound was known.
  if (&rootSegment != this && !rootSegment.entriesLoaded && rootSegment.chunkFirstSlot >= 0) {
    const GroupRootBound copy = known;
    rootSegment.CheckEntryItems_E(
        ts, rootSegment.chunkSlots, static_cast<uint32_t>(rootSegment.chunkFirstSlot),
        static_cast<uint32_t>(rootSegment.chunkEndSlot - rootSegment.chunkFirstSlot), &copy);
    CHECK_E(ts, nullptr);
  }
  return &info->rootBounds[groupNumber];
}

// Where an entry's totals lie: offset and width of its hits, page views,
// visitors and bytes, taken out of the table's vectors before a loop over
// its entries (the entries' bytes may alias anything the loop reads), with
// the mask of each width.
struct TotalsPlaces {
  unsigned offsets[4], widths[4];
  uint64_t masks[4];
};

namespace {

// The bits ReadLE keeps of a field of width (8 for any other width).
inline uint64_t WidthMask(unsigned width) {
  switch (width) {
    case 0:
      return 0;
    case 1:
      return 0xff;
    case 2:
      return 0xffff;
    case 4:
      return 0xffffffff;
    default:
      return ~uint64_t{0};
  }
}

// A field as ReadLE reads it; kPadded: with one 8-byte load and its mask,
// where 8 bytes can be read from p (a chunk buffer and its padding).
template <bool kPadded>
inline uint64_t ReadPlace(const unsigned char *p, unsigned width, uint64_t mask) {
  if constexpr (kPadded)
    return (static_cast<uint64_t>(dblayout::GetU32(p)) | static_cast<uint64_t>(dblayout::GetU32(p + 4))
                                                             << 32) &
           mask;
  else
    return ReadLE(p, width);
}

template <bool kPadded>
inline bool TotalsHold(const unsigned char *entry, const TotalsPlaces &at, const GroupRootBound *bound) {
  if (entry[0] != 1) return false;
  const uint64_t hits = ReadPlace<kPadded>(entry + at.offsets[0], at.widths[0], at.masks[0]);
  const uint64_t pageViews = ReadPlace<kPadded>(entry + at.offsets[1], at.widths[1], at.masks[1]);
  const uint64_t visitors = ReadPlace<kPadded>(entry + at.offsets[2], at.widths[2], at.masks[2]);
  const uint64_t bytesBits = ReadPlace<kPadded>(entry + at.offsets[3], at.widths[3], at.masks[3]);
  double bytes = static_cast<double>(bytesBits);
  if (at.widths[3] == 8) std::memcpy(&bytes, &bytesBits, 8);  // as ReadBytes reads it
  if (hits && (pageViews > hits || visitors > hits)) return false;
  if (!(bytes >= 0) || bytes == HUGE_VAL) return false;
  if (bound && (hits > bound->hits || pageViews > bound->pageViews || visitors > bound->visitors ||
                bytes > bound->bytes))
    return false;
  return true;
}

}  // namespace

TotalsPlaces Database::TotalsPlacesOf() const {
  TotalsPlaces at;
  const unsigned fields[4] = {hitsField, pageViewsField, visitorsField, bytesField};
  for (int k = 0; k < 4; k++) {
    at.offsets[k] = fieldOffsets[fields[k]];
    at.widths[k] = fieldWidths[fields[k]];
    at.masks[k] = WidthMask(at.widths[k]);
  }
  return at;
}

bool Database::EntryTotalsHold(const unsigned char *entry, const GroupRootBound *bound) const {
  return TotalsHold<false>(entry, TotalsPlacesOf(), bound);
}

sstring Database::EntryFault(const unsigned char *entry, const GroupRootBound *bound) const {
  if (entry[0] != 1) return "has the flag " + DecimalText(entry[0]) + " where a used slot has 1";
  const uint64_t hits = ReadIntField(entry, hitsField);
  const uint64_t pageViews = ReadIntField(entry, pageViewsField);
  const uint64_t visitors = ReadIntField(entry, visitorsField);
  const double bytes = ReadBytesField(entry);
  if (hits && pageViews > hits)
    return "counts " + DecimalText(pageViews) + " page views in " + DecimalText(hits) + " hits";
  if (hits && visitors > hits)
    return "counts " + DecimalText(visitors) + " visitors in " + DecimalText(hits) + " hits";
  if (!(bytes >= 0) || bytes == HUGE_VAL) return sstring("holds bytes that are no number of bytes");
  if (bound) {
    const struct {
      const char *name;
      double value, whole;
    } totals[] = {{"hits", static_cast<double>(hits), static_cast<double>(bound->hits)},
                  {"page views", static_cast<double>(pageViews), static_cast<double>(bound->pageViews)},
                  {"visitors", static_cast<double>(visitors), static_cast<double>(bound->visitors)},
                  {"bytes", bytes, bound->bytes}};
    for (const auto &total : totals)
      if (total.value > total.whole)
        return "counts " + DecimalText(static_cast<uint64_t>(total.value)) + " " + total.name +
               ", more than the " + DecimalText(static_cast<uint64_t>(total.whole)) +
               " of its cross-reference group's whole data";
  }
  return sstring("holds totals no hits can make");
}

void Database::CheckEntryItems_E(ThreadStruct &ts, const unsigned char *slots, uint32_t first, uint32_t count,
                                 const GroupRootBound *bound) {
  std::vector<uint32_t> items;
  std::vector<long> fields;
  if (info && groupNumber < info->xrefGroups.size() && info->xrefGroups[groupNumber] &&
      info->xrefGroups[groupNumber]->numFields() >= numItemFields) {
    const XrefGroup &group = *info->xrefGroups[groupNumber];
    for (unsigned i = 0; i < numItemFields; i++) {
      fields.push_back(group.fields[i]);
      items.push_back(static_cast<uint32_t>(NumItems(ts, group.fields[i])));
    }
  }
  // Where the item fields and the totals lie, out of the vectors for the
  // loop; each is read with one load (the slots are a chunk buffer, with
  // its padding after them).
  std::vector<std::pair<unsigned, uint64_t>> places;
  for (size_t i = 0; i < items.size(); i++) places.push_back({fieldOffsets[i], WidthMask(fieldWidths[i])});
  const TotalsPlaces totalsAt = TotalsPlacesOf();
  const size_t length = entryLength;
  // A key lies in the segment its numbers hash to.
  const uint32_t segments =
      info && segmentNumber >= 0 && info->numSegments > 1 && items.size() == numItemFields
          ? static_cast<uint32_t>(info->numSegments)
          : 0;
  auto damaged = [&](const sstring &what) {
    chunkFirstSlot = chunkEndSlot = -1;
    RAISE_DB_CORRUPT(ts, pathname, what);
  };
  // The whole table is also held to how look-ups find its keys.  The pass
  // that reads the keys takes each one's start slot and a fingerprint of
  // its numbers (odd; 0 for a free slot): keys are compared only where
  // their prints agree.
  const bool whole = first == 0 && count == numSlots;
  const bool startsFromItems = items.size() == numItemFields;
  const Remainder segmentOf(segments ? segments : 1), slotOf(numSlots ? numSlots : 1);
  std::vector<uint32_t> starts(whole ? count : 0);
  std::vector<uint64_t> prints(whole ? count : 0);
  // The visitor-list numbers of the entries that count visitors.
  std::vector<uint32_t> lists;
  uint32_t largestList = 0;
  const unsigned listAt = fieldOffsets[visitorListField];
  const uint64_t listMask = WidthMask(fieldWidths[visitorListField]);
  uint32_t used = 0;
  for (uint32_t s = 0; s < count; s++) {
    const unsigned char *entry = slots + static_cast<size_t>(s) * length;
    if (!entry[0]) continue;
    used++;
    uint32_t hash = 0, start = 1;
    uint64_t print = 0;
    for (size_t i = 0; i < places.size(); i++) {
      const uint64_t item = ReadPlace<true>(entry + places[i].first, 0, places[i].second);
      hash = hash * 32 + static_cast<uint32_t>(item);
      start = start * static_cast<uint32_t>(item) + static_cast<uint32_t>(item);  // as StartSlot
      print = (print ^ item) * 0x9e3779b97f4a7c15ull;
      if (item >= 1 && item <= items[i]) continue;
      return damaged("an entry names item " + DecimalText(item) + " of the database field " +
                     DecimalText(static_cast<uint64_t>(fields[i])) + ", which holds " +
                     DecimalText(static_cast<uint64_t>(items[i])) + " items");
    }
    if (segments && segmentOf.Of(hash) != static_cast<uint32_t>(segmentNumber))
      return damaged("the key in slot " + DecimalText(first + s) + " belongs to segment " +
                     DecimalText(segmentOf.Of(hash)));
    if (!TotalsHold<true>(entry, totalsAt, bound))
      return damaged("the entry in slot " + DecimalText(first + s) + " " + EntryFault(entry, bound));
    if (!whole) continue;
    if (startsFromItems) {
      starts[s] = slotOf.Of(53u * start);
    } else {
      starts[s] = StartSlot(entry);
      for (unsigned i = 0; i < numItemFields; i++)
        print = (print ^ ReadLE(entry + fieldOffsets[i], fieldWidths[i])) * 0x9e3779b97f4a7c15ull;
    }
    prints[s] = print | 1;
    if (ReadPlace<true>(entry + totalsAt.offsets[2], 0, totalsAt.masks[2])) {
      const uint32_t list = static_cast<uint32_t>(ReadPlace<true>(entry + listAt, 0, listMask));
      lists.push_back(list);
      largestList = std::max(largestList, list);
    }
  }
  if (!whole) return;
  if (used != numEntries)
    return damaged(DecimalText(used) + " used slots where the header counts " + DecimalText(numEntries));
  // Each key is the first of its kind on the way from its start slot, with
  // no free slot before it (else a look-up finds another entry, or none).
  // The slots that are not are found without walking (the start slots of
  // a table cluster, and its walks can be long): a slot's distance from
  // its start slot is at most the run of used slots just before it, and of
  // the entries of one key (one start slot) all but the nearest to it are
  // lost.  The first lost slot is named.
  auto distance = [&](uint32_t s) { return s >= starts[s] ? s - starts[s] : s + count - starts[s]; };
  uint32_t lost = count;
  uint32_t freeSlot = 0;
  while (freeSlot < count && prints[freeSlot]) freeSlot++;
  if (freeSlot < count) {
    uint32_t run = 0;
    for (uint32_t k = 0, s = freeSlot; k < count; k++, s = s + 1 == count ? 0 : s + 1) {
      if (!prints[s]) {
        run = 0;
        continue;
      }
      if (distance(s) > run) lost = std::min(lost, s);
      run++;
    }
  }
  // The used slots by their keys' prints: an open-addressing set of slot
  // numbers (+ 1) twice their count or more, placed by the prints' top
  // bits.
  unsigned bits = 4;
  while ((uint64_t{1} << bits) < 2ull * used) bits++;
  std::vector<uint32_t> byPrint(size_t{1} << bits, 0);
  const size_t mask = byPrint.size() - 1;
  for (uint32_t s = 0; s < count; s++) {
    const uint64_t print = prints[s];
    if (!print) continue;
    const unsigned char *entry = slots + static_cast<size_t>(s) * length;
    size_t at = static_cast<size_t>(print >> (64 - bits));
    for (; byPrint[at]; at = (at + 1) & mask) {
      const uint32_t other = byPrint[at] - 1;
      if (prints[other] != print || !KeyMatches(slots + static_cast<size_t>(other) * length, entry)) continue;
      // Two entries of one key: the farther from the start slot is lost.
      if (distance(s) > distance(other)) {
        lost = std::min(lost, s);
      } else {
        lost = std::min(lost, other);
        byPrint[at] = s + 1;
      }
      break;
    }
    if (!byPrint[at]) byPrint[at] = s + 1;
  }
  if (lost < count) return damaged("the key in slot " + DecimalText(lost) + " is not found from its start slot");
  // No two entries share a visitor list (the smallest shared one is named).
  uint32_t shared = 0;
  if (largestList / 64 <= lists.size() + 64) {
    std::vector<uint64_t> seen(largestList / 64 + 1, 0);
    for (const uint32_t list : lists) {
      uint64_t &word = seen[list / 64];
      const uint64_t bit = uint64_t{1} << (list % 64);
      if ((word & bit) && list && (!shared || list < shared)) shared = list;
      word |= bit;
    }
  } else {
    std::sort(lists.begin(), lists.end());
    for (size_t k = 1; k < lists.size() && !shared; k++)
      if (lists[k] == lists[k - 1] && lists[k]) shared = lists[k];
  }
  if (shared) return damaged("two of its entries name the visitor list " + DecimalText(shared));
}

void Database::ClearEntries() {
  for (uint32_t s = 0; s < numSlots; s++) Slot(s)[0] = 0;
  numEntries = 0;
}

// --- Files

void Database::CreateEmptyDB_E(ThreadStruct &ts) {
  std::vector<unsigned char> widths(numEntryFields, 0);
  for (unsigned i = 0; i < numItemFields; i++) widths[i] = 1;
  SetLayout(widths.data());
  ReplaceTable(ts, NewTable(static_cast<size_t>(entryLength) * dblayout::kInitialSlots),
               dblayout::kInitialSlots, entryLength);
  numEntries = 0;
  growThreshold = GrowThreshold(ts, numSlots);
  entriesLoaded = true;
  headerLoaded = true;
  headerCurrent = false;
  onDisk = false;
  chunkFirstSlot = chunkEndSlot = -1;
}

std::vector<unsigned char> Database::HeaderBytes(uint32_t entriesInHeader,
                                                 unsigned char visitorListsMark) const {
  std::vector<unsigned char> bytes(1 + headerLength, 0);
  bytes[0] = static_cast<unsigned char>(headerLength);
  unsigned char *h = &bytes[1];
  h[dblayout::kHeaderVersionOffset] = dblayout::kSegmentVersion;
  h[dblayout::kHeaderFieldCountOffset] = static_cast<unsigned char>(numItemFields);
  h[dblayout::kHeaderVisitorListsOffset] = visitorListsMark;
  dblayout::PutU32(h + dblayout::kHeaderNumEntriesOffset, entriesInHeader);
  dblayout::PutU32(h + dblayout::kHeaderNumSlotsOffset, numSlots);
  for (unsigned i = 0; i < numEntryFields; i++) h[dblayout::kHeaderWidthsOffset + i] = fieldWidths[i];
  return bytes;
}

void Database::ReadDatabaseHeader_E(ThreadStruct &ts, FILE *file, bool &atEnd, const sstring &path) {
  atEnd = false;
  int first = fgetc(file);
  if (first == EOF) {
    atEnd = true;
    return;
  }
  unsigned length = static_cast<unsigned>(first);
  sstring profile = ts.config ? ts.config->config_name : sstring();
  if (length > numEntryFields + dblayout::kHeaderFixedBytes || length < dblayout::kHeaderWidthsOffset) {
    RAISE_DB_CORRUPT(ts, path,
                     "the header length " + DecimalText(length) + " does not fit a group of " +
                         DecimalText(numItemFields) + " fields");
    return;
  }
  std::vector<unsigned char> h(numEntryFields + dblayout::kHeaderFixedBytes, 0);
  size_t got = fread(h.data(), 1, length, file);
  if (got != length) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DB_SEGMENT_TOO_SHORT}", LiveDatabasePath(ts, path), DecimalText(length),
                       DecimalText(got));
    return;
  }
  unsigned char version = h[dblayout::kHeaderVersionOffset];
  if (version != dblayout::kSegmentVersion && version != dblayout::kSegmentOldVersion) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_VERSION}", LiveDatabasePath(ts, path), "6", DecimalText(version));
    return;
  }
  if (version == dblayout::kSegmentVersion && length != numEntryFields + dblayout::kHeaderFixedBytes) {
    RAISE_DB_CORRUPT(ts, path,
                     "the header length " + DecimalText(length) + " is not " +
                         DecimalText(numEntryFields + dblayout::kHeaderFixedBytes));
    return;
  }
  if (h[dblayout::kHeaderFieldCountOffset] != numItemFields) {
    RAISE_DB_CORRUPT(ts, path,
                     "it holds " + DecimalText(h[dblayout::kHeaderFieldCountOffset]) +
                         " fields per key where the group has " + DecimalText(numItemFields));
    return;
  }
  std::vector<unsigned char> widths(numEntryFields);
  for (unsigned i = 0; i < numEntryFields; i++) {
    widths[i] = h[dblayout::kHeaderWidthsOffset + i];
    if (version == dblayout::kSegmentOldVersion && i >= visitorsField) widths[i] = 0;
    if (!WidthAllowed(i, numItemFields, widths[i]) || (i == visitorListField && widths[i] == 8)) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_HEADER_CORRUPT}", LiveDatabasePath(ts, path));
      return;
    }
  }
  uint32_t slots = dblayout::GetU32(&h[dblayout::kHeaderNumSlotsOffset]);
  uint32_t used = dblayout::GetU32(&h[dblayout::kHeaderNumEntriesOffset]);
  SetLayout(widths.data());
  if (slots == 0 || static_cast<uint64_t>(slots) * entryLength > 0xffffffffull) {
    RAISE_DB_CORRUPT(ts, path, "its table of " + DecimalText(slots) + " slots cannot be held");
    return;
  }
  headerVersion = version;
  visitorListsMark = h[dblayout::kHeaderVisitorListsOffset];
  numSlots = slots;
  numEntries = used;
  growThreshold = GrowThreshold(ts, slots);
  headerLoaded = true;
  headerCurrent = true;
}

void Database::LoadHeaderFromDisk_E(ThreadStruct &ts, FILE *file) {
  if (memoryOnly || !file) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (headerLoaded && headerCurrent) return;
  if (OutputStreamWithVerbose(ts, OutputTypeDatabaseFiles))
    DatabaseTrace(ts, "{MSG_READING_DATABASE_HEADER}", pathname);
  // A table held in memory keeps its own layout; the header is read into it
  // only while no entries are loaded.
  if (entriesLoaded) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (fseeko(file, 0, SEEK_SET) != 0) {
    RAISE_DB_READ_ERROR(ts, pathname);
    return;
  }
  uint32_t oldSlots = numSlots;
  unsigned oldLength = entryLength;
  bool atEnd = false;
  ReadDatabaseHeader_E(ts, file, atEnd, pathname);
  CHECK_E_VOID(ts);
  if (atEnd) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DB_SEGMENT_TOO_SHORT}", LiveDatabasePath(ts, pathname), "1", "0");
    return;
  }
  if (numEntries > numSlots) {
    RAISE_DB_CORRUPT(ts, pathname,
                     DecimalText(numEntries) + " entries exceed the " + DecimalText(numSlots) + " slots");
    return;
  }
  // The table itself is not loaded: drop the construction-time table.
  if (entries) {
    CountTableMemory(ts, -static_cast<double>(oldLength) * oldSlots);
    delete[] entries;
    entries = nullptr;
  }
  chunkFirstSlot = chunkEndSlot = -1;
  DropReadingLists();
}

void Database::LoadEntriesFromDisk_E(ThreadStruct &ts, FILE *file) {
  if (memoryOnly || !file || !headerLoaded) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (OutputStreamWithVerbose(ts, OutputTypeDatabaseFiles))
    DatabaseTrace(ts, "{MSG_READING_DATABASE}", pathname);
  uint64_t position = headerVersion == dblayout::kSegmentOldVersion
                          ? numEntryFields + dblayout::kHeaderFixedBytes - 1
                          : 1ull + headerLength;
  if (fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) {
    RAISE_DB_READ_ERROR(ts, pathname);
    return;
  }
  size_t bytes = static_cast<size_t>(numSlots) * entryLength;
  uint64_t left = BytesLeftInFile(file);
  if (left < bytes) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DB_SEGMENT_TOO_SHORT}", LiveDatabasePath(ts, pathname), DecimalText(bytes),
                       DecimalText(left));
    return;
  }
  unsigned char *table = NewTable(bytes);
  size_t got = fread(table, 1, bytes, file);
  if (got != bytes) {
    delete[] table;
    RAISE_ERROR_PARAMS(ts, "{ERROR_DB_SEGMENT_TOO_SHORT}", LiveDatabasePath(ts, pathname), DecimalText(bytes),
                       DecimalText(got));
    return;
  }
  uint32_t used = 0;
  for (uint32_t s = 0; s < numSlots; s++) {
    const unsigned char *entry = table + static_cast<size_t>(s) * entryLength;
    if (!entry[0]) continue;
    used++;
    // One compare an entry on this road (updates and merges read segments
    // whole); reports and the checker hold the totals to their bounds.
    if (entry[0] != 1) {
      sstring fault = "the entry in slot " + DecimalText(s) + " " + EntryFault(entry, nullptr);
      delete[] table;
      RAISE_DB_CORRUPT(ts, pathname, fault);
      return;
    }
  }
  if (used != numEntries) {
    delete[] table;
    RAISE_DB_CORRUPT(ts, pathname,
                     DecimalText(used) + " used slots where the header counts " + DecimalText(numEntries));
    return;
  }
  if (entries) CountTableMemory(ts, -static_cast<double>(entryLength) * numSlots);
  delete[] entries;
  entries = table;
  CountTableMemory(ts, static_cast<double>(bytes));
  if (info) info->NoteSegmentBytes(bytes);
  entriesLoaded = true;
}

bool Database::LoadFromDisk_E(ThreadStruct &ts, bool missingIsEmpty) {
  FILE *file = fopen(pathname.c_str(), "rb");
  if (!file) {
    if (!(missingIsEmpty && errno == ENOENT)) RAISE_DB_READ_ERROR(ts, pathname);
    return false;
  }
  openFile = file;
  headerLoaded = false;
  headerCurrent = false;
  LoadHeaderFromDisk_E(ts, file);
  if (!ts.errorOccurred) LoadEntriesFromDisk_E(ts, file);
  if (!ts.errorOccurred)
    visitorLists->ReadFromFile_E(ts, file, pathname, ListsBound{VisitorItems(ts), "visitor"});
  fclose(file);
  openFile = nullptr;
  return true;
}

void Database::ReleaseEntries(ThreadStruct &ts) {
  if (entries) CountTableMemory(ts, -static_cast<double>(entryLength) * numSlots);
  delete[] entries;
  entries = nullptr;
  entriesLoaded = false;
  chunkFirstSlot = chunkEndSlot = -1;
  DropReadingLists();
  delete visitorLists;
  visitorLists = new IntegerLists(ts, false);
}

void Database::Purge_E(ThreadStruct &ts, bool writeHeader, bool writeEntries) {
  if (memoryOnly || !entriesLoaded) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (OutputStreamWithVerbose(ts, OutputTypeDatabaseFiles))
    DatabaseTrace(ts, "{MSG_PURGING_DATABASE_SEGMENT}", DecimalText(static_cast<uint64_t>(segmentNumber)));
  // The segment is written whole under a temporary name and renamed over
  // the old file, so an interrupted write leaves the old segment; in a copy
  // that an interrupted run drops, over the file it wrote before.
  SafeFileWriter writer;
  FILE *file = writer.OpenOverCopy_E(ts, pathname, DatabaseFilePermissions(ts));
  CHECK_E_VOID(ts);
  if (writeHeader) {
    if (OutputStreamWithVerbose(ts, OutputTypeDatabaseFiles))
      DatabaseTrace(ts, "{MSG_WRITING_DATABASE_HEADER}", pathname);
    std::vector<unsigned char> header = HeaderBytes(numEntries, 0);
    WriteExactly_E(ts, file, header.data(), header.size(), pathname);
    CHECK_E_VOID(ts);
  }
  if (writeEntries) {
    if (OutputStreamWithVerbose(ts, OutputTypeDatabaseFiles))
      DatabaseTrace(ts, "{MSG_WRITING_DATABASE}", pathname);
    size_t bytes = static_cast<size_t>(numSlots) * entryLength;
    // Bytes after the flag of a free slot carry no meaning; they are written
    // as 0.
    for (uint32_t s = 0; s < numSlots; s++) {
      unsigned char *slot = Slot(s);
      if (!slot[0]) std::memset(slot, 0, entryLength);
    }
    WriteExactly_E(ts, file, entries, bytes, pathname);
    CHECK_E_VOID(ts);
    if (info) info->NoteSegmentBytes(bytes);
  }
  visitorLists->WriteToFile_E(ts, file, pathname);
  CHECK_E_VOID(ts);
  writer.Commit_E(ts);
  CHECK_E_VOID(ts);
  headerCurrent = true;
  onDisk = true;
  // The roots may have grown: every group's bound is found again.
  // Cleared only once a reader filled it: the consolidation's threads
  // write segments side by side.
  if (info && !info->rootBounds.empty()) info->rootBounds.clear();
  ReleaseEntries(ts);
}

void Database::DumpBufferToDisk_E(ThreadStruct &ts, bool) {
  if (!isBuffer || !entriesLoaded || ts.provisionalItems) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  bool withLists = CountVisitors(ts);
  // The whole chunk is built first and appended in one write; a failed
  // write is cut off again and the buffer keeps its entries.
  std::vector<unsigned char> chunk = HeaderBytes(
      numEntries, withLists ? dblayout::kChunkHasVisitorLists : dblayout::kChunkWithoutVisitorLists);
  if (info && !info->keptChunksWritten) {
    // The chunk built in memory, which its segment may keep instead of a
    // file.
    char *text = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&text, &size);
    bool built = memory && WriteAllChunkBytes(ts, memory, chunk, withLists);
    if (memory) fclose(memory);
    std::string bytes;
    if (built) bytes.assign(text, size);
    free(text);
    CHECK_E_VOID(ts);
    chunk = HeaderBytes(numEntries,
                        withLists ? dblayout::kChunkHasVisitorLists : dblayout::kChunkWithoutVisitorLists);
    if (built && KeepChunkInMemory_E(ts, *this, bytes)) {
      ts.consolidationBytes = ts.consolidationBytes + static_cast<double>(bytes.size());
      EmptyAfterChunk_E(ts, withLists);
      return;
    }
    CHECK_E_VOID(ts);
  }
  FILE *file = nullptr;
  struct stat before;
  off_t sizeBefore = stat(pathname.c_str(), &before) == 0 ? before.st_size : 0;
  file = fopen(pathname.c_str(), "ab");
  if (!file) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", pathname);
    return;
  }
  fchmod(fileno(file), static_cast<mode_t>(DatabaseFilePermissions(ts)));
  openFile = file;
  auto abandon = [&]() {
    fflush(file);
    if (ftruncate(fileno(file), sizeBefore) != 0) {
      // The partial chunk stays; consolidation refuses it with a clear error.
    }
    fclose(file);
    openFile = nullptr;
  };
  bool ok = WriteAllChunkBytes(ts, file, chunk, withLists);
  if (!ok) {
    abandon();
    return;
  }
  if (fflush(file) != 0 || ferror(file)) {
    abandon();
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_SHORT}", pathname, DecimalText(chunk.size()),
                       sstring(strerror(errno)));
    return;
  }
  fclose(file);
  openFile = nullptr;
  // Written: now the buffer is emptied.
  EmptyBuffer(ts, withLists);
  sstring finalName = pathname;
  if (ts.config && ts.config->multithread_log_reading && info) {
    uint32_t n;
    {
      MutexLockHolder hold(ts, info->chunkCounterLock);
      n = ++info->completedChunkCounter;
    }
    finalName = pathname + "_cmplt_" + DecimalText(n);
    if (rename(pathname.c_str(), finalName.c_str()) != 0) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", finalName);
      return;
    }
  }
  struct stat after;
  off_t sizeAfter = stat(finalName.c_str(), &after) == 0 ? after.st_size : sizeBefore;
  ts.consolidationBytes = ts.consolidationBytes + static_cast<double>(sizeAfter - sizeBefore);
  RebalanceBuffer_E(*this, ts);
  CHECK_E_VOID(ts);
}

void Database::EmptyBuffer(ThreadStruct &ts, bool withLists) {
  if (withLists) {
    uint32_t added = visitorLists->itemsAdded;
    delete visitorLists;
    visitorLists = new IntegerLists(ts, true);
    visitorLists->itemsAdded = added;
    nextVisitorList = 1;
  }
  ClearEntries();
  headerCurrent = false;
}

void Database::EmptyAfterChunk_E(ThreadStruct &ts, bool withLists) {
  EmptyBuffer(ts, withLists);
  RebalanceBuffer_E(*this, ts);
}

bool Database::WriteAllChunkBytes(ThreadStruct &ts, FILE *file, std::vector<unsigned char> &chunk,
                                  bool withLists) {
  WriteExactly_E(ts, file, chunk.data(), chunk.size(), pathname);
  if (ts.errorOccurred) return false;
  if (withLists) {
    visitorLists->WriteToFile_E(ts, file, pathname);
    if (ts.errorOccurred) return false;
  }
  chunk.clear();
  chunk.reserve(static_cast<size_t>(numEntries + 1) * entryLength);
  for (uint32_t s = numSlots; s-- > 0;) {
    const unsigned char *slot = Slot(s);
    if (slot[0]) chunk.insert(chunk.end(), slot, slot + entryLength);
  }
  chunk.insert(chunk.end(), entryLength, 0);
  WriteExactly_E(ts, file, chunk.data(), chunk.size(), pathname);
  return !ts.errorOccurred;
}

void RebalanceBuffer_E(Database &db, ThreadStruct &ts) {
  if (ts.entrySearchCount < 1000) return;
  if (!db.isBuffer || db.numEntries != 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  double share = ts.bufferMemoryLimit / static_cast<double>(ts.entrySearchCount) * db.insertCount;
  uint32_t bytes = share >= 4294967295.0 ? 0xffffffffu : share <= 0 ? 0 : static_cast<uint32_t>(share);
  uint32_t target = bytes / db.entryLength;
  if (target < 100) target = 100;
  if (2ull * target < db.numSlots || 2ull * db.numSlots < target) {
    db.ExpandTable_E(ts, 0, target);
    CHECK_E_VOID(ts);
  }
  double maximum = ts.config ? ts.config->maximum_visitor_memory_usage : 0;
  double limit = ts.listItemCount ? static_cast<double>(db.visitorLists->itemsAdded) * maximum /
                                        static_cast<double>(ts.listItemCount)
                                  : 4294967295.0;
  uint32_t memoryLimit = limit >= 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(limit);
  db.visitorLists->memoryLimit = memoryLimit < 10240 ? 10240 : memoryLimit;
}

double GetDatabaseWriteBufferSize(ThreadStruct &ts) {
  double total = ts.bufferMemoryUsed;
  if (ts.globals && ts.globals->threadStructs) {
    MutexLockHolder hold(ts, ts.globals->threadStructsLock);
    for (ThreadStruct *other : *ts.globals->threadStructs)
      if (other && other != &ts) total += other->bufferMemoryUsed;
  }
  return total;
}

void Database::DumpStructure(std::ostream &out) const {
  out << "Database " << segmentNumber << " structure (offsets (bytes)): ";
  for (unsigned i = 0; i < numEntryFields; i++)
    out << fieldOffsets[i] << " (" << static_cast<unsigned>(fieldWidths[i]) << ") ";
  out << "\n  new total bytes: " << entryLength << "\n  new field maxes: ";
  for (unsigned i = 0; i < numEntryFields; i++) out << FieldMax(i) << " ";
  out << "\n  num_entries: " << numEntries << "; num_slots: " << numSlots << "\n";
}

void Database::DumpEntries(std::ostream &out) const {
  out << "Dumping database " << segmentNumber << "\n";
  if (!entries) return;
  for (uint32_t s = 0; s < numSlots; s++) {
    const unsigned char *e = Slot(s);
    if (!e[0]) continue;
    out << "  slot " << s;
    for (unsigned i = 0; i < numItemFields; i++) out << " " << ReadIntField(e, i);
    out << "; " << ReadIntField(e, hitsField) << ", " << ReadIntField(e, pageViewsField) << ", "
        << ReadBytesField(e) << ", " << ReadIntField(e, visitorsField) << "\n";
  }
}
