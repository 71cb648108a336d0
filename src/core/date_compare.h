// Dates and times.
//
// A date/time travels as text of 20 characters, "dd/Mon/yyyy hh:mm:ss"
// ("%d/%b/%Y %H:%M:%S" with English month abbreviations), and as 64-bit
// seconds since 1970-01-01 00:00:00 where arithmetic is needed. No
// conversion applies a time zone: texts are universal time, so a text
// converted to seconds and back gives the same text.
//
// An interval (year, month, day, hour, minute) is named by the same text with
// the parts finer than the interval replaced by "_" (`masked` texts):
//   year   "__/___/2004 __:__:__"   (position 3 is "_")
//   month  "__/Feb/2004 __:__:__"   (position 0 is "_")
//   day    "05/Feb/2004 __:__:__"   (position 12 is "_")
//   hour   "05/Feb/2004 13:__:__"   (position 15 is "_")
//   minute "05/Feb/2004 13:45:__"   (position 18 is "_")
// The empty text stands for the whole period.
//
// Everything here is reentrant: the only state is the per-thread weekday
// cache and the caller's temporary-string pool. Texts returned as `const
// char *` live in that pool until the thread's next ResetTempString.
#pragma once

#include <cstdint>
#include <ctime>

#include "core/sstring.h"

struct ThreadStruct;

// Fixed interval lengths in seconds.
inline constexpr uint64_t kSecondLength = 1;
inline constexpr uint64_t kMinuteLength = 60;
inline constexpr uint64_t kHourLength = 3600;
inline constexpr uint64_t kDayLength = 86400;
inline constexpr uint64_t kMonthLength = 2592000;  // 30 days
inline constexpr uint64_t kYearLength = 31536000;  // 365 days

// Index 0 the empty text, 1 to 12 "Jan" to "Dec".
extern const char *const monthnames[13];

// 1 to 12 when name is exactly one of "Jan" ... "Dec" (same case, nothing
// more), otherwise 0.
int MonthNum(const char *name);
// Start-up hook of the name tables; MonthNum compares fixed texts, so there is
// nothing to prepare.
void InitMonthNums();

// Day of the week of a Gregorian date, 0 = Sunday to 6 = Saturday.
long DayOfWeekInt(long day, long month, long year);
// The dictionary text (WEEKDAY_1 = Sunday ... WEEKDAY_7) of weekday index 0
// to 6, cached in the thread's weekdayNames; valid until the cache is filled
// again or the context dies. "" with the error set when the dictionary fails.
const char *WeekdayName_E(ThreadStruct &ts, int index);
// WeekdayName_E of DayOfWeekInt; an index outside 0 to 6 counts as Sunday.
const char *DayOfWeek_E(ThreadStruct &ts, long day, long month, long year);

// Splits a date/time text into numbers by position. The empty text reads as
// 01/Jan/1970 00:00:00; unreadable parts give 0, and a day or month of 0
// gives 1, so a masked text reads as the first second of its interval.
void GetYearMonthDayHourMinSec_E(ThreadStruct &ts, const char *text, long &year, long &month, long &day,
                                 long &hour, long &minute, long &second);
// Whether text is a whole date/time that GetYearMonthDayHourMinSec_E reads
// as written: "dd/Mon/yyyy hh:mm:ss" or the date alone, "dd/Mon/yyyy",
// each part in its range (the day within its month).
bool IsReadableDateTime(const char *text);
// Seconds since 1970 of a broken-down time (tm_year, tm_mon, tm_mday,
// tm_hour, tm_min, tm_sec) taken as universal time; days beyond the end of a
// month carry over. 0 for years before 1970 and for results below 0.
int64_t TMToTimeT(const tm *time);
// GetYearMonthDayHourMinSec_E, then TMToTimeT.
int64_t DateTimeToTimeT_E(ThreadStruct &ts, const char *text);
// The date/time text of a time value, as a temporary string.
const char *TimeTToDateTime_E(ThreadStruct &ts, int64_t seconds);
// The seconds of a TAI64N label ("@" and hexadecimal digits, of which the
// first 16 are the label's seconds; the 2^62 offset is dropped).
int64_t TAI64NToTimeT(const char *label);

// The masked text of the interval of the given length containing the time;
// the empty text for lengths above a year.
const char *TimeTToDateTimeInterval_E(ThreadStruct &ts, int64_t seconds, uint64_t length);
// The calendar length in seconds of the interval a masked text names.
uint64_t GetDateTimeIntervalLength(const char *masked);
// The fixed length of the unit one step finer (year 2592000, month 86400,
// day 3600, hour 60, minute 1, a full date/time 0).
uint64_t GetSmallerDateTimeIntervalLength(const char *masked);
// How many units one step finer the interval holds (year 12, month 30, day
// 24, hour 60, minute 60, a full date/time 1).
long NumSmallerDateTimeIntervals(const char *masked);
// The word of the unit one step finer: "month", "day", "hour", "minute",
// "second", or "" for a full date/time.
const char *GetSmallerDateTimeIntervalName(const char *masked);
// The dictionary text of the unit the masked text names ("year" ... "second").
sstring GetDateTimeIntervalName_E(ThreadStruct &ts, const char *masked);
// The dictionary text of the unit of a fixed length (1, 60, 3600, 86400,
// 2592000, 31536000); any other length is an internal error.
sstring GetDateTimeIntervalNameFromDuration_E(ThreadStruct &ts, uint64_t length);

// The text of a duration: the long form "1 year, 2 days, 3 hours" from
// {PARAM_YEAR}/{PARAM_YEARS} and their kin ("" for 0 seconds), the short
// form the expansion of {DURATION} with DURATION_YEARS, DURATION_DAYS and
// DURATION_TIME ("hh:mm:ss"). The empty text with the error set when the
// dictionary fails.
sstring DurationFromSeconds(ThreadStruct &ts, uint64_t seconds, bool longForm);

// Whether the first date/time text is later (earlier) than the second,
// comparing year, month, day, hour, minute and second in that order; equal
// texts give false.
bool DateTimeIsLater_E(ThreadStruct &ts, const char *first, const char *second);
bool DateTimeIsEarlier_E(ThreadStruct &ts, const char *first, const char *second);
