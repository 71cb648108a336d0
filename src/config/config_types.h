// Typed option values: the parameters of an option.
//
// Every option of a profile (a ConfigCommand, config/config_command.h) holds
// its values as an ordered list of ConfigVar parameters.  A parameter reads
// itself from the next word(s) of configuration text, writes itself back as
// configuration text, describes its syntax for help texts, copies and
// compares itself, and draws its form control on the option pages.  It
// records whether it has been given a value (`set`) and whether anybody has
// read it (`used`); neither flag ever goes back to 0, and Clone carries both.
//
// A ConfigVar belongs to exactly one ConfigCommand, which deletes it.  A
// parameter belongs to the thread that owns its profile; nothing here locks.
// The one exception is the used mark: the web server's connection threads
// read one profile at once, and each reading marks it (see UseMark).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
class ConfigCommand;
class PageDescriptor;

// The reading context of configuration text: where it came from, and so
// which statements it may hold and which options it may change.
enum ConfigurationType {
  ConfigTypeInternal = 0,
  ConfigTypeCommandLine = 1,
  ConfigTypeFile = 2,
  ConfigTypeLogFormatList = 3,
  ConfigTypeSyslogRequiredLogFormat = 4,
  ConfigTypeLogFormat = 5,
  ConfigTypeConfigList = 6,
  ConfigTypeCGI = 7,
  ConfigTypeDefaults = 8,
  ConfigTypeCGIForm = 9,
  ConfigTypeLanguageModule = 10,
  ConfigTypeDatabaseInfo = 11,
  ConfigTypeSchedule = 12,
  ConfigTypeSearchEngines = 13,
  ConfigTypeSpiders = 14,
  ConfigTypeWorms = 15,
  ConfigTypeRewriteRules = 16,
};

// The option category, 1 to 25 (the index into categoryshortnames); 1 to 3
// are the global categories, 25 the obsolete options.
typedef long ConfigCategory;
// A classification number from 0 to 17 given with every option; only 11
// (pie_chart_slice_color) is acted on.
typedef long CommandType;
inline constexpr CommandType kPieChartSliceColorCommandType = 11;

// The word list of one reading and the cursor that walks it.  A handler is
// called with the cursor on the last word already consumed, advances it by
// one before reading each further word (testing for `end` first), and
// returns with it on the last word it consumed.
typedef std::list<sstring> ConfigTokenList;
typedef ConfigTokenList::iterator ConfigTokenPos;

// The key of an item-key parameter: one item number per database field.
typedef std::vector<unsigned long> ConfigItemKey;

// True when s and text have the same length and are equal after lowering.
bool EqualNocase(const sstring &s, const char *text);

// Raises "{ERROR_UNEXPECTED_CONFIG_TOKEN}": `expected` was expected as
// parameter parameterNumber of command in source; found is the token found
// (shown between double quotation marks) or null at the end of the words
// ("{END_OF_CONFIG}").
void GFCError(ThreadStruct &ts, const char *expected, ConfigCommand *command, const char *source,
              long parameterNumber, const char *found);
// Moves position onto the parameter's word; false, with the missing-word
// error raised (expected names what was wanted), when the words end first.
bool TakeParameterWord(ThreadStruct &ts, const char *expected, ConfigCommand *command, const char *source,
                       long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end);

// The same error for the option named optionName.
void RaiseUnexpectedConfigToken(ThreadStruct &ts, const char *expected, const char *optionName,
                                const char *source, long parameterNumber, const char *found);

// The used mark of a parameter: goes from 0 to 1, set by whichever thread
// reads the value.  Relaxed, since it orders nothing, and stored only when
// it changes, so that threads reading a shared profile leave its memory
// unwritten.
class UseMark {
 public:
  UseMark() = default;
  UseMark(const UseMark &) = delete;
  UseMark &operator=(const UseMark &other) { return *this = static_cast<int32_t>(other); }
  UseMark &operator=(int32_t value) {
    if (mark_.load(std::memory_order_relaxed) != value) mark_.store(value, std::memory_order_relaxed);
    return *this;
  }
  operator int32_t() const { return mark_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> mark_{0};
};

class ConfigVar {
 public:
  ConfigVar() = default;
  virtual ~ConfigVar();
  ConfigVar(const ConfigVar &) = delete;
  ConfigVar &operator=(const ConfigVar &) = delete;

