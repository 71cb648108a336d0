/*
 * Builds the limits of a page from one line of text. ParseFilters_E wraps a page descriptor in a
 * target where needed and hands the text to a FilterParser, whose Parse_E first resets the fields
 * unless the text is incremental, then cuts the text at its commas and passes the pieces in order
 * to Entry_E. Entry_E picks a rule by keyword and writes the limits to the target; the running
 * position and the incremental flag link one entry to the next. Failures go through the thread's
 * error flag, so a step that can fail is followed by a check that leaves at once.
 */
#include "options/parse_filters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "core/date_compare.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "options/field_roles.h"
#include "options/options_hooks.h"

namespace {

// Gives one piece more than there are commas: "a,,b" yields "a", "" and "b", and an empty text
// yields one empty piece. There is no quoting, so a comma inside a value ends the entry too.
std::vector<sstring> SplitAtCommas(const sstring &text) {
  std::vector<sstring> pieces;
  unsigned long start = 0;
  for (;;) {
    long comma = text.find(',', start);
    if (comma < 0) break;
    pieces.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// A plain-English failure; the entry text is made inert, since it may come
// from a request and the message is expanded through the dictionary.
void RaisePlain(ThreadStruct &ts, const char *message, const sstring &detail, const char *file,
                unsigned long line) {
  ts.errorStream << message << InertText(detail);
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, file, line);
}
// A macro, so that __FILE__ and __LINE__ name the place that failed and not the helper.
#define RAISE_PLAIN(ts, message, detail) RaisePlain((ts), (message), (detail), __FILE__, __LINE__)

// Converts in the time zone of the process, so the days, minutes and months below begin and end by
// local time.
tm LocalTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  tm broken{};
  localtime_r(&t, &broken);
  return broken;
}

// "05/Feb/2004 __:__:__"
sstring DayText(int64_t seconds) {
  tm t = LocalTime(seconds);
  char text[32];
  // tm_mon counts from 0 while monthnames is read from 1, hence the + 1: February is tm_mon 1 and
  // entry 2. The result is looked up as an item name, so padding and underscores matter.
  snprintf(text, sizeof text, "%02d/%s/%04d __:__:__", t.tm_mday, monthnames[t.tm_mon + 1], t.tm_year + 1900);
  return text;
}

// "05/Feb/2004 13:45:__"
sstring MinuteText(int64_t seconds) {
  tm t = LocalTime(seconds);
  char text[32];
  snprintf(text, sizeof text, "%02d/%s/%04d %02d:%02d:__", t.tm_mday, monthnames[t.tm_mon + 1],
           t.tm_year + 1900, t.tm_hour, t.tm_min);
  return text;
}

// "__/Feb/2004 __:__:__" of the calendar month before the present one.
sstring LastMonthText(int64_t seconds) {
  tm t = LocalTime(seconds);
  int month = t.tm_mon;  // 0 = January; the previous month counted from 1
  int year = t.tm_year + 1900;
  // In January 2004 tm_mon is 0, which becomes month 12 of 2003 and gives "__/Dec/2003 __:__:__".
  // In March tm_mon is 2, already the number of February.
  if (month == 0) {
    month = 12;
    year--;
  }
  char text[32];
  snprintf(text, sizeof text, "__/%s/%04d __:__:__", monthnames[month], year);
  return text;
}

// Keeps references to the thread and the target, so both must outlive it. ParseFilters_E makes a
// new one for each text.
class FilterParser {
 public:
  FilterParser(ThreadStruct &ts, PageFilterTarget &target)
      : ts(ts),
        target(target),
        dateTimeField(DBFieldNum(*ts.globals, kDateTimeDBField)),
        visitorIdField(DBFieldNum(*ts.globals, kVisitorIdDBField)) {}

  void Parse_E(sstring text);

