/*
 * Turns words of configuration text into typed option parameters and back into text, and copies
 * and compares those parameters. A reader gets position on the word before its own, steps onto its
 * word and leaves position there, so the parameters of one option are read in turn from one
 * sequence. The number, size, permission and text readers assign only after their checks, through
 * a setter or MarkSet, which also makes the profile's fast copies stale. Refused words end in
 * GFCError or a limit error, and callers test the thread for an error after calls that can raise
 * one.
 */
#include "config/config_types.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/web_rules.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/language_variables.h"
#include "core/smalloc.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"

namespace {

// Whether the text being read came from a browser (a request's words or a
// posted form).
bool FromWebText() {
  // Any other rule value counts as not web, and ConfigDate then stores its word without testing
  // it.
  const WebRules rules = CurrentWebRules();
  return rules == WebRules::requestText || rules == WebRules::formText;
}

// Callers pass texts that end with their own scope, so the returned pointer must lead to a copy in
// the thread's temporary strings. A missing copy gives emptyString, so the result can be used
// without a null test.
const char *TempText(ThreadStruct &ts, const char *text) {
  char *copy = CopyToTempString_E(ts, text);
  CHECK_E(ts, emptyString);
  return copy ? copy : emptyString;
}

sstring Decimal(long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld", value);
  return sstring(buffer);
}

// The error of a value outside its limits: PARAM1 the parameter number,
// PARAM2 the option's label, PARAM3 the value as it was written, PARAM4 the
// limit.
void RaiseLimitError(ThreadStruct &ts, ConfigCommand *command, long parameterNumber, const sstring &value,
                     const sstring &limit, const char *key) {
  sstring label = command ? command->Label_E(ts) : sstring();
  CHECK_E_VOID(ts);
  // An option the dictionary has no label for is named by its long name.
  if (command && label == sstring("OPTION_LABEL_") + command->GetShortcut()) label = command->GetName();
  // The four values must be in place before the raise, because the message refers to them by these
  // names. A failure on the way returns at once and leaves that earlier error standing.
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", Decimal(parameterNumber));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(label));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM3", InertText(value));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM4", InertText(limit));
  CHECK_E_VOID(ts);
  RAISE_ERROR(ts, key);
}

// A value beyond what a viewer's request may set: names the option by its
// long name, as the request wrote it, and the largest a request may give.
void RaiseRequestLimitError(ThreadStruct &ts, ConfigCommand *command, long parameterNumber,
                            const sstring &value, const sstring &limit) {
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", Decimal(parameterNumber));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(command ? command->GetName() : ""));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM3", InertText(value));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM4", InertText(limit));
  CHECK_E_VOID(ts);
  RAISE_ERROR(ts, "{ERROR_GREATER_THAN_REQUEST_MAX}");
}

// Moves position to the next word; false at the end of the words.
bool NextWord(ConfigTokenPos &position, ConfigTokenPos end) {
  // At the end already, position must stay: an iterator may not step past end. With two words
  // after the option's name, the first call lands on the first, the second call on the second, and
  // a third reaches end and returns false.
  if (position == end) return false;
  ++position;
  return position != end;
}

}  // namespace

