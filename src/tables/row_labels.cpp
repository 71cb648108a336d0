/*
 * Builds the label cell of a report row as a small table inside the cell: go arrow and icon on the
 * left, linked text and its decorations on the right. The text starts as the field limit's raw
 * label, loses its "{default}" marker, passes through ItemName, is cut into lines and is escaped
 * last. Decorations that depend on the item go back to the limit for the item's own text, because
 * the shown label may differ from it by then. A table export leaves early with the bare text. The
 * wrapping helpers share LabelPieces, so HTML labels and separator-joined labels break at the same
 * places.
 */
#include "tables/row_labels.h"

#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "net/domains.h"
#include "net/hostnames.h"
#include "options/field_roles.h"
#include "reports/page_descriptor.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "tables/help_links.h"
#include "tables/make_link.h"
#include "tables/statistics_fonts.h"
#include "tables/table_cells.h"

namespace {

constexpr char kDefaultMarker[] = "{default}";
// sizeof counts the terminating null, so 10 - 1 = 9 is the number of characters to cut from the
// label.
constexpr unsigned long kDefaultMarkerLength = sizeof kDefaultMarker - 1;

// Edits the label in place and returns whether the marker was there. GenerateHTMLLabel_E keeps
// that answer, since the marker is gone by the time the default-page note is written.
bool DropDefaultMarker(sstring &label) {
  if (!label.endsWith(kDefaultMarker)) return false;
  label = label.substr(0, label.length() - kDefaultMarkerLength);
  return true;
}

// Returns an empty string when escaping fails, which looks the same as an empty text, so callers
// must check the thread's error before using the result.
sstring HTML_E(ThreadStruct &ts, const sstring &text) {
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E(ts, sstring());
  return escaped;
}

// The pieces TruncLabel cuts the label into, "..." last when text is left.
std::vector<sstring> LabelPieces(ThreadStruct &ts, const sstring &label, bool &truncated) {
  const long length = ts.config->max_table_item_length;
  std::vector<sstring> pieces;
  // A max_table_item_length of 0 or less turns wrapping off: the label comes back as one piece and
  // truncated is left as the caller set it.
  if (length <= 0 || static_cast<long>(label.length()) <= length) {
    pieces.push_back(label);
    return pieces;
  }
  // Set as soon as the label is longer than one line, even when the rows then hold all of it.
  truncated = true;
  unsigned long at = 0;
  // With length 10 and 2 rows, 25 characters give pieces from 0 and 10, and at ends at 20, so
  // "..." follows. With 3 rows the third piece starts at 20, at becomes 30 and nothing is left
  // over. With 0 rows the only piece is "...".
  for (long row = 0; row < ts.config->max_table_item_rows && at < label.length(); row++) {
    pieces.push_back(label.substr(at, static_cast<unsigned long>(length)));
    at += static_cast<unsigned long>(length);
  }
  if (at < label.length()) pieces.push_back("...");
  return pieces;
}

// The item text of the target's limit on field.
sstring LimitItemText_E(ThreadStruct &ts, const PageDescriptor &target, long field) {
  unsigned long item = target.GetFieldLimit(field)->GetSingleEnclosingItemNum_E();
  CHECK_E(ts, sstring());
  const char *text = GetItemFromNum_E(ts, field, item);
  CHECK_E(ts, sstring());
  return text;
}

// The "go" arrow that opens the address in a window of its own.
void WriteGoLink_E(ThreadStruct &ts, const sstring &address) {
  sstring escaped = HTML_E(ts, address);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<a href=\"", escaped.c_str(), "\" target=\"quarvel_go\" rel=\"noopener noreferrer\">");
  CHECK_E_VOID(ts);
  GenerateHTMLImage_E(ts, "go.gif", 14, 12, false);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</a>");
  CHECK_E_VOID(ts);
}

