/*
 * Shows one page of a multi-page interview per request and works out from the button posted with
 * the last page which page follows. GenerateInterviewPage_E settles access first, then sets up the
 * profile, runs the step that belongs to the page being left, picks the new page and has head,
 * page handler and buttons write it into a private buffer. Between requests the position lives in
 * the interview and interview_page settings, carried by hidden form fields and by a temporary
 * configuration file. A page sent ends the request through RaiseNoErrorExit; a finished interview
 * returns to the caller without a page.
 */
#include "interview/interview.h"

#include "admin/login_failures.h"
#include "admin/password.h"
#include "admin/startup.h"
#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "interview/interview_definitions.h"
#include "interview/interview_steps.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "options/log_date_formats.h"
#include "options/options_hooks.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "server/multipart.h"
#include "server/page_buffer.h"
#include "tables/make_link.h"

// Steps that are plugged in from elsewhere as function pointers; RunStep_E turns an empty one into
// an error message.
InterviewSteps interviewSteps;

namespace {

// A field posted with an empty value counts as not given.
bool Given(ThreadStruct &ts, const char *name) {
  return !GetCGIVar(ts, name).empty();
}

// For text that is ready to send; text holding names in braces, such as button labels, goes
// through AddToCGIPageProcessed_E instead. The caller still has to check for an error afterwards.
void Write_E(ThreadStruct &ts, const sstring &text) {
  AddToCGIPage_E(ts, text.c_str());
  CHECK_E_VOID(ts);
}

// The interviews whose pages need no page filters: the profile's filters
// are not parsed for them, so a profile with a bad filter text cannot keep
// anyone from logging in or changing the password.
bool NeedsNoPageFilters(const sstring &interview) {
  // The substring test takes in requirepassword, choosepassword and the variants ending in "c", so
  // an interview whose name contains "password" skips the filters as well.
  return interview.contains("password") || interview == "authenticate" || interview == "preferences";
}

// Whether the interview may run for a user who is not the administrator
// (the first-time set-up aside).
bool OpenToEveryone(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  const sstring &interview = c.interview;
  // These interviews ask for or set a password, so demanding the administrator's login first would
  // keep users from ever reaching them.
  if (interview == "requirepassword" || interview == "authenticate" ||
      interview == "requireconfigpasswordc" || interview == "requirepasswordc" ||
      interview == "choosepassword")
    return true;
  return interview == "verifydbdelete" && c.allow_viewers_to_rebuild;
}

// Whether the request may write the wizard's configuration file.
bool MayWriteWizardFile(ThreadStruct &ts) {
  // Being logged in is not enough: a user who is not the administrator also needs at least one
  // permitted configuration.
  return ts.authenticationDone && (ts.isAdministrator || !ts.permittedConfigurations.empty());
}

void RunStep_E(ThreadStruct &ts, void (*step)(ThreadStruct &)) {
  if (!step) {
    RAISE_ERROR(ts, "{ERROR_PROFILE_WIZARD_NOT_AVAILABLE}");
    return;
  }
  step(ts);
  CHECK_E_VOID(ts);
}

// Owns the page buffer of the page being built and puts the caller's one
// back whatever happens.
class InstalledPageBuffer {
 public:
  // The caller's buffer is remembered before the new one replaces it; previous_ is initialised
  // through globals_, so globals_ must stay declared first.
  explicit InstalledPageBuffer(ThreadStruct &ts) : globals_(*ts.globals), previous_(globals_.pageBuffer) {
    buffer_ = new PageBuffer(ts, 100);
    globals_.pageBuffer = buffer_;
  }
  // The global pointer is put back before the buffer is deleted, so it never points at freed
  // memory, even on an early return.
  ~InstalledPageBuffer() {
    Detach();
    delete buffer_;
  }
  // A copy would delete the same buffer a second time.
  InstalledPageBuffer(const InstalledPageBuffer &) = delete;
  InstalledPageBuffer &operator=(const InstalledPageBuffer &) = delete;
  // May be called more than once: it only restores the pointer, and the text stays readable until
  // the destructor runs.
  void Detach() { globals_.pageBuffer = previous_; }
  const char *Text() { return buffer_->GetString(); }

