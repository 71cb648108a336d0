/*
 * Keeps the list of cross-reference groups, each an ordered set of database field numbers, beside
 * a square matrix of marks telling which two fields belong together. Configuration text is parsed
 * into groups, which are marked in the matrix, and a regrouping then adds the fields that no group
 * covers. Submitted form pairs go the other way, from matrix to new groups. Both roads end by
 * recording where the page and date/time fields sit in each group, and must do so again after any
 * change of field order. The groups are raw pointers owned by the DatabaseInfo, and rebuilding is
 * refused to a state that doesn't own it. Report pages finally pick the first group holding all
 * the fields they need.
 */
#include "database/xref_group.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "options/field_roles.h"

namespace {

// The numbered form's field numbers are 1 to this.
constexpr long kNumberedFormMaxField = 1000;

// This lookup and the two below give a negative number for a missing field, which callers must
// test before using it as an index.
long DateTimeField(ThreadStruct &ts) {
  return ts.globals ? DBFieldNum(*ts.globals, kDateTimeDBField) : -1;
}
long PageField(ThreadStruct &ts) {
  return ts.globals ? DBFieldNum(*ts.globals, kPageDBField) : -1;
}
long VisitorIdField(ThreadStruct &ts) {
  return ts.globals ? DBFieldNum(*ts.globals, kVisitorIdDBField) : -1;
}

// Order counts here: {1,2} and {2,1} are different groups. DropRepeatedXrefGroups is the
// comparison that ignores order.
bool SameGroup(const XrefGroup &a, const XrefGroup &b) {
  return a.fields == b.fields;
}

// Makes k a valid row and column. The old matrix is freed after the new one is filled, so a failed
// allocation leaves the marks and their size as they were.
void GrowXrefsArray_E(ThreadStruct &ts, long k) {
  GlobalsStruct &g = *ts.globals;
  if (k < 0 || static_cast<unsigned long>(k) < g.crossReferenceMarksSize) return;
  // Growing to 2k+1 leaves room for later fields: k = 5 on a 1 by 1 matrix gives 11 by 11, with
  // indices 0 to 10.
  unsigned long size = 2ul * static_cast<unsigned long>(k) + 1;
  auto *marks =
      static_cast<long *>(quarvel_malloc_E(ts, sizeof(long) * size * size, "reallocating xref array"));
  CHECK_E_VOID(ts);
  std::memset(marks, 0, sizeof(long) * size * size);
  // Copied cell by cell because the row length changes: mark (a,b) moves from a * old size + b to
  // a * size + b.
  for (unsigned long a = 0; a < g.crossReferenceMarksSize; a++)
    for (unsigned long b = 0; b < g.crossReferenceMarksSize; b++)
      marks[a * size + b] = g.crossReferenceMarks[a * g.crossReferenceMarksSize + b];
  quarvel_free(g.crossReferenceMarks);
  g.crossReferenceMarks = marks;
  g.crossReferenceMarksSize = size;
}

// Numbers outside the matrix read as unmarked, so callers may ask about any field without growing
// it first.
bool Flag(GlobalsStruct &g, long a, long b) {
  if (a < 0 || b < 0 || static_cast<unsigned long>(a) >= g.crossReferenceMarksSize ||
      static_cast<unsigned long>(b) >= g.crossReferenceMarksSize)
    return false;
  return g.crossReferenceMarks[static_cast<unsigned long>(a) * g.crossReferenceMarksSize +
                               static_cast<unsigned long>(b)] != 0;
}

// Whether field has its flag set with every field of the group.
bool XreffedWithAll(GlobalsStruct &g, long field, const XrefGroup &group) {
  // Reads one direction of each pair, which suffices because MarkPair and SetXreffed write both.
  // An empty group accepts any field.
  for (long other : group.fields)
    if (!Flag(g, field, other)) return false;
  return true;
}

// The list takes ownership of the group; ResetXrefGroups_E and CleanupXrefs delete it.
void AppendGroup(DatabaseInfo &info, XrefGroup *group) {
  info.xrefGroups.push_back(group);
}

// The dictionary text of "FIELD_NAME_" + word, when the dictionary defines
// it.
bool DictionaryFieldName(ThreadStruct &ts, const sstring &word, sstring &name) {
  sstring key = "FIELD_NAME_" + word;
  // Without these hooks the answer is false, and the parser goes on with the word itself as the
  // field name.
  if (!configHooks.VariableDefined_E || !hooks.GetLanguageModuleVariable_E) return false;
  bool defined = configHooks.VariableDefined_E(ts, key);
  if (ts.errorOccurred || !defined) return false;
  name = hooks.GetLanguageModuleVariable_E(ts, key);
  return !ts.errorOccurred;
}

// Reads one group, or the end of the value.  Returns true when the value
// ended.
bool ParseCrossReferenceGroups_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                                 const char *source, ConfigTokenPos end, bool build) {
  // Without build the words are still consumed, so that position moves past the value, but nothing
  // is stored and info isn't used. An error also returns true, which ends the caller's loop; the
  // caller then checks for it.
  DatabaseInfo *info = GetDatabaseInfo(ts);
  XrefGroup group;
  // Looked up at the first field name only: the empty value of the
  // built-in defaults is read before the dictionary can be loaded.
  sstring visitorName;
  bool visitorNameKnown = false;
  for (;;) {
    ConfigString wordVar(ts, "");
    CHECK_E(ts, true);
    wordVar.GetFromConfig_E(ts, command, source, 1, position, end);
    CHECK_E(ts, true);
    sstring word = wordVar.GetValue();
    if (word == "default") return true;
    // A word with a comma or semicolon is a whole list in the numbered form and replaces any
    // groups read so far. "1,2;3" gives the groups {0,1} and {2}. A lone number has no separator
    // and is taken as a field name.
    if (word.contains(',') || word.contains(';')) {
      if (!build) return true;
      for (XrefGroup *old : info->xrefGroups) delete old;
      info->xrefGroups.clear();
      ts.config->v5ConversionNeeded = 1;
      XrefGroup numbered;
      const char *p = word.c_str();
      for (;;) {
        const char *start = p;
        if (*p == '+' || *p == '-') p++;
        long value = 0;
        bool digits = false;
        while (*p >= '0' && *p <= '9') {
          // Digits stop being added once value passes 1001, so a long number can't overflow yet
          // still fails the range test: "99999" stops at 9999.
          if (value <= kNumberedFormMaxField + 1) value = value * 10 + (*p - '0');
          p++;
          digits = true;
        }
        // A leading "+" is accepted, while "-" makes the value negative and so fails the test
        // below.
        if (*start == '-') value = -value;
        // This also catches an empty item, such as the one after the last semicolon in "1,2;".
        if (!digits || value < 1 || value > kNumberedFormMaxField) {
          RAISE_INTERNAL_ERROR(ts);
          return true;
        }
        // The written numbers start at 1, the database field numbers at 0.
        numbered.fields.push_back(value - 1);
        if (*p == ';' || *p == '\0') {
          AppendGroup(*info, new XrefGroup(numbered));
          numbered = XrefGroup();
          if (*p == '\0') return true;
          p++;
        } else {
          p++;
        }
      }
    }
    if (word == "xref_groups_end") return true;
    if (word == "xref_group_end") {
      // A group left empty, for example because none of its names is a known field, is not stored.
      if (build && !group.fields.empty()) {
        bool repeated = std::any_of(info->xrefGroups.begin(), info->xrefGroups.end(),
                                    [&](const XrefGroup *g) { return SameGroup(*g, group); });
        if (!repeated) AppendGroup(*info, new XrefGroup(group));
      }
      return false;
    }
    sstring name = word;
    if (!visitorNameKnown) {
      visitorName = DictionaryTextOr(ts, "FIELD_NAME_visitor id", "visitor id");
      CHECK_E(ts, true);
      visitorNameKnown = true;
    }
    if (word == visitorName) {
      // Outside a conversion the visitor-id field is left out of the group. During one, the index
      // is the place the field gets when it is appended below.
      if (!ts.globals->converting61Database) continue;
      group.visitorIdFieldIndex = static_cast<long>(group.fields.size());
    }
    sstring translated;
    if (DictionaryFieldName(ts, word, translated)) name = translated;
    // Tells a failed lookup from a word the dictionary merely doesn't define, since both return
    // false above.
    CHECK_E(ts, true);
    if (!build) continue;
    long field = GetDBFieldNumFromFieldName_E(ts, name);
    CHECK_E(ts, true);
    // An unknown name is skipped and the rest of its group is kept.
    if (field < 0) continue;
    // A group names each field once: a repeated name would give keys with
    // two numbers for one field.
    if (group.Contains(field)) continue;
    group.fields.push_back(field);
  }
}

