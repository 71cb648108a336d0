// Field roles: the log fields and database fields that have a special
// meaning (page, date/time, host, visitor id ...), recorded by number in the
// GlobalsStruct so that hot code never searches fields by name.
//
// The numbers live in GlobalsStruct::cachedLogFieldNums and
// cachedDBFieldNums; the slot constants below name them (the first four
// database slots agree with core/format.h).  -1 means the profile has no
// such field.  SetupDerivedLogFields_E and SetupDatabaseFields_E
// (options/derived_log_fields.h) fill them.
#pragma once

#include "core/format.h"
#include "core/globals.h"

enum LogFieldRole : int {
  kPageLogField = 0,
  kUrlLogField,
  kDateTimeLogField,
  kDateLogField,
  kTimeLogField,
  kHostLogField,
  kResponseLogField,
  kAgentLogField,
  kSizeLogField,
  kVisitorIdLogField,
  kQueryLogField,
  kSearchPhraseLogField,
  kSearchEngineLogField,
  kReferrerDescriptionLogField,
  kDomainDescriptionLogField,
  kCountryLogField,
  kRegionLogField,
  kCityLogField,
  kLocationLogField,
  kWebBrowserLogField,
  kOperatingSystemLogField,
  kSpiderLogField,
  kSizeRangeLogField,
  kFileTypeLogField,
  kScreenDimensionsLogField,
  kScreenDepthLogField,
  kWormLogField,
  kLogFilenameLogField,
  kHourOfDayLogField,
  kDayOfWeekLogField,
  kWeekOfYearLogField,
  kDayOfYearLogField,
  kLogFieldRoleCount
};

enum DBFieldRole : int {
  kPageDBField = 0,
  kUrlDBField,
  kDateTimeDBField,
  kHostDBField,
  kResponseDBField,
  kAgentDBField,
  kVisitorIdDBField,
  kSearchPhraseDBField,
  kReferrerDescriptionDBField,
  kDomainDescriptionDBField,
  kWebBrowserDBField,
  kOperatingSystemDBField,
  kSizeRangeDBField,
  kHourOfDayDBField,
  kDayOfWeekDBField,
  kWeekOfYearDBField,
  kDayOfYearDBField,
  kDBFieldRoleCount
};

// Slot of cachedLogFieldNums that holds the assembled-date/time flag (1 when
// log processing builds each entry's date/time from date and time fields,
// the global date or the default year).  GlobalsStruct has no member of its
// own for it; ResetLogFieldNums clears it with the numbers.

static_assert(kLogFieldRoleCount <= kCachedLogFieldNumCount);
static_assert(kDBFieldRoleCount == kCachedDBFieldNumCount);
static_assert(kPageDBField == kPageDBFieldSlot && kDateTimeDBField == kDateTimeDBFieldSlot &&
              kHostDBField == kHostDBFieldSlot);

inline long &LogFieldNum(GlobalsStruct &globals, LogFieldRole role) {
  return globals.cachedLogFieldNums[role];
}
inline long &DBFieldNum(GlobalsStruct &globals, DBFieldRole role) {
  return globals.cachedDBFieldNums[role];
}
inline bool AssembledDateTime(const GlobalsStruct &globals) {
  return globals.assembledDateTime;
}
inline void SetAssembledDateTime(GlobalsStruct &globals, bool assembled) {
  globals.assembledDateTime = assembled;
}
// Set when the database has a date/time, a page and a visitor-id field.
inline bool SessionFieldsPresent(const GlobalsStruct &globals) {
  return globals.sessionFieldsAvailable;
}
