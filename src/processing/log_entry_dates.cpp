// The date and time normalisation of log entries: every date/time field is
// turned into "dd/Mon/yyyy hh:mm:ss" from the log's date and time fields by
// the profile's format codes (options/log_date_formats.h), or from the
// global date of a header line or file name, or the default year.  Parsing
// is positional: no expression, no allocation, at most once per line.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "logfilter/log_filter.h"
#include "options/field_roles.h"
#include "options/log_date_formats.h"
#include "processing/log_entry.h"
#include "processing/parse_log_entry.h"
#include "processing/read_log.h"

namespace {

constexpr char kCorrupt[] = "{corrupt}";

bool Digit(char c) {
  return c >= '0' && c <= '9';
}

// The pieces of a date being assembled; monthNumber is 0 until a month
// was read (or when the name read is not a month's).  yearAssumed marks a
// year taken from default_log_date_year, not from the log.
struct DateParts {
  char day[3] = "";
  char month[4] = "";
  char year[5] = "";
  int monthNumber = 0;
  bool yearAssumed = false;
};

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The month of a three-letter English abbreviation ("Jan" ... "Dec"), in
// any case when anyCase; 0 for a text that names no month.  Decided by the
// letters themselves, without a table walk or a call.
int MonthOfName(const char *text, bool anyCase) {
  char a = text[0];
  if (a == '\0' || text[1] == '\0') return 0;
  char b = text[1], c = text[2];
  if (anyCase) {
    a = a >= 'a' && a <= 'z' ? static_cast<char>(a - 32) : a;
    b = Lower(b);
    c = Lower(c);
  }
  switch (a) {
    case 'J':
      if (b == 'a') return c == 'n' ? 1 : 0;
      return b == 'u' ? (c == 'n' ? 6 : c == 'l' ? 7 : 0) : 0;
    case 'F':
      return b == 'e' && c == 'b' ? 2 : 0;
    case 'M':
      return b == 'a' ? (c == 'r' ? 3 : c == 'y' ? 5 : 0) : 0;
    case 'A':
      if (b == 'p') return c == 'r' ? 4 : 0;
      return b == 'u' && c == 'g' ? 8 : 0;
    case 'S':
      return b == 'e' && c == 'p' ? 9 : 0;
    case 'O':
      return b == 'c' && c == 't' ? 10 : 0;
    case 'N':
      return b == 'o' && c == 'v' ? 11 : 0;
    case 'D':
      return b == 'e' && c == 'c' ? 12 : 0;
    default:
      return 0;
  }
}

int TwoDigits(const char *text) {
  return (text[0] - '0') * 10 + (text[1] - '0');
}

bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The last day of a month (February of an unknown year has 29).
int DaysInMonth(int month, int year, bool yearKnown) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) return !yearKnown || LeapYear(year) ? 29 : 28;
  return kDays[month];
}

// A day of this month, of this year: digits that name a day the calendar
// has, a known month, a year of four digits.
bool DatePartsValid(const DateParts &parts) {
  if (parts.monthNumber < 1 || parts.monthNumber > 12) return false;
  if (!Digit(parts.day[0]) || !Digit(parts.day[1])) return false;
  int year = 0;
  for (int i = 0; i < 4; i++) {
    if (!Digit(parts.year[i])) return false;
    year = year * 10 + (parts.year[i] - '0');
  }
  int day = TwoDigits(parts.day);
  return day >= 1 && day <= DaysInMonth(parts.monthNumber, year, !parts.yearAssumed);
}

// "hh:mm:ss" at the start of text, a time the clock shows (a second of 60
// is the leap second).
bool TimeTextValid(const char *text) {
  if (!Digit(text[0]) || !Digit(text[1]) || text[2] != ':' || !Digit(text[3]) || !Digit(text[4]) ||
      text[5] != ':' || !Digit(text[6]) || !Digit(text[7]))
    return false;
  return TwoDigits(text) < 24 && TwoDigits(text + 3) < 60 && TwoDigits(text + 6) <= 60;
}

// A day of one or two characters (a one-digit day and a leading blank get
// a "0").
bool SetDay(DateParts &parts, const char *text, int length) {
  if (length == 1) {
    parts.day[0] = '0';
    parts.day[1] = text[0];
  } else if (length == 2) {
    parts.day[0] = text[0] == ' ' ? '0' : text[0];
    parts.day[1] = text[1];
  } else {
    return false;
  }
  parts.day[2] = '\0';
  return true;
}

// A month given by number: 1 to 12, written as its abbreviation.
bool SetMonthNumber(DateParts &parts, long number) {
  if (number < 1 || number > 12) return false;
  std::memcpy(parts.month, monthnames[number], 4);
  parts.monthNumber = static_cast<int>(number);
  return true;
}

// A month number of exactly the characters given (a leading blank allowed).
bool SetMonthChars(DateParts &parts, const char *text, int length) {
  long number = 0;
  int digits = 0;
  for (int i = 0; i < length; i++) {
    if (i == 0 && text[i] == ' ' && length > 1) continue;
    if (!Digit(text[i])) return false;
    number = number * 10 + (text[i] - '0');
    digits++;
  }
  return digits > 0 && SetMonthNumber(parts, number);
}

// A month number read as a decimal conversion up to the first non-digit.
bool SetMonthDecimal(DateParts &parts, const char *text) {
  long number = 0;
  int digits = 0;
  while (Digit(text[digits]) && digits < 4) {
    number = number * 10 + (text[digits] - '0');
    digits++;
  }
  return digits > 0 && SetMonthNumber(parts, number);
}

