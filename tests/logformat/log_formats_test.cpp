// The built-in library and its installer: what a fresh information
// directory receives, what an existing one keeps, the text devices, the
// editions and the failures.
#include "logformat/log_formats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>

#include "config/config_command.h"
#include "config/config_types.h"
#include "core/globals.h"
#include "language/language_module.h"
#include "logformat_fixture.h"

namespace logformat_test {
namespace {

// The distinct names of the library's entries for this edition.
std::set<std::string> LibraryNames() {
  // The order text may name an entry more than once, and the set folds such repeats together.
  std::vector<BuiltInLogFormat> entries;
  sstring bad;
  EXPECT_TRUE(ReadBuiltInLogFormatOrder(entries, bad)) << bad.c_str();
  std::set<std::string> names;
  for (const BuiltInLogFormat &entry : entries) {
    // The edition is looked up at the time of the call, so the result changes while an
    // ApplianceEdition is in scope.
    if (InstalledInThisEdition(entry)) names.insert(entry.name.c_str());
  }
  return names;
}

// Directories are listed in no fixed order. The sorted set makes the result comparable with
// LibraryNames.
std::set<std::string> FilesIn(const std::string &folder) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Counts in nanoseconds, so that a rewrite within the same second still shows: 5 seconds and 20
// nanoseconds give 5000000020. A file that cannot be examined gives -1.
long long ModificationTime(const std::string &path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return -1;
  return static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
}

// Switches the program to the appliance vendor's edition for a scope.
class ApplianceEdition {
 public:
  // Both flags are saved before they are changed. The destructor puts them back even when a failed
  // ASSERT leaves the test early, so that later tests run in the edition they expect.
  ApplianceEdition() : quarvel_(brandingIsQuarvel), appliance_(brandingIsTessmarkReporter) {
    brandingIsQuarvel = 0;
    brandingIsTessmarkReporter = 1;
  }
  ~ApplianceEdition() {
    brandingIsQuarvel = quarvel_;
    brandingIsTessmarkReporter = appliance_;
  }

 private:
  int quarvel_, appliance_;
};

TEST(LibraryOrderTest, EveryEntryHasItsText) {
  std::vector<BuiltInLogFormat> entries;
  sstring bad;
  ASSERT_TRUE(ReadBuiltInLogFormatOrder(entries, bad)) << bad.c_str();
  // With no entries the loop below would pass without checking anything.
  ASSERT_FALSE(entries.empty());
  for (const BuiltInLogFormat &entry : entries)
    EXPECT_FALSE(BuiltInLogFormatText(entry.name).empty()) << entry.name.c_str();
  for (const char *name : {"CommonAccess", "IISWeb", "UnixSyslog", "ipfw"})
    EXPECT_TRUE(LibraryNames().count(name));
}

TEST(LibraryOrderTest, OrderTextNamesEntriesAndTheirEditions) {
  std::vector<BuiltInLogFormat> entries;
  sstring bad;
  // Comment lines, blank lines, leading blanks and a carriage return at the end of a line are all
  // skipped. "A" appears twice and both entries are kept, which makes four. An entry without an
  // edition word belongs to both editions.
  ASSERT_TRUE(ParseLogFormatOrder("# comment\n\nA\n  B standard\r\nC appliance\nA\n", entries, bad));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].name, "B");
  EXPECT_EQ(entries[1].edition, BuiltInLogFormat::kStandardEdition);
  EXPECT_EQ(entries[2].edition, BuiltInLogFormat::kApplianceEdition);
  EXPECT_EQ(entries[3].edition, BuiltInLogFormat::kBothEditions);
  EXPECT_TRUE(InstalledInThisEdition(entries[1]));
  EXPECT_FALSE(InstalledInThisEdition(entries[2]));
  {
    // The inner block limits the switch: the flags are restored where it closes.
    ApplianceEdition appliance;
    EXPECT_FALSE(InstalledInThisEdition(entries[1]));
    EXPECT_TRUE(InstalledInThisEdition(entries[2]));
  }
  // Refused are a word that names no edition, a third word on the line, a name that leads out of
  // the folder and one that starts with a dot. An entry's name becomes a file name, so the last
  // two matter for where the text is written.
  for (const char *text : {"A both\n", "A standard extra\n", "../A\n", ".hidden\n"}) {
    entries.clear();
    EXPECT_FALSE(ParseLogFormatOrder(text, entries, bad)) << text;
  }
}

