/*
 * Works out from a subview's type and its profile which view elements the block offers, which it
 * shows at first, how it sorts and how many rows it gets, and reads and writes the block as a line
 * of words. SetDefaults is the centre: it turns the type text into flags, the flags into
 * availableElements, and then filters the visible defaults through that list. The query methods
 * rely on those caches, so they answer correctly once SetDefaults has run for the current type.
 * Reading a line follows the same order: the type is read and translated first, then the caches
 * are computed, then the stored choices are put on top. Lookups that fail leave the error set on
 * the thread, and callers test for it after each step.
 */
#include "reports/subview.h"

#include <algorithm>
#include <memory>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "logformat/log_field_info.h"
#include "options/field_roles.h"

// The same spellings appear as literals in SetDefaults and are compared as exact text, so a rename
// has to be made in both places. The array size is fixed by kViewElementCount: a missing entry
// would compile and leave a null pointer at the end.
const char *const kViewElementNames[kViewElementCount] = {
    "HitsColumn",
    "HitsPercentColumn",
    "HitsBarColumn",
    "HitsPieChart",
    "PageViewsColumn",
    "PageViewsPercentColumn",
    "PageViewsBarColumn",
    "PageViewsPieChart",
    "BytesColumn",
    "BytesPercentColumn",
    "BytesBarColumn",
    "BytesPieChart",
    "VisitorsColumn",
    "VisitorsPercentColumn",
    "VisitorsBarColumn",
    "VisitorsPieChart",
    "SessionsColumn",
    "SessionsPercentColumn",
    "SessionsBarColumn",
    "SessionsPieChart",
    "HitsBarGraph",
    "HitsCumulativeGraph",
    "PageViewsBarGraph",
    "PageViewsCumulativeGraph",
    "BytesBarGraph",
    "BytesCumulativeGraph",
    "VisitorsBarGraph",
    "VisitorsCumulativeGraph",
    "HitsEquation",
    "95thPercentileInfo",
    "OnlyBottomLevelItems",
    "RowNumbers",
    "FilterCheckboxes",
    "ParenthesizedItems",
    "AveragesRow",
    "RemainderRow",
    "TotalsRow",
    "MoreFewerAllLinks",
    "TotalTimeColumn",
    "AverageTimeColumn",
    "DurationColumn",
    "StartTimeColumn",
    "EndTimeColumn",
    "VisitorIDColumn",
    "Weekdays",
    "DomainDescriptions",
    "Instructions",
    "Hints",
    "FieldLimits",
    "ViewMenu",
    "ViewSidebar",
    "ViewTitle",
    "ShowHideMenus",
    "ShowHideScopeCheckbox",
    "InfoBar",
    "SortMenu",
    "AllOverviewData",
};

// Normalize walks this table from the top and takes the first label that matches, so if two orders
// had the same label in some language, the earlier one would win. A missing entry would leave a
// null pointer that Normalize would pass on as a name.
const char *const kSortOrderNames[kSortOrderCount] = {
    "entries",
    "bandwidth",
    "page_views",
    "visitors",
    "chronologically",
    "alphabetically",
    "reverse_alphabetically",
    "numerically_descending",
    "numerically_ascending",
    "reverse_chronologically",
    "visitor_id",
    "duration",
    "total_time_spent",
    "average_time_spent",
};

