/*
 * Writes the bodies of the administration interview's pages, giving up at the first error. The
 * task page joins two sources, the task files and the record of ended tasks, into rows that are
 * then turned into HTML. The server directory pages first propose a directory and URL, then check
 * the stored choice and show an image with it. Text holding {KEY} references is expanded on its
 * way to the page, while values such as paths, hosts and profile names are escaped, and made inert
 * before they become language variables.
 */
#include "interview/admin_pages.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "admin/option_controls.h"
#include "config/config_struct.h"
#include "control/cleanup.h"
#include "control/info_directory.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/ipc.h"
#include "core/language_variables.h"
#include "core/page_text.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "net/hostnames.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"
#include "tables/make_link.h"

namespace {

// Tied to the constant for ended tasks so that the two limits cannot drift apart.
constexpr int64_t kTaskListedFor = kEndedTaskListedFor;

void WriteExpanded_E(ThreadStruct &ts, const sstring &text) {
  AddToCGIPageProcessed_E(ts, text.c_str());
  CHECK_E_VOID(ts);
}

// A task file's text without the line end every write adds.
sstring TaskText_E(ThreadStruct &ts, const sstring &name) {
  // All trailing CRs and LFs go, so "abc\r\n" gives "abc" and a file of nothing but line ends
  // gives an empty text.
  sstring text = IPCReadFile_E(ts, name);
  CHECK_E(ts, sstring());
  while (text.endsWith('\n') || text.endsWith('\r')) text = text.substr(0, text.length() - 1);
  return text;
}

void WriteTaskRow_E(ThreadStruct &ts, const TaskRow &row) {
  GlobalsStruct &g = *ts.globals;
  const bool grey = row.ended || row.stalled;
  const sstring greyStart = grey ? "<font color=\"#808080\">" : "";
  const sstring greyEnd = grey ? "</font>" : "";
  WritePageText_E(ts, "<tr>\n<td>");
  CHECK_E_VOID(ts);
  if (row.resultKnown) {
    // A Result of fewer than 3 bytes gets no link, only its age. Rows taken from the record of
    // ended tasks keep size 0 and so are never linked.
    const bool link = row.resultSize >= 3;
    if (link) {
      const sstring program = PageHTML_E(ts, PostExecutable(ts));
      CHECK_E_VOID(ts);
      WritePageText_E(ts, "<a href=\"" + program + "?scs+__ipc_" + std::to_string(row.task).c_str() + "\">");
      CHECK_E_VOID(ts);
    }
    WritePageText_E(ts, greyStart + DurationFromSeconds(ts, static_cast<uint64_t>(row.age), true));
    CHECK_E_VOID(ts);
    // The marker is written before the grey and the link are closed, so it shares both with the
    // age.
    if (row.stalled) {
      WriteExpanded_E(ts, " {STALLED}");
      CHECK_E_VOID(ts);
    }
    WritePageText_E(ts, greyEnd);
    CHECK_E_VOID(ts);
    if (link) {
      WritePageText_E(ts, "</a>\n");
      CHECK_E_VOID(ts);
    }
  }
  (void)g;
  // The profile name is plain text and is escaped, unlike the status below, which has to keep its
  // braces to be expanded.
  const sstring profile = PageHTML_E(ts, row.profile);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</td>\n<td>\n" + greyStart + profile + greyEnd + "</td>\n<td>\n" + greyStart);
  CHECK_E_VOID(ts);
  // The status texts are the tasks' own, with their dictionary references.
  WriteExpanded_E(ts, row.status);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, greyEnd + "</td>\n</tr>\n");
  CHECK_E_VOID(ts);
}

