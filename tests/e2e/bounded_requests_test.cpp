// What an anonymous client or a viewer can make the server spend or see,
// attacked over real HTTP on the bundled Combined sample: every number a
// request may set has a bound that fits what a page draws, walked over the
// whole option catalogue; patterns from a request are compiled by the
// linear-time engine; a request child has an address-space ceiling; a
// page's pictures go only to the client they were drawn for; the pages one
// address still reads keep working however many others it shows; "Save
// Configuration As" keeps the profile's secrets; and request heads that
// readers could frame differently are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "config/config_command.h"
#include "config/web_rules.h"
#include "core/request_memory.h"
#include "options/option_catalogue_table.h"
#include "site_server_fixture.h"

namespace {

using e2e_auth::Page;
using e2e_http::Client;
using e2e_http::Response;
using e2e_login::CookieJar;
using e2e_login::Has;
using e2e_site::kStranger;

constexpr char kRequestLimit[] = "is greater than the largest a request may set (";

class BoundedRequestsTest : public e2e_site::SiteServerTest {
 protected:
  Page Anonymous(const std::string &words, const std::string &profile = "site") {
    return Request("/?rfcf+" + profile + "+cm+vs+" + words, "", nullptr, kStranger);
  }
  // The address of the first picture the page shows.
  static std::string Picture(const std::string &body) {
    std::smatch found;
    static const std::regex image("src=\"?[^ >\"]*?(/TempImages/[^ >\"]+\\.gif)");
    return std::regex_search(body, found, image) ? found[1].str() : std::string();
  }
  // The closed profile's graph as the administrator views it; the address
  // of its picture.
  std::string ClosedGraphPicture(CookieJar &admin, Page &page) {
    AdministratorToken(admin);
    page = Request("/?rfcf+closed+cm+vs+asv+2", "", &admin);
    return Picture(page.body);
  }
  // The administrator's filter of nested repeats: the POSIX engine expands
  // it into 877 MB.
  Page NestedRepeatsOfTheAdministrator(CookieJar &admin) {
    return Request("/?rfcf+site+cm+vs+asv+1+filters+%22regexp:page:((a%7B200%7D)%7B200%7D)%7B100%7Dx%22", "",
                   &admin);
  }
  Response Raw(const std::string &request) {
    Client client(port);
    client.Send(request);
    return client.Read(false, 20);
  }
};

// One value word for each parameter of an option: the parameter under test
// gets `huge`, the others a value their own range takes.
std::string Words(const char *notation, size_t tested, const std::string &huge) {
  std::string words;
  size_t index = 0;
  for (const char *word = notation;; index++) {
    const char *comma = std::strstr(word, ", ");
    const std::string parameter(word, comma ? static_cast<size_t>(comma - word) : std::strlen(word));
    std::string value;
    if (index == tested)
      value = huge;
    else if (parameter.rfind("integer", 0) == 0)
      value = parameter.size() > 8 && std::isdigit(static_cast<unsigned char>(parameter[8]))
                  ? parameter.substr(8, parameter.find('.') - 8)
                  : "0";
    else if (parameter.rfind("bytes", 0) == 0)
      value = "1k";
    else if (parameter.rfind("bool", 0) == 0)
      value = "false";
    else
      value = "calendar_day";  // a text type, as statistics_font takes first
    words += "+" + value;
    if (!comma) break;
    word = comma + 2;
  }
  return words;
}

// Every number of every option in the catalogue, sent from an anonymous
// client at a value past any page's needs: a request may not set it (the
// option is the administrator's), or the value is refused naming the
// option and the largest a request may give, or refused by the option's
// own range.  Never is it taken.
TEST_F(BoundedRequestsTest, EveryNumberARequestMaySetHasABoundThatFitsAPage) {
  size_t walked = 0, bounded = 0;
  for (const option_catalogue::CatalogueSection &section : option_catalogue::Sections()) {
    for (const option_catalogue::OptionRow &row : section.rows) {
      if (std::strcmp(row.parameters, "none") == 0) continue;
      // The global categories are left as they are for every request that
      // is not the administrator's, silently.
      if (row.category >= 1 && row.category <= 3) continue;
      size_t index = 0;
      for (const char *word = row.parameters;; index++) {
        const bool integer = std::strncmp(word, "integer", 7) == 0,
                   bytes = std::strncmp(word, "bytes", 5) == 0;
        if (integer || bytes) {
          SCOPED_TRACE(std::string(row.longName) + " parameter " + std::to_string(index + 1));
          walked++;
          const std::string huge = integer ? "2147483647" : "1000G";
          Page page = Anonymous(std::string("asv+0+") + row.shortcut + Words(row.parameters, index, huge));
          // (log_field_index shares its shortcut with log_field_info.)
          const bool protectedOption = Has(page.body, "Attempt to change a protected option (");
          const bool requestBound = Has(page.body, kRequestLimit) && Has(page.body, row.longName);
          const bool ownRange = Has(page.body, "is greater than maximum legal value (");
          EXPECT_TRUE(protectedOption || requestBound || ownRange) << page.body.substr(0, 2000);
          if (requestBound) bounded++;
        }
        const char *comma = std::strstr(word, ", ");
        if (!comma) break;
        word = comma + 2;
      }
    }
  }
  // The walk met the numbers that used to be open: pie-chart slices, table
  // item rows and lengths, session memory, hash-table sizes ...
  EXPECT_GT(walked, 40u);
  EXPECT_GT(bounded, 30u);
}

TEST_F(BoundedRequestsTest, BadNumbersFromARequestAreRefusedNamingTheOption) {
  struct Option {
    const char *shortcut, *longName, *label;
  } options[] = {
      {"mpcs", "max_pie_chart_slices", "Maximum pie chart slices"},
      {"mtir", "max_table_item_rows", "Maximum table item rows"},
      {"msmu", "maximum_session_memory_usage", "Maximum session memory usage"},
  };
  const char *values[] = {"-5",  "2147483647", "99999999999999999999",
                          "abc", "%22%22",     "%22%3Cscript%3Ealert(1)%3C/script%3E%22"};
  for (const Option &option : options) {
    for (const char *value : values) {
      SCOPED_TRACE(std::string(option.shortcut) + " " + value);
      Page page = Anonymous(std::string("asv+1+") + option.shortcut + "+" + value);
      EXPECT_TRUE(Has(page.body, option.longName) || Has(page.body, option.label))
          << page.body.substr(0, 2000);
      EXPECT_TRUE(Has(page.body, "Value specified for variable 1") || Has(page.body, "expected") ||
                  Has(page.body, "xpected"))
          << page.body.substr(0, 2000);
      EXPECT_FALSE(Has(page.body, "<script>alert(1)")) << page.body.substr(0, 2000);
      EXPECT_FALSE(Has(page.body, ">/index.html<")) << "the page was drawn";
    }
  }
  // The attack of the review: refused at once, naming the option and the
  // largest value a request may give.
  Page slices = Anonymous("asv+1+mpcs+2147483647");
  EXPECT_TRUE(Has(slices.body, std::string(kRequestLimit) + "360)")) << slices.body.substr(0, 2000);
  EXPECT_TRUE(Has(slices.body, "max_pie_chart_slices")) << slices.body.substr(0, 2000);
  // A value in the bound draws the page.
  Page fine = Anonymous("asv+1+mpcs+300+mtir+5");
  EXPECT_FALSE(Has(fine.body, "Value specified")) << fine.body.substr(0, 2000);
  EXPECT_TRUE(Has(fine.body, "/index.html")) << fine.body.substr(0, 4000);
  // The administrator's own profile may ask for more than a request.
  test_files::WriteFile(info + "Configs/site",
                        test_files::ReadFile(info + "Configs/site") + "max_pie_chart_slices 2147483647\n");
  Page many = Anonymous("asv+1");
  EXPECT_FALSE(Has(many.body, "Value specified")) << many.body.substr(0, 2000);
  EXPECT_TRUE(Has(many.body, "/index.html")) << many.body.substr(0, 4000);
}

TEST_F(BoundedRequestsTest, APatternFromARequestIsCompiledWithinAMemoryBudget) {
  // Nested bounded repeats: the POSIX engine expands them into 877 MB.
  Page bomb = Anonymous("asv+1+filters+%22regexp:page:((a%7B200%7D)%7B200%7D)%7B100%7Dx%22");
  EXPECT_TRUE(Has(bomb.body, "is too large: compiled, it would need more memory"))
      << bomb.body.substr(0, 2000);
  Page wildcard = Anonymous("asv+1+filters+%22regexp:page:(a%7B1000%7D)%7B1000%7D%22");
  EXPECT_TRUE(Has(wildcard.body, "is too large")) << wildcard.body.substr(0, 2000);
  // Back-references are still refused with their own message.
  Page back = Anonymous("asv+1+filters+%22regexp:page:(a)%5C1%22");
  EXPECT_TRUE(Has(back.body, "refers back to what one of its groups matched")) << back.body.substr(0, 2000);
  // POSIX extended syntax means the same to both engines.
  Page pages = Anonymous("asv+1+filters+%22regexp:page:%5E/%5B%5B:alpha:%5D%5D%2B%5C.html$%22");
  EXPECT_FALSE(Has(pages.body, "regular expression")) << pages.body.substr(0, 2000);
  EXPECT_TRUE(Has(pages.body, ">/index.html<")) << pages.body.substr(0, 6000);
  // The administrator's patterns keep the full POSIX engine.
  CookieJar admin;
  AdministratorToken(admin);
  Page own = Request("/?rfcf+site+cm+vs+asv+1+filters+%22regexp:page:%5E/(i)ndex%5C.html$%22", "", &admin);
  EXPECT_TRUE(Has(own.body, ">/index.html<")) << own.body.substr(0, 6000);
}

// A child that needs more than its ceiling answers an error page saying so
// and leaves a line in the task log; the server goes on serving.  A build
// with AddressSanitizer sets no ceiling (its shadow memory alone is
// terabytes of address space).
TEST_F(BoundedRequestsTest, ARequestChildThatReachesItsMemoryCeilingAnswersAnErrorPage) {
  if (!RequestMemoryLimitApplies()) GTEST_SKIP() << "no address-space limit under a sanitizer";
  // The shipped ceiling: the lesser of 2 GB and a quarter of the machine.
  EXPECT_LE(DefaultRequestMemoryLimit(), uint64_t{2} << 30);
  CookieJar admin;
  AdministratorToken(admin);
  Page plain = Request("/?rfcf+site+cm+vs+asv+2", "", &admin);
  EXPECT_TRUE(Has(plain.body, "/TempImages/")) << plain.body.substr(0, 3000);
  // 60 MB: the POSIX engine's expansion of the administrator's nested
  // repeats needs far more (877 MB without a ceiling).
  test_files::WriteFile(info + "DefaultConfig", "maximum_request_memory_usage 60M\n");
  Page stopped = NestedRepeatsOfTheAdministrator(admin);
  EXPECT_TRUE(Has(stopped.body, "needs more memory to compile than this process may use"))
      << stopped.body.substr(0, 3000);
  EXPECT_EQ(stopped.statusLine, "HTTP/1.1 503 Service Unavailable");
  EXPECT_FALSE(Has(stopped.body, ">/index.html<")) << stopped.body.substr(0, 3000);
  EXPECT_TRUE(Has(test_files::ReadFile(info + "TaskLog"), "\tERROR\t"))
      << test_files::ReadFile(info + "TaskLog");
  // The server goes on: the next page is drawn.
  Page again = Anonymous("asv+1");
  EXPECT_TRUE(Has(again.body, ">/index.html<")) << again.body.substr(0, 3000);
}

// The ceiling given on the server's command line holds for its children
// over the one of DefaultConfig (the shipped 0, the default ceiling).
class StartedWithAMemoryCeilingTest : public BoundedRequestsTest {
 protected:
  void BeforeStart() override {
    BoundedRequestsTest::BeforeStart();
    serverWords = {"-mrmu", "60M"};
  }
};

TEST_F(StartedWithAMemoryCeilingTest, TheCeilingGivenWhenTheServerStartsHolds) {
  if (!RequestMemoryLimitApplies()) GTEST_SKIP() << "no address-space limit under a sanitizer";
  CookieJar admin;
  AdministratorToken(admin);
  Page stopped = NestedRepeatsOfTheAdministrator(admin);
  EXPECT_EQ(stopped.statusLine, "HTTP/1.1 503 Service Unavailable");
  EXPECT_TRUE(Has(stopped.body, "needs more memory to compile than this process may use"))
      << stopped.body.substr(0, 3000);
  EXPECT_TRUE(Has(Anonymous("asv+1").body, ">/index.html<"));
}

TEST_F(BoundedRequestsTest, APicturesFolderIsUnguessableAndServedOnlyToItsClient) {
  CookieJar admin;
  Page page;
  const std::string picture = ClosedGraphPicture(admin, page);
  ASSERT_FALSE(picture.empty()) << page.body.substr(0, 6000);
  static const std::regex shape("/TempImages/[0-9]+/127_0_0_1/[0-9a-f]{32}/[^/]+\\.gif");
  EXPECT_TRUE(std::regex_match(picture, shape)) << picture;
  Response own = Raw(e2e_http::Get(picture));
  EXPECT_NE(own.statusLine.find("200"), std::string::npos) << own.statusLine;
  EXPECT_EQ(own.body.rfind("GIF8", 0), 0u);
  // Another machine, even with the exact address, gets nothing; nor does
  // a guess at the old layout.
  Client stranger(port, kStranger);
  stranger.Send(e2e_http::Get(picture));
  Response theirs = stranger.Read(false, 20);
  EXPECT_NE(theirs.statusLine.find("404"), std::string::npos) << theirs.statusLine;
  const std::string second = picture.substr(12, picture.find('/', 12) - 12);
  const std::string file = picture.substr(picture.rfind('/'));
  Client guesser(port, kStranger);
  guesser.Send(e2e_http::Get("/TempImages/" + second + "/127_0_0_1" + file));
  Response guessed = guesser.Read(false, 20);
  EXPECT_EQ(guessed.statusLine.find("200"), std::string::npos) << guessed.statusLine;
  // A stranger's own pictures are its own.
  Page strangers = Anonymous("asv+2");
  const std::string mine = Picture(strangers.body);
  ASSERT_FALSE(mine.empty()) << strangers.body.substr(0, 6000);
  Client again(port, kStranger);
  again.Send(e2e_http::Get(mine));
  EXPECT_NE(again.Read(false, 20).statusLine.find("200"), std::string::npos);
}

// The checks of what a path may serve are made on the path that is then
// served: spelled with empty, "." or encoded "." segments, a path into a
// protected folder is refused to everyone, its own client too, and the
// folders no client may read stay closed however they are named.
TEST_F(BoundedRequestsTest, AProtectedFolderIsClosedHoweverItsPathIsSpelled) {
  CookieJar admin;
  Page page;
  const std::string picture = ClosedGraphPicture(admin, page);
  ASSERT_FALSE(picture.empty()) << page.body.substr(0, 6000);
  // What an earlier version left where the server hands out files.
  test_files::WriteFile(info + "WebServerRoot/Exports/closed.csv", "Page,Hits\n/secret.html,7\n");
  test_files::WriteFile(info + "WebServerRoot/TempConfigs/1/127_0_0_1/x/closed.csv", "Page,Hits\n");
  const std::string rest = picture.substr(std::string("/TempImages").size());  // "/<seconds>/..."
  struct Folder {
    std::string name, rest;
  } folders[] = {
      {"TempImages", rest}, {"Exports", "/closed.csv"}, {"TempConfigs", "/1/127_0_0_1/x/closed.csv"}};
  for (const Folder &folder : folders) {
    const std::string inner = folder.rest.substr(1);
    for (const std::string &path :
         {"/./" + folder.name + folder.rest, "//" + folder.name + folder.rest,
          "/%2e/" + folder.name + folder.rest, "/%2E/" + folder.name + folder.rest,
          "/././" + folder.name + folder.rest, "/" + folder.name + "/./" + inner,
          "/" + folder.name + "//" + inner, "/" + folder.name + "/%2e/" + inner,
          "/x/../" + folder.name + folder.rest, "/x/%2e%2e/" + folder.name + folder.rest}) {
      SCOPED_TRACE(path);
      for (const char *source : {kStranger, "127.0.0.1"}) {
        Client client(port, source);
        client.Send(e2e_http::Get(path));
        Response answer = client.Read(false, 20);
        EXPECT_EQ(answer.statusLine, "HTTP/1.1 404 Not Found") << source;
        EXPECT_NE(answer.body.rfind("GIF8", 0), 0u) << source;
        EXPECT_FALSE(Has(answer.body, "Hits")) << source;
      }
    }
  }
  // Spelled as the one path it is, the picture is its client's alone, and
  // the closed folders nobody's.
  EXPECT_EQ(Raw(e2e_http::Get(picture)).statusLine, "HTTP/1.1 200 OK");
  Client stranger(port, kStranger);
  stranger.Send(e2e_http::Get(picture));
  EXPECT_EQ(stranger.Read(false, 20).statusLine, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(Raw(e2e_http::Get("/Exports/closed.csv")).statusLine, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(Raw(e2e_http::Get("/TempConfigs/1/127_0_0_1/x/closed.csv")).statusLine, "HTTP/1.1 404 Not Found");
  // A file elsewhere under the root is everyone's, as before.
  test_files::WriteFile(info + "WebServerRoot/picts/dot.gif", "GIF89a");
  Client open(port, kStranger);
  open.Send(e2e_http::Get("/picts/dot.gif"));
  EXPECT_EQ(open.Read(false, 20).statusLine, "HTTP/1.1 200 OK");

  // The administrator's temporary configuration of the closed profile,
  // named by its link in any spelling, asks a stranger for the viewing
  // password.
  std::smatch found;
  ASSERT_TRUE(std::regex_search(page.body, found, std::regex("rfcf\\+%22(TempConfigs/[^%]+)%22")))
      << page.body.substr(0, 6000);
  const std::string reference = found[1].str();
  const std::string tail = reference.substr(std::string("TempConfigs/").size());
  for (const std::string &spelled : {reference, "TempConfigs/./" + tail, "TempConfigs//" + tail,
                                     "TempConfigs/%2e/" + tail, "./" + reference, "/" + reference}) {
    SCOPED_TRACE(spelled);
    Page asked = Request("/?rfcf+%22" + spelled + "%22+cm+vs+asv+1", "", nullptr, kStranger);
    EXPECT_FALSE(Has(asked.body, ">/index.html<")) << asked.body.substr(0, 3000);
    EXPECT_TRUE(e2e_login::IsViewingPasswordPage(asked.body) ||
                asked.statusLine == "HTTP/1.1 400 Bad Request")
        << asked.statusLine << "\n"
        << asked.body.substr(0, 3000);
  }
}

// Everyone behind one proxy is one address: a page keeps its links, its
// form and its pictures while a hundred other pages are shown from there.
TEST_F(BoundedRequestsTest, AnOpenPageOutlivesAHundredOthersFromItsAddress) {
  Page first = Anonymous("asv+2");
  std::smatch found;
  static const std::regex link("href=\"quarvel(\\?rfcf\\+%22TempConfigs/[^\"]*\\+asv\\+1)\"");
  ASSERT_TRUE(std::regex_search(first.body, found, link)) << first.body.substr(0, 6000);
  const std::string followed = "/" + found[1].str();
  const std::string picture = Picture(first.body);
  ASSERT_FALSE(picture.empty());
  const e2e_options::Form form = e2e_options::FormOf(first.body, "pageForm");
  ASSERT_TRUE(e2e_options::ValueOf(form, "rfcf").rfind("TempConfigs/", 0) == 0) << first.body.substr(0, 6000);
  for (int i = 0; i < 100; i++) Anonymous("asv+" + std::to_string(i % 3));
  Page linked = Request(followed, "", nullptr, kStranger);
  EXPECT_FALSE(Has(linked.body, "Page Expired")) << linked.body.substr(0, 3000);
  EXPECT_TRUE(Has(linked.body, ">/index.html<")) << linked.body.substr(0, 3000);
  Page posted = Request("/", e2e_options::Body(form), nullptr, kStranger, true);
  EXPECT_FALSE(Has(posted.body, "Page Expired")) << posted.body.substr(0, 3000);
  EXPECT_TRUE(Has(posted.body, "/TempImages/")) << posted.body.substr(0, 3000);
  Client client(port, kStranger);
  client.Send(e2e_http::Get(picture));
  EXPECT_NE(client.Read(false, 20).statusLine.find("200"), std::string::npos) << picture;
}

TEST_F(BoundedRequestsTest, SaveConfigurationAsKeepsEverySecretAndMode600) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page asked = Post(
      "rfcf=closed&i=configpage&ip=configpage&cgionly_scriptsubmit=true&cgionly_configmenuoption=saveas"
      "&cgionly_formtoken=" +
          token,
      &admin);
  ASSERT_TRUE(Has(asked.body, "name=cn ")) << asked.body.substr(0, 6000);
  // The form as the administrator submits it, with the copy's name typed.
  const e2e_options::Form form = e2e_options::With(
      e2e_options::With(e2e_options::FormOf(asked.body, "mainform"), "cn", "copy1"), "save", "Save");
  Page saved = Post(e2e_options::Body(form), &admin);
  ASSERT_TRUE(std::filesystem::exists(info + "Configs/copy1")) << saved.body.substr(0, 3000);
  const std::string copy = test_files::ReadFile(info + "Configs/copy1");
  EXPECT_TRUE(std::regex_search(copy, std::regex("\nconfig_view_statistics_password \"?letmein\"? *\n")))
      << copy;
  EXPECT_TRUE(Has(copy, "access_combined.log")) << "the log source stays";
  struct stat status;
  ASSERT_EQ(stat((info + "Configs/copy1").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Its statistics ask an anonymous visitor for the password.
  Page view = Request("/?view+copy1", "", nullptr, kStranger);
  EXPECT_TRUE(e2e_login::IsViewingPasswordPage(view.body)) << view.body.substr(0, 3000);
}

TEST_F(BoundedRequestsTest, RequestHeadsThatReadersCouldFrameDifferentlyAreRefused) {
  struct Case {
    const char *name, *head, *status;
  } cases[] = {
      {"a folded line", "GET /picts/x.gif HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n 0\r\n", "400"},
      {"a second Host", "GET /picts/x.gif HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: example.org\r\n", "400"},
      {"a blank in a name", "GET /picts/x.gif HTTP/1.1\r\nHost: 127.0.0.1\r\nContent Length: 3\r\n", "400"},
      {"a line without a colon", "GET /picts/x.gif HTTP/1.1\r\nHost: 127.0.0.1\r\nno colon here\r\n", "400"},
      {"HTTP/2.0", "GET /picts/x.gif HTTP/2.0\r\nHost: 127.0.0.1\r\n", "400"},
      {"HTTP/0.9", "GET /picts/x.gif HTTP/0.9\r\nHost: 127.0.0.1\r\n", "400"},
      {"an unknown method", "BREW /picts/x.gif HTTP/1.1\r\nHost: 127.0.0.1\r\n", "501"},
      {"DELETE", "DELETE /?rfcf+site HTTP/1.1\r\nHost: 127.0.0.1\r\n", "501"},
      // A line end read two ways (RFC 9112 2.2): a proxy that ends a line at
      // a bare CR sees this Content-Length, and so takes the bytes after
      // the head as this request's body.
      {"a bare CR hiding a Content-Length",
       "GET /picts/x.gif HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: a\rContent-Length: 3\r\n", "400"},
      {"a bare CR in the request line", "GET /picts/x.gif\r HTTP/1.1\r\nHost: 127.0.0.1\r\n", "400"},
      {"a bare CR ending a line", "GET /picts/x.gif HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1\r\r\n", "400"},
      {"a bare LF among CR LF line ends", "GET /picts/x.gif HTTP/1.1\r\nHost: 127.0.0.1\nX-A: 1\r\n", "400"},
      {"a head of bare LF line ends", "GET /picts/x.gif HTTP/1.1\nHost: 127.0.0.1\n\n", "400"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port);
    // After the head, bytes that a second request would be read from.
    client.Send(std::string(c.head) + "\r\nabcGET /?rfcf+site+cm+vs HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    Response answer = client.Read(false, 20);
    EXPECT_EQ(answer.statusLine.find(std::string(" ") + c.status + " "), 8u) << answer.statusLine;
    EXPECT_TRUE(client.ClosedByServer()) << "nothing after the refusal is read as a request";
  }
  // A well-framed request is answered as before.
  Response fine = Raw("GET /?rfcf+site+cm+vs+asv+0 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1\r\n\r\n");
  EXPECT_NE(fine.statusLine.find("200"), std::string::npos) << fine.statusLine;
}

}  // namespace
