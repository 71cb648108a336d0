/*
 * Passes each request for font tags to the writer in reportHooks, after checking that the writer
 * has been filled in.
 */
#include "reports/page_fonts.h"

#include "core/hooks.h"
#include "reports/report_hooks.h"

void AddFontStartToCGIPage_E(ThreadStruct &ts, TextType type) {
  REQUIRE_SEAM(ts, reportHooks.AddFontStartToCGIPage_E, kPageFontsCapability, );
  reportHooks.AddFontStartToCGIPage_E(ts, type);
}

void AddFontEndToCGIPage_E(ThreadStruct &ts, TextType type) {
  REQUIRE_SEAM(ts, reportHooks.AddFontEndToCGIPage_E, kPageFontsCapability, );
  reportHooks.AddFontEndToCGIPage_E(ts, type);
}
