// Test support for the built-in log-format library: the library installed by
// the log-format code into a fresh information directory, and each installed
// file cut into words by the configuration tokeniser and read into its
// statements and blocks.  The samples are read by the real program in
// tests/library_road.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixtures/logformat_samples.h"
#include "logformat/logformat_fixture.h"

namespace logformat_library {

// One entry of the library order file.
struct OrderEntry {
  std::string name;
  std::string edition;  // "" for both editions, else "standard" or "appliance"
};

// The library as the executable holds it.
struct LibraryFiles {
  std::vector<OrderEntry> order;
  std::map<std::string, std::string> blocks;  // block name -> text
  std::map<std::string, std::string> texts;   // plug-in name -> stored text
};
const LibraryFiles &Library();

struct FieldRow {
  std::string name, type;
  long index = 0, subindex = 0;
  std::string dividers;
  bool leftToRight = false, leadingDivider = false, caseSensitive = false;
};

struct DatabaseRow {
  std::string name;
  long top = 0, bottom = 0;
  bool includeBottom = false;
};

// The seventeen words of one filter record.
struct FilterRecord {
  std::vector<std::string> words;
  const std::string &Type() const { return words[0]; }
  const std::string &Left() const { return words[1]; }
  const std::string &Operator() const { return words[3]; }
  const std::string &Right() const { return words[4]; }
  const std::string &RightValue() const { return words[5]; }
  // Statement word and parameters 1..4 of the then (true) or else branch.
  const std::string &Statement(bool then) const { return words[then ? 6 : 11]; }
  const std::string &Param(bool then, int n) const { return words[(then ? 6 : 11) + n]; }
};

// A plug-in as a profile would read it.
struct PluginText {
  std::string name;
  std::string expanded;                                    // the installed file
  std::vector<std::string> problems;                       // what the reading found wrong
  std::map<std::string, std::vector<std::string>> values;  // long option name -> values in order
  std::vector<std::string> notSupported;
  bool hasFields = false, hasDatabaseFields = false, hasXrefs = false;
  std::vector<FieldRow> fields;
  std::vector<DatabaseRow> databaseFields;
  std::vector<FilterRecord> parsingFilters, logFilters;
  std::vector<std::vector<std::string>> xrefGroups;
  long views = 0;

  // The last value of an option, "" when the plug-in does not set it.
  std::string Value(const std::string &longName) const;
  bool Sets(const std::string &longName) const { return values.count(longName) > 0; }
  std::string Label() const { return Value("log_file_format"); }
  std::string Category() const { return Value("log_data_type"); }
  bool ParseOnlyWithFilters() const;
};

// A test of the library: the built-in plug-ins installed into a fresh
// information directory and read once per test.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ThreadStruct &ts() { return context->ts(); }
  // Reads an installed plug-in file.
  PluginText Read(const std::string &name);
  // Every plug-in the standard edition installs, in library order, each once.
  const std::vector<PluginText> &Plugins();
  const PluginText *Find(const std::string &name);
  const PluginText *FindByLabel(const std::string &label);
  // The dictionary name of a field (FIELD_NAME_ + name when defined).
  std::string FieldName(const std::string &name);

  std::unique_ptr<logformat_test::Context> context;

 private:
  std::vector<PluginText> plugins;
  bool loaded = false;
};

// True when the text matches the POSIX extended expression anywhere; the
// expression is compiled once.  A bad expression counts as no match.
bool Matches(const std::string &expression, const std::string &text);
// Whether the expression compiles as POSIX extended; the error text otherwise.
std::optional<std::string> CompileError(const std::string &expression);

}  // namespace logformat_library
