// The search-terms table: phrases split into words, traffic summed per word.
#include "graphs/search_terms.h"

#include "options/field_roles.h"
#include "tables/table_profile.h"

namespace {

using namespace tables_test;

class SearchTerms : public ::testing::Test {
 protected:
  SearchTerms() { p.UseView("search_terms_computed", {"HitsColumn", "PageViewsColumn", "BytesColumn"}); }
  // Computes the table of the unrestricted page.
  TableRows Compute(SortedInfo &totals) {
    PageDescriptor page(p.ts());
    TableRows rows;
    ComputeSearchTerms_E(p.ts(), page, rows, totals);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return rows;
  }
  TableProfile p;
};

TEST_F(SearchTerms, EachWordSumsThePhrasesItIsIn) {
  // The flat agent field takes the part of the search phrase field.
  DBFieldNum(p.globals(), kSearchPhraseDBField) = kAgent;
  const struct {
    const char *phrase;
    uint64_t hits;
  } phrases[] = {{"red shoes", 10}, {"blue shoes", 5}, {"(no search phrase)", 40}, {"  ", 3}};
  for (const auto &phrase : phrases) p.Hit(kAgent, phrase.phrase, phrase.hits);
  p.Num(kAgent, "green socks");  // an item without traffic
  p.Write();

  SortedInfo totals;
  TableRows rows = Compute(totals);
  const struct {
    const char *word;
    uint64_t hits;
  } expected[] = {{"blue", 5}, {"red", 10}, {"shoes", 15}};
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(expected[i].word);
    EXPECT_EQ(rows[i].first, 0u);
    EXPECT_EQ(std::string(rows[i].second.label.c_str()), expected[i].word);
    EXPECT_EQ(rows[i].second.hits, expected[i].hits);
    EXPECT_EQ(rows[i].second.pageViews, expected[i].hits);
    EXPECT_EQ(rows[i].second.bytes, 100.0 * static_cast<double>(expected[i].hits));
    EXPECT_EQ(rows[i].second.visitors, 0);
  }
  // Every word counts its phrase's traffic once more.
  EXPECT_EQ(totals.hits, 30u);
  EXPECT_EQ(totals.pageViews, 30u);
  EXPECT_EQ(totals.bytes, 3000.0);
  EXPECT_EQ(p.TakePage(), "");
}

TEST_F(SearchTerms, WithoutAPhraseFieldThePageSaysSo) {
  DBFieldNum(p.globals(), kSearchPhraseDBField) = -1;
  SortedInfo totals;
  EXPECT_TRUE(Compute(totals).empty());
  EXPECT_EQ(totals.hits, 0u);
  EXPECT_EQ(p.TakePage(),
            "Search terms are not available because there is no search phrases field in your database.<p>\n");
}

}  // namespace
