// The scan of a profile's log source asked for on the database information
// page: the log is read through the filters without building anything,
// and the scan state (processing/read_log.h ScanLogInfo) collects the files
// read, the numbers of entries read and accepted, and per database field
// the deepest hierarchy level met with an example value.
#pragma once

struct ThreadStruct;
struct GlobalsStruct;
struct ScanLogInfo;

// Makes an empty scan state for the request, owned by the request's
// GlobalsStruct (one per GlobalsStruct; a second call gives the same one),
// and points GlobalsStruct::scanLogInfo to it.
ScanLogInfo *StartLogSourceScan(ThreadStruct &ts);
// Frees the scan state of the GlobalsStruct, if any, and clears its pointer.
void EndLogSourceScan(GlobalsStruct &globals);
// Reads the profile's log source into the scan state: the request switches
// to the profile's resident state and reads the log without a database,
// without format detection and without updating.
void ScanLogSource_E(ThreadStruct &ts, ScanLogInfo &scan);