 private:
  GlobalsStruct &globals_;
  PageBuffer *previous_;
  PageBuffer *buffer_;
};

// The page descriptor handed to the page handlers: every field on its
// root, while the report pages are part of the program.
struct UnfilteredPage {
  // Stays null when no page descriptor hook is installed, and the page handlers are then given
  // null.
  PageDescriptor *page = nullptr;
  ~UnfilteredPage() { DeleteThroughHook(page); }
};

// The name is what the next request tests to see which button was pressed; the label may be a
// language variable in braces, which is why the whole tag is processed.
void SubmitButton_E(ThreadStruct &ts, const char *name, const char *label) {
  sstring button = sstring("<input type=\"submit\" name=\"") + name + "\" value=\"" + label + "\">";
  AddToCGIPageProcessed_E(ts, button.c_str());
  CHECK_E_VOID(ts);
}

// The rebuild confirmation's Cancel: a link, since its form would start the
// rebuild, back to the statistics the rebuild was asked from (a viewer's
// always), else to the administrator's menu.
void CancelRebuildLink_E(ThreadStruct &ts) {
  const ConfigStruct &c = *ts.config;
  sstring target = sstring(PostExecutable(ts)) + "?admin";
  // For a viewer of a profile named sales the link ends in "?rfcf+sales+cm+vs"; an administrator
  // who did not come from the statistics gets "?admin".
  if (!ts.isAdministrator || c.internal_scratch_option == "view_next")
    target = sstring(PostExecutable(ts)) + "?rfcf+" + LinkWord(c.config_name, true) + "+cm+vs";
  const sstring href = EscapeForForm_E(ts, target);
  CHECK_E_VOID(ts);
  Write_E(ts, "<a href=\"" + href + "\">");
  CHECK_E_VOID(ts);
  // Only the label is processed; the address above is written as it stands, so braces in a profile
  // name are not taken for a variable.
  AddToCGIPageProcessed_E(ts, "{CANCEL_BUTTON}</a>");
  CHECK_E_VOID(ts);
}

// The two one-pixel rules above and below the buttons.
sstring RuleRows(const sstring &lighter, const sstring &darker) {
  sstring rows;
  for (const sstring &color : {lighter, darker})
    rows += "<tr><td colspan=\"3\" height=\"1\" width=\"100%\" bgcolor=\"" + color +
            "\"><div style=\"height:1px\"></div></td></tr>\n";
  return rows;
}

}  // namespace

// Back wins over next, and next over stay; with none of them the interview moves forward or
// finishes. pageCount must be at least 2, because position 0 is always turned into 1. With five
// pages, next at position 2 gives position 3, back 2 and next 4.
InterviewMove ChooseInterviewMove(long pageCount, long position, bool back, bool next, bool stay) {
  InterviewMove move;
  long to;
  if (back) {
    to = position - 1;
  } else if (next) {
    to = position + 1;
  } else if (stay) {
    to = position;
  } else if (position + 2 == pageCount) {
    // The page left is the last one before "done", for example position 3 of 5. Here back and next
    // are not worked out, so a caller that shows the page after all must ask again with stay.
    move.finishing = true;
    move.position = position;
    return move;
  } else {
    to = position + 1;
  }
  if (to < 0) to = 0;
  if (to > pageCount - 1) to = pageCount - 1;
  if (to == 0) to = 1;  // "start" is never shown
  move.position = to;
  // These are page positions, and -1 means that no button is drawn: page 1 has only "start" before
  // it, and the last page has nothing after it.
  move.back = to == 1 ? -1 : to - 1;
  move.next = to + 1 >= pageCount ? -1 : to + 1;
  return move;
}

