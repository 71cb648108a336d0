/*
 * Completes the list of log fields with fields computed from others and records in the globals
 * which field number holds each role. One pass over the list lets a field's type decide its role
 * and the fields derived from it; page and date/time are settled after the pass because they may
 * need a fallback. The database half then compares those recorded log-field numbers with the log
 * field behind each database field, so it depends on the log half having run first. An error ends
 * either set-up early and leaves the roles recorded so far.
 */
#include "options/derived_log_fields.h"

#include <memory>

#include "config/config_command.h"
#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "options/field_roles.h"
#include "options/options_hooks.h"

namespace {

// Makes the builder leave a field's source untouched. It has to differ from -1, because -1 is
// itself a source value and means that the field has none.
constexpr long kKeepSource = -100;
// Goes where a field number would otherwise stand as the source. Being different from -1, it still
// counts as a source.
constexpr long kLogFilenameSource = -2;

const DerivedFieldSettings flat{"flat"};
const DerivedFieldSettings flatCaseSensitive{"flat", 0, 0, "", false, false, true};
const DerivedFieldSettings integerCaseSensitive{"integer", 0, 0, "", false, false, true};
const DerivedFieldSettings location{"hierarchical", 0, 0, "/", true, false, false};
const DerivedFieldSettings webBrowser{"hierarchical", 0, 0, "/.", true, false, false};
const DerivedFieldSettings visitorId{"visitorid"};
const DerivedFieldSettings dateTime{"date/time"};
const DerivedFieldSettings size{"size", 99999};

// Holds references only, so the thread struct and the field list must outlive it.
class DerivedFieldBuilder {
 public:
  DerivedFieldBuilder(ThreadStruct &ts, LogFieldList &fields) : ts(ts), fields(fields) {}

  // The display name of a role ("FIELD_NAME_" + role in the dictionary).
  sstring RoleName_E(const char *role) { return DictionaryText_E(ts, sstring("FIELD_NAME_") + role); }

  // Finds or creates the field of the role's display name, gives it the
  // settings and (unless kKeepSource) the source; its number, -1 on error.
  long Derive_E(const char *role, const DerivedFieldSettings &settings, long source) {
    sstring name = RoleName_E(role);
    CHECK_E(ts, -1);
    return DeriveNamed_E(name, settings, source);
  }

  // Looks the field up by name, so an existing field of that name is reused and its settings are
  // overwritten; running the set-up again does not add a second copy. The source is set only after
  // the settings were accepted. A failure gives -1, the same value that marks a role without a
  // field.
  long DeriveNamed_E(const sstring &name, const DerivedFieldSettings &settings, long source) {
    long field = fields.FindOrCreate_E(ts, name);
    CHECK_E(ts, -1);
    fields.Set_E(ts, field, name, settings);
    CHECK_E(ts, -1);
    if (source != kKeepSource) fields.SetSource(field, source);
    return field;
  }

 private:
  ThreadStruct &ts;
  LogFieldList &fields;
};

}  // namespace

