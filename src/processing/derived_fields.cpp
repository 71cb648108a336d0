#include "processing/derived_fields.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "control/run.h"
#include "core/date_compare.h"
#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "net/domains.h"
#include "net/hostnames.h"
#include "options/field_roles.h"
#include "processing/derived_field_hooks.h"
#include "processing/derived_memo.h"
#include "processing/geoip.h"
#include "processing/log_entry.h"
#include "processing/parse_log_entry.h"
#include "processing/user_agent.h"

DerivedFieldHooks derivedFieldHooks;

namespace {

const char *const kSpecialNameKeys[kSpecialNameTextCount] = {"NO_SEARCH_ENGINE",
                                                             "NO_SEARCH_PHRASE",
                                                             "NO_FILE_TYPE",
                                                             "NO_SPIDER",
                                                             "NO_IP",
                                                             "UNKNOWN_COUNTRY",
                                                             "NO_WORM",
                                                             "SPIDER",
                                                             "IP_ADDRESS",
                                                             "SCREEN_INFO",
                                                             "SCREEN_DEPTH_DESCRIPTION_1",
                                                             "SCREEN_DEPTH_DESCRIPTION_2",
                                                             "SCREEN_DEPTH_DESCRIPTION_4",
                                                             "SCREEN_DEPTH_DESCRIPTION_8",
                                                             "SCREEN_DEPTH_DESCRIPTION_16",
                                                             "SCREEN_DEPTH_DESCRIPTION_32"};
static_assert(kSpecialNameTextCount <= sizeof(GlobalsStruct::cachedLogMessages) / sizeof(sstring));

constexpr char kScreenInfoPage[] = "/log_analysis_screen_info.gif";
constexpr char kNoScreenValue[] = "(-)";

long Role(ThreadStruct &ts, LogFieldRole role) {
  return LogFieldNum(*ts.globals, role);
}

// "Found <field> field: <value>" on the parsing output.
void TraceFoundField_E(ThreadStruct &ts, long field, const char *value) {
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(GetFieldNameFromLogFieldNum(ts, field)));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(value));
  CHECK_E_VOID(ts);
  char *message = ProcessDocPage_E(ts, "{MSG_FOUND_FIELD}", true);
  CHECK_E_VOID(ts);
  WriteRunMessage(ts, OutputTypeParsing, message ? message : "");
}

// The normalised date/time of the entry, through the field accessor, with
// its length.
std::string_view DateTimeValue_E(ThreadStruct &ts, LogEntry &entry) {
  std::string_view value = entry.GetFieldView_E(ts, Role(ts, kDateTimeLogField));
  CHECK_E(ts, std::string_view());
  return value;
}

// Year, month and day of the entry's date/time; false with the error set
// on failure.
bool EntryDate_E(ThreadStruct &ts, LogEntry &entry, long &year, long &month, long &day) {
  const std::string_view value = DateTimeValue_E(ts, entry);
  CHECK_E(ts, false);
  const char *dateTime = value.data();
  // The date is read from the first 11 characters ("dd/Mmm/yyyy"); lines of
  // one day follow each other, so each thread keeps the last date it read.
  constexpr size_t kDateLength = 11;
  thread_local struct {
    char text[kDateLength];
    bool kept = false;
    long year, month, day;
  } last;
  const bool whole = value.size() >= kDateLength;
  if (whole && last.kept && std::memcmp(dateTime, last.text, kDateLength) == 0) {
    year = last.year;
    month = last.month;
    day = last.day;
    return true;
  }
  long hour, minute, second;
  GetYearMonthDayHourMinSec_E(ts, dateTime, year, month, day, hour, minute, second);
  CHECK_E(ts, false);
  if (whole) {
    std::memcpy(last.text, dateTime, kDateLength);
    last.year = year;
    last.month = month;
    last.day = day;
    last.kept = true;
  }
  return true;
}

// The page's file type: the letters and digits (at most 6, at least one
// letter) between the last "." and the end of the path (before any "?"),
// upper-cased into type; its length, 0 when the path has none.
size_t FileTypeOf(std::string_view page, char (&type)[8]) {
  const size_t query = page.find('?');
  long end = static_cast<long>(query == std::string_view::npos ? page.size() : query) - 1;
  int walked = 0;
  bool letter = false;
  for (long i = end; i > 0; i--) {
    char c = page[static_cast<size_t>(i)];
    if (c == '.') {
      if (!letter) return 0;
      for (int k = 0; k < walked; k++) {
        char t = page[static_cast<size_t>(i + 1 + k)];
        type[k] = (t >= 'a' && t <= 'z') ? static_cast<char>(t - 'a' + 'A') : t;
      }
      type[walked] = '\0';
      return static_cast<size_t>(walked);
    }
    bool isLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!isLetter && !(c >= '0' && c <= '9')) return 0;
    if (++walked > 6) return 0;
    letter = letter || isLetter;
  }
  return 0;
}

