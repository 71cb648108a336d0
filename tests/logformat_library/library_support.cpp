#include "library_support.h"

#include <regex.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "config/read_config_file.h"
#include "core/builtin_data.h"
#include "options/option_catalogue_table.h"

namespace logformat_library {
namespace {

const char kDataPrefix[] = "logformats/";
const char kBlockPrefix[] = "logformats/_blocks/";

// The comment blocks whose texts the format code carries; used only while
// its files are not part of this tree.
const std::map<std::string, std::string> &FormatCodeBlocks() {
  static const std::map<std::string, std::string> blocks = {
      {"LFARE_COMMENT",
       "# The log is in this format if any of the first ten lines match this regular expression\n"},
      {"LFFRE_COMMENT", "# This regular expression is used to parse the log fields out of the log entry\n"},
      {"LFF_COMMENT", "# The name of the log format\n"},
      {"NOTSUPPORTED_COMMENT",
       "# This log format cannot meaningfully track the following types of database data.\n"
       "# Possible options for $notsupported are daybyday, individualhosts,\n"
       "# sessions, sessionpages, hits, bandwidth, pageviews, and visitors.\n"},
      {"PARSE_ONLY_WITH_FILTERS_TRUE",
       "# All log field parsing will be done using the parsing filters\nparse_only_with_filters true\n"},
      {"DATETIME_COMMENT", "# The format of dates and times in this log\n"},
  };
  return blocks;
}

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> SplitWords(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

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

std::vector<std::optional<std::string>> Tokenize(const PluginText &p, const std::string &line) {
  TokenizerOptions o;
  o.separator = p.Value("log_field_separator");
  o.brackets = Truth(p.Value("treat_brackets_as_quotes"));
  o.commonLogFormat = Truth(p.Value("common_log_format"));
  o.ignoreQuotes = Truth(p.Value("ignore_quotes"));
  std::map<std::pair<long, long>, size_t> map;
  std::map<long, bool> subindexed;
  long maxIndex = 0, dateTimeIndex = 0;
  for (size_t i = 0; i < p.fields.size(); i++) {
    const FieldRow &f = p.fields[i];
    map[{f.index, f.subindex}] = i;
    subindexed[f.index] = f.subindex != 0;
    maxIndex = std::max(maxIndex, f.index);
    if (f.type == "date/time") dateTimeIndex = f.index;
  }
  std::vector<std::optional<std::string>> values(p.fields.size());
  Tokenizer t(line, o, subindexed, dateTimeIndex, maxIndex);
  while (!t.exhausted) {
    std::string tok = t.Next();
    if (tok.size() >= 2 && tok.front() == '"' && tok.back() == '"') tok = tok.substr(1, tok.size() - 2);
    if (o.separator.empty() && tok.empty()) {
      if (t.exhausted) break;
      continue;
    }
    auto it = map.find({t.index, t.sub});
    if (it != map.end() && t.index > 0) values[it->second] = tok;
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
  explicit Collector(const std::set<std::string> &names) : names(names) {}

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
      if (names.count(name)) e[name] = value;
      if (!next) return;
      pos = *next;
    }
  }

  const std::set<std::string> &names;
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
    for (const BuiltinFile &file : BuiltinFiles()) {
      std::string name(file.name);
      if (name.rfind(kBlockPrefix, 0) == 0) {
        f.blocks[name.substr(sizeof kBlockPrefix - 1)] = std::string(file.contents);
      } else if (name.rfind(kDataPrefix, 0) == 0) {
        std::string plugin = name.substr(sizeof kDataPrefix - 1);
        if (plugin == "_order") {
          std::istringstream in{std::string(file.contents)};
          std::string line;
          while (std::getline(in, line)) {
            line = Trim(line);
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> w = SplitWords(line);
            f.order.push_back({w[0], w.size() > 1 ? w[1] : ""});
          }
        } else if (plugin.find('/') == std::string::npos) {
          f.texts[plugin] = std::string(file.contents);
        }
      }
    }
    for (const auto &[name, text] : FormatCodeBlocks())
      if (!f.blocks.count(name)) f.blocks[name] = text;
    return f;
  }();
  return files;
}

bool OwnedByFormatCode(const std::string &name) {
  return name == "CommonAccess" || name == "IISWeb" || name == "UnixSyslog" || name == "ipfw";
}

std::string PluginText::Value(const std::string &longName) const {
  auto it = values.find(longName);
  return it == values.end() || it->second.empty() ? std::string() : it->second.back();
}

bool PluginText::ParseOnlyWithFilters() const {
  return Truth(Value("parse_only_with_filters"));
}

void LibraryTest::SetUp() {
  LanguageTest::SetUp();
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
}

std::string LibraryTest::Expand(const std::string &name, const std::string &stored,
                                std::vector<std::string> &problems) {
  for (const auto &[block, text] : Library().blocks) {
    SetLanguageModuleLocalVariable_E(*ts, block.c_str(), text.c_str());
    if (ts->errorOccurred) {
      problems.push_back("block " + block + " cannot be set: " + TakeError());
      return "";
    }
  }
  char *expanded = ProcessDocPage_E(*ts, stored.c_str(), true);
  std::string out = expanded ? expanded : "";
  if (ts->errorOccurred) {
    problems.push_back(name + " does not expand: " + TakeError());
    out.clear();
  }
  ResetTempString(*ts);
  return out;
}

PluginText LibraryTest::Read(const std::string &name, const std::string &stored) {
  PluginText p;
  p.name = name;
  p.expanded = Expand(name, stored, p.problems);
  if (p.expanded.empty()) return p;
  ConfigTokenList words;
  TokenizeConfigurationText_E(*ts, p.expanded.c_str(), name.c_str(), ConfigTypeLogFormatList, words);
  if (ts->errorOccurred) {
    p.problems.push_back("the tokeniser refuses it: " + TakeError());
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
      if (!seen.insert(entry.name).second) continue;
      auto it = Library().texts.find(entry.name);
      if (it == Library().texts.end()) continue;
      plugins.push_back(Read(entry.name, it->second));
    }
  }
  return plugins;
}

