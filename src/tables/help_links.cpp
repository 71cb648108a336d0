/*
 * Writes link tags and labelled help icons straight into the page being built.
 * AddHelpOnLinkLabel_E first decides whether the topic appears at all, then writes the label and
 * puts its icon between AddLinkStart_E and AddLinkEnd_E. AddLinkStart_E builds either a query back
 * into the program or a script call for the documentation. An error stops the sequence at once,
 * and markup already written stays on the page.
 */
#include "tables/help_links.h"

#include <string>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/read_command_line_config.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_hooks.h"
#include "reports/subview.h"
#include "server/add_to_cgi.h"
#include "tables/make_link.h"

namespace {

// Returning an sstring copies the escaped text, so callers do not depend on the escaper's own
// buffer.
sstring HTML_E(ThreadStruct &ts, const sstring &text) {
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E(ts, sstring());
  return escaped;
}

}  // namespace

void AddLinkStart_E(ThreadStruct &ts, const char *words, bool docs) {
  sstring program = HTML_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  if (!docs) {
    sstring config = EscapeSpaces_E(ts, ts.config->read_from_config_file, false);
    CHECK_E_VOID(ts);
    sstring target = HTML_E(ts, sstring("?rfcf+%22") + config + "%22+" + words);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<a href=\"", program.c_str(), target.c_str(), "\">");
    CHECK_E_VOID(ts);
    return;
  }
  sstring base = program;
  // Off interactive pages, running_statistics_url replaces the program's own address when it is
  // set.
  if (!ts.globals->interactive && !ts.config->running_statistics_url.empty()) {
    base = HTML_E(ts, ts.config->running_statistics_url);
    CHECK_E_VOID(ts);
  }
  sstring query = HTML_E(ts, words);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<a ", " href=\"JavaScript:docsLink('", base.c_str(), "?");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, query.c_str(), "')\">");
  CHECK_E_VOID(ts);
}

void AddLinkEnd_E(ThreadStruct &ts) {
  AddToCGIPage_E(ts, "</a>");
  CHECK_E_VOID(ts);
}

void AddHelpOnLinkLabel_E(ThreadStruct &ts, const char *topic, const char *label) {
  const bool faq = sstring(topic).startsWith("faq-");
  if (faq) {
    Subview *subview = GetSubview(ts);
    CHECK_E_VOID(ts);
    if (!subview->IsViewElementVisible("Hints")) return;
  }
  if (!ts.globals->interactive && ts.config->running_statistics_url.empty()) return;
  const bool images = ImagesAvailable(ts);
  AddToCGIPageProcessed_E(ts, label);
  CHECK_E_VOID(ts);
  if (ts.config->show_docs_links_in_stats) {
    AddToCGIPage_E(ts, " ");
    CHECK_E_VOID(ts);
    AddLinkStart_E(ts, (std::string("ho+") + topic).c_str(), true);
    CHECK_E_VOID(ts);
    if (images) {
      GenerateHTMLImage_E(ts, faq ? "question.gif" : "info.gif", faq ? 10 : 12, faq ? 10 : 12, false);
    } else {
      AddToCGIPage_E(ts, "<b>i</b>");
    }
    CHECK_E_VOID(ts);
    AddLinkEnd_E(ts);
    CHECK_E_VOID(ts);
    if (!faq) {
      // An option topic can get a second icon, a lock leading to the security_mode help. It needs
      // a command that is CGI protected and an empty interview_page; a null command means no lock.
      ConfigCommand *command = FindCommandFromShortcut_E(ts, topic);
      CHECK_E_VOID(ts);
      if (command && command->IsCGIProtected() && ts.config->interview_page.empty()) {
        AddLinkStart_E(ts, "ho+security_mode", true);
        CHECK_E_VOID(ts);
        GenerateHTMLImage_E(ts, "lock.gif", 12, 12, false);
        CHECK_E_VOID(ts);
        AddLinkEnd_E(ts);
        CHECK_E_VOID(ts);
      }
    }
  }
  AddToCGIPage_E(ts, "\n");
  CHECK_E_VOID(ts);
}