// Copies at most size - 1 bytes of [begin, end) into slot.
template <size_t size>
void CopyCut(char (&slot)[size], const char *begin, const char *end) {
  size_t n = static_cast<size_t>(end - begin);
  if (n > size - 1) n = size - 1;
  std::memcpy(slot, begin, n);
  slot[n] = '\0';
}

// Writes first, between and second into slot, cut to its size as
// snprintf would.
template <size_t size>
void JoinCut(char (&slot)[size], const char *first, const char *between, const char *second) {
  size_t at = 0;
  for (const char *part : {first, between, second}) {
    size_t n = std::strlen(part);
    if (n > size - 1 - at) n = size - 1 - at;
    std::memcpy(slot + at, part, n);
    at += n;
  }
  slot[at] = '\0';
}

// The description of a screen depth, or null for one the table lacks.
const char *DepthDescription_E(ThreadStruct &ts, const char *depth) {
  static const struct {
    const char *depth;
    SpecialNameText slot;
  } descriptions[] = {{"32", kScreenDepth32Text}, {"16", kScreenDepth16Text}, {"8", kScreenDepth8Text},
                      {"4", kScreenDepth4Text},   {"2", kScreenDepth2Text},   {"1", kScreenDepth1Text}};
  for (const auto &d : descriptions)
    if (std::strcmp(depth, d.depth) == 0) return SpecialNameText_E(ts, d.slot);
  return nullptr;
}

}  // namespace

void RegisterDerivedFieldHooks() {
  logEntryFieldHooks.ComputeDerivedField_E = ComputeDerivedField_E;
  logEntryFieldHooks.ComputeScreenInfo_E = ComputeScreenInfo_E;
  logEntryFieldHooks.LookUpSpecialNameTexts_E = LookUpSpecialNameTexts_E;
}

// --- Cache epochs

namespace {
std::atomic<unsigned long> derivedFieldCacheEpoch{1};
}  // namespace

unsigned long DerivedFieldCacheEpoch() {
  return derivedFieldCacheEpoch.load(std::memory_order_acquire);
}

void StartDerivedFieldCacheEpoch() {
  derivedFieldCacheEpoch.fetch_add(1, std::memory_order_acq_rel);
}

// --- Memos of the host and referrer fields

namespace {

// A kept description; an unknown one (null) is kept as well.
struct DescriptionAnswer {
  bool known = false;
  std::string description;
};

// The description of a host depends on its text and the built-in table
// alone; an IP number's is the dictionary text of the run, which the memo
// does not keep but marks.
struct DomainAnswer {
  bool ipNumber = false;
  DescriptionAnswer name;  // of a host name that is no IP number
};
using DomainMemo = DerivedMemo<DomainAnswer, 1024, 128>;
thread_local std::unique_ptr<DomainMemo> domainMemo;

// The slot the domain memo found for the host it was asked about last:
// lines of one host follow each other.
thread_local size_t lastHostSlot = 0;

// The description of a referrer depends on its text and on the dictionary
// texts of the state (no referrer, not a URL, IP address).
using ReferrerMemo = DerivedMemo<DescriptionAnswer, 1024, 256>;
thread_local std::unique_ptr<ReferrerMemo> referrerMemo;

// Whether a referrer is a search-result one, and then its engine and the
// normal form of its phrase; they depend on the search-engine list.
struct SearchAnswer {
  bool found = false;
  std::string engine, phrase;
};
using SearchMemo = DerivedMemo<SearchAnswer, 1024, 256>;
thread_local std::unique_ptr<SearchMemo> searchMemo;

// The slot the referrer or the search memo found for the referrer it was
// asked about last (FindFromHint): the second memo asked about one entry's
// referrer finds it there without hashing it again.
thread_local size_t lastReferrerSlot = 0;

// The thread's memo, emptied when it was filled for other data or in
// another epoch.
template <class Memo>
Memo &MemoFor(std::unique_ptr<Memo> &memo, const void *data) {
  if (!memo) memo = std::make_unique<Memo>();
  memo->DependOn(data, 0, DerivedFieldCacheEpoch());
  return *memo;
}

// The memo of answers that depend on a definition list: null while the
// list is not loaded (its first look-up loads it, which starts a new
// epoch).
template <class Memo>
Memo *ListMemo(std::unique_ptr<Memo> &memo, bool &loaded, const void *list) {
  if (!std::atomic_ref<bool>(loaded).load(std::memory_order_acquire)) return nullptr;
  return &MemoFor(memo, list);
}

}  // namespace