// A month by its name, in any case, written as its abbreviation; a name
// that is no month's leaves the month unread.
void SetMonthName(DateParts &parts, const char *text) {
  int month = MonthOfName(text, true);
  if (month > 0) SetMonthNumber(parts, month);
}

void SetYear(DateParts &parts, const char *text) {
  std::memcpy(parts.year, text, 4);
  parts.year[4] = '\0';
}

// Two-digit years: 80-99 are 1980-1999, 00-79 are 2000-2079.
void SetTwoDigitYear(DateParts &parts, const char *text) {
  bool nineteen = text[0] == '8' || text[0] == '9';
  parts.year[0] = nineteen ? '1' : '2';
  parts.year[1] = nineteen ? '9' : '0';
  parts.year[2] = text[0];
  parts.year[3] = text[1];
  parts.year[4] = '\0';
}

void SetDefaultYear(DateParts &parts, const char *defaultYear) {
  std::strncpy(parts.year, defaultYear, 4);
  parts.year[4] = '\0';
  parts.yearAssumed = true;
}

// Digits at position (1 or 2), their count in length; false for none.
bool ReadShortNumber(const char *value, int position, int valueLength, int &length) {
  if (position >= valueLength || !Digit(value[position])) return false;
  length = position + 1 < valueLength && Digit(value[position + 1]) ? 2 : 1;
  return true;
}

// "m/d/..." and "d/m/...": the two leading numbers and where the year
// begins (after the second "/").
bool ReadTwoShortNumbers(const char *value, int length, int &first, int &firstLength, int &second,
                         int &secondLength, int &yearStart) {
  first = 0;
  if (!ReadShortNumber(value, first, length, firstLength)) return false;
  if (first + firstLength >= length || value[first + firstLength] != '/') return false;
  second = first + firstLength + 1;
  if (!ReadShortNumber(value, second, length, secondLength)) return false;
  if (second + secondLength >= length || value[second + secondLength] != '/') return false;
  yearStart = second + secondLength + 1;
  return true;
}

// The year after the day of "m/d/y" and "d/m/y": one digit d gives "200d",
// two the century rule, four as they stand.
bool SetFlexibleYear(DateParts &parts, const char *text) {
  int digits = 0;
  while (Digit(text[digits])) digits++;
  if (text[digits] != '\0' && text[digits] != ' ') return false;
  if (digits == 1) {
    std::memcpy(parts.year, "2000", 5);
    parts.year[3] = text[0];
  } else if (digits == 2) {
    SetTwoDigitYear(parts, text);
  } else if (digits == 4) {
    SetYear(parts, text);
  } else {
    return false;
  }
  return true;
}

void WriteDate(const DateParts &parts, char *out) {
  std::memcpy(out, parts.day, 2);
  out[2] = '/';
  std::memcpy(out + 3, parts.month, 3);
  out[6] = '/';
  std::memcpy(out + 7, parts.year, 4);
  out[11] = '\0';
}

void WriteCorrupt(char *out) {
  std::memcpy(out, kCorrupt, sizeof kCorrupt);
}

bool DateFromSeconds(int64_t seconds, char *out) {
  char full[32];
  if (!FormatSecondsAsDateTime(seconds, full)) return false;
  std::memcpy(out, full, 11);
  out[11] = '\0';
  return true;
}

bool TimeFromSeconds(int64_t seconds, char *out) {
  char full[32];
  if (!FormatSecondsAsDateTime(seconds, full)) return false;
  std::memcpy(out, full + 12, 8);
  out[8] = '\0';
  return true;
}

void WriteTime(const char *hour, const char *minute, const char *second, char *out) {
  std::memcpy(out, hour, 2);
  out[2] = ':';
  std::memcpy(out + 3, minute, 2);
  out[5] = ':';
  std::memcpy(out + 6, second, 2);
  out[8] = '\0';
}

// Hour, minute and second of one or two digits, each followed by one
// separator character (or the end).
bool ParseShortTime(const char *value, int length, char *out) {
  char pieces[3][3];
  int position = 0;
  for (int i = 0; i < 3; i++) {
    int digits;
    if (!ReadShortNumber(value, position, length, digits)) return false;
    if (digits == 1) {
      pieces[i][0] = '0';
      pieces[i][1] = value[position];
    } else {
      pieces[i][0] = value[position];
      pieces[i][1] = value[position + 1];
    }
    position += digits + 1;
  }
  WriteTime(pieces[0], pieces[1], pieces[2], out);
  return true;
}

// "h:mm:ss AM/PM", "h:mm AM/PM", "h:mm": 12 AM is hour 0, 12 PM hour 12,
// other PM hours gain 12.
bool ParseClockTime(const char *value, int length, bool withSeconds, bool withMarker, char *out) {
  int hourDigits;
  if (!ReadShortNumber(value, 0, length, hourDigits)) return false;
  long hour = value[0] - '0';
  if (hourDigits == 2) hour = hour * 10 + (value[1] - '0');
  int position = hourDigits;
  if (value[position] != ':' || position + 3 > length) return false;
  const char *minute = value + position + 1;
  position += 3;
  char second[2] = {'0', '0'};
  if (withSeconds) {
    if (position + 3 > length || value[position] != ':') return false;
    second[0] = value[position + 1];
    second[1] = value[position + 2];
    position += 3;
  }
  if (withMarker) {
    if (position + 2 > length || hour > 12) return false;
    char marker = value[position + 1];
    bool am = marker == 'A' || marker == 'a';
    if (am && hour == 12) hour = 0;
    if (!am && hour < 12) hour += 12;
  }
  if (hour > 99) return false;
  char hourText[2] = {static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10)};
  WriteTime(hourText, minute, second, out);
  return true;
}

}  // namespace

