/*
 * Turns numbers, byte sizes, colours and database items into display text, and reads size texts
 * back into bytes. Numbers are first printed into a fixed buffer; counts and integers then get
 * their digits grouped, except while ts.exportPageBuffer is set, when they stay plain. Two kinds
 * of size reader share one unit table: the lenient ones judge a text by its ending and yield a
 * number for whatever they are given, the strict one reports malformed and oversized words. The
 * item functions depend on fixed character positions in date/time texts such as "05/Feb/2004
 * 13:45:__".
 */
#include "core/format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"

namespace {

// Built-in defaults of the options, for a context without a configuration.
constexpr const char *kDefaultThousandsDivider = ",";
constexpr const char *kDefaultEntryName = "default";

sstring ThousandsDivider(ThreadStruct &ts) {
  sstring divider;
  if (!GetOptionText(ts, "number_thousands_divider", divider)) divider = kDefaultThousandsDivider;
  return divider;
}

sstring EntryName(ThreadStruct &ts) {
  sstring name;
  if (!GetOptionText(ts, "entry_name", name)) name = kDefaultEntryName;
  return name;
}

double SkipFactor(ThreadStruct &ts) {
  // The default of 0 gives a factor of 1, which leaves values unchanged; a setting of 9 gives 10.
  // The 1 is added in double, so a huge setting cannot overflow a long.
  return static_cast<double>(OptionLong(ts, "skip_log_entries", 0)) + 1;
}

// The decimal digits (with an optional leading "-") with `divider` before
// every group of three digits counted from the right that has a digit before it.
std::string GroupDigits(const char *number, const sstring &divider) {
  std::string out;
  const char *digits = number;
  // The sign is copied before counting. Counted as a character, it would turn "-123" into "-,123".
  if (*digits == '-') out += *digits++;
  size_t count = std::strlen(digits);
  for (size_t i = 0; i < count; i++) {
    // For "1234567" the count is 7, so the divider goes in at i = 1 (6 digits left) and i = 4 (3
    // left): "1,234,567". The test i > 0 keeps "123" from starting with a divider.
    if (i > 0 && (count - i) % 3 == 0) out += divider.c_str();
    out += digits[i];
  }
  return out;
}

// The whole part of a count: its digits, exact for any magnitude.
std::string WholeNumberText(double value) {
  if (!std::isfinite(value)) return "0";
  // The largest finite double has 309 digits before the point, so 400 characters hold any value
  // with its sign.
  char buffer[400];
  // "%.0f" alone would round 2.7 to 3; truncating first gives 2.
  std::snprintf(buffer, sizeof buffer, "%.0f", std::trunc(value));
  // Truncating a value such as -0.5 gives negative zero, which prints as "-0".
  if (std::strcmp(buffer, "-0") == 0) return "0";
  return buffer;
}

const char *CopyFormatted_E(ThreadStruct &ts, const char *text) {
  const char *copy = CopyToTempString_E(ts, text);
  CHECK_E(ts, emptyString);
  return copy;
}

// The leading unsigned integer of a size text (leading blanks allowed),
// saturating instead of wrapping.
uint64_t LeadingNumber(const sstring &text) {
  const char *p = text.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    unsigned digit = *p - '0';
    // Tested before multiplying: value * 10 + digit fits exactly when value is at most (max -
    // digit) / 10.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      return std::numeric_limits<uint64_t>::max();
    value = value * 10 + digit;
  }
  return value;
}

// The units of size texts, in the order their endings are tested.
struct SizeUnit {
  const char *text;
  uint64_t multiplier;
};
// The first matching ending wins, so longer units must stand before the shorter ones they end in.
// With "B" ahead of "MB", "10MB" would be 10 bytes; with "g" ahead of "Meg", "5 Meg" would be 5
// gigabytes.
constexpr SizeUnit kSizeUnits[] = {
    {"k", 1024},         {"K", 1024},        {"M", 1048576},    {"Mb", 1048576},     {"MB", 1048576},
    {"m", 1048576},      {"Meg", 1048576},   {"MEG", 1048576},  {"meg", 1048576},    {"G", 1073741824},
    {"Gb", 1073741824},  {"GB", 1073741824}, {"g", 1073741824}, {"Gig", 1073741824}, {"GIG", 1073741824},
    {"gig", 1073741824}, {"B", 1},           {"b", 1},          {"Bytes", 1},        {"BYTES", 1},
    {"bytes", 1}};

// The unit of a size text's ending; allowUpperBytes adds "BYTES".
uint64_t SizeMultiplier(const sstring &text, bool allowUpperBytes) {
  for (const SizeUnit &unit : kSizeUnits) {
    if (!allowUpperBytes && std::strcmp(unit.text, "BYTES") == 0) continue;
    if (text.endsWith(unit.text)) return unit.multiplier;
  }
  return 1024;
}