// --- Special-name texts

void LookUpSpecialNameTexts_E(ThreadStruct &ts) {
  sstring texts[kSpecialNameTextCount];
  for (int i = 0; i < kSpecialNameTextCount; i++) {
    texts[i] = DictionaryText_E(ts, kSpecialNameKeys[i]);
    CHECK_E_VOID(ts);
  }
  // The last slot is written last: it tells the others are there.  Each
  // text is kept as far as its first NUL, so that its length is that of
  // the text its C form gives.
  for (int i = 0; i < kSpecialNameTextCount; i++) ts.globals->cachedLogMessages[i] = texts[i].c_str();
}

void LoadRecognitionLists_E(ThreadStruct &ts) {
  auto uses = [&](std::initializer_list<LogFieldRole> roles) {
    for (LogFieldRole role : roles)
      if (Role(ts, role) >= 0) return true;
    return false;
  };
  // Each list is read on its first look-up; a look-up that finds nothing
  // reads it here.
  if (uses({kSpiderLogField, kWebBrowserLogField, kOperatingSystemLogField}) &&
      derivedFieldHooks.CheckSpiders_E) {
    derivedFieldHooks.CheckSpiders_E(ts, "");
    CHECK_E_VOID(ts);
  }
  if (uses({kWormLogField}) && derivedFieldHooks.CheckWorms_E) {
    derivedFieldHooks.CheckWorms_E(ts, "");
    CHECK_E_VOID(ts);
  }
  if (uses({kSearchEngineLogField, kSearchPhraseLogField}) && derivedFieldHooks.CheckSearchEngines_E) {
    const char *engine = nullptr, *phrase = nullptr;
    derivedFieldHooks.CheckSearchEngines_E(ts, "?", engine, phrase);
    CHECK_E_VOID(ts);
  }
}

const char *SpecialNameText_E(ThreadStruct &ts, SpecialNameText slot) {
  sstring *texts = ts.globals->cachedLogMessages;
  if (texts[kSpecialNameTextCount - 1].empty()) {
    LookUpSpecialNameTexts_E(ts);
    CHECK_E(ts, "");
  }
  return texts[slot].c_str();
}

std::string_view SpecialNameView_E(ThreadStruct &ts, SpecialNameText slot) {
  const char *text = SpecialNameText_E(ts, slot);
  CHECK_E(ts, "");
  return std::string_view(text, ts.globals->cachedLogMessages[slot].length());
}

// --- Shared steps