void RegroupXrefs_E(ThreadStruct &ts, bool groupsStay);

// Writes both halves to keep the matrix symmetric. Neither number may be negative:
// GrowXrefsArray_E ignores such a number, and the write would fall outside the matrix.
void MarkPair(ThreadStruct &ts, long a, long b) {
  GrowXrefsArray_E(ts, std::max(a, b));
  CHECK_E_VOID(ts);
  GlobalsStruct &g = *ts.globals;
  g.crossReferenceMarks[static_cast<unsigned long>(a) * g.crossReferenceMarksSize +
                        static_cast<unsigned long>(b)] = 1;
  g.crossReferenceMarks[static_cast<unsigned long>(b) * g.crossReferenceMarksSize +
                        static_cast<unsigned long>(a)] = 1;
}

}  // namespace

bool XrefGroup::Contains(long field) const {
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// Writes the groups by field name in the form ParseCrossReferenceGroups_E reads, one line per
// group. Without database information the result is an empty list, just the header and the end
// word.
sstring GetCrossReferenceGroupsAsString_E(ThreadStruct &ts, bool) {
  sstring text = "cross_reference_groups\n";
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (info) {
    for (const XrefGroup *group : info->xrefGroups) {
      text += "  ";
      for (long field : group->fields) {
        sstring name = GetFieldNameFromDBFieldNum_E(ts, field);
        CHECK_E(ts, sstring());
        // Names are written as configuration words, so a quote or "#" in a
        // name reads back as the same name.
        text += EscapeForConfig_E(ts, name);
        CHECK_E(ts, sstring());
        text += " ";
      }
      text += "xref_group_end\n";
    }
  }
  text += "xref_groups_end\n";
  return text;
}

void GetCrossReferenceGroupsFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                                         const char *source, ConfigTokenPos end, ConfigurationType type) {
  // A state that merely borrows the database information, or a read of one of the two list types,
  // must not replace the groups; the value is then parsed just to move past it.
  bool build = ts.globals && OwnsDatabaseInfo(*ts.globals) && type != ConfigTypeLogFormatList &&
               type != ConfigTypeConfigList;
  if (build) {
    CleanupXrefs(*ts.globals);
    ResetXrefGroups_E(ts);
    CHECK_E_VOID(ts);
  }
  while (!ParseCrossReferenceGroups_E(ts, command, position, source, end, build)) {
  }
  CHECK_E_VOID(ts);
  if (!build) return;
  RegroupReadXrefGroups_E(ts);
}

