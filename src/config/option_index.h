// The option table's slots by name, for the configuration reader and the
// option accessors.
//
// An OptionIndex is built once for a table layout: every ConfigStruct whose
// option table was made by the catalogue has the same commands (or their
// copies, which share name and shortcut) in the same slots, so they share
// one index.  Slots appended after the index was built (further pie-slice
// colours, commands added by hand) are searched linearly.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/sstring.h"

class ConfigCommand;
struct ConfigStruct;

class OptionIndex {
 public:
  explicit OptionIndex(const std::vector<ConfigCommand *> &table);

  // The number of slots the index covers.
  size_t Size() const { return forms.size(); }
  // Whether table holds, in the covered slots, commands of the same names
  // and shortcuts as when the index was built.
  bool Covers(const std::vector<ConfigCommand *> &table) const;
  // The first covered slot whose command NameMatches(word); -1 for none,
  // kUnknownSlot for a word longer than the index keeps.
  static const long kUnknownSlot = -2;
  long FindWord(const sstring &word) const;
  // The first covered slot whose long name (or shortcut) is exactly key;
  // -1 for none.
  long FindName(const char *key) const { return Find(byName, key); }
  long FindShortcut(const char *key) const { return Find(byShortcut, key); }

 private:
  typedef std::unordered_map<std::string_view, uint32_t> Slots;
  static long Find(const Slots &slots, std::string_view key);

  // The name and shortcut of each slot when built (null for an empty slot).
  std::vector<std::pair<const char *, const char *>> forms;
  Slots byWord, byName, byShortcut;
  long logFiltersSlot = -1;  // the first slot of shortcut "lf"
};

// The index of table: the shared one when it covers table, a new (then
// shared) one otherwise.  Safe to call from several threads.
std::shared_ptr<const OptionIndex> OptionIndexFor(const std::vector<ConfigCommand *> &table);

// The first slot of config's option table whose command NameMatches(word),
// through config.optionIndex when it is set and still covers the table;
// -1 for none (or no table).
long FindOptionSlot(const ConfigStruct &config, const sstring &word);
// The first slot whose command's long name (byShortcut: shortcut) is
// exactly key; -1 for none.
long FindOptionSlotByName(const ConfigStruct &config, const char *key, bool byShortcut);
