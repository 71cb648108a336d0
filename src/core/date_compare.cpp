/*
 * Converts between second counts and date/time texts such as "01/Jan/2005 13:45:00", and
 * validates, compares and measures such texts. Fields sit at fixed positions: day at 0, month name
 * at 3, year at 7, hour at 12, minute at 15, second at 18. An interval is the same text with its
 * finer fields overwritten by "_", and ClassifyMasked tells its kind from where they stand.
 * Comparison and conversion read through GetYearMonthDayHourMinSec_E, whose defaults turn a masked
 * text into the start of its interval. Texts are written by FormatDateTime. No time zone is
 * applied in either direction.
 */
#include "core/date_compare.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"

// Slot 0 is empty so that the index is the month number, 1 to 12. FormatDateTime writes these
// names and MonthNum reads them back.
const char *const monthnames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// The character at position i, or NUL when the text is shorter.
char CharAt(const char *text, size_t length, size_t i) {
  return i < length ? text[i] : '\0';
}

// The decimal number in text[start, start + count), cut at the end of the
// text: leading blanks and a sign allowed, reading stops at the first other
// character, no digits give 0.
long NumberAt(const char *text, size_t length, size_t start, size_t count) {
  size_t i = start;
  // A start at or past the end of the text leaves nothing between i and end, so no character is
  // read and the result is 0.
  size_t end = start + count < length ? start + count : length;
  while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) i++;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A masked "__" stops the reading at once and gives 0, which GetYearMonthDayHourMinSec_E relies
  // on for its defaults.
  long value = 0;
  while (i < end && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
  return negative ? -value : value;
}

// The kinds of interval a masked text names, recognised by the positions
// that hold "_", tested from the coarsest.
enum class Interval { kYear, kMonth, kDay, kHour, kMinute, kSecond };

// The empty text (the whole period) counts as a year, as for its length.
Interval ClassifyMasked(const char *masked) {
  size_t length = std::strlen(masked);
  // The order of the tests matters: a year, "__/___/2005 __:__:__", holds "_" at all five tested
  // positions, so a finer test placed first would claim it.
  if (length == 0 || CharAt(masked, length, 3) == '_') return Interval::kYear;
  if (CharAt(masked, length, 0) == '_') return Interval::kMonth;
  if (CharAt(masked, length, 12) == '_') return Interval::kDay;
  if (CharAt(masked, length, 15) == '_') return Interval::kHour;
  if (CharAt(masked, length, 18) == '_') return Interval::kMinute;
  return Interval::kSecond;
}

bool IsLeapYear(long year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Writes the date/time text of a time value into buffer (at least 64 bytes);
// returns its length. Dates before 1970 and after 9999 work alike.
size_t FormatDateTime(int64_t seconds, char *buffer, size_t size) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates toward zero, so -1 second first gives day 0 and rest -1. Borrowing a day
  // makes it day -1 and rest 86399, which is 31/Dec/1969 23:59:59.
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian), counting
  // years from 1 March so that the leap day ends the year.
  int64_t z = days + 719468;
  // An era is 400 years, or 146097 days. Taking 146096 off a negative z makes the division round
  // down, which keeps dayOfEra within 0 to 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days so far, so that dividing by 365 gives a year from 0 to 399. For 1
  // January 1970 dayOfEra is 135080, and (135080 - 92 + 3 - 0) / 365 is 369.
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t year = yearOfEra + era * 400;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Five months from March hold 153 days, which gives 0 for March up to 11 for February. Day 306
  // gives 1532 / 153 = 10, January.
  int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  // January and February end the year counted from March but belong to the next calendar year, so
  // 1969 becomes 1970 for 1 January.
  if (month <= 2) year += 1;

  int written = std::snprintf(buffer, size, "%02d/%s/%04lld %02d:%02d:%02d", static_cast<int>(day),
                              monthnames[month], static_cast<long long>(year), static_cast<int>(rest / 3600),
                              static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return written < 0 ? 0 : static_cast<size_t>(written);
}

void Mask(char *text, size_t length, size_t start, size_t count) {
  for (size_t i = start; i < start + count && i < length; i++) text[i] = '_';
}

// year, month, day, hour, minute and second of a date/time text, in the
// order in which they decide a comparison.
struct DateTimeParts {
  long part[6];
};

