// The session analysis record, its cache in DatabaseInfo, the memory cap
// and the reading of the raw session records.
#include "sessions/sessions_info.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "control/progress_bar.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_files.h"
#include "database/database_info.h"
#include "database/database_layout.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/xref_group.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "processing/hits.h"
#include "reports/page_descriptor.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "sessions/session.h"
#include "sessions/sessions_cache_file.h"
#include "tables/statistics_fonts.h"

namespace {

// Deletes the sessions of info and empties its list.
void DeleteSessions(SessionsInfo &info) {
  Session *block = info.sessionBlock;
  for (uint32_t n = 0; n < info.numSessions; n++) {
    Session *session = info.sessions[n];
    if (block && session >= block && session < block + info.sessionBlockCount)
      session->~Session();
    else
      delete session;
    info.sessions[n] = nullptr;
  }
  info.numSessions = 0;
  ::operator delete(block);
  info.sessionBlock = nullptr;
  info.sessionBlockCount = 0;
}

// Drops the cached analysis of info's profile.
void DiscardCachedSessionsInfo(DatabaseInfo &db) {
  delete db.sessionsInfo;
  db.sessionsInfo = nullptr;
  db.sessionsInfoPageFilter = "";
}

// A cleared array of count int flags.
int *NewFlags_E(ThreadStruct &ts, uint32_t count, const char *purpose) {
  int *flags =
      static_cast<int *>(quarvel_malloc_E(ts, static_cast<unsigned long>(count) * sizeof(int), purpose));
  if (flags) std::memset(flags, 0, static_cast<size_t>(count) * sizeof(int));
  return flags;
}

}  // namespace

bool SessionProgressShown(ThreadStruct &ts) {
  const View *view = static_cast<const View *>(ts.globals->currentView);
  return view && view->subviews.size() == 1 && ts.config->configuration_mode != "generate_html_files";
}

SessionsInfo::SessionsInfo(ThreadStruct &ts) {
  sessions = static_cast<Session **>(quarvel_malloc_E(ts, (kInitialSessionsCapacity + 1) * sizeof(Session *),
                                                      "allocating session information array"));
  if (!sessions) return;
  sessionsCapacity = kInitialSessionsCapacity;
  long pageField = DBFieldNum(*ts.globals, kPageDBField);
  long visitorField = DBFieldNum(*ts.globals, kVisitorIdDBField);
  uint32_t pages = pageField >= 0 ? NumItems(ts, pageField) : 0;
  uint32_t visitors = visitorField >= 0 ? NumItems(ts, visitorField) : 0;
  pagesSeen = NewFlags_E(ts, pages + 2, "allocating session pages array");
  if (!pagesSeen) return;
  numPageFlags = pages + 2;
  visitorsSeen = NewFlags_E(ts, visitors + 2, "allocating session visitors array");
  if (!visitorsSeen) return;
  numVisitorFlags = visitors + 2;
}

SessionsInfo::~SessionsInfo() {
  if (sessions) DeleteSessions(*this);
  quarvel_free(sessions);
  quarvel_free(hitArena);
  if (fileMapping) munmap(fileMapping, fileMappingBytes);
  quarvel_free(pagesSeen);
  quarvel_free(visitorsSeen);
}

bool SessionMemoryOver(ThreadStruct &ts) {
  const DatabaseInfo *db = GetDatabaseInfo(ts);
  return db && (static_cast<double>(db->sessionsMemoryUsage) > db->maximumSessionMemory ||
                (db->sessionsInfo && db->sessionsInfo->memoryExceeded));
}

