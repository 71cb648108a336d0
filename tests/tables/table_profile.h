// A statistics database with real hits for the report-table tests: the
// fields page, date/time, hostname, server response and agent, each in a
// cross-reference group of its own; every hit is counted for its item and
// every level above it, as the log transfer counts it.  The English
// dictionary, the option table, the registrations of what the pages reach
// (the report tables, help links, shaded colours, built-in images and the
// administration pages' services) and a page buffer are in place; one view
// of one subview is being generated.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "admin/page_services.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/database_fixture.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/superitems.h"
#include "database/write_database.h"
#include "fixtures/english_dictionary.h"
#include "graphs/images.h"
#include "graphs/shaded_colors.h"
#include "language/language_hooks.h"
#include "logformat/logformat_hooks.h"
#include "options/field_roles.h"
#include "options/option_catalogue.h"
#include "reports/page_descriptor.h"
#include "reports/report_hooks.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "server/page_buffer.h"
#include "tables/help_links_registration.h"
#include "tables/image_tag_hooks.h"
#include "tables/statistics_fonts.h"
#include "tables/tables_registration.h"

namespace tables_test {

enum Field : long { kPage = 0, kDate, kHost, kResponse, kAgent };

// Saves every hook table the registrations touch (restored at the end) and
// registers before the profile's option table is made.
struct RegisteredHooks {
  RegisteredHooks() {
    InitializeTrueGlobals();
    RegisterDatabase();
    RegisterConfigHooks();
    RegisterLanguageHooks();
    RegisterOptionCatalogue();
    RegisterPageBufferHooks();
    RegisterPageDescriptorHooks();
    RegisterReportTableHooks();
    RegisterHelpLinkSeams();
    RegisterShadedColors();
    RegisterBuiltinImages();
    RegisterPageServices();
    RegisterViewHooks();
    hooks.AddToCGIPage_E = [](ThreadStruct &ts, const char *text) { AddToCGIPage_E(ts, text); };
    languageHooks.ImagesAvailable = [](ThreadStruct &) { return true; };
    configHooks.CopyConfigToGlobals_E = [](ThreadStruct &ts) { ts.config->copiedToGlobals = 1; };
    configHooks.PostConfigSetupDirectories_E = [](ThreadStruct &) {};
  }
  ~RegisteredHooks() {
    hooks = savedHooks;
    configHooks = savedConfigHooks;
    languageHooks = savedLanguageHooks;
    controlHooks = savedControlHooks;
    reportHooks = savedReportHooks;
    imageTagHooks = savedImageTagHooks;
    logFormatHooks = savedLogFormatHooks;
  }
  CoreHooks savedHooks = hooks;
  ConfigHooks savedConfigHooks = configHooks;
  LanguageHooks savedLanguageHooks = languageHooks;
  ControlHooks savedControlHooks = controlHooks;
  ReportHooks savedReportHooks = reportHooks;
  ImageTagHooks savedImageTagHooks = imageTagHooks;
  LogFormatHooks savedLogFormatHooks = logFormatHooks;
};

class TableProfile : private RegisteredHooks, public DatabaseProfile {
 public:
  TableProfile()
      : DatabaseProfile({{"page", kLogFieldTypePage, "/", true, true},
                         {"date/time", kLogFieldTypeDateTime},
                         {"hostname", kLogFieldTypeHost, "."},
                         {"server response", kLogFieldTypeResponse},
                         {"agent", kLogFieldTypeAgent}},
                        {{kPage}, {kDate}, {kHost}, {kResponse}, {kAgent}}, true) {
    static TableProfile *self = nullptr;
    self = this;
    configHooks.DatabaseFieldName = [](ThreadStruct &, long n) {
      return sstring(self->fields[static_cast<size_t>(n)].name);
    };
    globals().languageModule = test_files::English(ts());
    SetLanguageModuleLocalVariable_E(ts(), "ENTRY_NAME", "hit");
    SetLanguageModuleLocalVariable_E(ts(), "VISITOR_NAME", "visitor");
    page = new PageBuffer(ts(), 100);
    globals().pageBuffer = page;
    globals().picturesDirectory = (pictures.path() + "/").c_str();
    globals().picturesURL = "/picts/";
    globals().interactive = true;
    DBFieldNum(globals(), kResponseDBField) = kResponse;
    ConfigStruct &c = config();
    c.configuration_mode = "create_database";
    c.max_table_item_length = 40;
    c.max_table_item_rows = 4;
    c.max_table_bar_length = 100;
    c.table_bar_height = 12;
    c.page_hits_link_cutoff = 1;
    c.show_docs_links_in_stats = 1;
    c.use_3d_graphs = 1;
    const double root29 = 5.385164807134504;
    c.light_direction_vector = {-2 / root29, -3 / root29, 4 / root29};
    c.html_table_bar_color = {102, 102, 255};
    c.page_views_table_bar_color = {204, 51, 200};
    c.bandwidth_table_bar_color = {102, 255, 102};
    c.visitors_table_bar_color = {255, 102, 102};
    c.sessions_information_color = {52, 204, 204};
    c.number_thousands_divider = ",";
    c.log_data_type = "http_access";
    c.config_name = "site";
    c.read_from_config_file = "/info/TempConfigs/1/x/site";
    // Progress of one-subview views goes to the task files.
    MakeDirectory_E(ts(), (dir() + "/info").c_str(), true, 0755);
    SetLogAnalysisInfoDirectory((dir() + "/info/").c_str());
    info().numSegments = 1;
    MakeDirectory_E(ts(), (dir() + "/db").c_str(), true, 0755);
    for (long g = 0; g < 5; g++) MakeDirectory_E(ts(), GetHitsDirectory_E(ts(), g).c_str(), true, 0755);
    CreateAllDatabases_E(ts());
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
  }
  ~TableProfile() {
    globals().currentView = nullptr;
    globals().currentSubview = nullptr;
    if (config().statisticsFonts) {
      for (auto &entry : *config().statisticsFonts) delete entry.second;
      delete config().statisticsFonts;
      config().statisticsFonts = nullptr;
    }
    ClearViews_E(globals());
    delete config().views;
    config().views = nullptr;
    globals().pageBuffer = nullptr;
    delete page;
    globals().languageModule = nullptr;
  }

