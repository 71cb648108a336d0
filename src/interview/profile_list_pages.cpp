#include "interview/profile_list_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "admin/profile_list.h"
#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "control/actions.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/language_variables.h"
#include "core/page_text.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/write_database.h"
#include "interview/profile_context.h"
#include "language/docs.h"
#include "logfilter/log_filter.h"
#include "logsource/log_source_info.h"
#include "options/option_catalogue.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "tables/statistics_fonts.h"

namespace {

void WriteExpanded_E(ThreadStruct &ts, const char *text) {
  AddToCGIPageProcessed_E(ts, text);
  CHECK_E_VOID(ts);
}

// A dictionary variable holding text of the page: escaped for HTML and
// never expanded again.
void SetPageVariable_E(ThreadStruct &ts, const char *name, const sstring &text) {
  sstring escaped = PageHTML_E(ts, text);
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, name, InertText(escaped));
  CHECK_E_VOID(ts);
}

void WriteLabel_E(ThreadStruct &ts, const char *label) {
  AddFontStartToCGIPage_E(ts, TextTypeMenuLabel);
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, label);
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeMenuLabel);
  CHECK_E_VOID(ts);
}

// The attributes of a log filter that hold values (the others are type
// words and operators).
constexpr int kFilterValueAttributes[] = {3, 6, 8, 9, 10, 11, 13, 14, 15, 16};

// The name replaced in every text option, filter value and log-source
// field of the configuration.
void ReplaceProfileName_E(ThreadStruct &ts, const sstring &from, const sstring &to) {
  ConfigStruct &c = *ts.config;
  for (ConfigCommand *command : *c.optionTable) {
    if (!command) continue;
    for (ConfigVar *parameter : command->GetVars()) {
      if (!parameter || !parameter->IsStringType()) continue;
      ConfigString *text = static_cast<ConfigString *>(parameter);
      const sstring value = text->GetValue();
      const sstring replaced = ReplaceProfileNameInValue(value, from, to);
      if (replaced != value) {
        text->SetValue(ts, replaced.c_str());
        CHECK_E_VOID(ts);
      }
      text->set = 1;
    }
  }
  c.copiedToGlobals = 0;
  for (bool parsing : {true, false}) {
    for (LogFilter *filter : LogFilterList(ts, parsing)) {
      for (int attribute : kFilterValueAttributes) {
        sstring &value = filter->Attribute(attribute);
        value = ReplaceProfileNameInValue(value, from, to);
      }
    }
  }
  if (c.logSources) {
    for (LogSourceInfo *source : *c.logSources) {
      for (sstring *field :
           {&source->pathname, &source->hostname, &source->username, &source->password, &source->command})
        *field = ReplaceProfileNameInValue(*field, from, to);
    }
  }
}

// The database lock file of a deleted profile goes with it, unless a run
// holds it now (a build of that name still under way keeps it).
void RemoveProfileLockFile(const sstring &name) {
  const std::string path =
      std::string(IPCDirectory().c_str()) + "/" + MakeSafeFilename(name).c_str() + ".wlock";
  const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &lock) == 0) unlink(path.c_str());
  close(fd);
}

// Hands the error of a line's context, with its message parameters, to the
// request.
void PassLineError(ThreadStruct &line, ThreadStruct &ts) {
  for (const char *name : {"PARAM1", "PARAM2", "PARAM3", "PARAM4", "PARAM5"}) {
    sstring value;
    if (GetLanguageModuleLocalVariable(line, name, value)) SetLanguageModuleLocalVariable_E(ts, name, value);
  }
  ts.errorStream << ErrorStreamText(line);
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
}

// The line's profile: the template, the name replaced, the line's options
// read over it, written under the new name.
void CreateProfileFromLine_E(ThreadStruct &ts, const sstring &templateName, const BatchLine &line) {
  // Each line's profile starts as a profile read anywhere else starts, so
  // that what one line's options set never reaches the next line's.
  ProfileContext context(ts);
  ThreadStruct &lts = context.ts();
  context.ReadDefaults_E();
  if (!lts.errorOccurred) ReadConfigFile_E(lts, templateName, ConfigTypeFile);
  if (!lts.errorOccurred) ReplaceProfileName_E(lts, templateName, line.name);
  if (!lts.errorOccurred && line.hasOptions)
    ReadConfigString_E(lts, line.options, "(adding command line options into config)", ConfigTypeCommandLine);
  if (!lts.errorOccurred) CopyConfigToGlobals_E(lts);
  if (!lts.errorOccurred) WriteConfigFile_E(lts, line.name);
  if (lts.errorOccurred) PassLineError(lts, ts);
}

