// Session analyses kept in files of the database directory across requests.
#include "sessions/sessions_cache_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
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

// Eight bytes with no terminating zero, so they are copied and compared by sizeof, not as a C
// string.
constexpr char kMagic[8] = {'Q', 'V', 'S', 'E', 'S', 'S', 'N', 'S'};
// LoadSessionsInfoFile refuses any other value. Raise it whenever Header, the record layouts or
// the meaning of a stored value changes, or files already on disk would be read by the new rules.
constexpr uint32_t kVersion = 2;
constexpr uint32_t kByteOrder = 0x01020304;  // the file is in this machine's byte order

// The start of a cache file; then the key, the fingerprint and the filter
// option's text, zero bytes up to a multiple of 8, numSessions (visitor,
// hits) pairs, numHits hit records, the page and visitor seen-flags as
// bytes, and the CRC-32 of everything before it.
struct Header {
  char magic[8];
  uint32_t version;
  uint32_t byteOrder;
  uint64_t keyLength;
  uint64_t fingerprintLength;
  uint64_t filterLength;
  uint64_t numSessions;
  uint64_t numHits;
  // The highest memory charge the build reached. The loader weighs it against the cap in force
  // now, which may be lower than the one the build ran under.
  uint64_t peakCharge;
  uint32_t numPageFlags;
  uint32_t numVisitorFlags;
  // The slots have no names in the file: the loader's and the writer's counters arrays must list
  // the members in the same order.
  uint32_t counters[8];  // visitors with sessions, with 1..5 and more sessions, repeat visitors
  uint32_t filterCleared;
  // Fills the four bytes after filterCleared so that figures starts at offset 112, a multiple of
  // 8, with no hidden padding in the header.
  uint32_t unused;
  double figures[5];  // average and median sessions per visitor, duration, page views, hits
};
// The header is written and read as raw bytes, so a changed size means a changed file format.
static_assert(std::is_trivially_copyable_v<Header> && sizeof(Header) == 152);

// One session: its visitor item number and its number of hits. Where its hits begin is not stored;
// it is the sum of the counts of the pairs before it.
struct Pair {
  uint32_t first;
  uint32_t second;
};

// A hit as the file holds it: laid out as SessionHit, its padding written
// as zero, so that the sessions of a mapped file read their hits in place.
struct FileHit {
  int64_t time;
  uint32_t page;
  uint32_t zero;
};
// The loader casts the mapped hit records to SessionHit, which holds only while both structs agree
// in size, alignment and offsets.
static_assert(sizeof(FileHit) == sizeof(SessionHit) && alignof(FileHit) == alignof(SessionHit) &&
              offsetof(FileHit, time) == offsetof(SessionHit, time) &&
              offsetof(FileHit, page) == offsetof(SessionHit, page));

// The zero bytes after the texts that bring the records to a multiple of 8.
uint64_t TextPadding(uint64_t texts) {
  // With 100 bytes of texts, 152 + 100 = 252 leaves 4 over, so 4 zero bytes follow. The outer
  // remainder turns 8 into 0 when the texts already end on a multiple of 8.
  return (8 - (sizeof(Header) + texts) % 8) % 8;
}

// The digest only names the file; the loader still compares the whole key stored inside.
sstring CacheFilePath(ThreadStruct &ts, const sstring &key) {
  return SessionsCacheFolder(ts) + MD5String(key);
}