void SetupDerivedLogFields_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  // The later tests for a missing page or date/time field look for a negative number, so roles
  // from an earlier run must be gone before the pass starts.
  globals.ResetLogFieldNums();
  SetAssembledDateTime(globals, false);

  REQUIRE_OPTIONS_HOOK_VOID(ts, NewLogFieldList, "reading log formats");
  std::unique_ptr<LogFieldList> fields(optionsHooks.NewLogFieldList(ts));
  CHECK_E_VOID(ts);
  DerivedFieldBuilder builder(ts, *fields);
  // The explicit reference return type matters: with a plain deduced type the lambda would return
  // a copy, and the assignments below could not reach the globals.
  auto role = [&](LogFieldRole r) -> long & { return LogFieldNum(globals, r); };

  // Made before the loop so that the loop meets it by its type and records its role there.
  builder.Derive_E("visitor id", visitorId, kKeepSource);
  CHECK_E_VOID(ts);

  bool countBandwidth = GetBoolConfigVar_E(ts, "count_bandwidth", 0);
  CHECK_E_VOID(ts);
  // A size field is added only when bandwidth is counted and the list has none of that type. It
  // must exist before the loop, which records its role and derives the size range from it.
  if (countBandwidth && fields->FindByType(ts, "size") < 0) {
    builder.DeriveNamed_E("size", size, kKeepSource);
    CHECK_E_VOID(ts);
  }

  sstring referrerName = builder.RoleName_E("referrer");
  CHECK_E_VOID(ts);
  long lastNonReferrerUrl = -1;

  // Fields appended inside the loop are visited too; when a type occurs in
  // several fields the last one wins and its derived fields take it as
  // their source.
  for (long i = 0; i < fields->Count(); i++) {
    // The loop ends although it appends to its own list: the derived types, flat and hierarchical,
    // match no branch and so add nothing more. With 5 fields and the host at 2, its five derived
    // fields, if new, become 5 to 9 and are passed over.
    sstring type = fields->Type_E(ts, i);
    CHECK_E_VOID(ts);
    if (type == "page") {
      role(kPageLogField) = i;
    } else if (type == "url") {
      role(kUrlLogField) = i;
      // A referrer is also of type url but names the page the visitor came from, so it must not
      // become the page.
      if (fields->Name(i) != referrerName) lastNonReferrerUrl = i;
      role(kSearchPhraseLogField) = builder.Derive_E("search phrase", flat, i);
      CHECK_E_VOID(ts);
      role(kSearchEngineLogField) = builder.Derive_E("search engine", flat, i);
      CHECK_E_VOID(ts);
      role(kReferrerDescriptionLogField) = builder.Derive_E("referrer description", flat, i);
      CHECK_E_VOID(ts);
    } else if (type == "date/time") {
      role(kDateTimeLogField) = i;
    } else if (type == "date") {
      role(kDateLogField) = i;
    } else if (type == "time") {
      role(kTimeLogField) = i;
    } else if (type == "visitorid") {
      role(kVisitorIdLogField) = i;
    } else if (type == "response") {
      role(kResponseLogField) = i;
    } else if (type == "host") {
      role(kHostLogField) = i;
      role(kDomainDescriptionLogField) = builder.Derive_E("domain description", flat, i);
      CHECK_E_VOID(ts);
      role(kCountryLogField) = builder.Derive_E("country", flat, i);
      CHECK_E_VOID(ts);
      role(kRegionLogField) = builder.Derive_E("region", flat, i);
      CHECK_E_VOID(ts);
      role(kCityLogField) = builder.Derive_E("city", flat, i);
      CHECK_E_VOID(ts);
      role(kLocationLogField) = builder.Derive_E("location", location, i);
      CHECK_E_VOID(ts);
    } else if (type == "agent") {
      role(kAgentLogField) = i;
      role(kWebBrowserLogField) = builder.Derive_E("web browser", webBrowser, i);
      CHECK_E_VOID(ts);
      role(kOperatingSystemLogField) = builder.Derive_E("operating system", flat, i);
      CHECK_E_VOID(ts);
      role(kSpiderLogField) = builder.Derive_E("spider", flat, i);
      CHECK_E_VOID(ts);
    } else if (type == "size") {
      role(kSizeLogField) = i;
      role(kSizeRangeLogField) = builder.Derive_E("size range", flat, i);
      CHECK_E_VOID(ts);
    }
    // Tested by name and outside the chain above, so a field can hold this role besides the one
    // its type gives it.
    if (fields->Name(i) == "cs-uri-query") role(kQueryLogField) = i;
  }

  // With a url field at 3 and the referrer at 6, the page becomes 3. If the referrer is the only
  // url field, the page stays -1 and the four page-derived fields are not made.
  if (role(kPageLogField) < 0) role(kPageLogField) = lastNonReferrerUrl;
  long page = role(kPageLogField);
  if (page >= 0) {
    role(kFileTypeLogField) = builder.Derive_E("file type", flat, page);
    CHECK_E_VOID(ts);
    role(kScreenDimensionsLogField) = builder.Derive_E("screen dimensions", flat, page);
    CHECK_E_VOID(ts);
    role(kScreenDepthLogField) = builder.Derive_E("screen depth", flat, page);
    CHECK_E_VOID(ts);
    role(kWormLogField) = builder.Derive_E("worm", flat, page);
    CHECK_E_VOID(ts);
  }

  long dateTimeField = role(kDateTimeLogField);
  // Has to be worked out before the code below creates a date/time field or gives it a source. A
  // field that already has a source, say date field 4, counts as assembled just like a missing
  // one.
  bool assembled = dateTimeField < 0 || fields->Source(dateTimeField) != -1;
  SetAssembledDateTime(globals, assembled);

  if (fields->Count() > 0) {
    role(kLogFilenameLogField) = builder.Derive_E("log filename", flat, kLogFilenameSource);
    CHECK_E_VOID(ts);
  }

  bool madeDateTime = false;
  // The loop is over, so a field created here gets its role by hand. The name may also belong to
  // an existing field of another type, which is then turned into a date/time field.
  if (dateTimeField < 0) {
    sstring name = builder.RoleName_E("date/time");
    CHECK_E_VOID(ts);
    dateTimeField = fields->FindOrCreate_E(ts, name);
    CHECK_E_VOID(ts);
    role(kDateTimeLogField) = dateTimeField;
    sstring type = fields->Type_E(ts, dateTimeField);
    CHECK_E_VOID(ts);
    if (type != "date/time") {
      fields->Set_E(ts, dateTimeField, name, dateTime);
      CHECK_E_VOID(ts);
      madeDateTime = true;
    }
  }

  // The sources of an assembled date/time field.  A date/time field read
  // from the line keeps having no source: giving it one would mark it
  // derived, and a derived field is not written back to the profile.
  if (assembled) {
    long date = role(kDateLogField), time = role(kTimeLogField);
    if (date >= 0 && time >= 0) {
      // With date at 2 and time at 3, the field gets 2 as its source and 3 as its second source;
      // when only one of them exists, it becomes the single source.
      fields->SetSource(dateTimeField, date);
      fields->SetSecondSource(dateTimeField, time);
    } else if (date >= 0) {
      fields->SetSource(dateTimeField, date);
    } else if (time >= 0) {
      fields->SetSource(dateTimeField, time);
    } else if (madeDateTime) {
      // There is no column to name, so the field becomes its own source; any value but -1 marks it
      // as derived.
      fields->SetSource(dateTimeField, dateTimeField);
    }
  }

  // These come last because only now is dateTimeField certain to name a field, whether found in
  // the loop or created above.
  role(kHourOfDayLogField) = builder.Derive_E("hour of day", flatCaseSensitive, dateTimeField);
  CHECK_E_VOID(ts);
  role(kDayOfWeekLogField) = builder.Derive_E("day of week", flatCaseSensitive, dateTimeField);
  CHECK_E_VOID(ts);
  role(kWeekOfYearLogField) = builder.Derive_E("week of year", integerCaseSensitive, dateTimeField);
  CHECK_E_VOID(ts);
  role(kDayOfYearLogField) = builder.Derive_E("day of year", integerCaseSensitive, dateTimeField);
  CHECK_E_VOID(ts);
}

