// The command line at its edges, as an ordinary user types it with the
// program in a folder of root's: every run that would do nothing, half a
// thing or something else than asked says so and exits with 1, and every
// run that does something says what it did.  One row per case: a mistyped
// or unmakeable information directory, the scheduler's line, a run without
// a profile or without an action, numbers read whole (view numbers, days,
// recent days, a line end inside an argument), help topics that name
// nothing, the views listed by their numbers, the paths through a page
// exported as one table, a mailed view, a server that has no information
// directory, the contents written to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "info_dir_fixture.h"
#include "statistics_page.h"
#include "unprivileged_run.h"

using namespace e2e_info;

namespace {

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// A case: the words after "-laid INFO" (without it when laid is false),
// the exit status, what standard error says and must not say, whether
// standard output stays empty, the files below the test's folder that must
// not exist afterwards (or must), and a check of its own.  "@INFO@",
// "@TOP@" and "@MAIL@" in a text stand for the information directory
// (ending in "/"), the test's folder and the mail server's address.
struct Row {
  const char *point, *name;
  bool laid;
  std::vector<std::string> words;
  int status;
  std::vector<std::string> said, notSaid = {};
  bool outEmpty = false;
  std::vector<std::string> absent = {}, present = {};
  std::function<void(const RunResult &)> check = nullptr;
  std::function<void()> before = nullptr;
  bool mail = false;
};

class CommandLineEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!user_.Missing().empty()) GTEST_SKIP() << user_.Missing();
    e2e_unprivileged::OpenToOthers(top_);
    program_ = user_.InstallProgram(top_.File("opt/quarvel"));
    chmod(top_.File("opt").c_str(), 0755);
    for (const std::string &folder : {caller_, home_, info_ + "Configs", caller_ + "/logs"})
      std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kSamples + "access_combined.log", caller_ + "/logs/alog");
    const std::string site = ReplaceAll(ReadFile(kSamples + "sample_combined.cfg"),
                                        "@SAMPLES@/access_combined.log", caller_ + "/logs/alog");
    WriteFile(info_ + "Configs/site", site);
    // The site with visitor sessions and one view of the paths through a
    // page (the later view_info replaces the sample's).
    WriteFile(info_ + "Configs/shop", site + "\ntrack_session_information true\n" +
                                          e2e_statistics::ViewInfo(e2e_statistics::OneSubviewView(
                                              "Through", "session_page_paths", "nofilters", "entries",
                                              "ViewSidebar,ViewMenu,MoreFewerAllLinks")));
    for (const std::string &folder : {caller_, home_, top_.File("info")}) {
      user_.Give(folder);
      for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        user_.Give(entry.path());
    }
    for (const char *profile : {"site", "shop"}) {
      RunResult build = Run({"-laid", info_, "-rfcf", profile, "-cm", "create_database"});
      ASSERT_EQ(build.status, 0) << build.err;
    }
  }

  RunResult Run(const std::vector<std::string> &words) {
    return user_.Run(program_, words, {{"HOME", home_}}, caller_);
  }

  std::string Fill(std::string text) const {
    text = ReplaceAll(text, "@INFO@", info_);
    text = ReplaceAll(text, "@TOP@", top_.path());
    return ReplaceAll(text, "@MAIL@", mail_);
  }

  // The profiles and the databases with their contents: what a refused run
  // leaves as it was.
  std::string Stored() {
    std::string all;
    for (const char *folder : {"Configs", "Databases"})
      for (const auto &entry : std::filesystem::recursive_directory_iterator(info_ + folder)) {
        if (!entry.is_regular_file()) continue;
        all += entry.path().string() + "\n" + ReadFile(entry.path().string()) + "\n";
      }
    return all;
  }

  const e2e_unprivileged::OrdinaryUser user_;
  TempDir top_;
  const std::string caller_ = top_.File("caller"), home_ = top_.File("home"), info_ = top_.File("info") + "/";
  std::string program_, mail_;
};

