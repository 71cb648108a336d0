// The view_info text of a real profile: what the writer writes, what the
// reader reads back, and what the reader tolerates.
#include <gtest/gtest.h>

#include "config/config_struct.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "views_fixture.h"

namespace views_test {
namespace {

// The example of one view of one subview (the subview line ends in a blank).
constexpr char kExample[] =
    "view_info\n"
    "  standard\n"
    "  \"Overview\"\n"
    "    inherit\n"
    "    collapsed\n"
    "    \"Overview\" \"overview\" \"nofilters\" true true page_views ViewSidebar,InfoBar 10 20 0 collapsed "
    "\n"
    "    subview_end\n"
    "  view_end";

TEST(ViewInfoTest, TheExampleReadsAndIsWrittenBackByteForByte) {
  ViewsProfile p;
  p.Read(kExample);
  ASSERT_EQ(p.TakeError(), "");
  ASSERT_EQ(p.views().size(), 1u);
  EXPECT_EQ(p.ViewInfo(), kExample);
}

}  // namespace
}  // namespace views_test