const char *DerivedSourceValue_E(ThreadStruct &ts, LogEntry &entry, long source) {
  if (source < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  entry.EnsureFieldArrays_E(ts, source);
  CHECK_E(ts, nullptr);
  if (!entry.fieldComputed[source]) {
    entry.ComputeField_E(ts, source);
    CHECK_E(ts, nullptr);
    if (!entry.fieldComputed[source]) {
      entry.StoreField_E(ts, source, "(empty)");
      CHECK_E(ts, nullptr);
    }
  }
  return entry.fieldValues[source];
}

namespace {

// DerivedSourceValue_E, answered without a call when the source is
// computed already (the usual case: the filters or an earlier field read
// it).
inline const char *SourceValue_E(ThreadStruct &ts, LogEntry &entry, long source) {
  if (source >= 0 && entry.FieldHoldsValue(source)) return entry.fieldValues[source];
  return DerivedSourceValue_E(ts, entry, source);
}

// The same value with the length the entry keeps of it (no scan); the text
// still ends in NUL.  Empty with the error set on failure.
inline std::string_view SourceView_E(ThreadStruct &ts, LogEntry &entry, long source) {
  if (!SourceValue_E(ts, entry, source)) return std::string_view();
  return entry.StoredFieldView(source);
}

}  // namespace

namespace {

// Whether stored fields are traced; asked for every stored field, so with
// parsing traces off (the usual case) the answer comes without a call.
inline bool FoundFieldsTraced(ThreadStruct &ts) {
  const ConfigStruct &config = *ts.config;
  if (!(config.verbosityMask & OutputTypeParsing) && !config.all_output_to_master_config) return false;
  return ProcessingTrace(ts, OutputTypeParsing) != nullptr;
}

// StoreDerivedField_E made in place: the computations below store a field
// or two on most lines, and a call for each cost what the store does.
[[gnu::always_inline]] inline void StoreDerived_E(ThreadStruct &ts, LogEntry &entry, long field,
                                                  std::string_view value) {
  if (field < 0) return;
  entry.StoreField_E(ts, field, value.data(), value.size());
  CHECK_E_VOID(ts);
  if (FoundFieldsTraced(ts)) [[unlikely]] {
    TraceFoundField_E(ts, field, entry.fieldValues[field]);
    CHECK_E_VOID(ts);
  }
}

}  // namespace

void StoreDerivedField_E(ThreadStruct &ts, LogEntry &entry, long field, const char *value) {
  if (field < 0) return;
  entry.StoreField_E(ts, field, value);
  CHECK_E_VOID(ts);
  if (FoundFieldsTraced(ts)) {
    TraceFoundField_E(ts, field, entry.fieldValues[field]);
    CHECK_E_VOID(ts);
  }
}

void StoreDerivedField_E(ThreadStruct &ts, LogEntry &entry, long field, const char *value,
                         unsigned long length) {
  StoreDerived_E(ts, entry, field, std::string_view(value, length));
}

const char *JoinTempString_E(ThreadStruct &ts, std::initializer_list<const char *> parts, char divider) {
  size_t length = 0;
  for (const char *part : parts) length += std::strlen(part) + 1;
  char *text = AllocateTempString_E(ts, static_cast<unsigned long>(length));
  if (!text) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return nullptr;
  }
  char *end = text;
  for (const char *part : parts) {
    if (end != text) *end++ = divider;
    size_t n = std::strlen(part);
    std::memcpy(end, part, n);
    end += n;
  }
  *end = '\0';
  return text;
}

// --- Dispatch

namespace {

// The roles of the derived fields in the order the dispatch tries them: a
// field that held two roles would be the first one's.
constexpr LogFieldRole kDerivedRoles[] = {kHourOfDayLogField,
                                          kDayOfWeekLogField,
                                          kWeekOfYearLogField,
                                          kDayOfYearLogField,
                                          kDomainDescriptionLogField,
                                          kCountryLogField,
                                          kRegionLogField,
                                          kCityLogField,
                                          kLocationLogField,
                                          kReferrerDescriptionLogField,
                                          kSearchPhraseLogField,
                                          kSearchEngineLogField,
                                          kFileTypeLogField,
                                          kScreenDepthLogField,
                                          kScreenDimensionsLogField,
                                          kSpiderLogField,
                                          kWormLogField,
                                          kOperatingSystemLogField,
                                          kWebBrowserLogField,
                                          kSizeRangeLogField};

// The role each field number had when the thread last dispatched it, so
// that a field's computation is found by its number: the answer is taken
// only while the state still gives that role this number, else the roles
// are searched again (another profile, or fields set up anew).  Fields
// beyond the table are searched every time.
constexpr long kRoleTableFields = 256;
thread_local int8_t derivedRoleOfField[kRoleTableFields];  // 0: unknown, else role + 1

// The role of derived field, or -1 when it has none.
inline int DerivedRole(ThreadStruct &ts, long field) {
  if (field < kRoleTableFields) {
    int known = derivedRoleOfField[field] - 1;
    if (known >= 0 && Role(ts, static_cast<LogFieldRole>(known)) == field) return known;
  }
  for (LogFieldRole role : kDerivedRoles) {
    if (Role(ts, role) != field) continue;
    if (field < kRoleTableFields) derivedRoleOfField[field] = static_cast<int8_t>(role + 1);
    return role;
  }
  return -1;
}

static_assert(kLogFieldRoleCount < 127, "a role and one more fit in the table");

}  // namespace

