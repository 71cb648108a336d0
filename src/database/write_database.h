// The database directory and its lifecycle: the hits folders, connecting to
// and reading a database, writing its data and indices, erasing, safe
// updates and the release of a configuration's database state.
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;

// The hits folder of group g (without a trailing "/"): "hits_xrefgroup<g>"
// in the directory in use, or the older "hits_by_<field 0>[_grp_<g>]" when
// only that naming exists.
sstring GetHitsDirectory_E(ThreadStruct &ts, long group);
// Frees the database state of a configuration (segments, groups, read
// caches, subitem lists, item tables).  Only the owner may; another state's
// call is refused with "{ERROR_INTERNAL_MISC}" on topTS.
void CleanupDatabase_E(GlobalsStruct &globals);
