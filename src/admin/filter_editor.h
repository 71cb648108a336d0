// The filter editor: the pages on which the viewer of a statistics page (or
// the administrator editing a view) chooses the page filters.
//
// The all-fields page lists every database field with its filter, a remove
// link and an edit link; the field page shows one field's item tree with a
// check box per item and a Matches box for a wildcard or a regular
// expression.  The editor works on ConfigStruct::pageFilter and stores it
// back into the option filters; between requests its state travels in the
// page's temporary configuration file (the form field rfcf) and in hidden
// "cgionly_" fields.  It writes only that temporary file, never a profile.
//
// Each page is sent and ends the request with "No error -- exit"; an action
// that leaves the editor returns, and the request goes on to show its page
// under the new filters.  Everything runs on the request's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
class View;
class Subview;

// The editor's entry, for a request whose cgionly_editFilters is set.
void GenerateEditLimitsPage_E(ThreadStruct &ts);
// Reads the editor's form fields: the edited field's name ("all" for the
// all-fields page; unchanged when the form names no field), the edited
// view and its number, the edited subview and its number.  The caller sets
// the view and subview to null and the numbers to -1 first.  A view or
// subview number that the profile does not have is refused.
void ParseEditLimitsOption_E(ThreadStruct &ts, sstring &fieldName, View *&view, long &viewNum,
                             Subview *&subview, long &subviewNum);
// The all-fields page: its apply, inherit, remove and remove-all actions,
// then the page.
void GenerateEditAllFiltersPage_E(ThreadStruct &ts);

// The field page's open items, kept for the request's thread.
// Allocates the flags afresh, all cleared: per database field one flag per
// item number from 0 to the field's item count.
void AllocateExpandedLimitItems_E(ThreadStruct &ts);
// Sets the flags named by expanded_edit_limits_items.
void ReadExpandedLimitItems(ThreadStruct &ts);
// Rebuilds expanded_edit_limits_items from the flags.
void WriteExpandedLimitItems_E(ThreadStruct &ts);
// Writes the row of item n of field f at depth d, then the rows of its
// children when they are listed.  A call at depth 0 begins a tree: what its
// rows share (the pictures, the items of the field's limit) is made once
// then.
void AddLimitItemRows_E(ThreadStruct &ts, int32_t f, uint32_t n, int32_t d);

// The text of expanded_edit_limits_items for these flags: per field, each
// set item number followed by ",", then ";".
sstring ExpandedLimitItemsText(const std::vector<std::vector<char>> &flags);
// Sets in flags the items that text names: the i-th ";"-ended piece is
// field i's; numbers beyond a field's flags, pieces beyond the last field
// and text after the last ";" are ignored.
void SetExpandedLimitItemsFromText(const sstring &text, std::vector<std::vector<char>> &flags);
// Whether item text a sorts before b among a field's children: the letters
// a to z taken as capitals, bytes compared unsigned.
bool LimitItemTextBefore(const sstring &a, const sstring &b);
// The key that orders a text so: the text with a to z as capitals.
sstring LimitItemSortKey(const sstring &text);
// Registers the filter editor and the session-filter editor with program
// control.
void RegisterFilterEditors();
