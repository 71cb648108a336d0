/*
 * Serves the two HTML pages on which filters are edited: a table of the database fields, and an
 * item tree for a single field. GenerateEditLimitsPage_E authorises the request, reads which view,
 * subview and field the form names, makes sure the configuration has a page filter, and hands over
 * to one of the two pages. Each page applies the submitted changes to c.pageFilter before it
 * draws, and hidden fields and the editor's configuration carry the state to the next submission.
 * A drawn page ends the request in EndPage_E, while leaving the editor returns to the caller with
 * nothing drawn. The open tree items live in thread-local flags, which must be allocated and then
 * read from the configuration before a row is written.
 */
#include "admin/filter_editor.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "admin/editor_common.h"
#include "admin/options_page.h"
#include "admin/page_services.h"
#include "admin/password.h"
#include "admin/startup.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "config/read_config_file.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "database/xref_group.h"
#include "language/docs.h"
#include "net/net_trace.h"
#include "options/field_roles.h"
#include "options/parse_filters.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "reports/view_menu.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "server/multipart.h"
#include "tables/make_link.h"
#include "tables/statistics_fonts.h"

namespace {

// The open items of the field page: per database field one flag per item
// number from 0 to the field's item count.  A request runs on one thread.
thread_local std::vector<std::vector<char>> expandedLimitItems;

// The field page's controls on the submitted form.
struct EditorControls {
  // Boxes with the values 5 and 9 give "*5;*9". GenerateFieldPage_E may replace this with a
  // "matches:" or "regexp:" text before it goes to SetFieldLimit.
  sstring checkedItems;  // "*" item number, ";" between them
  // -1 means that no such button was pressed.
  long expandItem = -1, collapseItem = -1;
  bool expandAll = false, collapseAll = false;
};

// Names are matched by prefix because the item number is part of the name and a browser posts an
// image button as name.x and name.y. For "expandfieldlimit17.x", strtol starts after the 16
// letters of the prefix and stops at the dot, giving 17. The .y twin gives the same number again,
// which does no harm.
EditorControls ReadEditorControls(ThreadStruct &ts) {
  EditorControls controls;
  for (const auto &[name, value] : *ts.globals->cgiVariables) {
    // 16 and 18 below are the lengths of the two prefixes and must change with them, as must the
    // button names written by AddLimitItemRows_E.
    if (name.startsWith("expandfieldlimit"))
      controls.expandItem = std::strtol(name.c_str() + 16, nullptr, 10);
    else if (name.startsWith("collapsefieldlimit"))
      controls.collapseItem = std::strtol(name.c_str() + 18, nullptr, 10);
    else if (name.startsWith("expandalllimits"))
      controls.expandAll = true;
    else if (name.startsWith("collapsealllimits"))
      controls.collapseAll = true;
    else if (name.startsWith("singlefilter"))
      controls.checkedItems += (controls.checkedItems.empty() ? "*" : ";*") + value;
  }
  return controls;
}

// Above this many items the field page warns before "Expand All".
constexpr uint32_t kExpandAllWarningItems = 500;

sstring NumberText(long n) {
  return sstring(std::to_string(n).c_str());
}

// Follows strtol: what stands after the digits is ignored, text without a leading number gives 0,
// and an overflowing number is clamped to the end of the range of long. Callers therefore test for
// empty text first and check the range afterwards.
long LeadingNumber(const sstring &text) {
  return std::strtol(text.c_str(), nullptr, 10);
}

void InternalMisc(ThreadStruct &ts, unsigned long line) {
  RAISE_ERROR_PARAMS(ts, "{ERROR_INTERNAL_MISC}",
                     sstring("edit_limits, line ") + NumberText(static_cast<long>(line)));
}

// The field limit of field f on its apparent root.
FieldLimit *ApparentRootLimit_E(ThreadStruct &ts, long f) {
  // With false GetRoot_E gives the apparent root, with true the field's root item;
  // ApparentRootText_E depends on the two being told apart.
  const uint32_t root = GetRoot_E(ts, f, false);
  CHECK_E(ts, nullptr);
  // The raw pointer has no owner yet; both callers pass it to SetFieldLimit straight after their
  // error check.
  return new FieldLimit(ts, static_cast<unsigned long>(f), root);
}

// The page filter on every field's apparent root.
std::unique_ptr<PageDescriptor> ApparentRootFilter_E(ThreadStruct &ts) {
  // Held by a unique_ptr while it is filled, so an error at a later field frees the half-built
  // page.
  auto page = std::make_unique<PageDescriptor>(ts);
  const long fields = NumDatabaseFields(ts);
  for (long f = 0; f < fields; f++) {
    FieldLimit *limit = ApparentRootLimit_E(ts, f);
    CHECK_E(ts, nullptr);
    page->SetFieldLimit(f, limit);
  }
  return page;
}

// The filter text that a view's or subview's filters option takes.
void StoreViewFilters(View *view, Subview *subview, const sstring &text) {
  // The subview is tested first because a subview is looked up inside a view, so both pointers are
  // set when a subview is edited. With neither set, nothing is stored.
  if (subview)
    subview->filters = text;
  else if (view)
    view->filters = text;
}

// The hidden fields that carry the editor from page to page: the received
// values, so that each submission of a page reaches the editor again.
// While a view is edited they also carry the options page the editor was
// opened from (i and ip): the submission that leaves the editor is then
// that page's form again, which stores the view's new filters into the
// profile.
void WriteEditorFields_E(ThreadStruct &ts, const char *fieldNumber, bool viewEdited) {
  const char *const names[] = {"cgionly_editFilters", "cgionly_editFilters_viewNum",
                               "cgionly_editFilters_subviewNum", "cgionly_editFilters_dbfieldnum"};
  for (const char *name : names) {
    sstring value = GetCGIVar(ts, name);
    // The all-fields page passes "-1", which ParseEditLimitsOption_E reads as "all"; the field
    // page passes null and so keeps the received number, which makes its buttons come back to the
    // same field.
    if (fieldNumber && sstring(name) == "cgionly_editFilters_dbfieldnum") value = fieldNumber;
    WriteHiddenField_E(ts, name, value);
    CHECK_E_VOID(ts);
  }
  if (!viewEdited || !OptionsFormSubmitted(ts)) return;
  for (const char *name : {"i", "ip"}) {
    WriteHiddenField_E(ts, name, GetCGIVar(ts, name));
    CHECK_E_VOID(ts);
  }
}

// The all-fields page's script functions; each submits the form with the
// editor's fields set, so the action reaches the editor.
const char kAllFiltersScript[] =
    "<script language=\"JavaScript\">\n"
    "function submitEditor() {\n"
    "  document.editAllFiltersForm.cgionly_scriptsubmit.value = 'true';\n"
    "  document.editAllFiltersForm.submit();\n"
    "}\n"
    "function editFilters(viewNum, subviewNum, dbfieldnum) {\n"
    "  document.editAllFiltersForm.cgionly_editFilters.value = 'true';\n"
    "  document.editAllFiltersForm.cgionly_editFilters_viewNum.value = viewNum;\n"
    "  document.editAllFiltersForm.cgionly_editFilters_subviewNum.value = subviewNum;\n"
    "  document.editAllFiltersForm.cgionly_editFilters_dbfieldnum.value = dbfieldnum;\n"
    "  submitEditor();\n"
    "}\n"
    "function setFilters(dbfieldnum, filters) {\n"
    "  document.editAllFiltersForm.cgionly_setFilters_dbfieldnum.value = dbfieldnum;\n"
    "  document.editAllFiltersForm.cgionly_setFilters_filters.value = filters;\n"
    "  submitEditor();\n"
    "}\n"
    "function clearAllFilters() {\n"
    "  document.editAllFiltersForm.cgionly_clearAllFilters.value = 'true';\n"
    "  submitEditor();\n"
    "}\n"
    "</script>\n";

// The title key goes through the processed writer, which replaces names in braces by language
// texts, while the script goes through the plain one, because its function bodies are full of
// braces.
void StartPage_E(ThreadStruct &ts, const char *titleKey, const char *script) {
  StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, sstring("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
                                      "<html>\n<head>\n<title>") +
                                  titleKey + "</title>\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<style type=\"text/css\">\na { text-decoration: none }\n</style>\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, script, "</head>\n<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  // In the view_statistics mode the page has no title bar; the title in the head is written in
  // either case.
  if (ts.config->configuration_mode != "view_statistics") {
    const sstring title = ExpandedText_E(ts, titleKey);
    CHECK_E_VOID(ts);
    GenerateTitleBar_E(ts, InertText(title));
    CHECK_E_VOID(ts);
  }
}

// Sends the finished page and then raises the "no error" exit, so a caller must have done all its
// storing before this call.
void EndPage_E(ThreadStruct &ts) {
  CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

// The link text of a field's apparent root for the remove action: empty
// for the field's root item, else "*" and the item's number.
sstring ApparentRootText_E(ThreadStruct &ts, long f) {
  // The result becomes the second argument of setFilters in the Remove link. An empty text makes
  // GenerateEditAllFiltersPage_E build a limit on the root item, while an apparent root numbered
  // 12 gives "*12", which SetFieldLimit receives as filter text.
  const uint32_t apparent = GetRoot_E(ts, f, false);
  CHECK_E(ts, sstring());
  const uint32_t root = GetRoot_E(ts, f, true);
  CHECK_E(ts, sstring());
  if (apparent == root) return sstring();
  return "*" + NumberText(static_cast<long>(apparent));
}

// Writes one table row of four cells: field name, description of the limit, Remove and Edit. The
// view and subview numbers go into the Edit link, so that the field page is opened for the same
// view; -1 stands for none.
void AllFieldsRow_E(ThreadStruct &ts, long f, long viewNum, long subviewNum) {
  ConfigStruct &c = *ts.config;
  const sstring name = GetFieldNameFromDBFieldNum_E(ts, f);
  CHECK_E_VOID(ts);
  FieldLimit *limit = c.pageFilter->GetFieldLimit(f);
  // Each field is expected to have a limit, even an unfiltered one, whose limit is its root; a
  // missing one is an internal error and not "no filter".
  if (!limit) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  AddToCGIPage_E(ts, "<tr><td>");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeFiltersLabel);
  CHECK_E_VOID(ts);
  WriteEscaped_E(ts, name);
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeFiltersLabel);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td><td>");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeFiltersText);
  CHECK_E_VOID(ts);
  const sstring description = limit->GetLimitDescription_E();
  CHECK_E_VOID(ts);
  // Item texts come from the data, so they are escaped and kept out of the processed writer, which
  // would expand braces in them.
  WriteEscaped_E(ts, description);
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeFiltersText);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td><td>");
  CHECK_E_VOID(ts);
  const bool limited = limit->IsLimited_E(false);
  CHECK_E_VOID(ts);
  // A field without a limit shows the same label in grey without a link, which keeps the columns
  // equal in every row.
  if (limited) {
    const sstring rootText = ApparentRootText_E(ts, f);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "<a href=\"JavaScript:setFilters(" + NumberText(f) + ", '" + rootText +
                                    "')\">{REMOVE_FILTER}</a>");
  } else {
    AddToCGIPageProcessed_E(ts, "<font color=\"#A0A0A0\">{REMOVE_FILTER}</font>");
  }
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td><td>");
  CHECK_E_VOID(ts);
  const XrefGroup *group = FindXrefGroupForPage(ts, *c.pageFilter, f);
  CHECK_E_VOID(ts);
  // The field page can be opened just for a field for which a cross-reference group is found with
  // the present page filter; otherwise the label is grey.
  if (group) {
    AddToCGIPageProcessed_E(ts, "<a href=\"JavaScript:editFilters(" + NumberText(viewNum) + ", " +
                                    NumberText(subviewNum) + ", " + NumberText(f) +
                                    ");\">{EDIT_FILTER_LABEL}</a>");
  } else {
    AddToCGIPageProcessed_E(ts, "<font color=\"#A0A0A0\">{EDIT_FILTER_LABEL}</font>");
  }
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>\n");
}

