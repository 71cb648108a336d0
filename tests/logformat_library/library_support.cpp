/*
 * Turns the built-in log-format library into data that tests can check. Library gathers the source
 * texts and shared blocks once per process, while LibraryTest installs the library into a fresh
 * context and reads the installed files back. Each file is split by the program's tokeniser and
 * walked by Reader, which fills a PluginText and notes what is wrong in its problem list instead
 * of failing the test. Plugins does this on first demand and keeps the results until TearDown, so
 * pointers from Find and FindByLabel last no longer than the test. Matches and CompileError share
 * a process-wide cache of compiled expressions.
 */
#include "library_support.h"

#include <regex.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "config/config_command.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/name_tables.h"
#include "language/language_module.h"
#include "logformat/log_field_info.h"
#include "logformat/log_file_format.h"
#include "logformat/log_formats.h"
#include "options/option_catalogue_table.h"
#include "options/post_config.h"

namespace logformat_library {
namespace {

bool IsTruthWord(const std::string &w) {
  std::string l = w;
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for bytes above 127.
  for (char &c : l) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return l == "true" || l == "t" || l == "false" || l == "f";
}

// Words outside this list, the empty one included, count as false, so an option that a plug-in
// does not set reads as false in ParseOnlyWithFilters.
bool Truth(const std::string &w) {
  return w == "true" || w == "t" || w == "TRUE" || w == "True" || w == "T";
}

bool IsNumber(const std::string &w) {
  // Ten digits are enough for 2147483647, and the limit keeps stoll from overflowing. So
  // 2147483647 passes, while 2147483648, a signed number and an empty word do not.
  if (w.empty() || w.size() > 10) return false;
  if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return std::stoll(w) <= 2147483647LL;
}

// Finds a statement by its long name or shortcut, ignoring letter case and one leading dash. The
// row points into the catalogue's own table; null means the word is no option.
const option_catalogue::OptionRow *FindOption(const std::string &word) {
  std::string w = word;
  if (!w.empty() && w[0] == '-') w.erase(0, 1);
  for (char &c : w) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (const auto &section : option_catalogue::Sections())
    for (const auto &row : section.rows)
      if (w == row.longName || w == row.shortcut) return &row;
  return nullptr;
}

long ParameterCount(const char *parameters) {
  std::string p = parameters;
  if (p == "none") return 0;
  // The description lists parameters separated by commas, so two commas mean three parameters; the
  // word "none" is the one case of zero.
  return 1 + static_cast<long>(std::count(p.begin(), p.end(), ','));
}

// Walks the words of one plug-in.
class Reader {
 public:
  // Copies the words with their explicit length, so empty words keep their place; the fixed-width
  // rows below depend on that. Results go straight into the caller's PluginText, which must
  // outlive the reader.
  Reader(PluginText &plugin, const ConfigTokenList &list) : p(plugin) {
    for (const sstring &w : list) words.emplace_back(w.c_str(), w.length());
  }

  // Each round takes one statement word and then exactly the words that belong to it, leaving pos
  // on the next statement. A wrong value is noted and reading goes on, but a wrong structure ends
  // the walk, because the position of the next statement is then unknown.
  void Run() {
    while (pos < words.size()) {
      std::string w = words[pos++];
      if (w == "$notsupported") {
        if (!Need(1, "$notsupported")) return;
        p.notSupported.push_back(words[pos++]);
        continue;
      }
      const option_catalogue::OptionRow *row = FindOption(w);
      if (!row) {
        // Without a catalogue row the number of words to skip is unknown, so anything read after
        // this would be guesswork.
        Problem("unknown statement \"" + w + "\"");
        return;
      }
      std::string name = row->longName;
      // Only a note: the option's words are still consumed below, which keeps the walk in step.
      if (row->category >= 1 && row->category <= 3)
        Problem("option " + name + " of a global category is dropped when a plug-in is read");
      if (name == "log_field_info" || name == "log_field_index") {
        if (!FieldInfo()) return;
      } else if (name == "database_field_info") {
        if (!DatabaseInfo()) return;
      } else if (name == "log_filters" || name == "log_parsing_filters") {
        if (!Filters(name == "log_parsing_filters" ? p.parsingFilters : p.logFilters, name)) return;
      } else if (name == "cross_reference_groups") {
        if (!Xrefs()) return;
      } else if (name == "view_info") {
        if (!Views()) return;
      } else {
        long n = ParameterCount(row->parameters);
        if (!Need(n, name)) return;
        std::string params = row->parameters;
        for (long i = 0; i < n; i++) {
          const std::string &value = words[pos++];
          // The check looks at the start of the whole parameter description, so a row beginning
          // with "bool" has every one of its values checked as a truth value.
          if (params.rfind("bool", 0) == 0 && !IsTruthWord(value))
            Problem(name + ": \"" + value + "\" is not a truth value");
          if (params.rfind("integer", 0) == 0 && !IsNumber(value))
            Problem(name + ": \"" + value + "\" is not a number");
          // Values are appended, so a repeated option keeps all its settings in order;
          // PluginText::Value returns the last.
          p.values[name].push_back(value);
        }
      }
    }
  }

