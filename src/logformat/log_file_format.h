// The log-format catalogue, autodetection, the log fields the system adds,
// and the format lines found inside logs.
//
// The catalogue is the list of every plug-in in the LogFormats folder
// (GlobalsStruct::logFormats), loaded once per GlobalsStruct: each plug-in
// is read from the same clean snapshot of the profile, so no option one
// plug-in sets reaches the next, and a plug-in that cannot be read (no
// detection expression, an expression that does not compile, text the
// reader refuses) is left out with a warning naming its file.  One function,
// GetLogFileFormat_E, loads it on first use and serves four purposes:
// autodetection of one log line, the format menus of the option pages, the
// list of every label, and applying the chosen format to the profile.
//
// The catalogue and the candidate lists belong to the thread that works on
// their GlobalsStruct; every compile and match of an expression holds
// regexpLock.
#pragma once

#include <regex.h>

#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

// One catalogue entry, or a candidate copy of one.  A catalogue entry owns
// its compiled expression; a candidate shares it and never frees it.
struct LogFormatEntry {
  LogFormatEntry() = default;
  LogFormatEntry(const sstring &label, const sstring &file, const sstring &logDataType, regex_t *expression,
                 long autodetectLines, bool ownsExpression)
      : label(label),
        file(file),
        logDataType(logDataType),
        autodetectExpression(expression),
        autodetectLines(autodetectLines),
        ownsExpression(ownsExpression) {}
  LogFormatEntry(const LogFormatEntry &) = delete;
  LogFormatEntry &operator=(const LogFormatEntry &) = delete;
  ~LogFormatEntry();
  // A candidate copy: the same texts and line count, the shared expression.
  LogFormatEntry *CandidateCopy() const;

  sstring label;        // log_file_format, or its "LOG_FILE_FORMAT_" text
  sstring file;         // full path of the plug-in file
  sstring logDataType;  // log_data_type
  regex_t *autodetectExpression = nullptr;
  long autodetectLines = 0;  // tried on lines 0 to this number
  bool ownsExpression = false;
  long matchedLines = 0;  // a candidate's: the lines of its detection run it matched
  // A candidate's: one of those lines was a directive ("#Software:",
  // "#Fields:"), so the format knows the log's header, not only its lines.
  bool matchedDirective = false;
};

// The catalogue function.  The mode follows from the arguments, tested in
// this order: menu gives the format menu of the option page (the syslog
// menu when syslog is also set), else list gives the "<ul>" list of every
// label (the result), else a line gives one autodetection step, else the
// chosen format (log_file_format) is applied to the profile.  Returns the
// list text in list mode and "" otherwise.
sstring GetLogFileFormat_E(ThreadStruct &ts, const char *line, bool menu, bool list, bool syslog);
// Applies the format whose label is the value of log_file_format: the
// plug-in is read into the profile (as a syslog-required format when its
// data type says so).  Fails with the text "Unknown log file format: ..."
// when no plug-in has that label.
void GetLogFileFormat_E(ThreadStruct &ts);
// Whether a log format plug-in has this label (the catalogue is loaded
// first when it is not yet; the profile is left as it was).
bool LogFileFormatKnown_E(ThreadStruct &ts, const sstring &label);
// One autodetection step for a line of a detection run: every format that
// is tried on this line (ThreadStruct::autodetectLineNumber) and whose
// expression matches it becomes a candidate, syslog formats in
// GlobalsStruct::detectedSyslogFormats and all others in
// detectedLogFormats, each label once.  Afterwards generic formats (labels
// holding "(Generic)") are dropped from detectedLogFormats while another
// candidate remains.  Both lists must exist.
void DetectLogLineFormat(ThreadStruct &ts, const char *line);
// After a detection run: when only syslog formats matched, they are the
// candidates, since a syslog format reads a log alone.  They move into
// formats, the one that matched the most lines first (the earlier found
// first among equals), and syslog is left empty.  Otherwise nothing
// changes: a format that needs a syslog envelope keeps the syslog formats
// as its envelopes.
// Whether the format takes its fields from the log's own "#Fields:" lines.
bool ReadsFieldsLines(const LogFormatEntry &entry);
// Puts the detected formats that read the log's "#Fields:" lines first
// (keeping the order within each part), so that such a log gets one of
// them preselected.
void PreferFieldsLinesReaders(std::vector<LogFormatEntry *> &formats);
void OfferSyslogFormatsAlone(std::vector<LogFormatEntry *> &formats, std::vector<LogFormatEntry *> &syslog);
// The menu order of two entries: labels compared without regard to the
// case of A to Z; in the appliance vendor's edition its own formats first.
bool LogFormatMenuOrder(const LogFormatEntry *a, const LogFormatEntry *b);

// --- Log fields defined by the system (format lines, format strings).

// Defines the log field of that name at (index, subindex), freeing that
// position from any other field, and on the database-structure step of the
// wizard for a generic CSV or W3C log adds the database fields it and its
// derived fields need.  "%" and "." in the name become "_".
void AddLogField_E(ThreadStruct &ts, const char *name, const char *type, long index, long subindex,
                   const char *hierarchyDividers, bool leftToRight, bool leadingDivider, bool caseSensitive);
// Appends a database field named by the dictionary name of name.
void StoreDatabaseFieldForLogField_E(ThreadStruct &ts, const char *name, long suppressTop,
                                     long suppressBottom, bool includeBottom);
// Rebuilds everything that depends on the log-field list: hierarchy
// walkers, derived fields, the session fields, compiled filters, cached
// field numbers and the tokenizer's index map.
void LogFieldsChanged_E(ThreadStruct &ts);

// --- Format lines inside logs.

// Applies one format line of the given kind ("WebSTAR", "Netscape", "W3C",
// "FW1", "CSV" or "CSV GENERIC"): the run-time date and time formats,
// separator and bracket quoting, and one log field per column name.
void HandleFormatLine_E(ThreadStruct &ts, const char *line, const sstring &kind);