// ---- The field page.

// The children of item n of field f, in the order the tree lists them.
std::vector<uint32_t> SortedChildren_E(ThreadStruct &ts, long f, uint32_t n) {
  std::vector<uint32_t> children;
  // A temporary limit on item n alone serves as the iterator over its subitems; the page's own
  // limit is not touched. Subitem number 0 marks the end of the list.
  FieldLimit only(ts, static_cast<unsigned long>(f), n);
  for (unsigned long child = only.GetFirstSubitem_E(0); child != 0; child = only.GetNextSubitem_E()) {
    CHECK_E(ts, children);
    children.push_back(static_cast<uint32_t>(child));
  }
  // The loop also ends when the iterator fails and returns 0, so the error is tested once more
  // here.
  CHECK_E(ts, children);
  // The date field is ordered by time and not by text, since the text of a date need not sort in
  // time order.
  if (f == DBFieldNum(*ts.globals, kDateTimeDBField)) {
    // Times are compared as 64-bit seconds: a date after January 2038 is
    // later than every earlier one.
    std::vector<std::pair<int64_t, uint32_t>> keyed;
    keyed.reserve(children.size());
    for (uint32_t child : children) {
      const char *text = GetItemFromNum_E(ts, f, child);
      CHECK_E(ts, children);
      const int64_t seconds = DateTimeToTimeT_E(ts, text ? text : "");
      CHECK_E(ts, children);
      keyed.emplace_back(seconds, child);
    }
    // The sort is not stable and compares the key alone, so items with equal times may come out in
    // either order; the same holds for the text sort below.
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // There is one key per child, so the sorted numbers can overwrite the list in place.
    for (size_t i = 0; i < keyed.size(); i++) children[i] = keyed[i].second;
    return children;
  }
  // Each text's key is made once, not once per comparison.
  std::vector<std::pair<sstring, uint32_t>> keyed;
  keyed.reserve(children.size());
  for (uint32_t child : children) {
    const char *text = GetItemFromNum_E(ts, f, child);
    CHECK_E(ts, children);
    keyed.emplace_back(LimitItemSortKey(text ? text : ""), child);
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); i++) children[i] = keyed[i].second;
  return children;
}

