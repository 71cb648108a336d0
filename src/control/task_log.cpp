#include "control/task_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "options/option_catalogue.h"
#include "options/post_config.h"

TaskLogHooks taskLogHooks;

namespace {

// Writes all of text to fd; false when a write failed.
bool WriteWhole(int fd, const char *text, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t wrote = write(fd, text + done, length - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Opens path for appending, creating it with permission (set on the
// descriptor, so the process's file-creation mask is never touched).
int OpenForAppending(const char *path, unsigned long permission) {
  for (int attempt = 0; attempt < 3; attempt++) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
              static_cast<mode_t>(permission & 0777));
    if (fd >= 0) {
      fchmod(fd, static_cast<mode_t>(permission & 0777));
      return fd;
    }
    // Another process made it in between: append to theirs.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// "%d/%b/%Y %H:%M:%S" of a time in local time, with English month names
// whatever the locale.
sstring LastOperationTime(int64_t when) {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(when);
  struct tm local;
  if (!localtime_r(&t, &local)) return sstring();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d/%s/%04d %02d:%02d:%02d", local.tm_mday,
                months[local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0], local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

// The database directory of the run, ending in "/".
sstring DatabaseDirectoryOf(ThreadStruct &ts) {
  if (configHooks.DatabaseDirectory && ts.globals->databaseInfo)
    return configHooks.DatabaseDirectory(ts, ts.globals->databaseInfo);
  sstring directory = ts.config->database_directory;
  return directory.endsWith('/') ? directory : directory + "/";
}

bool HasLineBreak(const sstring &text) {
  return text.contains('\r') || text.contains('\n');
}

// The dictionary expansion of key as an sstring.
sstring ExpandText_E(ThreadStruct &ts, const char *key) {
  const char *text = ProcessDocPage_E(ts, key);
  CHECK_E(ts, sstring());
  return text ? sstring(text) : sstring();
}

// The subject and body of an action mail, with PARAM1 and PARAM2 set.
void ExpandMail_E(ThreadStruct &ts, const char *subjectKey, const char *bodyKey, sstring &subject,
                  sstring &body) {
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(ts.config->configuration_mode));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(ts.config->config_name));
  CHECK_E_VOID(ts);
  subject = ExpandText_E(ts, subjectKey);
  CHECK_E_VOID(ts);
  body = ExpandText_E(ts, bodyKey);
  CHECK_E_VOID(ts);
  // The subject becomes a header line; a line break would start another.
  if (HasLineBreak(subject)) {
    RAISE_ERROR(ts, "The subject of the mail about this action contains a line break");
    return;
  }
}

// The checks of the mail options and the sending (shared by both mails).
void SendActionMessage_E(ThreadStruct &ts, const sstring &message) {
  const ConfigStruct &config = *ts.config;
  if (config.smtp_server_hostname.empty()) {
    RAISE_ERROR(ts, "{ERROR_NO_SMTP_SERVER_ACTION}");
    return;
  }
  if (config.return_address.empty() || config.return_address == kPlaceholderMailbox ||
      config.return_address == kSecondPlaceholderMailbox) {
    RAISE_ERROR(ts, "{ERROR_NO_RETURN_ADDRESS_FOR_ACTION}");
    return;
  }
  REQUIRE_SEAM(ts, taskLogHooks.SendSMTPEmailMessage_E, "sending mail", );
  taskLogHooks.SendSMTPEmailMessage_E(ts, config.actions_email_address.c_str(), message.c_str());
  CHECK_E_VOID(ts);
}

}  // namespace

sstring TaskLogField(const sstring &value) {
  if (value.empty()) return "-";
  return EscapeForConfigLine(value);
}

sstring TaskLogLine(const char *date, const char *time, const sstring &event, const sstring &f1,
                    const sstring &f2, const sstring &f3, const sstring &f4, const sstring &f5,
                    const sstring &f6) {
  sstring line = sstring(date) + "\t" + time + "\t";
  for (const sstring *field : {&event, &f1, &f2, &f3, &f4, &f5, &f6}) line += TaskLogField(*field) + "\t";
  line += "\n";
  return line;
}

sstring TaskLogLineNow(const sstring &event, const sstring &f1, const sstring &f2, const sstring &f3,
                       const sstring &f4, const sstring &f5, const sstring &f6) {
  time_t now = std::time(nullptr);
  struct tm local;
  char date[50] = "", clock[50] = "";
  if (localtime_r(&now, &local)) {
    std::strftime(date, sizeof date, "%Y/%m/%d", &local);
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  }
  return TaskLogLine(date, clock, event, f1, f2, f3, f4, f5, f6);
}

void LogTask_E(ThreadStruct &ts, const sstring &event, const sstring &f1, const sstring &f2,
               const sstring &f3, const sstring &f4, const sstring &f5, const sstring &f6) {
  sstring line = TaskLogLineNow(event, f1, f2, f3, f4, f5, f6);
  sstring path = GetLogAnalysisInfoDirectory() + "TaskLog";
  int fd = OpenForAppending(path.c_str(), PermissionOption(ts, "default_permissions"));
  if (fd < 0) return;
  // One write per line keeps lines of concurrent processes whole.
  WriteWhole(fd, line.c_str(), line.length());
  close(fd);
}

void LogLastOperation_E(ThreadStruct &ts, const char *text) {
  ts.lastOperation = text ? text : "";
  PostConfigSetupDirectories_E(ts);
  CHECK_E_VOID(ts);
  sstring databases = GetLogAnalysisInfoDirectory() + "Databases";
  MakeDirectory_E(ts, databases.c_str(), true,
                  PermissionOption(ts, "log_analysis_info_directory_permissions"));
  CHECK_E_VOID(ts);
  sstring directory = DatabaseDirectoryOf(ts);
  MakeDirectory_E(ts, directory.c_str(), true, PermissionOption(ts, "database_directory_permissions"));
  CHECK_E_VOID(ts);

  sstring path = directory + "lastoperation";
  sstring content = "<b>" + LastOperationTime(current_time.load()) + ":</b> " + ts.lastOperation;
  bool existed = FileExists(ts, path.c_str());
  // Written under a temporary name and renamed, so a reader never sees
  // half a record; a file that cannot be written is passed over.
  WriteStringToFile2_E(ts, content, path, true);
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
  } else if (!existed) {
    chmod(path.c_str(), static_cast<mode_t>(PermissionOption(ts, "database_file_permissions") & 0777));
  }
  LogTask_E(ts, "RESULT", ts.config->configuration_mode, ts.config->config_name, ts.globals->clientAddress,
            "", "", ts.lastOperation);
}

sstring ActionEmailMessage_E(ThreadStruct &ts) {
  SetLanguageModuleLocalVariable_E(ts, "PARAM3", InertText(ts.lastOperation));
  CHECK_E(ts, sstring());
  sstring subject, body;
  ExpandMail_E(ts, "{ACTION_EMAIL_SUBJECT}", "{ACTION_EMAIL_CONTENTS}", subject, body);
  CHECK_E(ts, sstring());
  return "Subject: " + subject + "\n\n" + body + "\n";
}

sstring ActionErrorEmailMessage_E(ThreadStruct &ts) {
  // The expansions below must not replace the error being reported.
  sstring message = ts.errorMessage, trace = ts.stackTrace;
  sstring subject, body;
  ExpandMail_E(ts, "{ACTION_ERROR_EMAIL_SUBJECT}", "{ACTION_ERROR_EMAIL_CONTENTS}", subject, body);
  CHECK_E(ts, sstring());
  return "Subject: " + subject + "\r\n\r\n" + body + "\r\n\r\n" + message + "\r\n\r\n" + trace + "\r\n\r\n";
}

void SendActionEmail_E(ThreadStruct &ts) {
  sstring message = ActionEmailMessage_E(ts);
  CHECK_E_VOID(ts);
  SendActionMessage_E(ts, message);
  CHECK_E_VOID(ts);
}

void SendActionErrorEmail_E(ThreadStruct &ts) {
  const sstring &mode = ts.config->configuration_mode;
  if (mode == "vs" || mode == "view_statistics") return;
  sstring message = ActionErrorEmailMessage_E(ts);
  CHECK_E_VOID(ts);
  SendActionMessage_E(ts, message);
  CHECK_E_VOID(ts);
}
