// The seams through which the option catalogue and derived settings reach
// subsystems built after it.
//
// The derived settings work on log fields and database fields (log
// formats), the database information and its items (statistics database),
// page descriptors (report pages) and log sources; none of those headers may
// be included here.  Each of those subsystems fills its members of
// `optionsHooks` once at start-up, before a second thread runs.  A step that
// needs a member that is still null fails with an error naming, in the
// user's words, what is not available yet, instead of inventing a result.  The local address, the
// dictionary and database initialisation are reached through the seams of
// the lower subsystems (core/file_link_hooks.h, config/config_hooks.h).
#pragma once

#include "core/hooks.h"
#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class DatabaseInfo;
class PageDescriptor;

// The settings of one log field that a derived field gets (LogFieldInfo::Set).
struct DerivedFieldSettings {
  const char *type;  // type word: "flat", "hierarchical", "date/time" ...
  long index = 0;
  long subindex = 0;
  const char *dividers = "";
  bool leftToRight = false;
  bool leadingDivider = false;
  bool caseSensitive = false;
};

// The log fields of the thread's profile (ConfigStruct::logFields), as the
// derived-field set-up needs them.  Numbers are positions in the list.
class LogFieldList {
 public:
  virtual ~LogFieldList() = default;
  virtual long Count() = 0;
  virtual sstring Name(long field) = 0;
  // The field's type word (page, url, date/time, date, time, host,
  // visitorid, response, agent, size, integer, hierarchical, flat).
  virtual sstring Type_E(ThreadStruct &ts, long field) = 0;
  // The number of the field of that name, appending one with default
  // settings when none has it.
  virtual long FindOrCreate_E(ThreadStruct &ts, const sstring &name) = 0;
  // The first field whose type word is type, else -1; creates nothing.
  virtual long FindByType(ThreadStruct &ts, const sstring &type) = 0;
  // Sets name, type, index, subindex, dividers and flags; clears the
  // tree-editor state.
  virtual void Set_E(ThreadStruct &ts, long field, const sstring &name,
                     const DerivedFieldSettings &settings) = 0;
  // The log field the field is computed from; -1 for one read from the line.
  virtual long Source(long field) = 0;
  virtual void SetSource(long field, long source) = 0;
  virtual void SetSecondSource(long field, long source) = 0;
};

// The database fields of the thread's DatabaseInfo.
class DatabaseFieldList {
 public:
  virtual ~DatabaseFieldList() = default;
  virtual long Count() = 0;
  // The number of the log field of the same name (DatabaseFieldInfo::
  // GetLogFieldNum_E, which creates the log field when it is missing).
  virtual long LogFieldNum_E(ThreadStruct &ts, long field) = 0;
  // Forgets the cached log-field number, so the next lookup computes it.
  virtual void ClearCachedLogFieldNum(long field) = 0;
  // suppressTop 99, suppressBottom 99, includeBottom true: every level of
  // the hierarchy down to single items.
  virtual void KeepEveryLevel(long field) = 0;
};

// What page-filter parsing reads and changes: the field limits of one page
// and the item tables of its database.  Item numbers are the database's.
class PageFilterTarget {
 public:
  virtual ~PageFilterTarget() = default;
  virtual long NumDatabaseFields() = 0;
  // The number of the database field with this name ("path" also finds a
  // field named "page"), else -1.
  virtual long DBFieldNumFromName(ThreadStruct &ts, const sstring &name) = 0;
  // The root item of the field, and the single item the apparent root
  // (ConfigStruct::apparentRoot) limits it to.
  virtual unsigned long TrueRoot_E(ThreadStruct &ts, long field) = 0;
  virtual unsigned long ApparentRoot_E(ThreadStruct &ts, long field) = 0;
  virtual bool ItemExists_E(ThreadStruct &ts, long field, const sstring &item) = 0;
  virtual unsigned long GetNumFromItem_E(ThreadStruct &ts, long field, const sstring &item) = 0;
  // A limit to one item (FieldLimit from a field and an item number).
  virtual void LimitToItem_E(ThreadStruct &ts, long field, unsigned long item) = 0;
  // A limit read from a limit text (PageDescriptor::SetFieldLimit).
  virtual void LimitByText_E(ThreadStruct &ts, long field, const sstring &limitText) = 0;
  // A limit that admits nothing (a list of no items).
  virtual void LimitToNothing_E(ThreadStruct &ts, long field) = 0;
};

// The six database-tuning options, kept by the DatabaseInfo.
struct DatabaseTuning {
  long databaseAccessChunkSize;
  long numDatabaseSegments;
  long databaseReadCacheSize;
  double databaseWriteBufferSize;
  double maximumSessionMemoryUsage;
  double databaseDiskWriteBufferSize;
};

struct OptionsHooks {
  // --- Log formats (src/logformat).  The objects belong to the caller.
  LogFieldList *(*NewLogFieldList)(ThreadStruct &ts) = nullptr;
  // Null when the GlobalsStruct has no DatabaseInfo.
  DatabaseFieldList *(*NewDatabaseFieldList)(ThreadStruct &ts) = nullptr;

  // --- Statistics database (src/database).
  void (*SetDatabaseTuning)(DatabaseInfo &info, const DatabaseTuning &tuning) = nullptr;
  // DatabaseInfo::SetDatabaseDirectory (which standardises the path).
  void (*SetDatabaseDirectory_E)(ThreadStruct &ts, DatabaseInfo &info, const sstring &path) = nullptr;
  // Whether globals is the recorded owner of its DatabaseInfo.
  bool (*OwnsDatabaseInfo)(GlobalsStruct &globals) = nullptr;
  // Whether the submitted form carried cross-reference pairs, and
  // BuildXrefGroupsFromCGI_E, which rebuilds the groups from them.
  bool (*FormXrefPairsPresent)(GlobalsStruct &globals) = nullptr;
  void (*BuildXrefGroupsFromCGI_E)(ThreadStruct &ts) = nullptr;

  // --- Report pages (src/reports).
  // A new PageDescriptor with one limit per database field (deleted through
  // HookedDeleter<PageDescriptor>).
  PageDescriptor *(*NewPageDescriptor_E)(ThreadStruct &ts) = nullptr;
  // The parsing target over that page and the thread's database; the
  // caller deletes it.
  PageFilterTarget *(*NewPageFilterTarget)(ThreadStruct &ts, PageDescriptor &page) = nullptr;

  // --- Log sources (src/logsource): sets the regular-expression flag
  // (regexp) and the recurse flag (recurse) of every configured log source;
  // a false argument leaves that flag alone.
  void (*MarkLogSources)(ThreadStruct &ts, bool regexp, bool recurse) = nullptr;
};

extern OptionsHooks optionsHooks;

// Fails (returns value) with "<capability> is not available yet" unless the
// member is set (core/hooks.h REQUIRE_SEAM).
#define REQUIRE_OPTIONS_HOOK(ts, member, capability, value) \
  REQUIRE_SEAM(ts, optionsHooks.member, capability, value)
#define REQUIRE_OPTIONS_HOOK_VOID(ts, member, capability) REQUIRE_OPTIONS_HOOK(ts, member, capability, )
