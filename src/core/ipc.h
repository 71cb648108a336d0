// Task files: the small text files through which the processes of the
// system talk to each other, kept in the directory "IPC" of the information
// directory.
//
// Per-task files are named "Task-" + number + "-" + kind (Exists,
// HTTPRequest, Result-out, Result, Status, Cancel, ConfigUpdate, Config,
// Complete); process-wide ones are Version, URL, ServerPort, ServerHostname,
// Terminate, Killed, DieServer, Errors and EndedTasks.  No name holds a "/".  Every write
// stores the text followed by one "\n".  A complete answer is written as
// Task-n-Result-out and renamed to Task-n-Result, so a reader that polls for
// the result never sees half of it.
//
// A task number (1 to 2147483647, ThreadStruct::taskID, 0 = none) is taken
// while Task-n-Exists exists; GetTaskID_E creates that file with O_EXCL, so
// two threads or processes never take the same number.
//
// When a task file cannot be opened or written, the file "EmergencySpace" of
// the information directory (10000 "#" kept to free disk space) is deleted
// and the operation tried once more.
//
// The file system is the only synchronisation between processes; every
// operation opens, transfers and closes at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

// The IPC directory: information directory + "IPC" (no trailing "/").
sstring IPCDirectory();

// True when the task file exists.
bool IPCFileExists(ThreadStruct &ts, const char *name);
bool IPCFileExists(ThreadStruct &ts, const sstring &name);
// Removes the task file; a missing file or a failed removal is ignored.
void IPCDeleteFile(ThreadStruct &ts, const char *name);
void IPCDeleteFile(ThreadStruct &ts, const sstring &name);
// Replaces the task file with text + "\n".
void IPCWriteFile_E(ThreadStruct &ts, const char *name, const char *text);
void IPCWriteFile_E(ThreadStruct &ts, const sstring &name, const char *text);
// With append, text + "\n" is added at the end (the file is made when
// missing).  The IPC directory is made when missing.  A file that cannot be
// opened is "{ERROR_WRITE_FILE}" (PARAM1 the path), one that cannot be
// written "{ERROR_WRITE_SHORT}"; with quiet neither is raised.  A failed write
// never leaves part of the text behind (an appended file keeps what it held).
void IPCWriteFile_E(ThreadStruct &ts, const char *name, const char *text, bool append, bool quiet);
void IPCWriteFile_E(ThreadStruct &ts, const sstring &name, const char *text, bool append, bool quiet);
// Replaces the task file with the bytes of data (NUL bytes included) +
// "\n", with the errors of the writes above.
void IPCWriteFileBytes_E(ThreadStruct &ts, const sstring &name, const std::string &data);
// The whole content of the task file (ReadStringFromFile_E with its
// retries); "" with the error set on failure.
sstring IPCReadFile_E(ThreadStruct &ts, const char *name);
sstring IPCReadFile_E(ThreadStruct &ts, const sstring &name);
// The whole content of the task file as bytes, NUL bytes included (a binary
// answer such as a GIF image); "" with the error set on failure.
std::string IPCReadFileBytes_E(ThreadStruct &ts, const sstring &name);
// Renames a task file within the IPC directory, replacing the destination;
// retried 1000 times 1 ms apart, then "{ERROR_RENAME_FILE}" (PARAM1, PARAM2
// the two paths).  The destination is never removed before the rename.
void IPCRenameFile_E(ThreadStruct &ts, const sstring &from, const sstring &to);
// "Task-" + n + "-".
sstring IPCTaskPrefix(ThreadStruct &ts, unsigned long n);
// Removes every file of task n, its "Exists" last (which frees the number
// for the next task); failures are ignored.  Called by whoever uses the
// task last, once it has ended; with record the task goes into the record
// of ended tasks (below) first.
void IPCDeleteTaskFiles(ThreadStruct &ts, unsigned long n, bool record = true);

// The record of the tasks whose files went at their end, kept for the
// administration page's task table: the file EndedTasks of the IPC
// directory, one line per task, "number TAB end time TAB complete (0 or 1)
// TAB profile TAB status", the texts without tabs and line ends.  Writers
// take an exclusive lock on the file; lines older than
// kEndedTaskListedFor seconds are dropped whenever a line is added.
inline constexpr char kEndedTasksFileName[] = "EndedTasks";
inline constexpr int64_t kEndedTaskListedFor = 600;
struct EndedTask {
  unsigned long task = 0;
  int64_t ended = 0;
  bool complete = false;
  sstring profile, status;
};
// Adds task n to the record when it has a profile and a status (a task
// that showed progress); does nothing otherwise.  Failures are ignored.
void IPCRecordEndedTask(ThreadStruct &ts, unsigned long n, int64_t now);
// The record's tasks that ended less than kEndedTaskListedFor seconds
// before now, oldest first.
std::vector<EndedTask> IPCEndedTasks(int64_t now);
// A task that ended without finishing (with an error) while its files stay
// for the pages that poll it: its Status starts with this mark, followed
// by the status it had when it ended.
inline constexpr char kTaskEndedUnfinishedMark[] = "{TASK_ENDED_UNFINISHED}";
// Puts the mark in front of task n's status, when it has one and no error
// is pending; failures are ignored.
void IPCMarkTaskUnfinished(ThreadStruct &ts, unsigned long n);
// When ts.taskID is 0, draws numbers until Task-n-Exists can be created,
// writes "EXISTS" into it and sets ts.taskID; otherwise does nothing.
void GetTaskID_E(ThreadStruct &ts);

// Where GetTaskID_E draws its candidate numbers: getrandom, 1 to 2147483647.
// Tests narrow it to make claims collide; it must be safe to call from
// several threads.
extern unsigned long (*taskNumberSource)();
