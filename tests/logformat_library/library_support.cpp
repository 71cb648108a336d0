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
  for (char &c : l) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return l == "true" || l == "t" || l == "false" || l == "f";
}

bool Truth(const std::string &w) {
  return w == "true" || w == "t" || w == "TRUE" || w == "True" || w == "T";
}

bool IsNumber(const std::string &w) {
  if (w.empty() || w.size() > 10) return false;
  if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return std::stoll(w) <= 2147483647LL;
}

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
  return 1 + static_cast<long>(std::count(p.begin(), p.end(), ','));
}

// Walks the words of one plug-in.
class Reader {
 public:
  Reader(PluginText &plugin, const ConfigTokenList &list) : p(plugin) {
    for (const sstring &w : list) words.emplace_back(w.c_str(), w.length());
  }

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
        Problem("unknown statement \"" + w + "\"");
        return;
      }
      std::string name = row->longName;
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
          if (params.rfind("bool", 0) == 0 && !IsTruthWord(value))
            Problem(name + ": \"" + value + "\" is not a truth value");
          if (params.rfind("integer", 0) == 0 && !IsNumber(value))
            Problem(name + ": \"" + value + "\" is not a number");
          p.values[name].push_back(value);
        }
      }
    }
  }

 private:
  void Problem(const std::string &text) { p.problems.push_back(text); }

  bool Need(long n, const std::string &what) {
    if (pos + n <= words.size()) return true;
    Problem(what + ": the text ends before its words do");
    return false;
  }

  bool Layout(const std::string &what) {
    if (!Need(1, what)) return false;
    if (words[pos] != "standard") {
      Problem(what + ": layout word \"" + words[pos] + "\" instead of \"standard\"");
      return false;
    }
    pos++;
    return true;
  }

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
      if (r.words[3] == "matches") r.words[3] = "matches_using_regexp";
      list.push_back(r);
      pos += 17;
    }
  }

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

// ---- the splitter ----