  // True only for ConfigString and ConfigPathname.
  virtual bool IsStringType() const;
  // Reads the value from the words after position (see ConfigTokenPos),
  // leaving position on the last word read.  On failure the error is raised
  // and the previous value and flags stay.
  virtual void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source,
                               long parameterNumber, ConfigTokenPos &position, ConfigTokenPos end) = 0;
  // The value as configuration text: a temporary string, or for the text
  // classes their own text (valid while the value stays).  "" on failure.
  virtual const char *ValueAsText_E(ThreadStruct &ts, bool shortForm) = 0;
  // A new parameter of the same class with the same value, limits and flags.
  virtual ConfigVar *Clone(ThreadStruct &ts) = 0;
  virtual sstring SyntaxText(ThreadStruct &ts) = 0;
  // Value equality with a parameter of the same class; marks both used.
  virtual bool Equals(ConfigVar &other) = 0;
  // The form control of the value on an option page (drawn by the
  // administration pages through configHooks.AddAnnotation_E).
  virtual void AddAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, ConfigCommand *command);
  // The value as a number: the boolean, the integer, the mode, the size cut
  // toward zero; the text classes give their text's address, the item-key
  // classes -1.
  virtual long Value() = 0;

  int32_t set = 0;
  UseMark used;

 protected:
  // Marks the value assigned and the profile's copies stale.
  void MarkSet(ThreadStruct &ts);
  // Gives a new copy this parameter's set and used marks; returns it.
  template <class T>
  T *WithMarks(T *copy) const {
    copy->set = set;
    copy->used = used;
    return copy;
  }
  // Marks this parameter and the one it is compared with as read; returns
  // other as this parameter's own class.
  template <class T>
  T &ComparedWith(ConfigVar &other) {
    used = 1;
    other.used = 1;
    return static_cast<T &>(other);
  }
};

class ConfigBool : public ConfigVar {
 public:
  explicit ConfigBool(bool initial) : value(initial ? 1 : 0) {}
  bool GetValue() {
    used = 1;
    return value != 0;
  }
  void SetValue(ThreadStruct &ts, bool v);

  void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source, long parameterNumber,
                       ConfigTokenPos &position, ConfigTokenPos end) override;
  const char *ValueAsText_E(ThreadStruct &ts, bool shortForm) override;
  ConfigVar *Clone(ThreadStruct &ts) override;
  sstring SyntaxText(ThreadStruct &ts) override;
  bool Equals(ConfigVar &other) override;
  long Value() override { return value; }

  int32_t value;
};

class ConfigLong : public ConfigVar {
 public:
  static constexpr long kNoMinimum = -2147483647L - 1;
  static constexpr long kNoMaximum = 2147483647L;

  ConfigLong(long initial, long minimum = kNoMinimum, long maximum = kNoMaximum);
  long GetValue() {
    used = 1;
    return value;
  }
  void SetValue(ThreadStruct &ts, long v);
  void SetMin(long m) { minimum = static_cast<int32_t>(m); }
  void SetMax(long m) { maximum = static_cast<int32_t>(m); }
  long GetMin() const { return minimum; }
  long GetMax() const { return maximum; }
  // The largest value a viewer's request may give (RequestBoundsApply).
  void SetRequestMax(long m) { requestMaximum = static_cast<int32_t>(m); }
  long GetRequestMax() const { return requestMaximum; }

  void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source, long parameterNumber,
                       ConfigTokenPos &position, ConfigTokenPos end) override;
  const char *ValueAsText_E(ThreadStruct &ts, bool shortForm) override;
  ConfigVar *Clone(ThreadStruct &ts) override;
  sstring SyntaxText(ThreadStruct &ts) override;
  bool Equals(ConfigVar &other) override;
  long Value() override { return value; }

  int32_t value;
  int32_t minimum;
  int32_t maximum;
  int32_t requestMaximum = kNoMaximum;
};

