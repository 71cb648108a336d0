// The seams through which the statistics database reaches what is built
// beside it.
//
// The database fields (DatabaseFieldInfo) and the log fields they are built
// from (LogFieldInfo) belong to the log formats; the database reads the few
// facts it needs of each through GetDatabaseFieldFacts_E, which
// RegisterDatabase fills from those classes (tests give a table instead).  Progress bars belong to program control;
// while their members are null the database simply shows no progress.
// Registration happens once at process start, before a second thread runs.
#pragma once

#include <cstdint>

#include "core/sstring.h"
#include "logformat/log_field_info.h"

struct ThreadStruct;
struct GlobalsStruct;
class PageDescriptor;
class PageQuery;

// What the database reads of one database field and of its log field.
struct DatabaseFieldFacts {
  sstring name;
  long logFieldNum = -1;
  long logFieldType = kLogFieldTypeFlat;
  sstring dividers;  // hierarchy dividers, up to three characters
  bool leftToRight = false;
  bool leadingDivider = false;
  bool caseSensitive = false;
  long suppressTop = 0;
  long suppressBottom = 0;  // 0 = no limit
  bool includeBottom = false;
};

struct DatabaseHooks {
  // The facts of database field n of the thread's DatabaseInfo
  // (0 <= n < NumDatabaseFields).
  void (*GetDatabaseFieldFacts_E)(ThreadStruct &ts, long field, DatabaseFieldFacts &facts) = nullptr;

  // --- Report pages (src/reports): the single item to which the page
  // filter of apparent_statistics_root limits field f.
  uint32_t (*ApparentRoot_E)(ThreadStruct &ts, long field) = nullptr;
  // The query view of a page descriptor: its field limits (deleted by the
  // caller).
  PageQuery *(*NewPageQuery_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;

  // --- Database maintenance (src/dbmaint): converts the date/time items
  // from the old compact form.
  void (*DecompactDateTimes_E)(ThreadStruct &ts) = nullptr;

  // --- Log processing (src/processing): writes out every pending session
  // record of the thread (DumpSessionBufferIfNecessary_E with force).
  void (*DumpSessionBuffer_E)(ThreadStruct &ts) = nullptr;
  // --- Log processing: queues the counts the thread's marking keeps by
  // value (MarkHitsByValue_E), before its queue joins its buffers at the
  // end of a run; null while nothing keeps any.
  void (*QueueMarksByValue_E)(ThreadStruct &ts) = nullptr;

  // --- Session analysis (src/sessions): deletes the cached session
  // analysis of the profile (CleanUpSessionInfo_E); null while nothing
  // builds one.
  void (*CleanUpSessionInfo_E)(GlobalsStruct &globals) = nullptr;

  // --- Program control (src/control): progress bars.
  void (*StartProgressBar)(ThreadStruct &ts, const sstring &title, double maximum) = nullptr;
  void (*DoAdvanceProgressBar_E)(ThreadStruct &ts, double position) = nullptr;
  void (*FinishProgressBar_E)(ThreadStruct &ts) = nullptr;
};

extern DatabaseHooks databaseHooks;

// The facts of database field n; fails with "the database fields are not
// available" while the log formats have not registered.
DatabaseFieldFacts GetDatabaseFieldFacts_E(ThreadStruct &ts, long field);

// Progress through the hooks; nothing while program control has none.
void DatabaseStartProgress(ThreadStruct &ts, const char *titleKey, double maximum);
void DatabaseAdvanceProgress_E(ThreadStruct &ts, double position);
void DatabaseFinishProgress_E(ThreadStruct &ts);