 private:
  void Entry_E(const sstring &entry, long &position);
  // Field name and value of "keyword:name:value"; false with the error set
  // when the second ":" is missing or the name names no field.
  bool NamedEntry_E(const sstring &entry, const char *formatMessage, long &field, sstring &value);
  bool RequireDateTimeField_E(const sstring &entry);
  // Limits the date/time field to the items of `count` intervals back from
  // now, each `step` seconds apart, that exist in the database.
  void RecentIntervals_E(const sstring &entry, unsigned long keywordLength, int64_t step,
                         sstring (*intervalText)(int64_t), const char *invalidKey, const char *noMatchesKey);
  void LimitToExistingItem_E(const sstring &item, const char *noMatchesKey);

  ThreadStruct &ts;
  PageFilterTarget &target;
  long dateTimeField;
  long visitorIdField;
  // Set by Parse_E before the first entry is read, because Entry_E depends on it.
  bool incremental = false;
};

void FilterParser::Parse_E(sstring text) {
  text.ReplaceAll_E(ts, "((default))", "{default}");
  CHECK_E_VOID(ts);

  // Looked for in the whole text before it is split, since the reset below must be decided before
  // any entry runs, wherever the word stands.
  incremental = text.contains("incremental,") || text.contains(",incremental");
  long fields = target.NumDatabaseFields();
  if (!incremental) {
    // Puts each field back to its true root, so that no earlier limit survives on a field the text
    // leaves out.
    for (long field = 0; field < fields; field++) {
      unsigned long root = target.TrueRoot_E(ts, field);
      CHECK_E_VOID(ts);
      target.LimitToItem_E(ts, field, root);
      CHECK_E_VOID(ts);
    }
  }

  if (text == "nofilters,incremental") return;
  // These words match only as the whole text, which is then not incremental; the true roots set
  // above are replaced by the apparent ones.
  if (text == "allroots" || text == "nofilters") {
    for (long field = 0; field < fields; field++) {
      unsigned long root = target.ApparentRoot_E(ts, field);
      CHECK_E_VOID(ts);
      target.LimitToItem_E(ts, field, root);
      CHECK_E_VOID(ts);
    }
    return;
  }

  std::vector<sstring> entries = SplitAtCommas(text);
  long position = 0;
  for (unsigned long i = 0; i < entries.size(); i++) {
    // A trailing comma adds no entry: "a,b," splits into three pieces and the last is dropped. The
    // same test makes an empty text end here with only the reset done. An empty piece in the
    // middle is still passed on.
    if (i + 1 == entries.size() && entries[i].empty()) break;
    Entry_E(entries[i], position);
    CHECK_E_VOID(ts);
    // Moves on after an entry that limited nothing, too. After an entry that named field 4 the
    // next positional entry applies to field 5.
    position++;
  }
}

bool FilterParser::NamedEntry_E(const sstring &entry, const char *formatMessage, long &field,
                                sstring &value) {
  // In "matches:page:a:b" the colons used are at 7 and 12, so the name is "page" and the value
  // "a:b"; later colons stay in the value, which may also be empty.
  long first = entry.find(':');
  long second = first < 0 ? -1 : entry.find(':', first + 1);
  if (second < 0) {
    RAISE_PLAIN(ts, formatMessage, entry);
    return false;
  }
  sstring name = entry.substr(first + 1, second - first - 1);
  field = target.DBFieldNumFromName(ts, name);
  CHECK_E(ts, false);
  if (field < 0) {
    RAISE_PLAIN(ts, "Unknown database field name in page descriptor: ", name);
    return false;
  }
  value = entry.substr(second + 1);
  return true;
}

// A date entry on a database without a date/time field has nothing to
// limit; it is refused rather than silently ignored.
bool FilterParser::RequireDateTimeField_E(const sstring &entry) {
  if (dateTimeField >= 0 && dateTimeField < target.NumDatabaseFields()) return true;
  RAISE_PLAIN(ts, "Date filter on a database without a date/time field: ", entry);
  return false;
}

void FilterParser::LimitToExistingItem_E(const sstring &item, const char *noMatchesKey) {
  // Existence is tested before the number is asked for, so a missing item ends in the caller's
  // message. PARAM1 is "1" because that message is shared with the counted entries and this is a
  // single interval.
  bool exists = target.ItemExists_E(ts, dateTimeField, item);
  CHECK_E_VOID(ts);
  if (!exists) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", "1");
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, noMatchesKey);
    return;
  }
  unsigned long number = target.GetNumFromItem_E(ts, dateTimeField, item);
  CHECK_E_VOID(ts);
  target.LimitToItem_E(ts, dateTimeField, number);
  CHECK_E_VOID(ts);
}

