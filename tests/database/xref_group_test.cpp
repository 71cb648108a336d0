/*
 * Checks how a profile's cross-reference groups, each a list of field numbers, are read from
 * configuration text, written back, rebuilt from a matrix of field pairs or from form input, and
 * chosen for a page. ReadGroups feeds text into a profile and returns what GroupsOf then finds in
 * its info, so the reading tests compare plain nested lists. The order of the groups and of the
 * fields within a group counts in these comparisons. State lives in the profile, so a case that
 * must start clean builds a new one.
 */
#include "database/xref_group.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/read_config_file.h"
#include "core/globals.h"
#include "database_fixture.h"

namespace {

using Groups = std::vector<std::vector<long>>;

// Copies the field lists in stored order, so the result stays valid for comparison after the
// groups are rebuilt.
Groups GroupsOf(DatabaseProfile &p) {
  Groups out;
  for (const XrefGroup *g : p.info().xrefGroups) out.push_back(g->fields);
  return out;
}

// Fields 0 page, 1 web browser, 2 date/time, 3 hostname, 4 visitor id.
std::vector<TestField> WebFields() {
  return {{"page", kLogFieldTypePage, "/"},
          {"web browser"},
          {"date/time", kLogFieldTypeDateTime},
          {"hostname", kLogFieldTypeHost},
          {"visitor id", kLogFieldTypeVisitorId}};
}

// Through the configuration interpreter; the numbered form straight
// through the option's reader, since the interpreter then converts the whole
// profile from the older layout.
Groups ReadGroups(DatabaseProfile &p, const std::string &text, std::string *error = nullptr) {
  // None of the named texts used here holds a comma or semicolon, so either character is enough to
  // tell the numbered form.
  if (text.find(',') != std::string::npos || text.find(';') != std::string::npos) {
    ConfigTokenList words;
    TokenizeConfigurationText_E(p.ts(), text.c_str(), "test", ConfigTypeFile, words);
    ConfigTokenPos position = words.begin();
    GetCrossReferenceGroupsFromConfig_E(p.ts(), nullptr, position, "test", words.end(), ConfigTypeFile);
  } else {
    ReadConfigString_E(p.ts(), text.c_str(), "test", ConfigTypeFile);
  }
  std::string e = p.ts().errorOccurred ? p.TakeError() : "";
  // A caller that passes error judges it itself; otherwise an error fails the test and shows the
  // text that caused it.
  if (error)
    *error = e;
  else
    EXPECT_EQ(e, "") << text;
  return GroupsOf(p);
}

TEST(CrossReferenceGroups, EachTextFormGivesItsGroups) {
  struct Case {
    const char *what;
    std::vector<TestField> fields;
    std::string text;
    Groups groups;
  };
  // Positions are the field numbers: here page is 0, web browser 1 and date/time 2, while in the
  // next list date/time is 1 and hostname 2.
  std::vector<TestField> pbd = {
      {"page", kLogFieldTypePage, "/"}, {"web browser"}, {"date/time", kLogFieldTypeDateTime}};
  std::vector<TestField> phv = {{"page", kLogFieldTypePage, "/"},
                                {"date/time", kLogFieldTypeDateTime},
                                {"hostname", kLogFieldTypeHost},
                                {"visitor id", kLogFieldTypeVisitorId}};
  // Fields that no group names follow as groups of their own, except the visitor id. So page with
  // date/time over the web fields leaves 1 to be added as {1}, but 4 never appears. Names after
  // the last xref_group_end are dropped, and repeated groups or fields count once. The numbered
  // form counts from 1: "1,2;3" gives {0, 1} and {2}, then {3} is added for the hostname.
  const Case cases[] = {
      {"only the end word", WebFields(), "crg xref_groups_end", {{0}, {1}, {2}, {3}}},
      {"default", WebFields(), "cross_reference_groups default", {{0}, {1}, {2}, {3}}},
      {"named, with a quoted name",
       pbd,
       "crg page \"web browser\" xref_group_end xref_groups_end",
       {{0, 1}, {2}}},
      {"the date/time rule that holds",
       phv,
       "crg page date/time xref_group_end hostname date/time xref_group_end xref_groups_end",
       {{0, 1}, {2, 1}}},
      {"a field outside every date/time group",
       WebFields(),
       "crg page date/time xref_group_end hostname date/time xref_group_end xref_groups_end",
       {{0, 2}, {3, 2}, {1}}},
      {"a group named twice",
       pbd,
       "crg page date/time xref_group_end page date/time xref_group_end xref_groups_end",
       {{0, 2}, {1}}},
      {"only unknown fields, and names after the last group",
       pbd,
       "crg nothing xref_group_end page \"web browser\" xref_groups_end",
       {{0}, {1}, {2}}},
      {"the visitor id is never grouped",
       WebFields(),
       "crg page \"visitor id\" xref_group_end xref_groups_end",
       {{0}, {1}, {2}, {3}}},
      {"a field named twice in one group",
       pbd,
       "crg page page date/time xref_group_end xref_groups_end",
       {{0, 2}, {1}}},
      {"the numbered form", WebFields(), "crg 1,2;3", {{0, 1}, {2}, {3}}},
  };
  for (const Case &c : cases) {
    DatabaseProfile p(c.fields, {}, true);
    EXPECT_EQ(ReadGroups(p, c.text), c.groups) << c.what;
  }
}

TEST(CrossReferenceGroups, NumberedFormMarksTheOldLayoutAndRefusesLargeNumbers) {
  DatabaseProfile p(WebFields(), {}, true);
  ReadGroups(p, "crg 1,2;3");
  EXPECT_EQ(p.config().v5ConversionNeeded, 1);
  DatabaseProfile q(WebFields(), {}, true);
  std::string error;
  // 3 becomes the finished group {2}. The next group has taken 1 when 1001 is refused, so it is
  // not stored, and no single-field groups are added for the other fields either.
  ReadGroups(q, "crg 3;1,1001", &error);
  EXPECT_NE(error.find("{ERROR_INTERNAL_MISC}"), std::string::npos);
  EXPECT_EQ(GroupsOf(q), (Groups{{2}})) << "the group finished before the bad number stays";
}

TEST(CrossReferenceGroups, WrittenTextReadsBackToTheSameGroups) {
  std::vector<TestField> fields = {{"page", kLogFieldTypePage, "/"},
                                   {"web browser"},
                                   {"date/time", kLogFieldTypeDateTime},
                                   {"odd \"name\" #1"}};
  // The third text names the odd field with %22 for the quote and %23 for the number sign, which
  // would otherwise clash with the quoting of names.
  for (std::string text :
       {"crg page \"web browser\" xref_group_end date/time page xref_group_end xref_groups_end",
        "crg xref_groups_end", "crg \"odd %22name%22 %231\" page xref_group_end xref_groups_end"}) {
    DatabaseProfile p(fields, {}, true);
    Groups first = ReadGroups(p, text);
    sstring written = GetCrossReferenceGroupsAsString_E(p.ts(), false);
    ASSERT_FALSE(p.ts().errorOccurred);
    DatabaseProfile q(fields, {}, true);
    EXPECT_EQ(ReadGroups(q, written.c_str()), first) << written.c_str();
    // Writing must also be stable: the groups read from the written text give exactly that text
    // again.
    EXPECT_EQ(GetCrossReferenceGroupsAsString_E(q.ts(), false), written);
  }
  DatabaseProfile p(fields, {}, true);
  ReadGroups(p, "crg page \"web browser\" xref_group_end xref_groups_end");
  // The groups added for unnamed fields are written out too. A name is quoted when it holds a
  // space, as "web browser" does, while date/time stands bare.
  EXPECT_STREQ(GetCrossReferenceGroupsAsString_E(p.ts(), false).c_str(),
               "cross_reference_groups\n"
               "  page \"web browser\" xref_group_end\n"
               "  date/time xref_group_end\n"
               "  \"odd %22name%22 %231\" xref_group_end\n"
               "xref_groups_end\n");
}

TEST(CrossReferenceGroups, GreedyRegroupingOfAMatrix) {
  // Four fields, no date/time: 0-1, 1-2, 0-2 form a triangle; 2-3 a pair.
  DatabaseProfile p({{"a"}, {"b"}, {"c"}, {"d"}}, {});
  ThreadStruct &ts = p.ts();
  SetupXrefsArray(ts);
  // Each pair is marked in one order only. The equal pairs mark each field with itself.
  for (auto [a, b] : {std::pair{0L, 1L}, {1, 2}, {0, 2}, {2, 3}, {0, 0}, {1, 1}, {2, 2}, {3, 3}})
    SetXreffed(ts, a, b, true);
  ResetXrefGroups_E(ts);
  BuildXrefGroupsFromXrefsArray_E(ts);
  // Field 3 cannot join the first group, because 0-3 and 1-3 are not marked. The pair 2-3
  // therefore needs a second group, in which 2 appears again.
  EXPECT_EQ(GroupsOf(p), (Groups{{0, 1, 2}, {2, 3}}));
  // A field beyond the matrix is not cross-referenced and grows it.
  EXPECT_FALSE(IsXreffed(ts, 9, 0));
  EXPECT_EQ(p.globals().crossReferenceMarksSize, 19u);
  // Marks made before the matrix grew must survive at their new places.
  EXPECT_TRUE(IsXreffed(ts, 2, 3));

  // Form pairs outside the fields are ignored.
  p.globals().cgiXrefFirstFields = new std::vector<long>{0, 1, 7, -1};
  // The two lists are read side by side: (0, 1), (1, 1), (7, 0) and (-1, 0). The last two fall
  // outside fields 0 to 3, and the groups built earlier are replaced, not extended.
  p.globals().cgiXrefSecondFields = new std::vector<long>{1, 1, 0, 0};
  BuildXrefGroupsFromCGI_E(ts);
  EXPECT_EQ(GroupsOf(p), (Groups{{0, 1}}));
  EXPECT_FALSE(ts.errorOccurred);
}

TEST(CrossReferenceGroups, GroupsMadeAnewHoldEachSetOfFieldsOnce) {
  // Single-field groups, then every field cross-referenced with the
  // date/time field (as the profile wizard's name page does): the walk gives
  // "b" the date/time field in one group, and the date/time rule appends it
  // to "b"'s own group, so the same two fields stand in two groups.
  DatabaseProfile p({{"a"}, {"date/time", kLogFieldTypeDateTime}, {"b"}}, {{0}, {1}, {2}});
  ThreadStruct &ts = p.ts();
  SetupXrefsArray(ts);
  for (auto [a, b] : {std::pair{0L, 0L}, {1, 1}, {2, 2}, {0, 1}, {2, 1}}) SetXreffed(ts, a, b, true);
  BuildXrefGroupsFromXrefsArray_E(ts);
  ASSERT_FALSE(ts.errorOccurred);
  EXPECT_EQ(GroupsOf(p), (Groups{{0, 1}, {1, 2}, {2, 1}}));
  // {1, 2} and {2, 1} hold the same fields, so order is ignored when comparing groups, and the
  // earlier one stays with its own order.
  DropRepeatedXrefGroups(p.info());
  EXPECT_EQ(GroupsOf(p), (Groups{{0, 1}, {1, 2}}));
}

// Stands in for a page's limits: a field counts as limited exactly when it is in the given set.
class Limits : public PageLimits {
 public:
  explicit Limits(std::set<long> limited) : limited_(std::move(limited)) {}
  bool IsLimited_E(ThreadStruct &, long field) override { return limited_.count(field) > 0; }

