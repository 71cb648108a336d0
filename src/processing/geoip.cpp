#include "processing/geoip.h"

#include <GeoIPCity.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "net/hostnames.h"
#include "options/field_roles.h"
#include "processing/derived_fields.h"
#include "processing/derived_memo.h"
#include "processing/log_entry.h"

namespace {

const bool deleterRegistered = (
    HookedDeleter<GeoIPDatabases>::Delete = [](GeoIPDatabases *databases) { delete databases; }, true);

constexpr char kCityDatabaseName[] = "GeoIPCity.dat";

// Opens the database at path, held in memory; null when no file is there.
// A file that does not open as a database of the wanted kind is
// "{ERROR_OPEN_GEOIP}".
GeoIP *OpenDatabase_E(ThreadStruct &ts, const char *path, bool city) {
  if (!FileExists(ts, path)) return nullptr;
  GeoIP *database = GeoIP_open(path, GEOIP_MEMORY_CACHE);
  unsigned char edition = database ? GeoIP_database_edition(database) : 0;
  bool wanted = city ? edition == GEOIP_CITY_EDITION_REV0 || edition == GEOIP_CITY_EDITION_REV1
                     : edition == GEOIP_COUNTRY_EDITION;
  if (!wanted) {
    if (database) GeoIP_delete(database);
    RAISE_ERROR_PARAMS(ts, "{ERROR_OPEN_GEOIP}", path);
    return nullptr;
  }
  // City names are stored in Latin-1; the pages show UTF-8.
  if (city) GeoIP_set_charset(database, GEOIP_CHARSET_UTF8);
  return database;
}

// The country databases the thread contexts share, one for each file
// that some context holds; each is known by the path and the identity of
// the file it was read from, so that a file changed since is read anew.
struct SharedCountryDatabase {
  std::string path;
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified;
  std::weak_ptr<GeoIP> database;

  bool Reads(const std::string &other, const struct stat &file) const {
    return path == other && device == file.st_dev && inode == file.st_ino && size == file.st_size &&
           modified.tv_sec == file.st_mtim.tv_sec && modified.tv_nsec == file.st_mtim.tv_nsec;
  }
};

std::mutex &SharedCountryLock() {
  static std::mutex lock;
  return lock;
}

std::vector<SharedCountryDatabase> &SharedCountryDatabases() {
  static std::vector<SharedCountryDatabase> databases;
  return databases;
}

// The country database at path, shared with every context that holds the
// same file; read (under the lock, so that contexts starting together read
// it once) when none does.  Null when no file is there; a file that is no
// country database is "{ERROR_OPEN_GEOIP}".
std::shared_ptr<GeoIP> OpenSharedCountryDatabase_E(ThreadStruct &ts, const char *path) {
  struct stat file;
  if (!path || !*path || stat(path, &file) != 0) return nullptr;
  std::lock_guard<std::mutex> hold(SharedCountryLock());
  std::vector<SharedCountryDatabase> &shared = SharedCountryDatabases();
  std::erase_if(shared, [](const SharedCountryDatabase &d) { return d.database.expired(); });
  for (const SharedCountryDatabase &d : shared) {
    if (!d.Reads(path, file)) continue;
    if (std::shared_ptr<GeoIP> database = d.database.lock()) return database;
  }
  GeoIP *opened = OpenDatabase_E(ts, path, false);
  CHECK_E(ts, nullptr);
  if (!opened) return nullptr;
  std::shared_ptr<GeoIP> database(opened, [](GeoIP *d) { GeoIP_delete(d); });
  shared.push_back({path, file.st_dev, file.st_ino, file.st_size, file.st_mtim, database});
  return database;
}

// The number of dotted IPv4 text with four parts of 0 to 255; false for
// any other text.
bool ParseIPv4(const char *text, uint32_t &number) {
  uint32_t result = 0;
  for (int part = 0; part < 4; part++) {
    if (part > 0 && *text++ != '.') return false;
    unsigned value = 0;
    int digits = 0;
    while (*text >= '0' && *text <= '9') {
      value = value * 10 + static_cast<unsigned>(*text++ - '0');
      if (++digits > 3) return false;
    }
    if (digits == 0 || value > 255) return false;
    result = (result << 8) | value;
  }
  if (*text) return false;
  number = result;
  return true;
}

// Hosts come back line after line, so each thread keeps the fields it
// stored for the addresses it met last, by the address text.  They are
// valid for one set of databases (its address and generation) and one
// cache epoch (the texts for no IP number and unknown places are the
// state's).
struct GeoIPAnswer {
  // country/region/city: the location field's value, which holds the
  // other three; the country and the region have these lengths.
  std::string location;
  size_t countryLength = 0, regionLength = 0;
};
// Longer than any IPv6 text.
using GeoIPMemo = DerivedMemo<GeoIPAnswer, 4096, 63>;
thread_local std::unique_ptr<GeoIPMemo> geoIPMemo;
// The slot the memo found for the address it was asked about last: lines
// of one host follow each other.
thread_local size_t lastAddressSlot = 0;

struct RecordDeleter {
  void operator()(GeoIPRecord *record) const { GeoIPRecord_delete(record); }
};

// The country, region and city of an IPv4 number from the databases (null
// where they know none); the texts belong to record or to the library.
void LookUpIPv4(const GeoIPDatabases *databases, uint32_t number,
                std::unique_ptr<GeoIPRecord, RecordDeleter> &record, const char *&country,
                const char *&region, const char *&city) {
  if (databases->city) record.reset(GeoIP_record_by_ipnum(databases->city, number));
  if (record) {
    country = record->country_name;
    city = record->city;
    const char *code = record->region;
    if (code && *code) {
      const char *name = nullptr;
      if (record->country_code && std::strlen(code) == 2)
        name = GeoIP_region_name_by_code(record->country_code, code);
      region = name && *name ? name : code;
    }
  }
  if (!country && databases->country) {
    GeoIPLookup lookup;
    country = GeoIP_country_name_by_ipnum_gl(databases->country, number, &lookup);
  }
}

}  // namespace

