// Files and directories: the file-system layer of the whole system.
//
// Existence tests, path clean-up, directories and files created with the
// permissions the profile asks for, renaming, copying and deleting files and
// trees, listings, whole files read and written as text, exact byte counts
// of binary records, the per-request image directories and the login name of
// the process owner.  Paths are plain, relative or absolute, "/" separated.
//
// Permissions go through the process's file-creation mask, never through a
// later change of mode: SetPermissions(p) sets the mask to 0777 with p's
// lower nine bits cleared, files are opened with 0666 and directories made
// with 0777, and after every creation the mask is set back from the
// profile's default_permissions.  The mask belongs to the process: the
// operations here hold one process lock around set, create and set back.
//
// A file that is written whole (CreateFileFromString_E, WriteStringToFile_E,
// CopyFile_E) is written under a hidden temporary name in the same directory
// (created O_EXCL|O_NOFOLLOW) and renamed over the old one only when every
// byte is on disk, so a failed or interrupted write leaves the old file as
// it was.  A replaced file keeps its mode.
//
// _E operations follow the error convention (core/errors.h).  Texts returned
// as temporary strings live until the thread's next ResetTempString.  All
// operations run on the calling thread; directory handles are not shared.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/sstring.h"

struct ThreadStruct;

// --- Tests and path texts (no error state).

// Writes all n bytes to fd, resuming after partial writes and signals;
// false with errno set on failure (ENOSPC when the device took nothing more).
bool WriteAllBytes(int fd, const char *data, size_t n);
// Writes the n bytes of text to a new file partial (mode 600) and renames it
// to final once all of it is there.  Only system calls: safe in a signal
// handler, and when no memory is left.
void WriteAnswerFile(const char *partial, const char *final, const char *text, size_t n);

// True when path is not empty and its status can be read (symbolic links
// followed; a directory counts).
bool FileExists(ThreadStruct &ts, const char *path);
// True when path is not empty and names a directory (links followed).
bool IsDirectory(ThreadStruct &ts, const char *path);
// path without trailing spaces, tabs, CR and LF; a "/" is appended when the
// result names an existing directory and does not end in one.
sstring StandardizePathname(ThreadStruct &ts, const sstring &path);
// The text after the last "/"; the whole path when it holds none.
sstring GetFilenameFromPathname(ThreadStruct &ts, sstring path);
// text as one file name: every "/" and ":" becomes "_", and so does a
// leading ".", so that the result never names a parent, the directory itself
// or a hidden file.
sstring MakeSafeFilename(const sstring &text);
// 16 hexadecimal digits of the system's random numbers (of the process id,
// a counter and the time when it has none): temporary names, and texts a
// message must not be able to hold in advance.
std::string RandomSuffix();
// Sets the file-creation mask so that new files get permission's read and
// write bits and new directories its lower nine bits.  The mask belongs to
// the whole process: outside this file, set it only through a
// PermissionsScope.
void SetPermissions(ThreadStruct &ts, unsigned long permission);

// Holds the process's file-creation mask at permission for its lifetime,
// under the lock that guards the mask, and sets it back from the profile's
// default_permissions when it ends, on every way out.  Only the creation
// of files belongs inside: MakeDirectory_E and the copy of a directory tree
// take the lock themselves and must not run inside a scope.
class PermissionsScope {
 public:
  PermissionsScope(ThreadStruct &ts, unsigned long permission);
  ~PermissionsScope();
  PermissionsScope(const PermissionsScope &) = delete;
  PermissionsScope &operator=(const PermissionsScope &) = delete;

 private:
  ThreadStruct &ts_;
};
// Login name of the real user id; null when there is none.  The text is
// valid until the next user-database query of the process.
const char *GetUsername();

// The working value of a "_permissions" option of ts.config, as mode bits;
// the built-in default of that option while the configuration has not
// registered its accessors.
unsigned long PermissionOption(ThreadStruct &ts, const char *longName);

