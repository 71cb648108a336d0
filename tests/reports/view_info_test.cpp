// The view_info text of a real profile: what the writer writes, what the
// reader reads back, and what the reader tolerates.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "config/config_struct.h"
#include "core/globals.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "logformat/log_file_format.h"
#include "logformat/log_formats.h"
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

// Everything a view and its subviews store, for comparing two lists.
std::string Describe(const std::vector<View *> &views) {
  // dbFieldNum, the type flags and availableElements are left out, so equal descriptions say
  // nothing about those. A value newly added to the view_info text has to be added here too, or
  // the round-trip tests may miss its loss.
  std::string text;
  for (const View *view : views) {
    text += std::string("view [") + view->name.c_str() + "] [" + view->filters.c_str() + "] " +
            (view->expanded ? "expanded" : "collapsed") + "\n";
    for (const std::unique_ptr<Subview> &s : view->subviews) {
      text += std::string("  [") + s->name.c_str() + "] [" + s->type.c_str() + "] [" + s->filters.c_str() +
              "] " + (s->show ? "show " : "hide ") + (s->showOffline ? "show " : "hide ") + "[" +
              s->sortBy.c_str() + "] [" + Joined(s->visibleElements) + "] " +
              std::to_string(s->maxTableRows) + " " + std::to_string(s->maxTableRowsOffline) + " " +
              std::to_string(s->maxDepthOffline) + " " + (s->expanded ? "expanded" : "collapsed") + "\n";
    }
  }
  return text;
}

// Views whose texts hold every character that the configuration words
// treat specially: double quotes, percent escapes, character codes, blanks,
// apostrophes and "#".
void MakeAwkwardViews(ViewsProfile &p) {
  ClearViews_E(p.globals());
  struct Named {
    const char *view, *viewFilters, *subview, *type, *filters, *sortBy;
  } names[] = {
      {"He said \"hi\"", "inherit", "100%41 sure", "field:page", "singlefilter:page:/a \"b\".html",
       "page_views"},
      {"&1 and &065; codes", "singlefilter:page:/x y%41", "Top #1 's", "overview", "nofilters",
       "by page views"},
      {"", "nofilters", "", "field:date/time", "", "chronologically"},
      {"plain", "incremental,singlefilter:server response:404", "with  two  blanks", "calendar", "inherit",
       "a\"b"},
  };
  // flag flips after each subview and a view has two, so it is false again whenever a view begins:
  // all four views are collapsed. The first subview of a view is hidden live, shown offline and
  // expanded, the second is the reverse.
  bool flag = false;
  int32_t n = 0;
  for (const Named &named : names) {
    View *view = new View(p.ts());
    view->name = named.view;
    view->filters = named.viewFilters;
    view->expanded = flag;
    for (int k = 0; k < 2; k++) {
      auto subview = std::make_unique<Subview>(p.ts(), named.type);
      subview->name = named.subview;
      subview->filters = named.filters;
      subview->sortBy = named.sortBy;
      subview->show = flag;
      subview->showOffline = !flag;
      subview->expanded = !flag;
      // n grows between the two row limits, so no two subviews share either of them. The first
      // subview gets 0, 2147483646 and depth 1, the eighth 7, 2147483639 and depth 2. The offline
      // limits lie close to the largest 32-bit value, which puts the range of the number reader to
      // the test.
      subview->maxTableRows = n++;
      subview->maxTableRowsOffline = 2147483647 - n;
      subview->maxDepthOffline = n % 3;
      if (k == 1) subview->visibleElements = {"InfoBar", "ViewSidebar", "HitsColumn"};
      view->subviews.push_back(std::move(subview));
      flag = !flag;
    }
    p.views().push_back(view);
  }
}

TEST(ViewInfoTest, TheExampleReadsAndIsWrittenBackByteForByte) {
  ViewsProfile p;
  p.Read(kExample);
  ASSERT_EQ(p.TakeError(), "");
  ASSERT_EQ(p.views().size(), 1u);
  EXPECT_EQ(
      Describe(p.views()),
      "view [Overview] [inherit] collapsed\n"
      "  [Overview] [overview] [nofilters] show show [page_views] [ViewSidebar,InfoBar] 10 20 0 collapsed\n");
  // This also compares the blank after the last word of the subview line and the absence of a line
  // break after view_end, neither of which Describe can show.
  EXPECT_EQ(p.ViewInfo(), kExample);
}

