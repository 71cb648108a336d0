// Test support for the built-in log-format library: the library's files as
// the executable carries them, each plug-in expanded as the installer
// writes it and cut into words by the configuration tokeniser, a reading of
// those words into statements and blocks, a line splitter that applies a
// plug-in's own parsing rules, and the fixture tables.
//
// The splitter stands in for the log reader, which is not built yet: it
// follows the documented tokenizer, the whole-line regular expression and
// the collecting parsing-filter statements the library uses.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "language/language_test_fixture.h"

namespace logformat_library {

// One entry of the library order file.
struct OrderEntry {
  std::string name;
  std::string edition;  // "" for both editions, else "standard" or "appliance"
};

// The files of data/logformats as the executable holds them.
struct LibraryFiles {
  std::vector<OrderEntry> order;
  std::map<std::string, std::string> blocks;  // block name -> text
  std::map<std::string, std::string> texts;   // plug-in name -> stored text
};
const LibraryFiles &Library();

// The plug-ins owned by the format code; until its branch is merged their
// files may be missing here.
bool OwnedByFormatCode(const std::string &name);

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

// A test of the library: the dictionary context of LanguageTest, with the
// built-in plug-ins expanded and read once per test.
class LibraryTest : public LanguageTest {
 protected:
  void SetUp() override;

  // Expands a stored text as the installer does (shared blocks, {QUOTE:}
  // constructs, one round of %XX decoding); empty with a problem noted on
  // failure.
  std::string Expand(const std::string &name, const std::string &stored, std::vector<std::string> &problems);
  // Expands and reads a plug-in.
  PluginText Read(const std::string &name, const std::string &stored);
  // Every plug-in of the library that has a file, in library order, each once.
  const std::vector<PluginText> &Plugins();
  const PluginText *Find(const std::string &name);
  // The dictionary name of a field (FIELD_NAME_ + name when defined).
  std::string FieldName(const std::string &name);

 private:
  std::vector<PluginText> plugins;
  bool loaded = false;
};

// ---- splitting lines ----------------------------------------------------

// The field values of one entry, by field name as the plug-in writes it,
// after the post-processing every value receives (quotes, %XX, "(empty)").
using Entry = std::map<std::string, std::string>;

// Splits every line of a sample with the plug-in (and, for a syslog_required
// plug-in, the syslog plug-in read first) and returns the entries by the
// number of the line (from 1) at which each was made or accepted.
std::multimap<int, Entry> SplitSample(const PluginText &plugin, const PluginText *syslogBase,
                                      const std::vector<std::string> &lines);

// ---- fixtures -----------------------------------------------------------

std::string FixturePath(const std::string &name);
std::vector<std::string> ReadLines(const std::string &path);

struct Expectation {
  std::string label;
  std::string syslogBase;
  std::map<int, Entry> lines;  // line -> field -> value
};
// The expected-values table, by plug-in name.
const std::map<std::string, Expectation> &Expectations();
// Accepted detection overlaps: (plug-in, other plug-in) -> reason.
const std::map<std::pair<std::string, std::string>, std::string> &AcceptedOverlaps();

// True when the text matches the POSIX extended expression anywhere; the
// expression is compiled once.  A bad expression counts as no match.
bool Matches(const std::string &expression, const std::string &text);
// Whether the expression compiles as POSIX extended; the error text otherwise.
std::optional<std::string> CompileError(const std::string &expression);

}  // namespace logformat_library
