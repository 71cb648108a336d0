#include "dbmaint/database_convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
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
#include "database/write_database.h"
#include "database/xref_group.h"
#include "dbmaint/database_6_1_8.h"
#include "dbmaint/maintenance_copy.h"
#include "options/field_roles.h"
#include "options/log_date_formats.h"
#include "options/post_config.h"

namespace {

// Old date/time items numbered again, when two of them decoded to one text:
// newNumber[old] is the item's number in the rewritten table.
struct DateTimeRenumbering {
  bool renumbered = false;
  std::vector<uint32_t> newNumber;
  uint32_t Map(uint32_t item) const { return renumbered && item < newNumber.size() ? newNumber[item] : item; }
};

// Set while a conversion reads the copied tables, so that the decompaction
// may merge items; elsewhere a table that needs it is refused.
thread_local DateTimeRenumbering *activeRenumbering = nullptr;

sstring WithoutTrailingSlash(const sstring &path) {
  return path.endsWith('/') && path.length() > 1 ? path.substr(0, path.length() - 1) : path;
}

// The fields of a group as text for messages: "(page, date/time)".
sstring GroupDescription_E(ThreadStruct &ts, const XrefGroup &group) {
  sstring text = "(";
  for (size_t k = 0; k < group.fields.size(); k++) {
    sstring name = GetFieldNameFromDBFieldNum_E(ts, group.fields[k]);
    CHECK_E(ts, sstring());
    if (k) text += ", ";
    text += name;
  }
  return text + ")";
}

std::vector<long> WithoutVisitor(const XrefGroup &group) {
  std::vector<long> fields;
  for (size_t k = 0; k < group.fields.size(); k++)
    if (static_cast<long>(k) != group.visitorIdFieldIndex) fields.push_back(group.fields[k]);
  return fields;
}

// The old groups, taken out of the DatabaseInfo while the new ones are in
// it, and put in for as long as a reader is made.
class OldGroups {
 public:
  explicit OldGroups(DatabaseInfo &info) : info_(info) {}
  ~OldGroups() {
    for (XrefGroup *group : groups) delete group;
  }
  OldGroups(const OldGroups &) = delete;
  OldGroups &operator=(const OldGroups &) = delete;

  void TakeFromInfo() {
    groups = std::move(info_.xrefGroups);
    info_.xrefGroups.clear();
  }
  // A reader for segment j of group g, built while the old list is the
  // DatabaseInfo's.
  std::unique_ptr<Database_6_1_8> NewReader(ThreadStruct &ts, long g, long j, const sstring &path) {
    std::swap(info_.xrefGroups, groups);
    std::unique_ptr<Database_6_1_8> reader(
        new Database_6_1_8(ts, j, nullptr, static_cast<unsigned long>(g), path.c_str(), false, false));
    std::swap(info_.xrefGroups, groups);
    return reader;
  }

  std::vector<XrefGroup *> groups;