TEST(ViewInfoTest, NoViewsAreThreeLinesAndReadingThemClearsTheList) {
  ViewsProfile p;
  p.Read(kExample);
  ASSERT_EQ(p.TakeError(), "");
  // Text read as ConfigTypeFile, the default of Read, replaces the list instead of adding to it,
  // so a view_info with nothing between the layout and view_end removes the view read before.
  p.Read("view_info standard view_end");
  ASSERT_EQ(p.TakeError(), "");
  EXPECT_TRUE(p.views().empty());
  EXPECT_EQ(p.ViewInfo(), "view_info\n  standard\n  view_end");
  EXPECT_EQ(p.ViewInfo(true), "vi\n  standard\n  view_end");
}

TEST(ViewInfoTest, LongAndShortFormsReadBackTheSameViews) {
  for (bool shortForm : {false, true}) {
    SCOPED_TRACE(shortForm ? "short form" : "long form");
    ViewsProfile p;
    MakeAwkwardViews(p);
    const std::string before = Describe(p.views());
    const std::string text = p.ViewInfo(shortForm);
    EXPECT_EQ(text.rfind(shortForm ? "vi\n" : "view_info\n", 0), 0u) << text;
    // The second subview of each view has show set and showOffline clear, so this pair must occur
    // in the text, in whichever spelling of the boolean words the form uses.
    EXPECT_NE(text.find(shortForm ? " t f " : " true false "), std::string::npos) << text;
    // With the list emptied, the views described after the read can have come from the text alone.
    ClearViews_E(p.globals());
    p.Read(text);
    ASSERT_EQ(p.TakeError(), "") << text;
    EXPECT_EQ(Describe(p.views()), before) << text;
    EXPECT_EQ(p.ViewInfo(shortForm), text);
  }
}

TEST(ViewInfoTest, SpecialCharactersAreEscapedOnlyWhereThereAreSome) {
  ViewsProfile p;
  MakeAwkwardViews(p);
  const std::string text = p.ViewInfo();
  // The % of 100%41 is written %25, giving 100%2541; left alone, %41 would be read as a percent
  // escape for A. A double quote becomes %22 and & becomes %26, while # and the apostrophe stay as
  // they are. The filters of a view stand bare as nofilters but quoted when they hold a blank, and
  // the sort word a%22b stays bare once its quote is escaped.
  for (const char *word :
       {"  \"He said %22hi%22\"\n", "\"100%2541 sure\"", "  \"%261 and %26065; codes\"\n",
        "    \"singlefilter:page:/x y%2541\"\n", "\"Top #1 's\"", "  \"\"\n    nofilters\n",
        "\"with  two  blanks\"", "\"singlefilter:page:/a %22b%22.html\"", " a%22b "}) {
    EXPECT_NE(text.find(word), std::string::npos) << word << " in\n" << text;
  }
}

TEST(ViewInfoTest, DefaultsThenNumbersGiveTheTypesElementsWithThoseLimits) {
  ViewsProfile p;
  // The words need blanks between them but no particular line layout. The word "(defaults)" takes
  // the visible elements from the type, and the 5, 6 and 1 after it are still read as the two row
  // limits and the depth.
  p.Read(
      "vi standard \"Pages\" inherit expanded "
      "\"Top\" \"field:page\" \"nofilters\" t f by_hand \"(defaults)\" 5 6 1 expanded subview_end view_end");
  ASSERT_EQ(p.TakeError(), "");
  ASSERT_EQ(p.views().size(), 1u);
  View &view = *p.views()[0];
  EXPECT_TRUE(view.expanded);
  ASSERT_EQ(view.subviews.size(), 1u);
  Subview &read = *view.subviews[0];
  Subview fresh(p.ts(), "field:page");
  EXPECT_EQ(read.visibleElements, fresh.visibleElements);
  EXPECT_EQ(read.maxTableRows, 5);
  EXPECT_EQ(read.maxTableRowsOffline, 6);
  EXPECT_EQ(read.maxDepthOffline, 1);
  EXPECT_EQ(read.name, "Top");
  EXPECT_EQ(read.sortBy, "by_hand");
  EXPECT_TRUE(read.show);
  EXPECT_FALSE(read.showOffline);
  EXPECT_TRUE(read.expanded);
  EXPECT_EQ(read.dbFieldNum, p.DBField("page"));
}

