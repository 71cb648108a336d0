/*
 * Answers whether a lies on b's path by walking the superitems of b's text until a, the root or
 * the end of the walk is met.
 */
#include <memory>

#include "core/errors.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/itemnums.h"
#include "database/superitems.h"

bool ItemContainsItem_E(ThreadStruct &ts, long f, unsigned long a, unsigned long b) {
  uint32_t count = NumItems(ts, f);
  if (b > count || a > count) {
    RAISE_INTERNAL_ERROR(ts);
    return false;
  }
  const char *text = GetItemFromNum_E(ts, f, b);
  CHECK_E(ts, false);
  std::unique_ptr<SuperItems> walk(GetSuperItems_E(ts, f, text, false, true));
  CHECK_E(ts, false);
  uint32_t root = GetRoot_E(ts, f, true);
  CHECK_E(ts, false);
  bool contains = false;
  for (long d = walk->GetCurrentSuperItem(); d != -1 && !ts.errorOccurred; d = walk->GetCurrentSuperItem()) {
    // Compared before the root test below, so asking about the root itself can still give true.
    if (static_cast<unsigned long>(d) == a) {
      contains = true;
      break;
    }
    if (static_cast<uint32_t>(d) == root) break;
    walk->NextSuperItem();
  }
  walk->Restart();
  // An error during the walk only ends the loop; here it becomes the result false.
  CHECK_E(ts, false);
  return contains;
}