bool FormatSecondsAsDateTime(int64_t seconds, char *out) {
  time_t value = static_cast<time_t>(seconds);
  tm broken;
  if (!gmtime_r(&value, &broken)) return false;
  long year = broken.tm_year + 1900L;
  if (year < 0 || year > 9999) return false;
  auto two = [](char *at, int number) {
    at[0] = static_cast<char>('0' + number / 10);
    at[1] = static_cast<char>('0' + number % 10);
  };
  two(out, broken.tm_mday);
  out[2] = '/';
  std::memcpy(out + 3, monthnames[broken.tm_mon + 1], 3);
  out[6] = '/';
  two(out + 7, static_cast<int>(year / 100));
  two(out + 9, static_cast<int>(year % 100));
  out[11] = ' ';
  two(out + 12, broken.tm_hour);
  out[14] = ':';
  two(out + 15, broken.tm_min);
  out[17] = ':';
  two(out + 18, broken.tm_sec);
  out[20] = '\0';
  return true;
}

namespace {

// ParseDateByCode and ParseTimeByCode for a value of known length (up to
// its NUL, which some codes read up to).
bool ParseDateOfLength(long code, const char *value, size_t length, const char *defaultYear, char *out,
                       bool &unknownCode) {
  unknownCode = false;
  const int len = static_cast<int>(length);
  DateParts parts;
  bool ok = false;
  int a, aLength, b, bLength, yearStart;
  switch (code) {
    case kLogDateMMDDYY:
      ok = len == 8 && SetDay(parts, value + 3, 2) && SetMonthDecimal(parts, value);
      if (ok) SetTwoDigitYear(parts, value + 6);
      break;
    case kLogDateMMDDYYYY:
      ok = (len == 10 || len == 8) && SetDay(parts, value + 3, 2) && SetMonthChars(parts, value, 2);
      if (ok && len == 10) SetYear(parts, value + 6);
      if (ok && len == 8) SetTwoDigitYear(parts, value + 6);
      break;
    case kLogDateMDYYYY:
    case kLogDateDMYYYY:
      ok = len >= 8 && ReadTwoShortNumbers(value, len, a, aLength, b, bLength, yearStart) &&
           yearStart + 4 <= len;
      if (ok && code == kLogDateMDYYYY)
        ok = SetMonthChars(parts, value + a, aLength) && SetDay(parts, value + b, bLength);
      else if (ok)
        ok = SetDay(parts, value + a, aLength) && SetMonthChars(parts, value + b, bLength);
      if (ok) SetYear(parts, value + yearStart);
      break;
    case kLogDateDDMMYY:
      ok = len == 8 && SetDay(parts, value, 2) && SetMonthDecimal(parts, value + 3);
      if (ok) SetTwoDigitYear(parts, value + 6);
      break;
    case kLogDateDDMMYYYY:
      ok = len == 10 && SetDay(parts, value, 2) && SetMonthDecimal(parts, value + 3);
      if (ok) SetYear(parts, value + 6);
      break;
    case kLogDateDDMMMYYNoSlash:
      ok = len == 7 && SetDay(parts, value, 2);
      if (ok) {
        SetMonthName(parts, value + 2);
        SetTwoDigitYear(parts, value + 5);
      }
      break;
    case kLogDateDDMMMYY:
      ok = len == 9 && SetDay(parts, value, 2);
      if (ok) {
        SetMonthName(parts, value + 3);
        SetTwoDigitYear(parts, value + 7);
      }
      break;
    case kLogDateDMMMYYYYNoSlash: {
      int day = len > 1 && !Digit(value[1]) ? 1 : 2;
      ok = (len == 8 || len == 9) && day + 7 <= len && SetDay(parts, value, day);
      if (ok) {
        SetMonthName(parts, value + day);
        SetYear(parts, value + day + 3);
      }
      break;
    }
    case kLogDateMMMDDYYYY: {
      int start = len > 3 && !Digit(value[3]) ? 4 : 3;
      int day = start + 1 < len && Digit(value[start + 1]) ? 2 : 1;
      int year = start + day;
      for (int skipped = 0; skipped < 2 && year < len && !Digit(value[year]); skipped++) year++;
      ok = (len == 11 || len == 12) && year + 4 <= len && SetDay(parts, value + start, day);
      if (ok) {
        SetMonthName(parts, value);
        SetYear(parts, value + year);
      }
      break;
    }
    case kLogDateDDMMMYYYY:
      if (len == 10) {
        ok = SetDay(parts, value, 1);
        SetMonthName(parts, value + 2);
        SetYear(parts, value + 6);
      } else if (len == 11) {
        ok = SetDay(parts, value, 2);
        SetMonthName(parts, value + 3);
        SetYear(parts, value + 7);
      }
      break;
    case kLogDateMDYY:
    case kLogDateMDY:
    case kLogDateDMYY:
    case kLogDateDMY: {
      bool monthFirst = code == kLogDateMDYY || code == kLogDateMDY;
      bool flexible = code == kLogDateMDY || code == kLogDateDMY;
      ok = len >= (flexible ? 5 : 6) && ReadTwoShortNumbers(value, len, a, aLength, b, bLength, yearStart);
      if (ok && monthFirst)
        ok = SetMonthChars(parts, value + a, aLength) && SetDay(parts, value + b, bLength);
      else if (ok)
        ok = SetDay(parts, value + a, aLength) && SetMonthChars(parts, value + b, bLength);
      if (ok && flexible) {
        ok = SetFlexibleYear(parts, value + yearStart);
      } else if (ok) {
        ok = yearStart + 2 <= len;
        if (ok) SetTwoDigitYear(parts, value + yearStart);
      }
      break;
    }
    case kLogDateMMDDNoSlash:
      ok = len == 4 && SetDay(parts, value + 2, 2) && SetMonthChars(parts, value, 2);
      if (ok) SetDefaultYear(parts, defaultYear);
      break;
    case kLogDateMMDD:
      ok = len == 5 && SetDay(parts, value + 3, 2) && SetMonthChars(parts, value, 2);
      if (ok) SetDefaultYear(parts, defaultYear);
      break;
    case kLogDateTimeApache:
      if (len == 10 || len == 19) {
        ok = SetDay(parts, value, 1);
        SetMonthName(parts, value + 2);
        SetYear(parts, value + 6);
      } else if (len >= 12) {
        ok = SetDay(parts, value, 2);
        SetMonthName(parts, value + 3);
        SetYear(parts, value + 7);
      }
      break;
    case kLogDateTimeYYYYMMDDHHMMSS:
    case kLogDateYYYYMMDDDashes:
    case kLogDateYYYYMMDD:
      ok = (code == kLogDateTimeYYYYMMDDHHMMSS ? len >= 19 : len == 10) && SetDay(parts, value + 8, 2) &&
           SetMonthChars(parts, value + 5, 2);
      if (ok) SetYear(parts, value);
      break;
    case kLogDateTimeMMDDYYYYHHMMSS:
      // A four-digit year ends at the blank or colon before the time, also
      // when fractions of a second follow the time.
      ok = len >= 17 && SetDay(parts, value + 3, 2) && SetMonthChars(parts, value, 2);
      if (ok && len > 10 && (value[10] == ' ' || value[10] == ':'))
        SetYear(parts, value + 6);
      else if (ok)
        SetTwoDigitYear(parts, value + 6);
      break;
    case kLogDateTimeWeekdayGMT:
      ok = len == 34 && SetDay(parts, value + 8, 2);
      if (ok) {
        SetMonthName(parts, value + 4);
        SetYear(parts, value + 30);
      }
      break;
    case kLogDateYYYYMD: {
      int month = len > 6 && Digit(value[6]) ? 2 : 1;
      int day = 5 + month + 1;
      int remaining = len - day;
      ok = len >= 8 && len <= 10 && remaining >= 1 && SetMonthChars(parts, value + 5, month) &&
           SetDay(parts, value + day, remaining >= 2 ? 2 : 1);
      if (ok) SetYear(parts, value);
      break;
    }
    case kLogDateYYYYMMDDNoSlash:
      ok = len == 8 && SetDay(parts, value + 6, 2) && SetMonthChars(parts, value + 4, 2);
      if (ok) SetYear(parts, value);
      break;
    case kLogDateTimeMMMDDHHMMSSYYYY:
      ok = len >= 20 && SetDay(parts, value + 4, 2);
      if (ok) {
        SetMonthName(parts, value);
        if (Digit(value[16])) {
          SetYear(parts, value + 16);
        } else {
          ok = len >= 24;
          if (ok) SetYear(parts, value + 20);
        }
      }
      break;
    case kLogDateMMMDD:
      ok = (len == 5 || len == 6) && SetDay(parts, value + 4, len - 4);
      if (ok) {
        SetMonthName(parts, value);
        SetDefaultYear(parts, defaultYear);
      }
      break;
    case kLogDateDDMMM:
      ok = len == 6 && SetDay(parts, value, 2);
      if (ok) {
        SetMonthName(parts, value + 3);
        SetDefaultYear(parts, defaultYear);
      }
      break;
    case kLogDateMonthNameDDYYYY: {
      int day = 3;
      while (day < len && !Digit(value[day])) day++;
      if (day >= len) break;
      int dayLength = day + 1 < len && Digit(value[day + 1]) ? 2 : 1;
      int year = day + dayLength;
      while (year < len && !Digit(value[year])) year++;
      if (year + 4 > len) break;
      ok = len >= 3 && SetDay(parts, value + day, dayLength);
      if (ok) {
        SetMonthName(parts, value);
        SetYear(parts, value + year);
      }
      break;
    }
    case kLogDateMMMDDYYYYBlanks: {
      int start = len > 3 && value[3] == ' ' ? 4 : 3;
      int day = start + 1 < len && value[start + 1] == ',' ? 1 : 2;
      int year = start + day;
      if (year < len && value[year] == ',') year++;
      if (year < len && value[year] == ' ') year++;
      ok = (len == 11 || len == 12) && year + 4 <= len && SetDay(parts, value + start, day);
      if (ok) {
        SetMonthName(parts, value);
        SetYear(parts, value + year);
      }
      break;
    }
    case kLogDateMMDDYYYYNoSlash:
      ok = len == 8 && SetDay(parts, value + 2, 2) && SetMonthChars(parts, value, 2);
      if (ok) SetYear(parts, value + 4);
      break;
    case kLogDateYYYYMMMDD:
      ok = len == 11 && SetDay(parts, value + 9, 2);
      if (ok) {
        SetMonthName(parts, value + 5);
        SetYear(parts, value);
      }
      break;
    case kLogDateTimeCompact:
      ok = len == 14 && SetDay(parts, value + 6, 2) && SetMonthChars(parts, value + 4, 2);
      if (ok) SetYear(parts, value);
      break;
    case kLogDateTimeYYMMDDDashHHMMSS:
      ok = len == 13 && SetDay(parts, value + 4, 2) && SetMonthChars(parts, value + 2, 2);
      if (ok) SetTwoDigitYear(parts, value);
      break;
    case kLogDateTimeMDYYHMM:
      ok = len <= 14 && ReadTwoShortNumbers(value, len, a, aLength, b, bLength, yearStart) &&
           yearStart + 2 <= len && SetMonthChars(parts, value + a, aLength) &&
           SetDay(parts, value + b, bLength);
      if (ok) SetTwoDigitYear(parts, value + yearStart);
      break;
    case kLogDateTimeSeconds:
      if (DateFromSeconds(std::strtoll(value, nullptr, 10), out)) return true;
      WriteCorrupt(out);
      return false;
    case kLogDateTimeTAI64N:
      if (DateFromSeconds(TAI64NToTimeT(value), out)) return true;
      WriteCorrupt(out);
      return false;
    default:
      unknownCode = true;
      WriteCorrupt(out);
      return false;
  }
  if (!ok || !DatePartsValid(parts)) {
    WriteCorrupt(out);
    return false;
  }
  WriteDate(parts, out);
  return true;
}

// The number of leading bytes that ParseDateOfLength reads the date of a
// value of this length from, for a code whose date is all in such bytes
// and depends on nothing else (no default year); 0 for the other codes.
size_t DateBytesOfLength(long code, size_t length) {
  if (code == kLogDateTimeApache) {
    if (length == 10 || length == 19) return 10;
    if (length >= 12) return 11;
  }
  return 0;
}

}  // namespace

