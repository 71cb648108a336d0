// The GeoIP fields with a city database: a small database in the public
// legacy GeoIP City format, written here, fetched over HTTP from a local
// server into the information directory as the log-reading run fetches it,
// and read through libGeoIP.
#include <GeoIP.h>

#include <array>
#include <cstdint>

#include "derived_fixture.h"
#include "net/http_session.h"
#include "net/net_test_fixture.h"
#include "processing/geoip.h"

namespace {

// One network of the test database.
struct CityRow {
  const char *network;  // dotted IPv4
  int prefixLength;
  const char *country, *region, *city;  // region and city in ISO-8859-1
};

uint32_t Number(const char *dotted) {
  unsigned a, b, c, d;
  std::sscanf(dotted, "%u.%u.%u.%u", &a, &b, &c, &d);
  return (a << 24) | (b << 16) | (c << 8) | d;
}

void Put24(std::string &out, uint32_t value) {
  for (int i = 0; i < 3; i++) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The bytes of a GeoIP City (revision 1) database holding the rows: a binary
// tree over the address bits whose nodes are two 3-byte little-endian
// pointers (a pointer at or above the node count points to a record, the
// node count itself meaning "none"), the records (country index, region,
// city and postal code each NUL-terminated, latitude and longitude as 3-byte
// numbers, a metro and area code for US records), and the structure info
// (three 0xFF bytes, the edition, the node count).
std::string CityDatabase(const std::vector<CityRow> &rows) {
  constexpr uint32_t kEmpty = 0xFFFFFFFF;
  std::vector<std::array<uint32_t, 2>> nodes{{kEmpty, kEmpty}};
  std::vector<uint32_t> leafOffsets;
  std::string records(1, '\0');
  std::vector<std::pair<size_t, int>> leaves;  // (node, branch) holding record i
  for (const CityRow &row : rows) {
    uint32_t offset = static_cast<uint32_t>(records.size());
    records.push_back(static_cast<char>(GeoIP_id_by_code(row.country)));
    records += row.region + std::string(1, '\0') + row.city + std::string(1, '\0') + std::string(1, '\0');
    Put24(records, static_cast<uint32_t>((40.0 + 180) * 10000));
    Put24(records, static_cast<uint32_t>((-75.0 + 180) * 10000));
    if (std::string(row.country) == "US") Put24(records, 0);
    uint32_t ip = Number(row.network);
    size_t node = 0;
    for (int depth = 31; depth >= 32 - row.prefixLength; depth--) {
      int bit = (ip >> depth) & 1;
      if (depth == 32 - row.prefixLength) {
        leaves.push_back({node, bit});
        leafOffsets.push_back(offset);
        break;
      }
      if (nodes[node][bit] == kEmpty) {
        nodes.push_back({kEmpty, kEmpty});
        nodes[node][bit] = static_cast<uint32_t>(nodes.size() - 1);
      }
      node = nodes[node][bit];
    }
  }
  uint32_t segments = static_cast<uint32_t>(nodes.size());
  for (size_t i = 0; i < leaves.size(); i++)
    nodes[leaves[i].first][leaves[i].second] = segments + leafOffsets[i];
  std::string bytes;
  for (const auto &node : nodes)
    for (uint32_t pointer : node) Put24(bytes, pointer == kEmpty ? segments : pointer);
  bytes += records;
  bytes += "\xFF\xFF\xFF";
  bytes.push_back(static_cast<char>(GEOIP_CITY_EDITION_REV1));
  Put24(bytes, segments);
  return bytes;
}

const std::vector<CityRow> kRows = {
    {"192.0.2.0", 24, "US", "CA", "Mountain View"},
    {"198.51.100.0", 24, "DE", "02", "M\xFCnchen"},
    {"203.0.113.0", 25, "GB", "", ""},
    {"100.64.0.0", 16, "US", "ZZ", "Nowhere"},
    {"100.65.0.0", 16, "FR", "A8X", "Paris"},
};

class CityDatabaseTest : public DerivedFieldTest {
 protected:
  void SetUp() override {
    DerivedFieldTest::SetUp();
    savedNetHooks = netHooks;
    netHooks.DoAdvanceProgressBar_E = [](ThreadStruct &, double) {};
  }
  void TearDown() override {
    netHooks = savedNetHooks;
    DerivedFieldTest::TearDown();
  }

  // Serves the database from a local HTTP server and downloads it into the
  // information directory.
  void Download(const std::string &database) {
    TempDir served;
    WriteWholeFile(served.File("GeoIPCity.dat"), database);
    ServerProcess server;
    ASSERT_TRUE(
        server.Start({kPython, FixtureScript("http_fixture.py"), served.File("GeoIPCity.dat")}, "PORT "))
        << server.output();
    HTTPSession session(ts(), ("127.0.0.1:" + std::to_string(server.port())).c_str());
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
    session.DownloadFileToDisk_E(ts(), "/file.bin", info.File("GeoIPCity.dat").c_str());
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
    session.Close();
    ASSERT_EQ(test_files::ReadFile(info.File("GeoIPCity.dat")), database);
  }
  std::string Location(const char *host) {
    LogEntry &entry = Entry();
    Set(entry, kHostLogField, host);
    return Get(entry, kLocationLogField);
  }

  NetworkingHooks savedNetHooks;
};

#define REQUIRE_PYTHON() \
  if (!ProgramInstalled(kPython)) GTEST_SKIP() << "python3 is not installed"

TEST_F(CityDatabaseTest, ADownloadedCityDatabaseGivesCountryRegionAndCity) {
  REQUIRE_PYTHON();
  Download(CityDatabase(kRows));
  OpenGeoIPDatabases_E(ts(), info.File("no-country-database").c_str());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  const struct {
    const char *host, *location;
  } cases[] = {
      {"192.0.2.77", "United States/California/Mountain View"},
      {"198.51.100.1", "Germany/Bayern/M\xC3\xBCnchen"},
      {"203.0.113.5", "United Kingdom/Unknown/Unknown"},
      {"203.0.113.200", "Unknown/Unknown/Unknown"},
      // A code the library has no name for stays the code.
      {"100.64.12.1", "United States/ZZ/Nowhere"},
      {"100.65.0.9", "France/A8X/Paris"},
      {"8.8.8.8", "Unknown/Unknown/Unknown"},
  };
  for (const auto &c : cases) EXPECT_EQ(Location(c.host), c.location) << c.host;

  LogEntry &entry = Entry();
  Set(entry, kHostLogField, "192.0.2.1");
  EXPECT_EQ(Get(entry, kRegionLogField), "California");
  EXPECT_EQ(Get(entry, kCityLogField), "Mountain View");
  EXPECT_EQ(Get(entry, kCountryLogField), "United States");
}

TEST_F(CityDatabaseTest, TheCountryDatabaseFillsInForNumbersTheCityDatabaseLacks) {
  REQUIRE_PYTHON();
  if (!test_files::Exists(kSystemCountryDatabase)) GTEST_SKIP() << "geoip-database is not installed";
  Download(CityDatabase(kRows));
  EXPECT_EQ(Location("8.8.8.8"), "United States/Unknown/Unknown");
  EXPECT_EQ(Location("198.51.100.1"), "Germany/Bayern/M\xC3\xBCnchen");
}

// Each thread context opens the databases on its first look-up; one that
// opens them after the city database was put in place reads it, even where
// a thread kept answers from the set before it in the same run.
TEST_F(CityDatabaseTest, AContextOpenedAfterTheCityDatabaseArrivedReadsIt) {
  OpenGeoIPDatabases_E(ts(), info.File("no-country-database").c_str());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  const char *const hosts[] = {"198.51.100.1", "192.0.2.77", "198.51.100.1"};
  for (const char *host : hosts) EXPECT_EQ(Location(host), "Unknown/Unknown/Unknown") << host;

  test_files::WriteFile(info.File("GeoIPCity.dat"), CityDatabase(kRows));
  entries.clear();
  delete thread;
  thread = new ThreadStruct(*globals, *config);
  OpenGeoIPDatabases_E(ts(), info.File("no-country-database").c_str());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  const struct {
    const char *host, *location;
  } cases[] = {
      {"198.51.100.1", "Germany/Bayern/M\xC3\xBCnchen"},
      {"192.0.2.77", "United States/California/Mountain View"},
      {"198.51.100.1", "Germany/Bayern/M\xC3\xBCnchen"},
  };
  for (const auto &c : cases) EXPECT_EQ(Location(c.host), c.location) << c.host;
}

TEST_F(CityDatabaseTest, AFileThatIsNoCityDatabaseIsAnError) {
  if (!test_files::Exists(kSystemCountryDatabase)) GTEST_SKIP() << "geoip-database is not installed";
  // A real database of the wrong kind.
  test_files::WriteFile(info.File("GeoIPCity.dat"), test_files::ReadFile(kSystemCountryDatabase));
  LogEntry &entry = Entry();
  Set(entry, kHostLogField, "8.8.8.8");
  entry.GetFieldByLogFieldNum_E(ts(), Num(kCountryLogField));
  std::string error = TakeError();
  EXPECT_NE(error.find("Unable to open GeoIP database \"" + info.File("GeoIPCity.dat") + "\""),
            std::string::npos)
      << error;
  EXPECT_FALSE(Computed(entry, kCountryLogField));
}

}  // namespace