// The host of the proposed server URL: the request's, else the server's
// own full name (its address when the name is not a safe host name).
sstring ProposedHost_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  if (!g.host.empty()) return g.host;
  // The top thread's server name is preferred; this request's own copy serves when there is no top
  // thread or it has no globals.
  const sstring own = topTS && topTS->globals ? topTS->globals->serverHostname : g.serverHostname;
  const char *full = GetFullyQualifiedHostname_E(ts, own.c_str());
  CHECK_E(ts, sstring());
  // A lookup that yields null falls back to the unqualified name, so the host name check always
  // has a text to work on.
  sstring safe = GetSafeHostname_E(ts, full ? full : own.c_str());
  CHECK_E(ts, sstring());
  return safe;
}

}  // namespace

// Two passes fill the list: the task files first, then the record of ended tasks for numbers not
// yet listed. On an error the rows gathered so far come back, so the caller must check the error
// before using them.
std::vector<TaskRow> ListedTasks_E(ThreadStruct &ts, int64_t now, long stallAfter) {
  std::vector<TaskRow> rows;
  const sstring directory = IPCDirectory();
  DIR *handle = OpenDirectory(directory.c_str());
  // When the directory cannot be opened the list is empty, and the record of ended tasks is not
  // consulted either.
  if (!handle) return rows;
  // Closes the directory on every way out, the early returns on an error included.
  struct Closer {
    DIR *handle;
    ~Closer() { CloseDirectory(handle); }
  } closer{handle};
  for (;;) {
    const char *item = GetNextDirectoryItem_E(ts, handle, directory.c_str(), false);
    CHECK_E(ts, rows);
    if (!item) break;
    const sstring name = item;
    if (!name.startsWith("Task-") || !name.endsWith("Exists")) continue;
    char *end = nullptr;
    const unsigned long task = std::strtoul(name.c_str() + 5, &end, 10);
    // The number must be followed by exactly "-Exists": "Task-12-Exists" gives task 12, while
    // "Task-12-Old-Exists" stops at "-Old-Exists" and is passed over.
    if (!end || std::strcmp(end, "-Exists") != 0) continue;
    const sstring prefix = IPCTaskPrefix(ts, task);
    // A task counts as registered only with both files present; one that lacks either is passed
    // over without an error.
    if (!IPCFileExists(ts, prefix + "Config") || !IPCFileExists(ts, prefix + "Status")) continue;
    TaskRow row;
    row.task = task;
    row.profile = TaskText_E(ts, prefix + "Config");
    CHECK_E(ts, rows);
    row.status = TaskText_E(ts, prefix + "Status");
    CHECK_E(ts, rows);
    row.complete = IPCFileExists(ts, prefix + "Complete");
    // The Complete file outranks whatever the task last wrote as its status.
    if (row.complete) row.status = "{TASK_COMPLETE}";
    row.ended = row.complete || row.status.startsWith(kTaskEndedUnfinishedMark);
    struct stat info;
    const sstring result = directory + "/" + prefix + "Result";
    // Without a readable Result file the row keeps its defaults: no known result, age 0 and not
    // stalled. It is then listed however old the task is.
    if (stat(result.c_str(), &info) == 0) {
      row.resultKnown = true;
      row.resultSize = static_cast<int64_t>(info.st_size);
      row.age = now - static_cast<int64_t>(info.st_mtime);
      // A file time ahead of now would give a negative age, which the unsigned cast in
      // WriteTaskRow_E would turn into an enormous duration.
      if (row.age < 0) row.age = 0;
      // Stalled means more than two intervals without a change: with an interval of 10 seconds, an
      // age of 20 is still fine and 21 is stalled. A task that has ended is never stalled.
      row.stalled = !row.ended && row.age > 2 * static_cast<int64_t>(stallAfter);
      // An age equal to the limit is already too old. This comes after the status is read, so such
      // a task still costs its file reads.
      if (row.age >= kTaskListedFor) continue;
    }
    rows.push_back(row);
  }
  // The tasks whose files went at their end (a command-line or scheduled
  // run, an answered request), from their record.
  for (const EndedTask &ended : IPCEndedTasks(now)) {
    bool listed = false;
    // The row read from the files wins, so a task found in both places appears once.
    for (const TaskRow &row : rows) listed = listed || row.task == ended.task;
    if (listed) continue;
    TaskRow row;
    row.task = ended.task;
    row.profile = ended.profile;
    row.complete = ended.complete;
    row.ended = true;
    // A task that ended before it was done (an error, a cancel) says so,
    // and what it was doing.
    row.status = ended.complete                                      ? sstring("{TASK_COMPLETE}")
                 : ended.status.startsWith(kTaskEndedUnfinishedMark) ? ended.status
                                                                     : kTaskEndedUnfinishedMark + ended.status;
    // There is no Result file behind this row; the flag is set so that the age cell is filled. The
    // size stays 0, which keeps the row without a link.
    row.resultKnown = true;
    row.age = now - ended.ended;
    rows.push_back(row);
  }
  return rows;
}

