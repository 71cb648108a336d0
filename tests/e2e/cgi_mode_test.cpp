// The CGI mode: the real quarvel run as a CGI program with the CGI
// environment (and a POST body on standard input), as another web server
// runs it.  The front end hands the request to a request child and relays
// its page under a CGI head.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cgi_fixture.h"
#include "options_form.h"

namespace {

using namespace e2e_cgi;

// The request child may append its access-log line just after the answer
// of an error page has been relayed; waits a few seconds for it.
bool AccessLogGains(const std::string &path, const std::string &line) {
  for (int i = 0; i < 100; ++i) {
    if (ReadFile(path).find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Splits a CGI answer into its head (header lines with their CR LF) and
// body; the body must be exactly Content-length bytes.
void ExpectExactCGIAnswer(const std::string &output, std::string &head, std::string &body) {
  std::string::size_type blank = output.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos) << output;
  head = output.substr(0, blank + 2);
  body = output.substr(blank + 4);
  EXPECT_FALSE(head.starts_with("HTTP/")) << head;
  std::string::size_type at = head.find("Content-length: ");
  ASSERT_NE(at, std::string::npos) << head;
  EXPECT_EQ(std::strtoul(head.c_str() + at + 16, nullptr, 10), body.size()) << head;
  for (std::string::size_type lf = head.find('\n'); lf != std::string::npos; lf = head.find('\n', lf + 1))
    EXPECT_EQ(head[lf - 1], '\r') << head;
}

TEST_F(CGIModeTest, GetRequestPrintsACGIHeadWithAnExactLength) {
  CGIRun run =
      Run({{"QUERY_STRING", "ho+docs-toc"}, {"REQUEST_METHOD", "GET"}, {"HTTP_HOST", "stats.example"}});
  EXPECT_EQ(run.status, 0);
  std::string head, body;
  ExpectExactCGIAnswer(run.output, head, body);
  EXPECT_TRUE(head.starts_with("Content-type: text/html; charset=UTF-8\r\n")) << head;
  EXPECT_FALSE(Contains(head, "Keep-Alive")) << head;
  EXPECT_TRUE(Contains(body, "Documentation")) << body;
  EXPECT_TRUE(body.ends_with("</html>\n"));
  // Through the CGI front end the request child logs no referrer and no
  // user agent of its own.
  EXPECT_TRUE(Contains(ReadFile(info + "WebServerAccessLog"), "\"GET /quarvel?ho+docs-toc HTTP/1.0\" 200 " +
                                                                  std::to_string(body.size()) + " - \"\""))
      << ReadFile(info + "WebServerAccessLog");
}

TEST_F(CGIModeTest, PostBodiesReachTheFormParser) {
  struct Case {
    const char *body;
    const char *shown;
    const char *status;  // as the access log records it
  } cases[] = {
      {"a=1&", "Incorrect format of HTTP POST arguments", "400"},
      {"a=1&&b=2", "Incorrect format of HTTP POST arguments", "400"},
      {"a=1&b=x+y%21", "name=\"cgionly_authentication_password\"", "200"},
  };
  // With an administrator password set, a well-formed form is not led to
  // the first password's page but, no statistics server directory being
  // chosen yet, to the administrator's login before that choice.
  test_files::WriteFile(info + "AdminPassword", "5ebe2294ecd0e0f08eab7690d2a6ee69");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    std::string body = c.body;
    CGIRun run = Run(
        {{"QUERY_STRING", ""}, {"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())}},
        body);
    EXPECT_EQ(run.status, 0);
    std::string head, page;
    ExpectExactCGIAnswer(run.output, head, page);
    EXPECT_TRUE(Contains(page, c.shown)) << page;
    // A refused form says so to the web server, which takes the status
    // from the CGI head.
    EXPECT_EQ(Contains(head, "Status: 400 Bad Request\r\n"), std::string(c.status) == "400") << head;
    EXPECT_TRUE(
        AccessLogGains(info + "WebServerAccessLog", "\"POST /quarvel? HTTP/1.0\" " + std::string(c.status)));
  }
}

TEST_F(CGIModeTest, RefusedRequestsGetACGIErrorPageAndExit1) {
  struct Case {
    const char *name;
    std::map<std::string, std::string> env;
    const char *named;  // what the page names
  } cases[] = {
      {"cookie with a line break",
       {{"QUERY_STRING", "ho+docs-toc"}, {"HTTP_COOKIE", "a=1\r\nSource-IP: 6.6.6.6"}},
       "HTTP_COOKIE"},
      {"address with a line break",
       {{"REQUEST_METHOD", "GET"}, {"REMOTE_ADDR", "10.0.0.1\nSource-IP: 6.6.6.6"}},
       "REMOTE_ADDR"},
      {"query with a line feed",
       {{"GATEWAY_INTERFACE", "CGI/1.1"}, {"QUERY_STRING", "ho+docs-toc\n"}},
       "QUERY_STRING"},
      {"no method", {{"QUERY_STRING", "ho+docs-toc"}, {"REQUEST_METHOD", "get this"}}, "get this"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CGIRun run = Run(c.env);
    EXPECT_EQ(run.status, 1);
    // The error page under its CGI head, nothing before it; the web server
    // answers the status the head gives.
    EXPECT_TRUE(run.output.starts_with("Status: 400 Bad Request\r\nContent-type: text/html; charset=UTF-8\r\n\r\n<!DOCTYPE"))
        << run.output;
    std::string body = run.output.substr(run.output.find("\r\n\r\n") + 4);
    EXPECT_TRUE(Contains(body, "The request is refused")) << body;
    EXPECT_TRUE(Contains(body, c.named)) << body;
    EXPECT_FALSE(Contains(run.output, "Internal error")) << run.output;
    EXPECT_FALSE(Contains(run.output, "Documentation"));
    EXPECT_FALSE(std::filesystem::exists(info + "WebServerAccessLog"));
  }
}

TEST_F(CGIModeTest, GatewayOrMethodAloneMakesACGIRequest) {
  struct Case {
    const char *name;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"GATEWAY_INTERFACE", {{"GATEWAY_INTERFACE", "CGI/1.1"}}},
      {"REQUEST_METHOD", {{"REQUEST_METHOD", "GET"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CGIRun run = Run(c.env);
    EXPECT_EQ(run.status, 0);
    std::string head, body;
    ExpectExactCGIAnswer(run.output, head, body);
    // Without an administrator password and a Host naming this server the
    // request is refused, as a CGI answer whose status the web server takes.
    EXPECT_TRUE(head.starts_with("Status: 403 Forbidden\r\nContent-type: text/html; charset=UTF-8\r\n")) << head;
    EXPECT_TRUE(Contains(body, "No administrator password has been chosen yet")) << body.substr(0, 3000);
    // No server was started: nothing announced a URL.
    EXPECT_FALSE(std::filesystem::exists(info + "IPC/URL"));
    EXPECT_FALSE(Contains(run.output, "http://"));
  }
}

TEST_F(CGIModeTest, TheMethodIsRequestMethodWhateverTheBodysLength) {
  struct Case {
    const char *method;
    std::string body;
    const char *logged;
    bool parsed;  // the body reached the form parser
  } cases[] = {
      {"POST", "&&", "\"POST /quarvel?ho+docs-toc HTTP/1.0\"", true},
      {"POST", "&", "\"POST /quarvel?ho+docs-toc HTTP/1.0\"", true},
      {"GET", "a=1&", "\"GET /quarvel?ho+docs-toc HTTP/1.0\"", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.body);
    std::filesystem::remove(info + "WebServerAccessLog");
    CGIRun run = Run({{"QUERY_STRING", "ho+docs-toc"},
                      {"REQUEST_METHOD", c.method},
                      {"CONTENT_LENGTH", std::to_string(c.body.size())}},
                     c.body);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Contains(run.output, "Incorrect format of HTTP POST arguments"), c.parsed) << run.output;
    EXPECT_TRUE(AccessLogGains(info + "WebServerAccessLog", c.logged))
        << ReadFile(info + "WebServerAccessLog");
  }
}

}  // namespace

// The first page of a fresh CGI install, posted as its own buttons post
// it from this machine: its Browse opens the file browser where the
// directory typed is, before any password exists, and storing nothing;
// a directory that cannot be made is named in full, with the system's
// reason and what to do.
class FirstPageTest : public CGIModeTest {
 protected:
  std::map<std::string, std::string> Env(const std::string &method, size_t length = 0) {
    return {{"GATEWAY_INTERFACE", "CGI/1.1"},
            {"REQUEST_METHOD", method},
            {"QUERY_STRING", ""},
            {"SCRIPT_NAME", "/cgi-bin/quarvel"},
            {"HTTP_HOST", "127.0.0.1:8999"},
            {"SERVER_NAME", "127.0.0.1"},
            {"SERVER_PORT", "8999"},
            {"REMOTE_ADDR", "127.0.0.1"},
            {"CONTENT_LENGTH", std::to_string(length)},
            {"CONTENT_TYPE", "application/x-www-form-urlencoded"}};
  }
  // The first page's form posted with the directory and the button.
  std::string Post(const std::string &directory, const std::string &button) {
    const std::string first = Run(Env("GET")).output;
    const std::string marker = "name=\"cgionly_formtoken\" value=\"";
    const size_t at = first.find(marker);
    EXPECT_NE(at, std::string::npos) << first;
    if (at == std::string::npos) return "";
    const std::string token = first.substr(at + marker.size(), 32);
    std::string body =
        "cgionly_formtoken=" + token + "&rfcf=&i=chooseserverdir&ip=sd&cgionly_scriptsubmit=&ssd=";
    for (char c : directory) body += c == '/' ? std::string("%2F") : std::string(1, c);
    body += "&ssu=http%3A%2F%2F127.0.0.1%3A8999%2Fquarvel%2F&" + button;
    return Run(Env("POST", body.size()), body).output;
  }
};

TEST_F(FirstPageTest, BrowseOpensTheFileBrowserWhereTheDirectoryTypedIs) {
  const std::string site = dir.File("htdocs");
  std::filesystem::create_directories(site + "/images");
  const std::string page = Post(site + "/", "browsefor_ssd=Browse");
  EXPECT_TRUE(Contains(page, "Browsing for &quot;Statistics server directory&quot;") ||
              Contains(page, "Browsing for \"Statistics server directory\""))
      << page;
  EXPECT_TRUE(Contains(page, "Contents of " + site + "/")) << page;
  EXPECT_TRUE(Contains(page, "fileSelected('" + site + "/images/')")) << page;
  EXPECT_FALSE(Contains(page, "cgionly_authentication_password")) << "no login before a password exists";
  EXPECT_FALSE(std::filesystem::exists(info + "AdminPassword"));
  EXPECT_FALSE(Contains(ReadFile(info + "DefaultConfig"), site)) << "nothing is stored before the choice";
}

// The file browser's Cancel on the first page, before any password exists:
// the first page comes back with the directory as typed, and nothing is
// stored.
TEST_F(FirstPageTest, TheFileBrowsersCancelGivesBackTheDirectoryTyped) {
  const std::string site = dir.File("htdocs");
  std::filesystem::create_directories(site + "/images");
  const std::string typed = site + "/typed";
  const std::string browse = Post(typed, "browsefor_ssd=Browse");
  ASSERT_TRUE(Contains(browse, "name=\"cgionly_browse_cancel\" value=\"Cancel\"")) << browse;
  e2e_options::Form form = e2e_options::FormOf(browse, "browseForm");
  // Walked into a folder first, as a user looks around before cancelling.
  form = e2e_options::With(e2e_options::With(form, "cgionly_gotodirname", site + "/images/"), "cgionly_goto",
                           "Go");
  std::string body = e2e_options::Body(form);
  const std::string walked = Run(Env("POST", body.size()), body).output;
  ASSERT_TRUE(Contains(walked, "Contents of " + site + "/images/")) << walked;
  body = e2e_options::Body(
      e2e_options::With(e2e_options::FormOf(walked, "browseForm"), "cgionly_browse_cancel", "Cancel"));
  const std::string back = Run(Env("POST", body.size()), body).output;
  EXPECT_EQ(e2e_options::ValueOf(e2e_options::FormOf(back, "mainform"), "ssd"), typed) << back;
  EXPECT_FALSE(Contains(back, "cgionly_authentication_password")) << "no login before a password exists";
  EXPECT_FALSE(std::filesystem::exists(info + "AdminPassword"));
  EXPECT_FALSE(Contains(ReadFile(info + "DefaultConfig"), site)) << "nothing is stored before the choice";
}

TEST_F(FirstPageTest, ADirectoryThatCannotBeMadeIsNamedWithTheReasonAndTheCure) {
  const std::string directory = dir.File("no-such-folder") + "/quarvel";
  const std::string page = Post(directory, "cgionly_next=Next");
  EXPECT_TRUE(Contains(page, "Unable to create directory " + directory + ": No such file or directory."))
      << page;
  EXPECT_TRUE(
      Contains(page, "The web server runs Quarvel as its own user, which must be able to write there"))
      << page;
  EXPECT_FALSE(std::filesystem::exists(directory));
  EXPECT_FALSE(Contains(ReadFile(info + "DefaultConfig"), directory));
}
