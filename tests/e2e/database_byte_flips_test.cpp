// Every byte of a small database's files changed, one at a time: each
// change is harmless to what the pages and exports read, or is a damaged
// file that the page reading it names (and says what to do) and that the
// database checker names; a change that leaves every file whole but makes
// its figures wrong (a total raised within its bounds, one valid key or
// visitor for another) is named by the checker, which holds each level,
// group and visitor list against the others that count the same hits.
//
// The database is built by the real program from a small log under a
// profile that counts every measure and keeps sessions, so every file kind
// is there: items, hierarchy and segment files with their visitor lists,
// and raw session days.  The changes are read in this test's own process
// by the program's own code, as a page reads a database (the database
// opened, every entry of every segment read through the report road with
// its visitor list, every item and child looked up, the session days read)
// and as quarvel-dbcheck checks it; a test-side reader of the formats says
// which files the change leaves whole.  Workers forked from the test share
// the changes out, each on its own copy of the database.  A sample of the
// changes is then read by the real executables: every page of a static
// export, the exports of the tables, and the checker.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/registration.h"
#include "build_profile.h"
#include "config/config_struct.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/database.h"
#include "database/database_checker.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "database/integer_lists.h"
#include "database/itemnums.h"
#include "database/write_database.h"
#include "database_check_run.h"
#include "database_format_check.h"
#include "info_dir_fixture.h"
#include "language/language_module.h"
#include "options/option_catalogue.h"
#include "options/options_hooks.h"
#include "options/post_config.h"
#include "reports/page_descriptor.h"
#include "sessions/session.h"
#include "sessions/sessions_info.h"
#include "statistics_page.h"

namespace {

namespace fs = std::filesystem;
using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Newlines and tabs of a message as blanks, so that it is one field of a
// line of results.
std::string OneLine(std::string text) {
  for (char &c : text)
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  return text;
}

// The database's structure as the profile below makes it.
format_check::Structure TheStructure() {
  format_check::Structure structure;
  structure.fields = {"page", "date/time", "visitor id"};
  structure.groups = {{0, 1}, {1}};
  structure.segments = 2;
  structure.dateTimeField = 1;
  structure.visitorField = 2;
  structure.caseSensitive = {false, false, false};
  return structure;
}

// Three days of a small site: four visitors, pages in and out of a
// directory, sizes of their own.
std::string TheLog() {
  std::string log;
  const char *pages[] = {"/index.html", "/p1.html", "/dir/", "/dir/p2.html", "/dir/p3.html"};
  int line = 0;
  for (int day = 10; day <= 12; day++)
    for (int i = 0; i < 5; i++, line++) {
      char text[200];
      std::snprintf(
          text, sizeof text, "192.0.2.%d - - [%02d/Mar/2024:%02d:%02d:00 +0000] \"GET %s HTTP/1.1\" 200 %d\n",
          (line * 3) % 4 + 1, day, 9 + i * 2, (line * 7) % 60, pages[(line + day) % 5], 100 + 37 * line);
      log += text;
    }
  return log;
}

// The profile: page, date/time (down to the day) and the visitor id (the
// host); the pages by day and the days alone; hits, page views, visitors
// and bytes counted; sessions kept; two segments per group.
std::string TheProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" +
         CommonLogFormat({kHostnameLogField, kAuthenticatedUserLogField, kDateTimeLogField,
                          kOperationLogField, PathPageLogField("/?"), kServerResponseLogField,
                          kSizeLogField}) +
         "database_field_info\n  standard\n  \"page\" 0 0 false \"\"\n  \"date/time\" 0 3 false \"\"\n"
         "  \"visitor id\" 0 0 false \"\"\n  field_end\n" +
         CrossReferenceGroups({"page date/time", "date/time"}) + LogFilters(kHostIsVisitorIdFilter) +
         R"(count_hits true
count_page_views true
count_visitors true
count_bandwidth true
track_session_information true
num_database_segments 2
use_progress_bar false
)" +
         e2e_statistics::ViewInfo(
             std::string(e2e_statistics::kOverviewView) +
             e2e_statistics::TableView("Pages", "page",
                                       "HitsColumn,PageViewsColumn,VisitorsColumn,BytesColumn") +
             e2e_statistics::TableView("Days", "date/time",
                                       "HitsColumn,PageViewsColumn,VisitorsColumn,BytesColumn") +
             e2e_statistics::ViewOf(
                 "Sessions", e2e_statistics::Subview("Sessions overview", "sessions_summary", "nofilters",
                                                     "page_views", "ViewSidebar,ViewMenu")));
}

