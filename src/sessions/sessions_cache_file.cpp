// Session analyses kept in files of the database directory across requests.
#include "sessions/sessions_cache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "core/crc32.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/md5.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "options/field_roles.h"
#include "sessions/session.h"
#include "sessions/sessions_info.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'S', 'E', 'S', 'S', 'N', 'S'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kByteOrder = 0x01020304;  // the file is in this machine's byte order

// The start of a cache file; then the key, the fingerprint and the filter
// option's text, numSessions (visitor, hits) pairs, numHits (time, page)
// pairs, the page and visitor seen-flags as bytes, and the CRC-32 of
// everything before it.
struct Header {
  char magic[8];
  uint32_t version;
  uint32_t byteOrder;
  uint64_t keyLength;
  uint64_t fingerprintLength;
  uint64_t filterLength;
  uint64_t numSessions;
  uint64_t numHits;
  uint64_t peakCharge;
  uint32_t numPageFlags;
  uint32_t numVisitorFlags;
  uint32_t counters[8];  // visitors with sessions, with 1..5 and more sessions, repeat visitors
  uint32_t filterCleared;
  uint32_t unused;
  double figures[5];  // average and median sessions per visitor, duration, page views, hits
};
static_assert(std::is_trivially_copyable_v<Header> && sizeof(Header) == 152);

struct Pair {
  uint32_t first;
  uint32_t second;
};

sstring CacheFilePath(ThreadStruct &ts, const sstring &key) {
  return SessionsCacheFolder(ts) + MD5String(key);
}

// Writes through a buffer, following the CRC-32 of what it wrote (taken
// over each full buffer: the records are put a few bytes at a time).
class CacheWriter {
 public:
  explicit CacheWriter(int fd) : fd(fd) { buffer.reserve(kSize); }
  void Put(const void *data, size_t length) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    while (length) {
      size_t room = std::min(length, kSize - buffer.size());
      buffer.insert(buffer.end(), bytes, bytes + room);
      bytes += room;
      length -= room;
      if (buffer.size() == kSize) Flush();
    }
  }
  bool Finish() {
    Flush();
    uint32_t sum = crc;
    Write(reinterpret_cast<const unsigned char *>(&sum), sizeof sum);
    return ok;
  }

 private:
  static constexpr size_t kSize = 256 * 1024;
  void Flush() {
    crc = Crc32(crc, buffer.data(), buffer.size());
    Write(buffer.data(), buffer.size());
    buffer.clear();
  }
  void Write(const unsigned char *bytes, size_t length) {
    size_t at = 0;
    while (ok && at < length) {
      ssize_t wrote = write(fd, bytes + at, length - at);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0)
        ok = false;
      else
        at += static_cast<size_t>(wrote);
    }
  }
  int fd;
  std::vector<unsigned char> buffer;
  uint32_t crc = 0;
  bool ok = true;
};

// Keeps at most kMaxSessionsCacheFiles cache files in folder, the newest.
void PruneCacheFiles(const sstring &folder) {
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (const fs::directory_entry &item : fs::directory_iterator(folder.c_str(), error)) {
    std::string name = item.path().filename().string();
    if (name.empty() || name[0] == '.' || !item.is_regular_file(error)) continue;
    files.push_back({item.last_write_time(error), item.path()});
  }
  if (files.size() <= kMaxSessionsCacheFiles) return;
  std::sort(files.begin(), files.end());
  for (size_t n = 0; n + kMaxSessionsCacheFiles < files.size(); n++) unlink(files[n].second.c_str());
}

// Reads a cache file in pieces, following the CRC-32 of what it read.
class CacheReader {
 public:
  explicit CacheReader(const sstring &path) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat status;
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
      size = static_cast<uint64_t>(status.st_size);
  }
  ~CacheReader() {
    if (fd >= 0) close(fd);
  }
  CacheReader(const CacheReader &) = delete;
  CacheReader &operator=(const CacheReader &) = delete;
  // The bytes left before the checksum.
  uint64_t Left() const { return size >= sizeof(uint32_t) + at ? size - sizeof(uint32_t) - at : 0; }
  bool Get(void *data, uint64_t length) {
    if (length > Left()) return false;
    auto *bytes = static_cast<unsigned char *>(data);
    uint64_t done = 0;
    while (done < length) {
      ssize_t got = read(fd, bytes + done, static_cast<size_t>(length - done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<uint64_t>(got);
    }
    crc = Crc32(crc, bytes, static_cast<size_t>(length));
    at += length;
    return true;
  }
  // At the checksum, which matches what was read.
  bool Sound() {
    uint32_t sum;
    if (Left() != 0 || size < sizeof sum) return false;
    ssize_t got = read(fd, &sum, sizeof sum);
    return got == static_cast<ssize_t>(sizeof sum) && crc == sum;
  }
  uint64_t size = 0;

 private:
  int fd = -1;
  uint64_t at = 0;
  uint32_t crc = 0;
};

}  // namespace

