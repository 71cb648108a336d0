// A seam that nobody has filled yet answers with what the user cannot do
// ("building databases is not available yet"), never with the name of a
// function: every capability written in the sources is in plain words.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string ReadWhole(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SeamWording, EveryCapabilityInTheSourcesIsInPlainWords) {
  // The capability argument of each seam check, where it is a literal.
  const std::regex seamCall(
      "(?:REQUIRE_\\w*HOOK(?:_VOID)?\\(\\s*[^,]+,\\s*\\w+|REQUIRE_SEAM\\(\\s*[^,]+,\\s*[^,]+|"
      "RaiseHookMissing\\(\\s*[^,]+)\\s*,\\s*\"([^\"]*)\"");
  // A function or member name: CamelCase, or a word with "_".
  const std::regex identifier("[A-Z][a-z0-9]+[A-Z]|\\w+_\\w*");
  long checked = 0;
  std::string offending;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(QUARVEL_SOURCE_DIR "/src")) {
    std::string path = entry.path().string();
    if (!entry.is_regular_file() || !(path.ends_with(".cpp") || path.ends_with(".h"))) continue;
    std::string text = ReadWhole(path);
    for (std::sregex_iterator m(text.begin(), text.end(), seamCall), end; m != end; ++m) {
      std::string capability = (*m)[1];
      checked++;
      if (capability.empty() || std::regex_search(capability, identifier))
        offending += "  " + entry.path().filename().string() + ": \"" + capability + "\"\n";
    }
  }
  EXPECT_GT(checked, 50) << "the scan found the seams";
  EXPECT_TRUE(offending.empty()) << "capabilities that name code instead of what the user asked for:\n"
                                 << offending;
}

}  // namespace
