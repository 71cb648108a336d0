// The content of a database as texts, for comparing two databases whose
// item numbers differ (a database expired or converted, and one built
// directly from the same hits): every entry of the checker with its item
// numbers replaced by the items' texts, and every link of every field's
// hierarchy as "parent > child".  The texts come from the program itself
// (print_subitems), the entries from the database checker.  Inline, so the
// folder needs no support file.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "info_dir_fixture.h"

namespace e2e_content {

using e2e_info::RunQuarvel;

struct Profile {
  std::string path;                        // the profile file
  std::map<std::string, std::string> env;  // LOGANALYSISINFODIR
  std::vector<std::string> fields;         // database fields in order
  std::vector<std::vector<int>> groups;    // field numbers of each group
  std::string database;                    // its database directory
};

// The hierarchy of one field: item number to text, and its links.
struct Hierarchy {
  std::map<unsigned long, std::string> texts;
  std::set<std::string> links;
};

inline Hierarchy ReadHierarchy(const Profile &profile, const std::string &field) {
  Hierarchy h;
  h.texts[1] = "";
  std::string output =
      RunQuarvel(QUARVEL_EXE, {"-rfcf", profile.path, "-ps", "true", field, "-v", "0"}, profile.env).output;
  static const std::regex parentLine("^Sub.* of \"(.*)\" \\(([0-9]+)\\):$");
  static const std::regex childLine("^  \"(.*)\" \\(([0-9]+)\\)$");
  std::istringstream lines(output);
  std::string line, parent;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, parentLine)) {
      parent = m[1];
      h.texts[std::stoul(m[2])] = m[1];
    } else if (std::regex_match(line, m, childLine)) {
      h.texts[std::stoul(m[2])] = m[1];
      h.links.insert(parent + " > " + std::string(m[1]));
    }
  }
  return h;
}

// Every entry and every hierarchy link, sorted, one a line; the
// hierarchies read on the way are left in *read, by field name.
inline std::string Content(const Profile &profile, std::map<std::string, Hierarchy> *read = nullptr) {
  std::vector<Hierarchy> fields;
  std::vector<std::string> lines;
  for (const std::string &name : profile.fields) {
    fields.push_back(ReadHierarchy(profile, name));
    if (read) (*read)[name] = fields.back();
    for (const std::string &link : fields.back().links) lines.push_back(name + ": " + link);
  }
  std::string checked = RunQuarvel(QUARVEL_DBCHECK, {"--entries", profile.database}).output;
  static const std::regex entryLine("^group ([0-9]+) \\(([0-9,]+)\\): (.*)$");
  std::istringstream input(checked);
  std::string line;
  std::smatch m;
  while (std::getline(input, line)) {
    if (!std::regex_match(line, m, entryLine)) continue;
    size_t g = std::stoul(m[1]);
    std::string text = "group " + std::string(m[1]) + " (";
    std::istringstream numbers(m[2].str());
    std::string number;
    for (size_t k = 0; std::getline(numbers, number, ','); k++) {
      if (k) text += ", ";
      const Hierarchy *h = g < profile.groups.size() && k < profile.groups[g].size()
                               ? &fields[static_cast<size_t>(profile.groups[g][k])]
                               : nullptr;
      std::string shown = "#" + number;
      if (h) {
        auto found = h->texts.find(std::stoul(number));
        if (found != h->texts.end()) shown = "\"" + found->second + "\"";
      }
      text += shown;
    }
    lines.push_back(text + "): " + std::string(m[3]));
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string &l : lines) all += l + "\n";
  return all;
}

// Every file below a directory with its bytes, for "nothing changed".
inline std::map<std::string, std::string> Snapshot(const std::string &directory) {
  std::map<std::string, std::string> files;
  std::error_code error;
  if (!std::filesystem::exists(directory, error)) return files;
  for (const auto &item : std::filesystem::recursive_directory_iterator(directory, error)) {
    std::string relative = std::filesystem::relative(item.path(), directory).string();
    files[relative] = item.is_directory() ? std::string("<dir>") : e2e_info::ReadFile(item.path().string());
  }
  return files;
}

}  // namespace e2e_content
