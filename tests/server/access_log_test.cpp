// The access-log line, server-side-include mode, and the form dispatcher.
#include <gtest/gtest.h>

#include <string>

#include "config/config_struct.h"
#include "server/handle_cgi_form_submission.h"
#include "server/server_side_include.h"
#include "server_fixture.h"

namespace {

using server_test::ServerContext;

// Both lines come from the same globals, with only method, agent and size changed in between, so
// differences between the lines stem from those three.
TEST(AccessLog, LineCarriesTheRequestWithItsTextsMadeSafe) {
  ServerContext context;
  GlobalsStruct &globals = context.globals();
  globals.clientAddress = "192.0.2.9";
  globals.requestMethod = "HEAD";
  globals.requestTarget = "/?a=\"b\"";
  globals.requestProtocol = "HTTP/1.1";
  // This agent holds quotes and a line break. Written as it stands, it would close its field and
  // begin what looks like a second entry.
  globals.userAgent = "evil\" 200 1 \"x\r\n127.0.0.1 - - [";
  WriteLogEntry_E(context.ts(), true, 200, 0);
  globals.requestMethod = "GET";
  globals.userAgent = "";
  WriteLogEntry_E(context.ts(), true, 200, 1234);
  ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();
  std::vector<std::string> lines =
      control_test::Lines(control_test::ReadFile(context.info() + "WebServerAccessLog"));
  // Two calls must give two lines; an unescaped line break in the agent would have made three.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("192.0.2.9 - - [")) << lines[0];
  // The time between the brackets varies, so only the start and the end are compared. Quotes
  // become \" and the line break becomes \x0d\x0a. A size of 0 is written as "-", while 1234 below
  // appears as a number.
  EXPECT_TRUE(
      lines[0].ends_with("] \"HEAD /?a=\\\"b\\\" HTTP/1.1\" 200 - - "
                         "\"evil\\\" 200 1 \\\"x\\x0d\\x0a127.0.0.1 - - [\""))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with("] \"GET /?a=\\\"b\\\" HTTP/1.1\" 200 1234 - \"\"")) << lines[1];
}

// The test sets only the address and the page, so GET, HTTP/1.0, 200 and the size 1 are supplied
// by the logging itself.
TEST(AccessLog, ServerSideIncludeModeLogsThePageAndAnswersLogged) {
  ServerContext context;
  std::string log = context.info() + "ssi.log";
  context.config().log_to_write_pathname = log.c_str();
  context.config().write_log_entry_for_page = "/index.html";
  context.globals().clientAddress = "192.0.2.1";
  testing::internal::CaptureStdout();
  WriteLogEntry_E(context.ts(), false);
  // Flushing moves buffered text into the capture before it is read.
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Logged");
  ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();
  EXPECT_TRUE(control_test::ReadFile(log).ends_with("\"GET /index.html HTTP/1.0\" 200 1 - \"\"\n"));

  // The folder "missing" is never created, so the write fails. The answer "Logged" must then stay
  // away, and PARAM1 names the path for the message.
  context.config().log_to_write_pathname = (context.info() + "missing/ssi.log").c_str();
  testing::internal::CaptureStdout();
  WriteLogEntry_E(context.ts(), false);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(context.TakeError(), "{ERROR_WRITE_FILE}");
  EXPECT_EQ(context.Param("PARAM1"), context.info() + "missing/ssi.log");
}

// The first call has no posted variables and must pass without an error. The count is then set by
// hand, because the variable is put straight into the map and no parser has counted it.
TEST(FormDispatcher, CrossReferenceBoxesAreTakenFromTheForm) {
  ServerContext context;
  HandleCGIFormSubmission_E(context.ts());
  EXPECT_FALSE(context.ts().errorOccurred);
  (*context.globals().cgiVariables)["xref1_2"] = "on";
  context.globals().postedVariableCount = 1;
  context.globals().cgiRequest = false;
  HandleCGIFormSubmission_E(context.ts());
  EXPECT_FALSE(context.ts().errorOccurred) << context.TakeError();
  ASSERT_NE(context.globals().cgiXrefFirstFields, nullptr);
  EXPECT_EQ(context.globals().cgiXrefFirstFields->size(), 1u);
}

}  // namespace
