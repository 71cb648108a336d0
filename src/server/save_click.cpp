#include "server/save_click.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/read_config_file.h"
#include "config/web_rules.h"
#include "control/actions.h"
#include "control/run_flags.h"
#include "control/task_log.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "server/form_hooks.h"
#include "server/multipart.h"

namespace {

// The submitted form's fields again, as hidden fields, but for the form
// token (the page writes its own) and the confirmation; without the save
// itself when back is set.
void WriteSubmittedFields_E(ThreadStruct &ts, bool back) {
  for (const auto &[field, value] : *ts.globals->cgiVariables) {
    if (field == kOverwriteConfirmationField || field == "cgionly_formtoken") continue;
    if (back && (field == "save" || field == "cgionly_replace")) continue;
    const sstring shownField = EscapeForForm_E(ts, field);
    CHECK_E_VOID(ts);
    const sstring shownValue = EscapeForForm_E(ts, value);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<input type=\"hidden\" name=\"", shownField.c_str(), "\" value=\"",
                   shownValue.c_str(), "\">\n");
    CHECK_E_VOID(ts);
  }
}

// The page that asks before a save replaces the profile (or the database)
// of that name: the submitted form again, with the confirmation of the
// name, and ways back that save nothing: to the wizard's name page, when
// the wizard asked for the save, and to the main menu.
void AskBeforeReplacing_E(ThreadStruct &ts, const sstring &name) {
  const sstring post = EscapeForForm_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  const sstring shownName = EscapeStringForHTML_E(ts, name.c_str());
  CHECK_E_VOID(ts);
  StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts,
                 "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{REPLACE_CONFIG_TITLE}");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</title>\n</head>\n<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  REQUIRE_CONFIG_HOOK_VOID(ts, GenerateTitleBar_E, "the administration pages");
  configHooks.GenerateTitleBar_E(ts, "{REPLACE_CONFIG_TITLE}");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<form name=\"replaceform\" action=\"", post.c_str(), "\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  REQUIRE_CONFIG_HOOK_VOID(ts, AddFormAuthenticationVariables_E, "the administration pages");
  configHooks.AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  WriteSubmittedFields_E(ts, false);
  CHECK_E_VOID(ts);
  const sstring confirmed = EscapeForForm_E(ts, name);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"hidden\" name=\"", kOverwriteConfirmationField, "\" value=\"",
                 confirmed.c_str(), "\">\n<p>");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{REPLACE_CONFIG_PROMPT}");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, " <b>", shownName.c_str(),
                 "</b></p>\n<p><input type=\"submit\" name=\"cgionly_replace\" value=\"");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{REPLACE_CONFIG_BUTTON}");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "\"></p>\n</form>\n");
  CHECK_E_VOID(ts);
  if (ts.config->interview_page == "configname") {
    // Back to the name page, which redraws itself with the answers given.
    AddToCGIPage_E(ts, "<form name=\"backform\" action=\"", post.c_str(), "\" method=\"POST\">\n");
    CHECK_E_VOID(ts);
    configHooks.AddFormAuthenticationVariables_E(ts);
    CHECK_E_VOID(ts);
    WriteSubmittedFields_E(ts, true);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<p><input type=\"submit\" name=\"recompute\" value=\"");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{BACK_TO_NAME_PAGE_BUTTON}");
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "\"></p>\n</form>\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "<p><a href=\"", post.c_str(), "?admin\">");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{BACK_TO_ADMIN_MENU_BUTTON}");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</a></p>\n</body></html>\n");
  CHECK_E_VOID(ts);
  CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

// The page's configuration came from a temporary configuration, which keeps
// no secret: the copy of a profile takes the secrets the profile holds
// (viewing password, log-source passwords), each one the form left empty.
// The profile that the page's temporary configuration (rfcf) was made of:
// the name it holds, before the form named the copy.
sstring SourceProfileName_E(ThreadStruct &ts) {
  sstring temporary = GetCGIVar(ts, "rfcf");
  if (!temporary.contains("TempConfigs/")) return temporary;
  if (!temporary.startsWith('/')) temporary = GetLogAnalysisInfoDirectory() + temporary;
  if (!FileExists(ts, temporary.c_str())) return sstring();
  sstring text;
  ReadStringFromFile_E(ts, text, temporary);
  CHECK_E(ts, sstring());
  ConfigTokenList words;
  TokenizeConfigurationText_E(ts, text.c_str(), "(the page's temporary configuration)", ConfigTypeInternal, words);
  CHECK_E(ts, sstring());
  for (ConfigTokenPos word = words.begin(); word != words.end(); ++word) {
    if (*word != "cn" && *word != "config_name") continue;
    if (++word == words.end()) break;
    return *word;
  }
  return sstring();
}

