// The library as a whole: its order and edition branch, one file per entry,
// the categories of the plug-ins that the rest of the system tests, and the
// statement and category counts next to the figures the library is built to.
#include <iostream>

#include "library_support.h"

namespace logformat_library {
namespace {

using LibraryOrderTest = LibraryTest;

// The totals hang together: 370 entries with 365 distinct names leave five repeats, and the five
// names expected twice account for all of them, so no name can occur three times. Adding, removing
// or moving an entry shifts the totals, the fixed positions and the edition range, which then have
// to be changed together.
TEST_F(LibraryOrderTest, OrderHoldsEveryEntryWithTheEditionBranch) {
  const std::vector<OrderEntry> &order = Library().order;
  // A wrong size ends the test here, because front(), back() and the fixed indexes 285 and 292
  // below need a list of the full length.
  ASSERT_EQ(order.size(), 370u);
  std::map<std::string, int> seen;
  for (const OrderEntry &e : order) seen[e.name]++;
  EXPECT_EQ(seen.size(), 365u);
  // Holds the names seen exactly twice. Being a set, it sorts them, so the expected names may be
  // written in any order.
  std::set<std::string> twice;
  for (const auto &[name, n] : seen)
    if (n == 2) twice.insert(name);
  EXPECT_EQ(twice, (std::set<std::string>{"CommonAccessWithFullURLs", "MicrosoftMediaServer", "IISDDMMYY",
                                          "IISDDMMYYYY", "UnixSendmail"}));
  EXPECT_EQ(order.front().name, "UnicompGuinevere");
  EXPECT_EQ(order.back().name, "KiwiCattoolsPortStat");
  for (size_t i = 0; i < order.size(); i++) {
    // Entry numbers count from one, so index 285 is n = 286, the single appliance entry, and
    // indexes 286 to 292 are the seven standard ones. Every other entry must have an empty
    // edition, meaning that both editions install it.
    long n = static_cast<long>(i) + 1;
    std::string expected = n == 286 ? "appliance" : (n >= 287 && n <= 293 ? "standard" : "");
    EXPECT_EQ(order[i].edition, expected) << "entry " << n << " " << order[i].name;
  }
  // Pins the names at both ends of the branch, so that a shift of the list by one place is seen
  // even where the editions still fit. Index 285 is entry 286 and index 292 is entry 293.
  EXPECT_EQ(order[285].name, "TessmarkCommon");
  EXPECT_EQ(order[292].name, "Squid");

  // The standard edition writes 369 entries, 364 distinct files.
  std::set<std::string> standard;
  // Counts entries, while the set counts names. Of the 370 entries one is for the appliance, which
  // leaves 369. TessmarkCommon stands in the order just once, so leaving it out also takes one
  // name away, from 365 to 364.
  size_t written = 0;
  for (const OrderEntry &e : order)
    if (e.edition != "appliance") {
      written++;
      standard.insert(e.name);
    }
  EXPECT_EQ(written, 369u);
  EXPECT_EQ(standard.size(), 364u);
  // The appliance edition writes only its own plug-ins.
  std::set<std::string> appliance;
  // Entries with an empty edition count for the appliance too, so only the standard ones are
  // dropped before the name is looked at. The search finds the word anywhere in a name, so an
  // entry called TessmarkAlt would also match; marking it standard is what keeps it out of the
  // expected seven.
  for (const OrderEntry &e : order)
    if (e.edition != "standard" && e.name.find("Tessmark") != std::string::npos) appliance.insert(e.name);
  EXPECT_EQ(appliance,
            (std::set<std::string>{"TessmarkWindowsMedia", "TessmarkRealMedia", "TessmarkCustom",
                                   "TessmarkCommon", "TessmarkIM", "TessmarkSquid", "TessmarkW3C"}));
}

// Looks in one direction only: from the stored texts to the order. The order is first made into a
// set, which folds the five repeated names, and each text whose name is not in it adds a line to
// the report, so one run shows them all.
TEST_F(LibraryOrderTest, EveryFileIsAnEntry) {
  std::set<std::string> names;
  for (const OrderEntry &e : Library().order) names.insert(e.name);
  std::string report;
  for (const auto &[name, text] : Library().texts)
    if (!names.count(name)) report += name + " is not in the order\n";
  EXPECT_TRUE(report.empty()) << report;
}

// The plug-ins whose category parts of the system depend on.
TEST_F(LibraryOrderTest, CategoriesThatTheSystemTestsAreAsListed) {
  // Maps a category to the full list of plug-ins that may have it. The check works both ways: a
  // listed plug-in must have this category, and a plug-in that is not listed must have none of
  // these eight. A new plug-in in one of them therefore has to be added here as well.
  const std::map<std::string, std::vector<std::string>> listed = {
      {"syslog",
       {"WebtrendsExtendedSyslog",
        "WinSyslog",
        "SL4NTDDMMYYYY",
        "WindowsNTSyslog",
        "SyslogYYYYMMDDHHMMSS",
        "KiwiDDMMYYYY",
        "KiwiMMDDYYYY",
        "KiwiMMDDYYTypeProto",
        "KiwiUTC",
        "KiwiMMMDDHHMMSSTTTUTC",
        "SecondsSinceJan1_1970TimestampSyslog",
        "WhatsUp",
        "SL4NT",
        "UnixSyslog",
        "PFSSSyslog",
        "UnixSyslogWithYear",
        "RedcreekSysMsgViewer",
        "SidewinderSyslog",
        "CiscoVPNConcentratorSyslog",
        "KiwiISO",
        "TimestampMMMDDHHMMSS",
        "SL4NTDDMMYYYYDots",
        "MMDDHHMMSSTimestamp",
        "WatchguardFireboxExport"}},
      {"syslog_required",
       {"CiscoEMBLEM",
        "Firebox",
        "NetScreen",
        "ZyXELCommunications",
        "ZyxelFirewall",
        "CiscoVoiceRouter",
        "SonicWall",
        "qmailSyslogRequired",
        "Postfix",
        "SidewinderFirewall",
        "WebtrendsExtendedSyslogRequired",
        "Borderware",
        "ipfw",
        "GnatboxSyslogRequired",
        "SquidSyslogRequired",
        "CiscoVPNConcentrator",
        "Snort",
        "htdig",
        "WatchguardSOHO",
        "Watchguard",
        "CiscoPIXIOS",
        "SpamAssassin",
        "IntelNetStructureVPNGateway",
        "RadwareLoadBalancing",
        "IMail7",
        "IPMon",
        "CiscoRouter",
        "IOSDebugIPPacketDetailed"}},
      {"generic_w3c",
       {"MicrosoftMediaServer", "GenericW3CWeb", "TessmarkIM", "IISWeb", "TessmarkW3C", "SHOUTcastW3C"}},
      {"csv_generic", {"GenericCSV"}},
      {"apache_custom", {"ApacheCustom"}},
      {"tessmark_custom", {"TessmarkCustom"}},
      {"http_access",
       {"ModGzip",
        "CommonAccess",
        "Tomcat",
        "CommonAccessClaranet",
        "CommonAccessWebSTAR",
        "CommonAccessWithFullURLs",
        "Netscape",
        "CentrinityFirstClassMMDDYYYY",
        "CentrinityFirstClass",
        "ApacheCombined",
        "ApacheCombinedSDAfterHost",
        "ApacheCombinedSDBeforeHost",
        "ApacheCombinedSDAfterAgent",
        "ApacheCombinedSDAfterDate",
        "ApacheCombinedSDAfterSize",
        "HostingCom",
        "ApacheCombinedWithVisCookie",
        "ApacheCombinedWithCookieLast",
        "ApacheCombinedWithWTCookie",
        "FastHosts",
        "IceCast",
        "PleskWeb",
        "Welcome",
        "QTSS",
        "Filemaker",
        "WebSTAR",
        "TessmarkWindowsMedia",
        "TessmarkRealMedia",
        "RealServer",
        "RealServerAlt",
        "IISDDMMYY",
        "IISMMDDYYYY",
        "IISDDMMYYYY",
        "IIS",
        "IISExtended",
        "W3SVC64",
        "AppleShareIP",
        "NetPresenz",
        "NetPresenzDMY",
        "NetPresenzDMY24",
        "Rumpus",
        "ZeusExtended",
        "ZeusAlt",
        "OReilly",
        "SiteCAM",
        "WhistleBlower64",
        "NetscapeExtended",
        "HelixUniversal"}},
      {"firewall",
       {"MSISAWebProxy",
        "RealProxy",
        "VicomsoftInternetGateway",
        "AladdinEsafeGateway",
        "YoungzsoftCCProxy",
        "3ComOfficeConnectWinSyslog",
        "WinGateTraffic",
        "WinGateNoTraffic",
        "N2H2",
        "SquidGuard",
        "CiscoCECommon",
        "NovellBorderManager",
        "InterscanProxyMMDDYYYY",
        "InterscanProxyDDMMYYYY",
        "SquidCommon",
        "CommonProxy",
        "CombinedProxy",
        "XStop",
        "Gauntlet",
        "GauntletYYYYMMDD",
        "SeparURLFilter",
        "DansGuardian22",
        "DansGuardian24",
        "ProxyPlus",
        "Firewall1FwLog",
        "Firewall1FwLogexport",
        "TinyPersonalFirewall",
        "Communigate",
        "CommunigatePro",
        "MicrosoftProxy",
        "MicrosoftProxyRBFirst",
        "MicrosoftProxyDMYY",
        "MicrosoftProxyDMYYYY",
        "MicrosoftProxyMDYYYY",
        "MicrosoftProxyPacketFiltering",
        "Winproxy",
        "Winproxy2DigitYears",
        "WinproxyCommon",
        "WinProxyAlt",
        "NetworkSyslog",
        "RaptorException",
        "Firewall1NGGeneral",
        "Firewall1NGFull",
        "Firewall1Text",
        "SquidEvent",
        "SquidFullHeaders",
        "ipchains",
        "iptables",
        "NetAcct",
        "IPTraf",
        "Lava2",
        "ShareWayIP",
        "Software602",
        "RadiusAccountingII",
        "ZoneAlarm",
        "Sidewinder",
        "WatchguardWELF",
        "NetCacheNetApp",
        "TessmarkCommon",
        "Tessmark",
        "TessmarkAlt",
        "Squid",
        "RapidFirewall",
        "Netwall",
        "Firewall1Webtrends",
        "TessmarkSquid",
        "NetScreenTrafficLog",
        "Raptor",
        "Shorewall",
        "YamahaRTX"}},
  };
  std::string report;
  // The table turned round, from plug-in name to its one expected category, so that each plug-in
  // needs a single lookup. A name listed under two categories would keep the one that sorts last,
  // since the later assignment replaces the earlier.
  std::map<std::string, std::string> categoryOf;
  for (const auto &[category, names] : listed)
    for (const std::string &name : names) categoryOf[name] = category;
  // The loop goes over the installed plug-ins, not over the table, so the comparison covers just
  // the names that Plugins() returns.
  for (const PluginText &p : Plugins()) {
    auto it = categoryOf.find(p.name);
    // A plug-in that does not set log_data_type has an empty category, which differs from every
    // listed one, so it is reported here when its name is in the table.
    if (it != categoryOf.end() && p.Category() != it->second)
      report += p.name + " is " + p.Category() + ", not " + it->second + "\n";
    // Categories outside the table, such as ftp or mail_server, match nothing in this search, so
    // an unlisted plug-in may have them freely.
    if (it == categoryOf.end())
      for (const auto &[category, names] : listed)
        if (p.Category() == category)
          report += p.name + " is " + category + ", which lists only its own plug-ins\n";
  }
  EXPECT_TRUE(report.empty()) << report;
}

// Prints the statement and category counts of the distinct plug-ins beside
// the figures the library is built to; every statement and category of the
// reference occurs.
TEST_F(LibraryOrderTest, CountsStandBesideTheReferenceFigures) {
  // A vector of pairs keeps the printed order as written, which a map would sort. The figures
  // count plug-ins, not occurrences. Those for log_field_info and database_field_info are seven
  // below 365, the same number as the six generic_w3c plug-ins and the one csv_generic plug-in,
  // whose fields come from a header line.
  const std::vector<std::pair<std::string, long>> statements = {
      {"log_file_format", 365},
      {"log_data_type", 365},
      {"log_format_autodetect_regular_expression", 365},
      {"log_format_autodetect_lines", 1},
      {"log_date_format", 327},
      {"log_time_format", 328},
      {"log_file_format_regular_expression", 87},
      {"log_field_separator", 40},
      {"treat_brackets_as_quotes", 37},
      {"common_log_format", 28},
      {"allow_newlines_inside_quotes", 4},
      {"ignore_newlines_after_log_line_regexp", 1},
      {"ignore_format_lines", 3},
      {"parse_only_with_filters", 168},
      {"collected_entry_lifespan", 5},
      {"global_date_regular_expression", 8},
      {"global_date_filename_regular_expression", 4},
      {"entry_name", 102},
      {"omit_database_fields", 4},
      {"omit_ip_numbers_from_host_hierarchy", 1},
      {"session_timeout", 3},
      {"max_session_duration", 3},
      {"session_logout_regexp", 3},
      {"european_dates", 2},
      {"$notsupported", 257},
      {"log_field_info", 358},
      {"database_field_info", 358},
      {"log_parsing_filters", 190},
      {"log_filters", 194},
      {"cross_reference_groups", 10},
      {"view_info", 2},
  };
  // These figures add up to 365, the number of distinct names in the order, because a plug-in
  // counts under one category only. A change to one figure has to be balanced by another or by the
  // total. The 6 for generic_w3c is also the length of that list in the category test above.
  const std::vector<std::pair<std::string, long>> categories = {{"generic", 73},
                                                                {"firewall", 70},
                                                                {"http_access", 48},
                                                                {"mail_server", 30},
                                                                {"syslog_required", 28},
                                                                {"network", 24},
                                                                {"syslog", 24},
                                                                {"ftp", 22},
                                                                {"error", 12},
                                                                {"mail_smtp", 8},
                                                                {"generic_w3c", 6},
                                                                {"http_server", 4},
                                                                {"virus", 2},
                                                                {"mail_pop", 2},
                                                                {"csv", 2},
                                                                {"http_proxy", 2},
                                                                {"SPAM", 1},
                                                                {"SMTP Proxy", 1},
                                                                {"http_referrer", 1},
                                                                {"smtp", 1},
                                                                {"proxy", 1},
                                                                {"csv_generic", 1},
                                                                {"apache_custom", 1},
                                                                {"tessmark_custom", 1}};
  // Counts start at zero when a key is first used, so a reference name that no plug-in has is
  // printed as 0 further down.
  std::map<std::string, long> statementCount, categoryCount;
  for (const PluginText &p : Plugins()) {
    // Adds one for each option name, however many values it has: a plug-in that sets an option
    // three times still counts once.
    for (const auto &[name, values] : p.values) statementCount[name]++;
    // The block statements are not taken from the option values but from what the reading stored
    // for them. Fields, database fields and cross-reference groups go by their flags, while the
    // unsupported words and both filter lists must hold at least one item to count.
    if (!p.notSupported.empty()) statementCount["$notsupported"]++;
    if (p.hasFields) statementCount["log_field_info"]++;
    if (p.hasDatabaseFields) statementCount["database_field_info"]++;
    if (!p.parsingFilters.empty()) statementCount["log_parsing_filters"]++;
    if (!p.logFilters.empty()) statementCount["log_filters"]++;
    if (p.hasXrefs) statementCount["cross_reference_groups"]++;
    if (p.views) statementCount["view_info"]++;
    // A plug-in without a category is counted under the empty name. The table has no such row, so
    // it shows only as a library column that adds up to less than the number of plug-ins.
    categoryCount[p.Category()]++;
  }
  // The heading goes through cout and the rows through printf. They come out in the right order
  // because the two streams are synchronised by default; turning that off would let them mix.
  std::cout << "statement                                   library  reference\n";
  for (const auto &[name, reference] : statements) {
    std::printf("%-44s %6ld %9ld\n", name.c_str(), statementCount[name], reference);
  }
  std::cout << "category                                    library  reference\n";
  for (const auto &[name, reference] : categories) {
    std::printf("%-44s %6ld %9ld\n", name.c_str(), categoryCount[name], reference);
  }
  // The size is a size_t and needs %zu. The reference 365 is the number of distinct names over
  // both editions, as in the order test, where the standard edition alone comes to 364.
  std::printf("%-44s %6zu %9d\n", "distinct plug-ins", Plugins().size(), 365);
}

}  // namespace
}  // namespace logformat_library
