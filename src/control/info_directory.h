// The information directory and the start-up checks of every run.
//
// Everything the system keeps between runs lies in one directory,
// "LogAnalysisInfo".  VerifyInfoDirectory_E settles its path once per
// process: the environment variable LOGANALYSISINFODIR, else a writable
// LogAnalysisInfo in the program's folder, else the first line of a
// location file (LogAnalysisInfoDirLoc in the program's folder, then
// /etc/quarvel/LogAnalysisInfoDirLoc), else /etc/quarvel/LogAnalysisInfo,
// else LogAnalysisInfo made in the program's folder.  The program's folder
// is the one argument 0 names (ProgramDirectory), the working directory
// when it names none.  A directory given explicitly (-laid) is never
// replaced by the search.
//
// The other checks make sure of the default configuration file, the
// statistics server directory of a web run, and the process files "pid",
// "EmergencySpace" and the task file "Version".
//
// All of it runs at the start of a run, before any worker thread of that
// run exists; the process-wide paths live in core/globals.h under their own
// locks.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;

// The location files and the system-wide directory looked for by the
// search, after the environment variable and the program's folder.
inline constexpr char kInfoDirectoryEnvironmentVariable[] = "LOGANALYSISINFODIR";
inline constexpr char kLocalLocationFile[] = "LogAnalysisInfoDirLoc";
inline constexpr char kSystemLocationFile[] = "/etc/quarvel/LogAnalysisInfoDirLoc";
inline constexpr char kSystemInfoDirectory[] = "/etc/quarvel/LogAnalysisInfo";
// Number of "#" characters in EmergencySpace.
inline constexpr unsigned long kEmergencySpaceSize = 10000;

// Before anything is read from the information directory: a directory that
// the command-line words name (-laid DIR) becomes the run's information
// directory, so that the default configuration, the language modules, the
// output files, the task log and the task files all come from that one
// directory.  The words of a web request never name one.
void UseCommandLineInfoDirectory(ThreadStruct &ts);

// Finds (or makes) the information directory and sets the process-wide
// path and the default configuration path (information directory +
// "DefaultConfig").  Returns at once once the directory was settled in this
// process.  With showChooser, a web run that finds no usable directory is
// shown the interview that asks for it (which ends the request).
void VerifyInfoDirectory_E(ThreadStruct &ts, bool showChooser);

// Writes the default configuration file from the current configuration
// when it is missing.  A directory that takes no new file is passed over in
// silence; an error while writing is left on the thread.
void VerifyDefaultConfig(ThreadStruct &ts);

// Makes sure a web run knows its statistics server directory: takes it from
// the server-directory interview form (page "sd"), or starts that interview
// when none is set.  The form's directory and URL are taken, the directory
// made and the default configuration written only for a request that may
// use the set-up pages (ControlHooks::SetupPagesAllowed_E), from the page's
// own form (its token), and only for a directory and URL that
// ServerDirectoryRefusal accepts.  A run of the built-in web server has its
// own fixed directory and returns at once.
void VerifyServerDirectory_E(ThreadStruct &ts);

// The root that the server directory page proposes, for the administrator
// to replace by the web site's own.
inline constexpr char kServerDirectoryPlaceholder[] = "/full/path/to/web/site/root/";
// Why a statistics server directory or URL chosen on the server directory
// page is refused (a message key, "" when acceptable): the directory must
// be an absolute path with no ".." component, not the placeholder proposed
// by the page; the URL must begin with "http://" or "https://".
sstring ServerDirectoryRefusal(const sstring &directory, const sstring &url);

// "pid" in the information directory: the process id and a line end.  The
// old file is removed first; a file that cannot be made is skipped.
void WritePidFile(ThreadStruct &ts);
// "EmergencySpace" in the information directory, when it is missing:
// exactly 10000 "#" without a line end, kept so that deleting it frees disk
// space when a task file cannot be written.  Failures are skipped.
void WriteEmergencySpaceFile(ThreadStruct &ts);
// The task file "Version": the expansion of "{COMPLETE_VERSION}\n".
void WriteVersionTaskFile_E(ThreadStruct &ts);
