// Expiry of old data ("-cm expire_database"): removes every hit older than
// the cut-off of expire_database_data from a profile's database, rebuilds
// the higher date/time levels from the hits that remain, deletes the raw
// session data of expired days and prunes from the item hierarchies the
// items that no kept hit uses.
//
// The run is whole or nothing.  Everything that can be refused is checked
// first (the cut-off, a group without the date/time field, a missing
// segment); then the new database is written into the safe update's copy
// beside the current one and swapped in only when complete, raw session
// files of expired days leaving with the old database.  A failed, killed or
// refused run leaves the database as it was, and the next run completes.
// The run driver holds the profile's write lock and has connected to the
// database; runs on the action's one thread.
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;

void ExpireDatabaseData_E(ThreadStruct &ts);
// Prunes from every field's hierarchy the items no kept entry marked.
void DeleteUnusedItems_E(ThreadStruct &ts);
// The pass of field f below item `item` at that depth.
void DeleteUnusedFieldItems_E(ThreadStruct &ts, long field, uint32_t item, long depth);

// The cut-off of an expiry: seconds since 1970 without a time zone, and its
// text ("%d/%b/%Y %H:%M:%S").
struct ExpiryCutoff {
  int64_t seconds = 0;
  sstring text;
};
// Reads expire_database_data: a date (one- or two-digit day, "10/Mar/2024"
// with an optional " 13:00:00") is that moment; a plain whole number d is
// 00:00:00 UTC of the day d days before now.  False for anything else.
bool ParseExpiryCutoff(const sstring &value, int64_t now, ExpiryCutoff &cutoff);
// The time of a date/time item's text (masked parts read as the start of
// their interval); false when it cannot be read (not a date/time text, a
// year before 1970), so that its data are never expired unseen.
bool DateTimeItemTime(const char *text, int64_t &seconds);
