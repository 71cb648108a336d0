// What a build or update read and what became of it, in the one text that
// the command line's last line, the build page (the last-operation record)
// and the refusal of a build that accepted nothing share: the lines read,
// the entries accepted, the entries that only page views leave uncounted,
// the lines rejected with the first of them and why, the log's own
// directive lines, the lines joined into entries of several lines, and the
// unfinished last line held back.
#pragma once

#include <cstdint>

#include "control/control_hooks.h"
#include "core/sstring.h"

struct ConfigStruct;
struct ThreadStruct;

// Every line read is an accepted entry, an entry that is not counted (a
// hit while only page views are counted), a rejected line, a line of the
// log's own that holds no entry (a header, format or comment line) or a
// line joined into an entry: the five add up to the lines read.
struct ReadingCounts {
  uint64_t lines = 0, accepted = 0, uncounted = 0, rejected = 0, directives = 0, joined = 0, hits = 0;
  uint64_t firstRejectedLine = 0;  // in its file
  sstring firstRejectedSource;     // the file, when the source names one
  LineRejection firstRejection = LineRejection::kNone;
};

// The counts of the GlobalsStruct's last log-reading run.
ReadingCounts CountReading(ThreadStruct &ts);

// Whether the profile counts page views alone: its entries that are not
// pages (pictures, style sheets, scripts) are then read but not counted.
bool CountsPageViewsAlone(const ConfigStruct &c);

// The figures as one text, afterLines (": " or ", ") behind the lines
// read: "7 lines read: 3 entries accepted, 4 rejected (the first, line 4
// of /logs/b.log: it does not fit the log format), 1 directive line"; with
// pageViewsFirst
// "3 page views of 7 lines read: …" (the entries of a log without pages
// named as the profile names them).  With withHits, then the new hits
// (unless pageViewsFirst) and the unfinished last line held back, each
// after "; ".
sstring ReadingFactsText_E(ThreadStruct &ts, const char *afterLines, bool pageViewsFirst, bool withHits);

// The last line of a command-line build or update: the figures, then the
// seconds the reading took.
void WriteReadingSummary_E(ThreadStruct &ts, double seconds);

// The last-operation text of a build or update, as the profile's page
// shows it after a build from the browser.
const char *BuildDescription_E(ThreadStruct &ts);