// The body ends by closing the form, the page body and the HTML, none of which it opened. The
// caller must have opened them and must write nothing after it.
void InterviewPage_adminpage(ThreadStruct &ts, const PageDescriptor *) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  WriteExpanded_E(ts,
                  "<center><input type=\"submit\" name=\"cgionly_adminmenu\" "
                  "value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"></center><p>\n");
  CHECK_E_VOID(ts);
  if (g.webServerMode) {
    const sstring port = TaskText_E(ts, "ServerPort");
    CHECK_E_VOID(ts);
    const sstring host = TaskText_E(ts, "ServerHostname");
    CHECK_E_VOID(ts);
    // Both variables have to be set before the running-server text below is expanded, since the
    // expansion reads them.
    SetLanguageModuleLocalVariable_E(ts, "SERVER_PORT", InertText(PageHTML_E(ts, port)));
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "SERVER_HOSTNAME", InertText(PageHTML_E(ts, host)));
    CHECK_E_VOID(ts);
    WriteExpanded_E(ts, "<p align=\"center\">{ADMINPAGE_SERVERRUNNING}</p>\n");
    CHECK_E_VOID(ts);
    WriteExpanded_E(
        ts, "<center><input type=\"submit\" name=\"kill\" value=\"{KILL_SERVER_BUTTON}\"></center><p>\n");
    CHECK_E_VOID(ts);
  }
  WritePageText_E(ts, "<table align=\"center\" cellspacing=\"0\" border=\"1\">\n<tr>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(
      ts, "<th>{TASK_LAST_MODIFIED_LABEL}</th>\n<th>{CONFIGURATION_LABEL}</th>\n<th>{STATUS_LABEL}</th>\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</tr>\n");
  CHECK_E_VOID(ts);
  // Runs before the listing so that the table shows the directory as the cleanup leaves it.
  CleanupIPCDirectory_E(ts);
  CHECK_E_VOID(ts);
  const std::vector<TaskRow> rows =
      ListedTasks_E(ts, static_cast<int64_t>(std::time(nullptr)), c.progress_page_interval);
  CHECK_E_VOID(ts);
  for (const TaskRow &row : rows) {
    WriteTaskRow_E(ts, row);
    CHECK_E_VOID(ts);
  }
  WritePageText_E(ts, "</table>\n</form>\n</body>\n</html>\n");
  CHECK_E_VOID(ts);
}

void InterviewPage_loganalysisinfo(ThreadStruct &ts, const PageDescriptor *) {
  // The notice about the read-only directory goes above the ordinary text, not in its place.
  if (ts.globals->infoDirectoryNotWritable) {
    WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_loganalysisinfo_readonly}<p>\n\n");
    CHECK_E_VOID(ts);
  }
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_loganalysisinfo}<p>\n");
  CHECK_E_VOID(ts);
}

