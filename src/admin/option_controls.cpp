/*
 * Draws the form controls of configuration options as HTML table rows, written piece by piece into
 * the page being built. AddAnnotation_E picks the drawing function from the parameter's runtime
 * class, after OpenAnnotationSection_E has brought the page to a table that takes plain rows. The
 * drawing functions open no table themselves, so a direct caller must have one open. The kind of
 * table is remembered between calls in ts.globals->annotationSection. The text controls get their
 * contents through Shown, which prefers the submitted text while a TypedValuesShown object names
 * the field.
 */
#include "admin/option_controls.h"

#include <cstdio>
#include <string>

#include "admin/page_services.h"
#include "admin/startup.h"
#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "reports/view.h"
#include "server/cgi_post_query.h"
#include "tables/help_links.h"

namespace {

// The controls that hold values are drawn only on pages that edit a
// profile.
bool InFormContext(ThreadStruct &ts) {
  return !ts.config->interview.empty();
}

bool IsSecret(const sstring &shortcut) {
  // The hook is optional: while none is installed, no option counts as secret.
  return configHooks.IsSecretOption && configHooks.IsSecretOption(shortcut.c_str());
}

// The option's label with its help link.
void AddLabel_E(ThreadStruct &ts, const sstring &shortcut) {
  const sstring label = GetCommandLabel_E(ts, shortcut.c_str());
  CHECK_E_VOID(ts);
  AddHelpOnLinkLabel_E(ts, shortcut.c_str(), label.c_str());
  CHECK_E_VOID(ts);
}

void Write_E(ThreadStruct &ts, const sstring &text) {
  AddAdminPageText_E(ts, text);
}

// The fields whose typed text is shown (TypedValuesShown); null when none.
const std::set<sstring> *typedFields = nullptr;

// The text to show in the control of field: what was typed there when the
// field was refused, else the stored value's text.
sstring Shown(ThreadStruct &ts, const sstring &field, const sstring &partField, const sstring &stored) {
  // Membership is tested by the base name, but the text is read under the part's own name. With
  // "S-2" in the set, the part S-2_1_of_3 shows what was submitted as S-2_1_of_3.
  if (!typedFields || !typedFields->count(field)) return stored;
  return GetCGIVar(ts, partField.c_str());
}
sstring Shown(ThreadStruct &ts, const sstring &field, const sstring &stored) {
  return Shown(ts, field, field, stored);
}

}  // namespace

// Keeps the address of the caller's set, not a copy, so the set must outlive this object. There is
// one pointer for all, so objects must not overlap: a second one replaces the first one's set.
TypedValuesShown::TypedValuesShown(const std::set<sstring> &fields) {
  typedFields = &fields;
}

// Clears the pointer and does not bring back an earlier one; from here on the controls show stored
// values again.
TypedValuesShown::~TypedValuesShown() {
  typedFields = nullptr;
}

// The casts are tried from the top and the first match wins. A class derived from another one
// tested here must therefore be tested before it, or it would be drawn with its base's control.
void AddAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, ConfigCommand *command,
                     ConfigVar &parameter) {
  const sstring shortcut = command->GetShortcut();
  if (auto *flag = dynamic_cast<ConfigBool *>(&parameter)) {
    OpenAnnotationSection_E(ts, 0);
    CHECK_E_VOID(ts);
    AddCheckboxAnnotation_E(ts, page, true, shortcut, flag->GetValue());
  } else if (auto *path = dynamic_cast<ConfigPathname *>(&parameter)) {
    OpenAnnotationSection_E(ts, 0);
    CHECK_E_VOID(ts);
    // The length is far above the limit of 60 in AddStringAnnotation_E, so the field gets a width
    // but no maximum length.
    AddStringAnnotation_E(ts, page, shortcut, path->GetValue(), 2147483647, true, false);
  } else if (auto *text = dynamic_cast<ConfigString *>(&parameter)) {
    OpenAnnotationSection_E(ts, 0);
    CHECK_E_VOID(ts);
    AddStringAnnotation_E(ts, page, shortcut, text->GetValue(), 2147483647, false, false);
  } else if (auto *number = dynamic_cast<ConfigLong *>(&parameter)) {
    OpenAnnotationSection_E(ts, 0);
    CHECK_E_VOID(ts);
    AddLongAnnotation_E(ts, page, shortcut, number->GetValue());
  } else if (auto *size = dynamic_cast<ConfigBytes *>(&parameter)) {
    OpenAnnotationSection_E(ts, 0);
    CHECK_E_VOID(ts);
    AddBytesAnnotation_E(ts, page, shortcut, size->GetValue());
  } else if (auto *mode = dynamic_cast<ConfigPermissions *>(&parameter)) {
    OpenAnnotationSection_E(ts, 0);
    CHECK_E_VOID(ts);
    AddPermissionsAnnotation_E(ts, page, shortcut, static_cast<long>(mode->GetValue()));
  } else {
    Write_E(ts, sstring("Generation of annotation for ") + command->GetName() + " UNIMPLEMENTED<br>\n");
  }
  CHECK_E_VOID(ts);
}

