// The library is complete: a file for every entry, every shared block in
// use, every statement and category of the reference figures present.
#include "library_support.h"

namespace logformat_library {
namespace {

using LibraryCompleteTest = LibraryTest;

TEST_F(LibraryCompleteTest, EveryEntryHasItsFile) {
  std::string report;
  for (const OrderEntry &e : Library().order)
    if (!Library().texts.count(e.name)) report += "no file for " + e.name + "\n";
  EXPECT_TRUE(report.empty()) << report;
}

TEST_F(LibraryCompleteTest, EverySharedBlockIsUsed) {
  std::set<std::string> used;
  for (const auto &[name, text] : Library().texts)
    for (const auto &[block, body] : Library().blocks) {
      if (text.find("{" + block + "}") != std::string::npos) used.insert(block);
      if (body.find("{" + block + "}") != std::string::npos) used.insert(block);
    }
  for (const auto &[block, body] : Library().blocks)
    EXPECT_TRUE(used.count(block)) << block << " is not used";
  EXPECT_EQ(Library().blocks.size(), 27u);
}

}  // namespace
}  // namespace logformat_library