GeoIPDatabases::~GeoIPDatabases() {
  (void)deleterRegistered;
  if (city) GeoIP_delete(city);
}

namespace {

// OpenGeoIPDatabases_E's opening, kept out of line so that the look at the
// databases opened already, made for every line, costs no call.
[[gnu::noinline]] GeoIPDatabases *OpenGeoIPDatabasesNow_E(ThreadStruct &ts, const char *countryPath) {
  auto databases = std::make_unique<GeoIPDatabases>();
  sstring cityPath = GetLogAnalysisInfoDirectory() + kCityDatabaseName;
  databases->city = OpenDatabase_E(ts, cityPath.c_str(), true);
  CHECK_E(ts, nullptr);
  databases->sharedCountry = OpenSharedCountryDatabase_E(ts, countryPath);
  CHECK_E(ts, nullptr);
  databases->country = databases->sharedCountry.get();
  databases->generation = NextDerivedMemoGeneration();
  ts.geoIPDatabases = databases.release();
  return ts.geoIPDatabases;
}

}  // namespace

GeoIPDatabases *OpenGeoIPDatabases_E(ThreadStruct &ts, const char *countryPath) {
  return ts.geoIPDatabases ? ts.geoIPDatabases : OpenGeoIPDatabasesNow_E(ts, countryPath);
}

void ComputeGeoIPFields_E(ThreadStruct &ts, LogEntry &entry, long field) {
  GlobalsStruct &globals = *ts.globals;
  const long hostField = LogFieldNum(globals, kHostLogField);
  const char *host = DerivedSourceValue_E(ts, entry, hostField);
  CHECK_E_VOID(ts);
  GeoIPDatabases *databases = OpenGeoIPDatabases_E(ts);
  CHECK_E_VOID(ts);

  // The host's text has the length the entry keeps of it.
  const char *address = entry.dnsIPText[0] ? entry.dnsIPText : host;
  const std::string_view text = entry.dnsIPText[0] ? std::string_view(address) : entry.StoredFieldView(hostField);
  if (!geoIPMemo) geoIPMemo = std::make_unique<GeoIPMemo>(ts.cacheShift);
  GeoIPMemo &memo = *geoIPMemo;
  memo.DependOn(databases, databases->generation, DerivedFieldCacheEpoch());
  size_t slot = 0;
  const GeoIPAnswer *kept = memo.FindFromHint(lastAddressSlot, text, slot);
  GeoIPAnswer fresh;
  if (!kept) {
    const char *country = nullptr, *region = nullptr, *city = nullptr;
    std::unique_ptr<GeoIPRecord, RecordDeleter> record;
    if (!databases->city && !databases->country) {
      // Nothing to look in: every field is unknown.
    } else if (!IsIPNumber(address)) {
      country = region = city = SpecialNameText_E(ts, kNoIPText);
      CHECK_E_VOID(ts);
    } else if (uint32_t number; ParseIPv4(address, number)) {
      LookUpIPv4(databases, number, record, country, region, city);
    }
    const char *unknown = SpecialNameText_E(ts, kUnknownCountryText);
    CHECK_E_VOID(ts);
    if (!country || !*country) country = unknown;
    if (!region) region = unknown;
    if (!city || !*city) city = unknown;
    GeoIPAnswer *answer = memo.Keep(slot, text);
    if (!answer) answer = &fresh;
    answer->countryLength = std::strlen(country);
    answer->regionLength = std::strlen(region);
    answer->location.assign(country).append(1, '/').append(region).append(1, '/').append(city);
    kept = answer;
  }

  // Only the field asked is stored: the others come from the same answer
  // when they are read, and a value a filter gave one of them stays.
  const char *location = kept->location.c_str();
  const size_t countryLength = kept->countryLength, regionLength = kept->regionLength;
  const size_t cityAt = countryLength + regionLength + 2;
  std::string_view value;
  if (field == LogFieldNum(globals, kCountryLogField))
    value = std::string_view(location, countryLength);
  else if (field == LogFieldNum(globals, kRegionLogField))
    value = std::string_view(location + countryLength + 1, regionLength);
  else if (field == LogFieldNum(globals, kCityLogField))
    value = std::string_view(location + cityAt, kept->location.size() - cityAt);
  else if (field == LogFieldNum(globals, kLocationLogField))
    value = kept->location;
  else
    return;
  StoreDerivedField_E(ts, entry, field, value.data(), value.size());
}
