/*
 * Checks the texts that GetDomainDescription_E and GetReferrerDescription_E give for host names
 * and referring URLs. Each test builds a NetContext, then a DictionaryGuard that swaps the
 * language lookup for a small English one until the test ends, and passes the context's ts to the
 * function under test. Where a test has a table of cases, a null expectation means that the host
 * has no description.
 */
#include "net/domains.h"

#include "core/dictionary_text.h"
#include "gtest/gtest.h"
#include "net/net_test_fixture.h"

namespace {

// The English dictionary texts the descriptions use.
sstring EnglishText(ThreadStruct &, const sstring &name) {
  if (name == "IP_ADDRESS") return "IP Address";
  if (name == "NO_REFERRER") return "(no referrer)";
  if (name == "NOT_AN_URL") return "Unknown (not a URL)";
  // An unlisted name comes back unchanged, so an unexpected lookup shows up by its key in the
  // failed comparison.
  return name;
}

// Replaces one global hook for the life of the object. The member initializer copies hooks before
// the constructor body changes it, so the destructor puts back exactly what was there, even when a
// test returns early.
struct DictionaryGuard {
  CoreHooks saved = hooks;
  DictionaryGuard() { hooks.GetLanguageModuleVariable_E = EnglishText; }
  ~DictionaryGuard() { hooks = saved; }
};

// Turns a null result into visible text, so that EXPECT_EQ compares contents rather than pointers
// and a null can be an expected value.
std::string Text(const char *value) {
  return value ? value : "(null)";
}

}  // namespace

TEST(DomainDescriptions, DescribeSuffixesByTheWholeSuffix) {
  NetContext context;
  DictionaryGuard dictionary;
  ThreadStruct &ts = context.ts();
  struct Case {
    const char *name;
    const char *plain;
    const char *withSuffix;
  } cases[] = {
      {"www.example.de", "Germany", "Germany (de)"},
      {"WWW.EXAMPLE.COM", "Commercial", "Commercial (com)"},
      {"host.co", "Colombia", "Colombia (co)"},
      {"host.na", "Namibia", "Namibia (na)"},
      {"host.nato", "NATO", "NATO (nato)"},
      {"host.arpa", "Old style Arpanet", "Old style Arpanet (arpa)"},
      {"host.biz", "BIZ Business", "BIZ Business (biz)"},
      {"host.net", "Network", "Network (net)"},
      {"host.int", "International", "International (int)"},
      {"host.in", "India", "India (in)"},
      {"host.org", "Non-profit", "Non-profit (org)"},
      {"host.edu", "Educational", "Educational (edu)"},
      {"host.gov", "Government", "Government (gov)"},
      {"host.mil", "Military", "Military (mil)"},
      {"host.uk", "United Kingdom", "United Kingdom (uk)"},
      {"host.us", "United States", "United States (us)"},
      {"host.ci", "Ivory Coast (Cote D'Ivoire)", "Ivory Coast (Cote D'Ivoire) (ci)"},
      // Modern suffixes are described by what they are, not by the country
      // whose code they begin with.
      {"example.info", "Information", "Information (info)"},
      {"example.museum", "Museums", "Museums (museum)"},
      {"example.travel", "Travel and tourism", "Travel and tourism (travel)"},
      {"example.eu", "European Union", "European Union (eu)"},
      {"example.rs", "Serbia", "Serbia (rs)"},
      // A port after the suffix is kept in the parentheses.
      {"www.example.com:8080", "Commercial", "Commercial (com:8080)"},
      // Unknown suffixes.
      {"localhost", nullptr, nullptr},
      {"host.example.", nullptr, nullptr},
      {"host.zz", nullptr, nullptr},
      {"host.dex", nullptr, nullptr},
      {"host.x", nullptr, nullptr},
      {"host.12", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    // Both flags change together in these calls, so the table fixes the two combinations
    // false/false and true/true, not the effect of either flag alone.
    EXPECT_EQ(Text(GetDomainDescription_E(ts, c.name, false, false)), Text(c.plain)) << c.name;
    EXPECT_EQ(Text(GetDomainDescription_E(ts, c.name, true, true)), Text(c.withSuffix)) << c.name;
  }
  EXPECT_FALSE(ts.errorOccurred) << context.ErrorText();
}

TEST(DomainDescriptions, IPNumbersAreDescribedOnlyWhenAsked) {
  NetContext context;
  DictionaryGuard dictionary;
  ThreadStruct &ts = context.ts();
  EXPECT_EQ(Text(GetDomainDescription_E(ts, "10.1.2.3", true, true)), "IP Address");
  // The same address gives null here, the same result as for an unknown suffix.
  EXPECT_EQ(Text(GetDomainDescription_E(ts, "10.1.2.3", false, false)), "(null)");
}

TEST(DomainDescriptions, EveryCountryRowOfTheTableIsReachable) {
  NetContext context;
  DictionaryGuard dictionary;
  ThreadStruct &ts = context.ts();
  // The list mixes retired country codes such as yu and tp with current ones such as tl; both
  // kinds must be found.
  const char *codes[] = {"ad", "fr", "jp", "zw", "su", "yu", "tp", "gs", "kn", "gu", "ax", "tl"};
  for (const char *code : codes) {
    std::string name = std::string("host.") + code;
    EXPECT_NE(GetDomainDescription_E(ts, name.c_str(), false, false), nullptr) << code;
  }
}

TEST(ReferrerDescriptions, DescribeTheHostOfTheReferringURL) {
  NetContext context;
  DictionaryGuard dictionary;
  ThreadStruct &ts = context.ts();
  struct Case {
    const char *referrer;
    const char *expected;
  } cases[] = {
      {"(no referrer)", "(no referrer)"},
      {"-", "Unknown (not a URL)"},
      {"http://www.example.fr/page.html", "France (fr)"},
      {"http://www.example.fr", "Unknown (not a URL)"},
      {"https://search.example.com:8443/q?x=1", "Commercial (com:8443)"},
      {"http://10.0.0.1/", "IP Address"},
      {"http://intranet/", nullptr},
      {"http://example.museum/", "Museums (museum)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Text(GetReferrerDescription_E(ts, c.referrer)), Text(c.expected)) << c.referrer;
  // After the calls ts itself holds the two dictionary texts.
  EXPECT_EQ(ts.noReferrerText, sstring("(no referrer)"));
  EXPECT_EQ(ts.notAnUrlText, sstring("Unknown (not a URL)"));
}
