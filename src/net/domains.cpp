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
  std::map<std::string, std::string, std::less<>> descriptions;
};

// The table, read once from the built-in file; lines are "suffix TAB
// description", "#" lines are comments.
const DomainTable &Table() {
  static DomainTable table;
  static std::once_flag once;
  std::call_once(once, [] {
    const BuiltinFile *file = FindBuiltinFile("net/DomainDescriptions");
    if (!file) return;
    std::string_view rest = file->contents;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.empty() || line[0] == '#') continue;
      size_t tab = line.find('\t');
      if (tab == std::string_view::npos || tab == 0) continue;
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
  sstring suffix(lastDot + 1);
  suffix.ConvertToLowercase();
  long colon = suffix.find(':');
  std::string_view key(suffix.c_str(), colon < 0 ? suffix.length() : static_cast<unsigned long>(colon));
  auto found = table.descriptions.find(key);
  if (found == table.descriptions.end()) return nullptr;
  if (!withSuffix) return TempCopy(ts, found->second.c_str());
  std::string text = found->second + " (" + suffix.c_str() + ")";
  return TempCopy(ts, text.c_str());
}

const char *GetReferrerDescription_E(ThreadStruct &ts, const char *referrer) {
  if (!referrer) referrer = "";
  if (ts.noReferrerText.empty()) {
    ts.noReferrerText = DictionaryText_E(ts, "NO_REFERRER");
    CHECK_E(ts, emptyString);
  }
  if (ts.notAnUrlText.empty()) {
    ts.notAnUrlText = DictionaryText_E(ts, "NOT_AN_URL");
    CHECK_E(ts, emptyString);
  }
  if (referrer[0] == '(' && ts.noReferrerText == referrer) return TempCopy(ts, ts.noReferrerText.c_str());
  const char *scheme = strstr(referrer, "://");
  if (!scheme) return TempCopy(ts, ts.notAnUrlText.c_str());
  const char *hostStart = scheme + 3;
  const char *slash = strchr(hostStart, '/');
  if (!slash) return TempCopy(ts, ts.notAnUrlText.c_str());
  sstring host(hostStart, static_cast<unsigned long>(slash - hostStart));
  const char *description = GetDomainDescription_E(ts, host.c_str(), true, true);
  CHECK_E(ts, emptyString);
  return description;
}
