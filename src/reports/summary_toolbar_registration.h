// Fills the seams of the filter summary of a statistics page and of the
// toolbar under its tables.
#pragma once

void RegisterFilterSummaryAndToolbar();
