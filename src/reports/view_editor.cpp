/*
 * Draws a view and its subviews as form rows of the tree editor and applies submitted fields back
 * to them. AddTreeRows_E draws the view and, for each expanded subview, a nested table of its
 * settings. Every control name carries an attribute word and the view and subview indexes;
 * SetAttributeFromForm_E takes the attribute and subview index as separate arguments and changes
 * the object. The attribute words used in drawing must therefore match those tested in
 * SetSubviewAttribute_E. Drawing stops at the first error set in the thread state.
 */
#include "reports/view_editor.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/form_numbers.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "options/field_roles.h"
#include "options/parse_filters.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "reports/page_fonts.h"
#include "reports/report_hooks.h"
#include "reports/subview.h"
#include "reports/subview_menus.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"

namespace {

// Menus with this attribute submit the whole form as soon as the choice changes, without a button.
constexpr char kSubmitOnChange[] = " onChange=\"this.form.submit();\"";

std::string Index(long i, long j) {
  // Index(2, -1) gives "2" and Index(2, 3) gives "2,3".
  return j < 0 ? std::to_string(i) : std::to_string(i) + "," + std::to_string(j);
}

// The form field name of one attribute of view i (j -1) or of its subview j.
std::string FieldName(const char *attribute, long i, long j) {
  // For example, attribute "show" of subview 3 in view 2 becomes "treevar_view_show_2,3".
  return std::string("treevar_view_") + attribute + "_" + Index(i, j);
}

// The subview word of the button names, HTML-escaped.
sstring SubviewWord_E(ThreadStruct &ts) {
  const sstring word = GetLanguageModuleVariable_E(ts, "TREE_TYPE_SUBVIEW");
  CHECK_E(ts, sstring());
  return EscapeForForm_E(ts, word);
}

// The blank image has the same 14 by 12 size as the image buttons, so it can stand in for one
// without shifting the icons beside it.
void Spacer_E(ThreadStruct &ts) {
  REQUIRE_SEAM(ts, reportHooks.GenerateHTMLImage_E, "showing built-in images", );
  reportHooks.GenerateHTMLImage_E(ts, "blank.gif", 14, 12, false);
}

// An image button of the editor: "<action> <subview word> (<indexes>)".
void ImageButton_E(ThreadStruct &ts, const sstring &word, const char *action, const std::string &indexes,
                   const char *image) {
  // The word goes into the name attribute without further escaping, so callers must pass it
  // already escaped, as SubviewWord_E returns it. The action "delete this" on subview 3 of view 2
  // gives "delete this", the word, then "(2,3)".
  const std::string name = std::string(action) + " " + word.c_str() + " (" + indexes + ")";
  const sstring source = EscapeForForm_E(ts, ts.globals->picturesURL + image);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"image\" name=\"", name.c_str(),
                 "\" border=\"0\" width=\"14\" height=\"12\" src=\"", source.c_str(), "\">");
  CHECK_E_VOID(ts);
}

// Whether the profile's database is built: its directory holds "config".
bool DatabaseBuilt_E(ThreadStruct &ts) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  // No database information and an empty directory both count as not built, without raising an
  // error.
  if (!info) return false;
  const sstring directory = info->DatabaseDirectory(ts, true);
  CHECK_E(ts, false);
  if (directory.empty()) return false;
  // The file name is appended directly, so the directory text has to end with its separator.
  return FileExists(ts, (directory + "config").c_str());
}

