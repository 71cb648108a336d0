// Field limits and page descriptors over a small real database: what a
// limit text selects, how limits broaden and iterate, and how a page's
// filters are written as text, read back and described to people.
#include "reports/page_descriptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/md5.h"
#include "database/compute_subs.h"
#include "database/database_fixture.h"
#include "database/itemnums.h"
#include "database/superitems.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "options/field_roles.h"
#include "options/parse_filters.h"
#include "reports/field_limit.h"

namespace {

// The values are field numbers and must follow the order of the log fields passed to the base
// class in ReportsProfile: page is 0, server response 3.
enum Field : long { kPage = 0, kDate, kHost, kResponse };

// The language modules the profile's texts loaded.
void FreeLanguageModules(GlobalsStruct &globals) {
  // A set, because the cache may hold one module under several keys and languageModule may point
  // to the same one; each must be deleted once. The globals are cleared before the deletes, so
  // they keep no dangling pointers.
  std::set<LanguageModule *> modules;
  for (auto &entry : globals.languageModuleCache) modules.insert(entry.second);
  if (globals.languageModule) modules.insert(globals.languageModule);
  globals.languageModuleCache.clear();
  globals.languageModule = nullptr;
  for (LanguageModule *module : modules) delete module;
}

// Interns the value of field and every level above it, linked as subitems.
void AddWithLevels(ThreadStruct &ts, long field, const char *value) {
  // The walk goes up from the value: for /docs/guide/c.html it passes the page, /docs/guide/ and
  // /docs/, and stops at item 1, the root, or at 0 when nothing is left.
  std::unique_ptr<SuperItems> walk(GetSuperItems_E(ts, field, value, true, true));
  ASSERT_TRUE(walk);
  for (long item = walk->GetCurrentSuperItem(); item > 0 && item != 1; item = walk->GetCurrentSuperItem())
    walk->NextSuperItem();
}

// Pages in folders, a month of days, hosts and flat response texts.
class ReportsProfile : public DatabaseProfile {
 public:
  ReportsProfile()
      : DatabaseProfile({{"page", kLogFieldTypePage, "/", true, true},
                         {"date/time", kLogFieldTypeDateTime},
                         {"hostname", kLogFieldTypeHost, "."},
                         {"server response"}},
                        {{kPage, kDate, kHost, kResponse}}) {
    // The static makes the hooks register once per process, however many of these profiles are
    // built; the comma expression ends in true to give it a value.
    static bool registered = (RegisterLanguageHooks(), RegisterPageDescriptorHooks(), true);
    (void)registered;
    for (const char *page :
         {"/docs/a.html", "/docs/b.html", "/docs/guide/c.html", "/index.html", "/img/x.png"})
      Add(kPage, page);
    // The days go in out of order, so sorted output in a test cannot come from the order of
    // insertion.
    for (const char *day : {"03/Feb/2024 10:00:00", "01/Feb/2024 10:00:00", "02/Feb/2024 10:00:00",
                            "05/Feb/2024 10:00:00", "01/Mar/2024 09:30:00"})
      Add(kDate, day);
    // The last three hold the separators of filter texts or the very spelling of an escape, which
    // the reading and writing tests need.
    for (const char *response : {"200", "404", "a,b", "c;d", "x_-COMMA-_y"}) Add(kResponse, response);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
  }
  // Runs before the base destructor, so the globals still exist when the modules are freed.
  ~ReportsProfile() { FreeLanguageModules(globals()); }