// A subview read from the text has what a subview made as its type has:
// the type and field-kind flags, the field and the elements offered; with
// "(defaults)" also the type's visible elements.
TEST(ViewInfoTest, ASubviewReadHasTheFlagsAndElementsOfItsType) {
  ViewsProfile names;  // fills the name tables
  std::vector<std::string> types;
  for (int i = 0; i < kSubviewTypeCount; i++) types.push_back(subview_type[i]);
  // These are database fields of the default profile. A field it lacks would have its subview
  // dropped while reading, and the size check on the subviews below would fail.
  for (const char *field : {"page", "date/time", "hostname", "server response", "visitor id"})
    types.push_back(std::string("field:") + field);
  for (const std::string &type : types) {
    for (const char *elements : {"(defaults)", "InfoBar"}) {
      SCOPED_TRACE(type + " " + elements);
      ViewsProfile p;
      p.Read("vi standard \"V\" inherit collapsed \"S\" \"" + type + "\" \"nofilters\" t t entries \"" +
             elements + "\" 3 4 0 collapsed subview_end view_end");
      ASSERT_EQ(p.TakeError(), "");
      ASSERT_EQ(p.views().size(), 1u);
      ASSERT_EQ(p.views()[0]->subviews.size(), 1u);
      const Subview &read = *p.views()[0]->subviews[0];
      // This subview is built from the type word without passing through any text, so a flag that
      // the constructor sets and the reader misses shows up as a difference in the comparisons
      // that follow.
      Subview fresh(p.ts(), type.c_str());
      for (int i = 0; i < kSubviewTypeCount; i++)
        EXPECT_EQ(read.IsType(SubviewTypeIndex(i)), fresh.IsType(SubviewTypeIndex(i))) << i;
      for (int i = 0; i < kSubviewFieldKindCount; i++)
        EXPECT_EQ(read.IsOfField(SubviewFieldKind(i)), fresh.IsOfField(SubviewFieldKind(i))) << i;
      EXPECT_EQ(read.isSessionType, fresh.isSessionType);
      EXPECT_EQ(read.isField, fresh.isField);
      EXPECT_EQ(read.hasTotals, fresh.hasTotals);
      EXPECT_EQ(read.dbFieldNum, fresh.dbFieldNum);
      EXPECT_EQ(read.availableElements, fresh.availableElements);
      // An element list given in the text replaces the visible elements of the type. The offered
      // elements, compared just above, stay those of the type in both cases.
      EXPECT_EQ(read.visibleElements, std::string(elements) == "(defaults)"
                                          ? fresh.visibleElements
                                          : std::vector<sstring>{"InfoBar"});
      EXPECT_EQ(read.name, "S");
      EXPECT_EQ(read.filters, "nofilters");
      EXPECT_EQ(read.sortBy, "entries");
      EXPECT_EQ(read.maxTableRows, 3);
      EXPECT_EQ(read.maxTableRowsOffline, 4);
      EXPECT_EQ(read.maxDepthOffline, 0);
    }
  }
}

TEST(ViewInfoTest, AnEmptyElementListIsTwoQuotesAndShowsNothing) {
  ViewsProfile p;
  p.Read(kExample);
  ASSERT_EQ(p.TakeError(), "");
  Subview &subview = *p.views()[0]->subviews[0];
  subview.visibleElements.clear();
  const std::string text = p.ViewInfo();
  // The empty list still takes up a word. Without the two quotes the 10 would be read as the
  // element list and the numbers after it would move up by one place.
  EXPECT_NE(text.find(" page_views \"\" 10 20 0 collapsed \n"), std::string::npos) << text;
  p.Read(text);
  ASSERT_EQ(p.TakeError(), "");
  Subview &read = *p.views()[0]->subviews[0];
  // The empty word comes back as a list of one empty name, not as an empty list, so the vectors
  // before and after differ although both show nothing. The loop checks that this name matches
  // none of the known elements.
  EXPECT_EQ(read.visibleElements, std::vector<sstring>{""});
  for (const char *element : kViewElementNames) EXPECT_FALSE(read.IsViewElementVisible(element)) << element;
}

