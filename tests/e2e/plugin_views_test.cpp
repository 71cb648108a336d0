// The views that a log-format plug-in carries, through the real program: a
// profile made from the plug-in's statements (as the README tells a user to
// make one) reads the plug-in's view_info, builds its database, and writes
// the views back into the profile it saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "info_dir_fixture.h"

using namespace e2e_info;

namespace {

const std::string kLibrary = std::string(QUARVEL_SOURCE_DIR) + "/data/logformats/";

// "{QUOTE:text}" as the plug-in installer writes it: every byte of the text
// as a percent escape, which the configuration reader decodes.
std::string Quoted(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// The plug-in's text with its shared blocks put in (a line that is only
// "{NAME}" of a file of _blocks/) and its quoted expressions written out.
std::string PluginText(const std::string &text) {
  std::istringstream lines(text);
  std::string out, line;
  while (std::getline(lines, line)) {
    size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line[first] == '{' && line.back() == '}') {
      std::string block = kLibrary + "_blocks/" + line.substr(first + 1, line.size() - first - 2);
      if (Exists(block)) {
        out += PluginText(ReadFile(block));
        continue;
      }
    }
    for (size_t at; (at = line.find("{QUOTE:")) != std::string::npos;) {
      size_t end = at + 7;
      for (int depth = 1; end < line.size(); end++) {
        if (line[end] == '{') depth++;
        if (line[end] == '}' && --depth == 0) break;
      }
      line.replace(at, end + 1 - at, Quoted(line.substr(at + 7, end - at - 7)));
    }
    out += line + "\n";
  }
  return out;
}

// The view_info block of a profile, from its first line to "view_end".
std::string ViewInfo(const std::string &profile) {
  size_t start = profile.find("\nview_info\n");
  if (start == std::string::npos) return "";
  size_t end = profile.find("\n  view_end", start);
  if (end == std::string::npos) return "";
  return profile.substr(start + 1, end + 11 - start - 1);
}

// The view names of a view_info block, in order.
std::vector<std::string> ViewNames(const std::string &block) {
  std::vector<std::string> names;
  std::istringstream lines(block);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > 4 && line.rfind("  \"", 0) == 0 && line[3] != ' ' && line.back() == '"')
      names.push_back(line.substr(3, line.size() - 4));
  }
  return names;
}

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST(PluginViewsTest, AProfileMadeFromAPluginKeepsThePluginsViews) {
  struct Case {
    const char *plugin;
    // Whether the sample log is built: the custom format is a starting point
    // whose only log fields are the date and the time, so its sample's
    // lines are rejected until a user adds the log's own fields.
    bool build;
  } cases[] = {{"TessmarkSquid", true}, {"TessmarkCustom", false}};
  TempDir dir;
  const std::string info = dir.File("info") + "/";
  std::filesystem::create_directories(info + "Configs");
  const std::map<std::string, std::string> env = {{"LOGANALYSISINFODIR", info}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plugin);
    const std::string plugin = PluginText(ReadFile(kLibrary + c.plugin));
    const std::string profile =
        std::string("log_source_url \"") + QUARVEL_SOURCE_DIR + "/tests/fixtures/logformats/" + c.plugin +
        ".log\"\n" + "database_directory \"" + dir.File(std::string("db_") + c.plugin) + "\"\n" + plugin;
    WriteFile(info + "Configs/" + c.plugin, profile);

    if (c.build) {
      RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", c.plugin, "-cm", "create_database"}, env);
      ASSERT_EQ(build.status, 0) << build.output;
      // The defaults count page views alone.
      EXPECT_TRUE(Contains(build.output, "8 page views of 8 lines read")) << build.output;
    }

    // Saved by the program, the profile holds the plug-in's views, each
    // subview with its type's elements in place of "(defaults)".
    const std::string saved = dir.File(std::string("saved_") + c.plugin);
    RunResult save = RunQuarvel(QUARVEL_EXE, {"-rfcf", c.plugin, "-wtcf", saved}, env);
    ASSERT_EQ(save.status, 0) << save.output;
    const std::string views = ViewInfo(ReadFile(saved));
    ASSERT_NE(views, "") << ReadFile(saved);
    EXPECT_EQ(ViewNames(views), ViewNames(ViewInfo(plugin)));
    EXPECT_FALSE(Contains(views, "(defaults)")) << views;
    EXPECT_TRUE(Contains(views,
                         "\n  \"Security summary\"\n    inherit\n    collapsed\n    \"Top source IPs\" "
                         "\"field:source IP\" \"nofilters\" true true page_views ViewSidebar,"))
        << views;
    // The plug-in names its URL field in English; the profile's field is
    // the dictionary's "url", and the subview names it so.
    EXPECT_TRUE(Contains(views, "\"Top URLs\" \"field:url\" \"nofilters\" true true page_views ")) << views;

    // Saved again from the saved profile, the views are the same, byte for
    // byte.
    const std::string again = dir.File(std::string("again_") + c.plugin);
    WriteFile(info + "Configs/saved", ReadFile(saved));
    RunResult resave = RunQuarvel(QUARVEL_EXE, {"-rfcf", "saved", "-wtcf", again}, env);
    ASSERT_EQ(resave.status, 0) << resave.output;
    EXPECT_EQ(ViewInfo(ReadFile(again)), views);
  }
}

}  // namespace
