/*
 * Splits one field value into its hierarchy levels, from the root at level 0 down to the whole
 * value. Init_E records where the dividers are, RestartWalk derives the deepest level from them,
 * and ComputeCurrentText yields the text of the current level. Left-to-right prefixes are made by
 * writing a NUL into itemvalue itself, so RestoreCut must undo each cut before the value is used
 * again.
 */
#include <cstring>

#include "config/config_struct.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/superitems.h"
#include "options/field_roles.h"

SuperItemsHierarchical::SuperItemsHierarchical(ThreadStruct &ts, long field, const char *value, bool subitems)
    : SuperItems(ts, field, value, subitems) {
  leftToRight = facts.leftToRight;
  isIPNumber = false;
  CheckSpecialValue();
}

// The count checks matter because unused divider slots hold 255, which may also occur as a real
// byte in the value.
bool SuperItemsHierarchical::IsDivider(char c) const {
  if (!hasDividers || c == '\0') return false;
  unsigned char u = static_cast<unsigned char>(c);
  size_t count = facts.dividers.length();
  return u == dividers[0] || (count > 1 && u == dividers[1]) || (count > 2 && u == dividers[2]);
}

void SuperItemsHierarchical::RestoreCut() {
  if (savedPosition) *savedPosition = savedChar;
  savedPosition = nullptr;
}

void SuperItemsHierarchical::Init_E() {
  // Forgets an earlier cut without writing savedChar back through the pointer.
  savedPosition = nullptr;
  const sstring &d = facts.dividers;
  hasDividers = !d.empty();
  dividers[0] = static_cast<unsigned char>(d[0]);
  dividers[1] = d.length() > 1 ? static_cast<unsigned char>(d[1]) : 255;
  dividers[2] = d.length() > 2 ? static_cast<unsigned char>(d[2]) : 255;
  rootText[0] = static_cast<char>(dividers[0]);
  dividerPositions.clear();
  size_t length = std::strlen(itemvalue);
  if (hasDividers) {
    // IsDivider as a table by character (the NUL none), each character
    // looked up once.
    bool divider[256] = {};
    for (size_t k = 0; k < d.length() && k < 3; k++) divider[dividers[k]] = true;
    // The loop reads the terminator as the last character's successor; it must not count as a
    // divider, or a trailing run would go unrecorded.
    divider[0] = false;
    const unsigned char *text = reinterpret_cast<const unsigned char *>(itemvalue);
    bool here = length > 0 && divider[text[0]];
    for (size_t i = 0; i < length; i++) {
      // A run of dividers counts once, at its last divider.
      const bool next = divider[text[i + 1]];
      if (here && !next) dividerPositions.push_back(itemvalue + i);
      here = next;
    }
  }
  endsWithDivider = length > 0 && IsDivider(itemvalue[length - 1]);
  startsWithDivider = length > 0 && IsDivider(itemvalue[0]);
  RestartWalk();
}

void SuperItemsHierarchical::RestartWalk() {
  RestoreCut();
  long c = static_cast<long>(dividerPositions.size());
  // Right to left, a value starting with a divider is its own longest cut
  // (".b.c" is ".b.c", ".c"): it is not a level of its own again.
  long leaf = leftToRight ? c - (endsWithDivider ? 1 : 0) + (startsWithDivider ? 0 : 1)
                          : (endsWithDivider || startsWithDivider ? c : c + 1);
  // Without this an empty value would get a level below the root.
  if (!itemvalue[0]) leaf = 0;
  currentSuperitem = itemvalue;
  StartAt(leaf);
}

void SuperItemsHierarchical::ComputeCurrentText() {
  RestoreCut();
  long c = static_cast<long>(dividerPositions.size());
  if (leftToRight) {
    if (level == 0) {
      bool page = ts.globals && DBFieldNum(*ts.globals, kPageDBField) == dbfieldnum;
      currentSuperitem = page ? rootText : "";
      return;
    }
    // A leading divider belongs to the root, so level 1 skips it: "/a/b" is cut after its second
    // divider to "/a/", "a/b" after its first to "a/".
    long k = level - (startsWithDivider ? 0 : 1);
    currentSuperitem = itemvalue;
    if (k >= 0 && k < c) {
      savedPosition = dividerPositions[static_cast<size_t>(k)] + 1;
      savedChar = *savedPosition;
      *savedPosition = '\0';
    }
    return;
  }
  // Suffixes share the value's terminator and need no cut: "a.b.c" gives ".c", ".b.c", then the
  // whole value.
  if (level >= 1 && level <= c)
    currentSuperitem = dividerPositions[static_cast<size_t>(c - level)];
  else
    currentSuperitem = itemvalue;
}

// Only the characters are tested, not the number of parts or their range, so "1.2" passes too.
void SuperItemsHierarchical::CheckSpecialValue() {
  isIPNumber = false;
  if (!ts.globals || DBFieldNum(*ts.globals, kHostDBField) != dbfieldnum || !itemvalue || !itemvalue[0])
    return;
  for (const char *p = itemvalue; *p; p++)
    if (!((*p >= '0' && *p <= '9') || *p == '.')) return;
  isIPNumber = true;
}
