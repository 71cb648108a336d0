// Command-line arguments as a user types them, through the real quarvel:
// each argument is one value whatever it holds; a path is the caller's,
// from the caller's folder; a bad value is refused naming its option and
// the text, and changes nothing; an error before the information directory
// is known writes nothing beside the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "info_dir_fixture.h"

using namespace e2e_info;

namespace {

// A profile name with every character that configuration text gives a
// meaning: an apostrophe, double quotes, "&" before a digit, "#" and blanks.
const std::string kOddName = "Tom & Jerry's \"#1\" site &123";

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

class CommandLineValuesTest : public ::testing::Test {
 protected:
  CommandLineValuesTest() : info_(dir_.File("info") + "/") {
    std::filesystem::create_directories(info_ + "Configs");
    std::filesystem::create_directories(dir_.File("caller/logs"));
    std::string log = ReadFile(kSamples + "access_combined.log");
    lines_ = static_cast<long>(std::count(log.begin(), log.end(), '\n'));
    WriteFile(dir_.File("caller/logs/alog"), log);
  }

  // The combined sample's profile under name, reading logSource.
  void Profile(const std::string &name, const std::string &logSource) {
    std::string text = ReadFile(kSamples + "sample_combined.cfg");
    text = ReplaceAll(text, "@SAMPLES@/access_combined.log", logSource);
    WriteFile(info_ + "Configs/" + name, text);
  }

  // quarvel with the words, from the caller's folder, with the program in a
  // folder of its own.
  RunResult Run(const std::vector<std::string> &words) {
    return RunSeparately(program_.program(), words, {}, dir_.File("caller"));
  }

  // Every file of the information directory but the task log, the run's
  // own records and the installed languages and log formats, with its
  // contents: what a refused run must leave.
  std::string Stored() {
    std::string all;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(info_)) {
      const std::string name = entry.path().lexically_relative(info_).string();
      if (!entry.is_regular_file() || name == "TaskLog" || name.starts_with("IPC") || name == "pid" ||
          name.starts_with("Languages") || name.starts_with("LogFormats") || name == "EmergencySpace")
        continue;
      all += name + "\n" + ReadFile(entry.path().string()) + "\n";
    }
    return all;
  }

  TempDir dir_;
  std::string info_;
  ProgramDir program_;
  long lines_ = 0;
};

TEST_F(CommandLineValuesTest, AProfileWhoseNameHoldsQuotesAmpersandHashAndBlanksBuildsUpdatesAndIsScheduled) {
  Profile(kOddName, dir_.File("caller/logs/alog"));
  RunResult build = Run({"-laid", info_, "-rfcf", kOddName, "-cm", "create_database"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_TRUE(Has(build.err, WithThousands(lines_) + " entries accepted")) << build.err;
  EXPECT_TRUE(IsDir(info_ + "Databases/" + kOddName)) << build.err;
  RunResult update = Run({"-laid", info_, "-rfcf", kOddName, "-cm", "update_database"});
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_TRUE(Has(update.err, "0 lines read")) << update.err;
  RunResult totals = Run({"-laid", info_, "-rfcf", kOddName, "-gh", "t"});
  EXPECT_EQ(totals.status, 0) << totals.err;
  EXPECT_TRUE(totals.out.starts_with("hits: " + std::to_string(lines_) + "\n")) << totals.out;

  // A scheduled update of it: the scheduler's child names it as one word.
  std::string word = ReplaceAll(ReplaceAll(kOddName, "&", "%26"), "\"", "%22");
  WriteFile(info_ + "schedule",
            "scheduled \"" + word + "\" \"update_database\" * * * * * \"collapsed\" \"\" \n");
  RunResult scheduled = Run({"-laid", info_, "-scheduler"});
  EXPECT_EQ(scheduled.status, 0) << scheduled.output;
  const std::string log = ReadFile(info_ + "TaskLog");
  bool ended = false;
  for (const std::string &line : Lines(log))
    ended = ended || (Has(line, "END_SCHEDULED_TASK") && Has(line, "\"exit 0\""));
  EXPECT_TRUE(ended) << log;
  EXPECT_FALSE(Has(log, "Unterminated")) << log;
}

TEST_F(CommandLineValuesTest, AnErrorBeforeTheInformationDirectoryIsReadWritesNothingBesideTheProgram) {
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"-rfcf", "y\"q", "-cm", "create_database", "-laid", info_},
        std::vector<std::string>{"-rfcf", "a'b", "-laid", info_, "-cm", "update_database"}}) {
    SCOPED_TRACE(words[1]);
    RunResult run = Run(words);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Has(run.err, words[1])) << run.err;
    EXPECT_FALSE(Has(run.err, "Unterminated")) << run.err;
    EXPECT_FALSE(Exists(program_.File("LogAnalysisInfo"))) << run.err;
    EXPECT_FALSE(Exists(dir_.File("caller/LogAnalysisInfo"))) << run.err;
  }
  // The documentation needs no information directory at all.
  RunResult docs = Run({"-ho", "docs-toc"});
  EXPECT_EQ(docs.status, 0) << docs.err;
  EXPECT_TRUE(Has(docs.out, "</html>")) << docs.out.substr(0, 500);
  EXPECT_FALSE(Exists(program_.File("LogAnalysisInfo")));
  EXPECT_FALSE(Exists(dir_.File("caller/LogAnalysisInfo")));
}

