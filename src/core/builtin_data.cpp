/*
 * Finds a built-in file by binary search, so BuiltinFiles() must stay sorted by name in the order
 * string_view's "<" gives.
 */
#include "core/builtin_data.h"

#include <algorithm>

const BuiltinFile *FindBuiltinFile(std::string_view name) {
  std::span<const BuiltinFile> files = BuiltinFiles();
  auto it = std::lower_bound(files.begin(), files.end(), name,
                             [](const BuiltinFile &file, std::string_view key) { return file.name < key; });
  if (it == files.end() || it->name != name) return nullptr;
  return &*it;
}
