// The label cell of a report-table row: the item's display text linked to
// the page narrowed to it, with the decorations that tell more about the
// item (a "go" arrow for web addresses, a file or folder icon for pages,
// help links, the weekday of a day, the domain's description of a host,
// the meaning of a server response, the default-page marker).
//
// A label is wrapped into lines first and each line escaped for HTML, so no
// character reference is ever cut; during a table export the cell holds the
// raw text, neither wrapped nor escaped.  Runs on the page's thread.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;

// Writes the label cell's contents for the row whose page is target (the
// current page narrowed to the row's item of field).  The icon is
// considered only when icon is negative, the "go" link only with goLink.
void GenerateHTMLLabel_E(ThreadStruct &ts, const PageDescriptor &current, const PageDescriptor &target,
                         long field, long icon, bool goLink);
// Breaks a label longer than max_table_item_length into pieces of that
// length, each followed by separator, at most max_table_item_rows pieces
// and then "..." when text is left (truncated is then set, never cleared);
// a label ending in separator loses that last separator.  unused and
// counter play no part.
void TruncLabel(ThreadStruct &ts, sstring &label, const char *separator, long unused, long &counter,
                bool &truncated);
// The raw label wrapped as TruncLabel wraps it, each line escaped for HTML
// and the lines joined by "<br>\n".
sstring WrapLabelForHTML_E(ThreadStruct &ts, const sstring &label);
// A label that a producer already wrapped ("<br>" between its lines): each
// line escaped for HTML, joined by "<br>\n".
sstring EscapeWrappedLabel_E(ThreadStruct &ts, const sstring &label);
// "dir.gif" for a page label ending in "/", else "file.gif".
sstring LabelIcon(ThreadStruct &ts, long field, const sstring &label);
// The dictionary text of a server response code, "SERVER_RESPONSE_UNKNOWN"
// for a code it has none for.
sstring ServerResponseLabel_E(ThreadStruct &ts, const sstring &code);