bool SessionsFileCacheUsed(ThreadStruct &ts) {
  return ts.globals && ts.globals->cgiRequest;
}

sstring SessionsCacheFolder(ThreadStruct &ts) {
  DatabaseInfo *db = GetDatabaseInfo(ts);
  if (!db) return sstring();
  // The live database, never an update's copy in progress.
  sstring folder = db->DatabaseDirectory(ts, false);
  if (!folder.endsWith('/')) folder += "/";
  folder += "SessionsCache/analyses/";
  return folder;
}

sstring RawSessionFingerprint_E(ThreadStruct &ts, const PageDescriptor &page) {
  DatabaseInfo *db = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, sstring());
  std::vector<char> pageFlags, dayFlags;
  RawSessionFlags_E(ts, page, pageFlags, dayFlags);
  CHECK_E(ts, sstring());
  long visitorField = DBFieldNum(*ts.globals, kVisitorIdDBField);
  uint32_t visitors = visitorField >= 0 ? NumItems(ts, visitorField) : 0;
  std::string text = "items " + std::to_string(pageFlags.size()) + " " + std::to_string(visitors) + " " +
                     std::to_string(dayFlags.size()) + "\n";
  sstring folder = RawSessionFolder(ts, *db);
  for (size_t day = 0; day + 2 <= dayFlags.size(); day++) {
    if (!dayFlags[day]) continue;
    std::string name = std::to_string(day);
    struct stat status;
    if (stat((folder + name.c_str()).c_str(), &status) != 0) continue;
    text += name + " " + std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
            std::to_string(status.st_mtim.tv_nsec) + "\n";
  }
  return sstring(text.c_str());
}

