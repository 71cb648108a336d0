// A profile for the report-table and image tests: the option table, the
// built-in English dictionary, the report tables' registrations, a page
// buffer that receives the page being built, and a pictures directory of
// its own.  Header-only, so that the graphs tests use it as well.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "fixtures/english_dictionary.h"
#include "fixtures/test_files.h"
#include "graphs/images.h"
#include "graphs/shaded_colors.h"
#include "language/language_hooks.h"
#include "options/option_catalogue.h"
#include "reports/report_hooks.h"
#include "server/add_to_cgi.h"
#include "server/page_buffer.h"
#include "tables/image_tag_hooks.h"
#include "tables/statistics_fonts.h"
#include "tables/tables_registration.h"

// SetUp saves the process-wide hook tables, registers the subsystems and then builds
// configuration, globals and thread, each one needing those before it. Tests feed settings through
// Read, write through ts(), and collect results with TakePage and TakeError, which also clear what
// they return. TearDown dismantles the objects in reverse and puts the hook tables back, so
// nothing registered here reaches the next test through them.
class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHooks = hooks;
    savedConfigHooks = configHooks;
    savedLanguageHooks = languageHooks;
    savedControlHooks = controlHooks;
    savedReportHooks = reportHooks;
    savedImageTagHooks = imageTagHooks;
    InitializeTrueGlobals();
    RegisterConfigHooks();
    RegisterLanguageHooks();
    RegisterOptionCatalogue();
    RegisterPageBufferHooks();
    RegisterReportTableHooks();
    RegisterShadedColors();
    RegisterBuiltinImages();
    // These replacements follow the registrations, which could otherwise overwrite them. Copying
    // the configuration is reduced to setting its flag, and setting up directories does nothing.
    configHooks.CopyConfigToGlobals_E = [](ThreadStruct &ts) { ts.config->copiedToGlobals = 1; };
    configHooks.PostConfigSetupDirectories_E = [](ThreadStruct &) {};
    hooks.AddToCGIPage_E = [](ThreadStruct &ts, const char *text) { AddToCGIPage_E(ts, text); };
    languageHooks.ImagesAvailable = [](ThreadStruct &) { return true; };
    config = new ConfigStruct();
    globals = new GlobalsStruct(config);
    thread = new ThreadStruct(*globals, *config);
    ConfigInit(*thread);
    globals->languageModule = test_files::English(*thread);
    page = new PageBuffer(*thread, 100);
    globals->pageBuffer = page;
    globals->picturesDirectory = (pictures.path() + "/").c_str();
    globals->picturesURL = "/picts/";
    // The permissions of the built-in defaults.
    ReadConfigString_E(*thread, "image_file_permissions 666\ndefault_permissions 644\n", "test defaults",
                       ConfigTypeInternal);
    // The message is evaluated only on failure, so TakeError clears the error state only then.
    EXPECT_FALSE(thread->errorOccurred) << TakeError();
  }

  void TearDown() override {
    // The map and the fonts in it are freed here, and the pointer is nulled so that it does not
    // dangle while the rest is taken down.
    if (config->statisticsFonts) {
      for (auto &entry : *config->statisticsFonts) delete entry.second;
      delete config->statisticsFonts;
      config->statisticsFonts = nullptr;
    }
    // The globals merely borrow the buffer, so their pointer goes first.
    globals->pageBuffer = nullptr;
    delete page;
    globals->languageModule = nullptr;
    // The thread was built on references to the other two, so it is deleted before them.
    delete thread;
    delete globals;
    delete config;
    // Restored last, so that the deletions above still run with the registered hooks.
    hooks = savedHooks;
    configHooks = savedConfigHooks;
    languageHooks = savedLanguageHooks;
    controlHooks = savedControlHooks;
    reportHooks = savedReportHooks;
    imageTagHooks = savedImageTagHooks;
  }

  ThreadStruct &ts() { return *thread; }

  // The page built so far, which is then emptied.
  std::string TakePage() {
    std::string text(page->GetString(), page->Length());
    // The buffer is replaced, not emptied, and the globals must follow to the new one; a pointer
    // to the old page kept by a test is invalid afterwards.
    globals->pageBuffer = nullptr;
    delete page;
    page = new PageBuffer(*thread, 100);
    globals->pageBuffer = page;
    return text;
  }
  // The error text, and the error cleared.
  std::string TakeError() {
    // The text has to be copied out before the stream is reset.
    std::string text = ErrorStreamText(*thread);
    ResetErrorStream(*thread);
    thread->errorOccurred = false;
    return text;
  }
  std::string Param(const char *name) {
    sstring value;
    GetLanguageModuleLocalVariable(*thread, name, value);
    return value.c_str();
  }
  // Reads configuration text as a profile file would be read.
  void Read(const char *text) { ReadConfigString_E(*thread, text, "test profile", ConfigTypeFile); }
  std::string Picture(const std::string &name) { return pictures.File(name); }

  test_files::TempDir pictures;
  ConfigStruct *config = nullptr;
  GlobalsStruct *globals = nullptr;
  ThreadStruct *thread = nullptr;
  PageBuffer *page = nullptr;

 private:
  // Filled at the start of SetUp, before any registration changes the tables.
  CoreHooks savedHooks;
  ConfigHooks savedConfigHooks;
  LanguageHooks savedLanguageHooks;
  ControlHooks savedControlHooks;
  ReportHooks savedReportHooks;
  ImageTagHooks savedImageTagHooks;
};