// The image address of a built-in picture of this profile (the src of its
// tag), made available on the way.
sstring ImageSource_E(ThreadStruct &ts, const char *name) {
  // The picture is wanted as the src of an image button, so the address is cut out of the finished
  // tag. In <img src="a.gif"> the mark src=" starts at 5 and the closing quote is at 15, so 5
  // characters are taken from position 10: a.gif. A tag without that mark gives an empty address.
  const sstring tag = GenerateHTMLImageString_E(ts, name, 14, 12, false);
  CHECK_E(ts, sstring());
  const std::string text = tag.c_str();
  const std::string::size_type start = text.find("src=\"");
  if (start == std::string::npos) return sstring();
  const std::string::size_type end = text.find('"', start + 5);
  if (end == std::string::npos) return sstring();
  return sstring(text.substr(start + 5, end - start - 5).c_str());
}

// What every row of one field page shares, made once for the page rather
// than once per row (a field page may list every item of a large field):
// the addresses of the open and closed pictures, the blank picture's tag,
// and which items the field's limit holds.
struct LimitRowState {
  // Set as the last step of building, so a state whose building failed halfway is not reused.
  bool ready = false;
  sstring down, right, blank;
  std::vector<char> inLimit;  // by item number
};
// Lives as long as the thread and so outlasts a request; the first row of each page must rebuild
// it.
thread_local LimitRowState limitRows;

// The row state of the page; made with the tree's first row (depth 0).
const LimitRowState &LimitRows_E(ThreadStruct &ts, const FieldLimit &limit, long f, bool firstRow) {
  LimitRowState &state = limitRows;
  // A state that is ready may belong to an earlier page with another field or profile, so the
  // first row does not accept it. The rows below it do, which saves a walk over the limit's items
  // per row.
  if (state.ready && !firstRow) return state;
  state = LimitRowState();
  state.down = ImageSource_E(ts, "down14.gif");
  CHECK_E(ts, state);
  state.right = ImageSource_E(ts, "right14.gif");
  CHECK_E(ts, state);
  state.blank = GenerateHTMLImageString_E(ts, "blank.gif", 14, 12, false);
  CHECK_E(ts, state);
  // One more than the item count, because item numbers are used directly as the index: 40 items
  // need the places 0 to 40.
  state.inLimit.assign(static_cast<size_t>(NumItems(ts, f)) + 1, 0);
  for (const uint32_t item : limit.Items())
    if (item < state.inLimit.size()) state.inLimit[item] = 1;
  state.ready = true;
  return state;
}

