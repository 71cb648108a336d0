// A profile read by its name runs under that name: a hand-written profile
// of LogAnalysisInfo/Configs without a config_name line (or with one that
// names another profile) builds into Databases/<its name>, the task log
// names it, and the web server checks its viewing password and the
// profile grants of an authentication command for it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <regex>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "core/md5.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::Lines;
using e2e_info::ProgramDir;
using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using test_files::Exists;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

std::string CommonLines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; i++)
    text += "192.0.2." + std::to_string(i % 200 + 1) + " - - [10/Mar/2024:13:" + std::to_string(10 + i % 50) +
            ":00 +0000] \"GET /page" + std::to_string(i) + ".html HTTP/1.1\" 200 " + std::to_string(100 + i) +
            "\n";
  return text;
}

// A profile as someone writes it by hand: a log, its format and fields,
// and neither config_name nor database_directory.
std::string HandWrittenProfile(const std::string &log) {
  // The log path is put between quotes as it is, so it must not contain a quote itself.
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}}) + R"(count_hits true
)";
}

// The task-log lines of one event, as "field1 | field2" (its first two
// fields after the event name).
std::vector<std::string> TaskEvents(const std::string &info, const std::string &event) {
  std::vector<std::string> found;
  for (const std::string &line : Lines(ReadFile(info + "TaskLog"))) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    // Only fields closed by a tab are collected; text after the last tab is dropped and does not
    // count towards the nine required below.
    for (std::string::size_type tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    // The event name is the third field. A BEGIN_TASK line with create_database and site in the
    // next two fields gives "create_database | site". Shorter lines are skipped, which also keeps
    // the indexing within bounds.
    if (fields.size() >= 9 && fields[2] == event) found.push_back(fields[3] + " | " + fields[4]);
  }
  return found;
}

// The root hits of the database as the checker reads them.
long RootHits(const std::string &database) {
  // The checker is looked up in the tools folder beside the program under test.
  std::string tool = std::filesystem::path(QUARVEL_EXE).parent_path() / "tools" / "quarvel-dbcheck";
  RunResult run = RunQuarvel(tool, {database});
  std::smatch found;
  if (run.status != 0 ||
      !std::regex_search(run.output, found, std::regex("root of group 0: hits ([0-9]+)"))) {
    // The failure is recorded without leaving the test, since the function must return a number;
    // -1 equals no count the tests expect.
    ADD_FAILURE() << run.output;
    return -1;
  }
  return std::stol(found[1]);
}

// One profile, Configs/site, whose only claim to a name is its file name. The log is not written
// here: each test writes its own lines before it calls Act.
class HandWrittenProfileTest : public ::testing::Test {
 protected:
  HandWrittenProfileTest() : info_(infoDir_.path() + "/"), log_(logDir_.File("access.log")) {
    std::filesystem::create_directories(info_ + "Configs");
    WriteFile(info_ + "Configs/site", HandWrittenProfile(log_));
  }

  // One action on the profile, from the command line or from the
  // scheduler (a schedule due every minute).
  RunResult Act(bool scheduled, const std::string &mode) {
    // Both ways use the same info directory, passed in the environment, so their results can be
    // checked alike. The scheduled way rewrites the schedule file on each call, so an update does
    // not run the earlier create entry again.
    std::map<std::string, std::string> env{{"LOGANALYSISINFODIR", info_}};
    if (!scheduled) return RunQuarvel(program_.program(), {"-rfcf", "site", "-cm", mode}, env);
    // The five stars match every minute, so the entry is due whenever the test happens to run.
    WriteFile(info_ + "schedule", "scheduled \"site\" \"" + mode + "\" * * * * * \"collapsed\" \"\" \n");
    return RunQuarvel(program_.program(), {"-scheduler"}, env);
  }

  // The directories must be declared before the two strings: members are initialized in
  // declaration order, and the strings are built from the directories' paths.
  TempDir infoDir_, logDir_;
  std::string info_, log_;
  ProgramDir program_;
};