 private:
  DatabaseInfo &info_;
};

// Opens and loads a reader (the header only, or the whole table); the file
// is closed again whatever happens.
void LoadReader_E(ThreadStruct &ts, Database_6_1_8 &reader, bool wholeTable) {
  FILE *file = fopen(reader.pathname.c_str(), "rb");
  if (!file) {
    RaiseErrorWithParams(ts, "{ERROR_OLD_READ_DB_FILE}", {reader.pathname, sstring(std::strerror(errno))},
                         __FILE__, __LINE__);
    return;
  }
  reader.openFile = file;
  if (wholeTable)
    reader.LoadEntriesFromDisk_E(ts);
  else
    reader.LoadHeaderFromDisk_E(ts);
  fclose(file);
  reader.openFile = nullptr;
  CHECK_E_VOID(ts);
}

// The group lists must correspond one to one: new group i is old group i
// without its visitor id field.
void CheckGroupLists_E(ThreadStruct &ts, const std::vector<XrefGroup *> &oldGroups,
                       const std::vector<XrefGroup *> &newGroups) {
  for (size_t i = 0; i < oldGroups.size(); i++) {
    for (size_t j = i + 1; j < oldGroups.size(); j++) {
      if (WithoutVisitor(*oldGroups[i]) != WithoutVisitor(*oldGroups[j])) continue;
      sstring first = GroupDescription_E(ts, *oldGroups[i]);
      CHECK_E_VOID(ts);
      sstring second = GroupDescription_E(ts, *oldGroups[j]);
      CHECK_E_VOID(ts);
      RAISE_ERROR_PARAMS(ts, "{ERROR_CONVERT_GROUPS_COLLIDE}", first, second);
      return;
    }
  }
  for (size_t i = 0; i < std::max(oldGroups.size(), newGroups.size()); i++) {
    if (i < oldGroups.size() && i < newGroups.size() && WithoutVisitor(*oldGroups[i]) == newGroups[i]->fields)
      continue;
    sstring group = GroupDescription_E(ts, i < oldGroups.size() ? *oldGroups[i] : *newGroups[i]);
    CHECK_E_VOID(ts);
    RAISE_ERROR_PARAMS(ts, "{ERROR_CONVERT_GROUPS_DIFFER}", group);
    return;
  }
}

// Copies one file of the old database into the copy; a missing file fails
// with "{ERROR_READ_FILE}" naming it unless it is optional.
void CopyOldFile_E(ThreadStruct &ts, const sstring &from, const sstring &to, bool required, bool withStream) {
  if (!FileExists(ts, from.c_str())) {
    if (required) RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE}", from);
    return;
  }
  PermissionsScope mask(ts, PermissionOption(ts, "database_file_permissions"));
  if (withStream)
    CopyFileWithIFStream_E(ts, from, to, true);
  else
    CopyFile_E(ts, from, to, true);
  CHECK_E_VOID(ts);
}

// The names of the files that the conversion copies, besides the raw
// session data: each must be there before anything is written.
std::vector<sstring> RequiredOldFiles(long fields) {
  std::vector<sstring> names = {"config", "info", "seendata"};
  for (long n = 0; n < fields; n++) {
    names.push_back("hierarchy_dbfield" + DecimalText(static_cast<uint64_t>(n)));
    names.push_back("items_dbfield" + DecimalText(static_cast<uint64_t>(n)));
  }
  return names;
}