// Uncheck All wins over Check All, and both win over the limit. They change just what the drawn
// boxes show; the filter changes when the boxes are submitted. Check All leaves item 1 unchecked.
bool ItemChecked(ThreadStruct &ts, const LimitRowState &rows, uint32_t n) {
  if (!GetCGIVar(ts, "cgionly_uncheckalllimits").empty()) return false;
  if (!GetCGIVar(ts, "cgionly_checkalllimits").empty()) return n != 1;
  return n < rows.inLimit.size() && rows.inLimit[n];
}

// The expanded state of the edited field f: read, changed by the request's
// buttons, written back when it changed.
void UpdateExpandedState_E(ThreadStruct &ts, long f, const EditorControls &controls) {
  // The order matters: allocation sizes and clears the flags, and reading then sets those saved in
  // the configuration. Read into an empty array, the saved state would be dropped.
  AllocateExpandedLimitItems_E(ts);
  CHECK_E_VOID(ts);
  ReadExpandedLimitItems(ts);
  // The reference stays valid to the end because nothing below resizes the outer array. The last
  // index equals the field's item count.
  std::vector<char> &flags = expandedLimitItems[static_cast<size_t>(f)];
  const long last = static_cast<long>(flags.size()) - 1;
  bool changed = false;
  if (controls.expandItem != -1) {
    // An item number from the form may lie outside the field, so it is checked before it is used
    // as an index.
    if (controls.expandItem >= 0 && controls.expandItem <= last)
      flags[static_cast<size_t>(controls.expandItem)] = 1;
    changed = true;
  }
  if (controls.collapseItem != -1) {
    if (controls.collapseItem >= 0 && controls.collapseItem <= last)
      flags[static_cast<size_t>(controls.collapseItem)] = 0;
    changed = true;
  }
  if (controls.expandAll) {
    for (long n = 1; n <= last; n++) {
      // Items already open are skipped, which saves counting their subitems again. Of the others
      // just those with subitems are opened, so the saved text does not list leaves.
      if (flags[static_cast<size_t>(n)]) continue;
      const long subitems = NumTrueSubitems_E(ts, f, static_cast<unsigned long>(n));
      CHECK_E_VOID(ts);
      if (subitems > 0) {
        flags[static_cast<size_t>(n)] = 1;
        changed = true;
      }
    }
  }
  // Runs after the expanding steps, so collapsing wins if a request holds both.
  if (controls.collapseAll) {
    for (long n = 1; n <= last; n++) {
      if (flags[static_cast<size_t>(n)]) changed = true;
      flags[static_cast<size_t>(n)] = 0;
    }
  }
  if (changed) {
    WriteExpandedLimitItems_E(ts);
    CHECK_E_VOID(ts);
  }
  // Done whether or not a flag changed, so the configuration the page refers to is written on each
  // drawing of the field page.
  WriteEditorConfiguration_E(ts);
}

