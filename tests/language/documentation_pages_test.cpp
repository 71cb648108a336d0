// The documentation pages and FAQ entries of the built-in English modules:
// every page or entry that the sources, the built-in data or a module text
// links to is written, each is whole and has no placeholder, the contents
// lead to every page and the FAQ page to every entry, and the search finds
// pages by the words they explain.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "language_test_fixture.h"

namespace {

class DocumentationPagesTest : public LanguageTest {
 protected:
  void SetUp() override {
    LanguageTest::SetUp();
    languageHooks.LogFormatList_E = [](ThreadStruct &) { return sstring("<ul>\n<li>Some Format\n</ul><p>\n"); };
    languageHooks.ImagesAvailable = [](ThreadStruct &) { return false; };
    EnsureLanguageModuleInitialized_E(*ts);
    ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  }

  const DictionaryTable &Entries() { return globals->languageModule->globals; }

  static std::string Upper(std::string text) {
    for (char &c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
  }
  static std::string Lower(std::string text) {
    for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
  }

  std::string Text(const std::string &key) {
    auto found = Entries().find(Upper(key).c_str());
    return found == Entries().end() ? std::string() : std::string(found->second.c_str());
  }

  // The names after the prefix of every key that begins with it, in lower case.
  std::set<std::string> NamesWithPrefix(const std::string &prefix) {
    std::set<std::string> names;
    for (const auto &entry : Entries()) {
      std::string key = entry.first.c_str();
      if (key.rfind(prefix, 0) == 0) names.insert(Lower(key.substr(prefix.size())));
    }
    return names;
  }

  // The names that "[docs-NAME]" / "[faq-NAME]" links and "{FAQ:NAME}"
  // directives of a text refer to.
  static void Links(const std::string &text, std::set<std::string> &pages, std::set<std::string> &faqs) {
    static const std::regex link("\\[(docs|DOCS|faq|FAQ)-([A-Za-z0-9_]+)\\]");
    static const std::regex faq("\\{FAQ:([A-Za-z0-9_]+)\\}");
    for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m)
      (Lower((*m)[1]) == "docs" ? pages : faqs).insert(Lower((*m)[2]));
    for (std::sregex_iterator m(text.begin(), text.end(), faq), end; m != end; ++m) faqs.insert(Lower((*m)[1]));
  }

  std::string Search(const char *text) {
    globals->cgiRequest = true;
    SentPages().clear();
    GenerateSearchDocsPage_E(*ts, text);
    std::string error = TakeError();
    EXPECT_EQ(error.rfind(kNoErrorExit, 0), 0u) << text << ": " << error;
    return SentPages().empty() ? std::string() : SentPages().back();
  }
};

// Every "docs-NAME" and "faq-NAME" topic that the sources or the built-in
// data name (a help link, a help-on label, a template) is a page or entry of
// the modules.
TEST_F(DocumentationPagesTest, EveryTopicNamedBySourcesAndDataIsWritten) {
  const std::regex topic("\\b(docs|faq)-([a-z0-9][a-z0-9_]*)");
  std::map<std::string, std::set<std::string>> named;  // "docs-x" -> files naming it
  for (const char *root : {"/src", "/data"}) {
    for (const auto &entry : std::filesystem::recursive_directory_iterator(std::string(QUARVEL_SOURCE_DIR) + root)) {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || path.find("/data/images/") != std::string::npos ||
          path.find("/data/samples/") != std::string::npos || path.find("/data/testdata/") != std::string::npos)
        continue;
      const std::string text = ReadWhole(path);
      for (std::sregex_iterator m(text.begin(), text.end(), topic), end; m != end; ++m)
        named[std::string((*m)[1]) + "-" + std::string((*m)[2])].insert(entry.path().filename().string());
    }
  }
  ASSERT_TRUE(named.count("docs-toc")) << "the scan found the sources";
  ASSERT_TRUE(named.count("faq-visitorsums"));
  std::string missing;
  for (const auto &[name, files] : named) {
    bool whole;
    if (name == "docs-all") continue;  // the walk of every page, not a page
    if (name.rfind("docs-", 0) == 0) {
      const std::string page = name.substr(5);
      whole = !Text("DOCS_PAGE_TITLE_" + page).empty() && !Text("DOCS_PAGE_CONTENTS_" + page).empty();
    } else {
      const std::string entry = name.substr(4);
      whole = !Text("FAQ_TITLE_" + entry).empty() && !Text("FAQ_QUESTION_" + entry).empty() &&
              !Text("FAQ_SHORT_ANSWER_" + entry).empty() && !Text("FAQ_LONG_ANSWER_" + entry).empty();
    }
    if (whole) continue;
    missing += "  " + name + " (";
    for (const std::string &file : files) missing += " " + file;
    missing += " )\n";
  }
  EXPECT_TRUE(missing.empty()) << "topics named but not written:\n" << missing;
}

