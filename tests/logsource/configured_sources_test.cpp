// Configured log sources: the log_source_url text read and written back,
// the sources built from it, commands that only run when read, and the
// profile that holds an FTP password.
#include <string>
#include <vector>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "log_source_fixture.h"
#include "logsource/command_log_source.h"
#include "logsource/grep_log_source.h"
#include "logsource/log_source_info.h"
#include "logsource/multiple_log_source.h"
#include "options/post_config.h"

namespace logsource_test {
namespace {

std::string Written(SourceContext &context) {
  sstring text = LogSourcesAsString_E(context.ts());
  return text.c_str();
}

// The option as the profile writer writes it, read back.
std::string WrittenAndReadBack(SourceContext &context) {
  ConfigCommand *command = FindCommandFromName_E(context.ts(), "log_source_url");
  const char *option = command->AsConfigText_E(context.ts(), true, false);
  std::string text = option;
  ReadConfigString_E(context.ts(), option, "(test)", ConfigTypeInternal);
  EXPECT_EQ(context.TakeError(), "") << text;
  return Written(context);
}

LogSourceInfo &Entry(SourceContext &context, size_t i = 0) {
  return *(*context.config().logSources)[i];
}

TEST(ConfiguredSources, LinesReadBackExactlyAfterTheyAreWritten) {
  struct Case {
    const char *line;
    const char *written;  // the line as the writer gives it back
    const char *type, *pathname, *hostname, *username, *password, *command;
    int recurse, regexp;
    bool expanded;
  } cases[] = {
      {"/var/log/access.log", "/var/log/access.log", "local", "/var/log/access.log", "", "", "", "", 0, 0,
       false},
      // The suffixes count only at the end of a line.
      {"/var/log/a,recurse/x,regexp.log", "/var/log/a,recurse/x,regexp.log", "local",
       "/var/log/a,recurse/x,regexp.log", "", "", "", "", 0, 0, false},
      {"/var/log/,recurse,expanded,regexp", "/var/log/,expanded,regexp,recurse", "local", "/var/log/", "", "",
       "", "", 1, 1, true},
      {"`grep -v ,recurse /var/log/a.log`", "`grep -v ,recurse /var/log/a.log`", "command", "", "", "", "",
       "grep -v ,recurse /var/log/a.log", 0, 0, false},
      {"`zcat x.gz`,recurse", "`zcat x.gz`,recurse", "command", "", "", "", "", "zcat x.gz", 1, 0, false},
      {"stdin", "stdin", "stdin", "", "", "", "", "", 0, 0, false},
      // A user name holding ":" is written percent-encoded.
      {"ftp://us%3Aer:pw@example.com/logs/a.log", "ftp://us%3Aer:pw@example.com/logs/a.log", "ftp",
       "logs/a.log", "example.com", "us:er", "pw", "", 0, 0, false},
      // Everything after the first ":" is the password, to the last "@".
      {"ftp://u:p:a@s/s,regexp@host:2121/dir/*.log", "ftp://u:p:a@s/s,regexp@host:2121/dir/*.log", "ftp",
       "dir/*.log", "host:2121", "u", "p:a@s/s,regexp", "", 0, 0, false},
      {"ftp://u:100%25\"sure'@host/a.log", "ftp://u:100%25\"sure'@host/a.log", "ftp", "a.log", "host", "u",
       "100%25\"sure'", "", 0, 0, false},
      // Without a user, "ftp" and the anonymous password; information
      // without ":" is a password.
      {"FTP://host/logs/x.log", "ftp://ftp:guest42@@host/logs/x.log", "ftp", "logs/x.log", "host", "ftp",
       "guest42@", "", 0, 0, false},
      {"ftp://secret@host/x.log", "ftp://ftp:secret@host/x.log", "ftp", "x.log", "host", "ftp", "secret", "",
       0, 0, false},
      {"ftp://host", "ftp://ftp:guest42@@host/logs/*", "ftp", "logs/*", "host", "ftp", "guest42@", "", 0, 0,
       false},
      {"HTTP://host:8080/logs/a.log.bz2", "http://host:8080/logs/a.log.bz2", "http", "/logs/a.log.bz2",
       "host:8080", "ftp", "guest42@", "", 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    SourceContext context;
    context.SetSources(c.line);
    ASSERT_EQ(context.config().logSources->size(), 1u);
    for (int pass = 0; pass < 2; pass++) {
      LogSourceInfo &entry = Entry(context);
      EXPECT_STREQ(entry.type.c_str(), c.type);
      EXPECT_STREQ(entry.pathname.c_str(), c.pathname);
      EXPECT_STREQ(entry.hostname.c_str(), c.hostname);
      EXPECT_STREQ(entry.username.c_str(), c.username);
      EXPECT_STREQ(entry.password.c_str(), c.password);
      EXPECT_STREQ(entry.command.c_str(), c.command);
      EXPECT_EQ(entry.recurse, c.recurse);
      EXPECT_EQ(entry.regexp, c.regexp);
      EXPECT_EQ(entry.expanded, c.expanded);
      EXPECT_EQ(Written(context), c.written);
      EXPECT_EQ(WrittenAndReadBack(context), c.written);
    }
  }
}

TEST(ConfiguredSources, LinesAreSplitAndEmptyOnesPassedOver) {
  SourceContext context;
  context.SetSources("\r\n/a.log\r\n\n`cmd`\nstdin\n");
  ASSERT_EQ(context.config().logSources->size(), 3u);
  EXPECT_EQ(Written(context), "/a.log\n`cmd`\nstdin");
  // No line at all is one local source without a path, which is written as
  // nothing.
  context.SetSources("");
  ASSERT_EQ(context.config().logSources->size(), 1u);
  EXPECT_STREQ(Entry(context).type.c_str(), "local");
  EXPECT_EQ(Written(context), "");
}

TEST(ConfiguredSources, AddressesWithoutWhatTheyNeedAreErrors) {
  struct Case {
    const char *line, *error;
  } cases[] = {
      {"http://host", "{ERROR_HTTP_LOG_SOURCE_WITHOUT_PATH}"},
      {"http://user:pw@host", "{ERROR_HTTP_LOG_SOURCE_WITHOUT_PATH}"},
  };
  for (const Case &c : cases) {
    SourceContext context;
    ReadConfigString_E(context.ts(), (std::string("lsu \"/kept.log\n") + c.line + "\"").c_str(), "(test)",
                       ConfigTypeInternal);
    EXPECT_EQ(context.TakeError(), c.error) << c.line;
    // The user information (it may hold a password) is not shown.
    EXPECT_EQ(context.Param("PARAM1").find("pw"), std::string::npos);
  }
}

TEST(ConfiguredSources, DefaultsAndListingsLeaveTheListAsItIs) {
  SourceContext context;
  context.SetSources("/kept.log");
  for (ConfigurationType type : {ConfigTypeDefaults, ConfigTypeConfigList, ConfigTypeLogFormatList}) {
    ReadConfigString_E(context.ts(), "lsu \"/other.log\"", "(test)", type);
    EXPECT_EQ(context.TakeError(), "");
    EXPECT_EQ(Written(context), "/kept.log");
  }
}

TEST(ConfiguredSources, SourcesAreBuiltFromTheirEntries) {
  SourceContext context;
  Dir logs;
  WriteFile(logs.File("a.log"), "a\n");
  struct Case {
    std::string line;
    std::string directory, pattern;  // the pattern as compiled
    std::string pathnameAfter;
  } cases[] = {
      {"access.log", ".", ".*", "access.log"},  // one file name
      {"/var/log/", "/var/log/", "^.*$", "/var/log/"},
      // A directory gets its "/", which the profile then keeps.
      {logs.path(), logs.path() + "/", "^.*$", logs.path() + "/"},
  };
  for (const Case &c : cases) {
    context.SetSources(c.line);
    LogSource *source = GetLogSource_E(context.ts(), false);
    ASSERT_NE(source, nullptr) << context.TakeError();
    GrepLogSource *local = dynamic_cast<GrepLogSource *>(source);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->directory.c_str(), c.directory);
    EXPECT_EQ(local->filePattern.pattern.c_str(), c.pattern);
    EXPECT_EQ(Written(context), c.pathnameAfter);
    delete source;
  }
  // Several entries make one multiple source reading them in turn.
  context.SetSources(logs.File("a.log") + "\n`printf 'b\\n'`");
  LogSource *source = GetLogSource_E(context.ts(), false);
  ASSERT_NE(dynamic_cast<MultipleLogSource *>(source), nullptr);
  EXPECT_EQ(ReadAll(context.ts(), *source), "a\nb\n");
  EXPECT_EQ(source->sourceNames,
            (std::vector<sstring>{logs.File("a.log").c_str(), "(data comes from command)"}));
  EXPECT_EQ(source->TotalSize_E(), -1);
  delete source;
}

TEST(ConfiguredSources, OptionsMarkEverySourceAsRegularExpressionOrRecursive) {
  SourceContext context;
  context.SetSources("/a/*.log\n/b/*.log");
  context.Set("use_regular_expressions_for_log_source true process_log_source_subdirectories true");
  PostConfigSetupLogSource_E(context.ts());
  EXPECT_EQ(Written(context), "/a/*.log,regexp,recurse\n/b/*.log,regexp,recurse");
}

TEST(ConfiguredSources, ReplaceAllChangesEveryTextOfEveryEntry) {
  SourceContext context;
  context.SetSources("/logs/NAME.log\nftp://NAME:NAMEpw@NAME.example.com/NAME/*\n`cat NAME`");
  ReplaceAllInLogSources_E(context.ts(), "NAME", "web");
  EXPECT_EQ(Written(context), "/logs/web.log\nftp://web:webpw@web.example.com/web/*\n`cat web`");
}

TEST(ConfiguredSources, ListingTheNamesOfACommandNeverRunsIt) {
  SourceContext context;
  Dir work;
  const std::string marker = work.File("ran");
  context.SetSources("`touch '" + marker + "'`\n" + work.path() + "/*.none");
  LogSource *source = GetLogSource_E(context.ts(), false);
  ASSERT_NE(source, nullptr);
  source->Open_E();
  EXPECT_EQ(source->sourceNames, std::vector<sstring>{"(data comes from command)"});
  source->Close();
  source->Close();
  delete source;
  EXPECT_EQ(context.TakeError(), "");
  EXPECT_FALSE(Exists(marker));
  // Reading runs it.
  EXPECT_EQ(context.Run(false), "");
  EXPECT_TRUE(Exists(marker));
}

TEST(ConfiguredSources, ProfileWhoseSourcesHoldAPasswordIsWrittenForItsOwnerOnly) {
  SourceContext context;
  const std::string path = context.info() + "profile";
  struct Case {
    const char *line;
    unsigned mode;
  } cases[] = {{"ftp://user:pw@host/x.log", 0600}, {"/var/log/x.log", 0}};
  for (const Case &c : cases) {
    unlink(path.c_str());
    context.SetSources(c.line);
    WriteConfigFile_E(context.ts(), path.c_str());
    ASSERT_EQ(context.TakeError(), "");
    if (c.mode)
      EXPECT_EQ(Mode(path), c.mode) << c.line;
    else
      EXPECT_NE(Mode(path), 0600u) << c.line;
    EXPECT_NE(ReadFile(path).find(std::string("lsu ") + (c.mode ? "\"ftp://user:pw@host/x.log\"" : "")),
              std::string::npos);
  }
}

}  // namespace
}  // namespace logsource_test
