#include "dbmaint/expire_database.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "control/counted_text.h"
#include "control/run.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/database.h"
#include "database/database_files.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "database/integer_lists.h"
#include "database/itemnums.h"
#include "database/superitems.h"
#include "database/write_database.h"
#include "database/xref_group.h"
#include "dbmaint/maintenance_copy.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/page_descriptor.h"

namespace {

const char *const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The deepest hierarchy the pruning walks; a damaged hierarchy could loop.
constexpr long kMaxHierarchyDepth = 1000;
// The largest number of days a cut-off may name (some 2700 years).
constexpr long kMaxDays = 999999;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// 1 to 12 for a month abbreviation in any case, 0 otherwise.
int MonthOfName(const char *p) {
  for (int m = 0; m < 12; m++) {
    bool same = true;
    for (int i = 0; i < 3 && same; i++) {
      char a = p[i], b = kMonthNames[m][i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      same = a == b;
    }
    if (same) return m + 1;
  }
  return 0;
}

int DaysInMonth(long year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

long Number(const char *p, int digits) {
  long value = 0;
  for (int i = 0; i < digits; i++) value = value * 10 + (p[i] - '0');
  return value;
}

int64_t Seconds(long year, int month, long day, long hour, long minute, long second) {
  tm broken{};
  broken.tm_year = static_cast<int>(year - 1900);
  broken.tm_mon = month - 1;
  broken.tm_mday = static_cast<int>(day);
  broken.tm_hour = static_cast<int>(hour);
  broken.tm_min = static_cast<int>(minute);
  broken.tm_sec = static_cast<int>(second);
  return TMToTimeT(&broken);
}

// "10/Mar/2024" or "1/Mar/2024", optionally with " 13:05:00" (or
// " 9:05:00"); false when the text is not such a date.
bool ParseDateText(const std::string &text, int64_t &seconds) {
  const char *p = text.c_str();
  int dayDigits = IsDigit(p[0]) ? (IsDigit(p[1]) ? 2 : 1) : 0;
  if (!dayDigits || p[dayDigits] != '/') return false;
  long day = Number(p, dayDigits);
  p += dayDigits + 1;
  int month = MonthOfName(p);
  if (!month || p[3] != '/') return false;
  p += 4;
  for (int i = 0; i < 4; i++)
    if (!IsDigit(p[i])) return false;
  long year = Number(p, 4);
  p += 4;
  long hour = 0, minute = 0, second = 0;
  if (*p == ' ') {
    p++;
    int hourDigits = IsDigit(p[0]) ? (IsDigit(p[1]) ? 2 : 1) : 0;
    if (!hourDigits || p[hourDigits] != ':') return false;
    hour = Number(p, hourDigits);
    p += hourDigits + 1;
    if (!IsDigit(p[0]) || !IsDigit(p[1]) || p[2] != ':' || !IsDigit(p[3]) || !IsDigit(p[4])) return false;
    minute = Number(p, 2);
    second = Number(p + 3, 2);
    p += 5;
  }
  if (*p || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
    return false;
  // Nothing lies before a date before 1970: the cut-off is the first time.
  seconds = year < 1970 ? 0 : Seconds(year, month, day, hour, minute, second);
  return true;
}

sstring CutoffText(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  tm broken{};
  gmtime_r(&t, &broken);
  char text[48];
  snprintf(text, sizeof text, "%02d/%s/%04d %02d:%02d:%02d", broken.tm_mday, kMonthNames[broken.tm_mon],
           broken.tm_year + 1900, broken.tm_hour, broken.tm_min, broken.tm_sec);
  return text;
}

// One verbose line of the expiry (verbose letter d).
void ExpiryLine(ThreadStruct &ts, const sstring &text) {
  std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeDatabaseHits);
  if (!out) return;
  WriteTimeStampPrefix(ts, *out);
  *out << text.c_str() << "\n" << std::ends;
}

// The marks of the items that kept entries use, one array per database
// field indexed by item number.
class ItemMarks {
 public:
  ItemMarks() = default;
  ~ItemMarks() {
    for (unsigned char *array : arrays_) quarvel_free(array);
    quarvel_free(table_);
  }
  ItemMarks(const ItemMarks &) = delete;
  ItemMarks &operator=(const ItemMarks &) = delete;

  void Allocate_E(ThreadStruct &ts) {
    long fields = NumDatabaseFields(ts);
    table_ = quarvel_malloc_E(ts, sizeof(void *) * static_cast<unsigned long>(fields > 0 ? fields : 1),
                              "allocating expired items arrays");
    CHECK_E_VOID(ts);
    for (long f = 0; f < fields; f++) {
      uint32_t items = NumItems(ts, f);
      auto *array =
          static_cast<unsigned char *>(quarvel_malloc_E(ts, items + 1ul, "allocating expired items array"));
      CHECK_E_VOID(ts);
      std::memset(array, 0, items + 1ul);
      arrays_.push_back(array);
      sizes_.push_back(items + 1ul);
    }
  }
  // False when the item lies outside the field's table.
  bool Mark(long field, uint32_t item) {
    if (field < 0 || static_cast<size_t>(field) >= arrays_.size() ||
        item >= sizes_[static_cast<size_t>(field)])
      return false;
    arrays_[static_cast<size_t>(field)][item] = 1;
    return true;
  }
  bool Marked(long field, uint32_t item) const {
    return field >= 0 && static_cast<size_t>(field) < arrays_.size() &&
           item < sizes_[static_cast<size_t>(field)] && arrays_[static_cast<size_t>(field)][item];
  }

 private:
  void *table_ = nullptr;
  std::vector<unsigned char *> arrays_;
  std::vector<unsigned long> sizes_;
};

// The marks of the expiry under way on this thread, for DeleteUnusedItems_E.
thread_local ItemMarks *activeMarks = nullptr;

// What becomes of the entries of one date/time leaf: dropped, or kept and
// added again at each of its date/time levels.
struct LeafFate {
  enum State : unsigned char { unknown, dropped, kept } state = unknown;
  std::vector<uint32_t> levels;  // the leaf first, up to the root
};

// Decides the fate of date/time item `item` as a leaf of an entry.
void DecideLeaf_E(ThreadStruct &ts, long field, uint32_t item, const ExpiryCutoff &cutoff, LeafFate &fate) {
  if (HasTrueSubitems_E(ts, field, item)) {
    // A higher date level: rebuilt from the kept leaves.
    fate.state = LeafFate::dropped;
    return;
  }
  CHECK_E_VOID(ts);
  const char *text = GetItemFromNum_E(ts, field, item);
  CHECK_E_VOID(ts);
  int64_t seconds = 0;
  // A time that cannot be read is kept: its hits are never expired unseen.
  if (DateTimeItemTime(text, seconds) && seconds < cutoff.seconds) {
    fate.state = LeafFate::dropped;
    return;
  }
  SuperItems *walker = SetSuperItems_E(ts, field, text, false, true);
  CHECK_E_VOID(ts);
  walker->Restart();
  for (; walker->GetCurrentSuperItemLevel() >= 0; walker->NextSuperItem()) {
    long level = walker->GetCurrentSuperItem();
    CHECK_E_VOID(ts);
    if (level <= 0) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    fate.levels.push_back(static_cast<uint32_t>(level));
  }
  fate.state = LeafFate::kept;
}

// One segment: every kept leaf entry is added again at each of its date
// levels, then the segment is written anew, empty.
void ExpireSegment_E(ThreadStruct &ts, Database &segment, uint32_t group, const XrefGroup &fields,
                     long position, const ExpiryCutoff &cutoff, std::vector<LeafFate> &fates,
                     ItemMarks &marks) {
  segment.LoadFromDisk_E(ts);
  CHECK_E_VOID(ts);
  if (segment.numItemFields != fields.numFields()) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  const long dateTimeField = fields.fields[static_cast<size_t>(position)];
  DBId key(segment.numItemFields);
  for (uint32_t s = 0; s < segment.numSlots; s++) {
    unsigned char *entry = segment.Slot(s);
    if (!entry[0]) continue;
    key = *segment.EntryToDBId(ts, entry);
    uint32_t leaf = key.itemNumbers[position];
    if (leaf == 0 || leaf >= fates.size()) {
      RAISE_DB_CORRUPT(ts, segment.pathname,
                       "slot " + DecimalText(s) + " names date/time item " + DecimalText(leaf) + " of " +
                           DecimalText(fates.size() - 1));
      return;
    }
    LeafFate &fate = fates[leaf];
    if (fate.state == LeafFate::unknown) {
      DecideLeaf_E(ts, dateTimeField, leaf, cutoff, fate);
      CHECK_E_VOID(ts);
    }
    if (fate.state == LeafFate::kept) {
      uint64_t hits = segment.ReadIntField(entry, segment.hitsField);
      uint64_t pageViews = segment.ReadIntField(entry, segment.pageViewsField);
      double bytes = segment.ReadBytesField(entry);
      uint32_t list = static_cast<uint32_t>(segment.ReadIntField(entry, segment.visitorListField));
      for (uint32_t l = 0; l < key.numFields; l++) {
        if (static_cast<long>(l) != position && !marks.Mark(fields.fields[l], key.itemNumbers[l])) {
          RAISE_DB_CORRUPT(ts, segment.pathname,
                           "slot " + DecimalText(s) + " names item " + DecimalText(key.itemNumbers[l]) +
                               " beyond its field's items");
          return;
        }
      }
      for (uint32_t level : fate.levels) {
        key.itemNumbers[position] = level;
        marks.Mark(dateTimeField, level);
        MarkDBHit_E(ts, group, GetDBNumFromID(ts, key), key, hits, pageViews, bytes, 0, segment.visitorLists,
                    list);
        CHECK_E_VOID(ts);
      }
    }
    ResetTempString(ts);
  }
  segment.ClearEntries();
  delete segment.visitorLists;
  segment.visitorLists = new IntegerLists(ts, false);
  segment.nextVisitorList = 1;
  segment.ExpandTable_E(ts, 0, 97);
  CHECK_E_VOID(ts);
  segment.Purge_E(ts, true, true);
  CHECK_E_VOID(ts);
}

// The raw session files of days before the cut-off, in the directory of
// the new database.  Names that are not item numbers are passed over, and
// so are days whose time cannot be read.
void DeleteExpiredSessionFiles_E(ThreadStruct &ts, const sstring &directory, long dateTimeField,
                                 const ExpiryCutoff &cutoff) {
  sstring raw = directory + "RawSessionData";
  DIR *listing = OpenDirectory(raw.c_str());
  if (!listing) return;
  std::vector<sstring> names;
  while (const char *name = GetNextDirectoryItem_E(ts, listing, raw.c_str(), false)) names.push_back(name);
  CloseDirectory(listing);
  CHECK_E_VOID(ts);
  uint32_t items = NumItems(ts, dateTimeField);
  std::vector<sstring> expired;
  for (const sstring &name : names) {
    const char *text = name.c_str();
    if (!text[0] || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 10) continue;
    unsigned long long item = std::strtoull(text, nullptr, 10);
    if (item == 0) continue;
    if (item > items) {
      // No item of that number: its records can never be reached.
      expired.push_back(name);
      continue;
    }
    const char *itemText = GetItemFromNum_E(ts, dateTimeField, static_cast<unsigned long>(item));
    CHECK_E_VOID(ts);
    int64_t seconds = 0;
    if (DateTimeItemTime(itemText, seconds) && seconds < cutoff.seconds) expired.push_back(name);
    ResetTempString(ts);
  }
  for (const sstring &name : expired) DeleteFile_E(ts, (raw + "/" + name).c_str(), false);
  ResetErrorStream(ts);
}

// The hits of the whole database (0 where the page filters of the report
// pages are not there to ask).
uint64_t AllHits_E(ThreadStruct &ts) {
  if (!databaseHooks.NewPageQuery_E) return 0;
  PageDescriptor everything(ts);
  CHECK_E(ts, 0);
  const HitTotals totals = Hits_E(ts, everything);
  CHECK_E(ts, 0);
  return totals.hits;
}

}  // namespace

bool ParseExpiryCutoff(const sstring &value, int64_t now, ExpiryCutoff &cutoff) {
  std::string text = value.c_str();
  int64_t seconds = 0;
  if (ParseDateText(text, seconds)) {
    cutoff.seconds = seconds;
    cutoff.text = CutoffText(seconds);
    return true;
  }
  // A number of days counts back, in digits alone: a sign is refused, so
  // that "-5" is never a cut-off five days ahead.
  size_t digits = std::strspn(text.c_str(), "0123456789");
  if (digits == 0 || digits != text.size() || digits > 6) return false;
  long days = std::strtol(text.c_str(), nullptr, 10);
  if (days > kMaxDays) return false;
  int64_t moment = now - static_cast<int64_t>(days) * 86400;
  if (moment < 0) moment = 0;
  // 00:00:00 of that UTC day.
  cutoff.seconds = moment - moment % 86400;
  cutoff.text = CutoffText(cutoff.seconds);
  return true;
}

bool DateTimeItemTime(const char *text, int64_t &seconds) {
  if (std::strlen(text) != 20 || text[2] != '/' || text[6] != '/' || text[11] != ' ' || text[14] != ':' ||
      text[17] != ':')
    return false;
  // A part is its digits or masked with "_" (the start of its interval).
  auto part = [&](int at, int digits, long masked, long &value) {
    bool allMasked = true, allDigits = true;
    for (int i = 0; i < digits; i++) {
      allMasked = allMasked && text[at + i] == '_';
      allDigits = allDigits && IsDigit(text[at + i]);
    }
    if (allMasked)
      value = masked;
    else if (allDigits)
      value = Number(text + at, digits);
    return allMasked || allDigits;
  };
  long day = 0, year = 0, hour = 0, minute = 0, second = 0;
  int month = std::strncmp(text + 3, "___", 3) == 0 ? 1 : MonthOfName(text + 3);
  if (!month || !part(0, 2, 1, day) || !part(12, 2, 0, hour) || !part(15, 2, 0, minute) ||
      !part(18, 2, 0, second))
    return false;
  for (int i = 7; i < 11; i++)
    if (!IsDigit(text[i])) return false;
  year = Number(text + 7, 4);
  if (year < 1970 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
    return false;
  seconds = Seconds(year, month, day, hour, minute, second);
  return true;
}

void ExpireDatabaseData_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  RequireAdministratorOnTheWeb_E(ts);
  CHECK_E_VOID(ts);
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);

  // Everything that can be refused is refused before any change.
  int64_t now = static_cast<int64_t>(time(nullptr));
  current_time.store(now);
  ExpiryCutoff cutoff;
  if (!ParseExpiryCutoff(c.expire_database_data, now, cutoff)) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_EXPIRE_CUTOFF}", c.expire_database_data);
    return;
  }
  const long dateTimeField = DBFieldNum(globals, kDateTimeDBField);
  std::vector<long> positions;
  for (const XrefGroup *group : info->xrefGroups) {
    long position = -1;
    for (size_t k = 0; k < group->fields.size(); k++)
      if (dateTimeField >= 0 && group->fields[k] == dateTimeField) position = static_cast<long>(k);
    if (position < 0) {
      RAISE_ERROR(ts, "{ERROR_NO_DATETIME_FOR_EXPIRE}");
      return;
    }
    positions.push_back(position);
  }
  if (dateTimeField < 0) {
    RAISE_ERROR(ts, "{ERROR_NO_DATETIME_FOR_EXPIRE}");
    return;
  }
  const long segments = info->numSegments > 0 ? info->numSegments : 1;
  for (size_t g = 0; g < info->xrefGroups.size(); g++) {
    sstring folder = GetHitsDirectory_E(ts, static_cast<long>(g));
    CHECK_E_VOID(ts);
    for (long s = 0; s < segments; s++) {
      sstring path = folder + "/db" + DecimalText(static_cast<uint64_t>(s));
      if (!FileExists(ts, path.c_str())) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_READ_DB_FILE}", path);
        return;
      }
    }
  }

  // The hits query reads the segments directly while they change, and is
  // set back however the run ends.
  struct ReadCacheBypass {
    DatabaseInfo &info;
    int previous;
    ~ReadCacheBypass() { info.readCacheDisabled = previous; }
  } bypass{*info, info->readCacheDisabled};
  info->readCacheDisabled = 1;
  const uint64_t hitsBefore = AllHits_E(ts);
  CHECK_E_VOID(ts);
  ts.databaseChanged = true;
  ExpiryLine(ts, "Expiring hits before: " + cutoff.text);

  MaintenanceCopy copy(ts);
  copy.BeginFromDatabase_E();
  CHECK_E_VOID(ts);
  ItemMarks marks;
  marks.Allocate_E(ts);
  CHECK_E_VOID(ts);
  struct ActiveMarks {
    explicit ActiveMarks(ItemMarks *m) { activeMarks = m; }
    ~ActiveMarks() { activeMarks = nullptr; }
  } active(&marks);
  if (c.track_session_information) {
    DeleteExpiredSessionFiles_E(ts, copy.Directory(), dateTimeField, cutoff);
    CHECK_E_VOID(ts);
  }

  CreateAllDatabases_E(ts);
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", cutoff.text);
  CHECK_E_VOID(ts);
  DatabaseStartProgress(ts, "{EXPIRING_HITS_BEFORE}",
                        static_cast<double>(info->xrefGroups.size()) * static_cast<double>(segments));
  std::vector<LeafFate> fates(static_cast<size_t>(NumItems(ts, dateTimeField)) + 1);
  for (size_t g = 0; g < info->xrefGroups.size(); g++) {
    ExpiryLine(ts, "Expiring hits on xref group: " + DecimalText(g));
    for (long s = 0; s < segments; s++) {
      DatabaseAdvanceProgress_E(ts, static_cast<double>(static_cast<long>(g) * segments + s + 1));
      CHECK_E_VOID(ts);
      ExpiryLine(ts, "Expiring hits on segment: " + DecimalText(static_cast<uint64_t>(s)));
      Database *segment = info->segments[g][static_cast<size_t>(s)];
      ExpireSegment_E(ts, *segment, static_cast<uint32_t>(g), *info->xrefGroups[g], positions[g], cutoff,
                      fates, marks);
      CHECK_E_VOID(ts);
    }
  }
  DatabaseFinishProgress_E(ts);
  CHECK_E_VOID(ts);

  WriteDatabaseData_E(ts, true);
  CHECK_E_VOID(ts);
  DeleteUnusedItems_E(ts);
  CHECK_E_VOID(ts);
  WriteDatabaseIndices_E(ts);
  CHECK_E_VOID(ts);
  // A cut-off after the last hit, a day or a number of days, would empty
  // the database: refused, and the new database is left unused, unless
  // the run says not to ask before a database is erased (-pbed false).
  const uint64_t hitsAfter = AllHits_E(ts);
  CHECK_E_VOID(ts);
  if (hitsAfter == 0 && hitsBefore > 0 && c.prompt_before_erasing_database) {
    const std::string given = c.expire_database_data.c_str();
    const bool days = given.find_first_not_of("0123456789") == std::string::npos;
    const sstring all = Counted_E(ts, hitsBefore, "MSG_COUNT_HITS");
    CHECK_E_VOID(ts);
    RAISE_ERROR_PARAMS(ts,
                       days ? "{ERROR_EXPIRY_DAYS_REMOVE_EVERYTHING}" : "{ERROR_EXPIRY_REMOVES_EVERYTHING}",
                       c.expire_database_data, all, cutoff.text);
    return;
  }
  copy.Commit_E();
  CHECK_E_VOID(ts);
  const sstring removed =
      Counted_E(ts, hitsBefore > hitsAfter ? hitsBefore - hitsAfter : 0, "MSG_COUNT_HITS");
  CHECK_E_VOID(ts);
  WriteSummary_E(ts, "{MSG_EXPIRY_SUMMARY}",
                 {removed, c.expire_database_data, FormatInteger(ts, static_cast<long>(hitsAfter))});
}

