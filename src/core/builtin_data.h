// The texts and images compiled into the executable from the data/ folder.
// Each file is found by its path relative to data/ ("DefaultConfig",
// "languages/English-Messages", "images/bar.gif").  The bytes live in the
// read-only data of the executable for the life of the process, followed by
// one NUL byte that is not part of the contents; any thread may read them.
#pragma once

#include <span>
#include <string_view>

struct BuiltinFile {
  std::string_view name;      // path relative to data/
  std::string_view contents;  // exact bytes of the file
};

// Every built-in file, sorted by name.
std::span<const BuiltinFile> BuiltinFiles();

// The built-in file of that name, or null when there is none.
const BuiltinFile *FindBuiltinFile(std::string_view name);