bool ComputeDerivedField_E(ThreadStruct &ts, LogEntry &entry, long field) {
  if (field < 0) return false;
  switch (DerivedRole(ts, field)) {
    case kHourOfDayLogField:
      ComputeHourOfDay_E(ts, entry);
      break;
    case kDayOfWeekLogField:
      ComputeDayOfWeek_E(ts, entry);
      break;
    case kWeekOfYearLogField:
    case kDayOfYearLogField:
      ComputeDayOrWeekOfYear_E(ts, entry, field);
      break;
    case kDomainDescriptionLogField:
      ComputeDomainDescription_E(ts, entry);
      break;
    case kCountryLogField:
    case kRegionLogField:
    case kCityLogField:
    case kLocationLogField:
      ComputeGeoIPFields_E(ts, entry, field);
      break;
    case kReferrerDescriptionLogField:
      ComputeReferrerDescription_E(ts, entry);
      break;
    case kSearchPhraseLogField:
    case kSearchEngineLogField:
      ComputeSearchEngine_E(ts, entry);
      break;
    case kFileTypeLogField:
      ComputeFileType_E(ts, entry);
      break;
    case kScreenDepthLogField:
    case kScreenDimensionsLogField:
      ComputeScreenInfo_E(ts, entry);
      break;
    case kSpiderLogField:
      ComputeSpider_E(ts, entry);
      break;
    case kWormLogField:
      ComputeWorm_E(ts, entry);
      break;
    case kOperatingSystemLogField:
    case kWebBrowserLogField:
      ComputeBrowserAndOS_E(ts, entry);
      break;
    case kSizeRangeLogField:
      ComputeSizeRange_E(ts, entry);
      break;
    default:
      return false;
  }
  if (ts.errorOccurred) RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  return true;
}

// --- Date/time and size

void ComputeHourOfDay_E(ThreadStruct &ts, LogEntry &entry) {
  const std::string_view value = DateTimeValue_E(ts, entry);
  CHECK_E_VOID(ts);
  const char *dateTime = value.data();
  constexpr size_t kLabelSize = 40;
  if (value.size() >= 14 && dateTime[12] >= '0' && dateTime[12] <= '9' && dateTime[13] >= '0' &&
      dateTime[13] <= '9') {
    int hour = (dateTime[12] - '0') * 10 + (dateTime[13] - '0');
    if (hour <= 23) {
      REQUIRE_SEAM(ts, derivedFieldHooks.GetHourString_E, "naming the hours of the day", );
      // Lines of one hour follow each other: each thread keeps the label
      // it joined last, with the hour and the seam that named its two
      // hours (whose texts for an hour are fixed, graphs/hour_labels.h).
      thread_local struct {
        const char *(*namer)(ThreadStruct &, int) = nullptr;
        int hour = -1;
        char label[kLabelSize];
        size_t length = 0;
      } last;
      if (last.namer != derivedFieldHooks.GetHourString_E || last.hour != hour) {
        const char *from = derivedFieldHooks.GetHourString_E(ts, hour);
        CHECK_E_VOID(ts);
        const char *to = derivedFieldHooks.GetHourString_E(ts, hour + 1);
        CHECK_E_VOID(ts);
        JoinCut(last.label, from, " - ", to);
        last.length = std::strlen(last.label);
        last.namer = derivedFieldHooks.GetHourString_E;
        last.hour = hour;
      }
      StoreDerived_E(ts, entry, Role(ts, kHourOfDayLogField), std::string_view(last.label, last.length));
      CHECK_E_VOID(ts);
      return;
    }
  }
  sstring corrupt = DictionaryText_E(ts, "CORRUPT_DATE_TIME");
  CHECK_E_VOID(ts);
  StoreDerivedField_E(ts, entry, Role(ts, kHourOfDayLogField), corrupt.c_str());
  CHECK_E_VOID(ts);
}

void ComputeDayOfWeek_E(ThreadStruct &ts, LogEntry &entry) {
  long year, month, day;
  if (!EntryDate_E(ts, entry, year, month, day)) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  const char *weekday = DayOfWeek_E(ts, day, month, year);
  CHECK_E_VOID(ts);
  StoreDerived_E(ts, entry, Role(ts, kDayOfWeekLogField), weekday);
  CHECK_E_VOID(ts);
}

long DayOfYear(long year, long month, long day) {
  // Days since 1 March of year 0 of the proleptic Gregorian calendar, so
  // that leap days fall at the end of the counting year.
  auto daysFromCivil = [](long long y, long long m, long long d) {
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
  };
  if (month < 1 || month > 12) month = 1;
  if (day < 1) day = 1;
  long long days = daysFromCivil(year, month, 1) + day - 1;
  // The year the day fell into after any carry.
  long long y = year;
  while (days >= daysFromCivil(y + 1, 1, 1)) y++;
  return static_cast<long>(days - daysFromCivil(y, 1, 1));
}

