// Subviews of a real profile: the elements, sort orders, row limits and
// flags that each type gets by default under each way of counting, and the
// small queries the pages ask of a subview.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "language/language_module.h"
#include "views_fixture.h"

namespace views_test {
namespace {

// Every database field with a role a subview can be the table of.
std::vector<DatabaseField> RichDatabaseFields() {
  // The names are what the cases below put after "field:". Some also serve types without that
  // prefix: date_graph needs "date/time", search_terms_computed needs "referrer", and the visitors
  // columns need "visitor id".
  return {{"page"},
          {"date/time"},
          {"hostname"},
          {"server response"},
          {"visitor id"},
          {"day of week"},
          {"hour of day"},
          {"week of year"},
          {"referrer"},
          {"search phrase"},
          {"web browser"},
          {"operating system"},
          {"domain description"},
          {"referrer description"}};
}

// The counting options of a case.
enum Counting { kHitsAndPageViews, kHitsOnly, kEverything, kPageViewsOnly };

// Each case spells out all four switches, so a result does not depend on what the profile would
// have for one left unnamed.
std::string CountingOptions(Counting counting) {
  switch (counting) {
    case kHitsAndPageViews:
      return "count_hits true count_page_views true count_bandwidth false count_visitors false\n";
    case kHitsOnly:
      return "count_hits true count_page_views false count_bandwidth false count_visitors false\n";
    case kEverything:
      return "count_hits true count_page_views true count_bandwidth true count_visitors true\n";
    case kPageViewsOnly:
      return "count_hits false count_page_views true count_bandwidth false count_visitors false\n";
  }
  // Reached only with a value outside the enum, because each enumerator returns above.
  return "";
}

// The rows of kDefaults fill this struct by position, so a member that is moved or inserted shifts
// the meaning of every row.
struct DefaultsCase {
  const char *type;
  Counting counting;
  const char *available;  // "" to skip the comparison
  // An empty string skips this comparison too, independently of the one for the offer.
  const char *visible;
  const char *sortBy;
  // Expected row limits for interactive and for offline output. Hosts, for example, have 10 and
  // 30, while pages have 10 in both.
  int32_t online, offline;
  bool showOffline;
  int32_t depth;
};

// The fixed tail of every type's offer.
#define ALWAYS                                                                                         \
  "Instructions,Hints,FieldLimits,ViewMenu,ViewSidebar,ViewTitle,ShowHideMenus,ShowHideScopeCheckbox," \
  "InfoBar"
// Five of the nine names in ALWAYS are visible by default. ViewSidebar is a sixth, but it stands
// first in the visible list, so the rows write it out themselves.
#define SHOWN "Instructions,Hints,FieldLimits,ShowHideMenus,InfoBar"
// These macros are string literals that the compiler joins with their neighbours. They have no
// comma at either end, so the rows must put one between them, as in HITS4 "," PAGEVIEWS4.
#define HITS4 "HitsColumn,HitsPercentColumn,HitsBarColumn,HitsPieChart"
#define PAGEVIEWS4 "PageViewsColumn,PageViewsPercentColumn,PageViewsBarColumn,PageViewsPieChart"
#define BYTES4 "BytesColumn,BytesPercentColumn,BytesBarColumn,BytesPieChart"
#define VISITORS4 "VisitorsColumn,VisitorsPercentColumn,VisitorsBarColumn,VisitorsPieChart"

// Both lists are compared as joined text, so the order of the names counts as much as their
// presence. Offer and visibility differ by counting: with hits and page views both counted, a page
// table offers the hits columns but shows the page views ones, and sorts by page_views. Counting
// only hits, it shows the hits columns and sorts by entries. Rows with two empty strings check
// just the sort order, the limits and the flags.
const DefaultsCase kDefaults[] = {
    // A page table counting hits and page views.
    {"field:page", kHitsAndPageViews,
     HITS4 "," PAGEVIEWS4 ",RowNumbers,FilterCheckboxes,ParenthesizedItems,AveragesRow,OnlyBottomLevelItems,"
           "RemainderRow,TotalsRow," ALWAYS ",SortMenu,MoreFewerAllLinks",
     "ViewSidebar,PageViewsColumn,PageViewsBarColumn,PageViewsPieChart,RowNumbers,RemainderRow,TotalsRow,"
     "MoreFewerAllLinks," SHOWN ",SortMenu",
     "page_views", 10, 10, true, 0},
    // Counting only hits: the hits columns, each once.
    {"field:page", kHitsOnly,
     HITS4 ",RowNumbers,FilterCheckboxes,ParenthesizedItems,AveragesRow,OnlyBottomLevelItems,RemainderRow,"
           "TotalsRow," ALWAYS ",SortMenu,MoreFewerAllLinks",
     "ViewSidebar,HitsColumn,HitsBarColumn,HitsPieChart,RowNumbers,RemainderRow,TotalsRow,"
     "MoreFewerAllLinks," SHOWN ",SortMenu",
     "entries", 10, 10, true, 0},
    // Everything counted: bandwidth (the log has a size field) and visitors
    // (the profile has a visitor id).
    {"field:page", kEverything,
     HITS4 "," PAGEVIEWS4 "," BYTES4 "," VISITORS4
           ",RowNumbers,FilterCheckboxes,ParenthesizedItems,AveragesRow,OnlyBottomLevelItems,RemainderRow,"
           "TotalsRow," ALWAYS ",SortMenu,MoreFewerAllLinks",
     "ViewSidebar,PageViewsColumn,PageViewsBarColumn,PageViewsPieChart,BytesColumn,BytesPieChart,"
     "VisitorsColumn,"
     "RowNumbers,RemainderRow,TotalsRow,MoreFewerAllLinks," SHOWN ",SortMenu",
     "page_views", 10, 10, true, 0},
    // Hosts: hierarchical, with domain descriptions.
    {"field:hostname", kHitsOnly,
     HITS4 ",RowNumbers,FilterCheckboxes,ParenthesizedItems,AveragesRow,OnlyBottomLevelItems,RemainderRow,"
           "TotalsRow,DomainDescriptions," ALWAYS ",SortMenu,MoreFewerAllLinks",
     "ViewSidebar,HitsColumn,HitsBarColumn,HitsPieChart,RowNumbers,DomainDescriptions,RemainderRow,TotalsRow,"
     "MoreFewerAllLinks," SHOWN ",SortMenu",
     "entries", 10, 30, true, 0},
    // A flat field offers no bottom level.
    {"field:server response", kPageViewsOnly,
     PAGEVIEWS4 ",RowNumbers,FilterCheckboxes,ParenthesizedItems,AveragesRow,RemainderRow,TotalsRow," ALWAYS
                ",SortMenu,MoreFewerAllLinks",
     "ViewSidebar,PageViewsColumn,PageViewsBarColumn,PageViewsPieChart,RowNumbers,RemainderRow,TotalsRow,"
     "MoreFewerAllLinks," SHOWN ",SortMenu",
     "page_views", 10, 20, true, 0},
    // The date/time table: weekdays and an averages row; sorted by a measure.
    {"field:date/time", kHitsAndPageViews,
     HITS4 "," PAGEVIEWS4 ",RowNumbers,FilterCheckboxes,ParenthesizedItems,AveragesRow,OnlyBottomLevelItems,"
           "RemainderRow,TotalsRow,Weekdays," ALWAYS ",SortMenu,MoreFewerAllLinks",
     "ViewSidebar,PageViewsColumn,PageViewsBarColumn,PageViewsPieChart,RowNumbers,AveragesRow,Weekdays,"
     "RemainderRow,TotalsRow,MoreFewerAllLinks," SHOWN ",SortMenu",
     "page_views", 10, 20, true, 0},
    {"field:day of week", kHitsAndPageViews, "", "", "chronologically", 7, 7, true, 0},
    {"field:hour of day", kHitsAndPageViews, "", "", "chronologically", 24, 24, true, 0},
    {"field:week of year", kHitsAndPageViews, "", "", "chronologically", 52, 52, true, 0},
    {"field:referrer", kHitsAndPageViews, "", "", "page_views", 10, 30, true, 0},
    {"field:web browser", kHitsAndPageViews, "", "", "page_views", 10, 10, true, 0},
    {"field:operating system", kHitsAndPageViews, "", "", "page_views", 10, 10, true, 0},
    {"field:search phrase", kHitsAndPageViews, "", "", "page_views", 10, 50, true, 0},
    {"field:domain description", kHitsAndPageViews, "", "", "page_views", 10, 50, true, 0},
    {"field:referrer description", kHitsAndPageViews, "", "", "page_views", 10, 50, true, 0},
    {"days_of_week_computed", kHitsAndPageViews, "", "", "chronologically", 7, 7, true, 0},
    {"average_days_of_week", kHitsAndPageViews, "", "", "chronologically", 7, 7, true, 0},
    {"hours_of_day_computed", kHitsAndPageViews, "", "", "chronologically", 24, 24, true, 0},
    {"average_hours_of_day", kHitsAndPageViews, "", "", "chronologically", 24, 24, true, 0},
    // Search terms never offer visitors.
    {"search_terms_computed", kEverything,
     HITS4 "," PAGEVIEWS4 "," BYTES4 ",RowNumbers,AveragesRow,RemainderRow,TotalsRow," ALWAYS
           ",SortMenu,MoreFewerAllLinks",
     "ViewSidebar,PageViewsColumn,PageViewsBarColumn,PageViewsPieChart,BytesColumn,BytesPieChart,RowNumbers,"
     "RemainderRow,TotalsRow,MoreFewerAllLinks," SHOWN ",SortMenu",
     "page_views", 10, 50, true, 0},
    // The date graph: graphs and no table columns.
    {"date_graph", kEverything,
     "OnlyBottomLevelItems,HitsBarGraph,HitsCumulativeGraph,HitsEquation,PageViewsBarGraph,"
     "PageViewsCumulativeGraph,95thPercentileInfo,BytesBarGraph,BytesCumulativeGraph,VisitorsBarGraph," ALWAYS
     ",SortMenu",
     "ViewSidebar,HitsBarGraph,HitsCumulativeGraph,HitsEquation,BytesBarGraph,VisitorsBarGraph,"
     "OnlyBottomLevelItems," SHOWN ",SortMenu",
     "chronologically", 10, 20, true, 0},
    {"date_graph", kPageViewsOnly,
     "OnlyBottomLevelItems,PageViewsBarGraph,PageViewsCumulativeGraph," ALWAYS ",SortMenu",
     "ViewSidebar,PageViewsBarGraph,PageViewsCumulativeGraph,OnlyBottomLevelItems," SHOWN ",SortMenu",
     "chronologically", 10, 20, true, 0},
    {"overview", kHitsAndPageViews, ALWAYS ",AllOverviewData", "ViewSidebar," SHOWN, "page_views", 10, 20,
     true, 0},
    {"calendar", kHitsAndPageViews, ALWAYS, "ViewSidebar," SHOWN, "page_views", 10, 20, false, 1},
    {"sessions_summary", kHitsAndPageViews, "RowNumbers," ALWAYS ",SortMenu",
     "ViewSidebar,RowNumbers," SHOWN ",SortMenu", "page_views", 10, 20, true, 0},
    {"sessions", kHitsAndPageViews,
     PAGEVIEWS4
     ",DurationColumn,StartTimeColumn,EndTimeColumn,VisitorIDColumn,RowNumbers,AveragesRow,RemainderRow,"
     "TotalsRow," ALWAYS ",SortMenu,MoreFewerAllLinks",
     "ViewSidebar,PageViewsColumn,PageViewsBarColumn,PageViewsPieChart,VisitorIDColumn,DurationColumn,"
     "RowNumbers,"
     "RemainderRow,TotalsRow,MoreFewerAllLinks," SHOWN ",SortMenu",
     "page_views", 10, 20, true, 0},
    {"session_paths", kHitsAndPageViews, ALWAYS ",MoreFewerAllLinks",
     "ViewSidebar," SHOWN ",MoreFewerAllLinks", "page_views", 10, 10, true, 0},
    {"session_page_paths", kHitsAndPageViews, ALWAYS ",MoreFewerAllLinks",
     "ViewSidebar," SHOWN ",MoreFewerAllLinks", "page_views", 10, 10, false, 0},
    {"entry_pages", kHitsAndPageViews,
     "SessionsColumn,SessionsPercentColumn,SessionsBarColumn,SessionsPieChart,RowNumbers,AveragesRow,"
     "RemainderRow,"
     "TotalsRow," ALWAYS ",SortMenu,MoreFewerAllLinks",
     "ViewSidebar,SessionsColumn,RowNumbers,RemainderRow,TotalsRow,MoreFewerAllLinks," SHOWN ",SortMenu",
     "page_views", 10, 20, true, 0},
    // Time per page: its own columns, not the page views ones.
    {"time_per_page", kHitsAndPageViews,
     PAGEVIEWS4 ",TotalTimeColumn,AverageTimeColumn,RowNumbers,AveragesRow,RemainderRow,TotalsRow," ALWAYS
                ",SortMenu,MoreFewerAllLinks",
     "ViewSidebar,TotalTimeColumn,AverageTimeColumn,RowNumbers,RemainderRow,TotalsRow,"
     "MoreFewerAllLinks," SHOWN ",SortMenu",
     "total_time_spent", 10, 20, true, 0},
    {"session_visitors", kHitsAndPageViews,
     PAGEVIEWS4 ",DurationColumn,RowNumbers,AveragesRow,RemainderRow,TotalsRow," ALWAYS
                ",SortMenu,MoreFewerAllLinks",
     "ViewSidebar,PageViewsColumn,PageViewsBarColumn,PageViewsPieChart,DurationColumn,RowNumbers,"
     "RemainderRow,"
     "TotalsRow,MoreFewerAllLinks," SHOWN ",SortMenu",
     "page_views", 10, 20, true, 0},
};

class SubviewTest : public ::testing::Test {
 protected:
  // The log and database fields are the same for every case, so differences between results come
  // from the counting options alone. Each call builds a new profile, which the caller owns.
  std::unique_ptr<ViewsProfile> Profile(Counting counting) {
    return std::make_unique<ViewsProfile>(StructureText(WebLogFields(), RichDatabaseFields()),
                                          CountingOptions(counting));
  }
};

TEST_F(SubviewTest, EachTypeGetsItsDefaultsUnderEachWayOfCounting) {
  for (const DefaultsCase &c : kDefaults) {
    // The counting shows up as its enum number, so a failure in "field:page counting 2" belongs to
    // kEverything.
    SCOPED_TRACE(std::string(c.type) + " counting " + std::to_string(c.counting));
    // A new profile for each row keeps one row's options from leaking into the next.
    auto p = Profile(c.counting);
    // The defaults are filled in by the constructor; nothing else is called before the checks.
    Subview subview(p->ts(), c.type);
    ASSERT_EQ(p->TakeError(), "");
    // Tests the first character, so "" skips the comparison instead of demanding an empty list.
    if (*c.available) {
      EXPECT_EQ(Joined(subview.availableElements), c.available);
    }
    if (*c.visible) {
      EXPECT_EQ(Joined(subview.visibleElements), c.visible);
    }
    EXPECT_EQ(subview.sortBy, c.sortBy);
    EXPECT_EQ(subview.maxTableRows, c.online);
    EXPECT_EQ(subview.maxTableRowsOffline, c.offline);
    EXPECT_TRUE(subview.show);
    // Offline display is part of the row because it varies: calendar and session_page_paths are
    // off there, though show is true for them as well.
    EXPECT_EQ(subview.showOffline, c.showOffline);
    EXPECT_EQ(subview.maxDepthOffline, c.depth);
    EXPECT_EQ(subview.name, "Untitled");
    // A subview created with a type inherits its filters, unlike one created without a type, which
    // the next test expects to have "nofilters".
    EXPECT_EQ(subview.filters, "inherit");
    EXPECT_FALSE(subview.expanded);
    // Every visible element is offered, and none is listed twice.
    for (const sstring &element : subview.visibleElements) EXPECT_TRUE(subview.IsViewElementVisible(element));
  }
}

TEST_F(SubviewTest, DefaultSubviewIsAnUntitledOverviewWithoutFilters) {
  auto p = Profile(kHitsAndPageViews);
  Subview subview(p->ts());
  EXPECT_EQ(subview.type, "overview");
  EXPECT_EQ(subview.name, "Untitled");
  // This is where the constructor without a type differs from Subview(ts, "overview"): the name
  // and type agree, the filters do not.
  EXPECT_EQ(subview.filters, "nofilters");
  EXPECT_TRUE(subview.IsType(kOverviewSubview));
  EXPECT_FALSE(subview.hasTotals);
}

TEST_F(SubviewTest, FlagsAndRequiredFieldFollowTheType) {
  auto p = Profile(kHitsAndPageViews);
  // The rows mix field types, computed types, session types and plain blocks, because the flags
  // are independent. A computed type such as search_terms_computed has totals without being a
  // field, and sessions_summary is a session type without totals.
  struct Case {
    const char *type;
    bool isField, isSession, hasTotals, chronological;
    const char *required;  // the database field the block needs, "" for none
  } cases[] = {
      {"field:page", true, false, true, false, "page"},
      {"field:date/time", true, false, true, true, "date/time"},
      {"field:week of year", true, false, true, true, "week of year"},
      {"search_terms_computed", false, false, true, false, "referrer"},
      {"date_graph", false, false, false, true, "date/time"},
      {"average_hours_of_day", false, false, true, true, "date/time"},
      {"sessions_summary", false, true, false, false, ""},
      {"exit_pages", false, true, true, false, ""},
      {"overview", false, false, false, false, ""},
      {"calendar", false, false, false, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Subview subview(p->ts(), c.type);
    EXPECT_EQ(subview.isField, c.isField);
    EXPECT_EQ(subview.isSessionType, c.isSession);
    EXPECT_EQ(subview.hasTotals, c.hasTotals);
    EXPECT_EQ(subview.ChronSortAvailable(), c.chronological);
    // The two kinds of order exclude each other, and one of them is available for each of these
    // types. Even overview, which has no sort menu, answers true for the alphabetical one.
    EXPECT_EQ(subview.AlphaSortAvailable(), !c.chronological);
    // A type that needs no field answers -1. The need is not tied to the "field:" prefix:
    // average_hours_of_day requires "date/time", while exit_pages requires nothing.
    EXPECT_EQ(subview.DBFieldRequired(), *c.required ? p->DBField(c.required) : -1);
  }
  Subview page(p->ts(), "field:page");
  // The type's text is resolved to the field's number in this profile's database, so the expected
  // number is looked up and not written as a constant.
  EXPECT_EQ(page.dbFieldNum, p->DBField("page"));
  EXPECT_TRUE(page.IsOfField(kPageFieldKind));
  EXPECT_FALSE(page.IsOfField(kHostFieldKind));
}

TEST_F(SubviewTest, SortMenusOfferTheOrdersOfTheType) {
  // The orders offered depend on both type and counting. With hits alone a page table loses
  // page_views and bandwidth but keeps visitors. The date graph has its two chronological orders
  // even when everything is counted, and session_visitors offers page_views even under kHitsOnly.
  struct Case {
    const char *type;
    Counting counting;
    std::vector<sstring> orders;
  } cases[] = {
      {"field:page",
       kEverything,
       {"entries", "page_views", "bandwidth", "visitors", "alphabetically", "reverse_alphabetically",
        "numerically_ascending", "numerically_descending"}},
      {"field:page",
       kHitsOnly,
       {"entries", "visitors", "alphabetically", "reverse_alphabetically", "numerically_ascending",
        "numerically_descending"}},
      {"field:hour of day",
       kPageViewsOnly,
       {"page_views", "visitors", "chronologically", "reverse_chronologically"}},
      {"date_graph", kEverything, {"chronologically", "reverse_chronologically"}},
      {"time_per_page", kEverything, {"total_time_spent", "average_time_spent"}},
      {"sessions",
       kEverything,
       {"page_views", "duration", "visitor_id", "chronologically", "reverse_chronologically"}},
      {"session_visitors", kHitsOnly, {"page_views", "duration"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    auto p = Profile(c.counting);
    Subview subview(p->ts(), c.type);
    // Comparing vectors checks the sequence as well, which is the order the user meets in the
    // menu.
    EXPECT_EQ(subview.SortOrdersOffered(), c.orders);
  }
}

TEST_F(SubviewTest, NoBandwidthWithoutASizeFieldAndNoVisitorsWithoutAVisitorId) {
  std::vector<LogField> noSize = WebLogFields();
  // Removing the last entry takes away the size field, so this test relies on WebLogFields()
  // ending with it.
  noSize.pop_back();
  std::vector<DatabaseField> noVisitor = {{"page"}, {"date/time"}};
  // Every measure is switched on in the options, so a missing column can only come from the
  // missing field.
  ViewsProfile p(StructureText(noSize, noVisitor), CountingOptions(kEverything));
  Subview subview(p.ts(), "field:page");
  EXPECT_FALSE(subview.IsViewElementAvailable("BytesColumn"));
  EXPECT_FALSE(subview.IsViewElementAvailable("VisitorsColumn"));
  // The sort orders do not follow the columns exactly: bandwidth goes away with its columns, but
  // visitors stays although VisitorsColumn is not offered.
  EXPECT_EQ(
      subview.SortOrdersOffered(),
      (std::vector<sstring>{"entries", "page_views", "visitors", "alphabetically", "reverse_alphabetically",
                            "numerically_ascending", "numerically_descending"}));
}

TEST_F(SubviewTest, VisibilityNeedsTheOfferAndKeepsTheOrder) {
  auto p = Profile(kHitsOnly);
  Subview subview(p->ts(), "field:page");
  // Hiding the hits column once hides it.
  subview.SetViewElementVisibility("HitsColumn", false);
  EXPECT_FALSE(subview.IsViewElementVisible("HitsColumn"));
  // The trailing comma is part of the search. The list still ends with SortMenu at this point, so
  // a leftover HitsColumn entry would be followed by one.
  EXPECT_EQ(Joined(subview.visibleElements).find("HitsColumn,"), std::string::npos);
  // Showing adds at the end, once.
  subview.SetViewElementVisibility("HitsColumn", true);
  subview.SetViewElementVisibility("HitsColumn", true);
  // A second entry from the repeated call would make the list end in ",HitsColumn,HitsColumn" and
  // fail here. The element also does not return to its earlier place near the front.
  EXPECT_TRUE(Joined(subview.visibleElements).ends_with(",SortMenu,HitsColumn"));
  // A name the type does not offer is stored but never visible.
  subview.SetViewElementVisibility("AllOverviewData", true);
  // Visibility takes two things, a stored entry and an offer by the type. This name has the first
  // and lacks the second.
  EXPECT_FALSE(subview.IsViewElementVisible("AllOverviewData"));
  EXPECT_TRUE(Joined(subview.visibleElements).ends_with(",AllOverviewData"));
}

TEST_F(SubviewTest, LabelsBecomeNames) {
  auto p = Profile(kHitsAndPageViews);
  // Some labels contain the name of a log entry, so it has to be set up before any label is
  // compared. The sort label "by hits" further down depends on it.
  SetupEntryName_E(p->ts());
  Subview subview(p->ts(), "field:page");
  EXPECT_EQ(subview.GetViewElementName("page views column"), "PageViewsColumn");
  EXPECT_EQ(subview.GetViewElementName("hits column"), "HitsColumn");
  // A text that is already a stored name comes back unchanged, so callers may pass either form.
  EXPECT_EQ(subview.GetViewElementName("RowNumbers"), "RowNumbers");
  // Unknown text is returned as given and not as an empty string, and no error is recorded for it.
  EXPECT_EQ(subview.GetViewElementName("no such label"), "no such label");
  // A label of an element the type does not offer stays as it is.
  EXPECT_EQ(subview.GetViewElementName("all overview data"), "all overview data");
  // A label and a stored name must both end up as "page_views", so normalizing a value twice does
  // no harm.
  for (const char *text : {"by page views", "page_views"}) {
    subview.sortBy = text;
    subview.Normalize();
    EXPECT_EQ(subview.sortBy, "page_views");
  }
  subview.sortBy = "by hits";  // the plural of the entry name
  subview.Normalize();
  EXPECT_EQ(subview.sortBy, "entries");
  // An unknown order is kept and not replaced by the type's default, so nothing stored is lost.
  subview.sortBy = "something else";
  subview.Normalize();
  EXPECT_EQ(subview.sortBy, "something else");
  EXPECT_EQ(p->TakeError(), "");
}

TEST_F(SubviewTest, EveryElementTypeAndSortOrderHasItsLabel) {
  auto p = Profile(kHitsAndPageViews);
  SetupEntryName_E(p->ts());
  ASSERT_EQ(p->TakeError(), "");
  struct Case {
    // The three label functions share this signature, which lets one loop check elements, types
    // and orders alike.
    sstring (*label)(ThreadStruct &, const sstring &);
    const char *name, *text;
  } cases[] = {
      {ViewElementLabel_E, "HitsColumn", "hits column"},
      {ViewElementLabel_E, "PageViewsPercentColumn", "page views percent column"},
      {ViewElementLabel_E, "BytesBarColumn", "bandwidth bar"},
      {ViewElementLabel_E, "VisitorsPieChart", "visitors pie chart"},
      {ViewElementLabel_E, "SessionsColumn", "sessions column"},
      {ViewElementLabel_E, "VisitorsCumulativeGraph", "visitors cumulative graph"},
      {ViewElementLabel_E, "HitsEquation", "hits graph equation"},
      {ViewElementLabel_E, "95thPercentileInfo", "95th percentile info"},
      {ViewElementLabel_E, "FilterCheckboxes", "filter checkboxes and menu"},
      {ViewElementLabel_E, "TotalTimeColumn", "total time spent on page column"},
      {ViewElementLabel_E, "Hints", "hint icons"},
      {ViewElementLabel_E, "FieldLimits", "filters"},
      {ViewElementLabel_E, "ShowHideMenus", "options menu"},
      {ViewElementLabel_E, "InfoBar", "information bar"},
      {SubviewTypeLabel_E, "date_graph", "Graphs of traffic over time"},
      {SubviewTypeLabel_E, "average_days_of_week", "Weekdays, avg. (computed)"},
      {SubviewTypeLabel_E, "search_terms_computed", "Search terms (computed)"},
      {SubviewTypeLabel_E, "sessions", "Individual Session(s)"},
      {SubviewTypeLabel_E, "time_per_page", "Time spent on each page"},
      {SubviewTypeLabel_E, "session_visitors", "Session visitors"},
      {SortOrderLabel_E, "entries", "by hits"},
      {SortOrderLabel_E, "visitors", "by visitors"},
      {SortOrderLabel_E, "chronologically", "chronologically"},
      {SortOrderLabel_E, "numerically_descending", "numerically descending"},
      {SortOrderLabel_E, "visitor_id", "by visitor id"},
      {SortOrderLabel_E, "average_time_spent", "by average time"},
  };
  for (const Case &c : cases) {
    // The name is added to the message because the rows share one profile and one loop, with no
    // trace set for each row.
    EXPECT_EQ(c.label(p->ts(), c.name), c.text) << c.name;
    EXPECT_EQ(p->TakeError(), "") << c.name;
  }
  // Every stored word has a label of its own in the dictionary.
  std::set<std::string> labels;
  // A set drops duplicates, so its size reaches the count only if no two elements share a label.
  // Two equal labels could not be turned back into different names by GetViewElementName.
  for (const char *element : kViewElementNames) labels.insert(ViewElementLabel_E(p->ts(), element).c_str());
  EXPECT_EQ(labels.size(), static_cast<size_t>(kViewElementCount));
  // The set is emptied before each group. Otherwise the sizes would add up, and a label shared
  // between an element and an order would be counted once.
  labels.clear();
  for (const char *order : kSortOrderNames) labels.insert(SortOrderLabel_E(p->ts(), order).c_str());
  EXPECT_EQ(labels.size(), static_cast<size_t>(kSortOrderCount));
  labels.clear();
  // The type names are read by index up to kSubviewTypeCount, so a type added to the table without
  // a label of its own shows up here.
  for (int type = 0; type < kSubviewTypeCount; type++)
    labels.insert(SubviewTypeLabel_E(p->ts(), subview_type[type]).c_str());
  EXPECT_EQ(labels.size(), static_cast<size_t>(kSubviewTypeCount));
  EXPECT_FALSE(labels.count(""));
  EXPECT_EQ(p->TakeError(), "");
}

TEST_F(SubviewTest, RowLimitFollowsTheOutputModeAndSurvivesACopy) {
  auto p = Profile(kHitsAndPageViews);
  // Hosts are used because their two limits differ, 10 and 30; a page table has 10 in both and
  // could not show which one was picked.
  Subview hosts(p->ts(), "field:hostname");
  p->globals().interactive = true;
  EXPECT_EQ(hosts.GetMaxTableRows(), 10);
  // The mode is read when the limit is asked for, so switching the flag changes the answer of an
  // existing subview.
  p->globals().interactive = false;
  EXPECT_EQ(hosts.GetMaxTableRows(), 30);
  // Both values differ from the defaults "Untitled" and false, so the copy cannot match them
  // merely by being constructed.
  hosts.name = "Hosts";
  hosts.expanded = true;
  Subview copy(hosts);
  EXPECT_EQ(copy.maxTableRows, 10);
  EXPECT_EQ(copy.maxTableRowsOffline, 30);
  EXPECT_EQ(copy.name, "Hosts");
  EXPECT_TRUE(copy.expanded);
  EXPECT_EQ(copy.visibleElements, hosts.visibleElements);
  EXPECT_EQ(copy.availableElements, hosts.availableElements);
}

TEST_F(SubviewTest, ChangedCountingChangesTheOfferButKeepsTheStoredChoices) {
  auto p = Profile(kHitsOnly);
  Subview subview(p->ts(), "field:page");
  // Name and order are moved away from the defaults "Untitled" and "entries", so a reset of either
  // would be noticed.
  subview.name = "Pages";
  subview.sortBy = "alphabetically";
  // Taken as a copy before the options change, to compare with the list afterwards.
  std::vector<sstring> visible = subview.visibleElements;
  // The new options are read and the profile refreshed before SetDefaults, which works out the
  // offer from the counting in force when it is called.
  p->Read(CountingOptions(kHitsAndPageViews));
  p->Refresh();
  // With false as the first argument the offer is rebuilt and the visible list is left alone.
  // PageViewsColumn can now be switched on but is not shown by itself.
  subview.SetDefaults(false, false);
  EXPECT_TRUE(subview.IsViewElementAvailable("PageViewsColumn"));
  EXPECT_EQ(subview.visibleElements, visible);
  EXPECT_EQ(subview.name, "Pages");
  EXPECT_EQ(subview.sortBy, "alphabetically");
  // With keepIdentity the defaults come back but not the name or the order.
  subview.SetDefaults(true, true);
  // Now the visible list is rebuilt as well. Page views are counted, so their column appears
  // without anyone having chosen it.
  EXPECT_TRUE(subview.IsViewElementVisible("PageViewsColumn"));
  EXPECT_EQ(subview.name, "Pages");
  EXPECT_EQ(subview.sortBy, "alphabetically");
}

TEST_F(SubviewTest, CurrentSubviewOrAnInternalErrorWithAStandIn) {
  auto p = Profile(kHitsAndPageViews);
  Subview current(p->ts(), "field:page");
  p->globals().currentSubview = &current;
  // With a current subview set, the very same object is returned and not a copy, so changes
  // through the pointer reach it.
  EXPECT_EQ(GetSubview(p->ts()), &current);
  EXPECT_EQ(p->TakeError(), "");
  p->globals().currentSubview = nullptr;
  Subview *standIn = GetSubview(p->ts());
  // The result is not null even in the error case, so a caller can go on using it while the error
  // is reported.
  ASSERT_NE(standIn, nullptr);
  EXPECT_EQ(standIn->type, "overview");
  std::string error = p->TakeError();
  EXPECT_NE(error.find("Error in subview:"), std::string::npos) << error;
  // A caller that changed the stand-in gets it back in its defaults.
  standIn->name = "changed";
  standIn->type = "field:page";
  EXPECT_EQ(GetSubview(p->ts()), standIn);
  EXPECT_EQ(standIn->name, "Untitled");
  EXPECT_EQ(standIn->type, "overview");
  // Takes out whatever error the second lookup left, without comparing its text.
  p->TakeError();
}

TEST_F(SubviewTest, SubviewOfAFieldComparesTheTypeWithTheFieldName) {
  auto p = Profile(kHitsAndPageViews);
  long page = p->DBField("page");
  EXPECT_TRUE(IsSubviewOfDBField_E(p->ts(), page, "field:page"));
  // The whole name must match: "field:pages" begins with "field:page" but belongs to another
  // field.
  EXPECT_FALSE(IsSubviewOfDBField_E(p->ts(), page, "field:pages"));
  // The number -1, which DBFieldRequired gives for "no field", may be passed in directly. It
  // matches no type and records no error.
  EXPECT_FALSE(IsSubviewOfDBField_E(p->ts(), -1, "field:page"));
  EXPECT_EQ(p->TakeError(), "");
}

}  // namespace
}  // namespace views_test
