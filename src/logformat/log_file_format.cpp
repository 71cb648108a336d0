/*
 * Keeps the catalogue of log format plug-ins and, through GetLogFileFormat_E, detects the format
 * of log lines, applies the chosen plug-in to the profile, and writes the format menus and the
 * format list. Plug-ins are read over the live profile, so loading and applying take a snapshot
 * first and read it back. The catalogue is loaded on first need into the GlobalsStruct; detection
 * then collects candidate copies in two lists that must already exist. The later code turns a
 * format line inside a log into log fields: HandleFormatLine_E splits the names, DefineColumn_E
 * maps each to AddLogField_E, and LogFieldsChanged_E afterwards rebuilds what depends on the list.
 */
#include "logformat/log_file_format.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "control/run.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logformat/log_formats.h"
#include "logformat/logformat_hooks.h"
#include "options/derived_log_fields.h"
#include "options/field_roles.h"
#include "options/log_date_formats.h"
#include "options/post_config.h"

// Copies made by CandidateCopy share the compiled expression with their catalogue entry, so only
// the owner may free it. Copies and entries can therefore be deleted in either order. regfree
// releases what the expression holds, and the delete after it releases the regex_t itself; the
// lock is needed for the first step alone.
LogFormatEntry::~LogFormatEntry() {
  if (!ownsExpression || !autodetectExpression) return;
  {
    MutexLockHolder hold(regexpLock);
    regfree(autodetectExpression);
  }
  delete autodetectExpression;
}

// The false at the end makes the copy borrow the expression. The catalogue entry must stay alive
// for as long as the copy's expression is to be used.
LogFormatEntry *LogFormatEntry::CandidateCopy() const {
  return new LogFormatEntry(label, file, logDataType, autodetectExpression, autodetectLines, false);
}

// A GlobalsStruct deletes the entries of its lists through this deleter.
static const bool deleterRegistered = (
    HookedDeleter<LogFormatEntry>::Delete = [](LogFormatEntry *entry) { delete entry; }, true);

namespace {

const char kRestoreSource[] = "(internal config resetting original config)";

// An error kept aside while the configuration is put back, so that the
// restore can run and the first error is still the one reported.
class KeptError {
 public:
  // Copies the text, trace, location and message parameters before the error stream is reset,
  // because reading a configuration can overwrite each of them. Without a pending error nothing is
  // reset and Reraise does nothing, so an error raised by the restore itself stays pending for the
  // caller.
  explicit KeptError(ThreadStruct &ts)
      : ts_(ts),
        kept_(ts.errorOccurred),
        text_(ErrorStreamText(ts)),
        trace_(ts.stackTrace),
        file_(ts.errorFile),
        line_(ts.errorLine) {
    if (!kept_) return;
    for (int i = 0; i < 6; i++) {
      sstring value;
      GetLanguageModuleLocalVariable(ts, ParamName(i), value);
      params_[i] = value;
    }
    ResetErrorStream(ts);
  }
  // Raises the kept error again, over whatever happened since.
  void Reraise() {
    if (!kept_) return;
    ResetErrorStream(ts_);
    // The stream is reset after each parameter, so a failure to set one neither blocks the next
    // nor mixes into the kept text. Trace and location are assigned after MarkError, so the kept
    // values are the ones that stand.
    for (int i = 0; i < 6; i++) {
      SetLanguageModuleLocalVariable_E(ts_, ParamName(i), params_[i]);
      ResetErrorStream(ts_);
    }
    ts_.errorStream << text_;
    MarkError(ts_);
    ts_.stackTrace = trace_;
    ts_.errorFile = file_;
    ts_.errorLine = line_;
  }

 private:
  // Gives "PARAM" for 0 and "PARAM3" for 3. The digit is made by adding to '0', so i must stay
  // below 10.
  static sstring ParamName(int i) { return i == 0 ? sstring("PARAM") : sstring("PARAM") + char('0' + i); }

  ThreadStruct &ts_;
  bool kept_;
  sstring text_, trace_, file_;
  unsigned long line_;
  sstring params_[6];
};

// The profile as it was before plug-ins were read over it.  The text of
// GetTotalConfigString_E does not hold the detection expression, and the
// $notsupported words are state of the GlobalsStruct; both are kept beside
// it.
struct ConfigSnapshot {
  // The value of log_file_format before any plug-in was read. It has to be kept apart because each
  // plug-in names its own format in the same option.
  sstring chosenLabel;
  sstring text;
  sstring autodetectExpression;
  std::map<sstring, sstring> notSupported;
};

// On failure the snapshot comes back partly filled with the error pending, so a caller must test
// the error before using it.
ConfigSnapshot TakeSnapshot_E(ThreadStruct &ts) {
  ConfigSnapshot snapshot;
  snapshot.chosenLabel = GetStringConfigVar_E(ts, "log_file_format", 0);
  CHECK_E(ts, snapshot);
  snapshot.autodetectExpression = GetStringConfigVar_E(ts, "log_format_autodetect_regular_expression", 0);
  CHECK_E(ts, snapshot);
  GetTotalConfigString_E(ts, false, false, false, false, false, snapshot.text);
  CHECK_E(ts, snapshot);
  if (ts.globals->notSupported) snapshot.notSupported = *ts.globals->notSupported;
  return snapshot;
}

// Reads the snapshot back over the profile.  With copy, the option copies
// are refreshed too.
void ReadSnapshot_E(ThreadStruct &ts, const ConfigSnapshot &snapshot, bool copy) {
  ReadConfigString_E(ts, snapshot.text, kRestoreSource, ConfigTypeInternal);
  CHECK_E_VOID(ts);
  // Set after the text has been read, since the text lacks this option and the profile would
  // otherwise keep the expression of the last plug-in read.
  SetStringConfigVar_E(ts, "log_format_autodetect_regular_expression", 0,
                       snapshot.autodetectExpression.c_str());
  CHECK_E_VOID(ts);
  // A map created after the snapshot was taken is emptied here, because the snapshot then holds no
  // words.
  if (ts.globals->notSupported) *ts.globals->notSupported = snapshot.notSupported;
  // Catalogue loading passes false: a plug-in is read over the profile next, and
  // ReadCatalogueEntry_E refreshes the option copies once after that.
  if (!copy) return;
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
}

// Reads the snapshot back whether or not an error is pending; a pending
// error stays the one reported.
void RestoreSnapshot_E(ThreadStruct &ts, const ConfigSnapshot &snapshot) {
  // The pending error must be set aside before the snapshot is read. Otherwise the first error
  // check inside ReadSnapshot_E would return early and leave the profile half restored.
  KeptError kept(ts);
  ReadSnapshot_E(ts, snapshot, true);
  kept.Reraise();
  CHECK_E_VOID(ts);
}

void Write_E(ThreadStruct &ts, const sstring &text) {
  REQUIRE_HOOK_VOID(ts, AddToCGIPage_E, kWebPagesCapability);
  hooks.AddToCGIPage_E(ts, text.c_str());
  CHECK_E_VOID(ts);
}

// Writes the warning for a plug-in that is left out of the catalogue and
// clears the error that left it out.
void WarnLeftOut(ThreadStruct &ts, const sstring &path) {
  // The message is registered and copied before the reset, and the reset comes before the
  // dictionary is used, since the expansion needs a clear error state. The last reset also drops
  // an error from building the warning, so one unreadable plug-in does not end the loading of the
  // others.
  RegisterError(ts);
  sstring reason = ts.errorMessage;
  ResetErrorStream(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(path));
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(reason));
  char *text = ProcessDocPage_E(ts, "{WARNING_LOG_FORMAT_LEFT_OUT}", true);
  if (!ts.errorOccurred && text) WriteRunMessage(ts, OutputTypeErrors, text);
  ResetErrorStream(ts);
}