  void Add(long field, const char *value) { AddWithLevels(ts(), field, value); }
  uint32_t Num(long field, const char *text) { return GetNumFromItem_E(ts(), field, text); }
  std::vector<uint32_t> Nums(long field, std::vector<const char *> texts) {
    std::vector<uint32_t> numbers;
    for (const char *text : texts) numbers.push_back(Num(field, text));
    return numbers;
  }
  std::string Text(long field, uint32_t item) { return GetItemFromNum_E(ts(), field, item); }
};

class FieldLimitTest : public ::testing::Test {
 protected:
  std::unique_ptr<FieldLimit> Limit(long field, const char *text) {
    auto limit = std::make_unique<FieldLimit>(p.ts(), field, text);
    EXPECT_FALSE(p.ts().errorOccurred) << text << ": " << p.TakeError();
    return limit;
  }
  ReportsProfile p;
};

TEST_F(FieldLimitTest, LimitTextsSelectTheItemsTheyName) {
  // Items are compared in order, and an empty text among the expected items stands for the root,
  // number 1. An item covered by another in the list is dropped whichever comes first, so /docs/
  // with /docs/a.html leaves /docs/ alone.
  struct Case {
    const char *text;
    std::vector<const char *> items;
  } cases[] = {
      {"", {""}},  // the root
      {"/index.html", {"/index.html"}},
      {"/docs/;/docs/a.html", {"/docs/"}},  // an item inside another adds nothing
      {"/docs/a.html;/docs/", {"/docs/"}},
      {"/index.html;/index.html", {"/index.html"}},               // named twice, kept once
      {"*1;/index.html", {"/index.html"}},                        // the root beside another item goes
      {"/img/x.png;/index.html", {"/img/x.png", "/index.html"}},  // order kept
      {"/index.html;", {"/index.html"}},                          // a last ";" adds nothing
      {"matches:*docs*", {"/docs/"}},                             // the folder covers the pages below it
      {"matches:*.html", {"/docs/a.html", "/docs/b.html", "/docs/guide/c.html", "/index.html"}},
      {"regexp:^/docs/g", {"/docs/guide/"}},
      {"matches:*nothing*", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto limit = Limit(kPage, c.text);
    std::vector<uint32_t> expected;
    for (const char *item : c.items) expected.push_back(*item ? p.Num(kPage, item) : 1u);
    EXPECT_EQ(limit->Items(), expected);
  }
}

TEST_F(FieldLimitTest, RootIsUnlimitedAndAnEmptyMatchAdmitsNothing) {
  EXPECT_FALSE(Limit(kPage, "")->IsLimited_E(true));
  // An empty item list is the opposite of no filter: it admits nothing and therefore counts as
  // limited, while the root admits everything.
  EXPECT_TRUE(Limit(kPage, "matches:*nothing*")->IsLimited_E(true));
  EXPECT_TRUE(Limit(kPage, "/index.html")->IsLimited_E(true));

  // A number past the last item falls back to the root and sets the flag, without an error; 0,
  // tried next, is no item number and is an error.
  auto newer = Limit(kPage, "*999");
  EXPECT_EQ(newer->Items(), std::vector<uint32_t>{1});
  EXPECT_TRUE(newer->NewerThanDatabase());

  FieldLimit zero(p.ts(), kPage, "*0");
  EXPECT_TRUE(p.ts().errorOccurred);
  p.TakeError();
}

TEST_F(FieldLimitTest, DateRangesCollectTheDaysTheyCover) {
  auto range = Limit(kDate, "daterange:01/Feb/2024 00:00:00-02/Feb/2024 23:59:59");
  std::set<uint32_t> got(range->Items().begin(), range->Items().end());
  EXPECT_EQ(got,
            (std::set<uint32_t>{p.Num(kDate, "01/Feb/2024 10:00:00"), p.Num(kDate, "02/Feb/2024 10:00:00")}));
  EXPECT_EQ(range->DateRangeStart(), "01/Feb/2024 00:00:00");
  // A range ending on a masked day takes in that whole day.
  auto days = Limit(kDate, "daterange:01/Feb/2024 __:__:__-02/Feb/2024 __:__:__");
  EXPECT_EQ(std::set<uint32_t>(days->Items().begin(), days->Items().end()), got);

  // A range whose end lies before its start is accepted but covers no day: the list is empty and
  // there is no error, which Limit() would report.
  EXPECT_TRUE(Limit(kDate, "daterange:05/Feb/2024 00:00:00-01/Feb/2024 00:00:00")->Items().empty());

  FieldLimit broken(p.ts(), kDate, "daterange:01/Feb/2024 00:00:00");
  EXPECT_NE(p.TakeError().find("ERROR_INVALID_DATERANGE_FILTER"), std::string::npos);
}

TEST_F(FieldLimitTest, BadExpressionIsReportedWithTheExpression) {
  FieldLimit broken(p.ts(), kPage, "regexp:([");
  std::string error = p.TakeError();
  EXPECT_NE(error.find("ERROR_COMPILING_REGEXP"), std::string::npos) << error;
  EXPECT_NE(error.find("|(%5B"), std::string::npos) << error;  // made inert for the dictionary
}

TEST_F(FieldLimitTest, BroadeningFindsTheNearestCommonItem) {
  struct Case {
    const char *text, *expected;
  } cases[] = {
      {"/docs/a.html", "/docs/"},               // a single item broadens to its parent
      {"/docs/a.html;/docs/b.html", "/docs/"},  // siblings to their folder
      {"/docs/guide/c.html;/docs/a.html", "/docs/"},
      {"/img/x.png;/index.html", "/"},  // nothing in common below the root
      {"", "/"},                        // the root stays the root
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto limit = Limit(kPage, c.text);
    EXPECT_TRUE(limit->Broaden_E());
    ASSERT_EQ(limit->GetNumLimitItems(), 1u);
    EXPECT_EQ(p.Text(kPage, limit->Items()[0]), c.expected);
  }
}

TEST_F(FieldLimitTest, TableRowsAreTheSubitemsOfOneItemOrTheListedItems) {
  // Takes the limit by reference because the walk keeps its place inside it: GetFirstSubitem_E
  // starts, GetNextSubitem_E goes on, and 0 ends both an empty and a finished walk.
  auto rows = [&](FieldLimit &limit) {
    std::vector<std::string> texts;
    for (unsigned long item = limit.GetFirstSubitem_E(1); item; item = limit.GetNextSubitem_E())
      texts.push_back(p.Text(kPage, static_cast<uint32_t>(item)));
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
    return texts;
  };
  auto folder = Limit(kPage, "/docs/");
  // One folder gives its direct children, so /docs/guide/ appears and the page inside it does not.
  // Two listed items, further down, are themselves the rows and are not opened.
  EXPECT_EQ(rows(*folder), (std::vector<std::string>{"/docs/a.html", "/docs/b.html", "/docs/guide/"}));
  EXPECT_EQ(folder->GetNumSubitems_E(1), 3u);

  auto leaf = Limit(kPage, "/index.html");
  EXPECT_EQ(leaf->GetFirstSubitem_E(1), 0u);
  EXPECT_EQ(leaf->GetNumSubitems_E(1), 0u);

  auto list = Limit(kPage, "/index.html;/img/x.png");
  EXPECT_EQ(rows(*list), (std::vector<std::string>{"/index.html", "/img/x.png"}));

  // The leaves under a folder and a page.
  auto mixed = Limit(kPage, "/docs/guide/;/index.html");
  // An array of flags indexed by item number. Numbers start at 1, so the loop runs up to and
  // including NumItems. The folder itself is not marked, just the page under it.
  bool *leaves = mixed->GetLeavesBelow_E();
  ASSERT_TRUE(leaves);
  std::set<std::string> marked;
  for (uint32_t item = 1; item <= NumItems(p.ts(), kPage); item++)
    if (leaves[item]) marked.insert(p.Text(kPage, item));
  EXPECT_EQ(marked, (std::set<std::string>{"/docs/guide/c.html", "/index.html"}));
}

TEST_F(FieldLimitTest, ItemIterationEndsOnceAndComplainsAfter) {
  auto list = Limit(kPage, "/index.html;/img/x.png");
  EXPECT_EQ(list->GetFirstLimitItemNum(), p.Num(kPage, "/index.html"));
  EXPECT_EQ(list->GetNextLimitItemNum(), p.Num(kPage, "/img/x.png"));
  // The first 0 is the ordinary end of the list; asking again after it is a mistake of the caller,
  // which gives 0 once more but also sets the error.
  EXPECT_EQ(list->GetNextLimitItemNum(), 0u);
  EXPECT_FALSE(p.ts().errorOccurred);
  EXPECT_EQ(list->GetNextLimitItemNum(), 0u);
  EXPECT_TRUE(p.ts().errorOccurred);
  p.TakeError();
}

TEST_F(FieldLimitTest, EqualityNeedsTheSameItemsInTheSameOrder) {
  EXPECT_TRUE(*Limit(kPage, "/index.html;/img/x.png") == *Limit(kPage, "/index.html;/img/x.png"));
  EXPECT_FALSE(*Limit(kPage, "/index.html;/img/x.png") == *Limit(kPage, "/img/x.png;/index.html"));
  EXPECT_TRUE(*Limit(kPage, "/docs/") == *Limit(kPage, "matches:*docs*"));  // texts are not compared
  FieldLimit copy(*Limit(kPage, "matches:*docs*"));
  EXPECT_EQ(copy.Wildcard(), "*docs*");
  EXPECT_TRUE(Limit(kPage, "/docs/")->Contains_E(*Limit(kPage, "/docs/guide/c.html")));
  EXPECT_FALSE(Limit(kPage, "/docs/guide/")->Contains_E(*Limit(kPage, "/docs/a.html")));
}

TEST_F(FieldLimitTest, ALimitContainsWhatLiesInsideSomeOfItsItems) {
  // Built from an empty list of numbers, so it admits nothing. It lies inside each limit tried
  // below, itself included, but does not contain one that has an item.
  FieldLimit none(p.ts(), kPage, std::vector<uint32_t>());
  struct Case {
    const char *outer, *inner;
    bool contains;
  } cases[] = {
      {"/docs/", "/docs/guide/c.html", true},
      {"/docs/;/index.html", "/index.html", true},               // inside the second item
      {"/docs/;/index.html", "/docs/a.html;/index.html", true},  // each inside one of them
      {"/docs/a.html;/index.html", "/docs/b.html", false},
      {"/index.html", "/index.html;/img/x.png", false},
      {"", "/docs/a.html;/img/x.png", true},  // the root holds everything
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.outer) + " > " + c.inner);
    EXPECT_EQ(Limit(kPage, c.outer)->Contains_E(*Limit(kPage, c.inner)), c.contains);
    EXPECT_TRUE(Limit(kPage, c.outer)->Contains_E(none));  // nothing lies inside anything
  }
  EXPECT_FALSE(none.Contains_E(*Limit(kPage, "/index.html")));
  EXPECT_TRUE(none.Contains_E(none));
}

