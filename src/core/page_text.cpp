/*
 * Passes text unchanged to the page hook and, separately, escapes text for HTML, so a caller
 * escapes outside text before writing it.
 */
#include "core/page_text.h"

#include "core/errors.h"
#include "core/escape.h"
#include "core/hooks.h"
#include "core/thread_struct.h"

void WritePageText_E(ThreadStruct &ts, const sstring &text) {
  REQUIRE_HOOK_VOID(ts, AddToCGIPage_E, kWebPagesCapability);
  hooks.AddToCGIPage_E(ts, text.c_str());
}

sstring PageHTML_E(ThreadStruct &ts, const sstring &text) {
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E(ts, sstring());
  return escaped;
}
