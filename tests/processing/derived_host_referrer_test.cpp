// The fields derived from the host and the referrer: domain description,
// the GeoIP fields with the system's country database, referrer
// description, search engine and search phrase.
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "derived_fixture.h"
#include "processing/geoip.h"

namespace {

using HostFields = DerivedFieldTest;

// Guards the tests whose expected countries come from the system's own country database: where
// that file is absent they skip instead of failing.
bool SystemCountryDatabaseInstalled() {
  return test_files::Exists(kSystemCountryDatabase);
}

// Only the last label counts and its case is folded, so "host.example.CO.UK" gives "United Kingdom
// (uk)". A host without a dot and one with an unlisted suffix both give "unknown", while a dotted
// number is recognised before any suffix is looked for.
TEST_F(HostFields, DomainDescriptionNamesTheSuffix) {
  const struct {
    const char *host, *description;
  } cases[] = {
      {"www.example.com", "Commercial (com)"},       {"proxy.uni-goettingen.de", "Germany (de)"},
      {"host.example.CO.UK", "United Kingdom (uk)"}, {"localhost", "unknown"},
      {"server.example.nosuchsuffix", "unknown"},    {"10.0.0.1", "IP Address"},
  };
  for (const auto &c : cases) {
    LogEntry &entry = Entry();
    Set(entry, kHostLogField, c.host);
    EXPECT_EQ(Get(entry, kDomainDescriptionLogField), c.description) << c.host;
  }
}

// Besides the suffix names, the table fixes the fallbacks: "(no referrer)" passes through
// unchanged, a URL with no slash after its host counts as no URL, just as "-" does, and a proper
// URL whose host has no dot gives plain "Unknown".
TEST_F(HostFields, ReferrerDescriptionNamesTheReferringHost) {
  const struct {
    const char *referrer, *description;
  } cases[] = {
      {"http://www.google.de/search?q=quarvel", "Germany (de)"},
      {"https://news.example.org/story/1234.html", "Non-profit (org)"},
      {"(no referrer)", "(no referrer)"},
      {"-", "Unknown (not a URL)"},
      {"http://www.example.com", "Unknown (not a URL)"},
      {"http://intranet/page.html", "Unknown"},
  };
  for (const auto &c : cases) {
    LogEntry &entry = Entry();
    Set(entry, kUrlLogField, c.referrer);
    EXPECT_EQ(Get(entry, kReferrerDescriptionLogField), c.description) << c.referrer;
  }
}

// The phrase is decoded and normalised: "%22Red+Shoes%22++Sale" loses its quotes, goes to lower
// case and keeps both spaces, giving "red shoes  sale". A leading "cache:" word is dropped. An
// empty "q=" still names the engine, with an empty phrase, whereas an engine's address without the
// parameter counts as no search at all.
TEST_F(HostFields, SearchEngineAndPhraseComeFromTheReferrer) {
  const struct {
    const char *referrer, *engine, *phrase;
  } cases[] = {
      {"http://www.google.com/search?hl=en&q=red+shoes&btnG=Google+Search", "Google", "red shoes"},
      {"https://www.google.co.uk/search?q=%22Red+Shoes%22++Sale&ie=UTF-8", "Google", "red shoes  sale"},
      {"http://www.google.com/search?q=cache:AbCdEf:www.example.com/+log+analysis", "Google", "log analysis"},
      {"http://search.yahoo.com/search?p=Web+Log+Analyzer&fr=yfp-t", "Yahoo", "web log analyzer"},
      {"https://yandex.ru/search/?text=%D0%BB%D0%BE%D0%B3&lr=213", "Yandex", "\xD0\xBB\xD0\xBE\xD0\xB3"},
      {"http://search.msn.com/results.aspx?q=apache+logs&FORM=QBHP", "MSN Search", "apache logs"},
      {"http://www.altavista.com/web/results?itag=ody&q=server+statistics", "AltaVista", "server statistics"},
      {"http://www.google.com/search?q=&hl=en", "Google", ""},
      {"http://www.google.com/", "(no search engine)", "(no search phrase)"},
      {"http://www.example.com/page.html?q=not+an+engine", "(no search engine)", "(no search phrase)"},
      {"(no referrer)", "(no search engine)", "(no search phrase)"},
  };
  for (const auto &c : cases) {
    LogEntry &entry = Entry();
    Set(entry, kUrlLogField, c.referrer);
    EXPECT_EQ(Get(entry, kSearchEngineLogField), c.engine) << c.referrer;
    // Must stand between the two reads: Get computes a field that has no value yet, so after
    // reading the phrase this check could no longer show that the engine's look-up had filled it.
    EXPECT_TRUE(Computed(entry, kSearchPhraseLogField)) << "one match fills both";
    EXPECT_EQ(Get(entry, kSearchPhraseLogField), c.phrase) << c.referrer;
  }
}

TEST_F(HostFields, CountryComesFromTheSystemDatabaseWithoutACityDatabase) {
  if (!SystemCountryDatabaseInstalled()) GTEST_SKIP() << "geoip-database is not installed";
  const struct {
    const char *host, *country;
  } cases[] = {
      {"8.8.8.8", "United States"},   {"193.0.6.139", "Netherlands"},
      {"202.12.29.205", "Australia"}, {"131.111.8.46", "United Kingdom"},
      {"134.76.12.6", "Germany"},     {"133.11.0.1", "Japan"},
      {"10.0.0.1", "Unknown"},        {"300.1.1.1", "Unknown"},
  };
  for (const auto &c : cases) {
    LogEntry &entry = Entry();
    Set(entry, kHostLogField, c.host);
    EXPECT_EQ(Get(entry, kCountryLogField), c.country) << c.host;
    EXPECT_EQ(Get(entry, kRegionLogField), "Unknown") << c.host;
    EXPECT_EQ(Get(entry, kCityLogField), "Unknown") << c.host;
    EXPECT_EQ(Get(entry, kLocationLogField), std::string(c.country) + "/Unknown/Unknown") << c.host;
  }
}

TEST_F(HostFields, AHostNameHasNoCountry) {
  if (!SystemCountryDatabaseInstalled()) GTEST_SKIP() << "geoip-database is not installed";
  LogEntry &entry = Entry();
  Set(entry, kHostLogField, "dns.google");
  EXPECT_EQ(Get(entry, kLocationLogField),
            "(unavailable-- not an IP)/(unavailable-- not an IP)/(unavailable-- not an IP)");
  // Checked before the loop below, whose reads compute and store the country themselves.
  EXPECT_FALSE(Computed(entry, kCountryLogField)) << "only the field asked is stored";
  for (LogFieldRole role : {kCountryLogField, kRegionLogField, kCityLogField})
    EXPECT_EQ(Get(entry, role), "(unavailable-- not an IP)") << Num(role);
}

// Lines one after another on one thread, as the log gives them: a host
// that repeats, changes, or differs only in case, its GeoIP fields read in
// every order.  Each field gets the value of its own
// host, whichever field was read first, and a value a filter set before
// stays.
TEST_F(HostFields, GeoIPFieldsReadInAnyOrderKeepTheirOwnHostsValues) {
  if (!SystemCountryDatabaseInstalled()) GTEST_SKIP() << "geoip-database is not installed";
  const std::string noIP = "(unavailable-- not an IP)";
  const struct {
    const char *host, *country;
    std::vector<LogFieldRole> order;
    const char *setCountry;  // set by a filter before any read, or null
  } cases[] = {
      {"8.8.8.8", "United States", {kLocationLogField, kCountryLogField, kCityLogField, kRegionLogField}, nullptr},
      {"8.8.8.8", "United States", {kCountryLogField, kLocationLogField}, nullptr},
      {"193.0.6.139", "Netherlands", {kCityLogField, kRegionLogField, kCountryLogField, kLocationLogField}, nullptr},
      {"8.8.8.8", "United States", {kRegionLogField, kLocationLogField, kCountryLogField}, nullptr},
      {"8.8.8.8", "United States", {kLocationLogField, kCountryLogField}, "(set by a filter)"},
      {"8.8.8.8", "United States", {kCountryLogField, kLocationLogField}, nullptr},
      {"dns.google", nullptr, {kLocationLogField, kCountryLogField}, nullptr},
      {"DNS.GOOGLE", nullptr, {kCountryLogField, kLocationLogField}, nullptr},
      {"8.8.4.4", "United States", {kLocationLogField, kCityLogField}, nullptr},
      {"134.76.12.6", "Germany", {kLocationLogField, kRegionLogField, kCountryLogField}, nullptr},
      {"134.76.12.6", "Germany", {kCityLogField, kCountryLogField, kLocationLogField}, "(set by a filter)"},
  };
  for (const auto &c : cases) {
    // Each row gets a fresh entry but the same thread context, so whatever the thread remembers of
    // the previous host is still there when the next one is read.
    LogEntry &entry = Entry();
    Set(entry, kHostLogField, c.host);
    // Stored before the first read, so that the country already holds a value when the other GeoIP
    // fields are computed.
    if (c.setCountry) Set(entry, kCountryLogField, c.setCountry);
    const std::string country = c.country ? c.country : noIP;
    // With only a country database, an address has "Unknown" for region and city; a host name has
    // the no-IP text in all three parts.
    const std::string other = c.country ? "Unknown" : noIP;
    for (LogFieldRole role : c.order) {
      // A country set by a filter changes the country field alone; the location is still built
      // from the host. The last row thus expects "Unknown" for the city, "(set by a filter)" for
      // the country and "Germany/Unknown/Unknown" for the location.
      std::string expected = role == kLocationLogField ? country + "/" + other + "/" + other
                             : role == kCountryLogField ? (c.setCountry ? c.setCountry : country)
                                                        : other;
      EXPECT_EQ(Get(entry, role), expected) << c.host << ", field " << Num(role);
    }
  }
}

TEST_F(HostFields, AResolvedHostKeepsTheCountryOfItsNumber) {
  if (!SystemCountryDatabaseInstalled()) GTEST_SKIP() << "geoip-database is not installed";
  LogEntry &entry = Entry();
  Set(entry, kHostLogField, "dns.google");
  // The host field holds a name, which by itself would give the no-IP text; the number kept beside
  // it decides the country. It has to be in place before the read that computes the field.
  std::strcpy(entry.dnsIPText, "8.8.8.8");
  EXPECT_EQ(Get(entry, kCountryLogField), "United States");
}

TEST_F(HostFields, WithoutAnyDatabaseEveryGeoIPFieldIsUnknown) {
  // Opening by hand with a path that does not exist comes before any look-up, which would
  // otherwise open the system's database. A missing file is no error, and with no database even a
  // host name gives "Unknown".
  OpenGeoIPDatabases_E(ts(), info.File("no-country-database").c_str());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  for (const char *host : {"8.8.8.8", "dns.google"}) {
    LogEntry &entry = Entry();
    Set(entry, kHostLogField, host);
    EXPECT_EQ(Get(entry, kLocationLogField), "Unknown/Unknown/Unknown") << host;
  }
}

// The country of host as context reads it, in an entry of its own.
std::string CountryIn(ThreadStruct &context, long field, long hostField, const char *host) {
  // A local entry, not one from Entry(), because that appends to the fixture's vector, which two
  // threads must not do at once.
  LogEntry entry(context, "");
  entry.StoreField_E(context, hostField, host);
  const char *country = entry.GetFieldByLogFieldNum_E(context, field);
  // Copied before the temporary strings are reset. An error becomes ordinary text, so a worker
  // thread can hand it back for comparison after the join.
  std::string value = context.errorOccurred ? "(error)" : country;
  ResetTempString(context);
  return value;
}

TEST_F(HostFields, ContextsShareTheCountryDatabaseOfOneFile) {
  if (!SystemCountryDatabaseInstalled()) GTEST_SKIP() << "geoip-database is not installed";
  // A copy in the test's own directory, since the file is overwritten further down.
  const std::string path = info.File("GeoIP.dat");
  test_files::WriteFile(path, test_files::ReadFile(kSystemCountryDatabase));
  GeoIPDatabases *mine = OpenGeoIPDatabases_E(ts(), path.c_str());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  // Being local, this context is destroyed before TearDown deletes the globals and configuration
  // it refers to.
  ThreadStruct other(*globals, *config);
  GeoIPDatabases *theirs = OpenGeoIPDatabases_E(other, path.c_str());
  ASSERT_FALSE(other.errorOccurred);
  ASSERT_TRUE(mine && theirs && mine->country);
  EXPECT_EQ(mine->country, theirs->country) << "one copy of the file";
  // Only the country database is shared; each context's set has a generation of its own.
  EXPECT_NE(mine->generation, theirs->generation);

  // Both contexts look numbers up at once, each on a thread of its own.
  const char *const hosts[] = {"8.8.8.8",      "193.0.6.139", "202.12.29.205",
                               "131.111.8.46", "134.76.12.6", "133.11.0.1"};
  const long country = Num(kCountryLogField), host = Num(kHostLogField);
  // Answers found on one thread beforehand, the yardstick for both workers.
  std::vector<std::string> alone;
  for (const char *h : hosts) alone.push_back(CountryIn(ts(), country, host, h));
  EXPECT_EQ(alone.front(), "United States");
  // What each found for the listed numbers: the host's index and the
  // country.
  std::vector<std::pair<size_t, std::string>> together[2];
  auto lookUp = [&](ThreadStruct &context, std::vector<std::pair<size_t, std::string>> &found) {
    for (int round = 0; round < 200; round++) {
      // The listed numbers among their neighbours, so that the memos miss.
      for (size_t i = 0; i < std::size(hosts); i++) {
        std::string number = hosts[i];
        const bool listed = number.back() == '0' + round % 10;
        number.back() = static_cast<char>('0' + round % 10);
        std::string value = CountryIn(context, country, host, number.c_str());
        if (listed) found.emplace_back(i, value);
      }
    }
  };
  // Each thread has its own context and its own result vector, so no lock is needed here; the
  // results are read only after both joins.
  std::thread first([&] { lookUp(ts(), together[0]); });
  std::thread second([&] { lookUp(other, together[1]); });
  first.join();
  second.join();
  for (const auto &found : together) {
    // Each host's last digit comes up once in ten rounds, so 200 rounds give 20 finds for each of
    // 6 hosts, 120 in all. A smaller count would mean the comparison below had skipped some.
    ASSERT_EQ(found.size(), 20 * std::size(hosts));
    for (const auto &[i, value] : found) EXPECT_EQ(value, alone[i]) << hosts[i];
  }

  // A context that opens after the file changed reads it anew; those
  // opened before keep the copy they share.
  test_files::WriteFile(path, "not a database");
  ThreadStruct later(*globals, *config);
  // The failure stays in this context's own error state, so the look-up through the other context
  // below is unaffected.
  EXPECT_EQ(OpenGeoIPDatabases_E(later, path.c_str()), nullptr);
  EXPECT_TRUE(later.errorOccurred) << "the changed file is no database";
  EXPECT_EQ(CountryIn(other, country, host, "8.8.8.8"), "United States");
}

TEST_F(HostFields, ADamagedCountryDatabaseIsAnError) {
  test_files::WriteFile(info.File("GeoIP.dat"), "not a database");
  OpenGeoIPDatabases_E(ts(), info.File("GeoIP.dat").c_str());
  // Taking the message also clears the pending error; the null check below concerns what the
  // failed opening left in the context.
  std::string error = TakeError();
  EXPECT_NE(error.find("Unable to open GeoIP database \"" + info.File("GeoIP.dat") + "\""), std::string::npos)
      << error;
  EXPECT_EQ(ts().geoIPDatabases, nullptr) << "the next look-up tries again";
}

}  // namespace
