// The tree-editor rows of one log source and the storing of its submitted
// values.
//
// Every text of the entry (path, host, user, command) is HTML-escaped where
// it is written, and reaches the dictionary only as an inert variable
// value.  The stored password is never written into the page.

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/page_text.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "logsource/log_source_info.h"
#include "net/net_trace.h"

namespace {

// Text holding dictionary references, expanded as it is written.
void WriteProcessed_E(ThreadStruct &ts, const sstring &text) {
  AddToCGIPageProcessed_E(ts, text);
}

sstring FieldName(const sstring &typeKey, const char *attribute, long index) {
  return "treevar_" + typeKey + "_" + attribute + "_" + std::to_string(index).c_str();
}

void LabelCell_E(ThreadStruct &ts, const char *key) {
  WriteProcessed_E(ts, sstring("<tr><td width=\"175\" align=\"right\">{") + key + "}:</td>");
}

void ExampleCell_E(ThreadStruct &ts, const char *key) {
  WriteProcessed_E(ts, sstring("<td>\n<font face=\"geneva,arial\" size=\"-3\">{") + key + "}</font><br>\n");
}

void TextField_E(ThreadStruct &ts, const char *inputType, const sstring &name, const sstring &value) {
  sstring shown = PageHTML_E(ts, value);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, sstring("<input type=\"") + inputType + "\" size=\"60\" name=\"" + name + "\" value=\"" +
                  shown + "\">\n");
}

void CheckBoxRow_E(ThreadStruct &ts, const sstring &name, bool checked, const char *labelKey) {
  WritePageText_E(ts, "<tr><td></td><td>\n<input type=\"hidden\" value=\"false\" name=\"" + name +
                  "\">\n<input type=\"checkbox\" value=\"true\" name=\"" + name + "\" " +
                  (checked ? "checked" : "") + ">\n");
  CHECK_E_VOID(ts);
  WriteProcessed_E(ts, sstring("{") + labelKey + "}</td></tr>\n");
}

// The dictionary text of a type's menu entry.
sstring TypeText_E(ThreadStruct &ts, const char *name) {
  sstring reference = sstring("{LOG_SOURCE_TYPE_") + name + "}";
  const char *text = ProcessDocPage_E(ts, reference.c_str(), true);
  CHECK_E(ts, sstring());
  return text ? sstring(text) : sstring();
}

void SetInertVariable_E(ThreadStruct &ts, const char *name, const sstring &value) {
  sstring shown = PageHTML_E(ts, value);
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, name, InertText(shown));
}

long LogSourceCount(ThreadStruct &ts) {
  return ts.config->logSources ? static_cast<long>(ts.config->logSources->size()) : 0;
}

}  // namespace