// False also when there is no current view, which sends the caller to the link form that looks for
// a view by field.
bool OneSubviewView(ThreadStruct &ts) {
  const View *view = static_cast<const View *>(ts.globals->currentView);
  return view && view->subviews.size() == 1;
}

}  // namespace

// With length 4, 2 rows and separator "|", "abcdefghij" becomes "abcd|efgh|...". With 3 rows the
// loop makes "abcd|efgh|ij|" and the last step takes off the final separator.
void TruncLabel(ThreadStruct &ts, sstring &label, const char *separator, long, long &, bool &truncated) {
  const long length = ts.config->max_table_item_length;
  if (length > 0 && static_cast<long>(label.length()) > length) {
    std::vector<sstring> pieces = LabelPieces(ts, label, truncated);
    sstring wrapped;
    for (const sstring &piece : pieces) {
      wrapped += piece;
      // The address comparison tells the closing "..." from an earlier piece of the label that
      // happens to be three dots: the earlier one still gets its separator.
      if (piece != "..." || &piece != &pieces.back()) wrapped += separator;
    }
    label = wrapped;
  }
  // Runs for labels that were not wrapped too, so a short label that already ends in the separator
  // loses it as well.
  if (*separator && label.endsWith(separator)) label = label.substr(0, label.length() - sstring(separator).length());
}

// Cutting before escaping means that the length limit counts raw characters: an "&" counts as one,
// however long its escaped form is.
sstring WrapLabelForHTML_E(ThreadStruct &ts, const sstring &label) {
  bool truncated = false;
  std::vector<sstring> pieces = LabelPieces(ts, label, truncated);
  sstring html;
  for (size_t i = 0; i < pieces.size(); i++) {
    if (i > 0) html += "<br>\n";
    sstring piece = HTML_E(ts, pieces[i]);
    CHECK_E(ts, sstring());
    html += piece;
  }
  return html;
}

// Splits at the break tags so that these stay live while the text between them is escaped. A
// newline right after a break is dropped from the next line, because the joint writes its own.
sstring EscapeWrappedLabel_E(ThreadStruct &ts, const sstring &label) {
  std::vector<sstring> lines;
  SplitOnDivider(&lines, label.c_str(), "<br>");
  sstring html;
  for (size_t i = 0; i < lines.size(); i++) {
    sstring line = lines[i];
    if (i > 0) {
      html += "<br>\n";
      if (line.startsWith('\n')) line = line.substr(1);
    }
    // When the last line is empty the label ended in a break, and the joint just added for it is
    // taken back: four characters of tag and one newline make the 5.
    if (i + 1 == lines.size() && line.empty() && i > 0) {
      html = html.substr(0, html.length() - 5);
      break;
    }
    sstring piece = HTML_E(ts, line);
    CHECK_E(ts, sstring());
    html += piece;
  }
  return html;
}

sstring LabelIcon(ThreadStruct &ts, long field, const sstring &label) {
  // The field >= 0 test keeps a negative field number from ever counting as the page field,
  // whatever DBFieldNum returns.
  if (field >= 0 && field == DBFieldNum(*ts.globals, kPageDBField) && label.endsWith("/")) return "dir.gif";
  return "file.gif";
}

sstring ServerResponseLabel_E(ThreadStruct &ts, const sstring &code) {
  // Code "404" looks for "SERVER_RESPONSE_404". The key is tested first so that a code without an
  // entry gets the general text.
  sstring key = "SERVER_RESPONSE_" + code;
  bool defined = VariableDefined_E(ts, key);
  CHECK_E(ts, sstring());
  sstring text = GetLanguageModuleVariable_E(ts, defined ? key : sstring("SERVER_RESPONSE_UNKNOWN"));
  CHECK_E(ts, sstring());
  return text;
}

