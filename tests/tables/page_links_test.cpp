// Links between statistics pages: the live, e-mailed and static forms, the
// one encoder of texts that go into a link, the overview redirect, the hits
// cut-off and the narrowing of pages with one busy subitem.
#include <cstring>

#include "config/config_command.h"
#include "config/read_config_file.h"
#include "core/string_ops_imp.h"
#include "control/main_body.h"
#include "core/md5.h"
#include "reports/offline_page_entry.h"
#include "tables/make_link.h"
#include "tables/table_profile.h"

namespace {

using namespace tables_test;

class PageLinks : public ::testing::Test {
 protected:
  PageLinks() {
    executableName = "quarvel";
    p.UseView("field:page", {"HitsColumn"});
  }
  ~PageLinks() { executableName = ""; }
  // The page narrowed to one item of a field.
  PageDescriptor Narrowed(long field, const char *item) {
    PageDescriptor page(p.ts());
    page.SetFieldLimit(field, new FieldLimit(p.ts(), static_cast<unsigned long>(field), p.Num(field, item)));
    return page;
  }
  std::string Link(const PageDescriptor &target, long view, const char *extra = "", bool sameView = false,
                   std::string *label = nullptr) {
    sstring l, link;
    MakeLabelAndLink_E(p.ts(), target, target, view, extra, nullptr, "", sameView, l, link);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    if (label) *label = l.c_str();
    return link.c_str();
  }
  // What a request following the link reads as the page filter: the query
  // cut at "+", each word decoded once as the web road decodes it, and the
  // word after "filters" read as configuration text.
  std::string FiltersReadBack(const std::string &link) {
    std::string query = link.substr(link.find('?') + 1);
    query.pop_back();  // the closing quotation mark
    for (std::string::size_type at; (at = query.find("&amp;")) != std::string::npos;) query.replace(at, 5, "&");
    std::vector<std::string> words;
    for (std::string::size_type start = 0;;) {
      auto plus = query.find('+', start);
      words.push_back(query.substr(start, plus - start));
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    for (size_t i = 0; i + 1 < words.size(); i++) {
      if (words[i] != "filters") continue;
      std::vector<char> word(words[i + 1].begin(), words[i + 1].end());
      word.push_back('\0');
      ConvertEscapeSequences(word.data());
      std::string decoded = word.data(), kept;
      for (char c : decoded) kept += c == '%' ? std::string("%25") : std::string(1, c);
      ReadConfigString_E(p.ts(), ("filters " + kept).c_str(), "CGI command line", ConfigTypeCGI);
      EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
      return GetStringConfigVar_E(p.ts(), "filters", 0);
    }
    return "(no filters word)";
  }
  TableProfile p;
};

TEST_F(PageLinks, ALiveLinkCarriesTheTemporaryConfigurationViewAndFilters) {
  PageDescriptor all(p.ts());
  EXPECT_EQ(Link(all, 3), "\"quarvel?rfcf+%22/info/TempConfigs/1/x/site%22+cm+vs+filters+nofilters+asv+3\"");
  // Without a view no filters or view words; the extra words still follow.
  EXPECT_EQ(Link(all, -1, "sfi+t", true), "\"quarvel?rfcf+%22/info/TempConfigs/1/x/site%22+cm+vs+sfi+t\"");
  // Without a temporary configuration, the file the page works on.
  p.config().read_from_config_file = "";
  p.globals().currentConfigPathname = "/info/Configs/my site";
  EXPECT_EQ(Link(all, -1), "\"quarvel?rfcf+%22/info/Configs/my%20site%22+cm+vs\"");
}

TEST_F(PageLinks, AnEmailedViewLinksToTheRunningServerOrNowhere) {
  p.globals().interactive = false;
  p.config().configuration_mode = "send_view_by_email";
  p.config().running_statistics_url = "http://stats.example/quarvel";
  p.Hit(kPage, "/a", 1);
  p.Write();
  PageDescriptor all(p.ts());
  EXPECT_EQ(Link(all, 0), "\"http://stats.example/quarvel?rfcf+%22site%22+cm+vs+filters+nofilters+asv+0\"");
  EXPECT_TRUE(DirectQuarvelLinksAvailable(p.ts()));
  p.config().running_statistics_url = "";
  EXPECT_EQ(Link(all, 0), "");
  EXPECT_FALSE(DirectQuarvelLinksAvailable(p.ts()));
}

TEST_F(PageLinks, AwkwardItemTextsReadBackAsExactlyOneWord) {
  p.Hit(kPage, "/x", 1);
  p.Hit(kPage, "/docs/a.html", 1);
  p.Write();
  for (const char *item : {"/a+b", "/a b", "/a#b", "/say\"hi\"", "/a&b&123", "/a<b>", "/100%41", "/a'b"}) {
    SCOPED_TRACE(item);
    PageDescriptor target = Narrowed(kPage, item);
    std::string link = Link(target, 0);
    // The link stays one attribute value holding no markup.
    EXPECT_EQ(link.find_first_of("<>' #", 1), std::string::npos) << link;
    EXPECT_EQ(link.find('"', 1), link.size() - 1) << link;
    EXPECT_EQ(FiltersReadBack(link), target.AsString_E().c_str()) << link;
  }
  // Texts inside the safe set keep their plain form.
  EXPECT_TRUE(Has(Link(Narrowed(kPage, "/docs/"), 0), "+filters+singlefilter:page:/docs/+asv+0\""));
}

TEST_F(PageLinks, ItemsWithoutATableBelowThemOpenTheOverview) {
  p.Hit(kAgent, "Mozilla", 2);
  p.Hit(kPage, "/docs/a.html", 2);
  p.Write();
  p.UseView("field:agent", {"HitsColumn"});
  EXPECT_TRUE(Link(Narrowed(kAgent, "Mozilla"), 0).ends_with("+asv+overview\""));
  // Unless the link changes the state of the page.
  EXPECT_TRUE(Link(Narrowed(kAgent, "Mozilla"), 0, "", true).ends_with("+asv+0\""));
  // A page without subitems, and a folder that has them.
  p.UseView("field:page", {"HitsColumn"});
  EXPECT_TRUE(Link(Narrowed(kPage, "/docs/a.html"), 0).ends_with("+asv+overview\""));
  std::string label;
  EXPECT_TRUE(Link(Narrowed(kPage, "/docs/"), 0, "", false, &label).ends_with("+asv+0\""));
  EXPECT_EQ(label, "/docs/");
}

TEST_F(PageLinks, TheStaticExportNamesFilesAndQueuesWhatItFollows) {
  p.Hit(kPage, "/a", 9);
  p.Hit(kPage, "/b", 4);
  p.Write();
  p.globals().interactive = false;
  p.config().configuration_mode = "generate_html_files";
  OfflineWorkList list;
  p.globals().staticExportPages = &list;
  p.globals().currentSubview = nullptr;
  PageDescriptor all(p.ts());
  // The unfiltered page of view 0 beyond the click depth is followed only
  // when it is on the list already.
  EXPECT_EQ(Link(all, 0), "");
  EXPECT_TRUE(list.pending.empty());
  Subview &subview = p.UseView("field:page", {"HitsColumn"});
  subview.maxDepthOffline = 1;
  const std::string expected = "../" + std::string(MD5String("").substr(0, 20).c_str()) + "/" +
                               MD5String("nofilters/0").substr(0, 20).c_str() + ".html";
  EXPECT_EQ(Link(all, 0), expected);
  ASSERT_EQ(list.pending.size(), 1u);
  EXPECT_EQ(list.pending[0]->clickDepth, 1);
  EXPECT_EQ(Link(all, 0), expected);  // queued once
  EXPECT_EQ(list.pending.size(), 1u);

  // page_hits_link_cutoff 5: items with fewer hits get no link and no entry.
  p.config().page_hits_link_cutoff = 5;
  EXPECT_EQ(Link(Narrowed(kPage, "/b"), 0), "");
  EXPECT_NE(Link(Narrowed(kPage, "/a"), 0), "");
  EXPECT_EQ(list.pending.size(), 2u);
  p.globals().staticExportPages = nullptr;
  // On a live page the cut-off has no effect.
  p.globals().interactive = true;
  p.config().configuration_mode = "view_statistics";
  EXPECT_NE(Link(Narrowed(kPage, "/b"), 0), "");
}

TEST_F(PageLinks, OptimizeNarrowsWhileOneSubitemHasTraffic) {
  p.Hit(kPage, "/one/two/three/x.html", 3);
  p.Hit(kPage, "/many/a.html", 1);
  p.Hit(kPage, "/many/b.html", 1);
  p.Write();
  PageDescriptor page = Narrowed(kPage, "/one/");
  Optimize_E(p.ts(), page, kPage, false, 0);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(page.GetFieldLimit(kPage)->GetSingleLimitItemNum_E(), p.Num(kPage, "/one/two/three/x.html"));
  PageDescriptor many = Narrowed(kPage, "/many/");
  Optimize_E(p.ts(), many, kPage, false, 0);
  EXPECT_EQ(many.GetFieldLimit(kPage)->GetSingleLimitItemNum_E(), p.Num(kPage, "/many/"));
  // An unlimited field is left alone without force.
  PageDescriptor all(p.ts());
  Optimize_E(p.ts(), all, kPage, false, 0);
  EXPECT_EQ(all.GetFieldLimit(kPage)->GetSingleLimitItemNum_E(), 1u);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
}

TEST_F(PageLinks, APageLinkWritesItsTextOrTheTitle) {
  PageDescriptor all(p.ts());
  GeneratePageLink_E(p.ts(), all, all, 0, "sfi+t", nullptr, true, "{INSTRUCTIONS_MORE_LABEL}");
  EXPECT_EQ(p.TakePage(),
            "<a href=\"quarvel?rfcf+%22/info/TempConfigs/1/x/site%22+cm+vs+filters+nofilters+asv+0+sfi+t\">"
            "more instructions...</a>");
  p.config().configuration_mode = "send_view_by_email";
  GeneratePageLink_E(p.ts(), all, all, 0, "", nullptr, true, nullptr);
  EXPECT_EQ(p.TakePage(), "");
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
}

}  // namespace