bool EqualNocase(const sstring &s, const char *text) {
  unsigned long n = std::strlen(text);
  // Equal length is required first, so a mere beginning such as "tru" does not match "true".
  if (s.length() != n) return false;
  for (unsigned long i = 0; i < n; i++) {
    // The casts matter for bytes above 127: where char is signed they are negative, and tolower is
    // undefined for negative values other than EOF.
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

// A null command gives an empty option name. A null found says that the words ran out, not that a
// wrong one was met.
void GFCError(ThreadStruct &ts, const char *expected, ConfigCommand *command, const char *source,
              long parameterNumber, const char *found) {
  RaiseUnexpectedConfigToken(ts, expected, command ? command->GetName() : "", source, parameterNumber, found);
}

// On false the error has been raised already, so a caller only has to return. On true position
// rests on the word to read.
bool TakeParameterWord(ThreadStruct &ts, const char *expected, ConfigCommand *command, const char *source,
                       long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end) {
  if (NextWord(position, end)) return true;
  GFCError(ts, expected, command, source, parameterNumber, nullptr);
  return false;
}

void RaiseUnexpectedConfigToken(ThreadStruct &ts, const char *expected, const char *optionName,
                                const char *source, long parameterNumber, const char *found) {
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(expected));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", Decimal(parameterNumber));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM3", InertText(optionName));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM4", InertText(source ? source : ""));
  CHECK_E_VOID(ts);
  // A word that was met is quoted and passed through InertText; the marker for the end of the
  // words goes in as it stands.
  if (found)
    SetLanguageModuleLocalVariable_E(ts, "PARAM5", "\"" + InertText(found) + "\"");
  else
    SetLanguageModuleLocalVariable_E(ts, "PARAM5", "{END_OF_CONFIG}");
  CHECK_E_VOID(ts);
  RAISE_ERROR(ts, "{ERROR_UNEXPECTED_CONFIG_TOKEN}");
}

// --- ConfigVar

ConfigVar::~ConfigVar() = default;

bool ConfigVar::IsStringType() const {
  return false;
}

void ConfigVar::AddAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, ConfigCommand *command) {
  REQUIRE_CONFIG_HOOK_VOID(ts, AddAnnotation_E, "the option form controls");
  configHooks.AddAnnotation_E(ts, page, command, *this);
  CHECK_E_VOID(ts);
}

// Clearing copiedToGlobals records that the profile's plain copies no longer match its options;
// without it, code reading those copies would go on with the old value. A thread with no profile
// still gets the parameter marked.
void ConfigVar::MarkSet(ThreadStruct &ts) {
  set = 1;
  if (ts.config) ts.config->copiedToGlobals = 0;
}

// --- ConfigBool

void ConfigBool::SetValue(ThreadStruct &ts, bool v) {
  // Kept to exactly 1 or 0, so that Equals can compare the two numbers directly.
  value = v ? 1 : 0;
  MarkSet(ts);
}

void ConfigBool::GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                 long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end) {
  if (!NextWord(position, end)) {
    sstring expected = DictionaryTextOr(ts, "BOOLEAN_VALUE", "Boolean value");
    CHECK_E_VOID(ts);
    GFCError(ts, expected.c_str(), command, source, parameterNumber, nullptr);
    return;
  }
  const sstring &word = *position;
  // Only these spellings count, in upper or lower case: "TRUE" and "F" are taken, while "1" and
  // "yes" are refused and the old value stays.
  if (EqualNocase(word, "true") || EqualNocase(word, "t")) {
    SetValue(ts, true);
  } else if (EqualNocase(word, "false") || EqualNocase(word, "f")) {
    SetValue(ts, false);
  } else {
    GFCError(ts, "Boolean value", command, source, parameterNumber, word.c_str());
  }
}

const char *ConfigBool::ValueAsText_E(ThreadStruct &, bool shortForm) {
  // Constant texts live as long as the program, like temporary strings do.
  if (shortForm) return value ? "t" : "f";
  return value ? "true" : "false";
}

ConfigVar *ConfigBool::Clone(ThreadStruct &) {
  return WithMarks(new ConfigBool(value != 0));
}

sstring ConfigBool::SyntaxText(ThreadStruct &) {
  return "( true | false )";
}

bool ConfigBool::Equals(ConfigVar &other) {
  ConfigBool &o = ComparedWith<ConfigBool>(other);
  return value == o.value;
}

// --- ConfigLong

ConfigLong::ConfigLong(long initial, long minimum, long maximum)
    : value(static_cast<int32_t>(initial)),
      minimum(static_cast<int32_t>(minimum)),
      maximum(static_cast<int32_t>(maximum)) {}