void FilterParser::RecentIntervals_E(const sstring &entry, unsigned long keywordLength, int64_t step,
                                     sstring (*intervalText)(int64_t), const char *invalidKey,
                                     const char *noMatchesKey) {
  // The number is read whole, in digits alone ("3x" and "+3" are refused),
  // and reaches back no further than 1970, before which no date is kept.
  int64_t now = current_time.load();
  // keywordLength must equal the length of the keyword with its colon, or the digits are read from
  // the wrong place.
  const char *digits = entry.c_str() + keywordLength;
  const size_t length = std::strlen(digits);
  long count = 0;
  // Eighteen digits stay below the limit of a 64-bit long, so strtol cannot overflow there.
  bool whole = length > 0 && length <= 18 && std::strspn(digits, "0123456789") == length;
  if (whole) count = std::strtol(digits, nullptr, 10);
  // The upper bound keeps now - back * step from going below 0: with now = 172805 and a step of
  // 86400 the count may be 3, and the furthest step back lands on second 5.
  if (!whole || count < 1 || count > now / step + 1) {
    RAISE_ERROR_PARAMS(ts, invalidKey, entry);
    return;
  }
  if (!RequireDateTimeField_E(entry)) return;

  sstring limit;
  // back = 0 is the present interval, so "recentdays:3" covers today and the two days before.
  for (long back = 0; back < count; back++) {
    sstring item = intervalText(now - back * step);
    bool exists = target.ItemExists_E(ts, dateTimeField, item);
    CHECK_E_VOID(ts);
    // Intervals without an item are passed over; it is an error only when none is found. Items 12
    // and 11 give the limit "*12;*11".
    if (!exists) continue;
    unsigned long number = target.GetNumFromItem_E(ts, dateTimeField, item);
    CHECK_E_VOID(ts);
    char numberText[32];
    snprintf(numberText, sizeof numberText, "*%lu", number);
    if (!limit.empty()) limit += ";";
    limit += numberText;
  }
  if (limit.empty()) {
    char countText[32];
    snprintf(countText, sizeof countText, "%ld", count);
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", countText);
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, noMatchesKey);
    return;
  }
  target.LimitByText_E(ts, dateTimeField, limit);
  CHECK_E_VOID(ts);
}

// Whether the entry says which field it limits (by name, or the date/time
// field by its keyword) rather than taking the field at the position.
bool NamesItsField(const sstring &entry) {
  // "root" and "nofilter" are left out because they act on the running position.
  for (const char *keyword : {"singlefilter:", "singlelimit:", "multifilter:", "matches:", "regexp:",
                              "daterange:", "recentdays:", "recentminutes:"})
    if (entry.startsWith(keyword)) return true;
  return entry == "yesterday" || entry == "lastmonth";
}

