// What one submitted form variable means: each rule on its variable, the
// ignored names, values that reach their option exactly, values in parts in
// and out of order, and the profile names a form may save.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/thread_struct.h"
#include "server/handle_cgi_variable.h"
#include "server/save_click.h"
#include "server_fixture.h"

namespace {

using server_test::ServerContext;

struct Variable {
  const char *name, *value;
};

// A row lists the state after all of its variables have been handled, with an empty text for state
// that must stay untouched. The two xref lists belong together by position.
struct RuleCase {
  const char *title;
  std::vector<Variable> variables;
  const char *formText, *category, *checked, *singleFilters;
  long expand, collapse, expandAll, collapseAll;  // -1: not set
  std::vector<long> xrefFirst, xrefSecond;
};

TEST(FormVariable, EachRuleActsOnItsVariable) {
  // Numbers are read from the digits behind the prefix: "expandfieldlimit17" gives 17, no digits
  // give 0, and a number too large for a long stops at LONG_MAX instead of wrapping round. A box
  // name holds two numbers, so "xref2_10" puts 2 in the first list and 10 in the second, and
  // "xref3_x" puts 3 and 0. The rows with ignored names expect no error and no change, which sets
  // them apart from names that are unknown.
  const RuleCase cases[] = {
      {"build button", {{"createdatabase", "Build"}}, "cm createdatabase ", "", "", "", -1, -1, 0, 0, {}, {}},
      {"update button", {{"updatedatabase", "x"}}, "cm updatedatabase ", "", "", "", -1, -1, 0, 0, {}, {}},
      {"html button", {{"generatehtml", "x"}}, "cm generate_html_files ", "", "", "", -1, -1, 0, 0, {}, {}},
      {"browse button", {{"browselog", "x"}}, "cm browselog ", "", "", "", -1, -1, 0, 0, {}, {}},
      {"tab image button", {{"gotocatstatsmisc.x", "4"}, {"gotocatstatsmisc.y", "5"}}, "", "statsmisc", "", "",
       0, 0, 0, 0, {}, {}},
      {"tab .y twin alone", {{"gotocatheader.y", "5"}}, "", "", "", "", -1, -1, 0, 0, {}, {}},
      {"tab chosen by script", {{"cgionly_newcategory", "security"}}, "", "security", "", "", -1, -1, 0, 0, {}, {}},
      {"no tab chosen", {{"cgionly_newcategory", "none"}}, "", "", "", "", -1, -1, 0, 0, {}, {}},
      {"checked rows, any value",
       {{"cgionly_checkedlimititem_12", "on"}, {"cgionly_checkedlimititem_7", ""}},
       "", "", "*12;*7;", "", -1, -1, 0, 0, {}, {}},
      {"tree buttons with blanks and plus signs",
       {{"delete this view 3", "x"}, {"expand+every+logfield", "x"}, {"lower+this+0", "x"}},
       "", "", "", "", -1, -1, 0, 0, {}, {}},
      {"filter editor controls",
       {{"expandfieldlimit17", "x"}, {"collapsefieldlimit4", "x"}, {"expandalllimits", "x"},
        {"collapsealllimits", "x"}},
       "", "", "", "", 17, 4, 1, 1, {}, {}},
      {"controls without digits give 0", {{"expandfieldlimitx", "x"}}, "", "", "", "", 0, -1, 0, 0, {}, {}},
      // Task numbers run to ten digits: every digit counts.
      {"numbers of ten digits", {{"expandfieldlimit1740229434", "x"}}, "", "", "", "", 1740229434, -1, 0, 0, {}, {}},
      {"numbers past the largest", {{"collapsefieldlimit99999999999999999999999", "x"}}, "", "", "", "", -1,
       LONG_MAX, 0, 0, {}, {}},
      {"cross-reference boxes in name order",
       {{"xref2_10", "on"}, {"xref3_4", "on"}, {"xref3_x", "on"}},
       "", "", "", "", -1, -1, 0, 0, {2, 3, 3}, {10, 4, 0}},
      {"single filters joined", {{"singlefilter1", "a b"}, {"singlefilter2", "c"}}, "", "", "", "*a b;*c", -1, -1, 0, 0, {}, {}},
      {"ignored names and prefixes",
       {{"password", "p"},
        {"password1", "p"},
        {"password2", "p"},
        {"authpassword", "p"},
        {"authusername", "u"},
        {"entered_config_password", "p"},
        {"check_password", "p"},
        {"cgionly_formtoken", "t"},
        {"cgionly_anything", "t"},
        {"treevar_view_0", "v"},
        {"browsefor_log_source", "b"},
        {"viewinfo_3", "v"},
        {"toggleviewelement_x", "v"},
        {"save", "Save"},
        {"kill", "Kill"},
        {"applylimits", "Apply"},
        {"quickstart", "x"},
        {"searchdocstext", "x"}},
       "", "", "", "", -1, -1, 0, 0, {}, {}},
  };
  for (const RuleCase &c : cases) {
    SCOPED_TRACE(c.title);
    // Several rules append to what is already there, so each row needs a context of its own.
    ServerContext context;
    GlobalsStruct &g = context.globals();
    // A row's variables share one context and are handled in the order listed, which is how
    // "*12;*7;" builds up. A failed ASSERT leaves the whole test, so the rows after it are not
    // tried.
    for (const Variable &v : c.variables) {
      HandleCGIVariable_E(context.ts(), v.name, v.value);
      ASSERT_FALSE(context.ts().errorOccurred) << context.TakeError();
    }
    EXPECT_EQ(std::string(g.formConfigText.c_str()), c.formText);
    EXPECT_EQ(std::string(g.newCategory.c_str()), c.category);
    EXPECT_EQ(std::string(g.checkedLimitItems.c_str()), c.checked);
    // Here the semicolon stands only between items, whereas the checked items above end with one.
    EXPECT_EQ(std::string(SingleFilterItems(g).c_str()), c.singleFilters);
    // Not set (-1) and 0 read alike here.
    EXPECT_EQ(g.expandfieldlimit < 0 ? 0 : g.expandfieldlimit, c.expand < 0 ? 0 : c.expand);
    EXPECT_EQ(g.collapsefieldlimit < 0 ? 0 : g.collapsefieldlimit, c.collapse < 0 ? 0 : c.collapse);
    EXPECT_EQ(g.expandalllimits, c.expandAll);
    EXPECT_EQ(g.collapsealllimits, c.collapseAll);
    // The lists do not exist until a box arrives, so a null pointer, not an empty list, means that
    // no box was sent.
    if (c.xrefFirst.empty()) {
      EXPECT_EQ(g.cgiXrefFirstFields, nullptr);
    } else {
      // This has to be an ASSERT, since the next lines dereference the list.
      ASSERT_NE(g.cgiXrefFirstFields, nullptr);
      EXPECT_EQ(*g.cgiXrefFirstFields, c.xrefFirst);
      EXPECT_EQ(*g.cgiXrefSecondFields, c.xrefSecond);
    }
  }
}

// TakeError clears the first failure, so the second name is judged by itself. A quote inside a
// name gets the same error as an unknown name.
TEST(FormVariable, ANameThatNamesNoOptionFails) {
  ServerContext context;
  HandleCGIVariable_E(context.ts(), "no_such_option_here", "1");
  EXPECT_EQ(context.TakeError(), "{ERROR_UNKNOWN_CONFIG_COMMAND}");
  HandleCGIVariable_E(context.ts(), "ph\"cm", "1");
  EXPECT_EQ(context.TakeError(), "{ERROR_UNKNOWN_CONFIG_COMMAND}");
  // A name with blanks is a page's button, never an option.
  HandleCGIVariable_E(context.ts(), "ph cm create_database", "1");
  // The name with blanks contains the words of an option, yet it must neither fail nor add to the
  // configuration text.
  EXPECT_FALSE(context.ts().errorOccurred);
  EXPECT_EQ(std::string(context.globals().formConfigText.c_str()), "");
}

// A name such as "pcsc-3_2_of_3" carries the option, the number of the part and the count of
// parts. The text is added only once the last part is in, which gives "pcsc 3  1 2 3 " in one go.
// A missing last part raises no error but leaves the text empty. A wrong part number and a
// different option, here 4 while 3 is pending, have separate errors.
TEST(FormVariable, ValuesInPartsAreCollectedInOrder) {
  struct Case {
    const char *title;
    std::vector<Variable> parts;
    const char *error;     // "" when every part is taken
    const char *formText;  // after the parts
  } cases[] = {
      {"in order", {{"pcsc-3_1_of_3", "1"}, {"pcsc-3_2_of_3", "2"}, {"pcsc-3_3_of_3", "3"}}, "",
       "pcsc 3  1 2 3 "},
      {"last part missing", {{"pcsc-3_1_of_3", "1"}, {"pcsc-3_2_of_3", "2"}}, "", ""},
      {"second part first", {{"pcsc-3_2_of_3", "2"}}, "{ERROR_OUT_OF_SEQUENCE}", ""},
      {"a part skipped", {{"pcsc-3_1_of_3", "1"}, {"pcsc-3_3_of_3", "3"}}, "{ERROR_OUT_OF_SEQUENCE}", ""},
      {"another option while one is pending",
       {{"pcsc-3_1_of_3", "1"}, {"pcsc-4_1_of_3", "1"}},
       "{ERROR_UNEXPECTED_VALUE_CGI}",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    ServerContext context;
    std::string error;
    // Sending stops at the first error, so the error compared below belongs to the part that
    // caused it.
    for (const Variable &v : c.parts) {
      HandleCGIVariable_E(context.ts(), v.name, v.value);
      if (context.ts().errorOccurred) {
        error = context.TakeError();
        break;
      }
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(std::string(context.globals().formConfigText.c_str()), c.formText);
  }
}

// The names cover a step upwards at the start, an absolute path and steps upwards further in. All
// of them must fail with the divider error.
TEST(FormVariable, ProfileFromOutsideTheProfileFoldersIsNotRead) {
  for (const char *name : {"../secret", "/etc/passwd", "a/../../b"}) {
    SCOPED_TRACE(name);
    ServerContext context;
    HandleCGIVariable_E(context.ts(), "rfcf", name);
    EXPECT_EQ(context.TakeError(), "{ERROR_DIR_DIVIDER_IN_CGI}");
  }
}

// The longest accepted name has 249 characters; with 250 the error gives that limit in PARAM1.
// Some names break several rules, and the rows fix which one is reported: "../DefaultConfig" is
// refused for its "/" although it starts with a dot, and ".." is refused for its leading dot
// although "a..b" is refused for the "..". A single dot inside a name is allowed.
TEST(ProfileName, NamesAreRefusedAndAccepted) {
  struct Case {
    std::string name;
    const char *error, *param;
  } cases[] = {
      {"sample", "", ""},
      {"my site 2", "", ""},
      {std::string(249, 'a'), "", ""},
      {std::string(250, 'a'), "{ERROR_CONFIG_NAME_TOO_LONG}", "249"},
      {"", "{ERROR_CONFIG_NAME_EMPTY}", ""},
      {"a]b", "{ERROR_CONFIG_NAME_CONTAINS_BRACKETS}", ""},
      {"a[b", "{ERROR_CONFIG_NAME_CONTAINS_BRACKETS}", ""},
      {"a/b", "{ERROR_CONFIG_NAME_CONTAINS_DIVIDER}", "/"},
      {"a\\b", "{ERROR_CONFIG_NAME_CONTAINS_DIVIDER}", "\\"},
      {".hidden", "{ERROR_CONFIG_NAME_STARTS_WITH_DOT}", ""},
      {"..", "{ERROR_CONFIG_NAME_STARTS_WITH_DOT}", ""},
      {"a.b", "", ""},
      {"a..b", "{ERROR_CONFIG_NAME_CONTAINS_DIVIDER}", ".."},
      {"../DefaultConfig", "{ERROR_CONFIG_NAME_CONTAINS_DIVIDER}", "/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ServerContext context;
    CheckProfileName_E(context.ts(), sstring(c.name.c_str(), c.name.size()));
    EXPECT_EQ(context.TakeError(), c.error);
    // Rows without a parameter skip this check, so an empty param does not claim that PARAM1 is
    // empty.
    if (*c.param) {
      EXPECT_EQ(context.Param("PARAM1"), c.param);
    }
  }
}

}  // namespace
