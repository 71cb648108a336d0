/*
 * Turns one SortedInfo record into the HTML of a table row, or into bare cell texts when
 * ts.exportPageBuffer is set. GenerateHTMLRow_E drives it: AddTableItemCell_E writes the leading
 * cells and the label, AddValueCell_E fills the visible value columns, and bars scaled against the
 * maxima close the row. Text that an export keeps goes through AddToTableCell_E, page markup
 * through AddToCGIPage_E. The column names and colours are shared with the code that writes the
 * heading, so both depend on the same column order.
 */
#include "tables/generate_html_row.h"

#include <string>

#include "config/config_struct.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/page_descriptor.h"
#include "reports/report_hooks.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "tables/make_link.h"
#include "tables/row_labels.h"
#include "tables/statistics_fonts.h"
#include "tables/table_cells.h"

// Indexed by ValueColumn, so the entries must stay in the enum's order. The heading and the item
// rows both walk this array to decide which columns exist; an entry out of place would show or
// hide the wrong cell.
const char *const kValueColumnElements[kValueColumnCount] = {
    "TotalTimeColumn",   "AverageTimeColumn",      "VisitorIDColumn", "StartTimeColumn",
    "EndTimeColumn",     "DurationColumn",         "HitsColumn",      "HitsPercentColumn",
    "PageViewsColumn",   "PageViewsPercentColumn", "BytesColumn",     "BytesPercentColumn",
    "VisitorsColumn",    "VisitorsPercentColumn",  "SessionsColumn",  "SessionsPercentColumn"};
// The index is also the bar number: GenerateHTMLRow_E uses it to pick the length and, through
// BarColumnColor, the colour. The order therefore has to match the one in FamilyColor.
const char *const kBarColumnElements[5] = {"HitsBarColumn", "PageViewsBarColumn", "BytesBarColumn",
                                           "VisitorsBarColumn", "SessionsBarColumn"};
const char *const kPieChartElements[5] = {"HitsPieChart", "PageViewsPieChart", "BytesPieChart",
                                          "VisitorsPieChart", "SessionsPieChart"};