// Every link and FAQ directive of every module text leads to a page or an
// entry that is written whole.
TEST_F(DocumentationPagesTest, EveryLinkOfTheModulesLeadsToAWholePage) {
  std::set<std::string> pages, faqs;
  for (const auto &entry : Entries()) Links(entry.second.c_str(), pages, faqs);
  ASSERT_GT(pages.size(), 30u);
  ASSERT_GT(faqs.size(), 30u);
  for (const std::string &page : pages) {
    if (page == "all") continue;
    EXPECT_FALSE(Text("DOCS_PAGE_TITLE_" + page).empty()) << page;
    EXPECT_FALSE(Text("DOCS_PAGE_CONTENTS_" + page).empty()) << page;
  }
  for (const std::string &faq : faqs) {
    for (const char *part : {"FAQ_TITLE_", "FAQ_QUESTION_", "FAQ_SHORT_ANSWER_", "FAQ_LONG_ANSWER_"})
      EXPECT_FALSE(Text(part + faq).empty()) << part << faq;
  }
}

// A page has its title and its text, an entry its four texts, and no text
// of any module is a placeholder for one still to be written.
TEST_F(DocumentationPagesTest, PagesAndEntriesAreWholeAndNoTextIsAPlaceholder) {
  const std::set<std::string> titles = NamesWithPrefix("DOCS_PAGE_TITLE_");
  EXPECT_EQ(titles, NamesWithPrefix("DOCS_PAGE_CONTENTS_"));
  EXPECT_EQ(titles.size(), 41u) << "forty pages and the FAQ page";
  const std::set<std::string> entries = NamesWithPrefix("FAQ_TITLE_");
  EXPECT_EQ(entries, NamesWithPrefix("FAQ_QUESTION_"));
  EXPECT_EQ(entries, NamesWithPrefix("FAQ_SHORT_ANSWER_"));
  EXPECT_EQ(entries, NamesWithPrefix("FAQ_LONG_ANSWER_"));
  EXPECT_EQ(entries.size(), 107u);
  for (const auto &[name, value] : Entries()) {
    const std::string text = Lower(value.c_str());
    for (const char *placeholder : kPlaceholderPhrases)
      EXPECT_EQ(text.find(placeholder), std::string::npos) << name.c_str() << " holds \"" << placeholder << "\"";
  }
}

// The contents lead, link by link, to every documentation page, and the FAQ
// page lists every entry.
TEST_F(DocumentationPagesTest, TheContentsReachEveryPageAndTheFAQPageEveryEntry) {
  std::set<std::string> reached = {"toc"}, faqs;
  std::vector<std::string> queue = {"toc"};
  while (!queue.empty()) {
    const std::string page = queue.back();
    queue.pop_back();
    std::set<std::string> links, ignored;
    Links(Text("DOCS_PAGE_CONTENTS_" + page), links, ignored);
    for (const std::string &link : links)
      if (reached.insert(link).second) queue.push_back(link);
  }
  std::set<std::string> unreached;
  for (const std::string &page : NamesWithPrefix("DOCS_PAGE_TITLE_"))
    if (!reached.count(page)) unreached.insert(page);
  EXPECT_TRUE(unreached.empty()) << "first unreached: " << *unreached.begin();
  EXPECT_TRUE(Text("DOCS_PAGE_CONTENTS_toc").find("[docs-faq]") != std::string::npos);

  std::set<std::string> ignored, listed;
  Links(Text("DOCS_PAGE_CONTENTS_FAQ"), ignored, listed);
  EXPECT_EQ(listed, NamesWithPrefix("FAQ_TITLE_"));
}

// Each page and entry expands without error, and a page never shows the raw
// name of a topic that has no page (a quoted label).
TEST_F(DocumentationPagesTest, EveryPageExpandsAndItsLinksHaveTitles) {
  for (const std::string &page : NamesWithPrefix("DOCS_PAGE_CONTENTS_")) {
    std::string html = ProcessDocPage_E(*ts, Text("DOCS_PAGE_CONTENTS_" + page).c_str());
    EXPECT_FALSE(ts->errorOccurred) << page << ": " << TakeError();
    EXPECT_EQ(html.find("\"docs-"), std::string::npos) << page << " links to a page without a title";
    EXPECT_EQ(html.find("\"faq-"), std::string::npos) << page << " links to an entry without a title";
    ResetTempString(*ts);
  }
}

// The search finds the pages and entries that explain a word: a table of
// words and the topics the results must include.
TEST_F(DocumentationPagesTest, TheSearchFindsThePagesThatExplainAWord) {
  const struct {
    const char *word;
    std::vector<const char *> topics;
  } cases[] = {
      {"rotated", {"docs-rotatedlogs", "faq-rotatedlogs"}},
      {"spider", {"docs-spiders", "faq-spiders", "docs-filterexamples", "faq-addspider"}},
      {"password", {"docs-firstrun", "docs-users", "faq-forgotpassword", "faq-viewerpassword", "faq-ldap"}},
      {"reverse proxy", {"faq-reverseproxy"}},
      {"LogFormat", {"faq-apachelogformat"}},
      {"404", {"faq-brokenlinks"}},
      {"set-up token", {"docs-firstrun", "faq-setuptoken"}},
      {"expire_database", {"docs-expiring", "faq-expireold"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    const std::string page = Search(c.word);
    for (const char *topic : c.topics)
      EXPECT_NE(page.find(std::string("?ho+") + topic + ">"), std::string::npos) << topic;
  }
}

}  // namespace
