// The tree-editor rows of one log field.  Names and values are HTML-escaped
// where they are written; labels come from the dictionary.
#include "core/errors.h"
#include "core/escape.h"
#include "core/hooks.h"
#include "core/name_tables.h"
#include "core/page_text.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "logformat/log_field_info.h"

namespace {

// A row of a label (a dictionary reference) and a text input.
void TextRow_E(ThreadStruct &ts, const char *labelKey, const sstring &name, const char *size,
               const sstring &value) {
  AddToCGIPageProcessed_E(ts, sstring("<tr><td align=\"right\">{") + labelKey + "}:</td>");
  CHECK_E_VOID(ts);
  sstring shown = PageHTML_E(ts, value);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, sstring("<td><input type=\"text\"") + (*size ? sstring(" size=\"") + size + "\"" : sstring()) +
                  " name=\"" + name + "\" value=\"" + shown + "\"></td></tr>\n");
}

// A check box after a hidden "false" of the same name, so that an unticked
// box submits "false".
void CheckBoxRow_E(ThreadStruct &ts, const sstring &name, bool checked, const char *labelKey) {
  WritePageText_E(ts, "<tr><td></td><td><input type=\"hidden\" name=\"" + name +
                  "\" value=\"false\"><input type=\"checkbox\" name=\"" + name + "\" value=\"true\"" +
                  (checked ? " checked" : "") + ">");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, sstring("{") + labelKey + "}</td></tr>\n");
}

}  // namespace

void LogFieldInfo::AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) {
  sstring shownName = PageHTML_E(ts, name);
  CHECK_E_VOID(ts);
  if (!ControlsAllowed(ts)) {
    WritePageText_E(ts, "</td><td>" + shownName + " (derived)\n");
    CHECK_E_VOID(ts);
    return;
  }
  if (!expanded) {
    WritePageText_E(ts, "</td><td><b>" + shownName + "</b>\n");
    CHECK_E_VOID(ts);
    return;
  }
  const sstring prefix = "treevar_" + typeKey + "_";
  const sstring n = std::to_string(index).c_str();
  WritePageText_E(ts, "</td><td bgcolor=\"#f0f0f0\"><table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n");
  CHECK_E_VOID(ts);
  TextRow_E(ts, "LOG_FIELD_NAME_LABEL", prefix + "name_" + n, "", name);
  CHECK_E_VOID(ts);

  WritePageText_E(ts, "<tr><td align=\"right\">Type:</td><td><select name=\"" + prefix + "type_" + n + "\">\n");
  CHECK_E_VOID(ts);
  // A type that names no type stops the rows here with its error.
  LogFieldType selected = GetLogFieldType_E(ts);
  CHECK_E_VOID(ts);
  for (long t = kLogFieldTypeFirst; t <= kLogFieldTypeLast; t++) {
    AddToCGIPageProcessed_E(ts, sstring("<option") + (t == selected ? " selected" : "") +
                                    ">{LOG_FIELD_TYPE_" + log_field_type_name[t] + "}</option>\n");
    CHECK_E_VOID(ts);
  }
  WritePageText_E(ts, "</select></td></tr>\n");
  CHECK_E_VOID(ts);

  TextRow_E(ts, "LOG_FIELD_INDEX_LABEL", prefix + "index_" + n, "3", std::to_string(this->index).c_str());
  CHECK_E_VOID(ts);
  TextRow_E(ts, "LOG_FIELD_SUBINDEX_LABEL", prefix + "subindex_" + n, "3", std::to_string(subindex).c_str());
  CHECK_E_VOID(ts);
  TextRow_E(ts, "LOG_FIELD_HIERARCHY_DIVIDERS_LABEL", prefix + "hierarchyDividers_" + n, "",
            hierarchyDividers);
  CHECK_E_VOID(ts);
  CheckBoxRow_E(ts, prefix + "leftToRightHierarchy_" + n, leftToRightHierarchy, "LOG_FIELD_LEFT_RIGHT_LABEL");
  CHECK_E_VOID(ts);
  CheckBoxRow_E(ts, prefix + "leadingDivider_" + n, leadingDivider, "LOG_FIELD_LEADING_DIVIDER_LABEL");
  CHECK_E_VOID(ts);
  CheckBoxRow_E(ts, prefix + "caseSensitive_" + n, caseSensitive, "LOG_FIELD_CASE_SENSITIVE_LABEL");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
}
