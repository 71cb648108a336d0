// Every kind of log source delivers exactly the bytes of the log it reads:
// plain and compressed local files, a command, standard input, and files
// fetched by FTP and HTTP, plain and compressed, from real servers on
// loopback.
#include <string>
#include <vector>

#include "log_source_fixture.h"

namespace logsource_test {
namespace {

// The served and local copies of one log, in every form.
class SourceKinds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files = new Dir();
    text = new std::string(LogLines(3000));  // about 250 KB: several blocks
    const std::string &dir = files->path();
    WriteFile(dir + "/access.log", *text);
    WriteGzip(dir + "/access.log.gz", *text);
    WriteGzip(dir + "/upper.log.GZ", *text);
    WriteBzip2(dir + "/access.log.bz2", *text);
    size_t third = text->size() / 3;
    WriteZip(dir + "/access.zip", {{"a.log", text->substr(0, third)},
                                   {"b.log", text->substr(third, third)},
                                   {"c.log", text->substr(2 * third)}});
    ftp = new ServerProcess();
    http = new ServerProcess();
    if (PythonHasModule("pyftpdlib")) ftpStarted = StartFTPServer(*ftp, dir);
    httpStarted = StartHTTPServer(*http, dir, httpPort);
  }
  static void TearDownTestSuite() {
    delete ftp;
    delete http;
    delete files;
    delete text;
  }

  static Dir *files;
  static std::string *text;
  static ServerProcess *ftp, *http;
  static bool ftpStarted, httpStarted;
  static int httpPort;
};

Dir *SourceKinds::files = nullptr;
std::string *SourceKinds::text = nullptr;
ServerProcess *SourceKinds::ftp = nullptr;
ServerProcess *SourceKinds::http = nullptr;
bool SourceKinds::ftpStarted = false;
bool SourceKinds::httpStarted = false;
int SourceKinds::httpPort = 0;

TEST_F(SourceKinds, EveryKindGivesTheBytesOfThePlainFile) {
  const std::string dir = files->path();
  const std::string ftpHost = "127.0.0.1:" + std::to_string(ftp->port());
  const std::string httpHost = "127.0.0.1:" + std::to_string(httpPort);
  struct Case {
    const char *kind;
    std::string line;
    bool needsFTP, needsHTTP, fromStdin;
  } cases[] = {
      {"plain", dir + "/access.log", false, false, false},
      {"gzip", dir + "/access.log.gz", false, false, false},
      {"gzip named in capitals", dir + "/upper.log.GZ", false, false, false},
      {"bzip2", dir + "/access.log.bz2", false, false, false},
      {"three-member zip", dir + "/access.zip", false, false, false},
      {"command", "`cat '" + dir + "/access.log'`", false, false, false},
      {"standard input", "stdin", false, false, true},
      {"FTP", "ftp://quarvel:s3cret@" + ftpHost + "/access.log", true, false, false},
      {"FTP gzip", "ftp://quarvel:s3cret@" + ftpHost + "/access.log.gz", true, false, false},
      {"HTTP", "http://" + httpHost + "/access.log", false, true, false},
      {"HTTP bzip2", "http://" + httpHost + "/access.log.bz2", false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    if (c.needsFTP && !ftpStarted) {
      ADD_FAILURE() << "no FTP server: " << (PythonHasModule("pyftpdlib") ? ftp->output() : "no pyftpdlib");
      continue;
    }
    if (c.needsHTTP && !httpStarted) {
      ADD_FAILURE() << "no HTTP server: " << http->output();
      continue;
    }
    SourceContext context;
    context.SetSources(c.line);
    std::unique_ptr<StdinFrom> input;
    if (c.fromStdin) input = std::make_unique<StdinFrom>(dir + "/access.log");
    std::string data = context.Run(false);
    EXPECT_EQ(context.TakeError(), "");
    EXPECT_EQ(data.size(), text->size());
    EXPECT_TRUE(data == *text);
    // No local copy of a compressed download is left behind.
    if (Exists(context.info() + "TempLogs")) {
      EXPECT_EQ(FilesIn(context.info() + "TempLogs"), 0);
    }
  }
}

TEST(CommandSource, CommandThatFailsIsAnErrorNamingItNotACompleteLog) {
  Dir logs;
  WriteFile(logs.File("access.log"), LogLines(100));
  const std::string cat = "cat '" + logs.File("access.log") + "'";
  struct Case {
    std::string command, failure;
  } cases[] = {
      {cat + "; exit 3", "exit status 3"},
      {cat + "; kill -9 $$", "ended by signal 9"},
      {"exit 1", "exit status 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    SourceContext context;
    context.SetSources("`" + c.command + "`");
    context.Run(false);
    EXPECT_EQ(context.TakeError(), "{ERROR_LOG_SOURCE_COMMAND_FAILED}");
    EXPECT_EQ(context.Param("PARAM1"), c.command);
    EXPECT_EQ(context.Param("PARAM2"), c.failure);
    EXPECT_FALSE(Exists(context.SeenDataFile()));
  }
  SourceContext context;
  context.SetSources("`" + cat + "`");
  EXPECT_EQ(context.Run(false), LogLines(100));
  EXPECT_EQ(context.TakeError(), "");
}

}  // namespace
}  // namespace logsource_test