// The description of a view's or subview's filter text and, for a built
// database, the link that opens the filter editor (editLink).
void AddFiltersRow_E(ThreadStruct &ts, const sstring &filters, const char *inheritKey,
                     const std::string &editLink) {
  AddToCGIPageProcessed_E(ts, "<tr><td>{VIEW_OPTIONS_FILTERS}:</td><td>");
  CHECK_E_VOID(ts);
  // The result is false after a failure as well, so the error check must come before the value is
  // used.
  const bool built = DatabaseBuilt_E(ts);
  CHECK_E_VOID(ts);
  if (!built) {
    AddToCGIPageProcessed_E(ts, "({VIEW_OPTIONS_FILTERS_NO_DATABASE})");
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</td></tr>\n");
    return;
  }
  if (filters == "inherit") {
    AddToCGIPageProcessed_E(ts, sstring("({") + inheritKey + "})");
    CHECK_E_VOID(ts);
  } else {
    // A temporary page serves only to turn the filter text into one limit per field, which can
    // then be described.
    PageDescriptor page(ts);
    CHECK_E_VOID(ts);
    ParseFilters_E(ts, page, filters);
    CHECK_E_VOID(ts);
    // Puts a semicolon before each description but the first, and if it is still false after the
    // loop, the row says that there is no filter.
    bool any = false;
    const long fields = NumDatabaseFields(ts);
    // Stops at the smaller of the two counts, so that the page is not asked for a field beyond its
    // own.
    for (long f = 0; f < fields && f < page.NumFields(); f++) {
      FieldLimit *limit = page.GetFieldLimit(f);
      if (!limit) continue;
      const bool limited = limit->IsLimited_E(false);
      CHECK_E_VOID(ts);
      if (!limited) continue;
      const sstring field = GetFieldNameFromDBFieldNum_E(ts, f);
      CHECK_E_VOID(ts);
      const sstring description = limit->GetLimitDescription_E();
      CHECK_E_VOID(ts);
      const sstring fieldHtml = EscapeForForm_E(ts, field);
      const sstring descriptionHtml = EscapeForForm_E(ts, description);
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, any ? "<b>;</b> " : "", fieldHtml.c_str(), " ", descriptionHtml.c_str());
      CHECK_E_VOID(ts);
      any = true;
    }
    if (!any) {
      AddToCGIPageProcessed_E(ts, "{FILTER_NONE}");
      CHECK_E_VOID(ts);
    }
  }
  // editLink is placed in the attribute and processed together with the label, without escaping.
  // Both callers build it from a fixed function name and numeric indexes, and a new caller has to
  // keep to that.
  AddToCGIPageProcessed_E(ts, "<a href=\"JavaScript:" + sstring(editLink.c_str()) +
                                  "\">&nbsp;&nbsp;&nbsp;&nbsp;{FILTER_EDIT}</a>");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>\n");
}

// A text field of size 60 holding a name.
void AddNameField_E(ThreadStruct &ts, const sstring &name, long i, long j) {
  const sstring value = EscapeForForm_E(ts, name);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"text\" size=\"60\" name=\"", FieldName("name", i, j).c_str(),
                 "\" value=\"", value.c_str(), "\">");
}

// The expand-all or collapse-all row of the subviews of view i.
void AddAllSubviewsRow_E(ThreadStruct &ts, const sstring &word, long i, const char *action, const char *image,
                         const char *labelKey) {
  AddToCGIPage_E(ts, "<tr><td valign=\"top\">\n");
  CHECK_E_VOID(ts);
  // Three spacers and the button fill the same four icon places as a subview row: 4 times 14
  // pixels is the 56 of that row's first cell.
  for (int k = 0; k < 3; k++) {
    Spacer_E(ts);
    CHECK_E_VOID(ts);
  }
  ImageButton_E(ts, word, action, std::to_string(i), image);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "\n</td><td>\n");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, labelKey);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>\n");
}

// The subview's type from the label the type menu submitted: a database
// field's view label, then a subview type's label (which wins when both
// match).  A label that matches neither keeps the old type and fails.
void SetTypeFromLabel_E(ThreadStruct &ts, Subview &subview, const sstring &label) {
  const sstring old = subview.type;
  // The empty type marks that nothing has matched yet, and is tested after both loops; the old
  // type is kept for restoring.
  subview.type = "";
  const long fields = NumDatabaseFields(ts);
  for (long f = 0; f < fields; f++) {
    const sstring fieldLabel = TableViewLabel_E(ts, f);
    CHECK_E_VOID(ts);
    if (label != fieldLabel) continue;
    const sstring field = GetFieldNameFromDBFieldNum_E(ts, f);
    CHECK_E_VOID(ts);
    subview.type = "field:" + field;
    // Runs after the new type is stored, so that it works on that type and not the old one.
    subview.SetDefaults(false, false);
    CHECK_E_VOID(ts);
    break;
  }
  for (long t = kSubviewTypeFirst; t <= kSubviewTypeLast; t++) {
    const sstring typeLabel = SubviewTypeLabel_E(ts, subview_type[t]);
    CHECK_E_VOID(ts);
    if (label != typeLabel) continue;
    subview.type = subview_type[t];
    subview.SetDefaults(false, false);
    CHECK_E_VOID(ts);
    break;
  }
  if (subview.type.empty()) {
    subview.type = old;
    RAISE_INTERNAL_ERROR(ts);
  }
}

