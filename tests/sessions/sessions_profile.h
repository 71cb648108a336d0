// A statistics database with a page, a date/time and a visitor-id field for
// the session analysis tests, and raw session files written by hand: each
// day file a sequence of gzip members of 12-byte records (time, visitor
// item, page item, little-endian).  The English dictionary, the option
// table and a page buffer are in place.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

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
#include "database/database_layout.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/superitems.h"
#include "database/write_database.h"
#include "fixtures/english_dictionary.h"
#include "graphs/images.h"
#include "graphs/shaded_colors.h"
#include "language/language_hooks.h"
#include "options/field_roles.h"
#include "options/option_catalogue.h"
#include "reports/page_descriptor.h"
#include "reports/report_hooks.h"
#include "server/add_to_cgi.h"
#include "server/page_buffer.h"
#include "sessions/session.h"
#include "sessions/sessions_info.h"
#include "tables/image_tag_hooks.h"
#include "tables/statistics_fonts.h"
#include "tables/tables_registration.h"

namespace sessions_test {

// The values serve both as field numbers and as database numbers, so they must keep the order of
// the field list and of the one-field databases given to DatabaseProfile below.
enum Field : long { kPage = 0, kDate, kVisitor };

// As the first base of SessionsProfile it is constructed before DatabaseProfile and destroyed
// after it, so the hooks are in place for the whole life of the database, its teardown included.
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
    RegisterShadedColors();
    RegisterBuiltinImages();
    // These three assignments come after the registrations so that they override whatever those
    // installed. Copying the configuration is reduced to setting a flag, and directory setup to
    // nothing, since the fixture makes its own directories.
    hooks.AddToCGIPage_E = [](ThreadStruct &ts, const char *text) { AddToCGIPage_E(ts, text); };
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
  }
  // Default member initializers run before the constructor body, so these copies hold the tables
  // as they were before any registration. A hook table changed above also needs a copy here and a
  // line in the destructor, or the change leaks into later tests.
  CoreHooks savedHooks = hooks;
  ConfigHooks savedConfigHooks = configHooks;
  LanguageHooks savedLanguageHooks = languageHooks;
  ControlHooks savedControlHooks = controlHooks;
  ReportHooks savedReportHooks = reportHooks;
  ImageTagHooks savedImageTagHooks = imageTagHooks;
};

// Tests fill it by position as {time, visitor, page}, so two swapped item numbers would still
// compile.
struct Record {
  int64_t time;
  uint32_t visitor;
  uint32_t page;
};

class SessionsProfile : private RegisteredHooks, public DatabaseProfile {
 public:
  SessionsProfile()
      : DatabaseProfile({{"page", kLogFieldTypePage, "/", true, true},
                         {"date/time", kLogFieldTypeDateTime},
                         {"visitor id", kLogFieldTypeVisitorId}},
                        {{kPage}, {kDate}, {kVisitor}}, true) {
    // The hook below takes a lambda without captures, so it reaches the profile through this
    // static. The newest profile answers, and the pointer is not used after its end because the
    // base destructor restores configHooks.
    static SessionsProfile *self = nullptr;
    self = this;
    configHooks.DatabaseFieldName = [](ThreadStruct &, long n) {
      return sstring(self->fields[static_cast<size_t>(n)].name);
    };
    globals().languageModule = test_files::English(ts());
    SetLanguageModuleLocalVariable_E(ts(), "ENTRY_NAME", "hit");
    SetLanguageModuleLocalVariable_E(ts(), "VISITOR_NAME", "visitor");
    // The fixture owns the buffer; the globals only borrow it, so both pointers must change
    // together.
    page = new PageBuffer(ts(), 100);
    globals().pageBuffer = page;
    DBFieldNum(globals(), kPageDBField) = kPage;
    DBFieldNum(globals(), kDateTimeDBField) = kDate;
    DBFieldNum(globals(), kVisitorIdDBField) = kVisitor;
    globals().sessionFieldsAvailable = true;
    ConfigStruct &c = config();
    c.configuration_mode = "create_database";
    // Seconds. Hits at 0, 60, 2000 and 2060 make two visits, since the gap of 1940 exceeds 1800; a
    // time-out of 3000 would join them into one.
    c.session_timeout = 1800;
    c.max_session_duration = 7200;
    c.session_information_filters = "nofilters";
    c.number_thousands_divider = ",";
    // Counted in bytes, here 10485760; tests lower it to make the analysis stop early.
    info().maximumSessionMemory = 10.0 * 1024 * 1024;
    MakeDirectory_E(ts(), (dir() + "/info").c_str(), true, 0755);
    SetLogAnalysisInfoDirectory((dir() + "/info/").c_str());
    info().numSegments = 1;
    MakeDirectory_E(ts(), (dir() + "/db").c_str(), true, 0755);
    // One hits directory for each of the three databases, made before CreateAllDatabases_E runs.
    for (long g = 0; g < 3; g++) MakeDirectory_E(ts(), GetHitsDirectory_E(ts(), g).c_str(), true, 0755);
    CreateAllDatabases_E(ts());
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    MakeDirectory_E(ts(), RawFolder().c_str(), true, 0755);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
  }
  // This body runs before the base destructors, so the analysis is released while the globals and
  // hooks still exist.
  ~SessionsProfile() {
    CleanUpSessionInfo_E(globals());
    if (config().statisticsFonts) {
      // The map holds owning pointers, so its values are deleted before the map itself.
      for (auto &entry : *config().statisticsFonts) delete entry.second;
      delete config().statisticsFonts;
      config().statisticsFonts = nullptr;
    }
    globals().pageBuffer = nullptr;
    delete page;
    globals().languageModule = nullptr;
  }