// The pages' reading of the database, by the program's own code in this
// process: a fresh state of the profile opens the database as a view
// does, then every item, child, entry (with its visitor list), look-up of
// a key and session day is read into one text.
class PagesReading {
 public:
  PagesReading(const std::string &info, const std::string &profile) : info_(info), profile_(profile) {
    Make();
  }
  ~PagesReading() {
    Release();
    delete dictionary_;
  }

  // What the pages read (dump) or the message of the error that stopped
  // them; keys: the keys of every group whose look-up is read as well.
  // The profile is read once; the database is opened afresh each time, as
  // the next request opens it.
  bool Read(const std::set<std::pair<uint32_t, std::vector<uint32_t>>> &keys, std::string &dump,
            std::string &error) {
    std::ostringstream out;
    Open();
    ReadAll(keys, out);
    const bool read = !ts_->errorOccurred;
    error = read ? "" : TakeCheckError(*ts_);
    dump = out.str();
    ResetErrorStream(*ts_);
    return read;
  }
  // The keys of every entry read by the last Read.
  std::set<std::pair<uint32_t, std::vector<uint32_t>>> keysRead;
  // Set by the caller while the database is as it was built (its sessions
  // are then kept), and when a session day differs from it.
  bool intact = true;
  bool daysChanged = false;