// Rebuilds the matrix from the groups, then marks each field with itself so that a field no group
// names gets one of its own. With fields 0 to 3, no date/time or visitor-id field and the group
// {1,2}, the result is {1,2}, {0}, {3}.
void RegroupReadXrefGroups_E(ThreadStruct &ts) {
  SetupXrefsArray(ts);
  CHECK_E_VOID(ts);
  DatabaseInfo *info = GetDatabaseInfo(ts);
  for (const XrefGroup *group : info->xrefGroups)
    for (long a : group->fields)
      for (long b : group->fields) {
        MarkPair(ts, a, b);
        CHECK_E_VOID(ts);
      }
  long fields = NumDatabaseFields(ts);
  long visitor = VisitorIdField(ts);
  sstring visitorName = visitor >= 0 ? GetFieldNameFromDBFieldNum_E(ts, visitor) : sstring();
  CHECK_E_VOID(ts);
  for (long f = 0; f < fields; f++) {
    if (f == visitor) continue;
    if (visitor >= 0) {
      sstring name = GetFieldNameFromDBFieldNum_E(ts, f);
      CHECK_E_VOID(ts);
      // A different field bearing the visitor-id field's name gets no group of its own either.
      if (name == visitorName) continue;
    }
    MarkPair(ts, f, f);
    CHECK_E_VOID(ts);
  }
  RegroupXrefs_E(ts, true);
  CHECK_E_VOID(ts);
  // Must follow the regrouping, which can append the date/time field and add or delete groups.
  SetXrefGroupKeyFieldIndices(ts);
}

// With the list emptied, the regrouping finds marks on the diagonal alone, so each field but the
// visitor-id one starts its own group.
void BuildSingleFieldXrefGroups_E(ThreadStruct &ts) {
  CleanupXrefs(*ts.globals);
  ResetXrefGroups_E(ts);
  CHECK_E_VOID(ts);
  RegroupReadXrefGroups_E(ts);
}

