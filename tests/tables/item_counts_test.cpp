// Counting the items with data below a page's restriction, and widening a
// restriction until the page holds more traffic.
#include "tables/item_counts.h"

#include "tables/table_profile.h"

namespace {

using namespace tables_test;

class ItemCounts : public ::testing::Test {
 protected:
  // The hits add up through the folders: /a/y/ has 1 + 2 = 3, /a/ has 6 and the root 7.
  // /empty.html is created as an item without hits. The expected counts below depend on these
  // numbers.
  ItemCounts() {
    p.Hit(kPage, "/a/x.html", 3);
    p.Hit(kPage, "/a/y/z.html", 1);
    p.Hit(kPage, "/a/y/w.html", 2);
    p.Hit(kPage, "/b.html", 1);
    p.Num(kPage, "/empty.html");
    p.Write();
  }
  // An empty name gives a page without any restriction, which stands for the root; other names
  // restrict the page to that one item.
  PageDescriptor Page(const char *item) {
    PageDescriptor page(p.ts());
    if (*item) page.SetFieldLimit(kPage, new FieldLimit(p.ts(), kPage, p.Num(kPage, item)));
    return page;
  }
  TableProfile p;
};

TEST_F(ItemCounts, CountsFollowTheHierarchyAndItsShortcuts) {
  struct Case {
    const char *what, *item;
    // The largest value means no limit and makes the loop call NumLeavesWithHits_E; other values
    // go to NumSubitemsWithHitsLevel_E, starting at level 0. Under /a/ there are three leaves with
    // data, but one level down only two items, x.html and the folder y/.
    long maxDepth;
    int countHits, countPageViews;
    long count;
  } cases[] = {
      {"an item without data", "/empty.html", 2147483647, 1, 1, 0},
      {"an item with data and no subitems", "/a/x.html", 2147483647, 1, 1, 1},
      {"the leaves under a folder", "/a/", 2147483647, 1, 1, 3},
      {"one level down", "/a/", 1, 1, 1, 2},
      {"every leaf with data", "", 2147483647, 1, 1, 4},
      {"exactly one hit counts one without descending", "/a/y/", 2147483647, 1, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    p.config().count_hits = c.countHits;
    p.config().count_page_views = c.countPageViews;
    long count = c.maxDepth == 2147483647 ? NumLeavesWithHits_E(p.ts(), Page(c.item), kPage)
                                          : NumSubitemsWithHitsLevel_E(p.ts(), Page(c.item), kPage, c.maxDepth, 0);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    EXPECT_EQ(count, c.count);
  }
}

TEST_F(ItemCounts, OneHitOrOneVisitorEndsTheDescent) {
  // Uses a profile of its own, as the fixture's folders all hold more than one hit. The folder has
  // a single leaf, so the answer is 1, and it must stay 1 when hits and page views are no longer
  // counted.
  TableProfile q;
  q.Hit(kPage, "/one/a.html", 1, 0, 1);
  q.Write();
  PageDescriptor page(q.ts());
  page.SetFieldLimit(kPage, new FieldLimit(q.ts(), kPage, q.Num(kPage, "/one/")));
  EXPECT_EQ(NumLeavesWithHits_E(q.ts(), page, kPage), 1);
  q.config().count_hits = 0;
  q.config().count_page_views = 0;
  EXPECT_EQ(NumLeavesWithHits_E(q.ts(), page, kPage), 1);
  EXPECT_FALSE(q.ts().errorOccurred) << q.TakeErrorText();
}

// The page is changed in place, and the result tells whether it was widened. From z.html with 1
// hit the parent /a/y/ already has 3, so the widening stops there and does not go on to /a/.
TEST_F(ItemCounts, BroadeningStopsAtTheFirstLevelWithMoreTraffic) {
  PageDescriptor page = Page("/a/y/z.html");
  EXPECT_TRUE(BroadenToMoreHits_E(p.ts(), page, kPage));
  EXPECT_EQ(page.GetFieldLimit(kPage)->GetSingleLimitItemNum_E(), p.Num(kPage, "/a/y/"));
  // "/b.html" is all "/" holds besides "/a/": one step to the root.
  PageDescriptor b = Page("/b.html");
  EXPECT_TRUE(BroadenToMoreHits_E(p.ts(), b, kPage));
  // Item number 1 is the root of the page field.
  EXPECT_EQ(b.GetFieldLimit(kPage)->GetSingleLimitItemNum_E(), 1u);
  // The root cannot widen.
  PageDescriptor all = Page("");
  // Having nowhere to widen to is an ordinary false and not an error.
  EXPECT_FALSE(BroadenToMoreHits_E(p.ts(), all, kPage));
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
}

}  // namespace