uint8_t Shade(uint8_t component, double factor) {
  double c = component;
  // Up to 0.5 the component is scaled towards 0, above it the distance to 255 shrinks. For 200, a
  // factor of 0.25 gives 100, 0.5 gives 200 and 0.75 gives 200 + 55 * 0.5 = 227.5, cut to 227.
  double shaded = factor <= 0 ? c : factor <= 0.5 ? 2 * c * factor : c + (255 - c) * (2 * factor - 1);
  // Written as a negated comparison so that a NaN, for which every comparison is false, also ends
  // here and not in the cast.
  if (!(shaded >= 0)) return 0;
  if (shaded >= 255) return 255;
  return static_cast<uint8_t>(shaded);
}

}  // namespace

const char *LongToString(ThreadStruct &ts, long value) {
  std::snprintf(ts.numberBuffer, sizeof ts.numberBuffer, "%ld", value);
  return ts.numberBuffer;
}

// Prints into ts.numberBuffer before copying, so it overwrites a text that LongToString returned
// earlier on this thread.
const char *LongToString_E(ThreadStruct &ts, long value) {
  std::snprintf(ts.numberBuffer, sizeof ts.numberBuffer, "%ld", value);
  const char *text = CopyFormatted_E(ts, ts.numberBuffer);
  CHECK_E(ts, emptyString);
  return text;
}

const char *ULongToString_E(ThreadStruct &ts, long value) {
  std::snprintf(ts.numberBuffer, sizeof ts.numberBuffer, "%lu", static_cast<unsigned long>(value));
  const char *text = CopyFormatted_E(ts, ts.numberBuffer);
  CHECK_E(ts, emptyString);
  return text;
}

const char *LongToTwoDigitString_E(ThreadStruct &ts, long value) {
  // The width is a minimum: 7 gives "07", but 123 stays "123".
  std::snprintf(ts.numberBuffer, sizeof ts.numberBuffer, "%02ld", value);
  const char *text = CopyFormatted_E(ts, ts.numberBuffer);
  CHECK_E(ts, emptyString);
  return text;
}

const char *DoubleToString_E(ThreadStruct &ts, double value) {
  std::snprintf(ts.doubleBuffer, sizeof ts.doubleBuffer, "%.2f", value);
  const char *text = CopyFormatted_E(ts, ts.doubleBuffer);
  CHECK_E(ts, emptyString);
  return text;
}

sstring FormatInteger(ThreadStruct &ts, long value) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%ld", value);
  if (ts.exportPageBuffer) return sstring(digits);
  return sstring(GroupDigits(digits, ThousandsDivider(ts)).c_str());
}

sstring HitsOrBytes(ThreadStruct &ts, bool isCount, double value, bool showEntryName, bool applySkip,
                    bool shortUnits, bool twoDecimals) {
  // Scaling comes before the unit is chosen, so a size of 600 with a factor of 10 is shown in
  // kilobytes.
  double x = applySkip ? value * SkipFactor(ts) : value;
  bool exporting = ts.exportPageBuffer != nullptr;

  if (isCount) {
    std::string text = WholeNumberText(x);
    if (!exporting) text = GroupDigits(text.c_str(), ThousandsDivider(ts));
    if (showEntryName) {
      text += ' ';
      text += EntryName(ts).c_str();
      if (x != 1) text += 's';
    }
    return sstring(text.c_str());
  }

  char buffer[400];
  if (exporting) {
    std::snprintf(buffer, sizeof buffer, "%.0f", std::isfinite(x) ? x : 0.0);
    return sstring(buffer);
  }
  const char *format = twoDecimals ? "%.2f%s" : "%.0f%s";
  // The comparisons are strict: exactly 1024 prints as "1024 bytes", while 1536 prints as "1.50k"
  // with two decimals. Negative values and NaN fail all three and reach the last branch.
  if (x > 1073741824.0) {
    std::snprintf(buffer, sizeof buffer, format, x / 1073741824.0, shortUnits ? "G" : " Gig");
  } else if (x > 1048576.0) {
    std::snprintf(buffer, sizeof buffer, format, x / 1048576.0, shortUnits ? "M" : " Meg");
  } else if (x > 1024.0) {
    std::snprintf(buffer, sizeof buffer, format, x / 1024.0, "k");
  } else {
    const char *unit = shortUnits ? "b" : (x == 1 ? " byte" : " bytes");
    std::snprintf(buffer, sizeof buffer, "%s%s", WholeNumberText(x).c_str(), unit);
  }
  return sstring(buffer);
}

int64_t SizeToLong(const sstring &text) {
  uint64_t number = LeadingNumber(text);
  uint64_t multiplier = SizeMultiplier(text, false);
  constexpr uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Dividing the limit avoids an overflowing product. For "G" the largest number that passes is
  // 8589934591; anything above it returns the int64_t maximum.
  if (number > largest / multiplier) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(number * multiplier);
}

double SizeToDouble(const sstring &text) {
  return static_cast<double>(LeadingNumber(text)) * static_cast<double>(SizeMultiplier(text, true));
}