void AddCheckboxAnnotation_E(ThreadStruct &ts, const PageDescriptor &, bool, const sstring &shortcut,
                             bool value) {
  // Browsers leave an unticked box out of a submission, so the hidden field is what carries the
  // false value. A ticked box sends both in document order, "f" and then "t", so the hidden field
  // must stay first for "t" to come last.
  Write_E(ts, "<tr><td></td><td colspan=3>\n<input name=\"" + shortcut + "\" type=\"hidden\" value=\"f\">\n" +
                  "<input name=\"" + shortcut + "\" type=\"checkbox\" " + (value ? "checked " : "") +
                  " value=\"t\"> ");
  CHECK_E_VOID(ts);
  AddLabel_E(ts, shortcut);
  CHECK_E_VOID(ts);
  Write_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);
}

void AddStringAnnotation_E(ThreadStruct &ts, const PageDescriptor &, const sstring &shortcut,
                           const sstring &stored, long maxLength, bool isPathname, bool) {
  if (!InFormContext(ts)) return;
  const sstring value = Shown(ts, shortcut, stored);
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  Write_E(ts, "<tr><td align=\"right\">");
  CHECK_E_VOID(ts);
  AddLabel_E(ts, shortcut);
  CHECK_E_VOID(ts);
  Write_E(ts, ":\n </td><td colspan=\"3\">\n");
  CHECK_E_VOID(ts);
  // These two options take the name of a view, so they become a list when the profile has views.
  // Without views they fall through to the ordinary text field below.
  if ((shortcut == "vtsbe" || shortcut == "asv") && c.views && !c.views->empty()) {
    Write_E(ts, "<select name=\"" + shortcut + "\">");
    CHECK_E_VOID(ts);
    // A value that is no view's name (a number, "calendar") stays chosen as
    // it is, so that a save without a change keeps it.
    bool named = false;
    // Only visible views count. A value that names a hidden view is therefore kept as the extra
    // selected entry too, since the loop below leaves that view out.
    for (View *view : *c.views) named = named || (view->IsVisible() && view->name == value);
    if (!named) {
      const sstring shown = AdminHTML_E(ts, value);
      CHECK_E_VOID(ts);
      Write_E(ts, "<option selected>" + shown + "\n");
      CHECK_E_VOID(ts);
    }
    for (View *view : *c.views) {
      if (!view->IsVisible()) continue;
      const sstring name = AdminHTML_E(ts, view->name);
      CHECK_E_VOID(ts);
      // The names are compared unescaped and escaped only for output; otherwise a view whose name
      // holds an ampersand would never match the stored value.
      Write_E(ts, sstring("<option") + (view->name == value ? " selected" : "") + ">" + name + "\n");
      CHECK_E_VOID(ts);
    }
    Write_E(ts, "</select>\n</td></tr>\n");
    CHECK_E_VOID(ts);
    return;
  }
  sstring field = "<input name=" + shortcut;
  // A maxLength of 10 gives " size=10 maxlength=10"; 60 or more gives " size=60" and no limit on
  // the typing.
  if (maxLength < 60) {
    char size[64];
    std::snprintf(size, sizeof size, " size=%ld maxlength=%ld", maxLength, maxLength);
    field += size;
  } else {
    field += " size=60";
  }
  // A secret is never sent to the browser: its field is drawn empty, and an
  // empty field leaves the stored secret as it is.
  const bool secret = IsSecret(shortcut);
  field += secret || shortcut == "cvsp" ? " type=password" : " type=text";
  field += " value=";
  // This drops the text typed in a refused form as well, so a secret has to be typed again.
  sstring shown = secret ? sstring() : value;
  if (isPathname) {
    // The file selected in the request replaces both stored and typed text, but only in the field
    // that browseTarget names. Other pathname fields on the page keep their own text.
    if (!secret && !g.browseTarget.empty() && g.browseTarget == shortcut)
      shown = GetCGIVar(ts, "cgionly_browse_fileselected");
    // An empty path skips the standardizing, so an unset option is drawn blank whatever that
    // function makes of an empty string.
    if (!shown.empty()) shown = StandardizePathname(ts, shown);
  }
  const sstring escaped = AdminHTML_E(ts, shown);
  CHECK_E_VOID(ts);
  Write_E(ts, field + "\"" + escaped + "\">");
  CHECK_E_VOID(ts);
  if (isPathname) {
    // A browser sends the name of a submit button only when it is the one clicked. The shortcut in
    // the name thus tells which field asked for a file, and the prefix tells the statistics page
    // from the others.
    const char *prefix = g.generatingStatisticsPage ? "browsefos_" : "browsefor_";
    AddToCGIPageProcessed_E(ts, (sstring("</td><td><input type=submit value=\"{BROWSE_BUTTON}\" name=") +
                                 prefix + shortcut + ">\n")
                                    .c_str());
  } else {
    Write_E(ts, "\n");
  }
  CHECK_E_VOID(ts);
  Write_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);
}