 private:
  void Make() {
    config_ = new ConfigStruct();
    globals_ = new GlobalsStruct(config_);
    ts_ = new ThreadStruct(*globals_, *config_);
    globals_->executablePath = "quarvel";
    if (!dictionary_) {
      dictionary_ = new LanguageModule();
      globals_->languageModule = dictionary_;
      for (const char *name : kLanguageModuleNames) {
        ReadConfigString_E(*ts_, BuiltinLanguageModuleText(name), "language module",
                           ConfigTypeLanguageModule);
        if (ts_->errorOccurred) ResetErrorStream(*ts_);
      }
      dictionary_->frozen = 1;
    }
    globals_->languageModule = dictionary_;
    ConfigInit(*ts_);
    ConfigDefaults_E(*ts_);
    if (!ts_->errorOccurred) CopyConfigToGlobals_E(*ts_);
    if (!ts_->errorOccurred) ReadConfigFile_E(*ts_, (info_ + "Configs/" + profile_).c_str(), ConfigTypeFile);
    if (!ts_->errorOccurred) {
      ts_->config->config_name = profile_.c_str();
      ts_->config->configuration_mode = "view_statistics";
      CopyConfigToGlobals_E(*ts_);
    }
  }
  void Release() {
    ResetErrorStream(*ts_);
    CleanupDatabase_E(*globals_);
    globals_->languageModule = nullptr;
    ts_->globals = nullptr;
    delete ts_;
    delete globals_;
    delete config_;
  }
  // Opens the database as a view does; once its "config" has been read
  // (it is never changed here), again as ReadDatabase_E reads the rest: the
  // segments made anew, every items and hierarchy file read.
  void Open() {
    ThreadStruct &ts = *ts_;
    if (ts.errorOccurred) return;
    if (!connected_) {
      ConnectToDatabase_E(ts);
      connected_ = !ts.errorOccurred;
      return;
    }
    EraseMemoryDatabase_E(ts);
    for (long f = 0; !ts.errorOccurred && f < NumDatabaseFields(ts); f++) {
      ReadItemsFile_E(ts, f);
      if (!ts.errorOccurred) ReadSubitemsFile_E(ts, f);
    }
  }
  void ReadAll(const std::set<std::pair<uint32_t, std::vector<uint32_t>>> &keys, std::ostringstream &out) {
    ThreadStruct &ts = *ts_;
    keysRead.clear();
    if (ts.errorOccurred) return;
    DatabaseInfo &info = *GetDatabaseInfo(ts);
    const long fields = NumDatabaseFields(ts);
    for (long f = 0; f < fields; f++) {
      const uint32_t items = NumItems(ts, f);
      std::vector<std::string> texts;
      for (uint32_t n = 1; n <= items; n++) {
        const char *text = GetItemFromNum_E(ts, f, n);
        if (ts.errorOccurred) return;
        texts.push_back(text);
        out << "item " << f << " " << n << " " << text << "\n";
      }
      // Filters name items by their texts.
      for (uint32_t n = 1; n <= items; n++) {
        const uint32_t found = GetNumFromItem_E(ts, f, texts[n - 1].c_str());
        if (ts.errorOccurred) return;
        if (found != n) out << "look-up " << f << " " << texts[n - 1] << " " << found << "\n";
      }
      IntegerLists &lists = *info.subitemLists[static_cast<size_t>(f)];
      for (uint32_t n = 0; n < lists.numLists; n++) {
        IntegerListIterator it;
        uint32_t child = lists.FirstItem(n, it);
        if (!child) continue;
        out << "children " << f << " " << n << ":";
        for (; child; child = lists.NextItem(it)) out << " " << child;
        out << "\n";
      }
    }
    CreateAllDatabases_E(ts);
    if (ts.errorOccurred) return;
    for (uint32_t g = 0; g < info.segments.size(); g++)
      for (uint32_t j = 0; j < info.segments[g].size(); j++) {
        Database &segment = *info.segments[g][j];
        const unsigned char *table = segment.WholeTableForReading_E(ts);
        if (ts.errorOccurred) return;
        for (uint32_t s = 0; table && s < segment.numSlots; s++) {
          const unsigned char *entry = table + static_cast<size_t>(s) * segment.entryLength;
          if (!entry[0]) continue;
          const DBId key = *segment.EntryToDBId(ts, entry);
          std::vector<uint32_t> items(key.itemNumbers, key.itemNumbers + key.numFields);
          keysRead.insert({g, items});
          const uint64_t visitors = segment.ReadIntField(entry, segment.visitorsField);
          out << "entry " << g << " " << j;
          for (uint32_t item : items) out << " " << item;
          out << ": " << segment.ReadIntField(entry, segment.hitsField) << " "
              << segment.ReadIntField(entry, segment.pageViewsField) << " " << segment.ReadBytesField(entry)
              << " " << visitors;
          if (visitors) {
            const uint32_t list =
                static_cast<uint32_t>(segment.ReadIntField(entry, segment.visitorListField));
            StoredVisitorList stored;
            if (!segment.VisitorListForReading_E(ts, list, visitors, stored)) return;
            out << " [";
            for (uint32_t i = 0; i < stored.length; i++) out << " " << stored.At(i);
            out << " ]";
          }
          out << "\n";
        }
      }
    // Each key's look-up, as a report row asks for it.
    std::set<std::pair<uint32_t, std::vector<uint32_t>>> asked = keys;
    asked.insert(keysRead.begin(), keysRead.end());
    for (const auto &[g, items] : asked) {
      if (g >= info.segments.size()) continue;
      DBId key(static_cast<uint32_t>(items.size()));
      std::copy(items.begin(), items.end(), key.itemNumbers);
      Database &segment = *info.segments[g][GetDBNumFromID(ts, key)];
      const HitTotals totals = segment.GetHits_E(ts, key);
      if (ts.errorOccurred) return;
      out << "hits " << g;
      for (uint32_t item : items) out << " " << item;
      out << ": " << totals.hits << " " << totals.pageViews << " " << totals.bytes << " " << totals.visitors
          << "\n";
    }
    // The session days, as the session reports read them.  What they read
    // (the day files, the items and children of the fields that name
    // them) is what the reading before read, when it is: the sessions are
    // then the same, and not read again.
    const std::string before = out.str();
    const size_t entries = before.find("entry ");
    const std::string tables = before.substr(0, entries);
    if (!intact && !daysChanged && tables == tablesRead) {
      out << sessionsRead;
      return;
    }
    std::ostringstream days;
    ReadSessions(days);
    if (ts.errorOccurred) return;
    if (intact) {
      tablesRead = tables;
      sessionsRead = days.str();
    }
    out << days.str();
  }
  void ReadSessions(std::ostream &out) {
    ThreadStruct &ts = *ts_;
    PageDescriptor *page = optionsHooks.NewPageDescriptor_E(ts);
    if (ts.errorOccurred) return;
    {
      SessionsInfo sessions(ts);
      if (!ts.errorOccurred) ReadRawSessionData_E(ts, *page, sessions);
      for (uint32_t n = 0; !ts.errorOccurred && n < sessions.numSessions; n++) {
        const Session *session = sessions.sessions[n];
        if (!session) continue;
        out << "session " << session->visitor << ":";
        for (uint32_t h = 0; h < session->numHits; h++)
          out << " " << session->HitTime(h) << "/" << session->HitPage(h);
        out << "\n";
      }
    }
    DeleteThroughHook(page);
  }