TEST_F(FieldLimitTest, UnknownItemTextsAdmitNothingAndAddNoItem) {
  // Taken before the lookups, to show later that reading an unknown text does not add it as a new
  // item. Beside a known item the unknown one is just left out.
  const uint32_t pages = NumItems(p.ts(), kPage);
  EXPECT_TRUE(Limit(kPage, "/nosuch.html")->Items().empty());
  EXPECT_TRUE(Limit(kPage, "/nosuch.html")->IsLimited_E(true));
  EXPECT_EQ(Limit(kPage, "/nosuch.html;/index.html")->Items(), p.Nums(kPage, {"/index.html"}));
  EXPECT_EQ(NumItems(p.ts(), kPage), pages);
  EXPECT_FALSE(ItemExists_E(p.ts(), kPage, "/nosuch.html"));
}

TEST_F(FieldLimitTest, DescriptionsReadAsSentences) {
  // The list of pages is joined with commas and a last "or", and the line breaks and leading
  // blanks are part of the result. The four days 3, 1, 5, 2 are sorted, 1 to 3 become one run, and
  // 5 stays alone.
  struct Case {
    long field;
    const char *text, *expected;
  } cases[] = {
      {kPage, "", "(no filter)"},
      {kPage, "/index.html", "for the page /index.html"},
      {kPage, "/index.html;/img/x.png;/docs/a.html",
       "for the page /index.html,\n /img/x.png,\n  or /docs/a.html"},
      {kResponse, "200", "where the server response is 200"},
      {kPage, "matches:*.png", "where the page matches \"*.png\" "},
      {kPage, "regexp:x", "where the page matches the regular expression \"x\" "},
      // Adjacent days are merged into runs, in order of time.
      {kDate, "03/Feb/2024 __:__:__;01/Feb/2024 __:__:__;05/Feb/2024 __:__:__;02/Feb/2024 __:__:__",
       "from 01/Feb/2024 - 03/Feb/2024,\n 05/Feb/2024"},
      {kDate, "daterange:01/Feb/2024 00:00:00-02/Feb/2024 23:59:59",
       "01/Feb/2024 00:00:00 - 02/Feb/2024 23:59:59"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Limit(c.field, c.text)->GetLimitDescription_E(), c.expected);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
  }
}