// The limits are not tested here but in GetFromConfig_E, so a direct caller must pass a number
// that suits the option and fits in 32 bits.
void ConfigLong::SetValue(ThreadStruct &ts, long v) {
  value = static_cast<int32_t>(v);
  MarkSet(ts);
}

// With limits 1 to 100, " 42 " is trimmed to "42" and stored. "42k" leaves after on the k and is
// refused as no integer, while "250" is a proper number and gets the limit error instead.
void ConfigLong::GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                 long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end) {
  if (!TakeParameterWord(ts, "Integer value", command, source, parameterNumber, position, end)) return;
  // Blanks (only blanks) are cut from the start, then from the end.
  const sstring &word = *position;
  unsigned long first = 0, last = word.length();
  while (first < last && word[first] == ' ') first++;
  while (last > first && word[last - 1] == ' ') last--;
  sstring trimmed = word.substr(first, last - first);

  // An empty word is 0, but not where a user typed it (a posted form's
  // field left empty, an empty command-line argument).  Anything else is
  // one signed decimal number and nothing more: a word that is not a
  // number is refused as it was written, never read as 0 and then judged
  // by the limits.
  const char *text = trimmed.c_str();
  char *after = nullptr;
  long long number = std::strtoll(text, &after, 10);
  // Twelve characters are compared, the length of "command line", so a source with more text
  // behind these words still counts. A request's words do not count as typed: an empty one there
  // is read as 0.
  const bool typed =
      CurrentWebRules() == WebRules::formText || (source && std::strncmp(source, "command line", 12) == 0);
  const bool emptyField = trimmed.empty() && typed;
  if (emptyField || (!trimmed.empty() && (after == text || *after != '\0'))) {
    GFCError(ts, "Integer value", command, source, parameterNumber, trimmed.c_str());
    return;
  }
  // A number beyond the 32-bit range (strtoll's ends beyond 64 bits) lies
  // beyond the limits: refused, never cut to the nearest end.
  if (number > maximum) {
    RaiseLimitError(ts, command, parameterNumber, trimmed, Decimal(maximum), "{ERROR_GREATER_THAN_MAX}");
    return;
  }
  // This comes after the option's own maximum, so a number above both is reported with that
  // maximum.
  if (number > requestMaximum && RequestBoundsApply(ts)) {
    RaiseRequestLimitError(ts, command, parameterNumber, trimmed, Decimal(requestMaximum));
    return;
  }
  // An empty word read as 0 is judged here too: with a minimum of 1 it is refused.
  if (number < minimum) {
    RaiseLimitError(ts, command, parameterNumber, trimmed, Decimal(minimum), "{ERROR_LESS_THAN_MIN}");
    return;
  }
  // Both limits are 32-bit values, so a number that got this far passes the narrowing in SetValue
  // unchanged.
  SetValue(ts, static_cast<long>(number));
}

const char *ConfigLong::ValueAsText_E(ThreadStruct &ts, bool) {
  const char *text = TempText(ts, Decimal(value).c_str());
  CHECK_E(ts, emptyString);
  return text;
}

ConfigVar *ConfigLong::Clone(ThreadStruct &) {
  ConfigLong *copy = new ConfigLong(value, minimum, maximum);
  // The constructor does not take this bound, so without the line a cloned option would lose the
  // limit set for requests.
  copy->requestMaximum = requestMaximum;
  return WithMarks(copy);
}

// Only real limits are shown. A minimum of 1 alone gives "{integer >= 1}", the limits 0 and 100
// give "{integer 0 - 100}", and no limits give "{integer}".
sstring ConfigLong::SyntaxText(ThreadStruct &) {
  bool hasMinimum = minimum != kNoMinimum;
  bool hasMaximum = maximum != kNoMaximum;
  sstring text = "{integer";
  if (hasMinimum && !hasMaximum) {
    text += " >= ";
    text += Decimal(minimum);
  } else if (hasMaximum && !hasMinimum) {
    text += " <= ";
    text += Decimal(maximum);
  } else if (hasMinimum && hasMaximum) {
    text += " ";
    text += Decimal(minimum);
    text += " - ";
    text += Decimal(maximum);
  }
  text += "}";
  return text;
}