// Applies one submitted field to one subview. An attribute that matches no branch changes nothing.
void SetSubviewAttribute_E(ThreadStruct &ts, Subview &subview, const sstring &attribute,
                           const sstring &value) {
  if (attribute == "name") {
    subview.name = value;
  } else if (attribute == "show") {
    // Any value other than "true" switches the flag off.
    subview.show = value == "true";
  } else if (attribute == "showOffline") {
    subview.showOffline = value == "true";
  } else if (attribute == "sortBy") {
    subview.sortBy = value;
    subview.Normalize();
  } else if (attribute == "maxDepthOffline" || attribute == "maxTableRows" ||
             attribute == "maxTableRowsOffline") {
    // A value that view_info cannot store (none, negative, too large) is
    // refused; the subview keeps its number.
    const bool depth = attribute == "maxDepthOffline", online = attribute == "maxTableRows";
    const FormNumberField field{depth    ? "VIEW_OPTIONS_MAX_DEPTH_OFFLINE"
                                : online ? "VIEW_OPTIONS_MAX_ROWS"
                                         : "VIEW_OPTIONS_MAX_ROWS_OFFLINE",
                                "TREE_TYPE_SUBVIEW", subview.name};
    long number = 0;
    // The upper limit is the largest int32_t, so the narrowing cast below cannot lose digits. Zero
    // is accepted.
    if (!ReadFormNumber_E(ts, value, field, 0, std::numeric_limits<int32_t>::max(), number)) return;
    (depth    ? subview.maxDepthOffline
     : online ? subview.maxTableRows
              : subview.maxTableRowsOffline) = static_cast<int32_t>(number);
  } else if (attribute == "toggleviewelement") {
    // The menu's blank first option arrives as an empty value and means that no element was
    // chosen.
    if (value.empty()) return;
    subview.SetDefaults(false, false);
    CHECK_E_VOID(ts);
    // Only an element the subview offers: any other name would be stored
    // in the element list and could split it when read back.
    if (!subview.IsViewElementAvailable(value)) return;
    // This flips the current state rather than setting one: submitting the same element twice
    // brings it back to where it was.
    subview.SetViewElementVisibility(value, !subview.IsViewElementVisible(value));
  } else if (attribute == "type") {
    SetTypeFromLabel_E(ts, subview, value);
  }
}

}  // namespace

// Offers the table view of each database field except the visitor field, followed by the subview
// types. The options carry no value attribute, so the browser submits the label text itself, and
// SetTypeFromLabel_E finds the type by comparing labels. Both functions must therefore build their
// labels with the same calls.
void AddTypeMenu_E(ThreadStruct &ts, Subview &subview, long i, long j) {
  AddToCGIPage_E(ts, "<select name=\"", FieldName("type", i, j).c_str(), "\"", kSubmitOnChange);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, ">\n");
  CHECK_E_VOID(ts);
  const long fields = NumDatabaseFields(ts);
  const long visitor = DBFieldNum(*ts.globals, kVisitorIdDBField);
  for (long f = 0; f < fields; f++) {
    if (f == visitor) continue;
    const sstring label = TableViewLabel_E(ts, f);
    CHECK_E_VOID(ts);
    const bool selected = IsSubviewOfDBField_E(ts, f, subview.type);
    CHECK_E_VOID(ts);
    const sstring text = EscapeForForm_E(ts, label);
    CHECK_E_VOID(ts);
    // Only the escaped form goes into the page; the browser undoes the escaping and submits the
    // plain label.
    AddToCGIPage_E(ts, selected ? "<option selected>" : "<option>", text.c_str(), "\n");
    CHECK_E_VOID(ts);
  }
  for (long t = kSubviewTypeFirst; t <= kSubviewTypeLast; t++) {
    const sstring label = SubviewTypeLabel_E(ts, subview_type[t]);
    CHECK_E_VOID(ts);
    const sstring text = EscapeForForm_E(ts, label);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<option name=", subview_type[t], subview.type == subview_type[t] ? " selected" : "");
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, ">", text.c_str(), "\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</select>\n");
}