namespace {

// hits and time, page views, bytes, visitors, sessions.
const CCColor *FamilyColor(ThreadStruct &ts, int family) {
  ConfigStruct &c = *ts.config;
  // The index is not checked, so a family must be 0 to 4. The pointer returned leads into
  // ts.config and must not be freed.
  const CCColor *colors[5] = {&c.html_table_bar_color, &c.page_views_table_bar_color, &c.bandwidth_table_bar_color,
                              &c.visitors_table_bar_color, &c.sessions_information_color};
  return colors[family];
}

// Maps a column to its family by position. Total and average time share the hits colour, the
// visitor ID takes the visitors' colour, and start, end and duration take the sessions'. For
// example kBytesColumn is 10, and entry 10 is 2, the bytes colour.
constexpr int kColumnFamily[kValueColumnCount] = {0, 0, 3, 4, 4, 4, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4};

// Drops the fraction, so 59.9 seconds counts as 59. Negative and NaN values become 0 before the
// cast, because converting a double of -1 or less to uint64_t is undefined.
sstring Duration_E(ThreadStruct &ts, double seconds) {
  return DurationFromSeconds(ts, seconds > 0 ? static_cast<uint64_t>(seconds) : 0, false);
}

sstring DateTime_E(ThreadStruct &ts, int64_t seconds) {
  const char *text = TimeTToDateTime_E(ts, seconds);
  CHECK_E(ts, sstring());
  return text;
}

// The percentage cell texts: "-", or the two-decimal value and "%".
void AddPercent_E(ThreadStruct &ts, double value, double total) {
  // A zero total would leave nothing to divide by, hence the dash. Otherwise 25 of 200 is passed
  // on as 12.5, and the sign follows as a second piece of the same cell.
  if (total == 0) {
    AddToTableCell_E(ts, "-");
    CHECK_E_VOID(ts);
    return;
  }
  const char *number = DoubleToString_E(ts, value * 100.0 / total);
  CHECK_E_VOID(ts);
  AddToTableCell_E(ts, number);
  CHECK_E_VOID(ts);
  AddToTableCell_E(ts, "%");
  CHECK_E_VOID(ts);
}

void AddText_E(ThreadStruct &ts, const sstring &text) {
  AddToTableCell_E(ts, text.c_str());
  CHECK_E_VOID(ts);
}

// Writes into the cell that GenerateHTMLRow_E has already opened and adds no cell tags itself. The
// CHECK after the switch picks up failures from the cases that simply break.
void AddValueCell_E(ThreadStruct &ts, int column, const SortedInfo &row, const SortedInfo &totals) {
  switch (column) {
    case kTotalTimeColumn:
      // For the time columns a record carries its total seconds in bytes and its average seconds
      // in hits; whoever fills the record has to follow that.
      AddText_E(ts, Duration_E(ts, row.bytes));
      break;
    case kAverageTimeColumn:
      AddText_E(ts, Duration_E(ts, static_cast<double>(row.hits)));
      break;
    case kVisitorIDColumn: {
      const char *visitor = GetItemFromNum_E(ts, DBFieldNum(*ts.globals, kVisitorIdDBField), row.visitorItem);
      CHECK_E_VOID(ts);
      sstring text = visitor;
      if (!ts.exportPageBuffer) {
        const char *escaped = EscapeStringForHTML_E(ts, visitor);
        CHECK_E_VOID(ts);
        text = escaped;
      }
      AddText_E(ts, text);
      break;
    }
    case kStartTimeColumn:
    case kEndTimeColumn: {
      sstring when = DateTime_E(ts, column == kStartTimeColumn ? row.startTime : row.endTime);
      CHECK_E_VOID(ts);
      // AddText_E reaches an export as well, so the centring and the non-breaking spaces are added
      // for the page alone.
      AddText_E(ts, ts.exportPageBuffer ? when : "<center>&nbsp;" + when + "&nbsp;</center>");
      break;
    }
    case kDurationColumn:
      AddText_E(ts, Duration_E(ts, static_cast<double>(row.duration)));
      break;
    case kHitsColumn:
      AddText_E(ts, HitsOrBytes(ts, true, static_cast<double>(row.hits), false, true, false, false));
      break;
    case kHitsPercentColumn:
      AddPercent_E(ts, static_cast<double>(row.hits), static_cast<double>(totals.hits));
      break;
    case kPageViewsColumn:
      AddText_E(ts, HitsOrBytes(ts, true, static_cast<double>(row.pageViews), false, true, false, false));
      break;
    case kPageViewsPercentColumn:
      AddPercent_E(ts, static_cast<double>(row.pageViews), static_cast<double>(totals.pageViews));
      break;
    case kBytesColumn:
      AddText_E(ts, HitsOrBytes(ts, false, row.bytes, false, true, true, true));
      break;
    case kBytesPercentColumn:
      AddPercent_E(ts, row.bytes, totals.bytes);
      break;
    case kVisitorsColumn:
      AddText_E(ts, row.visitors != 0 ? FormatInteger(ts, static_cast<long>(row.visitors)) : sstring("-"));
      break;
    case kVisitorsPercentColumn:
    case kSessionsPercentColumn:
      // Sessions are held in the visitors field, so both shares come from the same pair of
      // numbers. The counts differ in one case: zero visitors shows as a dash, zero sessions as 0.
      AddPercent_E(ts, static_cast<double>(row.visitors), static_cast<double>(totals.visitors));
      break;
    case kSessionsColumn:
      AddText_E(ts, std::to_string(row.visitors).c_str());
      break;
  }
  CHECK_E_VOID(ts);
}

// The record-label steps of a label cell whose row carries its own label.
void AddRecordLabel_E(ThreadStruct &ts, const PageDescriptor &tablePage, const PageDescriptor &rowPage,
                      SortedInfo &row, const Subview &subview) {
  AddToCGIPage_E(ts, "&nbsp;");
  CHECK_E_VOID(ts);
  // Works on a copy, so row.label keeps its ending. That ending is 9 characters long:
  // "/docs/{default}" becomes "/docs/", and defaultPage remembers to add the note after the label.
  sstring label = row.label;
  const bool defaultPage = label.endsWith("{default}");
  if (defaultPage) label = label.substr(0, label.length() - 9);

  const bool entryOrExit = subview.IsType(kEntryPagesSubview) || subview.IsType(kExitPagesSubview);
  if (!ts.config->server_root.empty() && entryOrExit) {
    // By now AddTableItemLabel_E has replaced the label with the ItemName text, so secondLabel,
    // when present, supplies the path of the link instead.
    sstring target = ts.config->server_root + (row.secondLabel.empty() ? label : row.secondLabel);
    const char *escaped = EscapeStringForHTML_E(ts, target.c_str());
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<a href=\"", escaped, "\" target=\"quarvel_go\" rel=\"noopener noreferrer\">");
    CHECK_E_VOID(ts);
    GenerateHTMLImage_E(ts, "go.gif", 14, 12, false);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</a>");
    CHECK_E_VOID(ts);
  }

