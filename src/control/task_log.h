// Records of what the system did: the task log, the last operation of a
// profile's database, and the e-mails about finished and failed actions.
//
// The task log is the file "TaskLog" of the information directory.  Every
// process of an installation appends to it without a lock, one whole line
// per write on a file opened for appending.  A line is the local date
// ("%Y/%m/%d"), a tab, the time ("%H:%M:%S"), a tab, then the event name and
// its six fields, each followed by a tab, and a line feed.  An empty value
// is written "-"; any other value as one configuration word, with tabs, CR
// and LF written as "%09", "%0D" and "%0A", so an event always stays one
// line of seven tab-ended fields.
//
// The last-operation file "lastoperation" of a database directory holds
// "<b>date time:</b> text" without a line end; ThreadStruct::lastOperation
// keeps the text for the action mail.
//
// Options are read through their copies in ts.config.  Nothing here keeps
// state of its own.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

struct TaskLogHooks {
  // Networking (src/net): SendSMTPEmailMessage_E, which sends message to
  // the comma-separated recipients through smtp_server_hostname from
  // return_address.
  void (*SendSMTPEmailMessage_E)(ThreadStruct &ts, const char *recipients, const char *message) = nullptr;
};

extern TaskLogHooks taskLogHooks;

// Appends one line to the task log.  Never fails: a task log that cannot be
// opened loses the line in silence.
void LogTask_E(ThreadStruct &ts, const sstring &event, const sstring &f1, const sstring &f2,
               const sstring &f3, const sstring &f4, const sstring &f5, const sstring &f6);

// The line LogTask_E writes, for the given date and time texts.
sstring TaskLogLine(const char *date, const char *time, const sstring &event, const sstring &f1,
                    const sstring &f2, const sstring &f3, const sstring &f4, const sstring &f5,
                    const sstring &f6);
// The line LogTask_E would write now.
sstring TaskLogLineNow(const sstring &event, const sstring &f1, const sstring &f2, const sstring &f3,
                       const sstring &f4, const sstring &f5, const sstring &f6);
// One column of a task-log line (without its tab).
sstring TaskLogField(const sstring &value);

// Records text (dictionary-expanded HTML) as the database's last operation
// and writes the "RESULT" line.  A database directory that cannot be made is
// "{ERROR_CREATE_DIRECTORY}"; a last-operation file that cannot be written
// is passed over.
void LogLastOperation_E(ThreadStruct &ts, const char *text);

// The mail about a finished action, to actions_email_address.
void SendActionEmail_E(ThreadStruct &ts);
// The mail about a failed action with the error message and its trace;
// nothing for a viewing run ("vs", "view_statistics").
void SendActionErrorEmail_E(ThreadStruct &ts);

// The message texts of the two mails (subject line, empty line, body),
// built from the dictionary; "" with the error set on failure.
sstring ActionEmailMessage_E(ThreadStruct &ts);
sstring ActionErrorEmailMessage_E(ThreadStruct &ts);
