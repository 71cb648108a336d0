// A database that lost or damaged a file, an update in place that was
// killed, and values that log filters set: what the real program does with
// them and what the database checker reports.  Every run is the real
// quarvel on a small Common Log Format log with a profile of its own; the
// checker is the real tools/quarvel-dbcheck.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "build_profile.h"
#include "info_dir_fixture.h"

using namespace e2e_info;
namespace fs = std::filesystem;

namespace {

const char kLine1[] = "192.0.2.10 - - [10/Mar/2024:13:55:36 +0000] \"GET /Orig.html HTTP/1.1\" 200 2326\n";
const char kLine2[] = "198.51.100.7 - - [10/Mar/2024:14:02:11 +0000] \"GET /about.html HTTP/1.1\" 404 209\n";
const char kLine3[] = "203.0.113.5 - - [11/Mar/2024:09:00:00 +0000] \"GET /Orig.html HTTP/1.1\" 200 1500\n";

// Lines that differ from each other all through, hosts and pages spread.
std::string ManyLines(int first, int count) {
  std::string text;
  char line[200];
  for (int i = first; i < first + count; i++) {
    std::snprintf(
        line, sizeof line,
        "10.%d.%d.%d - - [%02d/Mar/2024:%02d:%02d:%02d +0000] \"GET /dir%d/page%d.html HTTP/1.1\" %d %d\n",
        i / 65536 % 256, i / 256 % 256, i % 256, i / 86400 % 28 + 1, i / 3600 % 24, i / 60 % 60, i % 60,
        i % 13, i % 1009, i % 7 == 0 ? 404 : 200, 100 + i % 5000);
    text += line;
  }
  return text;
}

class DatabaseDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_.File("access.log");
    database_ = dir_.File("db");
    fs::create_directory(dir_.File("info"));
    WriteFile(log_, std::string(kLine1) + kLine2);
    WriteProfile("");
  }

  // The profile: the log, its database (hostname, page, server response),
  // and extra option lines.
  void WriteProfile(const std::string &extra) {
    static const char kDatabaseFields[] = R"(database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  "server response" 0 2 false ""
  field_end
cross_reference_groups default
)";
    WriteFile(dir_.File("web.cfg"), "log_source_url \"" + log_ + "\"\ndatabase_directory \"" + database_ +
                                        "\"\n" + kCommonLogFormatFields + kDatabaseFields + extra);
  }

  std::vector<std::string> Words(const std::string &mode, const std::vector<std::string> &more = {}) {
    std::vector<std::string> words = {"-rfcf", dir_.File("web.cfg")};
    if (!mode.empty()) words.insert(words.end(), {"-cm", mode});
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }
  std::map<std::string, std::string> Environment() { return {{"LOGANALYSISINFODIR", dir_.File("info")}}; }

  // Runs the program in the given mode (none: a viewing run with the more
  // words); its output is kept in output_.  Another exit status than
  // expectedStatus fails the test.
  void Run(const std::string &mode, const std::vector<std::string> &more = {}, int expectedStatus = 0) {
    RunResult run = RunQuarvel(QUARVEL_EXE, Words(mode, more), Environment());
    output_ = run.output;
    EXPECT_EQ(run.status, expectedStatus) << run.output;
  }

  // The checker's description of the database.
  std::string Check(int expectedStatus = 0, const std::string &directory = "") {
    RunResult run = RunQuarvel(QUARVEL_DBCHECK, {directory.empty() ? database_ : directory});
    EXPECT_EQ(run.status, expectedStatus) << run.output;
    return run.output;
  }

  // The items of the page field, as the program lists them.
  std::string Pages() {
    Run("", {"-ps", "true", "page"});
    return output_;
  }

  void ExpectRefusedNaming(const std::string &file, const std::string &words) {
    EXPECT_NE(output_.find(file), std::string::npos) << output_;
    EXPECT_NE(output_.find(words), std::string::npos) << output_;
    EXPECT_EQ(output_.find("__su"), std::string::npos) << "the database's own file is named:\n" << output_;
  }

  TempDir dir_;
  std::string log_, database_, output_;
};

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Every text of the template with "{N}", "{H}" and "{P}" replaced.
std::string Filled(std::string text, int n, const std::string &host, const std::string &page) {
  for (const auto &[mark, value] :
       std::map<std::string, std::string>{{"{N}", std::to_string(n)}, {"{H}", host}, {"{P}", page}})
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  return text;
}