// First takes over the submitted selection. The Apply button then stores it and goes on to the
// all-fields page; any other button draws this page again with the selection kept in the page
// filter.
void GenerateFieldPage_E(ThreadStruct &ts, long f, View *view, Subview *subview) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  EditorControls controls = ReadEditorControls(ts);
  // The Matches box wins over the checked boxes.
  const sstring matches = GetCGIVar(ts, "cgionly_filtermatches");
  // Typing *.html gives "matches:*.html", or "regexp:*.html" with the regular expression box
  // checked; the boxes of the tree are then ignored.
  if (!matches.empty())
    controls.checkedItems =
        (GetCGIVar(ts, "cgionly_filtermatches_regexp").empty() ? "matches:" : "regexp:") + matches;
  // With no box checked and an empty Matches box, the field keeps the limit it has.
  if (!controls.checkedItems.empty()) {
    c.pageFilter->SetFieldLimit(f, controls.checkedItems.c_str());
    CHECK_E_VOID(ts);
  }
  // The name differs by one letter from "applylimits", the button of the all-fields page, which
  // leaves the editor.
  if (!GetCGIVar(ts, "applylimit").empty()) {
    AddFiltersBackIntoConfig_E(ts);
    CHECK_E_VOID(ts);
    // With a view being edited, the text of the whole page filter is stored in it, not just the
    // part of this field.
    if (view) {
      const sstring text = c.pageFilter->AsString_E();
      CHECK_E_VOID(ts);
      StoreViewFilters(view, subview, text);
    }
    GenerateEditAllFiltersPage_E(ts);
    return;
  }

  const sstring name = GetFieldNameFromDBFieldNum_E(ts, f);
  CHECK_E_VOID(ts);
  // Set before the page is started, so that the language texts expanded from here on can refer to
  // the field's name.
  SetLanguageModuleLocalVariable_E(ts, "FIELDNAME", InertText(name));
  CHECK_E_VOID(ts);
  StartPage_E(ts, "{EDIT_FILTER_TITLE}", "");
  CHECK_E_VOID(ts);
  const sstring action = EscapeForForm_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<form name=\"editFilterForm\" action=\"", action.c_str(), "\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  // Ties the form to the editor's configuration, so that the next submission can continue from the
  // state written there.
  WriteHiddenField_E(ts, "rfcf", TempConfigReference(g.currentConfigPathname));
  CHECK_E_VOID(ts);
  WriteEditorFields_E(ts, nullptr, view != nullptr);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts,
                 "<table align=\"center\" cellpadding=\"5\"><tr>\n"
                 "<td bgcolor=\"#e0e0e0\" width=\"30%\" valign=\"top\" align=\"center\">\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeInstructions);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{EDIT_FILTER_INSTRUCTIONS}");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeInstructions);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts,
                          "<br><input type=\"submit\" name=\"applylimit\" value=\"{APPLY_FILTER_BUTTON}\">\n"
                          "<hr><input type=\"submit\" name=\"expandalllimits\" value=\"{EXPAND_ALL}\">\n");
  CHECK_E_VOID(ts);
  const uint32_t itemCount = NumItems(ts, f);
  // Exactly 500 items give no warning, 501 do. The warning is text only; Expand All still works.
  if (itemCount > kExpandAllWarningItems) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", NumberText(static_cast<long>(itemCount)));
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<br>");
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{EXPAND_ALL_WARNING}");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts,
                 "<br><input type=\"submit\" name=\"collapsealllimits\" value=\"Collapse All\">\n"
                 "<br><input type=\"submit\" name=\"cgionly_checkalllimits\" value=\"Check All\">\n"
                 "<br><input type=\"submit\" name=\"cgionly_uncheckalllimits\" value=\"Uncheck All\">\n"
                 "<hr>");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeText);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{EDIT_FILTER_NOTES}");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeText);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td>\n");
  CHECK_E_VOID(ts);

  // Must come before the rows, which index the expanded flags without checking that the field has
  // any.
  UpdateExpandedState_E(ts, f, controls);
  CHECK_E_VOID(ts);

  FieldLimit *limit = c.pageFilter->GetFieldLimit(f);
  if (!limit) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // The two kinds of pattern share one text box; a regular expression is shown in preference to a
  // wildcard, and its presence also checks the box below.
  const sstring pattern =
      !limit->RegularExpression().empty() ? limit->RegularExpression() : limit->Wildcard();
  const sstring value = EscapeForForm_E(ts, pattern);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(
      ts, "<td valign=\"top\"><table><tr><td><table><tr><td>{EDIT_FILTERS_MATCHES_LABEL}:&nbsp;");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"text\" name=\"cgionly_filtermatches\" size=\"50\" value=\"",
                 value.c_str(), "\"><br>\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"checkbox\" name=\"cgionly_filtermatches_regexp\" value=\"t\"",
                 limit->RegularExpression().empty() ? "" : " checked", ">");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{EDIT_FILTERS_REGEXP_CHECKBOX}</td></tr></table></td></tr>\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<tr><td colspan=\"2\"><hr></td></tr>\n");
  CHECK_E_VOID(ts);
  const uint32_t root = GetRoot_E(ts, f, false);
  CHECK_E_VOID(ts);
  // Depth 0 marks the top of the tree and makes the row state be built anew for this page.
  AddLimitItemRows_E(ts, static_cast<int32_t>(f), root, 0);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</table></td></tr></table>\n</form>\n</body>\n</html>\n");
  CHECK_E_VOID(ts);
  EndPage_E(ts);
}

}  // namespace

// Results are set just where the form names something, so callers start with null pointers and -1.
// The pointers are borrowed from the profile. An empty field name on return means that no field
// was named, "all" that the number was -1.
void ParseEditLimitsOption_E(ThreadStruct &ts, sstring &fieldName, View *&view, long &viewNum,
                             Subview *&subview, long &subviewNum) {
  if (GetCGIVar(ts, "cgionly_editFilters").empty()) return;
  const sstring viewText = GetCGIVar(ts, "cgionly_editFilters_viewNum");
  if (!viewText.empty()) {
    viewNum = LeadingNumber(viewText);
    if (viewNum != -1) {
      std::vector<View *> &views = Views(ts);
      // The number comes from the form and is used as an index, so a value outside the list raises
      // an error; -1 was taken out before as "no view".
      if (viewNum < 0 || viewNum >= static_cast<long>(views.size())) {
        RaisePlain(ts,
                   "The filter editor was asked for view " + NumberText(viewNum) +
                       ", which this profile does not have",
                   __FILE__, __LINE__);
        return;
      }
      view = views[static_cast<size_t>(viewNum)];
    }
  }
  const sstring subviewText = GetCGIVar(ts, "cgionly_editFilters_subviewNum");
  if (!subviewText.empty()) {
    subviewNum = LeadingNumber(subviewText);
    // A subview number has a meaning only inside a view, so without one it is read but not looked
    // up.
    if (subviewNum != -1 && view) {
      if (subviewNum < 0 || subviewNum >= static_cast<long>(view->subviews.size())) {
        RaisePlain(ts,
                   "The filter editor was asked for subview " + NumberText(subviewNum) +
                       ", which the view does not have",
                   __FILE__, __LINE__);
        return;
      }
      subview = view->subviews[static_cast<size_t>(subviewNum)].get();
    }
  }
  const sstring fieldText = GetCGIVar(ts, "cgionly_editFilters_dbfieldnum");
  if (fieldText.empty()) return;
  const long field = LeadingNumber(fieldText);
  // Tested before the range check, which would reject -1.
  if (field == -1) {
    fieldName = "all";
    return;
  }
  if (field < 0 || field >= NumDatabaseFields(ts)) {
    InternalMisc(ts, __LINE__);
    return;
  }
  fieldName = GetFieldNameFromDBFieldNum_E(ts, field);
}

