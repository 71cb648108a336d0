// The task log, the last-operation record and the action mails.
#include "control/task_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <thread>

#include "fixtures/mail_sink.h"
#include "init_fixture.h"

using namespace control_test;

namespace {

// An empty value becomes "-" so that its field is never blank. Spaces, apostrophes and control
// characters bring quotes around the word, and characters that would break it become "%" with two
// hexadecimal digits. "%" itself is encoded too, so 50% gives 50%25 and can be told from an
// escape. "&" is encoded only at the start: "&123" changes and "R&D" does not.
TEST(TaskLogField, ValuesAreWrittenAsOneConfigurationWordWithoutTabsOrLineEnds) {
  struct {
    const char *value, *written;
  } cases[] = {
      {"", "-"},
      {"create_database", "create_database"},
      {"My Profile", "\"My Profile\""},
      {"it's", "\"it's\""},
      {"a#b", "a%23b"},
      {"say \"hi\"", "\"say %22hi%22\""},
      {"50%", "50%25"},
      {"a\tb", "\"a%09b\""},
      {"line\r\nnext", "\"line%0D%0Anext\""},
      {"&123", "%26123"},
      {"R&D", "R&D"},
  };
  for (const auto &c : cases) EXPECT_EQ(TaskLogField(c.value), c.written) << c.value;
}

// The tab after the last field is part of the format, so a reader that splits at tabs gets one
// empty piece at the end.
TEST(TaskLogLine, ServerStartIsDateTimeEventAndSixDashesEachFollowedByATab) {
  EXPECT_EQ(TaskLogLine("2003/03/05", "14:02:11", "START_SERVER", "", "", "", "", "", ""),
            "2003/03/05\t14:02:11\tSTART_SERVER\t-\t-\t-\t-\t-\t-\t\n");
}

TEST(LogTask, EveryEventStaysOneLineOfSevenTabEndedFields) {
  ControlContext context;
  LogTask_E(context.ts(), "BEGIN_TASK", "create_database", "My Profile", "local", "", "", "");
  // This message holds a tab and a line feed, which written raw would add a field and a second
  // line.
  LogTask_E(context.ts(), "ERROR", "create_database", "My Profile", "local", "read_log", "42",
            "Unable to read\tfile\nsecond line");
  EXPECT_FALSE(context.ts().errorOccurred);

  std::vector<std::string> lines = Lines(ReadFile(context.info() + "TaskLog"));
  ASSERT_EQ(lines.size(), 2u);
  std::regex date("\\d{4}/\\d\\d/\\d\\d"), clock("\\d\\d:\\d\\d:\\d\\d");
  for (const std::string &line : lines) {
    std::vector<std::string> fields = TabFields(line);
    ASSERT_EQ(fields.size(), 10u) << line;  // date, time, seven fields, "" after the last tab
    // regex_match compares the whole field, so extra characters before or after the date fail as
    // well.
    EXPECT_TRUE(std::regex_match(fields[0], date)) << line;
    EXPECT_TRUE(std::regex_match(fields[1], clock)) << line;
    EXPECT_EQ(fields[9], "");
  }
  // Counting from 0, the fields are date, time, event, action, profile and "local", then the two
  // error details and the message. Index 7 of the first line was given as an empty text and so
  // shows "-".
  EXPECT_EQ(TabFields(lines[0])[4], "\"My Profile\"");
  EXPECT_EQ(TabFields(lines[0])[7], "-");
  EXPECT_EQ(TabFields(lines[1])[2], "ERROR");
  EXPECT_EQ(TabFields(lines[1])[8], "\"Unable to read%09file%0Asecond line\"");
}

TEST(LogTask, NewTaskLogGetsTheDefaultPermissions) {
  ControlContext context;
  // The setting is read as octal digits, as chmod does, so 600 gives the mode 0600: read and write
  // for the owner alone.
  context.Set("default_permissions 600");
  LogTask_E(context.ts(), "START_SERVER", "", "", "", "", "", "");
  EXPECT_EQ(Mode(context.info() + "TaskLog"), 0600u);
}

TEST(LogTask, UnopenableTaskLogLosesTheLineSilently) {
  ControlContext context;
  // The log cannot be opened in a directory that does not exist. Logging only accompanies the real
  // work, so this must not set the error state and stop a run.
  SetLogAnalysisInfoDirectory("/nonexistent-quarvel-directory/");
  LogTask_E(context.ts(), "START_SERVER", "", "", "", "", "", "");
  EXPECT_FALSE(context.ts().errorOccurred);
}

TEST(LogLastOperation, RecordHasNoLineEndReplacesTheOldOneAndIsLogged) {
  ControlContext context;
  context.config().config_name = "My Profile";
  // With no database directory set, the record goes to Databases under the information directory,
  // in a folder named after the profile.
  context.config().database_directory = "";
  LogLastOperation_E(context.ts(), "first build");
  ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();
  LogLastOperation_E(context.ts(), "Built from <i>access.log</i>");
  ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();

  std::string record = ReadFile(context.info() + "Databases/My Profile/lastoperation");
  // The pattern has to cover the whole file, and "." does not match a line end. A line feed at the
  // end, or text left over from "first build", would therefore fail.
  EXPECT_TRUE(std::regex_match(record, std::regex("<b>\\d\\d/[A-Z][a-z]{2}/\\d{4} \\d\\d:\\d\\d:\\d\\d:</b> "
                                                  "Built from <i>access.log</i>")))
      << record;
  EXPECT_EQ(context.ts().lastOperation, "Built from <i>access.log</i>");

  std::vector<std::string> lines = Lines(ReadFile(context.info() + "TaskLog"));
  // The record file keeps only the latest operation, but the task log grows by one RESULT line for
  // each, so the second line belongs to the second call.
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::string> fields = TabFields(lines[1]);
  EXPECT_EQ(fields[2], "RESULT");
  EXPECT_EQ(fields[4], "\"My Profile\"");
  EXPECT_EQ(fields[5], "local");
  EXPECT_EQ(fields[8], "\"Built from <i>access.log</i>\"");
}

TEST(LogLastOperation, DatabaseDirectoryThatCannotBeMadeIsAnErrorAndWritesNoResult) {
  ControlContext context;
  context.config().config_name = "p";
  context.config().database_directory = "/nonexistent-quarvel-directory/deeper/p";
  LogLastOperation_E(context.ts(), "built");
  EXPECT_TRUE(context.ts().errorOccurred);
  EXPECT_EQ(context.TakeError(), "{ERROR_CREATE_DIRECTORY_REASON}");
  // The directory is made before the result is logged, so a failure there leaves no RESULT line
  // for an operation that was not recorded.
  EXPECT_FALSE(Exists(context.info() + "TaskLog"));
}

// The mail option checks come before any connection: these run without a
// server (port 9 on loopback would refuse one anyway).
TEST(ActionEmail, MissingServerOrReturnAddressFailsWithItsOwnMessage) {
  struct {
    const char *settings, *error;
  } cases[] = {
      {"smtp_server_hostname \"\" return_address \"\"", "{ERROR_NO_SMTP_SERVER_ACTION}"},
      {"smtp_server_hostname \"\" return_address admin@example.org", "{ERROR_NO_SMTP_SERVER_ACTION}"},
      {"smtp_server_hostname 127.0.0.1:9 return_address \"\"", "{ERROR_NO_RETURN_ADDRESS_FOR_ACTION}"},
      {"smtp_server_hostname 127.0.0.1:9 return_address user@example.invalid",
       "{ERROR_NO_RETURN_ADDRESS_FOR_ACTION}"},
      {"smtp_server_hostname 127.0.0.1:9 return_address nobody@example.invalid",
       "{ERROR_NO_RETURN_ADDRESS_FOR_ACTION}"},
  };
  for (const auto &c : cases) {
    // Each case has a context of its own, so settings from one do not carry over into the next.
    ControlContext context;
    context.Set("configuration_mode create_database actions_email_address ops@example.org");
    context.Set(c.settings);
    SendActionEmail_E(context.ts());
    EXPECT_EQ(context.TakeError(), c.error) << c.settings;
    // The error report needs an error to report. It must still fail with the message about the
    // mail settings, and not with this one.
    context.ts().errorMessage = "Unable to read file";
    SendActionErrorEmail_E(context.ts());
    EXPECT_EQ(context.TakeError(), c.error) << c.settings;
  }
}

TEST(ActionEmail, FailedViewingRunSendsNoErrorReport) {
  // The mode can be given in its short or its long form, and both must be recognised.
  for (const char *mode : {"vs", "view_statistics"}) {
    ControlContext context;
    // An empty server name makes any attempt to send fail, as the test above shows. No error here
    // therefore means that the mail was given up before the settings were checked.
    context.Set("actions_email_address ops@example.org smtp_server_hostname \"\"");
    context.config().configuration_mode = mode;
    SendActionErrorEmail_E(context.ts());
    EXPECT_FALSE(context.ts().errorOccurred) << mode << ": " << context.TakeError();
  }
}

TEST(ActionEmail, ErrorReportCarriesMessageAndTraceWithCRLFLineEnds) {
  ControlContext context;
  context.Set("configuration_mode update_database config_name web1");
  context.ts().errorMessage = "Unable to read file /var/log/x";
  context.ts().stackTrace = "Error occurred at: read_log:12";
  sstring message = ActionErrorEmailMessage_E(context.ts());
  ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();
  std::string text = message.c_str();
  // rfind with position 0 looks at the start alone, so this asks whether the text begins with
  // "Subject: ".
  EXPECT_EQ(text.rfind("Subject: ", 0), 0u) << text;
  // The first empty line ends the mail header. After it come the error message and the trace, each
  // followed by an empty line of its own.
  EXPECT_NE(text.find("\r\n\r\nUnable to read file /var/log/x\r\n\r\nError occurred at: read_log:12\r\n\r\n"),
            std::string::npos)
      << text;
  // A single line feed within the subject line would show here, before the first CRLF.
  EXPECT_EQ(text.substr(0, text.find("\r\n")).find('\n'), std::string::npos);
  // Building the mail must leave the error itself as it was, since the caller may still have to
  // show it.
  EXPECT_EQ(context.ts().errorMessage, "Unable to read file /var/log/x");
}

TEST(ActionEmail, SuccessReportIsSubjectEmptyLineAndBodyWithLineFeeds) {
  ControlContext context;
  context.Set("configuration_mode create_database config_name web1");
  context.ts().lastOperation = "Built";
  std::string text = ActionEmailMessage_E(context.ts()).c_str();
  ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();
  EXPECT_EQ(text.rfind("Subject: ", 0), 0u);
  // Unlike the error report, this message uses plain line feeds, so the header ends at two of them
  // and no carriage return may occur.
  EXPECT_NE(text.find("\n\n"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  // The result of the last operation reaches the mail's text through this parameter.
  EXPECT_EQ(context.Param("PARAM3"), "Built");
}

TEST(ActionEmail, ErrorReportReachesARealSMTPServer) {
  // The server is a Python program, so the test is skipped, not failed, where its module is
  // absent.
  if (!test_files::MailSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  test_files::MailSink sink;
  // The sink must be running before its port goes into the settings below.
  ASSERT_TRUE(sink.Start());
  ControlContext context;
  std::string settings =
      "configuration_mode update_database config_name web1 actions_email_address "
      "ops@example.org return_address quarvel@example.org smtp_server_hostname 127.0.0.1:" +
      std::to_string(sink.port());
  context.Set(settings.c_str());
  context.ts().errorMessage = "Unable to read file /var/log/x";
  context.ts().stackTrace = "Error occurred at: read_log:12";
  SendActionErrorEmail_E(context.ts());
  ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();
  std::string message = sink.Message(1);
  EXPECT_EQ(message.rfind("Subject: ", 0), 0u) << message;
  EXPECT_NE(message.find("Unable to read file /var/log/x"), std::string::npos) << message;
  EXPECT_NE(message.find("read_log:12"), std::string::npos) << message;
  // The envelope is the sender followed by the recipient, one per line. They come from
  // return_address and actions_email_address, and not from the text of the mail.
  EXPECT_EQ(sink.Envelope(1), "quarvel@example.org\nops@example.org\n");
}

}  // namespace