 private:
  void Problem(const std::string &text) { p.problems.push_back(text); }

  // Must succeed before words[pos] up to words[pos + n - 1] are read. With 10 words and pos at 8,
  // two more are allowed and three are reported as a problem.
  bool Need(long n, const std::string &what) {
    if (pos + n <= words.size()) return true;
    Problem(what + ": the text ends before its words do");
    return false;
  }

  // Checks and consumes the layout word that opens a block. Another layout could have rows of a
  // different width, so the caller stops there.
  bool Layout(const std::string &what) {
    if (!Need(1, what)) return false;
    if (words[pos] != "standard") {
      Problem(what + ": layout word \"" + words[pos] + "\" instead of \"standard\"");
      return false;
    }
    pos++;
    return true;
  }

  // Reads rows of nine words up to field_end. The end word is tested before nine words are
  // demanded, since it stands alone and may be the last word of the text.
  bool FieldInfo() {
    p.hasFields = true;
    if (!Layout("log_field_info")) return false;
    while (true) {
      if (!Need(1, "log_field_info")) return false;
      if (words[pos] == "field_end") {
        pos++;
        return true;
      }
      if (!Need(9, "log_field_info")) return false;
      FieldRow f;
      f.name = words[pos];
      f.type = words[pos + 1];
      // The row's width is known even if a number is bad, so the problem is noted, index and
      // subindex stay as FieldRow sets them, and reading goes on.
      if (!IsNumber(words[pos + 2]) || !IsNumber(words[pos + 3]))
        Problem("log field " + f.name + ": index and subindex must be whole numbers");
      else {
        f.index = std::stol(words[pos + 2]);
        f.subindex = std::stol(words[pos + 3]);
      }
      f.dividers = words[pos + 4];
      for (int i = 5; i <= 7; i++)
        if (!IsTruthWord(words[pos + i]))
          Problem("log field " + f.name + ": \"" + words[pos + i] + "\" is not a truth value");
      f.leftToRight = Truth(words[pos + 5]);
      f.leadingDivider = Truth(words[pos + 6]);
      f.caseSensitive = Truth(words[pos + 7]);
      if (!words[pos + 8].empty()) Problem("log field " + f.name + ": the ninth word is not empty");
      p.fields.push_back(f);
      pos += 9;
    }
  }

  // Works like FieldInfo with rows of five words: name, two suppress levels, a truth value and a
  // word that must be empty.
  bool DatabaseInfo() {
    p.hasDatabaseFields = true;
    if (!Layout("database_field_info")) return false;
    while (true) {
      if (!Need(1, "database_field_info")) return false;
      if (words[pos] == "field_end") {
        pos++;
        return true;
      }
      if (!Need(5, "database_field_info")) return false;
      DatabaseRow d;
      d.name = words[pos];
      if (!IsNumber(words[pos + 1]) || !IsNumber(words[pos + 2]))
        Problem("database field " + d.name + ": suppress levels must be whole numbers");
      else {
        d.top = std::stol(words[pos + 1]);
        d.bottom = std::stol(words[pos + 2]);
      }
      if (!IsTruthWord(words[pos + 3]))
        Problem("database field " + d.name + ": include-bottom is not a truth value");
      d.includeBottom = Truth(words[pos + 3]);
      if (!words[pos + 4].empty()) Problem("database field " + d.name + ": the fifth word is not empty");
      p.databaseFields.push_back(d);
      pos += 5;
    }
  }

