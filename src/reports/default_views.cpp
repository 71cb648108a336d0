// The standard views of a new profile and the labels of field views.
#include <memory>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/xref_group.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "options/derived_log_fields.h"
#include "options/field_roles.h"
#include "options/log_date_formats.h"
#include "options/post_config.h"
#include "reports/view.h"
#include "server/cgi_post_query.h"

namespace {

constexpr char kFieldPrefix[] = "field:";

// The expansion of a fixed dictionary reference such as
// "{TOP_PAGES_HEADING}".
sstring Expanded_E(ThreadStruct &ts, const char *reference) {
  const char *text = ProcessDocPage_E(ts, reference, true);
  CHECK_E(ts, sstring());
  return sstring(text);
}

// The dictionary entry of key as it is stored: references in it stay in the
// name and are expanded wherever the name is later shown.
sstring StoredText_E(ThreadStruct &ts, const char *key) {
  sstring text = GetLanguageModuleVariable_E(ts, key);
  CHECK_E(ts, sstring());
  return text;
}

// A column name the log itself gives (a W3C name such as "sc-status" or
// "cs(User-Agent)") is shown as the log writes it: capitalized and made
// plural it reads as no word ("Sc-statusses").
bool IsLogColumnName(const sstring &name) {
  return name.contains('-') || name.contains('(');
}

// The label of the view of the top pages.
sstring TopPagesLabel_E(ThreadStruct &ts) {
  sstring page;
  // An unset variable counts as a plain name and gets the ordinary heading. SetViewDefaults_E sets
  // FIELD_NAME_page before it adds the field views, so the choice made there follows the profile's
  // own page field.
  const bool known = GetLanguageModuleLocalVariable(ts, "FIELD_NAME_page", page);
  return Expanded_E(
      ts, known && IsLogColumnName(page) ? "{TOP_PAGES_HEADING_FOR_LOG_COLUMN}" : "{TOP_PAGES_HEADING}");
}

// The label of the page field's hierarchical view.
sstring PageViewLabel_E(ThreadStruct &ts) {
  sstring page;
  const bool known = GetLanguageModuleLocalVariable(ts, "FIELD_NAME_page", page);
  return Expanded_E(ts, known && IsLogColumnName(page) ? "{VIEW_LABEL_FOR_LOG_COLUMN_page}"
                                                       : "{VIEW_LABEL_FOR_FIELD_page}");
}

// "field:" + the name of database field n.
sstring FieldType_E(ThreadStruct &ts, long n) {
  sstring name = GetFieldNameFromDBFieldNum_E(ts, n);
  CHECK_E(ts, sstring());
  return sstring(kFieldPrefix) + name;
}

// A broken-links report needs a page and a server-response field that one
// cross-reference group counts together.
bool BrokenLinksPossible_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  long page = DBFieldNum(g, kPageDBField);
  long response = DBFieldNum(g, kResponseDBField);
  // A negative number means the profile lacks the field. This test comes first so that IsXreffed
  // is asked about real fields only.
  if (page < 0 || response < 0) return false;
  bool xreffed = IsXreffed(ts, page, response);
  CHECK_E(ts, false);
  return xreffed;
}

// The page filter of the broken-links report: the page's own filters and
// the server response 404.
sstring BrokenLinksFilters_E(ThreadStruct &ts) {
  sstring response = LogFieldDisplayName_E(ts, "server response");
  CHECK_E(ts, sstring());
  // With the display name "server response" this gives "incremental,singlefilter:server
  // response:404", the same singlefilter form that FieldLimit writes for a one-item limit.
  return "incremental,singlefilter:" + response + ":404";
}

// A view holding one subview, both with the name; the view is appended to
// the configuration's list, which owns it, and the subview returned.
Subview *AppendView_E(ThreadStruct &ts, const sstring &name, const sstring &type) {
  // The unique_ptr owns the subview until the view takes it over, so the early return on a failed
  // construction frees it.
  auto subview = std::make_unique<Subview>(ts, type);
  CHECK_E(ts, nullptr);
  subview->name = name;
  auto view = std::make_unique<View>(ts);
  view->name = name;
  // The plain pointer is taken before the move empties the unique_ptr. It stays good for the
  // caller's further settings because the view keeps the object alive.
  Subview *made = subview.get();
  view->subviews.push_back(std::move(subview));
  Views(ts).push_back(view.release());
  return made;
}