TEST_F(FieldLimitTest, LabelsAndLinkTexts) {
  auto page = Limit(kPage, "/index.html");
  EXPECT_EQ(page->GetLimitAsString_E(), "/index.html");
  EXPECT_EQ(page->GetLimitAsLabel_E(), "/index.html");
  EXPECT_EQ(Limit(kPage, "matches:*.png")->GetLimitAsLabel_E(), "matches *.png");
  // More than one item cannot be written as a bare item text, so the result is a whole filter
  // entry with the field name; a single item above gives its text alone.
  EXPECT_EQ(Limit(kPage, "/index.html;/img/x.png")->GetLimitAsString_E(),
            "multifilter:page:/index.html;/img/x.png");
  EXPECT_EQ(std::string(Limit(kPage, "/index.html;/img/x.png")->AsNumberList().c_str()),
            "(" + std::to_string(p.Num(kPage, "/index.html")) + ", " +
                std::to_string(p.Num(kPage, "/img/x.png")) + ")");
}

class PageDescriptorTest : public FieldLimitTest {
 protected:
  std::string Write(const PageDescriptor &page) {
    sstring text = page.AsString_E();
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
    return text.c_str();
  }
  // Reads into a new page, so fields that the text does not name stay unlimited. For a second
  // parse into the same page the tests call ParseFilters_E themselves.
  std::unique_ptr<PageDescriptor> Read(const char *text) {
    auto page = std::make_unique<PageDescriptor>(p.ts());
    ParseFilters_E(p.ts(), *page, text);
    EXPECT_FALSE(p.ts().errorOccurred) << text << ": " << p.TakeError();
    return page;
  }
};