// The list item of a line whose name is refused: the name and why.
void WriteRefusedLine_E(ThreadStruct &ts, const sstring &name, const sstring &key, const sstring &param) {
  sstring shown = PageHTML_E(ts, name);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<li> <b>" + shown + "</b> &nbsp;&nbsp;&nbsp; <font color=\"#ff0000\">");
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(PageHTML_E(ts, param)));
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, ("{" + key + "}").c_str());
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</font><br>\n");
  CHECK_E_VOID(ts);
}

sstring ProfilePath(const sstring &name) {
  return GetLogAnalysisInfoDirectory() + "Configs/" + name;
}

}  // namespace

bool RefuseProfileName_E(ThreadStruct &ts, const sstring &name) {
  CheckProfileName_E(ts, name);
  return ts.errorOccurred;
}

sstring ReplaceProfileNameInValue(const sstring &value, const sstring &from, const sstring &to) {
  if (from.empty() || !value.contains(from)) return value;
  if (value == from) return to;
  sstring result, component;
  const unsigned long length = value.length();
  for (unsigned long i = 0; i <= length; i++) {
    const char ch = i < length ? value[i] : '\0';
    if (i == length || ch == '/' || ch == '\\') {
      result += component == from ? to : component;
      if (i < length) result += sstring(ch);
      component = "";
    } else {
      component += sstring(ch);
    }
  }
  return result;
}

BatchLine SplitBatchLine(const sstring &line) {
  BatchLine split;
  const long bar = line.find('|');
  if (bar < 0) {
    split.name = line;
    return split;
  }
  split.name = line.substr(0, static_cast<unsigned long>(bar));
  split.options = line.substr(static_cast<unsigned long>(bar) + 1);
  split.hasOptions = true;
  return split;
}

std::vector<sstring> BatchLines(const sstring &text, sstring &rest) {
  std::vector<sstring> lines;
  unsigned long start = 0;
  for (;;) {
    const long cr = text.find('\r', start);
    if (cr < 0) break;
    lines.push_back(text.substr(start, static_cast<unsigned long>(cr) - start));
    start = static_cast<unsigned long>(cr) + 2;
    if (start >= text.length()) {
      start = text.length();
      break;
    }
  }
  rest = text.substr(start);
  return lines;
}

sstring CreateManyConfigsDataPath() {
  return GetLogAnalysisInfoDirectory() + "CreateManyConfigsData.txt";
}

void InterviewPage_createmanyconfigs(ThreadStruct &ts, const PageDescriptor *) {
  sstring text;
  const sstring path = CreateManyConfigsDataPath();
  if (FileExists(ts, path.c_str())) {
    ReadStringFromFile_E(ts, text, path);
    CHECK_E_VOID(ts);
  }
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_createmanyconfigs}<p>\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<table align=\"center\" border=\"0\">\n<tr><td align=\"right\" valign=\"top\">\n");
  CHECK_E_VOID(ts);
  WriteLabel_E(ts, "<b>{TEMPLATE_LABEL}</b>:\n");
  CHECK_E_VOID(ts);
  ReadConfigurations_E(ts, false);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</td><td valign=\"top\">\n");
  CHECK_E_VOID(ts);
  GenerateConfigurationsMenu_E(ts, "cgionly_template_config", nullptr, "", false, true, true, false, false);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<br><br>\n</td></tr>\n<tr><td align=\"right\" valign=\"top\">\n");
  CHECK_E_VOID(ts);
  WriteLabel_E(ts, "{CONFIGURATION_NAMES_LABEL}:\n");
  CHECK_E_VOID(ts);
  WritePageText_E(
      ts, "</td><td>\n<textarea name=\"cgionly_confignames\" rows=\"15\" cols=\"60\" wrap=\"off\">\n");
  CHECK_E_VOID(ts);
  // The text goes back into the text area exactly: the browser decodes
  // the escapes, so "</textarea>" in it cannot end the area.
  sstring shown = PageHTML_E(ts, text);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, shown + "</textarea>\n</td></tr>\n</table>\n");
  CHECK_E_VOID(ts);
}