 private:
  std::set<long> limited_;
};

TEST(CrossReferenceGroups, PagesAreServedByTheFirstGroupHoldingTheirFields) {
  DatabaseProfile p(WebFields(), {{0, 2}, {3, 2}, {1}, {0}});
  ThreadStruct &ts = p.ts();
  // A group serves a page when it holds the main field and each limited field. With 2 limited and
  // main field 3, group 0 lacks 3, so group 1 is taken. Main field 0 alone fits groups 0 and 3,
  // and the earlier one wins. A main field of -1 asks for nothing beyond the limited fields.
  struct Case {
    std::set<long> limited;
    long mainField;
    long group;  // -1: none
  } cases[] = {
      {{}, 0, 0}, {{}, 1, 2}, {{2}, 3, 1}, {{1}, 0, -1}, {{0, 2}, -1, 0}, {{}, 4, -1},
  };
  for (const Case &c : cases) {
    Limits page(c.limited);
    const XrefGroup *found = FindXrefGroupForPage(ts, page, c.mainField);
    // The pointer is turned into a position for comparison; when no group is found, nothing
    // matches and -1 remains.
    long index = -1;
    for (size_t i = 0; i < p.info().xrefGroups.size(); i++)
      if (p.info().xrefGroups[i] == found) index = static_cast<long>(i);
    EXPECT_EQ(index, c.group) << "main field " << c.mainField;
  }
}

}  // namespace