void LogSourceInfo::AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) {
  const bool known =
      NameTableIndex(log_source_type, kLogSourceTypeFirst, kLogSourceTypeLast, type.c_str()) >= 0;
  if (!expanded && LogSourceCount(ts) >= 2) {
    // The one-line description; a type the editor does not offer (stdin)
    // is shown by its word.
    sstring description;
    if (known) {
      SetInertVariable_E(ts, "PARAM", type == "command" ? command : pathname);
      CHECK_E_VOID(ts);
      SetInertVariable_E(ts, "PARAM2", hostname);
      CHECK_E_VOID(ts);
      SetInertVariable_E(ts, "PARAM3", username);
      CHECK_E_VOID(ts);
      sstring reference = "{LOG_SOURCE_DESCRIPTION_" + type + "}";
      const char *text = ProcessDocPage_E(ts, reference.c_str(), true);
      CHECK_E_VOID(ts);
      description = text ? text : "";
    } else {
      description = PageHTML_E(ts, type);
      CHECK_E_VOID(ts);
    }
    WritePageText_E(ts, "</td><td><b>" + description + "</b>\n</td></tr>\n");
    CHECK_E_VOID(ts);
    return;
  }

  const sstring n = std::to_string(index).c_str();
  WritePageText_E(ts, "</td><td bgcolor=\"#f0f0f0\">\n<table border=\"0\">\n");
  CHECK_E_VOID(ts);

  // The type menu; choosing another type submits the form the menu is in
  // (the options page's or a wizard page's), so the page comes back with
  // the rows of that type.
  LabelCell_E(ts, "LOG_SOURCE_TYPE_LABEL");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "\n<td><select  name=\"" + FieldName(typeKey, "type", index) +
                          "\" onChange=\"this.form.submit();\">\n");
  CHECK_E_VOID(ts);
  for (long t = kLogSourceTypeFirst; t <= kLogSourceTypeLast; t++) {
    const char *name = log_source_type[t];
    WriteProcessed_E(
        ts, sstring("  <option") + (type == name ? " selected" : "") + "> {LOG_SOURCE_TYPE_" + name + "}\n");
    CHECK_E_VOID(ts);
  }
  WritePageText_E(ts, "</select>\n</td>\n</tr>\n");
  CHECK_E_VOID(ts);

  if (type == "local") {
    if (ts.globals->browseTarget == "lsu" + n) {
      // The file browser has just chosen a file for this entry.  The form's
      // value was decoded once already when the request was read: a "%41"
      // in a file name is part of the name.
      REQUIRE_HOOK_VOID(ts, GetCGIVar, kWebPagesCapability);
      sstring chosen = hooks.GetCGIVar(ts, "cgionly_browse_fileselected");
      CHECK_E_VOID(ts);
      pathname = StandardizePathname(ts, chosen);
      CHECK_E_VOID(ts);
    }
    LabelCell_E(ts, "LOG_SOURCE_PATHNAME_LABEL");
    CHECK_E_VOID(ts);
    ExampleCell_E(ts, "LOG_SOURCE_LOCAL_EXAMPLE");
    CHECK_E_VOID(ts);
    TextField_E(ts, "text", FieldName(typeKey, "pathname", index), pathname);
    CHECK_E_VOID(ts);
    WriteProcessed_E(ts, "</td><td><input type=\"submit\" value=\"{BROWSE_BUTTON}\" name=\"browsefor_lsu" +
                             n + "\"></td></tr>\n");
    CHECK_E_VOID(ts);
    CheckBoxRow_E(ts, FieldName(typeKey, "recurse", index), recurse, "LOG_SOURCE_RECURSE_LABEL");
    CHECK_E_VOID(ts);
  } else if (type == "ftp") {
    LabelCell_E(ts, "LOG_SOURCE_FTP_HOSTNAME_LABEL");
    CHECK_E_VOID(ts);
    ExampleCell_E(ts, "LOG_SOURCE_FTP_HOST_EXAMPLE");
    CHECK_E_VOID(ts);
    TextField_E(ts, "text", FieldName(typeKey, "hostname", index), hostname);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</td></tr>\n");
    CHECK_E_VOID(ts);
    LabelCell_E(ts, "LOG_SOURCE_USERNAME_LABEL");
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "<td>");
    CHECK_E_VOID(ts);
    TextField_E(ts, "text", FieldName(typeKey, "username", index), username);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</td></tr>\n");
    CHECK_E_VOID(ts);
    LabelCell_E(ts, "LOG_SOURCE_PASSWORD_LABEL");
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "<td>");
    CHECK_E_VOID(ts);
    // Drawn empty: an empty submission keeps the stored password.
    TextField_E(ts, "password", FieldName(typeKey, "password", index), "");
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</td></tr>\n");
    CHECK_E_VOID(ts);
    LabelCell_E(ts, "LOG_SOURCE_PATHNAME_LABEL");
    CHECK_E_VOID(ts);
    ExampleCell_E(ts, "LOG_SOURCE_FTP_PATHNAME_EXAMPLE");
    CHECK_E_VOID(ts);
    TextField_E(ts, "text", FieldName(typeKey, "pathname", index), pathname);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</td></tr>\n");
    CHECK_E_VOID(ts);
  } else if (type == "http") {
    LabelCell_E(ts, "LOG_SOURCE_HTTP_HOSTNAME_LABEL");
    CHECK_E_VOID(ts);
    ExampleCell_E(ts, "LOG_SOURCE_HTTP_EXAMPLE");
    CHECK_E_VOID(ts);
    // A host submitted from this field already is the whole address.
    sstring address = hostname.startsWith("http://") ? hostname : "http://" + hostname + pathname;
    TextField_E(ts, "text", FieldName(typeKey, "hostname", index), address);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</td></tr>\n");
    CHECK_E_VOID(ts);
  } else if (type == "command") {
    LabelCell_E(ts, "LOG_SOURCE_COMMAND_LABEL");
    CHECK_E_VOID(ts);
    ExampleCell_E(ts, "LOG_SOURCE_COMMAND_EXAMPLE");
    CHECK_E_VOID(ts);
    TextField_E(ts, "text", FieldName(typeKey, "command", index), command);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</td></tr>\n");
    CHECK_E_VOID(ts);
  }
  if (type == "local" || type == "ftp") {
    CheckBoxRow_E(ts, FieldName(typeKey, "regexp", index), regexp, "LOG_SOURCE_REGEXP_LABEL");
    CHECK_E_VOID(ts);
  }
  WritePageText_E(ts, "</table> <!-- end of log field info item table -->\n");
  CHECK_E_VOID(ts);
}

void LogSourceInfo::SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute, const sstring &value,
                                           long) {
  if (attribute == "type") {
    for (long t = kLogSourceTypeFirst; t <= kLogSourceTypeLast; t++) {
      sstring text = TypeText_E(ts, log_source_type[t]);
      CHECK_E_VOID(ts);
      if (text == value) {
        type = log_source_type[t];
        return;
      }
    }
    return;
  }
  if (attribute == "recurse" || attribute == "regexp") {
    (attribute == "recurse" ? recurse : regexp) = value == "true" ? 1 : 0;
    return;
  }
  sstring *member = attribute == "pathname"   ? &pathname
                    : attribute == "hostname" ? &hostname
                    : attribute == "username" ? &username
                    : attribute == "password" ? &password
                    : attribute == "command"  ? &command
                                              : nullptr;
  if (!member) return;
  // Each entry is one line of the option's text: a line end would split
  // it into other sources.
  if (value.contains('\n') || value.contains('\r')) {
    RaisePlain(ts, "A log source's " + attribute + " cannot hold a line end", __FILE__, __LINE__);
    return;
  }
  if (member == &password && value.empty()) return;
  *member = value;
}
