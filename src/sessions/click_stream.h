// The click stream: the hits of the one session of the current analysis,
// in time order (date/time, page and the extra session columns).
//
// Written below the sessions table when the page's session analysis holds
// exactly one session; its cells go through the table cell writers, so an
// exported view gets the same table as comma-separated lines.  The values
// of the extra columns (extra_session_columns) travel inside the page texts
// as "?sessionColumn(NAME)=VALUE;endSessionColumn".
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Writes the click stream of DatabaseInfo::sessionsInfo; nothing when there
// is no analysis or it holds other than one session.
void GenerateSessionClickStream_E(ThreadStruct &ts);

// The value of the extra session column name in a page item text: the text
// after "?sessionColumn(name)=" up to the next ";endSessionColumn"; empty
// when either is missing.
sstring SessionColumnValue(const sstring &pageText, const sstring &name);