// A filter that sets the page keeps its value, whether the line had been
// split beyond the page when it ran (its condition read the server
// response) or not yet (its condition read the host, before the page).
// Each statement works on a line of its own.
TEST_F(DatabaseDamageTest, AFieldSetByAFilterKeepsItsValueBeforeAndAfterTheSplitPoint) {
  fs::create_directories(dir_.File("info/RewriteRules"));
  WriteFile(dir_.File("info/RewriteRules/hosts.rules"), "RewriteRule \"^192\" \"/REWRITTEN\" \"[L]\"\n");
  struct Case {
    const char *statement;  // the statement with its four parameters
    const char *page;       // what the page holds afterwards
  } cases[] = {
      {R"s(replace_first "Orig" "First" page "")s", "/First{N}.html"},
      {R"s(replace_last "." "_" page "")s", "/Orig{N}_html"},
      {R"s(replace_all "i" "1" page "")s", "/Or1g{N}.html"},
      {R"s(replace_after "/O" "X" page "")s", "/OX"},
      {R"s(set_field "/SETPAGE" "" page "")s", "/SETPAGE"},
      {R"s(copy_field "" "" page hostname)s", "{H}"},
      {R"s(copy_field_regexp "^([0-9]+)[.]" "" page hostname)s", "192"},
      {R"s(convert_field_regexp "^([0-9]+)[.]([0-9]+)" "/$2/$1" page hostname)s", "/0/192"},
      {R"s(convert_field_map "{H}->/MAPPED" "" hostname page)s", "/MAPPED"},
      {R"s(rewrite_field_using_rules "hosts.rules" "" page hostname)s", "/REWRITTEN"},
      {R"s(add_suffix_to_field "X" "" page "")s", "{P}X"},
      {R"s(add_prefix_to_field "/p" "" page "")s", "/p{P}"},
      {R"s(concatenate "[" "]" page hostname)s", "[{P}]{H}"},
      {R"s(concatenate2 "[" "]" hostname page)s", "[{H}]{P}"},
      {R"s(convert_to_lowercase "" "" page "")s", "/orig{N}.html"},
      {R"s(convert_to_uppercase "" "" page "")s", "/ORIG{N}.HTML"},
      {R"s(set_field_from_command "echo /COMMAND; :" "" page "")s", "/COMMAND"},
  };
  const int count = static_cast<int>(std::size(cases));
  auto host = [](int n) { return "192.0.2." + std::to_string(10 + n); };
  auto page = [](int n) { return "/Orig" + std::to_string(n) + ".html"; };
  auto response = [](int n) { return std::to_string(200 + n); };
  std::string log;
  for (int n = 0; n < count; n++)
    log += host(n) + " - - [10/Mar/2024:13:55:36 +0000] \"GET " + page(n) + " HTTP/1.1\" " + response(n) +
           " 100\n";
  WriteFile(log_, log);
  for (bool splitBeyond : {false, true}) {
    SCOPED_TRACE(splitBeyond ? "the line split beyond the page" : "the line split only up to the host");
    std::string filters = "log_filters\n  standard\n";
    for (int n = 0; n < count; n++) {
      std::string condition = splitBeyond ? "\"server response\" \"\" equals value \"" + response(n) + "\""
                                          : "hostname \"\" equals value \"" + host(n) + "\"";
      filters += "  if_a_then_b_else_c " + condition + " " + Filled(cases[n].statement, n, host(n), page(n)) +
                 " goto_next_filter \"\" \"\" \"\" \"\" \"\"\n";
    }
    WriteProfile(filters + "  filter_end\n");
    Run("create_database");
    std::string pages = Pages();
    for (int n = 0; n < count; n++) {
      SCOPED_TRACE(cases[n].statement);
      EXPECT_TRUE(Contains(pages, "\"" + Filled(cases[n].page, n, host(n), page(n)) + "\"")) << pages;
      EXPECT_FALSE(Contains(pages, "\"" + page(n) + "\"")) << pages;
    }
  }
}