// Lists the elements the subview offers, each choice asking for that element to be switched.
// Unlike the type menu, an option here has a value, the element's own name, because
// SetSubviewAttribute_E checks names and not labels.
void AddElementToggleMenu_E(ThreadStruct &ts, Subview &subview, long i, long j) {
  AddToCGIPage_E(ts, "<select name=\"", FieldName("toggleviewelement", i, j).c_str(), "\"", kSubmitOnChange);
  CHECK_E_VOID(ts);
  // The blank option must come first. A browser preselects the first option of such a menu, so
  // without it every submission of the form would switch the first element.
  AddToCGIPage_E(ts, ">\n<option>\n");
  CHECK_E_VOID(ts);
  // The loop runs over a copy, so calls on the subview inside it cannot disturb the iteration.
  const std::vector<sstring> elements = subview.availableElements;
  for (const sstring &element : elements) {
    const sstring label = ViewElementLabel_E(ts, element);
    CHECK_E_VOID(ts);
    const bool visible = subview.IsViewElementVisible(element);
    const sstring value = EscapeForForm_E(ts, element);
    // A hidden element is shown in parentheses: the label Graph becomes (Graph) while the element
    // is off.
    const sstring text = EscapeForForm_E(ts, visible ? label : "(" + label + ")");
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<option value=\"", value.c_str(), "\">", text.c_str(), "\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</select>\n");
}

// The attribute must be one of the number names that SetSubviewAttribute_E tests, or the submitted
// value would have no effect.
void AddSubviewNumberRow_E(ThreadStruct &ts, const char *labelKey, const char *attribute, long value, long i,
                           long j) {
  AddToCGIPageProcessed_E(ts, sstring("<tr><td>{") + labelKey + "}:</td><td>");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"text\" size=\"3\" name=\"", FieldName(attribute, i, j).c_str(),
                 "\" value=\"", std::to_string(value).c_str(), "\"></td></tr>\n");
}

void AddSubviewCheckboxRow_E(ThreadStruct &ts, const char *labelKey, const char *attribute, bool value,
                             long i, long j) {
  const std::string name = FieldName(attribute, i, j);
  // A browser sends nothing for an unticked checkbox, so the hidden field of the same name
  // supplies "false". When the box is ticked both are sent, "false" first and "true" second, so
  // the hidden field must stay ahead of the checkbox and the later value has to count.
  AddToCGIPage_E(ts, "<tr><td colspan=\"2\"><input type=\"hidden\" name=\"", name.c_str(),
                 "\" value=\"false\">");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"checkbox\" name=\"", name.c_str(), "\" value=\"true\"",
                 value ? " checked" : "", ">");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, sstring("{") + labelKey + "}</td></tr>\n");
}

// Writes the settings table of one expanded subview, inside the cell that AddTreeRows_E has
// opened. Each row is a control whose name carries both indexes, so several subviews can be open
// in one form without their fields colliding.
void AddSubviewAnnotation_E(ThreadStruct &ts, Subview &subview, long i, long j) {
  AddToCGIPage_E(ts, "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n");
  CHECK_E_VOID(ts);
  // For subview 3 of view 2 the link calls editSubviewFilters(2, 3). The key names the text shown
  // when the subview's filters are "inherit".
  AddFiltersRow_E(ts, subview.filters, "USE_ENCLOSING_VIEW_FILTER",
                  "editSubviewFilters(" + std::to_string(i) + ", " + std::to_string(j) + ");");
  CHECK_E_VOID(ts);

  AddToCGIPageProcessed_E(ts, "<tr><td>{VIEW_OPTIONS_TYPE}:</td><td>");
  CHECK_E_VOID(ts);
  AddTypeMenu_E(ts, subview, i, j);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeNotes);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{FIELDS_LISTED_ARE_IN_BUILT_DATABASE}");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeNotes);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);

  AddToCGIPageProcessed_E(ts, "<tr><td>{VIEW_OPTIONS_SORT_BY}:</td><td>");
  CHECK_E_VOID(ts);
  // The sort field is copied because the menu also receives the subview by non-const reference;
  // the value passed as current then stays fixed.
  const sstring currentSort = subview.sortBy;
  AddSortMenu_E(ts, subview, nullptr, i, j, currentSort);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);

  AddToCGIPageProcessed_E(ts, "<tr><td>{VIEW_OPTIONS_SHOW_HIDE}:</td><td>");
  CHECK_E_VOID(ts);
  AddElementToggleMenu_E(ts, subview, i, j);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<br>\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeNotes);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{OPTIONS_MENU_NOTE}");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeNotes);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);

  AddSubviewNumberRow_E(ts, "VIEW_OPTIONS_MAX_ROWS", "maxTableRows", subview.maxTableRows, i, j);
  CHECK_E_VOID(ts);
  AddSubviewNumberRow_E(ts, "VIEW_OPTIONS_MAX_ROWS_OFFLINE", "maxTableRowsOffline",
                        subview.maxTableRowsOffline, i, j);
  CHECK_E_VOID(ts);
  AddSubviewNumberRow_E(ts, "VIEW_OPTIONS_MAX_DEPTH_OFFLINE", "maxDepthOffline", subview.maxDepthOffline, i,
                        j);
  CHECK_E_VOID(ts);
  AddSubviewCheckboxRow_E(ts, "VIEW_OPTIONS_SHOW_SUBVIEW", "show", subview.show, i, j);
  CHECK_E_VOID(ts);
  AddSubviewCheckboxRow_E(ts, "VIEW_OPTIONS_SHOW_SUBVIEW_OFFLINE", "showOffline", subview.showOffline, i, j);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</table>\n");
}

