// Conversion of a version 6.1 database, and the decompaction of its old
// date/time items.
//
// The conversion ("-cm convert_61_database") reads the old database that
// the administrator moved aside to "<database>-6.1/" and builds a current
// database from it.  Every used old entry is added again through the
// ordinary write road (MarkDBHit_E into the thread's write buffers, then the
// final consolidation); the visitor id field, a key field of some old
// groups, leaves the keys and becomes each hit's visitor.  The other files
// are copied, and the date/time items of the old compact form are rewritten
// as text.
//
// The run is whole or nothing: it takes the profile's write lock, checks
// everything that can be checked first (the old "config", the group lists,
// every old segment's header, the files to copy), then writes the new
// database beside the current one ("__su") and puts it in place only when
// it is complete.  A failed, killed or refused run leaves the current
// database and the old one exactly as they were.  The old database is only
// ever read.  Runs on the action's one thread.
#pragma once

struct ThreadStruct;

void Convert61Database_E(ThreadStruct &ts);

// Rewrites the date/time field's item table from the old compact form (a
// kind byte with the level and the four bytes of a time value) into text,
// in memory.  The new table is built aside and replaces the old one only
// when complete, so a failure leaves the table as it was.  Item numbers are
// kept; when two compact items decode to one text, they are merged: inside
// a conversion the items are numbered again without the second one and the
// conversion renumbers every entry, hierarchy list and session file that
// named it, and anywhere else such a table is refused as needing
// conversion.  Called by the item-table reader.
void DecompactDateTimes_E(ThreadStruct &ts);
