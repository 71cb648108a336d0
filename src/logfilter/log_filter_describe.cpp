// Filter descriptions: the sentence a filter is shown as, composed from
// dictionary texts through language variables; the trace variables; and
// the turning of editor menu labels back into filter words.
//
// Attribute texts reach the dictionary only as variable values made inert
// (and as inert parts of key names), so no filter text can act as a
// reference or directive.  The partial expansions keep their percent
// escapes; the final one decodes them.
#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "logfilter/log_filter.h"
#include "logformat/log_field_info.h"

namespace {

const char *const kStatementParamVariables[4] = {
    "THIS_FILTER_STATEMENT_PARAM1", "THIS_FILTER_STATEMENT_PARAM2", "THIS_FILTER_STATEMENT_PARAM3",
    "THIS_FILTER_STATEMENT_PARAM4"};

// The expansion of "{" + prefix + word + "}", the word made inert.
sstring ExpandKey_E(ThreadStruct &ts, const char *prefix, const sstring &word, bool decode) {
  REQUIRE_HOOK(ts, ProcessDocPage_E, kDictionaryCapability, sstring());
  sstring key = sstring("{") + prefix + InertText(word) + "}";
  const char *text = hooks.ProcessDocPage_E(ts, key.c_str(), decode);
  CHECK_E(ts, sstring());
  return text;
}

void SetVariable_E(ThreadStruct &ts, const char *name, const sstring &value) {
  SetLanguageModuleLocalVariable_E(ts, name, value);
}

// Replaces, in each attribute, the menu label of a word of the table
// (codes first to last) by the word; true when one was replaced.
bool ReplaceLabel_E(ThreadStruct &ts, const char *const *table, long first, long last, const char *prefix,
                    std::initializer_list<sstring *> attributes) {
  bool changed = false;
  for (long code = first; code <= last; code++) {
    if (!table[code]) continue;
    sstring word = table[code];
    sstring label = ExpandKey_E(ts, prefix, word, true);
    CHECK_E(ts, false);
    for (sstring *attribute : attributes) {
      if (*attribute == label && *attribute != word) {
        *attribute = word;
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace

void LogFilter::SetTraceVariables_E(ThreadStruct &ts, long position) {
  SetVariable_E(ts, "THIS_FILTER_NUMBER", std::to_string(position + 1).c_str());
  CHECK_E_VOID(ts);
  const struct {
    const char *name;
    const sstring &value;
  } variables[] = {
      {"THIS_FILTER_TYPE", type},
      {"THIS_FILTER_LEFT_EXPRESSION_TYPE", leftExpressionType},
      {"THIS_FILTER_LEFT_EXPRESSION_VALUE", leftExpressionValue},
      {"THIS_FILTER_RIGHT_EXPRESSION_TYPE", rightExpressionType},
      {"THIS_FILTER_RIGHT_EXPRESSION_VALUE", rightExpressionValue},
      {"THIS_FILTER_EXPRESSION_OPERATOR", expressionOperator},
      {"THIS_FILTER_THEN_STATEMENT_TYPE", thenStatementType},
      {"THIS_FILTER_THEN_STATEMENT_PARAM1", thenStatementParam1},
      {"THIS_FILTER_THEN_STATEMENT_PARAM2", thenStatementParam2},
      {"THIS_FILTER_THEN_STATEMENT_PARAM3", thenStatementParam3},
      {"THIS_FILTER_THEN_STATEMENT_PARAM4", thenStatementParam4},
      {"THIS_FILTER_ELSE_STATEMENT_TYPE", elseStatementType},
      {"THIS_FILTER_ELSE_STATEMENT_PARAM1", elseStatementParam1},
      {"THIS_FILTER_ELSE_STATEMENT_PARAM2", elseStatementParam2},
      {"THIS_FILTER_ELSE_STATEMENT_PARAM3", elseStatementParam3},
      {"THIS_FILTER_ELSE_STATEMENT_PARAM4", elseStatementParam4},
  };
  for (const auto &variable : variables) {
    SetVariable_E(ts, variable.name, InertText(variable.value));
    CHECK_E_VOID(ts);
  }
}

void LogFilter::DescribeSide_E(ThreadStruct &ts, bool left) {
  const sstring &typeWord = left ? leftExpressionType : rightExpressionType;
  // Only the keyword-or-field question matters here: a description names a
  // field without looking it up, so it never fails on a misspelt name.
  long code = NameTableIndex(filter_expression_type_name, kFilterExpressionTypeFirst,
                             kFilterExpressionTypeLast, typeWord.c_str());
  sstring keyWord;
  if (code >= 0 || typeWord.empty()) {
    keyWord = typeWord.empty() ? sstring("none") : typeWord;
    SetVariable_E(ts, "THIS_EXPRESSION_TYPE", InertText(keyWord));
    CHECK_E_VOID(ts);
    SetVariable_E(ts, "THIS_EXPRESSION_VALUE", InertText(left ? leftExpressionValue : rightExpressionValue));
    CHECK_E_VOID(ts);
  } else {
    keyWord = "field";
    SetVariable_E(ts, "THIS_EXPRESSION_FIELD_TYPE", InertText(typeWord));
    CHECK_E_VOID(ts);
  }
  sstring description = ExpandKey_E(ts, "FILTER_EXPRESSION_DESCRIPTION_", keyWord, false);
  CHECK_E_VOID(ts);
  SetVariable_E(ts, left ? "FILTER_LEFT_EXPRESSION_DESCRIPTION" : "FILTER_RIGHT_EXPRESSION_DESCRIPTION",
                description);
}

sstring LogFilter::Describe_E(ThreadStruct &ts) {
  SetTraceVariables_E(ts, 0);
  CHECK_E(ts, sstring());
  for (bool then : {true, false}) {
    for (int n = 1; n <= 4; n++) {
      SetVariable_E(ts, kStatementParamVariables[n - 1], InertText(RawParam(then, n)));
      CHECK_E(ts, sstring());
    }
    // The short words "accept" and "goto" are described by their full words.
    sstring word = then ? thenStatementType : elseStatementType;
    if (word == "accept") word = filter_statement_name[kAcceptAsPageViewStatement];
    if (word == "goto") word = filter_statement_name[kGotoFilterNumber];
    sstring statement = ExpandKey_E(ts, "FILTER_STATEMENT_DESCRIPTION_", word, false);
    CHECK_E(ts, sstring());
    SetVariable_E(ts, then ? "FILTER_THEN_STATEMENT_DESCRIPTION" : "FILTER_ELSE_STATEMENT_DESCRIPTION",
                  statement);
    CHECK_E(ts, sstring());
  }
  DescribeSide_E(ts, true);
  CHECK_E(ts, sstring());
  DescribeSide_E(ts, false);
  CHECK_E(ts, sstring());
  sstring description = ExpandKey_E(ts, "FILTER_DESCRIPTION_", type, true);
  CHECK_E(ts, sstring());
  return description;
}

bool LogFilter::NormalizeLabels_E(ThreadStruct &ts) {
  if (type == "if_a_then_b_else_c" || type == "if_a_then_b_c") {
    if (leftExpressionType.empty()) leftExpressionType = "value";
    if (rightExpressionType.empty()) rightExpressionType = "value";
  }
  bool changed = false;
  changed |= ReplaceLabel_E(ts, filter_type_name, kFilterTypeFirst, kFilterTypeLast, "FILTER_TYPE_", {&type});
  CHECK_E(ts, false);
  changed |=
      ReplaceLabel_E(ts, filter_op_name, kOpEquals, kFilterOpLast, "FILTER_OP_", {&expressionOperator});
  CHECK_E(ts, false);
  changed |=
      ReplaceLabel_E(ts, filter_expression_type_name, kFilterExpressionTypeFirst, kFilterExpressionTypeLast,
                     "FILTER_EXPRESSION_TYPE_", {&leftExpressionType, &rightExpressionType});
  CHECK_E(ts, false);

  sstring *fieldAttributes[6] = {&leftExpressionType,  &rightExpressionType, &thenStatementParam3,
                                 &thenStatementParam4, &elseStatementParam3, &elseStatementParam4};
  const long count = LogFieldCount(ts);
  for (long field = 0; field < count; field++) {
    sstring name = GetFieldNameFromLogFieldNum(ts, field);
    sstring label = LogFieldDisplayName_E(ts, name.c_str());
    CHECK_E(ts, false);
    for (sstring *attribute : fieldAttributes) {
      if (*attribute == label && *attribute != name) {
        *attribute = name;
        changed = true;
      }
    }
  }
  for (sstring *attribute : fieldAttributes) {
    if (*attribute == "path") *attribute = "page";
    if (*attribute == "datetime") *attribute = "date/time";
  }

  changed |= ReplaceLabel_E(ts, filter_statement_name, kFilterStatementFirst, kFilterStatementLast,
                            "FILTER_STATEMENT_", {&thenStatementType, &elseStatementType});
  CHECK_E(ts, false);
  return changed;
}
