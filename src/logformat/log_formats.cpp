/*
 * Installs the built-in log-format plug-ins, held as files in the executable, into the LogFormats
 * folder. EnsureLogFormatsExist_E makes the folder if needed and calls InstallBuiltInLogFormats_E,
 * which sets the shared blocks as variables and only then walks the library's order, because
 * WriteBuiltInLogFormat_E checks and expands each text against those variables. An entry must pass
 * an edition test on its order line, another on its name, and a test that its file is missing.
 * Failures stay in the ThreadStruct, and each step is followed by a check that returns at the
 * first one.
 */
#include "logformat/log_formats.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/builtin_data.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"

namespace {

constexpr std::string_view kLibraryFolder = "logformats/";
constexpr std::string_view kBlocksFolder = "logformats/_blocks/";

// The shared blocks in the order they are set.
const char *const kBlockOrder[] = {
    "HEADER_COMMENT",
    "LFARE_COMMENT",
    "LFFRE_COMMENT",
    "LFF_COMMENT",
    "NOTSUPPORTED_COMMENT",
    "PARSE_ONLY_WITH_FILTERS_TRUE",
    "DATETIME_COMMENT",
    "LFI_COMMENT",
    "LFI_FIELDS_COMMENT",
    "DFI_COMMENT",
    "DFI_FIELDS_COMMENT",
    "LOG_FILTERS_COMMENT",
    "LOG_PARSING_FILTERS_COMMENT",
    "HOST_TO_VISITORID_FILTER",
    "SOURCE_IP_TO_VISITORID_FILTER",
    "REFERRER_FILTERS",
    "USER_FILTER",
    "PAGE_PARAMETERS_FILTER",
    "PAGE_PARAMETERS_IIS_FILTER",
    "PAGE_NONPAGE_FILTER",
    "PAGE_WORM_FILTER",
    "URL_WORM_FILTER",
    "TESSMARK_URL_FILTERS",
    "TESSMARK_XREFS",
    "URL_PARAMETERS_FILTER",
    "XREFS_COMMENT",
    "TESSMARK_VIEW_INFO",
};

bool IsBlankOrComment(std::string_view line) {
  // The carriage return counts as blank, so an empty line ending in CR LF is skipped too.
  size_t first = line.find_first_not_of(" \t\r");
  return first == std::string_view::npos || line[first] == '#';
}

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') i++;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The block a line refers to when the line holds only a reference in
// curly brackets to an upper-case name; empty otherwise.
std::string_view BlockReference(std::string_view line) {
  // Traced for " {LFI_COMMENT}" followed by a carriage return: first is 1 and last is 13, so the
  // name is the 11 characters from position 2. The carriage return is allowed only at the end.
  size_t first = line.find_first_not_of(" \t");
  size_t last = line.find_last_not_of(" \t\r");
  // The last test turns away a lone "{", where first equals last, and "{}", which would give an
  // empty name.
  if (first == std::string_view::npos || line[first] != '{' || line[last] != '}' || last <= first + 1)
    return std::string_view();
  std::string_view name = line.substr(first + 1, last - first - 1);
  for (char c : name) {
    // The colon of a "{QUOTE:" line fails here, so quoted text on a line of its own is not taken
    // for a block, nor is a name with lower-case letters.
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return std::string_view();
  }
  return name;
}

bool IsApplianceEdition() {
  return brandingIsTessmarkReporter != 0;
}

}  // namespace

// Entries read before a bad line stay in the list, so a caller that gets false must not treat the
// list as complete. "name" alone fits both editions, "name appliance" one of them, and a third
// word or any other second word is refused.
bool ParseLogFormatOrder(std::string_view text, std::vector<BuiltInLogFormat> &entries, sstring &bad) {
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line end leaves nothing behind it, which ends the loop after that line
    // is handled.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (IsBlankOrComment(line)) continue;
    std::vector<std::string_view> words = Words(line);
    BuiltInLogFormat entry;
    // words[0] exists because the blank test above skips the same characters that Words splits at.
    entry.name = sstring(words[0].data(), words[0].size());
    // A name is a file name in one folder: no "/" and no leading ".".
    bool valid = words.size() <= 2 && words[0].find('/') == std::string_view::npos && words[0][0] != '.';
    if (valid && words.size() == 2) {
      if (words[1] == "standard")
        entry.edition = BuiltInLogFormat::kStandardEdition;
      else if (words[1] == "appliance")
        entry.edition = BuiltInLogFormat::kApplianceEdition;
      else
        valid = false;
    }
    if (!valid) {
      bad = sstring(line.data(), line.size());
      return false;
    }
    entries.push_back(entry);
  }
  return true;
}

bool ReadBuiltInLogFormatOrder(std::vector<BuiltInLogFormat> &entries, sstring &bad) {
  // A library without an order file counts as success with no entries, so the installer then sets
  // the blocks and writes no plug-in.
  const BuiltinFile *file = FindBuiltinFile("logformats/_order");
  return !file || ParseLogFormatOrder(file->contents, entries, bad);
}

bool InstalledInThisEdition(const BuiltInLogFormat &entry) {
  if (entry.edition == BuiltInLogFormat::kStandardEdition) return !IsApplianceEdition();
  if (entry.edition == BuiltInLogFormat::kApplianceEdition) return IsApplianceEdition();
  return true;
}