void InterviewPage_createdmanyconfigs(ThreadStruct &ts, const PageDescriptor *) {
  // Profiles are written only from the administrator's own posted form.
  RequireAdministratorsForm_E(ts);
  CHECK_E_VOID(ts);
  const sstring templateName = GetCGIVar(ts, "cgionly_template_config");
  SetPageVariable_E(ts, "TEMPLATE_CONFIG_NAME", templateName);
  CHECK_E_VOID(ts);
  if (RefuseProfileName_E(ts, templateName)) return;
  const sstring text = GetCGIVar(ts, "cgionly_confignames") + "\r\n";
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_createdmanyconfigs1}<p>\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<ul>\n");
  CHECK_E_VOID(ts);
  WriteStringToFile_E(ts, text, CreateManyConfigsDataPath());
  CHECK_E_VOID(ts);
  sstring rest;
  for (const sstring &text_line : BatchLines(text, rest)) {
    if (text_line.empty()) continue;
    const BatchLine line = SplitBatchLine(text_line);
    sstring param;
    const sstring refusal = ProfileNameRefusal(line.name, param);
    if (!refusal.empty()) {
      WriteRefusedLine_E(ts, line.name, refusal, param);
      CHECK_E_VOID(ts);
      continue;
    }
    if (line.name.endsWith(' ')) {
      WriteRefusedLine_E(ts, line.name, "ERROR_CONFIG_NAME_ENDS_IN_SPACE", "");
      CHECK_E_VOID(ts);
      continue;
    }
    CreateProfileFromLine_E(ts, templateName, line);
    CHECK_E_VOID(ts);
    sstring item = PageHTML_E(ts, line.name);
    CHECK_E_VOID(ts);
    item = "<li> <b>" + item + "</b>";
    if (line.hasOptions) {
      sstring options = PageHTML_E(ts, line.options);
      CHECK_E_VOID(ts);
      item += " &nbsp;&nbsp;&nbsp; (<code>" + options + "</code>)";
    }
    WritePageText_E(ts, item + "<br>\n");
    CHECK_E_VOID(ts);
  }
  sstring shownRest = PageHTML_E(ts, rest);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, shownRest + "</ul><p>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_createdmanyconfigs2}<p>\n");
  CHECK_E_VOID(ts);
}

// The database directory (ending in "/") of the profile of that name, as
// its file names it; "" when the profile has no database there yet.  The
// profile's file is read over the request's configuration.
sstring ProfileDatabase_E(ThreadStruct &ts, const sstring &name) {
  // Only what the profile's own file says names its database.
  SetStringConfigVar_E(ts, "database_directory", 0, "");
  CHECK_E(ts, sstring());
  ReadConfigFile_E(ts, ProfilePath(name), ConfigTypeFile);
  CHECK_E(ts, sstring());
  CopyConfigToGlobals_E(ts);
  CHECK_E(ts, sstring());
  PostConfigSetupDirectories_E(ts);
  CHECK_E(ts, sstring());
  sstring directory = StandardizePathname(ts, ts.config->database_directory);
  if (directory.empty() || !IsDirectory(ts, directory.c_str())) return sstring();
  if (!directory.endsWith('/')) directory += "/";
  return directory;
}

// The profile that the form's iso names: a listed profile file.
sstring ProfileToDelete_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  const sstring name = GetCGIVar(ts, "iso");
  c.internal_scratch_option = name;
  if (RefuseProfileName_E(ts, name)) return sstring();
  const sstring path = ProfilePath(name);
  ReadConfigurations_E(ts, true);
  CHECK_E(ts, sstring());
  bool listed = false;
  if (ts.globals->configurationEntries)
    for (const ConfigurationEntry *entry : *ts.globals->configurationEntries)
      if (entry && entry->name == name) listed = true;
  if (IsDirectory(ts, path.c_str())) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(path));
    CHECK_E(ts, sstring());
    RAISE_ERROR(ts, "{ERROR_DELETE_CONFIG_IS_DIRECTORY}");
    return sstring();
  }
  if (!listed || !FileExists(ts, path.c_str())) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(path));
    CHECK_E(ts, sstring());
    RAISE_ERROR(ts, "{ERROR_FILE_DOES_NOT_EXIST}");
    return sstring();
  }
  return name;
}