  // Keeps each filter as its 17 raw words up to filter_end, without checking them. The caller
  // chooses which list is filled.
  bool Filters(std::vector<FilterRecord> &list, const std::string &what) {
    if (!Layout(what)) return false;
    while (true) {
      if (!Need(1, what)) return false;
      if (words[pos] == "filter_end") {
        pos++;
        return true;
      }
      if (!Need(17, what)) return false;
      FilterRecord r;
      r.words.assign(words.begin() + static_cast<long>(pos), words.begin() + static_cast<long>(pos) + 17);
      // Both spellings of this operator are stored as one, so that tests need to compare with the
      // longer word only.
      if (r.words[3] == "matches") r.words[3] = "matches_using_regexp";
      list.push_back(r);
      pos += 17;
    }
  }

  // This block has no layout word. Names collect until xref_group_end closes their group: "a b
  // xref_group_end c xref_group_end xref_groups_end" gives {a, b} and {c}. Names still open at the
  // final word are reported and not stored.
  bool Xrefs() {
    p.hasXrefs = true;
    std::vector<std::string> group;
    while (true) {
      if (!Need(1, "cross_reference_groups")) return false;
      std::string w = words[pos++];
      if (w == "xref_groups_end") {
        if (!group.empty()) Problem("cross_reference_groups: names after the last xref_group_end");
        return true;
      }
      if (w == "xref_group_end") {
        p.xrefGroups.push_back(group);
        group.clear();
      } else {
        group.push_back(w);
      }
    }
  }

  // Views are counted, not kept. Each has 3 words, then subviews of 11 words up to subview_end, so
  // a view with two subviews takes 3 + 22 + 1 = 26 words; view_end closes the block.
  bool Views() {
    if (!Layout("view_info")) return false;
    while (true) {
      if (!Need(1, "view_info")) return false;
      if (words[pos] == "view_end") {
        pos++;
        return true;
      }
      if (!Need(3, "view_info")) return false;
      pos += 3;
      p.views++;
      while (true) {
        if (!Need(1, "view_info")) return false;
        if (words[pos] == "subview_end") {
          pos++;
          break;
        }
        if (!Need(11, "view_info")) return false;
        for (int i : {3, 4})
          if (!IsTruthWord(words[pos + i]))
            Problem("view_info: subview show flag \"" + words[pos + i] + "\"");
        for (int i : {7, 8, 9})
          if (!IsNumber(words[pos + i])) Problem("view_info: subview number \"" + words[pos + i] + "\"");
        pos += 11;
      }
    }
  }

