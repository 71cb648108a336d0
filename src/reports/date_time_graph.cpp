/*
 * Puts a page's date/time rows into time order and has the graph hook draw them as one picture.
 * Missing prerequisites end the request early: no date/time field gives a notice in the page, and
 * no matching cross-reference group gives the "not available" text, or nothing at all during an
 * export. Drawing comes last and under gd_lock, after the rows are complete.
 */
#include "reports/date_time_graph.h"

#include <string>

#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/pithreads.h"
#include "core/thread_struct.h"
#include "database/xref_group.h"
#include "options/field_roles.h"
#include "reports/data_availability.h"
#include "reports/page_descriptor.h"
#include "reports/row_sorting.h"
#include "reports/subview.h"
#include "reports/table_data.h"
#include "server/add_to_cgi.h"

void GenerateDateTimeGraph_E(ThreadStruct &ts, const PageDescriptor &page) {
  const long dateField = DBFieldNum(*ts.globals, kDateTimeDBField);
  if (dateField == -1) {
    AddToCGIPage_E(ts,
                   "<center>Can't generate date/time graph because there is no date/time data in the "
                   "database</center><p>\n");
    CHECK_E_VOID(ts);
    return;
  }
  if (!FindXrefGroupForPage(ts, page, dateField)) {
    // A null group can also mean that the lookup failed, so the error is checked inside this
    // branch and again after it.
    CHECK_E_VOID(ts);
    // A graph is no table of an export: nothing is left out of it.
    if (ts.exportPageBuffer) return;
    GenerateDataNotAvailable_E(ts, page, dateField);
    CHECK_E_VOID(ts);
    return;
  }
  CHECK_E_VOID(ts);
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);

  TableRows rows;
  SortedInfo totals, maxima;
  long withheld = 0, parenthesizedOmitted = 0;
  CollectTableData_E(ts, page, dateField, rows, maxima, withheld, parenthesizedOmitted, totals);
  CHECK_E_VOID(ts);
  const bool newestFirst = DateGraphNewestFirst(*subview);
  long sortType = kSortTypeNone;
  if (newestFirst)
    MakeSortedByTimeDescending_E(ts, rows, sortType);
  else
    MakeSortedByTimeAscending_E(ts, rows, sortType);
  CHECK_E_VOID(ts);

  REQUIRE_SEAM(ts, tableSubviewHooks.GenerateDateGraph_E, "the date/time graph", );
  // Subview 3 gives "rclg3.gif" with the newest date first and "lg3.gif" otherwise, so direction
  // and subview number both keep names apart.
  sstring image =
      (std::string(newestFirst ? "rclg" : "lg") + std::to_string(ts.globals->currentSubviewNumber) + ".gif")
          .c_str();
  {
    // The rows are collected and sorted before the lock, so no database
    // query holds it.
    MutexLockHolder drawing(ts, gd_lock);
    tableSubviewHooks.GenerateDateGraph_E(ts, page, dateField, rows, image);
  }
  CHECK_E_VOID(ts);
}