TEST_F(PageDescriptorTest, FilterTextsReadBackAsTheSamePage) {
  const char *texts[] = {
      "nofilters",
      "singlefilter:page:/index.html",
      "singlefilter:page:/index.html,singlefilter:server response:404",
      "multifilter:page:/index.html;/img/x.png",
      "multifilter:server response:a_-COMMA-_b;c_-SEMI-_d",  // "," and ";" inside items
      "matches:page:*_-COMMA-_*",
      "regexp:page:^/(docs|img)/",
      "daterange:01/Feb/2024 00:00:00-02/Feb/2024 23:59:59",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    auto page = Read(text);
    EXPECT_EQ(Write(*page), text);
    EXPECT_TRUE(*Read(Write(*page).c_str()) == *page);
  }
}

TEST_F(PageDescriptorTest, EscapedTextsReadAsTheirCharacters) {
  // The escapes keep a separator inside an item from splitting the list: the text names two items,
  // "a,b" and "c;d", not four pieces.
  auto page = Read("multifilter:server response:a_-COMMA-_b;c_-SEMI-_d");
  EXPECT_EQ(page->GetFieldLimit(kResponse)->Items(), p.Nums(kResponse, {"a,b", "c;d"}));
  // An item that itself holds the escape reads back with a comma.
  p.Add(kResponse, "x,y");
  // The database also has an item spelled x_-COMMA-_y, but the escape is decoded, so the text
  // names "x,y", which is why that item had to be added first.
  EXPECT_EQ(Read("singlefilter:server response:x_-COMMA-_y")->GetFieldLimit(kResponse)->Items(),
            p.Nums(kResponse, {"x,y"}));
  EXPECT_EQ(Read("matches:page:*_-COMMA-_*")->GetFieldLimit(kPage)->Wildcard(), "*,*");
}

TEST_F(PageDescriptorTest, ItemTextsWithColonsAreReadWhole) {
  p.Add(kPage, "/go:to/x.html");
  // The first two colons end the filter type and the field name; the rest, colons included, is the
  // item text.
  auto page = Read("singlefilter:page:/go:to/x.html");
  EXPECT_EQ(page->GetFieldLimit(kPage)->Items(), p.Nums(kPage, {"/go:to/x.html"}));
}

