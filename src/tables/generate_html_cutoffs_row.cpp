/*
 * Writes one summary row below a statistics table: the items cut off, the averages or the totals.
 * The row function picks the kind, writes the leading cells and the label, then hands the figures
 * to the cell writer of that kind. Each writer gives a small function to a shared loop over the
 * visible value columns, which asks it for a cell's content and writes the cell. Columns treated
 * alike in all kinds are answered first by a common helper, and the rest by the writer itself.
 * Errors are checked after each step, so a failed row stops where it is.
 */
#include "tables/generate_html_cutoffs_row.h"

#include <string>

#include "config/config_struct.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "net/domains.h"
#include "options/field_roles.h"
#include "reports/report_hooks.h"
#include "reports/subview.h"
#include "server/add_to_cgi.h"
#include "tables/generate_html_row.h"
#include "tables/help_links.h"
#include "tables/make_link.h"
#include "tables/row_labels.h"
#include "tables/statistics_fonts.h"

namespace {

// The values index the style table, so their order must match its entries.
enum RowKind { kRemainder, kAverages, kTotals };

// The look of one kind of row: the opening tag of its label cell, the font of its text, and the
// factor applied to each value column's own colour.
struct RowStyle {
  const char *labelCell;
  TextType font;
  double factor;
};

// One entry per row kind, in the order remainder, averages, totals.
constexpr RowStyle kStyles[3] = {
    {"<td valign=\"center\" bgcolor=\"#f0f0f0\">", TextTypeTableText, 0.95},
    {"<td valign=\"center\" bgcolor=\"#e0e0e0\">", TextTypeTableAverage, 0.9},
    {"<td valign=\"center\" bgcolor=\"#e0e0e0\">", TextTypeTableTotal, 0.8},
};

// A zero total gives a dash instead of a division by zero; 25 of 200 gives 12.5 before formatting.
// On a failed format the result is empty and the error stays set for the caller.
sstring Percent_E(ThreadStruct &ts, double value, double total) {
  if (total == 0) return "-";
  const char *number = DoubleToString_E(ts, value * 100.0 / total);
  CHECK_E(ts, sstring());
  return sstring(number) + "%";
}

// The test also keeps negative values away from the unsigned conversion. Fractions are dropped, so
// 0.5 passes the test and is formatted as 0 seconds rather than as a dash.
sstring DurationOrDash(ThreadStruct &ts, double seconds) {
  if (seconds <= 0) return "-";
  return DurationFromSeconds(ts, static_cast<uint64_t>(seconds), false);
}

sstring Count(ThreadStruct &ts, uint64_t value) {
  return HitsOrBytes(ts, true, static_cast<double>(value), false, true, false, false);
}

// The label wrapped into pieces of max_table_item_length, each followed by
// "<br>\n", at most max_table_item_rows, then "..." when text is left.
sstring WrapSummaryLabel(ThreadStruct &ts, const sstring &label) {
  // A length of 0 or less turns wrapping off. With length 10 and 2 rows, a label of 25 gives two
  // pieces of 10 and then "...", while one of 15 gives pieces of 10 and 5 and no dots. Cuts fall
  // at fixed positions, even inside a word.
  const long length = ts.config->max_table_item_length;
  if (length <= 0 || static_cast<long>(label.length()) <= length) return label;
  sstring wrapped;
  unsigned long at = 0;
  for (long row = 0; row < ts.config->max_table_item_rows && at < label.length(); row++) {
    wrapped += label.substr(at, static_cast<unsigned long>(length)) + "<br>\n";
    at += static_cast<unsigned long>(length);
  }
  if (at < label.length()) wrapped += "...";
  return wrapped;
}

// Writes one value cell of the row's kind.
void Cell_E(ThreadStruct &ts, RowKind kind, int column, const sstring &content) {
  // The totals row's visitors cell opens with the help on summed visitors.
  const bool visitorsHelp = kind == kTotals && column == kVisitorsColumn;
  const RowStyle &style = kStyles[kind];
  // The column's colour is adjusted by the row's factor, so a summary cell keeps its column's hue
  // but differs between kinds of row.
  sstring colour = ColorToHTMLColor(*ValueColumnColor(ts, column), style.factor);
  AddToCGIPage_E(ts, "<td bgcolor=\"", colour.c_str(),
                 column == kVisitorIDColumn ? "\" align=\"left\">" : "\" align=\"right\">");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, style.font);
  CHECK_E_VOID(ts);
  if (visitorsHelp) {
    AddHelpOnLinkLabel_E(ts, "faq-visitorsums", "");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, content.c_str());
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, style.font);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td>");
  CHECK_E_VOID(ts);
}