void GenerateHTMLLabel_E(ThreadStruct &ts, const PageDescriptor &current, const PageDescriptor &target,
                         long field, long icon, bool goLink) {
  ConfigStruct &c = *ts.config;
  GlobalsStruct &g = *ts.globals;
  const long pageField = DBFieldNum(g, kPageDBField);
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  if (ts.exportPageBuffer) {
    // A table export keeps only the cell's text: the plain display text of
    // the item; the link and the decorations are page output it discards.
    sstring label = target.GetFieldLimit(field)->GetLimitAsLabel_E();
    CHECK_E_VOID(ts);
    DropDefaultMarker(label);
    AddToTableCell_E(ts, ItemName(ts, field, label).c_str());
    CHECK_E_VOID(ts);
    return;
  }
  AddToCGIPage_E(ts, "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td valign=\"top\">\n");
  CHECK_E_VOID(ts);

  // Cleared before the link is made and read straight after it, so that a flag left by an earlier
  // row cannot give this row the zoom help link.
  ts.zoomLimitReached = false;
  sstring linkLabel, link;
  // With a single subview the link stays in the current view number. Otherwise the target view is
  // picked by the field.
  if (OneSubviewView(ts)) {
    MakeLabelAndLink_E(ts, current, target, g.currentViewNumber, "", nullptr, "", false, linkLabel, link);
  } else {
    MakeLabelAndLinkDBFieldnum_E(ts, current, target, field, "", nullptr, "", false, linkLabel, link);
  }
  CHECK_E_VOID(ts);
  const bool zoomLimit = ts.zoomLimitReached;
  FieldLimit *limit = target.GetFieldLimit(field);
  sstring label = limit->GetLimitAsLabel_E();
  CHECK_E_VOID(ts);

  if (goLink) {
    sstring raw = limit->GetLimitAsString_E();
    CHECK_E_VOID(ts);
    // The marker is not part of the address: "/docs/{default}" must be opened as "/docs/".
    DropDefaultMarker(raw);
    sstring address;
    if (raw.startsWith("http://") || raw.startsWith("HTTP://")) {
      address = raw;
    } else if (!c.server_root.empty() && field == pageField) {
      address = c.server_root + raw;
    }
    if (!address.empty()) {
      WriteGoLink_E(ts, address);
      CHECK_E_VOID(ts);
    }
  }

  bool iconWritten = false;
  if (icon < 0 && (subview->IsType(kEntryPagesSubview) || subview->IsType(kExitPagesSubview) ||
                   (field >= 0 && field == pageField))) {
    // Passes pageField, not field, so that entry and exit page rows can get the folder icon too.
    // The label still has its marker here: "/docs/" gives the folder, "/docs/{default}" the file.
    // Removing the marker earlier would change that icon.
    GenerateHTMLImage_E(ts, LabelIcon(ts, pageField, label), 14, 12, false);
    CHECK_E_VOID(ts);
    iconWritten = true;
  }
  if (!iconWritten) {
    AddFontStartToCGIPage_E(ts, TextTypeTableText);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "&nbsp;");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeTableText);
    CHECK_E_VOID(ts);
  }

  const bool defaultPage = DropDefaultMarker(label);
  // Saved before ItemName replaces the label, because the weekday test below needs the name of the
  // day as the limit gave it.
  const sstring kept = label;
  label = ItemName(ts, field, label);
  sstring cell = label;
  if (!ts.exportPageBuffer) {
    cell = WrapLabelForHTML_E(ts, label);
    CHECK_E_VOID(ts);
    // Puts the first "://" into an element of its own, without changing the text shown. This has
    // to come after the escaping, or the span tags would be escaped as well. A "://" that wrapping
    // has cut in two is not found.
    long at = cell.find("://");
    if (at >= 0) {
      cell = cell.substr(0, static_cast<unsigned long>(at)) + "<span>://</span>" +
             cell.substr(static_cast<unsigned long>(at) + 3);
    }
  }

  AddToCGIPage_E(ts, "</td><td valign=top>\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeTableText);
  CHECK_E_VOID(ts);
  // The link brings its own double quotes, so none are added here. Opening and closing tags hang
  // on the same test, which keeps them paired when the link is empty.
  if (!link.empty()) {
    AddToCGIPage_E(ts, "<a href=", link.c_str(), ">");
    CHECK_E_VOID(ts);
  }
  AddToTableCell_E(ts, cell.c_str());
  CHECK_E_VOID(ts);
  if (!link.empty()) {
    AddToCGIPage_E(ts, "</a>");
    CHECK_E_VOID(ts);
  }

  const sstring &type = subview->type;
  bool helpPageParameters = type == "field:page" && label.endsWith("?(parameters)");
  bool unresolved = false;
  if (!c.look_up_ip_numbers && (type == "field:host" || type == "field:domain description")) {
    sstring ipAddress = GetLanguageModuleVariable_E(ts, "IP_ADDRESS");
    CHECK_E_VOID(ts);
    // Compared after ItemName, so both sides are display texts.
    unresolved = label == ipAddress;
  }
  const bool unresolvedHost = type == "field:hostname" && !c.look_up_ip_numbers && IsIPNumber(label.c_str());
  // The two conditions for "faq-dnslookup" need different subview types, so that topic is never
  // written twice for one row. The zoom topic can join one of the others.
  for (auto [shown, topic] : {std::pair{helpPageParameters, "faq-pageparameters"}, std::pair{unresolved, "faq-dnslookup"},
                              std::pair{zoomLimit, "faq-zoomfarther"}, std::pair{unresolvedHost, "faq-dnslookup"}}) {
    if (!shown) continue;
    AddHelpOnLinkLabel_E(ts, topic, "");
    CHECK_E_VOID(ts);
  }

  if (defaultPage) {
    AddToCGIPageProcessed_E(ts, " <font color=\"#909090\">{DEFAULT_PAGE}</font>");
    CHECK_E_VOID(ts);
  }
  if (field >= 0 && field == DBFieldNum(g, kDateTimeDBField) && subview->IsViewElementVisible("Weekdays") &&
      IsDayName(kept)) {
    sstring day = LimitItemText_E(ts, target, field);
    CHECK_E_VOID(ts);
    long year, month, date, hour, minute, second;
    GetYearMonthDayHourMinSec_E(ts, day.c_str(), year, month, date, hour, minute, second);
    CHECK_E_VOID(ts);
    // DayOfWeek_E takes day, month, year, the reverse of the order in which the parser above fills
    // them; swapped arguments would still compile, as all are long.
    sstring weekday = HTML_E(ts, DayOfWeek_E(ts, date, month, year));
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, " (", weekday.c_str(), ")");
    CHECK_E_VOID(ts);
  }
  if (field >= 0 && field == DBFieldNum(g, kHostDBField) && subview->IsViewElementVisible("DomainDescriptions")) {
    sstring host = LimitItemText_E(ts, target, field);
    CHECK_E_VOID(ts);
    const char *description = GetDomainDescription_E(ts, host.c_str(), false, false);
    CHECK_E_VOID(ts);
    // No description means no parentheses at all, instead of an empty pair.
    if (description) {
      sstring escaped = HTML_E(ts, description);
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, " (", escaped.c_str(), ")");
      CHECK_E_VOID(ts);
    }
  }
  if (field >= 0 && field == DBFieldNum(g, kResponseDBField) &&
      (c.log_data_type == "http_access" || c.log_data_type == "firewall")) {
    sstring code = LimitItemText_E(ts, target, field);
    CHECK_E_VOID(ts);
    sstring text = ServerResponseLabel_E(ts, code);
    CHECK_E_VOID(ts);
    sstring escaped = HTML_E(ts, text);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, " (", escaped.c_str(), ")");
    CHECK_E_VOID(ts);
  }
  AddFontEndToCGIPage_E(ts, TextTypeTableText);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr></table>\n");
  CHECK_E_VOID(ts);
}