const PluginText *LibraryTest::Find(const std::string &name) {
  for (const PluginText &p : Plugins())
    if (p.name == name) return &p;
  return nullptr;
}

std::string LibraryTest::FieldName(const std::string &name) {
  sstring key = sstring("FIELD_NAME_") + name.c_str();
  bool defined = VariableDefined_E(*ts, key);
  if (!defined || ts->errorOccurred) {
    ResetErrorStream(*ts);
    return name;
  }
  sstring value = GetLanguageModuleVariable_E(*ts, key);
  return value.c_str();
}

// ---- splitting ----

std::multimap<int, Entry> SplitSample(const PluginText &plugin, const PluginText *syslogBase,
                                      const std::vector<std::string> &lines) {
  std::multimap<int, Entry> out;
  std::string lffre = plugin.Value("log_file_format_regular_expression");
  bool filters = plugin.ParseOnlyWithFilters() || (!plugin.parsingFilters.empty() && lffre.empty());
  if (filters) {
    std::vector<FilterRecord> records;
    std::set<std::string> names;
    if (syslogBase) {
      records = syslogBase->parsingFilters;
      for (const FieldRow &f : syslogBase->fields) names.insert(f.name);
    }
    records.insert(records.end(), plugin.parsingFilters.begin(), plugin.parsingFilters.end());
    for (const FieldRow &f : plugin.fields) names.insert(f.name);
    Collector collector(names);
    std::vector<std::string> problems;
    for (size_t i = 0; i < lines.size(); i++) {
      std::vector<Entry> accepted;
      collector.Run(records, lines[i], accepted, problems);
      // A syslog plug-in only collects the header; its entry is what it collected.
      if (plugin.Category() == "syslog")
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
    std::vector<std::optional<std::string>> values;
    if (!lffre.empty() && lffre != ".*") {
      auto g = Groups(lffre, lines[i]);
      if (!g) continue;
      for (size_t f = 0; f < plugin.fields.size(); f++)
        values.push_back(f + 1 < g->size() ? (*g)[f + 1] : std::nullopt);
    } else {
      values = Tokenize(plugin, lines[i]);
    }
    Entry e;
    for (size_t f = 0; f < plugin.fields.size(); f++) e[plugin.fields[f].name] = PostProcess(values[f]);
    out.emplace(static_cast<int>(i + 1), e);
  }
  return out;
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