// The visible value columns of a summary row, each with the content that
// contentOf gives.
template <class Content>
void Cells_E(ThreadStruct &ts, RowKind kind, Content contentOf) {
  // The subview decides which columns appear, and the cells come out in column number order, which
  // has to agree with the table's other rows.
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  for (int column = 0; column < kValueColumnCount; column++) {
    if (!subview->IsViewElementVisible(kValueColumnElements[column])) continue;
    // The content is made before its cell is opened, so an error while making it leaves no
    // half-written cell.
    sstring content = contentOf(column, *subview);
    CHECK_E_VOID(ts);
    Cell_E(ts, kind, column, content);
    CHECK_E_VOID(ts);
  }
}

// Count, page-view and byte cells, the same in every kind of row.
bool SharedCell(ThreadStruct &ts, int column, const SortedInfo &values, sstring &content) {
  // True means content is filled and the caller is done; false leaves it untouched, and the
  // caller's own switch decides.
  switch (column) {
    case kDurationColumn:
      content = DurationOrDash(ts, static_cast<double>(values.duration));
      return true;
    case kHitsColumn:
      content = Count(ts, values.hits);
      return true;
    case kPageViewsColumn:
      content = Count(ts, values.pageViews);
      return true;
    case kBytesColumn:
      content = HitsOrBytes(ts, false, values.bytes, false, true, true, true);
      return true;
    case kVisitorIDColumn:
      content = "-";
      return true;
  }
  return false;
}

}  // namespace

// Summing rows can count one visitor several times, so the visitors cell has a number just when
// the table has a single row. The sessions cell is also taken from the visitors field, and the
// total time from the bytes field.
void AddTotalsRowCells_E(ThreadStruct &ts, SortedInfo &totals, long rows) {
  Cells_E(ts, kTotals, [&](int column, const Subview &subview) -> sstring {
    sstring content;
    if (SharedCell(ts, column, totals, content)) return content;
    switch (column) {
      case kTotalTimeColumn:
        return DurationOrDash(ts, totals.bytes);
      case kStartTimeColumn:
      case kEndTimeColumn:
        return "<center>-</center>";
      case kVisitorsColumn:
        // After the help link (Cell_E); the number only for a table of one row.
        if (rows != 1) return "";
        return totals.visitors == 0 ? sstring("-") : sstring(std::to_string(totals.visitors).c_str());
      case kSessionsColumn:
        if (subview.IsType(kTimePerPageSubview) || totals.visitors == 0) return "-";
        return std::to_string(totals.visitors).c_str();
      case kAverageTimeColumn:
        return "-";
    }
    // What is left are the share columns, and the totals row is the whole they are measured
    // against.
    return "100%";
  });
}

// For time columns the fields are reused: bytes holds the total time and hits the average time,
// both in seconds. Columns without a meaningful average, such as the percentages, fall through to
// the dash.
void AddAveragesRowCells_E(ThreadStruct &ts, SortedInfo &averages) {
  Cells_E(ts, kAverages, [&](int column, const Subview &) -> sstring {
    sstring content;
    if (SharedCell(ts, column, averages, content)) return content;
    switch (column) {
      case kTotalTimeColumn:
        return DurationOrDash(ts, averages.bytes);
      case kAverageTimeColumn:
        return DurationOrDash(ts, static_cast<double>(averages.hits));
      case kStartTimeColumn:
      case kEndTimeColumn:
        return "<center>-</center>";
      case kVisitorsColumn:
        return std::to_string(averages.visitors).c_str();
    }
    return "-";
  });
}

// The percentages set the cut-off items' sums against the totals of the table: 30 hits of 120 are
// 25%. The other cells use the remainder's own values.
void AddRemainderRowCells_E(ThreadStruct &ts, SortedInfo &values, SortedInfo &totals) {
  Cells_E(ts, kRemainder, [&](int column, const Subview &) -> sstring {
    sstring content;
    if (SharedCell(ts, column, values, content)) return content;
    switch (column) {
      case kTotalTimeColumn:
        return DurationOrDash(ts, values.bytes);
      case kStartTimeColumn:
      case kEndTimeColumn:
        return "<center>-</center>";
      case kHitsPercentColumn:
        return Percent_E(ts, static_cast<double>(values.hits), static_cast<double>(totals.hits));
      case kPageViewsPercentColumn:
        return Percent_E(ts, static_cast<double>(values.pageViews), static_cast<double>(totals.pageViews));
      case kBytesPercentColumn:
        return Percent_E(ts, values.bytes, totals.bytes);
    }
    return "-";
  });
}

