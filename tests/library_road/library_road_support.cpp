/*
 * Runs the program inside the test process to make profiles and read databases back, while the
 * build itself happens in a separate quarvel process. A Program owns the configuration, globals
 * and thread state of one profile, and Reset replaces all three but keeps the loaded catalogue.
 * MakeProfile starts with a detection run, adds configuration text piece by piece and writes the
 * result under Configs, where RunOnProfile finds it by name. DatabaseItems then opens the built
 * database through a Program of its own. Failures of the program come back as text, and TakeError
 * clears the pending error as it fetches that text.
 */
#include <filesystem>
#include <set>

#include "config/config_hooks.h"
#include "config/field_lookups.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "control/control_hooks.h"
#include "control/init.h"
#include "app/registration.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "database/itemnums.h"
#include "language/language_module.h"
#include "library_road.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logformat/log_file_format.h"
#include "logformat/log_formats.h"
#include "options/log_date_formats.h"
#include "options/option_catalogue.h"
#include "options/post_config.h"

namespace library_road {
namespace {

// Registration is done once per process, however many Programs are made; DatabaseItems makes one
// while its caller may still hold another.
void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  InitializeTrueGlobals();
  RegisterEverySubsystem();
}

// Gives back a std::string of its own, so several quoted values can be joined in one expression.
// Paths, labels and names go through here before they become part of configuration text.
std::string Quoted(ThreadStruct &ts, const std::string &value) {
  return EscapeForConfig_E(ts, value.c_str()).c_str();
}

// The measures of the wizard's structure page: hits always; page views
// unless the plug-in cannot count them.  Bandwidth, visitors and sessions
// need fields or choices that the samples do not all have.
std::string Measures(const GlobalsStruct &globals) {
  // A null set means that the plug-in rules nothing out, so page views are counted. They are
  // switched off only when the set holds "pageviews".
  bool pageViews = !globals.notSupported || !globals.notSupported->count("pageviews");
  return std::string("count_hits true count_page_views ") + (pageViews ? "true" : "false") +
         " count_bandwidth false count_visitors false track_session_information false\n";
}

}  // namespace

// dir_ is declared before path_ in the class, so it already exists when its path is read here.
InfoDirectory::InfoDirectory() : path_(dir_.path() + "/") {
  std::filesystem::create_directories(path_ + "Configs");
}

e2e_info::RunResult RunOnProfile(const std::string &info, const std::string &name,
                                 const std::vector<std::string> &words) {
  // The words {"-cm", "create_database"} give "-rfcf NAME -cm create_database". The child process
  // shares no memory with the test, so it gets the information directory through
  // LOGANALYSISINFODIR.
  std::vector<std::string> all = {"-rfcf", name};
  all.insert(all.end(), words.begin(), words.end());
  return e2e_info::RunQuarvel(QUARVEL_EXE, all, {{"LOGANALYSISINFODIR", info}});
}

Program::Program(const std::string &info) : info_(info) {
  // Registration and both paths come before Make, which already runs the program's configuration
  // code.
  RegisterOnce();
  SetLogAnalysisInfoDirectory(info_.c_str());
  SetDefaultConfigFilename((info_ + "DefaultConfig").c_str());
  Make();
}

Program::~Program() {
  Release();
  SetLogAnalysisInfoDirectory("");
  SetDefaultConfigFilename("");
}

// The globals are built on the configuration and the thread state on both, which fixes the order
// here and the reverse order in Release. A failure is recorded as a test failure but does not stop
// construction.
void Program::Make() {
  config_ = new ConfigStruct();
  globals_ = new GlobalsStruct(config_);
  ts_ = new ThreadStruct(*globals_, *config_);
  globals_->executablePath = "quarvel";
  ConfigInit(*ts_);
  ConfigDefaults_E(*ts_);
  if (!ts_->errorOccurred) CopyConfigToGlobals_E(*ts_);
  EXPECT_FALSE(ts_->errorOccurred) << TakeError();
}

void Program::Release() {
  if (!globals_) return;
  // Cleanup needs the globals alive, so it comes before the deletes. The thread state is then cut
  // off from the globals, so that its destructor cannot reach them through that pointer. Clearing
  // the three members at the end makes a second call return at once.
  Cleanup_E(*globals_);
  ResetErrorStream(*ts_);
  ts_->globals = nullptr;
  delete ts_;
  delete globals_;
  delete config_;
  ts_ = nullptr;
  globals_ = nullptr;
  config_ = nullptr;
}