DateTimeParts Parts_E(ThreadStruct &ts, const char *text) {
  DateTimeParts p{};
  GetYearMonthDayHourMinSec_E(ts, text, p.part[0], p.part[1], p.part[2], p.part[3], p.part[4], p.part[5]);
  return p;
}

// -1, 0 or 1 as the first date/time text is earlier than, equal to or later
// than the second.
int CompareDateTimes_E(ThreadStruct &ts, const char *first, const char *second) {
  // Both texts get the same defaults for masked fields, so "__/Jan/2005 __:__:__" compares equal
  // to "01/Jan/2005 00:00:00".
  DateTimeParts a = Parts_E(ts, first);
  CHECK_E(ts, 0);
  DateTimeParts b = Parts_E(ts, second);
  CHECK_E(ts, 0);
  for (int i = 0; i < 6; i++) {
    // The first difference decides: 31/Jan/2005 is earlier than 01/Feb/2005 because month 1 is
    // below 2, and the days are not looked at.
    if (a.part[i] != b.part[i]) return a.part[i] > b.part[i] ? 1 : -1;
  }
  return 0;
}

}  // namespace

// Case counts, so "jan" gives 0. The search starts at 1 to pass over the empty slot, so an empty
// name gives 0 too.
int MonthNum(const char *name) {
  if (name == nullptr) return 0;
  for (int i = 1; i <= 12; i++) {
    if (std::strcmp(name, monthnames[i]) == 0) return i;
  }
  return 0;
}

void InitMonthNums() {}

// Gives 0 for Sunday to 6 for Saturday. January and February count as months 11 and 12 of the year
// before, so that the leap day ends the year. For 1 January 1970, y is 1969 and m is 11; the sum
// is 2475, and 2475 % 7 is 4, Thursday.
long DayOfWeekInt(long day, long month, long year) {
  long a = (14 - month) / 12;
  long y = year - a;
  long m = month + 12 * a - 2;
  return (day + y + y / 4 - y / 100 + y / 400 + (31 * m) / 12) % 7;
}

// Index 0, Sunday, is the key "WEEKDAY_1"; an index out of range counts as Sunday. The result
// points into ts.weekdayNames, so the caller must not free it.
const char *WeekdayName_E(ThreadStruct &ts, int index) {
  if (index < 0 || index > 6) index = 0;
  // The first name doubles as the mark that all seven are filled. That is why a failure part way
  // clears it: otherwise later calls would hand out the missing names.
  if (ts.weekdayNames[0].empty()) {
    for (int i = 0; i < 7; i++) {
      char key[16];
      std::snprintf(key, sizeof key, "WEEKDAY_%d", i + 1);
      sstring text = DictionaryText_E(ts, key);
      if (ts.errorOccurred) {
        ts.weekdayNames[0] = "";  // fill again on the next call
        RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
        return emptyString;
      }
      ts.weekdayNames[i] = text;
    }
  }
  return ts.weekdayNames[index].c_str();
}

const char *DayOfWeek_E(ThreadStruct &ts, long day, long month, long year) {
  // Lines of one day follow each other: each thread keeps the index of
  // the date it was asked about last.
  thread_local struct {
    bool kept = false;
    long day, month, year, index;
  } last;
  // Without the kept flag, the zeroed initial fields would pass for a date already asked about.
  // Only the index is kept, since the name comes from ts.
  if (!last.kept || day != last.day || month != last.month || year != last.year) {
    last.index = DayOfWeekInt(day, month, year);
    last.day = day;
    last.month = month;
    last.year = year;
    last.kept = true;
  }
  long index = last.index;
  if (index < 0 || index > 6) index = 0;
  const char *name = WeekdayName_E(ts, static_cast<int>(index));
  CHECK_E(ts, emptyString);
  return name;
}

