// A statistics page delivered in each of its other forms, through the real
// quarvel: a view number past the views, an e-mailed view as it reaches a
// real SMTP server, the comma-separated export as the answer itself,
// and a filter no cross-reference group holds, as a viewer sees it.
#include <gtest/gtest.h>

#include <filesystem>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "fixtures/mail_sink.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunResult;
using e2e_login::Has;
using test_files::MailSink;
using test_files::ReadFile;
using test_files::WriteFile;

// Twelve hits over three days on three pages, "," in one of them.
std::string SiteLines() {
  const char *const pages[] = {"/index.html", "/a,b.html", "/c.html"};
  std::string text;
  for (int i = 0; i < 12; i++)
    text += "192.0.2." + std::to_string(i % 2 + 1) + " - - [" + std::to_string(10 + i / 4) +
            "/Mar/2024:13:0" + std::to_string(i % 10) + ":00 +0000] \"GET " + pages[i % 3] +
            " HTTP/1.1\" 200 " + std::to_string(100 + i) + "\n";
  return text;
}

// The hosts and the pages are counted together with the date only, so a
// filter on a host and a page at once is held by no group.
std::string SiteProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}, {"date/time", 0, 3}}) +
         CrossReferenceGroups({"date/time page", "date/time hostname"}) + R"(count_hits true
use_progress_bar false
config_view_statistics_password ""
)" + e2e_statistics::ViewInfo(e2e_statistics::TableView("Pages", "page", "HitsColumn,HitsPercentColumn"));
}

class ReportDeliveryTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    WriteFile(dir.File("access.log"), SiteLines());
    WriteFile(info + "Configs/my site's logs", SiteProfile(dir.File("access.log")));
    RunResult build = Quarvel({"-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << build.output;
  }

  // The name is one argument, as a shell gives it.
  RunResult Quarvel(const std::vector<std::string> &words) { return RunProfile("my site's logs", words); }

  e2e_http::Response Ask(const std::string &query) {
    return Fetch("/?rfcf+%22my%20site%27s%20logs%22+" + query);
  }
};

TEST_F(ReportDeliveryTest, AViewNumberPastTheViewsIsRefusedWithBothNumbers) {
  for (const char *mode : {"export_view_table", "view_statistics"}) {
    SCOPED_TRACE(mode);
    RunResult run = Quarvel({"-cm", mode, "-asv", "99"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(
        Has(run.output, "There is no view 99: the profile \"my site's logs\" has one view, numbered 0."))
        << run.output;
  }
}

TEST_F(ReportDeliveryTest, AnEmailedViewReachesTheServerAsOneRelatedMimeMessage) {
  if (!MailSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  MailSink sink;
  ASSERT_TRUE(sink.Start());
  const std::vector<std::string> mail = sink.SendViewArguments();
  RunResult run = Quarvel(mail);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string message = sink.Message(1);
  ASSERT_FALSE(message.empty()) << run.output;
  EXPECT_EQ(sink.Envelope(1), "quarvel@example.org\nboss@example.org\n");
  // The boundary of this message: the fixed text and a suffix of its own.
  const std::string mark = "boundary=\"==LogAnalysis-Boundary-Related-";
  ASSERT_TRUE(Has(message, mark)) << message;
  const size_t boundaryAt = message.find(mark) + 10;
  const std::string boundary = message.substr(boundaryAt, message.find('"', boundaryAt) - boundaryAt);
  const size_t bodyAt = message.find("Content-Type: text/html");
  ASSERT_NE(bodyAt, std::string::npos) << message;
  const std::string head = message.substr(0, bodyAt);
  // The subject option names the profile and the view as they are.
  EXPECT_EQ(head.rfind("Subject: my site's logs: Overview\r\n", 0), 0u) << head;
  for (const std::string &line :
       {std::string("\r\nFrom: quarvel@example.org\r\n"),
        std::string("\r\nReply-to: quarvel@example.org\r\n"), std::string("\r\nTo: boss@example.org\r\n"),
        "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"" + boundary +
            "\"\r\n"
            "\r\nThis is a MIME-encoded HTML message; you need a MIME-compliant mail client to read it. "
            "(2)\r\n"
            "\r\n--" +
            boundary + "\r\nContent-Transfer-Encoding: base64\r\n"})
    EXPECT_TRUE(Has(head, line)) << line << "\n" << head;
  // The page itself in base64 (without a statistics URL its rows link
  // nowhere), then (no pictures on a table view) the close.
  const size_t pageAt = message.find("\r\n\r\n", bodyAt) + 4;
  const std::string close = "\r\n--" + boundary + "--\r\n";
  ASSERT_TRUE(Has(message, close)) << message;
  EXPECT_EQ(message.find("--" + boundary, pageAt), message.find(close) + 2)
      << "no part between the page and the close";
  const std::string page = test_files::MailedPage(message);
  EXPECT_TRUE(Has(page, ">/a,b.html</font>")) << page;

  // A subject that would add a header line is refused; nothing is sent.
  std::vector<std::string> forged = mail;
  forged.insert(forged.end(), {"-view_email_subject", "Report\r\nBcc: everyone@example.org"});
  RunResult refused = Quarvel(forged);
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_EQ(sink.Envelope(2), "") << sink.Message(2);
}

TEST_F(ReportDeliveryTest, ExportingEveryRowAnswersWithTheFileItself) {
  e2e_http::Response page = Ask("cm+vs+asv+0+iso+exportall");
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(page.Header("content-type"), "text/csv") << page.head;
  // Blanks and apostrophes of the profile's name become "_" in the file's.
  EXPECT_EQ(page.Header("content-disposition"), "attachment; filename=\"my_site_s_logs.csv\"") << page.head;
  EXPECT_EQ(page.Header("refresh"), "") << page.head;
  EXPECT_EQ(page.body,
            "The pages and other files requested,Hits,%\n/index.html,4,33.33%\n/a;b.html,4,33.33%\n"
            "/c.html,4,33.33%\n");
  // No file of it stays where the statistics server serves files.
  EXPECT_FALSE(std::filesystem::exists(info + "WebServerRoot/Exports"));
}

TEST_F(ReportDeliveryTest, AFilterNoGroupHoldsTellsAViewerTheDataIsNotAvailable) {
  e2e_http::Response page =
      Ask("cm+vs+asv+0+filters+%22singlefilter:hostname:192.0.2.1,singlefilter:page:/index.html%22");
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  EXPECT_TRUE(Has(page.body, "Data Not Available")) << page.body;
  // A viewer cannot change the database: no form to make the data available.
  EXPECT_FALSE(Has(page.body, "cgionly_makedataavailable")) << page.body;
  EXPECT_FALSE(Has(page.body, ">/index.html</a>")) << page.body;
}

}  // namespace
