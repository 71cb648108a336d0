/*
 * Turns a posted choice of session filter into a stored "kind:value" text, or sends the page on
 * which to choose one. Typed values are checked against the database items or the current
 * sessions, and a refused one comes back in its own box with a message. The menus are filled from
 * the sessions under the page filter, so these must be made current before a menu is built or a
 * session identifier is checked. The stored filter, the refused kind and value, and the menu limit
 * in the configuration together decide what each kind's section shows.
 */
#include "admin/session_filter_editor.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "admin/editor_common.h"
#include "admin/password.h"
#include "admin/startup.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "server/multipart.h"
#include "sessions/session.h"
#include "sessions/sessions_info.h"
#include "tables/statistics_fonts.h"

namespace {

// The kinds of session filter, in the order they are handled and shown.
const char *const kKinds[] = {"contains", "visitorid", "sessionid"};

sstring NumberText(long n) {
  return sstring(std::to_string(n).c_str());
}

// The kind comes from the request and becomes part of field names and of the stored filter, so
// nothing outside kKinds is let through.
bool IsKind(const sstring &text) {
  for (const char *kind : kKinds)
    if (text == kind) return true;
  return false;
}

// Makes the session data current for the page filter without the session
// filter; false when they are over their memory limit.
bool SessionsCurrent_E(ThreadStruct &ts) {
  GetSessionsInfo_E(ts, *ts.config->pageFilter, false);
  CHECK_E(ts, false);
  return !CatchSessionMemoryOverflow(ts, false);
}

// Null when there is no database information or no session data; IsSessionID then finds nothing
// and MenuValues_E returns an empty menu.
SessionsInfo *CurrentSessions(ThreadStruct &ts) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  return info ? info->sessionsInfo : nullptr;
}

// Whether value is one of the sessions' identifiers.
bool IsSessionID(ThreadStruct &ts, const sstring &value) {
  SessionsInfo *sessions = CurrentSessions(ts);
  if (!sessions) return false;
  for (uint32_t s = 0; s < sessions->numSessions; s++) {
    const Session *session = sessions->sessions[s];
    // Sessions without hits are passed over here as in MenuValues_E, so an identifier offered by
    // the menu is also accepted when typed.
    if (!session || session->numHits == 0) continue;
    if (value == session->SessionID(ts)) return true;
  }
  return false;
}

// Whether a typed value names something the kind can keep.
bool ValidValue_E(ThreadStruct &ts, const sstring &kind, const sstring &value) {
  GlobalsStruct &g = *ts.globals;
  if (kind == "sessionid") return IsSessionID(ts, value);
  // Pages and visitor ids are looked up among the database's items, not among the sessions. A page
  // that exists but occurs in no current session is therefore accepted, although the menu does not
  // offer it.
  const long field = DBFieldNum(g, kind == "contains" ? kPageDBField : kVisitorIdDBField);
  if (field < 0) return false;
  const bool exists = ItemExists_E(ts, field, value.c_str());
  CHECK_E(ts, false);
  return exists;
}

void StoreSessionFilter_E(ThreadStruct &ts, const sstring &filter) {
  // The filter can hold typed text and is about to be parsed as configuration text, so it is
  // escaped to remain one value.
  const sstring word = EscapeForConfig_E(ts, filter);
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, "sif " + word, "(internal config adding back sif)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  ts.config->session_information_filters = filter;
}