TEST_F(PageDescriptorTest, EmptyMultifilterReadsAsTheEmptyLimit) {
  auto empty = Read("multifilter:page:");
  // An empty list is not the root: it is written as a multifilter with nothing after the last
  // colon, which keeps it apart from an unlimited field.
  EXPECT_TRUE(empty->GetFieldLimit(kPage)->Items().empty());
  EXPECT_EQ(Write(*empty), "multifilter:page:");
  // An unknown item is written as the empty list it became.
  EXPECT_EQ(Write(*Read("singlefilter:page:/nosuch.html")), "multifilter:page:");
  // An empty positional entry stays the root.
  EXPECT_EQ(Read(",")->GetFieldLimit(kPage)->Items(), std::vector<uint32_t>{1});
  // A pattern that matches nothing keeps its own form.
  EXPECT_EQ(Write(*Read("matches:page:*nothing*")), "matches:page:*nothing*");
}

// In the positional text of the last check, entry 0 is the page, entries 1 and 2 are roots spelled
// "root" and "*1", and entry 3 is the response 200; the two roots are not written out.
TEST_F(PageDescriptorTest, UnnamedFieldsAreResetUnlessIncremental) {
  auto page = Read("singlefilter:page:/index.html,singlefilter:server response:200");
  // Parsing into a page that has limits resets the fields the text does not name, so the page
  // filter goes. With incremental first, the same text replaces the response and leaves the page
  // limit.
  ParseFilters_E(p.ts(), *page, "singlefilter:server response:404");
  EXPECT_EQ(Write(*page), "singlefilter:server response:404");

  page = Read("singlefilter:page:/index.html,singlefilter:server response:200");
  ParseFilters_E(p.ts(), *page, "incremental,singlefilter:server response:404");
  EXPECT_EQ(Write(*page), "singlefilter:page:/index.html,singlefilter:server response:404");

  // Positional entries count fields from the first.
  EXPECT_EQ(Write(*Read("/index.html,root,*1,200")),
            "singlefilter:page:/index.html,singlefilter:server response:200");
}

TEST_F(PageDescriptorTest, ReaderErrorsNameTheEntry) {
  struct Case {
    const char *text, *message;
  } cases[] = {
      {"singlefilter:page", "Incorrect formatting in page descriptor: singlefilter:page"},
      {"matches:page", "Incorrect formatting in filter: matches:page"},
      {"singlefilter:nosuch:x", "Unknown database field name in page descriptor: nosuch"},
  };
  for (const Case &c : cases) {
    // Read() would count the error as a failure, so the parse is called directly, on a new page
    // for each case.
    PageDescriptor page(p.ts());
    ParseFilters_E(p.ts(), page, c.text);
    EXPECT_NE(p.TakeError().find(c.message), std::string::npos) << c.text;
  }
}

TEST_F(PageDescriptorTest, ApparentRootMakesPartOfTheDataLookLikeTheWhole) {
  p.config().apparent_statistics_root = "singlefilter:page:/docs/";
  p.config().apparentRootFilter = new PageDescriptor(p.ts());
  ParseFilters_E(p.ts(), *p.config().apparentRootFilter, p.config().apparent_statistics_root);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();

  // "nofilters" means the apparent root, an empty text the true root.
  auto page = Read("nofilters");
  EXPECT_EQ(page->GetFieldLimit(kPage)->Items(), p.Nums(kPage, {"/docs/"}));
  EXPECT_EQ(Write(*page), "singlefilter:page:/docs/");
  EXPECT_EQ(page->GetFieldLimit(kPage)->GetLimitDescription_E(), "(no filter)");
  // The argument picks the yardstick: false measures against the apparent root, so /docs/ counts
  // as no filter; true measures against the real root, so it counts as a limit.
  EXPECT_FALSE(page->GetFieldLimit(kPage)->IsLimited_E(false));
  EXPECT_TRUE(page->GetFieldLimit(kPage)->IsLimited_E(true));
  EXPECT_EQ(Read("")->GetFieldLimit(kPage)->Items(), std::vector<uint32_t>{1});

  // The apparent root does not broaden.
  FieldLimit root(*page->GetFieldLimit(kPage));
  // Without the apparent root, /docs/ would broaden to "/". Here it is the top, so the call
  // succeeds and changes nothing.
  EXPECT_TRUE(root.Broaden_E());
  EXPECT_EQ(root.Items(), p.Nums(kPage, {"/docs/"}));
}