TEST(ViewInfoTest, AnotherLayoutFailsNamingTheFileAndKeepsTheViews) {
  ViewsProfile p;
  p.Read(kExample);
  ASSERT_EQ(p.TakeError(), "");
  p.Read("view_info extended view_end", ConfigTypeFile, "/profiles/web.cfg");
  EXPECT_EQ(p.TakeError(), "Invalid layout for view info in /profiles/web.cfg");
  // The layout word is checked before the list is emptied: an unknown layout leaves the earlier
  // view in place, whereas a text that breaks off further on has already removed it.
  EXPECT_EQ(p.ViewInfo(), kExample);
}

TEST(ViewInfoTest, SubviewsOfFieldsTheProfileLacksAreDropped) {
  ViewsProfile p;
  // One subview_end closes all three subviews. The reader has to consume all eleven words of B
  // before dropping it, or C would be read out of step.
  p.Read(
      "view_info standard \"Mixed\" inherit collapsed "
      "\"A\" \"field:page\" \"nofilters\" true true page_views InfoBar 10 20 0 collapsed "
      "\"B\" \"field:nosuch\" \"nofilters\" true true page_views InfoBar 10 20 0 collapsed "
      "\"C\" \"overview\" \"nofilters\" true true page_views InfoBar 10 20 0 collapsed "
      "subview_end view_end");
  ASSERT_EQ(p.TakeError(), "");
  ASSERT_EQ(p.views().size(), 1u);
  ASSERT_EQ(p.views()[0]->subviews.size(), 2u);
  EXPECT_EQ(p.views()[0]->subviews[0]->name, "A");
  EXPECT_EQ(p.views()[0]->subviews[1]->name, "C");
}

// Fields are renamed by the dictionary when they are read (FIELD_NAME_Page
// is "page"); a subview that names a field as a log format does follows it.
TEST(ViewInfoTest, ASubviewNamingAFieldByItsUntranslatedNameKeepsIt) {
  ViewsProfile p;
  p.Read(
      "view_info standard \"Pages\" inherit collapsed "
      "\"P\" \"field:Page\" \"nofilters\" true true page_views \"(defaults)\" 10 10 0 collapsed "
      "subview_end view_end");
  ASSERT_EQ(p.TakeError(), "");
  ASSERT_EQ(p.views().size(), 1u);
  ASSERT_EQ(p.views()[0]->subviews.size(), 1u);
  const Subview &read = *p.views()[0]->subviews[0];
  // The stored type carries the translated name, which is why the text written below says
  // field:page although field:Page was read.
  EXPECT_EQ(read.type, "field:page");
  EXPECT_EQ(read.dbFieldNum, p.DBField("page"));
  EXPECT_EQ(read.visibleElements, Subview(p.ts(), "field:page").visibleElements);
  EXPECT_NE(p.ViewInfo().find("\"P\" \"field:page\" "), std::string::npos);
}