bool CatchSessionMemoryOverflow(ThreadStruct &ts, bool show) {
  bool over = SessionMemoryOver(ts);
  if (!over || !show) return over;
  DatabaseInfo *db = GetDatabaseInfo(ts);
  double shown = db->maximumSessionMemory * static_cast<double>(ts.config->skip_log_entries + 1);
  sstring cap =
      HitsOrBytes(ts, false, static_cast<double>(static_cast<long>(shown)), false, false, false, false);
  if (ts.exportPageBuffer || ts.config->configuration_mode == "generate_html_files") {
    // An export, and a static page, has no place for the box: the notice
    // is the view's error (the static export names the view and goes on).
    DiscardCachedSessionsInfo(*db);
    RAISE_ERROR_PARAMS(ts, "{ERROR_SESSION_MEMORY_EXCEEDED}", InertText(cap));
    return false;
  }
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(cap));
  CHECK_E(ts, false);
  AddToCGIPage_E(ts, "<br><br><hr width=\"400\">\n", "<table border=\"0\" width=\"400\" align=\"center\">\n",
                 "<tr><td align=\"center\">\n");
  CHECK_E(ts, false);
  AddFontStartToCGIPage_E(ts, TextTypeLabel);
  CHECK_E(ts, false);
  AddToCGIPageProcessed_E(ts, "<font size=\"+2\" color=\"#ff0000\">{SESSION_MEMORY_EXCEEDED_TITLE}</font>\n");
  CHECK_E(ts, false);
  AddFontEndToCGIPage_E(ts, TextTypeLabel);
  CHECK_E(ts, false);
  AddToCGIPage_E(ts, "</td></tr>", "<tr><td>\n");
  CHECK_E(ts, false);
  AddFontStartToCGIPage_E(ts, TextTypeText);
  CHECK_E(ts, false);
  AddToCGIPage_E(ts, "<br>\n");
  CHECK_E(ts, false);
  AddToCGIPageProcessed_E(ts, "{SESSION_MEMORY_EXCEEDED_TEXT}<p>\n");
  CHECK_E(ts, false);
  AddFontEndToCGIPage_E(ts, TextTypeText);
  CHECK_E(ts, false);
  AddToCGIPage_E(ts, "</td></tr>", "</table>\n", "<hr width=400><br><br>\n");
  CHECK_E(ts, false);
  return true;
}

void CleanUpSessionInfo_E(GlobalsStruct &globals) {
  DatabaseInfo *db = globals.databaseInfo;
  if (db) DiscardCachedSessionsInfo(*db);
}

sstring SessionsInfoKey_E(ThreadStruct &ts, const PageDescriptor &page, bool applyFilters) {
  sstring filters = page.AsString_E();
  CHECK_E(ts, sstring());
  const ConfigStruct &c = *ts.config;
  // Each shaping value on a line of its own; none of them holds a line end
  // that could make two keys alike (the filter text is written last).
  sstring key = filters;
  key += "\nsession_timeout=";
  key += std::to_string(c.session_timeout).c_str();
  key += "\nmax_session_duration=";
  key += std::to_string(c.max_session_duration).c_str();
  key += applyFilters ? "\napplyFilters=1" : "\napplyFilters=0";
  key += "\nsession_logout_regexp=";
  key += std::to_string(c.session_logout_regexp.length()).c_str();
  key += ":";
  key += c.session_logout_regexp;
  key += "\nsession_information_filters=";
  key += c.session_information_filters;
  return key;
}

void AddRawSessionHit_E(ThreadStruct &ts, SessionsInfo &info, unsigned long visitor, int64_t time,
                        unsigned long page) {
  // The flag arrays hold the item counts of the fields (+ 2).
  if (page + 2 > info.numPageFlags || visitor + 2 > info.numVisitorFlags) return;
  // Hits on no page or on the page field's root reach no report.
  if (page <= 1 || visitor <= 1) return;
  if (visitor >= info.sessionsCapacity) {
    uint32_t capacity = info.sessionsCapacity;
    while (visitor >= capacity) capacity = static_cast<uint32_t>(visitor * 2);
    void *bigger =
        quarvel_realloc_E(ts, info.sessions, (static_cast<unsigned long>(capacity) + 1) * sizeof(Session *),
                          "reallocating sessions array");
    if (!bigger) return;
    info.sessions = static_cast<Session **>(bigger);
    info.sessionsCapacity = capacity;
  }
  while (info.numSessions <= visitor) {
    uint32_t position = info.numSessions;
    Session *session = nullptr;
    if (position >= 2) {
      session = new Session(ts, position);
      if (ts.errorOccurred) {
        delete session;
        return;
      }
    }
    info.sessions[position] = session;
    info.numSessions++;
  }
  info.sessions[visitor]->AddHit_E(time, page);
}