  // Sessions link to the one session, session visitors to their sessions.
  sstring words;
  if (subview.IsType(kSessionsSubview)) words = "sif+" + LinkWord("sessionid:" + label, true);
  if (subview.IsType(kSessionVisitorsSubview)) words = "sif+" + LinkWord("visitorid:" + label, true);
  // words doubles as the flag for an open link. It must not change before the closing tag tests it
  // again, or the anchor would be left unbalanced. For other subview types it stays empty and the
  // label is plain text.
  if (!words.empty()) {
    sstring linkLabel, link;
    MakeLabelAndLink_E(ts, tablePage, rowPage, ts.globals->currentViewNumber, words, nullptr, "", true, linkLabel,
                       link);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<a href=", link.c_str(), ">");
    CHECK_E_VOID(ts);
  }
  sstring text = label;
  if (!ts.exportPageBuffer) {
    text = EscapeWrappedLabel_E(ts, label);
    CHECK_E_VOID(ts);
  }
  AddToTableCell_E(ts, text.c_str());
  CHECK_E_VOID(ts);
  if (!words.empty()) {
    AddToCGIPage_E(ts, "</a>\n");
    CHECK_E_VOID(ts);
  }
  if (defaultPage) {
    // This space goes into an export too, where it keeps the label and the note apart once the
    // font markup is dropped.
    AddToTableCell_E(ts, " ");
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, " <font color=\"#909090\">");
    CHECK_E_VOID(ts);
    const char *note = ProcessDocPage_E(ts, "{DEFAULT_PAGE}");
    CHECK_E_VOID(ts);
    AddToTableCell_E(ts, note);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</font>");
    CHECK_E_VOID(ts);
  }
}

// The label of the item cell and the cell's end.
void AddTableItemLabel_E(ThreadStruct &ts, const PageDescriptor &tablePage, const PageDescriptor &rowPage,
                         long field, SortedInfo &row, const Subview &subview) {
  // The result is written back into the caller's row, so a second call on the same record would
  // look up the text instead of the original label. GenerateHTMLTable_E passes a copy, which keeps
  // its list intact.
  if (subview.IsType(kEntryPagesSubview) || subview.IsType(kExitPagesSubview))
    row.label = ItemName(ts, DBFieldNum(*ts.globals, kPageDBField), row.label);
  if (row.label.empty()) {
    GenerateHTMLLabel_E(ts, tablePage, rowPage, field, -1, true);
  } else {
    AddRecordLabel_E(ts, tablePage, rowPage, row, subview);
  }
  CHECK_E_VOID(ts);
  EndTableColumn_E(ts, false);
  CHECK_E_VOID(ts);
}

}  // namespace

const CCColor *ValueColumnColor(ThreadStruct &ts, int column) {
  return FamilyColor(ts, kColumnFamily[column]);
}

const CCColor *BarColumnColor(ThreadStruct &ts, int bar) {
  return FamilyColor(ts, bar);
}

