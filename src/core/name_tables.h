// Process-wide name tables: the words under which enumeration values appear in
// configuration text, form values and dictionary keys, and the names of the
// built-in tree-control images.
//
// InitializeTrueGlobals fills every table once at process start, before any
// second thread exists; afterwards the tables are only read, so no lock guards
// them. Slots outside a table's valid range hold null and must never be
// compared against: use NameTableIndex, which walks only the valid range.
#pragma once

#include "core/sstring.h"

// Valid index ranges of the tables (first and last index holding a word).
constexpr long kLogSourceTypeFirst = 0, kLogSourceTypeLast = 3;
constexpr long kSubviewTypeFirst = 0, kSubviewTypeLast = 15;
constexpr long kTextTypeFirst = 0, kTextTypeLast = 24;
constexpr long kFilterTypeFirst = 1, kFilterTypeLast = 4;
constexpr long kFilterOpFirst = 0, kFilterOpLast = 15;  // slot 1 holds no word
constexpr long kFilterExpressionTypeFirst = 101, kFilterExpressionTypeLast = 108;
constexpr long kFilterStatementFirst = 1, kFilterStatementLast = 36;
constexpr long kLogFieldTypeFirst = 1, kLogFieldTypeLast = 13;
constexpr long kCategoryFirst = 1, kCategoryLast = 25;

extern const char *log_source_type[kLogSourceTypeLast + 1];
extern const char *subview_type[kSubviewTypeLast + 1];
extern const char *text_type[kTextTypeLast + 1];
extern const char *filter_type_name[kFilterTypeLast + 1];
extern const char *filter_op_name[kFilterOpLast + 1];
extern const char *filter_expression_type_name[kFilterExpressionTypeLast + 1];
extern const char *filter_statement_name[kFilterStatementLast + 1];
extern const char *log_field_type_name[kLogFieldTypeLast + 1];
extern const char *categoryshortnames[kCategoryLast + 1];

// GIF names of the tree-control images of the administration and progress pages.
extern sstring rightimage;    // drawn 6 by 11
extern sstring downimage;     // drawn 11 by 6
extern sstring checkimage;    // drawn 9 by 9
extern sstring uncheckimage;  // drawn 9 by 9

// Fills the name tables and image names. Called once by the process entry
// before the first ThreadStruct is made. Cannot fail.
void InitializeTrueGlobals();

struct ThreadStruct;

// Per-run initialisation hook of Init_E; there is nothing to do per run.
void InitializeGlobals_E(ThreadStruct &ts);

// The index of `word` in table[first..last], compared byte for byte (case
// counts), the first equal entry winning; -1 when no entry is equal. Null
// slots inside the range are skipped.
long NameTableIndex(const char *const *table, long first, long last, const char *word);