void GenerateHTMLCutoffsRow_E(ThreadStruct &ts, const PageDescriptor &, long field, long cut,
                              const sstring &first, const sstring &last, SortedInfo &values, SortedInfo &totals,
                              bool isTotal, bool isAverage, long rows) {
  // If both flags are set, the totals kind wins; with neither, the row is a remainder.
  const RowKind kind = isTotal ? kTotals : isAverage ? kAverages : kRemainder;
  const RowStyle &style = kStyles[kind];
  GlobalsStruct &g = *ts.globals;
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  // The names of the first and last cut-off item; they are compared below to tell whether the
  // remainder is really one item.
  const sstring firstName = ItemName(ts, field, first), lastName = ItemName(ts, field, last);

  AddToCGIPage_E(ts, "<tr>");
  CHECK_E_VOID(ts);
  // The optional leading cells must come in this order and under these conditions, or the value
  // cells would shift against their columns.
  if (subview->IsViewElementVisible("RowNumbers")) {
    AddToCGIPage_E(ts, "<td></td>\n");
    CHECK_E_VOID(ts);
  }
  bool pie = AnyPieChartVisible_E(ts);
  CHECK_E_VOID(ts);
  if (pie) {
    if (kind == kRemainder) {
      // The cut-off items share one pie slice, so their row shows its colour; the averages and
      // totals have no slice and get an empty cell.
      REQUIRE_SEAM(ts, reportHooks.ComputeShadedColor, kShadedColoursCapability, );
      sstring swatch =
          ColorToHTMLColor(reportHooks.ComputeShadedColor(ts, kTopNormal, CCColor{255, 255, 255}), -1.0);
      AddToCGIPage_E(ts, "<td align=\"center\" bgcolor=\"", swatch.c_str(), "\">&nbsp;&nbsp;&nbsp;&nbsp;</td>\n");
    } else {
      AddToCGIPage_E(ts, "<td></td>");
    }
    CHECK_E_VOID(ts);
  }
  if (subview->IsViewElementVisible("FilterCheckboxes")) {
    AddToCGIPage_E(ts, "<td bgcolor=\"#a0a0a0\">&nbsp;</td>\n");
    CHECK_E_VOID(ts);
  }

  AddToCGIPage_E(ts, style.labelCell);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, style.font);
  CHECK_E_VOID(ts);
  const long pageField = DBFieldNum(g, kPageDBField);
  if (field >= 0 && field == pageField) {
    // A remainder of exactly one item gets that page's own icon; other rows get a blank image,
    // which keeps the labels aligned.
    sstring icon = kind == kRemainder && cut == 1 ? LabelIcon(ts, pageField, firstName) : sstring("blank.gif");
    GenerateHTMLImage_E(ts, icon, 14, 12, false);
  } else {
    AddToCGIPage_E(ts, "&nbsp;");
  }
  CHECK_E_VOID(ts);

  sstring label;
  if (kind == kRemainder) {
    // The label text refers to this variable, so it must be set before the text is expanded.
    SetLanguageModuleLocalVariable_E(ts, "NUM_REMAINDER_ITEMS", std::to_string(cut).c_str());
    CHECK_E_VOID(ts);
    const char *expanded = ProcessDocPage_E(ts, "{CUTOFF_REMAINDER_ROW_LABEL}");
    CHECK_E_VOID(ts);
    label = expanded;
  } else {
    label = GetLanguageModuleVariable_E(ts, kind == kTotals ? "TOTAL_LABEL" : "AVERAGE_LABEL");
    CHECK_E_VOID(ts);
  }
  label = WrapSummaryLabel(ts, label);
  AddToCGIPage_E(ts, label.c_str());
  CHECK_E_VOID(ts);

  // A remainder from one name to the same name can be described like an ordinary row; several
  // items have no common weekday or domain.
  if (kind == kRemainder && firstName == lastName) {
    if (subview->IsViewElementVisible("Weekdays") && field >= 0 && field == DBFieldNum(g, kDateTimeDBField) &&
        IsDayName(firstName)) {
      long year, month, day, hour, minute, second;
      GetYearMonthDayHourMinSec_E(ts, firstName.c_str(), year, month, day, hour, minute, second);
      CHECK_E_VOID(ts);
      const char *weekday = DayOfWeek_E(ts, day, month, year);
      CHECK_E_VOID(ts);
      const char *escaped = EscapeStringForHTML_E(ts, weekday);
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, " (", escaped, ")");
      CHECK_E_VOID(ts);
    }
    if (subview->IsViewElementVisible("DomainDescriptions") && field >= 0 &&
        field == DBFieldNum(g, kHostDBField)) {
      const char *description = GetDomainDescription_E(ts, firstName.c_str(), false, false);
      CHECK_E_VOID(ts);
      // A host without a known description adds nothing to the label.
      if (description) {
        const char *escaped = EscapeStringForHTML_E(ts, description);
        CHECK_E_VOID(ts);
        AddToCGIPage_E(ts, " (", escaped, ")");
        CHECK_E_VOID(ts);
      }
    }
  }
  AddFontEndToCGIPage_E(ts, style.font);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td>");
  CHECK_E_VOID(ts);

  // The kinds read different arguments: the totals row takes its figures from values, the averages
  // row from totals, and the remainder row needs both.
  if (kind == kTotals) {
    AddTotalsRowCells_E(ts, values, rows);
  } else if (kind == kAverages) {
    AddAveragesRowCells_E(ts, totals);
  } else {
    AddRemainderRowCells_E(ts, values, totals);
  }
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</tr>\n");
  CHECK_E_VOID(ts);
}