// Accepts a date alone or a date with time, and only real calendar dates. Masked texts fail, as
// "_" is neither digit nor letter.
bool IsReadableDateTime(const char *text) {
  if (text == nullptr) return false;
  const size_t length = std::strlen(text);
  // 11 is the date part of the pattern and 20 its full length, so the loop below cannot run past
  // the pattern.
  if (length != 11 && length != 20) return false;
  // The pattern of the text: 9 a digit, A a letter, others themselves.
  const char *pattern = "99/AAA/9999 99:99:99";
  for (size_t i = 0; i < length; i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool fits = pattern[i] == '9'   ? std::isdigit(c) != 0
                      : pattern[i] == 'A' ? std::isalpha(c) != 0
                                          : c == pattern[i];
    if (!fits) return false;
  }
  const char name[4] = {text[3], text[4], text[5], '\0'};
  const long month = MonthNum(name);
  const long day = NumberAt(text, length, 0, 2), year = NumberAt(text, length, 7, 4);
  // February allows 29 here and the leap-year test narrows it: 29/Feb/2000 passes, 29/Feb/1900
  // does not.
  static const long days[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 0 || day < 1 || day > days[month] || (month == 2 && day == 29 && !IsLeapYear(year)))
    return false;
  if (length == 11) return true;
  return NumberAt(text, length, 12, 2) <= 23 && NumberAt(text, length, 15, 2) <= 59 &&
         NumberAt(text, length, 18, 2) <= 59;
}

// Does not validate: a field that is missing or unreadable becomes 0, and day and month are then
// raised to 1. A null or empty text is read as the start of 1970.
void GetYearMonthDayHourMinSec_E(ThreadStruct &, const char *text, long &year, long &month, long &day,
                                 long &hour, long &minute, long &second) {
  if (text == nullptr || text[0] == '\0') text = "01/Jan/1970 00:00:00";
  size_t length = std::strlen(text);
  day = NumberAt(text, length, 0, 2);
  year = NumberAt(text, length, 7, 4);
  hour = NumberAt(text, length, 12, 2);
  minute = NumberAt(text, length, 15, 2);
  second = NumberAt(text, length, 18, 2);

  char name[4] = {CharAt(text, length, 3), CharAt(text, length, 4), CharAt(text, length, 5), '\0'};
  month = MonthNum(name);
  if (day == 0) day = 1;
  if (month == 0) month = 1;
}

int64_t TMToTimeT(const tm *time) {
  int64_t y = time->tm_year;
  int64_t month = time->tm_mon;
  // A month outside 0-11 carries into the year.
  int64_t carry = month >= 0 ? month / 12 : -((11 - month) / 12);
  // Month -1 gives carry -1 and month 11, December of the year before; month 12 gives carry 1 and
  // month 0.
  y += carry;
  month -= carry * 12;
  // This must come before the shift to March-based years, which turns January 1970 into year 69.
  if (y < 70) return 0;

  // Days from 1 March to the first of each month, counting the year from
  // March so that the leap day falls at its end.
  static const int64_t daysFromMarch[12] = {306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};
  if (month < 2) y -= 1;
  // y counts from 1900, and the two century terms together drop 2100, 2200 and 2300 but keep 2000
  // and 2400 as leap years. The constant puts 1 January 1970 at day 0: 25185 + 17 + 306 + 1 -
  // 25509 = 0.
  int64_t days = 365 * y + y / 4 - y / 100 + (y / 100 + 3) / 4 + daysFromMarch[month] + time->tm_mday - 25509;
  int64_t result = ((days * 24 + time->tm_hour) * 60 + time->tm_min) * 60 + time->tm_sec;
  return result < 0 ? 0 : result;
}

// A masked text gives the first second of its interval: "__/Feb/1970 __:__:__" is day 31, or
// 2678400. Years before 1970 give 0.
int64_t DateTimeToTimeT_E(ThreadStruct &ts, const char *text) {
  long year, month, day, hour, minute, second;
  GetYearMonthDayHourMinSec_E(ts, text, year, month, day, hour, minute, second);
  CHECK_E(ts, 0);
  tm broken{};
  broken.tm_year = static_cast<int>(year - 1900);
  broken.tm_mon = static_cast<int>(month - 1);
  broken.tm_mday = static_cast<int>(day);
  broken.tm_hour = static_cast<int>(hour);
  broken.tm_min = static_cast<int>(minute);
  broken.tm_sec = static_cast<int>(second);
  return TMToTimeT(&broken);
}

const char *TimeTToDateTime_E(ThreadStruct &ts, int64_t seconds) {
  char buffer[64];
  size_t length = FormatDateTime(seconds, buffer, sizeof buffer);
  const char *text = CopyToTempString_E(ts, buffer, length);
  CHECK_E(ts, emptyString);
  return text;
}