// Only the numbers count: parameters with different limits or marks are equal when their values
// are.
bool ConfigLong::Equals(ConfigVar &other) {
  ConfigLong &o = ComparedWith<ConfigLong>(other);
  return value == o.value;
}

// --- ConfigBytes

void ConfigBytes::SetValue(ThreadStruct &ts, double v) {
  value = v;
  MarkSet(ts);
}

void ConfigBytes::GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                  long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end) {
  if (!NextWord(position, end)) {
    // The wording is looked up only once an error needs it, and the lookup can fail itself, hence
    // the check before the error is raised.
    sstring expected = ExpandOr(ts, "{NUMBER_OF_BYTES}");
    CHECK_E_VOID(ts);
    GFCError(ts, expected.c_str(), command, source, parameterNumber, nullptr);
    return;
  }
  // Only a size text is a size: a word that is not one ("abc", "-5",
  // "1.5k", "") is refused as it was written, never read as 0 or as its
  // leading digits.
  const sstring &word = *position;
  double bytes = 0;
  const SizeWord read = ReadSizeWord(word, bytes);
  if (read == SizeWord::Malformed) {
    sstring expected = ExpandOr(ts, "{NUMBER_OF_BYTES}");
    CHECK_E_VOID(ts);
    GFCError(ts, expected.c_str(), command, source, parameterNumber, word.c_str());
    return;
  }
  // The smaller bound wins, so kLargestSize holds even for an option whose own maximum is higher,
  // and the error names the bound that was really applied.
  const double largest = std::min(maximum, static_cast<double>(kLargestSize));
  if (read == SizeWord::TooLarge || bytes > largest) {
    RaiseLimitError(ts, command, parameterNumber, word, ExactSizeText(largest, false),
                    "{ERROR_GREATER_THAN_MAX}");
    return;
  }
  if (bytes < minimum) {
    RaiseLimitError(ts, command, parameterNumber, word, ExactSizeText(minimum, false),
                    "{ERROR_LESS_THAN_MIN}");
    return;
  }
  // Unlike in ConfigLong, the request bound is tested last, after both of the option's own limits.
  if (bytes > requestMaximum && RequestBoundsApply(ts)) {
    RaiseRequestLimitError(ts, command, parameterNumber, word, ExactSizeText(requestMaximum, false));
    return;
  }
  SetValue(ts, bytes);
}

const char *ConfigBytes::ValueAsText_E(ThreadStruct &ts, bool shortForm) {
  const char *text = TempText(ts, ExactSizeText(value, shortForm).c_str());
  CHECK_E(ts, emptyString);
  return text;
}

// For example 3145728 gives "3 Meg", or "3M" in short form. 1572864 is one and a half megabytes,
// which is no whole count of that unit, so it becomes "1536k"; 1500 divides by none of the units
// and gives "1500 bytes" or "1500b".
sstring ExactSizeText(double value, bool shortForm) {
  // The number is written in the largest unit that divides it exactly, so
  // the text reads back as the same number of bytes.
  double rounded = std::floor(value + 0.5);
  if (rounded < 0) rounded = 0;
  const double kilo = 1024.0, mega = 1048576.0, giga = 1073741824.0;
  double count = rounded;
  const char *unit;
  // The size comparison is needed beside the remainder: 0 leaves no remainder for any unit and
  // would otherwise be written as "0 Gig" instead of "0 bytes".
  if (rounded >= giga && std::fmod(rounded, giga) == 0) {
    count = rounded / giga;
    unit = shortForm ? "G" : " Gig";
  } else if (rounded >= mega && std::fmod(rounded, mega) == 0) {
    count = rounded / mega;
    unit = shortForm ? "M" : " Meg";
  } else if (rounded >= kilo && std::fmod(rounded, kilo) == 0) {
    count = rounded / kilo;
    unit = "k";
  } else if (shortForm) {
    // The letter cannot be dropped, since a number alone counts kilobytes when it is read.
    unit = "b";
  } else {
    unit = rounded == 1 ? " byte" : " bytes";
  }
  // Wide enough for any finite double, which has at most 309 digits before the point, with the
  // unit after it.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f%s", count, unit);
  return sstring(buffer);
}

