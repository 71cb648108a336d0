/*
 * Applies a posted schedule edit, then answers with the editor page or the main menu. Under
 * scheduleLock the entries are brought up to date with the file, turned into text, edited from the
 * form and turned into text again; a difference between the two texts is what causes a write. The
 * page is built only after that, so it shows the entries as edited. A separate function draws the
 * profile menu of one entry.
 */
#include "admin/scheduling_page.h"

#include "admin/config_page.h"
#include "admin/entry_pages.h"
#include "admin/password.h"
#include "admin/profile_list.h"
#include "admin/startup.h"
#include "admin/tree_editor.h"
#include "config/read_config_file.h"
#include "control/scheduling.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/pithreads.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "server/cgi_post_query.h"
#include "server/multipart.h"

namespace {

// The entries as the schedule file holds them.
sstring ScheduleText(ThreadStruct &ts) {
  sstring text;
  for (const ScheduledItem *entry : ScheduledItems(ts)) text += ScheduleLine(*entry);
  return text;
}

void WritePage_E(ThreadStruct &ts) {
  StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  sstring title = ExpandedHTML_E(ts, "{SCHEDULER_TITLE}");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(
      ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>" +
              title + "</title>\n</head>\n<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  GenerateTitleBar_E(ts, "{SCHEDULER_TITLE}");
  CHECK_E_VOID(ts);
  const sstring post = AdminHTML_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "<form method=\"POST\" action=\"" + post + "\">");
  CHECK_E_VOID(ts);
  AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts,
                     "<input type=\"hidden\" value=\"using_scheduler\" name=\"using_scheduler\">\n"
                     "<table align=center border=0>\n<tr>\n");
  CHECK_E_VOID(ts);
  // Save posts the form like any button, and the form's fields are the
  // change: the page writes the schedule when they changed it.
  AddToCGIPageProcessed_E(
      ts,
      "<td><input type=\"submit\" name=\"cgionly_schedmainmenu\" "
      "value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"></td>\n"
      "<td><input type=\"submit\" name=\"cgionly_schedsave\" value=\"{SAVE_BUTTON}\"></td>\n"
      "<td>&nbsp;&nbsp;&nbsp;&nbsp;{CLICK_BUTTON_SAVE_NOTE}</td>\n");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</tr>\n</table>\n<hr><br>\n");
  CHECK_E_VOID(ts);
  // The tree sits inside the form so that its fields are posted with whichever button is pressed;
  // its name must match the one HandleSchedulingForm_E passes on.
  AddTreeAnnotation_E(ts, "scheduledaction");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</form>");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "<p><center>{SCHEDULING_NOTE}</center><p>\n");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</body>\n</html>\n");
  CHECK_E_VOID(ts);
  CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
}

}  // namespace

// Takes no lock itself: GenerateSchedulingPage_E calls it with scheduleLock held and the schedule
// read. The main menu request is tested first, so fields posted along with it are not applied.
void HandleSchedulingForm_E(ThreadStruct &ts) {
  if (!GetCGIVar(ts, "cgionly_admin").empty()) {
    MainMenu_E(ts, false);
    CHECK_E_VOID(ts);
    return;
  }
  HandleTreeFormSubmission_E(ts, "scheduledaction");
  CHECK_E_VOID(ts);
}

void GenerateSchedulingPage_E(ThreadStruct &ts) {
  AuthenticateAdministrator_E(ts);
  CHECK_E_VOID(ts);
  if (ts.globals->cgiRequest && !ts.isAdministrator) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // Held until the function returns, so that reading, editing, comparing and writing are one step
  // to other holders of the lock.
  MutexLockHolder hold(ts, scheduleLock);
  ReadScheduleIfChanged_E(ts);
  CHECK_E_VOID(ts);
  // Taken after the read and before the edit; taken earlier, entries reloaded from the file would
  // count as a change.
  const sstring before = ScheduleText(ts);
  HandleSchedulingForm_E(ts);
  CHECK_E_VOID(ts);
  // The file is written only when the entries changed (a field, a button,
  // a first entry): rewriting it unchanged would make the scheduler read
  // it again for nothing.
  if (ScheduleText(ts) != before) {
    WriteSchedule_E(ts);
    CHECK_E_VOID(ts);
  }
  // Tested after the write, so that edits posted with this button are saved before the menu
  // appears.
  if (!GetCGIVar(ts, "cgionly_schedmainmenu").empty()) {
    ReadConfigString_E(ts, "i \"\" ip \"\"", "(internal handling mainmenu)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    MainMenu_E(ts, false);
    CHECK_E_VOID(ts);
    return;
  }
  WritePage_E(ts);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

void WriteScheduleProfileMenu_E(ThreadStruct &ts, const sstring &name, const sstring &profile) {
  ReadConfigurations_E(ts, true);
  CHECK_E_VOID(ts);
  sstring selected = profile;
  // An option submits its visible text, so a stored "*" is matched by the translated words for all
  // profiles, not by the star.
  if (profile == "*") {
    selected = GetLanguageModuleVariable_E(ts, "ALL_CONFIGURATIONS");
    CHECK_E_VOID(ts);
  }
  // The list was read by name only, which leaves the password and hidden flags false, so neither
  // is used as a filter here.
  GenerateConfigurationsMenu_E(ts, name.c_str(), selected.c_str(), "", true, true, true, false, false);
  CHECK_E_VOID(ts);
}
