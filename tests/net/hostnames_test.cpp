/*
 * Checks how host names and dotted addresses are recognised, converted and resolved. The first two
 * tests call plain functions on text; the others pass the ThreadStruct of a NetContext, which also
 * carries the error flag. Results that depend on the machine are checked by their form or against
 * the system's own answer.
 */
#include "net/hostnames.h"

#include <unistd.h>

#include <cstring>

#include "core/temp_string.h"
#include "gtest/gtest.h"
#include "net/net_test_fixture.h"

TEST(IsIPNumber, AcceptsDigitsWithExactlyThreeDots) {
  struct Case {
    const char *text;
    bool expected;
  } cases[] = {{"", false},
               {"1.2.3", false},
               {"1.2.3.4.5", false},
               {"300.1.1.1", true},
               {"...", true},
               {"1.2.3.", true},
               {"10.0.0.1", true},
               {"10.0.0.a", false},
               {"10.0.0.-1", false},
               {"host.example.org", false},
               {"10.0.0.1/", false},
               {"10.0.0.1:", false},
               {"10.0.0.\xb1", false},
               {" 10.0.0.1", false}};
  for (const Case &c : cases) EXPECT_EQ(IsIPNumber(c.text), c.expected) << c.text;
  EXPECT_FALSE(IsIPNumber(nullptr));
}

TEST(GetIPNumberFromString, PutsTheFirstPartInTheHighByte) {
  struct Case {
    const char *text;
    uint32_t expected;
  } cases[] = {{"192.168.1.2", 0xC0A80102u}, {"10", 10u << 24}, {"1.2", 0x01020000u},
               {"1.256.0.0", 0x02000000u},   {"0.0.0.0", 0},    {"255.255.255.255", 0xFFFFFFFFu}};
  for (const Case &c : cases) EXPECT_EQ(GetIPNumberFromString(c.text), c.expected) << c.text;
  EXPECT_EQ(GetIPNumberFromString(nullptr), 0u);
}

TEST(HostNames, FullyQualifiedNameDropsTheFinalDotOnlyAfterTheClassicDomains) {
  NetContext context;
  ThreadStruct &ts = context.ts();
  EXPECT_STREQ(GetFullyQualifiedHostname_E(ts, "www.example.com."), "www.example.com");
  EXPECT_STREQ(GetFullyQualifiedHostname_E(ts, "www.example.gov."), "www.example.gov");
  EXPECT_STREQ(GetFullyQualifiedHostname_E(ts, "www.example.de."), "www.example.de.");
  EXPECT_STREQ(GetFullyQualifiedHostname_E(ts, "www.example.co.uk."), "www.example.co.uk.");
  EXPECT_STREQ(GetFullyQualifiedHostname_E(ts, "10.1.2.3"), "10.1.2.3");
  EXPECT_FALSE(ts.errorOccurred);
}

TEST(HostNames, SafeHostnameKeepsDottedNamesAndResolvesTheRest) {
  NetContext context;
  ThreadStruct &ts = context.ts();
  EXPECT_EQ(GetSafeHostname_E(ts, "www.example.org"), sstring("www.example.org"));
  // A name without dots is replaced by its address.
  sstring local = GetSafeHostname_E(ts, "localhost");
  EXPECT_TRUE(IsIPNumber(local.c_str())) << local.c_str();
  EXPECT_EQ(GetSafeHostname_E(ts, "127.0.0.1"), sstring("127.0.0.1"));
}

// Only names of the local hosts file are resolved here: the tests send no
// query to a name server.
TEST(HostNames, IPTextIsKeptAndLocalNamesResolve) {
  NetContext context;
  ThreadStruct &ts = context.ts();
  EXPECT_STREQ(GetIPNumberFromHostname_E(ts, "127.0.0.1"), "127.0.0.1");
  // Text that has the form of an address is returned without a range check.
  EXPECT_STREQ(GetIPNumberFromHostname_E(ts, "999.1.1.1"), "999.1.1.1");
  EXPECT_TRUE(IsIPNumber(ResolveHostnameToIP_E(ts, "localhost")));
  EXPECT_FALSE(ts.errorOccurred);
}

TEST(HostNames, LocalHostnameAndAddressComeFromTheSystem) {
  NetContext context;
  ThreadStruct &ts = context.ts();
  char name[1000] = {0};
  // One byte less than the buffer, so the zero at the end survives a name that fills it.
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  EXPECT_STREQ(GetLocalHostname_E(ts), name);
  const char *address = GetLocalIPNumber_E(ts);
  EXPECT_TRUE(IsIPNumber(address)) << address;
  const char *fromInterfaces = GetLocalIPNumberFromInterfaces_E(ts);
  // Null is accepted here. If there is an interface address, it must be the one GetLocalIPNumber_E
  // chose, and not a loopback one.
  if (fromInterfaces) {
    EXPECT_STREQ(address, fromInterfaces);
    EXPECT_NE(strncmp(fromInterfaces, "127.", 4), 0);
  }
  EXPECT_FALSE(ts.errorOccurred);
}
