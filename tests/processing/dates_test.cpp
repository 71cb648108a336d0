// Date and time normalisation: every date code and time code on an example
// of its own, the century rule, 12 o'clock with AM and PM, epoch seconds and
// TAI64N labels, dates after 2038, and where an entry's date and time come
// from when its log lacks one of them.
#include <cstring>
#include <memory>

#include "options/log_date_formats.h"
#include "processing/log_entry.h"
#include "processing/read_log.h"
#include "processing/read_log_internal.h"
#include "processing_fixture.h"

namespace processing_test {
namespace {

// One row of a table read by both parsers below. A value that holds a date and a time can stand in
// both tables under one code, each row expecting its own half: "2004/01/02 03:04:05.678" gives
// "02/Jan/2004" as a date and "03:04:05" as a time.
struct CodeCase {
  long code;
  const char *value;
  const char *expected;  // "{corrupt}" for a value that does not fit
};

// Returns the text the parser leaves in the buffer, whether or not the value fits. The parser's
// own result is not looked at, so a value that does not fit shows up only as "{corrupt}". The
// buffer starts uninitialised, which means the parser has to write it on failure too. A code the
// parser does not know fails the expectation here, apart from any comparison of texts.
std::string ParseDate(long code, const char *value) {
  char out[kNormalizedTextCapacity];
  bool unknown = false;
  // The fixed year is what forms without a year are completed with, so "0704" read as month and
  // day becomes 04/Jul/2006.
  ParseDateByCode(code, value, "2006", out, unknown);
  EXPECT_FALSE(unknown) << code;
  return out;
}

// The counterpart of ParseDate for the time half. No default year is passed, since a time never
// depends on one.
std::string ParseTime(long code, const char *value) {
  char out[kNormalizedTextCapacity];
  bool unknown = false;
  ParseTimeByCode(code, value, out, unknown);
  EXPECT_FALSE(unknown) << code;
  return out;
}

// Two-digit years from 80 up belong to the 1900s and those up to 79 to the 2000s: "01/02/80" is in
// 1980, "31/12/79" in 2079. The four-digit month-first form takes two digits as well, by the same
// rule. The month-first and day-first rows reach the same day from swapped texts, "3/4/2004" and
// "4/3/2004", which catches a mix-up of the two orders. The year 2100 given in seconds,
// 4102444800, does not fit a signed 32-bit number.
TEST(DateNormalisation, EveryDateCodeReadsItsForm) {
  const CodeCase cases[] = {
      {kLogDateMMDDYY, "12/31/99", "31/Dec/1999"},
      {kLogDateMMDDYY, "01/02/05", "02/Jan/2005"},
      {kLogDateMMDDYY, "13/01/99", "{corrupt}"},
      {kLogDateMMDDYYYY, "12/31/99", "31/Dec/1999"},
      {kLogDateMMDDYYYY, "12/31/05", "31/Dec/2005"},
      {kLogDateMMDDYYYY, "13/01/2000", "{corrupt}"},
      {kLogDateMMDDYYYY, "12/31/2040", "31/Dec/2040"},
      {kLogDateMMDDYYYY, "01/01/1970", "01/Jan/1970"},
      {kLogDateMDYYYY, "3/4/2004", "04/Mar/2004"},
      {kLogDateMDYYYY, "12/25/2004", "25/Dec/2004"},
      {kLogDateDMYYYY, "4/3/2004", "04/Mar/2004"},
      {kLogDateDDMMYY, "31/12/79", "31/Dec/2079"},
      {kLogDateDDMMYY, "01/02/80", "01/Feb/1980"},
      {kLogDateDDMMYYYY, "31/12/2004", "31/Dec/2004"},
      {kLogDateDDMMMYYNoSlash, "05Jan04", "05/Jan/2004"},
      {kLogDateDDMMMYY, "05/Jan/04", "05/Jan/2004"},
      {kLogDateDMMMYYYYNoSlash, "5Jan2004", "05/Jan/2004"},
      {kLogDateDMMMYYYYNoSlash, "15Jan2004", "15/Jan/2004"},
      {kLogDateMMMDDYYYY, "Jan/05/2004", "05/Jan/2004"},
      {kLogDateMMMDDYYYY, "Jan 5, 2004", "05/Jan/2004"},
      {kLogDateDDMMMYYYY, "1/Oct/2000", "01/Oct/2000"},
      {kLogDateDDMMMYYYY, "10/OCT/2000", "10/Oct/2000"},
      {kLogDateMDYY, "3/4/05", "04/Mar/2005"},
      {kLogDateMDY, "3/4/5", "04/Mar/2005"},
      {kLogDateMDY, "3/4/99", "04/Mar/1999"},
      {kLogDateMDY, "3/4/2005", "04/Mar/2005"},
      {kLogDateMDY, "3/4/123", "{corrupt}"},
      {kLogDateDMYY, "4/3/05", "04/Mar/2005"},
      {kLogDateDMY, "4/3/5", "04/Mar/2005"},
      {kLogDateMMDDNoSlash, "0704", "04/Jul/2006"},
      {kLogDateMMDD, "07/04", "04/Jul/2006"},
      {kLogDateTimeApache, "10/Oct/2000:13:55:36", "10/Oct/2000"},
      {kLogDateTimeApache, "1/Oct/2000:13:55:36", "01/Oct/2000"},
      {kLogDateTimeYYYYMMDDHHMMSS, "2004/01/02 03:04:05.678", "02/Jan/2004"},
      {kLogDateTimeMMDDYYYYHHMMSS, "01/02/2004 03:04:05", "02/Jan/2004"},
      {kLogDateTimeMMDDYYYYHHMMSS, "01/02/04 03:04:05", "02/Jan/2004"},
      // Fractions of a second after the time leave the four-digit year whole.
      {kLogDateTimeMMDDYYYYHHMMSS, "03/10/2024 13:55:51.123", "10/Mar/2024"},
      {kLogDateTimeMMDDYYYYHHMMSS, "01/02/04 03:04:05.678", "02/Jan/2004"},
      {kLogDateTimeWeekdayGMT, "Tue Jan 06 10:11:12 GMT-05:00 2004", "06/Jan/2004"},
      {kLogDateYYYYMMDDDashes, "2004-01-02", "02/Jan/2004"},
      {kLogDateYYYYMMDDDashes, "2004-13-02", "{corrupt}"},
      {kLogDateYYYYMD, "2004/1/2", "02/Jan/2004"},
      {kLogDateYYYYMD, "2004/12/25", "25/Dec/2004"},
      {kLogDateYYYYMD, "2004/1/25", "25/Jan/2004"},
      {kLogDateYYYYMMDD, "2004/01/02", "02/Jan/2004"},
      {kLogDateYYYYMMDDNoSlash, "20040102", "02/Jan/2004"},
      {kLogDateTimeMMMDDHHMMSSYYYY, "Jan  6 10:11:12 2004", "06/Jan/2004"},
      {kLogDateMMMDD, "Jan 5", "05/Jan/2006"},
      {kLogDateMMMDD, "Jan/15", "15/Jan/2006"},
      {kLogDateDDMMM, "05 Jan", "05/Jan/2006"},
      {kLogDateMonthNameDDYYYY, "January/10/2004", "10/Jan/2004"},
      {kLogDateMonthNameDDYYYY, "March/5/2004", "05/Mar/2004"},
      {kLogDateMonthNameDDYYYY, "March/", "{corrupt}"},
      {kLogDateMMMDDYYYYBlanks, "Jan 05 2004", "05/Jan/2004"},
      {kLogDateMMMDDYYYYBlanks, "Jan 5, 2004", "05/Jan/2004"},
      {kLogDateMMDDYYYYNoSlash, "01022004", "02/Jan/2004"},
      {kLogDateYYYYMMMDD, "2004/Jan/02", "02/Jan/2004"},
      {kLogDateTimeCompact, "20040102030405", "02/Jan/2004"},
      {kLogDateTimeYYMMDDDashHHMMSS, "040102-030405", "02/Jan/2004"},
      {kLogDateTimeMDYYHMM, "1/2/04 3:04", "02/Jan/2004"},
      {kLogDateTimeSeconds, "1075000000", "25/Jan/2004"},
      {kLogDateTimeSeconds, "4102444800", "01/Jan/2100"},
      {kLogDateTimeTAI64N, "@40000000401332c00000007b", "25/Jan/2004"},
      {kLogDateTimeTAI64N, "@40000000f486654d00000000", "01/Jan/2100"},
  };
  // Expectations rather than assertions, so one bad row does not hide those after it; the code and
  // the value in the message tell which row failed.
  for (const CodeCase &c : cases)
    EXPECT_EQ(ParseDate(c.code, c.value), c.expected) << c.code << " " << c.value;
}

// Noon and midnight are the special cases of the 12-hour clock: 12 AM becomes 00 and 12 PM stays
// 12, while other PM hours gain 12, so 9:05 PM is 21:05. Seconds since the epoch are read without
// a local time zone: 1075000000 is 11200 seconds into its day, which is 03:06:40. Digits without
// colons may lack the leading zero, as "93005" does, and an empty text in that form is midnight,
// yet a count of "0" seconds is corrupt.
TEST(DateNormalisation, EveryTimeCodeReadsItsForm) {
  const CodeCase cases[] = {
      {kLogDateTimeApache, "10/Oct/2000:13:55:36", "13:55:36"},
      {kLogDateTimeApache, "1/Oct/2000:13:55:36", "13:55:36"},
      // The rest of the value is kept, cut to the normalised text's capacity.
      {kLogDateTimeApache, "10/Oct/2000:13:55:36 -0700", "13:55:36 -0700"},
      {kLogDateTimeApache,
       "10/Oct/2000:13:55:36 "
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
       "13:55:36 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {kLogDateTimeYYYYMMDDHHMMSS, "2004/01/02 03:04:05.678", "03:04:05"},
      {kLogDateTimeMMDDYYYYHHMMSS, "01/02/2004:03:04:05", "03:04:05"},
      {kLogDateTimeMMDDYYYYHHMMSS, "01/02/04:03:04:05", "03:04:05"},
      {kLogDateTimeWeekdayGMT, "Tue Jan 06 10:11:12 GMT-05:00 2004", "10:11:12"},
      {kLogTimeHHMMSS, "13:55:36", "13:55:36"},
      {kLogTimeHHMMSS, "13.55.36", "13:55:36"},
      {kLogTimeHMSGMT, "3:4:5 GMT", "03:04:05"},
      {kLogTimeHMS, "13:5:6", "13:05:06"},
      {kLogTimeHHMMSSNoColon, "93005", "09:30:05"},
      {kLogTimeHHMMSSNoColon, "", "00:00:00"},
      {kLogTimeHMMSS, "9:30:05", "09:30:05"},
      {kLogTimeHMMSS, " 9:30:05", "09:30:05"},
      {kLogTimeHHMMNoColon, "0930", "09:30:00"},
      {kLogTimeHHMMNoColon, "09:30", "09:30:00"},
      {kLogTimeHMMSSAMPM, "9:05:30 AM", "09:05:30"},
      {kLogTimeHMMSSAMPM, "9:05:30 PM", "21:05:30"},
      {kLogTimeHMMSSAMPM, "12:05:30 AM", "00:05:30"},
      {kLogTimeHMMSSAMPM, "12:05:30 PM", "12:05:30"},
      {kLogTimeHMMAMPM, "9:05 PM", "21:05:00"},
      {kLogTimeHMMAMPM, "12:05 AM", "00:05:00"},
      {kLogTimeHMMAMPM, "12:05 PM", "12:05:00"},
      {kLogTimeHMM, "9:05", "09:05:00"},
      {kLogDateTimeMMMDDHHMMSSYYYY, "Jan  6 10:11:12 2004", "10:11:12"},
      {kLogDateTimeCompact, "20040102030405", "03:04:05"},
      {kLogDateTimeYYMMDDDashHHMMSS, "040102-030405", "03:04:05"},
      {kLogDateTimeMDYYHMM, "1/2/04 3:04", "03:04:00"},
      {kLogDateTimeSeconds, "1075000000", "03:06:40"},
      {kLogDateTimeSeconds, "4102448461", "01:01:01"},
      {kLogDateTimeSeconds, "0", "{corrupt}"},
      {kLogDateTimeTAI64N, "@40000000401332c00000007b", "03:06:40"},
      {kLogTimeHHMMSS, "13:55", "{corrupt}"},
  };
  for (const CodeCase &c : cases)
    EXPECT_EQ(ParseTime(c.code, c.value), c.expected) << c.code << " " << c.value;
}

// Values of the right shape that name no moment of the calendar are
// corrupt, whichever code reads them; the day a month has depends on the
// year, and the 29th of February of a year assumed from
// default_log_date_year (the log gives none) is taken.
TEST(DateNormalisation, ImpossibleDatesAndTimesAreCorrupt) {
  // February follows the full leap year rule: 2016 and 2000 have a 29th, 2015 does not, and
  // neither does 1900, which divides by 100 but not by 400. With an assumed year the limit is
  // simply 29, so "Feb 29" is kept even though 2006 is no leap year, while "Feb 30" is corrupt.
  // Month names match in either case and come out as "May"; a digit replaced by a letter spoils
  // the whole value.
  const CodeCase dates[] = {
      {kLogDateDDMMMYYYY, "00/May/2015", "{corrupt}"},
      {kLogDateDDMMMYYYY, "32/May/2015", "{corrupt}"},
      {kLogDateDDMMMYYYY, "31/May/2015", "31/May/2015"},
      {kLogDateDDMMMYYYY, "31/Apr/2015", "{corrupt}"},
      {kLogDateDDMMMYYYY, "30/Feb/2015", "{corrupt}"},
      {kLogDateDDMMMYYYY, "29/Feb/2015", "{corrupt}"},
      {kLogDateDDMMMYYYY, "29/Feb/2016", "29/Feb/2016"},
      {kLogDateDDMMMYYYY, "29/Feb/1900", "{corrupt}"},
      {kLogDateDDMMMYYYY, "29/Feb/2000", "29/Feb/2000"},
      {kLogDateDDMMMYYYY, "17/Mxy/2015", "{corrupt}"},
      {kLogDateDDMMMYYYY, "17/may/2015", "17/May/2015"},
      {kLogDateDDMMMYYYY, "1x/May/2015", "{corrupt}"},
      {kLogDateDDMMMYYYY, "17/May/20x5", "{corrupt}"},
      {kLogDateTimeApache, "32/May/2015:10:00:00", "{corrupt}"},
      {kLogDateTimeApache, "17/Mxy/2015:10:00:00", "{corrupt}"},
      {kLogDateMMDDYYYY, "02/30/2015", "{corrupt}"},
      {kLogDateMMDDYYYY, "00/10/2015", "{corrupt}"},
      {kLogDateDDMMYYYY, "00/10/2015", "{corrupt}"},
      {kLogDateYYYYMMDDDashes, "2015-05-32", "{corrupt}"},
      {kLogDateYYYYMMDDDashes, "2015-06-31", "{corrupt}"},
      {kLogDateYYYYMMDDNoSlash, "20150230", "{corrupt}"},
      {kLogDateMDYYYY, "2/30/2015", "{corrupt}"},
      {kLogDateMMMDD, "Feb 30", "{corrupt}"},
      {kLogDateMMMDD, "Feb 29", "29/Feb/2006"},
      {kLogDateMMMDD, "Xyz 10", "{corrupt}"},
      {kLogDateMMMDD, "Nov 31", "{corrupt}"},
      {kLogDateMMMDD, "Jan  0", "{corrupt}"},
      {kLogDateTimeMMMDDHHMMSSYYYY, "Feb 29 10:11:12 2015", "{corrupt}"},
      {kLogDateMonthNameDDYYYY, "Smarch/10/2004", "{corrupt}"},
      {kLogDateTimeCompact, "20150532030405", "{corrupt}"},
  };
  for (const CodeCase &c : dates)
    EXPECT_EQ(ParseDate(c.code, c.value), c.expected) << c.code << " " << c.value;
  // Hours run to 23 and minutes to 59, but seconds run to 60, which leaves room for a leap second;
  // 61 is corrupt. On the 12-hour clock an hour of 13 is refused even with PM, rather than being
  // taken as an hour of the 24-hour clock.
  const CodeCase times[] = {
      {kLogTimeHHMMSS, "25:00:00", "{corrupt}"},
      {kLogTimeHHMMSS, "24:00:00", "{corrupt}"},
      {kLogTimeHHMMSS, "23:59:59", "23:59:59"},
      {kLogTimeHHMMSS, "10:60:00", "{corrupt}"},
      {kLogTimeHHMMSS, "10:00:61", "{corrupt}"},
      {kLogTimeHHMMSS, "23:59:60", "23:59:60"},
      {kLogTimeHHMMSS, "1a:00:00", "{corrupt}"},
      {kLogDateTimeApache, "10/Oct/2000:25:55:36", "{corrupt}"},
      {kLogDateTimeApache, "10/Oct/2000:13:60:36", "{corrupt}"},
      {kLogTimeHMS, "25:4:5", "{corrupt}"},
      {kLogTimeHHMMSSNoColon, "246000", "{corrupt}"},
      {kLogTimeHHMMNoColon, "2460", "{corrupt}"},
      {kLogTimeHMMSSAMPM, "13:05:30 PM", "{corrupt}"},
      {kLogTimeHMM, "9:75", "{corrupt}"},
      {kLogDateTimeCompact, "20040102250405", "{corrupt}"},
  };
  for (const CodeCase &c : times)
    EXPECT_EQ(ParseTime(c.code, c.value), c.expected) << c.code << " " << c.value;
}

// The pipeline's last look at a date/time, whatever set it (a filter may).
TEST(DateNormalisation, ANormalizedDateTimeNamesAMomentTheCalendarHas) {
  // This check is stricter than the parsers about letter case: they accept "OCT" and write "Oct",
  // while here "MAY" is refused because a normalised text has its month as "May". Text after the
  // seconds is allowed when a blank comes first, which agrees with the rest of the value that the
  // Apache time code keeps. The order of the rows counts, since some of them are meant to follow a
  // value that nearly equals them.
  const std::pair<const char *, bool> cases[] = {
      {"10/Oct/2000 13:55:36", true},
      {"29/Feb/2016 00:00:00", true},
      {"31/Dec/2099 23:59:60", true},
      {"32/May/2015 10:00:00", false},
      {"00/May/2015 10:00:00", false},
      {"31/Jun/2015 10:00:00", false},
      {"30/Feb/2016 10:00:00", false},
      {"17/Mxy/2015 10:00:00", false},
      {"17/MAY/2015 10:00:00", false},
      {"17/May/2015 25:00:00", false},
      {"17/May/2015 10:60:00", false},
      // Values after one that differ from it in the last byte read, in
      // what follows, or by its end.
      {"17/May/2015 10:00:00", true},
      {"17/May/2015 10:00:0x", false},
      {"17/May/2015 10:00:0x +0000", false},
      {"17/May/2015 10:00:00 +0000", true},
      {"17/May/2015 10:00:0", false},
      {"17/May/2015 10:00", false},
      {"17/May/2015T10:00:00", false},
      {"{corrupt}", false},
      {"", false},
      {"17/", false},
      {"17/May", false},
      {"17/May/2015", false},
  };
  for (const auto &[value, valid] : cases) {
    // In a buffer of the value's own size: a short value is read no
    // further than its end.
    size_t size = std::strlen(value) + 1;
    std::unique_ptr<char[]> own(new char[size]);
    // The size counts the terminating zero, so the copy is a complete C string and the empty value
    // still owns one byte.
    std::memcpy(own.get(), value, size);
    EXPECT_EQ(NormalizedDateTimeValid(own.get()), valid) << value;
  }
}

// An unknown code is told apart from a value that does not fit: the parser returns false and also
// sets the flag, even where the text would be readable in its own form. Both directions are tried,
// a time-only code given to the date parser and a date-only code given to the time parser, and
// then the same situation is reached through an entry.
TEST(DateNormalisation, CodesOutsideTheTablesAreErrors) {
  char out[kNormalizedTextCapacity];
  bool unknown = false;
  EXPECT_FALSE(ParseDateByCode(kLogTimeHHMMSS, "13:55:36", "2006", out, unknown));
  EXPECT_TRUE(unknown) << "time-only codes are never date codes";
  EXPECT_FALSE(ParseTimeByCode(kLogDateYYYYMMDDDashes, "2004-01-02", out, unknown));
  EXPECT_TRUE(unknown);

  ProcessingContext context;
  context.Fields({"date date 1 0", "time time 2 0"});
  // The number goes straight into the configuration, without a format name being looked up, so the
  // entry meets a code that the date parser has no form for.
  context.config().logDateFormatCode = 99;
  LogEntry &entry = context.Entry("2004-01-02 03:04:05");
  // The returned value is of no interest here; asking for the combined field is what makes the
  // entry use the configured code, and the error is collected afterwards.
  entry.GetFieldByLogFieldNum_E(context.ts(), context.FieldNum("date/time"));
  EXPECT_NE(context.TakeError().find("Unknown log date format"), std::string::npos);
}

// Where an entry's date and time come from.
struct SourceCase {
  const char *name;
  // An empty text means that no options are set and the context keeps its defaults.
  const char *options;
  // The first number in each definition is the column the field is read from. With the time in
  // column 1 and the date in column 2, the line "03:04:05" has a date field but no value for it.
  std::vector<std::string> fields;
  // Raw text in the form that log_date_format names, not a normalised date; an empty text stands
  // for no global date.
  const char *globalDate;
  const char *line;
  const char *expected;
};

// A date in the line wins, then the global date, then the first of January of the default year; a
// date without a time gets midnight. Only an absent date is replaced this way. A date that is
// there but unreadable, such as "-", makes the result corrupt even when a global date is set. The
// default year helps only when there is at least a time: a line with neither, and no global date,
// is corrupt.
TEST(DateNormalisation, MissingPartsComeFromTheGlobalDateOrTheDefaults) {
  const SourceCase cases[] = {
      {"date and time",
       "log_date_format yyyy-mm-dd log_time_format hh:mm:ss",
       {"date date 1 0", "time time 2 0"},
       "",
       "2004-01-02 03:04:05",
       "02/Jan/2004 03:04:05"},
      {"a date without time is at midnight",
       "log_date_format yyyy-mm-dd",
       {"date date 1 0"},
       "",
       "2004-01-02",
       "02/Jan/2004 00:00:00"},
      {"a time without date is in the default year",
       "log_time_format hh:mm:ss default_log_date_year 2006",
       {"time time 1 0"},
       "",
       "03:04:05",
       "01/Jan/2006 03:04:05"},
      {"a time without date takes the global date",
       "log_date_format yyyy-mm-dd log_time_format hh:mm:ss",
       {"time time 1 0"},
       "2004-01-02",
       "03:04:05",
       "02/Jan/2004 03:04:05"},
      {"a missing date field value takes the global date",
       "log_date_format yyyy-mm-dd log_time_format hh:mm:ss",
       {"time time 1 0", "date date 2 0"},
       "2004-05-06",
       "03:04:05",
       "06/May/2004 03:04:05"},
      {"a date that does not fit is corrupt",
       "log_date_format yyyy-mm-dd log_time_format hh:mm:ss",
       {"date date 1 0", "time time 2 0"},
       "2004-05-06",
       "- 03:04:05",
       "{corrupt}"},
      {"no date at all reads the global date",
       "log_date_format dd/mmm/yyyy:hh:mm:ss log_time_format dd/mmm/yyyy:hh:mm:ss",
       {"page page 1 0"},
       "10/Oct/2000:13:55:36",
       "/index.html",
       "10/Oct/2000 13:55:36"},
      {"no date and no global date is corrupt", "", {"page page 1 0"}, "", "/index.html", "{corrupt}"},
      {"after 2038",
       "log_date_format yyyy-mm-dd log_time_format hh:mm:ss",
       {"date date 1 0", "time time 2 0"},
       "",
       "2040-02-29 23:59:59",
       "29/Feb/2040 23:59:59"},
  };
  for (const SourceCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each row keeps the options, fields and global date of one row from
    // reaching the next, where they would supply a part that is meant to be absent.
    ProcessingContext context;
    if (*c.options) context.Set(c.options);
    context.Fields(c.fields);
    // Has to be set before the entry is made, because an entry goes by the global date in force
    // when its line was read.
    context.globals().globalDate = c.globalDate;
    LogEntry &entry = context.Entry(c.line);
    // The combined field is asked for although no row defines it; it is put together from the
    // separate fields or from the fallbacks.
    EXPECT_EQ(context.Field(entry, "date/time"), c.expected);
  }
}

// An entry takes the global date in force when its line was read, even when
// it is parsed after a later date line (as on the threaded road, whose
// reader changes the date between blocks).
TEST(DateNormalisation, AnEntryKeepsTheGlobalDateOfItsLine) {
  ProcessingContext context;
  context.Set("log_date_format yyyy-mm-dd log_time_format hh:mm:ss default_log_date_year 2006");
  context.Fields({"time time 1 0"});
  LogProcessingState &state = ProcessingState(context.globals());
  // Switched on before the first entry is made, so all three lines are read under the same
  // setting.
  state.blockRoad = true;
  // All three entries are alive at once and none has its date/time asked for until the last one
  // has been read.
  LogEntry &undated = context.Entry("01:02:03");
  SetGlobalDate(context.ts(), "2004-01-02");
  LogEntry &first = context.Entry("03:04:05");
  SetGlobalDate(context.ts(), "2004-05-06");
  LogEntry &second = context.Entry("07:08:09");
  // By now the global date has moved twice. Looking it up at this point, instead of using what
  // each entry took with its line, would give 06/May/2004 for all three.
  EXPECT_EQ(context.Field(first, "date/time"), "02/Jan/2004 03:04:05");
  EXPECT_EQ(context.Field(second, "date/time"), "06/May/2004 07:08:09");
  // Read before any date line: the default year, not a later line's date.
  EXPECT_EQ(context.Field(undated, "date/time"), "01/Jan/2006 01:02:03");
  state.blockRoad = false;
}

// The offset is in hours and may be fractional: -1.5 is 5400 seconds back, so 01:00:00 on the
// first of January becomes 23:30:00 on the last day of the year before. The day, month and year
// all have to carry.
TEST(DateNormalisation, TheDateOffsetShiftsEveryDateTime) {
  ProcessingContext context;
  context.Set("log_date_format yyyy-mm-dd log_time_format hh:mm:ss date_offset -1.5");
  context.Fields({"date date 1 0", "time time 2 0"});
  // This value is not itself the shift: one second back would give 00:59:59. The expected result
  // shows that the -1.5 hours of the option are used in its place.
  context.config().dateOffsetSeconds = -1;
  LogEntry &entry = context.Entry("2004-01-01 01:00:00");
  EXPECT_EQ(context.Field(entry, "date/time"), "31/Dec/2003 23:30:00");
  // The number of seconds agrees with the shifted text, not with the one in the line: midnight of
  // 01/Jan/2004 is 1072915200 in UTC, and 1800 less is 1072913400.
  EXPECT_EQ(entry.GetDateTimeTimeT_E(context.ts()), 1072913400);
}

// Both the text and the seconds are read before the change, so that there are computed values to
// throw away. Changing the date alone must renew both of them, while the time, which still comes
// from the line, stays 03:04:05.
TEST(DateNormalisation, AChangedDateFieldIsNormalisedAgain) {
  ProcessingContext context;
  context.Set("log_date_format yyyy-mm-dd log_time_format hh:mm:ss");
  context.Fields({"date date 1 0", "time time 2 0"});
  LogEntry &entry = context.Entry("2004-01-02 03:04:05");
  EXPECT_EQ(context.Field(entry, "date/time"), "02/Jan/2004 03:04:05");
  EXPECT_EQ(entry.GetDateTimeTimeT_E(context.ts()), 1073012645);
  entry.SetFieldByLogFieldNum(context.ts(), context.FieldNum("date"), "2005-06-07");
  EXPECT_EQ(context.Field(entry, "date/time"), "07/Jun/2005 03:04:05");
  EXPECT_EQ(entry.GetDateTimeTimeT_E(context.ts()), 1118113445);
}

// Lines one after another with the same date/time text normalise as the
// first did, and a line whose text, format codes or default year differ
// from the line before normalises its own way.
TEST(DateNormalisation, EachLineNormalisesItsOwnTextUnderItsOwnSettings) {
  struct Step {
    // Options stay in force for the steps that follow, since all steps share one context; a step
    // names only what it changes.
    const char *options;  // set before the line ("" for none)
    const char *line;
    const char *expected;
    // Checked besides the text, because a repeated corrupt line has to mark its own entry too, not
    // only produce the same "{corrupt}".
    bool corrupt;
  };
  const char *const apache = "log_date_format dd/mmm/yyyy:hh:mm:ss log_time_format dd/mmm/yyyy:hh:mm:ss";
  // The order of the steps is part of the test, as each is judged against the line before it.
  // "0704" comes twice with only the default year changed, and has to move from 2006 to 2007. That
  // text also serves both codes at once, as the fourth of July and as 07:04. New steps belong
  // where their predecessor makes them meaningful.
  const Step steps[] = {
      {apache, "10/Oct/2000:13:55:36", "10/Oct/2000 13:55:36", false},
      {"", "10/Oct/2000:13:55:36", "10/Oct/2000 13:55:36", false},
      {"", "10/Oct/2000:13:55:37", "10/Oct/2000 13:55:37", false},
      {"", "32/Oct/2000:13:55:37", "{corrupt}", true},
      {"", "32/Oct/2000:13:55:37", "{corrupt}", true},
      {"", "10/Oct/2000:13:55:37", "10/Oct/2000 13:55:37", false},
      // Texts of the length before that differ in the date, in the time
      // only (after a corrupt time, and after a corrupt date), or in
      // length.
      {"", "11/Oct/2000:13:55:37", "11/Oct/2000 13:55:37", false},
      {"", "11/Oct/2000:25:00:00", "{corrupt}", true},
      {"", "11/Oct/2000:13:55:38", "11/Oct/2000 13:55:38", false},
      {"", "31/Feb/2000:13:55:38", "{corrupt}", true},
      {"", "31/Feb/2000:13:55:39", "{corrupt}", true},
      {"", "1/Mar/2000:13:55:39", "01/Mar/2000 13:55:39", false},
      {"log_date_format mmdd log_time_format hhmm default_log_date_year 2006", "0704", "04/Jul/2006 07:04:00",
       false},
      {"default_log_date_year 2007", "0704", "04/Jul/2007 07:04:00", false},
      {"log_date_format mm/dd/yyyy:hh:mm:ss log_time_format mm/dd/yyyy:hh:mm:ss", "01/02/2004:03:04:05",
       "02/Jan/2004 03:04:05", false},
      // The date code reads no time after the date.
      {"log_date_format dd/mm/yyyy", "01/02/2004:03:04:05", "{corrupt}", true},
  };
  // One context for all steps, since anything remembered from the line before would be lost with a
  // new one and the repeats would prove nothing.
  ProcessingContext context;
  context.Fields({"date/time date/time 1 0"});
  for (const Step &step : steps) {
    SCOPED_TRACE(step.line);
    if (*step.options) context.Set(step.options);
    LogEntry &entry = context.Entry(step.line);
    EXPECT_EQ(context.Field(entry, "date/time"), step.expected);
    EXPECT_EQ(entry.dateTimeCorrupt, step.corrupt);
    // Giving the entry back lets a later step receive the same object, so a corrupt flag or a date
    // left over from an earlier line would show up there.
    ReturnLogEntryToPool(context.ts(), &entry);
  }
}

}  // namespace
}  // namespace processing_test