void ComputeDayOrWeekOfYear_E(ThreadStruct &ts, LogEntry &entry, long field) {
  long year, month, day;
  if (!EntryDate_E(ts, entry, year, month, day)) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  long dayOfYear = DayOfYear(year, month, day);
  bool week = field == Role(ts, kWeekOfYearLogField);
  char number[24];
  std::snprintf(number, sizeof number, "%ld", week ? dayOfYear / 7 : dayOfYear);
  StoreDerivedField_E(ts, entry, week ? field : Role(ts, kDayOfYearLogField), number);
  CHECK_E_VOID(ts);
}

unsigned long long SizeValueBytes(const char *value) {
  constexpr unsigned long long kLargest = ~0ULL;
  unsigned long long bytes = 0;
  for (const char *c = value; *c; c++) {
    if (*c < '0' || *c > '9') return 0;
    unsigned digit = static_cast<unsigned>(*c - '0');
    bytes = bytes > (kLargest - digit) / 10 ? kLargest : bytes * 10 + digit;
  }
  return bytes;
}

const char *SizeRangeLabel(unsigned long long bytes) {
  static const struct {
    unsigned long long below;
    const char *label;
  } ranges[] = {{10ULL, "0 - 10 bytes"},   {100ULL, "10 bytes - 100 bytes"}, {1024ULL, "100 bytes - 1k"},
                {10240ULL, "1k - 10k"},    {102400ULL, "10k - 100k"},        {1048576ULL, "100k - 1M"},
                {10485760ULL, "1M - 10M"}, {104857600ULL, "10M - 100M"},     {1073741824ULL, "100M - 1G"}};
  for (const auto &range : ranges)
    if (bytes < range.below) return range.label;
  return "more than 1G";
}

void ComputeSizeRange_E(ThreadStruct &ts, LogEntry &entry) {
  long size = Role(ts, kSizeLogField);
  if (size < 0) return;
  const char *value = SourceValue_E(ts, entry, size);
  CHECK_E_VOID(ts);
  StoreDerivedField_E(ts, entry, Role(ts, kSizeRangeLogField), SizeRangeLabel(SizeValueBytes(value)));
  CHECK_E_VOID(ts);
}

// --- Host and referrer

void ComputeDomainDescription_E(ThreadStruct &ts, LogEntry &entry) {
  const std::string_view text = SourceView_E(ts, entry, Role(ts, kHostLogField));
  CHECK_E_VOID(ts);
  const char *host = text.data();
  DomainMemo &memo = MemoFor(domainMemo, nullptr);
  size_t slot = 0;
  bool ipNumber;
  std::string_view description = "unknown";
  if (const DomainAnswer *kept = memo.FindFromHint(lastHostSlot, text, slot)) {
    ipNumber = kept->ipNumber;
    if (kept->name.known) description = kept->name.description;
  } else {
    ipNumber = IsIPNumber(host);
    const char *found = nullptr;
    if (!ipNumber) {
      found = GetDomainDescription_E(ts, host, true, true);
      CHECK_E_VOID(ts);
      if (found) description = found;
    }
    if (DomainAnswer *answer = memo.Keep(slot, text)) {
      answer->ipNumber = ipNumber;
      answer->name.known = found != nullptr;
      answer->name.description = found ? found : "";
    }
  }
  // Every IP number has the one description of its dictionary text, which
  // the run looked up once.
  if (ipNumber) {
    description = SpecialNameView_E(ts, kIPAddressText);
    CHECK_E_VOID(ts);
  }
  StoreDerived_E(ts, entry, Role(ts, kDomainDescriptionLogField), description);
  CHECK_E_VOID(ts);
}

