// The seams through which the derived log fields reach the recognition
// lists and hour labels of the graphs subsystem, which is built after log
// processing and whose headers processing never includes.  The process
// entry fills `derivedFieldHooks` at start-up, before a second thread runs.
// A computation that needs a member that is still null fails with "<what>
// is not available yet", never with a made-up value.
#pragma once

struct ThreadStruct;

struct DerivedFieldHooks {
  // The engine name and raw phrase of a search-result referrer (temporary
  // strings); false when url is none; false with the error set on failure.
  bool (*CheckSearchEngines_E)(ThreadStruct &ts, const char *url, const char *&engine,
                               const char *&phrase) = nullptr;
  // The normal form of a search phrase, as a temporary string.
  const char *(*GetStandardSearchPhrase_E)(ThreadStruct &ts, const char *phrase) = nullptr;
  // The name of the spider of a user agent, null for none.
  const char *(*CheckSpiders_E)(ThreadStruct &ts, const char *agent) = nullptr;
  // The name of the worm of a page, null for none.
  const char *(*CheckWorms_E)(ThreadStruct &ts, const char *page) = nullptr;
  // The label of an hour (0 to 24): "midnight", "1:00 AM" ... "noon" ...
  const char *(*GetHourString_E)(ThreadStruct &ts, int hour) = nullptr;
};

extern DerivedFieldHooks derivedFieldHooks;