void CopyOldDatabaseFiles_E(ThreadStruct &ts, const sstring &oldDirectory, const sstring &newDirectory) {
  for (const char *name : {"config", "info", "seendata"}) {
    CopyOldFile_E(ts, oldDirectory + name, newDirectory + name, true, false);
    CHECK_E_VOID(ts);
  }
  CopyOldFile_E(ts, oldDirectory + "lastoperation", newDirectory + "lastoperation", false, false);
  CHECK_E_VOID(ts);
  for (long n = 0; n < NumDatabaseFields(ts); n++) {
    sstring number = DecimalText(static_cast<uint64_t>(n));
    CopyOldFile_E(ts, oldDirectory + "hierarchy_dbfield" + number,
                  newDirectory + "hierarchy_dbfield" + number, true, true);
    CHECK_E_VOID(ts);
    CopyOldFile_E(ts, oldDirectory + "items_dbfield" + number, newDirectory + "items_dbfield" + number, true,
                  false);
    CHECK_E_VOID(ts);
  }
  sstring raw = newDirectory + "RawSessionData";
  MakeDirectory_E(ts, raw.c_str(), true, PermissionOption(ts, "database_directory_permissions"));
  CHECK_E_VOID(ts);
  sstring oldRaw = oldDirectory + "RawSessionData";
  DIR *listing = OpenDirectory(oldRaw.c_str());
  if (!listing) return;
  std::vector<sstring> names;
  while (const char *name = GetNextDirectoryItem_E(ts, listing, oldRaw.c_str(), false)) names.push_back(name);
  CloseDirectory(listing);
  CHECK_E_VOID(ts);
  for (const sstring &name : names) {
    struct stat status;
    if (lstat((oldRaw + "/" + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    // The sessions of a day come from its file alone: a damaged one is
    // refused here, not carried into the new database.
    sstring problem;
    const bool dayFile = std::strspn(name.c_str(), "0123456789") == name.length();
    if (dayFile && !RawSessionFileIsWhole(oldRaw + "/" + name, problem)) {
      RaiseErrorWithParams(ts, "{ERROR_OLD_DATABASE_FILE_CORRUPT}", {oldRaw + "/" + name, problem}, __FILE__,
                           __LINE__);
      return;
    }
    CopyOldFile_E(ts, oldRaw + "/" + name, raw + "/" + name, true, false);
    CHECK_E_VOID(ts);
  }
}

// The date/time hierarchy under the new item numbers.
void RenumberDateTimeHierarchy_E(ThreadStruct &ts, long field, const DateTimeRenumbering &renumbering) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  IntegerLists *old = info->subitemLists[static_cast<size_t>(field)];
  auto *fresh = new IntegerLists(ts, false);
  for (uint32_t p = 1; p < old->numLists; p++) {
    IntegerListIterator it;
    for (uint32_t c = old->FirstItem(p, it); c; c = old->NextItem(it)) {
      uint32_t parent = renumbering.Map(p), child = renumbering.Map(c);
      if (parent == child) continue;
      fresh->AddListItem_E(ts, parent, static_cast<int32_t>(child));
      if (ts.errorOccurred) {
        delete fresh;
        RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
        return;
      }
    }
  }
  delete old;
  info->subitemLists[static_cast<size_t>(field)] = fresh;
}

// The raw session files, named by their date/time items, under the new
// numbers; the files of merged items are joined (their gzip members follow
// one another, which reads as one stream).
void RenumberRawSessionFiles_E(ThreadStruct &ts, const sstring &directory,
                               const DateTimeRenumbering &renumbering) {
  sstring raw = directory + "RawSessionData";
  DIR *listing = OpenDirectory(raw.c_str());
  if (!listing) return;
  std::vector<uint32_t> items;
  while (const char *name = GetNextDirectoryItem_E(ts, listing, raw.c_str(), false)) {
    if (!name[0] || std::strspn(name, "0123456789") != std::strlen(name) || std::strlen(name) > 9) continue;
    items.push_back(static_cast<uint32_t>(std::strtoul(name, nullptr, 10)));
  }
  CloseDirectory(listing);
  CHECK_E_VOID(ts);
  // New numbers never exceed old ones, so in ascending order every target
  // is final or already moved away.
  std::sort(items.begin(), items.end());
  for (uint32_t item : items) {
    uint32_t target = renumbering.Map(item);
    if (target == item) continue;
    sstring from = raw + "/" + DecimalText(item), to = raw + "/" + DecimalText(target);
    if (!FileExists(ts, to.c_str())) {
      if (rename(from.c_str(), to.c_str()) != 0) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", to);
        return;
      }
      continue;
    }
    // The members are binary: read whole, NUL bytes and all.
    std::ifstream in(from.c_str(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE}", from);
      return;
    }
    FILE *out = fopen(to.c_str(), "ab");
    if (!out) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", to);
      return;
    }
    bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (fclose(out) != 0 || !written) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", to);
      return;
    }
    unlink(from.c_str());
  }
}

// Adds the used entries of one old segment to the new database.
void ConvertSegment_E(ThreadStruct &ts, Database_6_1_8 &reader, const XrefGroup &oldGroup, uint32_t group,
                      const DateTimeRenumbering &renumbering, long dateTimeField) {
  const long v = oldGroup.visitorIdFieldIndex;
  const uint32_t fields = oldGroup.numFields();
  DBId key(v >= 0 ? fields - 1 : fields);
  std::vector<uint32_t> limits(fields);
  for (uint32_t k = 0; k < fields; k++) {
    long f = oldGroup.fields[k];
    limits[k] = f == dateTimeField && renumbering.renumbered
                    ? static_cast<uint32_t>(renumbering.newNumber.size() - 1)
                    : NumItems(ts, f);
  }
  for (uint32_t s = 0; s < reader.numSlots; s++) {
    if (!reader.SlotUsed(s)) continue;
    const unsigned char *entry = reader.Slot(s);
    DBId *old = reader.EntryToDBId(ts, entry);
    CHECK_E_VOID(ts);
    // Every number must name an item of its field: the old file is not
    // trusted to agree with the item tables.
    for (uint32_t k = 0; k < fields; k++) {
      uint32_t item = old->itemNumbers[k];
      if (item == 0 || item > limits[k]) {
        RAISE_DB_CORRUPT(ts, reader.pathname,
                         "slot " + DecimalText(s) + " names item " + DecimalText(item) + " of a field with " +
                             DecimalText(limits[k]) + " items");
        return;
      }
    }
    uint32_t visitor = v >= 0 ? old->itemNumbers[v] : 0;
    if (visitor == 1) continue;  // the total over every visitor
    uint32_t position = 0;
    for (uint32_t k = 0; k < fields; k++) {
      if (static_cast<long>(k) == v) continue;
      uint32_t item = old->itemNumbers[k];
      key.itemNumbers[position++] = oldGroup.fields[k] == dateTimeField ? renumbering.Map(item) : item;
    }
    uint64_t hits = reader.GetEntryFieldNumber_E(ts, entry, static_cast<unsigned>(reader.hitsField));
    CHECK_E_VOID(ts);
    uint64_t pageViews =
        reader.GetEntryFieldNumber_E(ts, entry, static_cast<unsigned>(reader.pageViewsField));
    CHECK_E_VOID(ts);
    double bytes = reader.GetEntryFieldValue_E(ts, entry, static_cast<unsigned>(reader.bytesField));
    CHECK_E_VOID(ts);
    MarkDBHit_E(ts, group, GetDBNumFromID(ts, key), key, hits, pageViews, bytes, visitor, nullptr, 0);
    CHECK_E_VOID(ts);
  }
}

