// Every option of the catalogue, and the value the built-in defaults give
// it, against the catalogue as designed (catalogue_reference.txt), so that a
// wrong default, bound, category or flag cannot pass unseen.  The few
// deliberate departures are listed below with their reasons.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/format.h"
#include "core/name_tables.h"
#include "options/option_catalogue_table.h"
#include "options_fixture.h"

namespace {

// One row of the reference file, kept as text so that it can be compared with what the functions
// below write. ReadReference() fills it by position, so the order of the fields must match the
// order of the columns, with the section in front and the line number last.
struct Reference {
  std::string section, name, shortcut, category, parameters, defaults, flags;
  long line;
};

// Rows are separated into cells by tabs, and a line in square brackets names the section of the
// rows after it. A file that cannot be opened gives no rows, which the test catches by counting
// them.
std::vector<Reference> ReadReference() {
  std::ifstream in(QUARVEL_SOURCE_DIR "/tests/options/catalogue_reference.txt");
  std::vector<Reference> rows;
  std::string text, section;
  long line = 0;
  while (std::getline(in, text)) {
    // Counted before comments and blank lines are skipped, so that it is the real line in the
    // file.
    line++;
    if (text.empty() || text[0] == '#') continue;
    if (text[0] == '[') {
      // Takes off both brackets: "[abc]" has 5 characters, and 3 of them from index 1 give "abc".
      section = text.substr(1, text.size() - 2);
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream cutter(text);
    std::string cell;
    while (std::getline(cutter, cell, '\t')) cells.push_back(cell);
    // Cutting at tabs yields no cell for an empty end of the line, so a row without flags can come
    // out with five cells. Filling up to six makes the indexes below valid.
    cells.resize(6);
    rows.push_back({section, cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], line});
  }
  return rows;
}

// The parameters in the reference's words.
std::string Parameters(ConfigCommand *command) {
  // The result is compared as text, so separators and spelling have to match the reference
  // exactly. Several variables are joined with ", ".
  std::string text;
  for (ConfigVar *var : command->GetVars()) {
    if (!text.empty()) text += ", ";
    // The first cast that succeeds decides. A class derived from another one in this chain has to
    // be tested before its base, or it would be named after the base.
    if (dynamic_cast<ConfigBool *>(var)) {
      text += "bool";
    } else if (auto *number = dynamic_cast<ConfigLong *>(var)) {
      text += "integer";
      // The ends of the 32-bit range count as no bound and are left out: 0 and 65535 give "integer
      // 0..65535", a minimum of 2 alone gives "integer 2..", and no bounds at all give "integer".
      if (number->GetMin() != INT32_MIN) text += " " + std::to_string(number->GetMin()) + "..";
      if (number->GetMax() != INT32_MAX) text += std::to_string(number->GetMax());
    } else if (auto *bytes = dynamic_cast<ConfigBytes *>(var)) {
      text += "bytes " + std::to_string(static_cast<long>(bytes->GetMin())) + "..";
    } else if (dynamic_cast<ConfigPathname *>(var)) {
      text += "pathname";
    } else if (dynamic_cast<ConfigString *>(var)) {
      text += "string";
    } else if (dynamic_cast<ConfigPermissions *>(var)) {
      text += "permissions";
    } else {
      text += "other";
    }
  }
  return text.empty() ? "none" : text;
}

// The flags come in a fixed order, which the reference has to follow: for example "web-protected,
// inactive". Type 17 is left unnamed, other types are written with their number, and an option
// with nothing to note gives an empty text.
std::string Flags(ConfigCommand *command) {
  std::string text;
  auto add = [&text](const std::string &flag) { text += (text.empty() ? "" : ", ") + flag; };
  if (command->IsCGIProtected()) add("web-protected");
  if (!command->IsActive()) add("inactive");
  if (command->GetCommandType() != 17) add("type " + std::to_string(command->GetCommandType()));
  return text;
}

// The words of a reference default, quotes taken off ("" is one empty word).
std::vector<std::string> DefaultWords(const std::string &text) {
  // The text a "b c" "" gives three words: a, then b c as one word, then an empty one. Every
  // opening quote needs its closing quote; there is no escape for a quote inside a word.
  std::vector<std::string> words;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      i++;
    } else if (text[i] == '"') {
      size_t close = text.find('"', i + 1);
      words.push_back(text.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      size_t blank = text.find(' ', i);
      // The last word has no blank after it and runs to the end of the text.
      if (blank == std::string::npos) blank = text.size();
      words.push_back(text.substr(i, blank - i));
      i = blank;
    }
  }
  return words;
}

