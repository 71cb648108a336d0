/*
 * Runs the file layer against real directories under root: path texts, directory trees, copies,
 * whole-file reads and writes, binary records, per-request image folders and the pruning of a
 * client's old folders. The functions under test report failure through the shared ThreadStruct.
 * After an expected failure a test calls TakeError, which hands over the message and clears the
 * error, and then reads the message's values with Param. An untaken error would spoil the next
 * errorOccurred check. The image tests also replace entries of the global hooks and put the saved
 * copy back at their end.
 */
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "file_test_fixture.h"

using file_test::FileTest;
using file_test::ModeOf;
using file_test::Options;
using file_test::ReadFile;
using file_test::WriteFile;
namespace fs = std::filesystem;

namespace {

// The system's reason for an error number, as the file layer's messages
// give it.
std::string SystemReason(int error) {
  // ENOENT on Linux, for example, gives "No such file or directory (error 2)". Tests compare the
  // whole text, so the wording and the brackets must stay in step with the messages of the file
  // layer.
  return std::string(std::strerror(error)) + " (error " + std::to_string(error) + ")";
}

mode_t CurrentMask() {
  // The mask can be read only by replacing it, so it is set to 0 for a moment and put back on the
  // next line.
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

// --- Path texts.

TEST_F(FileTest, PathTextsAreCleanedAndSplit) {
  // The directory has to exist first, because the trailing slash depends on the disk: "dir" with
  // blanks after it comes back as "dir/", while the missing path below loses its blanks and gains
  // no slash.
  fs::create_directory(root + "/dir");
  EXPECT_EQ(StandardizePathname(*ts, (root + "/dir \t\r\n").c_str()), (root + "/dir/").c_str());
  EXPECT_EQ(StandardizePathname(*ts, (root + "/dir/").c_str()), (root + "/dir/").c_str());
  EXPECT_EQ(StandardizePathname(*ts, (root + "/missing \n").c_str()), (root + "/missing").c_str());
  EXPECT_EQ(StandardizePathname(*ts, " \t"), "");

  EXPECT_EQ(GetFilenameFromPathname(*ts, "a/b/c.log"), "c.log");
  EXPECT_EQ(GetFilenameFromPathname(*ts, "c.log"), "c.log");
  // The name is whatever follows the last slash, so a path that ends in one has an empty name.
  EXPECT_EQ(GetFilenameFromPathname(*ts, "a/b/"), "");
}

TEST_F(FileTest, SafeFilenamesNeverLeaveTheirDirectory) {
  // Slashes and colons become underscores, and so does a dot in first place; later dots stay.
  // "../../etc/passwd" becomes "_." for its first two dots, "_" for the slash, ".." unchanged,
  // then "_etc_passwd". With no slash left and no leading dot, the result can name neither a
  // parent directory nor a hidden file.
  struct Case {
    const char *text, *safe;
  } cases[] = {
      {"page/file:name", "page_file_name"},     {"..", "_."}, {".hidden", "_hidden"}, {"a.b", "a.b"},
      {"../../etc/passwd", "_._.._etc_passwd"}, {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(MakeSafeFilename(c.text), c.safe) << c.text;
}

TEST_F(FileTest, ExistenceTestsFollowLinksAndRefuseTheEmptyPath) {
  WriteFile(root + "/file", "x");
  // The link points at a directory, so IsDirectory is true below only if it looks at the target
  // and not at the link itself.
  fs::create_directory_symlink(root, root + "/dirlink");
  EXPECT_TRUE(FileExists(*ts, (root + "/file").c_str()));
  // A directory counts as an existing file too; IsDirectory is what tells the two apart.
  EXPECT_TRUE(FileExists(*ts, root.c_str()));
  EXPECT_FALSE(FileExists(*ts, (root + "/missing").c_str()));
  EXPECT_FALSE(FileExists(*ts, ""));
  EXPECT_FALSE(IsDirectory(*ts, (root + "/file").c_str()));
  EXPECT_TRUE(IsDirectory(*ts, (root + "/dirlink").c_str()));
  EXPECT_FALSE(IsDirectory(*ts, ""));
}

// --- Directories.

TEST_F(FileTest, MakeDirectoryCreatesOneLevelWithItsPermissionAndRestoresTheMask) {
  // std::to_string writes 0640 in decimal, "416", so the option is stored as a decimal number and
  // not as octal digits.
  Options()["default_permissions"] = std::to_string(0640);
  std::string made = root + "/made/";
  // The mask belonging to 0640 would cut 0750 down to 0640, so the call has to lift the mask while
  // it creates the directory. The leading 1 in 01750 is the sticky bit.
  EXPECT_TRUE(MakeDirectory_E(*ts, made.c_str(), true, 01750));
  EXPECT_FALSE(ts->errorOccurred);
  EXPECT_TRUE(fs::is_directory(made));
  // The sticky bit is never applied; the mask is back at default_permissions.
  EXPECT_EQ(ModeOf(root + "/made"), 0750u);
  // 0137 is 0777 without the bits of 0640.
  EXPECT_EQ(CurrentMask(), 0137u);
}

TEST_F(FileTest, MakeDirectoryLeavesAnExistingFileAlone) {
  WriteFile(root + "/plain", "content");
  // Whatever already sits at the path counts as success, even a plain file, so a true result does
  // not prove that there is a directory.
  EXPECT_TRUE(MakeDirectory_E(*ts, (root + "/plain").c_str(), true, 0755));
  EXPECT_FALSE(ts->errorOccurred);
  EXPECT_EQ(ReadFile(root + "/plain"), "content");
}

TEST_F(FileTest, MakeDirectoryMakesNoParents) {
  std::string path = root + "/one/two/";
  // The flag decides only whether a failure raises an error; the result is false both times.
  EXPECT_FALSE(MakeDirectory_E(*ts, path.c_str(), false, 0755));
  EXPECT_FALSE(ts->errorOccurred);
  EXPECT_FALSE(MakeDirectory_E(*ts, path.c_str(), true, 0755));
  EXPECT_EQ(TakeError(), "{ERROR_CREATE_DIRECTORY_REASON}");
  // The message names the path without the trailing slash it was given.
  EXPECT_EQ(Param("PARAM1"), root + "/one/two");
  // The missing parent "one" is what gives ENOENT, and the check after this one shows that it was
  // not made on the way.
  EXPECT_EQ(Param("PARAM2"), SystemReason(ENOENT));
  EXPECT_FALSE(fs::exists(root + "/one"));
  EXPECT_FALSE(MakeDirectory_E(*ts, "", false, 0755));
}

// The first flag says whether the top directory goes as well: "tree" disappears, while "kept"
// stays behind empty. The second flag, off here, refuses a directory that has subdirectories.
TEST_F(FileTest, DeleteRecursivelyRemovesATree) {
  fs::create_directories(root + "/tree/a/b");
  WriteFile(root + "/tree/top", "1");
  WriteFile(root + "/tree/a/b/deep", "2");
  DeleteRecursively_E(*ts, (root + "/tree/").c_str(), true, false);
  EXPECT_FALSE(ts->errorOccurred);
  EXPECT_FALSE(fs::exists(root + "/tree"));

  fs::create_directories(root + "/kept/sub");
  WriteFile(root + "/kept/file", "1");
  DeleteRecursively_E(*ts, (root + "/kept").c_str(), false, false);
  EXPECT_FALSE(ts->errorOccurred);
  EXPECT_TRUE(fs::is_directory(root + "/kept"));
  EXPECT_TRUE(fs::is_empty(root + "/kept"));
}

TEST_F(FileTest, DeleteRecursivelyRemovesLinksWithoutFollowingThem) {
  // The targets lie beside the tree and not in it, so a deletion that stepped through a link would
  // show up as lost text in the last two checks.
  fs::create_directories(root + "/outside/inner");
  WriteFile(root + "/outside/precious", "keep me");
  WriteFile(root + "/outside/inner/also", "keep me too");
  fs::create_directories(root + "/tree");
  fs::create_directory_symlink(root + "/outside", root + "/tree/dirlink");
  fs::create_symlink(root + "/outside/precious", root + "/tree/filelink");
  fs::create_directory_symlink(root + "/outside", root + "/toplink");

  // A subdirectory rule does not see a link to a directory as a directory.
  DeleteRecursively_E(*ts, (root + "/tree").c_str(), true, true);
  EXPECT_FALSE(ts->errorOccurred) << TakeError();
  // fs::exists on a plain path follows links and would call a dangling link absent. symlink_status
  // looks at the entry itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/tree")));

  // A link given as the path goes as a link.
  DeleteRecursively_E(*ts, (root + "/toplink/").c_str(), true, false);
  // The path ended in a slash, which makes the system resolve the link to the directory behind it.
  // The deletion therefore has to drop the slash before it examines or unlinks the path.
  EXPECT_FALSE(ts->errorOccurred);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/toplink")));

  EXPECT_EQ(ReadFile(root + "/outside/precious"), "keep me");
  EXPECT_EQ(ReadFile(root + "/outside/inner/also"), "keep me too");
}

TEST_F(FileTest, DeleteRecursivelyOfNothingIsNoError) {
  // The "/" case is a real call on the system's root directory. It must remain a case that deletes
  // nothing, so take care when changing how DeleteRecursively_E handles slashes or empty paths.
  for (const std::string &path : {root + "/missing", std::string(""), std::string("/")}) {
    DeleteRecursively_E(*ts, path.c_str(), true, false);
    EXPECT_FALSE(ts->errorOccurred) << path;
  }
  EXPECT_TRUE(fs::exists(root));
}

TEST_F(FileTest, DeleteRecursivelyReportsWhatStopsIt) {
  fs::create_directories(root + "/hidden");
  WriteFile(root + "/hidden/.dot", "x");
  WriteFile(root + "/hidden/visible", "x");
  // Hidden names are passed over, so "visible" is deleted first and the removal of the directory
  // then fails on ".dot" with ENOTEMPTY. What was deleted before the failure stays deleted.
  DeleteRecursively_E(*ts, (root + "/hidden").c_str(), true, false);
  EXPECT_EQ(TakeError(), "{ERROR_DELETE_DIRECTORY_REASON}");
  EXPECT_EQ(Param("PARAM1"), root + "/hidden");
  EXPECT_EQ(Param("PARAM2"), SystemReason(ENOTEMPTY));
  EXPECT_TRUE(fs::exists(root + "/hidden/.dot"));
  EXPECT_FALSE(fs::exists(root + "/hidden/visible"));

  WriteFile(root + "/regular", "x");
  // A regular file cannot be opened as a directory, so the call stops with ENOTDIR and leaves the
  // file in place.
  DeleteRecursively_E(*ts, (root + "/regular").c_str(), false, false);
  EXPECT_EQ(TakeError(), "{ERROR_READ_DIR_CONTENTS_REASON}");
  EXPECT_EQ(Param("PARAM2"), SystemReason(ENOTDIR));
  EXPECT_TRUE(fs::exists(root + "/regular"));

  fs::create_directories(root + "/withsub/sub");
  // With the subdirectory rule on, finding "sub" raises an error of its own, and the subdirectory
  // survives.
  DeleteRecursively_E(*ts, (root + "/withsub").c_str(), true, true);
  EXPECT_EQ(TakeError(), "{ERROR_SUBDIRECTORIES_FOUND}");
  EXPECT_EQ(Param("PARAM1"), root + "/withsub");
  EXPECT_TRUE(fs::exists(root + "/withsub/sub"));
}

TEST_F(FileTest, CopyDirectoryCopiesTheVisibleTreeWithDatabaseFilePermissions) {
  // Files take their permission from this option, whereas the 0750 passed to the call goes to the
  // directories, as the checks on "sub" and "one" show.
  Options()["database_file_permissions"] = std::to_string(0600);
  fs::create_directories(root + "/from/sub");
  WriteFile(root + "/from/one", "first");
  // 25000 bytes are more than three times glibc's 8192-byte stdio buffer, so a copy that moved
  // just one buffer would be caught.
  WriteFile(root + "/from/sub/two", std::string(25000, 'z'));
  WriteFile(root + "/from/.hidden", "secret");
  CopyDirectoryRecursively_E(*ts, (root + "/from").c_str(), (root + "/to").c_str(), 0750);
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  EXPECT_EQ(ReadFile(root + "/to/one"), "first");
  EXPECT_EQ(ReadFile(root + "/to/sub/two"), std::string(25000, 'z'));
  // A copied tree is therefore not a full backup: names with a leading dot are left out without an
  // error.
  EXPECT_FALSE(fs::exists(root + "/to/.hidden"));
  EXPECT_EQ(ModeOf(root + "/to/sub"), 0750u);
  EXPECT_EQ(ModeOf(root + "/to/one"), 0600u);
  // This test sets no default_permissions, and the mask ends at 0133, which is 0777 without 0644.
  EXPECT_EQ(CurrentMask(), 0133u);
}

TEST_F(FileTest, ListingsSkipHiddenNamesAndGiveFullPaths) {
  fs::create_directories(root + "/list");
  WriteFile(root + "/list/.hidden", "");
  WriteFile(root + "/list/shown", "");
  DIR *listing = OpenDirectory((root + "/list").c_str());
  // This has to be an ASSERT, since the loop below cannot run on a null listing.
  ASSERT_NE(listing, nullptr);
  std::vector<std::string> items;
  // A null item ends the listing. Each item is copied into a std::string at once, so the test does
  // not depend on how long the returned pointer stays valid.
  while (const char *item = GetNextDirectoryItem_E(*ts, listing, (root + "/list").c_str(), true))
    items.push_back(item);
  CloseDirectory(listing);
  EXPECT_EQ(items, std::vector<std::string>{root + "/list/shown"});
  EXPECT_EQ(OpenDirectory((root + "/missing").c_str()), nullptr);
}

// --- Copying, renaming, deleting.

TEST_F(FileTest, CopyFileCopiesEveryByteWithEitherReader) {
  using Copy = void (*)(ThreadStruct &, const sstring &, const sstring &, bool);
  // The casts bring both functions to one pointer type, so the same steps run for each. A round
  // has to leave the directory ready for the next one, hence the removals near the end.
  for (Copy copy : {Copy(CopyFile_E), Copy(CopyFileWithIFStream_E)}) {
    std::string big;
    // The pattern repeats every 251 bytes, a prime, so it never lines up with blocks of a power of
    // two and a swapped or repeated block changes the content. It also contains zero bytes, which
    // would cut short a copy that treats the data as text.
    for (int i = 0; i < 30000; i++) big += static_cast<char>(i % 251);
    WriteFile(root + "/big", big);
    WriteFile(root + "/empty", "");
    WriteFile(root + "/target", "old content that is longer");
    copy(*ts, (root + "/big").c_str(), (root + "/target").c_str(), false);
    EXPECT_FALSE(ts->errorOccurred);
    EXPECT_EQ(ReadFile(root + "/target"), big);
    copy(*ts, (root + "/empty").c_str(), (root + "/copy-of-empty").c_str(), false);
    EXPECT_TRUE(fs::exists(root + "/copy-of-empty"));
    EXPECT_EQ(fs::file_size(root + "/copy-of-empty"), 0u);

    // The last argument concerns a missing source only: false makes it a silent no-op, true an
    // error. Neither way is the target created.
    copy(*ts, (root + "/missing").c_str(), (root + "/never").c_str(), false);
    EXPECT_FALSE(ts->errorOccurred);
    EXPECT_FALSE(fs::exists(root + "/never"));
    copy(*ts, (root + "/missing").c_str(), (root + "/never").c_str(), true);
    EXPECT_EQ(TakeError(), "{ERROR_READ_FILE_MSG}");
    EXPECT_EQ(Param("PARAM1"), root + "/missing");
    EXPECT_EQ(Param("PARAM2"), SystemReason(ENOENT));

    // A source that cannot be read whole leaves the target as it was.
    fs::create_directory(root + "/adir");
    // Opening a directory for reading can succeed on Linux, and the read then fails with EISDIR.
    // This is an error even with the flag off, because the source does exist.
    copy(*ts, (root + "/adir").c_str(), (root + "/target").c_str(), false);
    EXPECT_EQ(TakeError(), "{ERROR_READ_FILE_MSG}");
    EXPECT_EQ(Param("PARAM2"), SystemReason(EISDIR));
    EXPECT_EQ(ReadFile(root + "/target"), big);
    fs::remove(root + "/adir");
    fs::remove(root + "/copy-of-empty");
    // The exact listing shows that no helper file of the copy is left over. LogAnalysisInfo is the
    // one entry this test did not make.
    EXPECT_EQ(file_test::Listing(root),
              (std::vector<std::string>{"LogAnalysisInfo", "big", "empty", "target"}));
  }
}

TEST_F(FileTest, RenameTakesPathsWithTrailingSlashes) {
  fs::create_directory(root + "/old");
  // The target does not exist yet and still carries a slash, so both paths have to be accepted in
  // that form.
  EXPECT_EQ(RenameFile_E(*ts, (root + "/old/").c_str(), (root + "/new/").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(root + "/new"));
  // A failed rename is told by its result alone; the caller has to look at the -1, because no
  // error is raised.
  EXPECT_EQ(RenameFile_E(*ts, (root + "/missing").c_str(), (root + "/other").c_str()), -1);
  EXPECT_FALSE(ts->errorOccurred);
}

TEST_F(FileTest, DeleteFileReportsOnlyWhenAsked) {
  WriteFile(root + "/gone", "x");
  // Without the third argument a failure is reported, as the last call of this test shows; false
  // silences it.
  DeleteFile_E(*ts, (root + "/gone").c_str());
  EXPECT_FALSE(fs::exists(root + "/gone"));
  DeleteFile_E(*ts, (root + "/gone").c_str(), false);
  EXPECT_FALSE(ts->errorOccurred);
  DeleteFile_E(*ts, (root + "/gone").c_str());
  EXPECT_EQ(TakeError(), "{ERROR_DELETE_FILE_REASON}");
  EXPECT_EQ(Param("PARAM1"), root + "/gone");
  EXPECT_EQ(Param("PARAM2"), SystemReason(ENOENT));
}

// --- Whole files.

TEST_F(FileTest, WholeFilesAreReadAndWrittenExactly) {
  std::string path = root + "/whole";
  std::string text;
  // The lines add up to 28890 bytes, which is more than one stdio buffer holds.
  for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i) + "\n";
  WriteStringToFile_E(*ts, text.c_str(), path.c_str());
  ASSERT_FALSE(ts->errorOccurred);
  EXPECT_EQ(ReadFile(path), text);
  // The old value must be gone after the read, which shows that the text is replaced and not
  // appended to.
  sstring back("previous");
  ReadStringFromFile_E(*ts, back, path.c_str());
  EXPECT_EQ(std::string(back.c_str()), text);

  // Writing an empty text cuts the file to nothing, and reading that file empties the result
  // without an error.
  WriteStringToFile_E(*ts, "", path.c_str());
  ReadStringFromFile_E(*ts, back, path.c_str());
  EXPECT_FALSE(ts->errorOccurred);
  EXPECT_EQ(back, "");

  // The call passes twelve pieces. A null piece adds nothing but does not end the list: "z" comes
  // after seven nulls in a row and is still written.
  CreateFileFromString_E(*ts, path.c_str(), "a", nullptr, "b", "c", nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, "z");
  EXPECT_EQ(ReadFile(path), "abcz");
  CreateFileFromString_E(*ts, path.c_str(), "single");
  EXPECT_EQ(ReadFile(path), "single");
  // Nothing but the file is left in the directory.
  EXPECT_EQ(file_test::Listing(root), (std::vector<std::string>{"LogAnalysisInfo", "whole"}));
}

TEST_F(FileTest, ReadingAMissingFileFailsAndKeepsTheResult) {
  // The result holds a value beforehand so that a failed read which cleared it would be noticed.
  sstring result("kept");
  ReadStringFromFile_E(*ts, result, (root + "/missing").c_str());
  EXPECT_EQ(TakeError(), "{ERROR_READ_FILE_MSG}");
  EXPECT_EQ(Param("PARAM1"), root + "/missing");
  EXPECT_NE(Param("PARAM2").find("No such file"), std::string::npos);
  EXPECT_EQ(result, "kept");

  // A directory gets a message of its own instead of the system's reason.
  ReadStringFromFile_E(*ts, result, root.c_str());
  EXPECT_EQ(TakeError(), "{ERROR_FILE_IS_DIRECTORY}");
  EXPECT_EQ(result, "kept");
}

TEST_F(FileTest, RewritingAFileKeepsItsModeAndWritesThroughLinks) {
  std::string path = root + "/secret";
  WriteFile(path, "old");
  // 0600 is narrower than what a newly created file usually gets, so a rewrite that puts a new
  // file in the old one's place has to carry the mode over.
  chmod(path.c_str(), 0600);
  WriteStringToFile_E(*ts, "new", path.c_str());
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ModeOf(path), 0600u);

  // A rename onto the link would replace the link with a plain file. The write has to find the
  // link's target first and replace that.
  fs::create_symlink(path, root + "/link");
  WriteStringToFile_E(*ts, "through the link", (root + "/link").c_str());
  EXPECT_TRUE(fs::is_symlink(root + "/link"));
  EXPECT_EQ(ReadFile(path), "through the link");

  // A new file gets the mode of the current mask.
  umask(027);
  CreateFileFromString_E(*ts, (root + "/fresh").c_str(), "x");
  // A new file starts from 0666, and the mask 027 takes away group write and all access for
  // others: 0666 without 027 is 0640.
  EXPECT_EQ(ModeOf(root + "/fresh"), 0640u);
}

TEST_F(FileTest, AFailedWriteLeavesTheOldFileIntact) {
  // A directory in the way of the rename.
  fs::create_directories(root + "/occupied/inside");
  // "occupied" is a directory with something in it, so no file can take its place and the last
  // step of the write fails with EISDIR.
  CreateFileFromString_E(*ts, (root + "/occupied").c_str(), "text");
  EXPECT_EQ(TakeError(), "{ERROR_CREATE_FILE_REASON}");
  EXPECT_EQ(Param("PARAM2"), SystemReason(EISDIR));
  EXPECT_TRUE(fs::is_directory(root + "/occupied/inside"));
  WriteFile(root + "/source", "text");
  // The copy meets the same obstacle but reports it as a write error, where the call above
  // reported a create error. Callers that match on the message have to expect both.
  CopyFile_E(*ts, (root + "/source").c_str(), (root + "/occupied").c_str(), false);
  EXPECT_EQ(TakeError(), "{ERROR_WRITE_FILE_REASON}");
  EXPECT_EQ(Param("PARAM1"), root + "/occupied");
  EXPECT_EQ(Param("PARAM2"), SystemReason(EISDIR));
  EXPECT_TRUE(fs::is_directory(root + "/occupied/inside"));
  // The source goes now so that the listing at the end contains just the directory and the
  // fixture's own entry.
  fs::remove(root + "/source");
  WriteStringToFile_E(*ts, "text", (root + "/occupied").c_str());
  // WriteStringToFile_E recognises the directory by itself and names it, unlike the two calls
  // above.
  EXPECT_EQ(TakeError(), "{ERROR_FILE_IS_DIRECTORY}");

  // A directory that does not exist: no file to make, nothing else touched.
  WriteStringToFile_E(*ts, "text", (root + "/nowhere/file").c_str());
  EXPECT_EQ(TakeError(), "{ERROR_WRITE_FILE_REASON}");
  EXPECT_EQ(Param("PARAM2"), SystemReason(ENOENT));
  // The final true asks for silence: the write fails as before, but no error is raised.
  WriteStringToFile2_E(*ts, "text", (root + "/nowhere/file").c_str(), true);
  EXPECT_FALSE(ts->errorOccurred);
  EXPECT_EQ(file_test::Listing(root), (std::vector<std::string>{"LogAnalysisInfo", "occupied"}));
}

TEST_F(FileTest, AFullDiskLeavesTheOldFileIntact) {
  // The body reports by text: an empty string means success, and other text says what went wrong.
  InPrivateTmpfs("size=64k", [&](const std::string &disk) -> std::string {
    std::string path = disk + "/profile";
    file_test::WriteFile(path, "the old profile");
    file_test::FillDisk(disk);
    // Once the disk is filled, 20000 bytes cannot fit, so the write breaks off partway. The old
    // file survives only if the new text is written elsewhere first and swapped in when complete.
    std::string big(20000, 'n');
    WriteStringToFile_E(*ts, big.c_str(), path.c_str());
    if (TakeError() != "{ERROR_WRITE_SHORT}") return "no short-write error";
    // PARAM2 is the number of bytes the write was meant to store, not the number that arrived.
    if (Param("PARAM1") != path || Param("PARAM2") != "20000") return "wrong parameters";
    if (Param("PARAM3").find("No space") == std::string::npos) return "PARAM3 " + Param("PARAM3");
    if (file_test::ReadFile(path) != "the old profile") return "old file changed";
    // The previous error was cleared by TakeError, so an error seen after this call could come
    // only from the quiet write.
    WriteStringToFile2_E(*ts, big.c_str(), path.c_str(), true);
    if (ts->errorOccurred) return "quiet write raised an error";
    CreateFileFromString_E(*ts, path.c_str(), big.c_str());
    if (TakeError() != "{ERROR_WRITE_SHORT}") return "no short-write error from create";
    if (file_test::ReadFile(path) != "the old profile") return "old file changed by create";
    // The partly written file has to be removed as well, or it would go on using up the full disk.
    if (file_test::Listing(disk) != std::vector<std::string>{"filler", "profile"})
      return "temporary file left behind";
    return "";
  });
}

TEST_F(FileTest, AReadOnlyDirectoryLeavesTheOldFileIntact) {
  InPrivateTmpfs("size=64k", [&](const std::string &disk) -> std::string {
    std::string path = disk + "/profile";
    file_test::WriteFile(path, "the old profile");
    // The profile has to be written before this remount, because afterwards nothing on the disk
    // can be created or changed.
    if (mount("none", disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return "cannot remount read-only";
    WriteStringToFile_E(*ts, "new", path.c_str());
    if (TakeError() != "{ERROR_WRITE_FILE_REASON}") return "no write error";
    if (Param("PARAM2") != SystemReason(EROFS)) return "the write's reason " + Param("PARAM2");
    CreateFileFromString_E(*ts, path.c_str(), "new");
    if (TakeError() != "{ERROR_CREATE_FILE_REASON}") return "no create error";
    if (Param("PARAM2") != SystemReason(EROFS)) return "the create's reason " + Param("PARAM2");
    // Source and target are the same file. It can still be read, so EROFS here comes from the
    // writing side, and the check after it shows that the copy did not damage its own source.
    CopyFile_E(*ts, path.c_str(), path.c_str(), false);
    if (TakeError() != "{ERROR_WRITE_FILE_REASON}") return "no copy error";
    if (Param("PARAM2") != SystemReason(EROFS)) return "the copy's reason " + Param("PARAM2");
    if (file_test::ReadFile(path) != "the old profile") return "old file changed";
    return "";
  });
}

TEST_F(FileTest, BinaryRecordsMoveExactCounts) {
  std::string path = root + "/records";
  FILE *out = fopen(path.c_str(), "wb");
  const char record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  WriteDataToFile_E(*ts, out, record, sizeof record, path.c_str());
  EXPECT_FALSE(ts->errorOccurred);
  fclose(out);

  FILE *in = fopen(path.c_str(), "rb");
  char back[16] = {};
  ReadDataFromFile_E(*ts, in, back, 8, path.c_str());
  EXPECT_FALSE(ts->errorOccurred);
  EXPECT_EQ(std::string(back, 8), std::string(record, 8));
  // The eight bytes are used up, so four are wanted and none come. The last argument serves as the
  // name in the message, which is why any text will do in place of a path.
  ReadDataFromFile_E(*ts, in, back, 4, "the records");
  EXPECT_EQ(TakeError(), "{ERROR_FILE_READ_SHORT_REASON}");
  EXPECT_EQ(Param("PARAM1"), "the records");
  EXPECT_EQ(Param("PARAM2"), "4");
  EXPECT_EQ(Param("PARAM3"), "0");
  EXPECT_EQ(Param("PARAM4"), "the file ends there");
  fclose(in);

  // This Linux device refuses each write with ENOSPC, which gives a write failure without a full
  // disk.
  FILE *full = fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  // Without a buffer the eight bytes go to the device at once. Buffered, they would seem written
  // and the failure would surface only at a later flush. setvbuf has to come before the first
  // write to the stream.
  setvbuf(full, nullptr, _IONBF, 0);
  WriteDataToFile_E(*ts, full, record, sizeof record, "/dev/full");
  EXPECT_EQ(TakeError(), "{ERROR_FILE_WRITE_SHORT_REASON}");
  EXPECT_EQ(Param("PARAM2"), "8");
  EXPECT_EQ(Param("PARAM3"), "0");
  EXPECT_EQ(Param("PARAM4"), SystemReason(ENOSPC));
  fclose(full);
}

TEST_F(FileTest, UsernameNamesTheProcessOwner) {
  const char *name = GetUsername();
  ASSERT_NE(name, nullptr);
  EXPECT_GT(strlen(name), 0u);
}

// --- Per-request image directories.

namespace {
// The hooks are plain function pointers and can carry no state, so the stub reads the directory
// from here. A test has to set it before it calls code that uses the hook.
sstring serverDirectoryForTest;
sstring ServerDirectoryStub(ThreadStruct &) {
  return serverDirectoryForTest;
}
sstring ServerURLStub(ThreadStruct &) {
  return "http://stats.example.com/";
}
}  // namespace

TEST(ClientDirectoryNames, OnlyLettersAndDigitsOfTheAddressReachThePath) {
  // A character that is neither letter nor digit becomes one underscore, so "::1" gives "__1" and
  // "../../etc" gives six underscores before "etc". The length stops at 249: 300 sevens come out
  // as 249. Different addresses can share a name, since "a/b c" and "a_b_c" would come out alike.
  const struct {
    std::string address, directory;
  } cases[] = {
      {"192.168.0.7", "192_168_0_7"}, {"::1", "__1"},     {"fe80::1%eth0", "fe80__1_eth0"},
      {"../../etc", "______etc"},     {"a/b c", "a_b_c"}, {std::string(300, '7'), std::string(249, '7')},
  };
  for (const auto &c : cases)
    EXPECT_EQ(std::string(ClientDirectoryName(c.address.c_str()).c_str()), c.directory) << c.address;
}

namespace {

// A live request of 192.168.0.7 to the statistics server under root.
void ServeImagesUnder(const std::string &root, GlobalsStruct &globals) {
  // This changes the global hooks, so the caller has to save them beforehand and restore them
  // afterwards.
  serverDirectoryForTest = (root + "/server/").c_str();
  hooks.StatisticsServerDirectory = ServerDirectoryStub;
  hooks.StatisticsServerURL = ServerURLStub;
  fs::create_directory(root + "/server");
  globals.cgiRequest = true;
  globals.clientAddress = "192.168.0.7";
}

}  // namespace

TEST_F(FileTest, ImageDirectoriesAreMadeOncePerRequest) {
  CoreHooks saved = hooks;
  ServeImagesUnder(root, *globals);

  MakeTempImagesDirectories_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  std::string seconds = std::to_string(current_time.load());
  // The client's folder, then one of 32 random hexadecimal digits.
  const std::string client = "/TempImages/" + seconds + "/192_168_0_7/";
  const std::string directory = globals->tempImagesDirectory.c_str();
  // rfind with start position 0 can match only at the front, so this tests for a prefix.
  ASSERT_EQ(directory.rfind(root + "/server" + client, 0), 0u) << directory;
  // The 7 is the length of "/server"; what remains after root, server and client part is the
  // random folder with its slash.
  const std::string folder = directory.substr(root.size() + 7 + client.size());
  EXPECT_TRUE(std::regex_match(folder, std::regex("[0-9a-f]{32}/"))) << folder;
  const std::string expected = directory;
  EXPECT_EQ(globals->tempImagesURL, ("http://stats.example.com" + client + folder).c_str());
  // Without the sharing option, shared images live in the request's own folder.
  EXPECT_EQ(globals->sharedImagesDirectory, globals->tempImagesDirectory);
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_TRUE(globals->tempImagesDirectoriesMade);

  // A second call in the same request makes nothing new.
  fs::remove_all(root + "/server/TempImages");
  MakeTempImagesDirectories_E(*ts);
  // The tree was removed before the second call, so its absence shows that the flag alone stopped
  // the work.
  EXPECT_FALSE(fs::exists(root + "/server/TempImages"));

  // Shared images go to their own folder when asked for.
  globals->tempImagesDirectoriesMade = false;
  Options()["share_bar_box_images"] = "true";
  MakeTempImagesDirectories_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  // The shared folder has neither time nor client in its path, so it is the same for different
  // requests.
  EXPECT_EQ(globals->sharedImagesDirectory, (root + "/server/SharedImages/").c_str());
  EXPECT_EQ(globals->sharedImagesURL, "http://stats.example.com/SharedImages/");
  EXPECT_TRUE(fs::is_directory(root + "/server/SharedImages"));
  hooks = saved;
}

// Two pages of one client in the same second each claim a folder of their
// own.
TEST_F(FileTest, EachPageOfAClientGetsAnImageFolderOfItsOwn) {
  CoreHooks saved = hooks;
  ServeImagesUnder(root, *globals);
  MakeTempImagesDirectories_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  const std::string first = globals->tempImagesDirectory.c_str();
  // The file marks the first folder, so that a second page which reused or emptied it would be
  // noticed.
  WriteFile(first + "lg1.gif", "the other page's picture");
  // Clearing the flag makes the same context act as a second page. Time and client can be the same
  // as before, and only the random last folder keeps the two apart.
  globals->tempImagesDirectoriesMade = false;
  MakeTempImagesDirectories_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  const std::string own = globals->tempImagesDirectory.c_str();
  EXPECT_NE(own, first);
  EXPECT_TRUE(fs::is_directory(own));
  EXPECT_FALSE(fs::exists(own + "lg1.gif"));
  EXPECT_EQ(ReadFile(first + "lg1.gif"), "the other page's picture");
  hooks = saved;
}

TEST_F(FileTest, ImageDirectoriesAreNotMadeOutsideALiveRequest) {
  CoreHooks saved = hooks;
  serverDirectoryForTest = (root + "/server/").c_str();
  hooks.StatisticsServerDirectory = ServerDirectoryStub;
  hooks.StatisticsServerURL = ServerURLStub;
  fs::create_directory(root + "/server");
  // Nothing has set cgiRequest yet, so the first condition for making directories is missing.
  MakeTempImagesDirectories_E(*ts);  // a command-line run
  globals->cgiRequest = true;
  // Now it is a request, but not an interactive one; both conditions have to hold.
  globals->interactive = false;  // a static export
  MakeTempImagesDirectories_E(*ts);
  EXPECT_FALSE(ts->errorOccurred);
  EXPECT_FALSE(fs::exists(root + "/server/TempImages"));
  EXPECT_FALSE(globals->tempImagesDirectoriesMade);
  hooks = saved;
}

// A client without a login keeps the newest request folders that fit the
// bound together: the request's own always; other clients' folders, and
// whatever a link in the way points to, stay.
TEST_F(FileTest, AStrangersRequestKeepsOnlyItsNewestFolders) {
  const std::string configs = root + "/TempConfigs/";
  const std::string outside = root + "/outside/";
  fs::create_directories(outside);
  WriteFile(outside + "keep", "not the client's");
  // Twenty folders, one for each second from 100 to 119. The second in the path gives the age.
  for (int second = 100; second < 120; second++) {
    const std::string folder =
        configs + std::to_string(second) + "/10_0_0_2/r" + std::to_string(second) + "/";
    fs::create_directories(folder);
    WriteFile(folder + "site", std::string(10000, 'x'));
  }
  // These names differ from 10_0_0_2 by one character or extend it, so a match on part of the name
  // would delete another client's folder.
  fs::create_directories(configs + "100/10_0_0_3/other");
  fs::create_directories(configs + "101/10_0_0_23/other");
  fs::create_symlink(outside, configs + "101/10_0_0_2/link");
  fs::create_symlink(outside, configs + "102/10_0_0_2x");
  // Second 99 is older than all the others, so this folder cannot survive by age; it stays because
  // it is passed as the current one. It is empty and takes nothing from the bound.
  const std::string current = configs + "99/10_0_0_2/own/";
  fs::create_directories(current);
  // Each folder holds 10000 bytes: the five newest fit the bound.
  const uint64_t folderBytes = 10000;
  // The bound is 50100 bytes. Seconds 119 down to 115 use 50000, and second 114 would bring the
  // total to 60000, so 114 and older go.
  KeepClientsNewestFolders(*ts, configs.c_str(), "10_0_0_2", current.c_str(), 5 * folderBytes + 100);
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  EXPECT_TRUE(fs::is_directory(current));
  for (int second = 100; second < 120; second++)
    EXPECT_EQ(fs::exists(configs + std::to_string(second) + "/10_0_0_2/r" + std::to_string(second)),
              second >= 115)
        << second;
  EXPECT_TRUE(fs::is_directory(configs + "100/10_0_0_3/other"));
  EXPECT_TRUE(fs::is_directory(configs + "101/10_0_0_23/other"));
  EXPECT_EQ(ReadFile(outside + "keep"), "not the client's");
  // Within the bound nothing goes.
  KeepClientsNewestFolders(*ts, configs.c_str(), "10_0_0_2", current.c_str());
  // This call leaves the bound at its default, which is large enough for the five folders that
  // remain.
  EXPECT_TRUE(fs::exists(configs + "115/10_0_0_2/r115"));
}