// The values of a kind's menu, sorted.
std::vector<sstring> MenuValues_E(ThreadStruct &ts, const sstring &kind) {
  std::vector<sstring> values;
  SessionsInfo *sessions = CurrentSessions(ts);
  if (!sessions) return values;
  if (kind == "sessionid") {
    for (uint32_t s = 0; s < sessions->numSessions; s++) {
      const Session *session = sessions->sessions[s];
      if (session && session->numHits > 0) values.emplace_back(session->SessionID(ts));
    }
  } else {
    const bool pages = kind == "contains";
    const long field = DBFieldNum(*ts.globals, pages ? kPageDBField : kVisitorIdDBField);
    // Both arrays are indexed by item number, and a nonzero entry marks an item seen in the
    // sessions.
    const int *seen = pages ? sessions->pagesSeen : sessions->visitorsSeen;
    const uint32_t count = pages ? sessions->numPageFlags : sessions->numVisitorFlags;
    if (field < 0 || !seen) return values;
    const uint32_t items = NumItems(ts, field);
    // Two bounds apply: the flag array ends before count, while item numbers run up to and
    // including items. With count 10 and items 6, the loop visits 2 to 6; with count 5 and items
    // 6, it visits 2 to 4. Items 0 and 1 are never offered.
    for (uint32_t n = 2; n < count && n <= items; n++) {
      if (!seen[n]) continue;
      const char *text = GetItemFromNum_E(ts, field, n);
      CHECK_E(ts, values);
      values.emplace_back(text ? text : "");
    }
  }
  SortSessionMenuValues(values);
  return values;
}

void Kind_E(ThreadStruct &ts, const sstring &kind, const sstring &filter, const sstring &invalidKind,
            const sstring &invalidValue) {
  const sstring prefix = kind + ":";
  // After a refusal the radio button stays on the kind the user tried, even though the stored
  // filter is still the earlier one. Without a refusal the stored filter's prefix decides.
  const bool chosen = invalidKind.empty() ? filter.startsWith(prefix.c_str()) : kind == invalidKind;
  AddToCGIPage_E(ts, "<p><input type=\"radio\" name=\"cgionly_Type\" value=\"", kind.c_str(),
                 chosen ? "\" checked>" : "\">");
  CHECK_E_VOID(ts);
  const char *label = kind == "contains"    ? "{SESSION_FILTERS_CONTAINS_LABEL}: "
                      : kind == "visitorid" ? "{SESSION_FILTERS_VISITORID_LABEL}: "
                                            : "{SESSION_FILTERS_SESSIONID_LABEL}: ";
  AddToCGIPageProcessed_E(ts, label);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<blockquote>");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeNotes);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{SESSION_FILTERS_INSTRUCTIONS}");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeNotes);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<br>\n");
  CHECK_E_VOID(ts);
  // A stored "contains:/index.html" puts "/index.html" in the box of "contains" and leaves the
  // boxes of the other kinds empty.
  sstring boxValue = filter.startsWith(prefix.c_str()) ? filter.substr(prefix.length()) : sstring();
  if (kind == invalidKind) {
    boxValue = invalidValue;
    // The variable has to be set before the message is expanded, since the message draws the value
    // from it. The value is request text, hence InertText first.
    SetLanguageModuleLocalVariable_E(ts, "PARAM", InertText(invalidValue));
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypeInstructions);
    CHECK_E_VOID(ts);
    // The message quotes the rejected value, escaped for the page.
    const sstring message = ExpandedText_E(ts, "{SESSION_FILTERS_INVALID_VALUE}");
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<b><font color=\"#ff0000\">");
    CHECK_E_VOID(ts);
    WriteEscaped_E(ts, message);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</font></b><br>\n");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeInstructions);
    CHECK_E_VOID(ts);
  }
  const sstring escapedBox = EscapeForForm_E(ts, boxValue);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"text\" size=\"60\" name=\"cgionly_", kind.c_str(), "_field\" value=\"",
                 escapedBox.c_str(), "\"><br>\n");
  CHECK_E_VOID(ts);
  // The values are collected and sorted in full before the limit is applied, so a shortened menu
  // holds the first ones in sorted order and the number left out is known.
  const std::vector<sstring> values = MenuValues_E(ts, kind);
  CHECK_E_VOID(ts);
  const long limit = ts.config->max_filter_menu_length;
  AddToCGIPage_E(ts, "<select name=\"cgionly_", kind.c_str(), "_menu\">\n");
  CHECK_E_VOID(ts);
  long written = 0;
  for (const sstring &value : values) {
    if (written >= limit) break;
    // The option sends the item itself; its text is the item as the
    // statistics pages show it.
    const sstring escaped = EscapeForForm_E(ts, value);
    CHECK_E_VOID(ts);
    const sstring shown = EscapeForForm_E(ts, ShownItemText_E(ts, value));
    CHECK_E_VOID(ts);
    // Compared with the prefix included, so a value of the same text under another kind is not
    // selected.
    const bool selected = filter == prefix + value;
    AddToCGIPage_E(ts, selected ? "<option selected value=\"" : "<option value=\"", escaped.c_str(), "\">",
                   shown.c_str(), "</option>\n");
    CHECK_E_VOID(ts);
    written++;
  }
  AddToCGIPage_E(ts, "</select>\n");
  CHECK_E_VOID(ts);
  const long total = static_cast<long>(values.size());
  // With 500 values and a limit of 100, the menu holds 100 options, the note reports 400 omitted
  // and the hidden field carries 500. Pressing the button posts that total back, and
  // GenerateEditSessionFiltersPage_E makes it the new limit.
  if (total > limit) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", NumberText(total - limit));
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<br>");
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{SESSION_FILTERS_ITEMS_OMITTED}");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "<br><input type=\"submit\" name=\"cgionly_show_all_" + kind +
                                    "_items\" value=\"{SESSION_FILTERS_SHOW_ALL_ITEMS}\">\n");
    CHECK_E_VOID(ts);
    WriteHiddenField_E(ts, ("cgionly_num_" + kind + "_menu_items").c_str(), NumberText(total));
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</blockquote>\n");
}

}  // namespace

