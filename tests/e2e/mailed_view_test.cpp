// An e-mailed view whose page shows an item a log put a CR LF and a MIME
// delimiter into, mailed by the real quarvel to a real SMTP server and read
// back by Python's MIME parser: the message keeps its own parts, the page
// arrives whole, and every message has a boundary of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "fixtures/mail_sink.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::Has;
using test_files::MailSink;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

// A page whose text, once decoded, holds a line that is the fixed
// delimiter of the messages, a part header of its own and its body.
constexpr char kForgedPage[] =
    "/x%0D%0A--==LogAnalysis-Boundary-Related%0D%0AContent-Type:%20text/plain%0D%0A%0D%0Aforged-part%0D%0A";

// What Python's MIME parser makes of a message: the type of each part, one
// a line, then whether the HTML part holds text.
std::string MimeStructure(const std::string &path, const std::string &text) {
  const std::string command =
      "/usr/bin/python3 -c \"import sys, email; m = email.message_from_bytes(open(sys.argv[1], "
      "'rb').read()); "
      "parts = [p for p in m.walk() if not p.is_multipart()]; "
      "[print(p.get_content_type()) for p in parts]; "
      "html = [p.get_payload(decode=True).decode('latin-1') for p in parts if p.get_content_type() == "
      "'text/html']; "
      "print('html holds the text:', bool(html) and sys.argv[2] in html[0])\" " +
      path + " '" + text + "'";
  std::string out;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

TEST(MailedView, AnItemWithALineBreakCannotEndThePartOfThePage) {
  if (!MailSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  TempDir dir;
  const std::string info = dir.File("LogAnalysisInfo") + "/";
  std::filesystem::create_directories(info + "Configs");
  WriteFile(dir.File("access.log"),
            "192.0.2.1 - - [10/Mar/2024:13:00:00 +0000] \"GET " + std::string(kForgedPage) +
                " HTTP/1.1\" 200 100\n"
                "192.0.2.1 - - [10/Mar/2024:13:01:00 +0000] \"GET /plain.html HTTP/1.1\" 200 100\n");
  WriteFile(info + "Configs/site", "log_source_url \"" + dir.File("access.log") + "\"\n" +
                                       kCommonLogFormatFields + R"(database_field_info
  standard
  "page" 0 2 false ""
  "date/time" 0 3 false ""
  field_end
count_hits true
use_progress_bar false
)" + e2e_statistics::ViewInfo(e2e_statistics::TableView("Pages", "page")));
  const std::map<std::string, std::string> env = {{"LOGANALYSISINFODIR", info}};
  RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", "site", "-cm", "create_database"}, env);
  ASSERT_EQ(build.status, 0) << build.output;

  MailSink sink;
  ASSERT_TRUE(sink.Start());
  const std::vector<std::string> mail = {"-rfcf",
                                         "site",
                                         "-cm",
                                         "send_view_by_email",
                                         "-asv",
                                         "0",
                                         "-view_email_address",
                                         "boss@example.org",
                                         "-return_address",
                                         "quarvel@example.org",
                                         "-smtp_server_hostname",
                                         "127.0.0.1:" + std::to_string(sink.port())};
  for (int n = 1; n <= 2; n++) {
    RunResult run = RunQuarvel(QUARVEL_EXE, mail, env);
    ASSERT_EQ(run.status, 0) << run.output;
  }
  const std::string first = sink.Message(1), second = sink.Message(2);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  WriteFile(dir.File("first.eml"), first);
  // One part, the page, whole: the forged lines are text of its table.
  EXPECT_EQ(MimeStructure(dir.File("first.eml"), "forged-part"), "text/html\nhtml holds the text: True\n")
      << first;
  EXPECT_EQ(MimeStructure(dir.File("first.eml"), "/plain.html"), "text/html\nhtml holds the text: True\n");

  // The boundary keeps the form of the fixed text, with a suffix of its own
  // for each message.
  auto boundary = [](const std::string &message) {
    const std::string mark = "boundary=\"";
    const size_t at = message.find(mark);
    if (at == std::string::npos) return std::string();
    return message.substr(at + mark.size(), message.find('"', at + mark.size()) - at - mark.size());
  };
  EXPECT_EQ(boundary(first).rfind("==LogAnalysis-Boundary-Related-", 0), 0u) << first.substr(0, 400);
  EXPECT_GT(boundary(first).size(), std::string("==LogAnalysis-Boundary-Related-").size());
  EXPECT_NE(boundary(first), boundary(second));
  EXPECT_TRUE(Has(first, "\r\nContent-Transfer-Encoding: base64\r\nContent-Type: text/html")) << first;
}

}  // namespace