// A subview of the single-page summary: small tables without pie charts,
// totals, instructions, menus or row links, showing their filters.
Subview *AddSummarySubview_E(ThreadStruct &ts, View &summary, const sstring &name, const sstring &type) {
  auto subview = std::make_unique<Subview>(ts, type);
  CHECK_E(ts, nullptr);
  subview->name = name;
  for (const char *hidden : {"HitsPieChart", "PageViewsPieChart", "BytesPieChart", "MoreFewerAllLinks",
                             "RemainderRow", "TotalsRow", "Instructions"})
    subview->SetViewElementVisibility(hidden, false);
  subview->SetViewElementVisibility("FieldLimits", true);
  for (const char *hidden : {"ViewMenu", "SortMenu", "HitsEquation"})
    subview->SetViewElementVisibility(hidden, false);
  // Tables by hour of day and week of year keep their own row limit: cut to ten rows, a table of
  // 24 hours would lose 14 of them.
  if (!subview->IsOfField(kHourOfDayFieldKind) && !subview->IsOfField(kWeekOfYearFieldKind))
    subview->maxTableRows = 10;
  Subview *made = subview.get();
  summary.subviews.push_back(std::move(subview));
  return made;
}

// The single-page summary view, appended last.
void AddSummaryView_E(ThreadStruct &ts, bool brokenLinks, bool sessions, bool sessionPages) {
  GlobalsStruct &g = *ts.globals;
  const long dateTime = DBFieldNum(g, kDateTimeDBField);
  const long page = DBFieldNum(g, kPageDBField);
  const long visitor = DBFieldNum(g, kVisitorIdDBField);

  // The summary is held locally until the last line of this function. A failure in any step before
  // that frees the half-built view, and the configuration's list never sees it.
  auto summary = std::make_unique<View>(ts);
  summary->name = StoredText_E(ts, "TOP_TEN_LISTS_VIEW_NAME");
  CHECK_E_VOID(ts);
  if (dateTime >= 0) {
    sstring name = StoredText_E(ts, "SUBVIEW_TYPE_date_graph");
    CHECK_E_VOID(ts);
    AddSummarySubview_E(ts, *summary, name, subview_type[kDateGraphSubview]);
    CHECK_E_VOID(ts);
  }
  const long fields = NumberOfDatabaseFields(ts);
  for (long d = 0; d < fields; d++) {
    // The visitor id field gets no table of its own, here as in SetViewDefaults_E.
    if (d == visitor) continue;
    sstring type = FieldType_E(ts, d);
    CHECK_E_VOID(ts);
    // The page field gives up to three subviews of the same type. They are told apart by their
    // names, by the bottom-level setting and, for broken links, by the filter.
    if (d == page) {
      sstring name = TopPagesLabel_E(ts);
      CHECK_E_VOID(ts);
      Subview *top = AddSummarySubview_E(ts, *summary, name, type);
      CHECK_E_VOID(ts);
      top->SetViewElementVisibility("OnlyBottomLevelItems", true);
      name = PageViewLabel_E(ts);
      CHECK_E_VOID(ts);
      AddSummarySubview_E(ts, *summary, name, type);
      CHECK_E_VOID(ts);
      if (brokenLinks) {
        name = StoredText_E(ts, "BROKEN_LINKS_HEADING");
        CHECK_E_VOID(ts);
        Subview *broken = AddSummarySubview_E(ts, *summary, name, type);
        CHECK_E_VOID(ts);
        broken->filters = BrokenLinksFilters_E(ts);
        CHECK_E_VOID(ts);
        broken->SetViewElementVisibility("OnlyBottomLevelItems", true);
        broken->SetViewElementVisibility("FieldLimits", true);
      }
    } else if (d == dateTime) {
      sstring name = StoredText_E(ts, "TOP_DAYS_HEADING");
      CHECK_E_VOID(ts);
      Subview *days = AddSummarySubview_E(ts, *summary, name, type);
      CHECK_E_VOID(ts);
      // Without this the date/time table would not be confined to the lowest level, and the
      // heading of top days would stand over larger periods too.
      days->SetViewElementVisibility("OnlyBottomLevelItems", true);
    } else {
      sstring name = TableViewLabel_E(ts, d);
      CHECK_E_VOID(ts);
      AddSummarySubview_E(ts, *summary, name, type);
      CHECK_E_VOID(ts);
    }
  }
  // Pairs a session report's type with the dictionary key of its heading, so that the two loops
  // below can share one pattern.
  struct Named {
    SubviewTypeIndex type;
    const char *heading;
  };
  // The page-based session reports need both flags, while the visitor and session lists below need
  // only sessions.
  if (sessions && sessionPages) {
    for (const Named &report :
         {Named{kEntryPagesSubview, "ENTRY_PAGES_HEADING"}, Named{kExitPagesSubview, "EXIT_PAGES_HEADING"},
          Named{kTimePerPageSubview, "TIME_PER_PAGE_HEADING"}}) {
      sstring name = StoredText_E(ts, report.heading);
      CHECK_E_VOID(ts);
      AddSummarySubview_E(ts, *summary, name, subview_type[report.type]);
      CHECK_E_VOID(ts);
    }
  }
  if (sessions) {
    for (const Named &report : {Named{kSessionVisitorsSubview, "SESSION_VISITORS_HEADING"},
                                Named{kSessionsSubview, "SESSIONS_HEADING"}}) {
      sstring name = StoredText_E(ts, report.heading);
      CHECK_E_VOID(ts);
      AddSummarySubview_E(ts, *summary, name, subview_type[report.type]);
      CHECK_E_VOID(ts);
    }
  }
  // From here on the configuration's list owns the view.
  Views(ts).push_back(summary.release());
}

}  // namespace