void InterviewPage_verifydelete(ThreadStruct &ts, const PageDescriptor *) {
  const sstring name = ProfileToDelete_E(ts);
  CHECK_E_VOID(ts);
  const sstring database = ProfileDatabase_E(ts, name);
  CHECK_E_VOID(ts);
  ts.config->internal_scratch_option = name;
  RemoveProfileLockFile(name);
  SetPageVariable_E(ts, "DELETE_CONFIG_NAME", name);
  CHECK_E_VOID(ts);
  SetPageVariable_E(ts, "DELETING_DATABASE", database);
  CHECK_E_VOID(ts);
  // A build that failed before the database was made leaves its folder
  // without one: nothing of statistics is lost then.
  const bool built = !database.empty() && FileExists(ts, (database + "config").c_str());
  WriteExpanded_E(ts, database.empty() ? "{INTERVIEW_PAGE_CONTENTS_verifydelete_nodatabase}<p>\n"
                      : built          ? "{INTERVIEW_PAGE_CONTENTS_verifydelete}<p>\n"
                                       : "{INTERVIEW_PAGE_CONTENTS_verifydelete_unbuilt}<p>\n");
  CHECK_E_VOID(ts);
  sstring value = EscapeForForm_E(ts, name);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<input type=\"hidden\" name=\"iso\" value=\"" + value + "\">\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{PASSWORD_LABEL} <input type=password name=\"password\"><p>\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<input type=\"hidden\" name=\"check_password\" value=\"t\">\n");
  CHECK_E_VOID(ts);
}

void InterviewPage_configdeleted(ThreadStruct &ts, const PageDescriptor *) {
  // A profile is removed only from the administrator's own posted form
  // (the engine has checked the password typed on the confirmation page).
  RequireAdministratorsForm_E(ts);
  CHECK_E_VOID(ts);
  const sstring name = ProfileToDelete_E(ts);
  CHECK_E_VOID(ts);
  const sstring path = ProfilePath(name);
  // The database goes first: a database that cannot be erased leaves the
  // profile that names it, so the deletion can be tried again.
  const sstring database = ProfileDatabase_E(ts, name);
  CHECK_E_VOID(ts);
  if (!database.empty()) {
    EraseDiskDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  DeleteFile_E(ts, path.c_str());
  CHECK_E_VOID(ts);
  // The page says the profile is gone only when it is.
  if (FileExists(ts, path.c_str())) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(path));
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, "{ERROR_DELETE_FILE}");
    return;
  }
  SetPageVariable_E(ts, "DELETE_CONFIG_NAME", name);
  CHECK_E_VOID(ts);
  SetPageVariable_E(ts, "DELETING_DATABASE", database);
  CHECK_E_VOID(ts);
  const char *text = "{INTERVIEW_PAGE_CONTENTS_configdeleted_nodatabase}<p>\n";
  if (!database.empty())
    text = IsDirectory(ts, database.c_str()) ? "{INTERVIEW_PAGE_CONTENTS_configdeleted_otherfiles}<p>\n"
                                             : "{INTERVIEW_PAGE_CONTENTS_configdeleted}<p>\n";
  WriteExpanded_E(ts, text);
  CHECK_E_VOID(ts);
}

void InterviewPage_verifydbdelete(ThreadStruct &ts, const PageDescriptor *) {
  ConfigStruct &c = *ts.config;
  sstring scratch = EscapeForForm_E(ts, c.internal_scratch_option);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<input type=\"hidden\" name=\"iso\" value=\"" + scratch + "\">\n");
  CHECK_E_VOID(ts);
  // The rebuild asked for: a viewer's form, which names the profile
  // rather than a wizard file, carries it itself.
  WritePageText_E(ts, "<input type=\"hidden\" name=\"configuration_mode\" value=\"create_database\">\n");
  CHECK_E_VOID(ts);
  sstring directory;
  if (ts.globals->databaseInfo) {
    directory = ts.globals->databaseInfo->DatabaseDirectory(ts, true);
    CHECK_E_VOID(ts);
  } else {
    directory = c.database_directory;
    if (!directory.empty() && !directory.endsWith('/')) directory += "/";
  }
  SetPageVariable_E(ts, "DELETING_DATABASE", directory);
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_verifydbdelete}<p>\n");
  CHECK_E_VOID(ts);
}
