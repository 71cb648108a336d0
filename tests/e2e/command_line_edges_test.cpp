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
// standard output stays empty (it does unless the case says otherwise),
// the files below the test's folder that must not exist afterwards (or
// must), a check of its own, what is done before it runs, and whether it
// needs the mail server.  "@INFO@",
// "@TOP@" and "@MAIL@" in a text stand for the information directory
// (ending in "/"), the test's folder and the mail server's address.
struct Row {
  const char *point = "", *name = "";
  bool laid = false;
  std::vector<std::string> words;
  int status = 0;
  std::vector<std::string> said = {}, notSaid = {};
  bool outEmpty = true;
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
      {.point = "6",
       .name = "a mistyped -laid of the scheduler",
       .words = {"-laid", "TYPO", "-scheduler"},
       .status = 1,
       .said = {"The information directory @TOP@/caller/TYPO/ (log_analysis_info_directory, -laid) does not "
                "exist"},
       .absent = {"caller/TYPO"}},
      {.point = "6",
       .name = "a mistyped -laid of an update",
       .words = {"-laid", "TYPO/", "-rfcf", "site", "-cm", "update_database"},
       .status = 1,
       .said = {"(log_analysis_info_directory, -laid) does not exist"},
       .absent = {"caller/TYPO"}},
      {.point = "6",
       .name = "an -laid that cannot be made",
       .words = {"-laid", "@TOP@/opt/quarvel/info"},
       .status = 1,
       .said = {"The information directory @TOP@/opt/quarvel/info/ (log_analysis_info_directory, -laid) "
                "cannot be made: Permission denied."},
       .absent = {"opt/quarvel/info"}},
      {.point = "6",
       .name = "a new information directory",
       .words = {"-laid", "newinfo"},
       .status = 0,
       .said = {"The information directory @TOP@/caller/newinfo/ is set up: its profiles are the files of "
                "@TOP@/caller/newinfo/Configs/"},
       .present = {"caller/newinfo/Configs"}},
      {.point = "6",
       .name = "the scheduler without a schedule",
       .laid = true,
       .words = {"-scheduler"},
       .status = 0,
       .said = {"There is no schedule @INFO@schedule yet, so nothing is due"}},
      {.point = "6",
       .name = "the scheduler with an entry due",
       .laid = true,
       .words = {"-scheduler"},
       .status = 0,
       .said = {"1 schedule entry in @INFO@schedule: 1 due at ", ", 1 run started, 0 failed.\n"},
       .before =
           [&] {
             WriteFile(schedule, "scheduled \"site\" \"update_database\" * * * * * \"collapsed\" \"\" \n");
             user_.Give(schedule);
           }},
      // A profile and an action, or a word of what is missing.
      {.point = "7",
       .name = "an action without a profile",
       .laid = true,
       .words = {"-cm", "create_database"},
       .status = 1,
       .said = {"No profile was named: give -rfcf PROFILE, the name of a file of @INFO@Configs/, for the "
                "action -cm create_database."},
       .notSaid = {"-rfcf  -cm", "\"\""}},
      {.point = "7",
       .name = "the totals without a profile",
       .laid = true,
       .words = {"-gh", "t"},
       .status = 1,
       .said = {"No profile was named: give -rfcf PROFILE"}},
      {.point = "7",
       .name = "a profile without an action",
       .laid = true,
       .words = {"-rfcf", "site"},
       .status = 1,
       .said = {"Nothing to do: give -cm ACTION for the profile \"site\""}},
      {.point = "7",
       .name = "a profile and a page filter without an action",
       .laid = true,
       .words = {"-rfcf", "site", "-f", "singlefilter:page:/index.html"},
       .status = 1,
       .said = {"Nothing to do: give -cm ACTION for the profile \"site\""}},
      {.point = "7",
       .name = "a profile made of the words, without an action",
       .laid = true,
       .words = {"-cn", "words"},
       .status = 1,
       .said = {"Nothing to do: give -cm ACTION for the profile \"words\""}},
      // Every number read whole.
      {.point = "8",
       .name = "a view number below 0",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "export_view_table", "-asv", "-1"},
       .status = 1,
       .said = {"Unknown view: \"-1\" (active_statistics_view).  A view is given by its number, in digits "
                "alone"}},
      {.point = "8",
       .name = "a view number with a letter",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "export_view_table", "-asv", "3x"},
       .status = 1,
       .said = {"Unknown view: \"3x\""}},
      {.point = "8",
       .name = "a view number with a sign",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "export_view_table", "-asv", "+3"},
       .status = 1,
       .said = {"Unknown view: \"+3\""}},
      {.point = "8",
       .name = "a view number with an exponent",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "export_view_table", "-asv", "1e3"},
       .status = 1,
       .said = {"Unknown view: \"1e3\""}},
      {.point = "8",
       .name = "a view number and a line end",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "export_view_table", "-asv", "3\nx"},
       .status = 1,
       .said = {"Unknown view: \"3\nx\""}},
      {.point = "8",
       .name = "a negative number of days",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "expire_database", "-edd", "-5"},
       .status = 1,
       .said = {"The expiry cut-off \"-5\" (expire_database_data) is neither a date"},
       .notSaid = {"removed"}},
      {.point = "8",
       .name = "a negative number of days without asking",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "expire_database", "-edd", "-5", "-pbed", "false"},
       .status = 1,
       .said = {"The expiry cut-off \"-5\" (expire_database_data) is neither a date"},
       .notSaid = {"removed"}},
      {.point = "8",
       .name = "a number of days with a sign",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "expire_database", "-edd", "+30"},
       .status = 1,
       .said = {"The expiry cut-off \"+30\" (expire_database_data)"},
       .notSaid = {"removed"}},
      {.point = "8",
       .name = "recent days with a letter",
       .laid = true,
       .words = {"-rfcf", "site", "-gh", "t", "-f", "recentdays:3x"},
       .status = 1,
       .said = {"The number of recent days in the filter \"recentdays:3x\""}},
      {.point = "8",
       .name = "a line end inside a log source",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "update_database", "-lsu", "logs/alog\nlogs/alog"},
       .status = 1,
       .said = {"(log_source_url, -lsu) holds a line end, which would cut it into several sources"},
       .notSaid = {"lines read"}},
      // Texts that say what is so.
      {.point = "9",
       .name = "a help topic that names nothing",
       .words = {"-ho", "nosuchtopic"},
       .status = 1,
       .said = {"Unknown option or help topic \"nosuchtopic\".  quarvel -ho docs-toc writes the contents"},
       .notSaid = {"<a "}},
      {.point = "9",
       .name = "a documentation page that is not there",
       .words = {"-ho", "docs-typo"},
       .status = 1,
       .said = {"There is no documentation page or FAQ entry \"docs-typo\"."},
       .notSaid = {"<a "}},
      {.point = "9",
       .name = "a FAQ entry that is not there",
       .words = {"-ho", "faq-typo"},
       .status = 1,
       .said = {"There is no documentation page or FAQ entry \"faq-typo\"."},
       .notSaid = {"<a "}},
      {.point = "9",
       .name = "an unknown view lists the views by their numbers",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "view_statistics", "-asv", "Nosuch"},
       .status = 1,
       .said = {"the views are 1 \"Overview\", 2 \"Graphs of traffic over time\", 3 \"Days\""},
       .notSaid = {"are \"Overview\""}},
      {.point = "9",
       .name = "the paths through a page without a page",
       .laid = true,
       .words = {"-rfcf", "shop", "-cm", "export_view_table", "-asv", "Through"},
       .status = 1,
       .said = {"The view \"Through\" shows the paths through one page: name the page with -ppp PAGE"},
       .notSaid = {"graphs, a calendar or an overview"}},
      {.point = "9",
       .name = "the paths through a page",
       .laid = true,
       .words = {"-rfcf", "shop", "-cm", "export_view_table", "-asv", "Through", "-ppp", "/index.html"},
       .status = 0,
       .said = {"The table of the view \"Through\" exported: "},
       .outEmpty = false,
       .check =
           [](const RunResult &run) {
             EXPECT_TRUE(run.out.starts_with("The pages before and after /index.html,Before or after,Hits\n"))
                 << run.out;
             // One table: every row after the heading has its three cells,
             // and the summary counts them.
             std::vector<std::string> lines = Lines(run.out);
             ASSERT_GT(lines.size(), 2u);
             for (size_t i = 1; i < lines.size(); i++)
               EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 2) << lines[i];
             EXPECT_TRUE(Has(run.err, "exported: " + std::to_string(lines.size() - 1) + " rows.")) << run.err;
           }},
      {.point = "9",
       .name = "a mailed view",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "send_view_by_email", "-vea", "boss@example.org", "-ra",
                 "quarvel@example.org", "-ssh", "@MAIL@"},
       .status = 0,
       .said =
           {"The view \"Overview\" (view_to_send_by_email) was mailed to boss@example.org through the SMTP "
            "server @MAIL@."},
       .mail = true},
      {.point = "9",
       .name = "a view to mail without a mail server",
       .laid = true,
       .words = {"-rfcf", "site", "-cm", "send_view_by_email", "-vea", "boss@example.org", "-ra",
                 "quarvel@example.org", "-ssh", ""},
       .status = 1,
       .said = {"set smtp_server_hostname (-ssh) to the mail server"},
       .notSaid = {"set smtp_server "}},
      {.point = "9",
       .name = "the contents written to a file",
       .words = {"-ho", "docs-toc"},
       .status = 0,
       .outEmpty = false,
       .check =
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