// The field server's answer sets every field it names; the split of the
// line that follows leaves them as it set them.
TEST_F(DatabaseDamageTest, TheFieldServersAnswerIsKept) {
  int port = 0;
  {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size);
    port = ntohs(address.sin_port);
    close(probe);
  }
  // Answers every values line with the same values, the page (the fifth
  // field) replaced.
  std::string server = dir_.File("server.py");
  WriteFile(server, R"(import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(1); s.settimeout(60)
c, _ = s.accept(); f = c.makefile("rb")
f.readline()
for line in f:
    if line.startswith(b"***END***"): break
    values = line.rstrip(b"\n").split(b"|")
    values[4] = b"/SERVED"
    c.sendall(b"|".join(values) + b"\n")
)");
  pid_t pid = fork();
  if (pid == 0) {
    execl("/usr/bin/python3", "python3", server.c_str(), std::to_string(port).c_str(), nullptr);
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  WriteFile(log_, kLine1);
  WriteProfile(
      "log_filters\n  standard\n  do_b \"\" \"\" \"\" \"\" \"\" set_fields_from_tcpip_server \"127.0.0.1:" +
      std::to_string(port) + "\" \"|\" \"\" \"\" goto_next_filter \"\" \"\" \"\" \"\" \"\"\n  filter_end\n");
  Run("create_database");
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::string pages = Pages();
  EXPECT_TRUE(Contains(pages, "\"/SERVED\"")) << pages;
  EXPECT_FALSE(Contains(pages, "\"/Orig.html\"")) << pages;
}

// A built database has every segment file and hits folder: one that is
// missing is a read error naming it, for a query and for an update, which
// then changes nothing (it neither makes the folder again nor writes a
// segment holding only its own hits).
TEST_F(DatabaseDamageTest, AMissingSegmentFileOrHitsFolderIsAReadErrorNamingIt) {
  Run("create_database");
  Run("", {"-gh", "true"});
  EXPECT_TRUE(Contains(output_, "page views: 2")) << output_;
  const std::string built = Check();
  struct Case {
    const char *name;
    std::string removed;
  } cases[] = {
      {"a segment file", database_ + "/hits_xrefgroup1/db3"},
      {"a hits folder", database_ + "/hits_xrefgroup2"},
  };
  fs::copy(database_, dir_.File("built"), fs::copy_options::recursive);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(c.removed);
    Run("", {"-gh", "true"}, 1);
    ExpectRefusedNaming(c.removed, "Unable to read a critical database file");
    EXPECT_TRUE(Contains(output_, c.removed + "): " + std::strerror(ENOENT))) << "the system's reason:\n"
                                                                              << output_;
    WriteFile(log_, std::string(kLine1) + kLine2 + kLine3);
    Run("update_database", {}, 1);
    ExpectRefusedNaming(c.removed, "Unable to read a critical database file");
    EXPECT_FALSE(Exists(c.removed)) << "nothing was made again in its place";
    std::string check = Check(1);
    EXPECT_TRUE(Contains(check, c.removed + ": missing")) << check;
    fs::remove_all(database_);
    fs::remove_all(database_ + "__su");
    fs::copy(dir_.File("built"), database_, fs::copy_options::recursive);
    WriteFile(log_, std::string(kLine1) + kLine2);
  }
  EXPECT_EQ(Check(), built);
}

// An items file whose text no longer lies at its hash slot is damaged:
// queries and updates refuse it instead of counting 0 and adding the text
// again as a second item.
TEST_F(DatabaseDamageTest, AnItemTextAwayFromItsSlotIsADamagedItemsFile) {
  Run("create_database");
  std::string items = database_ + "/items_dbfield1";  // the pages
  std::string bytes = ReadFile(items);
  size_t at = bytes.find("/about.html");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 1] = 'x';
  WriteFile(items, bytes);
  for (const char *mode : {"", "update_database"}) {
    SCOPED_TRACE(*mode ? mode : "a query");
    Run(mode, *mode ? std::vector<std::string>{} : std::vector<std::string>{"-gh", "true"}, 1);
    ExpectRefusedNaming(items, "is damaged");
  }
  std::string check = Check(1);
  EXPECT_TRUE(Contains(check, items + ": item 3 is not found from its start slot")) << check;
}

// A safe update reads the database from its copy; a damaged file it meets
// there is named as the database's own file.
TEST_F(DatabaseDamageTest, DamageMetByASafeUpdateNamesTheDatabasesOwnFile) {
  Run("create_database");
  fs::copy(database_, dir_.File("built"), fs::copy_options::recursive);
  struct Case {
    const char *name;
    std::string file, content, said;
  } cases[] = {
      {"a cut segment file", database_ + "/hits_xrefgroup0/db1", "\x01\x06", "is damaged"},
      {"an unreadable config", database_ + "/config", "cross_reference_groups \"unterminated\n",
       "Unterminated quote"},
  };
  WriteFile(log_, std::string(kLine1) + kLine2 + kLine3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.file, c.content);
    Run("update_database", {}, 1);
    ExpectRefusedNaming(c.file, c.said);
    fs::remove_all(database_);
    fs::remove_all(database_ + "__su");
    fs::copy(dir_.File("built"), database_, fs::copy_options::recursive);
  }
}

