// Every built-in plug-in, expanded as the installer writes it and read as the
// catalogue reads it, must be a sound plug-in: the three statements the
// catalogue needs, a label of its own, expressions that compile, rows of
// the right length, and only words the reader and the log road know.
#include <regex>

#include "core/name_tables.h"
#include "language/language_module.h"
#include "library_support.h"
#include "logformat/log_file_format.h"
#include "options/log_date_formats.h"

namespace logformat_library {
namespace {

// The accepted values of log_data_type, compared exactly and with case, so "SMTP Proxy" and "smtp"
// are two categories. They are the same 24 names as in the category figures of library_test.cpp,
// so a new category belongs in both places.
const std::set<std::string> kCategories = {
    "generic",     "firewall",      "http_access",    "mail_server", "syslog_required", "network", "syslog",
    "ftp",         "error",         "mail_smtp",      "generic_w3c", "http_server",     "virus",   "mail_pop",
    "csv",         "http_proxy",    "SPAM",           "SMTP Proxy",  "http_referrer",   "smtp",    "proxy",
    "csv_generic", "apache_custom", "tessmark_custom"};
// The words a plug-in may give under $notsupported; another spelling or case is reported as
// unknown.
const std::set<std::string> kNotSupported = {
    "hits",     "bandwidth",       "pageviews",    "visitors",           "sessions",
    "daybyday", "individualhosts", "sessionpages", "sessionvisitorviews"};
// Categories whose fields come from a header line of the log.
bool FieldsFromHeader(const std::string &category) {
  // A plug-in in these two categories may leave out log_field_info and database_field_info, which
  // all others must have.
  return category == "generic_w3c" || category == "csv_generic";
}
// Categories whose fields are made later, from a header line or from the
// server's format string, so that their filters and database fields name
// fields the plug-in does not list.
bool FieldsMadeLater(const std::string &category) {
  // Wider than the test above. The two custom categories still need both blocks, but the field
  // names in their filters and database fields are not checked against the known ones.
  return FieldsFromHeader(category) || category == "apache_custom" || category == "tessmark_custom";
}

// A negative index from the table search means that the word is not in the table.
bool InTable(const char *const *table, long first, long last, const std::string &word) {
  return NameTableIndex(table, first, last, word.c_str()) >= 0;
}

std::string LowerText(std::string s) {
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be. The
  // text is passed by value, so the caller's copy keeps its case.
  for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// A filter value as the filter compiler sees it: %XX and \' decoded once more.
std::string CompiledValue(const std::string &value) {
  std::string out;
  for (size_t i = 0; i < value.size(); i++) {
    // Both digits must be present, so a percent sign at the end, as in "100%", stays as it is.
    // With "a%2Eb" the digits 2E give 46, a full stop, and the result is "a.b". The pass runs once
    // over the input: "%2541" becomes "%41" and is not decoded again.
    if (value[i] == '%' && i + 2 < value.size() && isxdigit(static_cast<unsigned char>(value[i + 1])) &&
        isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      // Two more for the digits; the loop's own step passes the percent sign.
      i += 2;
    } else if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\'') {
      out += '\'';
      i++;
    } else {
      // Any other backslash is kept, so an escape such as \. reaches the expression compiler
      // whole.
      out += value[i];
    }
  }
  return out;
}

std::vector<std::string> SplitList(const std::string &list) {
  std::vector<std::string> v;
  size_t start = 0;
  while (true) {
    size_t at = list.find(',', start);
    // With "x,date" the first comma is at 1, giving "x" and a new start of 2; then no comma is
    // found and npos as the length takes the rest, "date". An empty list gives one empty name, and
    // "a,,b" gives an empty one in the middle.
    v.push_back(list.substr(start, at == std::string::npos ? at : at - start));
    if (at == std::string::npos) return v;
    start = at + 1;
  }
}

// Statements whose first parameter is a regular expression.
bool RegexStatement(const std::string &s) {
  // The two prefix tests take in longer statement names as well. For a statement accepted here,
  // CheckFilters compiles parameter 1.
  return s == "copy_field_regexp" || s == "convert_field_regexp" || s.find("collect") == 0 ||
         s.find("accept_collected_entry_regexp") == 0 || s == "accept_multiple_fields_regexp" ||
         s == "rekey_collected_entry" || s == "reverse_rekey_collected_entry";
}
// The statements of collected entries, which only parsing filters run.
bool CollectingStatement(const std::string &s) {
  // Broader than RegexStatement: a name that starts with accept_collected counts even without
  // _entry_regexp, and "rekey" may stand anywhere, which covers the reverse form too.
  return s.find("collect") == 0 || s.find("accept_collected") == 0 || s == "accept_multiple_fields_regexp" ||
         s.find("rekey") != std::string::npos;
}
// Statements whose second parameter is a comma-separated list of fields.
bool FieldListStatement(const std::string &s) {
  return s == "collect_multiple_fields_regexp" || s == "accept_multiple_fields_regexp";
}

// Adds the field and filter checks to the library fixture. They keep no state of their own:
// findings are appended to a list the caller owns, so one run reports every plug-in's problems
// instead of stopping at the first.
class LintTest : public LibraryTest {
 protected:
  // The names (dictionary names) of the fields a profile for this plug-in
  // has: its own, the syslog plug-ins' for a syslog_required one, and the
  // fields the system derives from their types.
  std::set<std::string> KnownFields(const PluginText &p) {
    std::set<std::string> names;
    // A copy, because the rows of other plug-ins may be appended. For a syslog_required plug-in a
    // field name passes if at least one syslog plug-in has it.
    std::vector<FieldRow> rows = p.fields;
    if (p.Category() == "syslog_required")
      for (const PluginText &q : Plugins())
        if (q.Category() == "syslog") rows.insert(rows.end(), q.fields.begin(), q.fields.end());
    // Set by a url or a page field alike; the four names derived from a page are then added once,
    // after the loop.
    bool pageSource = false;
    for (const FieldRow &f : rows) {
      names.insert(FieldName(f.name));
      std::string type = LowerText(f.type);
      if (type == "host") {
        for (const char *d : {"domain description", "country", "region", "city", "location"})
          names.insert(FieldName(d));
      } else if (type == "agent") {
        for (const char *d : {"web browser", "operating system", "spider"}) names.insert(FieldName(d));
      } else if (type == "url") {
        for (const char *d : {"search phrase", "search engine", "referrer description"})
          names.insert(FieldName(d));
        pageSource = true;
      } else if (type == "size") {
        names.insert(FieldName("size range"));
      } else if (type == "page") {
        pageSource = true;
      }
    }
    if (pageSource)
      for (const char *d : {"file type", "screen dimensions", "screen depth", "worm"})
        names.insert(FieldName(d));
    // These seven are known for every plug-in, even one without any field rows.
    for (const char *d : {"visitor id", "log filename", "date/time", "hour of day", "day of week",
                          "week of year", "day of year"})
      names.insert(FieldName(d));
    return names;
  }

