#include <cstring>

#include "core/thread_struct.h"
#include "database/superitems.h"

SuperItemsURL::SuperItemsURL(ThreadStruct &ts, long field, const char *value, bool subitems)
    : SuperItems(ts, field, value, subitems) {}

void SuperItemsURL::Init_E() {
  savedPosition = nullptr;
  boundaryPositions.clear();
  size_t length = std::strlen(itemvalue);
  bool inQuery = false;
  for (size_t i = 0; i < length; i++) {
    char c = itemvalue[i];
    if (c == '?') {
      boundaryPositions.push_back(itemvalue + i);
      inQuery = true;
    } else if (c == '/' && !inQuery) {
      // In "//" right after ":" (a scheme) only the second "/" counts.
      if (i > 0 && itemvalue[i - 1] == ':' && itemvalue[i + 1] == '/') continue;
      boundaryPositions.push_back(itemvalue + i);
    }
  }
  // A URL ending in "/" (or at a boundary, like "/a?") is its own last
  // cut: that level is the whole URL, so no two levels share one text.
  endsAtBoundary = length > 0 && (itemvalue[length - 1] == '/' ||
                                  (!boundaryPositions.empty() && boundaryPositions.back() == itemvalue + length - 1));
  RestartWalk();
}

void SuperItemsURL::RestartWalk() {
  if (savedPosition) *savedPosition = savedChar;
  savedPosition = nullptr;
  long c = static_cast<long>(boundaryPositions.size());
  long leaf = !itemvalue[0] ? 0 : endsAtBoundary ? c : c + 1;
  currentSuperitem = itemvalue;
  StartAt(leaf);
}

void SuperItemsURL::ComputeCurrentText() {
  if (savedPosition) *savedPosition = savedChar;
  savedPosition = nullptr;
  long c = static_cast<long>(boundaryPositions.size());
  if (level == 0) {
    currentSuperitem = "";
    return;
  }
  currentSuperitem = itemvalue;
  if (level - 1 < c && !(endsAtBoundary && level == c)) {
    savedPosition = boundaryPositions[static_cast<size_t>(level - 1)] + 1;
    savedChar = *savedPosition;
    *savedPosition = '\0';
  }
}