// An update needs the record of the log data already read; without it, or
// with a damaged one, it refuses and says how to rebuild, instead of
// counting every log again.  A build never needs it and writes it again.
TEST_F(DatabaseDamageTest, AnUpdateWithoutAUsableSeenDataRecordRefusesAndABuildMendsIt) {
  Run("create_database");
  const std::string built = Check();
  const std::string seen = database_ + "/seendata";
  const std::string good = ReadFile(seen);
  struct Case {
    const char *name;
    const char *content;  // nullptr: the file is removed
    const char *said;
  } cases[] = {
      {"missing", nullptr, "is missing"},
      {"cut short", "16384\n", "is damaged: record 1 is cut short"},
      {"not a number", "abc\n12\n00000000000000000000000000000000\n",
       "is damaged: record 1: a size is not a number"},
      {"a digest of another form", "100\n100\nxyz\n",
       "is damaged: record 1: a checksum is not 32 hexadecimal"},
  };
  WriteFile(log_, std::string(kLine1) + kLine2 + kLine3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content)
      WriteFile(seen, c.content);
    else
      fs::remove(seen);
    Run("update_database", {}, 1);
    ExpectRefusedNaming(seen, c.said);
    EXPECT_TRUE(Contains(output_, "-cm create_database")) << output_;
    std::string check = Check(1);
    EXPECT_TRUE(Contains(check, seen + ": ")) << check;
    WriteFile(seen, good);
    EXPECT_EQ(Check(), built) << "the refused update changed nothing";
  }
  fs::remove(seen);
  Run("create_database");
  EXPECT_TRUE(Exists(seen));
  Run("update_database");
  Run("", {"-gh", "true"});
  EXPECT_TRUE(Contains(output_, "page views: 3")) << output_;

  // A build that reads no log data still leaves a record, and the next
  // update works.
  WriteFile(log_, "");
  WriteProfile("allow_empty_log_source true\n");
  Run("create_database");
  EXPECT_EQ(ReadFile(seen), "");
  WriteFile(log_, kLine1);
  Run("update_database");
  Run("", {"-gh", "true"});
  EXPECT_TRUE(Contains(output_, "page views: 1")) << output_;
}

// The identities (inode numbers) of the segment files of a database.
std::map<std::string, ino_t> SegmentFiles(const std::string &database) {
  std::map<std::string, ino_t> files;
  std::error_code error;
  for (const fs::directory_entry &folder : fs::directory_iterator(database, error)) {
    if (folder.path().filename().string().rfind("hits_", 0) != 0) continue;
    for (const fs::directory_entry &file : fs::directory_iterator(folder.path(), error)) {
      std::string name = file.path().filename().string();
      struct stat status;
      if (std::regex_match(name, std::regex("db[0-9]+")) && stat(file.path().c_str(), &status) == 0)
        files[file.path().string()] = status.st_ino;
    }
  }
  return files;
}