// Leaves the table-free part of the page open: the form begun here is closed by
// GenerateInterviewPageButtons_E, so the handler's controls in between are posted with it.
void GenerateInterviewPageHead_E(ThreadStruct &ts, const sstring &title) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  const sstring &page = c.interview_page;
  Write_E(ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, title);
  CHECK_E_VOID(ts);
  Write_E(ts, "</title>\n</head>\n<body bgcolor=\"#ffffff\" onload=\"SetKeyboardFocus();\">\n");
  CHECK_E_VOID(ts);

  // Stays empty for pages not named below; SetKeyboardFocus is still defined then, since the
  // body's onload calls it.
  sstring focus;
  if (page == "password" || page == "passwordc" || page == "verifydelete")
    focus = c.authentication_command_line.empty()
                ? "document.mainform.password.select();"
                : "document.mainform.cgionly_authentication_username.select();";
  else if (page == "configpasswordc")
    focus = "document.mainform.entered_config_password.select();";
  else if (page == "configname")
    focus = "document.mainform.cn.select();";
  else if (page == "choosepassword")
    // The first password's page asks a request that may not choose yet for
    // the set-up token instead.
    focus = c.interview != "preferences" && ts.administratorPasswordDigest.empty() &&
                    !FirstRunRequestPermitted(ts)
                ? "document.mainform.cgionly_setuptoken.select();"
                : "document.mainform.password1.select();";
  sstring script = "<script type=\"text/javascript\">\n<!--\nfunction SetKeyboardFocus() {\n";
  if (!focus.empty()) script += "  " + focus + "\n";
  script += "}\n";
  // Submitting by script posts neither the back nor the next button, so stayOnFormatPages shows
  // the log source page again for the new type.
  if (page == "lp") script += "function changeLogSourceType(type) {\n  document.mainform.submit();\n}\n";
  script += "function docsLink(url) {\n  w = window.open(url, 'quarvel_docs');\n  w.focus();\n}\n";
  script += "// -->\n</script>\n";
  Write_E(ts, script);
  CHECK_E_VOID(ts);

  GenerateTitleBar_E(ts, "{INTERVIEW_PAGE_TITLE}");
  CHECK_E_VOID(ts);
  const char *action = EscapeStringForHTML_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  Write_E(ts, sstring("<br>\n<p>\n<form action=\"") + action + "\" method=\"POST\" name=\"mainform\">\n");
  CHECK_E_VOID(ts);
  AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  struct Hidden {
    const char *name;
    sstring value;
  };
  std::vector<Hidden> fields;
  // A temporary configuration is named relative to the information
  // directory, as every other page's form names it.
  if (page != "password") fields.push_back({"rfcf", TempConfigReference(g.currentConfigPathname)});
  // The next request reads its interview and the page being left from these two fields; their
  // names are the same i and ip that the configuration commands use.
  fields.push_back({"i", c.interview});
  fields.push_back({"ip", page});
  fields.push_back({"cgionly_scriptsubmit", ""});
  for (const Hidden &field : fields) {
    sstring value = EscapeForForm_E(ts, field.value);
    CHECK_E_VOID(ts);
    Write_E(ts, sstring("<input type=\"hidden\" name=\"") + field.name + "\" value=\"" + value + "\">\n");
    CHECK_E_VOID(ts);
  }
}