bool AnyPieChartVisible_E(ThreadStruct &ts) {
  Subview *subview = GetSubview(ts);
  CHECK_E(ts, false);
  for (const char *element : kPieChartElements)
    if (subview->IsViewElementVisible(element)) return true;
  return false;
}

long BarLength(long max, uint64_t value, uint64_t maximum) {
  if (maximum == 0 || max <= 0) return 0;
  // Multiplying before dividing keeps the precision: with max 200, value 50 and maximum 80 the
  // result is 10000 / 80 = 125, while dividing first would give 0. The 128-bit type makes room for
  // the product.
  unsigned __int128 length = static_cast<unsigned __int128>(static_cast<uint64_t>(max)) * value / maximum;
  return length > static_cast<unsigned __int128>(max) ? max : static_cast<long>(length);
}

long BarLength(long max, double value, double maximum) {
  if (!(maximum != 0) || max <= 0) return 0;
  double length = static_cast<double>(max) * value / maximum;
  // Negated so that NaN, for which the comparison is false, gives 0 just as a negative length
  // does. The test against max then comes before the cast, because converting a double beyond the
  // range of long is undefined.
  if (!(length > 0)) return 0;
  return length >= static_cast<double>(max) ? max : static_cast<long>(length);
}

void AddTableBarCell_E(ThreadStruct &ts, long length, const CCColor *color) {
  const bool msie = ts.globals->browserIsMSIE != 0;
  // A zero length is still drawn one pixel wide. MSIE gets two pixels more in each direction:
  // length 0 gives width 1, or 3 on MSIE, and a configured height of 10 gives 8, or 10 on MSIE.
  const std::string w = std::to_string((length == 0 ? 1 : length) + (msie ? 2 : 0));
  const std::string h = std::to_string(msie ? ts.config->table_bar_height : ts.config->table_bar_height - 2);
  const sstring colour = ColorToHTMLColor(*color, 0.5);
  std::string bar = "\n<table height=" + h + " width=" + w + " border=1 cellspacing=0 cellpadding=0>\n<tr>\n" +
                    "<td bgcolor=\"" + colour.c_str() + "\" width=" + w + " height=" + h + " colspan=" + w +
                    " rowspan=" + h + "><spacer type=block width=" + w + " height=" + h + "></td>\n</tr></table>\n";
  AddToCGIPage_E(ts, bar.c_str());
  CHECK_E_VOID(ts);
}

void AddTableItemCell_E(ThreadStruct &ts, const PageDescriptor &tablePage, const PageDescriptor &rowPage,
                        long field, long rowIndex, SortedInfo &row, long pieRows) {
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  // A table export keeps only the label's text (AddTableItemLabel_E).
  if (ts.exportPageBuffer) {
    AddTableItemLabel_E(ts, tablePage, rowPage, field, row, *subview);
    return;
  }
  // From here to the label the cells must follow the order of the heading cells in
  // GenerateHTMLTable_E: row number, pie swatch, checkbox, label. A change on one side alone
  // shifts the row against its heading.
  if (subview->IsViewElementVisible("RowNumbers")) {
    AddToCGIPage_E(ts, "<td align=right>\n");
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypeRowNumber);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, std::to_string(rowIndex + 1).c_str());
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeRowNumber);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</td>\n");
    CHECK_E_VOID(ts);
  }
  bool pie = AnyPieChartVisible_E(ts);
  CHECK_E_VOID(ts);
  if (pie) {
    CCColor colour = {255, 255, 255};
    ConfigStruct &c = *ts.config;
    // Rows from pieRows on stay white, as do all rows when no pie colours are set. The modulo
    // starts the list again: with 5 colours, the row at index 7 takes colour 2.
    if (rowIndex < pieRows && c.pieChartColors && c.pieChartColorCount > 0)
      colour = c.pieChartColors[rowIndex % c.pieChartColorCount];
    REQUIRE_SEAM(ts, reportHooks.ComputeShadedColor, kShadedColoursCapability, );
    sstring swatch = ColorToHTMLColor(reportHooks.ComputeShadedColor(ts, kTopNormal, colour), -1.0);
    AddToCGIPage_E(ts, "<td align=center bgcolor=\"", swatch.c_str(), "\">&nbsp;&nbsp;&nbsp;&nbsp;</td>\n");
    CHECK_E_VOID(ts);
  }
  if (subview->IsViewElementVisible("FilterCheckboxes")) {
    unsigned long item = field >= 0 ? rowPage.GetFieldLimit(field)->GetSingleLimitItemNum_E() : 0;
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<td bgcolor=\"#a0a0a0\"><input type=checkbox name=cgionly_checkedlimititem_",
                   std::to_string(item).c_str(), "></td>\n");
    CHECK_E_VOID(ts);
  }

  AddToCGIPage_E(ts, "<td bgcolor=\"#f0f0f0\">\n");
  CHECK_E_VOID(ts);
  // The icon has to be chosen before AddTableItemLabel_E runs, because that call overwrites the
  // row.label used here.
  if (subview->IsType(kEntryPagesSubview) || subview->IsType(kExitPagesSubview)) {
    const long pageField = DBFieldNum(*ts.globals, kPageDBField);
    GenerateHTMLImage_E(ts, LabelIcon(ts, pageField, row.label), 14, 12, false);
    CHECK_E_VOID(ts);
  }
  AddFontStartToCGIPage_E(ts, TextTypeTableText);
  CHECK_E_VOID(ts);
  AddTableItemLabel_E(ts, tablePage, rowPage, field, row, *subview);
}

