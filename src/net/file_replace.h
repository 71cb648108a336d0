// ReplacementFile: writes a file that replaces another without ever leaving
// a half-written file under the final name.  The bytes go to a new
// temporary file in the same directory (created exclusively, never through
// a symbolic link), which is flushed to disk and renamed over the final path
// by Commit_E.  A file that is dropped before Commit_E is removed and the
// old file stays as it was.  The new file keeps the permissions of the file
// it replaces; a new one gets 0666 less the process's file-creation mask.
//
// One object writes one file, on one thread.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile &) = delete;
  ReplacementFile &operator=(const ReplacementFile &) = delete;

  // Creates the temporary file for path.  When that fails: PARAM1 path and
  // openErrorKey.  Short writes later fail with shortWriteKey, PARAM1 the
  // path, PARAM2 the bytes wanted and PARAM3 the bytes written.
  void Open_E(ThreadStruct &ts, const char *path, const char *openErrorKey = "{ERROR_CREATE_FILE}",
              const char *shortWriteKey = "{ERROR_FILE_WRITE_SHORT}");
  // Appends count bytes.
  void Write_E(ThreadStruct &ts, const void *bytes, unsigned long count);
  // Flushes, closes and renames the file over the final path
  // ("{ERROR_RENAME_FILE}", PARAM1 and PARAM2 the two paths, on failure).
  void Commit_E(ThreadStruct &ts);
  // Removes the temporary file unless it was committed.
  void Discard();

  const sstring &TemporaryPath() const { return temporaryPath; }

 private:
  sstring finalPath;
  sstring temporaryPath;
  sstring shortWriteKey;
  int fd = -1;
};
