// The fields derived from the page: file type, the screen report and its
// screen dimensions and depth, and worms.
#include <cstring>

#include "derived_fixture.h"

namespace {

using PageFields = DerivedFieldTest;

// The query is cut off before the last dot is looked for, so "/x.php?a=b.c" gives PHP and not C,
// and a dot in a directory name, as in "/a.b/c", does not count. Six letters still make a type,
// seven do not. Digits alone are no type, though "mp3" is one, and a name that is nothing but an
// extension (".gif") has none.
TEST_F(PageFields, FileTypeIsTheUpperCasedExtension) {
  const struct {
    const char *page, *type;
  } cases[] = {
      {"/index.html", "HTML"}, {"/a/b.tar.gz", "GZ"},       {"/x.php?a=b.c", "PHP"}, {"/song.mp3", "MP3"},
      {"/x.abcdef", "ABCDEF"}, {"/x.abcdefg", "(no type)"}, {"/x.123", "(no type)"}, {"/dir/", "(no type)"},
      {"/x.", "(no type)"},    {".gif", "(no type)"},       {"x.gif", "GIF"},        {"/a.b/c", "(no type)"},
      {"", "(no type)"},
  };
  for (const auto &c : cases) {
    LogEntry &entry = Entry();
    Set(entry, kPageLogField, c.page);
    EXPECT_EQ(Get(entry, kFileTypeLogField), c.type) << c.page;
  }
}

// Without a usable width there are no sizes at all: the height and the depth are dropped too, even
// when the query gives them. A width is cut to five characters, so 123456 is reported as 12345.
TEST_F(PageFields, AScreenReportBecomesOnePageWithItsDimensionsAndDepth) {
  const struct {
    const char *page, *dimensions, *depth;
  } cases[] = {
      {"/log_analysis_screen_info.gif?width=1024&height=768&depth=32", "1024 x 768", "32 bit (full color)"},
      {"/log_analysis_screen_info.gif?width=640&height=480&depth=8", "640 x 480", "8 bit (256 colors)"},
      {"/log_analysis_screen_info.gif?width=800&height=600&depth=1", "800 x 600",
       "1 bit (black/white only; no gray)"},
      {"/log_analysis_screen_info.gif?width=1280&height=1024&depth=15", "1280 x 1024", "15"},
      // 24 has no text of its own, and an empty depth is no depth.
      {"/log_analysis_screen_info.gif?width=1920&height=1080&depth=24", "1920 x 1080", "(-)"},
      {"/log_analysis_screen_info.gif?width=1920&height=1080&depth=", "1920 x 1080", "(-)"},
      {"/log_analysis_screen_info.gif?width=&height=768&depth=8", "(-) x (-)", "(-)"},
      {"/log_analysis_screen_info.gif?width=123456&height=1&depth=1", "12345 x 1",
       "1 bit (black/white only; no gray)"},
      {"/log_analysis_screen_info.gif?height=768&depth=8", "(-) x (-)", "(-)"},
      {"/stats/log_analysis_screen_info.gif?width=1&height=2", "(-) x (-)", "(-)"},
  };
  for (const auto &c : cases) {
    LogEntry &entry = Entry();
    Set(entry, kPageLogField, c.page);
    // Has to run before the fields are read: it moves the query out of the page into the entry,
    // and the sizes are worked out from that copy.
    CaptureScreenInfoRequest_E(ts(), entry);
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
    EXPECT_EQ(Get(entry, kPageLogField), "(screen info)") << c.page;
    EXPECT_EQ(Get(entry, kScreenDimensionsLogField), c.dimensions) << c.page;
    // Asked before the depth is read, because Get computes a field that is not there yet and would
    // hide a depth left unset.
    EXPECT_TRUE(Computed(entry, kScreenDepthLogField)) << "one computation stores both";
    EXPECT_EQ(Get(entry, kScreenDepthLogField), c.depth) << c.page;
  }
}

TEST_F(PageFields, AScreenReportWithoutQueryTakesTheQueryField) {
  LogEntry &entry = Entry();
  Set(entry, kPageLogField, "/log_analysis_screen_info.gif");
  // The page has no "?", so the capture takes the sizes from this field, which must be set before
  // it runs.
  Set(entry, kQueryLogField, "width=1600&height=900&depth=16");
  CaptureScreenInfoRequest_E(ts(), entry);
  EXPECT_EQ(Get(entry, kPageLogField), "(screen info)");
  EXPECT_EQ(Get(entry, kScreenDimensionsLogField), "1600 x 900");
  EXPECT_EQ(Get(entry, kScreenDepthLogField), "16 bit (near full color)");
}

TEST_F(PageFields, WithoutAQueryFieldTheReportKeepsItsPage) {
  // A number of -1 means that there is no such field. With nowhere to take a query from, the
  // capture leaves the page as it is.
  LogFieldNum(*globals, kQueryLogField) = -1;
  LogEntry &entry = Entry();
  Set(entry, kPageLogField, "/log_analysis_screen_info.gif");
  CaptureScreenInfoRequest_E(ts(), entry);
  EXPECT_EQ(Get(entry, kPageLogField), "/log_analysis_screen_info.gif");
  EXPECT_EQ(Get(entry, kScreenDimensionsLogField), "(-) x (-)");
}

TEST_F(PageFields, TheReportKeepsTheFirst99CharactersOfItsQuery) {
  LogEntry &entry = Entry();
  // The sizes fill the first 31 characters, so the cut at 99 falls among the x: 68 of the 200 stay
  // and the dimensions are unharmed.
  std::string query = "width=1024&height=768&depth=32&" + std::string(200, 'x');
  Set(entry, kPageLogField, "/log_analysis_screen_info.gif?" + query);
  CaptureScreenInfoRequest_E(ts(), entry);
  EXPECT_EQ(std::string(entry.screenInfoQuery), query.substr(0, 99));
  EXPECT_EQ(Get(entry, kScreenDimensionsLogField), "1024 x 768");
}

TEST_F(PageFields, OrdinaryPagesHaveNoScreenInfo) {
  LogEntry &entry = Entry();
  Set(entry, kPageLogField, "/index.html?width=1&height=2&depth=8");
  CaptureScreenInfoRequest_E(ts(), entry);
  EXPECT_EQ(Get(entry, kPageLogField), "/index.html?width=1&height=2&depth=8");
  EXPECT_EQ(Get(entry, kScreenDimensionsLogField), "(-) x (-)");
  EXPECT_EQ(Get(entry, kScreenDepthLogField), "(-)");
}

TEST_F(PageFields, NoScreenReportGivesWhatAReportWithoutSizesGives) {
  // The empty query (every ordinary entry) has a road of its own; it must
  // end where queries without usable sizes end.
  const char *queries[] = {"", "x=1", "width=&height=&depth=", "height=768&depth=8"};
  for (const char *query : queries) {
    LogEntry &entry = Entry();
    // Written straight into the entry, past the capture. The longest of these texts has 21
    // characters, well within the 99 the entry keeps.
    std::strcpy(entry.screenInfoQuery, query);
    ComputeScreenInfo_E(ts(), entry);
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
    // Both marks are checked before the first Get, which would otherwise do the computation
    // itself.
    EXPECT_TRUE(Computed(entry, kScreenDimensionsLogField)) << query;
    EXPECT_TRUE(Computed(entry, kScreenDepthLogField)) << query;
    EXPECT_EQ(Get(entry, kScreenDimensionsLogField), "(-) x (-)") << query;
    EXPECT_EQ(Get(entry, kScreenDepthLogField), "(-)") << query;
    EXPECT_STREQ(entry.screenWidth, "(-)") << query;
    EXPECT_STREQ(entry.screenHeight, "(-)") << query;
    EXPECT_STREQ(entry.screenDepth, "(-)") << query;
  }
}

TEST_F(PageFields, WormsAreNamedByTheLastMatchingEntry) {
  const struct {
    const char *page, *worm;
  } cases[] = {
      {"/scripts/root.exe?/c+dir", "Nimda"},
      {"/default.ida?NNNNNNNNNNNNNNNNNNNN%u9090", "Code Red"},
      {"/_vti_bin/owssvr.dll?UL=1&ACT=4", "SharePoint"},
      {"/_vti_bin/shtml.exe/_vti_rpc", "unknown"},
      // Both Nimda's and Code Red's texts: the later entry wins.
      {"/scripts/root.exe/default.ida?x", "Code Red"},
      {"/index.html", "(not a worm)"},
      {"", "(not a worm)"},
  };
  for (const auto &c : cases) {
    LogEntry &entry = Entry();
    Set(entry, kPageLogField, c.page);
    EXPECT_EQ(Get(entry, kWormLogField), c.worm) << c.page;
  }
}

TEST_F(PageFields, AWormStaysOneWhenAFilterRewritesItsPage) {
  LogEntry &entry = Entry();
  Set(entry, kPageLogField, "/MSADC/root.exe?/c+dir");
  EXPECT_EQ(Get(entry, kWormLogField), "Nimda");
  entry.SetFieldByLogFieldNum(ts(), Num(kPageLogField), "/(worm)");
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  // The new page drops the computed mark, so the next Get works the worm out again. It still
  // answers Nimda, although "/(worm)" holds none of the text that was matched: the entry remembers
  // what its first page was.
  EXPECT_FALSE(Computed(entry, kWormLogField));
  EXPECT_EQ(Get(entry, kWormLogField), "Nimda");
  EXPECT_EQ(Get(entry, kFileTypeLogField), "(no type)") << "other page fields follow the new page";
}

}  // namespace