void AddLongAnnotation_E(ThreadStruct &ts, const PageDescriptor &, const sstring &shortcut, long value) {
  if (!InFormContext(ts)) return;
  Write_E(ts, "<tr><td align=right>");
  CHECK_E_VOID(ts);
  AddLabel_E(ts, shortcut);
  CHECK_E_VOID(ts);
  char number[32];
  // 32 characters hold the longest 64-bit value: 19 digits, a sign and the terminator.
  std::snprintf(number, sizeof number, "%ld", value);
  const sstring shown = AdminHTML_E(ts, Shown(ts, shortcut, number));
  CHECK_E_VOID(ts);
  Write_E(ts, ": </td><td colspan=\"3\"><input name=\"" + shortcut + "\" type=\"text\" value=\"" + shown +
                  "\"></td></tr>\n");
  CHECK_E_VOID(ts);
}

void AddBytesAnnotation_E(ThreadStruct &ts, const PageDescriptor &, const sstring &shortcut, double bytes) {
  if (!InFormContext(ts)) return;
  Write_E(ts, "<tr><td align=right>");
  CHECK_E_VOID(ts);
  AddLabel_E(ts, shortcut);
  CHECK_E_VOID(ts);
  // The text that the option itself writes: exact in its unit.
  ConfigBytes size(bytes, 0, 0);
  const sstring exact = size.ValueAsText_E(ts, false);
  CHECK_E_VOID(ts);
  const sstring text = AdminHTML_E(ts, Shown(ts, shortcut, exact));
  CHECK_E_VOID(ts);
  Write_E(ts,
          ": </td><td colspan=3><input name=" + shortcut + " type=text value=\"" + text + "\"></td></tr>\n");
  CHECK_E_VOID(ts);
}

void AddPermissionsAnnotation_E(ThreadStruct &ts, const PageDescriptor &, const sstring &shortcut,
                                long mode) {
  if (!InFormContext(ts)) return;
  Write_E(ts, "<tr><td align=right>");
  CHECK_E_VOID(ts);
  AddLabel_E(ts, shortcut);
  CHECK_E_VOID(ts);
  char octal[32];
  // Pads with zeros to three digits: 420 gives "644" and 7 gives "007". A mode with a fourth
  // digit, such as 1005 for "1755", still fits the field's four characters.
  std::snprintf(octal, sizeof octal, "%03lo", static_cast<unsigned long>(mode));
  const sstring shown = AdminHTML_E(ts, Shown(ts, shortcut, octal));
  CHECK_E_VOID(ts);
  Write_E(ts, ": </td><td><input size=\"4\" maxlength=\"4\" name=\"" + shortcut +
                  "\" type=\"text\" value=\"" + shown + "\" /></td><td></td><td></td></tr>\n");
  CHECK_E_VOID(ts);
}