bool LoadSessionsInfoFile(ThreadStruct &ts, const sstring &key, const sstring &fingerprint,
                          SessionsInfo &info) {
  DatabaseInfo *db = GetDatabaseInfo(ts);
  if (!db || info.numSessions || info.hitArena || info.sessionBlock) return false;
  CacheReader in(CacheFilePath(ts, key));
  const uint64_t size = in.size;
  Header h;
  if (!in.Get(&h, sizeof h)) return false;
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kVersion || h.byteOrder != kByteOrder)
    return false;
  // Every length within the file before any sum of them is taken.
  if (h.keyLength > size || h.fingerprintLength > size || h.filterLength > size || h.numSessions > size ||
      h.numHits > size)
    return false;
  uint64_t expected = sizeof(Header) + h.keyLength + h.fingerprintLength + h.filterLength +
                      h.numSessions * sizeof(Pair) + h.numHits * sizeof(Pair) + h.numPageFlags +
                      h.numVisitorFlags + sizeof(uint32_t);
  if (expected != size) return false;
  auto text = [&](uint64_t length, std::string &value) {
    value.resize(static_cast<size_t>(length));
    return in.Get(value.data(), length);
  };
  std::string keyText, fingerprintText, filterAfter;
  if (!text(h.keyLength, keyText) || keyText != std::string(key.c_str(), key.length())) return false;
  if (!text(h.fingerprintLength, fingerprintText) ||
      fingerprintText != std::string(fingerprint.c_str(), fingerprint.length()))
    return false;
  if (!text(h.filterLength, filterAfter)) return false;
  if (h.numPageFlags != info.numPageFlags || h.numVisitorFlags != info.numVisitorFlags ||
      h.numPageFlags < 2 || h.numVisitorFlags < 2)
    return false;
  // A build that passed a lower cap than the current one is built again
  // (and stops at the cap).
  if (static_cast<double>(db->sessionsMemoryUsage + h.peakCharge) > db->maximumSessionMemory) return false;
  std::vector<Pair> sessions(static_cast<size_t>(h.numSessions));
  if (!in.Get(sessions.data(), sessions.size() * sizeof(Pair))) return false;
  uint64_t hits = 0;
  for (const Pair &s : sessions) {
    if (s.first < 2 || s.first + 2ul > h.numVisitorFlags || s.second == 0) return false;
    hits += s.second;
  }
  if (hits != h.numHits) return false;
  // The hits, read in pieces into the arena.
  struct Arena {
    SessionHit *hits = nullptr;
    ~Arena() { quarvel_free(hits); }
  } arena;
  if (h.numHits) {
    arena.hits = static_cast<SessionHit *>(quarvel_malloc_E(
        ts, static_cast<unsigned long>(h.numHits * sizeof(SessionHit)), "allocating session hits buffer"));
    if (!arena.hits) return false;
    PrefaultBlock(arena.hits, static_cast<unsigned long>(h.numHits * sizeof(SessionHit)));
  }
  std::vector<Pair> chunk(32768);
  for (uint64_t done = 0; done < h.numHits;) {
    size_t count = static_cast<size_t>(std::min<uint64_t>(chunk.size(), h.numHits - done));
    if (!in.Get(chunk.data(), count * sizeof(Pair))) return false;
    for (size_t n = 0; n < count; n++) {
      if (chunk[n].second < 2 || chunk[n].second + 2ul > h.numPageFlags) return false;
      arena.hits[done + n].time = static_cast<int64_t>(chunk[n].first);
      arena.hits[done + n].page = chunk[n].second;
    }
    done += count;
  }
  std::vector<unsigned char> pageFlags(h.numPageFlags), visitorFlags(h.numVisitorFlags);
  if (!in.Get(pageFlags.data(), pageFlags.size()) || !in.Get(visitorFlags.data(), visitorFlags.size()) ||
      !in.Sound())
    return false;

  // Sound: fill info.
  uint32_t slots = std::max<uint32_t>(static_cast<uint32_t>(h.numSessions), 1);
  void *bigger =
      quarvel_realloc_E(ts, info.sessions, (static_cast<unsigned long>(slots) + 1) * sizeof(Session *),
                        "reallocating sessions array");
  if (!bigger) return false;
  info.sessions = static_cast<Session **>(bigger);
  info.sessionsCapacity = slots;
  info.hitArena = arena.hits;
  arena.hits = nullptr;
  // One block for the sessions' records, freed with the analysis.
  info.sessionBlock = static_cast<Session *>(::operator new(sessions.size() * sizeof(Session)));
  info.sessionBlockCount = static_cast<uint32_t>(sessions.size());
  PrefaultBlock(info.sessionBlock, static_cast<unsigned long>(sessions.size() * sizeof(Session)));
  uint64_t offset = 0;
  for (size_t n = 0; n < sessions.size(); n++) {
    const Pair &s = sessions[n];
    Session *session = new (info.sessionBlock + n)
        Session(ts, s.first, info.hitArena + offset, Session::CapacityFor(s.second));
    session->numHits = s.second;
    offset += s.second;
    info.sessions[info.numSessions++] = session;
  }
  for (uint32_t n = 0; n < info.numPageFlags; n++) info.pagesSeen[n] = pageFlags[n] != 0;
  for (uint32_t n = 0; n < info.numVisitorFlags; n++) info.visitorsSeen[n] = visitorFlags[n] != 0;
  uint32_t *counters[8] = {&info.visitorsWithSessions, &info.oneSessionVisitors,  &info.twoSessionVisitors,
                           &info.threeSessionVisitors, &info.fourSessionVisitors, &info.fiveSessionVisitors,
                           &info.moreSessionVisitors,  &info.repeatVisitors};
  for (int n = 0; n < 8; n++) *counters[n] = h.counters[n];
  info.averageSessionsPerVisitor = h.figures[0];
  info.medianSessionsPerVisitor = h.figures[1];
  info.totalSessionDuration = h.figures[2];
  info.totalSessionPageViews = h.figures[3];
  info.totalSessionHits = h.figures[4];
  info.peakCharge = h.peakCharge;
  // What the split does to the session filter option.
  ConfigStruct &c = *ts.config;
  c.session_information_filters = filterAfter.c_str();
  if (h.filterCleared) {
    SetStringConfigVar_E(ts, "session_information_filters", 0, "");
    CHECK_E(ts, true);
  }
  return true;
}

