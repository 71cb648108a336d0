// The instructions box of a statistics page in its short and full forms.
#include "tables/instructions.h"

#include "control/main_body.h"
#include "tables/table_profile.h"

namespace {

using namespace tables_test;

// executableName is a global that ends up in the links of the box. It is set for each test and
// emptied afterwards, so that other tests in the same program do not see it.
class Instructions : public ::testing::Test {
 protected:
  Instructions() { executableName = "quarvel"; }
  ~Instructions() { executableName = ""; }
  // Builds a new page descriptor on each call and returns what the box wrote, so a test can change
  // the profile and call it again.
  std::string Box() {
    PageDescriptor page(p.ts());
    GenerateHTMLInstructions_E(p.ts(), page);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return p.TakePage();
  }
  TableProfile p;
};

TEST_F(Instructions, TheShortFormLinksToTheFullForm) {
  p.UseView("overview", {"Instructions"}, "Overview");
  std::string box = Box();
  EXPECT_TRUE(box.starts_with("<table border=1 width=\"100%\" cellspacing=0><tr><td bgcolor=\"#ffffd0\">\n"))
      << box;
  EXPECT_TRUE(Has(box, "This view summarizes all the hits of the log data.\n"));
  // The link carries the current view and filters along and ends in "sfi+t", which asks for the
  // full form. The full form's own link ends in "sfi+f" and leads back.
  EXPECT_TRUE(Has(box, "(<a href=\"quarvel?rfcf+%22/info/TempConfigs/1/x/site%22+cm+vs+filters+nofilters+asv+0+"
                       "sfi+t\">more instructions...</a>)"))
      << box;
  EXPECT_TRUE(box.ends_with("</font></td></tr></table>\n"));
  // A static page has no link.
  p.globals().interactive = false;
  EXPECT_FALSE(Has(Box(), "more instructions"));
}

TEST_F(Instructions, TheFullFormHasTheGeneralInformationAndAToggleBack) {
  p.UseView("overview", {"Instructions"}, "Overview");
  p.config().show_full_instructions = 1;
  std::string box = Box();
  EXPECT_TRUE(Has(box, "<b>About This View</b><br>\n")) << box;
  EXPECT_TRUE(Has(box, "+cm+vs+sfi+f\">"));
  EXPECT_TRUE(Has(box, "<b>General Information</b></a><br>\n"));
  EXPECT_TRUE(Has(box, "Filters narrow what a view shows"));
}

// The box needs both the Instructions element in the view and an instruction text that matches the
// view's name. Lacking either, nothing is written, not even an empty table, and Box has checked
// that this is no error.
TEST_F(Instructions, NoBoxWithoutTheElementOrAText) {
  p.UseView("overview", {}, "Overview");
  EXPECT_EQ(Box(), "");
  p.UseView("field:page", {"Instructions"}, "No such view {ADMIN}");
  EXPECT_EQ(Box(), "");
  // A view name matches its entry whatever the capitals, blanks as "_".
  p.UseView("field:page", {"Instructions"}, "Top pages");
  EXPECT_TRUE(Has(Box(), "ffffd0"));
}

}  // namespace
