/*
 * Tests the look-up of option words in the option table, with a plain linear search of the same
 * table as the reference. A Profile supplies the table and its index; SearchedSlot gives the
 * expected slot, and NameAt turns a slot back into an option name so that hand-written cases do
 * not depend on positions. The later tests read configuration text or append a command, then check
 * that the index stays shared, that slots past it are still found and that an unknown word still
 * raises its error.
 */
#include "config/option_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "options_fixture.h"

namespace {

// The slot a search of the whole table from its start finds: the first
// command whose NameMatches(word) holds.
long SearchedSlot(Profile &profile, const sstring &word) {
  std::vector<ConfigCommand *> &table = *profile.config().optionTable;
  // Null entries are skipped, and the lowest matching slot wins, which decides between options
  // that share a shortcut.
  for (size_t i = 0; i < table.size(); i++)
    if (table[i] && table[i]->NameMatches(word)) return static_cast<long>(i);
  return -1;
}

std::string NameAt(Profile &profile, long slot) {
  // A slot from zero up is used directly as a subscript, so it must come from this profile's
  // table.
  return slot < 0 ? "<none>" : (*profile.config().optionTable)[slot]->GetName();
}

std::string Upper(std::string text) {
  for (char &c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

TEST(OptionIndex, EveryFormOfEveryNameFindsTheSlotTheSearchFinds) {
  Profile profile;
  ASSERT_TRUE(profile.config().optionIndex);
  long words = 0;
  for (ConfigCommand *command : *profile.config().optionTable) {
    for (std::string base : {command->GetName(), command->GetShortcut()}) {
      std::string mixed = base, dashed = base, twice = base, upperDashed = Upper(base);
      for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = Upper(mixed.substr(i, 1))[0];
      dashed.insert(dashed.begin(), '-');
      twice.insert(0, 2, '-');
      upperDashed.insert(upperDashed.begin(), '-');
      // The last two words are one character too long and one too short. The expected slot comes
      // from the search rather than from command, because such a word, or a shared shortcut, may
      // name another slot or none.
      for (const std::string &word : {base, dashed, twice, Upper(base), upperDashed, mixed, base + "x",
                                      base.substr(0, base.size() - 1)}) {
        EXPECT_EQ(FindOptionSlot(profile.config(), word.c_str()), SearchedSlot(profile, word.c_str()))
            << word;
        words++;
      }
    }
  }
  // A command contributes 2 x 8 = 16 words, so passing needs at least 188 commands (3008 words);
  // an empty table would otherwise pass unnoticed.
  EXPECT_GT(words, 3000);
}

TEST(OptionIndex, NamesShortcutsCaseAndUnknownWords) {
  Profile profile;
  const struct {
    sstring word;
    const char *option;
  } cases[] = {
      {"cm", "configuration_mode"},
      {"-CM", "configuration_mode"},
      {"Configuration_Mode", "configuration_mode"},
      {"lf", "log_filters"},
      {"LOG_FILTERS", "log_filters"},
      {"log_filter", "log_filters"},
      {"-Log_Filter", "log_filters"},
      {"lfi", "log_field_info"},  // two options share the shortcut: the first is named
      {"LFI", "log_field_info"},
      {"--cm", "<none>"},
      {"configuration-mode", "<none>"},
      {"log_filte", "<none>"},
      {"", "<none>"},
      {"-", "<none>"},
      {"no_such_option", "<none>"},
      {"log_filterx", "<none>"},
      {"xlog_filter", "<none>"},
      {sstring(std::string(300, 'a').c_str()), "<none>"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(NameAt(profile, FindOptionSlot(profile.config(), c.word)), c.option) << c.word.c_str();
    EXPECT_EQ(FindOptionSlot(profile.config(), c.word), SearchedSlot(profile, c.word)) << c.word.c_str();
  }
  // The accessors' look-ups are exact.
  EXPECT_EQ(NameAt(profile, FindOptionSlotByName(profile.config(), "configuration_mode", false)),
            "configuration_mode");
  // The last argument picks the kind of word: true matches shortcuts, false full names. Unlike in
  // FindOptionSlot, case counts, so "CM" is not found.
  EXPECT_EQ(NameAt(profile, FindOptionSlotByName(profile.config(), "cm", true)), "configuration_mode");
  EXPECT_EQ(FindOptionSlotByName(profile.config(), "CM", true), -1);
  EXPECT_EQ(FindOptionSlotByName(profile.config(), "cm", false), -1);
  EXPECT_EQ(NameAt(profile, FindOptionSlotByName(profile.config(), "lfi", true)), "log_field_info");
}

TEST(OptionIndex, EveryCatalogueTableSharesOneIndex) {
  Profile first, second;
  EXPECT_EQ(first.config().optionIndex.get(), second.config().optionIndex.get());
  ReadConfigString_E(first.ts(), "cm view_statistics", "test", ConfigTypeInternal);
  ASSERT_EQ(first.TakeError(), "");
  EXPECT_EQ(first.config().optionIndex.get(), second.config().optionIndex.get());
}

TEST(OptionIndex, SlotsAfterTheIndexedOnesAreSearched) {
  Profile profile;
  std::vector<ConfigCommand *> &table = *profile.config().optionTable;
  // Taken before anything is appended: the second pcsc gets slot length, and added_option gets
  // length + 1.
  const size_t length = table.size();
  // A second slice colour is appended; the word still names the first slot.
  ReadConfigString_E(profile.ts(), "pcsc 1 10 20 30", "test", ConfigTypeInternal);
  ASSERT_EQ(profile.TakeError(), "");
  ASSERT_EQ(table.size(), length + 1);
  EXPECT_EQ(FindOptionSlot(profile.config(), "pcsc"), SearchedSlot(profile, "pcsc"));
  EXPECT_LT(FindOptionSlot(profile.config(), "pcsc"), static_cast<long>(length));
  // A command of a new name added to the table is found after the others.
  AddConfigCommand(profile.ts(),
                   new ConfigCommand(true, false, 0, ConfigCategory(), nullptr, "added_option", "zzq"));
  EXPECT_EQ(FindOptionSlot(profile.config(), "-ZZQ"), static_cast<long>(length + 1));
  EXPECT_EQ(FindOptionSlotByName(profile.config(), "added_option", false), static_cast<long>(length + 1));
}

TEST(OptionIndex, ReadingAnUnknownOptionStillFails) {
  Profile profile;
  ReadConfigString_E(profile.ts(), "no_such_option 1", "the profile", ConfigTypeInternal);
  sstring error = profile.TakeError();
  EXPECT_NE(std::strstr(error.c_str(), "{ERROR_UNKNOWN_CONFIG_COMMAND}"), nullptr) << error.c_str();
  EXPECT_EQ(profile.Local("PARAM1"), "no_such_option");
  ReadConfigString_E(profile.ts(), "LOG_FILTER \"x\"", "the profile", ConfigTypeInternal);
  // Only the unknown-option error is ruled out here; another error about the value would still
  // pass.
  EXPECT_EQ(std::strstr(profile.TakeError().c_str(), "UNKNOWN"), nullptr);
}

}  // namespace