// Works in two stages: it picks a text, either the dictionary's own entry for the field or a
// general template, and then expands the references in it. A field named "browser" is looked up as
// VIEW_LABEL_FOR_FIELD_browser. Field number -1 gives an empty label without an error.
sstring TableViewLabel_E(ThreadStruct &ts, long n) {
  if (n == -1) return sstring();
  sstring field = GetFieldNameFromDBFieldNum_E(ts, n);
  CHECK_E(ts, sstring());
  sstring key = "VIEW_LABEL_FOR_FIELD_" + field;
  bool defined = VariableDefined_E(ts, key);
  CHECK_E(ts, sstring());
  sstring text;
  if (defined) {
    // The field's own label; its text is looked up first, so the field
    // name never becomes part of a reference.
    text = GetLanguageModuleVariable_E(ts, key);
    CHECK_E(ts, sstring());
  } else {
    // The name reaches the template through the FIELD variable, so it has to be set before the
    // expansion at the end of the function.
    SetLanguageModuleLocalVariable_E(ts, "FIELD", InertText(field));
    CHECK_E(ts, sstring());
    text = IsLogColumnName(field) ? "{VIEW_LABEL_FOR_LOG_COLUMN}" : "{VIEW_LABEL_FOR_GENERIC_FIELD}";
  }
  const char *label = ProcessDocPage_E(ts, text, true);
  CHECK_E(ts, sstring());
  return sstring(label);
}