ConfigVar *ConfigBytes::Clone(ThreadStruct &) {
  ConfigBytes *copy = new ConfigBytes(value, minimum, maximum);
  copy->requestMaximum = requestMaximum;
  return WithMarks(copy);
}

sstring ConfigBytes::SyntaxText(ThreadStruct &) {
  return "{size: a number ending in k, M, G or b; a number alone counts kilobytes}";
}

bool ConfigBytes::Equals(ConfigVar &other) {
  ConfigBytes &o = ComparedWith<ConfigBytes>(other);
  return value == o.value;
}

// --- ConfigString and ConfigPathname

ConfigString::ConfigString(ThreadStruct &ts, const char *initial) {
  // StoreCopy is used rather than SetValue, so an initial text neither marks the option as set nor
  // makes the profile's copies stale.
  StoreCopy(ts, initial ? initial : "");
}

ConfigString::~ConfigString() {
  quarvel_free(value);
}

// The old text is freed before the new one is filled in, so text must not point into value;
// SetValue makes its own copy first for that reason. When memory runs out value is left null,
// which the other methods treat as empty, and false tells the caller not to mark the option as
// set.
bool ConfigString::StoreCopy(ThreadStruct &ts, const char *text) {
  unsigned long n = std::strlen(text);
  char *copy = static_cast<char *>(quarvel_malloc_E(ts, n + 1, "Setting sstring value"));
  quarvel_free(value);
  value = copy;
  if (!copy) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return false;
  }
  std::memcpy(copy, text, n + 1);
  return true;
}

// Takes over the two marks only. The text itself has to be passed to the constructor, as the Clone
// methods here do.
void ConfigString::CopyFrom(ConfigString &other) {
  set = other.set;
  used = other.used;
}

void ConfigString::SetValue(ThreadStruct &ts, const char *text) {
  // The text may be the parameter's own.
  sstring keep(text ? text : "");
  if (!StoreCopy(ts, keep.c_str())) return;
  MarkSet(ts);
}

// The word is stored as written, with any escape sequences still in it.
void ConfigString::GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                   long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end) {
  if (!TakeParameterWord(ts, ExpectedText(), command, source, parameterNumber, position, end)) return;
  if (!StoreCopy(ts, position->c_str())) return;
  MarkSet(ts);
}

// This is the parameter's own buffer, not a temporary copy: the pointer ends with the next
// assignment or with the parameter.
const char *ConfigString::ValueAsText_E(ThreadStruct &, bool) {
  return value ? value : "";
}

ConfigVar *ConfigString::Clone(ThreadStruct &ts) {
  ConfigString *copy = new ConfigString(ts, value ? value : "");
  copy->CopyFrom(*this);
  return copy;
}

sstring ConfigString::SyntaxText(ThreadStruct &) {
  return "{value}";
}

// Compares byte by byte, so upper and lower case differ, and a null text equals an empty one.
bool ConfigString::Equals(ConfigVar &other) {
  ConfigString &o = ComparedWith<ConfigString>(other);
  return std::strcmp(value ? value : "", o.value ? o.value : "") == 0;
}

// Each derived kind needs its own Clone: the inherited one would build a plain ConfigString, and
// the copy would lose its syntax text and, for the checked kinds, its checking reader.
ConfigVar *ConfigPathname::Clone(ThreadStruct &ts) {
  ConfigPathname *copy = new ConfigPathname(ts, value ? value : "");
  copy->CopyFrom(*this);
  return copy;
}

sstring ConfigPathname::SyntaxText(ThreadStruct &) {
  return "{pathname}";
}