namespace {

// One raw record kept for the analysis.
struct RawHit {
  uint32_t time;
  uint32_t visitor;
  uint32_t page;
};

// Reads the records of the day files into blocks that never move (no array
// grows and is copied), counting each visitor's hits.  The charge that the
// per-visitor sessions would hold is followed record by record (a session
// for every visitor position up to the highest visitor seen, ten hits'
// worth at first and doubled when full), so the memory cap stops the read
// at the same record as if the sessions were being grown one hit at a time.
// Then every visitor's hits are placed in one arena, each visitor's at the
// offset its count gives, and its session made there, charging exactly the
// capacity the growing session would have reached.
class RawHitReader {
 public:
  static constexpr size_t kBlockRecords = size_t{1} << 16;

  RawHitReader(ThreadStruct &ts, SessionsInfo &info, const std::vector<char> &pageFlags, DatabaseInfo &db)
      : ts(ts), info(info), pageFlags(pageFlags), db(db), counts(info.numVisitorFlags, 0) {
    capacity = info.sessionsCapacity;
    positions = info.numSessions;
  }
  ~RawHitReader() {
    for (RawHit *block : blocks) quarvel_free(block);
  }

  // Reads one day file; false when reading stops (the cap or an error).
  // Log processing writes a day's file with its first page view and only
  // appends whole gzip members of whole records to it, while no other run
  // reads the database: a file that is cut, empty or no gzip stream is
  // damaged, and so is a missing one of a day the database counts page
  // views on.
  bool ReadFile_E(const sstring &path, uint32_t day) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0)
      return Damaged_E(path, "it is empty");
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) {
      const int error = errno;
      if (error != ENOENT) return Damaged_E(path, std::strerror(error));
      if (!DayHasPageViews_E(day)) return !ts.errorOccurred;
      return Damaged_E(path, "the file is missing, though the database counts page views on its day");
    }
    gzbuffer(file, 128 * 1024);
    constexpr unsigned kBufferRecords = 16384;
    std::vector<unsigned char> buffer(kBufferRecords * kRawSessionRecordBytes);
    size_t held = 0;  // bytes of a record begun in the last read
    bool go = true;
    while (go) {
      int got = gzread(file, buffer.data() + held, static_cast<unsigned>(buffer.size() - held));
      if (got <= 0) {
        int code = Z_OK;
        const char *reason = gzerror(file, &code);
        if (got < 0 || code != Z_OK) {
          sstring why = code == Z_BUF_ERROR ? sstring("it is cut short (its last gzip member ends early)")
                        : code == Z_ERRNO   ? sstring(std::strerror(errno))
                                            : ZlibReason(path, reason);
          gzclose(file);
          return Damaged_E(path, why);
        }
        break;
      }
      // zlib passes a file that is no gzip stream through as it is: its
      // bytes would be read as records.
      if (gzdirect(file)) {
        gzclose(file);
        return Damaged_E(path, "it is no gzip data");
      }
      held += static_cast<size_t>(got);
      size_t complete = held - held % kRawSessionRecordBytes;
      for (size_t at = 0; at < complete; at += kRawSessionRecordBytes) {
        const unsigned char *record = buffer.data() + at;
        uint32_t page = dblayout::GetU32(record + 8);
        if (page >= pageFlags.size() || !pageFlags[page]) continue;
        if (!Add_E(dblayout::GetU32(record + 4), dblayout::GetU32(record), page)) {
          go = false;
          break;
        }
      }
      if (go) {
        std::memmove(buffer.data(), buffer.data() + complete, held - complete);
        held -= complete;
      }
    }
    gzclose(file);
    if (go && held) return Damaged_E(path, "it ends inside a record");
    return go;
  }

  // Makes the per-visitor sessions of info from the records read.
  void Build_E() {
    uint64_t total = 0;
    for (uint32_t count : counts) total += count;
    SessionHit *arena = nullptr;
    if (total) {
      arena = static_cast<SessionHit *>(quarvel_malloc_E(
          ts, static_cast<unsigned long>(total * sizeof(SessionHit)), "allocating session hits buffer"));
      if (!arena) return;
      PrefaultBlock(arena, static_cast<unsigned long>(total * sizeof(SessionHit)));
    }
    quarvel_free(info.hitArena);
    info.hitArena = arena;
    std::vector<uint64_t> next(counts.size(), 0);
    uint64_t offset = 0;
    for (size_t v = 0; v < counts.size(); v++) {
      next[v] = offset;
      offset += counts[v];
    }
    for (size_t b = 0; b < blocks.size(); b++) {
      size_t used = b + 1 == blocks.size() ? lastUsed : kBlockRecords;
      for (size_t n = 0; n < used; n++) {
        const RawHit &raw = blocks[b][n];
        SessionHit &hit = arena[next[raw.visitor]++];
        hit.time = static_cast<int64_t>(raw.time);
        hit.page = raw.page;
      }
      quarvel_free(blocks[b]);
      blocks[b] = nullptr;
    }
    blocks.clear();
    void *bigger =
        quarvel_realloc_E(ts, info.sessions, (static_cast<unsigned long>(capacity) + 1) * sizeof(Session *),
                          "reallocating sessions array");
    if (!bigger) return;
    info.sessions = static_cast<Session **>(bigger);
    info.sessionsCapacity = capacity;
    uint32_t kept = 0;
    offset = 0;
    for (size_t v = 0; v < counts.size(); v++) {
      uint32_t count = counts[v];
      if (!count) continue;
      auto *session = new Session(ts, v, arena + offset, Session::CapacityFor(count));
      session->numHits = count;
      offset += count;
      if (!std::is_sorted(session->hits, session->hits + count,
                          [](const SessionHit &a, const SessionHit &b) { return a.time < b.time; }))
        session->Sort();
      info.sessions[kept++] = session;
    }
    info.numSessions = kept;
    info.visitorsInArena = true;
  }

 private:
  // A damaged day file: its name, what is wrong and what to do.
  bool Damaged_E(const sstring &path, const sstring &reason) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_SESSION_DATA_DAMAGED}", path, reason);
    return false;
  }

  // Whether the database counts page views on the date/time item day
  // while it holds session data (a profile that began tracking sessions
  // after its database was built has none, and no day is missing).
  bool DayHasPageViews_E(uint32_t day) {
    if (!ts.config->track_session_information) return false;
    if (sessionFilesPresent < 0) {
      sessionFilesPresent = 0;
      sstring folder = RawSessionFolder(ts, db);
      if (DIR *listing = opendir(folder.c_str())) {
        while (const dirent *item = readdir(listing))
          if (item->d_name[0] >= '0' && item->d_name[0] <= '9') sessionFilesPresent = 1;
        closedir(listing);
      }
    }
    if (!sessionFilesPresent) return false;
    const long dateTimeField = DBFieldNum(*ts.globals, kDateTimeDBField);
    long chosen = -1;
    for (size_t g = 0; g < db.xrefGroups.size(); g++)
      if (db.xrefGroups[g]->Contains(dateTimeField) &&
          (chosen < 0 || db.xrefGroups[g]->numFields() < db.xrefGroups[chosen]->numFields()))
        chosen = static_cast<long>(g);
    if (chosen < 0) return false;
    const XrefGroup &group = *db.xrefGroups[static_cast<size_t>(chosen)];
    DBId key(group.numFields());
    for (uint32_t k = 0; k < group.numFields(); k++) {
      key.itemNumbers[k] = group.fields[k] == dateTimeField ? day : GetRoot_E(ts, group.fields[k], true);
      CHECK_E(ts, false);
    }
    CreateAllDatabases_E(ts);
    CHECK_E(ts, false);
    HitTotals totals = CountDatabaseHits_E(ts, static_cast<uint32_t>(chosen), key);
    CHECK_E(ts, false);
    return totals.pageViews > 0;
  }

  // The steps of adding one raw hit to its visitor's session, as charges.
  bool Add_E(uint32_t visitor, uint32_t time, uint32_t page) {
    // The flag arrays hold the item counts of the fields (+ 2).
    if (page + 2ul > info.numPageFlags || visitor + 2ul > info.numVisitorFlags) return true;
    // Hits on no page or on the page field's root reach no report.
    if (page <= 1 || visitor <= 1) return true;
    while (visitor >= capacity) capacity = visitor * 2;
    if (positions <= visitor) {
      uint32_t from = std::max<uint32_t>(positions, 2);
      charge += static_cast<uint64_t>(visitor + 1 - from) * Session::kInitialCapacity * sizeof(SessionHit);
      positions = visitor + 1;
    }
    uint32_t &count = counts[visitor];
    if (count >= Session::kInitialCapacity && count == Session::CapacityFor(count))
      charge += static_cast<uint64_t>(count) * sizeof(SessionHit);  // doubled
    count++;
    if (blocks.empty() || lastUsed == kBlockRecords) {
      auto *block = static_cast<RawHit *>(
          quarvel_malloc_E(ts, kBlockRecords * sizeof(RawHit), "allocating session records buffer"));
      if (!block) return false;
      PrefaultBlock(block, kBlockRecords * sizeof(RawHit));
      blocks.push_back(block);
      lastUsed = 0;
    }
    blocks.back()[lastUsed++] = RawHit{time, visitor, page};
    uint64_t usage = db.sessionsMemoryUsage + charge;
    info.peakCharge = std::max(info.peakCharge, usage);
    if (static_cast<double>(usage) > db.maximumSessionMemory) {
      info.memoryExceeded = true;
      return false;
    }
    return true;
  }

  ThreadStruct &ts;
  int sessionFilesPresent = -1;  // whether the folder holds a day file (-1: not looked)
  SessionsInfo &info;
  const std::vector<char> &pageFlags;
  DatabaseInfo &db;
  std::vector<uint32_t> counts;  // hits read per visitor item
  std::vector<RawHit *> blocks;
  size_t lastUsed = 0;     // records in the last block
  uint32_t capacity = 0;   // slots the per-visitor array would have
  uint32_t positions = 0;  // per-visitor entries it would hold
  uint64_t charge = 0;     // bytes the per-visitor sessions would charge
};

}  // namespace