namespace {

constexpr char kFieldPrefix[] = "field:";
// sizeof counts the terminating zero of the array, so "field:" gives 7 - 1 = 6, and substr(6) of
// "field:abc" is "abc".
constexpr unsigned long kFieldPrefixLength = sizeof kFieldPrefix - 1;

// The database field role of each field kind.
constexpr DBFieldRole kFieldKindRoles[kSubviewFieldKindCount] = {
    kPageDBField,
    kHostDBField,
    kDayOfWeekDBField,
    kHourOfDayDBField,
    kWeekOfYearDBField,
    kUrlDBField,
    kDateTimeDBField,
    kWebBrowserDBField,
    kOperatingSystemDBField,
    kDomainDescriptionDBField,
    kReferrerDescriptionDBField,
    kSearchPhraseDBField,
};

// What the profile counts, as the defaults read it.
struct Measures {
  // True when the profile counts the measure and, for bandwidth and visitors, also has a field to
  // count it from.
  bool hits, pageViews, bandwidth, visitors;
  bool visitorField;  // the profile has a visitor-id database field
};

// Nothing is cached here: each call reads the profile again, so the result follows a changed
// configuration. SetDefaults and SortOrdersOffered both go through it.
Measures CountedMeasures(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  GlobalsStruct &g = *ts.globals;
  Measures m;
  m.hits = c.count_hits != 0;
  m.pageViews = c.count_page_views != 0;
  // Has to be set before visitors, which reads it below.
  m.visitorField = DBFieldNum(g, kVisitorIdDBField) >= 0;
  // Either a size field in the log or a size field found by HasSizeField is enough; without both,
  // a profile set to count bandwidth is treated as not counting it.
  m.bandwidth = c.count_bandwidth != 0 && (LogFieldNum(g, kSizeLogField) >= 0 || HasSizeField(ts));
  m.visitors = c.count_visitors != 0 && m.visitorField;
  return m;
}

// Guards the lookups of a field by name. The hook pointer may still be null, so it is tested
// before it is called. While this is false a "field:" type keeps its text as it is and dbFieldNum
// stays -1.
bool DatabaseFieldListKnown(ThreadStruct &ts) {
  return ts.globals->databaseInfo && configHooks.DatabaseInitialized &&
         configHooks.DatabaseInitialized(ts.globals->databaseInfo);
}

bool Contains(const std::vector<sstring> &list, const sstring &name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The expansion of the dictionary text prefix + name.  The text is looked
// up and then expanded, so that a name from a profile or a request is never
// itself read as a reference.
sstring ExpandedLabel_E(ThreadStruct &ts, const char *prefix, const sstring &name) {
  // For example, the prefix "SORT_BY_" and the name "ENTRIES" look up SORT_BY_ENTRIES.
  sstring text = GetLanguageModuleVariable_E(ts, sstring(prefix) + name);
  CHECK_E(ts, sstring());
  const char *expanded = ProcessDocPage_E(ts, text, true);
  CHECK_E(ts, sstring());
  return sstring(expanded);
}

}  // namespace

// The type has to be set in the initializer list, because SetDefaults derives everything else from
// it.
Subview::Subview(ThreadStruct &ts) : ts(&ts), type("overview") {
  SetDefaults(true, false);
}

// The filters are assigned after SetDefaults, which writes "nofilters" when identity is not kept
// and would overwrite an earlier value.
Subview::Subview(ThreadStruct &ts, const sstring &type) : ts(&ts), type(type) {
  SetDefaults(true, false);
  filters = "inherit";
}

// Uses new directly because the constructor taking Unset is private and std::make_unique could not
// call it.
std::unique_ptr<Subview> Subview::ToRead(ThreadStruct &ts) {
  return std::unique_ptr<Subview>(new Subview(ts, Unset{}));
}

// The type flags, the field-kind flags, isSessionType, isField, hasTotals and dbFieldNum start at
// their in-class values, so IsType is false for every type of a fresh copy. Calling
// SetDefaults(false, false) fills them and keeps the copied visible elements, row limits and
// identity.
Subview::Subview(const Subview &other)
    : ts(other.ts),
      name(other.name),
      type(other.type),
      expanded(other.expanded),
      filters(other.filters),
      show(other.show),
      showOffline(other.showOffline),
      sortBy(other.sortBy),
      maxTableRows(other.maxTableRows),
      maxTableRowsOffline(other.maxTableRowsOffline),
      maxDepthOffline(other.maxDepthOffline),
      visibleElements(other.visibleElements),
      availableElements(other.availableElements) {}

// Reads typeFlags and isSessionType, so SetDefaults must have set both before it asks. Entry
// pages, exit pages and time per page count as session types here and receive their columns
// through conditions of their own.
bool Subview::IsTableType() const {
  return !IsType(kDateGraphSubview) && !IsType(kOverviewSubview) && !IsType(kCalendarSubview) &&
         !isSessionType;
}

// Dropping names that are not offered lets SetDefaults list its defaults without repeating the
// type and measure tests, which is why availableElements must be complete first. The duplicate
// test matters because HitsColumn is named in more than one place.
void Subview::AddVisibleDefault(const char *element) {
  sstring name(element);
  if (IsViewElementAvailable(name) && !Contains(visibleElements, name)) visibleElements.push_back(name);
}

// Runs in two stages: the caches and availableElements are always rebuilt, then the stored choices
// are reset if setVisible asks for it. The order inside the first stage matters, since the element
// conditions read the flags, dbFieldNum and hasTotals.
void Subview::SetDefaults(bool setVisible, bool keepIdentity) {
  ThreadStruct &t = *ts;
  GlobalsStruct &g = *t.globals;

  // The type flags.
  for (int i = 0; i < kSubviewTypeCount; i++) typeFlags[i] = type == subview_type[i];
  isSessionType = false;
  // Needed before IsTableType is called below; a type left out here would be offered the table
  // columns as well.
  for (SubviewTypeIndex session :
       {kSessionsSummarySubview, kSessionsSubview, kSessionPathsSubview, kSessionPagePathsSubview,
        kEntryPagesSubview, kExitPagesSubview, kTimePerPageSubview, kSessionVisitorsSubview})
    isSessionType = isSessionType || IsType(session);
  isField = false;
  // Reset first, so that a type that is no longer a field, or a field list that is not known yet,
  // does not keep the number of an earlier type.
  dbFieldNum = -1;

  if (type.startsWith(kFieldPrefix)) {
    isField = true;
    // Without a known field list isField is still true while dbFieldNum is -1. Such a block is
    // offered the filter checkboxes but not the bottom-level option, which needs the field's
    // number.
    if (DatabaseFieldListKnown(t)) {
      long field = GetDBFieldNumFromFieldName_E(t, type.substr(kFieldPrefixLength));
      // Leaves before either element list is touched, so both still hold what they held before the
      // call.
      if (t.errorOccurred) {
        RegisterCatchErrorLocationF(t, __FILE__, __LINE__);
        return;
      }
      dbFieldNum = static_cast<int32_t>(field);
    }
  }

  // Decides whether the remainder and totals rows are offered, and whether they and the more/fewer
  // links are shown by default.
  hasTotals = !IsType(kSessionsSummarySubview) && !IsType(kSessionPathsSubview) &&
              !IsType(kSessionPagePathsSubview) && !IsType(kDateGraphSubview) && !IsType(kOverviewSubview) &&
              !IsType(kCalendarSubview);
  // kFieldKindRoles is indexed by SubviewFieldKind, so both must keep the same order:
  // kReferrerFieldKind is 5 and entry 5 is kUrlDBField. A role the profile has no field for gives
  // -1, which IsSubviewOfDBField_E answers with false.
  for (int kind = 0; kind < kSubviewFieldKindCount; kind++) {
    bool of = IsSubviewOfDBField_E(t, DBFieldNum(g, kFieldKindRoles[kind]), type);
    CHECK_E_VOID(t);
    fieldKindFlags[kind] = of;
  }

  // The elements the type offers.
  const Measures m = CountedMeasures(t);
  const bool table = IsTableType();
  // The order of the additions below is the order in which GetViewElementName tries the labels.
  availableElements.clear();
  if (table && m.hits) {
    for (const char *e : {"HitsColumn", "HitsPercentColumn", "HitsBarColumn", "HitsPieChart"})
      AddAvailable(e);
  }
  // The three session types are not table types, so they are named here; they offer the page view
  // columns even when the profile does not count page views.
  if ((table && m.pageViews) || IsType(kSessionsSubview) || IsType(kTimePerPageSubview) ||
      IsType(kSessionVisitorsSubview)) {
    for (const char *e :
         {"PageViewsColumn", "PageViewsPercentColumn", "PageViewsBarColumn", "PageViewsPieChart"})
      AddAvailable(e);
  }
  if (table && m.bandwidth) {
    for (const char *e : {"BytesColumn", "BytesPercentColumn", "BytesBarColumn", "BytesPieChart"})
      AddAvailable(e);
  }
  if (IsType(kEntryPagesSubview) || IsType(kExitPagesSubview)) {
    for (const char *e : {"SessionsColumn", "SessionsPercentColumn", "SessionsBarColumn", "SessionsPieChart"})
      AddAvailable(e);
  }
  // The computed search terms table is a table type but offers no visitor columns, so it is
  // excluded by name.
  if (table && !IsType(kSearchTermsComputedSubview) && m.visitors) {
    for (const char *e : {"VisitorsColumn", "VisitorsPercentColumn", "VisitorsBarColumn", "VisitorsPieChart"})
      AddAvailable(e);
  }
  // The date graph is not a table type, so none of the column groups above apply to it; it offers
  // graphs for each counted measure instead.
  if (IsType(kDateGraphSubview)) {
    AddAvailable("OnlyBottomLevelItems");
    if (m.hits) {
      for (const char *e : {"HitsBarGraph", "HitsCumulativeGraph", "HitsEquation"}) AddAvailable(e);
    }
    if (m.pageViews) {
      for (const char *e : {"PageViewsBarGraph", "PageViewsCumulativeGraph"}) AddAvailable(e);
    }
    if (m.bandwidth) {
      for (const char *e : {"95thPercentileInfo", "BytesBarGraph", "BytesCumulativeGraph"}) AddAvailable(e);
    }
    if (m.visitors) AddAvailable("VisitorsBarGraph");
  }
  if (IsType(kTimePerPageSubview)) {
    AddAvailable("TotalTimeColumn");
    AddAvailable("AverageTimeColumn");
  }
  if (IsType(kSessionVisitorsSubview)) AddAvailable("DurationColumn");
  if (IsType(kSessionsSubview)) {
    for (const char *e : {"DurationColumn", "StartTimeColumn", "EndTimeColumn", "VisitorIDColumn"})
      AddAvailable(e);
  }
  if (!IsType(kDateGraphSubview) && !IsType(kSessionPathsSubview) && !IsType(kSessionPagePathsSubview) &&
      !IsType(kOverviewSubview) && !IsType(kCalendarSubview))
    AddAvailable("RowNumbers");
  // Tests isField rather than dbFieldNum, so these are offered even while the field list is not
  // known.
  if (isField) {
    AddAvailable("FilterCheckboxes");
    AddAvailable("ParenthesizedItems");
  }
  if (!IsType(kDateGraphSubview) && !IsType(kAverageDaysOfWeekSubview) &&
      !IsType(kAverageHoursOfDaySubview) && !IsType(kSessionsSummarySubview) &&
      !IsType(kSessionPathsSubview) && !IsType(kSessionPagePathsSubview) && !IsType(kOverviewSubview) &&
      !IsType(kCalendarSubview)) {
    AddAvailable("AveragesRow");
    // Computed types such as the days-of-week table have no field number and skip this lookup.
    if (dbFieldNum != -1) {
      // Only fields whose items form a hierarchy have levels to leave out.
      LogFieldInfo *logField = GetLogFieldInfoFromDBFieldNum_E(t, dbFieldNum);
      CHECK_E_VOID(t);
      // A database field without a log field behind it gives null here and is not offered the
      // option.
      if (logField) {
        LogFieldType fieldType = logField->GetLogFieldType_E(t);
        CHECK_E_VOID(t);
        if (fieldType == kLogFieldTypePage || fieldType == kLogFieldTypeUrl ||
            fieldType == kLogFieldTypeDateTime || fieldType == kLogFieldTypeHost ||
            fieldType == kLogFieldTypeHierarchical)
          AddAvailable("OnlyBottomLevelItems");
      }
    }
  }
  if (hasTotals) {
    AddAvailable("RemainderRow");
    AddAvailable("TotalsRow");
  }
  if (IsOfField(kDateTimeFieldKind)) AddAvailable("Weekdays");
  if (IsOfField(kHostFieldKind)) AddAvailable("DomainDescriptions");
  for (const char *e : {"Instructions", "Hints", "FieldLimits", "ViewMenu", "ViewSidebar", "ViewTitle",
                        "ShowHideMenus", "ShowHideScopeCheckbox", "InfoBar"})
    AddAvailable(e);
  if (IsType(kOverviewSubview)) {
    AddAvailable("AllOverviewData");
  } else {
    if (!IsType(kSessionPathsSubview) && !IsType(kSessionPagePathsSubview) && !IsType(kCalendarSubview))
      AddAvailable("SortMenu");
    if (!IsType(kCalendarSubview) && !IsType(kSessionsSummarySubview) && !IsType(kDateGraphSubview))
      AddAvailable("MoreFewerAllLinks");
  }

  // GetFromConfig_E relies on this exit: it needs the caches for a type it has just read, and
  // takes the stored choices from the line instead.
  if (!setVisible) return;

  const bool dayOrHourType = IsType(kDaysOfWeekComputedSubview) || IsType(kAverageDaysOfWeekSubview) ||
                             IsType(kHoursOfDayComputedSubview) || IsType(kAverageHoursOfDaySubview);
  // Skipped when a line says "(defaults)" for its elements, because the name, filters, flags and
  // sort order read from that line must survive.
  if (!keepIdentity) {
    expanded = false;
    name = "Untitled";
    filters = "nofilters";
    show = true;
    showOffline = !IsType(kSessionPagePathsSubview) && !IsType(kCalendarSubview);
    if (IsType(kTimePerPageSubview)) {
      sortBy = "total_time_spent";
    } else if (IsType(kDateGraphSubview) || dayOrHourType || IsOfField(kDayOfWeekFieldKind) ||
               IsOfField(kHourOfDayFieldKind) || IsOfField(kWeekOfYearFieldKind)) {
      sortBy = "chronologically";
    } else {
      // Most tables start with their largest page view counts; "entries" takes over when page
      // views are not counted.
      sortBy = m.pageViews ? "page_views" : "entries";
    }
  }

  // The elements shown by default, each once and only when offered.
  ConfigStruct &c = *t.config;
  // The order of the additions is kept and is the order in which AsString_E writes the elements.
  visibleElements.clear();
  AddVisibleDefault("ViewSidebar");
  // Page views take precedence over hits, so a profile that counts both starts with the page view
  // columns and leaves the hit columns offered but hidden. Time per page starts with its time
  // columns instead.
  if (!IsType(kTimePerPageSubview)) {
    if (m.pageViews) {
      for (const char *e : {"PageViewsColumn", "PageViewsBarColumn", "PageViewsPieChart"})
        AddVisibleDefault(e);
    } else if (m.hits) {
      for (const char *e : {"HitsColumn", "HitsBarColumn", "HitsPieChart"}) AddVisibleDefault(e);
    }
  }
  // No type or measure test is needed from here on for single elements: AddVisibleDefault drops
  // those the type does not offer.
  AddVisibleDefault("BytesColumn");
  AddVisibleDefault("BytesPieChart");
  AddVisibleDefault("SessionsColumn");
  AddVisibleDefault("VisitorsColumn");
  if (!c.count_page_views && !c.count_bandwidth && !c.count_visitors) {
    AddVisibleDefault("HitsColumn");
    AddVisibleDefault("HitsBarColumn");
  }
  if (IsType(kDateGraphSubview)) {
    // The precedence is the reverse of the columns above: hits come first, and the page view
    // graphs are the fallback.
    if (m.hits) {
      for (const char *e : {"HitsBarGraph", "HitsCumulativeGraph", "HitsEquation"}) AddVisibleDefault(e);
    } else if (m.pageViews) {
      for (const char *e : {"PageViewsBarGraph", "PageViewsCumulativeGraph"}) AddVisibleDefault(e);
    }
    AddVisibleDefault("BytesBarGraph");
    AddVisibleDefault("VisitorsBarGraph");
  }
  // The start and end time columns of the sessions table are offered but left hidden.
  for (const char *e : {"TotalTimeColumn", "AverageTimeColumn", "VisitorIDColumn", "DurationColumn"})
    AddVisibleDefault(e);
  if (IsType(kDateGraphSubview)) {
    AddVisibleDefault("OnlyBottomLevelItems");
  } else {
    AddVisibleDefault("RowNumbers");
    // Many types offer the averages row, but it starts visible just for tables of these four date
    // and time kinds.
    if (IsOfField(kDayOfWeekFieldKind) || IsOfField(kHourOfDayFieldKind) || IsOfField(kWeekOfYearFieldKind) ||
        IsOfField(kDateTimeFieldKind))
      AddVisibleDefault("AveragesRow");
  }
  AddVisibleDefault("Weekdays");
  AddVisibleDefault("DomainDescriptions");
  if (hasTotals) {
    for (const char *e : {"RemainderRow", "TotalsRow", "MoreFewerAllLinks"}) AddVisibleDefault(e);
  }
  for (const char *e : {"Instructions", "Hints", "FieldLimits", "ShowHideMenus", "InfoBar", "SortMenu"})
    AddVisibleDefault(e);
  // The two path types have no totals, so the block for hasTotals above does not give them these
  // links.
  if (IsType(kSessionPathsSubview) || IsType(kSessionPagePathsSubview))
    AddVisibleDefault("MoreFewerAllLinks");

  // Row limits: the first matching line wins.
  struct Limits {
    // The first number goes to interactive pages, the second to all other output. Order matters if
    // one database field fills two roles: both kind flags are then true and the earlier branch
    // decides.
    int32_t online, offline;
  } limits = {10, 20};
  // With 24 rows each hour of the day can have its own row; the general limit of 10 would cut the
  // table short. The 7 rows for days of the week follow the same reasoning.
  if (IsType(kHoursOfDayComputedSubview) || IsType(kAverageHoursOfDaySubview) ||
      IsOfField(kHourOfDayFieldKind)) {
    limits = {24, 24};
  } else if (IsOfField(kWeekOfYearFieldKind)) {
    limits = {52, 52};
  } else if (IsType(kDaysOfWeekComputedSubview) || IsType(kAverageDaysOfWeekSubview) ||
             IsOfField(kDayOfWeekFieldKind)) {
    limits = {7, 7};
  } else if (IsOfField(kPageFieldKind)) {
    limits = {10, 10};
  } else if (IsOfField(kHostFieldKind) || IsOfField(kReferrerFieldKind)) {
    // Example: a host table shows 10 rows on an interactive page and 30 in an export.
    limits = {10, 30};
  } else if (IsOfField(kWebBrowserFieldKind) || IsOfField(kOperatingSystemFieldKind)) {
    limits = {10, 10};
  } else if (IsOfField(kSearchPhraseFieldKind) || IsType(kSearchTermsComputedSubview) ||
             IsOfField(kDomainDescriptionFieldKind) || IsOfField(kReferrerDescriptionFieldKind)) {
    limits = {10, 50};
  } else if (IsType(kSessionPathsSubview) || IsType(kSessionPagePathsSubview)) {
    limits = {10, 10};
  }
  maxTableRows = limits.online;
  maxTableRowsOffline = limits.offline;
  maxDepthOffline = IsType(kCalendarSubview) ? 1 : 0;
}

// A field table answers with its own field. The search terms table reads the field with the URL
// role, and the date graph and the day and hour tables read the date/time field. Session types,
// the overview, the calendar and a field table whose field was not found give -1, and so does a
// computed type if the profile lacks the field.
long Subview::DBFieldRequired() const {
  if (dbFieldNum != -1) return dbFieldNum;
  GlobalsStruct &g = *ts->globals;
  if (IsType(kSearchTermsComputedSubview)) return DBFieldNum(g, kUrlDBField);
  if (IsType(kDateGraphSubview) || IsType(kDaysOfWeekComputedSubview) || IsType(kAverageDaysOfWeekSubview) ||
      IsType(kHoursOfDayComputedSubview) || IsType(kAverageHoursOfDaySubview))
    return DBFieldNum(g, kDateTimeDBField);
  return -1;
}

bool Subview::IsViewElementAvailable(const sstring &element) const {
  return Contains(availableElements, element);
}

// Both tests are needed: the visible list may hold names the type does not offer, since a stored
// line and SetViewElementVisibility put names there unchecked.
bool Subview::IsViewElementVisible(const sstring &element) const {
  return IsViewElementAvailable(element) && Contains(visibleElements, element);
}

void Subview::SetViewElementVisibility(const sstring &element, bool visible) {
  auto found = std::find(visibleElements.begin(), visibleElements.end(), element);
  if (visible) {
    if (found == visibleElements.end()) visibleElements.push_back(element);
  } else if (found != visibleElements.end()) {
    visibleElements.erase(found);
  }
}

// The name test comes first, so a real element name costs no label lookups. If expanding a label
// fails, the argument comes back unchanged with the error still set, so callers must check for it.
sstring Subview::GetViewElementName(const sstring &nameOrLabel) {
  if (IsViewElementAvailable(nameOrLabel)) return nameOrLabel;
  for (const sstring &element : availableElements) {
    sstring label = ViewElementLabel_E(*ts, element);
    CHECK_E(*ts, nameOrLabel);
    if (label == nameOrLabel) return element;
  }
  return nameOrLabel;
}

void Subview::Normalize() {
  for (const char *order : kSortOrderNames) {
    sstring label = SortOrderLabel_E(*ts, order);
    CHECK_E_VOID(*ts);
    if (sortBy == label) {
      // Stops after the first match; going on would compare the new name with the remaining labels
      // and could change it again.
      sortBy = order;
      return;
    }
  }
}

// With the defaults of a week-day table both limits are 7; with those of a host table the result
// is 10 or 30.
long Subview::GetMaxTableRows() const {
  return ts->globals->interactive ? maxTableRows : maxTableRowsOffline;
}

// Answers from the cached flags, so it is meaningful after SetDefaults has run for the current
// type.
bool Subview::ChronSortAvailable() const {
  return IsType(kDateGraphSubview) || IsType(kDaysOfWeekComputedSubview) ||
         IsType(kAverageDaysOfWeekSubview) || IsType(kHoursOfDayComputedSubview) ||
         IsType(kAverageHoursOfDaySubview) || IsOfField(kDayOfWeekFieldKind) ||
         IsOfField(kHourOfDayFieldKind) || IsOfField(kWeekOfYearFieldKind) || IsOfField(kDateTimeFieldKind);
}

// Being the exact opposite, it makes SortOrdersOffered add one of the two groups at its end, never
// both.
bool Subview::AlphaSortAvailable() const {
  return !ChronSortAvailable();
}

// Three session types have fixed lists. Otherwise the counted measures come first, then the
// chronological or the alphabetical group. Example: a page table in a profile that counts hits and
// page views, with no bandwidth and no visitor field or count, offers entries, page_views and the
// four alphabetical and numerical orders.
std::vector<sstring> Subview::SortOrdersOffered() const {
  if (IsType(kTimePerPageSubview)) return {"total_time_spent", "average_time_spent"};
  if (IsType(kSessionsSubview))
    return {"page_views", "duration", "visitor_id", "chronologically", "reverse_chronologically"};
  if (IsType(kSessionVisitorsSubview)) return {"page_views", "duration"};
  std::vector<sstring> orders;
  // The date graph skips the measures and is left with the two chronological orders.
  if (!IsType(kDateGraphSubview)) {
    const Measures m = CountedMeasures(*ts);
    if (m.hits) orders.push_back("entries");
    if (m.pageViews) orders.push_back("page_views");
    if (m.bandwidth) orders.push_back("bandwidth");
    // Wider than the visitors measure, which needs both: here either the visitor field or the
    // count setting is enough.
    if (m.visitorField || ts->config->count_visitors) orders.push_back("visitors");
  }
  if (ChronSortAvailable()) {
    orders.push_back("chronologically");
    orders.push_back("reverse_chronologically");
  }
  if (AlphaSortAvailable()) {
    for (const char *order :
         {"alphabetically", "reverse_alphabetically", "numerically_ascending", "numerically_descending"})
      orders.push_back(order);
  }
  return orders;
}

// Example: the text a"b 5% &1 becomes "a%22b 5%25 %261" with its outer quotes.
sstring QuotedViewInfoWord(const sstring &text) {
  sstring word = "\"";
  for (unsigned long i = 0; i < text.length(); i++) {
    char c = text[i];
    if (c == '"') {
      word += "%22";
    } else if (c == '%') {
      // Without this, a text that already contains %22 would read back as a double quote; it is
      // written %2522 instead.
      word += "%25";
    } else if (c == '&' && text[i + 1] >= '0' && text[i + 1] <= '9') {
      // An ampersand before anything but a digit, as in a&b, is written unchanged.
      word += "%26";
    } else {
      word += c;
    }
  }
  word += "\"";
  return word;
}

// The words have to stay in the order in which GetFromConfig_E reads them: name, type, filters,
// the two flags, sort order, elements, two row limits, depth, expanded. A word added or moved here
// must be changed there too.
sstring Subview::AsString_E(bool shortForm) {
  ThreadStruct &t = *ts;
  // The blank that follows each word is part of these texts.
  const char *yes = shortForm ? "t " : "true ";
  const char *no = shortForm ? "f " : "false ";
  sstring line =
      QuotedViewInfoWord(name) + " " + QuotedViewInfoWord(type) + " " + QuotedViewInfoWord(filters) + " ";
  line += show ? yes : no;
  line += showOffline ? yes : no;
  sstring sortWord = EscapeForConfig_E(t, sortBy);
  CHECK_E(t, sstring());
  line += sortWord + " ";
  // Joined with commas because GetFromConfig_E splits on commas; an element name must therefore
  // not contain one.
  sstring elements;
  for (size_t i = 0; i < visibleElements.size(); i++) {
    if (i > 0) elements += ",";
    elements += visibleElements[i];
  }
  sstring elementWord = EscapeForConfig_E(t, elements);
  CHECK_E(t, sstring());
  line += elementWord + " ";
  for (long number : {static_cast<long>(maxTableRows), static_cast<long>(maxTableRowsOffline),
                      static_cast<long>(maxDepthOffline)}) {
    // A collapsed host table with default limits ends its line with "10 30 0 collapsed ".
    line += LongToString(t, number);
    line += " ";
  }
  line += expanded ? "expanded " : "collapsed ";
  return line;
}

// t has to be the subview's own thread: TranslateFieldType_E and SetDefaults report their errors
// on the member ts, while the checks here look at t.
void Subview::GetFromConfig_E(ThreadStruct &t, ConfigCommand *command, ConfigTokenPos &position,
                              const char *source, ConfigTokenPos end, ConfigurationType) {
  ConfigWordReader words{t, command, source, position, end};
  sstring word = words.Text();
  CHECK_E_VOID(t);
  if (word == "subview_end") {
    endMarker = true;
    return;
  }
  name = word;
  type = words.Text();
  CHECK_E_VOID(t);
  // Has to come before SetDefaults, which compares the type text with the profile's field names;
  // an untranslated name would leave dbFieldNum at -1 and the kind flags false.
  TranslateFieldType_E();
  CHECK_E_VOID(t);
  SetDefaults(false, false);
  CHECK_E_VOID(t);
  filters = words.Text();
  // These words are read into locals and stored after the check below, so a failure among them
  // leaves the old flags, sort order and elements in place.
  bool shown = words.Truth();
  bool shownOffline = words.Truth();
  sstring sort = words.Text();
  sstring elements = words.Text();
  CHECK_E_VOID(t);
  show = shown;
  showOffline = shownOffline;
  sortBy = sort;
  if (elements == "(defaults)") {
    // Keeps the words just stored and resets the visible elements. It also resets the row limits
    // and the depth, but the three numbers read below replace those.
    SetDefaults(true, true);
    CHECK_E_VOID(t);
  } else {
    visibleElements.clear();
    SplitOnDivider(&visibleElements, elements.c_str(), ",");
  }
  long rows = words.Number();
  long rowsOffline = words.Number();
  long depth = words.Number();
  sstring expandedWord = words.Text();
  CHECK_E_VOID(t);
  maxTableRows = static_cast<int32_t>(rows);
  maxTableRowsOffline = static_cast<int32_t>(rowsOffline);
  maxDepthOffline = static_cast<int32_t>(depth);
  // Any word other than "expanded" reads as collapsed.
  expanded = expandedWord == "expanded";
}

// Does nothing while the field list is not known, because the name could not be checked against
// it.
void Subview::TranslateFieldType_E() {
  ThreadStruct &t = *ts;
  if (!type.startsWith(kFieldPrefix) || !DatabaseFieldListKnown(t)) return;
  const sstring field = type.substr(kFieldPrefixLength);
  long number = GetDBFieldNumFromFieldName_E(t, field);
  CHECK_E_VOID(t);
  // A name the profile already has is kept, even if the dictionary would translate it into
  // something else.
  if (number != -1) return;
  // Log formats name their fields in English and the fields are renamed by
  // the dictionary when they are read (database fields, cross-reference
  // groups, filters); a subview names its field the same way.
  sstring translated = LogFieldDisplayName_E(t, field.c_str());
  CHECK_E_VOID(t);
  if (translated == field) return;
  number = GetDBFieldNumFromFieldName_E(t, translated);
  CHECK_E_VOID(t);
  // If the translated name is unknown as well, the type keeps its original text and the block
  // stays a field table without a field number.
  if (number != -1) type = sstring(kFieldPrefix) + translated;
}

// Compares the whole text, so the field name must match exactly, including case as sstring
// compares it.
bool IsSubviewOfDBField_E(ThreadStruct &ts, long n, const sstring &type) {
  if (n == -1) return false;
  sstring fieldName = GetFieldNameFromDBFieldNum_E(ts, n);
  CHECK_E(ts, false);
  return type == sstring(kFieldPrefix) + fieldName;
}

Subview *GetSubview(ThreadStruct &ts) {
  if (ts.globals->currentSubview) return static_cast<Subview *>(ts.globals->currentSubview);
  // The stand-in is made (or reset) before the error is raised, so that
  // its defaults are computed with a clear error flag.
  thread_local std::unique_ptr<Subview> standIn;
  // Made on a thread's first call without a current subview. Later calls reset it, since the
  // previous caller may have changed it or used another ThreadStruct.
  if (!standIn) {
    standIn = std::make_unique<Subview>(ts);
  } else {
    // Must be set before SetDefaults, which reads the profile through this pointer.
    standIn->ts = &ts;
    standIn->type = "overview";
    standIn->SetDefaults(true, false);
  }
  RAISE_INTERNAL_ERROR(ts);
  return standIn.get();
}

sstring ViewElementLabel_E(ThreadStruct &ts, const sstring &element) {
  return ExpandedLabel_E(ts, "VIEW_ELEMENTS_", element);
}

sstring SortOrderLabel_E(ThreadStruct &ts, const sstring &order) {
  // Works on an upper-case copy, because the dictionary keys are upper case while sortBy holds
  // lower-case names: "page_views" looks up SORT_BY_PAGE_VIEWS.
  sstring upper = order;
  upper.ConvertToUppercase();
  return ExpandedLabel_E(ts, "SORT_BY_", upper);
}

// Unlike a sort order, the type name goes into the key with its case unchanged.
sstring SubviewTypeLabel_E(ThreadStruct &ts, const sstring &typeName) {
  return ExpandedLabel_E(ts, "SUBVIEW_TYPE_", typeName);
}
