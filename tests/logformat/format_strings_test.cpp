// Server format strings: the expression, fields and date formats an Apache
// LogFormat string or an appliance format string gives, checked against
// lines that the same format produces.
#include <gtest/gtest.h>
#include <regex.h>

#include "config/config_command.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logformat/log_format_string.h"
#include "logformat_fixture.h"

namespace logformat_test {
namespace {

// The values the profile's expression gives the fields for one line, by
// field name; empty when the line does not match.
std::map<std::string, std::string> Parse(Context &c, const std::string &line) {
  std::string expression = c.Option("log_file_format_regular_expression");
  // The option text and the config member must give the same expression. The rest of the helper
  // works from the option alone.
  EXPECT_EQ(expression, c.config().log_file_format_regular_expression.c_str());
  regex_t compiled;
  // REG_EXTENDED makes plain parentheses into groups, as the generated expressions write them.
  // EXPECT is used because an ASSERT macro cannot return from a function that gives a value.
  EXPECT_EQ(regcomp(&compiled, expression.c_str(), REG_EXTENDED), 0) << expression;
  // Slot 0 holds the whole match and the groups start at slot 1, so "^(.*)$" with its one group
  // needs two slots.
  std::vector<regmatch_t> groups(compiled.re_nsub + 1);
  std::map<std::string, std::string> values;
  if (regexec(&compiled, line.c_str(), groups.size(), groups.data(), 0) == 0) {
    for (size_t i = 1; i < groups.size(); i++) {
      // Group i belongs to log field i - 1, so the fields must stand in the list in the order of
      // their groups. When two fields share a name, the later one overwrites the earlier.
      std::string name = c.LogFields()[i - 1]->name.c_str();
      values[name] = line.substr(groups[i].rm_so, groups[i].rm_eo - groups[i].rm_so);
    }
  }
  regfree(&compiled);
  return values;
}

// The map lists just the fields to check. A field that the format gives but a case leaves out,
// such as "client id" in the second case, is not compared.
struct ApacheCase {
  const char *format, *line;
  std::map<std::string, std::string> fields;
};

// Seven directives give nine fields, because %r is split into operation, page and protocol.
const char kCommon[] = "%h %l %u %t \"%r\" %>s %b";

TEST(ApacheFormatTest, LinesOfEachFormatParseIntoTheirFields) {
  const ApacheCase cases[] = {
      {kCommon,
       "192.168.0.7 - frank [12/Mar/2024:10:15:32 +0100] \"GET /a/b.html?x=1 HTTP/1.1\" 200 5120",
       {{"hostname", "192.168.0.7"},
        {"client id", "-"},
        {"authenticated user", "frank"},
        {"date/time", "12/Mar/2024:10:15:32"},
        {"operation", "GET"},
        {"page", "/a/b.html?x=1"},
        {"protocol", "HTTP/1.1"},
        {"server response", "200"},
        {"bytes sent", "5120"}}},
      {"%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\"",
       "10.1.2.3 - - [01/Jan/2025:00:00:01 -0500] \"POST /form HTTP/1.0\" 302 - \"http://ref.example/x y\" "
       "\"Mozilla/5.0 (X11; Linux x86_64)\"",
       {{"hostname", "10.1.2.3"},
        {"date/time", "01/Jan/2025:00:00:01"},
        {"page", "/form"},
        {"server response", "302"},
        {"bytes sent", "-"},
        {"referrer", "http://ref.example/x y"},
        {"agent", "Mozilla/5.0 (X11; Linux x86_64)"}}},
      // Literal characters that are special in expressions match themselves.
      {"%h [%u] %>s.%b (%T)",
       "10.0.0.1 [bob] 404.17 (3)",
       {{"hostname", "10.0.0.1"},
        {"authenticated user", "bob"},
        {"server response", "404"},
        {"bytes sent", "17"},
        {"duration", "3"}}},
      {"%h+%u?%>s|%b$%m^%U*",
       "a+b?200|5$GET^/x*",
       {{"hostname", "a"},
        {"authenticated user", "b"},
        {"server response", "200"},
        {"bytes sent", "5"},
        {"operation", "GET"},
        {"URI stem", "/x"}}},
      {"%{%Y-%m-%d}t %{%T}t %a:%p %{X-Forwarded-For}i",
       "2024-03-12 10:15:32 10.0.0.9:443 203.0.113.5",
       {{"date", "2024-03-12"},
        {"time", "10:15:32"},
        {"source IP", "10.0.0.9"},
        {"server port", "443"},
        {"X-Forwarded-For", "203.0.113.5"}}},
      {"%v %h '%u'",
       "www.example.com 1.2.3.4 'it is me'",
       {{"server hostname", "www.example.com"}, {"hostname", "1.2.3.4"}, {"authenticated user", "it is me"}}},
  };
  for (const ApacheCase &test : cases) {
    // Each case gets its own Context, since a parse leaves its fields and expression behind in it.
    Context c;
    ParseApacheLogFormatString_E(c.ts(), test.format);
    ASSERT_EQ(c.TakeError(), "") << test.format;
    std::map<std::string, std::string> values = Parse(c, test.line);
    // A line that does not match leaves the map empty. values[name] then gives "", which differs
    // from every expected value, so the mismatch fails here.
    for (const auto &[name, value] : test.fields)
      EXPECT_EQ(values[name], value) << test.format << " " << name;
  }
}

// Pins the exact text of the expression. A piece stops at the literal that follows its directive:
// a blank for most, the quote for the protocol. The last piece has nothing after it and takes the
// rest with ".*". The date is spelled out digit by digit, and the zone is matched outside its
// group, which is why "date/time" ends at the seconds.
TEST(ApacheFormatTest, CommonFormatGivesTheCommonExpressionAndTypes) {
  Context c;
  ParseApacheLogFormatString_E(c.ts(), kCommon);
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(
      c.Option("log_file_format_regular_expression"),
      "^([^ ]*) ([^ ]*) ([^ ]*) \\[([0-9][0-9]/[A-Z][a-z][a-z]/[0-9][0-9][0-9][0-9]:[0-9][0-9]:[0-9][0-9]:"
      "[0-9][0-9]) [+-][0-9][0-9][0-9][0-9]\\] \"([^ ]*) ([^ ]*) ([^\"]*)\" ([^ ]*) (.*)$");
  // One field carries both date and time, so both options get the same combined format.
  EXPECT_EQ(c.Option("log_date_format"), "dd/mmm/yyyy:hh:mm:ss");
  EXPECT_EQ(c.Option("log_time_format"), "dd/mmm/yyyy:hh:mm:ss");
  std::vector<std::string> types;
  for (size_t i = 0; i < 9; i++) types.push_back(c.LogFields()[i]->type.c_str());
  EXPECT_EQ(types, (std::vector<std::string>{"host", "flat", "flat", "date/time", "flat", "page", "flat",
                                             "integer", "size"}));
  // No field has a column number here: its place in the list ties it to its group, as Parse relies
  // on.
  for (size_t i = 0; i < 9; i++) {
    EXPECT_EQ(c.LogFields()[i]->index, 0);
    EXPECT_FALSE(c.LogFields()[i]->caseSensitive);
  }
}

// The character after a directive decides its piece. In "%h.%b" it is ".", giving "[^.]*" and then
// an escaped dot. In "%h%l" it is the "%" of the next directive, giving "[^%]*". A "%{" without
// its closing brace takes the rest of the format and is no error.
TEST(ApacheFormatTest, PiecesFollowTheNextCharacter) {
  struct Case {
    const char *format, *expression;
  } cases[] = {
      {"%h", "^(.*)$"},
      {"%h%l", "^([^%]*)(.*)$"},
      {"%h %{Unclosed", "^([^ ]*) (.*)$"},
      {"%h.%b", "^([^.]*)\\.(.*)$"},
  };
  for (const Case &test : cases) {
    Context c;
    ParseApacheLogFormatString_E(c.ts(), test.format);
    ASSERT_EQ(c.TakeError(), "") << test.format;
    EXPECT_EQ(c.Option("log_file_format_regular_expression"), test.expression) << test.format;
  }
}

TEST(ApacheFormatTest, WithoutDateDirectiveTheFormatsAreEmpty) {
  Context c;
  ParseApacheLogFormatString_E(c.ts(), "%h %b");
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(c.Option("log_date_format"), "");
  EXPECT_EQ(c.Option("log_time_format"), "");
}

TEST(ApacheFormatTest, UnknownDirectiveIsAnError) {
  // A "%" at the end, a letter that is no Apache directive, though the appliance format knows %Z,
  // and a "<" modifier.
  for (const char *format : {"%h %", "%h %Z", "%h %<s"}) {
    Context c;
    // Gives the option a value beforehand, so that the check below shows a failed parse leaves it
    // alone.
    c.Set("log_file_format_regular_expression kept");
    ParseApacheLogFormatString_E(c.ts(), format);
    std::string error = c.TakeError();
    EXPECT_NE(error.find("Unrecognized code %"), std::string::npos) << format;
    EXPECT_NE(error.find(" in log format string"), std::string::npos) << format;
    EXPECT_EQ(c.Option("log_file_format_regular_expression"), "kept") << format;
  }
}

// "cookie" goes because "%h %t" gives no such log field. "day of week" stays although no directive
// names it.
TEST(ApacheFormatTest, DatabaseFieldsWithoutTheirLogFieldAreRemoved) {
  Context c;
  for (const char *name : {"cookie", "hostname", "day of week"}) {
    DatabaseFieldInfo *field = new DatabaseFieldInfo(c.globals(), c.config());
    field->name = name;
    c.DatabaseFields().push_back(field);
  }
  ParseApacheLogFormatString_E(c.ts(), "%h %t");
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(c.DatabaseFieldNames(), (std::vector<std::string>{"hostname", "day of week"}));
  // The subindexes are worked out once for the whole parse, not once for each directive or removed
  // field.
  EXPECT_EQ(Record().calls["ComputeSubindexing_E"], 1);
}

// The order of the directives decides the type: "source IP" comes first and stays "host", while
// the later "hostname" becomes "hierarchical". Unlike the Apache expressions, this one has no
// anchors and uses ".*" for each piece. Without a date directive the date and time formats get
// defaults instead of staying empty.
TEST(TessmarkFormatTest, HostFieldsAfterTheFirstAreHierarchical) {
  Context c;
  ParseTessmarkLogFormatString_E(c.ts(), "%a %v %h");
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(c.Field("source IP")->type, "host");
  EXPECT_EQ(c.Field("hostname")->type, "hierarchical");
  EXPECT_EQ(c.Option("log_file_format_regular_expression"), "(.*) (.*) (.*)");
  EXPECT_EQ(c.Option("log_date_format"), "dd/mm/yyyy");
  EXPECT_EQ(c.Option("log_time_format"), "hh:mm:ss");
}

// The number counts the date directives so far, of whatever kind: %x is the first of its kind but
// the third date, hence "date 3". The first %t is split into "date" and "time", while the second
// stays one field.
TEST(TessmarkFormatTest, RepeatedDatesGetNumberedFields) {
  Context c;
  ParseTessmarkLogFormatString_E(c.ts(), "%t %t %x");
  ASSERT_EQ(c.TakeError(), "");
  std::map<std::string, std::string> values =
      Parse(c, "[12/03/2024:10:15:32 GMT] [13/03/2024:11:00:00 GMT] 2024/03/14");
  EXPECT_EQ(values["date"], "12/03/2024");
  EXPECT_EQ(values["time"], "10:15:32");
  EXPECT_EQ(values["date/time 2"], "13/03/2024:11:00:00");
  EXPECT_EQ(values["date 3"], "2024/03/14");
  EXPECT_EQ(c.Field("date 3")->type, "flat");
}

// Here %h gives "source IP", where the Apache parser gives "hostname". %g sets the date format to
// seconds, and its value keeps the fraction.
TEST(TessmarkFormatTest, LinesParseIntoTheirFields) {
  Context c;
  ParseTessmarkLogFormatString_E(c.ts(), "%g %h %u \"%r\" %s %b %Z");
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(c.Option("log_date_format"), "seconds_since_jan1_1970");
  std::map<std::string, std::string> values = Parse(
      c, "1710238532.123 10.0.0.4 alice \"GET http://example.com/ HTTP/1.1\" 200 512 \"icap said: ok\"");
  EXPECT_EQ(values["date/time"], "1710238532.123");
  EXPECT_EQ(values["source IP"], "10.0.0.4");
  // The dictionary names the URL field "url".
  EXPECT_EQ(values["url"], "http://example.com/");
  EXPECT_EQ(values["sc-bytes"], "512");
  // The quotes round %r stand in the format string and are matched outside the groups. Those round
  // the %Z value come from the line itself, so they stay in the value.
  EXPECT_EQ(values["ICAP response info"], "\"icap said: ok\"");
}

}  // namespace
}  // namespace logformat_test