TEST_F(HandWrittenProfileTest, BuildsIntoDatabasesOfItsNameAndUpdates) {
  for (bool scheduled : {false, true}) {
    SCOPED_TRACE(scheduled ? "from -scheduler" : "from the command line");
    // The second pass needs a fresh start: an old database would hide a failed build, and old
    // task-log lines would double the lists compared below.
    std::filesystem::remove_all(info_ + "Databases");
    std::filesystem::remove(info_ + "TaskLog");
    WriteFile(log_, CommonLines(0, 12));
    RunResult built = Act(scheduled, "create_database");
    EXPECT_EQ(built.status, 0) << built.output;
    // Asserted before the checker is run on the database; the task log in the message tells what
    // the run did.
    ASSERT_TRUE(Exists(info_ + "Databases/site/config")) << built.output << ReadFile(info_ + "TaskLog");
    EXPECT_EQ(RootHits(info_ + "Databases/site"), 12);

    // The log keeps its first 12 lines and grows by 5. The update must count only the new ones: 17
    // hits, where reading the whole log again would give 29.
    WriteFile(log_, CommonLines(0, 12) + CommonLines(12, 5));
    RunResult updated = Act(scheduled, "update_database");
    EXPECT_EQ(updated.status, 0) << updated.output;
    EXPECT_EQ(RootHits(info_ + "Databases/site"), 17);

    // Exactly one line per action, in the order they ran, each under the file's name though the
    // profile has no config_name.
    EXPECT_EQ(TaskEvents(info_, "BEGIN_TASK"),
              (std::vector<std::string>{"create_database | site", "update_database | site"}))
        << ReadFile(info_ + "TaskLog");
    EXPECT_EQ(TaskEvents(info_, "END_TASK"),
              (std::vector<std::string>{"create_database | site", "update_database | site"}))
        << ReadFile(info_ + "TaskLog");
    EXPECT_TRUE(TaskEvents(info_, "WARNING").empty()) << ReadFile(info_ + "TaskLog");
  }
}

TEST_F(HandWrittenProfileTest, ConfigNameLineOfAnotherProfileIsIgnoredWithAWarning) {
  // The line names "other" while the file is still called site; the file name has to win.
  WriteFile(info_ + "Configs/site", "config_name \"other\"\n" + HandWrittenProfile(log_));
  WriteFile(log_, CommonLines(0, 3));
  RunResult built = Act(false, "create_database");
  EXPECT_EQ(built.status, 0) << built.output;
  EXPECT_TRUE(Exists(info_ + "Databases/site/config")) << built.output;
  EXPECT_FALSE(Exists(info_ + "Databases/other"));
  EXPECT_EQ(TaskEvents(info_, "BEGIN_TASK"), (std::vector<std::string>{"create_database | site"}));
  std::string log = ReadFile(info_ + "TaskLog");
  // One warning and no more, itself logged under the name site.
  EXPECT_EQ(TaskEvents(info_, "WARNING"), (std::vector<std::string>{"create_database | site"})) << log;
  // The task log writes the quotes around the name as %22, so the text is searched in that form.
  EXPECT_NE(log.find("config_name %22other%22, which is ignored"), std::string::npos) << log;
}

// The web server, with the administrator password "secret".
class ProfileNameServerTest : public e2e_http::ServerTest {
 protected:
  struct Page {
    std::string head, body;
  };
  // Sends one request on a connection of its own. An empty body makes it a GET, anything else a
  // form POST. With a jar, its cookies are sent and those of the answer are kept for the next
  // call; without one, each request stands alone.
  Page Request(const std::string &target, const std::string &body = "", e2e_login::CookieJar *jar = nullptr) {
    e2e_http::Client client(port);
    EXPECT_TRUE(client.connected());
    std::string request =
        std::string(body.empty() ? "GET " : "POST ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (jar && !jar->cookies.empty()) request += "Cookie: " + jar->Header() + "\r\n";
    if (!body.empty())
      request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n";
    // The blank line ends the headers, and the body follows in the same send.
    client.Send(request + "\r\n" + body);
    e2e_http::Response response = client.Read(false, 60);
    EXPECT_TRUE(response.complete) << target;
    if (jar) jar->Take(response.head);
    return Page{response.head, response.body};
  }
  // The sentence must name this very profile, so a refusal that names a different one does not
  // count.
  static bool Denied(const Page &page, const std::string &profile) {
    return page.body.find("You do not have permission to use the " + profile + " configuration") !=
           std::string::npos;
  }
};

class ViewingPasswordTest : public ProfileNameServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    // The password is the profile's only line, so the server can link it to "priv" by the file
    // name alone.
    WriteFile(info + "Configs/priv", "config_view_statistics_password \"view-pw\"\n");
  }
};