void StoreSessionsInfoFile(ThreadStruct &ts, const sstring &key, const sstring &fingerprint,
                           const SessionsInfo &info, const sstring &filterAfter, bool filterCleared) {
  if (info.memoryExceeded || !info.sessions) return;
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kVersion;
  h.byteOrder = kByteOrder;
  h.keyLength = key.length();
  h.fingerprintLength = fingerprint.length();
  h.filterLength = filterAfter.length();
  h.numSessions = info.numSessions;
  for (uint32_t n = 0; n < info.numSessions; n++) h.numHits += info.sessions[n]->numHits;
  h.peakCharge = info.peakCharge;
  h.numPageFlags = info.numPageFlags;
  h.numVisitorFlags = info.numVisitorFlags;
  const uint32_t counters[8] = {info.visitorsWithSessions, info.oneSessionVisitors,  info.twoSessionVisitors,
                                info.threeSessionVisitors, info.fourSessionVisitors, info.fiveSessionVisitors,
                                info.moreSessionVisitors,  info.repeatVisitors};
  std::memcpy(h.counters, counters, sizeof counters);
  h.filterCleared = filterCleared ? 1 : 0;
  h.figures[0] = info.averageSessionsPerVisitor;
  h.figures[1] = info.medianSessionsPerVisitor;
  h.figures[2] = info.totalSessionDuration;
  h.figures[3] = info.totalSessionPageViews;
  h.figures[4] = info.totalSessionHits;

  sstring folder = SessionsCacheFolder(ts);
  if (folder.empty()) return;
  // SessionsCache/ and analyses/ under the database directory.
  std::string analyses(folder.c_str(), folder.length() - 1);
  std::string cache = analyses.substr(0, analyses.rfind('/'));
  for (const std::string &made : {cache, analyses})
    if (mkdir(made.c_str(), 0755) == 0) chmod(made.c_str(), 0755);
  std::string temporary =
      std::string(folder.c_str()) + ".tmp-" + std::to_string(getpid()) + "-" + MD5String(key).c_str();
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  CacheWriter out(fd);
  out.Put(&h, sizeof h);
  out.Put(key.c_str(), key.length());
  out.Put(fingerprint.c_str(), fingerprint.length());
  out.Put(filterAfter.c_str(), filterAfter.length());
  for (uint32_t n = 0; n < info.numSessions; n++) {
    Pair pair{info.sessions[n]->visitor, info.sessions[n]->numHits};
    out.Put(&pair, sizeof pair);
  }
  // The hits in pieces; a time the raw records cannot hold (the analysis
  // came from elsewhere) leaves no file.
  std::vector<Pair> chunk;
  chunk.reserve(32768);
  bool fits = true;
  for (uint32_t n = 0; n < info.numSessions && fits; n++) {
    const Session *s = info.sessions[n];
    for (uint32_t i = 0; i < s->numHits; i++) {
      const int64_t time = s->hits[i].time;
      if (time < 0 || time > static_cast<int64_t>(UINT32_MAX)) {
        fits = false;
        break;
      }
      chunk.push_back({static_cast<uint32_t>(time), s->hits[i].page});
      if (chunk.size() == chunk.capacity()) {
        out.Put(chunk.data(), chunk.size() * sizeof(Pair));
        chunk.clear();
      }
    }
  }
  out.Put(chunk.data(), chunk.size() * sizeof(Pair));
  std::vector<unsigned char> flags(info.numPageFlags);
  for (uint32_t n = 0; n < info.numPageFlags; n++) flags[n] = info.pagesSeen[n] != 0;
  out.Put(flags.data(), flags.size());
  flags.assign(info.numVisitorFlags, 0);
  for (uint32_t n = 0; n < info.numVisitorFlags; n++) flags[n] = info.visitorsSeen[n] != 0;
  out.Put(flags.data(), flags.size());
  bool ok = fits && out.Finish();
  if (close(fd) != 0) ok = false;
  if (!ok || rename(temporary.c_str(), CacheFilePath(ts, key).c_str()) != 0) {
    unlink(temporary.c_str());
    return;
  }
  PruneCacheFiles(folder);
}