void ConfigDate::GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                 long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end) {
  if (FromWebText()) {
    // The check looks ahead with a copy of position, because the base reader below takes the step
    // itself. Moving the real one here too would make it store the word after the date.
    ConfigTokenPos word = position;
    if (!TakeParameterWord(ts, ExpectedText(), command, source, parameterNumber, word, end)) return;
    // Decoding works in place, so it needs a writable buffer, and the one added byte brings the
    // terminator along. Only the check sees the decoded text; the base reader stores the word as
    // written.
    std::vector<char> decoded(word->c_str(), word->c_str() + word->length() + 1);
    ConvertEscapeSequences(decoded.data());
    if (!IsReadableDateTime(decoded.data())) {
      GFCError(ts, "Date value (dd/Mon/yyyy hh:mm:ss, as 01/Jan/2027 00:00:00)", command, source,
               parameterNumber, word->c_str());
      return;
    }
  }
  ConfigString::GetFromConfig_E(ts, command, source, parameterNumber, position, end);
}

ConfigVar *ConfigDate::Clone(ThreadStruct &ts) {
  ConfigDate *copy = new ConfigDate(ts, value ? value : "");
  copy->CopyFrom(*this);
  return copy;
}

void ConfigCheckedText::GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                        long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end) {
  // The command line is checked only for options made with commandLine_ set, whereas web text is
  // checked for all of them.
  const bool commandLine = commandLine_ && source && std::strncmp(source, "command line", 12) == 0;
  if (FromWebText() || commandLine) {
    ConfigTokenPos word = position;
    if (!TakeParameterWord(ts, ExpectedText(), command, source, parameterNumber, word, end)) return;
    std::vector<char> decoded(word->c_str(), word->c_str() + word->length() + 1);
    ConvertEscapeSequences(decoded.data());
    if (!check_(decoded.data())) {
      GFCError(ts, ExpectedText(), command, source, parameterNumber, word->c_str());
      return;
    }
  }
  ConfigString::GetFromConfig_E(ts, command, source, parameterNumber, position, end);
}

ConfigVar *ConfigCheckedText::Clone(ThreadStruct &ts) {
  // The check and its wording go along with the text, so the copy refuses the same words as its
  // source.
  ConfigCheckedText *copy = new ConfigCheckedText(ts, value ? value : "", expected_, check_, commandLine_);
  copy->CopyFrom(*this);
  return copy;
}