std::string DecodePercent(const std::string &v) {
  std::string out;
  for (size_t i = 0; i < v.size(); i++) {
    if (v[i] == '%' && i + 2 < v.size() && isxdigit(static_cast<unsigned char>(v[i + 1])) &&
        isxdigit(static_cast<unsigned char>(v[i + 2]))) {
      out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The post-processing every value of a line field receives.
std::string PostProcess(const std::optional<std::string> &value) {
  if (!value) return "(empty)";
  std::string v = *value;
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
    v = v.substr(1, v.size() - 2);
  else if (v == "\"")
    v.clear();
  if (v.find('%') != std::string::npos) v = DecodePercent(v);
  return v.empty() ? "(empty)" : v;
}

struct TokenizerOptions {
  std::string separator;
  bool brackets = false, commonLogFormat = false, ignoreQuotes = false;
};

// Cuts a line into tokens with indexes and subindexes.
class Tokenizer {
 public:
  Tokenizer(const std::string &line, const TokenizerOptions &o, const std::map<long, bool> &subindexed,
            long dateTimeIndex, long maxIndex)
      : line(line), o(o), subindexed(subindexed), dateTimeIndex(dateTimeIndex), maxIndex(maxIndex) {
    isSub = Subindexed(1);
    sub = isSub ? 1 : 0;
    if (o.commonLogFormat && dateTimeIndex == 2) quote = 'C';
  }

  bool exhausted = false;
  long index = 1, sub = 0;

  std::string Next() {
    std::string tok;
    endedInQuote = false;
    const std::string &sep = o.separator;
    while (true) {
      if (pos >= line.size()) {
        exhausted = true;
        return tok;
      }
      char c = line[pos];
      if (quote == 0 && !o.ignoreQuotes && (c == '"' || c == '\'' || (o.brackets && c == '['))) {
        quote = c;
        tok.clear();
        pos++;
        continue;
      }
      if (quote == 'C') {
        if (c == '[') {
          if (!tok.empty()) tok.pop_back();
          quote = 0;
          return tok;
        }
      } else if (quote) {
        char closer = quote == '[' ? ']' : quote;
        if (c == closer) {
          bool closes = true;
          if (sep.empty()) {
            char next = pos + 1 < line.size() ? line[pos + 1] : '\0';
            closes = next == '\0' || next == ' ' || next == '\t';
          }
          if (closes) {
            bool empty = tok.empty() && pos > 0 && line[pos - 1] == quote;
            quote = 0;
            pos++;
            lastConsumed = c;
            return empty ? "(empty)" : tok;
          }
        }
      }
      bool inside = quote != 0 && quote != 'C';
      if (quote != 'C' && (!inside || isSub)) {
        if (!sep.empty()) {
          if (line.compare(pos, sep.size(), sep) == 0) {
            char prev = pos > 0 ? line[pos - 1] : '\0';
            if (!o.ignoreQuotes && !inside && (prev == '"' || prev == '\'' || (o.brackets && prev == ']'))) {
              pos++;
              continue;
            }
            pos += sep.size();
            lastConsumed = sep.back();
            endedInQuote = inside;
            return tok;
          }
        } else if (c == ' ' || c == '\t' || c == '\n') {
          pos++;
          if (tok.empty()) continue;
          lastConsumed = c;
          endedInQuote = inside;
          return tok;
        }
      }
      tok += c;
      pos++;
    }
  }

  bool Advance() {
    if (isSub && (endedInQuote || (!o.separator.empty() && lastConsumed == ' '))) {
      sub++;
      return true;
    }
    index++;
    if (o.commonLogFormat && dateTimeIndex > 0 && index == dateTimeIndex - 1) quote = 'C';
    if (index > maxIndex) return false;
    isSub = Subindexed(index);
    sub = isSub ? 1 : 0;
    return true;
  }

 private:
  bool Subindexed(long i) const {
    auto it = subindexed.find(i);
    return it != subindexed.end() && it->second;
  }

  const std::string &line;
  const TokenizerOptions &o;
  const std::map<long, bool> &subindexed;
  long dateTimeIndex, maxIndex;
  size_t pos = 0;
  char quote = 0;
  char lastConsumed = 0;
  bool endedInQuote = false, isSub = false;
};

std::vector<std::optional<std::string>> Tokenize(const SplitRules &rules, const std::string &line) {
  TokenizerOptions o;
  o.separator = rules.separator;
  o.brackets = rules.brackets;
  o.commonLogFormat = rules.commonLogFormat;
  o.ignoreQuotes = rules.ignoreQuotes;
  std::map<std::pair<long, long>, size_t> map;
  std::map<long, bool> subindexed;
  long maxIndex = 0, dateTimeIndex = 0;
  for (size_t i = 0; i < rules.fields.size(); i++) {
    const ProfileField &f = rules.fields[i];
    if (f.index <= 0) continue;
    map[{f.index, f.subindex}] = i;
    subindexed[f.index] = f.subindex != 0;
    maxIndex = std::max(maxIndex, f.index);
  }
  for (const ProfileField &f : rules.fields)
    if (f.type == "date/time" && !f.derived) dateTimeIndex = f.index;
  std::vector<std::optional<std::string>> values(rules.fields.size());
  Tokenizer t(line, o, subindexed, dateTimeIndex, maxIndex);
  while (!t.exhausted) {
    std::string tok = t.Next();
    if (tok.size() >= 2 && tok.front() == '"' && tok.back() == '"') tok = tok.substr(1, tok.size() - 2);
    if (o.separator.empty() && tok.empty()) {
      if (t.exhausted) break;
      continue;
    }
    auto it = map.find({t.index, t.sub});
    if (it != map.end()) values[it->second] = tok;
    if (!t.Advance()) break;
  }
  return values;
}

struct Compiled {
  Compiled() = default;
  Compiled(const Compiled &) = delete;
  Compiled &operator=(const Compiled &) = delete;
  ~Compiled() {
    if (ok) regfree(&re);
  }
  regex_t re;
  bool ok = false;
  std::string error;
  size_t groups = 0;
};

Compiled &Compile(const std::string &expression) {
  static std::map<std::string, std::unique_ptr<Compiled>> cache;
  auto &slot = cache[expression];
  if (!slot) {
    slot = std::make_unique<Compiled>();
    int rc = regcomp(&slot->re, expression.c_str(), REG_EXTENDED);
    if (rc == 0) {
      slot->ok = true;
      slot->groups = slot->re.re_nsub;
    } else {
      char text[256];
      regerror(rc, &slot->re, text, sizeof text);
      slot->error = text;
    }
  }
  return *slot;
}

// The groups of a match (group 0 first), nullopt for a group that took no part.
std::optional<std::vector<std::optional<std::string>>> Groups(const std::string &expression,
                                                              const std::string &text) {
  Compiled &c = Compile(expression);
  if (!c.ok) return std::nullopt;
  std::vector<regmatch_t> m(c.groups + 1);
  if (regexec(&c.re, text.c_str(), m.size(), m.data(), 0) != 0) return std::nullopt;
  std::vector<std::optional<std::string>> out;
  for (const regmatch_t &g : m) {
    if (g.rm_so < 0)
      out.push_back(std::nullopt);
    else
      out.push_back(text.substr(g.rm_so, g.rm_eo - g.rm_so));
  }
  return out;
}

std::string Group(const std::vector<std::optional<std::string>> &g, size_t n) {
  return n < g.size() && g[n] ? *g[n] : std::string();
}

std::string Lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::vector<std::string> SplitAt(const std::string &text, char divider) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(divider, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// The collecting statements of the parsing filters, on the whole line.
class Collector {
 public:
  Collector(const std::set<std::string> &names, const std::function<std::string(const std::string &)> &fieldName)
      : names(names), fieldName(fieldName) {}

  // Runs the records on one line; appends the entries accepted.
  void Run(const std::vector<FilterRecord> &records, const std::string &line, std::vector<Entry> &accepted,
           std::vector<std::string> &problems) {
    for (const FilterRecord &r : records) {
      if (r.Type() != "do_b") {
        problems.push_back("the test splitter runs only do_b parsing filters");
        return;
      }
      const std::string &s = r.Statement(true);
      const std::string &regex = r.Param(true, 1);
      auto g = Groups(regex, line);
      if (s == "collect_multiple_fields_regexp" || s == "accept_multiple_fields_regexp") {
        if (!g) continue;
        std::vector<std::string> list = SplitAt(r.Param(true, 2), ',');
        size_t keyPosition = 0;
        for (size_t i = 0; i < list.size(); i++)
          if (list[i] == "*KEY*") keyPosition = i;
        std::string key = Lower(Group(*g, keyPosition + 1));
        Entry &e = entries[key];
        for (size_t i = 0; i < list.size(); i++)
          if (list[i] != "*KEY*" && names.count(list[i])) e[list[i]] = Group(*g, i + 1);
        if (s == "accept_multiple_fields_regexp") {
          accepted.push_back(e);
          entries.erase(key);
          return;  // the line itself is rejected
        }
      } else if (s == "collect_multiple_fields_regexp_listed") {
        if (g) CollectListed(Group(*g, 1), Group(*g, 2), r.Param(true, 2));
      } else if (s == "accept_collected_entry_regexp" || s == "accept_collected_entry_regexp_carryover") {
        if (!g) continue;
        auto it = entries.find(Lower(Group(*g, 1)));
        if (it == entries.end()) continue;
        accepted.push_back(it->second);
        if (s == "accept_collected_entry_regexp") entries.erase(it);
      } else if (s == "rekey_collected_entry" || s == "reverse_rekey_collected_entry") {
        if (!g) continue;
        std::string first = Group(*g, 1), second = Group(*g, 2);
        std::string from = s == "rekey_collected_entry" ? first : second;
        std::string to = s == "rekey_collected_entry" ? second : first;
        auto it = entries.find(from);
        if (it == entries.end()) continue;
        Entry moved = it->second;
        entries.erase(it);
        entries[to] = moved;
      } else {
        problems.push_back("the test splitter does not run the parsing statement " + s);
        return;
      }
    }
  }

  // The entry collected under a key, if any.
  const Entry *Collected(const std::string &key) const {
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
  }

 private:
  // name=value pairs: Param2 is the pair divider, "////", the name/value
  // divider and optionally "////" and a map of names (a=b|c=d).
  void CollectListed(const std::string &key, const std::string &text, const std::string &param) {
    size_t quad = param.find("////");
    if (quad == std::string::npos) return;
    std::string pairDivider = param.substr(0, quad);
    size_t second = param.find("////", quad + 4);
    std::string valueDivider =
        param.substr(quad + 4, second == std::string::npos ? std::string::npos : second - quad - 4);
    std::map<std::string, std::string> rename;
    if (second != std::string::npos)
      for (const std::string &piece : SplitAt(param.substr(second + 4), '|')) {
        size_t eq = piece.find('=');
        if (eq == std::string::npos) break;
        rename[piece.substr(0, eq)] = piece.substr(eq + 1);
      }
    Entry &e = entries[key];
    size_t pos = 0;
    while (true) {
      size_t at = text.find(valueDivider, pos);
      if (at == std::string::npos) return;
      std::string name = text.substr(pos, at - pos);
      size_t start = at + valueDivider.size();
      std::string value;
      std::optional<size_t> next;
      if (start < text.size() && text[start] == '"') {
        size_t close = text.find('"', start + 1);
        if (close == std::string::npos) {
          value = text.substr(start + 1);
        } else {
          value = text.substr(start + 1, close - start - 1);
          if (close + 1 + pairDivider.size() <= text.size()) next = close + 1 + pairDivider.size();
        }
      } else {
        size_t end = text.find(pairDivider, start);
        value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos) next = end + pairDivider.size();
      }
      auto mapped = rename.find(name);
      if (mapped != rename.end() && !mapped->second.empty()) name = mapped->second;
      if (fieldName) name = fieldName(name);
      if (names.count(name)) e[name] = value;
      if (!next) return;
      pos = *next;
    }
  }

  const std::set<std::string> &names;
  const std::function<std::string(const std::string &)> &fieldName;
  std::map<std::string, Entry> entries;
};

void ParseExpectations(std::map<std::string, Expectation> &table) {
  for (const std::string &line :
       ReadLines(QUARVEL_SOURCE_DIR "/tests/fixtures/logformats/expected_fields.tsv")) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells = SplitAt(line, '\t');
    if (cells.size() < 3) continue;
    Expectation &e = table[cells[0]];
    if (cells[1] == "label")
      e.label = cells[2];
    else if (cells[1] == "syslog")
      e.syslogBase = cells[2];
    else if (cells.size() >= 4)
      e.lines[std::stoi(cells[1])][cells[2]] = cells[3];
  }
}

}  // namespace

// ---- library files ----

const LibraryFiles &Library() {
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
  return it == values.end() || it->second.empty() ? std::string() : it->second.back();
}

bool PluginText::ParseOnlyWithFilters() const {
  return Truth(Value("parse_only_with_filters"));
}

void LibraryTest::SetUp() {
  std::set<std::string> names;
  for (const OrderEntry &e : Library().order) names.insert(e.name);
  // The catalogue cannot load while an entry has no text.
  if (Library().texts.size() < names.size()) GTEST_SKIP() << "the library is not complete yet";
  context = std::make_unique<logformat_test::Context>();
  EnsureLogFormatsExist_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  for (const char *option :
       {"log_field_separator", "treat_brackets_as_quotes", "common_log_format", "ignore_quotes",
        "parse_only_with_filters", "log_file_format_regular_expression", "ignore_format_lines",
        "log_date_format", "log_time_format", "allow_newlines_inside_quotes",
        "ignore_newlines_after_log_line_regexp", "global_date_regular_expression",
        "global_date_filename_regular_expression", "collected_entry_lifespan", "omit_database_fields",
        "log_format_autodetect_lines", "default_log_date_year"}) {
    ConfigCommand *command = FindCommandFromName_E(ts(), option);
    ASSERT_TRUE(command) << option;
    const char *value = command->GetVars()[0]->ValueAsText_E(ts(), false);
    ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    formatDefaults += std::string(option) + " " + EscapeForConfig_E(ts(), value).c_str() + "\n";
  }
}

void LibraryTest::TearDown() {
  plugins.clear();
  context.reset();
}

PluginText LibraryTest::Read(const std::string &name) {
  PluginText p;
  p.name = name;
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

SplitRules LibraryTest::Apply(const PluginText &plugin, const PluginText *syslogBase,
                              const std::vector<std::string> &sample, std::vector<std::string> &problems) {
  SplitRules rules;
  rules.fieldName = [this](const std::string &name) { return FieldName(name); };
  ReadConfigString_E(ts(), formatDefaults.c_str(), "(test defaults)", ConfigTypeInternal);
  if (ts().errorOccurred) {
    problems.push_back("the reading options cannot be reset: " + context->TakeError());
    return rules;
  }
  for (const PluginText *p : {syslogBase, &plugin}) {
    if (!p) continue;
    ReadConfigString_E(
        ts(), ("log_file_format " + std::string(EscapeForConfigLine(p->Label().c_str()).c_str())).c_str(),
        "(test)", ConfigTypeInternal);
    if (!ts().errorOccurred) GetLogFileFormat_E(ts());
    if (!ts().errorOccurred) CopyConfigToGlobals_E(ts());
    if (ts().errorOccurred) {
      problems.push_back("applying " + p->name + " fails: " + context->TakeError());
      return rules;
    }
    for (const FilterRecord &r : p->parsingFilters) {
      FilterRecord translated = r;
      for (int n : {1, 4, 9, 10, 14, 15})
        if (!translated.words[n].empty()) translated.words[n] = FieldName(translated.words[n]);
      for (int n : {8, 13}) {
        const std::string &s = translated.words[n - 2];
        if (s != "collect_multiple_fields_regexp" && s != "accept_multiple_fields_regexp") continue;
        std::string list;
        bool first = true;
        for (const std::string &piece : SplitAt(translated.words[n], ',')) {
          if (!first) list += ",";
          first = false;
          list += piece == "*KEY*" || piece.empty() ? piece : FieldName(piece);
        }
        translated.words[n] = list;
      }
      rules.parsingFilters.push_back(translated);
    }
  }
  ConfigStruct &c = context->config();
  if (!c.ignore_format_lines)
    for (const std::string &line : sample) {
      std::string kind = FormatLineKind(line);
      if (kind.empty()) continue;
      HandleFormatLine_E(ts(), line.c_str(), kind.c_str());
      if (ts().errorOccurred) {
        problems.push_back("the format line \"" + line + "\" fails: " + context->TakeError());
        return rules;
      }
    }
  rules.separator = c.log_field_separator.c_str();
  rules.expression = c.log_file_format_regular_expression.c_str();
  rules.brackets = c.treat_brackets_as_quotes;
  rules.commonLogFormat = c.common_log_format;
  rules.ignoreQuotes = c.ignore_quotes;
  rules.filtersOnly = c.parse_only_with_filters;
  for (LogFieldInfo *f : context->LogFields()) {
    if (!f) continue;
    ProfileField field;
    field.name = f->name.c_str();
    long type = f->GetLogFieldType_E(ts());
    field.type = type >= kLogFieldTypeFirst && type <= kLogFieldTypeLast ? log_field_type_name[type] : "";
    field.index = f->index;
    field.subindex = f->subindex;
    field.derived = f->IsDerived();
    rules.fields.push_back(field);
  }
  if (ts().errorOccurred) problems.push_back("a field type does not resolve: " + context->TakeError());
  return rules;
}

std::pair<std::vector<std::string>, std::vector<std::string>> LibraryTest::Detect(
    const std::vector<std::string> &lines) {
  context->Detect(lines);
  return {context->Candidates(), context->SyslogCandidates()};
}

// ---- splitting ----

std::multimap<int, Entry> SplitSample(const SplitRules &rules, bool syslog,
                                      const std::vector<std::string> &lines) {
  std::multimap<int, Entry> out;
  std::vector<std::string> own;
  for (const ProfileField &f : rules.fields)
    if (!f.derived) own.push_back(f.name);
  if (rules.filtersOnly) {
    std::set<std::string> names(own.begin(), own.end());
    Collector collector(names, rules.fieldName);
    std::vector<std::string> problems;
    for (size_t i = 0; i < lines.size(); i++) {
      std::vector<Entry> accepted;
      collector.Run(rules.parsingFilters, lines[i], accepted, problems);
      if (syslog)
        if (const Entry *header = collector.Collected("")) accepted.push_back(*header);
      for (Entry &e : accepted) {
        Entry done;
        for (const std::string &n : names) {
          auto it = e.find(n);
          done[n] = PostProcess(it == e.end() ? std::nullopt : std::optional<std::string>(it->second));
        }
        out.emplace(static_cast<int>(i + 1), done);
      }
    }
    for (const std::string &p : problems) out.emplace(0, Entry{{"(problem)", p}});
    return out;
  }
  for (size_t i = 0; i < lines.size(); i++) {
    if (!FormatLineKind(lines[i]).empty()) continue;
    std::vector<std::optional<std::string>> values;
    if (!rules.expression.empty() && rules.expression != ".*") {
      auto g = Groups(rules.expression, lines[i]);
      if (!g) continue;
      for (size_t f = 0; f < rules.fields.size(); f++)
        values.push_back(f + 1 < g->size() && !rules.fields[f].derived ? (*g)[f + 1] : std::nullopt);
    } else {
      values = Tokenize(rules, lines[i]);
    }
    Entry e;
    for (size_t f = 0; f < rules.fields.size(); f++)
      if (!rules.fields[f].derived) e[rules.fields[f].name] = PostProcess(values[f]);
    out.emplace(static_cast<int>(i + 1), e);
  }
  return out;
}

std::string FormatLineKind(const std::string &line) {
  if (line.rfind("!!LOG_FORMAT", 0) == 0) return "WebSTAR";
  if (line.rfind("format=", 0) == 0) return "Netscape";
  if (line.rfind("#Fields:", 0) == 0 || line.rfind("# Date\tTime", 0) == 0) return "W3C";
  if (line.rfind("num", 0) == 0 && line.size() > 3 && (line[3] == ';' || line[3] == '\xF2')) return "FW1";
  if (!line.empty() && line[0] == '"' && line.find("\"Date\",\"Time\"") != std::string::npos) return "CSV";
  return "";
}

// ---- fixtures ----

std::string FixturePath(const std::string &name) {
  return std::string(QUARVEL_SOURCE_DIR) + "/tests/fixtures/logformats/" + name + ".log";
}

std::vector<std::string> ReadLines(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

const std::map<std::string, Expectation> &Expectations() {
  static std::map<std::string, Expectation> table = [] {
    std::map<std::string, Expectation> t;
    ParseExpectations(t);
    return t;
  }();
  return table;
}

const std::map<std::pair<std::string, std::string>, std::string> &AcceptedOverlaps() {
  static std::map<std::pair<std::string, std::string>, std::string> table = [] {
    std::map<std::pair<std::string, std::string>, std::string> t;
    for (const std::string &line :
         ReadLines(QUARVEL_SOURCE_DIR "/tests/fixtures/logformats/accepted_overlaps.tsv")) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> cells = SplitAt(line, '\t');
      if (cells.size() >= 3) t[{cells[0], cells[1]}] = cells[2];
    }
    return t;
  }();
  return table;
}

bool Matches(const std::string &expression, const std::string &text) {
  Compiled &c = Compile(expression);
  return c.ok && regexec(&c.re, text.c_str(), 0, nullptr, 0) == 0;
}

std::optional<std::string> CompileError(const std::string &expression) {
  Compiled &c = Compile(expression);
  if (c.ok) return std::nullopt;
  return c.error;
}

}  // namespace logformat_library