void GenerateEditLimitsPage_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  // Authorisation comes before anything is read from the form or changed, and the editor's
  // preparation before the views and the page filter are used.
  AuthoriseEditor_E(ts);
  CHECK_E_VOID(ts);
  PrepareEditor_E(ts, true);
  CHECK_E_VOID(ts);
  sstring fieldName;
  View *view = nullptr;
  Subview *subview = nullptr;
  long viewNum = -1, subviewNum = -1;
  ParseEditLimitsOption_E(ts, fieldName, view, viewNum, subview, subviewNum);
  CHECK_E_VOID(ts);
  if (!c.pageFilter) {
    std::unique_ptr<PageDescriptor> page = ApparentRootFilter_E(ts);
    CHECK_E_VOID(ts);
    // Ownership passes to the configuration only once the filter is complete, so a failure leaves
    // the pointer null.
    c.pageFilter = page.release();
  }
  // Only a request that carries edit_limits loads the view's own filters; without it, work goes on
  // with the filter already in c.pageFilter, and loading here would undo the edits made so far.
  if (view && !GetCGIVar(ts, "edit_limits").empty()) {
    sstring text = subview ? subview->filters : view->filters;
    // "inherit" refers to the enclosing page's filter and names no limits to edit, so the editor
    // starts from an empty filter.
    if (text == "inherit") text = "nofilters";
    ParseFilters_E(ts, *c.pageFilter, text);
    CHECK_E_VOID(ts);
    AddFiltersBackIntoConfig_E(ts);
    CHECK_E_VOID(ts);
  }
  if (fieldName == "all") {
    GenerateEditAllFiltersPage_E(ts);
    return;
  }
  const long f = GetDBFieldNumFromFieldName_E(ts, fieldName);
  CHECK_E_VOID(ts);
  // An empty name means that the form named no field, which is an error here because there is
  // nothing to show.
  if (fieldName.empty() || f < 0 || f >= NumDatabaseFields(ts)) {
    InternalMisc(ts, __LINE__);
    return;
  }
  GenerateFieldPage_E(ts, f, view, subview);
}