// Reads at most 16 hex digits after the first character, which is skipped unchecked; later digits
// are ignored. "@4000000000000001" gives 1.
int64_t TAI64NToTimeT(const char *label) {
  if (label == nullptr || label[0] == '\0') return 0;
  const char *digits = label + 1;  // past the "@"
  uint64_t value = 0;
  for (int i = 0; i < 16 && digits[i] != '\0'; i++) {
    char c = digits[i];
    uint64_t digit;
    if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      digit = static_cast<uint64_t>(static_cast<unsigned char>(c)) - '0';
    value = value * 16 + digit;
  }
  // A TAI64 label is 2^62 plus the seconds; the low 62 bits are the seconds.
  return static_cast<int64_t>(value & ((uint64_t{1} << 62) - 1));
}

// Masks build up from fine to coarse, so a day length hides hour, minute and second. A length
// between two constants is treated as the smaller one, and one above kYearLength gives the empty
// text of the whole period.
const char *TimeTToDateTimeInterval_E(ThreadStruct &ts, int64_t seconds, uint64_t length) {
  if (length > kYearLength) return emptyString;
  char buffer[64];
  size_t textLength = FormatDateTime(seconds, buffer, sizeof buffer);
  if (length == kYearLength) Mask(buffer, textLength, 3, 3);
  if (length >= kMonthLength) Mask(buffer, textLength, 0, 2);
  if (length >= kDayLength) Mask(buffer, textLength, 12, 2);
  if (length >= kHourLength) Mask(buffer, textLength, 15, 2);
  if (length >= kMinuteLength) Mask(buffer, textLength, 18, 2);
  const char *text = CopyToTempString_E(ts, buffer, textLength);
  CHECK_E(ts, emptyString);
  return text;
}

uint64_t GetDateTimeIntervalLength(const char *masked) {
  size_t length = std::strlen(masked);
  // Needed before the year is read: an empty text reads as year 0, which IsLeapYear takes for a
  // leap year.
  if (length == 0) return kYearLength;
  long year = NumberAt(masked, length, 7, 4);
  bool leap = IsLeapYear(year);
  switch (ClassifyMasked(masked)) {
    case Interval::kYear:
      return leap ? 31622400 : kYearLength;
    case Interval::kDay:
      return kDayLength;
    case Interval::kHour:
      return kHourLength;
    case Interval::kMinute:
      return kMinuteLength;
    case Interval::kSecond:
      return kSecondLength;
    case Interval::kMonth:
      break;
  }
  char name[4] = {CharAt(masked, length, 3), CharAt(masked, length, 4), CharAt(masked, length, 5), '\0'};
  int month = MonthNum(name);
  if (month == 9 || month == 4 || month == 6 || month == 11) return kMonthLength;
  if (month == 2) return leap ? 2505600 : 2419200;
  // The real length of the named month, so "__/Feb/2004 __:__:__" gives 29 days, 2505600. An
  // unknown month name ends here with 31 days.
  return 2678400;
}

// Steps down one kind of interval. The results are the nominal constants, whichever month or year
// is named, and 0 says that a second has nothing smaller.
uint64_t GetSmallerDateTimeIntervalLength(const char *masked) {
  switch (ClassifyMasked(masked)) {
    case Interval::kYear:
      return kMonthLength;
    case Interval::kMonth:
      return kDayLength;
    case Interval::kDay:
      return kHourLength;
    case Interval::kHour:
      return kMinuteLength;
    case Interval::kMinute:
      return kSecondLength;
    case Interval::kSecond:
      break;
  }
  return 0;
}

// A nominal count: a month gives 30 even when it has 28, 29 or 31 days.
long NumSmallerDateTimeIntervals(const char *masked) {
  switch (ClassifyMasked(masked)) {
    case Interval::kYear:
      return 12;
    case Interval::kMonth:
      return 30;
    case Interval::kDay:
      return 24;
    case Interval::kHour:
    case Interval::kMinute:
      return 60;
    case Interval::kSecond:
      break;
  }
  return 1;
}

// These are fixed English words, not dictionary texts; GetDateTimeIntervalName_E is the one that
// looks its word up.
const char *GetSmallerDateTimeIntervalName(const char *masked) {
  switch (ClassifyMasked(masked)) {
    case Interval::kYear:
      return "month";
    case Interval::kMonth:
      return "day";
    case Interval::kDay:
      return "hour";
    case Interval::kHour:
      return "minute";
    case Interval::kMinute:
      return "second";
    case Interval::kSecond:
      break;
  }
  return "";
}