// Reads one plug-in over the clean snapshot and makes its entry; null, with
// the error set, when the plug-in cannot be read.
LogFormatEntry *ReadCatalogueEntry_E(ThreadStruct &ts, const ConfigSnapshot &snapshot, const sstring &path) {
  // Each plug-in is read over the same starting profile, so options set by the plug-in before it
  // do not carry over into this entry.
  ReadSnapshot_E(ts, snapshot, false);
  CHECK_E(ts, nullptr);
  // Every plug-in starts without a detection expression of its own.
  SetStringConfigVar_E(ts, "log_format_autodetect_regular_expression", 0, "");
  CHECK_E(ts, nullptr);
  ReadConfigFile_E(ts, path, ConfigTypeLogFormatList);
  CHECK_E(ts, nullptr);
  CopyConfigToGlobals_E(ts);
  CHECK_E(ts, nullptr);

  sstring label = GetStringConfigVar_E(ts, "log_file_format", 0);
  CHECK_E(ts, nullptr);
  // A plug-in whose format is "abc" is looked up as "LOG_FILE_FORMAT_abc". When the dictionary
  // defines that, its text becomes the label, else the label stays "abc". The result is what the
  // menus show and what Apply_E and LogFileFormatKnown_E compare with.
  sstring labelKey = sstring("LOG_FILE_FORMAT_") + label;
  bool translated = VariableDefined_E(ts, labelKey);
  CHECK_E(ts, nullptr);
  if (translated) {
    label = GetLanguageModuleVariable_E(ts, labelKey);
    CHECK_E(ts, nullptr);
  }
  sstring dataType = GetStringConfigVar_E(ts, "log_data_type", 0);
  CHECK_E(ts, nullptr);
  long lines = GetLongConfigVar_E(ts, "log_format_autodetect_lines", 0);
  CHECK_E(ts, nullptr);
  sstring expression = GetStringConfigVar_E(ts, "log_format_autodetect_regular_expression", 0);
  CHECK_E(ts, nullptr);
  // An entry without an expression could never be matched to a line. The error makes
  // LoadCatalogue_E leave the plug-in out with a warning.
  if (expression.empty()) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_LOG_FORMAT_WITHOUT_DETECTION}", path);
    return nullptr;
  }

  // Only whether a line matches is asked, never where.
  regex_t *compiled = CompileRegexp_E(ts, expression, REG_NOSUB);
  if (!compiled) return nullptr;
  return new LogFormatEntry(label, path, dataType, compiled, lines, true);
}

// Loads the catalogue, in file-name order so that the result never depends
// on the order in which the system lists the folder.
void LoadCatalogue_E(ThreadStruct &ts, const ConfigSnapshot &snapshot) {
  EnsureLogFormatsExist_E(ts);
  CHECK_E_VOID(ts);
  GlobalsStruct &globals = *ts.globals;
  // The pointer being set is what GetLogFileFormat_E takes as "catalogue loaded", so later calls
  // skip the loading.
  globals.logFormats = new std::vector<LogFormatEntry *>();
  ts.maxAutodetectLines = 0;

  sstring folder = LogFormatsDirectory();
  DIR *directory = OpenDirectory(folder.c_str());
  if (!directory) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_DIR_CONTENTS}", folder);
    return;
  }
  std::vector<sstring> paths;
  while (const char *item = GetNextDirectoryItem_E(ts, directory, folder.c_str(), true)) {
    if (!IsDirectory(ts, item)) paths.push_back(item);
  }
  // Closed before the error check, so that the folder is also released when reading its items
  // failed.
  CloseDirectory(directory);
  CHECK_E_VOID(ts);
  std::sort(paths.begin(), paths.end());

  for (const sstring &path : paths) {
    LogFormatEntry *entry = ReadCatalogueEntry_E(ts, snapshot, path);
    // Failure is told by the pending error, and the entry is used only when there is none.
    // WarnLeftOut clears the error, which lets the loop go on with the next plug-in.
    if (ts.errorOccurred) {
      WarnLeftOut(ts, path);
      continue;
    }
    globals.logFormats->push_back(entry);
    // Ends as the largest line limit of the entries kept: limits of 10, 50 and 20 give 50. Past
    // that line number DetectLine skips every entry.
    ts.maxAutodetectLines = std::max(ts.maxAutodetectLines, entry->autodetectLines);
  }
}

// When several entries share a label, the first in the list is returned; in the catalogue that is
// the one whose path sorts first.
LogFormatEntry *WithLabel(const std::vector<LogFormatEntry *> &list, const sstring &label) {
  for (LogFormatEntry *entry : list) {
    if (entry->label == label) return entry;
  }
  return nullptr;
}