// Starts by closing a table cell, so the caller must have one open, and leaves its own cell open
// for the caller to close. This holds for the collapsed and the expanded form alike.
void View::AddTreeRows_E(ThreadStruct &t, const sstring &, long i) {
  const sstring nameHtml = EscapeForForm_E(t, name);
  CHECK_E_VOID(t);
  // A collapsed view shows its name as plain text with no input fields, so submitting the form
  // sends no name for it.
  if (!expanded) {
    AddToCGIPage_E(t, "</td><td><b>", nameHtml.c_str(), "</b>\n");
    return;
  }
  AddToCGIPage_E(t, "</td><td bgcolor=\"#f0f0f0\">");
  CHECK_E_VOID(t);
  AddNameField_E(t, name, i, -1);
  CHECK_E_VOID(t);
  AddToCGIPage_E(t, "<br>\n<table border=\"0\">\n");
  CHECK_E_VOID(t);
  // The view index is passed as a quoted string, as in editViewFilters('2'), whereas the subview
  // link passes bare numbers.
  AddFiltersRow_E(t, filters, "USE_ENCLOSING_PAGE_FILTER", "editViewFilters('" + std::to_string(i) + "');");
  CHECK_E_VOID(t);
  AddToCGIPage_E(t, "</table>\n");
  CHECK_E_VOID(t);

  const sstring word = SubviewWord_E(t);
  CHECK_E_VOID(t);
  // Fetched again because word is already escaped for HTML attributes, while the language variable
  // is set from the unescaped text.
  const sstring objectName = GetLanguageModuleVariable_E(t, "TREE_TYPE_SUBVIEW");
  CHECK_E_VOID(t);
  // Must be set before the two rows below, whose labels are processed as language text.
  SetLanguageModuleLocalVariable_E(t, "OBJECTNAME", InertText(objectName));
  CHECK_E_VOID(t);
  AddToCGIPage_E(t, "<table width=\"100%\">\n");
  CHECK_E_VOID(t);
  AddAllSubviewsRow_E(t, word, i, "expand every", "rright.gif", "{TREE_EDITOR_EXPAND_ALL}");
  CHECK_E_VOID(t);
  AddAllSubviewsRow_E(t, word, i, "collapse every", "ddown.gif", "{TREE_EDITOR_COLLAPSE_ALL}");
  CHECK_E_VOID(t);
  AddToCGIPage_E(t, "<tr><td><br></td></tr>\n");
  CHECK_E_VOID(t);

  // Held as a signed long, so that it compares directly with the signed loop index and count - 1
  // is plain signed arithmetic.
  const long count = static_cast<long>(subviews.size());
  for (long j = 0; j < count; j++) {
    Subview &subview = *subviews[static_cast<size_t>(j)];
    subview.SetDefaults(false, true);
    CHECK_E_VOID(t);
    const std::string indexes = Index(i, j);
    // The cell is wide enough for exactly four icons of 14 pixels: delete, lower, duplicate, and
    // expand or collapse.
    AddToCGIPage_E(t, "<tr><td valign=\"top\" width=\"56\">\n");
    CHECK_E_VOID(t);
    ImageButton_E(t, word, "delete this", indexes, "x.gif");
    CHECK_E_VOID(t);
    // The last subview has nothing below it to change places with, so it gets a spacer. With three
    // subviews, 0 and 1 have the button and 2 has the spacer.
    if (j + 1 < count) {
      ImageButton_E(t, word, "lower this", indexes, "lower.gif");
    } else {
      Spacer_E(t);
    }
    // One check covers whichever branch ran.
    CHECK_E_VOID(t);
    ImageButton_E(t, word, "duplicate this", indexes, "duplicate.gif");
    CHECK_E_VOID(t);
    // Names the row of the edit target, so that an address ending in #target brings the browser to
    // it.
    if (t.treeEditTargetItem == i && t.treeEditTargetSubitem == j) {
      AddToCGIPage_E(t, "<a name=\"target\">");
      CHECK_E_VOID(t);
    }
    if (subview.expanded) {
      // The button names the action it performs, the opposite of the present state.
      ImageButton_E(t, word, "collapse this", indexes, "down14.gif");
    } else {
      ImageButton_E(t, word, "expand this", indexes, "right14.gif");
    }
    CHECK_E_VOID(t);
    AddToCGIPage_E(t, "\n</td>");
    CHECK_E_VOID(t);
    // Only an expanded subview gets input fields; a collapsed one shows its escaped name in bold.
    if (subview.expanded) {
      AddToCGIPage_E(t, "<td bgcolor=\"#e0e0e0\" width=\"100%\">");
      CHECK_E_VOID(t);
      AddNameField_E(t, subview.name, i, j);
      CHECK_E_VOID(t);
      AddToCGIPage_E(t, "\n");
      CHECK_E_VOID(t);
      AddSubviewAnnotation_E(t, subview, i, j);
      CHECK_E_VOID(t);
      AddToCGIPage_E(t, "</td></tr>\n");
    } else {
      const sstring subviewName = EscapeForForm_E(t, subview.name);
      CHECK_E_VOID(t);
      AddToCGIPage_E(t, "<td><b>", subviewName.c_str(), "</b></td></tr>\n");
    }
    CHECK_E_VOID(t);
  }

  // The create row duplicates the last subview; on a view without
  // subviews the tree editor takes duplicate 0 as a new default subview.
  const long last = count > 0 ? count - 1 : 0;
  AddToCGIPage_E(t, "<tr><td valign=\"top\">\n");
  CHECK_E_VOID(t);
  // Two spacers before the button and one after put it in the third icon place, in line with the
  // duplicate buttons of the rows above.
  for (int k = 0; k < 2; k++) {
    Spacer_E(t);
    CHECK_E_VOID(t);
  }
  ImageButton_E(t, word, "duplicate this", Index(i, last), "duplicate.gif");
  CHECK_E_VOID(t);
  Spacer_E(t);
  CHECK_E_VOID(t);
  AddToCGIPage_E(t, "\n</td><td>\n");
  CHECK_E_VOID(t);
  // Set again so that the create label does not depend on what drawing the subview rows has left
  // in the variable.
  SetLanguageModuleLocalVariable_E(t, "OBJECTNAME", InertText(objectName));
  CHECK_E_VOID(t);
  AddToCGIPageProcessed_E(t, "{TREE_EDITOR_CREATE}");
  CHECK_E_VOID(t);
  AddToCGIPage_E(t, "</td></tr>\n</table>\n");
}

void View::SetAttributeFromForm_E(ThreadStruct &t, const sstring &attribute, const sstring &value, long j) {
  // For the view itself only the name can be set here; any other attribute is ignored.
  if (j == -1) {
    if (attribute == "name") name = value;
    return;
  }
  // A subview index that names no subview of this view (a form the editor
  // did not draw) changes nothing.
  if (j < 0 || j >= static_cast<long>(subviews.size())) return;
  // The range check above has to come first, because the cast would turn a negative index into a
  // huge one.
  SetSubviewAttribute_E(t, *subviews[static_cast<size_t>(j)], attribute, value);
}
