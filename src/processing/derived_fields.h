// Derived log fields: log fields that no line holds, computed from another
// field of the same entry the first time anybody asks for them.
//
// The option set-up (options/derived_log_fields.h) creates them and records
// their numbers by role (options/field_roles.h); the entry's field dispatch
// hands every field it computes to ComputeDerivedField_E first.  Each
// computation reads its source field (computing it when needed, without the
// accessor's post-processing; the date/time fields read the normalised
// date/time), stores its result with LogEntry::StoreField_E and, with the
// verbose letter "p", writes one "{MSG_FOUND_FIELD}" message per stored
// field.  A computation that fails leaves the error set and its field
// uncomputed.
//
// The texts stored when nothing is found are dictionary texts looked up once
// per run into GlobalsStruct::cachedLogMessages (LookUpSpecialNameTexts_E).
//
// Everything runs on the thread that processes the entry and uses only the
// entry, that thread's temporary strings and the shared read-only tables;
// after the first lines nothing allocates.  The agent fields are in
// user_agent.h, the GeoIP fields in geoip.h.
#pragma once

#include <initializer_list>
#include <string_view>

struct ThreadStruct;
class LogEntry;

// Threads keep the derived fields they computed for the texts they met
// last (processing/derived_memo.h); a kept answer is valid only in the
// epoch it was found in.  Every log the reader opens and every definition
// list read (spiders, worms, search engines) starts a new epoch, so a
// thread never keeps an answer from one profile's lists or texts for
// another's.
unsigned long DerivedFieldCacheEpoch();
void StartDerivedFieldCacheEpoch();

// Slots of GlobalsStruct::cachedLogMessages, in the order of their lookup.
enum SpecialNameText : int {
  kNoSearchEngineText = 0,  // NO_SEARCH_ENGINE "(no search engine)"
  kNoSearchPhraseText,      // NO_SEARCH_PHRASE "(no search phrase)"
  kNoFileTypeText,          // NO_FILE_TYPE "(no type)"
  kNoSpiderText,            // NO_SPIDER "(not a spider)"
  kNoIPText,                // NO_IP "(unavailable-- not an IP)"
  kUnknownCountryText,      // UNKNOWN_COUNTRY "Unknown"
  kNoWormText,              // NO_WORM "(not a worm)"
  kSpiderText,              // SPIDER "(spider)"
  kIPAddressText,           // IP_ADDRESS "IP Address"
  kScreenInfoText,          // SCREEN_INFO "(screen info)"
  kScreenDepth1Text,        // SCREEN_DEPTH_DESCRIPTION_1 ...
  kScreenDepth2Text,
  kScreenDepth4Text,
  kScreenDepth8Text,
  kScreenDepth16Text,
  kScreenDepth32Text,
  kSpecialNameTextCount
};

// Fills the entry's seams to the computations of this file
// (logEntryFieldHooks.ComputeDerivedField_E, ComputeScreenInfo_E and
// LookUpSpecialNameTexts_E).  Called once at start-up.
void RegisterDerivedFieldHooks();

// Looks the special-name texts up in the dictionary (the log-reading run
// does this once when it starts, before a second thread runs).
void LookUpSpecialNameTexts_E(ThreadStruct &ts);
// Reads the spider, worm and search-engine lists that the profile's derived
// fields look values up in.  They are read from the definition files
// through the profile's configuration, which the threads of the
// multithreaded road share: that road reads them before a second thread
// runs.
void LoadRecognitionLists_E(ThreadStruct &ts);
// The text of a slot; looks them all up first when that has not been done.
const char *SpecialNameText_E(ThreadStruct &ts, SpecialNameText slot);
// The same text with its length.
std::string_view SpecialNameView_E(ThreadStruct &ts, SpecialNameText slot);

// Computes field when it is one of the derived fields (every field of the
// same computation is stored with it) and returns true; false, doing
// nothing, for any other field.  True with the error set on failure.
bool ComputeDerivedField_E(ThreadStruct &ts, LogEntry &entry, long field);

// The value of the source field of a derived field: computed first when it
// is not ("(empty)" when the line gives none), not post-processed.  Null
// with the error set on failure.
const char *DerivedSourceValue_E(ThreadStruct &ts, LogEntry &entry, long source);
// Stores value as field (nothing when field is -1) and writes the trace.
void StoreDerivedField_E(ThreadStruct &ts, LogEntry &entry, long field, const char *value);
// The same for a value of known length that need not end in NUL.
void StoreDerivedField_E(ThreadStruct &ts, LogEntry &entry, long field, const char *value,
                         unsigned long length);
inline void StoreDerivedField_E(ThreadStruct &ts, LogEntry &entry, long field, std::string_view value) {
  StoreDerivedField_E(ts, entry, field, value.data(), static_cast<unsigned long>(value.size()));
}

// The parts joined by divider, as a temporary string; null with the error
// set on failure.
const char *JoinTempString_E(ThreadStruct &ts, std::initializer_list<const char *> parts, char divider);

// The computations, each for a profile that has the field.
void ComputeHourOfDay_E(ThreadStruct &ts, LogEntry &entry);
void ComputeDayOfWeek_E(ThreadStruct &ts, LogEntry &entry);
// Stores the week of year when field is that field, else the day of year;
// only the one asked for.
void ComputeDayOrWeekOfYear_E(ThreadStruct &ts, LogEntry &entry, long field);
void ComputeSizeRange_E(ThreadStruct &ts, LogEntry &entry);
void ComputeDomainDescription_E(ThreadStruct &ts, LogEntry &entry);
void ComputeReferrerDescription_E(ThreadStruct &ts, LogEntry &entry);
// Stores the search phrase, then the search engine (each when it exists).
void ComputeSearchEngine_E(ThreadStruct &ts, LogEntry &entry);
void ComputeFileType_E(ThreadStruct &ts, LogEntry &entry);
void ComputeWorm_E(ThreadStruct &ts, LogEntry &entry);

// The screen-report test of the second filter pass: a request for
// "/log_analysis_screen_info.gif" keeps its query (after "?", else the
// "cs-uri-query" field) in entry.screenInfoQuery and becomes the page
// "(screen info)".  Other requests only clear the query.
void CaptureScreenInfoRequest_E(ThreadStruct &ts, LogEntry &entry);
// Stores screen dimensions ("width x height") and screen depth (its
// description) from entry.screenInfoQuery; "(-)" for what the query lacks.
void ComputeScreenInfo_E(ThreadStruct &ts, LogEntry &entry);

// The fixed labels and calendar numbers behind the date and size fields.
// Bytes of a size value: its decimal digits, 0 for a value with any other
// character; values beyond 64 bits stay the largest number.
unsigned long long SizeValueBytes(const char *value);
const char *SizeRangeLabel(unsigned long long bytes);
// The day of the year (0 for 1 January) of a calendar date; days beyond
// the end of the month carry into the next.
long DayOfYear(long year, long month, long day);