  std::string info_, profile_;
  bool connected_ = false;
  // The items and children of the database as it was built, and its
  // sessions.
  std::string tablesRead, sessionsRead;
  LanguageModule *dictionary_ = nullptr;
  ConfigStruct *config_ = nullptr;
  GlobalsStruct *globals_ = nullptr;
  ThreadStruct *ts_ = nullptr;
};

// The real quarvel on the profile of the information directory.
RunResult QuarvelOn(const std::string &info, std::vector<std::string> words) {
  words.insert(words.begin(), {"-rfcf", "site"});
  words.insert(words.end(), {"-v", "0"});
  return RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info}});
}

// One changed byte.
struct Flip {
  std::string file;  // relative to the database directory
  size_t at;
  unsigned char mask;
};

// What the readers made of one change.
struct Outcome {
  bool pageRead = true;                // the pages' reading went through
  bool pageChanged = false;            // ... and read something else than before
  std::string pageError;               // the message of the pages' reading
  bool checkerWhole = true;            // the checker said OK
  std::string checkerText;             // its problems
  std::string localFault, crossFault;  // the test's reader of the formats
};

// The masks the bytes are changed with, by their place in the file: every
// single bit and the whole byte.
unsigned char MaskAt(size_t at) {
  static const unsigned char masks[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xff};
  return masks[at % sizeof masks];
}

// How one change went, in the words of the summary.
enum Verdict {
  kHarmless,            // the pages read what they read before
  kNamed,               // the page names the file and what to do; so does the checker
  kWrongButNamed,       // files whole, figures wrong: the checker names it
  kOtherSpelling,       // a letter's case in a field that ignores case: the same item
  kPageRefusesVaguely,  // the page stops without naming the file or what to do
  kPageNamesCheckerPasses,
  kCheckerPassesDamage,  // the test's reader finds the file damaged; the checker says OK
  kPageShowsDamage,      // a damaged file read as data without a word
  kWrongUnnamed,         // figures wrong and the checker says OK
  kVerdicts
};
const char *const kVerdictNames[kVerdicts] = {
    "harmless to every page and export",
    "named by the page that reads it and by the checker",
    "files whole but figures wrong: named by the checker",
    "the same item spelled in another case, in a field that ignores case",
    "refused by the page without naming the file",
    "named by the page, passed by the checker",
    "damage the checker passes",
    "damaged file read as data by the pages",
    "wrong figures nobody names",
};

// Whether a message names the database file (in any copy of the
// information directory) and says what to do.
bool NamesWithWhatToDo(const std::string &message, const std::string &file) {
  return Has(message, "Databases/site/" + file) &&
         (Has(message, "ebuild") || Has(message, "create_database"));
}