  void CheckFilters(const PluginText &p, const std::vector<FilterRecord> &list, bool parsing,
                    const std::set<std::string> &known, std::vector<std::string> &out) {
    const std::string what = parsing ? "parsing filter " : "log filter ";
    bool checkFields = !FieldsMadeLater(p.Category());
    // Reports a name that is not known. Both sides go through FieldName, so a name and its
    // dictionary form compare as equal. Empty names and entire_line pass, and nothing is reported
    // when the fields are made later.
    auto field = [&](const std::string &name, size_t n) {
      if (checkFields && !name.empty() && name != "entire_line" && !known.count(FieldName(name)))
        out.push_back(what + std::to_string(n) + " names the field \"" + name +
                      "\", which the profile lacks");
    };
    for (size_t n = 1; n <= list.size(); n++) {
      const FilterRecord &r = list[n - 1];
      if (!InTable(filter_type_name, kFilterTypeFirst, kFilterTypeLast, r.Type()))
        out.push_back(what + std::to_string(n) + ": unknown type \"" + r.Type() + "\"");
      bool conditional = r.Type() == "if_a_then_b_else_c" || r.Type() == "if_a_then_b_c";
      // An empty operator passes here, since an unconditional filter needs none; the next test
      // demands one for the two conditional types.
      if (!InTable(filter_op_name, kFilterOpFirst, kFilterOpLast, r.Operator()) && !r.Operator().empty())
        out.push_back(what + std::to_string(n) + ": unknown operator \"" + r.Operator() + "\"");
      if (conditional && (r.Operator().empty() || r.Operator() == "none"))
        out.push_back(what + std::to_string(n) + ": a condition without an operator");
      // A side is either a word from the expression type table or the name of a field, so only
      // words outside the table are looked up as fields.
      for (const std::string *side : {&r.Left(), &r.Right()}) {
        if (side->empty() || InTable(filter_expression_type_name, kFilterExpressionTypeFirst,
                                     kFilterExpressionTypeLast, *side))
          continue;
        field(*side, n);
      }
      // The value is decoded first, so that the expression tested is the one the filter would use;
      // the message shows it as written in the plug-in.
      if (r.Operator() == "matches_using_regexp")
        if (auto e = CompileError(CompiledValue(r.RightValue())))
          out.push_back(what + std::to_string(n) + ": expression \"" + r.RightValue() + "\": " + *e);
      // Both branches are checked whatever the filter type, so the else statement must be a known
      // word even where no condition chooses it.
      for (bool then : {true, false}) {
        const std::string &s = r.Statement(then);
        if (!InTable(filter_statement_name, kFilterStatementFirst, kFilterStatementLast, s) &&
            s != "accept" && s != "goto")
          out.push_back(what + std::to_string(n) + ": unknown statement \"" + s + "\"");
        if (!parsing && CollectingStatement(s))
          out.push_back(what + std::to_string(n) + ": " + s + " belongs in the parsing filters");
        if (RegexStatement(s))
          if (auto e = CompileError(CompiledValue(r.Param(then, 1))))
            out.push_back(what + std::to_string(n) + ": expression \"" + r.Param(then, 1) + "\": " + *e);
        // *KEY* holds a place in the list and is no field. With "*KEY*,from,to" only from and to
        // are looked up.
        if (FieldListStatement(s))
          for (const std::string &name : SplitList(r.Param(then, 2)))
            if (name != "*KEY*") field(name, n);
        field(r.Param(then, 3), n);
        field(r.Param(then, 4), n);
      }
      // The else branch ends at word 15, its fourth parameter, so index 16 belongs to no accessor
      // and must be empty. The records have to hold all seventeen words, as the index is not
      // tested.
      if (!r.words[16].empty())
        out.push_back(what + std::to_string(n) + ": the seventeenth word is not empty");
    }
  }
};

TEST_F(LintTest, EveryBuiltInPluginReadsAsTheCatalogueReadsIt) {
  std::map<std::string, std::string> labels;
  std::string report;
  for (const PluginText &p : Plugins()) {
    std::vector<std::string> out = p.problems;
    for (const char *needed :
         {"log_file_format", "log_data_type", "log_format_autodetect_regular_expression"})
      if (p.Value(needed).empty()) out.push_back(std::string("no ") + needed);
    // emplace leaves an existing label alone, so the lookup in the message still gives the plug-in
    // that had it first. Empty labels are skipped, having been reported as missing just above.
    if (!p.Label().empty() && !labels.emplace(p.Label(), p.name).second)
      out.push_back("label \"" + p.Label() + "\" is also the label of " + labels[p.Label()]);
    if (!kCategories.count(p.Category())) out.push_back("unknown category \"" + p.Category() + "\"");
    for (const std::string &w : p.notSupported)
      if (!kNotSupported.count(w)) out.push_back("unknown $notsupported word \"" + w + "\"");

    // Only the last value of each option is compiled, and as it stands, without the extra decoding
    // that filter values get. Unset options are passed over.
    for (const char *option :
         {"log_format_autodetect_regular_expression", "log_file_format_regular_expression",
          "ignore_newlines_after_log_line_regexp", "global_date_regular_expression",
          "global_date_filename_regular_expression", "session_logout_regexp"}) {
      std::string e = p.Value(option);
      if (e.empty()) continue;
      if (auto error = CompileError(e)) out.push_back(std::string(option) + " does not compile: " + *error);
    }
    // Sets is asked rather than the value, so an option that is present but empty is still looked
    // up; a negative code means an unknown format.
    if (p.Sets("log_date_format") && LogDateFormatCode(p.Value("log_date_format").c_str()) < 0)
      out.push_back("unknown log_date_format \"" + p.Value("log_date_format") + "\"");
    if (p.Sets("log_time_format") && LogTimeFormatCode(p.Value("log_time_format").c_str()) < 0)
      out.push_back("unknown log_time_format \"" + p.Value("log_time_format") + "\"");

    for (const FieldRow &f : p.fields) {
      bool known = false;
      // A type may be written as the table's word or as its label in the language module, in any
      // case.
      for (long n = kLogFieldTypeFirst; n <= kLogFieldTypeLast; n++) {
        std::string word = log_field_type_name[n];
        std::string label = GetLanguageModuleVariable_E(ts(), ("LOG_FIELD_TYPE_" + word).c_str()).c_str();
        if (LowerText(f.type) == LowerText(word) || LowerText(f.type) == LowerText(label)) known = true;
      }
      if (!known) out.push_back("log field \"" + f.name + "\" has the unknown type \"" + f.type + "\"");
    }
    if (!FieldsFromHeader(p.Category()) && !p.hasFields) out.push_back("no log_field_info");
    if (!FieldsFromHeader(p.Category()) && !p.hasDatabaseFields) out.push_back("no database_field_info");

    std::set<std::string> known = KnownFields(p);
    for (const DatabaseRow &d : p.databaseFields)
      if (!FieldsMadeLater(p.Category()) && !known.count(FieldName(d.name)))
        out.push_back("database field \"" + d.name +
                      "\" is no log field of the plug-in and no derived field");
    // Collects dictionary names, so two spellings of one field count as a repeat. It must be
    // complete before the cross-reference groups are checked, and those are checked in every
    // category.
    std::set<std::string> databaseNames;
    for (const DatabaseRow &d : p.databaseFields)
      if (!databaseNames.insert(FieldName(d.name)).second)
        out.push_back("database field \"" + d.name + "\" is named twice");
    for (const auto &group : p.xrefGroups)
      for (const std::string &name : group)
        if (!databaseNames.count(FieldName(name)))
          out.push_back("cross-reference group names \"" + name + "\", which is no database field");
    CheckFilters(p, p.parsingFilters, true, known, out);
    CheckFilters(p, p.logFilters, false, known, out);

    if (p.expanded.find("{QUOTE:") != std::string::npos)
      out.push_back("a {QUOTE: construct survives installation");
    std::smatch m;
    // Looks for a brace, a capital, then capitals, digits or underscores up to the closing brace.
    // A repeat count such as {2,3} in an expression does not match. Only the first find is
    // reported.
    if (std::regex_search(p.expanded, m, std::regex("\\{[A-Z][A-Z0-9_]*\\}")))
      out.push_back("unexpanded " + m.str() + " after installation");
    for (const std::string &o : out) report += p.name + ": " + o + "\n";
  }
  EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
}  // namespace logformat_library

namespace logformat_library {
namespace {

// The catalogue reads every installed plug-in; none is left out.
TEST_F(LintTest, TheCatalogueLoadsEveryInstalledPlugin) {
  GetLogFileFormat_E(ts(), nullptr, false, true, false);
  // Both assertions must stop the test, because the loop below dereferences the list.
  ASSERT_FALSE(ts().errorOccurred) << context->TakeError();
  ASSERT_TRUE(ts().globals->logFormats);
  std::set<std::string> loaded;
  for (LogFormatEntry *entry : *ts().globals->logFormats) loaded.insert(entry->label.c_str());
  std::string report;
  for (const PluginText &p : Plugins())
    if (!loaded.count(p.Label())) report += p.name + " (" + p.Label() + ") is not in the catalogue\n";
  EXPECT_TRUE(report.empty()) << report;
  // The set of labels hides repeats and says nothing of extra entries; comparing the sizes catches
  // both.
  EXPECT_EQ(ts().globals->logFormats->size(), Plugins().size());
}

}  // namespace
}  // namespace logformat_library