TEST(InstallerTest, FreshDirectoryGetsExactlyTheLibraryFullyExpanded) {
  Context c;
  EnsureLogFormatsExist_E(c.ts());
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(FilesIn(c.formats()), LibraryNames());
  // Matches a reference such as "{PRODUCT_NAME}" but not a repeat count such as "{3}", which an
  // expression may hold. "{QUOTE:" has a colon where the pattern wants the closing brace, so it is
  // searched for separately.
  const std::regex reference("\\{[A-Z][A-Z0-9_]*\\}");
  for (const std::string &name : FilesIn(c.formats())) {
    std::string text = ReadFile(c.formats() + name);
    EXPECT_EQ(text.find("{QUOTE:"), std::string::npos) << name;
    EXPECT_FALSE(std::regex_search(text, reference)) << name;
  }
  // A second load writes nothing.
  std::map<std::string, long long> times;
  for (const std::string &name : FilesIn(c.formats())) times[name] = ModificationTime(c.formats() + name);
  InstallBuiltInLogFormats_E(c.ts());
  ASSERT_EQ(c.TakeError(), "");
  for (const auto &[name, time] : times) EXPECT_EQ(ModificationTime(c.formats() + name), time) << name;
}

// Installation decides file by file. The edited file keeps its text, the deleted one returns with
// its first content, and the unchanged time of "ipfw" shows that a neighbour is not rewritten.
TEST(InstallerTest, EditedFileStaysAndDeletedOneComesBackAlone) {
  Context c;
  EnsureLogFormatsExist_E(c.ts());
  ASSERT_EQ(c.TakeError(), "");
  std::string original = ReadFile(c.formats() + "UnixSyslog");
  WriteFile(c.formats() + "CommonAccess", "# edited by the administrator\n");
  std::filesystem::remove(c.formats() + "UnixSyslog");
  long long ipfwTime = ModificationTime(c.formats() + "ipfw");
  EnsureLogFormatsExist_E(c.ts());
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(ReadFile(c.formats() + "CommonAccess"), "# edited by the administrator\n");
  EXPECT_EQ(ReadFile(c.formats() + "UnixSyslog"), original);
  EXPECT_EQ(ModificationTime(c.formats() + "ipfw"), ipfwTime);
}

TEST(InstallerTest, InstalledPluginReadsAsTheLibraryDescribesIt) {
  Context c;
  EnsureLogFormatsExist_E(c.ts());
  ASSERT_EQ(c.TakeError(), "");
  std::string text = ReadFile(c.formats() + "CommonAccess");
  // The detection expression is quoted as it stands and keeps its brackets.
  EXPECT_NE(
      text.find(
          "'^[^ ]* [^ ]* .* \\[../.../....:..:..:...*\\] \"[A-Z]* /[^ ]* HTTP[^\"]*\" [0-9]* [-0-9]* *$'"),
      std::string::npos);
  EXPECT_NE(text.find("# The name of the log format\nlog_file_format"), std::string::npos);
}

// Traces one level of decoding at each stage. Writing turns "%25" into "%", so "it%2527s" is
// stored as "it%27s", and the configuration reader then makes "it's" of it. Inside QUOTE, "%22"
// becomes a quote mark, while brackets and braces stay as they are. A reference in a comment line
// is expanded too.
TEST(InstallerTest, PercentEscapesAreDecodedOnceAndQuotedTextIsKept) {
  Context c;
  std::filesystem::create_directories(c.formats());
  WriteBuiltInLogFormat_E(
      c.ts(), "Probe", "log_file_format \"it%2527s\"\nentry_name {QUOTE:'a%22b[c]{d}'}\n# {PRODUCT_NAME}\n");
  ASSERT_EQ(c.TakeError(), "");
  std::string text = ReadFile(c.formats() + "Probe");
  EXPECT_EQ(text, "log_file_format \"it%27s\"\nentry_name 'a\"b[c]{d}'\n# Quarvel\n");
  // The configuration reader decodes the remaining escape.
  c.Read(text, ConfigTypeInternal);
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(c.Option("log_file_format"), "it's");
  EXPECT_EQ(c.Option("entry_name"), "a\"b[c]{d}");
}