std::string_view BuiltInLogFormatText(const sstring &name) {
  std::string key = std::string(kLibraryFolder) + name.c_str();
  // The result is a view into the embedded file's contents, not a copy. A missing file and an
  // empty one look the same to the caller, and the installer reports both as missing.
  const BuiltinFile *file = FindBuiltinFile(key);
  return file ? file->contents : std::string_view();
}

std::string_view BuiltInLogFormatBlockText(const sstring &block) {
  std::string key = std::string(kBlocksFolder) + block.c_str();
  const BuiltinFile *file = FindBuiltinFile(key);
  return file ? file->contents : std::string_view();
}

std::vector<sstring> BlockReferences(std::string_view text) {
  std::vector<sstring> blocks;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view block = BlockReference(text.substr(0, end));
    // The view moves past the line end before the block is stored, so an unfinished last line is
    // still examined once. A block named on two lines is listed twice.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!block.empty()) blocks.push_back(sstring(block.data(), block.size()));
  }
  return blocks;
}

std::vector<sstring> BuiltInLogFormatBlocks() {
  std::vector<sstring> blocks;
  for (const char *name : kBlockOrder) {
    // A known name without an embedded file is left out, so the installer sets no variable for it
    // and a plug-in that refers to it fails.
    if (FindBuiltinFile(std::string(kBlocksFolder) + name)) blocks.push_back(name);
  }
  // Blocks beyond the known ones follow in name order.
  for (const BuiltinFile &file : BuiltinFiles()) {
    if (!file.name.starts_with(kBlocksFolder)) continue;
    sstring name(file.name.data() + kBlocksFolder.size(), file.name.size() - kBlocksFolder.size());
    // The search keeps a block already placed by the fixed order from being set a second time.
    if (std::find(blocks.begin(), blocks.end(), name) == blocks.end()) blocks.push_back(name);
  }
  return blocks;
}

sstring LogFormatsDirectory() {
  return GetLogAnalysisInfoDirectory() + "LogFormats/";
}

void EnsureLogFormatsExist_E(ThreadStruct &ts) {
  sstring folder = LogFormatsDirectory();
  if (!FileExists(ts, folder.c_str())) {
    MakeDirectory_E(ts, folder.c_str(), true, PermissionOption(ts, "configuration_directory_permissions"));
    CHECK_E_VOID(ts);
  }
  // Runs even when the folder was there already, which is how a single missing plug-in gets
  // restored.
  InstallBuiltInLogFormats_E(ts);
  CHECK_E_VOID(ts);
}

void InstallBuiltInLogFormats_E(ThreadStruct &ts) {
  // The blocks must be set before the first plug-in is written. They are set on each run, even if
  // no file turns out to be missing.
  for (const sstring &block : BuiltInLogFormatBlocks()) {
    std::string_view text = BuiltInLogFormatBlockText(block);
    // The line end that closes the block's file belongs to the line of the
    // plug-in that refers to it.
    if (text.ends_with('\n')) text.remove_suffix(1);
    SetLanguageModuleLocalVariable_E(ts, block, sstring(text.data(), text.size()));
    CHECK_E_VOID(ts);
  }
  std::vector<BuiltInLogFormat> entries;
  sstring bad;
  if (!ReadBuiltInLogFormatOrder(entries, bad)) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_BUILTIN_LOG_FORMAT_ORDER}", bad);
    return;
  }
  for (const BuiltInLogFormat &entry : entries) {
    // An entry for the other edition is passed over before its text is looked up, so a missing
    // text for it raises no error.
    if (!InstalledInThisEdition(entry)) continue;
    std::string_view text = BuiltInLogFormatText(entry.name);
    if (text.empty()) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_BUILTIN_LOG_FORMAT_MISSING}", entry.name);
      return;
    }
    // The stored text is followed by a NUL in the executable's data.
    WriteBuiltInLogFormat_E(ts, entry.name.c_str(), text.data());
    CHECK_E_VOID(ts);
  }
}

void WriteBuiltInLogFormat_E(ThreadStruct &ts, const char *name, const char *text) {
  // This applies on top of the edition word in the order: in the appliance edition an entry for
  // both editions is still skipped, without an error, when its name lacks "Tessmark". The match is
  // case-sensitive.
  if (IsApplianceEdition() && !std::strstr(name, "Tessmark")) return;
  sstring path = LogFormatsDirectory() + name;
  // The path is the folder and the name joined as they are, which relies on the name being a plain
  // file name. Testing before the expansion also spares that work for files already there.
  if (FileExists(ts, path.c_str())) return;

  // A reference to a block that is not there would otherwise stay in the
  // file as a bare word.
  for (const sstring &block : BlockReferences(text)) {
    bool defined = VariableDefined_E(ts, block);
    CHECK_E_VOID(ts);
    if (!defined) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_LOG_FORMAT_UNKNOWN_BLOCK}", sstring(name), block);
      return;
    }
  }

  // The expansion is complete and checked before the file is created, so an error in it leaves no
  // file behind that a later run would take as installed.
  char *expanded = ProcessDocPage_E(ts, text, true);
  CHECK_E_VOID(ts);
  CreateFileFromString_E(ts, path.c_str(), expanded ? expanded : "");
  CHECK_E_VOID(ts);
}

void WriteBuiltInLogFormatLines_E(ThreadStruct &ts, const char *name, const char **lines) {
  const char *text = GetTextFromStringArray_E(ts, lines);
  CHECK_E_VOID(ts);
  WriteBuiltInLogFormat_E(ts, name, text);
  CHECK_E_VOID(ts);
}
