/*
 * Writes the filter box of a statistics page as HTML: the restricted fields, links to edit or
 * clear the filters, the session filter of a session subview, and a date range form.
 * GenerateFilterSummary_E works on its own copy of the page, first narrowed to what a session
 * subview supports, so the later steps describe what is left. The session filter is not in that
 * copy but in the thread's configuration, which narrowing may set before it is described. Errors
 * travel in the thread context, so a helper's result counts only after the check that follows it.
 */
#include "reports/filter_summary.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "reports/page_fonts.h"
#include "reports/report_hooks.h"
#include "reports/subview.h"
#include "server/add_to_cgi.h"

// The definition of the hook table. DateRangeChooser_E requires its FirstAndLastTimes_E entry
// before it calls it.
FilterSummaryHooks filterSummaryHooks;

namespace {

// The first time of a page's walk starts above every date the database
// can hold, so that data of any year lowers it.
constexpr int64_t kFirstTimeStart = 4102444800;  // 01/Jan/2100 00:00:00

// Tests the subview's type against one run of the subview_type table, both ends included. The
// session kinds must therefore stay contiguous between these two constants; a kind placed outside
// them would be treated as an ordinary table and keep all its filters.
bool IsSessionSubview(const Subview &s) {
  for (int i = kSessionsSummarySubview; i <= kSessionVisitorsSubview; i++)
    if (s.type == subview_type[i]) return true;
  return false;
}

// A field without a limit object counts as unfiltered, so a true result also tells the caller that
// GetFieldLimit(f) is not null. The comparison is with the profile's apparent root, so a page
// limited to exactly that root shows no filter. The lookup can fail, so callers check the error
// before they use the answer.
bool Filtered_E(const PageDescriptor &page, long f) {
  FieldLimit *limit = page.GetFieldLimit(f);
  return limit && limit->IsLimited_E(false);
}

// Lifts the filter by limiting the field to its root. The new limit is made only after the root
// lookup succeeds, so a failed lookup leaves the page's limit as it was.
void ResetToApparentRoot_E(ThreadStruct &ts, PageDescriptor &page, long f) {
  uint32_t root = GetRoot_E(ts, f, false);
  CHECK_E_VOID(ts);
  page.SetFieldLimit(f, new FieldLimit(ts, static_cast<unsigned long>(f), root));
}

// The session subviews support filters on the page, the visitor id and the
// date/time only.  A page filtered to one item that is also a visitor id
// becomes a session filter on that visitor; the other filters are dropped.
void NarrowToSessionFilters_E(ThreadStruct &ts, PageDescriptor &copy, bool &removed) {
  ConfigStruct &c = *ts.config;
  GlobalsStruct &g = *ts.globals;
  const long fields = NumDatabaseFields(ts);
  const long pageField = DBFieldNum(g, kPageDBField);
  const long visitorField = DBFieldNum(g, kVisitorIdDBField);
  const long dateField = DBFieldNum(g, kDateTimeDBField);
  // Only an unset session filter is replaced; one already chosen is kept. The first field in field
  // order with a matching item wins, and the loop then stops.
  if (c.session_information_filters == "nofilters" && visitorField >= 0) {
    for (long f = 0; f < fields; f++) {
      bool filtered = Filtered_E(copy, f);
      CHECK_E_VOID(ts);
      FieldLimit *limit = copy.GetFieldLimit(f);
      // The test of filtered comes first because limit may be null for an unfiltered field.
      if (!filtered || limit->GetNumLimitItems() != 1) continue;
      const char *text = GetItemFromNum_E(ts, f, limit->GetFirstLimitItemNum());
      CHECK_E_VOID(ts);
      const sstring item = text ? text : "";
      bool exists = ItemExists_E(ts, visitorField, item.c_str());
      CHECK_E_VOID(ts);
      if (!exists) continue;
      // This changes the thread's configuration, not the page copy, and SessionFilters_E reads it
      // back later. A field limited to the single item "abc", where "abc" is also a visitor id,
      // gives "visitorid:abc".
      c.session_information_filters = "visitorid:" + item;
      // The filter now lives on as the session filter. Resetting the field here keeps the loop
      // below from finding it still filtered and reporting it as removed.
      ResetToApparentRoot_E(ts, copy, f);
      CHECK_E_VOID(ts);
      break;
    }
  }
  for (long f = 0; f < fields; f++) {
    // A role without a field has a negative number, which matches no f, so it exempts nothing.
    if (f == pageField || f == visitorField || f == dateField) continue;
    bool filtered = Filtered_E(copy, f);
    CHECK_E_VOID(ts);
    if (!filtered) continue;
    ResetToApparentRoot_E(ts, copy, f);
    CHECK_E_VOID(ts);
    removed = true;
  }
}

// Sets PARAM to text, escaped for the page and inert for the expander.
void SetParam_E(ThreadStruct &ts, const sstring &text) {
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM", InertText(escaped ? escaped : ""));
}

sstring ReplaceAll(const sstring &text, const std::string &from, const std::string &to) {
  std::string s = text.c_str();
  // The search resumes behind the inserted text, so a replacement is not scanned again and the
  // loop ends even if to contains from. The text in from must not be empty, since an empty one is
  // found at every position.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return sstring(s.c_str());
}

// Recognises the filter by its prefix and shows the rest through the PARAM variable, which must be
// set before the sentence that uses it is processed. It has to run after NarrowToSessionFilters_E,
// which may just have set the filter.
void SessionFilters_E(ThreadStruct &ts, bool controls) {
  ConfigStruct &c = *ts.config;
  AddToCGIPageProcessed_E(ts, "<br>\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeFiltersLabel);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{SESSION_FILTERS}:\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeFiltersLabel);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeFiltersText);
  CHECK_E_VOID(ts);
  const sstring filter = c.session_information_filters;
  const std::string text = filter.c_str();
  // Decides only whether the link that clears the session filters is offered. It is turned off for
  // no filter and for a text with none of the known prefixes, which gets no sentence either.
  bool active = true;
  if (filter == "nofilters") {
    AddToCGIPageProcessed_E(ts, "{FILTER_NONE}\n");
    active = false;
  } else if (text.rfind("contains:", 0) == 0) {
    // 9 is the length of "contains:". The "{default}" markers are cut out of the shown text:
    // "contains:{default}abc" is displayed as "abc".
    SetParam_E(ts, ReplaceAll(sstring(text.substr(9).c_str()), "{default}", ""));
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{SESSION_FILTERS_CONTAINS}\n");
  } else if (text.rfind("visitorid:", 0) == 0) {
    SetParam_E(ts, sstring(text.substr(10).c_str()));
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{SESSION_FILTERS_VISITORID}\n");
  } else if (text.rfind("sessionid:", 0) == 0) {
    // The stored form writes a double quote as a marker. The prefix holds no marker, so it is
    // still 10 characters long after the replacement: "sessionid:a-_DQUOTE_-b" is shown as a"b.
    const std::string id = ReplaceAll(filter, "-_DQUOTE_-", "\"").c_str();
    SetParam_E(ts, sstring(id.substr(10).c_str()));
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{SESSION_FILTERS_SESSIONID}\n");
  } else {
    active = false;
  }
  // Covers the last write of whichever branch ran.
  CHECK_E_VOID(ts);
  if (controls && ts.globals->interactive) {
    AddToCGIPage_E(ts, "&nbsp;&nbsp;(", "<a href=\"JavaScript:editSessionFilters();\">");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{EDIT_FILTERS_LABEL}</a>");
    CHECK_E_VOID(ts);
    if (active) {
      AddToCGIPage_E(ts, "&nbsp;&nbsp;", "<a href=\"JavaScript:clearAllSessionFilters();\">");
      CHECK_E_VOID(ts);
      AddToCGIPageProcessed_E(ts, "{REMOVE_ALL_FILTERS_SHORT}</a>");
      CHECK_E_VOID(ts);
    }
    AddToCGIPage_E(ts, ")");
    CHECK_E_VOID(ts);
  }
  AddFontEndToCGIPage_E(ts, TextTypeFiltersText);
}

// The defaults, day 0 and an empty month, match no option of the select lists, so parts that could
// not be read leave those lists without a preselection.
struct DayMonthYear {
  long day = 0, year = 0;
  std::string month;
};

// The parts of the time's text "%d/%b/%Y %H:%M:%S".
DayMonthYear SplitTime_E(ThreadStruct &ts, int64_t seconds) {
  DayMonthYear parts;
  const char *text = TimeTToDateTime_E(ts, seconds);
  CHECK_E(ts, parts);
  const std::string t = text ? text : "";
  // The number ends at the first slash, so "05/Mar/2024 10:20:30" gives day 5. The three
  // characters after that slash are the month, "Mar".
  parts.day = std::atol(t.c_str());
  const size_t slash = t.find('/');
  if (slash != std::string::npos) parts.month = t.substr(slash + 1, 3);
  // The year is read from a fixed offset: two day digits, a slash, three month letters and a slash
  // fill positions 0 to 6. In "05/Mar/2024 10:20:30" reading starts at 7 and stops at the space,
  // giving 2024.
  if (t.size() > 7) parts.year = std::atol(t.c_str() + 7);
  return parts;
}

// Writes three select lists whose names end in suffix, so "from" and "to" keep the two ends of the
// range apart in one form. A year outside firstYear to lastYear is not preselected.
void DateSelects_E(ThreadStruct &ts, const char *suffix, const DayMonthYear &chosen, long firstYear,
                   long lastYear) {
  AddToCGIPage_E(ts, "<select name=\"cgionly_daterange_day_", suffix, "\">\n");
  CHECK_E_VOID(ts);
  // All 31 days are offered whatever the month, as the lists do not depend on each other.
  for (long d = 1; d <= 31; d++) {
    const std::string n = std::to_string(d);
    AddToCGIPage_E(ts, "<option", d == chosen.day ? " selected" : "", ">", n.c_str());
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</option>\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</select>");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<select name=\"cgionly_daterange_month_", suffix, "\">\n");
  CHECK_E_VOID(ts);
  for (int m = 1; m <= 12; m++) {
    // The table is read from index 1. Its name serves as the submitted value and as the key of the
    // translated label, and must equal the abbreviation SplitTime_E cuts out for the month to be
    // preselected.
    const std::string month = monthnames[m];
    AddToCGIPage_E(ts, "<option", month == chosen.month ? " selected" : "", " value=\"", month.c_str());
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "\">");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, sstring(("{MONTH_" + month + "}").c_str()));
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</option>\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</select>");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<select name=\"cgionly_daterange_year_", suffix, "\">\n");
  CHECK_E_VOID(ts);
  for (long y = firstYear; y <= lastYear; y++) {
    const std::string n = std::to_string(y);
    AddToCGIPage_E(ts, "<option", y == chosen.year ? " selected" : "", ">", n.c_str());
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</option>\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</select>\n");
}

// Walks the data twice: the filtered page supplies the preselected dates, an unfiltered one the
// years on offer. If the filters leave only 2023 of data from 2021 to 2024, the lists run from
// 2021 to 2024 with 2023 selected, so the reader can widen the range again.
void DateRangeChooser_E(ThreadStruct &ts, const PageDescriptor &copy) {
  REQUIRE_SEAM(ts, filterSummaryHooks.FirstAndLastTimes_E, "the date range of a page", );
  int64_t first = kFirstTimeStart, last = 0;
  filterSummaryHooks.FirstAndLastTimes_E(ts, copy, first, last);
  CHECK_E_VOID(ts);
  PageDescriptor all(ts);
  CHECK_E_VOID(ts);
  int64_t allFirst = kFirstTimeStart, allLast = 0;
  filterSummaryHooks.FirstAndLastTimes_E(ts, all, allFirst, allLast);
  CHECK_E_VOID(ts);
  const DayMonthYear from = SplitTime_E(ts, first);
  CHECK_E_VOID(ts);
  const DayMonthYear to = SplitTime_E(ts, last);
  CHECK_E_VOID(ts);
  const DayMonthYear allFrom = SplitTime_E(ts, allFirst);
  CHECK_E_VOID(ts);
  const DayMonthYear allTo = SplitTime_E(ts, allLast);
  CHECK_E_VOID(ts);

  AddToCGIPage_E(ts, "<tr><td align=\"center\" width=\"100%\" bgcolor=\"#e0e0e0\"", ">\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeFiltersText);
  CHECK_E_VOID(ts);
  DateSelects_E(ts, "from", from, allFrom.year, allTo.year);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "&nbsp;-&nbsp;\n");
  CHECK_E_VOID(ts);
  DateSelects_E(ts, "to", to, allFrom.year, allTo.year);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(
      ts, "<input type=\"submit\" name=\"cgionly_daterange_submit\" value=\"{DATETIME_RANGE_SUBMIT}\">\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeFiltersText);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>\n");
}

// The descriptions of the filtered fields and the edit and remove links.
void LimitsAndControls_E(ThreadStruct &ts, PageDescriptor &copy, bool controls) {
  ConfigStruct &c = *ts.config;
  GlobalsStruct &g = *ts.globals;
  const long fields = NumDatabaseFields(ts);
  // Puts the separator before every description but the first, and later decides whether there is
  // anything to remove.
  bool listed = false;
  for (long f = 0; f < fields; f++) {
    bool filtered = Filtered_E(copy, f);
    CHECK_E_VOID(ts);
    if (!filtered) continue;
    if (listed) {
      AddToCGIPageProcessed_E(ts, ",<br>\n");
      CHECK_E_VOID(ts);
    }
    // The limit is not null here, because Filtered_E returned true for the field.
    const sstring description = copy.GetFieldLimit(f)->GetLimitDescription_E();
    CHECK_E_VOID(ts);
    const char *escaped = EscapeStringForHTML_E(ts, description.c_str());
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, escaped ? escaped : "");
    CHECK_E_VOID(ts);
    listed = true;
  }
  if (!listed) {
    AddToCGIPageProcessed_E(ts, " {LIMITS_ALL_LOG_DATA}");
    CHECK_E_VOID(ts);
  }
  if (!controls) return;
  // Records whether the parenthesis has been opened. Either link may come first or be left out,
  // and the closing one is written only if this is set.
  bool open = false;
  if (g.interactive) {
    AddToCGIPage_E(ts, "&nbsp;&nbsp;(", "<a href=\"JavaScript:editFilters();\">");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{EDIT_FILTERS_LABEL}</a>");
    CHECK_E_VOID(ts);
    open = true;
  }
  // A view sent by email gets no link to remove filters, even when some are listed.
  if (listed && c.configuration_mode != "send_view_by_email") {
    if (!open) {
      AddToCGIPage_E(ts, "&nbsp;&nbsp;(");
      CHECK_E_VOID(ts);
      open = true;
    }
    if (g.interactive) {
      AddToCGIPage_E(ts, "&nbsp;&nbsp;", "<a href=\"JavaScript:clearAllFilters();\">");
      CHECK_E_VOID(ts);
      AddToCGIPageProcessed_E(ts, "{REMOVE_ALL_FILTERS_SHORT}</a>");
      CHECK_E_VOID(ts);
    } else {
      // Without an interactive page there is no script call to clear the filters, so the link
      // leads to the same view under a descriptor with no filters set.
      PageDescriptor unfiltered(ts);
      CHECK_E_VOID(ts);
      REQUIRE_SEAM(ts, reportHooks.GeneratePageLink_E, kPageLinksCapability, );
      reportHooks.GeneratePageLink_E(ts, copy, unfiltered, g.currentViewNumber, "", nullptr, true,
                                     "{REMOVE_ALL_FILTERS_SHORT}");
      CHECK_E_VOID(ts);
    }
  }
  if (open) AddToCGIPage_E(ts, ")");
}

}  // namespace

