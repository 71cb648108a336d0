/*
 * Writes the instructions box of a view and the on/off controls that link back to the same page
 * with one option changed. The box text comes from the language dictionary under a key made from
 * the view's name, and is expanded before any markup is written, so a failed expansion leaves no
 * half-open table. The short form ends in a link that turns the full form on, and the full form
 * uses AddTurnDownAnnotation_E to turn it off again.
 */
#include "tables/instructions.h"

#include <string>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "reports/page_descriptor.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "tables/make_link.h"
#include "tables/statistics_fonts.h"

void AddTurnDownAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, bool checkBox, const sstring &shortcut,
                             bool value, const sstring &extra, const char *label) {
  if (!ts.globals->interactive) return;
  // The link asks for the opposite of the current state: shortcut "sfi" with value true gives
  // "sfi+f", with value false "sfi+t".
  sstring words = shortcut + "+" + (value ? "f" : "t") + extra;
  sstring linkLabel, link;
  // View -1 leaves the filters and the view number out of the query, so the link carries just the
  // configuration and the option words.
  MakeLabelAndLink_E(ts, page, page, -1, words, nullptr, "", true, linkLabel, link);
  CHECK_E_VOID(ts);
  // The link text brings its own quotation marks, so none are written after href=.
  AddToCGIPage_E(ts, "<a href=", link.c_str(), ">");
  CHECK_E_VOID(ts);
  if (checkBox) {
    GenerateHTMLImage_E(ts, value ? "check.gif" : "uncheck.gif", 0, 0, false);
  } else if (value) {
    GenerateHTMLImage_E(ts, "down.gif", 11, 6, false);
  } else {
    GenerateHTMLImage_E(ts, "right.gif", 6, 11, false);
  }
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</a>", " ", "<a href=", link.c_str(), ">");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, label);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</a>", "<br>\n");
  CHECK_E_VOID(ts);
}

void GenerateHTMLInstructions_E(ThreadStruct &ts, const PageDescriptor &page) {
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  if (!subview->IsViewElementVisible("Instructions")) return;
  const View *view = static_cast<const View *>(ts.globals->currentView);
  if (!view) return;
  std::string name = view->name.c_str();
  // Dictionary keys hold no blanks: a view named "Log detail" looks up
  // VIEW_INSTRUCTIONS_Log_detail.
  for (char &c : name)
    if (c == ' ') c = '_';
  const sstring key = sstring("VIEW_INSTRUCTIONS_") + name.c_str();
  bool defined = VariableDefined_E(ts, key);
  CHECK_E_VOID(ts);
  if (!defined) return;
  // The dictionary's own text is expanded; the view's name never reaches
  // the expander.
  sstring text = GetLanguageModuleVariable_E(ts, key);
  CHECK_E_VOID(ts);
  sstring expanded = ProcessDocPage_E(ts, text);
  CHECK_E_VOID(ts);

  const bool full = ts.config->show_full_instructions;
  AddToCGIPage_E(ts, "<table border=1 width=\"100%\" cellspacing=0><tr><td bgcolor=\"#ffffd0\">\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeInstructions);
  CHECK_E_VOID(ts);
  if (full) {
    AddToCGIPageProcessed_E(ts, "<b>{INSTRUCTIONS_THIS_VIEW_LABEL}</b><br>\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, expanded.c_str(), "\n");
  CHECK_E_VOID(ts);
  // The link to the full form needs a live program to answer it, so other pages show the short
  // text alone.
  if (!full && ts.globals->interactive) {
    AddToCGIPage_E(ts, "(");
    CHECK_E_VOID(ts);
    GeneratePageLink_E(ts, page, page, ts.globals->currentViewNumber, "sfi+t", nullptr, true,
                       "{INSTRUCTIONS_MORE_LABEL}");
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, ")");
    CHECK_E_VOID(ts);
  }
  if (full) {
    AddToCGIPage_E(ts, "<p>\n");
    CHECK_E_VOID(ts);
    AddTurnDownAnnotation_E(ts, page, false, "sfi", true, "", "<b>{INSTRUCTIONS_GENERAL_INFORMATION_LABEL}</b>");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{INSTRUCTIONS_FIELD_LIMITS}<p>\n");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{INSTRUCTIONS_FINAL_NOTE}\n");
    CHECK_E_VOID(ts);
  }
  AddFontEndToCGIPage_E(ts, TextTypeInstructions);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr></table>\n");
  CHECK_E_VOID(ts);
}