TEST_F(PageDescriptorTest, DateRangeAndItemListAreEqualButWrittenApart) {
  auto range = Read("daterange:01/Feb/2024 00:00:00-02/Feb/2024 23:59:59");
  std::vector<uint32_t> days = range->GetFieldLimit(kDate)->Items();
  PageDescriptor list(p.ts());
  std::string text;
  // Writes each day as its number, joined like "*7;*9", in the order the range holds them, because
  // equality depends on order. The page then has the same items but no range text.
  for (uint32_t day : days) text += (text.empty() ? "*" : ";*") + std::to_string(day);
  list.SetFieldLimit(kDate, text.c_str());
  EXPECT_TRUE(list == *range);
  EXPECT_NE(Write(list), Write(*range));
}

TEST_F(PageDescriptorTest, DateDirectoryIsTheDigestOfTheDateLimit) {
  auto page = Read("singlefilter:date/time:01/Feb/2024 __:__:__");
  // The name is the first 20 characters of the digest of the date limit's text, so it follows from
  // that text alone.
  EXPECT_EQ(page->GetDateTimeDirectoryName_E(), MD5String("01/Feb/2024 __:__:__").substr(0, 20));
  EXPECT_EQ(Read("nofilters")->GetDateTimeDirectoryName_E(), MD5String("").substr(0, 20));
  EXPECT_EQ(page->GetDateTimeDirectoryName_E().length(), 20u);
}

TEST_F(PageDescriptorTest, WithoutADateFieldEveryPageHasTheUnrestrictedDateDirectory) {
  auto page = Read("singlefilter:page:/index.html");
  // A reference into the globals, so setting it to -1 removes the date field for the checks, and
  // the saved number is put back after them.
  long &dateField = DBFieldNum(p.globals(), kDateTimeDBField);
  const long saved = dateField;
  dateField = -1;
  EXPECT_EQ(page->GetDateTimeDirectoryName_E(), MD5String("").substr(0, 20));
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
  dateField = saved;
}

TEST_F(PageDescriptorTest, FieldsOutsideTheDescriptorAreRefused) {
  auto page = Read("singlefilter:page:/index.html");
  const std::string before = Write(*page);
  // The two numbers just outside the valid range, which runs from 0 to NumFields() - 1. After each
  // refused call the error is taken, so the next check sees its own, and the page must still write
  // the same text.
  for (long f : {-1L, page->NumFields()}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(page->GetFieldLimit(f), nullptr);
    EXPECT_FALSE(p.TakeError().empty());
    page->SetFieldLimit(f, new FieldLimit(p.ts(), kPage, 1ul));
    EXPECT_FALSE(p.TakeError().empty());
    page->SetFieldLimit(f, "/index.html");
    EXPECT_FALSE(p.TakeError().empty());
    EXPECT_EQ(Write(*page), before);
  }
}

TEST_F(PageDescriptorTest, CopiesAreIndependent) {
  auto page = Read("singlefilter:page:/index.html");
  PageDescriptor copy(*page);
  copy.SetFieldLimit(kPage, "/docs/");
  EXPECT_EQ(Write(*page), "singlefilter:page:/index.html");
  // The second argument cuts the copy short: with 1, the limit on page, field 0, comes along and
  // the one on server response, field 3, is left behind.
  PageDescriptor firstTwo(p.ts(), 1, *Read("singlefilter:page:/index.html,singlefilter:server response:200"));
  EXPECT_EQ(Write(firstTwo), "singlefilter:page:/index.html");
  copy = *page;
  EXPECT_TRUE(copy == *page);
}

}  // namespace