// Tests one line against the catalogue and counts the match on a candidate, so evidence builds up
// over successive calls. The line's number is taken from ts.autodetectLineNumber, which must be
// set before the call.
void DetectLine(ThreadStruct &ts, const char *line) {
  GlobalsStruct &globals = *ts.globals;
  for (const LogFormatEntry *entry : *globals.logFormats) {
    if (entry->autodetectLines < ts.autodetectLineNumber) continue;
    bool matched;
    {
      MutexLockHolder hold(ts, regexpLock);
      matched = regexec(entry->autodetectExpression, line, 0, nullptr, 0) == 0;
    }
    if (!matched) continue;
    // Only the type "syslog" goes to the syslog list. A format of type "syslog_required" is an
    // ordinary candidate, since it names the format carried inside the envelope.
    std::vector<LogFormatEntry *> &candidates =
        entry->logDataType == "syslog" ? *globals.detectedSyslogFormats : *globals.detectedLogFormats;
    // Candidates are found by label, so two plug-ins with the same label share one candidate, made
    // from the first that matched.
    LogFormatEntry *candidate = WithLabel(candidates, entry->label);
    if (!candidate) {
      candidate = entry->CandidateCopy();
      candidates.push_back(candidate);
    }
    candidate->matchedLines++;
    if (line[0] == '#') candidate->matchedDirective = true;
  }
}

// Drops the generic candidates while a format that is not generic remains.
// A generic format that reads the log's "#Fields:" lines stays unless a
// format that is not generic knows the log's header (it reads those lines
// too, or it matched a directive line): a format of fixed columns that
// fits some of the data lines is no substitute for it.
void PruneGenericCandidates(std::vector<LogFormatEntry *> &candidates) {
  auto generic = [](const LogFormatEntry *entry) { return entry->label.contains("(Generic)"); };
  // Leaves a list of generic candidates alone, since dropping them would leave nothing to choose
  // from. An empty list also returns here, because all_of is true for it.
  if (std::all_of(candidates.begin(), candidates.end(), generic)) return;
  // Worked out before anything is moved. Take a generic format of type generic_w3c beside a format
  // of fixed columns: if the latter matched data lines only, both stay; once it has matched a line
  // starting with '#', the generic one goes. A generic format of another type goes in either case.
  const bool headerKnown = std::any_of(candidates.begin(), candidates.end(), [&](const LogFormatEntry *e) {
    return !generic(e) && (ReadsFieldsLines(*e) || e->matchedDirective);
  });
  // A partition moves the dropped pointers behind kept but leaves each of them in the vector once,
  // so they can be deleted before the erase. With remove_if the tail would be unspecified and the
  // delete loop could free a kept entry. The stable form keeps the order of detection.
  auto kept = std::stable_partition(candidates.begin(), candidates.end(), [&](const LogFormatEntry *entry) {
    return !generic(entry) || (ReadsFieldsLines(*entry) && !headerKnown);
  });
  for (auto it = kept; it != candidates.end(); ++it) delete *it;
  candidates.erase(kept, candidates.end());
}

sstring HTML_E(ThreadStruct &ts, const sstring &text) {
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E(ts, sstring());
  return escaped;
}

// Leaves the select element open; WriteMenu_E writes the options and closes it, so the two calls
// belong together.
void WriteMenuOpening_E(ThreadStruct &ts, bool syslog) {
  Write_E(ts, "<tr><td>\n");
  CHECK_E_VOID(ts);
  if (syslog) {
    AddToCGIPageProcessed_E(ts, "{SYSLOG_FORMAT_LABEL}:&nbsp;</td><td><select name=\"cgionly_syslog\">\n");
    CHECK_E_VOID(ts);
    return;
  }
  REQUIRE_LOGFORMAT_HOOK_VOID(ts, GetCommandLabel_E);
  REQUIRE_LOGFORMAT_HOOK_VOID(ts, AddHelpOnLinkLabel_E);
  sstring label = logFormatHooks.GetCommandLabel_E(ts, "lff");
  CHECK_E_VOID(ts);
  logFormatHooks.AddHelpOnLinkLabel_E(ts, "lff", label.c_str());
  CHECK_E_VOID(ts);
  Write_E(ts, ":&nbsp;</td><td><select name=\"lff\"\n onChange=\"this.form.submit();\">");
  CHECK_E_VOID(ts);
  // The empty choice is shown as selected unless WriteMenu_E marks a format further down: in a
  // single-choice list the last option marked selected is the one that counts.
  if (brandingIsQuarvel) Write_E(ts, "<option selected>\n");
  CHECK_E_VOID(ts);
}

// The entries a menu or the list shows, in menu order: the format menu
// holds every format, the syslog formats too (each reads a log alone); the
// syslog menu, the envelopes of a format that needs one, only those.
std::vector<LogFormatEntry *> EntriesToShow(ThreadStruct &ts, bool menu, bool syslog) {
  // A vector of borrowed pointers is sorted, so the catalogue keeps its file-name order, on which
  // the first-match searches depend. Without menu the syslog flag has no effect.
  std::vector<LogFormatEntry *> shown;
  for (LogFormatEntry *entry : *ts.globals->logFormats) {
    bool isSyslog = entry->logDataType == "syslog";
    if (menu && syslog && !isSyslog) continue;
    shown.push_back(entry);
  }
  std::sort(shown.begin(), shown.end(), LogFormatMenuOrder);
  return shown;
}

void WriteMenu_E(ThreadStruct &ts, bool syslog, const sstring &chosenLabel) {
  bool separatorWritten = false;
  for (LogFormatEntry *entry : EntriesToShow(ts, true, syslog)) {
    sstring lower = entry->label;
    lower.ConvertToLowercase();
    // The blank option divides two groups and is written once, before the first label without the
    // brand word. This works because LogFormatMenuOrder sorts the labels with that word to the
    // front under the same branding.
    if (brandingIsTessmarkReporter && !separatorWritten && !lower.contains("tessmark")) {
      Write_E(ts, "<option>\n");
      CHECK_E_VOID(ts);
      separatorWritten = true;
    }
    sstring label = HTML_E(ts, entry->label);
    CHECK_E_VOID(ts);
    // The unescaped label is compared with the option's value. Comparing the escaped text would
    // miss a label holding a character such as "&".
    Write_E(ts, sstring("<option") + (entry->label == chosenLabel ? " selected" : "") + ">" + label + "\n");
    CHECK_E_VOID(ts);
  }
  Write_E(ts, "</select></td></tr>\n");
  CHECK_E_VOID(ts);
}

