// The real program's task log, "Errors" task file and action-error mail.
#include <gtest/gtest.h>

#include <regex>

#include "info_dir_fixture.h"

using namespace e2e_info;

namespace {

// A build of a profile that has no log source and no database: it fails.
const std::vector<std::string> kFailingBuild = {"-cm", "create_database", "-cn", "web one"};

// A task-log line: date, time, then seven fields each followed by a tab.
const std::regex kTaskLogLine("\\d{4}/\\d\\d/\\d\\d\\t\\d\\d:\\d\\d:\\d\\d\\t([^\\t\\r\\n]+\\t){7}");

// Each log line is first checked against the general pattern, then the last one against the exact
// ERROR form, so the failing run must write its ERROR line last. The place, number and message
// captured there are then looked up in the Errors file, which ties the two outputs to the same
// failure.
TEST(TaskLog, FailingActionWritesAnErrorLineAndAnErrorsBlock) {
  TempDir info;
  RunResult run = RunQuarvel(QUARVEL_EXE, kFailingBuild, {{"LOGANALYSISINFODIR", info.path()}});
  EXPECT_NE(run.status, 0) << run.output;

  std::vector<std::string> lines = Lines(ReadFile(info.File("TaskLog")));
  ASSERT_GE(lines.size(), 1u) << run.output;
  for (const std::string &line : lines) EXPECT_TRUE(std::regex_match(line, kTaskLogLine)) << line;
  const std::string &error = lines.back();
  std::smatch fields;
  // The captures are the seventh, eighth and ninth fields: place, number and message. They point
  // into the string held by lines, so that vector must stay unchanged while fields is in use.
  ASSERT_TRUE(
      std::regex_match(error, fields,
                       std::regex("[^\\t]+\\t[^\\t]+\\tERROR\\tcreate_database\\t\"web one\"\\t[^\\t]+\\t"
                                  "([^\\t]+)\\t([0-9]+)\\t([^\\t]+)\\t")))
      << error;
  std::string message = fields[3];
  // A message logged in quotes loses its first and last character: "abc" with its quotes has size
  // 5, and substr(1, 3) leaves abc.
  if (message.size() > 2 && message.front() == '"') message = message.substr(1, message.size() - 2);

  std::string errors = ReadFile(info.File("IPC/Errors"));
  // A message shorter than 20 characters is compared whole, since substr stops at the end.
  EXPECT_NE(errors.find(message.substr(0, 20)), std::string::npos) << errors << "\n" << message;
  // The log keeps place and number in two tab-separated fields, the Errors file joins them with a
  // colon: x and 12 are sought as x:12.
  EXPECT_NE(errors.find("Error occurred at: " + std::string(fields[1]) + ":" + std::string(fields[2])),
            std::string::npos)
      << errors;
}

// The first line must come from the failed build and the last from the second run, so a run that
// truncated the log would fail here.
TEST(TaskLog, RunsOfOneInstallationAppendToOneLog) {
  TempDir info;
  std::map<std::string, std::string> env{{"LOGANALYSISINFODIR", info.path()}};
  RunQuarvel(QUARVEL_EXE, kFailingBuild, env);
  RunQuarvel(QUARVEL_EXE, {"-v", "e"}, env);
  std::vector<std::string> lines = Lines(ReadFile(info.File("TaskLog")));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines.front().find("\tBEGIN_TASK\tcreate_database\t\"web one\"\t"), std::string::npos)
      << lines.front();
  EXPECT_NE(lines.back().find("\tEND_TASK\t"), std::string::npos) << lines.back();
  for (const std::string &line : lines) EXPECT_TRUE(std::regex_match(line, kTaskLogLine)) << line;
}

TEST(TaskLog, FailedActionIsMailedToTheActionsAddress) {
  if (!MailSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  MailSink sink;
  ASSERT_TRUE(sink.Start());
  TempDir info;
  std::vector<std::string> words = kFailingBuild;
  words.insert(words.end(),
               {"-actions_email_address", "ops@example.org", "-return_address", "quarvel@example.org",
                "-smtp_server_hostname", "127.0.0.1:" + std::to_string(sink.port())});
  RunResult run = RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info.path()}});
  EXPECT_NE(run.status, 0) << run.output;

  std::string message = sink.Message(1);
  ASSERT_FALSE(message.empty()) << run.output;
  // rfind with position 0 can match only at the very start, so the mail has to begin with its
  // Subject header.
  EXPECT_EQ(message.rfind("Subject: ", 0), 0u) << message;
  EXPECT_NE(message.find("Error occurred at: "), std::string::npos) << message;
  // The sender comes first, then the recipient; the exact comparison also rules out a second
  // recipient.
  EXPECT_EQ(sink.Envelope(1), "quarvel@example.org\nops@example.org\n");
  std::string errors = ReadFile(info.File("IPC/Errors"));
  std::string first = errors.substr(0, errors.find('\n'));
  EXPECT_NE(message.find(first), std::string::npos) << message << "\n--- Errors:\n" << errors;
}

// Sender and mail server are given as in the test above, so the absent -actions_email_address
// alone accounts for the empty envelope.
TEST(TaskLog, NoMailWithoutAnActionsAddress) {
  if (!MailSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  MailSink sink;
  ASSERT_TRUE(sink.Start());
  TempDir info;
  std::vector<std::string> words = kFailingBuild;
  words.insert(words.end(), {"-return_address", "quarvel@example.org", "-smtp_server_hostname",
                             "127.0.0.1:" + std::to_string(sink.port())});
  RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info.path()}});
  EXPECT_EQ(sink.Envelope(1), "");
}

}  // namespace