// clientAddress as one directory name of the per-request directories: every
// character but a letter or a digit becomes "_", cut to its first 249
// characters.
sstring ClientDirectoryName(const sstring &clientAddress);
// 32 hexadecimal digits from the system's random source: a name that
// nobody can guess.
sstring RandomName();
// Makes the directory (with that permission) only when nothing has its
// name: how a request claims a folder of its own.  0 when made, else the
// system's error number (EEXIST when the name is taken).
int ClaimDirectory(ThreadStruct &ts, const sstring &path, unsigned long permission);

// What the request folders of one client address without a login keep at
// most under TempConfigs, and again under TempImages: the pages that a
// stranger (or everyone behind one proxy) still reads keep their links and
// pictures, while the disk one address fills stays bounded.
inline constexpr uint64_t kStrangerBytesPerAddress = uint64_t{64} << 20;
// Whether the request is a web request without a login (no administrator,
// no session).
bool StrangerRequest(ThreadStruct &ts);
// Keeps the newest request folders of the client under a temporary
// directory laid out as root + seconds + "/" + client + "/" + folder, as
// many as fit maximumBytes together, and deletes the older ones with
// everything in them (never following a link); current, the request's own
// folder, always stays.  A folder that cannot be deleted is passed over.
void KeepClientsNewestFolders(ThreadStruct &ts, const sstring &root, const sstring &client,
                              const sstring &current, uint64_t maximumBytes = kStrangerBytesPerAddress);
// A request child stores its answer before it sweeps: after
// DeferClientFolderSweeps, KeepClientsNewestFolders only notes its sweep,
// and RunDeferredClientFolderSweeps makes the noted sweeps in turn (and
// makes them at once again from then on).
void DeferClientFolderSweeps();
void RunDeferredClientFolderSweeps(ThreadStruct &ts);

// --- Directories.

// Creates one directory (parents are not made; one trailing "/" ignored).
// True when something of that name exists afterwards.  A failure raises
// "{ERROR_CREATE_DIRECTORY}" (PARAM1 the path) only when reportErrors.
bool MakeDirectory_E(ThreadStruct &ts, const char *path, bool reportErrors, unsigned long permission);
// Removes one empty directory; "{ERROR_DELETE_DIRECTORY}" when reported.
void DeleteDirectory_E(ThreadStruct &ts, const char *path, bool reportErrors);
// Deletes everything below path, and path itself when deleteSelf.  Symbolic
// links are removed as links and never followed; names beginning with "."
// are not seen (so a directory holding one cannot be removed).  A missing
// or empty path (also "/") does nothing.  With refuseSubdirectories a
// directory entry stops it with "{ERROR_SUBDIRECTORIES_FOUND}".
void DeleteRecursively_E(ThreadStruct &ts, const char *path, bool deleteSelf, bool refuseSubdirectories);
// Copies the tree below from into to (made with permission, like every
// directory below it); files get database_file_permissions.  Hidden names
// are left out; a from that cannot be opened copies nothing.
void CopyDirectoryRecursively_E(ThreadStruct &ts, const char *from, const char *to, unsigned long permission);
// A listing of path, null when it cannot be opened; the caller closes it.
DIR *OpenDirectory(const char *path);
// The next entry whose name does not begin with ".", null at the end.
// Without fullPath the bare name, valid until the next read of the handle;
// with it a temporary string path + "/" (when missing) + name.
const char *GetNextDirectoryItem_E(ThreadStruct &ts, DIR *handle, const char *path, bool fullPath);
void CloseDirectory(DIR *handle);
// Makes, once per GlobalsStruct, the directories into which the images of
// the current request are written, and records them and their URLs.
// A command-line run draws into a folder of its own under the information
// directory's "TempImages/" (mode 700), never beside the program.
void MakeTempImagesDirectories_E(ThreadStruct &ts);
// Whether the run's page carries its pictures inline (data: addresses): a
// command-line page (view_statistics), which a user keeps as one file.
bool PicturesInline(ThreadStruct &ts);
// Removes the command-line run's picture folder, if it made one.
void RemoveCommandLinePictureFolder();

// --- Files.

