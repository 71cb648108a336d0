// Services of the administration pages that the statistics pages use.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Stores the configuration's page filter back into its filters option, as
// internal configuration text.
void AddFiltersBackIntoConfig_E(ThreadStruct &ts);
// The display label of the option of that shortcut (OPTION_LABEL_ +
// shortcut); "" on error.
sstring GetCommandLabel_E(ThreadStruct &ts, const char *shortcut);
// Whether icon images may be used in the page of this request (the rule
// behind ImagesAvailable of graphs/images.h).
bool DecideImagesAvailable(ThreadStruct &ts);