  // Counts a hit of value in field for the item and every level above it,
  // so that the item is a leaf below the field's root; its item number.
  uint32_t Hit(long field, const char *value) {
    std::unique_ptr<SuperItems> walk(GetSuperItems_E(ts(), field, value, true, true));
    EXPECT_TRUE(walk);
    if (!walk) return 0;
    std::vector<uint32_t> items;
    for (long item = walk->GetCurrentSuperItem(); item > 0; item = walk->GetCurrentSuperItem()) {
      items.push_back(static_cast<uint32_t>(item));
      if (item == 1) break;
      walk->NextSuperItem();
    }
    // The root, item 1, is always marked and only once: a walk giving 5, 3 becomes 5, 3, 1, while
    // one ending in 1 stays as it is.
    if (items.empty() || items.back() != 1) items.push_back(1);
    for (uint32_t item : items) {
      DBId key(1);
      key.itemNumbers[0] = item;
      // The field number is passed as the database number, which holds only because each database
      // covers the single field of the same number.
      MarkDBHit_E(ts(), static_cast<uint32_t>(field), GetDBNumFromID(ts(), key), key, 1, 1, 100.0, 1, nullptr,
                  0);
    }
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    return GetNumFromItem_E(ts(), field, value);
  }
  uint32_t Page(const char *text) { return Hit(kPage, text); }
  // Unlike Page and Day, this only looks up the item number and marks no hit in the database.
  uint32_t Visitor(const char *text) { return GetNumFromItem_E(ts(), kVisitor, text); }
  uint32_t Day(const char *text) { return Hit(kDate, text); }

  // Returned without a trailing slash; callers add "/" and the day's item number to name a raw
  // file.
  std::string RawFolder() {
    sstring folder = info().DatabaseDirectory(ts(), false);
    std::string path = folder.c_str();
    if (path.empty() || path.back() != '/') path += "/";
    return path + "RawSessionData";
  }
  static std::string Bytes(const std::vector<Record> &records) {
    std::string bytes;
    for (const Record &r : records) {
      unsigned char record[12];
      // The time is narrowed to 32 bits: 1078131900 is 0x4042FCBC, stored as BC FC 42 40.
      dblayout::PutU32(record, static_cast<uint32_t>(r.time));
      dblayout::PutU32(record + 4, r.visitor);
      dblayout::PutU32(record + 8, r.page);
      bytes.append(reinterpret_cast<const char *>(record), 12);
    }
    return bytes;
  }
  // Appends one gzip member of bytes to the file of the day.
  void AppendMember(uint32_t day, const std::string &bytes) {
    std::string path = RawFolder() + "/" + std::to_string(day);
    // Append mode starts a new gzip member after the existing ones, and zlib reads concatenated
    // members as one stream, so a day can grow without being rewritten.
    gzFile file = gzopen(path.c_str(), "ab");
    ASSERT_TRUE(file);
    ASSERT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    // Closing flushes the remaining compressed data, so a write error may show only here.
    ASSERT_EQ(gzclose(file), Z_OK);
  }
  void Append(uint32_t day, const std::vector<Record> &records) { AppendMember(day, Bytes(records)); }

  // The analysis of the unrestricted page (or of page).
  SessionsInfo *Analyse(bool applyFilters = true) {
    // No field limit is set, so the whole page is analysed. The result belongs to info() and is
    // valid only until CleanUpSessionInfo_E.
    PageDescriptor all(ts());
    GetSessionsInfo_E(ts(), all, applyFilters);
    return info().sessionsInfo;
  }
  // The visits as "visitor:time,time;..." with the page items.
  std::vector<std::vector<Record>> Visits() {
    std::vector<std::vector<Record>> out;
    SessionsInfo *analysis = info().sessionsInfo;
    if (!analysis) return out;
    for (uint32_t n = 0; n < analysis->numSessions; n++) {
      const Session &s = *analysis->sessions[n];
      std::vector<Record> hits;
      // The visitor is stored once per session and repeated in each record. A visit may hold fewer
      // hits than were written: ten in a row on one page are stored as one.
      for (uint32_t h = 0; h < s.numHits; h++) hits.push_back({s.HitTime(h), s.visitor, s.HitPage(h)});
      out.push_back(hits);
    }
    return out;
  }
  std::string TakePage() {
    // The text is copied by length before the buffer is replaced by an empty one, so the next call
    // returns only later output.
    std::string text(page->GetString(), page->Length());
    globals().pageBuffer = nullptr;
    delete page;
    page = new PageBuffer(ts(), 100);
    globals().pageBuffer = page;
    return text;
  }
  // Clears the error state as well as returning the text, so a test can provoke a failure and
  // carry on. The text must be read before the reset.
  std::string TakeErrorText() {
    std::string text = ErrorStreamText(ts());
    ResetErrorStream(ts());
    ts().errorOccurred = false;
    return text;
  }

  PageBuffer *page = nullptr;
};

// An empty part counts as found.
inline bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

}  // namespace sessions_test