TEST_F(ViewingPasswordTest, ProfileWithoutConfigNameLineAsksForItsViewingPassword) {
  Page asked = Request("/?view+priv");
  EXPECT_TRUE(e2e_login::IsViewingPasswordPage(asked.body)) << asked.body;
  // The right password opens it, through the form that names the profile.
  e2e_login::CookieJar viewer;
  // The jar is still empty, so this post carries no cookie; its token comes from the page just
  // shown.
  Page right = Request("/",
                       "i=requireconfigpasswordc&ip=configpasswordc&rfcf=priv&cm=view_statistics"
                       "&cgionly_next=Next&entered_config_password=view-pw&cgionly_formtoken=" +
                           e2e_login::FormTokenOf(asked.body),
                       &viewer);
  // Both checks are needed: a wrong password could ask again, and a missing right could lead to
  // the login page instead.
  EXPECT_FALSE(e2e_login::IsViewingPasswordPage(right.body)) << right.body;
  EXPECT_FALSE(e2e_login::IsLoginPage(right.body)) << right.body;
}

// An authentication command that grants the user "pair" two profiles.
class ProfileGrantTest : public ProfileNameServerTest {
 protected:
  void BeforeStart() override {
    std::string script = dir.File("authenticate.sh");
    // The script prints one granted profile per line for the user "pair" and nothing for anyone
    // else.
    WriteFile(script,
              "#!/bin/sh\n"
              "case \"$1\" in\n"
              "  pair) printf 'first\\nsecond\\n' ;;\n"
              "esac\n");
    // The script has to be executable to be run as a command.
    chmod(script.c_str(), 0755);
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    // The command stands in the default configuration, because the profiles below are empty or
    // hold only a name.
    WriteFile(info + "DefaultConfig", "authentication_command_line \"" + script + "\"\n");
    std::filesystem::create_directories(info + "Configs");
    WriteFile(info + "Configs/first", "");
    WriteFile(info + "Configs/second", "");
    WriteFile(info + "Configs/third", "");
    // A profile whose own line claims a granted name is still itself.
    WriteFile(info + "Configs/fourth", "config_name \"first\"\n");
  }
};

TEST_F(ProfileGrantTest, UserGrantedTwoProfilesCannotOpenAThirdWithoutConfigNameLine) {
  e2e_login::CookieJar pair;
  // The login page is fetched first for its form token, with the same jar, so that token and
  // cookies belong together.
  const std::string token = e2e_login::FormTokenOf(Request("/?i+authenticate+ip+start", "", &pair).body);
  Page login = Request("/", e2e_login::LoginBody("pair", "x", false, token), &pair);
  ASSERT_FALSE(e2e_login::LoginFailedLine(login.body)) << login.body;
  // Without this cookie the requests below would not be made as "pair", and their answers would
  // say nothing about grants.
  ASSERT_EQ(pair.cookies.count("authpassword"), 1u) << login.head;
  // "fourth" calls itself "first", which is granted. If the server went by that line it would
  // open; it must be refused under its file name.
  struct Case {
    const char *profile;
    bool granted;
  } cases[] = {{"first", true}, {"second", true}, {"third", false}, {"fourth", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.profile);
    Page page = Request("/?view+" + std::string(c.profile), "", &pair);
    // One comparison tests both directions: a granted profile must not be denied, and an ungranted
    // one must be.
    EXPECT_EQ(Denied(page, c.profile), !c.granted) << page.body;
  }
}

}  // namespace