void GenerateFilterSummary_E(ThreadStruct &ts, const PageDescriptor &page, bool subviewLevel, bool controls) {
  GlobalsStruct &g = *ts.globals;
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  if (!subview->IsViewElementVisible("FieldLimits")) return;

  // Narrowing resets limits, and the caller's page must keep its own.
  PageDescriptor copy(page);
  bool removed = false;
  const bool session = IsSessionSubview(*subview);
  if (session) {
    NarrowToSessionFilters_E(ts, copy, removed);
    CHECK_E_VOID(ts);
  }
  // Computed after narrowing, so dropped filters do not count. A session page whose only filter
  // was dropped gets no "active" label, but does get the note about removed filters.
  bool active = false;
  const long fields = NumDatabaseFields(ts);
  for (long f = 0; f < fields && !active; f++) {
    active = Filtered_E(copy, f);
    CHECK_E_VOID(ts);
  }

  AddToCGIPage_E(ts,
                 subviewLevel ? "<table border=\"0\" width=\"100%\">\n"
                              : "<table border=\"0\" width=\"100%\" cellpadding=\"2\" cellspacing=\"0\">\n",
                 "<tr>");
  CHECK_E_VOID(ts);
  // The label cell spans two rows to stand beside both the filter text and the date range row. The
  // filter text then goes into a nested table, which the second test of active closes again; the
  // two tests must agree or the tags no longer pair up.
  if (active) {
    AddToCGIPage_E(ts, "<td align=\"center\" bgcolor=\"#505050\" rowspan=\"2\">\n");
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypeFiltersLabel);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<font color=\"#ffffff\">\n");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "<b>{FILTERS_ACTIVE}</b>&nbsp;\n");
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</font>\n");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeFiltersLabel);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</td>\n", "<td align=\"center\" bgcolor=\"#505050\">\n",
                   "<table border=\"0\" width=\"100%\" cellpadding=\"2\" cellspacing=\"1\"><tr>\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "<td align=\"center\" width=\"100%\" bgcolor=\"#e0e0e0\">\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeFiltersLabel);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{FILTERS_LABEL}:\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeFiltersLabel);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeFiltersText);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(
      ts, subviewLevel ? "{FIELD_LIMITS_SUMMARY_SUBVIEW_LABEL}\n" : "{FIELD_LIMITS_SUMMARY_LABEL}\n");
  CHECK_E_VOID(ts);
  LimitsAndControls_E(ts, copy, controls);
  CHECK_E_VOID(ts);
  if (removed) {
    AddToCGIPageProcessed_E(ts, "<br><font color=\"#ff0000\">{REMOVED_SESSION_FILTERS}</font>\n");
    CHECK_E_VOID(ts);
  }
  AddFontEndToCGIPage_E(ts, TextTypeFiltersText);
  CHECK_E_VOID(ts);
  if (session) {
    SessionFilters_E(ts, controls);
    CHECK_E_VOID(ts);
  }
  if (active) {
    AddToCGIPage_E(ts, "</td></tr></table>\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);
  // The chooser adds a second row to the outer table, so it must come after the filter row is
  // closed and before the table is. It needs a date/time field in the database.
  if (g.interactive && controls && DBFieldNum(g, kDateTimeDBField) >= 0) {
    DateRangeChooser_E(ts, copy);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
}
