#include "graphs/definition_lists.h"

#include <atomic>
#include <cstring>

#include "config/config_hooks.h"
#include "config/read_config_file.h"
#include "core/builtin_data.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "graphs/hour_labels.h"
#include "graphs/search_engines.h"
#include "graphs/spiders.h"
#include "graphs/worms.h"
#include "processing/derived_field_hooks.h"
#include "processing/derived_fields.h"

namespace {

// The bit of every byte in the sets of TextByteBits.
struct ByteBits {
  uint64_t of[256];
  constexpr ByteBits() : of() {
    int next = 0;
    for (int c = 'a'; c <= 'z'; c++) of[c] = uint64_t{1} << next++;
    for (int c = 'A'; c <= 'Z'; c++) of[c] = uint64_t{1} << next++;
    for (char c : {'/', '.', '_', '-', '?', ' '}) of[static_cast<unsigned char>(c)] = uint64_t{1} << next++;
    for (int c = '0'; c <= '9'; c++) of[c] = uint64_t{1} << (next + (c <= '4' ? 0 : 1));
    next += 2;
    // next is 60 here: the four bits left take every other byte.
    for (int c = 1; c < 256; c++)
      if (of[c] == 0) of[c] = uint64_t{1} << (next + (c & 3));
  }
};
constexpr ByteBits kByteBits;
static_assert(kByteBits.of[0xff] == uint64_t{1} << 63, "every bit used, none beyond");

}  // namespace

uint64_t TextByteBits(const char *text) {
  // Asked for every page and referrer: the length first, then four bytes a
  // step into sets of their own, which need not wait on one another.
  const auto *c = reinterpret_cast<const unsigned char *>(text);
  const size_t length = std::strlen(text);
  uint64_t a = 0, b = 0, d = 0, e = 0;
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    a |= kByteBits.of[c[i]];
    b |= kByteBits.of[c[i + 1]];
    d |= kByteBits.of[c[i + 2]];
    e |= kByteBits.of[c[i + 3]];
  }
  for (; i < length; i++) a |= kByteBits.of[c[i]];
  return a | b | d | e;
}

SubstringEntry::SubstringEntry(const sstring &name, const sstring &substring)
    : name(name), substring(substring), byteBits(TextByteBits(substring.c_str())) {}

const char *MatchSubstringList_E(ThreadStruct &ts, const SubstringList &list, const char *text, bool last) {
  // The bits of the text's bytes, so that most entries are passed over
  // without a search.
  const uint64_t present = TextByteBits(text);
  const SubstringEntry *found = nullptr;
  for (const SubstringEntry &entry : list.entries) {
    if (entry.byteBits & ~present) continue;
    if (!std::strstr(text, entry.substring.c_str())) continue;
    found = &entry;
    if (!last) break;
  }
  if (!found) return nullptr;
  const char *name = CopyToTempString_E(ts, found->name.c_str(), found->name.length());
  if (!name) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  return name;
}

void LoadDefinitionsFile_E(ThreadStruct &ts, PIMutex &lock, bool &loaded, const char *fileName,
                           ConfigurationType type, void (*startList)(ThreadStruct &ts)) {
  // The flag is set once, after the list is complete; readers that see it
  // set also see the list.
  std::atomic_ref<bool> done(loaded);
  if (done.load(std::memory_order_acquire)) return;
  MutexLockHolder hold(ts, lock);
  if (done.load(std::memory_order_relaxed)) return;

  sstring path = GetLogAnalysisInfoDirectory() + fileName;
  if (!FileExists(ts, path.c_str())) {
    const BuiltinFile *builtin = FindBuiltinFile(fileName);
    if (!builtin) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    sstring text(builtin->contents.data(), static_cast<unsigned long>(builtin->contents.size()));
    // "{ERROR_CREATE_FILE}" with the path when it cannot be made.
    CreateFileFromString_E(ts, path.c_str(), text.c_str());
    CHECK_E_VOID(ts);
  }

  startList(ts);
  ReadConfigFile_E(ts, path, type);
  CHECK_E_VOID(ts);
  // The new list may sit where an earlier one was: the threads drop what
  // they kept from the lists before (a thread that sees the list loaded
  // sees the new epoch).
  StartDerivedFieldCacheEpoch();
  done.store(true, std::memory_order_release);
}

void RegisterDefinitionLists() {
  configHooks.AddSearchEngine_E = AddSearchEngine_E;
  configHooks.AddSpider_E = [](ThreadStruct &ts, const sstring &name, const sstring &substring) {
    AddSpider(*ts.globals, name, substring);
  };
  configHooks.AddWorm_E = [](ThreadStruct &ts, const sstring &name, const sstring &substring) {
    AddWorm(*ts.globals, name, substring);
  };
  HookedDeleter<SearchEngineList>::Delete = [](SearchEngineList *list) { delete list; };
  HookedDeleter<SpiderList>::Delete = [](SpiderList *list) { delete list; };
  HookedDeleter<WormList>::Delete = [](WormList *list) { delete list; };
  derivedFieldHooks.CheckSearchEngines_E = CheckSearchEngines_E;
  derivedFieldHooks.GetStandardSearchPhrase_E = GetStandardSearchPhrase_E;
  derivedFieldHooks.CheckSpiders_E = CheckSpiders_E;
  derivedFieldHooks.CheckWorms_E = CheckWorms_E;
  derivedFieldHooks.GetHourString_E = GetHourString_E;
}