class ConfigBytes : public ConfigVar {
 public:
  ConfigBytes(double initial, double minimum, double maximum)
      : value(initial), minimum(minimum), maximum(maximum) {}
  double GetValue() {
    used = 1;
    return value;
  }
  void SetValue(ThreadStruct &ts, double v);
  void SetMin(double m) { minimum = m; }
  void SetMax(double m) { maximum = m; }
  double GetMin() const { return minimum; }
  double GetMax() const { return maximum; }
  // The largest size a viewer's request may give (RequestBoundsApply).
  void SetRequestMax(double m) { requestMaximum = m; }
  double GetRequestMax() const { return requestMaximum; }

  void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source, long parameterNumber,
                       ConfigTokenPos &position, ConfigTokenPos end) override;
  // The exact number of bytes in the largest unit that divides it, so that
  // reading the text back gives the same value.
  const char *ValueAsText_E(ThreadStruct &ts, bool shortForm) override;
  ConfigVar *Clone(ThreadStruct &ts) override;
  sstring SyntaxText(ThreadStruct &ts) override;
  bool Equals(ConfigVar &other) override;
  long Value() override { return static_cast<long>(value); }

  double value;
  double minimum;
  double maximum;
  double requestMaximum = 1.0e300;
};

// A number of bytes as a byte-size option writes it: in the largest unit
// that divides it exactly ("3 Meg", "1536 bytes"; short "3M", "1536b").
sstring ExactSizeText(double value, bool shortForm);

// Free text.  The text is allocated with quarvel_malloc_E ("Setting sstring
// value"), owned, and freed by the destructor.
class ConfigString : public ConfigVar {
 public:
  ConfigString(ThreadStruct &ts, const char *initial);
  ~ConfigString() override;
  const char *GetValue() {
    used = 1;
    return value ? value : "";
  }
  // Stores a copy of text; no escape decoding.
  void SetValue(ThreadStruct &ts, const char *text);

  bool IsStringType() const override { return true; }
  // Takes the next word whole.  The word was decoded once by the tokeniser
  // and is stored as it stands.
  void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source, long parameterNumber,
                       ConfigTokenPos &position, ConfigTokenPos end) override;
  const char *ValueAsText_E(ThreadStruct &ts, bool shortForm) override;
  ConfigVar *Clone(ThreadStruct &ts) override;
  sstring SyntaxText(ThreadStruct &ts) override;
  bool Equals(ConfigVar &other) override;
  long Value() override { return static_cast<long>(reinterpret_cast<intptr_t>(value)); }

  char *value = nullptr;  // null only after a failed allocation

 protected:
  // The expected-word text when the word is missing.
  virtual const char *ExpectedText() const { return "String value"; }
  // Replaces the text by a copy of text; false with the error set when the
  // copy cannot be allocated (the parameter then holds no text).
  bool StoreCopy(ThreadStruct &ts, const char *text);
  void CopyFrom(ConfigString &other);
};

// A file or directory name.
class ConfigPathname : public ConfigString {
 public:
  ConfigPathname(ThreadStruct &ts, const char *initial) : ConfigString(ts, initial) {}
  ConfigVar *Clone(ThreadStruct &ts) override;
  sstring SyntaxText(ThreadStruct &ts) override;

 protected:
  const char *ExpectedText() const override { return "Pathname value"; }
};

// A date and time, kept as its text (with %XX escapes as written).  In web
// text (a request's words, a posted form) a text that, decoded, is not
// "dd/Mon/yyyy hh:mm:ss" or "dd/Mon/yyyy" is refused naming the option and
// the text; what a file holds is read as written.
class ConfigDate : public ConfigString {
 public:
  ConfigDate(ThreadStruct &ts, const char *initial) : ConfigString(ts, initial) {}
  void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source, long parameterNumber,
                       ConfigTokenPos &position, ConfigTokenPos end) override;
  ConfigVar *Clone(ThreadStruct &ts) override;

 protected:
  const char *ExpectedText() const override { return "Date value"; }
};