namespace {

// An empty text is not a number. The plain range test accepts the ten ASCII digits alone, with no
// sign, blank or point.
bool AllDigits(const char *text, size_t length) {
  if (length == 0) return false;
  for (size_t i = 0; i < length; i++)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

// For "-5.5" the sign is stepped over, whole is 1, fractionDigits is 1 and end meets the
// terminator, so hours becomes -5.5. "5." and ".5" pass too; ".", "1e3" and "123" are refused. On
// false hours is left untouched.
bool ReadDateOffsetHours(const char *given, double &hours) {
  std::string trimmed = given;
  // For a text of blanks only, the search finds nothing and the erase removes everything. The next
  // line then starts from position 0 of an empty string, which is allowed.
  trimmed.erase(0, trimmed.find_first_not_of(" \t"));
  trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
  const char *text = trimmed.c_str();
  const char *at = text;
  if (*at == '+' || *at == '-') at++;
  const size_t whole = std::strspn(at, "0123456789");
  const char *fraction = at + whole;
  size_t fractionDigits = 0;
  if (*fraction == '.') fractionDigits = std::strspn(fraction + 1, "0123456789");
  const char *end = *fraction == '.' ? fraction + 1 + fractionDigits : fraction;
  // Digits on one side of the point at least, nothing after them, and few
  // enough that the number is read whole.
  if (whole + fractionDigits == 0 || *end != '\0' || whole > 2 || fractionDigits > 6) return false;
  // Read from text, not from at, so that the sign skipped for counting still takes effect.
  const double value = std::strtod(text, nullptr);
  if (value > kLargestDateOffsetHours || value < -kLargestDateOffsetHours) return false;
  hours = value;
  return true;
}

// "-5.5" gives -19800. A text that is no offset gives 0, the same as no shift, and the cast drops
// a fraction of a second toward zero.
int64_t DateOffsetSeconds(const char *text) {
  double hours = 0;
  if (!ReadDateOffsetHours(text, hours)) return 0;
  return static_cast<int64_t>(hours * 3600.0);
}

bool IsDateOffsetText(const char *text) {
  double hours;
  return ReadDateOffsetHours(text, hours);
}

bool IsDefaultLogDateYearText(const char *text) {
  if (std::strcmp(text, "thisyear") == 0) return true;
  // With exactly four digits on both sides, text order is number order: "1969" is refused, while
  // "1970" and "9999" pass.
  return std::strlen(text) == 4 && AllDigits(text, 4) && std::strcmp(text, "1970") >= 0;
}

// An empty text is accepted. So is a plain number of up to six digits: "999999" passes and
// "1000000" does not.
bool IsExpiryAgeText(const char *text) {
  const size_t length = std::strlen(text);
  if (length == 0) return true;
  if (AllDigits(text, length)) return length <= 6;
  // A date: as the date options write it, the day also in one digit.
  const std::string date = text[1] == '/' ? std::string("0") + text : std::string(text);
  return IsReadableDateTime(date.c_str());
}

// --- ConfigPermissions

void ConfigPermissions::SetValue(ThreadStruct &ts, uint32_t mode) {
  value = mode;
  MarkSet(ts);
}

// The digits are octal. "644" builds 6, then 6 * 8 + 4 = 52, then 52 * 8 + 4 = 420, and "0644"
// gives the same. "64", "07777" and "689" are refused, and the old mode stays.
void ConfigPermissions::GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                        long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end) {
  if (!TakeParameterWord(ts, "Permissions value", command, source, parameterNumber, position, end)) return;
  const sstring &word = *position;
  bool good = word.length() == 3 || word.length() == 4;
  uint32_t mode = 0;
  for (unsigned long i = 0; good && i < word.length(); i++) {
    char c = word[i];
    if (c < '0' || c > '7')
      good = false;
    else
      mode = mode * 8 + static_cast<uint32_t>(c - '0');
  }
  if (!good) {
    GFCError(ts, "Permissions value", command, source, parameterNumber, word.c_str());
    return;
  }
  SetValue(ts, mode);
}

const char *ConfigPermissions::ValueAsText_E(ThreadStruct &ts, bool) {
  char buffer[32];
  // Padding to three digits keeps the text readable by GetFromConfig_E, which refuses shorter
  // ones: mode 7 is written "007", not "7".
  std::snprintf(buffer, sizeof buffer, "%03o", value);
  const char *text = TempText(ts, buffer);
  CHECK_E(ts, emptyString);
  return text;
}

ConfigVar *ConfigPermissions::Clone(ThreadStruct &) {
  return WithMarks(new ConfigPermissions(value));
}

sstring ConfigPermissions::SyntaxText(ThreadStruct &) {
  return "{permissions}";
}

bool ConfigPermissions::Equals(ConfigVar &other) {
  ConfigPermissions &o = ComparedWith<ConfigPermissions>(other);
  return value == o.value;
}

// --- ConfigDBId and ConfigDBIdNums

ConfigDBId::ConfigDBId(ThreadStruct &ts, const ConfigItemKey &initial) {
  // The key gets one number for each database field, counted at this moment. Numbers missing from
  // initial stay 0 and surplus ones are ignored.
  long fields = NumberOfDatabaseFields(ts);
  value.assign(static_cast<size_t>(fields > 0 ? fields : 0), 0);
  for (size_t i = 0; i < value.size() && i < initial.size(); i++) value[i] = initial[i];
}

// The size of the key never changes here. A shorter key replaces only the first numbers, and the
// rest keep their values.
void ConfigDBId::SetValue(ThreadStruct &ts, const ConfigItemKey &key) {
  for (size_t i = 0; i < value.size() && i < key.size(); i++) value[i] = key[i];
  MarkSet(ts);
}

void ConfigDBId::GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                 long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end) {
  long fields = static_cast<long>(value.size());
  for (long field = 0; field < fields; field++) {
    if (!TakeParameterWord(ts, "String value", command, source, parameterNumber, position, end)) return;
    unsigned long item;
    // Tested before the lookup, so this word stands for the field's root and is never searched for
    // as an item name.
    if (*position == "root") {
      REQUIRE_CONFIG_HOOK_VOID(ts, GetRoot_E, "the statistics database");
      item = configHooks.GetRoot_E(ts, field, false);
    } else {
      REQUIRE_CONFIG_HOOK_VOID(ts, GetNumFromItem_E, "the statistics database");
      item = configHooks.GetNumFromItem_E(ts, field, position->c_str());
    }
    // The error is tested before the store, so a failed lookup does not overwrite this field's
    // number.
    CHECK_E_VOID(ts);
    value[static_cast<size_t>(field)] = item;
  }
}

