// The standard views of a new profile, made from its database fields: which
// views there are, in which order, with which types, and what the
// single-page summary holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "views_fixture.h"

namespace views_test {
namespace {

// "name | type" of every view but the summary, which must hold exactly one
// subview of the same name.
std::vector<std::string> ViewList(ViewsProfile &p) {
  std::vector<std::string> list;
  for (const View *view : p.views()) {
    if (view->name == "Single-page summary") continue;
    // EXPECT, not ASSERT: a fatal assertion needs a function that returns void, and this one
    // returns the list. After a failure the loop goes on, so the next line has to guard the [0]
    // access.
    EXPECT_EQ(view->subviews.size(), 1u) << view->name.c_str();
    if (view->subviews.empty()) continue;
    EXPECT_EQ(view->subviews[0]->name, view->name);
    list.push_back(std::string(view->name.c_str()) + " | " + view->subviews[0]->type.c_str());
  }
  return list;
}

// The summary view, which comes last.
const View *Summary(ViewsProfile &p) {
  // The empty check must come first, since back() on an empty vector is undefined. A summary that
  // stands anywhere but last also gives nullptr.
  if (p.views().empty() || p.views().back()->name != "Single-page summary") return nullptr;
  return p.views().back();
}

std::vector<std::string> SummaryList(ViewsProfile &p) {
  std::vector<std::string> list;
  const View *summary = Summary(p);
  // A marker entry in place of an empty list, so that a profile without a final summary cannot
  // match an expected list.
  if (!summary) return {"(no summary last)"};
  for (const std::unique_ptr<Subview> &subview : summary->subviews)
    list.push_back(std::string(subview->name.c_str()) + " | " + subview->type.c_str());
  return list;
}

// The order is part of the rule and the positions are used: [0] and [1] are the weekday views, [2]
// and [3] the hour views. The case with days but no hours picks the first two, so an entry
// inserted here shifts what it expects.
const std::vector<std::string> kDayAndHourViews = {
    "Weekdays (computed) | days_of_week_computed", "Weekdays, avg. (computed) | average_days_of_week",
    "Hours (computed) | hours_of_day_computed", "Hours, average (computed) | average_hours_of_day"};
const std::vector<std::string> kAllSessionViews = {"Sessions overview | sessions_summary",
                                                   "Paths (clickstreams) | session_paths",
                                                   "Paths through a page | session_page_paths",
                                                   "Entry pages | entry_pages",
                                                   "Exit pages | exit_pages",
                                                   "Time spent on each page | time_per_page",
                                                   "Session visitors | session_visitors",
                                                   "Individual Session(s) | sessions"};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string> &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct ProfileCase {
  const char *what;
  std::vector<DatabaseField> fields;
  // Fields in different groups are not cross-referenced with each other. The last case puts the
  // server response in a group of its own, which takes away the 404 view, as that needs page and
  // response together.
  std::vector<std::vector<std::string>> groups;  // {} for one group of every field
  std::string options;
  // Wizard form variables, set after the profile is built from its options and before the default
  // views are made.
  std::map<std::string, std::string> form;
  std::vector<std::string> views;
  std::vector<std::string> summary;
};

// The visitor id is a field of the database but gets no table view of its own in the expected
// lists.
const std::vector<DatabaseField> kWeb = {
    {"page"}, {"date/time"}, {"hostname"}, {"server response"}, {"visitor id"}};

std::vector<ProfileCase> Cases() {
  // One page field makes three views of the same type field:page, so the label is what tells them
  // apart. The third also needs the server response field.
  const std::vector<std::string> pageViews = {"Pages | field:page", "Pages/directories | field:page",
                                              "Broken links (404s) | field:page"};
  const std::vector<std::string> dateViews = {"Graphs of traffic over time | date_graph",
                                              "Days | field:date/time",
                                              "Years/months/days | field:date/time"};
  const std::vector<std::string> otherViews = {"Visitor domains/hosts | field:hostname",
                                               "Server responses | field:server response"};
  // The summary has an order of its own: the graphs come ahead of the pages, while among the
  // separate views they follow them. The overview, the year tree and the weekday and hour views
  // are left out.
  const std::vector<std::string> summaryFields = {"Graphs of traffic over time | date_graph",
                                                  "Pages | field:page",
                                                  "Pages/directories | field:page",
                                                  "Broken links (404s) | field:page",
                                                  "Days | field:date/time",
                                                  "Visitor domains/hosts | field:hostname",
                                                  "Server responses | field:server response"};
  // The name with {PLURALIZE:...} is compared as stored, with its variables not yet replaced.
  // Other labels differ too: the type sessions is "Individual Session(s)" among the separate
  // views.
  const std::vector<std::string> summarySessions = {
      "Entry pages | entry_pages", "Exit pages | exit_pages", "Time spent per page | time_per_page",
      "Session {PLURALIZE:{VISITOR_NAME}} | session_visitors", "Session ID | sessions"};
  // The number after date/time sets how deep it is kept: 2 gives no weekday or hour views, 3 adds
  // the weekdays, 4 adds the hours too, while the "Days" view is expected in each of the three.
  // Sessions need both the option and a date/time field, so the case without that field expects
  // none although tracking is on. The wizard's tsi can turn tracking off, but "t" does not turn it
  // on when the option says false. The calendar appears when cgionly_xref_datetime is set and
  // there is a date/time field.
  return {
      {"web profile with sessions",
       kWeb,
       {},
       "track_session_information true\n",
       {},
       Concat(
           {{"Overview | overview"}, pageViews, dateViews, kDayAndHourViews, otherViews, kAllSessionViews}),
       Concat({summaryFields, summarySessions})},
      {"date/time cross-referenced with every field by the wizard",
       kWeb,
       {},
       "",
       {{"cgionly_xref_datetime", "t"}},
       Concat({{"Calendar | calendar", "Overview | overview"},
               pageViews,
               dateViews,
               kDayAndHourViews,
               otherViews}),
       summaryFields},
      {"no date/time field",
       {{"page"}, {"hostname"}, {"server response"}, {"visitor id"}},
       {},
       "track_session_information true\n",
       {{"cgionly_xref_datetime", "t"}},
       Concat({{"Overview | overview"}, pageViews, otherViews}),
       {"Pages | field:page", "Pages/directories | field:page", "Broken links (404s) | field:page",
        "Visitor domains/hosts | field:hostname", "Server responses | field:server response"}},
      {"days kept but not hours",
       {{"page"}, {"date/time", 3}, {"hostname"}, {"server response"}, {"visitor id"}},
       {},
       "",
       {},
       Concat({{"Overview | overview"},
               pageViews,
               dateViews,
               {kDayAndHourViews[0], kDayAndHourViews[1]},
               otherViews}),
       summaryFields},
      {"hours kept",
       {{"page"}, {"date/time", 4}, {"hostname"}, {"server response"}, {"visitor id"}},
       {},
       "",
       {},
       Concat({{"Overview | overview"}, pageViews, dateViews, kDayAndHourViews, otherViews}),
       summaryFields},
      {"only months kept",
       {{"page"}, {"date/time", 2}, {"hostname"}, {"server response"}, {"visitor id"}},
       {},
       "",
       {},
       Concat({{"Overview | overview"}, pageViews, dateViews, otherViews}),
       summaryFields},
      {"session tracking turned off in the wizard",
       kWeb,
       {},
       "track_session_information true\n",
       {{"tsi", "f"}},
       Concat({{"Overview | overview"}, pageViews, dateViews, kDayAndHourViews, otherViews}),
       summaryFields},
      {"session tracking off",
       kWeb,
       {},
       "track_session_information false\n",
       {{"tsi", "t"}},
       Concat({{"Overview | overview"}, pageViews, dateViews, kDayAndHourViews, otherViews}),
       summaryFields},
      {"session pages not supported by the log format",
       kWeb,
       {},
       "track_session_information true\n$notsupported sessionpages\n",
       {},
       Concat({{"Overview | overview"},
               pageViews,
               dateViews,
               kDayAndHourViews,
               otherViews,
               {"Sessions overview | sessions_summary", "Session visitors | session_visitors",
                "Individual Session(s) | sessions"}}),
       Concat({summaryFields,
               {"Session {PLURALIZE:{VISITOR_NAME}} | session_visitors", "Session ID | sessions"}})},
      {"page and server response not cross-referenced",
       kWeb,
       {{"page", "date/time", "hostname", "visitor id"}, {"server response"}},
       "",
       {},
       Concat({{"Overview | overview", "Pages | field:page", "Pages/directories | field:page"},
               dateViews,
               kDayAndHourViews,
               otherViews}),
       {"Graphs of traffic over time | date_graph", "Pages | field:page", "Pages/directories | field:page",
        "Days | field:date/time", "Visitor domains/hosts | field:hostname",
        "Server responses | field:server response"}},
  };
}

TEST(DefaultViewsTest, EachProfileGetsItsViewsInOrder) {
  for (const ProfileCase &c : Cases()) {
    SCOPED_TRACE(c.what);
    ViewsProfile p(StructureText(WebLogFields(), c.fields, c.groups), c.options);
    for (const auto &[name, value] : c.form) p.SetFormVariable(name, value);
    SetViewDefaults_E(p.ts());
    // A fatal check: an error in one case ends the whole test, while the two list comparisons
    // below let the loop go on to the next case.
    ASSERT_EQ(p.TakeError(), "");
    EXPECT_EQ(ViewList(p), c.views);
    EXPECT_EQ(SummaryList(p), c.summary);
  }
}

TEST(DefaultViewsTest, DefaultViewsReplaceTheViewsAndReadBack) {
  ViewsProfile p(StructureText(WebLogFields(), kWeb), "track_session_information true\n");
  // Puts a view in place first, so that the check on the front view can tell replacing from
  // appending: after appending, "Old" would still be first.
  p.Read("view_info standard \"Old\" inherit collapsed subview_end view_end");
  ASSERT_EQ(p.TakeError(), "");
  SetViewDefaults_E(p.ts());
  ASSERT_EQ(p.TakeError(), "");
  EXPECT_EQ(p.views().front()->name, "Overview");
  // Writing, reading and writing again must give the same text. This also shows that reading
  // replaces the views, since appending would make the second text longer.
  const std::string text = p.ViewInfo();
  p.Read(text);
  ASSERT_EQ(p.TakeError(), "");
  EXPECT_EQ(p.ViewInfo(), text);
}

TEST(DefaultViewsTest, SpecialViewsShowBottomLevelsAndBrokenLinksFilterForThe404s) {
  ViewsProfile p(StructureText(WebLogFields(), kWeb));
  SetViewDefaults_E(p.ts());
  ASSERT_EQ(p.TakeError(), "");
  // Gives the first subview of the first view with that name, or nullptr when there is none. The
  // view keeps ownership of what is returned.
  auto find = [&](const char *name) -> Subview * {
    for (View *view : p.views())
      if (view->name == name) return view->subviews[0].get();
    return nullptr;
  };
  for (const char *name : {"Pages", "Days", "Broken links (404s)"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(find(name), nullptr);
    EXPECT_TRUE(find(name)->IsViewElementVisible("OnlyBottomLevelItems"));
    EXPECT_TRUE(find(name)->IsViewElementVisible("FieldLimits"));
  }
  EXPECT_FALSE(find("Pages/directories")->IsViewElementVisible("OnlyBottomLevelItems"));
  // The incremental entry keeps the filters the page already has and adds the one on the server
  // response; without it, fields not named would be reset.
  EXPECT_EQ(find("Broken links (404s)")->filters, "incremental,singlefilter:server response:404");
  EXPECT_EQ(find("Pages")->filters, "inherit");
  EXPECT_EQ(p.views().front()->filters, "inherit");
}

TEST(DefaultViewsTest, SummarySubviewsAreSmallTablesWithoutMenus) {
  // A copy, since kWeb is constant. The hour and week fields are added because their tables have
  // row limits of their own.
  std::vector<DatabaseField> fields = kWeb;
  fields.push_back({"hour of day"});
  fields.push_back({"week of year"});
  ViewsProfile p(StructureText(WebLogFields(), fields), "count_hits true track_session_information true\n");
  SetViewDefaults_E(p.ts());
  ASSERT_EQ(p.TakeError(), "");
  const View *summary = Summary(p);
  ASSERT_NE(summary, nullptr);
  for (const std::unique_ptr<Subview> &subview : summary->subviews) {
    SCOPED_TRACE(subview->name.c_str());
    for (const char *hidden :
         {"HitsPieChart", "PageViewsPieChart", "BytesPieChart", "MoreFewerAllLinks", "RemainderRow",
          "TotalsRow", "Instructions", "ViewMenu", "SortMenu", "HitsEquation"})
      EXPECT_FALSE(subview->IsViewElementVisible(hidden)) << hidden;
    EXPECT_TRUE(subview->IsViewElementVisible("FieldLimits"));
    // 24 rows hold a whole day of hours and 52 the weeks of a year; the rest, the date graph and
    // session subviews among them, have 10.
    long rows = subview->type == "field:hour of day" ? 24 : subview->type == "field:week of year" ? 52 : 10;
    EXPECT_EQ(subview->maxTableRows, rows);
  }
  EXPECT_EQ(summary->subviews.front()->type, "date_graph");
  EXPECT_EQ(summary->subviews.back()->type, "sessions");
}

TEST(DefaultViewsTest, PageLabelsNameTheProfilesOwnPageField) {
  std::vector<LogField> logFields = WebLogFields();
  // Entry 0 is the page field of WebLogFields(). Its name alone changes and its type stays, so
  // being the page field must not depend on being called "page".
  logFields[0].name = "url path";
  ViewsProfile p(StructureText(logFields, {{"url path"}, {"date/time"}}));
  SetViewDefaults_E(p.ts());
  ASSERT_EQ(p.TakeError(), "");
  // "url path" becomes "Url paths": first letter raised and an s added. With no server response
  // field there is no 404 view, and with no hostname no host view.
  EXPECT_EQ(ViewList(p),
            (std::vector<std::string>{"Overview | overview", "Url paths | field:url path",
                                      "Url paths/directories | field:url path",
                                      "Graphs of traffic over time | date_graph", "Days | field:date/time",
                                      "Years/months/days | field:date/time", kDayAndHourViews[0],
                                      kDayAndHourViews[1], kDayAndHourViews[2], kDayAndHourViews[3]}));
}

TEST(DefaultViewsTest, FieldViewLabelsUseTheFieldsOwnLabelOrTheGenericOne) {
  ViewsProfile p(StructureText(
      WebLogFields(),
      {{"page"}, {"date/time"}, {"hostname"}, {"server response"}, {"day of week"}, {"hour of day"}}));
  struct Case {
    const char *field, *label;
  } cases[] = {
      {"date/time", "Years/months/days"},      {"hostname", "Visitor domains/hosts"},
      {"server response", "Server responses"}, {"day of week", "Days of the week"},
      {"hour of day", "Hours of the day"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TableViewLabel_E(p.ts(), p.DBField(c.field)), c.label);
    EXPECT_EQ(p.TakeError(), "");
  }
  // -1 stands for a field the database does not have, and gives an empty label.
  EXPECT_EQ(TableViewLabel_E(p.ts(), -1), "");
}

// A W3C log names its own columns: the views show those names as the log
// writes them, never made plural or capitalized into no word.
TEST(DefaultViewsTest, ViewsOfALogsOwnColumnNamesShowTheNamesAsWritten) {
  // The second value gives the role of a column, so cs-uri-stem is still the page field and
  // sc-status the response, whatever their names look like.
  std::vector<LogField> logFields = {
      {"cs-uri-stem", "page", "/"}, {"date/time", "date/time"}, {"s-ip", "flat"},
      {"cs(User-Agent)", "agent"},  {"sc-status", "response"},  {"time-taken", "flat"}};
  ViewsProfile p(StructureText(
      logFields,
      {{"cs-uri-stem"}, {"date/time"}, {"s-ip"}, {"cs(User-Agent)"}, {"sc-status"}, {"time-taken"}}));
  struct Case {
    const char *field, *label;
  } cases[] = {{"s-ip", "s-ip"},
               {"cs(User-Agent)", "cs(User-Agent)"},
               {"sc-status", "sc-status"},
               {"time-taken", "time-taken"}};
  for (const Case &c : cases) {
    EXPECT_EQ(TableViewLabel_E(p.ts(), p.DBField(c.field)), c.label);
    EXPECT_EQ(p.TakeError(), "");
  }
  SetViewDefaults_E(p.ts());
  ASSERT_EQ(p.TakeError(), "");
  std::vector<std::string> views = ViewList(p);
  EXPECT_NE(std::find(views.begin(), views.end(), "cs-uri-stem/directories | field:cs-uri-stem"), views.end())
      << ::testing::PrintToString(views);
  EXPECT_NE(std::find(views.begin(), views.end(), "sc-status | field:sc-status"), views.end());
  // The top pages too: the column's name, not "Cs-uri-stems".
  EXPECT_NE(std::find(views.begin(), views.end(), "cs-uri-stem | field:cs-uri-stem"), views.end())
      << ::testing::PrintToString(views);
  for (const std::string &view : views) EXPECT_EQ(view.find("Cs-uri-stem"), std::string::npos) << view;
}

TEST(DefaultViewsTest, AFieldNameIsNeverReadAsADictionaryReference) {
  // The name is in braces, as variables are written in label texts such as {VISITOR_NAME}. If it
  // were expanded like them, it would not come back as it stands.
  std::vector<LogField> logFields = {{"{ADMIN_PASSWORD}", "flat"}, {"date/time", "date/time"}};
  ViewsProfile p(StructureText(logFields, {{"{ADMIN_PASSWORD}"}, {"date/time"}}));
  // The braces come back unchanged. Unlike s-ip or sc-status in the test above, this name does get
  // the ordinary plural s.
  EXPECT_EQ(TableViewLabel_E(p.ts(), p.DBField("{ADMIN_PASSWORD}")), "{ADMIN_PASSWORD}s");
  EXPECT_EQ(p.TakeError(), "");
}

}  // namespace
}  // namespace views_test
