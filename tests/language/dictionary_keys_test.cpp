// Every dictionary key that the code names as "{KEY}" must be defined by
// the built-in English modules (or be a variable that the code sets itself).
#include <strings.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/read_config_file.h"
#include "core/name_tables.h"
#include "language_test_fixture.h"
#include "options/option_catalogue.h"

namespace {

class DictionaryKeysTest : public LanguageTest {
 protected:
  // Reads one built-in module alone, from memory, into a fresh dictionary;
  // false (with a failure) when it does not read.
  bool ReadModuleAlone(const char *module) {
    RestartProcess();
    globals->languageModule = new LanguageModule();
    ReadConfigString_E(*ts, BuiltinLanguageModuleText(module), "language module", ConfigTypeLanguageModule);
    EXPECT_FALSE(ts->errorOccurred) << module << ": " << ErrorStreamText(*ts);
    return !ts->errorOccurred;
  }
};

TEST_F(DictionaryKeysTest, EveryKeyNamedInTheCodeIsDefined) {
  const std::regex key("\\{([A-Z][A-Z0-9_]*[A-Z0-9])\\}");
  const std::regex localSet("SetLanguageModuleLocalVariable_E\\(\\s*\\w+\\s*,\\s*\"([A-Za-z0-9_]+)\"");
  std::map<std::string, std::set<std::string>> named;  // key -> files naming it
  std::set<std::string> setByCode;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(QUARVEL_SOURCE_DIR "/src")) {
    std::string path = entry.path().string();
    if (!entry.is_regular_file() || !(path.ends_with(".cpp") || path.ends_with(".h"))) continue;
    std::string text = ReadWhole(path);
    for (std::sregex_iterator m(text.begin(), text.end(), key), end; m != end; ++m)
      named[(*m)[1]].insert(entry.path().filename().string());
    for (std::sregex_iterator m(text.begin(), text.end(), localSet), end; m != end; ++m) {
      std::string name = (*m)[1];
      for (char &c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      setByCode.insert(name);
    }
  }
  ASSERT_GT(named.size(), 50u) << "the scan found the sources";

  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  std::string missing;
  for (const auto &[name, files] : named) {
    if (std::regex_match(name, std::regex("PARAM[1-5]?")) || setByCode.count(name)) continue;
    if (globals->languageModule->globals.count(name.c_str())) continue;
    missing += "  " + name + " (";
    for (const std::string &file : files) missing += " " + file;
    missing += " )\n";
  }
  EXPECT_TRUE(missing.empty()) << "dictionary keys without a text:\n" << missing;
}

TEST_F(DictionaryKeysTest, EveryBuiltInModuleReadsCleanly) {
  for (const char *module : kLanguageModuleNames) {
    RestartProcess();
    languageHooks.LogFormatList_E = [](ThreadStruct &) { return sstring("<ul>\n</ul><p>\n"); };
    languageHooks.ImagesAvailable = [](ThreadStruct &) { return false; };
    languageHooks.GenerateHTMLImageString_E = [](ThreadStruct &, const char *, long, long, bool) {
      return sstring();
    };
    // Read each module alone, from memory, into a fresh dictionary.
    globals->languageModule = new LanguageModule();
    sstring text = BuiltinLanguageModuleText(module);
    EXPECT_FALSE(text.empty()) << module;
    ReadConfigString_E(*ts, text, "language module", ConfigTypeLanguageModule);
    EXPECT_FALSE(ts->errorOccurred) << module << ": " << ErrorStreamText(*ts);
    ResetErrorStream(*ts);
    // Each text expands without error.
    for (const auto &[name, value] : globals->languageModule->globals) {
      ProcessDocPage_E(*ts, value.c_str(), true);
      EXPECT_FALSE(ts->errorOccurred) << module << " " << name.c_str() << ": " << ErrorStreamText(*ts);
      ResetErrorStream(*ts);
      ResetTempString(*ts);
    }
  }
}

// Every key has a real text: no text of a built-in module, read alone, is
// a placeholder for one still to be written, and none is empty unless it
// is one of the few texts that are empty on purpose.
TEST_F(DictionaryKeysTest, NoTextOfAnyModuleIsAPlaceholder) {
  // Empty on purpose: the headings of bar columns (a bar needs none) and the
  // text of an interview page that has no page of its own.
  const std::set<std::string> emptyOnPurpose = {"INTERVIEW_PAGE_CONTENTS",     "HITS_BAR_COLUMN_LABEL",
                                                "PAGE_VIEWS_BAR_COLUMN_LABEL", "BYTES_BAR_COLUMN_LABEL",
                                                "VISITORS_BAR_COLUMN_LABEL",   "SESSIONS_BAR_COLUMN_LABEL"};
  std::string found;
  for (const char *module : kLanguageModuleNames) {
    ASSERT_TRUE(ReadModuleAlone(module));
    for (const auto &[name, value] : globals->languageModule->globals) {
      std::string text = value.c_str();
      for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      for (const char *phrase : kPlaceholderPhrases)
        if (text.find(phrase) != std::string::npos)
          found += std::string("  ") + module + " " + name.c_str() + ": \"" + phrase + "\"\n";
      if (text.empty() && !emptyOnPurpose.count(name.c_str()))
        found += std::string("  ") + module + " " + name.c_str() + ": empty\n";
    }
  }
  EXPECT_TRUE(found.empty()) << "texts still to be written:\n" << found;
}

// A message raised with no parameter set just before it (no PARAM in the
// dozen lines that lead to the raise) must not show one: its text would
// print the word PARAM1, or whatever an earlier message left there.
TEST_F(DictionaryKeysTest, AMessageRaisedWithoutParametersNamesNone) {
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  const std::regex raise("RAISE_ERROR\\(\\s*\\w+\\s*,\\s*\"\\{([A-Z0-9_]+)\\}\"\\s*\\)");
  std::string found;
  long raises = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(QUARVEL_SOURCE_DIR "/src")) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || !path.ends_with(".cpp")) continue;
    std::istringstream in(ReadWhole(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (size_t i = 0; i < lines.size(); i++) {
      std::smatch m;
      if (!std::regex_search(lines[i], m, raise)) continue;
      raises++;
      auto text = globals->languageModule->globals.find(std::string(m[1]).c_str());
      if (text == globals->languageModule->globals.end() ||
          std::string(text->second.c_str()).find("{PARAM") == std::string::npos)
        continue;
      bool set = false;
      for (size_t j = i >= 12 ? i - 12 : 0; j < i; j++) set |= lines[j].find("PARAM") != std::string::npos;
      if (!set) found += "  " + std::string(m[1]) + " (" + entry.path().filename().string() + ")\n";
    }
  }
  EXPECT_GT(raises, 50) << "the scan found the raises";
  EXPECT_TRUE(found.empty()) << "messages that show a parameter nobody set:\n" << found;
}

