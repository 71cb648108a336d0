// Documentation and help pages: the documentation, the FAQ and the option
// reference as pages built from the message dictionary, one topic at a
// time, all of them on one page, or as the result list of a search.
//
// A help topic is "faq-" + an entry name, "docs-" + a page name,
// "docs-all", "cat-" + a category short name, "cat-all", or the name or
// shortcut of an option.  The topic comes from a request: it builds the
// dictionary keys unchanged, but wherever it is shown it is HTML-escaped
// and made inert, so it never acts as markup or as a construct.
//
// Pages are written to the current page buffer of the thread's
// GlobalsStruct; a web request ends with the pseudo-error "No error --
// exit" once its help page is sent.  One help page is written at a time
// per GlobalsStruct.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Shows one help topic (see above).  An option topic that matches no option
// fails with "{ERROR_UNKNOWN_COMMAND}" (PARAM1 the topic).
void ShowHelpOn_E(ThreadStruct &ts, const sstring &topic);
// The title (title true) or text of documentation page name, unexpanded;
// the name itself (made safe for a page) when the dictionary lacks it.
sstring GetDocPage_E(ThreadStruct &ts, const char *name, bool title);
// The title of FAQ entry name (title true), or its whole text expanded
// through the template FAQ_PAGE.
sstring GetFAQPage_E(ThreadStruct &ts, const char *name, bool title);
// The head of a help page with label (full: the docs header template, or a
// compact heading once "docs-all" started the page).
void GenerateDocsHeader_E(ThreadStruct &ts, const char *label, bool full);
// The whole search page for text; ends the request with "No error -- exit".
void GenerateSearchDocsPage_E(ThreadStruct &ts, const char *text);
// One documentation page (faq false) or FAQ entry inside a started page, or
// its test against the search term while a search runs.
void ShowDocOrFAQPage_E(ThreadStruct &ts, const char *name, bool faq);

// Adds one row to the search results (used by every searchable writer):
// the heading row before the first, then the kind cell and the link cell.
void AddSearchResultRow_E(ThreadStruct &ts, const char *kindCell, const sstring &linkCell);

// --- Option reference pages (help_pages.cpp).

// The page of the option at position index of the option table: a page of
// its own (ownPage) or a section of the all-documentation page.  Writes
// nothing outside a web request.
void GenerateOptionHelpPage_E(ThreadStruct &ts, unsigned long index, bool ownPage);
// The table of the options of category 1 to 25.
void GenerateCategoryOptionsTable_E(ThreadStruct &ts, long category);
// A heading and a table for each category 1 to 24.
void GenerateAllCategoryTables_E(ThreadStruct &ts);
// The terminal help of one option: four always-shown messages "Command:",
// "Shortcut:", "Format:" and "Purpose:".
void PrintTerminalOptionHelp_E(ThreadStruct &ts, unsigned long index);