// Starts the program on words and kills it (SIGKILL, by its process id)
// as soon as one of the database's segment files is replaced by its merged
// successor, or after two minutes.  Returns whether one was replaced while
// the program still ran.
bool KillAfterASegmentMerge(const std::vector<std::string> &words,
                            const std::map<std::string, std::string> &env, const std::string &database) {
  const std::map<std::string, ino_t> before = SegmentFiles(database);
  ExecVectors exec(QUARVEL_EXE, words, env);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    bool replaced = false;
    for (const auto &[path, inode] : before) {
      struct stat now;
      if (stat(path.c_str(), &now) == 0 && now.st_ino != inode) replaced = true;
    }
    if (replaced || std::chrono::steady_clock::now() - start > std::chrono::minutes(2)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return replaced;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// With safe_updates off an update works on the database itself.  Killed
// after it merged hits into a segment, it leaves its marker; the next run
// refuses the database and says to rebuild, instead of counting that data
// twice.  A rebuild makes it whole; an update that finishes leaves no
// marker.
TEST_F(DatabaseDamageTest, AKilledUpdateInPlaceIsRefusedUntilTheDatabaseIsRebuilt) {
  // Small buffers, so that segments are merged while the log is read.
  WriteProfile("safe_updates false\ndatabase_write_buffer_size 100k\ndatabase_disk_write_buffer_size 50k\n");
  WriteFile(log_, ManyLines(0, 2000));
  Run("create_database");
  const std::string marker = database_ + "/update_in_progress";
  WriteFile(log_, ManyLines(0, 60000));
  ASSERT_TRUE(KillAfterASegmentMerge(Words("update_database"), Environment(), database_))
      << "the update ended before it merged a segment";
  ASSERT_TRUE(Exists(marker));
  for (const char *mode : {"update_database", ""}) {
    SCOPED_TRACE(*mode ? mode : "a query");
    Run(mode, *mode ? std::vector<std::string>{} : std::vector<std::string>{"-gh", "true"}, 1);
    ExpectRefusedNaming(marker, "stopped before it was complete");
    EXPECT_TRUE(Contains(output_, "-cm create_database")) << output_;
  }
  std::string check = Check(1);
  EXPECT_TRUE(Contains(check, marker + ": an update without a safe-update copy stopped")) << check;

  Run("create_database");
  EXPECT_FALSE(Exists(marker));
  Run("", {"-gh", "true"});
  EXPECT_TRUE(Contains(output_, "page views: 60000")) << output_;
  WriteFile(log_, ManyLines(0, 63000));
  Run("update_database");
  EXPECT_FALSE(Exists(marker));
  Run("", {"-gh", "true"});
  EXPECT_TRUE(Contains(output_, "page views: 63000")) << output_;
  EXPECT_TRUE(Contains(Check(), "OK\n"));
}

// An update in place on a disk that fills up: the run fails and removes
// the chunk files of its write buffers and the files it was writing.  The
// disk is a small tmpfs, mounted in a mount namespace of its own (unshare)
// over the folder that holds the database and the information directory,
// with little room beyond what they hold; what the runs leave there is
// listed into the test's folder before the namespace ends.  The single
// road, whose small buffers go to chunk files first, fills the disk before
// it changes the database, so the next run reads the database as it was,
// and so does the default road's one worker (the log is a few megabytes);
// the threads' road of fifteen workers writes its buffers into the
// segments, so the next run is told to rebuild.
TEST_F(DatabaseDamageTest, AnUpdateInPlaceThatFillsTheDiskRemovesItsBuffers) {
  if (RunQuarvel("/usr/bin/unshare", {"-rm", "true"}).status != 0)
    GTEST_SKIP() << "no mount namespace for a small file system (unshare -rm)";
  struct Case {
    const char *road;  // options the profile adds
    bool untouched;    // the database is read as it was
  } cases[] = {{"multithread_log_reading false\n", true},
               {"", true},
               {"multithread_log_reading true\nlog_parsing_threads 15\n", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(*c.road ? c.road : "the default road");
    const std::string space = dir_.File("space"), stage = dir_.File("stage");
    fs::remove_all(space);
    fs::remove_all(stage);
    database_ = space + "/db";
    fs::create_directories(space + "/info");
    WriteProfile(std::string(c.road) +
                 "safe_updates false\ndatabase_write_buffer_size 100k\ndatabase_disk_write_buffer_size 50k\n");
    const std::map<std::string, std::string> env = {{"LOGANALYSISINFODIR", space + "/info"}};
    WriteFile(log_, ManyLines(0, 2000));
    RunResult build = RunQuarvel(QUARVEL_EXE, Words("create_database", {"-v", "0"}), env);
    ASSERT_EQ(build.status, 0) << build.output;
    fs::copy(space, stage, fs::copy_options::recursive);
    WriteFile(log_, ManyLines(0, 60000));
    const std::string quarvel = std::string(QUARVEL_EXE) + " -rfcf " + dir_.File("web.cfg") + " -v 0";
    const std::string script =
        "size=$(( $(du -sk " + stage + " | cut -f1) + 64 ))\n" + "mount -t tmpfs -o size=${size}k tmpfs " + space +
        " && cp -a " + stage + "/. " + space + " || exit 9\n" + quarvel + " -cm update_database > " +
        dir_.File("update.out") + " 2>&1\n" + "echo $? > " + dir_.File("update.status") + "\n" + "find " + space +
        " -name '*_buf*' -o -name '.*.new' > " + dir_.File("left") + "\n" + quarvel + " -gh true > " +
        dir_.File("query.out") + " 2>&1\n" + "echo $? > " + dir_.File("query.status") + "\n";
    RunResult run = RunQuarvel("/usr/bin/unshare", {"-rm", "sh", "-c", script}, env);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string update = ReadFile(dir_.File("update.out"));
    EXPECT_EQ(ReadFile(dir_.File("update.status")), "1\n") << update;
    EXPECT_TRUE(Contains(update, "No space left on device")) << update;
    EXPECT_EQ(ReadFile(dir_.File("left")), "");
    // The next run writes its files and reads the database as it was, or
    // says to rebuild it.
    const std::string query = ReadFile(dir_.File("query.out"));
    if (c.untouched) {
      EXPECT_EQ(ReadFile(dir_.File("query.status")), "0\n") << query;
      EXPECT_TRUE(Contains(query, "page views: 2000")) << query;
    } else {
      EXPECT_EQ(ReadFile(dir_.File("query.status")), "1\n") << query;
      EXPECT_TRUE(Contains(query, "stopped before it was complete")) << query;
      EXPECT_TRUE(Contains(query, "-cm create_database")) << query;
    }
  }
}

// The checker reads the database as the program does and reports every
// damage it finds, in the program's words.
TEST_F(DatabaseDamageTest, TheCheckerReportsEveryDamage) {
  Run("create_database");
  std::string whole = Check();
  EXPECT_TRUE(Contains(whole, "\nOK\n")) << whole;
  EXPECT_TRUE(Contains(whole, "root of group 2: hits 2")) << whole;
  fs::copy(database_, dir_.File("built"), fs::copy_options::recursive);
  auto restore = [&] {
    fs::remove_all(database_);
    fs::copy(dir_.File("built"), database_, fs::copy_options::recursive);
  };

  // An empty directory is no database.
  fs::create_directory(dir_.File("empty"));
  std::string empty = Check(1, dir_.File("empty"));
  EXPECT_TRUE(Contains(empty, "no database (its config file is missing)")) << empty;

  // Every missing file the configuration names, not only the first.
  for (const char *name : {"items_dbfield0", "items_dbfield2", "hierarchy_dbfield1"})
    fs::remove(database_ + "/" + name);
  fs::remove_all(database_ + "/hits_xrefgroup0");
  fs::remove_all(database_ + "/hits_xrefgroup2");
  fs::remove(database_ + "/hits_xrefgroup1/db7");
  std::string missing = Check(1);
  for (const char *name : {"items_dbfield0", "items_dbfield2", "hierarchy_dbfield1", "hits_xrefgroup0",
                           "hits_xrefgroup1/db7", "hits_xrefgroup2"})
    EXPECT_TRUE(Contains(missing, database_ + "/" + name + ": missing")) << name << "\n" << missing;
  restore();

  // "config" and "info" as the program reads them: its own messages,
  // expanded.
  WriteFile(database_ + "/config", "cross_reference_groups \"unterminated\n");
  WriteFile(database_ + "/info", "processed_filenames\n");
  std::string texts = Check(1);
  EXPECT_TRUE(Contains(texts, "Unterminated quote in " + database_ + "/config")) << texts;
  EXPECT_TRUE(Contains(texts, "processed_filenames")) << texts;
  EXPECT_FALSE(Contains(texts, "{")) << "no message key is left unexpanded:\n" << texts;
  restore();

  // Groups whose roots disagree: one group's folder from a database of
  // another log.
  WriteFile(log_, std::string(kLine1) + kLine2 + kLine3);
  WriteProfile("database_directory \"" + dir_.File("other") + "\"\n");
  Run("create_database");
  fs::remove_all(database_ + "/hits_xrefgroup2");
  fs::copy(dir_.File("other/hits_xrefgroup2"), database_ + "/hits_xrefgroup2", fs::copy_options::recursive);
  std::string roots = Check(1);
  EXPECT_TRUE(Contains(roots, "the root totals of group 2 differ from those of group 0")) << roots;
  restore();
  EXPECT_EQ(Check(), whole);

  // The old items file names no more items: a damaged one.
  WriteFile(database_ + "/items_dbfield0", std::string("\x06\x01", 2));
  EXPECT_TRUE(Contains(Check(1), "DAMAGED"));
}

}  // namespace
