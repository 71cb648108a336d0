/*
 * Checks the conversions that carry text through another syntax (percent escapes, HTML,
 * configuration words, regular expressions, shell words, cookies, links), plus temporary
 * configuration paths, clock times and joined string arrays. Many tests run a table of inputs
 * against exact expected texts, and some hand the result to a real consumer such as regcomp, a
 * shell or ConvertEscapeSequences. The fixture gives each test fresh globals and ts, and tests
 * steer the code through these, the hooks, the option table and environment variables. Errors and
 * response headers stay on ts and chosen paths stay in globals, so a test with several steps has
 * to clear them in between.
 */
#include "core/escape.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/hooks.h"
#include "core/string_ops_imp.h"
#include "core/thread_struct.h"
#include "file_test_fixture.h"

using file_test::FileTest;
using file_test::Options;
using file_test::WriteFile;
namespace fs = std::filesystem;

namespace {

struct EscapeCase {
  const char *input;
  const char *expected;
};

// Searches anywhere in text, so a match is tied to the start or end only if the pattern brings its
// own ^ and $. A pattern that does not compile counts as no match; an expected mismatch therefore
// means little unless the same pattern is also seen to match something.
bool WildcardMatches(const sstring &regex, const char *text) {
  regex_t compiled;
  if (regcomp(&compiled, regex.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
  bool matched = regexec(&compiled, text, 0, nullptr, 0) == 0;
  regfree(&compiled);
  return matched;
}

// What a POSIX shell makes of a command-line word.
std::string ShellEcho(const sstring &word) {
  // The word goes in unquoted so that the shell itself parses it. An unprotected "has space" would
  // become two arguments, and printf would reuse %s and print "hasspace"; an unprotected * would
  // turn into file names.
  std::string command = "printf %s " + std::string(word.c_str());
  FILE *shell = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, shell)) > 0) out.append(buffer, got);
  pclose(shell);
  return out;
}

class EscapeTest : public FileTest {
 protected:
  // The base SetUp runs first because it installs the option stubs; the copy of hooks taken
  // afterwards includes them. The two variables are removed because link building reads them, and
  // a value inherited from the calling environment would change the expected links.
  void SetUp() override {
    FileTest::SetUp();
    savedLinkHooks = hooks;
    unsetenv("SERVER_NAME");
    unsetenv("SCRIPT_NAME");
  }
  // Undoes the layers in reverse: first the link hooks a test replaced, then the base class puts
  // back the hooks from before its own stubs.
  void TearDown() override {
    hooks = savedLinkHooks;
    FileTest::TearDown();
  }
  CoreHooks savedLinkHooks;
};

// An empty address makes the link code fall back on options, the request's host, the environment
// or the local IP number, which is what the link tests want to reach.
sstring NoServerURL(ThreadStruct &) {
  return "";
}
// A fixed address keeps the expected links independent of the machine's network.
sstring LocalIP(ThreadStruct &) {
  return "10.1.2.3";
}

}  // namespace

// Every byte is encoded, letters included, unless it already belongs to a % followed by two hex
// digits. In "%41%4g" the %41 stays, but g is no hex digit, so the rest becomes %25, %34, %67. The
// byte E9 must come out as two digits, which a sign-extended char would break.
TEST_F(EscapeTest, FullEscapingKeepsOnlyExistingEscapes) {
  const EscapeCase cases[] = {
      {"a b", "%61%20%62"}, {"%2f", "%2f"},       {"%zz", "%25%7A%7A"},
      {"%", "%25"},         {"50%", "%35%30%25"}, {"", ""},
      {"\xE9/", "%E9%2F"},  {"%4", "%25%34"},     {"%41%4g", "%41%25%34%67"},
  };
  for (const EscapeCase &c : cases) EXPECT_STREQ(FullyEscapeString_E(*ts, c.input), c.expected) << c.input;
}