// The values an option holds after the built-in defaults, or none.
std::vector<std::string> Values(ThreadStruct &ts, ConfigCommand *command) {
  std::vector<std::string> values;
  bool set = false;
  for (ConfigVar *var : command->GetVars()) {
    // One variable that was set is enough for the option to count as set; the values of all its
    // variables are then returned.
    set = set || var->set;
    values.push_back(var->ValueAsText_E(ts, false));
  }
  // The same single word that DefaultWords() makes of the reference's "none", so options without a
  // default compare equal.
  if (!set) return {"none"};
  return values;
}

// Where the catalogue departs from its design on purpose.
struct Departure {
  const char *name, *field, *value, *why;
};
// The values for "parameters" must be spelled exactly as Parameters() writes them. A change of a
// bound in the catalogue therefore needs a change here or in the reference.
const Departure kDepartures[] = {
    {"web_server_port", "parameters", "integer 0..65535", "a TCP port cannot be larger"},
    {"hash_table_expansion_factor", "parameters", "integer 2..", "a table that does not grow never ends"},
    {"reject_entries_after", "default", "01/Jan/2100 00:00:00", "dates after 2030 are real data"},
    // A picture or bar size from a request draws an image of that size.
    {"date_line_graph_height", "parameters", "integer 1..1000", "a picture size is bounded"},
    {"date_bar_graph_height", "parameters", "integer 1..1000", "a picture size is bounded"},
    {"date_line_graph_width", "parameters", "integer 1..2000", "a picture size is bounded"},
    {"pie_chart_height", "parameters", "integer 1..2000", "a picture size is bounded"},
    {"pie_chart_width", "parameters", "integer 1..2000", "a picture size is bounded"},
    {"pie_chart_depth", "parameters", "integer 1..200", "a picture size is bounded"},
    {"table_bar_height", "parameters", "integer 1..200", "a picture size is bounded"},
    {"max_table_bar_length", "parameters", "integer 1..2000", "a picture size is bounded"},
};

// Options the catalogue has beyond its design.
const Departure kAdditions[] = {
    {"anonymous_ftp_password", "option", "", "a password built into FTP log sources became a setting"},
    {"maximum_request_memory_usage", "option", "", "the address-space limit of a request child"},
    {"maximum_request_processor_seconds", "option", "",
     "the processor-time limit of a stranger's request child"},
    {"maximum_requests_per_address", "option", "", "request children of one client address at once"},
    {"finished_log_file_age", "option", "",
     "when a log file whose last line has no line end counts as finished"},
    {"log_reading_block_size", "option", "", "the size of the blocks the threaded road's workers take"},
};

// Returns null when the option follows the reference in that column. An option may have one entry
// for each column.
const Departure *DepartureOf(const std::string &name, const char *field) {
  for (const Departure &departure : kDepartures)
    if (name == departure.name && std::strcmp(field, departure.field) == 0) return &departure;
  return nullptr;
}