// A date/time field kept from the day down: years and months are no items.
class DaysOnlyProfile : public DatabaseProfile {
 public:
  DaysOnlyProfile()
      : DatabaseProfile({{"page", kLogFieldTypePage, "/", true, true},
                         {"date/time", kLogFieldTypeDateTime, "", false, false, false, 2, 3}},
                        {{0, 1}}) {
    static bool registered = (RegisterLanguageHooks(), RegisterPageDescriptorHooks(), true);
    (void)registered;
    for (const char *day :
         {"31/Dec/2023 10:00:00", "01/Feb/2024 10:00:00", "02/Feb/2024 10:00:00", "01/Mar/2024 09:30:00"})
      AddWithLevels(ts(), 1, day);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
  }
  ~DaysOnlyProfile() { FreeLanguageModules(globals()); }
  std::set<std::string> Texts(const FieldLimit &limit) {
    std::set<std::string> texts;
    for (uint32_t item : limit.Items()) texts.insert(GetItemFromNum_E(ts(), 1, item));
    return texts;
  }
};

TEST(DaysOnlyTest, APeriodAboveTheKeptLevelsStandsForTheDaysInside) {
  DaysOnlyProfile p;
  const uint32_t items = NumItems(p.ts(), 1);
  // The precondition of the test: if the year were an item, the limit would select it directly and
  // the days would not need to be collected.
  ASSERT_FALSE(ItemExists_E(p.ts(), 1, "__/___/2024 __:__:__"));
  // A year such as 2024 gives its three days, a month its own. The period without data and the
  // plain "2024" both select nothing but are written differently: the period keeps its text, while
  // the unknown text becomes an empty multifilter.
  struct Case {
    const char *text;
    std::set<std::string> days;
    const char *written;
  } cases[] = {
      {"__/___/2024 __:__:__",
       {"01/Feb/2024 __:__:__", "02/Feb/2024 __:__:__", "01/Mar/2024 __:__:__"},
       "singlefilter:date/time:__/___/2024 __:__:__"},
      {"__/Feb/2024 __:__:__",
       {"01/Feb/2024 __:__:__", "02/Feb/2024 __:__:__"},
       "singlefilter:date/time:__/Feb/2024 __:__:__"},
      {"__/___/2023 __:__:__;__/Mar/2024 __:__:__",
       {"31/Dec/2023 __:__:__", "01/Mar/2024 __:__:__"},
       "multifilter:date/time:__/___/2023 __:__:__;__/Mar/2024 __:__:__"},
      // A period without data admits nothing, and is written as given.
      {"__/___/2022 __:__:__", {}, "singlefilter:date/time:__/___/2022 __:__:__"},
      // Days that are items stay items; texts that are no date stay unknown.
      {"02/Feb/2024 __:__:__", {"02/Feb/2024 __:__:__"}, "singlefilter:date/time:02/Feb/2024 __:__:__"},
      {"2024", {}, "multifilter:date/time:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    FieldLimit limit(p.ts(), 1, c.text);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
    EXPECT_EQ(p.Texts(limit), c.days);
    EXPECT_TRUE(limit.IsLimited_E(true));

    // Through the page filter text and back: the same page and text.
    PageDescriptor page(p.ts());
    page.SetFieldLimit(1, c.text);
    sstring written = page.AsString_E();
    EXPECT_EQ(std::string(written.c_str()), c.written);
    PageDescriptor again(p.ts());
    // Reads the written text into a new page: it must select the same days again and still be
    // written as the period, not as a list of days.
    ParseFilters_E(p.ts(), again, written);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
    EXPECT_TRUE(again == page);
    EXPECT_EQ(std::string(again.AsString_E().c_str()), c.written);
  }
  FieldLimit year(p.ts(), 1, "__/___/2024 __:__:__");
  EXPECT_EQ(std::string(year.GetLimitAsString_E().c_str()), "__/___/2024 __:__:__");
  EXPECT_EQ(std::string(year.GetLimitDescription_E().c_str()).find("2024") != std::string::npos, true)
      << year.GetLimitDescription_E().c_str();
  // Nothing was added to the items.
  EXPECT_EQ(NumItems(p.ts(), 1), items);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
}