// Whether the checker's text names the file, or (for damage it finds
// between entries) the group's folder or one of its segments.
bool CheckerNames(bool whole, const std::string &text, const std::string &file) {
  const std::string path = "Databases/site/" + file;
  return !whole && (Has(text, path) || Has(text, path.substr(0, path.rfind('/') + 1)));
}

// Whether the change makes a letter of an item's text another case, in a
// field whose items ignore case (not the date/time field, whose texts are
// spelled one way): the same item for every look-up, and the file keeps
// no other spelling of it to tell.
bool OtherSpelling(const Flip &flip, const std::string &intact, const format_check::Structure &structure) {
  if (flip.file.rfind("items_dbfield", 0) != 0 || flip.mask != 0x20) return false;
  const size_t field = std::stoul(flip.file.substr(13));
  if (field >= structure.caseSensitive.size() || structure.caseSensitive[field] ||
      static_cast<int>(field) == structure.dateTimeField || intact.size() < 5)
    return false;
  const size_t pool = format_check::detail::U32(intact, 1);
  return flip.at >= 5 && flip.at < 5 + pool && std::isalpha(static_cast<unsigned char>(intact[flip.at]));
}

Verdict Judge(const Outcome &o, const Flip &flip, bool otherSpelling) {
  const bool checkerNames = CheckerNames(o.checkerWhole, o.checkerText, flip.file);
  if (!o.pageRead) {
    if (!NamesWithWhatToDo(o.pageError, flip.file)) return kPageRefusesVaguely;
    return checkerNames ? kNamed : kPageNamesCheckerPasses;
  }
  if (!o.localFault.empty() && o.pageChanged) return kPageShowsDamage;
  if ((!o.localFault.empty() || !o.crossFault.empty()) && o.checkerWhole) return kCheckerPassesDamage;
  if (!o.pageChanged) return kHarmless;
  if (checkerNames) return kWrongButNamed;
  return otherSpelling ? kOtherSpelling : kWrongUnnamed;
}

class DatabaseByteFlipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = dir_.File("info") + "/";
    fs::create_directories(info_ + "Configs");
    WriteFile(dir_.File("access.log"), TheLog());
    WriteFile(info_ + "Configs/site", TheProfile(dir_.File("access.log")));
    RunResult build = QuarvelOn(info_, {"-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << build.output;
    database_ = info_ + "Databases/site/";
    RunResult check = RunQuarvel(QUARVEL_DBCHECK, {database_});
    ASSERT_EQ(check.status, 0) << check.output;
    const format_check::Faults faults = format_check::CheckDatabase(database_, TheStructure());
    ASSERT_EQ(faults.local, "");
    ASSERT_EQ(faults.cross, "");
    // Every binary file of the database, every byte of each, in the order
    // of their names.
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(database_)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = fs::relative(entry.path(), database_).string();
      if (name.rfind("items_dbfield", 0) == 0 || name.rfind("hierarchy_dbfield", 0) == 0 ||
          name.rfind("hits_xrefgroup", 0) == 0 || name.rfind("RawSessionData/", 0) == 0)
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
      kinds_.insert(Kind(name));
      intact_[name] = ReadFile(database_ + name);
      for (size_t at = 0; at < intact_[name].size(); at++) flips_.push_back({name, at, MaskAt(at)});
    }
  }
  static std::string Kind(const std::string &name) {
    if (name.rfind("items_dbfield", 0) == 0) return "items";
    if (name.rfind("hierarchy_dbfield", 0) == 0) return "hierarchy";
    if (name.rfind("hits_xrefgroup", 0) == 0) return "segment";
    return "session day";
  }
  static unsigned Workers() { return std::max(1u, std::min(6u, std::thread::hardware_concurrency())); }
  // The information directory of worker w: a copy of the test's, made at
  // the first call.
  std::string Copy(unsigned w) {
    const std::string copy = dir_.File("worker" + std::to_string(w));
    if (!fs::exists(copy + "/info")) {
      fs::create_directories(copy + "/info");
      fs::copy(dir_.File("info"), copy + "/info", fs::copy_options::recursive);
    }
    return copy + "/info/";
  }
  // Each flip's verdict by the program's reading in this process.
  Verdict VerdictOf(size_t i, const Outcome &o) {
    return Judge(o, flips_[i], OtherSpelling(flips_[i], intact_[flips_[i].file], TheStructure()));
  }

  // Reads the changes (indices of flips_) by the program's code in workers
  // forked from this process, each on its copy of the information
  // directory; their outcomes, in that order.
  std::vector<Outcome> ReadFlips(const std::vector<size_t> &which) {
    static bool registered = false;
    if (!registered) {
      registered = true;
      InitializeTrueGlobals();
      RegisterEverySubsystem();
    }
    const unsigned workers = Workers();
    std::vector<pid_t> children;
    for (unsigned w = 0; w < workers; w++) {
      const std::string info = Copy(w);
      std::fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) _exit(Work(which, w, workers, info, info + "../results"));
      children.push_back(child);
    }
    for (pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "a worker failed: "
          << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                  : "status " + std::to_string(WEXITSTATUS(status)));
    }
    std::vector<Outcome> outcomes(which.size());
    std::vector<bool> seen(which.size(), false);
    for (unsigned w = 0; w < workers; w++) {
      std::istringstream lines(ReadFile(Copy(w) + "../results"));
      std::string line;
      while (std::getline(lines, line)) {
        std::vector<std::string> parts;
        std::string part;
        std::istringstream fieldsOf(line);
        while (std::getline(fieldsOf, part, '\t')) parts.push_back(part);
        parts.resize(8);
        const size_t k = std::stoul(parts[0]);
        if (k >= outcomes.size()) continue;
        Outcome &o = outcomes[k];
        o.pageRead = parts[1] == "1";
        o.pageChanged = parts[2] == "1";
        o.pageError = parts[3];
        o.checkerWhole = parts[4] == "1";
        o.checkerText = parts[5];
        o.localFault = parts[6];
        o.crossFault = parts[7];
        seen[k] = true;
      }
    }
    for (size_t k = 0; k < seen.size(); k++)
      EXPECT_TRUE(seen[k]) << "no outcome for " << flips_[which[k]].file << " byte " << flips_[which[k]].at;
    return outcomes;
  }

  // A worker: every workers-th change of which from number w, each made in
  // the copy, read and undone; one line of results each.
  int Work(const std::vector<size_t> &which, unsigned w, unsigned workers, const std::string &info,
           const std::string &results) {
    SetLogAnalysisInfoDirectory(info.c_str());
    SetDefaultConfigFilename((info + "DefaultConfig").c_str());
    const std::string database = info + "Databases/site/";
    PagesReading pages(info, "site");
    DatabaseCheckRun checker(database);
    std::string intact, error;
    if (!pages.Read({}, intact, error)) {
      std::fprintf(stderr, "the intact database does not read: %s\n", error.c_str());
      return 1;
    }
    const auto keys = pages.keysRead;
    if (!pages.Read(keys, intact, error)) return 1;
    std::string text;
    if (!checker.Check(false, text)) {
      std::fprintf(stderr, "the checker finds the intact database damaged:\n%s", text.c_str());
      return 1;
    }
    pages.intact = false;
    format_check::Memo memo;
    FILE *out = std::fopen(results.c_str(), "w");
    if (!out) return 1;
    for (size_t k = w; k < which.size(); k += workers) {
      const Flip &flip = flips_[which[k]];
      const std::string path = database + flip.file;
      // The byte changed in place: every reading below opens the file
      // afresh (the pages' mappings of the reading before are gone).
      const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      unsigned char byte = 0;
      if (fd < 0 || pread(fd, &byte, 1, static_cast<off_t>(flip.at)) != 1) {
        std::fprintf(stderr, "cannot change %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
      }
      const unsigned char changed = static_cast<unsigned char>(byte ^ flip.mask);
      if (pwrite(fd, &changed, 1, static_cast<off_t>(flip.at)) != 1) return 1;
      Outcome o;
      std::string dump;
      pages.daysChanged = Kind(flip.file) == "session day";
      o.pageRead = pages.Read(keys, dump, o.pageError);
      o.pageChanged = o.pageRead && dump != intact;
      const format_check::Faults faults = format_check::CheckDatabase(database, TheStructure(), &memo);
      o.localFault = faults.local;
      o.crossFault = faults.cross;
      // A change that leaves the pages as they were and every file whole
      // needs no checker.
      if (!o.pageRead || o.pageChanged || !o.localFault.empty() || !o.crossFault.empty())
        o.checkerWhole = checker.Check(false, o.checkerText);
      if (pwrite(fd, &byte, 1, static_cast<off_t>(flip.at)) != 1) return 1;
      close(fd);
      std::fprintf(out, "%zu\t%d\t%d\t%s\t%d\t%s\t%s\t%s\n", k, o.pageRead, o.pageChanged,
                   OneLine(o.pageError).c_str(), o.checkerWhole, OneLine(o.checkerText).c_str(),
                   OneLine(o.localFault).c_str(), OneLine(o.crossFault).c_str());
    }
    std::fclose(out);
    for (const auto &[name, bytes] : intact_)
      if (ReadFile(database + name) != bytes) {
        std::fprintf(stderr, "%s changed\n", name.c_str());
        return 1;
      }
    return 0;
  }

  TempDir dir_;
  std::string info_, database_;
  std::vector<Flip> flips_;
  std::map<std::string, std::string> intact_;  // the bytes of each file before any change
  std::set<std::string> kinds_;
};