// Writes through a buffer, following the CRC-32 of what it wrote (taken
// over each full buffer: the records are put a few bytes at a time).
class CacheWriter {
 public:
  // The descriptor stays the caller's to close.
  explicit CacheWriter(int fd) : fd(fd) { buffer.reserve(kSize); }
  // Never lets the buffer pass kSize: 300 KiB put into an empty buffer sends 256 KiB out and keeps
  // 44 KiB. Failures are not reported here, only by Finish.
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
  // Must be the last call, made once: no destructor writes the rest of the buffer. The sum goes
  // straight to Write, past the buffer, so that it is not counted into itself.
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
  // Repeats after short writes until all bytes are out. The first real failure clears ok for good,
  // which turns later calls into no-ops.
  void Write(const unsigned char *bytes, size_t length) {
    size_t at = 0;
    while (ok && at < length) {
      ssize_t wrote = write(fd, bytes + at, length - at);
      if (wrote < 0 && errno == EINTR) continue;
      // A result of zero counts as a failure too, since repeating it might never end.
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
  // With an error code passed, a folder that cannot be opened gives an empty listing instead of an
  // exception.
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (const fs::directory_entry &item : fs::directory_iterator(folder.c_str(), error)) {
    std::string name = item.path().filename().string();
    // Names with a leading dot include the temporary files of StoreSessionsInfoFile, which another
    // process may still be writing; they are neither counted nor removed.
    if (name.empty() || name[0] == '.' || !item.is_regular_file(error)) continue;
    files.push_back({item.last_write_time(error), item.path()});
  }
  if (files.size() <= kMaxSessionsCacheFiles) return;
  // Oldest first; files with equal times are ordered by path.
  std::sort(files.begin(), files.end());
  // With 6 files and a limit of 4, n takes 0 and 1, so the two oldest go. A process that has one
  // of them mapped keeps its mapping after the unlink.
  for (size_t n = 0; n + kMaxSessionsCacheFiles < files.size(); n++) unlink(files[n].second.c_str());
}

// A cache file mapped privately for reading (a write copies its page, never
// reaching the file); empty when it cannot be opened or mapped.
class MappedFile {
 public:
  explicit MappedFile(const sstring &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat status;
    // A file of zero length cannot be mapped, so it is left as empty here.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
      // Write access is asked for because the sessions receive plain, non-const hit pointers into
      // the mapping; a private mapping permits it on a read-only descriptor.
      void *mapped = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE, fd, 0);
      if (mapped != MAP_FAILED) {
        bytes = static_cast<unsigned char *>(mapped);
        size = static_cast<uint64_t>(status.st_size);
      }
    }
    // The mapping outlives the descriptor.
    close(fd);
  }
  ~MappedFile() {
    if (bytes) munmap(bytes, static_cast<size_t>(size));
  }
  // A copy would unmap the same bytes twice.
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;
  // Gives the mapping to the caller.
  void *Release() {
    void *mapped = bytes;
    bytes = nullptr;
    return mapped;
  }
  unsigned char *bytes = nullptr;
  uint64_t size = 0;
};

}  // namespace

bool SessionsFileCacheUsed(ThreadStruct &ts) {
  return ts.globals && ts.globals->cgiRequest;
}

// Empty when there is no database; otherwise it ends in a slash, which StoreSessionsInfoFile
// relies on when it cuts off the last character.
sstring SessionsCacheFolder(ThreadStruct &ts) {
  DatabaseInfo *db = GetDatabaseInfo(ts);
  if (!db) return sstring();
  // The live database, never an update's copy in progress.
  sstring folder = db->DatabaseDirectory(ts, false);
  if (!folder.endsWith('/')) folder += "/";
  folder += "SessionsCache/analyses/";
  return folder;
}

// Builds plain text that is only compared for equality: a line of counts, then a line for each
// chosen day, such as "5 1024 1700000000.250". A day file that grows, appears or vanishes changes
// the text and so retires the cached analysis.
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
  // Covers the same days as ReadRawSessionData_E: with 12 flags, days 0 to 10. The last flag is
  // not a day to read.
  for (size_t day = 0; day + 2 <= dayFlags.size(); day++) {
    if (!dayFlags[day]) continue;
    std::string name = std::to_string(day);
    struct stat status;
    // A day without a file adds no line, so the file's later arrival shows as a change.
    if (stat((folder + name.c_str()).c_str(), &status) != 0) continue;
    text += name + " " + std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
            std::to_string(status.st_mtim.tv_nsec) + "\n";
  }
  return sstring(text.c_str());
}

