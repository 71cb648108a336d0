// Writing into the page being built from the subsystems below the web
// pages: through the page hook, with texts escaped by the one HTML escaper.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Appends text as it stands.
void WritePageText_E(ThreadStruct &ts, const sstring &text);
// The text escaped for HTML.
sstring PageHTML_E(ThreadStruct &ts, const sstring &text);
