/*
 * Counts items that have traffic by walking down a field's hierarchy, and widens a field limit
 * until more traffic falls under it. Both measure a page with Hits_E after changing its limit. The
 * counting walk changes copies, while BroadenToMoreHits_E changes the caller's page and keeps the
 * widening even when it returns false.
 */
#include "tables/item_counts.h"

#include <cstdint>
#include <vector>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "reports/page_descriptor.h"

long NumSubitemsWithHitsLevel_E(ThreadStruct &ts, const PageDescriptor &page, long field, long maxDepth,
                                long depth) {
  PageDescriptor copy(page);
  HitTotals tally = Hits_E(ts, copy);
  CHECK_E(ts, 0);
  if (tally.hits == 0 && tally.pageViews == 0 && tally.bytes == 0 && tally.visitors == 0) return 0;
  const ConfigStruct &c = *ts.config;
  // A single hit cannot be spread over several items, so the walk below this item is skipped.
  if (c.count_hits) {
    if (tally.hits == 1) return 1;
  } else if (tally.pageViews == 1 || (!c.count_page_views && tally.visitors == 1)) {
    return 1;
  }
  FieldLimit *limit = copy.GetFieldLimit(field);
  unsigned long subitem = limit->GetFirstSubitem_E(static_cast<unsigned long>(depth));
  CHECK_E(ts, 0);
  if (subitem == 0 || depth == maxDepth) return 1;
  // The loop sets limits on this second copy because limit, which belongs to the first, is still
  // stepping through the subitems.
  PageDescriptor below(copy);
  long count = 0;
  for (; subitem; subitem = limit->GetNextSubitem_E()) {
    below.SetFieldLimit(field, new FieldLimit(ts, static_cast<unsigned long>(field), subitem));
    CHECK_E(ts, 0);
    count += NumSubitemsWithHitsLevel_E(ts, below, field, maxDepth, depth + 1);
    CHECK_E(ts, 0);
  }
  // An error in the last GetNextSubitem_E can end the loop, and without this check a short count
  // would be returned.
  CHECK_E(ts, 0);
  return count;
}

long NumLeavesWithHits_E(ThreadStruct &ts, const PageDescriptor &page, long field) {
  long count = NumSubitemsWithHitsLevel_E(ts, page, field, 2147483647, 0);
  CHECK_E(ts, 0);
  return count;
}

bool BroadenToMoreHits_E(ThreadStruct &ts, PageDescriptor &page, long f) {
  for (;;) {
    if (!ts.globals->databaseInfo || !ts.globals->databaseInfo->initialized) {
      RAISE_INTERNAL_ERROR(ts);
      return false;
    }
    HitTotals before = Hits_E(ts, page);
    CHECK_E(ts, false);
    FieldLimit *limit = page.GetFieldLimit(f);
    bool limited = limit->IsLimited_E(true);
    CHECK_E(ts, false);
    if (!limited) return false;
    // This copy is taken before Broaden_E changes the limit in place.
    const std::vector<uint32_t> narrower = limit->Items();
    limit->Broaden_E();
    CHECK_E(ts, false);
    // A limit that cannot widen (the apparent root) ends the search rather
    // than repeating it for ever.
    if (limit->Items() == narrower) return false;
    HitTotals after = Hits_E(ts, page);
    CHECK_E(ts, false);
    if (after.hits > before.hits || after.bytes > before.bytes) return true;
  }
}
