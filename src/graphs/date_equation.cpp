// Placeholder until the growth equation is built: every entry fails with
// "... is not available yet".
#include "graphs/date_equation.h"

#include "core/hooks.h"

void DrawDateGraphEquation(ThreadStruct &ts, gdImageStruct *, double &, double &, double &, unsigned long &,
                           DateGraphBounds &, DateGraphOffsets &, DateGraphValues &, DateGraphTimes &, bool) {
  RaiseHookMissing(ts, "the growth equation", __FILE__, __LINE__);
}
void ComputeDateEquation_E(ThreadStruct &ts, DateGraphTimes &, DateGraphValues &, double &, double &, double &,
                           unsigned long &) {
  RaiseHookMissing(ts, "the growth equation", __FILE__, __LINE__);
}
void GenerateDateEquationGraph(ThreadStruct &ts, DateGraphBounds &, DateGraphOffsets &, DateGraphValues &,
                               DateGraphTimes &, gdImageStruct *, double, double, bool) {
  RaiseHookMissing(ts, "the growth equation", __FILE__, __LINE__);
}
void GenerateDateEquationInfo_E(ThreadStruct &ts, DateGraphTimes &, double, double, double, unsigned long, double,
                                const char *) {
  RaiseHookMissing(ts, "the growth equation", __FILE__, __LINE__);
}
