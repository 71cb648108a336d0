// Registers database maintenance in the seams of the lower subsystems: the
// run driver's actions "expire_database" and "convert_61_database", and the
// item-table reader's decompaction of old date/time items.  Called once by
// the process entry before a second thread runs.
#pragma once

void RegisterDatabaseMaintenance();