void AddColorTripleAnnotation_E(ThreadStruct &ts, const PageDescriptor &, const sstring &shortcut,
                                long instance, long c1, long c2, long c3) {
  if (!InFormContext(ts)) return;
  Write_E(ts, "<tr><td align=right>");
  CHECK_E_VOID(ts);
  sstring label = GetCommandLabel_E(ts, shortcut.c_str());
  CHECK_E_VOID(ts);
  char number[32];
  std::snprintf(number, sizeof number, "%ld", instance);
  if (instance != 0) {
    // The placeholder is 8 characters long in either spelling, hence the 8 below. For instance 3,
    // "Color (number) value" becomes "Color 3 value"; a label without the placeholder stays as it
    // is.
    long at = label.find("(number)");
    if (at < 0) at = label.find("(NUMBER)");
    if (at >= 0) {
      const unsigned long from = static_cast<unsigned long>(at);
      label = label.substr(0, from) + number + label.substr(from + 8);
    }
  }
  AddHelpOnLinkLabel_E(ts, shortcut.c_str(), label.c_str());
  CHECK_E_VOID(ts);
  Write_E(ts, "\n : </td>");
  CHECK_E_VOID(ts);
  const sstring name = shortcut + (instance != 0 ? sstring("-") + number : sstring());
  const long values[] = {c1, c2, c3};
  for (int k = 0; k < 3; k++) {
    const sstring part = name + "_" + std::to_string(k + 1).c_str() + "_of_3";
    // The refusal is looked up by the name of the whole triple, so one bad part brings back the
    // typed text of all three.
    const sstring shown = AdminHTML_E(ts, Shown(ts, name, part, std::to_string(values[k]).c_str()));
    CHECK_E_VOID(ts);
    Write_E(ts, "<td align=\"left\"><input name=\"" + part + "\" type=\"text\" size=\"3\" value=\"" + shown +
                    "\"></td>");
    CHECK_E_VOID(ts);
  }
  Write_E(ts, "</tr>\n");
  CHECK_E_VOID(ts);
}

// The flags work independently: openTable alone starts a bare table, headerRow alone puts a header
// row into the table already open, and both together start a table with column titles.
void BeginFourColumnAnnotationSection_E(ThreadStruct &ts, bool headerRow, bool rgb, bool openTable) {
  if (openTable) {
    Write_E(ts, "<table border=0>\n");
    CHECK_E_VOID(ts);
  }
  if (!headerRow) return;
  Write_E(ts, "<tr><td></td>");
  CHECK_E_VOID(ts);
  const char *labels[] = {rgb ? "{RED_LABEL}" : "{X_LABEL}", rgb ? "{GREEN_LABEL}" : "{Y_LABEL}",
                          rgb ? "{BLUE_LABEL}" : "{Z_LABEL}"};
  for (const char *label : labels) {
    AddToCGIPageProcessed_E(ts, (sstring("<td align=left><b>") + label + "</b></td>").c_str());
    CHECK_E_VOID(ts);
  }
  Write_E(ts, "<td></td></tr>\n");
  CHECK_E_VOID(ts);
}

void EndFourColumnAnnotationSection_E(ThreadStruct &ts) {
  Write_E(ts, "</table>\n");
}

void OpenAnnotationSection_E(ThreadStruct &ts, long kind) {
  long &current = ts.globals->annotationSection;
  if (current == kind) return;
  const bool triple = kind == 5 || kind == 6;
  // Plain rows fit into a triple table, so it stays open and keeps its kind. The sequence 5, 0, 5
  // thus gives one table with one header row.
  if ((current == 5 || current == 6) && kind == 0) return;
  // The open table can be used further, so only a header row is added: going from 5 to 6 puts
  // X/Y/Z titles below the color rows.
  if ((current == 0 && triple) || (current == 5 && kind == 6) || (current == 6 && kind == 5)) {
    BeginFourColumnAnnotationSection_E(ts, true, kind == 5, false);
    CHECK_E_VOID(ts);
    current = kind;
    return;
  }
  // Other changes need a new table or none. From 1 to 0 nothing is closed and a plain table is
  // opened; from 0 to 1 the table is closed and none is opened.
  CloseAnnotationSection_E(ts);
  CHECK_E_VOID(ts);
  if (kind == 0) {
    BeginFourColumnAnnotationSection_E(ts, false, false, true);
  } else if (triple) {
    BeginFourColumnAnnotationSection_E(ts, true, kind == 5, true);
  }
  CHECK_E_VOID(ts);
  // Set last, because CloseAnnotationSection_E reads the old kind from this same field to decide
  // whether there is a table to close.
  current = kind;
}

// Since the kind is not changed here, a second call would write another closing tag. A caller has
// to set the new kind itself, as OpenAnnotationSection_E does.
void CloseAnnotationSection_E(ThreadStruct &ts) {
  const long current = ts.globals->annotationSection;
  if (current == 0 || current == 5 || current == 6 || current == 7) {
    EndFourColumnAnnotationSection_E(ts);
    CHECK_E_VOID(ts);
  }
}