bool ParseDateByCode(long code, const char *value, const char *defaultYear, char *out, bool &unknownCode) {
  return ParseDateOfLength(code, value, std::strlen(value), defaultYear, out, unknownCode);
}

namespace {

bool ParseTimeOfLength(long code, const char *value, size_t length, char *out, bool &unknownCode) {
  unknownCode = false;
  const int len = static_cast<int>(length);
  bool ok = false;
  switch (code) {
    case kLogDateTimeApache: {
      int start = len == 19 ? 11 : 12;
      ok = len >= 19;
      if (ok) {
        // The rest of the value, cut to the capacity.
        const size_t rest = std::min(static_cast<size_t>(len - start), kNormalizedTextCapacity - 1);
        std::memcpy(out, value + start, rest);
        out[rest] = '\0';
      }
      break;
    }
    case kLogDateTimeYYYYMMDDHHMMSS:
    case kLogDateTimeMMDDYYYYHHMMSS: {
      // The time follows the four-digit year's blank or colon, or starts
      // at 9 after a two-digit year.
      int start = len > 10 && (value[10] == ' ' || value[10] == ':') ? 11 : 9;
      ok = len >= 17 && start + 8 <= len;
      if (ok) WriteTime(value + start, value + start + 3, value + start + 6, out);
      break;
    }
    case kLogDateTimeWeekdayGMT:
      ok = len == 34;
      if (ok) WriteTime(value + 11, value + 14, value + 17, out);
      break;
    case kLogTimeHHMMSS:
      ok = len == 8;
      if (ok) {
        std::memcpy(out, value, 9);
        out[2] = out[5] = ':';
      }
      break;
    case kLogTimeHMSGMT:
    case kLogTimeHMS:
      ok = len >= 5 && len <= 12 && ParseShortTime(value, len, out);
      break;
    case kLogTimeHHMMSSNoColon: {
      ok = len <= 6;
      for (int i = 0; ok && i < len; i++) ok = Digit(value[i]);
      if (ok) {
        char digits[6];
        std::memset(digits, '0', 6);
        std::memcpy(digits + 6 - len, value, static_cast<size_t>(len));
        WriteTime(digits, digits + 2, digits + 4, out);
      }
      break;
    }
    case kLogTimeHMMSS:
      if (len == 7) {
        out[0] = '0';
        std::memcpy(out + 1, value, 8);
        ok = true;
      } else if (len == 8) {
        std::memcpy(out, value, 9);
        if (out[0] == ' ') out[0] = '0';
        ok = true;
      }
      break;
    case kLogTimeHHMMNoColon:
      ok = len == 4 || len == 5;
      if (ok) WriteTime(value, value + (len == 4 ? 2 : 3), "00", out);
      break;
    case kLogTimeHMMSSAMPM:
      ok = (len == 10 || len == 11) && ParseClockTime(value, len, true, true, out);
      break;
    case kLogTimeHMMAMPM:
      ok = (len == 7 || len == 8) && ParseClockTime(value, len, false, true, out);
      break;
    case kLogTimeHMM:
      ok = (len == 4 || len == 5) && ParseClockTime(value, len, false, false, out);
      break;
    case kLogDateTimeMMMDDHHMMSSYYYY:
      ok = len >= 20;
      if (ok) WriteTime(value + 7, value + 10, value + 13, out);
      break;
    case kLogDateTimeCompact:
      ok = len == 14;
      if (ok) WriteTime(value + 8, value + 10, value + 12, out);
      break;
    case kLogDateTimeYYMMDDDashHHMMSS:
      ok = len == 13;
      if (ok) WriteTime(value + 7, value + 9, value + 11, out);
      break;
    case kLogDateTimeMDYYHMM: {
      const char *blank = static_cast<const char *>(std::memchr(value, ' ', static_cast<size_t>(len)));
      ok = len <= 14 && blank;
      if (ok) {
        int rest = static_cast<int>(value + len - (blank + 1));
        ok = ParseClockTime(blank + 1, rest, false, false, out);
      }
      break;
    }
    case kLogDateTimeSeconds: {
      int64_t seconds = std::strtoll(value, nullptr, 10);
      ok = seconds != 0 && TimeFromSeconds(seconds, out);
      break;
    }
    case kLogDateTimeTAI64N: {
      char full[32];
      ok = FormatSecondsAsDateTime(TAI64NToTimeT(value), full);
      if (ok) std::memcpy(out, full + 12, 9);
      break;
    }
    default:
      unknownCode = true;
      break;
  }
  ok = ok && TimeTextValid(out);
  if (!ok) WriteCorrupt(out);
  return ok;
}

}  // namespace