// References taken from ts(), config() or globals() before this call are dangling after it and
// must be fetched again. The map behind Plugins() is not touched, so references into it stay good.
void Program::Reset() {
  // The catalogue is the plug-ins read once; the next profile's state
  // starts from it as a second load would.
  std::vector<LogFormatEntry *> *catalogue = globals_->logFormats;
  long lines = ts_->maxAutodetectLines;
  // Detached first, so that the cleanup in Release does not find the catalogue in the old globals.
  // The line limit lives in the thread state, which is also replaced, and so is carried over by
  // hand.
  globals_->logFormats = nullptr;
  Release();
  Make();
  globals_->logFormats = catalogue;
  ts_->maxAutodetectLines = lines;
}

std::string Program::TakeError() {
  if (!ts_->errorOccurred) return std::string();
  std::string text = ErrorStreamText(*ts_);
  // The parameters of a message that names them.
  for (const char *name : {"PARAM1", "PARAM2", "PARAM3"}) {
    // Parameters are added only when the text still holds an "{ERROR_" name. For example,
    // "{ERROR_X}" with PARAM1 set to abc becomes "{ERROR_X} PARAM1="abc"".
    sstring value;
    if (text.find(std::string("{ERROR_")) != std::string::npos &&
        GetLanguageModuleLocalVariable(*ts_, name, value))
      text += std::string(" ") + name + "=\"" + value.c_str() + "\"";
  }
  ResetErrorStream(*ts_);
  return text;
}

// Adds to the profile as it stands, so successive calls build on each other. On success problem is
// left as it was, so callers go by the return value.
bool Program::Read(const std::string &text, std::string &problem) {
  ReadConfigString_E(*ts_, text.c_str(), "(test)", ConfigTypeInternal);
  if (!ts_->errorOccurred) CopyConfigToGlobals_E(*ts_);
  if (!ts_->errorOccurred) return true;
  problem = TakeError();
  return false;
}

const std::map<std::string, Plugin> &Program::Plugins() {
  // An empty map is the sign that nothing is loaded yet, so a load that yields no plug-ins is
  // tried again at the next call.
  if (plugins_.empty()) {
    GetLogFileFormat_E(*ts_, nullptr, false, true, false);
    EXPECT_FALSE(ts_->errorOccurred) << TakeError();
    if (globals_->logFormats)
      for (LogFormatEntry *entry : *globals_->logFormats) {
        std::string file = entry->file.c_str();
        // Keeps what follows the last slash. Without a slash, rfind gives npos, and npos + 1 is 0,
        // so the whole name is kept.
        std::string name = file.substr(file.rfind('/') + 1);
        plugins_[name] = Plugin{name, entry->label.c_str(), entry->logDataType.c_str()};
      }
  }
  return plugins_;
}

bool ApplianceOnly(const std::string &name) {
  std::vector<BuiltInLogFormat> entries;
  sstring bad;
  // An unreadable list counts as "no", so the tests report a sample without a plug-in instead of
  // skipping it.
  if (!ReadBuiltInLogFormatOrder(entries, bad)) return false;
  for (const BuiltInLogFormat &e : entries)
    if (e.name == name.c_str() && e.edition == BuiltInLogFormat::kApplianceEdition) return true;
  return false;
}

Detected DetectFormat(Program &program, const std::string &log) {
  Detected detected;
  ThreadStruct &ts = program.ts();
  GlobalsStruct &globals = program.globals();
  if (!program.Read("log_source_url " + Quoted(ts, log) + "\ndatabase_directory " +
                        Quoted(ts, program.info() + "Databases/detection/") + "\n",
                    detected.problem))
    return detected;
  // Empties both lists, entries included, so that candidates of an earlier run are not counted for
  // this log. The fresh lists are also what the loops after the run dereference.
  for (std::vector<LogFormatEntry *> **list : {&globals.detectedLogFormats, &globals.detectedSyslogFormats}) {
    if (*list) {
      for (LogFormatEntry *&entry : **list) DeleteThroughHook(entry);
      delete *list;
    }
    *list = new std::vector<LogFormatEntry *>();
  }
  if (!controlHooks.ReadLog_E) {
    detected.problem = "the program reads no logs";
    return detected;
  }
  controlHooks.ReadLog_E(ts, false, true, false);
  if (ts.errorOccurred) {
    detected.problem = "the detection run fails: " + program.TakeError();
    return detected;
  }
  // The labels are copied out, so the result outlives the entries and a later Reset.
  for (LogFormatEntry *entry : *globals.detectedLogFormats) detected.formats.push_back(entry->label.c_str());
  for (LogFormatEntry *entry : *globals.detectedSyslogFormats)
    detected.syslogFormats.push_back(entry->label.c_str());
  return detected;
}