void TakeSecretsOfSourceProfile_E(ThreadStruct &ts, const sstring &name) {
  const sstring source = SourceProfileName_E(ts);
  CHECK_E_VOID(ts);
  sstring param;
  if (source.empty() || source == name || !ProfileNameRefusal(source, param).empty()) return;
  const sstring path = GetLogAnalysisInfoDirectory() + "Configs/" + source;
  if (!FileExists(ts, path.c_str())) return;
  sstring text;
  ReadStringFromFile_E(ts, text, path);
  CHECK_E_VOID(ts);
  std::string secrets;
  const char *p = text.c_str();
  while (*p) {
    const char *end = std::strchr(p, '\n');
    const std::string line(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    p = end ? end + 1 : p + line.size();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const std::string word = line.substr(first, line.find_first_of(" \t", first) - first);
    const bool secret = IsPasswordOption(word.c_str()) ||
                        (configHooks.IsSecretOption && configHooks.IsSecretOption(word.c_str()));
    if (!secret || !CommandExists_E(ts, word.c_str())) continue;
    ConfigCommand *command = FindCommandFromName_E(ts, word.c_str());
    CHECK_E_VOID(ts);
    ConfigString *value = command && command->GetVars().size() == 1
                              ? dynamic_cast<ConfigString *>(command->GetVars()[0])
                              : nullptr;
    if (value && (!value->value || !*value->value)) secrets += line + "\n";
  }
  if (secrets.empty()) return;
  ReadConfigString_E(ts, secrets.c_str(), "(the secrets of the profile copied)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
}

}  // namespace

sstring ProfileNameRefusal(const sstring &name, sstring &param) {
  param = "";
  if (name.empty()) return "ERROR_CONFIG_NAME_EMPTY";
  if (std::strlen(name.c_str()) != name.length()) {
    param = "NUL";
    return "ERROR_CONFIG_NAME_CONTAINS_DIVIDER";
  }
  for (const char *divider : {"/", "\\"}) {
    if (name.contains(divider)) {
      param = divider;
      return "ERROR_CONFIG_NAME_CONTAINS_DIVIDER";
    }
  }
  if (name.contains('[') || name.contains(']')) return "ERROR_CONFIG_NAME_CONTAINS_BRACKETS";
  if (name.startsWith('.')) return "ERROR_CONFIG_NAME_STARTS_WITH_DOT";
  if (name.contains("..")) {
    param = "..";
    return "ERROR_CONFIG_NAME_CONTAINS_DIVIDER";
  }
  if (name.length() > kMaxProfileNameLength) {
    param = std::to_string(kMaxProfileNameLength).c_str();
    return "ERROR_CONFIG_NAME_TOO_LONG";
  }
  return "";
}

sstring NewProfileNameRefusal(const sstring &name, sstring &param) {
  const sstring refusal = ProfileNameRefusal(name, param);
  if (!refusal.empty()) return refusal;
  // The name is written into the pages, the task files and the task log
  // as it is: text in the pages' character set, and one line of it.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(name.c_str());
  const unsigned char *end = p + name.length();
  auto hex = [](unsigned byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return sstring(text);
  };
  while (p < end) {
    const unsigned byte = *p;
    if (byte < 0x20 || byte == 0x7F) {
      param = hex(byte);
      return "ERROR_CONFIG_NAME_CONTAINS_CONTROL";
    }
    int more = byte < 0x80             ? 0
               : (byte & 0xE0) == 0xC0 ? 1
               : (byte & 0xF0) == 0xE0 ? 2
               : (byte & 0xF8) == 0xF0 ? 3
                                       : -1;
    // The shortest form only, and no surrogate or value beyond U+10FFFF.
    if (more < 0 || end - p <= more || byte == 0xC0 || byte == 0xC1 || byte > 0xF4) {
      param = hex(byte);
      return "ERROR_CONFIG_NAME_NOT_UTF8";
    }
    for (int i = 1; i <= more; i++) {
      if ((p[i] & 0xC0) != 0x80 ||
          (i == 1 && ((byte == 0xE0 && p[1] < 0xA0) || (byte == 0xED && p[1] > 0x9F) ||
                      (byte == 0xF0 && p[1] < 0x90) || (byte == 0xF4 && p[1] > 0x8F)))) {
        param = hex(byte);
        return "ERROR_CONFIG_NAME_NOT_UTF8";
      }
    }
    p += more + 1;
  }
  return "";
}

void CheckProfileName_E(ThreadStruct &ts, const sstring &name) {
  sstring param;
  const sstring key = ProfileNameRefusal(name, param);
  if (key.empty()) return;
  RaiseErrorWithParams(ts, ("{" + key + "}").c_str(), {param}, __FILE__, __LINE__);
}

void HandleSaveClick_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  RequireAdministratorsForm_E(ts);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  const sstring name = c.config_name;
  sstring param;
  const sstring refusal = NewProfileNameRefusal(name, param);
  if (!refusal.empty() && c.interview_page == "configname" && formHooks.RefuseNameOnNamePage_E) {
    // The wizard's name page is shown again with the refusal, every answer
    // kept.
    formHooks.RefuseNameOnNamePage_E(ts, refusal, param);
    return;
  }
  if (!refusal.empty()) {
    RaiseErrorWithParams(ts, ("{" + refusal + "}").c_str(), {param}, __FILE__, __LINE__);
    return;
  }
  const bool quickStart = c.interview == "quickstart";
  // The quick start shows the statistics once the build it asks for is done.
  if (quickStart) ViewAfterBuild(g) = 1;

  // What a save under this name would replace: a profile, or the database
  // kept in the default place under that name.
  const sstring info = GetLogAnalysisInfoDirectory();
  const bool ownDatabasePlace = c.database_directory.empty();
  const bool profileExists = FileExists(ts, (info + "Configs/" + name).c_str());
  const bool databaseExists = ownDatabasePlace && FileExists(ts, (info + "Databases/" + name).c_str());
  const bool confirmed = GetCGIVar(ts, kOverwriteConfirmationField) == name;
  if ((profileExists || databaseExists) && !confirmed) {
    AskBeforeReplacing_E(ts, name);
    return;
  }

  TakeSecretsOfSourceProfile_E(ts, name);
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, "i \"\" ip \"\" rfcf \"\" wtcf \"\"", "(internal config before writing config file)",
                     ConfigTypeInternal);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  WriteConfigFile_E(ts, name);
  CHECK_E_VOID(ts);
  if (g.tempConfigFilename.empty()) {
    g.tempConfigFilename = GetTempConfigFilename_E(ts, GetFilenameFromPathname(ts, name));
    CHECK_E_VOID(ts);
  }
  WriteConfigFile_E(ts, g.tempConfigFilename);
  CHECK_E_VOID(ts);
  PostConfigSetupDirectories_E(ts);
  CHECK_E_VOID(ts);
  if (ownDatabasePlace && databaseExists) {
    REQUIRE_SEAM(ts, formHooks.EraseDiskDatabase_E, "erasing a database", );
    formHooks.EraseDiskDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  // The record is text: the profile's name as it is, not as a page shows it.
  SetLanguageModuleLocalVariable_E(ts, "OPERATION_PROFILE", InertText(name));
  CHECK_E_VOID(ts);
  const char *operation = ProcessDocPage_E(ts, "{CREATED_CONFIG_DESCRIPTION}");
  CHECK_E_VOID(ts);
  LogLastOperation_E(ts, operation);
  CHECK_E_VOID(ts);
  if (quickStart) {
    ReadConfigString_E(ts, "cm create_database", "(internal creating database)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    return;
  }
  REQUIRE_CONFIG_HOOK_VOID(ts, GenerateMainConfigPage_E, "the administration pages");
  configHooks.GenerateMainConfigPage_E(ts);
  CHECK_E_VOID(ts);
}