TEST_F(DatabaseByteFlipTest, EveryChangedByteIsHarmlessOrNamedByThePageThatReadsItAndByTheChecker) {
  ASSERT_EQ(kinds_, (std::set<std::string>{"items", "hierarchy", "segment", "session day"}));
  std::vector<size_t> every(flips_.size());
  for (size_t i = 0; i < every.size(); i++) every[i] = i;
  const std::vector<Outcome> outcomes = ReadFlips(every);
  std::map<std::string, std::vector<size_t>> byKind[kVerdicts];
  size_t counts[kVerdicts] = {};
  for (size_t i = 0; i < outcomes.size(); i++) {
    const Verdict verdict = VerdictOf(i, outcomes[i]);
    counts[verdict]++;
    byKind[verdict][Kind(flips_[i].file)].push_back(i);
  }
  std::ostringstream summary;
  summary << flips_.size() << " bytes changed:\n";
  for (int v = 0; v < kVerdicts; v++) {
    summary << "  " << counts[v] << " " << kVerdictNames[v];
    for (const auto &[kind, which] : byKind[v]) summary << "; " << kind << " " << which.size();
    summary << "\n";
  }
  std::cout << summary.str();
  for (int v = kPageRefusesVaguely; v < kVerdicts; v++)
    for (const auto &[kind, which] : byKind[v])
      for (size_t k = 0; k < which.size() && k < 3; k++) {
        const size_t i = which[k];
        const Outcome &o = outcomes[i];
        ADD_FAILURE() << kVerdictNames[v] << ": " << flips_[i].file << " byte " << flips_[i].at << " ^ "
                      << static_cast<int>(flips_[i].mask) << "\n  page: "
                      << (o.pageRead ? (o.pageChanged ? "read other data" : "read the same") : o.pageError)
                      << "\n  checker: " << (o.checkerWhole ? "OK" : o.checkerText)
                      << "\n  format: " << o.localFault << " | " << o.crossFault;
      }
  EXPECT_EQ(counts[kHarmless] + counts[kNamed] + counts[kWrongButNamed] + counts[kOtherSpelling],
            flips_.size())
      << summary.str();
}