bool ParseTimeByCode(long code, const char *value, char *out, bool &unknownCode) {
  return ParseTimeOfLength(code, value, std::strlen(value), out, unknownCode);
}

namespace {

// Whether the first 12 bytes of a value are "dd/Mon/yyyy " naming a day
// the calendar has: read from the left, so that a short value is read no
// further than its end.
bool DateTextValid(const char *value) {
  if (!Digit(value[0]) || !Digit(value[1]) || value[2] != '/') return false;
  int month = MonthOfName(value + 3, false);
  if (month == 0 || value[6] != '/') return false;
  int year = 0;
  for (int i = 7; i < 11; i++) {
    if (!Digit(value[i])) return false;
    year = year * 10 + (value[i] - '0');
  }
  if (value[11] != ' ') return false;
  int day = TwoDigits(value);
  return day >= 1 && day <= DaysInMonth(month, year, false);
}

}  // namespace

bool NormalizedDateTimeValid(const char *value) {
  // The answer depends on the first 20 bytes alone.  Lines of one second
  // follow each other, and lines of one day: each thread keeps the bytes
  // it read last with both answers (a shorter value is read afresh).
  constexpr size_t kRead = 20, kDate = 12;
  thread_local struct {
    bool kept = false;
    char text[kRead];
    bool dateValid, valid;
  } last;
  if (strnlen(value, kRead) < kRead) return DateTextValid(value) && TimeTextValid(value + kDate);
  if (last.kept && std::memcmp(value, last.text, kRead) == 0) return last.valid;
  const bool dateValid =
      last.kept && std::memcmp(value, last.text, kDate) == 0 ? last.dateValid : DateTextValid(value);
  last.kept = false;
  last.dateValid = dateValid;
  last.valid = dateValid && TimeTextValid(value + kDate);
  std::memcpy(last.text, value, kRead);
  last.kept = true;
  return last.valid;
}