  // Counts hits of value in field for the item and every level above it.
  void Hit(long field, const char *value, uint64_t hits, double bytes = 0, uint32_t visitor = 1) {
    std::unique_ptr<SuperItems> walk(GetSuperItems_E(ts(), field, value, true, true));
    ASSERT_TRUE(walk);
    std::vector<uint32_t> items;
    for (long item = walk->GetCurrentSuperItem(); item > 0; item = walk->GetCurrentSuperItem()) {
      items.push_back(static_cast<uint32_t>(item));
      if (item == 1) break;
      walk->NextSuperItem();
    }
    if (items.empty() || items.back() != 1) items.push_back(1);
    for (uint32_t item : items) {
      DBId key(1);
      key.itemNumbers[0] = item;
      MarkDBHit_E(ts(), static_cast<uint32_t>(field), GetDBNumFromID(ts(), key), key, hits, hits,
                  bytes ? bytes : 100.0 * static_cast<double>(hits), visitor, nullptr, 0);
    }
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
  }
  // Writes the counted hits into the database.
  void Write() {
    WriteDatabaseData_E(ts(), false);
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
  }
  uint32_t Num(long field, const char *text) { return GetNumFromItem_E(ts(), field, text); }

  // One view of one subview of the type, with the visible elements, being
  // generated; the view is number 0.
  Subview &UseView(const char *type, std::vector<const char *> elements, const char *name = "Pages") {
    ClearViews_E(globals());
    auto view = std::make_unique<View>(ts());
    view->name = name;
    auto subview = std::make_unique<Subview>(ts());
    subview->type = type;
    subview->dbFieldNum = -1;
    for (long f = 0; f < static_cast<long>(fields.size()); f++)
      if (std::string("field:") + fields[static_cast<size_t>(f)].name == type) subview->dbFieldNum = static_cast<int32_t>(f);
    for (int t = 0; t < kSubviewTypeCount; t++) subview->typeFlags[t] = std::string(type) == subview_type[t];
    subview->availableElements.clear();
    subview->visibleElements.clear();
    for (const char *element : elements) {
      subview->availableElements.push_back(element);
      subview->visibleElements.push_back(element);
    }
    Subview &made = *subview;
    view->subviews.push_back(std::move(subview));
    globals().currentView = view.get();
    globals().currentSubview = &made;
    globals().currentViewNumber = 0;
    Views(ts()).push_back(view.release());
    return made;
  }

  // The page built so far, which is then emptied.
  std::string TakePage() {
    std::string text(page->GetString(), page->Length());
    globals().pageBuffer = nullptr;
    delete page;
    page = new PageBuffer(ts(), 100);
    globals().pageBuffer = page;
    return text;
  }
  std::string TakeErrorText() {
    std::string text = ErrorStreamText(ts());
    ResetErrorStream(ts());
    ts().errorOccurred = false;
    return text;
  }

  test_files::TempDir pictures;
  PageBuffer *page = nullptr;
};

// Whether text holds part.
inline bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

}  // namespace tables_test
