/*
 * Turns the view asked for by the form or the profile into an index into the profile's views, and
 * writes the two ways of moving between them, a sidebar of buttons and a drop-down menu.
 * ComputeCurrentViewNum_E leaves the index in currentViewNumber, which sidebar rows and menu
 * options compare with their own index to mark the current view, so it has to run before either is
 * written. Both expand and escape their texts with ExpandedForHTML_E and take page links from the
 * report hooks. Errors travel in ts, and the check after a failing call leaves the function at
 * once, with the markup so far already written.
 */
#include "reports/view_menu.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/read_command_line_config.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/xref_group.h"
#include "language/docs.h"
#include "options/post_config.h"
#include "reports/page_descriptor.h"
#include "reports/page_fonts.h"
#include "reports/report_hooks.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"

namespace {

// What follows this prefix in the submitted value is the view to switch to, as a number or a name.
constexpr char kSwitchToViewPrefix[] = "limit_to_checked_and_switch_to_view_";

// A view name or dictionary text as HTML: expanded, then escaped, so that a
// name holding markup shows as text.
sstring ExpandedForHTML_E(ThreadStruct &ts, const sstring &text) {
  const char *expanded = ProcessDocPage_E(ts, text);
  CHECK_E(ts, sstring());
  // A null expansion counts as empty text.
  sstring escaped = EscapeForForm_E(ts, expanded ? expanded : "");
  CHECK_E(ts, sstring());
  return escaped;
}

// Whether the mode shows hidden views as well (the table export and the
// e-mailed view name their view even when it is not shown on live pages).
bool NamesHiddenViews(const ConfigStruct &c) {
  return c.configuration_mode == "export_view_table" || c.configuration_mode == "send_view_by_email";
}

// The position of the first view of one overview subview, 0 when none.
long OverviewViewNumber(const std::vector<View *> &views) {
  // Only a view whose single subview is the overview counts; one that shows it beside other
  // subviews is passed over. A result of 0 can mean either a match at 0 or no match, and the
  // caller treats both alike.
  for (size_t i = 0; i < views.size(); i++)
    if (views[i]->subviews.size() == 1 && views[i]->subviews[0]->type == "overview")
      return static_cast<long>(i);
  return 0;
}

// A view of one table whose field no cross-reference group holds together
// with the page's filters.
bool ViewUnavailable_E(ThreadStruct &ts, const View &view, const PageDescriptor &page) {
  // A view with several subviews, or with none, is never reported as unavailable.
  if (view.subviews.size() != 1) return false;
  const long field = view.subviews[0]->DBFieldRequired();
  // A required field of -1 means that the subview depends on no database field, so no group is
  // looked for.
  if (field == -1) return false;
  const bool found = FindXrefGroupForPage(ts, page, field) != nullptr;
  CHECK_E(ts, false);
  return !found;
}

// One button row of the sidebar.
struct SidebarRow {
  long number;  // -1 for the start-again row
  sstring text;
  // The whole href value, with its own quotes where it needs them, since AddSidebarRow_E adds
  // none. When empty, the text is written without an anchor.
  sstring link;
  bool visible;
  bool unavailable;
};

// Writes the button as a nested table of three rows: a thin line in the "above" colour, the text
// cell, and a thin line in the "below" colour. The current view swaps the light and dark edges
// (0.3 over 0.8 instead of 0.8 over 0.3), which makes its button look pressed in.
void AddSidebarRow_E(ThreadStruct &ts, const SidebarRow &row, const CCColor &base) {
  const bool current = row.number != -1 && row.number == ts.globals->currentViewNumber;
  // The start-again row, numbered -1, is neither current nor dimmed and so keeps the normal
  // background, whatever its visible flag says.
  const bool dimmed = row.number != -1 && (!row.visible || row.unavailable);
  double background = 0.5, above = 0.8, below = 0.3;
  if (current) {
    background = 0.4;
    above = 0.3;
    below = 0.8;
  } else if (dimmed) {
    background = 0.7;
    above = 0.9;
    below = 0.6;
  }
  const sstring backgroundColor = ColorToHTMLColor(base, background);
  const sstring aboveColor = ColorToHTMLColor(base, above);
  const sstring belowColor = ColorToHTMLColor(base, below);

  AddToCGIPage_E(
      ts, "<tr><td>\n",
      "<table border=\"0\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" align=\"center\">\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<tr><td bgcolor=\"", aboveColor.c_str(),
                 "\" height=\"1\"><spacer type=\"block\" height=\"1\" width=\"1\"></td></tr>\n", "<tr>\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<td align=\"left\" bgcolor=\"", backgroundColor.c_str(), "\">\n",
                 "<table border=\"0\" cellpadding=\"2\" cellspacing=\"0\"><tr>\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<td width=\"100%\" bgcolor=\"", backgroundColor.c_str(), "\" align=\"left\">\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeMenuContents);
  CHECK_E_VOID(ts);

  sstring text = ExpandedForHTML_E(ts, row.text);
  CHECK_E_VOID(ts);
  // Keeps a label on one line. This has to follow the escaping, which would otherwise turn the
  // ampersand of each "&nbsp;" into visible text.
  text.ReplaceAll_E(ts, " ", "&nbsp;");
  CHECK_E_VOID(ts);
  // The current view is plain text without a link, since its page is the one being shown.
  if (current) {
    AddToCGIPage_E(ts, "&nbsp;", text.c_str());
    CHECK_E_VOID(ts);
  } else {
    if (!row.link.empty()) {
      AddToCGIPage_E(ts, "<a href=", row.link.c_str(), ">");
      CHECK_E_VOID(ts);
    }
    const char *open = "";
    const char *close = "";
    // The first match decides the colour: a view both hidden and unavailable is grey, not red, and
    // the start-again row is grey instead of bold black when the first view is hidden.
    if (!row.visible) {
      open = "<font color=\"#808080\">";
      close = "</font>";
    } else if (row.unavailable) {
      open = "<font color=\"#ff6060\">";
      close = "</font>";
    } else if (row.number == -1) {
      open = "<font color=\"#000000\"><b>";
      close = "</b></font>";
    }
    AddToCGIPage_E(ts, "&nbsp;", open, text.c_str(), close);
    CHECK_E_VOID(ts);
    if (!row.link.empty()) {
      AddToCGIPage_E(ts, "</a>\n");
      CHECK_E_VOID(ts);
    }
  }

  AddFontEndToCGIPage_E(ts, TextTypeMenuContents);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr></table>\n", "</td>\n", "</tr>\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<tr><td bgcolor=\"", belowColor.c_str(),
                 "\" height=\"1\"><spacer type=\"block\" height=\"1\" width=\"1\"></td></tr>\n", "</table>\n",
                 "</td></tr>\n");
  CHECK_E_VOID(ts);
}

// The start-again link: the static index page, or the program's own entry
// page of the profile; none on a command-line page, kept as one file.
sstring StartOverLink_E(ThreadStruct &ts) {
  const ConfigStruct &c = *ts.config;
  // Static pages lie one directory below the index page.
  if (c.configuration_mode == "generate_html_files") return "../index.html";
  // The empty link makes AddSidebarRow_E write the entry as text alone.
  if (!ts.globals->interactive && c.configuration_mode == "view_statistics") return "";
  sstring profile = EscapeSpaces_E(ts, c.config_name, false);
  CHECK_E(ts, sstring());
  // The profile name stands between encoded double quotes: a profile "sample" gives the executable
  // path followed by "?view+%22sample%22". The result is then HTML-escaped and put in the quotes
  // that the href needs.
  sstring inner = ts.globals->executablePath + "?view+%22" + profile + "%22";
  sstring escaped = EscapeForForm_E(ts, inner);
  CHECK_E(ts, sstring());
  return "\"" + escaped + "\"";
}

// The views that can be named, each by its number and its name in double
// quotes ("1 \"Overview\""), joined by ", ": the numbers stay those of the
// views when a hidden one is left out.
sstring NameableViews(const std::vector<View *> &views, bool namesHidden) {
  sstring names;
  for (size_t i = 0; i < views.size(); i++) {
    // The same test as in the name lookup of ComputeCurrentViewNum_E, so the message lists just
    // the views that the lookup would consider.
    if (!views[i]->IsVisible() && !namesHidden) continue;
    if (!names.empty()) names += ", ";
    names += sstring(std::to_string(i).c_str()) + " \"" + views[i]->name + "\"";
  }
  return names.empty() ? sstring("(none)") : names;
}

// A view number is written in digits alone; "3x", "+3", "-1" or "1e3" is
// no number (and then no view's name either).
bool AllDigits(const sstring &text) {
  if (text.empty()) return false;
  for (unsigned long i = 0; i < text.length(); i++)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

// Digits are taken as an index. Other text is tried as a view name first, then as one of the
// built-in words, so a view named "Calendar" at index 3 gives 3 and not 0. The global is written
// only at the end, after the range check.
void ComputeCurrentViewNum_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  std::vector<View *> &views = Views(ts);
  for (View *view : views)
    for (std::unique_ptr<Subview> &subview : view->subviews) {
      subview->SetDefaults(false, false);
      CHECK_E_VOID(ts);
    }

  const sstring checks = GetCGIVar(ts, "cgionly_doChecksOptionNum");
  // The prefix must stand at the very start. Its sizeof counts the closing NUL, hence the minus 1:
  // "limit_to_checked_and_switch_to_view_3" leaves "3". The result replaces the setting in the
  // configuration itself, so code that reads it later sees the switched view too.
  if (!checks.empty() && checks != "limit_to_checked" &&
      std::string(checks.c_str()).rfind(kSwitchToViewPrefix, 0) == 0)
    c.active_statistics_view = checks.c_str() + (sizeof kSwitchToViewPrefix - 1);

  const sstring text = c.active_statistics_view;
  const bool namesHidden = NamesHiddenViews(c);
  // A number too long for a long is beyond every view all the same.
  long n = AllDigits(text) ? (text.length() > 18 ? LONG_MAX : std::strtol(text.c_str(), nullptr, 10)) : 0;
  // Text of digits alone never reaches the name lookup: "2024" is index 2024 even if a view bears
  // that name. The text "NsNu" skips the lookup as well and leaves n at 0.
  if (!AllDigits(text) && text != "NsNu") {
    long match = -1;
    for (size_t i = 0; i < views.size(); i++) {
      // Hidden views are passed over here, so a visible view further on with the same name can
      // still match; among the remaining ones the first match wins.
      if (!views[i]->IsVisible() && !namesHidden) continue;
      if (strcasecmp(views[i]->name.c_str(), text.c_str()) == 0) {
        match = static_cast<long>(i);
        break;
      }
    }
    if (match >= 0) {
      n = match;
    } else if (strcasecmp(text.c_str(), "calendar") == 0 || strcasecmp(text.c_str(), "initial") == 0) {
      n = 0;
    } else {
      // Reached only when no name or fixed word matched. The overview may also be asked for by its
      // label from the dictionary.
      const char *overviewLabel = ProcessDocPage_E(ts, "{OVERVIEW_LABEL}");
      CHECK_E_VOID(ts);
      if (text == "Overview" || text == "overview" || (overviewLabel && text == overviewLabel)) {
        n = OverviewViewNumber(views);
      } else {
        SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(text));
        CHECK_E_VOID(ts);
        SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(NameableViews(views, namesHidden)));
        CHECK_E_VOID(ts);
        RAISE_ERROR(ts, "{ERROR_UNKNOWN_VIEW}");
        return;
      }
    }
  }
  // n is never negative here, so the upper bound is the only one to test. With three views, 3
  // fails and the message gets 3 as the count and 2 as the last number. A profile without views
  // always ends here, even with n at 0.
  if (n >= static_cast<long>(views.size())) {
    // Views are numbered from 0: the last is one less than their number.
    // The number as given, even one too large for a number.
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(text));
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "PARAM2", sstring(std::to_string(views.size()).c_str()));
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "PARAM3", sstring(std::to_string(views.size() - 1).c_str()));
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "PARAM4", InertText(c.config_name));
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, views.empty()       ? "{ERROR_PROFILE_HAS_NO_VIEWS}"
                    : views.size() == 1 ? "{ERROR_INVALID_VIEW_NUMBER_ONE}"
                                        : "{ERROR_INVALID_VIEW_NUMBER}");
    return;
  }
  ts.globals->currentViewNumber = n;
}