sstring GetDateTimeIntervalName_E(ThreadStruct &ts, const char *masked) {
  const char *word = "second";
  switch (ClassifyMasked(masked)) {
    case Interval::kYear:
      word = "year";
      break;
    case Interval::kMonth:
      word = "month";
      break;
    case Interval::kDay:
      word = "day";
      break;
    case Interval::kHour:
      word = "hour";
      break;
    case Interval::kMinute:
      word = "minute";
      break;
    case Interval::kSecond:
      break;
  }
  sstring text = DictionaryText_E(ts, word);
  CHECK_E(ts, sstring());
  return text;
}

// Matches the nominal constants exactly. The 2678400 that GetDateTimeIntervalLength gives for a
// 31-day month raises the internal error.
sstring GetDateTimeIntervalNameFromDuration_E(ThreadStruct &ts, uint64_t length) {
  const char *word;
  switch (length) {
    case kSecondLength:
      word = "second";
      break;
    case kMinuteLength:
      word = "minute";
      break;
    case kHourLength:
      word = "hour";
      break;
    case kDayLength:
      word = "day";
      break;
    case kMonthLength:
      word = "month";
      break;
    case kYearLength:
      word = "year";
      break;
    default:
      RAISE_INTERNAL_ERROR(ts);
      return sstring();
  }
  sstring text = DictionaryText_E(ts, word);
  CHECK_E(ts, sstring());
  return text;
}

sstring DurationFromSeconds(ThreadStruct &ts, uint64_t seconds, bool longForm) {
  uint64_t years = seconds / kYearLength;
  uint64_t days = (seconds % kYearLength) / kDayLength;
  // Days can be taken straight from the total because a year here is a whole number of days. 90061
  // seconds give 1 day and rest 3661, which is 01:01:01.
  uint64_t rest = seconds % kDayLength;
  uint64_t hours = rest / 3600, minutes = rest / 60 % 60, secs = rest % 60;
  char number[32];

  if (!longForm) {
    REQUIRE_HOOK(ts, ProcessDocPage_E, kDictionaryCapability, sstring());
    std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(years));
    SetLanguageModuleLocalVariable_E(ts, "DURATION_YEARS", number);
    CHECK_E(ts, sstring());
    std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(days));
    SetLanguageModuleLocalVariable_E(ts, "DURATION_DAYS", number);
    CHECK_E(ts, sstring());
    std::snprintf(number, sizeof number, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(secs));
    SetLanguageModuleLocalVariable_E(ts, "DURATION_TIME", number);
    CHECK_E(ts, sstring());
    // The three variables must be set by now, since the dictionary text is expanded here.
    const char *text = hooks.ProcessDocPage_E(ts, "{DURATION}", true);
    CHECK_E(ts, sstring());
    return sstring(text ? text : "");
  }

  struct Piece {
    uint64_t count;
    const char *one, *many;
  };
  const Piece pieces[] = {
      {years, "{PARAM_YEAR}", "{PARAM_YEARS}"},    {days, "{PARAM_DAY}", "{PARAM_DAYS}"},
      {hours, "{PARAM_HOUR}", "{PARAM_HOURS}"},    {minutes, "{PARAM_MINUTE}", "{PARAM_MINUTES}"},
      {secs, "{PARAM_SECOND}", "{PARAM_SECONDS}"},
  };
  sstring result;
  for (const Piece &piece : pieces) {
    // Zero parts are left out, so a duration of 0 gives an empty result and never needs the
    // dictionary hook.
    if (piece.count == 0) continue;
    REQUIRE_HOOK(ts, ProcessDocPage_E, kDictionaryCapability, sstring());
    std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(piece.count));
    // Every piece uses the same variable, so each must be expanded before the next sets it.
    SetLanguageModuleLocalVariable_E(ts, "PARAM", number);
    CHECK_E(ts, sstring());
    const char *text = hooks.ProcessDocPage_E(ts, piece.count == 1 ? piece.one : piece.many, true);
    CHECK_E(ts, sstring());
    if (!result.empty()) result += ", ";
    result += text ? text : "";
  }
  return result;
}

// False also stands for equal times and for an error, so callers must check ts for the latter.
bool DateTimeIsLater_E(ThreadStruct &ts, const char *first, const char *second) {
  int order = CompareDateTimes_E(ts, first, second);
  CHECK_E(ts, false);
  return order > 0;
}

bool DateTimeIsEarlier_E(ThreadStruct &ts, const char *first, const char *second) {
  int order = CompareDateTimes_E(ts, first, second);
  CHECK_E(ts, false);
  return order < 0;
}