// Removes a file; "{ERROR_DELETE_FILE}" (PARAM1 the path) on failure, in the
// second form only when reportErrors.
void DeleteFile_E(ThreadStruct &ts, const char *path);
void DeleteFile_E(ThreadStruct &ts, const char *path, bool reportErrors);
// Renames after cutting one trailing "/" from each path; the platform's
// result (0 or -1).  A failed rename raises no error.
int RenameFile_E(ThreadStruct &ts, const char *from, const char *to);
// Copies a file byte for byte.  A missing from does nothing unless
// copyMissing, which makes it "{ERROR_READ_FILE}".  Read failures are
// "{ERROR_READ_FILE}" (PARAM1 from), write failures "{ERROR_WRITE_FILE}"
// (PARAM1 to); to is replaced only by a complete copy.
void CopyFile_E(ThreadStruct &ts, const sstring &from, const sstring &to, bool copyMissing);
// The same, reading through an input file stream.
void CopyFileWithIFStream_E(ThreadStruct &ts, const sstring &from, const sstring &to, bool copyMissing);
// Creates or replaces the file with text (or with the non-null pieces in
// order).  "{ERROR_CREATE_FILE}" (PARAM1 the path) when it cannot be made;
// "{ERROR_WRITE_SHORT}" when the text cannot be written whole.
void CreateFileFromString_E(ThreadStruct &ts, const char *path, const char *text);
void CreateFileFromString_E(ThreadStruct &ts, const char *path, const char *p1, const char *p2,
                            const char *p3, const char *p4, const char *p5, const char *p6, const char *p7,
                            const char *p8, const char *p9, const char *p10, const char *p11,
                            const char *p12);
// result becomes the whole file.  A directory is "{ERROR_FILE_IS_DIRECTORY}";
// a file that does not open in 10 tries 100 ms apart, or fails while being
// read, is "{ERROR_READ_FILE_MSG}" (PARAM1 path, PARAM2 the system's text).
// On failure result keeps its value.  Bytes after a NUL are not kept.
void ReadStringFromFile_E(ThreadStruct &ts, sstring &result, const sstring &path);
// Every byte of the file, NUL bytes included, with the same retries and
// errors; "" on failure.
std::string ReadBytesFromFile_E(ThreadStruct &ts, const sstring &path);
// The file becomes exactly text.  A directory is "{ERROR_FILE_IS_DIRECTORY}";
// "{ERROR_WRITE_FILE}" (PARAM1 path) when it cannot be written or put in
// place, "{ERROR_WRITE_SHORT}" (PARAM1 path, PARAM2 bytes, PARAM3 the
// system's text) when not every byte was written.
void WriteStringToFile_E(ThreadStruct &ts, const sstring &text, const sstring &path);
// As WriteStringToFile_E; with quiet every failure but the directory one is
// silent (the old file stays as it was).
void WriteStringToFile2_E(ThreadStruct &ts, const sstring &text, const sstring &path, bool quiet);
// As WriteStringToFile_E, without the sync before the rename: for a file
// whose sync the caller has arranged.
void WriteStringToFileUnsynced_E(ThreadStruct &ts, const sstring &text, const sstring &path);
// As WriteStringToFile2_E for the n bytes at data, NUL bytes included
// (pictures and other binary files).
void WriteBytesToFile_E(ThreadStruct &ts, const char *data, size_t n, const sstring &path, bool quiet);
// As WriteStringToFile_E, and the file gets exactly the permission bits mode
// (also when it replaces a file of another mode) before any byte is written:
// for files that hold secrets.
void WriteStringToFileWithMode_E(ThreadStruct &ts, const sstring &text, const sstring &path,
                                 unsigned long mode);
// Read or write exactly count bytes of a file the caller opened and will
// close; path only names the file in "{ERROR_FILE_READ_SHORT}" /
// "{ERROR_FILE_WRITE_SHORT}" (PARAM1 path, PARAM2 requested, PARAM3 moved).
void ReadDataFromFile_E(ThreadStruct &ts, FILE *file, void *buffer, unsigned long count, const char *path);
void WriteDataToFile_E(ThreadStruct &ts, FILE *file, const void *buffer, unsigned long count,
                       const char *path);