// The value of fieldCode chooses the case. With -1, typeIndex names the report; kTopPagesView,
// kBrokenLinksView and kTopDaysView are special views of the page and date/time fields; any other
// value is a database field number. The callers in SetViewDefaults_E pass -1 as typeIndex with a
// field code, and it is not read then.
void AddDefaultView_E(ThreadStruct &ts, long typeIndex, long fieldCode) {
  GlobalsStruct &g = *ts.globals;
  const long page = DBFieldNum(g, kPageDBField);
  sstring name, type;
  bool bottomLevel = false;
  bool brokenLinks = false;
  if (fieldCode == -1) {
    // The index is checked before it is used on subview_type, so a bad one raises an error instead
    // of reading outside the table.
    if (typeIndex < kSubviewTypeFirst || typeIndex > kSubviewTypeLast) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    type = subview_type[typeIndex];
    name = SubviewTypeLabel_E(ts, type);
  } else if (fieldCode == kTopPagesView || fieldCode == kBrokenLinksView) {
    if (fieldCode == kBrokenLinksView) {
      bool possible = BrokenLinksPossible_E(ts);
      CHECK_E_VOID(ts);
      // A broken-links view that the database cannot support is left out without an error, which
      // lets SetViewDefaults_E ask for it unconditionally. A top-pages view without a page field
      // is an internal error instead.
      if (!possible) return;
      brokenLinks = true;
    } else if (page < 0) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    type = FieldType_E(ts, page);
    CHECK_E_VOID(ts);
    name = brokenLinks ? StoredText_E(ts, "BROKEN_LINKS_HEADING") : TopPagesLabel_E(ts);
    bottomLevel = true;
  } else if (fieldCode == kTopDaysView) {
    type = FieldType_E(ts, DBFieldNum(g, kDateTimeDBField));
    CHECK_E_VOID(ts);
    name = StoredText_E(ts, "TOP_DAYS_HEADING");
    bottomLevel = true;
  } else {
    type = FieldType_E(ts, fieldCode);
    CHECK_E_VOID(ts);
    // The page field's plain view needs its own label function, since its wording depends on the
    // log's name for that field.
    name = fieldCode == page ? PageViewLabel_E(ts) : TableViewLabel_E(ts, fieldCode);
  }
  // This one check covers the name lookups of all the branches above, so no view is appended under
  // a name that failed to load.
  CHECK_E_VOID(ts);
  Subview *subview = AppendView_E(ts, name, type);
  CHECK_E_VOID(ts);
  if (bottomLevel) subview->SetViewElementVisibility("OnlyBottomLevelItems", true);
  if (brokenLinks) {
    // The view is already in the list at this point; the returned pointer still reaches its
    // subview.
    subview->filters = BrokenLinksFilters_E(ts);
    CHECK_E_VOID(ts);
    subview->SetViewElementVisibility("FieldLimits", true);
  }
}