// A position of -1 in back or next leaves that button out. The "admin" interview gets nothing from
// here, neither buttons nor closing tags.
void GenerateInterviewPageButtons_E(ThreadStruct &ts, const std::vector<sstring> &pages, long position,
                                    long back, long next) {
  ConfigStruct &c = *ts.config;
  const sstring &interview = c.interview;
  if (interview == "admin") return;
  const CCColor &color = c.administrative_bar_color;
  sstring lighter = ColorToHTMLColor(color, 0.8), darker = ColorToHTMLColor(color, 0.4),
          plain = ColorToHTMLColor(color, -1);
  Write_E(ts, "<p>\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\">\n" +
                  RuleRows(lighter, darker));
  CHECK_E_VOID(ts);

  Write_E(ts, "<tr><td bgcolor=\"" + plain + "\" align=\"center\" width=\"40%\">&nbsp;");
  CHECK_E_VOID(ts);
  if (back >= 0 && interview != "chooseserverdir") {
    SubmitButton_E(ts, "cgionly_back", "{BACK_BUTTON}");
    CHECK_E_VOID(ts);
  }
  Write_E(ts, "</td>\n<td bgcolor=\"" + plain + "\" align=\"center\" width=\"20%\">");
  CHECK_E_VOID(ts);
  // The order matters: the rebuild confirmation gets its link even when a password checksum was
  // posted, and a posted checksum puts Cancel in place of the quick start or documentation button.
  if (interview == "verifydbdelete") {
    CancelRebuildLink_E(ts);
  } else if (!GetCGIVar(ts, "entered_password_checksum").empty())
    SubmitButton_E(ts, "cgionly_adminmenu", "{CANCEL_BUTTON}");
  else if (interview == "choosepassword")
    SubmitButton_E(ts, "quickstart", "{QUICK_START_BUTTON}");
  else if (interview == "requirepassword")
    SubmitButton_E(ts, "cgionly_viewdocs", "{VIEW_DOCUMENTATION_BUTTON}");
  CHECK_E_VOID(ts);
  Write_E(ts, "&nbsp;</td>\n<td bgcolor=\"" + plain + "\" align=\"center\" width=\"40%\">&nbsp;");
  CHECK_E_VOID(ts);
  if (next >= 0) {
    // When next is the last position, "done" follows, so the page shown is the last with content
    // and its button depends on the interview.
    const long last = static_cast<long>(pages.size()) - 1;
    if (next != last) {
      SubmitButton_E(ts, "cgionly_next", "{NEXT_BUTTON}");
    } else if (interview == "requirepasswordc" || interview == "chooseinfodir" ||
               interview == "verifydbdelete" || interview == "requirepassword" ||
               interview == "requireconfigpasswordc") {
      // Posting cgionly_next here moves straight to "done", and GenerateInterviewPage_E then
      // returns to its caller. The buttons named save or finish below are not a next, so they take
      // the finishing branch of ChooseInterviewMove instead.
      SubmitButton_E(ts, "cgionly_next", "{NEXT_BUTTON}");
    } else if (interview == "saveexisting" || interview == "createconfig" || interview == "quickstart") {
      SubmitButton_E(ts, "save", "{SAVE_BUTTON}");
    } else if (interview == "addlogdata") {
      SubmitButton_E(ts, "cgionly_addlogfinish", "{ADD_LOG_FINISH_BUTTON}");
    } else if (interview == "choosepassword") {
      SubmitButton_E(ts, "finish", "{ADMIN_MENU_BUTTON}");
    } else if (interview == "authenticate") {
      SubmitButton_E(ts, "finish", "{LOGIN_BUTTON}");
    } else {
      SubmitButton_E(ts, "finish", "{FINISH_BUTTON}");
    }
    CHECK_E_VOID(ts);
  }
  (void)position;
  Write_E(ts, "</td></tr>\n<tr><td colspan=\"3\" height=\"3\" bgcolor=\"" + plain +
                  "\"><div style=\"width:100%;height:3px\"></div></td></tr>\n" + RuleRows(lighter, darker));
  CHECK_E_VOID(ts);
  Write_E(ts, "</table>\n</form>\n</body>\n</html>\n");
  CHECK_E_VOID(ts);
  CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
}

