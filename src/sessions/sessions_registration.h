// Fills the seams through which the statistics pages reach session
// analysis: the sessions summary, the memory cap test, the session counts
// and the clean-up of a profile's cached analysis.
#pragma once

void RegisterSessionAnalysis();