// Rebuilds the whole list of views. The old views go first, so a failure in a later step leaves a
// partial list and not the previous one. The setup calls must come before the DBFieldNum lookups,
// because the choice of views rests on the field numbers found there.
void SetViewDefaults_E(ThreadStruct &ts) {
  ClearViews_E(*ts.globals);
  SetupEntryName_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupLog_E(ts);
  CHECK_E_VOID(ts);
  SetupDatabaseFields_E(ts);
  CHECK_E_VOID(ts);

  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  const long dateTime = DBFieldNum(g, kDateTimeDBField);
  const long page = DBFieldNum(g, kPageDBField);
  const long visitor = DBFieldNum(g, kVisitorIdDBField);
  const long searchPhrase = DBFieldNum(g, kSearchPhraseDBField);

  const bool brokenLinks = BrokenLinksPossible_E(ts);
  CHECK_E_VOID(ts);
  // Session reports need the option, the date/time, page and visitor id fields together, and a
  // request whose "tsi" variable is not "f". The option alone is not enough: each missing field
  // turns them off.
  const bool sessions = c.track_session_information && GetCGIVar(ts, "tsi") != "f" && dateTime >= 0 &&
                        page >= 0 && visitor >= 0;
  // Page-based session reports are on by default. Only an entry "sessionpages" with the value
  // "true" in notSupported turns them off; a null map or another value leaves them on.
  bool sessionPages = true;
  if (g.notSupported) {
    auto found = g.notSupported->find("sessionpages");
    sessionPages = found == g.notSupported->end() || found->second != "true";
  }

  // When it is asked for, the calendar goes before the overview, because views are listed in the
  // order they are added.
  if (dateTime >= 0 && GetCGIVar(ts, "cgionly_xref_datetime") == "t") {
    AddDefaultView_E(ts, kCalendarSubview, -1);
    CHECK_E_VOID(ts);
  }
  AddDefaultView_E(ts, kOverviewSubview, -1);
  CHECK_E_VOID(ts);

  // The page labels name the profile's own page field.
  const long pageLogField = LogFieldNum(g, kPageLogField);
  // This has to happen before the field loop, as TopPagesLabel_E and PageViewLabel_E read the
  // variable while the views are being made.
  if (pageLogField >= 0) {
    SetLanguageModuleLocalVariable_E(ts, "FIELD_NAME_page",
                                     InertText(GetFieldNameFromLogFieldNum(ts, pageLogField)));
    CHECK_E_VOID(ts);
  }

  const long fields = NumberOfDatabaseFields(ts);
  // The views follow the order of the database fields. Most fields give one view, while the page
  // and date/time fields give several, and views computed from a field come straight after its
  // own.
  for (long d = 0; d < fields; d++) {
    if (d == visitor) continue;
    if (d == page) {
      // The order of the codes is the order of the views: top pages, the hierarchy, then broken
      // links, which may add nothing.
      for (long code : {kTopPagesView, d, kBrokenLinksView}) {
        AddDefaultView_E(ts, -1, code);
        CHECK_E_VOID(ts);
      }
    } else if (d == dateTime) {
      AddDefaultView_E(ts, kDateGraphSubview, -1);
      CHECK_E_VOID(ts);
      AddDefaultView_E(ts, -1, kTopDaysView);
      CHECK_E_VOID(ts);
      AddDefaultView_E(ts, -1, d);
      CHECK_E_VOID(ts);
    } else {
      AddDefaultView_E(ts, -1, d);
      CHECK_E_VOID(ts);
    }
    // This test stands apart from the chain above, so the search phrase field gets its ordinary
    // view first and the search terms view after it.
    if (d == searchPhrase) {
      AddDefaultView_E(ts, kSearchTermsComputedSubview, -1);
      CHECK_E_VOID(ts);
    }
    if (d == dateTime) {
      // Day and hour reports need the levels that the database keeps.
      std::vector<DatabaseFieldInfo *> *list = DatabaseFieldsOf_E(ts);
      CHECK_E_VOID(ts);
      // A null list or a field number past its end counts as 0, which adds both pairs of reports
      // below.
      long suppressBottom = list && d < static_cast<long>(list->size()) ? (*list)[d]->suppressBottom : 0;
      // A value of 2 adds neither pair, 3 adds the weekday reports alone, and 4 or more adds the
      // hour reports as well.
      if (suppressBottom == 0 || suppressBottom >= 3) {
        for (SubviewTypeIndex report : {kDaysOfWeekComputedSubview, kAverageDaysOfWeekSubview}) {
          AddDefaultView_E(ts, report, -1);
          CHECK_E_VOID(ts);
        }
      }
      if (suppressBottom == 0 || suppressBottom >= 4) {
        for (SubviewTypeIndex report : {kHoursOfDayComputedSubview, kAverageHoursOfDaySubview}) {
          AddDefaultView_E(ts, report, -1);
          CHECK_E_VOID(ts);
        }
      }
    }
  }

  if (sessions) {
    // The order of this vector is the order of the views: the summary, then the page-based reports
    // where they are supported, then visitors and sessions.
    std::vector<SubviewTypeIndex> reports = {kSessionsSummarySubview};
    if (sessionPages) {
      for (SubviewTypeIndex report : {kSessionPathsSubview, kSessionPagePathsSubview, kEntryPagesSubview,
                                      kExitPagesSubview, kTimePerPageSubview})
        reports.push_back(report);
    }
    reports.push_back(kSessionVisitorsSubview);
    reports.push_back(kSessionsSubview);
    for (SubviewTypeIndex report : reports) {
      AddDefaultView_E(ts, report, -1);
      CHECK_E_VOID(ts);
    }
  }

  // The summary is given the flags worked out above, so its broken-links and session parts agree
  // with the separate views.
  AddSummaryView_E(ts, brokenLinks, sessions, sessionPages);
  CHECK_E_VOID(ts);
}
