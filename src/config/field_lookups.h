// Field lookups by name and number.
//
// A profile has two numbered lists of fields: the log fields
// (ConfigStruct::logFields) and the database fields of its DatabaseInfo,
// both numbered from 0 in list order.  Names are compared byte for byte
// (case counts) from number 0 upwards; the first match wins.  Two fixed
// fallbacks apply: "path" stands for "page", and for log fields "agent"
// stands for "browser".
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class LogFieldInfo;

// The name of database field n; "" with "{ERROR_INTERNAL_MISC}" for a
// number outside the list.
sstring GetFieldNameFromDBFieldNum_E(ThreadStruct &ts, long n);
// The name of log field n; "" for a number outside the list.
sstring GetFieldNameFromLogFieldNum(ThreadStruct &ts, long n);
// The log field database field n is built from; null when there is none
// (with the error set when the question failed).
LogFieldInfo *GetLogFieldInfoFromDBFieldNum_E(ThreadStruct &ts, long n);
// The log field of that name, added when missing.
LogFieldInfo *GetLogFieldInfoFromFieldName_E(ThreadStruct &ts, const sstring &name);
// The number of the log field of that name, the field added when missing.
long GetLogFieldNumFromFieldName_E(ThreadStruct &ts, const sstring &name);
// The number of the log field of that name, or -1 ("path" and "agent" fall
// back to "page" and "browser", which are added when missing).
long GetExistingLogFieldNumFromFieldName_E(ThreadStruct &ts, const sstring &name);
// The number of the first log field of that type name, or -1.
long GetExistingLogFieldNumFromFieldType_E(ThreadStruct &ts, const sstring &type);
// The number of the database field of that name, or -1 ("path" falls back
// to "page").
long GetDBFieldNumFromFieldName_E(ThreadStruct &ts, const sstring &name);