void GenerateViewSidebar_E(ThreadStruct &ts, const PageDescriptor &page) {
  const ConfigStruct &c = *ts.config;
  AddToCGIPage_E(ts,
                 "<table border=\"0\" align=\"center\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">");
  CHECK_E_VOID(ts);
  PostConfigSetupGraph_E(ts);
  CHECK_E_VOID(ts);
  std::vector<View *> &views = Views(ts);
  // Closes the table already opened, and keeps views[0] below from being read in an empty list.
  if (views.empty()) {
    AddToCGIPage_E(ts, "</table>\n");
    return;
  }
  REQUIRE_SEAM(ts, reportHooks.ComputeShadedColor, kShadedColoursCapability, );
  const CCColor base = reportHooks.ComputeShadedColor(ts, kTopNormal, c.view_sidebar_background_color);
  CHECK_E_VOID(ts);

  // The text is a dictionary key that AddSidebarRow_E expands. The number -1 matches no view, and
  // the visible flag is borrowed from the first view.
  SidebarRow startOver{-1, "{START_OVER}", StartOverLink_E(ts), views[0]->IsVisible(), false};
  CHECK_E_VOID(ts);
  AddSidebarRow_E(ts, startOver, base);
  CHECK_E_VOID(ts);

  for (size_t i = 0; i < views.size(); i++) {
    const View &view = *views[i];
    const bool visible = view.IsVisible();
    // Hidden views get a row only when there is a URL to send the reader to. Rows carry the index
    // i and not a running count, so a skipped view does not shift the numbers after it.
    if (!visible && c.hidden_views_url.empty()) continue;
    SidebarRow row{static_cast<long>(i), view.name, "", visible, false};
    if (visible) {
      sstring label;
      REQUIRE_SEAM(ts, reportHooks.MakeLabelAndLink_E, kPageLinksCapability, );
      // Only the link is used; the row shows the view's own name instead of the returned label.
      reportHooks.MakeLabelAndLink_E(ts, page, page, row.number, "", nullptr, "", true, label, row.link);
      CHECK_E_VOID(ts);
    } else {
      sstring url = EscapeForForm_E(ts, c.hidden_views_url);
      CHECK_E_VOID(ts);
      row.link = "\"" + url + "\"";
    }
    row.unavailable = ViewUnavailable_E(ts, view, page);
    CHECK_E_VOID(ts);
    AddSidebarRow_E(ts, row, base);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
}

void GenerateViewMenuOption_E(ThreadStruct &ts, const PageDescriptor &page, const sstring &name, long view) {
  sstring label, link;
  REQUIRE_SEAM(ts, reportHooks.MakeLabelAndLink_E, kPageLinksCapability, );
  reportHooks.MakeLabelAndLink_E(ts, page, page, view, "", nullptr, "", false, label, link);
  CHECK_E_VOID(ts);
  // An option without a link would have nothing for the menu to load.
  if (link.empty()) return;
  const sstring text = ExpandedForHTML_E(ts, name);
  CHECK_E_VOID(ts);
  // The link goes out as it came from the hook, with no quotes added around it. It is the address
  // that the menu loads, not a view number.
  AddToCGIPage_E(ts, "<option ", view == ts.globals->currentViewNumber ? "selected " : "",
                 " value=", link.c_str());
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "> ", text.c_str(), "\n");
  CHECK_E_VOID(ts);
}

void GenerateViewMenu_E(ThreadStruct &ts, const PageDescriptor &page) {
  const ConfigStruct &c = *ts.config;
  if (c.configuration_mode == "send_view_by_email") return;
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  // Asked of the current subview, so the menu can be present for one subview and absent for
  // another.
  if (!subview->IsViewElementVisible("ViewMenu")) return;

  const sstring configPath = EscapeForForm_E(ts, TempConfigReference(ts.globals->currentConfigPathname));
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<center>\n", "<input type=\"hidden\" name=rfcf value=\"", configPath.c_str(), "\">\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeMenuLabel);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{VIEW_MENU_TITLE}: ");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeMenuLabel);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeMenuContents);
  CHECK_E_VOID(ts);
  // Choosing an entry loads its value as the new page address, so changing the view submits no
  // form.
  AddToCGIPage_E(ts, "<select name=\"cgionly_viewmenu\"",
                 " class=\"FormLt1\" onChange=\"location=this.options[this.selectedIndex].value;\">\n");
  CHECK_E_VOID(ts);
  std::vector<View *> &views = Views(ts);
  for (size_t i = 0; i < views.size(); i++) {
    if (!views[i]->IsVisible() && c.hidden_views_url.empty()) continue;
    // Passes the index i, so that the comparison with currentViewNumber holds when views are
    // skipped: with view 1 of three left out, the options are 0 and 2.
    GenerateViewMenuOption_E(ts, page, views[i]->name, static_cast<long>(i));
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</select>\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeMenuContents);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<p>\n", "</center>\n");
  CHECK_E_VOID(ts);
}