namespace {

// ParseLogDate_E and ParseLogTime_E for a value of known length.
void ParseLogDateOfLength_E(LogEntry &entry, ThreadStruct &ts, std::string_view value, char *out) {
  bool unknownCode;
  if (ParseDateOfLength(ts.config->logDateFormatCode, value.data(), value.size(),
                        ts.globals->defaultLogDateYear.c_str(), out, unknownCode))
    return;
  entry.dateTimeCorrupt = true;
  if (unknownCode)
    RAISE_ERROR_PARAMS(ts, "{ERROR_LOG_DATE_FORMAT}",
                       sstring(std::to_string(ts.config->logDateFormatCode).c_str()));
}

void ParseLogTimeOfLength_E(LogEntry &entry, ThreadStruct &ts, std::string_view value, char *out) {
  bool unknownCode;
  if (ParseTimeOfLength(ts.config->logTimeFormatCode, value.data(), value.size(), out, unknownCode)) return;
  entry.dateTimeCorrupt = true;
  if (unknownCode)
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_TIME_FORMAT}",
                       sstring(std::to_string(ts.config->logTimeFormatCode).c_str()));
}

}  // namespace

void ParseLogDate_E(LogEntry &entry, ThreadStruct &ts, const char *value, char *out) {
  ParseLogDateOfLength_E(entry, ts, value, out);
}

void ParseLogTime_E(LogEntry &entry, ThreadStruct &ts, const char *value, char *out) {
  ParseLogTimeOfLength_E(entry, ts, value, out);
}

namespace {

// The global date in force for the entry ("" for none): the one in force
// when its line was read.  An entry that no reader gave a line has the
// context's (on the block road's workers, whose date the reader changes
// between blocks, none).
const char *GlobalDateOf(LogEntry &entry, ThreadStruct &ts) {
  if (entry.globalDate) return entry.globalDate;
  // Workers never read the date the reader changes.
  const LogProcessingState &state = ProcessingState(ts);
  return state.blockRoad ? "" : ts.globals->globalDate.c_str();
}

// The raw text of a line field (the date/time field is read before it is
// normalised): computed when needed, "" when the line gives none.
std::string_view RawField_E(LogEntry &entry, ThreadStruct &ts, long field) {
  entry.EnsureFieldArrays_E(ts, field);
  CHECK_E(ts, "");
  if (!entry.fieldComputed[field]) {
    entry.ComputeField_E(ts, field);
    CHECK_E(ts, "");
    if (!entry.fieldComputed[field]) return "";
  }
  return entry.StoredFieldView(field);
}

bool MissingValue(std::string_view value) {
  return value.empty() || value[0] == '(' || value[0] == '{';
}

void TraceNormalized(ThreadStruct &ts, const char *what, const char *value) {
  // Asked twice a line: with parsing traces off (the usual case) the
  // answer comes without a call.
  const ConfigStruct &config = *ts.config;
  if (!(config.verbosityMask & OutputTypeParsing) && !config.all_output_to_master_config) return;
  if (ProcessingTrace(ts, OutputTypeParsing)) WriteProcessingTrace(ts, OutputTypeParsing, {what, value});
}

}  // namespace