TEST(ViewInfoTest, ListingsKeepTheViewsAndSyslogFormatsAddTheirs) {
  const std::string other =
      "view_info standard "
      "\"One\" inherit collapsed \"1\" \"overview\" \"nofilters\" true true page_views InfoBar 10 20 0 "
      "collapsed "
      "subview_end "
      "\"Two\" inherit collapsed \"2\" \"calendar\" \"nofilters\" true true page_views InfoBar 10 20 0 "
      "collapsed "
      "subview_end view_end";
  // The names are those expected after a second read over the view of kExample. For the two
  // listing types the text is parsed and the list left as it was;
  // ConfigTypeSyslogRequiredLogFormat appends, which gives Overview, One, Two; ConfigTypeLogFormat
  // and ConfigTypeFile empty the list first, which leaves One, Two.
  struct Case {
    ConfigurationType type;
    std::vector<std::string> names;
  } cases[] = {
      {ConfigTypeLogFormatList, {"Overview"}},
      {ConfigTypeConfigList, {"Overview"}},
      {ConfigTypeSyslogRequiredLogFormat, {"Overview", "One", "Two"}},
      {ConfigTypeLogFormat, {"One", "Two"}},
      {ConfigTypeFile, {"One", "Two"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    ViewsProfile p;
    p.Read(kExample);
    ASSERT_EQ(p.TakeError(), "");
    p.Read(other, c.type);
    ASSERT_EQ(p.TakeError(), "");
    std::vector<std::string> names;
    for (const View *view : p.views()) names.push_back(view->name.c_str());
    EXPECT_EQ(names, c.names);
  }
}

TEST(ViewInfoTest, ABrokenTextFailsAtTheWordAndKeepsTheViewsBeforeIt) {
  const std::string good =
      "view_info standard \"Good\" inherit collapsed "
      "\"g\" \"overview\" \"nofilters\" true true page_views InfoBar 10 20 0 collapsed subview_end ";
  // The parameter number counts from the first word of the view or subview being read, not from
  // the start of view_info. In the subview b, the words b, overview and nofilters are 1 to 3, so
  // maybe is 4; ten follows InfoBar, which is 7, and is 8. In the last case Bad and inherit are 1
  // and 2, and the missing word is 3.
  struct Case {
    const char *rest;
    const char *message;
  } cases[] = {
      {"\"Bad\" inherit collapsed \"b\" \"overview\" \"nofilters\" maybe",
       "Boolean value expected as parameter number 4 for view_info in configuration test.cfg; found "
       "\"maybe\""},
      {"\"Bad\" inherit collapsed \"b\" \"overview\" \"nofilters\" true true page_views InfoBar ten",
       "Integer value expected as parameter number 8 for view_info in configuration test.cfg; found \"ten\""},
      {"\"Bad\" inherit collapsed \"b\" \"overview\" \"nofilters\" true true page_views InfoBar 1 -1",
       "less than minimum"},
      {"\"Bad\" inherit",
       "String value expected as parameter number 3 for view_info in configuration test.cfg; found end of "
       "configuration"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rest);
    ViewsProfile p;
    p.Read(kExample);
    ASSERT_EQ(p.TakeError(), "");
    p.Read(good + c.rest);
    std::string error = p.TakeError();
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // The count of one shows two things: Overview from kExample was removed when the new text was
    // read, and Bad, which broke off before its end, was not added. Good was already complete and
    // stays.
    ASSERT_EQ(p.views().size(), 1u);
    EXPECT_EQ(p.views()[0]->name, "Good");
  }
}

TEST(ViewInfoTest, AViewIsVisibleWhenOneOfItsSubviewsShowsInTheOutputMode) {
  ViewsProfile p;
  View empty(p.ts());
  EXPECT_FALSE(empty.IsVisible());
  View view(p.ts());
  // The first subview is hidden in both modes and the second is shown offline alone, so the view's
  // answer must follow show when interactive is set and showOffline when it is not.
  for (int k = 0; k < 2; k++) {
    auto subview = std::make_unique<Subview>(p.ts(), "overview");
    subview->show = false;
    subview->showOffline = k == 1;
    view.subviews.push_back(std::move(subview));
  }
  p.globals().interactive = true;
  EXPECT_FALSE(view.IsVisible());
  p.globals().interactive = false;
  EXPECT_TRUE(view.IsVisible());
}

TEST(ViewInfoTest, ACopyOfAViewHasCopiesOfItsSubviews) {
  ViewsProfile p;
  p.Read(kExample);
  ASSERT_EQ(p.TakeError(), "");
  View &view = *p.views()[0];
  view.expanded = true;
  std::unique_ptr<View> copy(view.Clone());
  EXPECT_EQ(Describe({copy.get()}), Describe({&view}));
  ASSERT_EQ(copy->subviews.size(), 1u);
  // Equal descriptions would also come from two views sharing one subview, so the addresses are
  // compared, and a change to the copy must not reach the original.
  EXPECT_NE(copy->subviews[0].get(), view.subviews[0].get());
  copy->subviews[0]->name = "changed";
  EXPECT_EQ(view.subviews[0]->name, "Overview");
}

TEST(ViewInfoTest, TheEditorSetsAViewsNameAndNothingElseOfTheView) {
  ViewsProfile p;
  View view(p.ts());
  // Three calls, one effect. The name is taken with -1 as the last argument; the same attribute
  // with 0 changes nothing, and filters keeps the inherit that a new view starts with. The ignored
  // calls set no error.
  view.SetAttributeFromForm_E(p.ts(), "name", "x", -1);
  view.SetAttributeFromForm_E(p.ts(), "filters", "nofilters", -1);
  view.SetAttributeFromForm_E(p.ts(), "name", "y", 0);
  EXPECT_EQ(p.TakeError(), "");
  EXPECT_EQ(view.name, "x");
  EXPECT_EQ(view.filters, "inherit");
}

}  // namespace
}  // namespace views_test