sstring ListText_E(ThreadStruct &ts) {
  sstring text = "<ul>\n";
  for (LogFormatEntry *entry : EntriesToShow(ts, false, false)) {
    sstring label = HTML_E(ts, entry->label);
    CHECK_E(ts, sstring());
    text += sstring("<li>") + label + "\n";
  }
  text += "</ul><p>\n";
  return text;
}

// Finds the plug-in of the chosen label and reads it over the profile. On success its settings
// stay in effect; for an unknown label the profile is left as the snapshot had it and an error is
// raised.
void Apply_E(ThreadStruct &ts, const ConfigSnapshot &snapshot) {
  GlobalsStruct &globals = *ts.globals;
  const LogFormatEntry *chosen = nullptr;
  for (const LogFormatEntry *entry : *globals.logFormats) {
    if (entry->label == snapshot.chosenLabel) {
      chosen = entry;
      break;
    }
  }
  if (!chosen) {
    // Loading may have read plug-ins over the profile: put it back first.
    RestoreSnapshot_E(ts, snapshot);
    CHECK_E_VOID(ts);
    ts.errorStream << "Unknown log file format: \"" << InertText(snapshot.chosenLabel) << "\"";
    MarkError(ts);
    RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  // The list starts empty before the profile and the plug-in are read, so detail levels collected
  // while loading the catalogue do not remain.
  delete globals.detailLevels;
  globals.detailLevels = new std::vector<sstring>();
  // The profile comes first and the plug-in second, so where both set an option the plug-in's
  // value wins. This also undoes whatever the loading of the catalogue left in the profile.
  ReadSnapshot_E(ts, snapshot, true);
  CHECK_E_VOID(ts);
  ReadConfigFile_E(
      ts, chosen->file,
      chosen->logDataType == "syslog_required" ? ConfigTypeSyslogRequiredLogFormat : ConfigTypeLogFormat);
  CHECK_E_VOID(ts);
}

}  // namespace

bool LogFormatMenuOrder(const LogFormatEntry *a, const LogFormatEntry *b) {
  // Builds the comparison key: the label in lower case, with a blank put before the brand word's
  // group. A blank sorts before letters and digits, so that group comes first. Labels that differ
  // only in case compare as equal.
  auto key = [](const sstring &label) {
    sstring lowered = label;
    lowered.ConvertToLowercase();
    if (brandingIsTessmarkReporter && lowered.contains("tessmark")) lowered = sstring(" ") + lowered;
    return lowered;
  };
  return key(a->label) < key(b->label);
}

// The arguments choose one of four jobs: menu wins over list, list over a line, and with none of
// them the chosen format is applied. Only the list returns text; for the other jobs the result is
// empty.
sstring GetLogFileFormat_E(ThreadStruct &ts, const char *line, bool menu, bool list, bool syslog) {
  GlobalsStruct &globals = *ts.globals;
  const bool detect = !menu && !list && line;
  const bool apply = !menu && !list && !line;
  if (detect && (!globals.detectedLogFormats || !globals.detectedSyslogFormats)) {
    RAISE_INTERNAL_ERROR(ts);
    return sstring();
  }
  if (menu) {
    WriteMenuOpening_E(ts, syslog);
    CHECK_E(ts, sstring());
  }

  // Only loading and applying read plug-ins over the profile; once the
  // catalogue is loaded, detection, the menus and the list leave it as it
  // is, so they need no snapshot.
  const bool load = !globals.logFormats;
  ConfigSnapshot snapshot;
  // Applying needs the whole snapshot even when the catalogue is already loaded, since Apply_E
  // rebuilds the profile from it. A menu over a loaded catalogue needs just the chosen label.
  if (load || apply) {
    snapshot = TakeSnapshot_E(ts);
    CHECK_E(ts, sstring());
  } else if (menu) {
    snapshot.chosenLabel = GetStringConfigVar_E(ts, "log_file_format", 0);
    CHECK_E(ts, sstring());
  }
  if (load) {
    LoadCatalogue_E(ts, snapshot);
    // Applying reads the snapshot back itself.
    if (ts.errorOccurred || !apply) RestoreSnapshot_E(ts, snapshot);
    CHECK_E(ts, sstring());
  }

  sstring result;
  if (apply) {
    Apply_E(ts, snapshot);
    CHECK_E(ts, sstring());
  } else if (menu) {
    WriteMenu_E(ts, syslog, snapshot.chosenLabel);
    CHECK_E(ts, sstring());
  } else if (list) {
    result = ListText_E(ts);
    CHECK_E(ts, sstring());
  } else {
    DetectLine(ts, line);
    // Runs after each detected line, so a generic format dropped earlier can come back as a new
    // copy when a later line matches it, and is then judged again with what is known by that time.
    // A single candidate is never pruned.
    if (globals.detectedLogFormats->size() >= 2) PruneGenericCandidates(*globals.detectedLogFormats);
  }
  return result;
}

void GetLogFileFormat_E(ThreadStruct &ts) {
  GetLogFileFormat_E(ts, nullptr, false, false, false);
  CHECK_E_VOID(ts);
}

bool LogFileFormatKnown_E(ThreadStruct &ts, const sstring &label) {
  // The list job is called for its effect of loading the catalogue if needed; its text is dropped.
  // The profile's chosen format is not applied.
  GetLogFileFormat_E(ts, nullptr, false, true, false);
  CHECK_E(ts, false);
  return WithLabel(*ts.globals->logFormats, label) != nullptr;
}

void DetectLogLineFormat(ThreadStruct &ts, const char *line) {
  GetLogFileFormat_E(ts, line, false, false, false);
  if (ts.errorOccurred) RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
}

bool ReadsFieldsLines(const LogFormatEntry &entry) {
  return entry.logDataType == "generic_w3c";
}

void PreferFieldsLinesReaders(std::vector<LogFormatEntry *> &formats) {
  std::stable_partition(formats.begin(), formats.end(),
                        [](const LogFormatEntry *entry) { return ReadsFieldsLines(*entry); });
}

// Works only when no other format was detected, so the swap leaves the syslog list empty and each
// candidate keeps one owner. Matched-line counts of 3, 8 and 3 are then ordered 8, 3, 3, with
// equal counts left in the order of detection.
void OfferSyslogFormatsAlone(std::vector<LogFormatEntry *> &formats, std::vector<LogFormatEntry *> &syslog) {
  if (!formats.empty() || syslog.empty()) return;
  formats.swap(syslog);
  std::stable_sort(formats.begin(), formats.end(), [](const LogFormatEntry *a, const LogFormatEntry *b) {
    return a->matchedLines > b->matchedLines;
  });
}