const char *NormalizeLogDate_E(LogEntry &entry, ThreadStruct &ts) {
  if (entry.normalizedDateSet) return entry.normalizedDate;
  GlobalsStruct &globals = *ts.globals;
  const long dateField = LogFieldNum(globals, kDateLogField);
  const long dateTimeField = LogFieldNum(globals, kDateTimeLogField);
  const char *globalDate = GlobalDateOf(entry, ts);
  char *out = entry.normalizedDate;
  if (dateField < 0 && AssembledDateTime(globals)) {
    if (globalDate[0]) {
      ParseLogDate_E(entry, ts, globalDate, out);
      CHECK_E(ts, kCorrupt);
      TraceNormalized(ts, "Got normalized date from global date: ", out);
    } else {
      std::strcpy(out, "01/Jan/");
      std::strncat(out, globals.defaultLogDateYear.c_str(), kNormalizedTextCapacity - 8);
      TraceNormalized(ts, "Got normalized date from default year: ", out);
    }
  } else {
    std::string_view source;
    if (dateField >= 0) {
      source = entry.GetFieldView_E(ts, dateField);
    } else {
      source = dateTimeField >= 0 ? RawField_E(entry, ts, dateTimeField) : "";
    }
    CHECK_E(ts, kCorrupt);
    if (MissingValue(source) && globalDate[0]) source = globalDate;
    ParseLogDateOfLength_E(entry, ts, source, out);
    CHECK_E(ts, kCorrupt);
    TraceNormalized(ts, "Got normalized date from date field: ", out);
  }
  entry.normalizedDateSet = true;
  return out;
}

const char *NormalizeLogTime_E(LogEntry &entry, ThreadStruct &ts) {
  if (entry.normalizedTimeSet) return entry.normalizedTime;
  GlobalsStruct &globals = *ts.globals;
  const long timeField = LogFieldNum(globals, kTimeLogField);
  const long dateTimeField = LogFieldNum(globals, kDateTimeLogField);
  char *out = entry.normalizedTime;
  if (timeField < 0 && AssembledDateTime(globals)) {
    bool corrupt = entry.dateTimeCorrupt;
    const char *globalDate = GlobalDateOf(entry, ts);
    bool parsed = false;
    if (globalDate[0]) {
      ParseLogTime_E(entry, ts, globalDate, out);
      CHECK_E(ts, kCorrupt);
      parsed = out[0] != '{';
      if (parsed) TraceNormalized(ts, "Got normalized time from global date: ", out);
    }
    if (!parsed) {
      std::strcpy(out, "00:00:00");
      entry.dateTimeCorrupt = corrupt;
      WriteProcessingTrace(ts, OutputTypeParsing, {"Using 00:00:00 as normalized time"});
    }
  } else {
    std::string_view source;
    if (timeField >= 0) {
      source = entry.GetFieldView_E(ts, timeField);
    } else {
      source = dateTimeField >= 0 ? RawField_E(entry, ts, dateTimeField) : "";
    }
    CHECK_E(ts, kCorrupt);
    ParseLogTimeOfLength_E(entry, ts, source, out);
    CHECK_E(ts, kCorrupt);
    TraceNormalized(ts, "Got normalized time from time field: ", out);
  }
  entry.normalizedTimeSet = true;
  return out;
}

namespace {

// The bytes that hold a short normalised text and its NUL.
constexpr size_t kShortTexts = 32;

// Copies a normalised text's buffer: its first kShortTexts bytes when
// every text is short, else all of it (each a copy of a fixed size).
template <size_t N>
void CopyNormalizedText(char (&to)[N], const char (&from)[N], bool shortTexts) {
  static_assert(N >= kShortTexts);
  if (shortTexts)
    std::memcpy(to, from, kShortTexts);
  else
    std::memcpy(to, from, N);
}

// The normalised texts of the date/time text a thread read last from a
// line's own date/time field (no date or time field, no global date): lines
// of one second follow each other.  They depend on the text, the date and
// time format codes and the default year alone.
struct LastDateTime {
  bool kept = false;
  char text[kNormalizedTextCapacity];
  size_t length = 0;
  long dateCode = 0, timeCode = 0;
  std::string year;
  bool corrupt = false;
  char date[kNormalizedTextCapacity], time[kNormalizedTextCapacity];
  char dateTime[2 * kNormalizedTextCapacity];

  bool dateCorrupt = false;  // the date alone
  // Whether each text and its NUL lie in the first kShortTexts bytes,
  // which are then all that is copied (the usual case).
  bool shortTexts = false;

  bool Holds(std::string_view raw, const ConfigStruct &c, const sstring &defaultYear) const {
    return kept && length == raw.size() && dateCode == c.logDateFormatCode &&
           timeCode == c.logTimeFormatCode && std::memcmp(text, raw.data(), length) == 0 &&
           year == std::string_view(defaultYear.c_str(), defaultYear.length());
  }
  // Whether date holds the date of raw as well: raw has the text's length
  // and the bytes its date is read from (lines of one day whose time
  // differs).
  bool HoldsDateOf(std::string_view raw, const ConfigStruct &c) const {
    const size_t dateBytes = DateBytesOfLength(c.logDateFormatCode, raw.size());
    return kept && dateBytes > 0 && length == raw.size() && dateCode == c.logDateFormatCode &&
           std::memcmp(text, raw.data(), dateBytes) == 0;
  }
};

}  // namespace