// What the real program shows of a database: every page of a static
// export and the exports of its tables, plainly and under filters that
// join several entries' visitors; each with its exit status.
std::vector<RunResult> ThePagesAndExports(const std::string &info) {
  std::vector<RunResult> runs;
  const std::string out = info + "../static";
  fs::remove_all(out);
  RunResult exported = QuarvelOn(info, {"-cm", "generate_html_files", "-ghtd", out});
  RunResult pages;
  pages.status = exported.status;
  pages.output = exported.status == 0 ? "" : exported.output;
  std::error_code error;
  std::vector<std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(out, error))
    if (entry.is_regular_file() && entry.path().filename() != "config")
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  for (const std::string &file : files)
    pages.output += fs::relative(file, out).string() + "\n" + ReadFile(file);
  runs.push_back(pages);
  // The static pages show every view unfiltered.
  const std::vector<std::vector<std::string>> exports = {
      {"-asv", "0", "-f", "matches:page:*.html"},
      {"-asv", "0", "-f", "daterange:10/Mar/2024-11/Mar/2024"},
      {"-asv", "1", "-f", "daterange:10/Mar/2024-11/Mar/2024"},
      {"-asv", "3"},
  };
  for (std::vector<std::string> words : exports) {
    words.insert(words.begin(), {"-cm", "export_view_table"});
    runs.push_back(QuarvelOn(info, words));
  }
  return runs;
}

// A sample of the changes, one in every fifteen hundred, read by the real
// executables as well: what the program's reading in this process made of
// each is what its pages, its exports and quarvel-dbcheck make of it.
TEST_F(DatabaseByteFlipTest, TheRealProgramAndCheckerReadASampleOfTheChangesAsTheProgramsReadingDoes) {
  std::vector<size_t> sample;
  for (size_t i = 0; i < flips_.size(); i += 1499) sample.push_back(i);
  const std::vector<Outcome> outcomes = ReadFlips(sample);
  const std::vector<RunResult> intact = ThePagesAndExports(Copy(0));
  for (const RunResult &run : intact) ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::thread> threads;
  std::vector<std::string> problems(sample.size());
  std::vector<Verdict> verdicts(sample.size());
  for (size_t k = 0; k < sample.size(); k++) verdicts[k] = VerdictOf(sample[k], outcomes[k]);
  for (unsigned w = 0; w < Workers(); w++)
    threads.emplace_back([&, w] {
      const std::string info = Copy(w);
      for (size_t k = w; k < sample.size(); k += Workers()) {
        const Flip &flip = flips_[sample[k]];
        const std::string path = info + "Databases/site/" + flip.file;
        std::string bad = intact_[flip.file];
        bad[flip.at] = static_cast<char>(bad[flip.at] ^ flip.mask);
        WriteFile(path, bad);
        const std::vector<RunResult> runs = ThePagesAndExports(info);
        const RunResult check = RunQuarvel(QUARVEL_DBCHECK, {info + "Databases/site/"});
        WriteFile(path, intact_[flip.file]);
        bool same = true, named = false, vague = false;
        for (size_t r = 0; r < runs.size(); r++) {
          if (runs[r].status == 0 && runs[r].output == intact[r].output) continue;
          same = false;
          if (runs[r].status != 0) (NamesWithWhatToDo(runs[r].output, flip.file) ? named : vague) = true;
        }
        const bool checkerNames = CheckerNames(check.status == 0, check.output, flip.file);
        std::string &problem = problems[k];
        switch (verdicts[k]) {
          case kHarmless:
            if (!same) problem = "the pages changed";
            break;
          case kNamed:
            if (!named || vague) problem = "no page named the file";
            if (!checkerNames) problem += " the checker did not name it";
            break;
          case kWrongButNamed:
          case kOtherSpelling:
            if (named || vague) problem = "a page refused it";
            if (verdicts[k] == kWrongButNamed && !checkerNames) problem += " the checker did not name it";
            break;
          default:
            problem = "the program's reading failed it";
        }
        if (!problem.empty())
          problem = flip.file + " byte " + std::to_string(flip.at) + " (" + kVerdictNames[verdicts[k]] +
                    "): " + problem;
      }
    });
  for (std::thread &thread : threads) thread.join();
  for (const std::string &problem : problems) EXPECT_EQ(problem, "");
  std::set<Verdict> seen(verdicts.begin(), verdicts.end());
  EXPECT_TRUE(seen.count(kHarmless) && seen.count(kNamed)) << "the sample holds harmless and named changes";
}

}  // namespace