TEST(InstallerTest, AnExistingFileIsNeverReplaced) {
  Context c;
  std::filesystem::create_directories(c.formats());
  WriteFile(c.formats() + "Probe", "mine");
  // The existence of the file decides, whatever it contains, and skipping it is no error.
  WriteBuiltInLogFormat_E(c.ts(), "Probe", "theirs\n");
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(ReadFile(c.formats() + "Probe"), "mine");
}

// The whole text must expand before the file is created. A partly written file would stay for
// good, since an existing one is never replaced. The second expected error has no closing brace
// because the message continues after the name.
TEST(InstallerTest, TextThatCannotBeExpandedWritesNothing) {
  struct Case {
    const char *text, *error;
  } cases[] = {
      {"log_filters\n{NO_SUCH_BLOCK}\n", "{ERROR_LOG_FORMAT_UNKNOWN_BLOCK}"},
      {"lfare {QUOTE:'^a\n", "{ERROR_MISMATCHED_BRACKETS"},
  };
  for (const Case &test : cases) {
    Context c;
    std::filesystem::create_directories(c.formats());
    WriteBuiltInLogFormat_E(c.ts(), "Probe", test.text);
    EXPECT_NE(c.TakeError().find(test.error), std::string::npos) << test.text;
    EXPECT_FALSE(Exists(c.formats() + "Probe")) << test.text;
  }
  Context c;
  std::filesystem::create_directories(c.formats());
  WriteBuiltInLogFormat_E(c.ts(), "Probe", "{NO_SUCH_BLOCK}\n");
  // Takes the error out of the context. The parameters stay readable: first the format's name,
  // then the unknown block.
  c.TakeError();
  EXPECT_EQ(c.Param("PARAM1"), "Probe");
  EXPECT_EQ(c.Param("PARAM2"), "NO_SUCH_BLOCK");
}

TEST(InstallerTest, TextHeldAsLinesIsJoinedWithNothingBetween) {
  Context c;
  std::filesystem::create_directories(c.formats());
  // The null pointer ends the array. The pieces get no separators, so each line break must be in
  // the text: "entry_name " and "event\n" make one line.
  const char *lines[] = {"entry_name ", "event\n", "# end\n", nullptr};
  WriteBuiltInLogFormatLines_E(c.ts(), "Probe", lines);
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(ReadFile(c.formats() + "Probe"), "entry_name event\n# end\n");
}

TEST(InstallerTest, ApplianceEditionWritesOnlyItsOwnFormats) {
  Context c;
  ApplianceEdition appliance;
  std::filesystem::create_directories(c.formats());
  WriteBuiltInLogFormat_E(c.ts(), "TessmarkProbe", "x\n");
  // A format of the other edition is passed over without an error, so the checks below look at the
  // files themselves.
  WriteBuiltInLogFormat_E(c.ts(), "Probe", "x\n");
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_TRUE(Exists(c.formats() + "TessmarkProbe"));
  EXPECT_FALSE(Exists(c.formats() + "Probe"));
  InstallBuiltInLogFormats_E(c.ts());
  ASSERT_EQ(c.TakeError(), "");
  for (const std::string &name : FilesIn(c.formats()))
    EXPECT_NE(name.find("Tessmark"), std::string::npos) << name;
}

TEST(InstallerTest, FolderThatCannotBeMadeIsAnError) {
  Context c;
  // The information directory is a plain file, so nothing can be made in it.
  std::string blocked = c.info() + "blocked";
  WriteFile(blocked, "");
  // The directory is given with its closing slash, while the folder named in the error has none at
  // its end.
  SetLogAnalysisInfoDirectory((blocked + "/").c_str());
  EnsureLogFormatsExist_E(c.ts());
  EXPECT_NE(c.TakeError().find("{ERROR_CREATE_DIRECTORY_REASON}"), std::string::npos);
  EXPECT_EQ(c.Param("PARAM1"), blocked + "/LogFormats");
}

}  // namespace
}  // namespace logformat_test
