// Local log files: which names a file-name part matches, recursion, the
// options that pass files over, sizes, and the errors of missing and
// damaged files.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/globals.h"
#include "log_source_fixture.h"
#include "logsource/grep_log_source.h"

namespace logsource_test {
namespace {

// The matching files of a source, as paths below base, sorted.
std::vector<std::string> Matches(SourceContext &context, const std::string &base, const char *part,
                                 bool regexp, bool recurse) {
  GrepLogSource source(context.ts(), (base + "/").c_str(), part, regexp, recurse, false);
  std::vector<std::string> names;
  if (context.ts().errorOccurred) return {"(error) " + context.TakeError()};
  source.Open_E();
  if (context.ts().errorOccurred) return {"(error) " + context.TakeError()};
  for (const sstring &name : source.sourceNames)
    names.push_back(std::string(name.c_str()).substr(base.size() + 1));
  std::sort(names.begin(), names.end());
  source.Close();
  return names;
}

void SetModificationTime(const std::string &path, time_t when) {
  struct utimbuf times = {when, when};
  utime(path.c_str(), &times);
}

TEST(LocalFiles, FileNamePartsMatchTheNamesTheyShould) {
  SourceContext context;
  Dir tree;
  for (const char *name : {"a.log", "a.log.1", "b.log", "applog.txt", ".hidden.log", "sub/c.log",
                           "sub/deep/d.log", ".old/e.log", "a.log.dir/x.log", "same/same"}) {
    std::string path = tree.File(name);
    for (size_t slash = path.find('/', tree.path().size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      mkdir(path.substr(0, slash).c_str(), 0755);
    WriteFile(path, std::string(name) + "\n");
  }
  using Names = std::vector<std::string>;
  struct Case {
    const char *part;
    bool regexp, recurse;
    Names expected;
  } cases[] = {
      // A wildcard is anchored: *.log does not match a.log.1.
      {"*.log", false, false, Names{"a.log", "b.log"}},
      {"a.log*", false, false, Names{"a.log", "a.log.1"}},
      {"?.log", false, false, Names{"a.log", "b.log"}},
      // A regular expression matches anywhere in the name.
      {"log", true, false, Names{"a.log", "a.log.1", "applog.txt", "b.log"}},
      {"^a\\.log$", true, false, Names{"a.log"}},
      // An expression the extended syntax refuses is taken as a wildcard.
      {"*.txt", true, false, Names{"applog.txt"}},
      // Recursion descends into subdirectories, never into hidden ones.
      {"*.log", false, true, Names{"a.log", "a.log.dir/x.log", "b.log", "sub/c.log", "sub/deep/d.log"}},
      // One name names one file; a directory of that name is passed over,
      // or searched for an entry of the same name with recursion.
      {"b.log", false, false, Names{"b.log"}},
      {"same", false, true, Names{"same/same"}},
      {"same", false, false, Names{"(error) {ERROR_LOG_FILE_DOES_NOT_EXIST}"}},
      {"sub", false, false, Names{"(error) {ERROR_LOG_FILE_DOES_NOT_EXIST}"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Matches(context, tree.path(), c.part, c.regexp, c.recurse), c.expected)
        << c.part << (c.regexp ? " (regexp)" : "") << (c.recurse ? " (recurse)" : "");
}

TEST(LocalFiles, LinkBackIntoTheTreeIsNotFollowedAgain) {
  SourceContext context;
  Dir tree;
  mkdir(tree.File("sub").c_str(), 0755);
  mkdir(tree.File("zz").c_str(), 0755);
  WriteFile(tree.File("top.log"), "t\n");
  WriteFile(tree.File("sub/a.log"), "a\n");
  // Links back to the top directory and to a directory read before.
  ASSERT_EQ(symlink(tree.path().c_str(), tree.File("sub/loop").c_str()), 0);
  ASSERT_EQ(symlink(tree.File("sub").c_str(), tree.File("zz/again").c_str()), 0);
  // Each file once, by whichever way the scan met its directory first.
  std::vector<std::string> found = Matches(context, tree.path(), "*.log", false, true);
  ASSERT_EQ(found.size(), 2u) << testing::PrintToString(found);
  EXPECT_TRUE(found[0] == "sub/a.log" || found[0] == "zz/again/a.log") << found[0];
  EXPECT_EQ(found[1], "top.log");
}

TEST(LocalFiles, MostRecentFileCanBePassedOver) {
  SourceContext context;
  Dir logs;
  WriteFile(logs.File("old.log"), "old\n");
  WriteFile(logs.File("new.log"), "new\n");
  SetModificationTime(logs.File("old.log"), 1000000000);
  SetModificationTime(logs.File("new.log"), 1700000000);
  context.SetSources(logs.path() + "/*.log");
  context.Set("skip_most_recent_file true");
  EXPECT_EQ(context.Run(false), "old\n");
  LogSource *source = GetLogSource_E(context.ts(), false);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->LatestModificationTime_E(), 1700000000);
  delete source;
}

TEST(LocalFiles, TotalSizeCountsFilesAndZipMembersAndGivesUpAtGzip) {
  SourceContext context;
  Dir logs;
  WriteFile(logs.File("a.log"), std::string(1000, 'a'));
  WriteZip(logs.File("b.zip"), {{"one", std::string(300, 'b')}, {"two", std::string(200, 'c')}});
  EXPECT_EQ(GrepLogSource(context.ts(), (logs.path() + "/").c_str(), "*", false, false, false).TotalSize_E(),
            1500);
  WriteGzip(logs.File("c.log.gz"), "c\n");
  EXPECT_EQ(GrepLogSource(context.ts(), (logs.path() + "/").c_str(), "*", false, false, false).TotalSize_E(),
            -1);
  EXPECT_EQ(context.TakeError(), "");
}

TEST(LocalFiles, DamagedCompressedFilesAreErrorsThatNameTheFile) {
  Dir logs;
  const std::string text = LogLines(3000);
  WriteGzip(logs.File("whole.gz"), text);
  std::string gzip = ReadFile(logs.File("whole.gz"));
  WriteFile(logs.File("truncated.log.gz"), gzip.substr(0, gzip.size() / 2));
  WriteBzip2(logs.File("whole.bz2"), text);
  std::string bzip = ReadFile(logs.File("whole.bz2"));
  bzip[bzip.size() / 2] ^= 0x55;
  WriteFile(logs.File("corrupt.log.bz2"), bzip);
  WriteFile(logs.File("truncated.log.bz2"), bzip.substr(0, bzip.size() / 3));
  WriteZip(logs.File("whole.zip"), {{"a.log", text}});
  std::string zip = ReadFile(logs.File("whole.zip"));
  zip[zip.size() / 2] ^= 0x55;
  WriteFile(logs.File("corrupt.zip"), zip);
  WriteFile(logs.File("notzip.zip"), "plain text, no archive\n");
  struct Case {
    const char *name, *error;
  } cases[] = {
      {"truncated.log.gz", "{ERROR_INVALID_GZIP_DATA_IN_LOG_SOURCE}"},
      {"corrupt.log.bz2", "{ERROR_INVALID_GZIP_DATA_IN_LOG_SOURCE}"},
      {"truncated.log.bz2", "{ERROR_INVALID_GZIP_DATA_IN_LOG_SOURCE}"},
      {"corrupt.zip", "{ERROR_INVALID_GZIP_DATA_IN_LOG_SOURCE}"},
      {"notzip.zip", "{ERROR_INVALID_GZIP_DATA_IN_LOG_SOURCE}"},
  };
  for (const Case &c : cases) {
    SourceContext context;
    context.SetSources(logs.File(c.name));
    context.Run(false);
    EXPECT_EQ(context.TakeError(), c.error) << c.name;
    EXPECT_EQ(context.Param("PARAM1"), logs.File(c.name)) << c.name;
    // Nothing of the failed run is recorded as processed.
    EXPECT_FALSE(Exists(context.SeenDataFile())) << c.name;
  }
}

TEST(LocalFiles, MissingFilesAreErrorsUnlessEmptySourcesAreAllowed) {
  Dir logs;
  {
    SourceContext context;
    context.SetSources(logs.File("missing.log"));
    context.Run(false);
    EXPECT_EQ(context.TakeError(), "{ERROR_LOG_FILE_DOES_NOT_EXIST}");
    EXPECT_EQ(context.Param("PARAM1"), logs.File("missing.log"));
  }
  // A wildcard that matches nothing leaves the source without data; the log
  // reader decides whether that is an error.
  {
    SourceContext context;
    context.SetSources(logs.path() + "/*.none");
    EXPECT_EQ(context.Run(false), "");
    EXPECT_EQ(context.TakeError(), "");
  }
  // A listed file that is gone when its turn comes.
  for (bool allowEmpty : {false, true}) {
    SourceContext context;
    if (allowEmpty) context.Set("allow_empty_log_source true");
    WriteFile(logs.File("gone.log"), "gone\n");
    WriteFile(logs.File("there.log"), "there\n");
    GrepLogSource source(context.ts(), (logs.path() + "/").c_str(), "*.log", false, false, false);
    source.Open_E();
    unlink(logs.File("gone.log").c_str());
    std::string data;
    char buffer[1001];
    for (unsigned long n; (n = source.Read_E(buffer, 1000)) > 0;) data.append(buffer, n);
    source.Close();
    if (allowEmpty) {
      EXPECT_EQ(data, "there\n");
      EXPECT_EQ(context.TakeError(), "");
    } else {
      // The message says why the file could not be read.
      EXPECT_EQ(context.TakeError(), "{ERROR_READ_FILE_MSG}");
      EXPECT_EQ(context.Param("PARAM1"), logs.File("gone.log"));
      EXPECT_EQ(context.Param("PARAM2"), std::strerror(ENOENT));
    }
  }
}

TEST(LocalFiles, EachFileOpenedRenamesTheProgressAndCsvFilesAreMarked) {
  SourceContext context;
  Dir logs;
  WriteFile(logs.File("a&b.CSV"), "x\n");
  context.SetSources(logs.File("a&b.CSV"));
  context.Run(false);
  EXPECT_EQ(std::string(context.ts().globals->progressTitle.c_str()),
            "Reading log file " + logs.path() + "/a&amp;b.CSV");
  EXPECT_EQ(Seams().csvFiles, 1);
}

}  // namespace
}  // namespace logsource_test
