#include "processing/geoip.h"

#include <GeoIPCity.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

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

// Hosts come back line after line, so each thread keeps the answers for
// the IPv4 numbers it looked up last, in a table of slots indexed by the
// number; the slots are valid for one set of databases (its address and
// generation) and one cache epoch.
constexpr size_t kGeoIPCacheSlots = 4096;

struct GeoIPAnswer {
  bool used = false;
  uint32_t number = 0;
  bool hasCountry = false, hasRegion = false, hasCity = false;
  std::string country, region, city;
};

struct GeoIPAnswers {
  std::unique_ptr<GeoIPAnswer[]> slots = std::make_unique<GeoIPAnswer[]>(kGeoIPCacheSlots);
  const void *databases = nullptr;
  unsigned long generation = 0;
  unsigned long epoch = 0;
};
thread_local std::unique_ptr<GeoIPAnswers> geoIPAnswers;

// The slot of number in the thread's table, emptied when the table was
// filled for other databases or in another epoch.
GeoIPAnswer &AnswerSlot(const GeoIPDatabases *databases, uint32_t number) {
  if (!geoIPAnswers) geoIPAnswers = std::make_unique<GeoIPAnswers>();
  GeoIPAnswers &table = *geoIPAnswers;
  unsigned long epoch = DerivedFieldCacheEpoch();
  if (table.databases != databases || table.generation != databases->generation || table.epoch != epoch) {
    for (size_t i = 0; i < kGeoIPCacheSlots; i++) table.slots[i].used = false;
    table.databases = databases;
    table.generation = databases->generation;
    table.epoch = epoch;
  }
  return table.slots[(number ^ (number >> 12)) % kGeoIPCacheSlots];
}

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
  if (country) GeoIP_delete(country);
}

GeoIPDatabases *OpenGeoIPDatabases_E(ThreadStruct &ts, const char *countryPath) {
  if (ts.geoIPDatabases) return ts.geoIPDatabases;
  auto databases = std::make_unique<GeoIPDatabases>();
  sstring cityPath = GetLogAnalysisInfoDirectory() + kCityDatabaseName;
  databases->city = OpenDatabase_E(ts, cityPath.c_str(), true);
  CHECK_E(ts, nullptr);
  databases->country = OpenDatabase_E(ts, countryPath, false);
  CHECK_E(ts, nullptr);
  databases->generation = NextDerivedMemoGeneration();
  ts.geoIPDatabases = databases.release();
  return ts.geoIPDatabases;
}

void ComputeGeoIPFields_E(ThreadStruct &ts, LogEntry &entry) {
  GlobalsStruct &globals = *ts.globals;
  const char *host = DerivedSourceValue_E(ts, entry, LogFieldNum(globals, kHostLogField));
  CHECK_E_VOID(ts);
  GeoIPDatabases *databases = OpenGeoIPDatabases_E(ts);
  CHECK_E_VOID(ts);

  const char *country = nullptr, *region = nullptr, *city = nullptr;
  std::unique_ptr<GeoIPRecord, RecordDeleter> record;
  const char *address = entry.dnsIPText[0] ? entry.dnsIPText : host;
  if (!databases->city && !databases->country) {
    // Nothing to look in: every field is unknown.
  } else if (!IsIPNumber(address)) {
    country = region = city = SpecialNameText_E(ts, kNoIPText);
    CHECK_E_VOID(ts);
  } else if (uint32_t number; ParseIPv4(address, number)) {
    GeoIPAnswer &answer = AnswerSlot(databases, number);
    if (answer.used && answer.number == number) {
      country = answer.hasCountry ? answer.country.c_str() : nullptr;
      region = answer.hasRegion ? answer.region.c_str() : nullptr;
      city = answer.hasCity ? answer.city.c_str() : nullptr;
    } else {
      LookUpIPv4(databases, number, record, country, region, city);
      answer.used = true;
      answer.number = number;
      answer.hasCountry = country != nullptr;
      answer.hasRegion = region != nullptr;
      answer.hasCity = city != nullptr;
      answer.country = country ? country : "";
      answer.region = region ? region : "";
      answer.city = city ? city : "";
    }
  }
  const char *unknown = SpecialNameText_E(ts, kUnknownCountryText);
  CHECK_E_VOID(ts);
  if (!country || !*country) country = unknown;
  if (!region) region = unknown;
  if (!city || !*city) city = unknown;

  StoreDerivedField_E(ts, entry, LogFieldNum(globals, kCountryLogField), country);
  CHECK_E_VOID(ts);
  StoreDerivedField_E(ts, entry, LogFieldNum(globals, kRegionLogField), region);
  CHECK_E_VOID(ts);
  StoreDerivedField_E(ts, entry, LogFieldNum(globals, kCityLogField), city);
  CHECK_E_VOID(ts);
  long locationField = LogFieldNum(globals, kLocationLogField);
  if (locationField < 0) return;
  const char *location = JoinTempString_E(ts, {country, region, city}, '/');
  CHECK_E_VOID(ts);
  StoreDerivedField_E(ts, entry, locationField, location);
  CHECK_E_VOID(ts);
}
