// Log date and time formats: the words of the options log_date_format and
// log_time_format and the numeric codes that the log-date parser switches on.
//
// The code numbers are an interface shared with the in-log header reader
// (which sets the codes directly when a log names its own format) and the
// date and time parser of log processing; they never change.  A word that
// both options accept describes one field holding date and time together.
//
// PostConfigSetupLog_E prepares everything log reading needs from the log
// options: the two codes, the default year, the display names of the log
// fields and the two rejection dates as seconds.
#pragma once

#include <cstdint>
#include <span>

#include "core/sstring.h"

struct ThreadStruct;

enum LogDateTimeFormat : int32_t {
  kLogDateMMDDYY = 0,                 // mm/dd/yy
  kLogDateMMDDYYYY = 1,               // mm/dd/yyyy
  kLogDateMDYYYY = 2,                 // m/d/yyyy
  kLogDateDMYYYY = 3,                 // d/m/yyyy
  kLogDateDDMMYY = 4,                 // dd/mm/yy
  kLogDateDDMMYYYY = 5,               // dd/mm/yyyy
  kLogDateDDMMMYYNoSlash = 6,         // ddmmmyy
  kLogDateDDMMMYY = 7,                // dd/mmm/yy
  kLogDateDMMMYYYYNoSlash = 8,        // dmmmyyyy, ddmmmyyyy
  kLogDateMMMDDYYYY = 9,              // mmm/dd/yyyy
  kLogDateDDMMMYYYY = 10,             // dd/mmm/yyyy, d/mmm/yyyy
  kLogDateMDYY = 11,                  // m/d/yy
  kLogDateMDY = 12,                   // m/d/y
  kLogDateDMYY = 13,                  // d/m/yy
  kLogDateDMY = 14,                   // d/m/y
  kLogDateMMDDNoSlash = 15,           // mmdd
  kLogDateMMDD = 16,                  // mm/dd
  kLogDateTimeApache = 17,            // dd/mmm/yyyy:hh:mm:ss
  kLogDateTimeYYYYMMDDHHMMSS = 18,    // yyyy/mm/dd hh:mm:ss
  kLogDateTimeMMDDYYYYHHMMSS = 19,    // mm/dd/yyyy:hh:mm:ss, mm/dd/yyyy hh:mm:ss
  kLogDateTimeWeekdayGMT = 20,        // www mmm dd hh:mm:ss GMT-hh:mm yyyy
  kLogTimeHHMMSS = 21,                // hh:mm:ss
  kLogTimeHMSGMT = 22,                // h:m:s GMT, h:mm:ss GMT
  kLogTimeHHMMSSNoColon = 23,         // hhmmss
  kLogTimeHMMSS = 24,                 // h:mm:ss
  kLogTimeHMS = 25,                   // h:m:s
  kLogTimeHHMMNoColon = 26,           // hhmm
  kLogTimeHMMSSAMPM = 27,             // h:mm:ss AM/PM
  kLogTimeHMMAMPM = 28,               // h:mm AM/PM
  kLogTimeHMM = 29,                   // h:mm
  kLogDateYYYYMMDDDashes = 30,        // yyyy-mm-dd
  kLogDateYYYYMD = 31,                // yyyy/m/d
  kLogDateYYYYMMDD = 32,              // yyyy/mm/dd
  kLogDateYYYYMMDDNoSlash = 33,       // yyyymmdd
  kLogDateTimeMMMDDHHMMSSYYYY = 34,   // mmm dd hh:mm:ss yyyy
  kLogDateMMMDD = 35,                 // mmm dd, mmm/dd
  kLogDateDDMMM = 37,                 // dd mmm
  kLogDateMonthNameDDYYYY = 38,       // mmmmm/dd/yyyy
  kLogDateMMMDDYYYYBlanks = 39,       // mmm dd yyyy
  kLogDateMMDDYYYYNoSlash = 40,       // mmddyyyy
  kLogDateYYYYMMMDD = 41,             // yyyy/mmm/dd
  kLogDateTimeCompact = 42,           // yyyymmddhhmmss
  kLogDateTimeYYMMDDDashHHMMSS = 43,  // yymmdd-hhmmss
  kLogDateTimeMDYYHMM = 44,           // m/d/yy h:mm
  kLogDateTimeSeconds = 45,           // seconds_since_jan1_1970
  kLogDateTimeTAI64N = 46,            // TAI64N
};

struct LogFormatWord {
  const char *word;
  LogDateTimeFormat code;
};

// The words each option accepts, in the order in which they are compared.
std::span<const LogFormatWord> LogDateFormatWords();
std::span<const LogFormatWord> LogTimeFormatWords();

// The code of a word of log_date_format (log_time_format), compared exactly
// and case-sensitively; -1 when the option does not accept the word.
long LogDateFormatCode(const sstring &word);
long LogTimeFormatCode(const sstring &word);

// The year given to log dates without one: the text of
// default_log_date_year, or the current local year when it is "thisyear".
sstring DefaultLogDateYear(const sstring &optionText);

// Runs PostConfigSetupDirectories_E, then sets the default year, both
// format codes, the dictionary names of the log fields and the two
// rejection times.  An unknown date word fails with
// "{ERROR_LOG_DATE_FORMAT}", an unknown time word with
// "{ERROR_LOG_TIME_FORMAT}" (PARAM1 the word); what was set before stays.
void PostConfigSetupLog_E(ThreadStruct &ts);