TEST_F(CommandLineValuesTest, EveryPathIsTakenFromTheCallersFolder) {
  // The profile's log is the caller's "logs/alog", given on the command
  // line; the information directory a relative path up and down again.
  Profile("site", "/nonexistent/log");
  const std::string relativeInfo = "../caller/../info/";
  RunResult build =
      Run({"-laid", relativeInfo, "-rfcf", "site", "-lsu", "logs/alog", "-cm", "create_database"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_TRUE(Has(build.err, WithThousands(lines_) + " entries accepted")) << build.err;

  // Standard input as "-": the lines appended since are read from it.
  const std::string more =
      "192.0.2.9 - - [06/Dec/2026:10:00:00 +0000] \"GET /new.html HTTP/1.1\" 200 77 \"-\" \"x\"\n";
  WriteFile(dir_.File("more.log"), more + more);
  RunResult piped =
      RunSeparately("/bin/sh",
                    {"-c", "exec \"$0\" -laid ../info -rfcf site -lsu - -cm update_database < ../more.log",
                     program_.program()},
                    {}, dir_.File("caller"));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(Has(piped.err, "2 entries accepted")) << piped.err;

  // The static pages go into the caller's "relhtml".
  RunResult pages =
      Run({"-laid", "../info", "-rfcf", "site", "-cm", "generate_html_files", "-ghtd", "relhtml"});
  EXPECT_EQ(pages.status, 0) << pages.err;
  EXPECT_TRUE(Exists(dir_.File("caller/relhtml/index.html"))) << pages.err;
  EXPECT_TRUE(Has(pages.err, "The static pages are in " + dir_.File("caller/relhtml/index.html")))
      << pages.err;
  EXPECT_FALSE(Exists(program_.File("relhtml")));
}

TEST_F(CommandLineValuesTest, ARelativePathInAProfileIsTakenFromTheCallersFolder) {
  // The profile names its log "logs/alog", which lies in the caller's
  // folder, not in the program's.
  Profile("site", "logs/alog");
  RunResult build = Run({"-laid", info_, "-rfcf", "site", "-cm", "create_database"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_TRUE(Has(build.err, WithThousands(lines_) + " entries accepted")) << build.err;

  // The default information directory, the one in the program's folder,
  // is still found from another folder, and the profile's log is still
  // the caller's.
  const std::string programInfo = program_.File("LogAnalysisInfo") + "/";
  std::filesystem::create_directories(programInfo + "Configs");
  std::filesystem::copy_file(info_ + "Configs/site", programInfo + "Configs/site");
  RunResult found = Run({"-rfcf", "site", "-cm", "create_database"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(Has(found.err, WithThousands(lines_) + " entries accepted")) << found.err;
  EXPECT_TRUE(IsDir(programInfo + "Databases/site"));
  RunResult totals = Run({"-rfcf", "site", "-gh", "t"});
  EXPECT_TRUE(totals.out.starts_with("hits: " + std::to_string(lines_) + "\n")) << totals.out;
  // Nothing is written into the caller's folder but what is asked for.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("caller")), {}), 1);
}

// The mode bits of every file and folder below root, by path from it.
std::map<std::string, unsigned> Modes(const std::string &root) {
  std::map<std::string, unsigned> modes;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
    modes[entry.path().lexically_relative(root).string()] =
        static_cast<unsigned>(entry.symlink_status().permissions()) & 0777;
  return modes;
}

TEST_F(CommandLineValuesTest, TheFilesOfACommandLineRunFollowThePermissionOptions) {
  // The shipped defaults: the run's temporary files and folders are the
  // owner's alone; nothing else is writable by others but the pictures of
  // the static pages (image_file_permissions).
  Profile("site", "logs/alog");
  ASSERT_EQ(Run({"-laid", info_, "-rfcf", "site", "-cm", "create_database"}).status, 0);
  ASSERT_EQ(Run({"-laid", info_, "-rfcf", "site", "-cm", "view_statistics", "-asv", "Pages"}).status, 0);
  ASSERT_EQ(Run({"-laid", info_, "-rfcf", "site", "-cm", "generate_html_files", "-ghtd", "html"}).status, 0);
  std::map<std::string, unsigned> modes = Modes(info_);
  for (const auto &[name, mode] : Modes(dir_.File("caller/html"))) modes["html/" + name] = mode;
  for (const auto &[name, mode] : modes) {
    SCOPED_TRACE(name);
    if (name.starts_with("Temp") || name.starts_with("IPC/EndedTasks")) {
      EXPECT_EQ(mode & 077, 0u);
    } else if (!name.ends_with(".gif")) {
      EXPECT_EQ(mode & 022, 0u);
    }
    if (name.starts_with("Databases/site/")) {
      EXPECT_EQ(mode, std::filesystem::is_directory(info_ + name) ? 0755u : 0644u);
    }
  }
  // The administrator's choice is followed.
  Profile("own", "logs/alog");
  ASSERT_EQ(
      Run({"-laid", info_, "-rfcf", "own", "-cm", "create_database", "-dfp", "600", "-ddp", "700"}).status,
      0);
  const std::map<std::string, unsigned> own = Modes(info_ + "Databases/own");
  EXPECT_GT(own.size(), 10u);
  for (const auto &[name, mode] : own)
    EXPECT_EQ(mode, std::filesystem::is_directory(info_ + "Databases/own/" + name) ? 0700u : 0600u) << name;
}

TEST_F(CommandLineValuesTest, ABadValueIsRefusedNamingItsOptionAndTheTextAndChangesNothing) {
  Profile("site", dir_.File("caller/logs/alog"));
  ASSERT_EQ(Run({"-laid", info_, "-rfcf", "site", "-cm", "create_database"}).status, 0);
  const std::string before = Stored();
  struct Case {
    std::vector<std::string> words;
    const char *option;  // named by the refusal (the option, or its subject)
    std::string text;    // the value, named too
  } cases[] = {
      {{"-f", "garbage", "-gh", "t"}, "filters", "garbage"},
      {{"-asv", "Nosuch", "-cm", "view_statistics"}, "active_statistics_view", "Nosuch"},
      {{"-asv", "-5", "-cm", "export_view_table"}, "active_statistics_view", "-5"},
      {{"-asv", "99999999999999999999", "-cm", "export_view_table"},
       "There is no view",
       "99999999999999999999"},
      {{"-asv", "<b>\"'&#", "-cm", "view_statistics"}, "active_statistics_view", "<b>\"'&#"},
      {{"-edd", "abc", "-cm", "expire_database"}, "expire_database_data", "abc"},
      {{"-edd", "", "-cm", "expire_database"}, "expire_database_data", "No expiry cut-off was given"},
      {{"-edd", "99999999", "-cm", "expire_database"}, "expire_database_data", "99999999"},
      {{"-edd", "-99999999", "-cm", "expire_database"}, "expire_database_data", "-99999999"},
      {{"-edd", "-1", "-cm", "expire_database"},
       "expire_database_data",
       "\"-1\" (expire_database_data) is neither"},
      {{"-edd", "+30", "-cm", "expire_database"}, "expire_database_data", "\"+30\""},
      {{"-edd", "1e3", "-cm", "expire_database"}, "expire_database_data", "\"1e3\""},
      {{"-edd", "31/Feb/2026 \"#x", "-cm", "expire_database"}, "expire_database_data", "31/Feb/2026 \"#x"},
      {{"-lsu", "nosuch/log", "-cm", "update_database"}, "log_source_url", dir_.File("caller/nosuch/log")},
      {{"-lsu", "/nonexistent/\"x'#", "-cm", "update_database"}, "log_source_url", "/nonexistent/\"x'#"},
      {{"-lff", "Nonexistent Format", "-cm", "update_database"}, "(-lff)", "\"Nonexistent Format\""},
      {{"-lff", "<b>\"'&#", "-cm", "create_database"}, "(-lff)", "<b>\"'&#"},
      {{"-lff", "", "-cm", "update_database"}, "(-lff)", "There is no log format \"\""},
      {{"-lrbs", "abc", "-cm", "update_database"}, "log_reading_block_size", "abc"},
      {{"-lrbs", "-5", "-cm", "update_database"}, "log_reading_block_size", "-5"},
      {{"-lrbs", "", "-cm", "update_database"}, "log_reading_block_size", "found \"\" instead"},
      {{"-lrbs", "1.5k", "-cm", "update_database"}, "log_reading_block_size", "1.5k"},
      {{"-lrbs", "99999999999999999999", "-cm", "update_database"}, "Log reading block size",
       "99999999999999999999"},
      {{"-lrbs", "<b>\"'&#", "-cm", "update_database"}, "log_reading_block_size", "<b>\"'&#"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> words = {"-laid", info_, "-rfcf", "site"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    RunResult run = Run(words);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, c.option)) << run.err;
    EXPECT_TRUE(Has(run.err, c.text)) << run.err;
    EXPECT_EQ(Stored(), before);
  }

  // A first build whose log is missing or empty leaves no database folder.
  WriteFile(dir_.File("caller/logs/empty"), "");
  for (const std::string &log : {std::string("logs/nosuch"), std::string("logs/empty")}) {
    SCOPED_TRACE(log);
    Profile("new", dir_.File("caller/" + log));
    RunResult run = Run({"-laid", info_, "-rfcf", "new", "-cm", "create_database"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_FALSE(Exists(info_ + "Databases/new")) << run.err;
    std::filesystem::remove(info_ + "Configs/new");
  }

  // A mistyped information directory is named, never made.
  for (const std::string &laid : {std::string("nosuch"), std::string("../caller/nosuch/"),
                                  dir_.File("nosuch \"'#&1"), std::string("/nonexistent/info")}) {
    SCOPED_TRACE(laid);
    RunResult run = Run({"-laid", laid, "-rfcf", "site", "-cm", "update_database"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Has(run.err, "(log_analysis_info_directory, -laid) does not exist")) << run.err;
    const std::string named = laid.starts_with("/") ? laid : dir_.File("caller/nosuch");
    EXPECT_TRUE(Has(run.err, named)) << run.err;
    EXPECT_FALSE(Exists(named));
  }
  EXPECT_EQ(Stored(), before);
  // The profile's own log format, typed out, is taken.
  RunResult named = Run(
      {"-laid", info_, "-rfcf", "site", "-lff", "Apache/NCSA Combined Log Format", "-cm", "update_database"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(Has(named.err, "0 lines read")) << named.err;
}

TEST_F(CommandLineValuesTest, ACombinedProfileReadingAW3CLogSaysItsFieldsLinesDoNotFit) {
  // The W3C sample read with the combined sample's profile; the sample's
  // own W3C profile builds it (the sample build test).
  Profile("site", kSamples + "iis_w3c.log");
  RunResult build = Run({"-laid", info_, "-rfcf", "site", "-cm", "create_database"});
  EXPECT_EQ(build.status, 1) << build.err;
  EXPECT_TRUE(Has(build.err, "Line 4 of the log is a #Fields: line of a W3C log")) << build.err;
  EXPECT_TRUE(
      Has(build.err, "names none of the fields of the log format \"Apache/NCSA Combined Log Format\""))
      << build.err;
  EXPECT_FALSE(Has(build.err, "entries accepted")) << build.err;
  EXPECT_FALSE(Exists(info_ + "Databases/site")) << build.err;
}

TEST_F(CommandLineValuesTest, TheLinesJoinedIntoTheEntriesOfSeveralLinesAreNamedAsJoined) {
  // The Postfix sample joins the lines of each message into one delivery;
  // its connection lines go into the entries too, and nothing is rejected.
  WriteFile(info_ + "Configs/mail", SampleProfile("sample_postfix.cfg", kSamples, info_));
  RunResult build = Run({"-laid", info_, "-rfcf", "mail", "-cm", "create_database"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_TRUE(Has(build.err,
                  "574 lines read: 124 entries accepted, 0 rejected, 450 lines joined into the entries "
                  "of several lines; 124 new hits;"))
      << build.err;
  // A line that no statement takes is still a rejected line.
  const std::string stray = "not a line of the mail log\n";
  WriteFile(dir_.File("caller/maillog"), ReadFile(kSamples + "postfix_maillog") + stray);
  std::string profile = SampleProfile("sample_postfix.cfg", dir_.File("caller"), info_);
  WriteFile(info_ + "Configs/mail2", ReplaceAll(profile, "postfix_maillog", "maillog"));
  RunResult more = Run({"-laid", info_, "-rfcf", "mail2", "-cm", "create_database"});
  ASSERT_EQ(more.status, 0) << more.err;
  EXPECT_TRUE(Has(more.err, "575 lines read: 124 entries accepted, 1 rejected (the first, line 575 of " +
                                dir_.File("caller/maillog") +
                                ": the log parsing filters rejected it), 450 lines joined"))
      << more.err;
}

TEST_F(CommandLineValuesTest, APageOnStandardOutputCarriesItsPicturesAndLeavesNothingBehind) {
  Profile("site", dir_.File("caller/logs/alog"));
  ASSERT_EQ(Run({"-laid", info_, "-rfcf", "site", "-cm", "create_database"}).status, 0);
  for (const char *view : {"Pages", "Overview", "Web browsers", "Graphs of traffic over time"}) {
    SCOPED_TRACE(view);
    RunResult run = Run({"-laid", info_, "-rfcf", "site", "-cm", "view_statistics", "-asv", view});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, std::string("The page of the view \"") + view + "\" written (")) << run.err;
    size_t images = 0;
    for (size_t at = run.out.find("<img "); at != std::string::npos; at = run.out.find("<img ", at + 1)) {
      const size_t source = run.out.find("src=", at);
      ASSERT_NE(source, std::string::npos);
      EXPECT_EQ(run.out.compare(source, 27, "src=\"data:image/gif;base64,"), 0) << run.out.substr(at, 200);
      images++;
    }
    // The tables draw their pie charts; the overview has none.
    if (std::string(view) != "Overview") {
      EXPECT_GT(images, 0u);
    }
    // The graphs of traffic over time with their equation.
    if (std::string(view) == "Graphs of traffic over time") {
      EXPECT_TRUE(Has(run.out, "Equation of graph"));
    }
    // No control of the live page: nothing to log out of or to edit.
    EXPECT_FALSE(Has(run.out, "Log Out"));
    EXPECT_FALSE(Has(run.out, "JavaScript:"));
    // No link to a page that is not beside it: the views, the items and
    // the start page are named as plain text.
    const std::regex link("href=(\"[^\"]*\"|[^ >]*)");
    for (std::sregex_iterator m(run.out.begin(), run.out.end(), link), end; m != end; ++m)
      EXPECT_TRUE((*m)[1].str().starts_with("\"https://")) << (*m)[1];
    EXPECT_FALSE(Has(run.out, "?rfcf+"));
    EXPECT_FALSE(Has(run.out, "?view+"));
  }
  for (const auto &entry : std::filesystem::recursive_directory_iterator(info_)) {
    const std::string name = entry.path().lexically_relative(info_).string();
    EXPECT_FALSE(name.starts_with("TempConfigs/")) << name;
    EXPECT_FALSE(name.starts_with("TempImages/")) << name;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program_.path()), {}), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("caller")), {}), 1);
}

TEST_F(CommandLineValuesTest, ATableWithoutRowsExportsItsHeadingAndExportAllIsTheSameTable) {
  Profile("site", dir_.File("caller/logs/alog"));
  ASSERT_EQ(Run({"-laid", info_, "-rfcf", "site", "-cm", "create_database"}).status, 0);
  RunResult empty =
      Run({"-laid", info_, "-rfcf", "site", "-cm", "export_view_table", "-asv", "Screen depths"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_TRUE(empty.out.starts_with("The screen depth of each hit,")) << empty.out;
  EXPECT_TRUE(Has(empty.err, "The table of the view \"Screen depths\" exported: ")) << empty.err;
  RunResult pages = Run({"-laid", info_, "-rfcf", "site", "-cm", "export_view_table", "-asv", "Pages"});
  RunResult all = Run(
      {"-laid", info_, "-rfcf", "site", "-cm", "export_view_table", "-asv", "Pages", "-iso", "exportall"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, pages.out);
  EXPECT_TRUE(pages.out.starts_with("The pages and other files requested,")) << pages.out;
  RunResult visible = Run({"-laid", info_, "-rfcf", "site", "-cm", "export_view_table", "-asv", "Pages",
                           "-iso", "exportvisible"});
  EXPECT_EQ(visible.status, 1);
  EXPECT_EQ(visible.out, "");
  EXPECT_TRUE(Has(visible.err, "internal_scratch_option (-iso) \"exportvisible\"")) << visible.err;
}

// The relative links of a page (no address, no query), in page order.
std::vector<std::string> FileLinks(const std::string &page) {
  std::vector<std::string> links;
  const std::regex href("href=\"?([^\" >:?#/]+)\"?[ >]");
  for (std::sregex_iterator m(page.begin(), page.end(), href), end; m != end; ++m) links.push_back((*m)[1]);
  return links;
}

TEST_F(CommandLineValuesTest, TheContentsWrittenToAFileNameTheTopicsAndLeadToTheFilesTheirCommandsWrite) {
  // The README's command, from the caller's folder.
  const std::string caller = dir_.File("caller");
  RunResult toc = RunSeparately("/bin/sh", {"-c", "exec \"$0\" -ho docs-toc > docs.html", program_.program()},
                                {}, caller);
  ASSERT_EQ(toc.status, 0) << toc.err;
  const std::string page = ReadFile(caller + "/docs.html");
  // Each entry names its topic and links to the file of that name.
  EXPECT_TRUE(
      Has(page, "<li><a href=\"docs-install.html\">Installing and Starting Quarvel</a> (docs-install)</li>"))
      << page;
  EXPECT_TRUE(Has(page, "<li><a href=\"docs-faq.html\">Frequently Asked Questions</a> (docs-faq)</li>"));
  const std::regex entry("<li><a href=\"([^\"]+)\\.html\">[^<]+</a> \\(([^)]+)\\)</li>");
  long entries = 0;
  for (std::sregex_iterator m(page.begin(), page.end(), entry), end; m != end; ++m, entries++)
    EXPECT_EQ((*m)[1], (*m)[2]);
  EXPECT_GT(entries, 40);
  // Nothing only the server can answer: no server links, no search box.
  EXPECT_FALSE(Has(page, "?ho+")) << page;
  EXPECT_FALSE(Has(page, "searchdocstext")) << page;

  // The page's own example, as it is written, through the shell.
  const std::smatch example = [&] {
    std::smatch m;
    std::regex_search(page, m,
                      std::regex("<code>quarvel (-ho docs-install &gt; docs-install\\.html)</code>"));
    return m;
  }();
  ASSERT_FALSE(example.empty()) << page;
  const std::string command = ReplaceAll(example[1].str(), "&gt;", ">");
  ASSERT_EQ(RunSeparately("/bin/sh", {"-c", "exec \"$0\" " + command, program_.program()}, {}, caller).status,
            0);
  EXPECT_TRUE(Has(ReadFile(caller + "/docs-install.html"), "<h1>Installing and Starting Quarvel</h1>"));

  // Every link of every page reached from the contents leads to the file
  // that "-ho" writes for its name: a page, or the text of an option.
  std::set<std::string> seen;
  std::vector<std::string> pending = FileLinks(page);
  ASSERT_FALSE(pending.empty());
  long pages = 0, options = 0;
  while (!pending.empty()) {
    const std::string link = pending.back();
    pending.pop_back();
    if (!seen.insert(link).second) continue;
    const bool html = link.ends_with(".html");
    ASSERT_TRUE(html || link.ends_with(".txt")) << link;
    const std::string topic = link.substr(0, link.rfind('.'));
    SCOPED_TRACE(topic);
    RunResult run = Run({"-ho", topic});
    ASSERT_EQ(run.status, 0) << run.err;
    if (!html) {
      EXPECT_TRUE(Has(run.out, "Command:")) << run.out.substr(0, 300);
      options++;
      continue;
    }
    pages++;
    EXPECT_TRUE(Has(run.out, "</html>")) << run.out.substr(0, 300);
    EXPECT_FALSE(Has(run.out, "?ho+"));
    for (const std::string &next : FileLinks(run.out)) pending.push_back(next);
  }
  EXPECT_GT(pages, 50);
  EXPECT_GT(options, 100);
}

TEST_F(CommandLineValuesTest, TheDocumentationSaysWhatTheCommandLineDoes) {
  struct Case {
    const char *topic;
    const char *said;
  } cases[] = {
      {"docs-logsources", "<code>-lsu -</code>"},
      {"docs-security", "process list"},
      {"docs-security", "writes nothing beside the program"},
      {"faq-bugreport", "Nothing is sent"},
      {"faq-spreadsheet", "the file holds the table alone"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.topic);
    RunResult run = Run({"-ho", c.topic});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, c.said)) << run.out;
  }
}

}  // namespace