// --- Log fields defined by the system.

namespace {

// Writes a message of the "p" category: the expansion of text.
void ParsingMessage_E(ThreadStruct &ts, const char *text) {
  // Tested before the expansion, so that a run without this output does not pay for it on every
  // field.
  if (!OutputStreamWithVerbose(ts, OutputTypeParsing)) return;
  char *expanded = ProcessDocPage_E(ts, text, true);
  CHECK_E_VOID(ts);
  WriteRunMessage(ts, OutputTypeParsing, expanded ? expanded : "");
}

// "{MSG_SET_FIELD}" for a field set to (index, subindex).
void SetFieldMessage_E(ThreadStruct &ts, const sstring &name, const sstring &index, const sstring &subindex) {
  // Position and subindex are passed as texts because a field need not come from a column:
  // HandleFormatLine_E passes "#Date" for both.
  if (!OutputStreamWithVerbose(ts, OutputTypeParsing)) return;
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(name));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", index);
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM3", subindex);
  CHECK_E_VOID(ts);
  ParsingMessage_E(ts, "{MSG_SET_FIELD}");
  CHECK_E_VOID(ts);
}

// Whether name is one of the comma-separated names of list.
bool ListedIn(const sstring &list, const sstring &name) {
  std::vector<sstring> names;
  SplitOnDivider(&names, list.c_str(), ",");
  return std::find(names.begin(), names.end(), name) != names.end();
}

struct DatabaseFieldRow {
  const char *name;  // null: the field itself
  long suppressTop, suppressBottom;
};

void StoreRows_E(ThreadStruct &ts, const sstring &field, std::initializer_list<DatabaseFieldRow> rows) {
  for (const DatabaseFieldRow &row : rows) {
    StoreDatabaseFieldForLogField_E(ts, row.name ? row.name : field.c_str(), row.suppressTop,
                                    row.suppressBottom, false);
    CHECK_E_VOID(ts);
  }
}

// The database fields of a log field defined on the database-structure
// step of the wizard.
void AddDatabaseFieldsForLogField_E(ThreadStruct &ts, const char *givenName, const sstring &field,
                                    const sstring &type, const sstring &dataType) {
  // Judged by the given name, not the type. A log with separate "date" and "time" columns gets the
  // three calendar fields once, and the second column adds nothing. A field named "date/time" is
  // not caught here and falls to the last branch, which stores just that field.
  if (std::strcmp(givenName, "date") == 0 || std::strcmp(givenName, "time") == 0) {
    if (ts.dateTimeFieldAdded) return;
    StoreRows_E(ts, field, {{"date/time", 0, 3}, {"day of week", 0, 2}, {"hour of day", 0, 2}});
    CHECK_E_VOID(ts);
    ts.dateTimeFieldAdded = true;
  } else if (type == "host" && !ts.hostFieldAdded) {
    // The derived descriptions are stored for the first host field alone. A second host field
    // finds the flag set, matches none of the later types and gets only its own database field
    // from the last branch.
    StoreRows_E(ts, field, {{nullptr, 0, 2}, {"domain description", 0, 2}, {"location", 0, 2}});
    CHECK_E_VOID(ts);
    ts.hostFieldAdded = true;
  } else if (type == "agent") {
    StoreRows_E(ts, field,
                {{"web browser", 0, 2}, {"operating system", 0, 2}, {"spider", 0, 2}, {nullptr, 0, 2}});
    CHECK_E_VOID(ts);
  } else if (type == "URL") {
    // One database field per name: the field itself comes once.
    StoreRows_E(
        ts, field,
        {{nullptr, 1, 3}, {"search engine", 0, 2}, {"search phrase", 0, 2}, {"referrer description", 0, 2}});
    CHECK_E_VOID(ts);
  } else if (type == "page") {
    StoreRows_E(ts, field, {{nullptr, 0, 9}, {"file type", 0, 2}});
    CHECK_E_VOID(ts);
    if (dataType == "http_access") {
      StoreRows_E(ts, field, {{"screen dimensions", 0, 2}, {"screen depth", 0, 2}});
      CHECK_E_VOID(ts);
    }
    StoreRows_E(ts, field, {{"worm", 0, 2}});
    CHECK_E_VOID(ts);
  } else {
    StoreRows_E(ts, field, {{nullptr, 0, 2}});
    CHECK_E_VOID(ts);
  }
}

}  // namespace

void AddLogField_E(ThreadStruct &ts, const char *name, const char *type, long index, long subindex,
                   const char *hierarchyDividers, bool leftToRight, bool leadingDivider, bool caseSensitive) {
  // A position can fill one field, so a field that held it before gives it up. (5,1) and (5,2) are
  // different positions and do not disturb each other. If the holder is the very field being
  // defined, Set below gives the position back.
  for (LogFieldInfo *field : LogFields(ts)) {
    if (field->index == index && field->subindex == subindex) {
      field->index = 0;
      field->subindex = 0;
    }
  }
  // Turns "%Req->vars.p2c-cl%" into "_Req->vars_p2c-cl_". The dictionary lookup and the omit list
  // both use this form, so a name in omit_database_fields has to be written with the underscores.
  sstring sanitised = name;
  for (unsigned long i = 0; i < sanitised.length(); i++) {
    if (sanitised[i] == '%' || sanitised[i] == '.') sanitised.setChar(i, '_');
  }
  sstring fieldName = LogFieldDisplayName_E(ts, sanitised.c_str());
  CHECK_E_VOID(ts);
  SetFieldMessage_E(ts, fieldName, LongToString(ts, index), LongToString(ts, subindex));
  CHECK_E_VOID(ts);
  LogFieldInfo *field = GetLogFieldInfoFromFieldName_E(ts, fieldName);
  CHECK_E_VOID(ts);
  if (!field) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  field->Set(fieldName.c_str(), type, index, subindex, hierarchyDividers, leftToRight, leadingDivider,
             caseSensitive, false);

  sstring omitted = GetStringConfigVar_E(ts, "omit_database_fields", 0);
  CHECK_E_VOID(ts);
  if (ListedIn(omitted, sanitised)) return;
  sstring dataType = GetStringConfigVar_E(ts, "log_data_type", 0);
  CHECK_E_VOID(ts);
  sstring interviewPage = GetStringConfigVar_E(ts, "interview_page", 0);
  CHECK_E_VOID(ts);
  // Database fields are made along with log fields only for the two generic data types and only
  // while the interview is on its structure page. At other times the call defines the log field
  // and nothing more.
  if ((dataType != "csv_generic" && dataType != "generic_w3c") || interviewPage != "structure") return;
  // The name as given goes in beside the display name: the first decides whether this is the date
  // or time column, the second is what the database field is called.
  AddDatabaseFieldsForLogField_E(ts, name, fieldName, type, dataType);
  CHECK_E_VOID(ts);
}