void DeleteUnusedItems_E(ThreadStruct &ts) {
  if (!activeMarks) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  long fields = NumDatabaseFields(ts);
  DatabaseStartProgress(ts, "{DELETING_UNUSED_ITEMS}", static_cast<double>(fields));
  for (long f = 0; f < fields; f++) {
    DeleteUnusedFieldItems_E(ts, f, 1, 0);
    CHECK_E_VOID(ts);
  }
  DatabaseFinishProgress_E(ts);
  CHECK_E_VOID(ts);
}

void DeleteUnusedFieldItems_E(ThreadStruct &ts, long field, uint32_t item, long depth) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (!activeMarks || field < 0 || static_cast<size_t>(field) >= info->subitemLists.size() ||
      depth > kMaxHierarchyDepth) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  DatabaseAdvanceProgress_E(ts, static_cast<double>(field));
  CHECK_E_VOID(ts);
  IntegerLists *lists = info->subitemLists[static_cast<size_t>(field)];
  std::vector<uint32_t> kept, pruned;
  IntegerListIterator it;
  for (uint32_t child = lists->FirstItem(item, it); child; child = lists->NextItem(it)) {
    if (child == item) continue;
    if (child == 1 || activeMarks->Marked(field, child))
      kept.push_back(child);
    else
      pruned.push_back(child);
  }
  for (uint32_t child : kept) {
    DeleteUnusedFieldItems_E(ts, field, child, depth + 1);
    CHECK_E_VOID(ts);
  }
  if (pruned.empty()) return;
  // The pruned children go with their whole subtrees; the item's list is
  // then made of the kept children alone, in one pass (removing children
  // one by one would cost a pass over the field's items each).
  ts.databaseChanged = true;
  for (uint32_t child : pruned) {
    if (HasTrueSubitems_E(ts, field, child)) {
      ClearSubitemTree_E(ts, field, child, depth + 1);
      CHECK_E_VOID(ts);
    }
    CHECK_E_VOID(ts);
  }
  lists->Clear(ts, item);
  for (uint32_t child : kept) {
    lists->AddListItem_E(ts, item, static_cast<int32_t>(child));
    CHECK_E_VOID(ts);
  }
}
