// The tree-editor cell of one filter, and the storing of its submitted
// values.
//
// No option carries a value attribute: a browser submits the option's text,
// which is its dictionary label or a log field's name, and
// NormalizeLabels_E turns labels back into words.  Every attribute text and
// field name is HTML-escaped where it is written; the description is built
// from a copy of the filter whose attributes are escaped, so no filter text
// reaches the page as markup.
#include <strings.h>

#include <string>

#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/hooks.h"
#include "core/name_tables.h"
#include "core/page_text.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "logfilter/log_filter.h"
#include "logformat/logformat_hooks.h"

namespace {

// The sixteen attributes by their form names, in configuration order.
const char *const kAttributeNames[16] = {
    "type",
    "leftExpressionType",
    "leftExpressionValue",
    "expressionOperator",
    "rightExpressionType",
    "rightExpressionValue",
    "thenStatementType",
    "thenStatementParam1",
    "thenStatementParam2",
    "thenStatementParam3",
    "thenStatementParam4",
    "elseStatementType",
    "elseStatementParam1",
    "elseStatementParam2",
    "elseStatementParam3",
    "elseStatementParam4",
};

bool Chosen(const sstring &attribute, const char *name) {
  return strcasecmp(attribute.c_str(), name) == 0;
}

// One option per word of the table from first to last, shown by its
// dictionary label.
void WordOptions_E(ThreadStruct &ts, const char *const *table, long first, long last, const char *prefix,
                   const sstring &attribute) {
  for (long code = first; code <= last; code++) {
    if (!table[code]) continue;
    AddToCGIPageProcessed_E(ts, sstring("  <option") + (Chosen(attribute, table[code]) ? " selected" : "") +
                                    "> {" + prefix + table[code] + "}\n");
    CHECK_E_VOID(ts);
  }
}

// The empty option, selected when the attribute is empty.
void EmptyOption_E(ThreadStruct &ts, const sstring &attribute) {
  WritePageText_E(ts, sstring("  <option") + (attribute.empty() ? " selected" : "") + ">\n");
}

// One option per log field of the profile, shown by its name.
void FieldOptions_E(ThreadStruct &ts, const sstring &attribute) {
  const long count = LogFieldCount(ts);
  for (long field = 0; field < count; field++) {
    sstring name = GetFieldNameFromLogFieldNum(ts, field);
    sstring shown = PageHTML_E(ts, name);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, sstring("  <option") + (Chosen(attribute, name.c_str()) ? " selected" : "") + "> " + shown +
                    "\n");
    CHECK_E_VOID(ts);
  }
}

void HelpLink_E(ThreadStruct &ts) {
  REQUIRE_LOGFORMAT_HOOK_VOID(ts, AddHelpOnLinkLabel_E);
  logFormatHooks.AddHelpOnLinkLabel_E(ts, "lf", "");
}

void TextInput_E(ThreadStruct &ts, const sstring &name, const char *size, const sstring &value) {
  sstring shown = EscapeForForm_E(ts, value);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<input type=text size=" + sstring(size) + " name=" + name + " value=\"" + shown + "\">");
}

// One side of expression A: its type menu and its value.
void AddFilterExpressionRows_E(ThreadStruct &ts, const sstring &typeKey, const sstring &position,
                               const char *side, const sstring &typeAttribute,
                               const sstring &valueAttribute) {
  WritePageText_E(ts, "<select name=treevar_" + typeKey + "_" + side + "ExpressionType_" + position + ">\n");
  CHECK_E_VOID(ts);
  EmptyOption_E(ts, typeAttribute);
  CHECK_E_VOID(ts);
  WordOptions_E(ts, filter_expression_type_name, kFilterExpressionTypeFirst, kFilterExpressionTypeLast,
                "FILTER_EXPRESSION_TYPE_", typeAttribute);
  CHECK_E_VOID(ts);
  FieldOptions_E(ts, typeAttribute);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</select>");
  CHECK_E_VOID(ts);
  TextInput_E(ts, "treevar_" + typeKey + "_" + side + "ExpressionValue_" + position, "40", valueAttribute);
  CHECK_E_VOID(ts);
}

