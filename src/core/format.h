// Numbers, sizes, colours and item names as the user sees them.
//
// Integers and doubles to decimal text, counts with the thousands divider,
// byte sizes with units, size texts such as "10M" back to numbers, colours
// to HTML colour codes, and the display text of a database item. Option
// values (number_thousands_divider, entry_name, skip_log_entries) are read
// from ts.config without a lock.
//
// Texts returned as `const char *` by the _E formatters live in the thread's
// temporary-string pool until its next ResetTempString; LongToString's text
// lives in ts.numberBuffer until the thread's next integer formatting.
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;

// An RGB colour, the stored form of every colour option.
struct CCColor {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// Slots of GlobalsStruct::cachedDBFieldNums that ItemName reads: the
// database fields built on the page, date/time and host log fields (-1 when
// the profile has none), filled by the database-field set-up.
inline constexpr int kPageDBFieldSlot = 0;
inline constexpr int kDateTimeDBFieldSlot = 2;
inline constexpr int kHostDBFieldSlot = 3;

// "%ld" in ts.numberBuffer.
const char *LongToString(ThreadStruct &ts, long value);
// "%ld", "%lu" (the value taken as unsigned), "%02ld" and "%.2f" as
// temporary strings; emptyString with the error set when the pool fails.
const char *LongToString_E(ThreadStruct &ts, long value);
const char *ULongToString_E(ThreadStruct &ts, long value);
const char *LongToTwoDigitString_E(ThreadStruct &ts, long value);
const char *DoubleToString_E(ThreadStruct &ts, double value);

// The digits of the value with number_thousands_divider between groups of
// three (plain digits while a table is exported).
sstring FormatInteger(ThreadStruct &ts, long value);

// A count or a byte size as shown in reports.
//   isCount:        a count (hits, page views, visitors, sessions), else bytes
//   showEntryName:  counts only: " " + entry_name, + "s" unless exactly 1
//   applySkip:      multiply first by skip_log_entries + 1
//   shortUnits:     bytes only: "G" "M" "k" "b" instead of " Gig" " Meg" "k" " bytes"
//   twoDecimals:    bytes only: two decimals instead of none above 1024
// While a table is exported, counts have no divider and bytes are the plain
// number without a unit.
sstring HitsOrBytes(ThreadStruct &ts, bool isCount, double value, bool showEntryName, bool applySkip,
                    bool shortUnits, bool twoDecimals);

// The bytes a size text names: the leading unsigned integer times the unit of
// the text's ending ("k"/"K" 1024; "M", "Mb", "MB", "m", "Meg", "MEG", "meg"
// 1048576; "G", "Gb", "GB", "g", "Gig", "GIG", "gig" 1073741824; "B", "b",
// "Bytes", "bytes" 1; no ending: kilobytes). SizeToDouble also knows
// "BYTES". Never fails; unreadable texts give 0.
int64_t SizeToLong(const sstring &text);
double SizeToDouble(const sstring &text);

// The most bytes a byte size holds: every whole number up to it is held
// exactly (2^53, 8388608 Gig), so a size reads back as it was written.
constexpr uint64_t kLargestSize = uint64_t{1} << 53;
enum class SizeWord { Read, Malformed, TooLarge };
// The bytes of a byte-size option's word, read strictly: blanks, a whole
// decimal number, blanks, then nothing (kilobytes), one of the units above
// as a whole (not merely an ending: "10kb" and "1.5k" are no size) or
// "byte".  Larger than kLargestSize: TooLarge; bytes is set only on Read.
SizeWord ReadSizeWord(const sstring &word, double &bytes);

// "#rrggbb" (lowercase hex) of the colour shaded by factor: 0 or less keeps
// it, up to 0.5 darkens towards black (0.5 is the colour itself), above 0.5
// lightens towards white (1 is white).
sstring ColorToHTMLColor(const CCColor &color, double factor);

// The text under which an item of a database field is shown (date/time
// intervals by their natural name, the page field without its session-column
// suffix, the host roots by name).
sstring ItemName(ThreadStruct &ts, long fieldNumber, const sstring &item);

// Date/time items: a single day ("05/Feb/2004" or "05/Feb/2004 __:__:__");
// the hour part set; a month interval.
bool IsDayName(const sstring &item);
bool IsHourOrFinerName(const sstring &item);
bool IsMonthName(const sstring &item);
// Host items: not empty, not beginning with ".", not "IPNumbers".
bool IsPlainHostName(const sstring &item);
// Page items: the last character is neither "/" nor "?".
bool IsLeafPageName(const sstring &item);
// "_" + the text (its last 249 characters when longer), every character that
// is not an ASCII letter or digit replaced by "_".
sstring MakeIdentifierName(const sstring &text);