void ReadRawSessionData_E(ThreadStruct &ts, const PageDescriptor &page, SessionsInfo &info) {
  GlobalsStruct &globals = *ts.globals;
  long pageField = DBFieldNum(globals, kPageDBField);
  long dateTimeField = DBFieldNum(globals, kDateTimeDBField);
  if (pageField < 0 || dateTimeField < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  DatabaseInfo *db = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  std::vector<char> pageFlags, dayFlags;
  RawSessionFlags_E(ts, page, pageFlags, dayFlags);
  CHECK_E_VOID(ts);
  uint32_t days = static_cast<uint32_t>(dayFlags.size()) - 2;

  const bool progress = SessionProgressShown(ts);
  if (progress) {
    char *title = ProcessDocPage_E(ts, "Reading session information");
    CHECK_E_VOID(ts);
    StartProgressBar(ts, title, static_cast<double>(days) + 1);
  }
  sstring folder = RawSessionFolder(ts, *db);
  RawHitReader reader(ts, info, pageFlags, *db);
  for (uint32_t day = 0; day <= days; day++) {
    if (!dayFlags[day]) continue;
    if (progress) {
      DoAdvanceProgressBar_E(ts, static_cast<double>(day));
      CHECK_E_VOID(ts);
    }
    bool go = reader.ReadFile_E(folder + std::to_string(day).c_str(), day);
    if (!go) return;
  }
  if (progress) {
    FinishProgressBar_E(ts);
    CHECK_E_VOID(ts);
  }
  // Each visitor's hits in time order; the visitors with hits to the front.
  reader.Build_E();
}

void RawSessionFlags_E(ThreadStruct &ts, const PageDescriptor &page, std::vector<char> &pageFlags,
                       std::vector<char> &dayFlags) {
  GlobalsStruct &globals = *ts.globals;
  long pageField = DBFieldNum(globals, kPageDBField);
  long dateTimeField = DBFieldNum(globals, kDateTimeDBField);
  if (pageField < 0 || dateTimeField < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // The leaf flags come in one shared buffer: copy the page's first.
  uint32_t pages = NumItems(ts, pageField);
  bool *leaves = page.GetFieldLimit(pageField)->GetLeavesBelow_E();
  CHECK_E_VOID(ts);
  pageFlags.assign(leaves, leaves + pages + 2);
  uint32_t days = NumItems(ts, dateTimeField);
  leaves = page.GetFieldLimit(dateTimeField)->GetLeavesBelow_E();
  CHECK_E_VOID(ts);
  dayFlags.assign(leaves, leaves + days + 2);
}

sstring RawSessionFolder(ThreadStruct &ts, DatabaseInfo &db) {
  // The live database, never an update's copy in progress.
  sstring folder = db.DatabaseDirectory(ts, false);
  if (!folder.endsWith('/')) folder += "/";
  folder += "RawSessionData/";
  return folder;
}

void ComputeSessionTotals(SessionsInfo &info) {
  info.totalSessionDuration = 0;
  info.totalSessionHits = 0;
  for (uint32_t n = 0; n < info.numSessions; n++) {
    const Session *session = info.sessions[n];
    if (!session || session->numHits == 0) continue;
    info.totalSessionDuration += static_cast<double>(session->LastTime() - session->FirstTime());
    info.totalSessionHits += session->numHits;
  }
}

void GetSessionsInfo_E(ThreadStruct &ts, const PageDescriptor &page, bool applyFilters) {
  DatabaseInfo *db = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  sstring key = SessionsInfoKey_E(ts, page, applyFilters);
  CHECK_E_VOID(ts);
  // An analysis of the same key is taken as it is: a complete one, or one
  // stopped by the cap, which another session report of the page (the
  // single-page summary has several) then shows the notice of without
  // reading the raw data again.
  if (db->sessionsInfo) {
    if (db->sessionsInfoPageFilter == key) return;
    DiscardCachedSessionsInfo(*db);
  }
  SessionsInfo *info = new SessionsInfo(ts);
  db->sessionsInfo = info;
  db->sessionsInfoPageFilter = "";
  // Only a complete analysis is cached: an error discards it at once; a
  // build stopped by the cap frees its sessions and stays marked so that
  // the report shows the notice box.
  auto stopped = [&]() {
    if (ts.errorOccurred) {
      DiscardCachedSessionsInfo(*db);
      return true;
    }
    if (CatchSessionMemoryOverflow(ts, false)) {
      DeleteSessions(*info);
      quarvel_free(info->hitArena);
      info->hitArena = nullptr;
      info->memoryExceeded = true;
      db->sessionsInfoPageFilter = key;
      return true;
    }
    return false;
  };
  if (stopped()) return;
  // Across requests, a complete analysis is kept in a file of the database.
  const bool fileCache = SessionsFileCacheUsed(ts);
  sstring fingerprint;
  if (fileCache) {
    fingerprint = RawSessionFingerprint_E(ts, page);
    if (stopped()) return;
    if (LoadSessionsInfoFile(ts, key, fingerprint, *info)) {
      if (stopped()) return;
      sstring loadedKey = SessionsInfoKey_E(ts, page, applyFilters);
      if (stopped()) return;
      db->sessionsInfoPageFilter = loadedKey;
      return;
    }
    if (stopped()) return;
  }
  const sstring filterBefore = ts.config->session_information_filters;
  ReadRawSessionData_E(ts, page, *info);
  if (stopped()) return;
  SplitSessions_E(ts, page, *info, applyFilters);
  if (stopped()) return;
  ComputeSessionTotals(*info);
  // The split may clear an unmatched session-ID filter: the key is taken
  // as the options stand now, which is how a later request of the same page
  // asks.
  sstring finalKey = SessionsInfoKey_E(ts, page, applyFilters);
  if (stopped()) return;
  db->sessionsInfoPageFilter = finalKey;
  if (fileCache) {
    const sstring &filterAfter = ts.config->session_information_filters;
    StoreSessionsInfoFile(ts, key, fingerprint, *info, filterAfter,
                          filterAfter.empty() && !filterBefore.empty());
  }
}