void StoreDatabaseFieldForLogField_E(ThreadStruct &ts, const char *name, long suppressTop,
                                     long suppressBottom, bool includeBottom) {
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  CHECK_E_VOID(ts);
  if (!fields) {
    RaiseHookMissing(ts, "the statistics database", __FILE__, __LINE__);
    return;
  }
  // The name is converted before the comparison because stored fields carry display names.
  // Comparing the raw name would let a repeated format line add a translated field again.
  sstring fieldName = LogFieldDisplayName_E(ts, name);
  CHECK_E_VOID(ts);
  // A log that repeats its format line (IIS writes its header block again
  // at every start) names the same fields again: one database field each.
  for (const DatabaseFieldInfo *existing : *fields)
    if (existing && existing->name == fieldName) return;
  DatabaseFieldInfo *field = new DatabaseFieldInfo(*ts.globals, *ts.config);
  field->name = fieldName;
  field->suppressTop = suppressTop;
  field->suppressBottom = suppressBottom;
  field->includeBottom = includeBottom;
  fields->push_back(field);
}

// Brings everything that depends on the log field list up to date; call it once after a series of
// AddLogField_E calls. A field's number is its position in the list, so filters, database fields
// and subindexes are handled after the last field has been added.
void LogFieldsChanged_E(ThreadStruct &ts) {
  for (SuperItems *&walker : ts.superItems) DeleteThroughHook(walker);
  ts.superItems.clear();
  SetupDerivedLogFields_E(ts);
  CHECK_E_VOID(ts);

  bool sessions = GetBoolConfigVar_E(ts, "track_session_information", 0);
  CHECK_E_VOID(ts);
  // Session tracking needs a page and a date/time field, so each missing one is added. The derived
  // fields are set up a second time only if that happened, as the first pass ran without the new
  // fields.
  if (sessions) {
    bool added = false;
    if (LogFieldNum(*ts.globals, kPageLogField) == -1) {
      AddLogField_E(ts, "page", "page", 99999, 0, "/?", true, true, true);
      CHECK_E_VOID(ts);
      added = true;
    }
    if (LogFieldNum(*ts.globals, kDateTimeLogField) == -1) {
      AddLogField_E(ts, "date/time", "date/time", 99999, 0, "", true, true, false);
      CHECK_E_VOID(ts);
      added = true;
    }
    if (added) {
      SetupDerivedLogFields_E(ts);
      CHECK_E_VOID(ts);
    }
  }

  // The filter compiler is required only when there is a filter, so a profile without filters does
  // not fail where that hook is absent.
  bool filters = (ts.config->logFilters && !ts.config->logFilters->empty()) ||
                 (ts.config->logParsingFilters && !ts.config->logParsingFilters->empty());
  if (filters) {
    REQUIRE_LOGFORMAT_HOOK_VOID(ts, CompileLogFilters_E);
    logFormatHooks.CompileLogFilters_E(ts);
    CHECK_E_VOID(ts);
  }
  DatabaseFieldInfo::ForceAllLogFieldNumRecompute(ts);
  CHECK_E_VOID(ts);
  REQUIRE_CONFIG_HOOK_VOID(ts, ComputeSubindexing_E, "the log field indexes");
  configHooks.ComputeSubindexing_E(ts);
  CHECK_E_VOID(ts);
}

// --- Format lines inside logs.