void ComputeReferrerDescription_E(ThreadStruct &ts, LogEntry &entry) {
  const std::string_view text = SourceView_E(ts, entry, Role(ts, kUrlLogField));
  CHECK_E_VOID(ts);
  const char *referrer = text.data();
  ReferrerMemo &memo = MemoFor(referrerMemo, ts.globals);
  size_t slot = 0;
  std::string_view description = "Unknown";
  if (const DescriptionAnswer *kept = memo.FindFromHint(lastReferrerSlot, text, slot)) {
    if (kept->known) description = kept->description;
  } else {
    const char *found = GetReferrerDescription_E(ts, referrer);
    CHECK_E_VOID(ts);
    if (found) description = found;
    if (DescriptionAnswer *answer = memo.Keep(slot, text)) {
      answer->known = found != nullptr;
      answer->description = found ? found : "";
    }
  }
  StoreDerived_E(ts, entry, Role(ts, kReferrerDescriptionLogField), description);
  CHECK_E_VOID(ts);
}

void ComputeSearchEngine_E(ThreadStruct &ts, LogEntry &entry) {
  const std::string_view text = SourceView_E(ts, entry, Role(ts, kUrlLogField));
  CHECK_E_VOID(ts);
  const char *referrer = text.data();
  REQUIRE_SEAM(ts, derivedFieldHooks.CheckSearchEngines_E && derivedFieldHooks.GetStandardSearchPhrase_E,
               "recognising search engines", );
  GlobalsStruct &globals = *ts.globals;
  SearchMemo *memo = ListMemo(searchMemo, globals.searchEnginesLoaded, globals.searchEngines);
  size_t slot = 0;
  const SearchAnswer *kept = memo ? memo->FindFromHint(lastReferrerSlot, text, slot) : nullptr;
  bool found;
  // The engine and the normal form of the phrase when found.
  std::string_view engine, phrase;
  if (kept) {
    found = kept->found;
    engine = kept->engine;
    phrase = kept->phrase;
  } else {
    const char *foundEngine = nullptr, *rawPhrase = nullptr;
    found = derivedFieldHooks.CheckSearchEngines_E(ts, referrer, foundEngine, rawPhrase);
    CHECK_E_VOID(ts);
    if (found) {
      engine = foundEngine;
      phrase = derivedFieldHooks.GetStandardSearchPhrase_E(ts, rawPhrase);
      CHECK_E_VOID(ts);
    }
    if (memo) {
      if (SearchAnswer *answer = memo->Keep(slot, text)) {
        answer->found = found;
        answer->engine = found ? engine : "";
        answer->phrase = found ? phrase : "";
      }
    }
  }
  long phraseField = Role(ts, kSearchPhraseLogField);
  if (phraseField >= 0) {
    std::string_view value = found ? phrase : SpecialNameView_E(ts, kNoSearchPhraseText);
    CHECK_E_VOID(ts);
    StoreDerived_E(ts, entry, phraseField, value);
    CHECK_E_VOID(ts);
  }
  long engineField = Role(ts, kSearchEngineLogField);
  if (engineField >= 0) {
    std::string_view value = found ? engine : SpecialNameView_E(ts, kNoSearchEngineText);
    CHECK_E_VOID(ts);
    StoreDerived_E(ts, entry, engineField, value);
    CHECK_E_VOID(ts);
  }
}

// --- Page

void ComputeFileType_E(ThreadStruct &ts, LogEntry &entry) {
  const std::string_view page = SourceView_E(ts, entry, Role(ts, kPageLogField));
  CHECK_E_VOID(ts);
  char type[8];
  const size_t typeLength = FileTypeOf(page, type);
  const std::string_view value =
      typeLength > 0 ? std::string_view(type, typeLength) : SpecialNameView_E(ts, kNoFileTypeText);
  CHECK_E_VOID(ts);
  StoreDerived_E(ts, entry, Role(ts, kFileTypeLogField), value);
  CHECK_E_VOID(ts);
}

void ComputeWorm_E(ThreadStruct &ts, LogEntry &entry) {
  long field = Role(ts, kWormLogField);
  if (entry.isWorm) {
    // A recognised worm stays one even when a filter rewrites its page.
    entry.EnsureFieldArrays_E(ts, field);
    CHECK_E_VOID(ts);
    entry.fieldComputed[field] = true;
    return;
  }
  const char *page = SourceValue_E(ts, entry, Role(ts, kPageLogField));
  CHECK_E_VOID(ts);
  REQUIRE_SEAM(ts, derivedFieldHooks.CheckWorms_E, "recognising worms", );
  const char *worm = derivedFieldHooks.CheckWorms_E(ts, page);
  CHECK_E_VOID(ts);
  if (worm) entry.isWorm = true;
  std::string_view value = worm ? std::string_view(worm) : SpecialNameView_E(ts, kNoWormText);
  CHECK_E_VOID(ts);
  StoreDerived_E(ts, entry, field, value);
  CHECK_E_VOID(ts);
}

