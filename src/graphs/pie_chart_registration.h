// The pie chart and the search-terms table, as the table subviews reach
// them.
#pragma once

// Fills tableSubviewHooks.GeneratePieGraph_E and ComputeSearchTerms_E.
void RegisterPieChartAndSearchTerms();