void GenerateHTMLRow_E(ThreadStruct &ts, const PageDescriptor &tablePage, const PageDescriptor &rowPage,
                       long field, long rowIndex, SortedInfo &row, SortedInfo &totals, SortedInfo &maxima,
                       long pieRows) {
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  StartTableRow_E(ts);
  CHECK_E_VOID(ts);
  AddTableItemCell_E(ts, tablePage, rowPage, field, rowIndex, row, pieRows);
  CHECK_E_VOID(ts);
  for (int column = 0; column < kValueColumnCount; column++) {
    if (!subview->IsViewElementVisible(kValueColumnElements[column])) continue;
    StartTableColumn_E(ts, ValueColumnColor(ts, column), 0.95, false, column == kVisitorIDColumn, 1);
    CHECK_E_VOID(ts);
    AddValueCell_E(ts, column, row, totals);
    CHECK_E_VOID(ts);
    EndTableColumn_E(ts, false);
    CHECK_E_VOID(ts);
  }

  // A table export keeps the cells' texts only: the bars are page output
  // that it discards.
  if (ts.exportPageBuffer) {
    EndTableRow_E(ts);
    CHECK_E_VOID(ts);
    // Both normal ways out reset the temporary strings, so a caller must not hold a pointer to one
    // across a row.
    ResetTempString(ts);
    return;
  }
  AddToCGIPage_E(ts, "<td>\n");
  CHECK_E_VOID(ts);
  const long max = ts.config->max_table_bar_length;
  // Visitor counts below zero are raised to 0 first: cast as it stands, -1 would become an
  // enormous unsigned value and draw a full bar.
  const long lengths[5] = {BarLength(max, row.hits, maxima.hits), BarLength(max, row.pageViews, maxima.pageViews),
                           BarLength(max, row.bytes, maxima.bytes),
                           BarLength(max, static_cast<uint64_t>(row.visitors > 0 ? row.visitors : 0),
                                     static_cast<uint64_t>(maxima.visitors > 0 ? maxima.visitors : 0)),
                           0};
  for (int bar = 0; bar < 5; bar++) {
    if (!subview->IsViewElementVisible(kBarColumnElements[bar])) continue;
    // Visitors and sessions draw no bar at all against a maximum of 0.
    if (bar >= 3 && maxima.visitors == 0) continue;
    // The sessions bar reuses the visitors' length, as both counts live in row.visitors.
    AddTableBarCell_E(ts, bar == 4 ? lengths[3] : lengths[bar], BarColumnColor(ts, bar));
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</td>\n");
  CHECK_E_VOID(ts);
  EndTableRow_E(ts);
  CHECK_E_VOID(ts);
  ResetTempString(ts);
}
