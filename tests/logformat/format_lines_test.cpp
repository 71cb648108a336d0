// Log fields the system defines: AddLogField_E with the database fields of
// the wizard's structure step, LogFieldsChanged_E, and the format lines of
// WebSTAR, Netscape, W3C, FW1 and CSV logs.
#include <gtest/gtest.h>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "core/globals.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logformat/log_file_format.h"
#include "logformat_fixture.h"
#include "options/log_date_formats.h"

namespace logformat_test {
namespace {

// A field's type, index and subindex, "-" for a missing field.
std::string At(Context &c, const std::string &name) {
  // A field can exist without a column, and then gives something like "flat 0,0". That differs
  // from "-", which means that no field has this name.
  LogFieldInfo *field = c.Field(name);
  if (!field) return "-";
  return std::string(field->type.c_str()) + " " + std::to_string(field->index) + "," +
         std::to_string(field->subindex);
}

// The ASSERT leaves this helper alone and not the calling test, which goes on with its own checks.
// Lines that are expected to fail must call HandleFormatLine_E themselves.
void Handle(Context &c, const std::string &line, const char *kind) {
  HandleFormatLine_E(c.ts(), line.c_str(), kind);
  ASSERT_EQ(c.TakeError(), "") << line;
}

// Columns count from 1 after the "#Fields:" word, and a subindex of 0 means that the field takes
// the whole column. The type comes from the name: "c-ip" becomes a host divided at "." and
// "cs-uri-stem" a page divided at "/" and "?".
TEST(FormatLineTest, W3CFieldsLineDefinesItsColumns) {
  Context c;
  DeleteAllLogFields(c.ts());
  Handle(c, "#Fields: date time c-ip cs-uri-stem sc-status", "W3C");
  EXPECT_EQ(At(c, "date"), "date 1,0");
  EXPECT_EQ(At(c, "time"), "time 2,0");
  EXPECT_EQ(At(c, "c-ip"), "host 3,0");
  EXPECT_EQ(At(c, "cs-uri-stem"), "page 4,0");
  EXPECT_EQ(At(c, "sc-status"), "response 5,0");
  EXPECT_EQ(c.Field("c-ip")->hierarchyDividers, ".");
  EXPECT_EQ(c.Field("cs-uri-stem")->hierarchyDividers, "/?");
  // Blanks and no tab: the separator is empty, in effect and as the option.
  EXPECT_EQ(c.config().log_field_separator, "");
  EXPECT_EQ(c.Option("log_field_separator"), "");
  // Format codes are compared through a lookup of their text, so the test does not depend on their
  // numbers.
  EXPECT_EQ(c.config().logDateFormatCode, LogDateFormatCode("yyyy/m/d"));
  EXPECT_EQ(c.config().logTimeFormatCode, LogTimeFormatCode("hh:mm:ss"));
  EXPECT_EQ(c.config().treat_brackets_as_quotes, 0);
  // What depends on the fields was rebuilt.
  EXPECT_NE(c.Field("domain description"), nullptr);
  // One call for a line with five columns: the rebuilding runs once after the whole line and not
  // after each field.
  EXPECT_EQ(Record().calls["ComputeSubindexing_E"], 1);
}

TEST(FormatLineTest, W3CSeparatorFollowsTheBlanksAndTabsOfTheLine) {
  // The blank after "#Fields:" counts too. "#Fields: date\ttime c-ip" has two blanks and a tab, so
  // the tab wins; "#Fields: date time c-ip\tx" has three blanks and a tab, so the blank wins.
  // Without a tab the separator is empty, whatever the number of blanks in these cases.
  struct Case {
    const char *line, *separator;
  } cases[] = {
      {"#Fields:\tdate\ttime\tc-ip", "\t"},                                       // no blank
      {"#Fields: date\ttime\tc-ip", "\t"},                                        // fewer than three blanks
      {"#Fields: date\ttime c-ip", "\t"},   {"#Fields: date time c-ip\tx", " "},  // three blanks and a tab
      {"#Fields: date time", ""},                                                 // blanks and no tab
  };
  for (const Case &test : cases) {
    // Every case needs a fresh context, because a tab left in effect by an earlier line would be
    // kept and would hide the result of the next one.
    Context c;
    Handle(c, test.line, "W3C");
    EXPECT_EQ(c.config().log_field_separator, test.separator) << test.line;
    EXPECT_EQ(c.Option("log_field_separator"), test.separator) << test.line;
    EXPECT_EQ(At(c, "date"), "date 1,0") << test.line;
  }
  // A tab in effect stays; a "[" empties it and turns bracket quoting on.
  Context c;
  // By itself the next line, with blanks and no tab, would give an empty separator. The tab set
  // here must survive it and is still in effect when the line with the bracket arrives.
  c.config().log_field_separator = "\t";
  Handle(c, "#Fields: date time", "W3C");
  EXPECT_EQ(c.config().log_field_separator, "\t");
  Handle(c, "#Fields: date [x] time", "W3C");
  EXPECT_EQ(c.config().log_field_separator, "");
  EXPECT_EQ(c.config().treat_brackets_as_quotes, 1);
}

TEST(FormatLineTest, NamesMatchInAnyCaseButExactOnesDoNot) {
  Context c;
  // "C-IP" is found as "c-ip" in spite of its case. "LEN" and "len" remain two fields: the lower
  // case one is recognized as a size, while the upper case one becomes a flat field in column 3.
  Handle(c, "#Fields: C-IP CS-URI-STEM LEN len", "W3C");
  // The dictionary names these fields, whatever the case of the column.
  EXPECT_EQ(At(c, "c-ip"), "host 1,0");
  EXPECT_EQ(At(c, "cs-uri-stem"), "page 2,0");
  EXPECT_EQ(At(c, "LEN"), "flat 3,0");
  EXPECT_EQ(At(c, "len"), "size 4,0");
}

// A dash takes a column and defines nothing; a run of blanks is one
// separator, as in the lines that follow (IIS Advanced Logging writes such
// runs), so the columns after it are read as named.
TEST(FormatLineTest, DashNamesTakeAColumnAndRunsOfBlanksAreOneSeparator) {
  Context c;
  DeleteAllLogFields(c.ts());
  // Two blanks follow the dash. The dash is column 2 and the run counts as one separator, so
  // "time" lands in column 3 and not in 4.
  Handle(c, "#Fields: date -  time", "W3C");
  EXPECT_EQ(At(c, "date"), "date 1,0");
  EXPECT_EQ(At(c, "time"), "time 3,0");
  EXPECT_EQ(c.Field("-"), nullptr);
  // Emptying the list keeps the fields of the first line from answering for the second, where
  // "time" belongs in column 2.
  DeleteAllLogFields(c.ts());
  // The line has a run of blanks before the first name and a blank after the last one. Neither
  // shifts a column: "date" is still 1 and "cs-method" 4.
  Handle(c, "#Fields:  date  time   c-ip  cs-method ", "W3C");
  EXPECT_EQ(At(c, "date"), "date 1,0");
  EXPECT_EQ(At(c, "time"), "time 2,0");
  EXPECT_EQ(At(c, "c-ip"), "host 3,0");
  EXPECT_EQ(At(c, "cs-method"), "flat 4,0");
}

TEST(FormatLineTest, WebStarDateAndTimeShareOneColumn) {
  Context c;
  // The brackets hold two names in one column, so "date" and "time" get subindexes 1 and 2 of
  // column 1, and "URL" follows as column 2 although two tabs stand before it. Bracket quoting is
  // turned on to match, so that the tab inside the brackets does not separate columns.
  Handle(c, "!!LOG_FORMAT [DATE\tTIME]\tURL\tBYTES_SENT", "WebSTAR");
  EXPECT_EQ(At(c, "date"), "date 1,1");
  EXPECT_EQ(At(c, "time"), "time 1,2");
  // Names the dictionary knows take its names.
  EXPECT_EQ(At(c, "url"), "page 2,0");
  EXPECT_EQ(At(c, "bytes sent"), "size 3,0");
  EXPECT_EQ(c.config().log_field_separator, "\t");
  EXPECT_EQ(c.config().treat_brackets_as_quotes, 1);
  EXPECT_EQ(c.config().logDateFormatCode, LogDateFormatCode("m/d/y"));
}

TEST(FormatLineTest, CsvHeaderNamesGiveDictionaryFieldNames) {
  Context c;
  DeleteAllLogFields(c.ts());
  // The header has no leading keyword, so its first name is already column 1. The quotes around
  // the names are not part of the field names.
  Handle(c, "\"Date\",\"Time\",\"Bytes\"", "CSV");
  // "Date" and "Time" match in any case and take the dictionary's names.
  EXPECT_EQ(At(c, "date"), "date 1,0");
  EXPECT_EQ(At(c, "time"), "time 2,0");
  EXPECT_EQ(At(c, "bytes"), "size 3,0");
  EXPECT_EQ(c.config().log_field_separator, ",");
  EXPECT_EQ(c.config().logDateFormatCode, LogDateFormatCode("m/d/yyyy"));
}

TEST(FormatLineTest, NetscapeLineNamesItsServerVariables) {
  Context c;
  DeleteAllLogFields(c.ts());
  // Dots and percent signs in the variable names become underscores: "%Ses->client.ip%" gives
  // "_Ses->client_ip_". The lone dash takes column 2, so the user variable is column 3. The
  // request variable in column 5 is split into three fields, "operation", "page" and "protocol",
  // with the subindexes 1 to 3.
  Handle(c,
         "format=%Ses->client.ip% - %Req->vars.auth-user% [%SYSDATE%] \"%Req->reqpb.clf-request%\" "
         "%Req->srvhdrs.clf-status% %Req->srvhdrs.content-length%",
         "Netscape");
  EXPECT_EQ(At(c, "_Ses->client_ip_"), "host 1,0");
  EXPECT_EQ(At(c, "Req->vars_auth-user"), "flat 3,0");
  EXPECT_EQ(At(c, "date/time"), "date/time 4,1");
  EXPECT_EQ(At(c, "operation"), "flat 5,1");
  EXPECT_EQ(At(c, "page"), "page 5,2");
  EXPECT_EQ(At(c, "protocol"), "flat 5,3");
  EXPECT_EQ(At(c, "_Req->srvhdrs_clf-status_"), "response 6,0");
  EXPECT_EQ(At(c, "_Req->srvhdrs_content-length_"), "size 7,0");
  // The line is treated as common log format even though its fields were named by server
  // variables, and the date format is the combined date and time of that format.
  EXPECT_EQ(c.config().common_log_format, 1);
  EXPECT_EQ(c.config().treat_brackets_as_quotes, 1);
  EXPECT_EQ(c.config().logDateFormatCode, LogDateFormatCode("dd/mmm/yyyy:hh:mm:ss"));
}

TEST(FormatLineTest, CommonLogFormatTokenDefinesItsNineFields) {
  Context c;
  DeleteAllLogFields(c.ts());
  // The token stands second in the line, but its fields take the fixed columns of the common log
  // format, starting with the host in column 1. That is why "first", defined just before, loses
  // its column and drops to index 0.
  Handle(c, "#Fields: first CLF", "W3C");
  EXPECT_EQ(At(c, "hostname"), "host 1,0");
  EXPECT_EQ(At(c, "authenticated user"), "flat 3,0");
  EXPECT_EQ(At(c, "date/time"), "date/time 4,1");
  EXPECT_EQ(At(c, "page"), "page 5,2");
  EXPECT_EQ(At(c, "size"), "size 7,0");
  // The field that stood at column 1 gave way.
  EXPECT_EQ(At(c, "first"), "flat 0,0");
  // The settings are read back as options here, so they must have been stored in the profile and
  // not merely put into effect.
  EXPECT_EQ(c.Option("log_date_format"), "dd/mmm/yyyy:hh:mm:ss");
  EXPECT_EQ(GetBoolConfigVar_E(c.ts(), "treat_brackets_as_quotes", 0), 1);
  EXPECT_EQ(c.config().common_log_format, 1);
}

TEST(FormatLineTest, Fw1LineUsesItsFourthCharacterAsSeparator) {
  Context c;
  // The name "num" has three letters, so the fourth character of the line is the ";" after it. The
  // line has no leading keyword, and "num" is column 1.
  Handle(c, "num;date;time;orig;src", "FW1");
  EXPECT_EQ(c.config().log_field_separator, ";");
  EXPECT_EQ(At(c, "num"), "flat 1,0");
  EXPECT_EQ(At(c, "date"), "date 2,0");
  EXPECT_EQ(At(c, "src"), "flat 5,0");
  EXPECT_EQ(c.config().logDateFormatCode, LogDateFormatCode("ddmmmyyyy"));
}

TEST(FormatLineTest, GlobalDateGivesADateFieldOutsideTheColumns) {
  Context c;
  // It must be set before the line is handled. The line names no date, so the date field is made
  // with index 0, and the first real column still goes to "time".
  c.globals().globalDate = "12/Mar/2024";
  Handle(c, "#Fields: time c-ip", "W3C");
  EXPECT_EQ(At(c, "date"), "date 0,0");
  EXPECT_EQ(At(c, "time"), "time 1,0");
}

TEST(FormatLineTest, UnknownKindIsAnInternalError) {
  Context c;
  // The context has log fields of its own, so the number is taken before the call. An unchanged
  // number afterwards shows that the line defined nothing.
  size_t fields = c.LogFields().size();
  // The kind decides how a line is read, not its text: this would be a valid W3C line. Handle
  // can't be used, as it asserts that there is no error.
  HandleFormatLine_E(c.ts(), "#Fields: date", "Other");
  EXPECT_NE(c.TakeError().find("{ERROR_INTERNAL_MISC}"), std::string::npos);
  EXPECT_EQ(c.LogFields().size(), fields);
}

TEST(FormatLineTest, ParsingMessagesNameTheLineAndTheFields) {
  Context c;
  c.Set("verbose p");
  // Capturing has to start before the line is handled. Should Handle fail, control still returns
  // here, so the capture is always ended by the call below.
  testing::internal::CaptureStdout();
  Handle(c, "#Fields: date sc-status", "W3C");
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("#Fields: date sc-status\n"), std::string::npos) << output;
  EXPECT_NE(output.find("sc-status field to index 2, subindex 0"), std::string::npos) << output;
}

TEST(AddLogFieldTest, AFieldTakesItsPositionFromAnother) {
  Context c;
  AddLogField_E(c.ts(), "first", "flat", 3, 0, "", false, false, false);
  // Both fields ask for column 3, and the later one gets it. "first" stays in the list with index
  // 0, so it still exists but no longer reads a column.
  AddLogField_E(c.ts(), "second", "flat", 3, 0, "", false, false, false);
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(At(c, "first"), "flat 0,0");
  EXPECT_EQ(At(c, "second"), "flat 3,0");
  // Defining a name again redefines its field.
  AddLogField_E(c.ts(), "first", "integer", 4, 1, "", false, false, false);
  // The type changes along with the position, from flat to integer.
  EXPECT_EQ(At(c, "first"), "integer 4,1");
}

TEST(AddLogFieldTest, DotsAndPercentSignsBecomeUnderscores) {
  Context c;
  // The changed name is the one stored, so a lookup has to use "s_bytes_x".
  AddLogField_E(c.ts(), "s.bytes%x", "flat", 1, 0, "", false, false, false);
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(At(c, "s_bytes_x"), "flat 1,0");
}

// On the wizard's database-structure step for a generic W3C or CSV log
// every field brings the database fields it needs.
TEST(AddLogFieldTest, StructureStepAddsDatabaseFields) {
  struct Field {
    const char *name, *type;
  };
  // The expected names are compared in order. Of two host fields just the first brings "domain
  // description" and "location"; "c-dns" adds its own name alone. An agent's derived fields come
  // before the agent itself, while a page comes before "file type" and "worm". In the last case
  // "sc-bytes" is missing because the setting below omits it, while "bytes" is not on that list.
  struct Case {
    std::vector<Field> fields;
    std::vector<std::string> databaseFields;
  } cases[] = {
      {{{"date", "date"}, {"time", "time"}}, {"date/time", "day of week", "hour of day"}},
      {{{"c-ip", "host"}, {"c-dns", "host"}}, {"c-ip", "domain description", "location", "c-dns"}},
      {{{"cs(User-Agent)", "agent"}}, {"web browser", "operating system", "spider", "cs(User-Agent)"}},
      {{{"referrer", "URL"}}, {"referrer", "search engine", "search phrase", "referrer description"}},
      {{{"cs-uri-stem", "page"}}, {"cs-uri-stem", "file type", "worm"}},
      {{{"sc-status", "response"}, {"sc-bytes", "size"}, {"bytes", "size"}}, {"sc-status", "bytes"}},
  };
  for (const Case &test : cases) {
    Context c;
    // Both the generic log type and the structure page are needed before any database field is
    // added.
    c.Set(
        "log_data_type generic_w3c interview_page structure omit_database_fields "
        "sc-bytes,cs-bytes,time-taken");
    for (const Field &field : test.fields) {
      // All fields of a case are put in column 1, so each takes it from the one before. That has
      // no effect here, since the database field names are what is compared.
      AddLogField_E(c.ts(), field.name, field.type, 1, 0, "", false, false, false);
      ASSERT_EQ(c.TakeError(), "") << field.name;
    }
    EXPECT_EQ(c.DatabaseFieldNames(), test.databaseFields) << test.fields[0].name;
  }
}

// A W3C log repeats its header block at every start of its server; on the
// structure step each block's fields line names the same fields again, and
// a later block may name more.  Every field gets one database field.
TEST(AddLogFieldTest, RepeatedHeaderBlocksGiveEachDatabaseFieldOnce) {
  const std::string fields =
      "#Fields: date time s-ip cs-method cs-uri-stem c-ip cs(User-Agent) cs(Referer) sc-status sc-bytes";
  // Ten columns give these 17 names. "date" and "time" share the first three, "cs(User-Agent)"
  // brings four and "cs(Referer)" appears as "referrer". "sc-bytes" is absent because the setting
  // in the loop omits it.
  const std::vector<std::string> once = {"date/time",
                                         "day of week",
                                         "hour of day",
                                         "s-ip",
                                         "cs-method",
                                         "cs-uri-stem",
                                         "file type",
                                         "worm",
                                         "c-ip",
                                         "domain description",
                                         "location",
                                         "web browser",
                                         "operating system",
                                         "spider",
                                         "cs(User-Agent)",
                                         "referrer",
                                         "sc-status"};
  // The new name belongs at the end, because the fields of the first block are already in the list
  // when the second block names it. The third block lacks it again and must not remove it.
  std::vector<std::string> more = once;
  more.push_back("time-taken");
  struct Case {
    const char *name;
    std::vector<std::string> lines;
    std::vector<std::string> databaseFields;
  } cases[] = {
      {"one block", {fields}, once},
      {"three blocks", {fields, fields, fields}, once},
      {"a later block names one more field", {fields, fields + " time-taken", fields}, more},
  };
  for (const Case &test : cases) {
    Context c;
    // Unlike the test above, this list does not omit "time-taken", which the last case expects to
    // find.
    c.Set("log_data_type generic_w3c interview_page structure omit_database_fields sc-bytes,cs-bytes");
    // All blocks of a case go through the same context, since repeats can be noticed there and
    // nowhere else.
    for (const std::string &line : test.lines) Handle(c, line, "W3C");
    EXPECT_EQ(c.DatabaseFieldNames(), test.databaseFields) << test.name;
    // Being defined again must not move a field: "c-ip" is the sixth name in every block and stays
    // in column 6.
    EXPECT_EQ(At(c, "c-ip"), "host 6,0") << test.name;
  }
}

TEST(AddLogFieldTest, DateTimeGroupIsMadeOncePerThread) {
  Context c;
  c.Set("log_data_type csv_generic interview_page structure");
  // Each word serves as both name and type. The second "date" and "time" must not add the group of
  // three again.
  for (const char *name : {"date", "time", "date", "time"})
    AddLogField_E(c.ts(), name, name, 1, 0, "", 0, 0, 0);
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(c.DatabaseFieldNames(), (std::vector<std::string>{"date/time", "day of week", "hour of day"}));
}

TEST(AddLogFieldTest, OmittingASingleNameOmitsIt) {
  Context c;
  // A list of one name without a comma must work as well as the longer lists above.
  c.Set("log_data_type generic_w3c interview_page structure omit_database_fields sc-bytes");
  AddLogField_E(c.ts(), "sc-bytes", "size", 1, 0, "", false, false, false);
  AddLogField_E(c.ts(), "cs-bytes", "size", 2, 0, "", false, false, false);
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(c.DatabaseFieldNames(), (std::vector<std::string>{"cs-bytes"}));
  // The setting holds back the database field and not the log field, so the column can still be
  // read.
  EXPECT_NE(c.Field("sc-bytes"), nullptr);
}

TEST(AddLogFieldTest, OutsideTheStructureStepNoDatabaseFieldIsAdded) {
  // Each setting meets one of the two conditions and fails the other: the first has the structure
  // page but another log type, the second the generic type but another page.
  for (const char *settings : {"log_data_type http_access interview_page structure",
                               "log_data_type generic_w3c interview_page start"}) {
    Context c;
    c.Set(settings);
    AddLogField_E(c.ts(), "c-ip", "host", 1, 0, ".", false, false, false);
    ASSERT_EQ(c.TakeError(), "");
    EXPECT_EQ(c.DatabaseFieldNames(), std::vector<std::string>{}) << settings;
    // The log field itself is defined as usual.
    EXPECT_EQ(At(c, "c-ip"), "host 1,0");
  }
}

TEST(LogFieldsChangedTest, SessionTrackingAddsPageAndDateTime) {
  // The same fields are used with tracking off and on. The log has just a host, so a "page" field
  // can only come from LogFieldsChanged_E. Its index 99999 lies far beyond the columns of this
  // log, unlike the index 0 of a field that lost its column.
  for (bool sessions : {false, true}) {
    Context c;
    c.Set(sessions ? "track_session_information true" : "track_session_information false");
    DeleteAllLogFields(c.ts());
    AddLogField_E(c.ts(), "host", "host", 1, 0, ".", false, false, false);
    DatabaseFieldInfo *field = new DatabaseFieldInfo(c.globals(), c.config());
    field->name = "host";
    // A made-up number stands for a remembered lookup. It has to be back at -1 afterwards, the
    // value of a new field, because positions in the log field list may have changed.
    field->logFieldNum = 7;
    c.DatabaseFields().push_back(field);
    LogFieldsChanged_E(c.ts());
    ASSERT_EQ(c.TakeError(), "");
    EXPECT_EQ(At(c, "page"), sessions ? "page 99999,0" : "-");
    EXPECT_EQ(field->logFieldNum, -1);
    EXPECT_EQ(Record().calls["ComputeSubindexing_E"], 1);
    // There are no filters in this profile, so none are compiled.
    EXPECT_EQ(Record().calls["CompileLogFilters_E"], 0);
  }
}

TEST(LogFieldsChangedTest, FiltersAreCompiledAgainWhenThereAreAny) {
  Context c;
  // One null entry in the parsing filters is enough to make the filters count as present, while
  // the other list can stay empty. It is removed again at the end of the test.
  c.config().logParsingFilters->push_back(nullptr);
  LogFieldsChanged_E(c.ts());
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(Record().calls["CompileLogFilters_E"], 1);
  c.config().logParsingFilters->clear();
}

}  // namespace
}  // namespace logformat_test
