// The database information page of a profile: its name, database fields,
// whether the database is built, the log format, the earliest and latest
// date in the database, when the log source last changed, the sizes of the
// database's parts and the address of its statistics.  A profile without a
// log source or without a built database gets the rows that can be filled
// and "-" for the others.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Writes and sends the page and ends the request with "No error -- exit";
// a page buffer installed by the caller keeps the page instead.  scan is
// the state of a scan of the log source (processing/read_log.h ScanLogInfo),
// null when none was run; its rows then head the table.
void GenerateDatabaseInfoPage_E(ThreadStruct &ts, void *scan);
// The information table of the page.
void GenerateDatabaseInfoTable_E(ThreadStruct &ts, void *scan);
// One row: the label expanded through the dictionary, then the value as it
// stands (the caller escapes what it puts in it).
void AddDatabaseInfoRow_E(ThreadStruct &ts, const sstring &label, const sstring &value);
