/*
 * Maps a command word, long name or shortcut to its slot in the option table, by hash index where
 * one fits and by linear search otherwise. A hit is checked against the command now in that slot,
 * and a mismatch or an overlong word falls back to scanning the whole table. A miss settles the
 * covered slots, so just those appended later are scanned. Tables of the same layout share one
 * index, which stays unchanged once built.
 */
#include "config/option_index.h"

#include <cstring>
#include <mutex>

#include "config/config_command.h"
#include "config/config_struct.h"

namespace {

// The word as NameMatches compares it: one leading "-" dropped, A to Z
// lowered, up to its first NUL (the names are compared as C texts).
std::string_view LookupKey(const sstring &word, char *buffer, size_t size, bool &tooLong) {
  const char *text = word.c_str();
  unsigned long length = word.length();
  if (length && text[0] == '-') text++, length--;
  size_t n = 0;
  tooLong = false;
  for (; n < length && text[n]; n++) {
    // Tested before the write, so 128 characters after the dash still fit FindWord's buffer and
    // the 129th makes the word too long.
    if (n == size) {
      tooLong = true;
      return std::string_view();
    }
    char c = text[n];
    buffer[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::string_view(buffer, n);
}

long LinearSlot(const std::vector<ConfigCommand *> &table, size_t from, const sstring &word) {
  for (size_t i = from; i < table.size(); i++) {
    if (table[i] && table[i]->NameMatches(word)) return static_cast<long>(i);
  }
  return -1;
}

long LinearSlotByName(const std::vector<ConfigCommand *> &table, size_t from, const char *key,
                      bool byShortcut) {
  for (size_t i = from; i < table.size(); i++) {
    ConfigCommand *command = table[i];
    if (command && std::strcmp(byShortcut ? command->GetShortcut() : command->GetName(), key) == 0)
      return static_cast<long>(i);
  }
  return -1;
}

// The index when it may be used for table: built for a layout no longer
// than the table.
const OptionIndex *UsableIndex(const ConfigStruct &config) {
  const OptionIndex *index = config.optionIndex.get();
  // With a shorter table a stored slot could lie past its end, so callers then scan instead. For a
  // longer table they scan the extra slots themselves.
  return index && index->Size() <= config.optionTable->size() ? index : nullptr;
}

}  // namespace

OptionIndex::OptionIndex(const std::vector<ConfigCommand *> &table) {
  forms.reserve(table.size());
  // Room for a name and a shortcut per command. The keys are views of the commands' own strings,
  // not copies, so those strings must outlive the index.
  byWord.reserve(2 * table.size() + 1);
  byName.reserve(table.size());
  byShortcut.reserve(table.size());
  for (size_t i = 0; i < table.size(); i++) {
    ConfigCommand *command = table[i];
    if (!command) {
      forms.emplace_back(nullptr, nullptr);
      continue;
    }
    const char *name = command->GetName(), *shortcut = command->GetShortcut();
    forms.emplace_back(name, shortcut);
    // The first slot of a text wins, as in a search from the start.
    const uint32_t slot = static_cast<uint32_t>(i);
    byWord.emplace(name, slot);
    byWord.emplace(shortcut, slot);
    byName.emplace(name, slot);
    byShortcut.emplace(shortcut, slot);
    if (logFiltersSlot < 0 && std::strcmp(shortcut, "lf") == 0) logFiltersSlot = static_cast<long>(i);
  }
}

bool OptionIndex::Covers(const std::vector<ConfigCommand *> &table) const {
  if (table.size() != forms.size()) return false;
  for (size_t i = 0; i < table.size(); i++) {
    const ConfigCommand *command = table[i];
    // Pointers are compared, not texts: equal words stored elsewhere count as another layout. An
    // empty slot matches only one that was empty at build time.
    if (!command ? forms[i].first != nullptr
                 : forms[i].first != command->GetName() || forms[i].second != command->GetShortcut())
      return false;
  }
  return true;
}

long OptionIndex::Find(const Slots &slots, std::string_view key) {
  auto found = slots.find(key);
  return found == slots.end() ? -1 : static_cast<long>(found->second);
}

long OptionIndex::FindWord(const sstring &word) const {
  char buffer[128];
  bool tooLong = false;
  std::string_view key = LookupKey(word, buffer, sizeof buffer, tooLong);
  if (tooLong) return kUnknownSlot;
  long slot = Find(byWord, key);
  // "log_filter" in any case names log_filters too (the whole word: a NUL
  // inside it makes it another word).
  const unsigned long length = word.length() - (word.startsWith('-') ? 1 : 0);
  // The lower slot wins, as in a scan from the start: with log_filter indexed at 40 and lf at 12,
  // "-LOG_FILTER" has length 11 - 1 = 10 and gives 12.
  if (logFiltersSlot >= 0 && length == 10 && key == "log_filter" && (slot < 0 || logFiltersSlot < slot))
    slot = logFiltersSlot;
  return slot;
}

std::shared_ptr<const OptionIndex> OptionIndexFor(const std::vector<ConfigCommand *> &table) {
  static std::mutex lock;
  static std::shared_ptr<const OptionIndex> shared;
  std::lock_guard<std::mutex> hold(lock);
  // A new layout replaces the shared index; holders of the old one keep it alive through their own
  // pointer.
  if (!shared || !shared->Covers(table)) shared = std::make_shared<const OptionIndex>(table);
  return shared;
}

long FindOptionSlot(const ConfigStruct &config, const sstring &word) {
  if (!config.optionTable) return -1;
  const std::vector<ConfigCommand *> &table = *config.optionTable;
  const OptionIndex *index = UsableIndex(config);
  if (!index) return LinearSlot(table, 0, word);
  long slot = index->FindWord(word);
  if (slot == OptionIndex::kUnknownSlot) return LinearSlot(table, 0, word);
  // The slot may hold another command by now, or none, so a failed check rescans from 0.
  if (slot >= 0) return table[slot] && table[slot]->NameMatches(word) ? slot : LinearSlot(table, 0, word);
  // With 300 covered slots and a table of 302, a miss scans just slots 300 and 301.
  return LinearSlot(table, index->Size(), word);
}

// Unlike FindOptionSlot, this compares exact text: case counts and a leading dash is kept.
long FindOptionSlotByName(const ConfigStruct &config, const char *key, bool byShortcut) {
  if (!config.optionTable) return -1;
  const std::vector<ConfigCommand *> &table = *config.optionTable;
  const OptionIndex *index = UsableIndex(config);
  if (!index) return LinearSlotByName(table, 0, key, byShortcut);
  long slot = byShortcut ? index->FindShortcut(key) : index->FindName(key);
  if (slot >= 0) {
    ConfigCommand *command = table[slot];
    if (command && std::strcmp(byShortcut ? command->GetShortcut() : command->GetName(), key) == 0)
      return slot;
    return LinearSlotByName(table, 0, key, byShortcut);
  }
  return LinearSlotByName(table, index->Size(), key, byShortcut);
}
