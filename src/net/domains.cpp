/*
 * Maps the last part of a host name to a descriptive text. The built-in table is parsed on the
 * first look-up that needs it and is only read afterwards, so threads share it without a lock. A
 * referring URL is cut down to its host and then takes the same path as a plain host name. Results
 * are temporary strings, and null stands for a name that cannot be described, which callers must
 * keep apart from the empty string returned with an error.
 */
#include "net/domains.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/builtin_data.h"
#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/sstring.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "net/hostnames.h"

namespace {

struct DomainTable {
  bool loaded = false;
  // The transparent comparison std::less<> lets a look-up use a string_view without building a
  // string.
  std::map<std::string, std::string, std::less<>> descriptions;
};

// The table, read once from the built-in file; lines are "suffix TAB
// description", "#" lines are comments.
const DomainTable &Table() {
  static DomainTable table;
  static std::once_flag once;
  // Runs once even if several threads arrive together. If the built-in file is not found, loaded
  // stays false for good and each look-up that reaches the table raises an internal error.
  std::call_once(once, [] {
    const BuiltinFile *file = FindBuiltinFile("net/DomainDescriptions");
    if (!file) return;
    std::string_view rest = file->contents;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // The last line may lack its line feed; rest then becomes empty and ends the loop.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.empty() || line[0] == '#') continue;
      size_t tab = line.find('\t');
      if (tab == std::string_view::npos || tab == 0) continue;
      // The first of two rows with the same suffix wins, as emplace does not overwrite. Suffixes
      // are stored as written, so a row must be in lower case to be found.
      table.descriptions.emplace(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
    }
    table.loaded = !table.descriptions.empty();
  });
  return table;
}

const char *TempCopy(ThreadStruct &ts, const char *text) {
  char *copy = CopyToTempString_E(ts, text);
  if (!copy) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  return copy;
}

}  // namespace

const char *GetDomainDescription_E(ThreadStruct &ts, const char *name, bool withSuffix,
                                   bool describeIPNumbers) {
  if (!name) return nullptr;
  const char *lastDot = strrchr(name, '.');
  if (!lastDot) return nullptr;
  // Tested before the table, because the last part of an IP number is no domain suffix.
  if (IsIPNumber(name)) {
    if (!describeIPNumbers) return nullptr;
    sstring text = DictionaryText_E(ts, "IP_ADDRESS");
    CHECK_E(ts, emptyString);
    return TempCopy(ts, text.c_str());
  }
  const DomainTable &table = Table();
  if (!table.loaded) {
    RaiseInternalError(ts, __FILE__, __LINE__);
    return emptyString;
  }
  // The suffix lower-cased (a short one, the usual case, without an
  // allocation); the match ignores a ":port" after it.
  std::string suffix(lastDot + 1);
  for (char &c : suffix)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string_view key = std::string_view(suffix).substr(0, suffix.find(':'));
  auto found = table.descriptions.find(key);
  if (found == table.descriptions.end()) return nullptr;
  const std::string &description = found->second;
  if (!withSuffix) return TempCopy(ts, description.c_str());
  // "description (suffix)", written into the temporary string in place.
  const size_t length = description.size() + 2 + suffix.size() + 1;
  // "Germany (de)" takes 7 + 2 + 2 + 1 = 12 characters, and one more byte holds the final zero. A
  // port stays in the suffix and is counted with it.
  char *text = AllocateTempString_E(ts, static_cast<unsigned long>(length + 1));
  if (!text) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  char *end = text;
  for (std::string_view part : {std::string_view(description), std::string_view(" ("), std::string_view(suffix),
                                std::string_view(")")}) {
    std::memcpy(end, part.data(), part.size());
    end += part.size();
  }
  *end = '\0';
  return text;
}

// Sorts the text into three cases in order: the "no referrer" text itself, something without the
// form of a URL, and a URL whose host is looked up.
const char *GetReferrerDescription_E(ThreadStruct &ts, const char *referrer) {
  if (!referrer) referrer = "";
  // Both dictionary texts are kept in the thread structure, so later calls need not fetch them
  // again.
  if (ts.noReferrerText.empty()) {
    ts.noReferrerText = DictionaryText_E(ts, "NO_REFERRER");
    CHECK_E(ts, emptyString);
  }
  if (ts.notAnUrlText.empty()) {
    ts.notAnUrlText = DictionaryText_E(ts, "NOT_AN_URL");
    CHECK_E(ts, emptyString);
  }
  // Looking at the first character spares most referrers the full comparison; the text is
  // therefore recognised only if it begins with "(".
  if (referrer[0] == '(' && ts.noReferrerText == referrer) return TempCopy(ts, ts.noReferrerText.c_str());
  const char *scheme = strstr(referrer, "://");
  if (!scheme) return TempCopy(ts, ts.notAnUrlText.c_str());
  const char *hostStart = scheme + 3;
  const char *slash = strchr(hostStart, '/');
  if (!slash) return TempCopy(ts, ts.notAnUrlText.c_str());
  // A copy that ends at the host (a short one without an allocation).
  const std::string host(hostStart, static_cast<size_t>(slash - hostStart));
  const char *description = GetDomainDescription_E(ts, host.c_str(), true, true);
  CHECK_E(ts, emptyString);
  return description;
}
