/*
 * Translates the words of the two log format options into the codes used for parsing, and works
 * out the default year for dates that lack one. Each option has its own table, and both go through
 * the same linear search, so adding a word means adding a row to the right table.
 */
#include "options/log_date_formats.h"

#include <cstdio>
#include <ctime>

namespace {

// Several spellings may share a code, as the colon and blank forms of mm/dd/yyyy hh:mm:ss do. A
// word for date and time together must stand in both tables with the same code.
const LogFormatWord dateWords[] = {
    {"dd/mmm/yyyy:hh:mm:ss", kLogDateTimeApache},
    {"www mmm dd hh:mm:ss GMT-hh:mm yyyy", kLogDateTimeWeekdayGMT},
    {"yyyy/mm/dd hh:mm:ss", kLogDateTimeYYYYMMDDHHMMSS},
    {"mm/dd/yyyy:hh:mm:ss", kLogDateTimeMMDDYYYYHHMMSS},
    {"mm/dd/yyyy hh:mm:ss", kLogDateTimeMMDDYYYYHHMMSS},
    {"mm/dd/yy", kLogDateMMDDYY},
    {"mm/dd/yyyy", kLogDateMMDDYYYY},
    {"dd/mm/yy", kLogDateDDMMYY},
    {"dd/mm/yyyy", kLogDateDDMMYYYY},
    {"ddmmmyy", kLogDateDDMMMYYNoSlash},
    {"dd/mmm/yy", kLogDateDDMMMYY},
    {"dmmmyyyy", kLogDateDMMMYYYYNoSlash},
    {"ddmmmyyyy", kLogDateDMMMYYYYNoSlash},
    {"dd/mmm/yyyy", kLogDateDDMMMYYYY},
    {"d/mmm/yyyy", kLogDateDDMMMYYYY},
    {"mmm/dd/yyyy", kLogDateMMMDDYYYY},
    {"yyyy-mm-dd", kLogDateYYYYMMDDDashes},
    {"yyyy/m/d", kLogDateYYYYMD},
    {"yyyy/mm/dd", kLogDateYYYYMMDD},
    {"yyyymmdd", kLogDateYYYYMMDDNoSlash},
    {"mmddyyyy", kLogDateMMDDYYYYNoSlash},
    {"yyyymmddhhmmss", kLogDateTimeCompact},
    {"yymmdd-hhmmss", kLogDateTimeYYMMDDDashHHMMSS},
    {"m/d/yy h:mm", kLogDateTimeMDYYHMM},
    {"m/d/yy", kLogDateMDYY},
    {"m/d/y", kLogDateMDY},
    {"m/d/yyyy", kLogDateMDYYYY},
    {"d/m/yyyy", kLogDateDMYYYY},
    {"d/m/yy", kLogDateDMYY},
    {"d/m/y", kLogDateDMY},
    {"mmdd", kLogDateMMDDNoSlash},
    {"mm/dd", kLogDateMMDD},
    {"mmm dd", kLogDateMMMDD},
    {"dd mmm", kLogDateDDMMM},
    {"mmm/dd", kLogDateMMMDD},
    {"mmm dd yyyy", kLogDateMMMDDYYYYBlanks},
    {"yyyy/mmm/dd", kLogDateYYYYMMMDD},
    {"mmmmm/dd/yyyy", kLogDateMonthNameDDYYYY},
    {"seconds_since_jan1_1970", kLogDateTimeSeconds},
    {"TAI64N", kLogDateTimeTAI64N},
    {"mmm dd hh:mm:ss yyyy", kLogDateTimeMMMDDHHMMSSYYYY},
};

const LogFormatWord timeWords[] = {
    {"dd/mmm/yyyy:hh:mm:ss", kLogDateTimeApache},
    {"www mmm dd hh:mm:ss GMT-hh:mm yyyy", kLogDateTimeWeekdayGMT},
    {"yyyy/mm/dd hh:mm:ss", kLogDateTimeYYYYMMDDHHMMSS},
    {"mm/dd/yyyy:hh:mm:ss", kLogDateTimeMMDDYYYYHHMMSS},
    {"mm/dd/yyyy hh:mm:ss", kLogDateTimeMMDDYYYYHHMMSS},
    {"yyyymmddhhmmss", kLogDateTimeCompact},
    {"yymmdd-hhmmss", kLogDateTimeYYMMDDDashHHMMSS},
    {"m/d/yy h:mm", kLogDateTimeMDYYHMM},
    {"hh:mm:ss", kLogTimeHHMMSS},
    {"hhmmss", kLogTimeHHMMSSNoColon},
    {"h:mm:ss", kLogTimeHMMSS},
    {"h:m:s", kLogTimeHMS},
    {"hhmm", kLogTimeHHMMNoColon},
    {"h:mm", kLogTimeHMM},
    {"h:mm:ss AM/PM", kLogTimeHMMSSAMPM},
    {"h:m:s GMT", kLogTimeHMSGMT},
    {"h:mm:ss GMT", kLogTimeHMSGMT},
    {"h:mm AM/PM", kLogTimeHMMAMPM},
    {"seconds_since_jan1_1970", kLogDateTimeSeconds},
    {"TAI64N", kLogDateTimeTAI64N},
    {"mmm dd hh:mm:ss yyyy", kLogDateTimeMMMDDHHMMSSYYYY},
};

// Compares whole words, so mm/dd/yy does not match the row mm/dd/yyyy, and row order does not
// affect the result while the words in a table are unique.
long FindWord(std::span<const LogFormatWord> words, const sstring &word) {
  for (const LogFormatWord &candidate : words)
    if (word == candidate.word) return candidate.code;
  // Cannot be mistaken for a format, since the codes start at 0.
  return -1;
}

}  // namespace

// The span refers to a static table, so it stays valid and the caller owns nothing.
std::span<const LogFormatWord> LogDateFormatWords() {
  return dateWords;
}
std::span<const LogFormatWord> LogTimeFormatWords() {
  return timeWords;
}

long LogDateFormatCode(const sstring &word) {
  return FindWord(dateWords, word);
}
long LogTimeFormatCode(const sstring &word) {
  return FindWord(timeWords, word);
}

// Text other than thisyear, even empty text, is passed through without a check.
sstring DefaultLogDateYear(const sstring &optionText) {
  if (optionText != "thisyear") return optionText;
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char year[16];
  // tm_year counts from 1900, so 126 gives 2026. The year follows the local time zone, which
  // around New Year can differ from UTC.
  snprintf(year, sizeof year, "%d", local.tm_year + 1900);
  return year;
}
