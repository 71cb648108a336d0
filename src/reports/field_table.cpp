#include "reports/field_table.h"

#include <algorithm>
#include <string>

#include "config/config_struct.h"
#include "control/run.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/xref_group.h"
#include "language/docs.h"
#include "reports/data_availability.h"
#include "reports/page_descriptor.h"
#include "reports/page_fonts.h"
#include "reports/report_hooks.h"
#include "reports/row_sorting.h"
#include "reports/subview.h"
#include "reports/table_data.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"

namespace {

struct PieChart {
  const char *element, *prefix;
};
const PieChart kPieCharts[] = {{"HitsPieChart", "hpc-"},
                               {"PageViewsPieChart", "pvpc-"},
                               {"BytesPieChart", "bpc-"},
                               {"VisitorsPieChart", "vpc-"},
                               {"SessionsPieChart", "spc-"}};

// The pie charts the subview shows; the largest count of rows with a slice
// colour (0 at least).
long GeneratePieCharts_E(ThreadStruct &ts, const Subview &subview, const PageDescriptor &page, long field,
                         TableRows &rows) {
  long pieRows = 0;
  for (const PieChart &chart : kPieCharts) {
    if (!subview.IsViewElementVisible(chart.element)) continue;
    REQUIRE_SEAM(ts, tableSubviewHooks.GeneratePieGraph_E, "the pie charts", pieRows);
    sstring image =
        (std::string(chart.prefix) + std::to_string(ts.globals->currentSubviewNumber) + ".gif").c_str();
    long slices = 0;
    tableSubviewHooks.GeneratePieGraph_E(ts, page, field, rows, image, slices);
    DoneUsingGD(ts);
    CHECK_E(ts, pieRows);
    if (slices > pieRows) pieRows = slices;
  }
  return pieRows;
}

// Says that the subview's sort order name is none of the sort orders, so
// its rows stand as they were collected: a note above the table, and on
// the run's error output when the table is exported as text.
void UnknownSortOrderNote_E(ThreadStruct &ts, const Subview &subview) {
  sstring known;
  for (const char *name : kSortOrderNames) known += sstring(known.empty() ? "" : ", ") + name;
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(subview.sortBy));
  CHECK_E_VOID(ts);
  // Default subview names hold dictionary references.
  const char *name = ProcessDocPage_E(ts, subview.name);
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(name ? name : ""));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM3", known);
  CHECK_E_VOID(ts);
  const char *text = ProcessDocPage_E(ts, "{UNKNOWN_SORT_ORDER_NOTE}");
  CHECK_E_VOID(ts);
  const char *escaped = EscapeStringForHTML_E(ts, text);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeNotes);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<center>", escaped, "<br></center>\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeNotes);
  CHECK_E_VOID(ts);
  if (ts.exportPageBuffer && !ts.globals->cgiRequest) WriteRunMessage(ts, OutputTypeErrors, text);
}

// The database field whose cross-reference group the subview needs, -1
// for none.
long FieldToCheck(const Subview &subview, long field) {
  if (field >= 0) return field;
  return subview.DBFieldRequired();
}

// How many leading rows of the sorted table must stand in their places:
// the table writer shows the first GetMaxTableRows rows and names the next
// one and the last one as the first and last cut rows; the pie charts draw
// a slice of each shown row and close with the next (at least the first
// two rows).  An exported table shows every row.
size_t RowsInPlace(ThreadStruct &ts, const Subview &subview) {
  const ConfigStruct &c = *ts.config;
  if (c.internal_scratch_option == "exportall" || c.configuration_mode == "export_view_table")
    return kAllRows;
  const long limit = subview.GetMaxTableRows();
  return static_cast<size_t>(std::max(limit, 1L)) + 1;
}

}  // namespace