namespace views_test {
namespace {

// The view names of a plug-in's view_info, in order: the lines of two blanks
// and a quoted name.
std::vector<std::string> PluginViewNames(const std::string &plugin) {
  std::vector<std::string> names;
  // What stands before view_info is cut off so that quoted lines of earlier sections are not taken
  // for view names. The text must contain that line: otherwise find gives npos and substr throws
  // std::out_of_range.
  std::istringstream lines(plugin.substr(plugin.find("\nview_info\n")));
  std::string line;
  while (std::getline(lines, line)) {
    // A view name stands two blanks in; deeper lines have a third blank where the quote is
    // expected. For the nine characters of two blanks and "Pages", substr(3, 5) gives Pages. The
    // size test leaves out an empty name, whose line has four characters. Names are returned as
    // written, with any escapes undecoded.
    if (line.size() > 4 && line.rfind("  \"", 0) == 0 && line.back() == '"' && line[3] != ' ')
      names.push_back(line.substr(3, line.size() - 4));
  }
  return names;
}

// The built-in log-format plug-ins of the information directory, read by
// the log-format catalogue: listing them reads their views and keeps none;
// applying one that has views gives the profile those views, each subview
// of the plug-in's fields with its type's defaults.
TEST(ViewInfoTest, PluginViewsAreReadWhenTheFormatIsAppliedAndOnlySkippedWhenListed) {
  struct Case {
    const char *plugin, *label;
    std::vector<std::string> security;  // the subview types of "Security summary"
  } cases[] = {
      {"TessmarkSquid",
       "Tessmark Squid-Compatible Log Format",
       {"field:source IP", "field:url", "field:worm", "field:server response", "field:action",
        "field:authenticated user", "field:filter category", "field:peer status"}},
      {"TessmarkCustom",
       "Tessmark Custom Log Format",
       {"field:source IP", "field:url", "field:worm", "field:server response", "field:action",
        "field:authenticated user", "field:filter category", "field:peer status"}},
  };
  ViewsProfile p;
  p.Read(kExample);
  ASSERT_EQ(p.TakeError(), "");
  EnsureLogFormatsExist_E(p.ts());
  ASSERT_EQ(p.TakeError(), "");
  sstring list = GetLogFileFormat_E(p.ts(), nullptr, false, true, false);
  ASSERT_EQ(p.TakeError(), "");
  for (const Case &c : cases)
    EXPECT_NE(std::string(list.c_str()).find(c.label), std::string::npos) << list.c_str();
  EXPECT_EQ(p.ViewInfo(), kExample);

  // Both cases run on the same profile, so in the second one the comparison of names also shows
  // that the views of the first format were replaced and not added to.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plugin);
    p.Read(std::string("log_file_format \"") + c.label + "\"");
    ASSERT_EQ(p.TakeError(), "");
    GetLogFileFormat_E(p.ts());
    ASSERT_EQ(p.TakeError(), "");
    std::vector<std::string> names;
    for (const View *view : p.views()) names.push_back(view->name.c_str());
    const std::string installed = test_files::ReadFile((LogFormatsDirectory() + c.plugin).c_str());
    EXPECT_EQ(names, PluginViewNames(installed));
    ASSERT_GE(p.views().size(), 3u);
    const View &security = *p.views()[2];
    EXPECT_EQ(security.name, "Security summary");
    std::vector<std::string> types;
    for (const std::unique_ptr<Subview> &subview : security.subviews) types.push_back(subview->type.c_str());
    EXPECT_EQ(types, c.security);
    for (const std::unique_ptr<Subview> &subview : security.subviews) {
      SCOPED_TRACE(subview->type.c_str());
      Subview fresh(p.ts(), subview->type);
      // A field such as worm is not among those of the web profile, so a number other than -1
      // shows that the plug-in's own fields were in place when its subviews were resolved.
      EXPECT_NE(subview->dbFieldNum, -1);
      EXPECT_EQ(subview->visibleElements, fresh.visibleElements);
      EXPECT_EQ(subview->maxTableRows, 10);
      EXPECT_EQ(subview->maxTableRowsOffline, 20);
    }
  }
}

}  // namespace
}  // namespace views_test
