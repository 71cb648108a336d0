// The documentation as a browser and a terminal see it: the real quarvel's
// web server answers the contents, every page and FAQ entry they lead to,
// link by link, with a written page (a title of its own, no placeholder,
// no error), and the command line prints the contents.
#include <cctype>
#include <deque>
#include <map>
#include <regex>
#include <set>
#include <vector>

#include "auth_login_fixture.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using namespace e2e_http;

using DocumentationServerTest = ServerTest;

const char *const kPlaceholders[] = {"will describe", "will explain", "This page will", "full answer will",
                                     "not written yet"};

// The "?ho+docs-NAME" and "?ho+faq-NAME" targets that a page links to.
std::set<std::string> HelpLinks(const std::string &body) {
  static const std::regex link("\\?ho\\+((docs|faq)-[A-Za-z0-9_]+)");
  std::set<std::string> topics;
  for (std::sregex_iterator m(body.begin(), body.end(), link), end; m != end; ++m) topics.insert((*m)[1]);
  return topics;
}

std::string Heading(const std::string &body) {
  const std::string::size_type start = body.find("<h1>");
  if (start == std::string::npos) return "";
  return body.substr(start + 4, body.find("</h1>", start) - start - 4);
}

TEST_F(DocumentationServerTest, TheContentsLeadToEveryPageAndEntryAndEachIsWritten) {
  std::set<std::string> seen = {"docs-toc"};
  std::deque<std::string> queue = {"docs-toc"};
  long pages = 0, entries = 0;
  while (!queue.empty()) {
    const std::string topic = queue.front();
    queue.pop_front();
    SCOPED_TRACE(topic);
    Client client(port);
    client.Send(Get("/?ho+" + topic));
    Response response = client.Read();
    ASSERT_TRUE(response.complete);
    ASSERT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    const std::string &body = response.body;
    const std::string name = topic.substr(topic.find('-') + 1);
    const std::string heading = Heading(body);
    EXPECT_FALSE(heading.empty()) << body.substr(0, 400);
    // A page the dictionary lacks shows its own name as its title.
    EXPECT_NE(heading, name);
    EXPECT_EQ(heading.find("FAQ_TITLE_"), std::string::npos);
    for (const char *placeholder : kPlaceholders) EXPECT_FALSE(Contains(body, placeholder)) << placeholder;
    EXPECT_FALSE(Contains(body, "Quarvel Error")) << body.substr(0, 600);
    EXPECT_TRUE(body.ends_with("</html>\n"));
    (topic.rfind("faq-", 0) == 0 ? entries : pages)++;
    for (const std::string &link : HelpLinks(body))
      if (link != "docs-all" && seen.insert(link).second) queue.push_back(link);
  }
  // Forty pages, the FAQ page among the pages, and every entry of the FAQ.
  EXPECT_EQ(pages, 41);
  EXPECT_EQ(entries, 107);
}

TEST_F(DocumentationServerTest, AFAQEntryShowsItsQuestionAndBothAnswers) {
  Client client(port);
  client.Send(Get("/?ho+faq-rotatedlogs"));
  Response response = client.Read();
  ASSERT_TRUE(response.complete);
  EXPECT_EQ(Heading(response.body), "Reading rotated logs exactly once");
  EXPECT_TRUE(Contains(response.body, "<h3>My web server rotates and compresses its logs.")) << response.body;
  EXPECT_TRUE(Contains(response.body, "<b>Short answer.</b> Give a file pattern"));
  EXPECT_TRUE(Contains(response.body, "first 16384 bytes"));
  EXPECT_TRUE(Contains(response.body, "log_source_url \"/var/log/apache2/access.log*\""));
}

// A server whose administrator password has been chosen.
class DocumentationSearchTest : public ServerTest {
 protected:
  void BeforeStart() override { test_files::WriteFile(info + "AdminPassword", e2e_login::kSecretDigest); }
};

