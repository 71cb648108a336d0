// Cross-reference groups: sets of database fields that the database counts
// together, one entry per combination of the fields' item numbers.  The
// groups of a profile live in its DatabaseInfo (their list position is the
// group number, which names their hits folder); the xrefs matrix, a square
// table of flags per ordered pair of fields, lives in the GlobalsStruct
// (crossReferenceMarks) and is regrouped greedily into groups.
//
// Groups and matrix are built on the thread that reads a configuration or
// handles a form, before any run or query of that configuration; afterwards
// they are only read.  No locks.
#pragma once

#include <cstdint>
#include <vector>

#include "config/config_types.h"
#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class DatabaseInfo;
class ConfigCommand;
class PageDescriptor;

class XrefGroup {
 public:
  XrefGroup() = default;
  bool Contains(long field) const;

  uint32_t numFields() const { return static_cast<uint32_t>(fields.size()); }
  std::vector<long> fields;  // database field numbers in group order (never sorted)
  long pageFieldIndex = -1;
  long dateTimeFieldIndex = -1;
  long visitorIdFieldIndex = -1;
};

// The option text of the groups (named form), command word included.
sstring GetCrossReferenceGroupsAsString_E(ThreadStruct &ts, bool unused);
// The reader of the crg option, by the cursor convention.
void GetCrossReferenceGroupsFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                                         const char *source, ConfigTokenPos end, ConfigurationType type);
// The groups read so far, each database field that none names added as a
// group of its own (the regrouping after the option is read).
void RegroupReadXrefGroups_E(ThreadStruct &ts);
// One single-field group per database field (the visitor id left out): the
// groups of a field list before any cross_reference_groups line, so that a
// profile without one still counts every field.
void BuildSingleFieldXrefGroups_E(ThreadStruct &ts);
void ResetXrefGroups_E(ThreadStruct &ts);
void CleanupXrefs(GlobalsStruct &globals);
void BuildXrefGroupsFromCGI_E(ThreadStruct &ts);
void BuildXrefGroupsFromXrefsArray_E(ThreadStruct &ts);
// Drops each group that holds the same fields as an earlier one, in any
// order (the date/time field appended to a group can make it equal one that
// took the date/time field while the pairs were walked).  Only for groups
// being made anew: a built database's segment folders are numbered by the
// groups' positions.
void DropRepeatedXrefGroups(DatabaseInfo &info);
void SetupXrefsArray(ThreadStruct &ts);
bool IsXreffed(ThreadStruct &ts, long a, long b);
void SetXreffed(ThreadStruct &ts, long a, long b, bool value);
void SetXrefGroupKeyFieldIndices(ThreadStruct &ts);

// What FindXrefGroupForPage needs of a page: whether field f is limited
// (restricted by a filter other than its root item).
class PageLimits {
 public:
  virtual ~PageLimits() = default;
  virtual bool IsLimited_E(ThreadStruct &ts, long field) = 0;
};
// The first group that holds mainField (-1 for none) and every limited
// field; null when none does.
const XrefGroup *FindXrefGroupForPage(ThreadStruct &ts, PageLimits &page, long mainField);
// The same for a page descriptor (through the report pages' field limits).
const XrefGroup *FindXrefGroupForPage(ThreadStruct &ts, const PageDescriptor &page, long mainField);