  PluginText &p;
  std::vector<std::string> words;
  size_t pos = 0;
};

// ---- compiled expressions ----

struct Compiled {
  Compiled() = default;
  Compiled(const Compiled &) = delete;
  Compiled &operator=(const Compiled &) = delete;
  ~Compiled() {
    // A regex_t may be freed only after regcomp succeeded; after a failure its contents are
    // undefined.
    if (ok) regfree(&re);
  }
  regex_t re;
  bool ok = false;
  std::string error;
};

// Compiles an expression once and keeps the result, failures included, for the rest of the
// process. The entries are held by pointer because Compiled cannot be copied, and the returned
// reference stays valid as the cache grows.
Compiled &Compile(const std::string &expression) {
  static std::map<std::string, std::unique_ptr<Compiled>> cache;
  auto &slot = cache[expression];
  if (!slot) {
    slot = std::make_unique<Compiled>();
    int rc = regcomp(&slot->re, expression.c_str(), REG_EXTENDED);
    if (rc == 0) {
      slot->ok = true;
    } else {
      char text[256];
      regerror(rc, &slot->re, text, sizeof text);
      slot->error = text;
    }
  }
  return *slot;
}

}  // namespace

// ---- library files ----

const LibraryFiles &Library() {
  // Built on the first call and then shared, so a bad order line is reported in whichever test
  // asks first. That report is not fatal, and the entries that were read are still used.
  static LibraryFiles files = [] {
    LibraryFiles f;
    std::vector<BuiltInLogFormat> entries;
    sstring bad;
    if (!ReadBuiltInLogFormatOrder(entries, bad))
      ADD_FAILURE() << "the library order has a bad line: " << bad.c_str();
    for (const BuiltInLogFormat &e : entries) {
      std::string edition = e.edition == BuiltInLogFormat::kStandardEdition    ? "standard"
                            : e.edition == BuiltInLogFormat::kApplianceEdition ? "appliance"
                                                                               : "";
      f.order.push_back({e.name.c_str(), edition});
      std::string_view text = BuiltInLogFormatText(e.name);
      // An entry without text gets no key at all, which is how SetUp and the completeness test
      // notice it.
      if (!text.empty()) f.texts[e.name.c_str()] = std::string(text);
    }
    for (const sstring &block : BuiltInLogFormatBlocks())
      f.blocks[block.c_str()] = std::string(BuiltInLogFormatBlockText(block));
    return f;
  }();
  return files;
}

std::string PluginText::Value(const std::string &longName) const {
  auto it = values.find(longName);
  // The last setting wins; an option that is absent reads as an empty string.
  return it == values.end() || it->second.empty() ? std::string() : it->second.back();
}

bool PluginText::ParseOnlyWithFilters() const {
  return Truth(Value("parse_only_with_filters"));
}

void LibraryTest::SetUp() {
  std::set<std::string> names;
  // The order may name a plug-in more than once, while texts holds one item per name, so distinct
  // names are compared.
  for (const OrderEntry &e : Library().order) names.insert(e.name);
  // The catalogue cannot load while an entry has no text.
  if (Library().texts.size() < names.size()) GTEST_SKIP() << "the library is not complete yet";
  context = std::make_unique<logformat_test::Context>();
  EnsureLogFormatsExist_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
}

// This also runs when SetUp skipped before making a context; resetting the empty pointer then does
// nothing.
void LibraryTest::TearDown() {
  plugins.clear();
  context.reset();
}

PluginText LibraryTest::Read(const std::string &name) {
  PluginText p;
  p.name = name;
  // Reads the installed copy in the context's LogFormats folder, not the library's source text, so
  // checks apply to what the program itself would read.
  std::ifstream in(context->formats() + name, std::ios::binary);
  if (!in.good()) {
    p.problems.push_back("the installer wrote no file");
    return p;
  }
  std::stringstream text;
  text << in.rdbuf();
  p.expanded = text.str();
  ConfigTokenList words;
  TokenizeConfigurationText_E(ts(), p.expanded.c_str(), name.c_str(), ConfigTypeLogFormatList, words);
  if (ts().errorOccurred) {
    // TakeError also clears the error, so one refused file does not make the next one look
    // refused.
    p.problems.push_back("the tokeniser refuses it: " + context->TakeError());
    return p;
  }
  Reader(p, words).Run();
  return p;
}

const std::vector<PluginText> &LibraryTest::Plugins() {
  if (!loaded) {
    loaded = true;
    std::set<std::string> seen;
    for (const OrderEntry &entry : Library().order) {
      // Appliance entries are left out, and a name listed more than once is read only the first
      // time.
      if (entry.edition == "appliance" || !seen.insert(entry.name).second) continue;
      plugins.push_back(Read(entry.name));
    }
  }
  return plugins;
}

const PluginText *LibraryTest::Find(const std::string &name) {
  for (const PluginText &p : Plugins())
    if (p.name == name) return &p;
  return nullptr;
}

const PluginText *LibraryTest::FindByLabel(const std::string &label) {
  for (const PluginText &p : Plugins())
    if (p.Label() == label) return &p;
  return nullptr;
}

// Looks up the dictionary variable for a field, for example FIELD_NAME_url for "url". When it is
// undefined or the lookup fails, any error is cleared and the name itself is returned.
std::string LibraryTest::FieldName(const std::string &name) {
  sstring key = sstring("FIELD_NAME_") + name.c_str();
  bool defined = VariableDefined_E(ts(), key);
  if (!defined || ts().errorOccurred) {
    ResetErrorStream(ts());
    return name;
  }
  sstring value = GetLanguageModuleVariable_E(ts(), key);
  return value.c_str();
}

bool Matches(const std::string &expression, const std::string &text) {
  Compiled &c = Compile(expression);
  // The search is unanchored, so a match anywhere in the text counts unless the expression has its
  // own anchors. An expression that does not compile matches nothing; CompileError gives the
  // reason.
  return c.ok && regexec(&c.re, text.c_str(), 0, nullptr, 0) == 0;
}

std::optional<std::string> CompileError(const std::string &expression) {
  Compiled &c = Compile(expression);
  if (c.ok) return std::nullopt;
  return c.error;
}

}  // namespace logformat_library
