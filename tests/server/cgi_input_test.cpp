// Reading a request: the form parser, cookies, the head parser of the
// request child and the text the server forwards to it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "server/cgi_post_query.h"
#include "server/cgi_util.h"
#include "server/server_util.h"
#include "server_fixture.h"

namespace {

using server_test::ServerContext;

// The stored map is the complete result, also for a failing body: pairs ahead of the bad one stay
// stored.
struct PostCase {
  const char *body;
  std::map<std::string, std::string> stored;
  bool fails;
};

// Parses the case's body: what it stores, and the error when it fails.
void CheckPost(const PostCase &c, const char *error) {
  SCOPED_TRACE(std::string("body \"") + c.body + "\"");
  ServerContext context;
  // The parser takes a writable pointer, so it gets a copy and not the literal itself.
  std::string body = c.body;
  ParseCGIPostArgs_E(context.ts(), body.data());
  EXPECT_EQ(context.ts().errorOccurred.load(), c.fails);
  // The error text is compared only for failing cases, so accepted and refused bodies can share a
  // table and one expected error.
  if (c.fails) {
    EXPECT_EQ(context.TakeError(), error);
  }
  std::map<std::string, std::string> stored;
  for (const auto &[name, value] : *context.globals().cgiVariables) stored[name.c_str()] = value.c_str();
  EXPECT_EQ(stored, c.stored);
}

// A body is split at "&" and at the first "=" before anything is decoded, so a%3Db=c%26d gives the
// name "a=b" and the value "c&d", and a=b=c gives the value "b=c". Decoding runs once: %2541
// becomes %41 and not "A". An incomplete or invalid escape such as %4 or %zz stays as text, and a
// repeated name keeps its last value.
TEST(FormParser, BodiesBecomeVariablesOrFailWithTheFormatError) {
  // The failing rows contain a piece without "=". The trailing "&" of "a=1&" leaves such an empty
  // piece, though "a" is already stored by then. In "a&b=2" the first piece fails, so "b" is never
  // stored.
  const PostCase cases[] = {
      {"a=1&b=x+y%21", {{"a", "1"}, {"b", "x y!"}}, false},
      {"a=1&a=2", {{"a", "2"}}, false},
      {"my+name=v", {{"my name", "v"}}, false},
      {"delete%20this%20view%20%280%29.x=5", {{"delete this view (0).x", "5"}}, false},
      {"a%2541=%2541", {{"a%41", "%41"}}, false},
      {"a%3Db=c%26d", {{"a=b", "c&d"}}, false},
      {"a=b=c", {{"a", "b=c"}}, false},
      {"=x", {{"", "x"}}, false},
      {"a=%zz&b=%4", {{"a", "%zz"}, {"b", "%4"}}, false},
      {"a=%2B+", {{"a", "+ "}}, false},
      {"a=1&", {{"a", "1"}}, true},
      {"&&", {}, true},
      {"", {}, true},
      {"a&b=2", {}, true},
  };
  for (const PostCase &c : cases) CheckPost(c, "{ERROR_HTTP_POST_FORMAT}");
}

// A NUL would end the value where it stands and lose the rest unseen: the
// form is refused from that pair on, as a malformed pair is.
TEST(FormParser, AValueHoldingANulIsRefused) {
  // What counts is the decoded value. %2500 decodes once to the harmless text %00, while in %%00
  // the first percent sign stays text and the rest becomes a NUL. In the first row "a" is kept,
  // and neither "b" nor the well-formed "c" after it is stored.
  const PostCase cases[] = {
      {"a=1&b=x%00y&c=3", {{"a", "1"}}, true},
      {"a=%00", {}, true},
      {"a=x+%00", {}, true},
      {"a=%2500&b=%%00", {{"a", "%00"}}, true},
      {"a=%2500", {{"a", "%00"}}, false},
  };
  for (const PostCase &c : cases) CheckPost(c, "{ERROR_NUL_IN_FORM_VALUE}");
}

// The final size check shows that asking for a missing name does not insert it, as indexing the
// map would.
TEST(FormParser, MissingVariableIsEmptyAndNamesKeepTheirCase) {
  ServerContext context;
  std::string body = "Name=1";
  ParseCGIPostArgs_E(context.ts(), body.data());
  EXPECT_EQ(GetCGIVar(context.ts(), "Name"), "1");
  EXPECT_EQ(GetCGIVar(context.ts(), "name"), "");
  EXPECT_EQ(context.globals().cgiVariables->size(), 1u);
}

// Line ends around the body are dropped, so "b" is "2" without a trailing break, but the break
// inside "text" belongs to its value.
TEST(FormParser, PostBodyKeepsEveryLineBetweenItsLineEnds) {
  ServerContext context;
  ParsePostBody_E(context.ts(), "\r\na=1&text=line one\nline two&b=2\r\n\r\n");
  EXPECT_FALSE(context.ts().errorOccurred);
  EXPECT_EQ(GetCGIVar(context.ts(), "a"), "1");
  EXPECT_EQ(GetCGIVar(context.ts(), "text"), "line one\nline two");
  EXPECT_EQ(GetCGIVar(context.ts(), "b"), "2");
}

// A piece is divided at its first "=" and both sides are trimmed, so " a = x=y " gives "a" the
// value "x=y" until the later a=2 replaces it. A piece without "=" is skipped without an error.
// Unlike form values, cookies are not decoded: %41 stays %41.
TEST(Cookies, PiecesAreSplitAtSemicolonsAndTrimmed) {
  struct Case {
    const char *header;
    std::map<std::string, std::string> cookies;
  } cases[] = {
      {"a=1;b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1; b=2;c=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {" a = x=y ;novalue; a=2", {{"a", "2"}}},
      {"session=%41", {{"session", "%41"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header);
    ServerContext context;
    ParseCookies_E(context.ts(), c.header);
    std::map<std::string, std::string> cookies;
    for (const auto &[name, value] : context.ts().cookies) cookies[name.c_str()] = value.c_str();
    EXPECT_EQ(cookies, c.cookies);
  }
}

// The second agent line, in small letters, does not replace the first. The referrer is expected to
// stay empty for this Referer line, and the port arrives as a number.
TEST(RequestHead, RequestLineAndHeaderLinesSetTheRequestState) {
  ServerContext context;
  GlobalsStruct &globals = context.globals();
  ParseHTTPRequestHead_E(
      context.ts(),
      "POST /?view+1 HTTP/1.1\r\nUser-Agent: agent/1\r\nuser-agent: other\r\nHost: a.example\r\n"
      "Referer: http://elsewhere/\r\nSource-IP: 192.0.2.7\r\nStats-Server-Port: 8987\r\n"
      "Cookie: s=1; t=2\r\n");
  ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();
  EXPECT_EQ(globals.requestMethod, "POST");
  EXPECT_EQ(globals.requestTarget, "/?view+1");
  EXPECT_EQ(globals.requestProtocol, "HTTP/1.1");
  EXPECT_EQ(globals.userAgent, "agent/1");
  EXPECT_EQ(globals.host, "a.example");
  EXPECT_EQ(globals.referrer, "");
  EXPECT_EQ(globals.clientAddress, "192.0.2.7");
  EXPECT_EQ(globals.serverPort, 8987);
  EXPECT_EQ(context.ts().cookies["t"], "2");
  EXPECT_FALSE(cgiMode);
}

// The heads hold no blank or just one, so method, target and protocol cannot all be told apart.
TEST(RequestHead, RequestLineWithoutTwoBlanksIsInvalid) {
  for (const char *head : {"GET\r\n", "GET /\r\n", "nothing"}) {
    SCOPED_TRACE(head);
    ServerContext context;
    ParseHTTPRequestHead_E(context.ts(), head);
    EXPECT_EQ(context.TakeError(), "{ERROR_INVALID_HTTP_HEADER}");
  }
}

// The internal names are recognised in any letter case and with a blank before the colon, and a
// folded line such as " continued" goes with the header it continues. A bare newline ends a header
// too, so the Source-IP after X-Bare is also removed. The server's own lines are put at the end of
// the head, ahead of the blank line, and the body follows unchanged.
TEST(ForwardedRequest, InternalLinesOfTheClientAreReplacedByTheServersOwn) {
  const std::string sent =
      "GET /x HTTP/1.1\r\nHost: h\r\nSource-IP: 6.6.6.6\r\nsource-ip : 7.7.7.7\r\nSTATS-SERVER-IP: 1\r\n"
      "Stats-Server-Port: 1\r\nLogAnalysisInfoDir: /evil/\r\n continued\r\nQuarvel-CGI-Mode: true\r\n"
      "X-Bare: a\nSource-IP: 8.8.8.8\r\nAccept: */*\r\n\r\nbody";
  sstring forwarded = ForwardedRequestText(sent.c_str(), "127.0.0.1", "10.0.0.1", 8987, "/info/");
  EXPECT_EQ(std::string(forwarded.c_str()),
            "GET /x HTTP/1.1\r\nHost: h\r\nX-Bare: a\nAccept: */*\r\nSource-IP: 127.0.0.1\r\n"
            "Stats-Server-IP: 10.0.0.1\r\nStats-Server-Port: 8987\r\nLogAnalysisInfoDir: /info/\r\n\r\nbody");
  // A text without its blank line gets the lines and the blank line too.
  sstring noBlank =
      ForwardedRequestText("GET / HTTP/1.0\r\nSource-IP: 6.6.6.6\r\n", "1.2.3.4", "h", 1, "/i/");
  EXPECT_EQ(std::string(noBlank.c_str()),
            "GET / HTTP/1.0\r\nSource-IP: 1.2.3.4\r\nStats-Server-IP: h\r\nStats-Server-Port: 1\r\n"
            "LogAnalysisInfoDir: /i/\r\n\r\n");
}

// A header name counts only at the start of a line, so "Host:" inside the request target is not
// found, and blanks around the value are trimmed. Likewise the version is taken from the end of
// the request line: HTTP/1.1 in the target or in a later header does not make an HTTP/1.0 request
// a newer one.
TEST(ForwardedRequest, HeaderLookupIgnoresLetterCase) {
  sstring value;
  EXPECT_TRUE(FindHeader("GET / HTTP/1.1\r\nhOST:  a.example \r\n", "Host", value));
  EXPECT_EQ(value, "a.example");
  EXPECT_FALSE(FindHeader("GET /Host: x HTTP/1.1\r\n", "Host", value));
  EXPECT_TRUE(IsHTTP11Request("GET / HTTP/1.1\r\n"));
  EXPECT_FALSE(IsHTTP11Request("GET /HTTP/1.1 HTTP/1.0\r\nReferer: HTTP/1.1\r\n"));
}

}  // namespace