// Existing entities are not recognised: "&amp;" becomes "&amp;amp;", so text must be escaped
// exactly once. Both functions are held to the same table.
TEST_F(EscapeTest, HTMLEscapingCoversMarkupAndBothQuotes) {
  const EscapeCase cases[] = {
      {"<b>", "&lt;b&gt;"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it&#39;s"},
      {"&amp;", "&amp;amp;"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const EscapeCase &c : cases) {
    EXPECT_STREQ(EscapeStringForHTML_E(*ts, c.input), c.expected) << c.input;
    EXPECT_EQ(EscapeForForm_E(*ts, c.input), c.expected) << c.input;
  }
}

// Blanks, line ends, an apostrophe or an empty value call for surrounding quotes, while a double
// quote, # and % are percent-encoded instead. "%41" has to become "%2541", since the single
// decoding on reading would otherwise turn it into "A". The ampersand is encoded in "&065;" but
// left alone in "R&D".
TEST_F(EscapeTest, ConfigEscapingGivesOneWordThatReadsBackAsTheValue) {
  const EscapeCase cases[] = {
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say\"hi", "say%22hi"},
      {"a#b", "a%23b"},
      {"100%", "100%25"},
      {"%41", "%2541"},
      {"it's", "\"it's\""},
      {"tab\there", "\"tab\there\""},
      {"line\nend", "\"line\nend\""},
      {"&065;", "%26065;"},
      {"R&D", "R&D"},
      {"plain", "plain"},
  };
  for (const EscapeCase &c : cases) {
    sstring word = EscapeForConfig_E(*ts, c.input);
    EXPECT_EQ(word, c.expected) << c.input;
    // The reader strips the quotes of a quoted word and decodes it once.
    std::string text = word.c_str();
    // The length test keeps a lone quote from making size() - 2 wrap around. The empty value
    // arrives as two quotes and leaves an empty string.
    if (text.size() >= 2 && text.front() == '"') text = text.substr(1, text.size() - 2);
    // Decodes inside the string's own buffer, and the std::string keeps its old size: "say%22hi"
    // still counts 8 characters after shrinking to 6. That is why the comparison below is of C
    // strings.
    ConvertEscapeSequences(text.data());
    EXPECT_STREQ(text.c_str(), c.input);
  }
}

TEST_F(EscapeTest, WildcardsBecomeRegularExpressionsMatchingLiterally) {
  const EscapeCase cases[] = {
      {"*.log", "^.*\\.log$"},
      {"access?.gz", "^access.\\.gz$"},
      {"a+b", "^a\\+b$"},
      {"(x)[y]{2}|$^\\", "^\\(x\\)\\[y\\]\\{2\\}\\|\\$\\^\\\\$"},
  };
  for (const EscapeCase &c : cases)
    EXPECT_EQ(ConvertWildcardPatternToRegularExpression(c.input, true), c.expected) << c.input;
  // With false the ^ and $ are left out, so the pattern may match in the middle of a text.
  EXPECT_EQ(ConvertWildcardPatternToRegularExpression("a+b?", false), "a\\+b.");

  // An unescaped + would mean "one or more s" and accept "accesss2024.log", and a missing $ would
  // accept the ".gz" name.
  sstring logs = ConvertWildcardPatternToRegularExpression("/logs/access+*.log", true);
  EXPECT_TRUE(WildcardMatches(logs, "/logs/access+2024.log"));
  EXPECT_FALSE(WildcardMatches(logs, "/logs/accesss2024.log"));
  EXPECT_FALSE(WildcardMatches(logs, "/logs/access+2024.log.gz"));
  // Becomes "ex..*", which needs at least one character after "ex" and is found inside "example".
  sstring any = ConvertWildcardPatternToRegularExpression("ex?*", false);
  EXPECT_TRUE(WildcardMatches(any, "/var/log/example"));
}

// Empty pieces count: "a,b," ends in an empty one, and the doubled divider in "a::b::::c" gives
// one between b and c. Empty text gives one empty piece, and an empty divider returns the text
// whole instead of looping.
TEST_F(EscapeTest, SplittingAtADivider) {
  struct Case {
    const char *text, *divider;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,b,", ",", {"a", "b", ""}},
      {"no divider", ",", {"no divider"}},
      {"", ",", {""}},
      {"a::b::::c", "::", {"a", "b", "", "c"}},
      {"abc", "", {"abc"}},
  };
  for (const Case &c : cases) {
    // The entry already present shows that pieces are appended and the vector is not cleared; the
    // results therefore start at index 1.
    std::vector<sstring> pieces{"kept"};
    SplitOnDivider(&pieces, c.text, c.divider);
    std::vector<std::string> got;
    for (size_t i = 1; i < pieces.size(); i++) got.push_back(pieces[i].c_str());
    EXPECT_EQ(pieces[0], "kept");
    EXPECT_EQ(got, c.pieces) << c.text;
  }
}

// The port is cut from the host before it becomes the domain, as a cookie domain has none. Each
// call appends its own header line, and a null expiry leaves out the expires attribute.
TEST_F(EscapeTest, CookiesAreHttpOnlyAndScopedToTheHost) {
  globals->host = "stats.example.com:8987";
  SetCookie_E(*ts, "authusername", "token123", "/", nullptr);
  // An empty value with an expiry in the past is how a browser is told to drop a cookie.
  SetCookie_E(*ts, "authpassword", "", "/", "Thu, 01-Jan-1970 00:00:00 GMT");
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  EXPECT_EQ(ts->responseHeaders,
            "Set-Cookie: authusername=token123; path=/; domain=stats.example.com; HttpOnly; "
            "SameSite=Strict\r\n"
            "Set-Cookie: authpassword=; path=/; expires=Thu, 01-Jan-1970 00:00:00 GMT; "
            "domain=stats.example.com; HttpOnly; SameSite=Strict\r\n");
}

// A raw semicolon would end the value and let the rest be read as an attribute, so "; " is sent as
// %3B%20 and = as %3D. Letters, digits and the characters . _ - @ pass unchanged.
TEST_F(EscapeTest, CookieValuesAreEncodedSoThatTheyAddNoAttributes) {
  globals->host = "stats.example.com";
  struct Case {
    const char *value, *sent;
  } cases[] = {
      {"ann", "ann"},
      {"ann lee", "ann%20lee"},
      {"ann; Domain=evil.example", "ann%3B%20Domain%3Devil.example"},
      {"a,b\"c%", "a%2Cb%22c%25"},
      {"x.y_z-1@h", "x.y_z-1@h"},
  };
  for (const Case &c : cases) {
    // SetCookie_E appends, so the headers of the previous case have to go before an exact
    // comparison.
    ts->responseHeaders = "";
    SetCookie_E(*ts, "authusername", c.value, "/", nullptr);
    ASSERT_FALSE(ts->errorOccurred) << TakeError();
    EXPECT_EQ(std::string(ts->responseHeaders.c_str()),
              std::string("Set-Cookie: authusername=") + c.sent +
                  "; path=/; domain=stats.example.com; HttpOnly; SameSite=Strict\r\n")
        << c.value;
  }
}

TEST_F(EscapeTest, DotlessHostOnThisMachineGetsAHostCookie) {
  struct Case {
    const char *host, *client;
  } cases[] = {{"localhost:8987", "127.0.0.1"}, {"localhost", "192.0.2.7"}, {"intranet", "::1"}};
  for (const Case &c : cases) {
    globals->host = c.host;
    globals->clientAddress = c.client;
    ts->responseHeaders = "";
    SetCookie_E(*ts, "authusername", "token", "/", nullptr);
    ASSERT_FALSE(ts->errorOccurred) << TakeError() << c.host;
    EXPECT_EQ(std::string(ts->responseHeaders.c_str()),
              "Set-Cookie: authusername=token; path=/; HttpOnly; SameSite=Strict\r\n")
        << c.host;
  }
  globals->clientAddress = "";
}

TEST_F(EscapeTest, CookiesNeedAQualifiedHostName) {
  for (const char *host : {"intranet:8987", "intranet", ""}) {
    globals->host = host;
    ts->responseHeaders = "";
    SetCookie_E(*ts, "authusername", "token", "/", nullptr);
    EXPECT_EQ(TakeError(), "{ERROR_UNQUALIFIED_HOSTNAME_IN_URL}") << host;
    // PARAM1 holds the host without its port: "intranet:8987" gives "intranet". Without a colon,
    // find returns npos and substr keeps the whole name.
    EXPECT_EQ(Param("PARAM1"), std::string(host).substr(0, std::string(host).find(':')));
    EXPECT_EQ(ts->responseHeaders, "");
  }
  globals->host = "stats.example.com";
  // With a valid host, a line break in the value is an error and not something to encode, and no
  // part of the header may be written.
  SetCookie_E(*ts, "name", "value\r\nSet-Cookie: evil=1", "/", nullptr);
  EXPECT_TRUE(ts->errorOccurred);
  TakeError();
  EXPECT_EQ(ts->responseHeaders, "");
}

TEST_F(EscapeTest, TheTemporaryConfigurationFileIsChosenOncePerRequest) {
  globals->clientAddress = "192.168.1.20";
  // Fixes the name of the folder for the second; the dots of the client address become underscores
  // in the folder below it.
  current_time = 1700000000;
  sstring first = GetTempConfigFilename_E(*ts, "interview");
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  const std::string directory = info + "TempConfigs/1700000000/192_168_1_20/";
  // A folder of the request's own, by a name nobody can guess.
  std::smatch found;
  const std::string path = first.c_str();
  // The directory can stand in the expression unescaped because it consists of letters, digits,
  // slashes, hyphens and underscores. The group captures the random folder for the checks below.
  ASSERT_TRUE(std::regex_match(path, found, std::regex(directory + "([0-9a-f]{32})/interview"))) << path;
  EXPECT_TRUE(fs::is_directory(directory + found[1].str()));
  EXPECT_EQ(Param("TEMPORARY_CONFIG_FILE_PATHNAME"), path);
  // The first path is remembered in globals, so a later call returns it even when asked for
  // another name.
  EXPECT_EQ(GetTempConfigFilename_E(*ts, "other"), first);
  // Pages name it below the information directory.
  EXPECT_EQ(TempConfigReference(first),
            ("TempConfigs/1700000000/192_168_1_20/" + found[1].str() + "/interview").c_str());
  EXPECT_EQ(TempConfigReference((info + "Configs/site").c_str()), (info + "Configs/site").c_str());
}

TEST_F(EscapeTest, RequestsWithinOneSecondGetTemporaryConfigurationsOfTheirOwn) {
  globals->clientAddress = "10.0.0.7";
  current_time = 1700000000;
  sstring first = GetTempConfigFilename_E(*ts, "site");
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  // This is the folder of that second, not a second path; rfind with position 0 tests whether a
  // path starts with it.
  const std::string second = info + "TempConfigs/1700000000/10_0_0_7/";
  EXPECT_EQ(std::string(first.c_str()).rfind(second, 0), 0u) << first;

  // The same request asking again after dropping its path keeps its file.
  globals->tempConfigFilename = "";
  EXPECT_EQ(GetTempConfigFilename_E(*ts, "site"), first);

  // Many more requests of the same client and profile in the same second
  // (more than ten minutes of one page a second): each has a file of its
  // own in that second's folder.
  std::set<std::string> paths{first.c_str()};
  for (int request = 0; request < 700; request++) {
    // Dropping the directory along with the file name makes the next call act as a new request;
    // dropping the file name alone, as above, leads back to the same folder. The set then holds
    // the first path and 700 distinct others.
    globals->tempConfigFilename = "";
    globals->tempConfigDirectory = "";
    sstring path = GetTempConfigFilename_E(*ts, "site");
    ASSERT_FALSE(ts->errorOccurred) << TakeError();
    EXPECT_EQ(std::string(path.c_str()).rfind(second, 0), 0u) << path;
    paths.insert(path.c_str());
  }
  EXPECT_EQ(paths.size(), 701u);
}

TEST_F(EscapeTest, TheTemporaryConfigurationFileFailsWhenItsDirectoryCannotBeMade) {
  // A plain file where the folder should be makes creating anything below it fail. The result is
  // empty and no path is remembered.
  WriteFile(info + "TempConfigs", "a file in the way");
  current_time = 1700000000;
  EXPECT_EQ(GetTempConfigFilename_E(*ts, "x"), "");
  EXPECT_EQ(TakeError(), "{ERROR_CREATE_DIRECTORY_REASON}");
  EXPECT_EQ(Param("PARAM1"), info + "TempConfigs/1700000000");
  EXPECT_EQ(globals->tempConfigFilename, "");
}

TEST_F(EscapeTest, LinksBackIntoTheBuiltInServer) {
  hooks.StatisticsServerURL = NoServerURL;
  hooks.GetLocalIPNumber_E = LocalIP;
  globals->webServerMode = true;
  globals->executablePath = "quarvel";
  // Port 80 is the default for http and is left out of the link. With no server host name given,
  // the address comes from the local IP hook.
  globals->serverPort = 80;
  EXPECT_EQ(FullQuarvelLink_E(*ts, "?dp+menu"),
            "<a href=\"http://10.1.2.3/quarvel?dp+menu\">http://10.1.2.3/quarvel?dp+menu</a>");
  globals->serverPort = 8987;
  globals->serverHostname = "stats.example.com";
  // The host name now wins over the local IP number, the other port is written out, and & is
  // escaped both in the href and in the visible text.
  EXPECT_EQ(FullQuarvelLink_E(*ts, "?a=1&b=2"),
            "<a href=\"http://stats.example.com:8987/quarvel?a=1&amp;b=2\">"
            "http://stats.example.com:8987/quarvel?a=1&amp;b=2</a>");
}

TEST_F(EscapeTest, LinksPreferTheConfiguredAddress) {
  hooks.StatisticsServerURL = NoServerURL;
  hooks.GetLocalIPNumber_E = LocalIP;
  globals->executablePath = "quarvel.cgi";
  // Only the scheme and host of this address survive: its path "/stats/" gives way to the CGI
  // directory and the executable name.
  Options()["running_statistics_url"] = "https://reports.example.org/stats/";
  Options()["cgi_directory"] = "/cgi-bin/";
  EXPECT_EQ(FullQuarvelLink_E(*ts, ""),
            "<a href=\"https://reports.example.org/cgi-bin/quarvel.cgi\">"
            "https://reports.example.org/cgi-bin/quarvel.cgi</a>");
  // With both options gone the web server's variables decide, and SCRIPT_NAME supplies the whole
  // path, so "quarvel.cgi" no longer appears.
  Options().erase("running_statistics_url");
  Options().erase("cgi_directory");
  setenv("SERVER_NAME", "cgi.example.net", 1);
  setenv("SCRIPT_NAME", "/bin/q.cgi", 1);
  EXPECT_EQ(FullQuarvelLink_E(*ts, "?x"),
            "<a href=\"http://cgi.example.net/bin/q.cgi?x\">http://cgi.example.net/bin/q.cgi?x</a>");
  unsetenv("SERVER_NAME");
  unsetenv("SCRIPT_NAME");
  EXPECT_FALSE(ts->errorOccurred);
}

// A link written into a page of a request names the address at which the
// browser reached the program (the request's host, port included), where
// the server certainly listens; a web server's SERVER_NAME gets its
// SERVER_PORT.
TEST_F(EscapeTest, LinksOfARequestNameTheAddressTheBrowserUsed) {
  hooks.StatisticsServerURL = NoServerURL;
  hooks.GetLocalIPNumber_E = LocalIP;
  globals->executablePath = "quarvel";
  // For a request, the host the browser sent comes before serverHostname. A host without a port,
  // like "stats.local", gets the server's 43811, while the colons inside [::1] must not be taken
  // for a port.
  globals->cgiRequest = true;
  globals->webServerMode = true;
  globals->serverPort = 43811;
  globals->serverHostname = "stats.example.com";
  struct Case {
    const char *host, *link;
  } builtIn[] = {
      {"127.0.0.1:43811", "http://127.0.0.1:43811/quarvel?x"},
      {"[::1]:43811", "http://[::1]:43811/quarvel?x"},
      {"stats.local", "http://stats.local:43811/quarvel?x"},
  };
  for (const Case &c : builtIn) {
    globals->host = c.host;
    EXPECT_EQ(std::string(FullQuarvelLink_E(*ts, "?x").c_str()),
              std::string("<a href=\"") + c.link + "\">" + c.link + "</a>")
        << c.host;
  }
  // Behind a web server the path comes from SCRIPT_NAME, and the host keeps the port the browser
  // used instead of serverPort.
  globals->webServerMode = false;
  setenv("SCRIPT_NAME", "/cgi-bin/quarvel", 1);
  globals->host = "127.0.0.1:8080";
  EXPECT_EQ(
      FullQuarvelLink_E(*ts, "?x"),
      "<a href=\"http://127.0.0.1:8080/cgi-bin/quarvel?x\">http://127.0.0.1:8080/cgi-bin/quarvel?x</a>");
  // Without a request host the link falls back on SERVER_NAME and adds SERVER_PORT, except for
  // port 80.
  globals->host = "";
  setenv("SERVER_NAME", "cgi.example.net", 1);
  setenv("SERVER_PORT", "8080", 1);
  EXPECT_EQ(FullQuarvelLink_E(*ts, "?x"),
            "<a "
            "href=\"http://cgi.example.net:8080/cgi-bin/quarvel?x\">http://cgi.example.net:8080/cgi-bin/"
            "quarvel?x</a>");
  setenv("SERVER_PORT", "80", 1);
  EXPECT_EQ(
      FullQuarvelLink_E(*ts, "?x"),
      "<a href=\"http://cgi.example.net/cgi-bin/quarvel?x\">http://cgi.example.net/cgi-bin/quarvel?x</a>");
  unsetenv("SERVER_NAME");
  // SetUp does not remove SERVER_PORT, and the environment is shared by the whole process, so it
  // would otherwise leak into later tests.
  unsetenv("SERVER_PORT");
  unsetenv("SCRIPT_NAME");
  EXPECT_FALSE(ts->errorOccurred);
}

// With no configured address, request host, SERVER_NAME or local IP hook, nothing is left to name
// the host; the call must report an error and return an empty link.
TEST_F(EscapeTest, LinksFailWithoutAWayToNameTheHost) {
  hooks.StatisticsServerURL = NoServerURL;
  hooks.GetLocalIPNumber_E = nullptr;
  EXPECT_EQ(FullQuarvelLink_E(*ts, "?x"), "");
  EXPECT_TRUE(ts->errorOccurred);
  EXPECT_NE(TakeError().find("not available"), std::string::npos);
}

TEST_F(EscapeTest, FormActionsDropExeOnlyForTheBuiltInServer) {
  globals->executablePath = "quarvel.exe";
  EXPECT_STREQ(PostExecutable(*ts), "quarvel.exe");
  // The name is worked out once and kept in postExecutable. Emptying it forces a new result after
  // the mode changes, whereas changing executablePath alone later has no effect.
  globals->postExecutable = "";
  globals->webServerMode = true;
  EXPECT_STREQ(PostExecutable(*ts), "quarvel");
  globals->executablePath = "changed";
  EXPECT_STREQ(PostExecutable(*ts), "quarvel");
}

TEST_F(EscapeTest, CommandLineWordsSurviveTheShell) {
  const char *words[] = {"/var/lib/quarvel/LogAnalysisInfo/",
                         "has space",
                         "it's",
                         "$(reboot)",
                         "a;b|c&d",
                         "\"quoted\"",
                         "back`tick`",
                         "*",
                         ""};
  // Each word must come back from the shell exactly as it went in, with nothing expanded, run or
  // split.
  for (const char *word : words) EXPECT_EQ(ShellEcho(CleanUpForCommandLine(word)), word) << word;
  EXPECT_EQ(CleanUpForCommandLine("/plain/path-1.2"), "/plain/path-1.2");

  SetLogAnalysisInfoDirectory("/srv/quarvel/LogAnalysisInfo/");
  // The spaces at both ends let the options be joined directly to other command text. Quotes
  // appear only when the directory needs them, as with "/srv/my stats/".
  EXPECT_EQ(CoreCommandLineOptions(*ts), " -laid /srv/quarvel/LogAnalysisInfo/ ");
  SetLogAnalysisInfoDirectory("/srv/my stats/");
  EXPECT_EQ(CoreCommandLineOptions(*ts), " -laid '/srv/my stats/' ");
}

// Hours are not wrapped into days: 360000 seconds give 100:00:00. A negative time is formatted by
// its size with one minus in front, so -61 is -00:01:01.
TEST_F(EscapeTest, ClockTimesAndTimeStamps) {
  const struct {
    long seconds;
    const char *text;
  } cases[] = {
      {0, "00:00:00"}, {3725, "01:02:05"}, {360000, "100:00:00"}, {59, "00:00:59"}, {-61, "-00:01:01"}};
  for (const auto &c : cases) EXPECT_EQ(SecondsToClockTime(*ts, c.seconds), c.text) << c.seconds;

  sstring stamp = TimeStamp();
  regex_t format;
  ASSERT_EQ(regcomp(&format,
                    "^[0-3][0-9]/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/[0-9]{4} "
                    "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]$",
                    REG_EXTENDED | REG_NOSUB),
            0);
  EXPECT_EQ(regexec(&format, stamp.c_str(), 0, nullptr, 0), 0) << stamp;
  regfree(&format);
  // Day 2, month 3, year 4 and time 8 characters, with two slashes and one space, make 20.
  EXPECT_EQ(stamp.length(), 20u);
}

TEST_F(EscapeTest, StringArraysAreJoined) {
  // Only the null pointer ends the array; an empty string in the middle adds nothing and must not
  // stop the joining.
  const char *pieces[] = {"line one\n", "", "line two\n", nullptr};
  EXPECT_STREQ(GetTextFromStringArray_E(*ts, pieces), "line one\nline two\n");
  const char *none[] = {nullptr};
  EXPECT_STREQ(GetTextFromStringArray_E(*ts, none), "");
  // A piece this large followed by one more character shows that the result grows with its input
  // and is not cut off.
  std::string big(150000, 'x');
  const char *large[] = {big.c_str(), "!", nullptr};
  EXPECT_EQ(std::string(GetTextFromStringArray_E(*ts, large)), big + "!");
  EXPECT_FALSE(ts->errorOccurred);
}