// Empties the list but leaves the matrix alone. Unlike CleanupXrefs it raises its error on the
// calling thread, so callers run it second to learn of a refusal.
void ResetXrefGroups_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (info->owner != ts.globals) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  for (XrefGroup *group : info->xrefGroups) delete group;
  info->xrefGroups.clear();
  info->xrefGroups.shrink_to_fit();
}

// Frees the groups and the matrix. When another state owns the database information nothing is
// freed, not even this state's matrix; with no information at all the matrix still goes.
void CleanupXrefs(GlobalsStruct &globals) {
  DatabaseInfo *info = globals.databaseInfo;
  if (info && info->owner != &globals) {
    if (topTS) RAISE_INTERNAL_ERROR(*topTS);
    return;
  }
  if (info) {
    for (XrefGroup *group : info->xrefGroups) delete group;
    info->xrefGroups.clear();
  }
  quarvel_free(globals.crossReferenceMarks);
  globals.crossReferenceMarks = nullptr;
  globals.crossReferenceMarksSize = 0;
}

// Starts again with one unmarked cell, which GrowXrefsArray_E enlarges on demand. If the
// allocation fails, the size is 0 to match the null pointer.
void SetupXrefsArray(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  quarvel_free(g.crossReferenceMarks);
  g.crossReferenceMarks = static_cast<long *>(quarvel_malloc_E(ts, sizeof(long), "allocating xref array"));
  g.crossReferenceMarksSize = g.crossReferenceMarks ? 1 : 0;
  if (g.crossReferenceMarks) g.crossReferenceMarks[0] = 0;
}

// Although a query, this may enlarge the matrix, so it can raise an error; false is then no answer
// about the pair.
bool IsXreffed(ThreadStruct &ts, long a, long b) {
  if (a < 0 || b < 0) return false;
  GrowXrefsArray_E(ts, a);
  CHECK_E(ts, false);
  GrowXrefsArray_E(ts, b);
  CHECK_E(ts, false);
  return Flag(*ts.globals, a, b);
}

// Sets or clears both halves of the pair. The groups don't follow until
// BuildXrefGroupsFromXrefsArray_E is run.
void SetXreffed(ThreadStruct &ts, long a, long b, bool value) {
  if (a < 0 || b < 0) return;
  GrowXrefsArray_E(ts, a);
  CHECK_E_VOID(ts);
  GrowXrefsArray_E(ts, b);
  CHECK_E_VOID(ts);
  GlobalsStruct &g = *ts.globals;
  long flag = value ? 1 : 0;
  g.crossReferenceMarks[static_cast<unsigned long>(a) * g.crossReferenceMarksSize +
                        static_cast<unsigned long>(b)] = flag;
  g.crossReferenceMarks[static_cast<unsigned long>(b) * g.crossReferenceMarksSize +
                        static_cast<unsigned long>(a)] = flag;
}