void CaptureScreenInfoRequest_E(ThreadStruct &ts, LogEntry &entry) {
  long pageField = Role(ts, kPageLogField);
  if (pageField < 0) return;
  const char *page = SourceValue_E(ts, entry, pageField);
  CHECK_E_VOID(ts);
  entry.screenInfoQuery[0] = '\0';
  // A page shorter than the report's path (most are) cannot hold it; the
  // stored length is never below the text's.
  if (entry.StoredFieldView(pageField).size() < sizeof kScreenInfoPage - 1) return;
  const char *found = std::strstr(page, kScreenInfoPage);
  if (!found) return;
  const char *after = found + sizeof kScreenInfoPage - 1;
  const char *query;
  if (*after == '?') {
    query = after + 1;
  } else {
    long queryField = Role(ts, kQueryLogField);
    if (queryField < 0) return;
    query = SourceValue_E(ts, entry, queryField);
    CHECK_E_VOID(ts);
  }
  CopyCut(entry.screenInfoQuery, query, query + std::strlen(query));
  const char *screenInfo = SpecialNameText_E(ts, kScreenInfoText);
  CHECK_E_VOID(ts);
  entry.StoreField_E(ts, pageField, screenInfo);
  CHECK_E_VOID(ts);
}

void ComputeScreenInfo_E(ThreadStruct &ts, LogEntry &entry) {
  const char *query = entry.screenInfoQuery;
  if (query[0] == '\0') {
    // Nearly every entry is no screen report: "(-)" everywhere, which the
    // general road below reaches too ("(-)" has no depth description).
    static constexpr char kNoDimensions[] = "(-) x (-)";
    std::memcpy(entry.screenWidth, kNoScreenValue, sizeof kNoScreenValue);
    std::memcpy(entry.screenHeight, kNoScreenValue, sizeof kNoScreenValue);
    std::memcpy(entry.screenDepth, kNoScreenValue, sizeof kNoScreenValue);
    StoreDerived_E(ts, entry, Role(ts, kScreenDimensionsLogField),
                   std::string_view(kNoDimensions, sizeof kNoDimensions - 1));
    CHECK_E_VOID(ts);
    StoreDerived_E(ts, entry, Role(ts, kScreenDepthLogField),
                   std::string_view(kNoScreenValue, sizeof kNoScreenValue - 1));
    CHECK_E_VOID(ts);
    return;
  }
  entry.screenWidth[0] = entry.screenHeight[0] = entry.screenDepth[0] = '\0';
  const char *width = std::strstr(query, "width=");
  const char *height = width && std::strlen(width) >= 7 ? std::strstr(width + 7, "height=") : nullptr;
  const char *depth = height && std::strlen(height) >= 8 ? std::strstr(height + 8, "depth=") : nullptr;
  if (depth) {
    // Each part ends one character (the separator) before the next name.
    CopyCut(entry.screenWidth, width + 6, height - 1);
    CopyCut(entry.screenHeight, height + 7, depth - 1);
    CopyCut(entry.screenDepth, depth + 6, depth + 6 + std::strlen(depth + 6));
  }
  if (!entry.screenWidth[0]) {
    std::strcpy(entry.screenWidth, kNoScreenValue);
    std::strcpy(entry.screenHeight, kNoScreenValue);
    std::strcpy(entry.screenDepth, kNoScreenValue);
  }
  char dimensions[sizeof entry.screenWidth + sizeof entry.screenHeight + 3];
  JoinCut(dimensions, entry.screenWidth, " x ", entry.screenHeight);
  StoreDerivedField_E(ts, entry, Role(ts, kScreenDimensionsLogField), dimensions);
  CHECK_E_VOID(ts);

  // A depth without a text of its own (24 among them) or an empty one
  // shows "(-)"; another number shows as itself.
  const char *description = DepthDescription_E(ts, entry.screenDepth);
  CHECK_E_VOID(ts);
  if (!description) {
    bool undescribed = entry.screenDepth[0] == '\0' || std::strcmp(entry.screenDepth, "24") == 0;
    description = undescribed ? kNoScreenValue : entry.screenDepth;
  }
  StoreDerivedField_E(ts, entry, Role(ts, kScreenDepthLogField), description);
  CHECK_E_VOID(ts);
}
