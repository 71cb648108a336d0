/*
 * Connects the statistics pages to administration code through function pointers. The page filter
 * travels from its object to text, through the configuration reader and into the option's copy;
 * option labels come from a lookup by shortcut; and the image rule weighs directory, request kind
 * and run mode. Failures are left in the request's error state, which callers must check.
 */
#include "admin/page_services.h"

#include "admin/form_token.h"
#include "admin/password.h"
#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "language/language_hooks.h"
#include "reports/page_descriptor.h"
#include "reports/report_hooks.h"

void AddFiltersBackIntoConfig_E(ThreadStruct &ts) {
  PageDescriptor *filter = ts.config->pageFilter;
  // The page filter must already be set; without one the filters option stays unchanged.
  if (!filter) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  sstring text = filter->AsString_E();
  CHECK_E_VOID(ts);
  // One configuration word that reads back as exactly the text, whatever
  // item texts it holds ("%", double quotes, "#", "&" before a digit).
  const sstring word = EscapeForConfig_E(ts, text);
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, "filters " + word, "(internal config applying limits)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  // The page reads the option's copy until the configuration is copied
  // again.
  ts.config->filters = text;
}

sstring GetCommandLabel_E(ThreadStruct &ts, const char *shortcut) {
  ConfigCommand *command = FindCommandFromShortcut_E(ts, shortcut);
  CHECK_E(ts, sstring());
  // An unknown shortcut is an internal error, not an empty label, so callers must pass one that
  // exists.
  if (!command) {
    RAISE_INTERNAL_ERROR(ts);
    return sstring();
  }
  sstring label = command->Label_E(ts);
  CHECK_E(ts, sstring());
  return label;
}

bool DecideImagesAvailable(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  // Without the hook the directory is empty, which means no images for an interactive run.
  const sstring directory = hooks.StatisticsServerDirectory ? hooks.StatisticsServerDirectory(ts) : sstring();
  bool available = !directory.empty();
  const sstring info = GetLogAnalysisInfoDirectory();
  sstring executable;
  if (hooks.GetLanguageModuleVariable_E)
    executable = hooks.GetLanguageModuleVariable_E(ts, "PRODUCT_EXECUTABLE");
  // A CGI request outside web server mode is refused images when the directory is one of these two
  // defaults, even though it is not empty.
  if ((directory == info + "WebServerRoot/" || directory == "../html/" + executable) && g.cgiRequest &&
      !g.webServerMode)
    available = false;
  if (available) available = FileExists(ts, info.c_str());
  // Must stay last: a run that is not interactive gets true whatever the tests above decided.
  if (!g.interactive) available = true;
  return available;
}

void RegisterPageServices() {
  reportHooks.AddFiltersBackIntoConfig_E = AddFiltersBackIntoConfig_E;
  reportHooks.GetCommandLabel_E = GetCommandLabel_E;
  reportHooks.AddFormAuthenticationVariables_E = AddFormAuthenticationVariables_E;
  reportHooks.WriteFormTokenField_E = WriteFormTokenField_E;
  languageHooks.ImagesAvailable = DecideImagesAvailable;
}