SizeWord ReadSizeWord(const sstring &word, double &bytes) {
  const char *p = word.c_str();
  const char *end = p + word.length();
  while (p < end && *p == ' ') p++;
  while (end > p && end[-1] == ' ') end--;
  // The first character must be a digit, which refuses empty words, signs and a bare unit.
  if (p == end || *p < '0' || *p > '9') return SizeWord::Malformed;
  uint64_t number = 0;
  bool large = false;
  for (; p < end && *p >= '0' && *p <= '9'; p++) {
    number = number * 10 + static_cast<uint64_t>(*p - '0');
    // Pinning the number just above the limit keeps the next step of the loop from wrapping,
    // however many digits follow, while large remembers that the true value was too big.
    if (number > kLargestSize) large = true, number = kLargestSize + 1;
  }
  while (p < end && *p == ' ') p++;
  const std::string unit(p, static_cast<size_t>(end - p));
  uint64_t multiplier = unit.empty() ? 1024 : 0;
  // "byte": the singular that the size texts write for one byte.
  if (unit == "byte") multiplier = 1;
  for (const SizeUnit &known : kSizeUnits)
    if (unit == known.text) multiplier = known.multiplier;
  // Zero marks an unknown unit and must be caught before the division below. A word with both a
  // huge number and a bad unit is therefore Malformed, not TooLarge.
  if (multiplier == 0) return SizeWord::Malformed;
  // For "G" the quotient is 8388608, so "8388608G" is read and "8388609G" is TooLarge.
  if (large || number > kLargestSize / multiplier) return SizeWord::TooLarge;
  bytes = static_cast<double>(number * multiplier);
  return SizeWord::Read;
}

sstring ColorToHTMLColor(const CCColor &color, double factor) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", Shade(color.red, factor), Shade(color.green, factor),
                Shade(color.blue, factor));
  return sstring(buffer);
}

sstring ItemName(ThreadStruct &ts, long fieldNumber, const sstring &item) {
  const GlobalsStruct &globals = *ts.globals;

  if (fieldNumber == globals.cachedDBFieldNums[kDateTimeDBFieldSlot]) {
    if (item.empty()) return sstring("entire log period");
    // The positions used below need the full 20 characters; shorter date texts are shown as they
    // are.
    if (item.length() < 20) return item;
    // No month means a year interval: "__/___/2004 __:__:__" gives "2004".
    if (item[3] == '_') return item.substr(7, 4);

    // The month's name in the user's language; the positions after it move
    // by the difference in length.
    sstring month = DictionaryText_E(ts, sstring("MONTH_") + item.substr(3, 3));
    sstring shown = item.substr(0, 3) + month + item.substr(6);
    unsigned long shift = month.length();  // replaces three characters
    // If the dictionary gives "February", shift is 8 and the 13 characters from position 3 are
    // "February/2004".
    if (item[0] == '_') return shown.substr(3, shift + 5);
    // A day keeps 3 + shift + 5 characters, such as "05/February/2004".
    if (item[12] == '_') return shown.substr(0, shift + 8);
    if (item[15] == '_') return shown.substr(0, shift + 12);
    // Only the seconds are open here, so the text is kept up to the minutes: "05/February/2004
    // 13:45".
    if (item[18] == '_') return shown.substr(0, shift + 14);
    return shown;
  }

  if (fieldNumber == globals.cachedDBFieldNums[kPageDBFieldSlot]) {
    long cut = item.find("?sessionColumn(");
    return cut >= 0 ? item.substr(0, cut) : item;
  }

  if (fieldNumber == globals.cachedDBFieldNums[kHostDBFieldSlot]) {
    if (item.empty()) return sstring("entire network");
    if (item == ".ipnumberonly") return sstring("IP numbers");
  }
  return item;
}

bool IsDayName(const sstring &item) {
  if (item.length() == 11) return true;
  // Position 12 is the first hour digit and position 0 the first day digit, so the hour must be
  // open and the day set.
  return item.length() > 11 && item[12] == '_' && item[0] != '_';
}

bool IsHourOrFinerName(const sstring &item) {
  return item[12] != '_';
}

bool IsMonthName(const sstring &item) {
  // "__/Feb/2004" passes; a year interval fails because its month is open too.
  return item[0] == '_' && item[3] != '_';
}

bool IsPlainHostName(const sstring &item) {
  return !item.empty() && item[0] != '.' && item != "IPNumbers";
}

bool IsLeafPageName(const sstring &item) {
  if (item.empty()) return false;
  char last = item[item.length() - 1];
  return last != '/' && last != '?';
}

sstring MakeIdentifierName(const sstring &text) {
  // The end of a long text is kept, so with the leading "_" the result has at most 250 characters.
  sstring source = text.length() > 249 ? text.substr(text.length() - 249) : text;
  std::string out = "_";
  for (unsigned long i = 0; i < source.length(); i++) {
    char c = source[i];
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Works byte by byte, so a UTF-8 letter of two bytes becomes "__". Different texts can share a
    // name: "a.b" and "a-b" both give "_a_b".
    out += alnum ? c : '_';
  }
  return sstring(out.c_str());
}