// Expects a Program that is fresh or has just been Reset, since settings of an earlier profile
// would otherwise be written into this one. The detection run points the database directory at
// Databases/detection/, and the later Read replaces that with the profile's own.
std::string MakeProfile(Program &program, const std::string &log, const Plugin &plugin,
                        const Plugin *syslogBase, const Expectation &expectation, const std::string &name) {
  ThreadStruct &ts = program.ts();
  std::string problem;
  Detected detected = DetectFormat(program, log);
  if (!detected.problem.empty()) return detected.problem;
  // The syslog plug-in goes first and is skipped when null. Each format must be named in the
  // configuration before GetLogFileFormat_E applies it, and the copy then brings the globals up to
  // date.
  for (const Plugin *p : {syslogBase, &plugin}) {
    if (!p) continue;
    if (!program.Read("log_file_format " + Quoted(ts, p->label) + "\n", problem)) return problem;
    GetLogFileFormat_E(ts);
    if (!ts.errorOccurred) CopyConfigToGlobals_E(ts);
    if (ts.errorOccurred) return "applying " + p->name + " fails: " + program.TakeError();
  }
  // The profile's own format is the plug-in's, after its syslog plug-in.
  if (!program.Read("config_name " + Quoted(ts, name) + "\nlog_file_format " + Quoted(ts, plugin.label) +
                        "\n" + Measures(program.globals()) + "database_directory " +
                        Quoted(ts, program.info() + "Databases/" + name + "/") + "\n",
                    problem))
    return problem;

  // Every expected field down to its leaves.
  std::set<std::string> wanted;
  // Expectations use log field names, while the database fields are matched by display name, so
  // the names are translated first. The set merges fields that have several expected values.
  for (const auto &[field, value] : expectation.values) {
    sstring display = LogFieldDisplayName_E(ts, field.c_str());
    if (ts.errorOccurred) return program.TakeError();
    wanted.insert(display.c_str());
  }
  std::string fields = "database_field_info\n  standard\n";
  std::vector<DatabaseFieldInfo *> *list = DatabaseFieldsOf_E(ts);
  if (ts.errorOccurred) return program.TakeError();
  std::set<std::string> present;
  for (DatabaseFieldInfo *field : *list) {
    std::string fieldName = field->name.c_str();
    // An expected field keeps its own levels and only gains its leaves: with suppressTop 1,
    // suppressBottom 3 and includeBottom false it is written as 1 3 true. Other fields keep the
    // setting they had.
    bool leaves = field->includeBottom || wanted.count(fieldName);
    present.insert(fieldName);
    fields += "  " + Quoted(ts, fieldName) + " " + std::to_string(field->suppressTop) + " " +
              std::to_string(field->suppressBottom) + (leaves ? " true" : " false") + " \"\"\n";
  }
  for (const std::string &field : wanted)
    if (!present.count(field)) fields += "  " + Quoted(ts, field) + " 0 0 true \"\"\n";
  fields += "  field_end\n";
  if (!program.Read(fields, problem)) return "the database fields: " + problem;

  WriteConfigFile_E(ts, (program.info() + "Configs/" + name).c_str());
  if (ts.errorOccurred) return "writing the profile fails: " + program.TakeError();
  return "";
}

// On success problem is not touched, so it must be empty at the call. After a failure the returned
// map may hold only part of the items.
std::map<std::string, std::set<std::string>> DatabaseItems(const std::string &info, const std::string &name,
                                                           std::string &problem) {
  std::map<std::string, std::set<std::string>> items;
  Program program(info);
  ThreadStruct &ts = program.ts();
  ReadConfigFile_E(ts, name.c_str(), ConfigTypeFile);
  if (!ts.errorOccurred) CopyConfigToGlobals_E(ts);
  // The settings a run works out from the profile, as a reading run has them.
  for (void (*step)(ThreadStruct &) :
       {PostConfigSetupDirectories_E, PostConfigSetupDatabase_E, PostConfigSetupLog_E})
    if (!ts.errorOccurred) step(ts);
  if (!ts.errorOccurred && controlHooks.ConnectToDatabase_E) controlHooks.ConnectToDatabase_E(ts);
  if (ts.errorOccurred) {
    problem = "the database cannot be read: " + program.TakeError();
    return items;
  }
  long fields = NumberOfDatabaseFields(ts);
  for (long f = 0; f < fields; f++) {
    sstring fieldName = GetFieldNameFromDBFieldNum_E(ts, f);
    // Creates the entry even for a field without items, so a caller can tell an empty field from
    // one that does not exist.
    std::set<std::string> &texts = items[fieldName.c_str()];
    uint32_t count = NumItems(ts, f);
    // Item numbers start at 1, so a count of 3 reads items 1, 2 and 3. The loop stops at the first
    // error, which is then reported with the field's name.
    for (uint32_t n = 1; n <= count && !ts.errorOccurred; n++) texts.insert(GetItemFromNum_E(ts, f, n));
    if (ts.errorOccurred) {
      problem = "the items of " + std::string(fieldName.c_str()) + " cannot be read: " + program.TakeError();
      return items;
    }
  }
  return items;
}

}  // namespace library_road