// The field list and groups of the old "config": read once with the
// visitor id field kept in the groups (the old groups, taken out), once
// without (the new groups, left in).  The database directory is the
// profile's again afterwards.
void ReadOldGroups_E(ThreadStruct &ts, const sstring &oldDirectory, OldGroups &oldGroups) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  GlobalsStruct &globals = *ts.globals;
  const sstring directory = info->DatabaseDirectory(ts, false);
  struct Restore {
    ThreadStruct &ts;
    DatabaseInfo &info;
    const sstring &directory;
    ~Restore() {
      ts.globals->converting61Database = false;
      info.SetDatabaseDirectory(ts, directory.c_str());
    }
  } restore{ts, *info, directory};
  info->SetDatabaseDirectory(ts, oldDirectory.c_str());
  globals.converting61Database = true;
  ReadDatabaseConfig_E(ts);
  CHECK_E_VOID(ts);
  oldGroups.TakeFromInfo();
  globals.converting61Database = false;
  info->SetDatabaseDirectory(ts, oldDirectory.c_str());
  ReadDatabaseConfig_E(ts);
  CHECK_E_VOID(ts);
}

}  // namespace

void Convert61Database_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  RequireAdministratorOnTheWeb_E(ts);
  CHECK_E_VOID(ts);
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupDirectories_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupLog_E(ts);
  CHECK_E_VOID(ts);
  info->SetDatabaseDirectorySuffix("");
  const sstring newDirectory = info->DatabaseDirectory(ts, true);
  if (WithoutTrailingSlash(newDirectory).length() < 2 || newDirectory[0] != '/') {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_DIRECTORY_INVALID}", newDirectory);
    return;
  }
  const sstring oldDirectory = WithoutTrailingSlash(newDirectory) + "-6.1/";
  if (!FileExists(ts, (oldDirectory + "config").c_str())) {
    // No older database where the conversion reads it: the message says
    // where it belongs.
    RAISE_ERROR_PARAMS(ts, "{ERROR_NO_61_DATABASE}", oldDirectory);
    return;
  }
  // Like every run that writes a database.
  ObtainDatabaseWriteLock_E(ts);
  CHECK_E_VOID(ts);
  if (!info->initialized) {
    InitializeDatabase_E(ts);
    CHECK_E_VOID(ts);
  }

  // Everything that can fail is checked before the first write.
  OldGroups oldGroups(*info);
  ReadOldGroups_E(ts, oldDirectory, oldGroups);
  CHECK_E_VOID(ts);
  CheckGroupLists_E(ts, oldGroups.groups, info->xrefGroups);
  CHECK_E_VOID(ts);
  const long segments = info->numSegments > 0 ? info->numSegments : 1;
  const long groups = static_cast<long>(oldGroups.groups.size());
  OldHitsFolderNaming naming;
  std::vector<sstring> folders;
  for (long g = 0; g < groups; g++) {
    folders.push_back(GetHitsDirectory_6_1_8_E(ts, oldDirectory, g, naming));
    CHECK_E_VOID(ts);
    for (long j = 0; j < segments; j++) {
      std::unique_ptr<Database_6_1_8> reader =
          oldGroups.NewReader(ts, g, j, folders.back() + "/db" + DecimalText(static_cast<uint64_t>(j)));
      CHECK_E_VOID(ts);
      LoadReader_E(ts, *reader, false);
      CHECK_E_VOID(ts);
    }
  }
  for (const sstring &name : RequiredOldFiles(NumDatabaseFields(ts))) {
    if (!FileExists(ts, (oldDirectory + name).c_str())) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE}", oldDirectory + name);
      return;
    }
  }

  // The new database, beside the current one.  Its tables are the old ones,
  // read back (and so checked) from the copy; date/time items of the old
  // compact form become text on the way.
  MaintenanceCopy copy(ts);
  copy.BeginEmpty_E();
  CHECK_E_VOID(ts);
  CopyOldDatabaseFiles_E(ts, oldDirectory, copy.Directory());
  CHECK_E_VOID(ts);
  DateTimeRenumbering renumbering;
  {
    // Reading the copied files, messages name them as the old database's.
    struct Active {
      Active(DateTimeRenumbering *r, DatabaseInfo &info, const sstring &old) : info(info) {
        activeRenumbering = r;
        info.copiedFrom = old;
      }
      ~Active() {
        activeRenumbering = nullptr;
        info.copiedFrom = "";
      }
      DatabaseInfo &info;
    } active(&renumbering, *info, oldDirectory);
    ConnectToDatabaseDirectory_E(ts, false);
    CHECK_E_VOID(ts);
  }
  CheckGroupLists_E(ts, oldGroups.groups, info->xrefGroups);
  CHECK_E_VOID(ts);
  const long dateTimeField = DBFieldNum(globals, kDateTimeDBField);
  if (renumbering.renumbered) {
    RenumberDateTimeHierarchy_E(ts, dateTimeField, renumbering);
    CHECK_E_VOID(ts);
    RenumberRawSessionFiles_E(ts, copy.Directory(), renumbering);
    CHECK_E_VOID(ts);
  }
  CreateAllDatabases_E(ts);
  CHECK_E_VOID(ts);

  DatabaseStartProgress(ts, "{CONVERTING_DATABASE}",
                        static_cast<double>(groups) * static_cast<double>(segments));
  for (long g = 0; g < groups; g++) {
    for (long j = 0; j < segments; j++) {
      DatabaseAdvanceProgress_E(ts, static_cast<double>(g * segments + j + 1));
      CHECK_E_VOID(ts);
      std::unique_ptr<Database_6_1_8> reader = oldGroups.NewReader(
          ts, g, j, folders[static_cast<size_t>(g)] + "/db" + DecimalText(static_cast<uint64_t>(j)));
      CHECK_E_VOID(ts);
      LoadReader_E(ts, *reader, true);
      CHECK_E_VOID(ts);
      ConvertSegment_E(ts, *reader, *oldGroups.groups[static_cast<size_t>(g)], static_cast<uint32_t>(g),
                       renumbering, dateTimeField);
      CHECK_E_VOID(ts);
      ResetTempString(ts);
    }
  }
  DatabaseFinishProgress_E(ts);
  CHECK_E_VOID(ts);

  // Every segment gets its file, so a converted database without hits
  // still opens.
  ts.databaseChanged = true;
  WriteDatabaseData_E(ts, true);
  CHECK_E_VOID(ts);
  if (dateTimeField >= 0) {
    info->itemTables[static_cast<size_t>(dateTimeField)].itemsChanged = 1;
    WriteItemsFile_E(ts, dateTimeField);
    CHECK_E_VOID(ts);
    if (renumbering.renumbered) {
      WriteSubitemsFile_E(ts, dateTimeField);
      CHECK_E_VOID(ts);
    }
  }
  copy.Commit_E();
  CHECK_E_VOID(ts);
}