// A space follows every item, the last one included: three fields give "a b c ". A null item adds
// only its space.
const char *ConfigDBId::ValueAsText_E(ThreadStruct &ts, bool) {
  sstring text;
  for (size_t field = 0; field < value.size(); field++) {
    REQUIRE_CONFIG_HOOK(ts, GetItemFromNum_E, "the statistics database", emptyString);
    const char *item = configHooks.GetItemFromNum_E(ts, static_cast<long>(field), value[field]);
    CHECK_E(ts, emptyString);
    text += item ? item : "";
    text += " ";
  }
  const char *result = TempText(ts, text.c_str());
  CHECK_E(ts, emptyString);
  return result;
}

ConfigVar *ConfigDBId::Clone(ThreadStruct &ts) {
  ConfigDBId *copy = new ConfigDBId(ts, value);
  // The constructor sizes the key by the field count of ts, which may differ from that of this
  // key. The assignment replaces both size and numbers, so the copy matches its source.
  copy->value = value;
  return WithMarks(copy);
}

sstring ConfigDBId::SyntaxText(ThreadStruct &) {
  return "( {field values} )";
}

// A shorter other key is unequal at its first missing number, while surplus numbers in a longer
// one are not looked at.
bool ConfigDBId::Equals(ConfigVar &other) {
  ConfigDBId &o = ComparedWith<ConfigDBId>(other);
  // The numbers of this key, compared over its own count.
  for (size_t i = 0; i < value.size(); i++) {
    if (i >= o.value.size() || value[i] != o.value[i]) return false;
  }
  return true;
}

// Takes the item numbers themselves, one word for each field, so no database lookup is involved.
void ConfigDBIdNums::GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                     long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end) {
  long fields = static_cast<long>(value.size());
  for (long field = 0; field < fields; field++) {
    if (!TakeParameterWord(ts, "String value", command, source, parameterNumber, position, end)) return;
    const char *text = position->c_str();
    char *after = nullptr;
    unsigned long number = std::strtoul(text, &after, 10);
    // The sign and blank tests are needed because strtoul accepts both and would turn "-1" into a
    // huge number. "12x" is refused at the x, while an empty word passes as 0.
    if (*after != '\0' || (after == text && *text != '\0') || *text == '-' || *text == '+' ||
        std::isspace(static_cast<unsigned char>(*text))) {
      GFCError(ts, "Integer value", command, source, parameterNumber, text);
      return;
    }
    value[static_cast<size_t>(field)] = number;
  }
}

ConfigVar *ConfigDBIdNums::Clone(ThreadStruct &ts) {
  ConfigDBIdNums *copy = new ConfigDBIdNums(ts, value);
  copy->value = value;
  return WithMarks(copy);
}
