// The GeoIP fields of a log entry: country, region, city and location of
// the client's IP number.
//
// Two databases of the legacy GeoIP format are read through libGeoIP, each
// held whole in memory:
// - the city database "GeoIPCity.dat" of the information directory (the
//   log-reading run downloads it and renames it into place only when it is
//   complete); optional: without it, region and city read "Unknown";
// - the country database of the system (Debian's geoip-database), which
//   gives the country when the city database is missing or has no country
//   for the number.
// Region codes become names through the library's own table.
//
// Each thread context takes its databases on its first look-up and keeps
// them for its life (GeoIPDatabases, deleted with the ThreadStruct).  The
// city database is opened by each context for itself: a record look-up
// writes into its handle, so no lock guards it and no other thread uses it.
// The country database, 2 MB, is read once and shared by the contexts that
// want the same file (same path, and the file unchanged since it was read):
// its look-ups (the "_gl" calls) only read the handle.  It is freed when
// the last context holding it goes.  A file put in place after a thread
// found it missing is not seen by that thread.
#pragma once

#include <GeoIP.h>

#include <memory>

struct ThreadStruct;
class LogEntry;

// The path of the system's country database.
inline constexpr char kSystemCountryDatabase[] = "/usr/share/GeoIP/GeoIP.dat";

struct GeoIPDatabases {
  GeoIPDatabases() = default;
  ~GeoIPDatabases();
  GeoIPDatabases(const GeoIPDatabases &) = delete;
  GeoIPDatabases &operator=(const GeoIPDatabases &) = delete;

  GeoIP *city = nullptr;  // null when the file is missing; this context's own
  // Shared with other contexts: only the "_gl" look-ups may be used on it.
  std::shared_ptr<GeoIP> sharedCountry;
  GeoIP *country = nullptr;  // sharedCountry's handle, null when the file is missing
  // Tells this set from any other opened at the same address, for the
  // answers a thread keeps from it.
  unsigned long generation = 0;
};

// The thread's databases, opened on the first call: a file that exists but
// does not open as a database of its kind fails with "{ERROR_OPEN_GEOIP}"
// (PARAM1 the path), and the next call tries again.  countryPath is the
// country database to use (kSystemCountryDatabase outside tests).
GeoIPDatabases *OpenGeoIPDatabases_E(ThreadStruct &ts, const char *countryPath = kSystemCountryDatabase);

// Stores field, the profile's country, region, city or location
// (country/region/city) of the entry's host; any other field is left as
// it is.  The number looked up is the
// one the DNS stage kept (dnsIPText) or else the host itself; a host that is
// no IP number gives the NO_IP text three times, a number no database knows
// the UNKNOWN_COUNTRY text.
void ComputeGeoIPFields_E(ThreadStruct &ts, LogEntry &entry, long field);
