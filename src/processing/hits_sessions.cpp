// Raw session records: who viewed which page when, for session analysis.
//
// Records collect in the thread's session buffer and go out in batches.
// Each dump appends one gzip member to the file of every date/time item
// its records fall into ("RawSessionData/<item>" in the database
// directory in use); a member holds 12-byte records (time, visitor item,
// page item), little-endian like every fixed-layout database file.  A
// reader decompresses the members of a file one after the other as one
// stream.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "database/database_files.h"
#include "database/database_info.h"
#include "database/database_layout.h"
#include "database/itemnums.h"
#include "database/provisional_items.h"
#include "database/superitems.h"
#include "database/write_database.h"
#include "logformat/database_field_info.h"
#include "options/field_roles.h"
#include "processing/hits.h"
#include "processing/log_entry.h"

namespace {

// Appends one gzip member holding bytes to the file at path; false when
// the file cannot be opened or written.
bool AppendGzipMember(ThreadStruct &ts, const sstring &path, const std::vector<unsigned char> &bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                static_cast<mode_t>(DatabaseFilePermissions(ts)));
  if (fd < 0) return false;
  gzFile file = gzdopen(fd, "ab");
  if (!file) {
    close(fd);
    return false;
  }
  bool written =
      gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
  return gzclose(file) == Z_OK && written;
}

// Writes every record of the buffer, one file at a time in the order of
// first appearance; written records get level item 0.  Fails at the first
// file that cannot be written.
void WriteSessionRecords_E(ThreadStruct &ts, std::vector<RawSessionRecord> &records) {
  // The session files are extended in place.
  if (!records.empty()) {
    MarkInPlaceUpdate_E(ts);
    CHECK_E_VOID(ts);
  }
  std::vector<unsigned char> bytes;
  for (size_t first = 0; first < records.size(); first++) {
    unsigned long item = records[first].levelItem;
    if (item == 0) continue;
    bytes.clear();
    for (size_t i = first; i < records.size(); i++) {
      if (records[i].levelItem != item) continue;
      unsigned char record[kRawSessionRecordBytes];
      // The format keeps 32 bits of the time: its low bits, so that a
      // reader taking them unsigned gets every date up to 2106.
      dblayout::PutU32(record, static_cast<uint32_t>(records[i].time));
      dblayout::PutU32(record + 4, static_cast<uint32_t>(records[i].visitorItem));
      dblayout::PutU32(record + 8, static_cast<uint32_t>(records[i].pageItem));
      bytes.insert(bytes.end(), record, record + kRawSessionRecordBytes);
    }
    sstring path = RawSessionFilePath(ts, static_cast<uint32_t>(item));
    CHECK_E_VOID(ts);
    if (!AppendGzipMember(ts, path, bytes)) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path);
      return;
    }
    // In a safe update's copy, the file reaches the disk with the copy's
    // other files before the copy is marked complete.
    DeferSyncToDatabaseCopy(ts, path);
    for (size_t i = first; i < records.size(); i++)
      if (records[i].levelItem == item) records[i].levelItem = 0;
  }
}

}  // namespace

sstring RawSessionFilePath(ThreadStruct &ts, uint32_t levelItem) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, sstring());
  return info->DatabaseDirectory(ts, true) + "RawSessionData/" + std::to_string(levelItem).c_str();
}

void RecordSessionHit_E(ThreadStruct &ts, LogEntry &entry, uint32_t visitor) {
  GlobalsStruct &globals = *ts.globals;
  if (!SessionFieldsPresent(globals)) return;
  long dateTimeField = DBFieldNum(globals, kDateTimeDBField);
  long pageField = DBFieldNum(globals, kPageDBField);
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  CHECK_E_VOID(ts);
  if (dateTimeField < 0 || pageField < 0 || !fields || static_cast<size_t>(pageField) >= fields->size()) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  REQUIRE_SEAM(ts, entryStageHooks.GetDateTimeTimeT_E, "reading the dates of log entries", );
  int64_t time = entryStageHooks.GetDateTimeTimeT_E(ts, entry);
  CHECK_E_VOID(ts);
  long pageLogField = (*fields)[static_cast<size_t>(pageField)]->GetLogFieldNum_E(ts);
  CHECK_E_VOID(ts);
  const char *pageValue = entry.GetFieldByLogFieldNum_E(ts, pageLogField);
  CHECK_E_VOID(ts);
  uint32_t page = GetNumFromItem_E(ts, pageField, pageValue);
  CHECK_E_VOID(ts);
  long levelItem = FirstLevelItem_E(ts, dateTimeField);
  CHECK_E_VOID(ts);
  if (levelItem <= 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  AddToSessionBuffer_E(ts, time, visitor, page, static_cast<uint32_t>(levelItem));
}

void AddToSessionBuffer_E(ThreadStruct &ts, int64_t time, uint32_t visitor, uint32_t page,
                          uint32_t levelItem) {
  ts.sessionBuffer->push_back(RawSessionRecord{time, visitor, page, levelItem});
  DumpSessionBufferIfNecessary_E(ts, false);
}

void DumpSessionBufferIfNecessary_E(ThreadStruct &ts, bool force) {
  std::vector<RawSessionRecord> &records = *ts.sessionBuffer;
  if (records.empty() || (!force && records.size() <= kSessionBufferDumpThreshold)) return;
  // A log-reading worker's records name its own item numbers: the merge
  // writes them, in log order.
  if (ts.provisionalItems) return;
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  ObtainDiskDatabaseAccess_E(ts);
  CHECK_E_VOID(ts);
  {
    MutexLockHolder hold(ts, info->sessionDataLock);
    WriteSessionRecords_E(ts, records);
  }
  ReleaseDiskDatabaseAccess_E(ts);
  if (ts.errorOccurred) {
    // What was written leaves the buffer; the rest waits for the next dump.
    std::erase_if(records, [](const RawSessionRecord &record) { return record.levelItem == 0; });
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  records.clear();
}