// A statement, B or C: its menu, two text parameters and two field menus.
void AddFilterStatementRows_E(ThreadStruct &ts, const sstring &typeKey, const sstring &position,
                              const char *branch, const sstring &statement, const sstring &param1,
                              const sstring &param2, const sstring &param3, const sstring &param4) {
  const sstring prefix = "treevar_" + typeKey + "_" + branch;
  WritePageText_E(ts, "<table border=0 cellspacing=0 cellpadding=0><tr><td align=right><b>Action:</b></td><td>");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<select name=" + prefix + "StatementType_" + position + ">\n");
  CHECK_E_VOID(ts);
  WordOptions_E(ts, filter_statement_name, kFilterStatementFirst, kFilterStatementLast, "FILTER_STATEMENT_",
                statement);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</select></td></tr>\n");
  CHECK_E_VOID(ts);

  const struct {
    const char *label;
    const char *attribute;
    const sstring &value;
  } texts[] = {{"FILTER_VALUE1", "StatementParam1_", param1}, {"FILTER_VALUE2", "StatementParam2_", param2}};
  for (const auto &text : texts) {
    AddToCGIPageProcessed_E(ts, sstring("<tr><td align=right>{") + text.label + "}:</td><td>");
    CHECK_E_VOID(ts);
    TextInput_E(ts, prefix + text.attribute + position, "60", text.value);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</td></tr>\n");
    CHECK_E_VOID(ts);
  }

  const struct {
    const char *label;
    const char *attribute;
    const sstring &value;
  } fields[] = {{"field1:", "StatementParam3_", param3}, {"field2:", "StatementParam4_", param4}};
  for (const auto &field : fields) {
    WritePageText_E(ts, sstring("<tr><td align=right>") + field.label + "</td><td><select name=\"" + prefix +
                    field.attribute + position + "\">\n");
    CHECK_E_VOID(ts);
    EmptyOption_E(ts, field.value);
    CHECK_E_VOID(ts);
    FieldOptions_E(ts, field.value);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</select></td></tr>\n");
    CHECK_E_VOID(ts);
  }
  WritePageText_E(ts, "</table>");
  CHECK_E_VOID(ts);
}

// The first cell of a part of the form: its letter and the help link.
void PartLabel_E(ThreadStruct &ts, const char *letter) {
  WritePageText_E(ts, sstring("<tr><td valign=top><font size=+2><b>") + letter + "</b></font><br>");
  CHECK_E_VOID(ts);
  HelpLink_E(ts);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</td><td>");
}

}  // namespace

void LogFilter::AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) {
  const sstring position = std::to_string(index).c_str();
  WritePageText_E(ts, "&nbsp;<font color=\"#808080\">[" + sstring(std::to_string(index + 1).c_str()) + "]</font>");
  CHECK_E_VOID(ts);
  if (!expanded) {
    // The description of a copy whose texts are escaped for HTML.
    LogFilter shown(*this);
    for (int n = 1; n <= 16; n++) {
      shown.Attribute(n) = PageHTML_E(ts, Attribute(n));
      CHECK_E_VOID(ts);
    }
    sstring description = shown.AsString_E(ts, false);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</td><td>" + description + "\n");
    CHECK_E_VOID(ts);
    return;
  }

  WritePageText_E(ts, "</td><td bgcolor=\"#f0f0f0\"><table border=0 cellspacing=0><tr><td>\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<select name=treevar_" + typeKey + "_type_" + position + ">\n");
  CHECK_E_VOID(ts);
  WordOptions_E(ts, filter_type_name, kFilterTypeFirst, kFilterTypeLast, "FILTER_TYPE_", type);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</select><br>\n<table border=1>");
  CHECK_E_VOID(ts);

  PartLabel_E(ts, "A:");
  CHECK_E_VOID(ts);
  WritePageText_E(
      ts,
      "<table border=0 cellpadding=0 cellspacing=0 border=0><tr><td align=right><b>Operation:</b></td><td>");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<select name=treevar_" + typeKey + "_expressionOperator_" + position + ">\n");
  CHECK_E_VOID(ts);
  EmptyOption_E(ts, expressionOperator);
  CHECK_E_VOID(ts);
  WordOptions_E(ts, filter_op_name, kOpEquals, kFilterOpLast, "FILTER_OP_", expressionOperator);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</select></td></tr>\n");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "<tr><td align=right>{FILTER_VALUE1}:</td><td>");
  CHECK_E_VOID(ts);
  AddFilterExpressionRows_E(ts, typeKey, position, "left", leftExpressionType, leftExpressionValue);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "<tr><td align=right>{FILTER_VALUE2}:</td><td>");
  CHECK_E_VOID(ts);
  AddFilterExpressionRows_E(ts, typeKey, position, "right", rightExpressionType, rightExpressionValue);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</td></tr>\n</table></td></tr>\n");
  CHECK_E_VOID(ts);

  const struct {
    const char *letter;
    const char *branch;
    bool then;
    const sstring &statement;
  } branches[] = {{"B:", "then", true, thenStatementType}, {"C:", "else", false, elseStatementType}};
  for (const auto &branch : branches) {
    PartLabel_E(ts, branch.letter);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "<font size=-1>");
    CHECK_E_VOID(ts);
    AddFilterStatementRows_E(ts, typeKey, position, branch.branch, branch.statement, RawParam(branch.then, 1),
                             RawParam(branch.then, 2), RawParam(branch.then, 3), RawParam(branch.then, 4));
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</font></td></tr>\n");
    CHECK_E_VOID(ts);
  }
  WritePageText_E(ts, "</table>\n</td></tr></table>\n");
  CHECK_E_VOID(ts);
}

void LogFilter::SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute, const sstring &value,
                                       long) {
  int found = 0;
  for (int n = 1; n <= 16 && !found; n++) {
    if (attribute == kAttributeNames[n - 1]) found = n;
  }
  if (!found) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  Attribute(found) = value;
  ClearCompiledState();
  NormalizeLabels_E(ts);
  CHECK_E_VOID(ts);
}
