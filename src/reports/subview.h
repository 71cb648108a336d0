// Subview: one block of a view (reports/view.h): the table of one database
// field, a computed table, the date/time graph, the overview, the calendar
// or a session report, together with how the block is shown: its own page
// filters, whether it is shown on interactive pages and when pages are not
// interactive (static export, table export, e-mailed views), its sort
// order, its row limits, its click depth for the static export and the
// ordered list of its visible view elements (columns, graphs, rows, menus).
//
// `type` is "field:" + a database field name or one of the 16 words of the
// subview_type name table.  The type flags, the field-kind flags,
// `availableElements` and `dbFieldNum` are caches of the type and the
// profile that SetDefaults recomputes; every change of `type` calls it.
//
// A View owns its subviews; a subview belongs to the thread that owns the
// profile (`ts`) and is never shared between threads.  No locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/config_types.h"
#include "core/sstring.h"

struct ThreadStruct;
class ConfigCommand;

// Indexes of the subview_type name table (core/name_tables.h).
enum SubviewTypeIndex : int {
  kDateGraphSubview = 0,
  kDaysOfWeekComputedSubview,
  kAverageDaysOfWeekSubview,
  kHoursOfDayComputedSubview,
  kAverageHoursOfDaySubview,
  kSearchTermsComputedSubview,
  kSessionsSummarySubview,
  kSessionsSubview,
  kSessionPathsSubview,
  kSessionPagePathsSubview,
  kEntryPagesSubview,
  kExitPagesSubview,
  kTimePerPageSubview,
  kSessionVisitorsSubview,
  kOverviewSubview,
  kCalendarSubview,
  kSubviewTypeCount
};

// The database fields with a role that a subview may be the table of.
enum SubviewFieldKind : int {
  kPageFieldKind = 0,
  kHostFieldKind,
  kDayOfWeekFieldKind,
  kHourOfDayFieldKind,
  kWeekOfYearFieldKind,
  kReferrerFieldKind,
  kDateTimeFieldKind,
  kWebBrowserFieldKind,
  kOperatingSystemFieldKind,
  kDomainDescriptionFieldKind,
  kReferrerDescriptionFieldKind,
  kSearchPhraseFieldKind,
  kSubviewFieldKindCount
};

// The 57 view element names, as profiles store them; the label of an
// element is the dictionary text VIEW_ELEMENTS_ + its name.
inline constexpr int kViewElementCount = 57;
extern const char *const kViewElementNames[kViewElementCount];
// The 14 sort order names, in the order in which labels are matched; the
// label of an order is the dictionary text SORT_BY_ + its name.
inline constexpr int kSortOrderCount = 14;
extern const char *const kSortOrderNames[kSortOrderCount];

class Subview {
 public:
  // The default subview: an overview named "Untitled" without filters
  // ("nofilters"), with the overview's defaults.
  explicit Subview(ThreadStruct &ts);
  // A subview of the type with the type's defaults and the filters
  // "inherit".
  Subview(ThreadStruct &ts, const sstring &type);
  // A copy of the stored members and both element lists; the other caches
  // are recomputed by the next SetDefaults.
  Subview(const Subview &other);
  Subview &operator=(const Subview &) = delete;
  // A subview for GetFromConfig_E to fill: it sets every member, so no
  // defaults are computed first.
  static std::unique_ptr<Subview> ToRead(ThreadStruct &ts);

  // Recomputes the type flags, the field-kind flags, dbFieldNum and the
  // available elements.  With setVisible it also resets the visible
  // elements, the row limits and the click depth to the type's defaults,
  // and unless keepIdentity also the name ("Untitled"), the filters
  // ("nofilters"), expanded, show, showOffline and the sort order.  Stops
  // at the first failing lookup with the error set on ts; what was computed
  // until then stays.
  void SetDefaults(bool setVisible, bool keepIdentity);