// Changes position only for entries that name their field; the date entries leave it alone, and
// the caller then adds one in either case.
void FilterParser::Entry_E(const sstring &entry, long &position) {
  if (entry == "incremental") return;
  // In an incremental text "*1" holds a place: the field keeps its present limit and the position
  // still moves on.
  if (incremental && entry == "*1") return;
  // Past the last field only an entry that names its field still limits
  // one: a filter of two named fields, the first the last field, keeps both.
  if (position >= target.NumDatabaseFields() && !NamesItsField(entry)) return;

  long field;
  sstring value;
  if (entry.startsWith("singlefilter:") || entry.startsWith("singlelimit:") ||
      entry.startsWith("multifilter:")) {
    if (!NamedEntry_E(entry, "Incorrect formatting in page descriptor: ", field, value)) return;
    position = field;
    // "multifilter:" with no item is the empty list it was written from,
    // never the whole field.
    if (value.empty() && entry.startsWith("multifilter:"))
      target.LimitToNothing_E(ts, field);
    else
      target.LimitByText_E(ts, field, value);
    CHECK_E_VOID(ts);
  } else if (entry.startsWith("daterange:")) {
    if (!RequireDateTimeField_E(entry)) return;
    // The whole entry is passed on, keyword included, whereas "matches:page:x" below is rebuilt as
    // "matches:x" without the field name.
    target.LimitByText_E(ts, dateTimeField, entry);
    CHECK_E_VOID(ts);
  } else if (entry.startsWith("matches:")) {
    if (!NamedEntry_E(entry, "Incorrect formatting in filter: ", field, value)) return;
    position = field;
    target.LimitByText_E(ts, field, sstring("matches:") + value);
    CHECK_E_VOID(ts);
  } else if (entry.startsWith("regexp:")) {
    if (!NamedEntry_E(entry, "Incorrect formatting in regexp filter: ", field, value)) return;
    position = field;
    target.LimitByText_E(ts, field, sstring("regexp:") + value);
    CHECK_E_VOID(ts);
  } else if (entry.startsWith("recentdays:")) {
    RecentIntervals_E(entry, 11, 86400, DayText, "{ERROR_RECENTDAYS_INVALID}",
                      "{ERROR_RECENTDAYS_NO_MATCHES}");
    CHECK_E_VOID(ts);
  } else if (entry.startsWith("recentminutes:")) {
    RecentIntervals_E(entry, 14, 60, MinuteText, "{ERROR_RECENTMINUTES_INVALID}",
                      "{ERROR_RECENTMINUTES_NO_MATCHES}");
    CHECK_E_VOID(ts);
  } else if (entry == "yesterday") {
    if (!RequireDateTimeField_E(entry)) return;
    LimitToExistingItem_E(DayText(current_time.load() - 86400), "{ERROR_RECENTDAYS_NO_MATCHES}");
    CHECK_E_VOID(ts);
  } else if (entry == "lastmonth") {
    if (!RequireDateTimeField_E(entry)) return;
    LimitToExistingItem_E(LastMonthText(current_time.load()), "{ERROR_LASTMONTH_MATCHES}");
    CHECK_E_VOID(ts);
  } else if (entry == "root" || entry == "nofilter") {
    unsigned long root = target.TrueRoot_E(ts, position);
    CHECK_E_VOID(ts);
    target.LimitToItem_E(ts, position, root);
    CHECK_E_VOID(ts);
  } else {
    // By position this field takes nothing but "*1" or the root words handled above. The entry is
    // made inert before it becomes a message parameter.
    if (position == visitorIdField && entry != "*1") {
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(entry));
      CHECK_E_VOID(ts);
      RAISE_ERROR(ts, "{ERROR_VISITOR_ID_FILTER}");
      return;
    }
    target.LimitByText_E(ts, position, entry);
    CHECK_E_VOID(ts);
  }
}

}  // namespace

void ParseFilters_E(ThreadStruct &ts, PageFilterTarget &target, sstring text) {
  FilterParser parser(ts, target);
  parser.Parse_E(text);
  CHECK_E_VOID(ts);
}

void ParseFilters_E(ThreadStruct &ts, PageDescriptor &page, sstring text) {
  REQUIRE_OPTIONS_HOOK_VOID(ts, NewPageFilterTarget, "statistics pages");
  // The target is owned here and freed on each way out; the error check must come before it is
  // dereferenced.
  std::unique_ptr<PageFilterTarget> target(optionsHooks.NewPageFilterTarget(ts, page));
  CHECK_E_VOID(ts);
  ParseFilters_E(ts, *target, text);
  CHECK_E_VOID(ts);
}