void DecompactDateTimes_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  long f = DBFieldNum(*ts.globals, kDateTimeDBField);
  if (f < 0 || static_cast<size_t>(f) >= info->itemTables.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  ItemTable &table = info->itemTables[static_cast<size_t>(f)];
  const uint32_t count = table.numItems;

  // The texts, and the first item of each text.
  std::vector<std::string> texts(static_cast<size_t>(count) + 1);
  std::vector<uint32_t> newNumber(static_cast<size_t>(count) + 1, 0);
  std::vector<bool> isKept(static_cast<size_t>(count) + 1, false);
  std::unordered_map<std::string, uint32_t> firstOfText;
  uint32_t kept = 0;
  for (uint32_t n = 1; n <= count; n++) {
    const char *text = DecodeCompactDateTime_OLD_E(ts, table.pool + table.offsets[n]);
    CHECK_E_VOID(ts);
    texts[n] = text;
    std::string key = texts[n];
    if (!table.caseSensitive)
      for (char &c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    auto [place, fresh] = firstOfText.emplace(key, n);
    if (fresh) {
      newNumber[n] = ++kept;
      isKept[n] = true;
      continue;
    }
    if (!activeRenumbering) {
      RAISE_DB_CORRUPT(ts, ItemsFilePath(ts, f),
                       "its old date/time items " + DecimalText(place->second) + " and " + DecimalText(n) +
                           " both stand for " + sstring(text) +
                           "; converting the database (convert_61_database) merges them");
      return;
    }
    newNumber[n] = newNumber[place->second];
  }

  // The new table, built aside.
  uint64_t poolBytes = 0;
  for (uint32_t n = 1; n <= count; n++)
    if (isKept[n]) poolBytes += texts[n].size() + 1;
  uint32_t capacity = std::max<uint32_t>(table.offsetsCapacity, kept + 2);
  long factor =
      ts.config && ts.config->hash_table_expansion_factor > 1 ? ts.config->hash_table_expansion_factor : 2;
  uint64_t slotCount = static_cast<uint64_t>(table.slotCount) * static_cast<uint64_t>(factor);
  uint64_t least = static_cast<uint64_t>(kept / kItemTableLoadFactor) + 2;
  if (slotCount < least) slotCount = least;
  if (slotCount > 0xfffffff0ull || poolBytes > 0xfffffff0ull) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  ItemTable fresh;
  fresh.caseSensitive = table.caseSensitive;
  auto release = [&]() {
    quarvel_free(fresh.pool);
    quarvel_free(fresh.offsets);
    quarvel_free(fresh.slots);
    quarvel_free(fresh.superItemsCache);
  };
  fresh.pool = static_cast<char *>(
      quarvel_malloc_E(ts, static_cast<unsigned long>(poolBytes), "initializing items list"));
  if (!ts.errorOccurred)
    fresh.offsets = static_cast<uint32_t *>(quarvel_malloc_E(ts, 4ul * capacity, "initializing items list"));
  if (!ts.errorOccurred)
    fresh.superItemsCache =
        static_cast<uint32_t *>(quarvel_malloc_E(ts, 4ul * capacity, "initializing items list"));
  if (!ts.errorOccurred)
    fresh.slots = static_cast<uint32_t *>(
        quarvel_malloc_E(ts, static_cast<unsigned long>(4 * slotCount), "expanding items table"));
  if (ts.errorOccurred) {
    release();
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  fresh.poolCapacity = static_cast<uint32_t>(poolBytes);
  fresh.offsetsCapacity = capacity;
  fresh.slotCount = static_cast<uint32_t>(slotCount);
  std::memset(fresh.offsets, 0, 4ul * capacity);
  std::memset(fresh.superItemsCache, 0, 4ul * capacity);
  std::memset(fresh.slots, 0, static_cast<size_t>(4 * slotCount));
  for (uint32_t n = 1; n <= count; n++) {
    if (!isKept[n]) continue;  // merged into an earlier item
    const std::string &text = texts[n];
    uint32_t item = newNumber[n];
    std::memcpy(fresh.pool + fresh.poolUsed, text.c_str(), text.size() + 1);
    fresh.offsets[item] = fresh.poolUsed;
    fresh.poolUsed += static_cast<uint32_t>(text.size() + 1);
    uint32_t slot = ItemTextHash(text.c_str(), text.size(), fresh.caseSensitive) % fresh.slotCount;
    while (fresh.slots[slot]) slot = slot + 1 == fresh.slotCount ? 0 : slot + 1;
    fresh.slots[slot] = item;
  }
  fresh.numItems = kept;
  fresh.itemsChanged = table.itemsChanged;
  quarvel_free(table.pool);
  quarvel_free(table.offsets);
  quarvel_free(table.slots);
  quarvel_free(table.superItemsCache);
  table = fresh;
  info->itemTablesGeneration++;
  if (kept != count) {
    activeRenumbering->renumbered = true;
    activeRenumbering->newNumber = std::move(newNumber);
  }
}
