// What one submitted form variable means.
//
// The form dispatcher hands every form variable, in ascending byte order of
// the names, to HandleCGIVariable_E.  Most variables are option values and
// become configuration text in GlobalsStruct::formConfigText (read by the
// dispatcher in one piece afterwards); a fixed set of names steers the
// pages directly (category tabs, the progress page's cancel buttons, the
// checked rows of a table, the filter editor's expand and collapse
// controls, the cross-reference check boxes, a few action buttons), and a
// fixed list of names and prefixes is ignored because the dispatcher, the
// tree editor or the pages read them themselves.  No name beginning with
// "cgionly_" and no password field ever becomes an option.
//
// Everything runs on the request's thread and changes only its
// GlobalsStruct and ConfigStruct.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;

// Handles one form variable.  A cancel button and "finish" show a page and
// end the request with the pseudo-error "No error -- exit"; a variable that
// names no option fails with "{ERROR_UNKNOWN_CONFIG_COMMAND}".
void HandleCGIVariable_E(ThreadStruct &ts, const sstring &name, const sstring &value);

// The values of the request's "singlefilter" fields, in name order: "*"
// value, joined by ";"; emptied by the dispatcher before its pass.  Read by
// the filter editor.
sstring &SingleFilterItems(GlobalsStruct &globals);

// Whether the name is one of the form names that never become options and
// are not acted on here (submit buttons, password fields, names the pages
// read themselves).
bool IsIgnoredFormVariable(const sstring &name);
// Whether the name is a button of the tree editor ("delete this ...",
// also with "+" for its blanks).
bool IsTreeEditorButton(const sstring &name);
// Whether the name is a control of the tree editor: a "treevar_" field or
// one of its buttons.
bool IsTreeEditorControl(const sstring &name);