void InterviewPage_sd(ThreadStruct &ts, const PageDescriptor *page) {
  ConfigStruct &c = *ts.config;
  // The annotations below dereference the page, so a null one is refused before anything is
  // written.
  if (!page) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_sd}<p>\n");
  CHECK_E_VOID(ts);
  // Must come before ProposedHost_E, which may have to look up the server's full name.
  PostConfigSetupNetworking_E(ts);
  CHECK_E_VOID(ts);
  const sstring host = ProposedHost_E(ts);
  CHECK_E_VOID(ts);
  const sstring docs = GetLanguageModuleVariable_E(ts, "PRODUCT_EXECUTABLE_DOCS");
  CHECK_E_VOID(ts);
  const sstring url = "http://" + host + "/" + docs + "/";
  // Directory and URL end in the same docs folder name, so the two proposals belong together. The
  // directory begins with a placeholder for the user to replace.
  const sstring directory = sstring(kServerDirectoryPlaceholder) + docs;
  // Only the configuration in memory changes here; the proposal is not stored as the user's
  // choice.
  c.effectiveServerURL = url;
  // Until a directory is chosen no page can show an image: the derived
  // directory that says so holds from here on, the help icons of the two
  // fields included.
  const sstring executable = GetLanguageModuleVariable_E(ts, "PRODUCT_EXECUTABLE");
  CHECK_E_VOID(ts);
  c.effectiveServerDirectory = "../html/" + executable;
  // Wide fields without a length limit: a path or a URL may be long.
  constexpr long kNoLengthLimit = 249;
  BeginFourColumnAnnotationSection_E(ts, false, false, true);
  CHECK_E_VOID(ts);
  // The shortcut "ssd" is also the target name that the file browser treats specially, in its
  // access check and in its use of text markers for icons.
  AddStringAnnotation_E(ts, *page, "ssd", directory, kNoLengthLimit, true, false);
  CHECK_E_VOID(ts);
  AddStringAnnotation_E(ts, *page, "ssu", url, kNoLengthLimit, false, false);
  CHECK_E_VOID(ts);
  EndFourColumnAnnotationSection_E(ts);
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_sd_bottom}<p>\n");
  CHECK_E_VOID(ts);
}

void InterviewPage_checksd(ThreadStruct &ts, const PageDescriptor *) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  // The result is the name of a language key, or empty when the pair is acceptable.
  const sstring refusal = ServerDirectoryRefusal(c.statistics_server_directory, c.statistics_server_url);
  if (!refusal.empty()) {
    // PARAM1 carries the offending value into the message and must be set before the error is
    // raised. The URL is named for the URL key, the directory for the others.
    SetLanguageModuleLocalVariable_E(
        ts, "PARAM1",
        InertText(refusal == "ERROR_SERVER_DIRECTORY_URL" ? c.statistics_server_url
                                                          : c.statistics_server_directory));
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, ("{" + refusal + "}").c_str());
    return;
  }
  WritePageText_E(ts,
                  "<table align=\"center\" border=\"1\"><tr><td width=\"110\" height=\"50\" align=\"center\" "
                  "valign=\"center\" bgcolor=\"" +
                      ColorToHTMLColor(c.administrative_bar_color, -1) + "\">\n");
  CHECK_E_VOID(ts);
  GenerateHTMLImage_E(ts, "logo.gif", 90, 30, false);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</td></tr></table><p>\n");
  CHECK_E_VOID(ts);
  // Escaping comes before InertText, so that what is made inert is the final HTML form of the
  // value.
  SetLanguageModuleLocalVariable_E(ts, "PICTS_DIRECTORY", InertText(PageHTML_E(ts, g.picturesDirectory)));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "SERVER_URL", InertText(PageHTML_E(ts, c.effectiveServerURL)));
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_checksd}<p>\n");
  CHECK_E_VOID(ts);
}

void InterviewPage_moveloganalysisinfo(ThreadStruct &ts, const PageDescriptor *) {
  // Travels with the submitted form as "t", so the receiving side can tell that this page was
  // sent.
  WritePageText_E(ts, "<input type=\"hidden\" name=\"moveloganalysisinfo\" value=\"t\">\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_moveloganalysisinfo}<p>\n");
  CHECK_E_VOID(ts);
}