namespace {

// Sets the date and time formats in effect (not the option texts).
void SetRunTimeFormats(ThreadStruct &ts, const char *date, const char *time) {
  ts.config->logDateFormatCode = LogDateFormatCode(date);
  ts.config->logTimeFormatCode = LogTimeFormatCode(time);
}

bool Is(const sstring &token, const char *word) {
  return EqualNocase(token, word);
}

bool IsOneOf(const sstring &token, std::initializer_list<const char *> words) {
  for (const char *word : words) {
    if (EqualNocase(token, word)) return true;
  }
  return false;
}

// The common log format: its options and nine fields at fixed columns.
void SetupCommonLogFormat_E(ThreadStruct &ts) {
  ParsingMessage_E(ts, "{MSG_DETECTED_COMMON_LOG_FORMAT}");
  CHECK_E_VOID(ts);
  // This text sets the options. The assignments after it set the values in effect, which the lines
  // that follow in the log are read with.
  ReadConfigString_E(ts, "ldf dd/mmm/yyyy:hh:mm:ss ltf dd/mmm/yyyy:hh:mm:ss tbaq t lfs \"\"",
                     "(internal config setting up COMMON_LOG_FORMAT)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  SetRunTimeFormats(ts, "dd/mmm/yyyy:hh:mm:ss", "dd/mmm/yyyy:hh:mm:ss");
  ts.config->treat_brackets_as_quotes = 1;
  ts.config->log_field_separator = "";
  ts.config->common_log_format = 1;
  struct Field {
    const char *name, *type;
    long index, subindex;
    const char *dividers;
    bool leftToRight, leading, caseSensitive;
  };
  // The columns are fixed and take no account of where the name stood in the format line. Column 5
  // is the quoted request, split by subindex: "GET /a.html HTTP/1.0" gives operation "GET", page
  // "/a.html" and protocol "HTTP/1.0".
  static const Field fields[] = {
      {"hostname", "host", 1, 0, ".", false, false, false},
      {"server domain", "flat", 2, 0, "", false, false, false},
      {"authenticated user", "flat", 3, 0, "", false, false, false},
      {"date/time", "date/time", 4, 1, "", true, true, false},
      {"operation", "flat", 5, 1, "", false, false, false},
      {"page", "page", 5, 2, "/?", true, true, false},
      {"protocol", "flat", 5, 3, "", false, false, false},
      {"server response", "response", 6, 0, "", false, false, false},
      {"size", "size", 7, 0, "", false, false, true},
  };
  for (const Field &f : fields) {
    AddLogField_E(ts, f.name, f.type, f.index, f.subindex, f.dividers, f.leftToRight, f.leading,
                  f.caseSensitive);
    CHECK_E_VOID(ts);
  }
}

// Defines the field (or fields) one column name stands for; h is its
// column number.  Sets sharePosition when the next name takes the same
// number.
void DefineColumn_E(ThreadStruct &ts, const sstring &token, long h, bool &sharePosition) {
  const char *name = token.c_str();
  // Each field added for this name gets column h; fields sharing the column differ by subindex.
  // Errors are left pending, so a branch that adds several fields checks between them, and the
  // check at the end covers the last.
  auto add = [&](const char *fieldName, const char *type, long subindex, const char *dividers,
                 bool leftToRight, bool leading, bool caseSensitive) {
    AddLogField_E(ts, fieldName, type, h, subindex, dividers, leftToRight, leading, caseSensitive);
  };
  // The caller has already counted this column, so skipping the field does not shift the columns
  // after it.
  if (token == "-") return;
  if (Is(token, "[%SYSDATE%]")) {
    add("date/time", "date/time", 1, "", true, true, false);
  } else if (Is(token, "%Req->srvhdrs.clf-status%")) {
    add(name, "response", 0, "", false, false, true);
  } else if (Is(token, "%Req->reqpb.clf-request%")) {
    add("operation", "flat", 1, "", false, false, false);
    CHECK_E_VOID(ts);
    add("page", "page", 2, "/?", true, true, true);
    CHECK_E_VOID(ts);
    add("protocol", "flat", 3, "", false, false, false);
  } else if (Is(token, "%Req->reqpb.proxy-request%")) {
    add("operation", "flat", 1, "", false, false, false);
    CHECK_E_VOID(ts);
    add("page", "url", 2, "/", true, false, false);
    CHECK_E_VOID(ts);
    add("protocol", "flat", 3, "", false, false, false);
  } else if (IsOneOf(token, {"COMMON_LOG_FORMAT", "CLF"})) {
    SetupCommonLogFormat_E(ts);
  } else if (Is(token, "[DATE")) {
    add("date", "date", 1, "/", true, false, false);
    ts.config->treat_brackets_as_quotes = 1;
    // With brackets treated as quotes, date and time arrive as one column. For the names "c-ip
    // [DATE TIME] URL" the fields get c-ip (1,0), date (2,1), time (2,2) and URL (3,0).
    sharePosition = true;
  } else if (Is(token, "TIME]")) {
    add("time", "time", 2, ":", true, false, false);
  } else if (IsOneOf(token, {"x-timestamp", "timestamp"})) {
    add(name, "date/time", 0, "", false, false, false);
    SetRunTimeFormats(ts, "seconds_since_jan1_1970", "seconds_since_jan1_1970");
  } else if (Is(token, "localtime")) {
    add(name, "date/time", 1, "", false, false, false);
    SetRunTimeFormats(ts, "dd/mmm/yyyy:hh:mm:ss", "dd/mmm/yyyy:hh:mm:ss");
    ts.config->treat_brackets_as_quotes = 1;
  } else if (IsOneOf(token, {"URL", "CS-URI", "x-im-message-text", "cs-uri-stem"})) {
    add(name, "page", 0, "/?", true, true, false);
  } else if (IsOneOf(token, {"c-ip", "c-dns", "%Ses->client.ip%", "hostname"})) {
    add(name, "host", 0, ".", false, false, false);
  } else if (Is(token, "date")) {
    add(name, "date", 0, "/", true, false, false);
  } else if (Is(token, "time")) {
    add(name, "time", 0, ":", true, false, true);
  } else if (Is(token, "cs-username")) {
    add(name, "flat", 0, "", false, false, false);
  } else if (IsOneOf(token, {"cs-status", "sc-status", "c-status"})) {
    add(name, "response", 0, "", false, false, false);
  } else if (IsOneOf(token, {"cs-method", "s-operation", "cs-version", "cs-protocol"})) {
    add(name, "flat", 0, "", false, false, false);
  } else if (IsOneOf(token, {"sc-bytes", "x-bytes-received", "BYTES_SENT", "BYTES", "%Req->vars.p2c-cl%",
                             "%Req->srvhdrs.content-length%", "filesize"}) ||
             token == "len" || token == "Acct-Output-Octets" || token == "total-bytes") {
    // The last three names of this test are matched with their letter case, the others without.
    // "LEN" is therefore not a size here but a flat field from the final branch.
    add(name, "size", 0, "", false, false, true);
  } else if (IsOneOf(token, {"cs(User-Agent)", "c-agent", "%Req->headers.user-agent%", "browser"})) {
    add(name, "agent", 0, "", false, false, false);
  } else if (IsOneOf(token, {"cs(Referer)", "cs-referred", "cs-referer", "%Req->headers.referer%"})) {
    add("referrer", "url", 0, "/", true, false, false);
  } else {
    sstring cleaned;
    for (unsigned long i = 0; i < token.length(); i++) {
      char c = token[i];
      if (c != '"' && c != '%' && c != '\'') cleaned += c;
    }
    // A name made up only of quotes and percent signs, or an empty one, defines no field, though
    // its column has been counted.
    if (!cleaned.empty()) add(cleaned.c_str(), "flat", 0, "", true, false, false);
  }
  CHECK_E_VOID(ts);
}

// The separator of a W3C line when the one in effect is not a tab.
sstring W3CSeparator(const sstring &line) {
  // Judges by the blanks and tabs of the whole line. "#Fields: date time" has 2 blanks and no tab
  // and gives "", splitting on runs of blanks. "#Fields: date", tab, "time" has 1 blank and 1 tab
  // and gives a tab, as one or two blanks beside tabs are not taken for separators. Three or more
  // blanks beside tabs give a single blank.
  long blanks = 0, tabs = 0;
  for (unsigned long i = 0; i < line.length(); i++) {
    if (line[i] == ' ') blanks++;
    if (line[i] == '\t') tabs++;
  }
  if (blanks == 0) return "\t";
  if (tabs == 0) return "";
  if (blanks < 3) return "\t";
  return " ";
}

// The end of the name that starts at start: the separator in effect (or a
// blank when there is none), else a tab, else a blank; -1 for the last name.
long NameEnd(const sstring &line, unsigned long start, const sstring &separator) {
  // For "date time" with the empty separator, start 0 gives 4 and start 5 gives -1, which the
  // caller takes as the last name.
  long end = separator.empty() ? line.find(' ', start) : line.find(separator.c_str(), start);
  if (end < 0) end = line.find('\t', start);
  if (end < 0) end = line.find(' ', start);
  return end;
}

}  // namespace

void HandleFormatLine_E(ThreadStruct &ts, const char *lineText, const sstring &kind) {
  ConfigStruct &c = *ts.config;
  // Line ends are stripped first, since the last name runs to the end of the line and would
  // otherwise carry them into its field name.
  sstring line = lineText;
  while (line.endsWith('\n') || line.endsWith('\r')) line = line.substr(0, line.length() - 1);

  const char *messageKey;
  unsigned long start;
  if (kind == "WebSTAR") {
    messageKey = "{MSG_PARSING_LOG_FORMAT_LINE}";
    SetRunTimeFormats(ts, "m/d/y", "hh:mm:ss");
    c.log_field_separator = "\t";
    c.treat_brackets_as_quotes = 0;
    start = 13;
  } else if (kind == "Netscape") {
    messageKey = "{MSG_PARSING_FORMAT_LINE}";
    SetRunTimeFormats(ts, "dd/mmm/yyyy:hh:mm:ss", "dd/mmm/yyyy:hh:mm:ss");
    c.treat_brackets_as_quotes = 1;
    c.common_log_format = 1;
    start = 7;
  } else if (kind == "W3C") {
    messageKey = "{MSG_PARSING_FIELDS_LINE}";
    bool fieldsLine = line.startsWith("#Fields: ") || line.startsWith("#Fields:\t");
    SetRunTimeFormats(ts, "yyyy/m/d", fieldsLine ? "hh:mm:ss" : "h:m:s");
    // "#Fields:" and the one character after it make 9, the offset of the first name. Other W3C
    // lines start at offset 2.
    start = fieldsLine ? 9 : 2;
    // A tab once in effect is kept. Otherwise the separator is worked out from this line and
    // stored in the option as well, not just in the value in effect.
    if (c.log_field_separator != "\t") {
      c.log_field_separator = W3CSeparator(line);
      SetStringConfigVar_E(ts, "log_field_separator", 0, c.log_field_separator.c_str());
      CHECK_E_VOID(ts);
    }
    // Brackets may enclose blanks, so the line is split on runs of blanks with brackets acting as
    // quotes. This overrides the separator in effect after the option was set, so the option keeps
    // what W3CSeparator found.
    if (line.contains('[')) {
      c.log_field_separator = "";
      c.treat_brackets_as_quotes = 1;
    } else {
      c.treat_brackets_as_quotes = 0;
    }
  } else if (kind == "FW1") {
    messageKey = "{MSG_PARSING_FW1_FORMAT_LINE}";
    SetRunTimeFormats(ts, "ddmmmyyyy", "h:mm:ss");
    // The separator is read from the line itself, as the character after a three-letter first
    // name: "num;date;time" gives ";".
    c.log_field_separator = sstring(line[3]);
    c.treat_brackets_as_quotes = 0;
    start = 0;
  } else if (kind == "CSV" || kind == "CSV GENERIC") {
    messageKey = "{MSG_PARSING_CSV_FORMAT_LINE}";
    SetRunTimeFormats(ts, "m/d/yyyy", "hh:mm:ss");
    c.log_field_separator = ",";
    c.treat_brackets_as_quotes = 0;
    start = 0;
  } else {
    // An unknown kind ends here before any format, separator or field of the profile has been
    // changed.
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  ParsingMessage_E(ts, messageKey);
  CHECK_E_VOID(ts);
  if (OutputStreamWithVerbose(ts, OutputTypeParsing))
    WriteRunMessage(ts, OutputTypeParsing, (line + "\n").c_str());

  // A date known for the log as a whole takes the date field out of the columns by giving it
  // position (0,0). If the names below include "date", that column's definition replaces this one.
  if (!ts.globals->globalDate.empty()) {
    LogFieldInfo *date = GetLogFieldInfoFromFieldName_E(ts, "date");
    CHECK_E_VOID(ts);
    if (date) date->Set("date", "date", 0, 0, "/", true, false, false, false);
    SetFieldMessage_E(ts, "date", "#Date", "#Date");
    CHECK_E_VOID(ts);
  }

  while (start < line.length() && line[start] == ' ') start++;
  // Columns count from 1. A line without names skips the loop but still reaches
  // LogFieldsChanged_E.
  long column = 0;
  bool sharePosition = false;
  bool last = start >= line.length();
  while (!last) {
    long end = NameEnd(line, start, c.log_field_separator);
    last = end < 0;
    sstring name = last ? line.substr(start) : line.substr(start, static_cast<unsigned long>(end) - start);
    start = last ? line.length() : static_cast<unsigned long>(end) + 1;
    // With the empty separator a run of blanks and tabs is one separator,
    // in the lines as in this one (IIS Advanced Logging writes such runs).
    if (c.log_field_separator.empty()) {
      while (start < line.length() && (line[start] == ' ' || line[start] == '\t')) start++;
      last = last || start >= line.length();
      // An empty name left by a run of blanks is not a column and is not counted. With any other
      // separator it is: "a,,c" puts c in column 3, and column 2 gets no field.
      if (name.empty()) continue;
    }
    // A closing quote is removed only if there was an opening one, so a quote at the end of a
    // plain name is left to DefineColumn_E.
    if (name.startsWith('"')) {
      name = name.substr(1);
      if (name.endsWith('"')) name = name.substr(0, name.length() - 1);
    }
    if (!sharePosition) column++;
    // Cleared before the call, so a request to share the column holds for just the next name.
    sharePosition = false;
    DefineColumn_E(ts, name, column, sharePosition);
    CHECK_E_VOID(ts);
  }
  // Called once after all names, because derived fields, filters and subindexes need the finished
  // list.
  LogFieldsChanged_E(ts);
  CHECK_E_VOID(ts);
}
