// The subitem hierarchy: per database field one IntegerLists whose list n
// holds the item numbers of the children of item n, stored in the file
// "hierarchy_dbfield<N>" of the database directory.  The lists are changed
// and read under the DatabaseInfo's subitemsLock, taken before its
// itemTablesLock wherever both are held.
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;

// One empty subitem list family per database field.
void InitSubitems_E(ThreadStruct &ts);
void CleanupSubitems(GlobalsStruct &globals);