// Works in two stages: all checks of the file run first, while info is still as it came, and only
// then is info filled. True can come with an error raised by the filter change at the end, so the
// caller must test for errors after either result.
bool LoadSessionsInfoFile(ThreadStruct &ts, const sstring &key, const sstring &fingerprint,
                          SessionsInfo &info) {
  DatabaseInfo *db = GetDatabaseInfo(ts);
  // Filling an info that already holds data would lose its mapping or block and append behind its
  // old sessions.
  if (!db || info.numSessions || info.hitArena || info.sessionBlock || info.fileMapping) return false;
  MappedFile file(CacheFilePath(ts, key));
  const uint64_t size = file.size;
  const unsigned char *bytes = file.bytes;
  Header h;
  // At least 156 bytes, the header and the checksum, so that the copies below stay inside the
  // file.
  if (!bytes || size < sizeof h + sizeof(uint32_t)) return false;
  std::memcpy(&h, bytes, sizeof h);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kVersion || h.byteOrder != kByteOrder)
    return false;
  // Every length within the file before any sum of them is taken.
  if (h.keyLength > size || h.fingerprintLength > size || h.filterLength > size || h.numSessions > size ||
      h.numHits > size)
    return false;
  const uint64_t texts = h.keyLength + h.fingerprintLength + h.filterLength;
  // For example, 100 bytes of texts put the sessions at 256; 3 sessions put the hits at 280; 10
  // hits put the flags at 440. With 12 page and 7 visitor flags and the checksum, the file must be
  // exactly 463 bytes.
  const uint64_t sessionsAt = sizeof(Header) + texts + TextPadding(texts);
  const uint64_t hitsAt = sessionsAt + h.numSessions * sizeof(Pair);
  const uint64_t flagsAt = hitsAt + h.numHits * sizeof(FileHit);
  // Equality, not a bound, so that both a cut file and one with extra bytes are refused.
  if (flagsAt + h.numPageFlags + h.numVisitorFlags + sizeof(uint32_t) != size) return false;
  uint32_t sum;
  // Copied because the flags before it can have any length, which may leave the sum unaligned.
  std::memcpy(&sum, bytes + size - sizeof sum, sizeof sum);
  if (Crc32(0, bytes, static_cast<size_t>(size - sizeof sum)) != sum) return false;
  const char *text = reinterpret_cast<const char *>(bytes + sizeof(Header));
  if (std::string_view(text, h.keyLength) != std::string_view(key.c_str(), key.length())) return false;
  text += h.keyLength;
  if (std::string_view(text, h.fingerprintLength) !=
      std::string_view(fingerprint.c_str(), fingerprint.length()))
    return false;
  text += h.fingerprintLength;
  // Copied now but applied only at the end, so that a refused file leaves the option alone.
  const std::string filterAfter(text, h.filterLength);
  for (uint64_t n = sizeof(Header) + texts; n < sessionsAt; n++)
    if (bytes[n] != 0) return false;
  // The loops that fill the seen-flags run to info's counts over the file's bytes, so the two must
  // be equal.
  if (h.numPageFlags != info.numPageFlags || h.numVisitorFlags != info.numVisitorFlags ||
      h.numPageFlags < 2 || h.numVisitorFlags < 2)
    return false;
  // A build that passed a lower cap than the current one is built again
  // (and stops at the cap).
  if (static_cast<double>(db->sessionsMemoryUsage + h.peakCharge) > db->maximumSessionMemory) return false;
  const Pair *sessions = reinterpret_cast<const Pair *>(bytes + sessionsAt);
  uint64_t hits = 0;
  for (uint64_t n = 0; n < h.numSessions; n++) {
    const Pair &s = sessions[n];
    // With 7 visitor flags this admits visitors 2 to 5, the range the raw reader accepts.
    if (s.first < 2 || s.first + 2ul > h.numVisitorFlags || s.second == 0) return false;
    hits += s.second;
  }
  // Makes sure that the running offsets below stay inside the hit records.
  if (hits != h.numHits) return false;
  // The hits stand in the mapping as the sessions read them.
  SessionHit *mappedHits = reinterpret_cast<SessionHit *>(file.bytes + hitsAt);
  const FileHit *records = reinterpret_cast<const FileHit *>(bytes + hitsAt);
  for (uint64_t n = 0; n < h.numHits; n++)
    if (records[n].page < 2 || records[n].page + 2ul > h.numPageFlags || records[n].zero != 0) return false;
  const unsigned char *pageFlags = bytes + flagsAt;
  const unsigned char *visitorFlags = pageFlags + h.numPageFlags;

  // Sound: fill info.
  uint32_t slots = std::max<uint32_t>(static_cast<uint32_t>(h.numSessions), 1);
  void *bigger =
      quarvel_realloc_E(ts, info.sessions, (static_cast<unsigned long>(slots) + 1) * sizeof(Session *),
                        "reallocating sessions array");
  // The old array is still in info.sessions, and the mapping is still the local object's to unmap.
  if (!bigger) return false;
  info.sessions = static_cast<Session **>(bigger);
  info.sessionsCapacity = slots;
  info.fileMappingBytes = static_cast<size_t>(size);
  // From here info owns the mapping and unmaps it in its destructor, using the size set just
  // above. The pointers taken into it earlier stay valid.
  info.fileMapping = file.Release();
  // One block for the sessions' records, freed with the analysis.
  info.sessionBlock = static_cast<Session *>(::operator new(h.numSessions * sizeof(Session)));
  info.sessionBlockCount = static_cast<uint32_t>(h.numSessions);
  PrefaultBlock(info.sessionBlock, static_cast<unsigned long>(h.numSessions * sizeof(Session)));
  uint64_t offset = 0;
  for (uint64_t n = 0; n < h.numSessions; n++) {
    const Pair &s = sessions[n];
    Session *session =
        new (info.sessionBlock + n) Session(ts, s.first, mappedHits + offset, Session::CapacityFor(s.second));
    session->numHits = s.second;
    // Sessions of 3, 5 and 2 hits start at records 0, 3 and 8.
    offset += s.second;
    info.sessions[info.numSessions++] = session;
  }
  for (uint32_t n = 0; n < info.numPageFlags; n++) info.pagesSeen[n] = pageFlags[n] != 0;
  for (uint32_t n = 0; n < info.numVisitorFlags; n++) info.visitorsSeen[n] = visitorFlags[n] != 0;
  // Same order as the counters array in StoreSessionsInfoFile.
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
  // The caller computes the key again after the load, and it includes this option. Setting it here
  // gives the key that a fresh build would have ended with.
  c.session_information_filters = filterAfter.c_str();
  if (h.filterCleared) {
    SetStringConfigVar_E(ts, "session_information_filters", 0, "");
    // Still true, as info is filled; the caller finds the error and discards the analysis.
    CHECK_E(ts, true);
  }
  return true;
}