void GenerateFieldTable_E(ThreadStruct &ts, const PageDescriptor &page, long field) {
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  const bool sessionTable = subview->IsType(kEntryPagesSubview) || subview->IsType(kExitPagesSubview) ||
                            subview->IsType(kTimePerPageSubview) ||
                            subview->IsType(kSessionVisitorsSubview) || subview->IsType(kSessionsSubview);
  const long checked = sessionTable ? -1 : FieldToCheck(*subview, field);
  if (checked >= 0 && !FindXrefGroupForPage(ts, page, checked)) {
    CHECK_E_VOID(ts);
    GenerateDataNotAvailable_E(ts, page, checked);
    CHECK_E_VOID(ts);
    return;
  }
  CHECK_E_VOID(ts);

  TableRows rows;
  SortedInfo totals, maxima;
  long withheld = 0, parenthesizedOmitted = 0;
  // A table keeps only the rows it shows or names as it collects them,
  // unless its order reads the labels given once the rows are in order.
  const size_t inPlace = RowsInPlace(ts, *subview);
  bool readsLabels = false;
  if (sessionTable) {
    readsLabels = SubviewOrderReadsLabels_E(ts, *subview, field);
    CHECK_E_VOID(ts);
  }
  if (!readsLabels) {
    BoundTableSubviewRows_E(ts, *subview, field, rows, inPlace);
    CHECK_E_VOID(ts);
  }
  CollectTableData_E(ts, page, field, rows, maxima, withheld, parenthesizedOmitted, totals);
  CHECK_E_VOID(ts);
  // Only a session report reads the session analysis, which may be over
  // its memory cap (another page's analysis says nothing of this table).
  if (subview->isSessionType && tableSubviewHooks.CatchSessionMemoryOverflow &&
      tableSubviewHooks.CatchSessionMemoryOverflow(ts, true)) {
    CHECK_E_VOID(ts);
    return;
  }
  CHECK_E_VOID(ts);
  // The session tables label only the rows that are shown or named once in
  // order, unless the order itself reads labels.
  const SessionRowKind rowKind = subview->IsType(kSessionsSubview)          ? SessionRowKind::kSessions
                                 : subview->IsType(kSessionVisitorsSubview) ? SessionRowKind::kVisitors
                                 : subview->IsType(kTimePerPageSubview)     ? SessionRowKind::kTimePerPage
                                                                        : SessionRowKind::kEntryOrExitPages;
  if (sessionTable) {
    REQUIRE_SEAM(ts, tableSubviewHooks.LabelSessionRows_E, "the session reports", );
    if (readsLabels) {
      tableSubviewHooks.LabelSessionRows_E(ts, rows, rowKind, kAllRows);
      CHECK_E_VOID(ts);
    }
  }
  const bool knownOrder = SortTableSubviewRows_E(ts, *subview, field, rows, inPlace);
  CHECK_E_VOID(ts);
  if (sessionTable) {
    tableSubviewHooks.LabelSessionRows_E(ts, rows, rowKind, inPlace);
    CHECK_E_VOID(ts);
  }

  AddToCGIPage_E(ts, "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n", "<tr>\n",
                 "<td width=\"10\">&nbsp;&nbsp;&nbsp;&nbsp;</td>\n", "<td valign=\"top\">\n",
                 "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n");
  CHECK_E_VOID(ts);
  long pieRows = GeneratePieCharts_E(ts, *subview, page, field, rows);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</table>\n",
                 "</td><td width=\"10\"><spacer type=\"block\" width=\"10\"></td><td align=\"left\">\n");
  CHECK_E_VOID(ts);
  if (!knownOrder) {
    UnknownSortOrderNote_E(ts, *subview);
    CHECK_E_VOID(ts);
  }
  if (parenthesizedOmitted) {
    AddFontStartToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "<center>{PARENTHESIZED_ITEMS_OMITTED}");
    CHECK_E_VOID(ts);
    REQUIRE_SEAM(ts, reportHooks.AddHelpOnLinkLabel_E, "help links", );
    reportHooks.AddHelpOnLinkLabel_E(ts, "faq-parenthesizedomitted", "");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "<br></center>\n");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
  }
  // An exported table without rows is still its heading line.
  if (!rows.empty() || (ts.exportPageBuffer && !subview->IsType(kSessionsSubview))) {
    bool singleExportedSession = false;
    if (subview->IsType(kSessionsSubview) && ts.exportPageBuffer) {
      REQUIRE_SEAM(ts, tableSubviewHooks.NumSessions, "the session reports", );
      singleExportedSession = tableSubviewHooks.NumSessions(ts) == 1;
    }
    if (!singleExportedSession) {
      REQUIRE_SEAM(ts, reportHooks.GenerateHTMLTable_E, "report tables", );
      reportHooks.GenerateHTMLTable_E(ts, rows, page, field, maxima, totals, pieRows);
      CHECK_E_VOID(ts);
    }
    if (subview->IsType(kSessionsSubview)) {
      REQUIRE_SEAM(ts, tableSubviewHooks.GenerateSessionClickStream_E, "the session click stream", );
      tableSubviewHooks.GenerateSessionClickStream_E(ts, page);
      CHECK_E_VOID(ts);
    }
  } else {
    AddFontStartToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{NO_DATA_IN_SUBVIEW}");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</td></tr></table>\n");
  CHECK_E_VOID(ts);
}