// Handles the page's actions before drawing. Apply and "use enclosing page filter" store their
// result and return without a page, so the caller goes on with the request; removing one filter or
// all of them falls through and draws the table again with the change in it.
void GenerateEditAllFiltersPage_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  sstring fieldName;
  View *view = nullptr;
  Subview *subview = nullptr;
  long viewNum = -1, subviewNum = -1;
  ParseEditLimitsOption_E(ts, fieldName, view, viewNum, subview, subviewNum);
  CHECK_E_VOID(ts);
  // Must be set before the form is written, since the rfcf field is made from this path.
  g.currentConfigPathname = EditorConfigurationPath_E(ts);
  CHECK_E_VOID(ts);

  if (!GetCGIVar(ts, "applylimits").empty()) {
    if (view) {
      sstring text = c.pageFilter->AsString_E();
      CHECK_E_VOID(ts);
      // The ending is part of the view's filters option and not of the page filter, so it is added
      // to the stored text alone.
      if (!GetCGIVar(ts, "cgionly_incremental").empty()) text += ",incremental";
      StoreViewFilters(view, subview, text);
    }
    AddFiltersBackIntoConfig_E(ts);
    return;
  }
  if (!GetCGIVar(ts, "cgionly_inheritfilters").empty()) {
    if (view) {
      StoreViewFilters(view, subview, "inherit");
      // The edited filter is dropped from the configuration once the view inherits, so it does not
      // remain as the profile's own filter; the field is set as well as the option read.
      ReadConfigString_E(ts, "f nofilters", "(internal config clearing el)", ConfigTypeInternal);
      CHECK_E_VOID(ts);
      c.filters = "nofilters";
    }
    return;
  }
  const sstring setField = GetCGIVar(ts, "cgionly_setFilters_dbfieldnum");
  if (!setField.empty()) {
    const long f = LeadingNumber(setField);
    // A number outside the fields is passed over and the table is drawn unchanged.
    if (f >= 0 && f < NumDatabaseFields(ts)) {
      const sstring text = GetCGIVar(ts, "cgionly_setFilters_filters");
      // The Remove link sends an empty text when the apparent root is the root item, and "*" with
      // a number otherwise; the second form is given to SetFieldLimit as it came.
      if (text.empty()) {
        const uint32_t root = GetRoot_E(ts, f, true);
        CHECK_E_VOID(ts);
        c.pageFilter->SetFieldLimit(f, new FieldLimit(ts, static_cast<unsigned long>(f), root));
      } else {
        c.pageFilter->SetFieldLimit(f, text.c_str());
      }
      CHECK_E_VOID(ts);
      AddFiltersBackIntoConfig_E(ts);
      CHECK_E_VOID(ts);
    }
  }
  if (!GetCGIVar(ts, "cgionly_clearAllFilters").empty()) {
    const long fields = NumDatabaseFields(ts);
    for (long f = 0; f < fields; f++) {
      FieldLimit *limit = ApparentRootLimit_E(ts, f);
      CHECK_E_VOID(ts);
      c.pageFilter->SetFieldLimit(f, limit);
    }
    AddFiltersBackIntoConfig_E(ts);
    CHECK_E_VOID(ts);
  }
  // Comes after the changes above, so the configuration that the new form refers to already
  // contains them.
  WriteEditorConfiguration_E(ts);
  CHECK_E_VOID(ts);

  StartPage_E(ts, "{EDIT_FILTERS_TITLE}", kAllFiltersScript);
  CHECK_E_VOID(ts);
  const sstring action = EscapeForForm_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<form name=\"editAllFiltersForm\" action=\"", action.c_str(), "\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  WriteHiddenField_E(ts, "rfcf", TempConfigReference(g.currentConfigPathname));
  CHECK_E_VOID(ts);
  WriteHiddenField_E(ts, "cgionly_scriptsubmit", "");
  CHECK_E_VOID(ts);
  WriteEditorFields_E(ts, "-1", view != nullptr);
  CHECK_E_VOID(ts);
  // The script functions assign to these fields by name, so they must exist in the form; they
  // start empty so that a plain submit triggers none of the actions.
  for (const char *name :
       {"cgionly_setFilters_dbfieldnum", "cgionly_setFilters_filters", "cgionly_clearAllFilters"}) {
    WriteHiddenField_E(ts, name, "");
    CHECK_E_VOID(ts);
  }
  // Inheriting and adding to the enclosing filter make sense only for a view, so both controls are
  // missing when the profile's own filter is edited.
  if (view) {
    AddToCGIPageProcessed_E(
        ts,
        "<center><input type=\"submit\" name=\"cgionly_inheritfilters\" "
        "value=\"{USE_ENCLOSING_PAGE_FILTER}\"></center>\n"
        "<center><input type=\"checkbox\" name=\"cgionly_incremental\" value=\"t\" checked>"
        "{ADD_TO_FILTER}</center>\n<hr>\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "<table border=\"1\" align=\"center\">\n<tr bgcolor=\"#d9d9fd\">");
  CHECK_E_VOID(ts);
  for (const char *heading :
       {"<td>", "{EDIT_FILTERS_FIELD_LABEL}", "</td><td>", "{EDIT_FILTERS_FILTERS_LABEL}",
        "</td><td colspan=\"2\">", "{EDIT_FILTERS_EDIT_LABEL}", "</td>"}) {
    // Entries that begin with a brace are language texts and get the label font around them; the
    // rest is table markup. The last heading spans two columns, Remove and Edit.
    const bool label = heading[0] == '{';
    if (label) {
      AddFontStartToCGIPage_E(ts, TextTypeFiltersLabel);
      CHECK_E_VOID(ts);
    }
    AddToCGIPageProcessed_E(ts, heading);
    CHECK_E_VOID(ts);
    if (label) {
      AddFontEndToCGIPage_E(ts, TextTypeFiltersLabel);
      CHECK_E_VOID(ts);
    }
  }
  AddToCGIPage_E(ts, "</tr>\n");
  CHECK_E_VOID(ts);
  ComputeCurrentViewNum_E(ts);
  CHECK_E_VOID(ts);
  const long visitorField = DBFieldNum(g, kVisitorIdDBField);
  const long fields = NumDatabaseFields(ts);
  for (long f = 0; f < fields; f++) {
    // The visitor id field gets no row, though clearing all filters resets it with the others.
    if (f == visitorField) continue;
    AllFieldsRow_E(ts, f, viewNum, subviewNum);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
  std::unique_ptr<PageDescriptor> roots = ApparentRootFilter_E(ts);
  CHECK_E_VOID(ts);
  // The link to remove everything is offered only when the filter differs from one with each field
  // on its apparent root.
  if (!(*c.pageFilter == *roots)) {
    AddToCGIPageProcessed_E(
        ts, "<p><center><a href=\"JavaScript:clearAllFilters()\">{REMOVE_ALL_FILTERS}</a></center>\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPageProcessed_E(
      ts,
      "<p><center><input type=\"submit\" name=\"applylimits\" value=\"{APPLY_FILTERS_BUTTON}\">"
      "</center>\n</form>\n</body>\n</html>\n");
  CHECK_E_VOID(ts);
  EndPage_E(ts);
}

// ---- The field page's state and rows.

sstring ExpandedLimitItemsText(const std::vector<std::vector<char>> &flags) {
  sstring text;
  for (const std::vector<char> &field : flags) {
    for (size_t n = 0; n < field.size(); n++)
      if (field[n]) text += NumberText(static_cast<long>(n)) + ",";
    text += ";";
  }
  return text;
}

// Reads the form that ExpandedLimitItemsText writes. It sets flags and clears none, so the caller
// passes cleared arrays of the right size. Text after the last semicolon, fields beyond the array
// and item numbers beyond a field are dropped, so a saved state still loads after the database has
// changed.
void SetExpandedLimitItemsFromText(const sstring &text, std::vector<std::vector<char>> &flags) {
  const std::string all = text.c_str();
  size_t field = 0, start = 0;
  for (size_t end = all.find(';'); end != std::string::npos && field < flags.size();
       start = end + 1, end = all.find(';', start), field++) {
    const std::string piece = all.substr(start, end - start);
    size_t from = 0;
    // The piece "1,3," is cut at 0, 2 and 4; the last cut is empty and skipped, and the start then
    // becomes 5, past the length 4, which ends the loop.
    while (from <= piece.size()) {
      size_t comma = piece.find(',', from);
      if (comma == std::string::npos) comma = piece.size();
      const std::string number = piece.substr(from, comma - from);
      // Digits only, because strtoul would also accept blanks and a sign; the length limit allows
      // at most 11 digits.
      if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos &&
          number.size() < 12) {
        const unsigned long n = std::strtoul(number.c_str(), nullptr, 10);
        if (n < flags[field].size()) flags[field][n] = 1;
      }
      from = comma + 1;
    }
  }
}

// Folding to upper case makes the order ignore case: "apple" comes before "Banana", which a plain
// comparison would put first.
sstring LimitItemSortKey(const sstring &text) {
  sstring key = text;
  key.ConvertToUppercase();
  return key;
}

// Gives the order of the tree for fields other than the date field, but makes both keys on each
// call; SortedChildren_E makes them once per item.
bool LimitItemTextBefore(const sstring &a, const sstring &b) {
  return LimitItemSortKey(a) < LimitItemSortKey(b);
}

void AllocateExpandedLimitItems_E(ThreadStruct &ts) {
  // Drops what an earlier request left on this thread, so its open items do not show up in another
  // profile.
  expandedLimitItems.clear();
  try {
    const long fields = NumDatabaseFields(ts);
    expandedLimitItems.resize(static_cast<size_t>(fields));
    for (long f = 0; f < fields; f++)
      expandedLimitItems[static_cast<size_t>(f)].assign(static_cast<size_t>(NumItems(ts, f)) + 1, 0);
  } catch (const std::bad_alloc &) {
    // A partly sized array would pass for a complete one, so it is emptied before the error is
    // raised.
    expandedLimitItems.clear();
    RAISE_ERROR_PARAMS(ts, "{ERROR_OUT_OF_MEMORY2}", "allocating expanded items array");
  }
}

void ReadExpandedLimitItems(ThreadStruct &ts) {
  SetExpandedLimitItemsFromText(ts.config->expanded_edit_limits_items, expandedLimitItems);
}

void WriteExpandedLimitItems_E(ThreadStruct &ts) {
  const sstring text = ExpandedLimitItemsText(expandedLimitItems);
  // The option is read in as if it stood in a configuration file, and the member is set only after
  // that has succeeded.
  ReadConfigString_E(ts, "eeli " + text, "(internal config expanding/collapsing limits)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  ts.config->expanded_edit_limits_items = text;
}

// Writes the row of item n and then, if it is open, the rows of its children one level deeper, so
// the rows come out in the order of the tree. Needs the expanded flags to be allocated, and a call
// with depth 0 before any deeper one.
void AddLimitItemRows_E(ThreadStruct &ts, int32_t f, uint32_t n, int32_t d) {
  ConfigStruct &c = *ts.config;
  FieldLimit *limit = c.pageFilter->GetFieldLimit(f);
  if (!limit) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // The pictures are made available (created when missing) with the first
  // row of the page.
  const LimitRowState &rows = LimitRows_E(ts, *limit, f, d == 0);
  CHECK_E_VOID(ts);
  const sstring number = NumberText(static_cast<long>(n));
  // Item 17 is written as singlefilter_17 with the value 17; ReadEditorControls takes the value
  // and uses the name just to recognise the box.
  AddToCGIPage_E(ts, "<tr><td><input type=\"checkbox\" name=\"singlefilter_", number.c_str(), "\" value=\"",
                 number.c_str(), ItemChecked(ts, rows, n) ? "\" checked></td><td>" : "\"></td><td>");
  CHECK_E_VOID(ts);
  for (int32_t i = 0; i < d; i++) {
    AddToCGIPage_E(ts, "&nbsp;&nbsp;&nbsp;&nbsp;\n");
    CHECK_E_VOID(ts);
  }
  const uint32_t apparentRoot = GetRoot_E(ts, f, false);
  CHECK_E_VOID(ts);
  const std::vector<char> &flags = expandedLimitItems[static_cast<size_t>(f)];
  const bool open = n < flags.size() && flags[n];
  bool hasChildren = false;
  // The top row is always open and so gets no button, only the blank picture.
  if (n != apparentRoot) {
    const long subitems = NumTrueSubitems_E(ts, f, n);
    CHECK_E_VOID(ts);
    hasChildren = subitems > 0;
  }
  if (hasChildren) {
    const sstring source = EscapeForForm_E(ts, open ? rows.down : rows.right);
    CHECK_E_VOID(ts);
    // The button's name holds the action that would change the present state: an open item gets a
    // collapse button, a closed one an expand button.
    const sstring input = sstring("<input type=\"image\" name=\"") +
                          (open ? "collapsefieldlimit" : "expandfieldlimit") + number +
                          "\" border=\"0\" width=\"14\" height=\"12\" src=\"" + source + "\">";
    AddToCGIPage_E(ts, input.c_str());
  } else {
    // A blank picture of the same size as the buttons keeps the texts of a level in line.
    AddToCGIPage_E(ts, rows.blank.c_str());
  }
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeFiltersText);
  CHECK_E_VOID(ts);
  if (n == apparentRoot) {
    AddToCGIPageProcessed_E(ts, " {NO_FILTER}");
  } else {
    const char *text = GetItemFromNum_E(ts, f, n);
    CHECK_E_VOID(ts);
    const sstring display = ShownItemText_E(ts, ItemName(ts, f, text ? text : ""));
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, " ");
    CHECK_E_VOID(ts);
    WriteEscaped_E(ts, display);
  }
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeFiltersText);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);
  // A closed item ends here without fetching or sorting its children, which keeps the page of a
  // large field short.
  if (n != apparentRoot && !open) return;
  const std::vector<uint32_t> children = SortedChildren_E(ts, f, n);
  CHECK_E_VOID(ts);
  for (const uint32_t child : children) {
    AddLimitItemRows_E(ts, f, child, d + 1);
    CHECK_E_VOID(ts);
  }
}