  // The database field whose data the block needs, -1 for none.
  long DBFieldRequired() const;
  bool IsViewElementAvailable(const sstring &name) const;
  // Offered by the type and among the visible elements: the test every
  // generator makes before it draws an element.
  bool IsViewElementVisible(const sstring &name) const;
  // Adds the name to the visible elements (at the end, once) or removes it;
  // availability is not checked.
  void SetViewElementVisibility(const sstring &name, bool visible);
  // The element name of a name or a label: the argument when it is an
  // available element, else the first available element whose expanded
  // label equals it, else the argument.
  sstring GetViewElementName(const sstring &nameOrLabel);
  // A sort order label in sortBy becomes its name; anything else stays.
  void Normalize();
  // maxTableRows on interactive pages, maxTableRowsOffline otherwise.
  long GetMaxTableRows() const;
  // Chronological kinds (the date graph, the day and hour tables, tables of
  // the day-of-week, hour-of-day, week-of-year and date/time fields) sort
  // chronologically; every other type alphabetically.
  bool ChronSortAvailable() const;
  bool AlphaSortAvailable() const;
  // The sort orders the sort menus offer for this subview, in menu order.
  std::vector<sstring> SortOrdersOffered() const;

  // The subview line of view_info: eleven words, each followed by one
  // blank.  The short form writes the flags "t" and "f".
  sstring AsString_E(bool shortForm);
  // Reads one subview line from the word after position (the view_info
  // cursor convention); the word "subview_end" where a name is expected
  // sets endMarker and ends the reading.  A "field:" type whose field
  // the profile has under its translated name (FIELD_NAME_ + the name)
  // names that field.
  void GetFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position, const char *source,
                       ConfigTokenPos end, ConfigurationType type);

  bool IsType(SubviewTypeIndex index) const { return typeFlags[index]; }
  bool IsOfField(SubviewFieldKind kind) const { return fieldKindFlags[kind]; }

  ThreadStruct *ts;
  sstring name;
  sstring type;
  bool expanded = false;
  sstring filters;
  bool show = true;
  bool showOffline = true;
  sstring sortBy;
  int32_t maxTableRows = 10;
  int32_t maxTableRowsOffline = 20;
  int32_t maxDepthOffline = 0;
  std::vector<sstring> visibleElements;
  std::vector<sstring> availableElements;
  bool typeFlags[kSubviewTypeCount] = {};
  bool isSessionType = false;
  bool fieldKindFlags[kSubviewFieldKindCount] = {};
  bool isField = false;
  bool hasTotals = false;
  bool endMarker = false;
  int32_t dbFieldNum = -1;

 private:
  struct Unset {};
  Subview(ThreadStruct &ts, Unset) : ts(&ts) {}
  // A "field:" type that names no database field but whose field name the
  // dictionary translates into one (as the fields of a log format are
  // translated when read) is changed to name that field.
  void TranslateFieldType_E();
  // The table, session and measure conditions of SetDefaults.
  bool IsTableType() const;
  void AddAvailable(const char *element) { availableElements.push_back(element); }
  void AddVisibleDefault(const char *element);
};

// Whether a type text names the table of database field n: false for -1,
// otherwise type == "field:" + the field's name.
bool IsSubviewOfDBField_E(ThreadStruct &ts, long n, const sstring &type);

// The subview being generated (GlobalsStruct::currentSubview).  Without one
// it raises "{ERROR_INTERNAL_MISC}" and returns a default subview that the
// thread keeps (no caller owns it; it is reset on every such call).
Subview *GetSubview(ThreadStruct &ts);

// The expanded dictionary labels: VIEW_ELEMENTS_ + element, SORT_BY_ +
// sort order, SUBVIEW_TYPE_ + type name.  "" with the error set on failure.
sstring ViewElementLabel_E(ThreadStruct &ts, const sstring &element);
sstring SortOrderLabel_E(ThreadStruct &ts, const sstring &order);
sstring SubviewTypeLabel_E(ThreadStruct &ts, const sstring &typeName);

// A text between double quotes as one view_info word that reads back as the
// text: a double quote is written "%22", "%" "%25" and "&" before a digit
// "%26"; any other text is written exactly as it is.
sstring QuotedViewInfoWord(const sstring &text);