const char *LogEntry::NormalizeDateTime_E(ThreadStruct &ts) {
  if (normalizedDateTimeSet) return normalizedDateTime;
  GlobalsStruct &globals = *ts.globals;
  const long dateTimeField = LogFieldNum(globals, kDateTimeLogField);
  bool fromGlobalDate = false;
  if (dateTimeField >= 0 && dateTimeField < LogFieldCount(ts)) {
    LogFieldInfo *info = (*ts.config->logFields)[static_cast<size_t>(dateTimeField)];
    long first = -1, second = -1;
    if (logEntryFieldHooks.LogFieldSources) logEntryFieldHooks.LogFieldSources(info, first, second);
    fromGlobalDate = first == dateTimeField;
  }
  // The usual case, the line's own date/time text and nothing else, is
  // answered from the texts of the same text before (with traces off, since
  // the normalisation traces what it reads).
  const ConfigStruct &config = *ts.config;
  thread_local LastDateTime last;
  std::string_view raw;
  bool memoable = false;
  if (!fromGlobalDate && dateTimeField >= 0 && LogFieldNum(globals, kDateLogField) < 0 &&
      LogFieldNum(globals, kTimeLogField) < 0 && !AssembledDateTime(globals) && !normalizedDateSet &&
      !normalizedTimeSet && !dateTimeCorrupt && !(config.verbosityMask & OutputTypeParsing) &&
      !config.all_output_to_master_config) {
    raw = RawField_E(*this, ts, dateTimeField);
    CHECK_E(ts, kCorrupt);
    memoable = !MissingValue(raw) && raw.size() < kNormalizedTextCapacity;
    if (memoable && last.Holds(raw, config, globals.defaultLogDateYear)) {
      CopyNormalizedText(normalizedDate, last.date, last.shortTexts);
      CopyNormalizedText(normalizedTime, last.time, last.shortTexts);
      CopyNormalizedText(normalizedDateTime, last.dateTime, last.shortTexts);
      dateTimeCorrupt = last.corrupt;
      normalizedDateSet = normalizedTimeSet = normalizedDateTimeSet = true;
      return normalizedDateTime;
    }
  }
  char parsedDate[kNormalizedTextCapacity], parsedTime[kNormalizedTextCapacity];
  const char *date, *time;
  bool dateCorrupt = false;
  if (fromGlobalDate) {
    const char *globalDate = GlobalDateOf(*this, ts);
    ParseLogDate_E(*this, ts, globalDate, parsedDate);
    CHECK_E(ts, kCorrupt);
    ParseLogTime_E(*this, ts, globalDate, parsedTime);
    CHECK_E(ts, kCorrupt);
    date = parsedDate;
    time = parsedTime;
  } else {
    // The line's own normalised texts, which stay in the entry; the date
    // of the text before when it is this one's too.
    if (memoable && last.HoldsDateOf(raw, config)) {
      CopyNormalizedText(normalizedDate, last.date, last.shortTexts);
      dateTimeCorrupt = last.dateCorrupt;
      normalizedDateSet = true;
    }
    date = NormalizeLogDate_E(*this, ts);
    CHECK_E(ts, kCorrupt);
    dateCorrupt = dateTimeCorrupt;
    time = NormalizeLogTime_E(*this, ts);
    CHECK_E(ts, kCorrupt);
  }
  size_t dateTimeLength = 0;
  if (dateTimeCorrupt) {
    std::memcpy(normalizedDateTime, kCorrupt, sizeof kCorrupt);
  } else {
    // Each below kNormalizedTextCapacity, so both fit with the blank.
    const size_t dateLength = std::strlen(date), timeLength = std::strlen(time);
    std::memcpy(normalizedDateTime, date, dateLength);
    normalizedDateTime[dateLength] = ' ';
    std::memcpy(normalizedDateTime + dateLength + 1, time, timeLength + 1);
    dateTimeLength = dateLength + 1 + timeLength;
  }
  normalizedDateTimeSet = true;
  if (memoable) {
    last.kept = false;
    std::memcpy(last.text, raw.data(), raw.size());
    last.length = raw.size();
    last.dateCode = config.logDateFormatCode;
    last.timeCode = config.logTimeFormatCode;
    last.year.assign(globals.defaultLogDateYear.c_str(), globals.defaultLogDateYear.length());
    last.corrupt = dateTimeCorrupt;
    last.dateCorrupt = dateCorrupt;
    // The date and the time are the entry's own texts here, each shorter
    // than the date/time they make.
    last.shortTexts = !dateTimeCorrupt && dateTimeLength < kShortTexts;
    CopyNormalizedText(last.date, normalizedDate, last.shortTexts);
    CopyNormalizedText(last.time, normalizedTime, last.shortTexts);
    CopyNormalizedText(last.dateTime, normalizedDateTime, last.shortTexts);
    last.kept = true;
  }
  return normalizedDateTime;
}

int64_t LogEntry::GetDateTimeTimeT_E(ThreadStruct &ts) {
  if (dateTimeSeconds != 0) return dateTimeSeconds;
  long field = LogFieldNum(*ts.globals, kDateTimeLogField);
  if (field < 0) return 0;
  const char *text = GetFieldByLogFieldNum_E(ts, field);
  CHECK_E(ts, 0);
  dateTimeSeconds = DateTimeToTimeT_E(ts, text);
  CHECK_E(ts, 0);
  return dateTimeSeconds;
}