// Names are not case-sensitive, so a key of one module that another module
// defines again (in any case) loses its text to the later module.
TEST_F(DictionaryKeysTest, NoKeyOfOneModuleIsDefinedAgainByAnother) {
  std::map<std::string, std::string> owner;  // key -> the module defining it
  std::string twice;
  for (const char *module : kLanguageModuleNames) {
    ASSERT_TRUE(ReadModuleAlone(module));
    for (const auto &entry : globals->languageModule->globals) {
      const std::string name = entry.first.c_str();
      auto [at, added] = owner.emplace(name, module);
      if (!added) twice += "  " + name + " (" + at->second + ", " + module + ")\n";
    }
  }
  EXPECT_TRUE(twice.empty()) << "keys defined by two modules:\n" << twice;
}

}  // namespace

namespace {

// Every documentation link of the built-in texts names a page, an FAQ
// entry, a category or an option that exists.
TEST_F(DictionaryKeysTest, EveryDocumentationLinkNamesAKnownTopic) {
  ConfigInit(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  const DictionaryTable &entries = globals->languageModule->globals;
  auto defined = [&](const std::string &key) {
    std::string upper = key;
    for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return entries.count(upper.c_str()) > 0;
  };
  const std::regex link("\\[([^\\[\\]{}]*)\\]");
  std::string unknown;
  long checked = 0;
  for (const auto &[name, value] : entries) {
    if (std::string(name.c_str()).find("_RULE_") != std::string::npos) continue;  // not expanded
    std::string text = value.c_str();
    for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) {
      std::string topic = (*m)[1];
      checked++;
      bool known = false;
      if (topic.rfind("docs-", 0) == 0 || topic.rfind("DOCS-", 0) == 0) {
        known = defined("DOCS_PAGE_TITLE_" + topic.substr(5));
      } else if (topic.rfind("faq-", 0) == 0 || topic.rfind("FAQ-", 0) == 0) {
        known = defined("FAQ_TITLE_" + topic.substr(4));
      } else if (topic.rfind("cat-", 0) == 0) {
        known = topic == "cat-all" ||
                NameTableIndex(categoryshortnames, kCategoryFirst, kCategoryLast, topic.c_str() + 4) != -1;
      } else {
        for (ConfigCommand *command : *config->optionTable) {
          if (strcasecmp(command->GetName(), topic.c_str()) == 0 ||
              strcasecmp(command->GetShortcut(), topic.c_str()) == 0)
            known = true;
        }
      }
      if (!known) unknown += "  " + std::string(name.c_str()) + ": [" + topic + "]\n";
    }
  }
  EXPECT_GT(checked, 10) << "the built-in texts hold links";
  EXPECT_TRUE(unknown.empty()) << "links to topics that do not exist:\n" << unknown;
}

}  // namespace