TEST(OptionCatalogueReference, EveryOptionAndDefaultIsAsDesigned) {
  std::vector<Reference> reference = ReadReference();
  // Without this check a missing or shortened file would let the test pass with little or nothing
  // compared. The number has to follow when rows are added to the reference or removed.
  ASSERT_EQ(reference.size(), 248u) << "the reference file was read";
  Profile fresh;  // the catalogue as registered, before any defaults
  Profile profile(true, true);
  ThreadStruct &ts = profile.ts();
  std::vector<ConfigCommand *> &table = *profile.config().optionTable;
  std::vector<ConfigCommand *> &registered = *fresh.config().optionTable;
  std::map<std::string, bool> designed;
  for (const Reference &row : reference) designed[row.name] = true;
  // Looks for options the reference does not know; the loop over the reference further down finds
  // those missing from the catalogue.
  for (ConfigCommand *command : registered) {
    bool added = false;
    for (const Departure &addition : kAdditions)
      added = added || std::strcmp(addition.name, command->GetName()) == 0;
    EXPECT_TRUE(designed.count(command->GetName()) || added) << command->GetName() << " is not in the design";
  }
  // Maps a name to its first index in the table, since emplace does not replace an entry. That
  // matters for type 11, whose further instances stand later in the table under the same name, and
  // because the same index is used for the table without defaults.
  std::map<std::string, long> position;
  for (size_t i = 0; i < table.size(); i++)
    if (table[i]->GetCommandType() != 11 || !position.count(table[i]->GetName()))
      position.emplace(table[i]->GetName(), static_cast<long>(i));

  // Each section registers its options in the designed order.
  std::map<std::string, std::vector<std::string>> designedOrder, registeredOrder;
  // Grouped by section, so a failure shows an option that moved to another section as well as one
  // that changed places.
  for (const Reference &row : reference) designedOrder[row.section].push_back(row.name);
  for (const option_catalogue::CatalogueSection &section : option_catalogue::Sections()) {
    for (const option_catalogue::OptionRow &option : section.rows) {
      bool added = false;
      for (const Departure &addition : kAdditions)
        added = added || std::strcmp(addition.name, option.longName) == 0;
      // Additions are left out, so they may stand anywhere in a section without disturbing the
      // comparison of the rest.
      if (!added) registeredOrder[section.functionName].push_back(option.longName);
    }
  }
  EXPECT_EQ(registeredOrder, designedOrder);

  for (const Reference &row : reference) {
    SCOPED_TRACE("catalogue_reference.txt:" + std::to_string(row.line) + " " + row.name);
    auto found = position.find(row.name);
    ASSERT_NE(found, position.end()) << "not in the catalogue";
    ConfigCommand *command = table[found->second];
    // Flags are compared on this untouched entry and values on the one with defaults. Both tables
    // are indexed alike, which the name check below confirms.
    ConfigCommand *asRegistered = registered[found->second];
    ASSERT_STREQ(asRegistered->GetName(), command->GetName());

    EXPECT_STREQ(command->GetShortcut(), row.shortcut.c_str());
    EXPECT_STREQ(categoryshortnames[command->GetCategory()], row.category.c_str());
    const Departure *parameters = DepartureOf(row.name, "parameters");
    // A listed departure replaces the expected text, so the catalogue must match the departure
    // exactly and no longer the reference.
    EXPECT_EQ(Parameters(command), parameters ? parameters->value : row.parameters);
    EXPECT_EQ(Flags(asRegistered), row.flags);

    const Departure *defaults = DepartureOf(row.name, "default");
    if (command->GetCommandType() == 11) {
      // The repeated option: its instances after the catalogue's entries.
      std::string instances;
      // Entries of other types in this range are passed over. The values of one instance are
      // joined by a blank and the instances by a bar, so the pairs a, b and c, d give "a b|c d".
      for (size_t i = reference.size(); i < table.size(); i++) {
        if (table[i]->GetCommandType() != 11) continue;
        std::vector<std::string> values = Values(ts, table[i]);
        std::string instance;
        for (const std::string &value : values) instance += (instance.empty() ? "" : " ") + value;
        instances += (instances.empty() ? "" : "|") + instance;
      }
      EXPECT_EQ(instances, row.defaults);
    } else if (IsStructuredOption(command->GetShortcut())) {
      // Its value lives in the lists of the subsystem that reads it.
      continue;
    } else if (row.parameters.starts_with("bytes")) {
      // Compared as a number, because the reference writes a size as text and one size can be
      // written in several ways.
      auto *bytes = dynamic_cast<ConfigBytes *>(command->GetVars()[0]);
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(bytes->value, SizeToDouble(row.defaults.c_str()));
    } else if (row.defaults == "*placeholder mailbox*") {
      std::vector<std::string> values = Values(ts, command);
      ASSERT_EQ(values.size(), 1u);
      // The reference gives only a marker for this default, so its form is checked instead: an
      // address in .invalid, a domain reserved so that no real host can have it.
      EXPECT_TRUE(values[0].ends_with(".invalid") && values[0].find('@') != std::string::npos) << values[0];
    } else {
      // A departure is taken as one whole value and not cut at blanks: the date "01/Jan/2100
      // 00:00:00" is a single value, which DefaultWords() would split in two.
      std::vector<std::string> expected =
          defaults ? std::vector<std::string>{defaults->value} : DefaultWords(row.defaults);
      EXPECT_EQ(Values(ts, command), expected);
    }
  }
}

}  // namespace
