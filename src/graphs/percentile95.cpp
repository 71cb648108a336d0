// Placeholder until the 95th percentile is built: every entry fails with
// "... is not available yet".
#include "graphs/percentile95.h"

#include "core/hooks.h"

void ComputeGraph95thPercentile_E(ThreadStruct &ts, TableRows &, gdImageStruct *, unsigned long, DateGraphBounds &,
                                  DateGraphValues &, DateGraphTimes &, DateGraphOffsets &, double &) {
  RaiseHookMissing(ts, "the 95th percentile", __FILE__, __LINE__);
}
void Generate95thPercentileInfo_E(ThreadStruct &ts, const PageDescriptor &, double, unsigned long, long) {
  RaiseHookMissing(ts, "the 95th percentile", __FILE__, __LINE__);
}