namespace {

// The regrouping; with groupsStay, a pair that any group already holds is
// served by it, so the groups listed before are never grown (the groups a
// configuration names are stored as it names them, nested ones too).
void RegroupXrefs_E(ThreadStruct &ts, bool groupsStay) {
  // Takes the marked pairs in field order and puts each into the first group that can hold it,
  // where a field may join if it is marked with all members. Marks 0-1 and 0-2 without 1-2 give
  // {0,1} and {0,2}; adding 1-2 gives the single group {0,1,2}.
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  GlobalsStruct &g = *ts.globals;
  long n = NumDatabaseFields(ts);
  long dt = DateTimeField(ts);
  long visitor = VisitorIdField(ts);
  // The date/time field joins all groups if each field but the visitor-id one, itself included, is
  // marked with it. This is decided before the groups change.
  bool dateTimeRule = dt >= 0;
  if (dateTimeRule) {
    for (long f = 0; f < n; f++) {
      if (f == visitor) continue;
      if (!Flag(g, f, dt)) {
        dateTimeRule = false;
        break;
      }
    }
  }
  for (long a = 0; a < n; a++) {
    for (long b = 0; b < n; b++) {
      if (!Flag(g, a, b)) continue;
      bool served = groupsStay && std::any_of(info->xrefGroups.begin(), info->xrefGroups.end(),
                                              [&](const XrefGroup *group) {
                                                return group->Contains(a) && group->Contains(b);
                                              });
      for (XrefGroup *group : info->xrefGroups) {
        if (served) break;
        bool hasA = group->Contains(a), hasB = group->Contains(b);
        if (hasA && hasB) {
          served = true;
          break;
        }
        // A pair of a field with itself needs just that one field to fit, so it takes the same
        // branch as a missing b.
        if (a == b || (hasA && !hasB)) {
          if (XreffedWithAll(g, b, *group)) {
            group->fields.push_back(b);
            served = true;
            break;
          }
          continue;
        }
        if (hasB && XreffedWithAll(g, a, *group)) {
          group->fields.push_back(a);
          served = true;
          break;
        }
      }
      if (served) continue;
      // No listed group could take the pair, so it founds one; a field paired with itself founds a
      // group of one.
      auto *group = new XrefGroup();
      group->fields.push_back(a);
      if (a != b) group->fields.push_back(b);
      AppendGroup(*info, group);
    }
  }
  if (dateTimeRule)
    for (XrefGroup *group : info->xrefGroups)
      if (!group->Contains(dt)) group->fields.push_back(dt);
  if (!groupsStay) return;
  // The date/time field appended to a group can make it one named before,
  // field for field: kept twice, the written list would read back as one
  // group fewer than the database has segment folders.
  std::vector<XrefGroup *> kept;
  for (XrefGroup *group : info->xrefGroups) {
    // With date/time field 0, the named groups {1,0} and {1} both end as {1,0}; the earlier one
    // stays and the later one is deleted.
    bool repeated =
        std::any_of(kept.begin(), kept.end(), [&](const XrefGroup *k) { return SameGroup(*k, *group); });
    if (repeated)
      delete group;
    else
      kept.push_back(group);
  }
  info->xrefGroups = std::move(kept);
}

}  // namespace

// Groups already listed stay and may be extended, so a build from the marks alone needs an emptied
// list, as BuildXrefGroupsFromCGI_E prepares.
void BuildXrefGroupsFromXrefsArray_E(ThreadStruct &ts) {
  RegroupXrefs_E(ts, false);
}

// Compares sorted copies, so {2,1} after {1,2} is deleted. The survivor is the earlier group, with
// its own field order.
void DropRepeatedXrefGroups(DatabaseInfo &info) {
  std::vector<std::vector<long>> seen;
  std::vector<XrefGroup *> kept;
  for (XrefGroup *group : info.xrefGroups) {
    std::vector<long> fields = group->fields;
    std::sort(fields.begin(), fields.end());
    if (std::find(seen.begin(), seen.end(), fields) != seen.end()) {
      delete group;
      continue;
    }
    seen.push_back(std::move(fields));
    kept.push_back(group);
  }
  info.xrefGroups = std::move(kept);
}

namespace {

// The pairs of two fields that a cross-reference table shows ticked for
// the groups (the visitor-id field has no place in the table).
std::set<std::pair<long, long>> ShownPairs(const std::vector<std::vector<long>> &groups, long visitor) {
  // Taking a < b records each pair once, whatever the order in the group: {3,1,2} gives (1,2),
  // (1,3) and (2,3). A group of one field shows nothing.
  std::set<std::pair<long, long>> pairs;
  for (const std::vector<long> &fields : groups)
    for (long a : fields)
      for (long b : fields)
        if (a < b && a != visitor && b != visitor) pairs.insert({a, b});
  return pairs;
}

}  // namespace