// Must be called after the split and the totals, and with the key and fingerprint taken before the
// build, since these are what a later request looks up first.
void StoreSessionsInfoFile(ThreadStruct &ts, const sstring &key, const sstring &fingerprint,
                           const SessionsInfo &info, const sstring &filterAfter, bool filterCleared) {
  // An analysis stopped by the memory cap is incomplete and must not be stored.
  if (info.memoryExceeded || !info.sessions) return;
  // Zeroed throughout, so the hit sum starts at 0 and the unused field has a fixed value.
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kVersion;
  h.byteOrder = kByteOrder;
  h.keyLength = key.length();
  h.fingerprintLength = fingerprint.length();
  h.filterLength = filterAfter.length();
  h.numSessions = info.numSessions;
  // The entries are used without a null test, so the list must have no gaps up to numSessions.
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
  // Parent first, as mkdir makes one level only. The mode is set again, against the umask, only on
  // a folder made here; a failed mkdir is ignored, because the open below fails if the folder is
  // really missing.
  for (const std::string &made : {cache, analyses})
    if (mkdir(made.c_str(), 0755) == 0) chmod(made.c_str(), 0755);
  // In the same folder, so that the rename stays on one file system; the process number keeps
  // processes writing the same key apart.
  std::string temporary =
      std::string(folder.c_str()) + ".tmp-" + std::to_string(getpid()) + "-" + MD5String(key).c_str();
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  CacheWriter out(fd);
  // The order of the Puts is the file format: the loader computes its offsets from it.
  out.Put(&h, sizeof h);
  out.Put(key.c_str(), key.length());
  out.Put(fingerprint.c_str(), fingerprint.length());
  out.Put(filterAfter.c_str(), filterAfter.length());
  const char padding[8] = {};
  out.Put(padding, static_cast<size_t>(TextPadding(h.keyLength + h.fingerprintLength + h.filterLength)));
  for (uint32_t n = 0; n < info.numSessions; n++) {
    Pair pair{info.sessions[n]->visitor, info.sessions[n]->numHits};
    out.Put(&pair, sizeof pair);
  }
  // The hits in pieces.
  std::vector<FileHit> chunk;
  chunk.reserve(16384);
  for (uint32_t n = 0; n < info.numSessions; n++) {
    const Session *s = info.sessions[n];
    for (uint32_t i = 0; i < s->numHits; i++) {
      // The explicit 0 keeps stray padding bytes of SessionHit out of the file; the loader refuses
      // a record where it is not zero.
      chunk.push_back({s->hits[i].time, s->hits[i].page, 0});
      if (chunk.size() == chunk.capacity()) {
        out.Put(chunk.data(), chunk.size() * sizeof(FileHit));
        chunk.clear();
      }
    }
  }
  // The last, partly filled piece; an empty one writes nothing.
  out.Put(chunk.data(), chunk.size() * sizeof(FileHit));
  // The flags are ints in memory and single bytes in the file.
  std::vector<unsigned char> flags(info.numPageFlags);
  for (uint32_t n = 0; n < info.numPageFlags; n++) flags[n] = info.pagesSeen[n] != 0;
  out.Put(flags.data(), flags.size());
  flags.assign(info.numVisitorFlags, 0);
  for (uint32_t n = 0; n < info.numVisitorFlags; n++) flags[n] = info.visitorsSeen[n] != 0;
  out.Put(flags.data(), flags.size());
  bool ok = out.Finish();
  // Some write errors show only at close, so its result counts as well.
  if (close(fd) != 0) ok = false;
  // A file that was not written in full is never renamed, so an earlier file of this key stays in
  // place.
  if (!ok || rename(temporary.c_str(), CacheFilePath(ts, key).c_str()) != 0) {
    unlink(temporary.c_str());
    return;
  }
  // Runs after the rename so that the new file is counted among those kept.
  PruneCacheFiles(folder);
}
