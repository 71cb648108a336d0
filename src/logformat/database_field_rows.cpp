// The tree-editor rows of one database field.  Names are HTML-escaped where
// they are written; labels come from the dictionary.
#include <vector>

#include "core/errors.h"
#include "core/escape.h"
#include "core/hooks.h"
#include "core/page_text.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "options/field_roles.h"

namespace {

// The key is put in braces so that the page writer replaces it with the dictionary text. The row
// is left open, and the caller writes the second cell and closes it.
void LabelCell_E(ThreadStruct &ts, const char *labelKey) {
  AddToCGIPageProcessed_E(ts, sstring("<tr><td align=\"right\">{") + labelKey + "}:</td>");
}

}  // namespace

// Both forms start by closing the cell the caller has open and opening another, which they leave
// open for the caller. The input names built here are what SetAttributeFromForm_E later receives,
// so an attribute name must be changed in both places.
void DatabaseFieldInfo::AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) {
  sstring shownName = PageHTML_E(ts, name);
  CHECK_E_VOID(ts);
  if (!expanded) {
    WritePageText_E(ts, "</td><td><b>" + shownName + "</b>\n");
    CHECK_E_VOID(ts);
    sstring visitorName = LogFieldDisplayName_E(ts, "visitor id");
    CHECK_E_VOID(ts);
    // The field may carry the fixed name or its translation, depending on how it was created, so
    // both are compared.
    if (name == "visitor id" || name == visitorName) {
      AddToCGIPageProcessed_E(ts, " {VISITOR_ID_DESCRIPTION}\n");
      CHECK_E_VOID(ts);
    }
    return;
  }
  // The parts are joined as prefix, attribute, index: entry 3 of the list "dbfield" sends its
  // upper level as treevar_dbfield_suppressTop_3.
  const sstring prefix = "treevar_" + typeKey + "_";
  const sstring n = std::to_string(index).c_str();
  WritePageText_E(ts, "</td><td bgcolor=\"#f0f0f0\"><table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n");
  CHECK_E_VOID(ts);

  // The log field menu: the browser submits the chosen field's name.  The
  // look-up may add the log field, so it comes before the list is walked.
  LabelCell_E(ts, "BASED_ON_LOG_FIELD");
  CHECK_E_VOID(ts);
  long selected = GetLogFieldNum_E(ts);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<td><select name=\"" + prefix + "name_" + n + "\">\n");
  CHECK_E_VOID(ts);
  const long dateField = LogFieldNum(*ts.globals, kDateLogField);
  const long timeField = LogFieldNum(*ts.globals, kTimeLogField);
  std::vector<LogFieldInfo *> &fields = LogFields(ts);
  for (unsigned long i = 0; i < fields.size(); i++) {
    const long number = static_cast<long>(i);
    // The date and time fields are not offered as a basis. The loop still counts them, because the
    // selected number is a position in the complete list.
    if (!fields[i] || number == dateField || number == timeField) continue;
    sstring option = PageHTML_E(ts, fields[i]->name);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, sstring("<option") + (number == selected ? " selected" : "") + ">" + option + "</option>\n");
    CHECK_E_VOID(ts);
  }
  WritePageText_E(ts, "</select></td></tr>\n");
  CHECK_E_VOID(ts);

  // Both level rows differ in label, attribute and value alone, so one loop writes them and their
  // input names cannot drift apart.
  const struct {
    const char *label;
    const char *attribute;
    long value;
  } levels[] = {{"SUPPRESS_ABOVE_LABEL", "suppressTop", suppressTop},
                {"SUPPRESS_BELOW_LABEL", "suppressBottom", suppressBottom}};
  for (const auto &level : levels) {
    LabelCell_E(ts, level.label);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "<td><input type=\"text\" size=\"3\" name=\"" + prefix + level.attribute + "_" + n +
                    "\" value=\"" + std::to_string(level.value).c_str() + "\"></td></tr>\n");
    CHECK_E_VOID(ts);
  }

  // A browser sends nothing for a cleared check box. The hidden input of the same name comes
  // first, so a cleared box still submits "false" and the option can be switched off; a ticked box
  // adds "true" after it.
  const sstring leaves = prefix + "includeBottom_" + n;
  WritePageText_E(ts, "<tr><td></td><td><input type=\"hidden\" name=\"" + leaves +
                  "\" value=\"false\"><input type=\"checkbox\" name=\"" + leaves + "\" value=\"true\"" +
                  (includeBottom ? " checked" : "") + ">");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{INCLUDE_LEAVES_LABEL}</td></tr>\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
}
