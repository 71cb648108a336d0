// The session-filter editor: the page on which the viewer of a statistics
// page chooses the session filter (session_information_filters): no filter,
// the sessions that contain a page, the sessions of a visitor id, or one
// session by its identifier.  Each kind has a text box and a menu of the
// values found in the sessions under the page filter.
//
// A valid choice is stored and the editor returns, so the request shows its
// page under the new session filter; otherwise the editor page is sent and
// the request ends with "No error -- exit".  It writes only the page's
// temporary configuration file.  Runs on the request's thread.
#pragma once

#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

// The editor's entry, for a request whose cgionly_editSessionFilters is set.
void GenerateEditSessionFiltersPage_E(ThreadStruct &ts);

// Whether menu value a sorts before b: compared with every character
// lowered, bytes unsigned, and a value before every longer value that
// begins with it.  A strict weak ordering on any texts.
bool SessionMenuValueBefore(const sstring &a, const sstring &b);
// The values sorted as the menus list them.
void SortSessionMenuValues(std::vector<sstring> &values);
