// The seams through which the log sources reach the subsystems they report
// to: the progress display (program control), the list of processed file
// names kept with the database, and the per-file state of the log reader
// (log processing).
//
// Each member is filled once at process start, before a second thread
// runs: the progress members by RegisterLogSourceHooks itself with program
// control's progress code, the others by the subsystem named beside them
// (from main).  The wrappers below fail with "<what> is not available yet"
// when a member that a read needs is still null; the three log-reader
// members are only called when the log reader has made the state they
// update, so they may stay null until then.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

struct LogSourceHooks {
  // --- Program control (src/control/progress_bar.h): the progress display.
  void (*StartProgressBar)(ThreadStruct &ts, const sstring &title, double maximum) = nullptr;
  void (*DoAdvanceProgressBar_E)(ThreadStruct &ts, double position) = nullptr;
  void (*FinishProgressBar_E)(ThreadStruct &ts) = nullptr;
  // The title and maximum of the running phase, so that a phase started
  // inside it can give it back.
  void (*CurrentProgressBar)(ThreadStruct &ts, sstring &title, double &maximum) = nullptr;
  // Renames the running phase (GlobalsStruct::progressTitle) without
  // restarting it.
  void (*SetProgressTitle)(ThreadStruct &ts, const sstring &title) = nullptr;
  // The lowest task line of the progress page (GlobalsStruct::minorTaskLabel).
  void (*SetMinorTaskLabel)(ThreadStruct &ts, const sstring &label) = nullptr;

  // --- Statistics database (src/database): DatabaseInfo::processedFilenames
  // of the thread's profile, saved with the database information file.
  sstring *(*ProcessedFilenames)(ThreadStruct &ts) = nullptr;

  // --- Log processing (src/processing).
  // LogEntry::ResetCollectedLogEntriesDate; called only while the
  // GlobalsStruct holds collected entries.
  void (*ResetCollectedLogEntriesDate)(ThreadStruct &ts) = nullptr;
  // Sets ThreadStruct::csvLogFile (the file being read ends in ".csv"); not
  // called while null, since only the log reader reads the flag.
  void (*SetCSVLogFile)(ThreadStruct &ts) = nullptr;
  // Appends a file name to ScanLogInfo::scannedFiles of
  // GlobalsStruct::scanLogInfo ("<br>"-separated); called only while that
  // member is set.
  void (*AddScannedFile)(ThreadStruct &ts, const sstring &name) = nullptr;
};

extern LogSourceHooks logSourceHooks;

// The wrappers of the progress and database members.
void LogSourceStartProgressBar_E(ThreadStruct &ts, const sstring &title, double maximum);
void LogSourceAdvanceProgressBar_E(ThreadStruct &ts, double position);
void LogSourceFinishProgressBar_E(ThreadStruct &ts);
void LogSourceCurrentProgressBar_E(ThreadStruct &ts, sstring &title, double &maximum);
void LogSourceSetProgressTitle_E(ThreadStruct &ts, const sstring &title);
void LogSourceSetMinorTaskLabel_E(ThreadStruct &ts, const sstring &label);
// The processed-file-name text; null with the error set when the database
// has not registered it.
sstring *ProcessedFilenamesText_E(ThreadStruct &ts);
// Marks the file being read as ".csv" for the log reader, and records it
// in the scan information when a scan was asked for.
void NoteFileBegun_E(ThreadStruct &ts, const sstring &name);

// Fills the progress members with program control's progress display, and
// registers what the lower subsystems need of the log sources: the reader
// and writer of log_source_url, the regular-expression and recurse marks of
// the post-configuration step, and the password test of the profile writer.
// Called once by main at start-up.
void RegisterLogSourceHooks();
