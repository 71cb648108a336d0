// The built-in lists of spiders, browsers, search engines and server
// responses against the agents, referrers and codes that servers log
// today, through the real quarvel on the plug-in's own profile: each line
// of a small combined log names one of them, and the tables count each as
// what it is (a robot whose agent also says "Mozilla", "Chrome" or "Safari"
// is a spider, not a browser).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

// Tables of agents, referrers and codes pair what goes into a log with the name expected for it,
// and both the log lines and the expected counts are derived from them, so a new entry needs no
// total changed by hand. BeforeStart writes the lines from LogText and builds a profile whose four
// views are addressed by position: 0 spiders, 1 browsers, 2 search engines, 3 responses. Two tests
// export views as text, parse them with Rows and compare whole maps, so a surplus row fails as
// well as a missing one. The last test reads its view as a page over HTTP.
struct Agent {
  // Exactly one of spider and browser must be set: the robots test looks at spider first and, when
  // it is null, uses browser as a map key, which must not be null.
  const char *text, *spider, *browser;  // browser: null for a spider
};

// A name may stand here more than once, and the expected hits add up: the two spellings of
// Google's fetcher make one row of 2.
const Agent kAgents[] = {
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; bingbot/2.0; "
     "+http://www.bing.com/bingbot.htm) Chrome/116.0.1938.76 Safari/537.36",
     "Bingbot", nullptr},
    {"Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)", "Baidu Spider",
     nullptr},
    {"Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)", "Ahrefs Bot", nullptr},
    {"Mozilla/5.0 (compatible; MJ12bot/v1.4.8; http://mj12bot.com/)", "Majestic MJ12 Bot", nullptr},
    {"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.6099.199 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
     "+http://www.google.com/bot.html)",
     "Googlebot", nullptr},
    {"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", "Yandex", nullptr},
    {"DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)", "DuckDuckGo Bot", nullptr},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_5) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/13.1.1 Safari/605.1.15 (Applebot/0.1; +http://www.apple.com/go/applebot)",
     "Applebot", nullptr},
    {"Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)", "Semrush Bot", nullptr},
    {"facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)", "Facebook External Hit",
     nullptr},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; OAI-SearchBot/1.0; "
     "+https://openai.com/searchbot",
     "OpenAI Search Bot", nullptr},
    // Feed readers, spelled as they send themselves: Google's fetcher in
    // both of its spellings, and Feedly, which names Google's fetcher as
    // the one it is like.
    {"Feedfetcher-Google; (+http://www.google.com/feedfetcher.html)", "Google Feed Fetcher", nullptr},
    {"FeedFetcher-Google; (+http://www.google.com/feedfetcher.html; 4 subscribers; feed-id=1182)",
     "Google Feed Fetcher", nullptr},
    {"Feedly/1.0 (+http://www.feedly.com/fetcher.html; 3 subscribers; like FeedFetcher-Google)", "Feedly",
     nullptr},
    // Robots of the language-model companies.
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; +https://openai.com/gptbot)",
     "OpenAI GPTBot", nullptr},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; "
     "+claudebot@anthropic.com)",
     "Anthropic ClaudeBot", nullptr},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; PerplexityBot/1.0; "
     "+https://perplexity.ai/perplexitybot)",
     "Perplexity Bot", nullptr},
    {"Mozilla/5.0 (Linux; Android 5.0) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36 "
     "(compatible; Bytespider; spider-feedback@bytedance.com)",
     "ByteDance Bytespider", nullptr},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/119.0.0.0 Safari/537.36 (Amazonbot/0.1; +https://developer.amazon.com/support/amazonbot)",
     "Amazonbot", nullptr},
    {"Mozilla/5.0 (compatible;PetalBot;+https://webmaster.petalsearch.com/site/petalbot)", "Petal Bot",
     nullptr},
    {"Twitterbot/1.0", "Twitterbot", nullptr},
    {"LinkedInBot/1.0 (compatible; Mozilla/5.0; Apache-HttpClient +http://www.linkedin.com)", "LinkedIn Bot",
     nullptr},
    // Command-line clients and libraries: robots alike, none a browser.
    {"curl/8.5.0", "curl", nullptr},
    {"Wget/1.21.4", "Wget", nullptr},
    {"HTTPie/3.2.2", "HTTPie", nullptr},
    {"python-requests/2.31.0", "Python Requests", nullptr},
    {"Python-urllib/3.12", "Python urllib", nullptr},
    {"Go-http-client/2.0", "Go HTTP Client", nullptr},
    {"libwww-perl/6.72", "libwww-perl", nullptr},
    {"aria2/1.37.0", "aria2", nullptr},
    {"Mozilla/5.0 (Windows NT; Windows NT 10.0; en-US) WindowsPowerShell/5.1.19041.3803",
     "Windows PowerShell", nullptr},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
     "Safari/537.36 Edg/120.0.0.0",
     nullptr, "Microsoft Edge"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
     "Safari/537.36",
     nullptr, "Chrome"},
    {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", nullptr, "Firefox"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
     "Safari/605.1.15",
     nullptr, "Safari"},
    {"Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko", nullptr, "Internet Explorer"},
};

