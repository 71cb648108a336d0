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
// behind ImagesAvailable of language/language_hooks.h).
bool DecideImagesAvailable(ThreadStruct &ts);

// Fills the seams through which the statistics pages and the session
// reports reach these services, the form authentication fields and the
// form token (reports/report_hooks.h), and the rule of ImagesAvailable.
void RegisterPageServices();