// A number (or an age or a year) kept as the text it was written in: a
// decimal number of hours, a year, an age in days or a date.  In typed text
// (a request's words, a posted form, the command line) a text its check
// does not pass is refused naming the option and the text; what a file
// holds is read as written, so that a profile holding a bad value still
// opens and can be mended, and the run that uses the value names it.
class ConfigCheckedText : public ConfigString {
 public:
  // Whether the decoded text is a value of the parameter.
  typedef bool (*Check)(const char *text);
  // expected: what a refusal says was wanted ("A number of hours from -24
  // to 24"); commandLine: the command line is typed text too.
  ConfigCheckedText(ThreadStruct &ts, const char *initial, const char *expected, Check check,
                    bool commandLine = true)
      : ConfigString(ts, initial), expected_(expected), check_(check), commandLine_(commandLine) {}
  void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source, long parameterNumber,
                       ConfigTokenPos &position, ConfigTokenPos end) override;
  ConfigVar *Clone(ThreadStruct &ts) override;

 protected:
  const char *ExpectedText() const override { return expected_; }

 private:
  const char *expected_;
  Check check_;
  bool commandLine_;
};

// The checks of the checked texts.  A date offset: a decimal number of
// hours (a sign, digits, a fraction; blanks around it) from -24 to 24, its
// value in hours.
inline constexpr double kLargestDateOffsetHours = 24;
bool ReadDateOffsetHours(const char *text, double &hours);
bool IsDateOffsetText(const char *text);
// The date offset in seconds (hours times 3600, cut toward zero); 0 for a
// text that is not one.
int64_t DateOffsetSeconds(const char *text);
// The year of log dates without one: "thisyear", or a year from 1970 to
// 9999 in four digits.
bool IsDefaultLogDateYearText(const char *text);
// The age beyond which data is expired: empty (none), a whole number of
// days from 0 to 999999, or a date dd/Mon/yyyy with or without hh:mm:ss
// (the day may have one digit).
bool IsExpiryAgeText(const char *text);

// A file mode, written as three or four octal digits.
class ConfigPermissions : public ConfigVar {
 public:
  explicit ConfigPermissions(uint32_t initial) : value(initial) {}
  uint32_t GetValue() {
    used = 1;
    return value;
  }
  void SetValue(ThreadStruct &ts, uint32_t mode);

  void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source, long parameterNumber,
                       ConfigTokenPos &position, ConfigTokenPos end) override;
  const char *ValueAsText_E(ThreadStruct &ts, bool shortForm) override;
  ConfigVar *Clone(ThreadStruct &ts) override;
  sstring SyntaxText(ThreadStruct &ts) override;
  bool Equals(ConfigVar &other) override;
  long Value() override { return static_cast<long>(value); }

  uint32_t value;
};

// An item per database field, given by item texts ("root" for a field's
// root item).  The key is sized for the profile's database fields when the
// parameter is made.  No option of the catalogue uses it.
class ConfigDBId : public ConfigVar {
 public:
  ConfigDBId(ThreadStruct &ts, const ConfigItemKey &initial);
  const ConfigItemKey &GetValue() {
    used = 1;
    return value;
  }
  void SetValue(ThreadStruct &ts, const ConfigItemKey &key);

  void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source, long parameterNumber,
                       ConfigTokenPos &position, ConfigTokenPos end) override;
  const char *ValueAsText_E(ThreadStruct &ts, bool shortForm) override;
  ConfigVar *Clone(ThreadStruct &ts) override;
  sstring SyntaxText(ThreadStruct &ts) override;
  bool Equals(ConfigVar &other) override;
  long Value() override { return -1; }

  ConfigItemKey value;
};

// An item per database field, given by item numbers.
class ConfigDBIdNums : public ConfigDBId {
 public:
  ConfigDBIdNums(ThreadStruct &ts, const ConfigItemKey &initial) : ConfigDBId(ts, initial) {}
  void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, const char *source, long parameterNumber,
                       ConfigTokenPos &position, ConfigTokenPos end) override;
  ConfigVar *Clone(ThreadStruct &ts) override;
};