struct Engine {
  const char *referrer, *engine;
};
// The search phrase sits under a different parameter from engine to engine (q for Bing, text for
// Yandex, wd for Baidu), but only the engine's name is compared.
const Engine kEngines[] = {
    {"https://www.bing.com/search?q=red+shoes&form=QBLH", "Bing"},
    {"https://duckduckgo.com/?q=red+shoes", "DuckDuckGo"},
    {"https://yandex.ru/search/?text=red+shoes&lr=213", "Yandex"},
    {"https://www.baidu.com/s?ie=utf-8&wd=red+shoes", "Baidu"},
    {"https://www.google.com/search?q=red+shoes", "Google"},
};

struct Response {
  int code;
  const char *label;
};
// These hits also land in the browser table, so the expected Firefox count relies on error
// responses being counted like the others.
const Response kResponses[] = {
    {308, "Permanent Redirect"},
    {416, "Range Not Satisfiable"},
    {429, "Too Many Requests"},
    {451, "Unavailable For Legal Reasons"},
    {422, "Unprocessable Content"},
    {499, "Client Closed Request"},
    {404, "Not Found"},
};

// The same text as the Firefox entry of kAgents. Another browser here would also need another name
// where the robots test adds the engine and response lines to "Firefox".
const char kBrowserAgent[] = "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0";

std::string LogText() {
  std::string text;
  int n = 0;
  auto line = [&](const std::string &host, int code, const std::string &referrer, const std::string &agent) {
    char time[32];
    std::snprintf(time, sizeof time, "10:%02d:%02d", n / 60, n % 60);
    n++;
    // Nothing is escaped here, so a double quote inside an agent or referrer of the tables would
    // end its quoted field early.
    text += host + " - - [10/Mar/2024:" + time + " +0000] \"GET /a.html HTTP/1.1\" " + std::to_string(code) +
            " 100 \"" + referrer + "\" \"" + agent + "\"\n";
  };
  // With "-" as the referrer these hits name no search engine; they fall into the row that the
  // search engine test removes.
  for (const Agent &agent : kAgents) line("192.0.2.1", 200, "-", agent.text);
  for (const Engine &engine : kEngines) line("192.0.2.2", 200, engine.referrer, kBrowserAgent);
  for (const Response &response : kResponses) line("192.0.2.3", response.code, "-", kBrowserAgent);
  return text;
}

std::string View(const std::string &name, const std::string &field) {
  // Rows looks for a "Hits" column straight after the items, and the response test looks for
  // labels in parentheses, so the options and those checks have to change together.
  return e2e_statistics::OneSubviewView(name, "field:" + field, "inherit", "entries",
                                        "ViewSidebar,ViewMenu,HitsColumn,ParenthesizedItems", 100, 100);
}

// The rows of an exported table: item -> hits.
std::map<std::string, int> Rows(const std::string &output, const std::string &heading) {
  std::map<std::string, int> rows;
  // The search includes ",Hits" and the line end, so the heading text elsewhere in the output does
  // not pass for the start of the table.
  const std::string::size_type start = output.find(heading + ",Hits\n");
  // Without the heading the result is an empty map, which the callers' comparison with a filled
  // map reports as a failure.
  if (start == std::string::npos) return rows;
  const std::string rest = output.substr(start);
  // The closing newline is only looked at, not consumed, because it is also the opening newline of
  // the next row; consuming it would skip every second row. The heading line does not match, as
  // "Hits" is not a number, and an item containing a comma is left out.
  const std::regex row("\n([^,\n]+),(\\d+)(?=\n)");
  for (std::sregex_iterator m(rest.begin(), rest.end(), row), end; m != end; ++m)
    rows[(*m)[1].str()] = std::stoi((*m)[2].str());
  return rows;
}

class CurrentAgentsTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    // The folder has to exist before the log can be written into it, and the log is in place
    // before BuildProfile gets a profile that points at that folder.
    std::filesystem::create_directories(dir.File("logs"));
    WriteFile(dir.File("logs/access.log"), LogText());
    BuildProfile("site", e2e_info::CombinedSampleReading(dir.File("logs"), info) +
                             e2e_statistics::ViewInfo(
                                 View("Spiders", "spider") + View("Browsers", "web browser") +
                                 View("Engines", "search engine") + View("Responses", "server response")));
  }

  // The profile name "site" is the one given to BuildProfile and the one in the URL of the
  // response test.
  RunResult Quarvel(const std::vector<std::string> &words) { return RunProfile("site", words); }

  std::map<std::string, int> Exported(const char *view, const std::string &heading) {
    RunResult run = Quarvel({"-cm", "export_view_table", "-asv", view});
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed run is
    // recorded here with its output and parsing still goes on.
    EXPECT_EQ(run.status, 0) << run.output;
    return Rows(run.output, heading);
  }
};

// Works out both expected tables from kAgents in one pass, then compares them with views 0 and 1.
TEST_F(CurrentAgentsTest, TodaysRobotsAreSpidersAndNoBrowsers) {
  std::map<std::string, int> spiders, browsers;
  int robots = 0;
  for (const Agent &agent : kAgents) {
    if (agent.spider) {
      spiders[agent.spider]++;
      robots++;
    } else {
      browsers[agent.browser]++;
    }
  }
  // The lines of the engines and responses come from one browser.
  browsers["Firefox"] += static_cast<int>(std::size(kEngines) + std::size(kResponses));
  // Robots are not absent from the browser table but gathered in one row of their own. Comparing
  // its count, 31 for the present list, shows a robot that was taken for a browser even if that
  // browser has a row anyway.
  browsers["(spider)"] = robots;
  std::map<std::string, int> spiderRows = Exported("0", "The spider of each hit");
  // This row holds the hits from browsers, here 5 agents plus 12 engine and response lines; it is
  // no spider's name, so it goes before the comparison.
  spiderRows.erase("(not a spider)");
  EXPECT_EQ(spiderRows, spiders);
  std::map<std::string, int> browserRows;
  // Items are cut at the first slash and their hits summed, so several versions of one browser
  // count together: "Firefox/121.0" would add to "Firefox". An item without a slash, such as
  // "(spider)", is kept whole, since find then gives npos.
  for (const auto &[item, hits] : Exported("1", "The web browser of each hit"))
    browserRows[item.substr(0, item.find('/'))] += hits;
  EXPECT_EQ(browserRows, browsers);
}

TEST_F(CurrentAgentsTest, TodaysSearchEnginesAreRecognised) {
  std::map<std::string, int> engines;
  for (const Engine &engine : kEngines) engines[engine.engine]++;
  std::map<std::string, int> rows = Exported("2", "The search engine of each hit");
  // Holds the hits whose referrer is "-": the lines of kAgents and kResponses, 43 in all. The
  // engines' own rows must then match exactly, one hit each.
  rows.erase("(no search engine)");
  EXPECT_EQ(rows, engines);
}

TEST_F(CurrentAgentsTest, TodaysResponseCodesHaveTheirNames) {
  e2e_http::Response page = Fetch("/?rfcf+site+cm+vs+asv+3");
  // Fatal, so that a page cut off in transfer is reported as such and not as a series of missing
  // labels.
  ASSERT_TRUE(page.complete) << page.statusLine;
  EXPECT_FALSE(Has(page.body, "Unknown response")) << page.body;
  // The ">" before the code and "</a>" after it make the code the whole end of the link's text, as
  // in ">404</a> (Not Found)", so the number elsewhere on the page does not count. Each code is
  // checked even after one has failed.
  for (const Response &response : kResponses)
    EXPECT_TRUE(Has(page.body, ">" + std::to_string(response.code) + "</a> (" + response.label + ")"))
        << response.code << "\n"
        << page.body;
}

}  // namespace