// Only the letters A to Z are lowered, so the order does not depend on a locale. Bytes are
// compared unsigned because a plain char may be signed, which would put bytes above 127 before the
// letters. "apple" comes before "Zoo", and "ab" before "ABC"; "ABC" and "abc" compare as equal.
bool SessionMenuValueBefore(const sstring &a, const sstring &b) {
  const unsigned long length = std::min(a.length(), b.length());
  for (unsigned long i = 0; i < length; i++) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y;
  }
  return a.length() < b.length();
}

// Values that differ only in the case of A to Z count as equal, and std::sort promises no
// particular order among them.
void SortSessionMenuValues(std::vector<sstring> &values) {
  std::sort(values.begin(), values.end(), SessionMenuValueBefore);
}

// Authorises and prepares first, then handles a posted choice, then builds the page. A stored
// choice returns normally so that the caller can go on, whereas a sent page ends the request by
// raising the exit.
void GenerateEditSessionFiltersPage_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  AuthoriseEditor_E(ts);
  CHECK_E_VOID(ts);
  PrepareEditor_E(ts, false);
  CHECK_E_VOID(ts);
  // SessionsCurrent_E dereferences the page filter, so a null one has to stop the request here.
  if (!c.pageFilter) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  bool sessionsMadeCurrent = false;
  sstring invalidKind, invalidValue;
  if (!GetCGIVar(ts, "cgionly_applyfilter").empty()) {
    const sstring type = GetCGIVar(ts, "cgionly_Type");
    bool valid = false;
    sstring filter = c.session_information_filters;
    if (type == "nofilters") {
      filter = "nofilters";
      valid = true;
    } else if (IsKind(type)) {
      const sstring typed = GetCGIVar(ts, "cgionly_" + type + "_field");
      // Typed text takes precedence over the menu: the menu's value is used only when the box is
      // empty. A type that is neither "nofilters" nor a known kind leaves valid false, and the
      // page is shown again.
      if (!typed.empty()) {
        // Session identifiers can be checked only against computed sessions, so these are made
        // current early for this kind alone. The flag keeps the work from being repeated before
        // the page is built.
        if (type == "sessionid") {
          const bool usable = SessionsCurrent_E(ts);
          CHECK_E_VOID(ts);
          if (!usable) return;
          sessionsMadeCurrent = true;
        }
        valid = ValidValue_E(ts, type, typed);
        CHECK_E_VOID(ts);
        // A value that names nothing is refused and not stored.
        if (valid) {
          // Typing "/index.html" under "contains" gives "contains:/index.html", the form Kind_E
          // later splits at its prefix.
          filter = type + ":" + typed;
        } else {
          invalidKind = type;
          invalidValue = typed;
        }
      } else {
        filter = type + ":" + GetCGIVar(ts, "cgionly_" + type + "_menu");
        valid = true;
      }
    }
    if (valid) {
      StoreSessionFilter_E(ts, filter);
      return;
    }
  }
  for (const char *kind : {"visitorid", "contains", "sessionid"}) {
    if (GetCGIVar(ts, sstring("cgionly_show_all_") + kind + "_items").empty()) continue;
    // A missing or unreadable number gives 0 from strtol and leaves the limit alone. The limit is
    // shared, so showing all items of one kind also lengthens the other two menus.
    const long count =
        std::strtol(GetCGIVar(ts, sstring("cgionly_num_") + kind + "_menu_items").c_str(), nullptr, 10);
    if (count > 0) c.max_filter_menu_length = count;
  }
  // Needed before the page is started, because each Kind_E call fills its menu from these
  // sessions.
  if (!sessionsMadeCurrent) {
    const bool usable = SessionsCurrent_E(ts);
    CHECK_E_VOID(ts);
    if (!usable) return;
  }

  StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts,
                          "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n"
                          "<title>{EDIT_SESSION_FILTER_TITLE}</title>\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts,
                 "<style type=\"text/css\">\na { text-decoration: none }\n</style>\n"
                 "</head>\n<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  if (c.configuration_mode != "view_statistics") {
    const sstring title = ExpandedText_E(ts, "{EDIT_SESSION_FILTER_TITLE}");
    CHECK_E_VOID(ts);
    GenerateTitleBar_E(ts, InertText(title));
    CHECK_E_VOID(ts);
  }
  const sstring action = EscapeForForm_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<form name=\"editSessionFiltersForm\" action=\"", action.c_str(),
                 "\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  WriteHiddenField_E(ts, "rfcf", TempConfigReference(g.currentConfigPathname));
  CHECK_E_VOID(ts);
  // These values are posted back unchanged so that the next submission is again recognised as one
  // for this editor and keeps its view numbers.
  for (const char *name :
       {"cgionly_editSessionFilters", "cgionly_editSessionFilters_viewNum",
        "cgionly_editSessionFilters_subviewNum", "cgionly_editSessionFilters_dbfieldnum"}) {
    WriteHiddenField_E(ts, name, GetCGIVar(ts, name));
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts,
                 "<table align=\"center\" cellpadding=\"5\"><tr>\n"
                 "<td bgcolor=\"#e0e0e0\" width=\"30%\" valign=\"top\" align=\"center\">\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeInstructions);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{EDIT_SESSION_FILTER_INSTRUCTIONS}");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeInstructions);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(
      ts,
      "<br><input type=\"submit\" name=\"cgionly_applyfilter\" value=\"{APPLY_FILTER_BUTTON}\">\n"
      "</td>\n<td valign=\"top\">\n");
  CHECK_E_VOID(ts);
  const sstring filter = c.session_information_filters;
  // Left unchecked after a refusal, since the refused kind's button is checked instead and only
  // one of a radio group can be.
  AddToCGIPage_E(ts, "<input type=\"radio\" name=\"cgionly_Type\" value=\"nofilters\"",
                 filter == "nofilters" && invalidKind.empty() ? " checked>" : ">");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{NO_FILTERS}\n");
  CHECK_E_VOID(ts);
  for (const char *kind : kKinds) {
    Kind_E(ts, kind, filter, invalidKind, invalidValue);
    CHECK_E_VOID(ts);
  }
  WriteEditorConfiguration_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr></table>\n</form>\n</body>\n</html>\n");
  CHECK_E_VOID(ts);
  CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}