// The search box finds the pages that explain a word, each as a link.
TEST_F(DocumentationSearchTest, TheSearchBoxFindsThePagesThatExplainAWord) {
  const struct {
    const char *word;
    std::vector<const char *> topics;
  } cases[] = {
      {"rotated", {"faq-rotatedlogs", "docs-rotatedlogs"}},
      {"spider", {"docs-spiders", "faq-spiders", "faq-addspider"}},
      {"password", {"docs-firstrun", "docs-users", "faq-forgotpassword", "faq-viewerpassword"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    const std::string body = std::string("searchdocstext=") + c.word + "&searchdocs=Search";
    Client client(port);
    client.Send(e2e_http::PostForm(body));
    Response response = client.Read();
    ASSERT_TRUE(response.complete);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_FALSE(Contains(response.body, "Quarvel Error")) << response.body.substr(0, 600);
    for (const char *topic : c.topics)
      EXPECT_TRUE(Contains(response.body, std::string("?ho+") + topic + ">"))
          << topic << "\n"
          << response.body.substr(0, 3000);
  }
}

// On a new installation (no administrator password yet) the search box of
// the contents answers with its results, as the pages themselves are
// answered, never with the page that chooses the password.
TEST_F(DocumentationServerTest, TheSearchBoxWorksBeforeAPasswordIsChosen) {
  Client contents(port);
  contents.Send(Get("/?ho+docs-toc"));
  Response toc = contents.Read();
  ASSERT_TRUE(toc.complete);
  ASSERT_TRUE(Contains(toc.body, "name=\"searchdocstext\"")) << toc.body.substr(0, 2000);
  const std::string body =
      "cgionly_formtoken=" + e2e_login::FormTokenOf(toc.body) + "&searchdocstext=rotated&searchdocs=Search";
  Client client(port);
  client.Send(e2e_http::PostForm(body));
  Response response = client.Read();
  ASSERT_TRUE(response.complete);
  EXPECT_FALSE(e2e_login::IsChoosePasswordPage(response.body)) << response.body.substr(0, 2000);
  EXPECT_TRUE(Contains(response.body, "?ho+docs-rotatedlogs>")) << response.body.substr(0, 3000);
  EXPECT_FALSE(test_files::Exists(info + "AdminPassword"));
}

// The search box finds every documentation page by each word of its title,
// as the contents show the title: a reader who types "troubleshooting" or
// "exporting" finds the page so named. Words that name nothing on their
// own ("and", "the") are left out.
TEST_F(DocumentationSearchTest, EveryPageIsFoundByEachWordOfItsTitle) {
  const std::string text =
      e2e_info::ReadFile(std::string(QUARVEL_SOURCE_DIR) + "/data/languages/English-Docs");
  const std::regex title("\nDOCS_PAGE_TITLE_([A-Za-z0-9_]+) \"([^\"]*)\"");
  const std::set<std::string> joining = {"a", "an", "and", "as", "by", "of", "the", "up", "with"};
  std::map<std::string, std::set<std::string>> pagesOfWord;  // word -> the pages it must find
  long pages = 0;
  for (std::sregex_iterator m(text.begin(), text.end(), title), end; m != end; ++m) {
    pages++;
    const std::string shown = e2e_info::ReplaceAll((*m)[2], "{PRODUCT_NAME}", "Quarvel");
    const std::regex word("[A-Za-z0-9][A-Za-z0-9-]*");
    for (std::sregex_iterator w(shown.begin(), shown.end(), word), last; w != last; ++w) {
      std::string lower = (*w)[0];
      for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!joining.count(lower)) pagesOfWord[lower].insert((*m)[1]);
    }
  }
  ASSERT_EQ(pages, 40);
  for (const auto &[word, names] : pagesOfWord) {
    SCOPED_TRACE(word);
    const std::string body = "searchdocstext=" + word + "&searchdocs=Search";
    Client client(port);
    client.Send(e2e_http::PostForm(body));
    Response response = client.Read();
    ASSERT_TRUE(response.complete);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    for (const std::string &name : names)
      EXPECT_TRUE(Contains(response.body, "?ho+docs-" + name + ">")) << "docs-" << name << " is not found";
  }
}

// All documentation on one page: every page and entry, with no error.
TEST_F(DocumentationServerTest, AllDocumentationShowsEveryPageAndEntry) {
  Client client(port);
  client.Send(Get("/?ho+docs-all"));
  Response response = client.Read();
  ASSERT_TRUE(response.complete);
  ASSERT_EQ(response.statusLine, "HTTP/1.1 200 OK");
  const std::string &body = response.body;
  EXPECT_FALSE(Contains(body, "Quarvel Error")) << body.substr(0, 600);
  EXPECT_TRUE(Contains(body, "<h1>Rotated Logs and Updates</h1>"));
  EXPECT_TRUE(Contains(body, "<h1>Behind a reverse proxy</h1>"));
  EXPECT_TRUE(body.ends_with("</html>\n"));

  // The command line shows the same pages and entries, without the option
  // pages of the web: the heading of the whole, 41 pages and 107 entries.
  e2e_info::RunResult run = e2e_info::RunQuarvel(QUARVEL_EXE, {"-laid", info, "-ho", "docs-all"});
  EXPECT_EQ(run.status, 0) << run.output.substr(0, 600);
  long headings = 0;
  for (size_t at = run.output.find("<h1>"); at != std::string::npos; at = run.output.find("<h1>", at + 1))
    headings++;
  EXPECT_EQ(headings, 1 + 41 + 107);
}

TEST_F(DocumentationServerTest, TheCommandLinePrintsTheContents) {
  e2e_info::RunResult run = e2e_info::RunQuarvel(QUARVEL_EXE, {"-laid", info, "-ho", "docs-toc"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "Quarvel Documentation")) << run.output.substr(0, 500);
  EXPECT_TRUE(Contains(run.output, "Rotated Logs and Updates")) << "a link label is the page's title";
  EXPECT_FALSE(Contains(run.output, "This page will"));

  // The contents name every page by its title, and the FAQ page every entry.
  auto titles = [](const char *module, const char *prefix) {
    const std::string text =
        e2e_info::ReadFile(std::string(QUARVEL_SOURCE_DIR) + "/data/languages/" + module);
    std::vector<std::string> found;
    const std::regex title(std::string("\n") + prefix + "([A-Za-z0-9_]+) \"([^\"]*)\"");
    for (std::sregex_iterator m(text.begin(), text.end(), title), end; m != end; ++m)
      if ((*m)[1] != "toc") found.push_back(e2e_info::ReplaceAll((*m)[2], "{PRODUCT_NAME}", "Quarvel"));
    return found;
  };
  const std::vector<std::string> pages = titles("English-Docs", "DOCS_PAGE_TITLE_");
  EXPECT_EQ(pages.size(), 39u);
  for (const std::string &page : pages) EXPECT_TRUE(Contains(run.output, page)) << page;
  EXPECT_TRUE(Contains(run.output, "Frequently Asked Questions"));
  e2e_info::RunResult faq = e2e_info::RunQuarvel(QUARVEL_EXE, {"-laid", info, "-ho", "docs-faq"});
  EXPECT_EQ(faq.status, 0) << faq.output.substr(0, 500);
  const std::vector<std::string> entries = titles("English-FAQ", "FAQ_TITLE_");
  EXPECT_EQ(entries.size(), 107u);
  for (const std::string &entry : entries) EXPECT_TRUE(Contains(faq.output, entry + "</a>")) << entry;
}

}  // namespace