namespace {

// Keys the code builds from a prefix and a name ("FIELD_NAME_" + a role)
// never appear whole in the sources, so the scan above cannot see them.
// Each prefix that the sources build a key from is listed here with the
// names it is built with; the texts of all of them must exist.
TEST_F(DictionaryKeysTest, EveryKeyBuiltFromAPrefixAndANameIsDefined) {
  ConfigInit(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);

  auto sourceText = [](const char *file) {
    return ReadWhole(std::string(QUARVEL_SOURCE_DIR "/src/") + file);
  };
  // The names a file passes as the first argument of the calls matched.
  auto literalArguments = [&](const char *file, const char *calls) {
    std::vector<std::string> names;
    std::string text = sourceText(file);
    const std::regex call(std::string("\\b(?:") + calls + ")\\(\\s*\"([^\"]+)\"");
    for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) names.push_back((*m)[1]);
    return names;
  };
  std::vector<std::string> categories, shortcuts, months;
  for (long i = kCategoryFirst; i < kCategoryLast; i++) categories.push_back(categoryshortnames[i]);
  for (ConfigCommand *command : *config->optionTable)
    if (command->IsActive() && command->GetCategory() != kCategoryLast)
      shortcuts.push_back(command->GetShortcut());
  for (const char *month :
       {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"})
    months.push_back(month);
  // The months and weekdays by number, as the calendar and the weekday table
  // name them.
  std::vector<std::string> weekdays;
  for (int n = 1; n <= 12; n++) months.push_back(std::to_string(n));
  for (int n = 1; n <= 7; n++) weekdays.push_back(std::to_string(n));

  // Every field the built-in log format library names (its log fields and
  // database fields), the fields that a server's format string can name,
  // and the derived fields: each has a name and a description.
  std::set<std::string> fieldNames;
  for (const std::string &role : literalArguments("options/derived_log_fields.cpp", "Derive_E|RoleName_E"))
    fieldNames.insert(role);
  {
    const std::string text = sourceText("logformat/log_format_string.cpp");
    const std::regex named("(?:build\\.Field\\(|\\{'.', )\"([^\"]+)\"");
    for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m)
      fieldNames.insert((*m)[1]);
  }
  for (const auto &entry : std::filesystem::directory_iterator(QUARVEL_SOURCE_DIR "/data/logformats")) {
    if (!entry.is_regular_file()) continue;
    std::istringstream plugin(ReadWhole(entry.path().string()));
    bool inFields = false;
    for (std::string line; std::getline(plugin, line);) {
      if (line == "log_field_info" || line == "database_field_info") {
        inFields = true;
      } else if (line == "  field_end") {
        inFields = false;
      } else if (inFields && line.rfind("  \"", 0) == 0) {
        const std::string name = line.substr(3, line.find('"', 3) - 3);
        if (!name.empty()) fieldNames.insert(name);  // an unnamed column is skipped
      } else if (inFields && line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != '{' &&
                 line[2] != '#' && line != "  standard") {
        fieldNames.insert(line.substr(2, line.find(' ', 2) - 2));
      }
    }
  }
  ASSERT_GT(fieldNames.size(), 300u) << "the scan found the plug-ins";
  const std::vector<std::string> fields(fieldNames.begin(), fieldNames.end());

  // The word rules of English: six plural rules and one capital rule per
  // letter.
  std::vector<std::string> pluralRules, capitalRules;
  for (int n = 1; n <= 6; n++) pluralRules.push_back(std::to_string(n));
  for (int n = 1; n <= 26; n++) capitalRules.push_back(std::to_string(n));

  // The view elements and sort orders of the subviews.
  auto tableWords = [&](const char *file, const char *table) {
    std::vector<std::string> words;
    const std::string text = sourceText(file);
    const size_t at = text.find(std::string(table) + "[");
    if (at == std::string::npos) return words;
    const size_t open = text.find('{', at), close = text.find("};", at);
    const std::string list = text.substr(open, close - open);
    const std::regex word("\"([^\"]+)\"");
    for (std::sregex_iterator m(list.begin(), list.end(), word), end; m != end; ++m) words.push_back((*m)[1]);
    return words;
  };
  std::vector<std::string> sortOrders;
  for (std::string order : tableWords("reports/subview.cpp", "kSortOrderNames")) {
    for (char &c : order) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    sortOrders.push_back(order);
  }
  auto names = [](const char *const *table, long first, long last) {
    std::vector<std::string> words;
    for (long i = first; i <= last; i++)
      if (table[i]) words.push_back(table[i]);
    return words;
  };
  const std::vector<std::string> filterTypes = names(filter_type_name, kFilterTypeFirst, kFilterTypeLast);
  const std::vector<std::string> statements =
      names(filter_statement_name, kFilterStatementFirst, kFilterStatementLast);
  std::vector<std::string> expressionTypes =
      names(filter_expression_type_name, kFilterExpressionTypeFirst, kFilterExpressionTypeLast);
  std::vector<std::string> expressionDescriptions = expressionTypes;
  expressionDescriptions.insert(expressionDescriptions.end(), {"none", "field"});

  std::vector<std::string> fieldTypes;
  for (long n = kLogFieldTypeFirst; n <= kLogFieldTypeLast; n++) fieldTypes.push_back(log_field_type_name[n]);
  // Every run the progress page can name: the configuration modes and the log scan.
  const std::vector<std::string> tasks = {"create_database",     "update_database",   "expire_database",
                                          "convert_61_database", "view_statistics",   "generate_html_files",
                                          "send_view_by_email",  "export_view_table", "scan_and_summarize"};
  // The page names of the interview table ({"lp", InterviewPage_...}).
  std::vector<std::string> interviewPages;
  const std::string definitions = sourceText("interview/interview_definitions.cpp");
  const std::regex pageEntry("\\{\"([a-z]+)\", InterviewPage_");
  for (std::sregex_iterator m(definitions.begin(), definitions.end(), pageEntry), end; m != end; ++m)
    interviewPages.push_back((*m)[1]);

  const std::map<std::string, std::vector<std::string>> built = {
      {"FIELD_NAME_", fields},
      {"FIELD_DESCRIPTION_", fields},
      {"PLURALIZE_RULE_", pluralRules},
      {"CAPITALIZE_RULE_", capitalRules},
      {"CATEGORY_NAME_", categories},
      {"CATEGORY_NAME_SHORT_", categories},
      {"FILTER_TYPE_", filterTypes},
      {"FILTER_DESCRIPTION_", filterTypes},
      {"FILTER_OP_", names(filter_op_name, kFilterOpFirst, kFilterOpLast)},
      {"FILTER_EXPRESSION_TYPE_", expressionTypes},
      {"FILTER_EXPRESSION_DESCRIPTION_", expressionDescriptions},
      {"FILTER_STATEMENT_", statements},
      {"FILTER_STATEMENT_DESCRIPTION_", statements},
      {"SUBVIEW_TYPE_", names(subview_type, kSubviewTypeFirst, kSubviewTypeLast)},
      {"VIEW_ELEMENTS_", tableWords("reports/subview.cpp", "kViewElementNames")},
      {"SORT_BY_", sortOrders},
      {"OPTION_LABEL_", shortcuts},
      {"OPTION_SHORT_DESCRIPTION_", shortcuts},
      {"MONTH_", months},
      {"WEEKDAY_", weekdays},
      {"LOG_FIELD_TYPE_", fieldTypes},
      {"MAJOR_TASK_TEXT_", tasks},
      {"INTERVIEW_PAGE_NAME_", interviewPages},
      {"SCHED_UNIT_NAME_", {"month", "weekday", "monthday", "hour", "minute"}},
      {"SCHEDULER_OPERATION_",
       {"create_database", "update_database", "expire_database", "generate_html_files", "send_view_by_email",
        "convert_61_database"}},
      {"LOG_SOURCE_TYPE_", {"local", "ftp", "http", "command"}},
      {"LOG_SOURCE_DESCRIPTION_", {"local", "ftp", "http", "command"}},
  };
  // Prefixes whose names come from the texts or the configuration at run
  // time and whose keys are set (or fall back) where they are used.
  const std::set<std::string> fromTheTexts = {
      "OPTION_LONG_DESCRIPTION_", "DOCS_PAGE_CONTENTS_",   "FAQ_TITLE_",         "DOCS_PAGE_TITLE_",
      "LOG_FILE_FORMAT_",         "VIEW_LABEL_FOR_FIELD_", "VIEW_INSTRUCTIONS_", "SERVER_RESPONSE_"};
  // Prefixes of names that are not dictionary keys (environment variables).
  const std::set<std::string> notKeys = {"HTTP_"};

  // Every literal that ends in "_" is a prefix a key may be built from,
  // whether it is joined with "+" or passed to a function that joins it.
  const std::regex prefixBuilt("\"\\{?([A-Z][A-Z0-9_]*_)\"");
  std::string unlisted;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(QUARVEL_SOURCE_DIR "/src")) {
    std::string path = entry.path().string();
    if (!entry.is_regular_file() || !path.ends_with(".cpp")) continue;
    std::string text = ReadWhole(path);
    for (std::sregex_iterator m(text.begin(), text.end(), prefixBuilt), end; m != end; ++m) {
      std::string prefix = (*m)[1];
      if (!built.count(prefix) && !fromTheTexts.count(prefix) && !notKeys.count(prefix))
        unlisted += "  " + prefix + " (" + entry.path().filename().string() + ")\n";
    }
  }
  EXPECT_TRUE(unlisted.empty()) << "keys built from prefixes this test does not know:\n" << unlisted;

  std::string missing;
  for (const auto &[prefix, names] : built) {
    EXPECT_FALSE(names.empty()) << prefix;
    for (const std::string &name : names)
      if (!VariableDefined_E(*ts, (prefix + name).c_str())) missing += "  " + prefix + name + "\n";
  }
  EXPECT_TRUE(missing.empty()) << "keys built from a prefix and a name without a text:\n" << missing;
}

}  // namespace