// The order of the steps is part of the logic: c.interview_page names the page being left until
// the move is made, and the page to show after it.
void GenerateInterviewPage_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;

  // Who may see the interview comes first: a request that must log in
  // gets the login page before anything of its profile is worked out.
  bool open = OpenToEveryone(ts);
  if (c.interview == "chooseinfodir" || c.interview == "chooseserverdir") {
    // The first-time set-up, before any password can be checked (whether
    // or not this request has loaded one): on the same terms as choosing
    // the first password; afterwards the administrator's.
    open = SetupPagesAllowed_E(ts);
    CHECK_E_VOID(ts);
    if (!open) return;
  }
  if (!open) {
    AuthenticateAdministrator_E(ts);
    CHECK_E_VOID(ts);
  }

  PostConfigSetupDirectories_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupLog_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupGraph_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupLogSource_E(ts);
  CHECK_E_VOID(ts);
  if (!NeedsNoPageFilters(c.interview)) {
    PostConfigSetupPages_E(ts);
    CHECK_E_VOID(ts);
  }

  // The password prompt of the page left.
  if (GetCGIVar(ts, "check_password") == "t") {
    const sstring &digest = ts.administratorPasswordDigest;
    // The digest of the typed text is compared, not the text. While no administrator password
    // exists the digest is empty, and whatever was typed is refused.
    if (digest.empty() || !SameSecret(GetMD5DigestOfString(GetCGIVar(ts, "password")), digest)) {
      // Recorded before the error is raised, because the function returns right after it.
      RecordFailedLogin(ts, "requirepassword", kAdministratorUser);
      RAISE_ERROR(ts, "{ERROR_INCORRECT_PASSWORD}");
      return;
    }
  }

  ReadConfigString_E(ts, "ho \"\" iso \"\"", "(internal config 2)", ConfigTypeInternal);
  CHECK_E_VOID(ts);

  // The wizard's configuration, for the next request of the interview.
  const bool mayWrite = MayWriteWizardFile(ts);
  // The password page is left out because its form carries no rfcf field, and "done" because no
  // form follows it.
  if (c.interview != "chooseinfodir" && c.interview_page != "password" && c.interview_page != "done") {
    if (mayWrite) {
      sstring path = GetTempConfigFilename_E(ts, "interview");
      CHECK_E_VOID(ts);
      // The form's rfcf field is made from this pathname, which is how the next request finds the
      // file again.
      g.currentConfigPathname = path;
      c.read_from_config_file = path;
      // The path is put between quotes in the command below, so a quote inside it must not end the
      // word early.
      sstring quoted = path;
      quoted.EscapeQuotes();
      ReadConfigString_E(ts, "rfcf \"" + quoted + "\"", "(internal config switching rfcf)",
                         ConfigTypeInternal);
      CHECK_E_VOID(ts);
      WriteConfigFile_E(ts, path);
      CHECK_E_VOID(ts);
    } else if (c.interview == "requireconfigpasswordc" || c.interview == "verifydbdelete") {
      // Nothing is written for a viewer who has not given the viewing
      // password, nor for a viewer who rebuilds where the profile allows
      // it: the form names the profile itself.
      g.currentConfigPathname = c.config_name;
    }
  }

  const bool back = Given(ts, "cgionly_back"), next = Given(ts, "cgionly_next");
  // Without a chosen format the format page cannot be left forward, so the request is treated as
  // coming from the log source page. If next was pressed, detection then runs again and the move
  // counts from "lp".
  if (c.interview_page == "lff" && !back && c.log_file_format.empty()) {
    c.interview_page = "lp";
    SetStringConfigVar_E(ts, "interview_page", 0, "lp");
    CHECK_E_VOID(ts);
  }
  const sstring &page = c.interview_page;
  // Detection runs when the log source page is left forward, when the format page is shown again
  // and when the structure page is left backward.
  if ((page == "lp" && next) || (page == "lff" && !back && !next) || (page == "structure" && back)) {
    RunStep_E(ts, interviewSteps.DetectLogFormat_E);
    CHECK_E_VOID(ts);
  }
  const bool stayOnFormatPages = (c.interview_page == "lp" || c.interview_page == "lff") && !next && !back;

  UnfilteredPage unfiltered;
  // The hook is optional; without it the page descriptor stays null.
  if (optionsHooks.NewPageDescriptor_E) {
    unfiltered.page = optionsHooks.NewPageDescriptor_E(ts);
    CHECK_E_VOID(ts);
  }
  InitInterviews(g);
  const std::vector<sstring> pages = InterviewPageList(c.interview);
  long position = -1;
  for (size_t i = 0; i < pages.size(); i++)
    if (pages[i] == c.interview_page) position = static_cast<long>(i);
  // The page name can come from the posted form, so one that is not in this interview's list is
  // refused before it is used as an index.
  if (position < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }

  // Reasons to show the same page again, such as a tree edit or a return from the file browser,
  // whose target is then still set. Back and next override them in ChooseInterviewMove.
  const bool stay = Given(ts, "recompute") || Given(ts, "showmatches") || ts.treeEditActionTaken ||
                    stayOnFormatPages || !g.browseTarget.empty() || Given(ts, "cgionly_showexamples") ||
                    g.processArgumentCount >= 2;
  const long count = static_cast<long>(pages.size());
  InterviewMove move = ChooseInterviewMove(count, position, back, next, stay);
  if (move.finishing) {
    // Only these two interviews save here; for the others finishing just returns to the caller.
    if (c.interview == "createconfig" || c.interview == "quickstart") {
      RunStep_E(ts, interviewSteps.SaveNewProfile_E);
      CHECK_E_VOID(ts);
    }
    // A name the save refused is shown again on its page.
    if (!Given(ts, "recompute")) return;
    // A recompute posted with the form would have prevented finishing, so here it can only have
    // been set during the save. Asking again with stay fills in the back and next that finishing
    // left out.
    move = ChooseInterviewMove(count, position, false, false, true);
  }

  // Still the page being left: its settings are applied on moving forward and on showing it again,
  // but dropped on going back.
  if (c.interview_page == "structure" && !back) {
    RunStep_E(ts, interviewSteps.ApplyStructureSettings_E);
    CHECK_E_VOID(ts);
  }

  c.interview_page = pages[static_cast<size_t>(move.position)];
  sstring pageWord = EscapeForConfig_E(ts, c.interview_page);
  CHECK_E_VOID(ts);
  sstring interviewWord = EscapeForConfig_E(ts, c.interview);
  CHECK_E_VOID(ts);
  // Sets page and interview as configuration commands too, escaped as single words, before the
  // file is written again.
  ReadConfigString_E(ts, "ip " + pageWord + " i " + interviewWord, "(internal interview page config)",
                     ConfigTypeInternal);
  CHECK_E_VOID(ts);
  // The first write still held the page being left; this one stores the new page and what the
  // steps changed, also when the interview is done.
  if (mayWrite && !g.currentConfigPathname.empty()) {
    PostConfigSetupLog_E(ts);
    CHECK_E_VOID(ts);
    WriteConfigFile_E(ts, g.currentConfigPathname);
    CHECK_E_VOID(ts);
  }
  // No page is sent and the request is not ended, so the caller carries on with it.
  if (c.interview_page == "done") return;

  auto handler = interview_page_functions.find(c.interview_page);
  if (handler == interview_page_functions.end() || !handler->second) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // Collects the whole page first: an error in the head, the handler or the buttons returns before
  // any of it is sent, and the destructor restores the caller's buffer.
  InstalledPageBuffer buffer(ts);
  CHECK_E_VOID(ts);
  sstring title = GetLanguageModuleVariable_E(ts, "INTERVIEW_PAGE_NAME_" + c.interview_page);
  CHECK_E_VOID(ts);
  // The title bar's text names the title of the page shown.
  SetLanguageModuleLocalVariable_E(ts, "INTERVIEW_PAGE_TITLE",
                                   "{INTERVIEW_PAGE_NAME_" + c.interview_page + "}");
  CHECK_E_VOID(ts);
  GenerateInterviewPageHead_E(ts, title);
  CHECK_E_VOID(ts);
  handler->second(ts, unfiltered.page);
  CHECK_E_VOID(ts);
  GenerateInterviewPageButtons_E(ts, pages, move.position, move.back, move.next);
  CHECK_E_VOID(ts);
  // Must come before the text is added to the page, which would otherwise go back into this same
  // buffer.
  buffer.Detach();
  sstring text = buffer.Text();
  StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, text.c_str());
  CHECK_E_VOID(ts);
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  // Ends the request through the error mechanism, so callers unwind as they do for an error
  // although the page was sent.
  RaiseNoErrorExit(ts);
}

// Lets program control reach the interviews through its hook; must run before the first interview
// request.
void RegisterInterviewHooks() {
  controlHooks.GenerateInterviewPage_E = GenerateInterviewPage_E;
}