void SetupDatabaseFields_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  globals.ResetDBFieldNums();
  // Cleared ahead of the early returns, so a profile without a database does not keep the flag of
  // an earlier one.
  globals.sessionFieldsAvailable = false;
  if (!globals.databaseInfo) return;

  REQUIRE_OPTIONS_HOOK_VOID(ts, NewDatabaseFieldList, "the statistics database");
  std::unique_ptr<DatabaseFieldList> fields(optionsHooks.NewDatabaseFieldList(ts));
  CHECK_E_VOID(ts);
  if (!fields) return;

  // The order in which a database field's log field is compared with the
  // roles; the first equal one names the field's role.
  static const struct {
    LogFieldRole log;
    DBFieldRole db;
  } roles[] = {
      {kPageLogField, kPageDBField},
      {kDateTimeLogField, kDateTimeDBField},
      {kHostLogField, kHostDBField},
      {kResponseLogField, kResponseDBField},
      {kVisitorIdLogField, kVisitorIdDBField},
      {kUrlLogField, kUrlDBField},
      {kAgentLogField, kAgentDBField},
      {kDayOfWeekLogField, kDayOfWeekDBField},
      {kSearchPhraseLogField, kSearchPhraseDBField},
      {kSizeRangeLogField, kSizeRangeDBField},
      {kDayOfYearLogField, kDayOfYearDBField},
      {kWeekOfYearLogField, kWeekOfYearDBField},
      {kDomainDescriptionLogField, kDomainDescriptionDBField},
      {kReferrerDescriptionLogField, kReferrerDescriptionDBField},
      {kOperatingSystemLogField, kOperatingSystemDBField},
      {kWebBrowserLogField, kWebBrowserDBField},
      {kHourOfDayLogField, kHourOfDayDBField},
  };

  long count = fields->Count();
  for (long d = 0; d < count; d++) {
    long logField = fields->LogFieldNum_E(ts, d);
    CHECK_E_VOID(ts);
    // Two roles can share one log field. If a lone url field 3 also serves as the page, its
    // database field is recorded as the page, which stands first, and the url role stays unset.
    for (const auto &r : roles) {
      if (logField == LogFieldNum(globals, r.log)) {
        DBFieldNum(globals, r.db) = d;
        break;
      }
    }
  }
  // Runs as a separate pass once matching is finished; a failed lookup above returns before
  // reaching it.
  for (long d = 0; d < count; d++) fields->ClearCachedLogFieldNum(d);

  // Field number 0 is valid, hence the comparison with >= 0. Page 0 and date/time 1 without a
  // visitor id give false.
  globals.sessionFieldsAvailable = DBFieldNum(globals, kDateTimeDBField) >= 0 &&
                                   DBFieldNum(globals, kPageDBField) >= 0 &&
                                   DBFieldNum(globals, kVisitorIdDBField) >= 0;
}

void VerifyDatabaseFieldInfo_E(ThreadStruct &) {}

void AddLogFieldInfoBackToConfig_E(ThreadStruct &) {}