void BuildXrefGroupsFromCGI_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  long n = NumDatabaseFields(ts);
  const long visitor = VisitorIdField(ts);
  // The groups the profile holds now, in their order.
  std::vector<std::vector<long>> before;
  if (DatabaseInfo *held = GetDatabaseInfo(ts))
    for (const XrefGroup *group : held->xrefGroups) before.push_back(group->fields);
  // submitted holds the pairs as the table shows them, for comparison, and marks holds what a
  // rebuild uses, self pairs and visitor-id pairs included. The comparison protects nested groups:
  // {0,1} and {0,1,2} show the same pairs as {0,1,2} alone, and a rebuild would merge them.
  std::set<std::pair<long, long>> submitted;
  std::vector<std::pair<long, long>> marks;
  if (g.cgiXrefFirstFields && g.cgiXrefSecondFields) {
    // The two lists run in parallel; a surplus entry in the longer one has no partner and is
    // ignored.
    size_t pairs = std::min(g.cgiXrefFirstFields->size(), g.cgiXrefSecondFields->size());
    for (size_t i = 0; i < pairs; i++) {
      long a = (*g.cgiXrefFirstFields)[i], b = (*g.cgiXrefSecondFields)[i];
      if (a < 0 || b < 0 || a >= n || b >= n) continue;
      marks.push_back({a, b});
      if (a != b && a != visitor && b != visitor) submitted.insert({std::min(a, b), std::max(a, b)});
    }
  }
  // A table whose boxes were left as drawn changes nothing: the groups the
  // profile names (nested and overlapping ones too) stay as they are.
  if (submitted == ShownPairs(before, visitor)) return;

  CleanupXrefs(g);
  ResetXrefGroups_E(ts);
  CHECK_E_VOID(ts);
  SetupXrefsArray(ts);
  CHECK_E_VOID(ts);
  for (const auto &[a, b] : marks) {
    MarkPair(ts, a, b);
    CHECK_E_VOID(ts);
  }
  BuildXrefGroupsFromXrefsArray_E(ts);
  CHECK_E_VOID(ts);
  DatabaseInfo &info = *GetDatabaseInfo(ts);
  DropRepeatedXrefGroups(info);
  // The fields of each group in the order the table shows them.
  for (XrefGroup *group : info.xrefGroups) std::sort(group->fields.begin(), group->fields.end());
  // The indices are positions within a group, so they are set after the sort.
  SetXrefGroupKeyFieldIndices(ts);
}

// An index of -1 means the group lacks that field. With page field 2 and date/time field 0, the
// group {4,0,2} gets page index 2 and date/time index 1.
void SetXrefGroupKeyFieldIndices(ThreadStruct &ts) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info) return;
  long page = PageField(ts), dt = DateTimeField(ts);
  for (XrefGroup *group : info->xrefGroups) {
    group->pageFieldIndex = group->dateTimeFieldIndex = -1;
    for (size_t i = 0; i < group->fields.size(); i++) {
      if (group->fields[i] == page) group->pageFieldIndex = static_cast<long>(i);
      if (group->fields[i] == dt) group->dateTimeFieldIndex = static_cast<long>(i);
    }
  }
}

// The first fitting group wins, not the smallest, so list order matters: with {0}, {0,1}, {0,1,2},
// main field 0 and a filter on 1, the answer is {0,1}. A negative mainField adds no demand. The
// list still owns the result, which is invalid once the groups are rebuilt.
const XrefGroup *FindXrefGroupForPage(ThreadStruct &ts, PageLimits &page, long mainField) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info) return nullptr;
  long n = NumDatabaseFields(ts);
  // The limits are asked once per field up front, so the search through the groups repeats no
  // query and can't fail.
  std::vector<char> limited(static_cast<size_t>(n > 0 ? n : 0), 0);
  for (long f = 0; f < n; f++) {
    limited[static_cast<size_t>(f)] = page.IsLimited_E(ts, f) ? 1 : 0;
    CHECK_E(ts, nullptr);
  }
  for (const XrefGroup *group : info->xrefGroups) {
    bool served = true;
    for (long f = 0; f < n && served; f++)
      if ((limited[static_cast<size_t>(f)] || f == mainField) && !group->Contains(f)) served = false;
    // The loop above stops at the last database field, so a main field beyond it needs its own
    // test.
    if (mainField >= n && !group->Contains(mainField)) served = false;
    if (served) return group;
  }
  return nullptr;
}

namespace {

// The limits of a page descriptor, through the query view of the report
// pages.
class DescriptorLimits : public PageLimits {
 public:
  // Takes ownership of the query, which is deleted with this object.
  explicit DescriptorLimits(PageQuery *query) : query_(query) {}
  bool IsLimited_E(ThreadStruct &ts, long field) override { return query_->IsLimited_E(ts, field); }

 private:
  std::unique_ptr<PageQuery> query_;
};

}  // namespace

const XrefGroup *FindXrefGroupForPage(ThreadStruct &ts, const PageDescriptor &page, long mainField) {
  if (!databaseHooks.NewPageQuery_E) {
    RaiseHookMissing(ts, "the page filters of the report pages", __FILE__, __LINE__);
    return nullptr;
  }
  DescriptorLimits limits(databaseHooks.NewPageQuery_E(ts, page));
  // Checked before the search, because IsLimited_E calls through the query without testing for
  // null.
  CHECK_E(ts, nullptr);
  return FindXrefGroupForPage(ts, limits, mainField);
}