TEST_F(CommandLineEdgesTest, EachRunSaysWhatItDidOrWhyItDidNothing) {
  MailSink sink;
  const bool mail = MailSink::Available() && sink.Start();
  if (mail) mail_ = "127.0.0.1:" + std::to_string(sink.port());
  const bool systemPlaces =
      Exists("/etc/quarvel/LogAnalysisInfoDirLoc") || Exists("/etc/quarvel/LogAnalysisInfo");
  const std::string schedule = info_ + "schedule";

  const Row rows[] = {
      // A mistyped information directory is named, never made; one that
      // cannot be made says why; a new one is set up on its own road.
      {"6",
       "a mistyped -laid of the scheduler",
       false,
       {"-laid", "TYPO", "-scheduler"},
       1,
       {"The information directory @TOP@/caller/TYPO/ (log_analysis_info_directory, -laid) does not exist"},
       {},
       true,
       {"caller/TYPO"}},
      {"6",
       "a mistyped -laid of an update",
       false,
       {"-laid", "TYPO/", "-rfcf", "site", "-cm", "update_database"},
       1,
       {"(log_analysis_info_directory, -laid) does not exist"},
       {},
       true,
       {"caller/TYPO"}},
      {"6",
       "an -laid that cannot be made",
       false,
       {"-laid", "@TOP@/opt/quarvel/info"},
       1,
       {"The information directory @TOP@/opt/quarvel/info/ (log_analysis_info_directory, -laid) cannot be "
        "made: Permission denied."},
       {},
       true,
       {"opt/quarvel/info"}},
      {"6",
       "a new information directory",
       false,
       {"-laid", "newinfo"},
       0,
       {"The information directory @TOP@/caller/newinfo/ is set up: its profiles are the files of "
        "@TOP@/caller/newinfo/Configs/"},
       {},
       true,
       {},
       {"caller/newinfo/Configs"}},
      {"6",
       "the scheduler without a schedule",
       true,
       {"-scheduler"},
       0,
       {"There is no schedule @INFO@schedule yet, so nothing is due"},
       {},
       true},
      {"6",
       "the scheduler with an entry due",
       true,
       {"-scheduler"},
       0,
       {"1 schedule entry in @INFO@schedule: 1 due at ", ", 1 run started, 0 failed.\n"},
       {},
       true,
       {},
       {},
       nullptr,
       [&] {
         WriteFile(schedule, "scheduled \"site\" \"update_database\" * * * * * \"collapsed\" \"\" \n");
         user_.Give(schedule);
       }},
      // A profile and an action, or a word of what is missing.
      {"7",
       "an action without a profile",
       true,
       {"-cm", "create_database"},
       1,
       {"No profile was named: give -rfcf PROFILE, the name of a file of @INFO@Configs/, for the action -cm "
        "create_database."},
       {"-rfcf  -cm", "\"\""},
       true},
      {"7",
       "the totals without a profile",
       true,
       {"-gh", "t"},
       1,
       {"No profile was named: give -rfcf PROFILE"},
       {},
       true},
      {"7",
       "a profile without an action",
       true,
       {"-rfcf", "site"},
       1,
       {"Nothing to do: give -cm ACTION for the profile \"site\""},
       {},
       true},
      // Every number read whole.
      {"8",
       "a view number below 0",
       true,
       {"-rfcf", "site", "-cm", "export_view_table", "-asv", "-1"},
       1,
       {"Unknown view: \"-1\" (active_statistics_view).  A view is given by its number, in digits alone"},
       {},
       true},
      {"8",
       "a view number with a letter",
       true,
       {"-rfcf", "site", "-cm", "export_view_table", "-asv", "3x"},
       1,
       {"Unknown view: \"3x\""},
       {},
       true},
      {"8",
       "a view number with a sign",
       true,
       {"-rfcf", "site", "-cm", "export_view_table", "-asv", "+3"},
       1,
       {"Unknown view: \"+3\""},
       {},
       true},
      {"8",
       "a view number with an exponent",
       true,
       {"-rfcf", "site", "-cm", "export_view_table", "-asv", "1e3"},
       1,
       {"Unknown view: \"1e3\""},
       {},
       true},
      {"8",
       "a view number and a line end",
       true,
       {"-rfcf", "site", "-cm", "export_view_table", "-asv", "3\nx"},
       1,
       {"Unknown view: \"3\nx\""},
       {},
       true},
      {"8",
       "a negative number of days",
       true,
       {"-rfcf", "site", "-cm", "expire_database", "-edd", "-5"},
       1,
       {"The expiry cut-off \"-5\" (expire_database_data) is neither a date"},
       {"removed"},
       true},
      {"8",
       "a negative number of days without asking",
       true,
       {"-rfcf", "site", "-cm", "expire_database", "-edd", "-5", "-pbed", "false"},
       1,
       {"The expiry cut-off \"-5\" (expire_database_data) is neither a date"},
       {"removed"},
       true},
      {"8",
       "a number of days with a sign",
       true,
       {"-rfcf", "site", "-cm", "expire_database", "-edd", "+30"},
       1,
       {"The expiry cut-off \"+30\" (expire_database_data)"},
       {"removed"},
       true},
      {"8",
       "recent days with a letter",
       true,
       {"-rfcf", "site", "-gh", "t", "-f", "recentdays:3x"},
       1,
       {"The number of recent days in the filter \"recentdays:3x\""},
       {},
       true},
      {"8",
       "a line end inside a log source",
       true,
       {"-rfcf", "site", "-cm", "update_database", "-lsu", "logs/alog\nlogs/alog"},
       1,
       {"(log_source_url, -lsu) holds a line end, which would cut it into several sources"},
       {"lines read"},
       true},
      // Texts that say what is so.
      {"9",
       "a help topic that names nothing",
       false,
       {"-ho", "nosuchtopic"},
       1,
       {"Unknown option or help topic \"nosuchtopic\".  quarvel -ho docs-toc writes the contents"},
       {"<a "},
       true},
      {"9",
       "a documentation page that is not there",
       false,
       {"-ho", "docs-typo"},
       1,
       {"There is no documentation page or FAQ entry \"docs-typo\"."},
       {"<a "},
       true},
      {"9",
       "a FAQ entry that is not there",
       false,
       {"-ho", "faq-typo"},
       1,
       {"There is no documentation page or FAQ entry \"faq-typo\"."},
       {"<a "},
       true},
      {"9",
       "an unknown view lists the views by their numbers",
       true,
       {"-rfcf", "site", "-cm", "view_statistics", "-asv", "Nosuch"},
       1,
       {"the views are 1 \"Overview\", 2 \"Graphs of traffic over time\", 3 \"Days\""},
       {"are \"Overview\""},
       true},
      {"9",
       "the paths through a page without a page",
       true,
       {"-rfcf", "shop", "-cm", "export_view_table", "-asv", "Through"},
       1,
       {"The view \"Through\" shows the paths through one page: name the page with -ppp PAGE"},
       {"graphs, a calendar or an overview"},
       true},
      {"9",
       "the paths through a page",
       true,
       {"-rfcf", "shop", "-cm", "export_view_table", "-asv", "Through", "-ppp", "/index.html"},
       0,
       {"The table of the view \"Through\" exported: "},
       {},
       false,
       {},
       {},
       [](const RunResult &run) {
         EXPECT_TRUE(run.out.starts_with("The pages before and after /index.html,Before or after,Hits\n"))
             << run.out;
         // One table: every row after the heading has its three cells, and
         // the summary counts them.
         std::vector<std::string> lines = Lines(run.out);
         ASSERT_GT(lines.size(), 2u);
         for (size_t i = 1; i < lines.size(); i++)
           EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 2) << lines[i];
         EXPECT_TRUE(Has(run.err, "exported: " + std::to_string(lines.size() - 1) + " rows.")) << run.err;
       }},
      {"9",
       "a mailed view",
       true,
       {"-rfcf", "site", "-cm", "send_view_by_email", "-vea", "boss@example.org", "-ra",
        "quarvel@example.org", "-ssh", "@MAIL@"},
       0,
       {"The view \"Overview\" (view_to_send_by_email) was mailed to boss@example.org through the SMTP "
        "server "
        "@MAIL@."},
       {},
       true,
       {},
       {},
       nullptr,
       nullptr,
       true},
      {"9",
       "a view to mail without a mail server",
       true,
       {"-rfcf", "site", "-cm", "send_view_by_email", "-vea", "boss@example.org", "-ra",
        "quarvel@example.org", "-ssh", ""},
       1,
       {"set smtp_server_hostname (-ssh) to the mail server"},
       {"set smtp_server "},
       true},
      {"9",
       "the contents written to a file",
       false,
       {"-ho", "docs-toc"},
       0,
       {},
       {},
       false,
       {},
       {},
       [](const RunResult &run) {
         EXPECT_TRUE(Has(run.out, "</html>"));
         EXPECT_FALSE(Has(run.out, "search box")) << "no search box in a file";
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string("point ") + row.point + ": " + row.name);
    if (row.mail && !mail) continue;  // python3-aiosmtpd is not installed
    if (row.before) row.before();
    std::vector<std::string> words;
    if (row.laid) words = {"-laid", info_};
    for (const std::string &word : row.words) words.push_back(Fill(word));
    const std::string stored = Stored();
    RunResult run = Run(words);
    EXPECT_EQ(run.status, row.status) << run.err;
    for (const std::string &said : row.said)
      EXPECT_TRUE(Has(run.err, Fill(said))) << Fill(said) << "\n" << run.err;
    for (const std::string &said : row.notSaid) {
      EXPECT_FALSE(Has(run.err, said)) << said << "\n" << run.err;
      EXPECT_FALSE(Has(run.out, said)) << said;
    }
    if (row.outEmpty) {
      EXPECT_EQ(run.out, "");
    }
    for (const std::string &path : row.absent) EXPECT_FALSE(Exists(top_.File(path))) << path;
    for (const std::string &path : row.present) EXPECT_TRUE(Exists(top_.File(path))) << path;
    if (row.check) row.check(run);
    if (row.status != 0) {
      EXPECT_EQ(Stored(), stored) << "a refused run changed a profile or a database";
    }
  }

  // A server started as an ordinary user, without -laid, beside a program
  // in root's folder: why it has no information directory, and where one
  // comes from.
  if (systemPlaces) GTEST_SKIP() << "/etc/quarvel names an information directory";
  RunResult server = Run({"-ws", "t", "-wsp", "0", "-sh", "127.0.0.1"});
  EXPECT_EQ(server.status, 1) << server.err;
  EXPECT_TRUE(
      Has(server.err, "There is no information directory to work in: " + top_.File("opt/quarvel") +
                          "/LogAnalysisInfo, beside the program, cannot be made (Permission denied)."))
      << server.err;
  EXPECT_TRUE(Has(server.err,
                  "the one -laid DIR names, else the one the variable LOGANALYSISINFODIR names, else "
                  "LogAnalysisInfo beside the program"))
      << server.err;
  EXPECT_FALSE(Has(server.err, "Unable to write file")) << server.err;
  EXPECT_FALSE(Exists(top_.File("opt/quarvel/LogAnalysisInfo")));
}

}  // namespace
