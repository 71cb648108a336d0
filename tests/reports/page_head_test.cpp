// The head and foot of a statistics page, the subview dispatch and the
// export file name, on the report-table tests' profile.
#include "reports/page_head.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "admin/page_services.h"
#include "core/smalloc.h"
#include "net/net_hooks.h"
#include "reports/report_hooks.h"
#include "reports/report_pages_registration.h"
#include "reports/statistics_page.h"
#include "reports/subview_dispatch.h"
#include "tables/table_profile.h"

namespace {

using tables_test::Has;
using tables_test::TableProfile;

// Registering the report pages changes global hook tables, so the fixture keeps copies of them and
// puts them back. Without that, tests run later in the same program would see this fixture's
// hooks.
class PageHeadTest : public ::testing::Test {
 protected:
  PageHeadTest() {
    RegisterReportPages();
    p.UseView("field:page", {"InfoBar"});
  }
  ~PageHeadTest() override {
    reportHooks = savedReportHooks;
    netHooks = savedNetHooks;
  }
  // The initializers of the saved copies run before the constructor's body, so they hold the hooks
  // as they were before RegisterReportPages. Copying them inside the body after that call would
  // save the wrong state.
  ReportHooks savedReportHooks = reportHooks;
  NetworkingHooks savedNetHooks = netHooks;
  // Declared after the saved hooks, so it is built once they have been copied. It is destroyed
  // after the destructor's body has already restored them.
  TableProfile p;
};

// The opening of the script block, shared by the standard head and the page frame head. It stops
// before the block is closed, because docsLink and the closing tags follow it in the page.
const char kScripts[] =
    "<script type=\"text/javascript\">\n<!--\n"
    "function editFilters() {\n"
    "  document.pageForm.cgionly_editFilters.value = true;\n"
    "  document.pageForm.cgionly_scriptsubmit.value = true;\n"
    "  document.pageForm.submit();\n"
    "}\n";

TEST_F(PageHeadTest, StandardHeadHasDoctypeTitleScriptsAndBody) {
  // The three components appear in the body tag as two hex digits each, so 255, 255, 255 must come
  // out as #ffffff at the end of the head.
  p.config().statistics_page_background_color = {255, 255, 255};
  PageDescriptor page(p.ts());
  GenerateHTMLHeader_E(p.ts(), page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string head = p.TakePage();
  // rfind with position 0 can match only at the start of the text, so this is a test for a prefix.
  // It stops at the title tag, leaving the title's own wording unchecked.
  EXPECT_EQ(
      head.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>",
                 0),
      0u)
      << head;
  // Its character set, for a page read from a file.
  EXPECT_TRUE(
      Has(head,
          std::string("</title>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n") +
              kScripts))
      << head;
  // Checks the end of the script block, the style block and the body tag as one piece, so nothing
  // may be written between them.
  EXPECT_TRUE(Has(head,
                  "function docsLink(url) {\n  w = window.open(url, 'quarvel_docs');\n  w.focus();\n}\n"
                  "//-->\n</script>\n<style type=\"text/css\">\n<!--\na{text-decoration:none}\n//-->\n"
                  "</style>\n</head>\n<body bgcolor=\"#ffffff\">\n"))
      << head;
}

TEST_F(PageHeadTest, PageHeaderIsExpandedOnlyWhenAsked) {
  PageDescriptor page(p.ts());
  // The brackets are plain text around the variable. With preprocessing at 0 the whole string must
  // appear as typed; with 1 the variable must be gone, whatever it expands to.
  p.config().page_header = "[{STATISTICS_TITLE}]";
  for (int preprocess : {0, 1}) {
    p.config().preprocess_headers_and_footers = preprocess;
    GenerateHTMLHeader_E(p.ts(), page);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    const std::string head = p.TakePage();
    EXPECT_EQ(Has(head, "[{STATISTICS_TITLE}]"), preprocess == 0) << head;
  }
}

// A frame command's output is cut in three: the part before the head tag, the part from there to
// the statistics token, and the part after the token. The token itself is in none of them. The tag
// is found in either case, and output without a tag or token, or with the token ahead of the tag,
// is refused.
TEST_F(PageHeadTest, PageFrameOutputsAreSplitOrRefused) {
  struct Case {
    const char *output;
    // Set for the refused outputs, whose three expected pieces are then null and not looked at.
    const char *error;  // null: accepted
    const char *header, *middle, *footer;
  } cases[] = {
      {"<html><head><title>x</title></head><body>[[[STATISTICS]]]</body></html>", nullptr, "<html>",
       "<head><title>x</title></head><body>", "</body></html>"},
      {"<html><HEAD></HEAD><body>[[[QUARVEL-STATISTICS]]]</body></html>", nullptr, "<html>",
       "<HEAD></HEAD><body>", "</body></html>"},
      {"<html>[[[STATISTICS]]]<head></head></html>", "{ERROR_INTERNAL_MISC}", nullptr, nullptr, nullptr},
      {"<html><body>[[[STATISTICS]]]</body></html>", "{ERROR_NO_PAGE_FRAME_HEAD_TAG}", nullptr, nullptr,
       nullptr},
      {"<html><head></head><body></body></html>", "{ERROR_NO_PAGE_FRAME_TOKEN}", nullptr, nullptr, nullptr},
  };
  PageDescriptor page(p.ts());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    // The pieces live in the globals and outlast a page, so they are released and set to null
    // before each case. Otherwise the checks could see the pieces of the case before, and the
    // pointers would be left dangling after the free.
    quarvel_free(p.globals().pageHeaderText);
    quarvel_free(p.globals().pageFrameText);
    quarvel_free(p.globals().pageFooterText);
    p.globals().pageHeaderText = p.globals().pageFrameText = p.globals().pageFooterText = nullptr;
    // printf with '%s' prints its argument unchanged, percent signs included. The output stands
    // between single quotes in the shell command, so a new case must not contain a single quote.
    p.config().page_frame_command = (std::string("printf '%s' '") + c.output + "'").c_str();
    GenerateHTMLHeader_E(p.ts(), page);
    if (c.error) {
      EXPECT_TRUE(p.ts().errorOccurred);
      const std::string error = p.TakeErrorText();
      EXPECT_TRUE(Has(error, c.error)) << error;
      // A refused output must leave no header piece behind, not even when the head tag was found
      // and only the token is missing.
      EXPECT_EQ(p.globals().pageHeaderText, nullptr);
      // Drops whatever was written before the error, so that it cannot end up at the front of the
      // next case's page.
      p.TakePage();
      continue;
    }
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    EXPECT_STREQ(p.globals().pageHeaderText, c.header);
    EXPECT_STREQ(p.globals().pageFrameText, c.middle);
    EXPECT_STREQ(p.globals().pageFooterText, c.footer);
    const std::string head = p.TakePage();
    // The rest of the expected text is taken from the page itself, so only the beginning is really
    // compared: the frame's header piece and, directly after it, the scripts.
    EXPECT_EQ(head,
              std::string(c.header) + kScripts + head.substr(std::strlen(c.header) + std::strlen(kScripts)));
    // The middle piece, which opens with the frame's own head tag, comes straight after the style
    // block. The scripts and styles thus sit between the header piece and that tag.
    EXPECT_TRUE(Has(head, std::string("</style>\n") + c.middle)) << head;
    // Runs before the pieces are cleared for the next case, because the closing text checked below
    // is the footer piece set while the head was written.
    GenerateHTMLFooter_E(p.ts(), page);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    const std::string foot = p.TakePage();
    // The size is tested first, as the subtraction is unsigned and would wrap around for a foot
    // shorter than the footer piece.
    EXPECT_TRUE(foot.size() >= std::strlen(c.footer) &&
                foot.compare(foot.size() - std::strlen(c.footer), std::string::npos, c.footer) == 0)
        << foot;
    // The standard closing has a line break between its two tags and the frame footers here do
    // not, so this finds a standard closing written in addition to the frame's own.
    EXPECT_FALSE(Has(foot, "</body>\n</html>\n")) << foot;
  }
}

// Each part of the bar follows its own condition. The session flag alone decides the bookmark
// form, administrators get the main menu, the named viewer with a session gets the logout link,
// and the database forms go to administrators and to viewers when rebuilding is allowed.
TEST_F(PageHeadTest, InformationBarCellsFollowTheUser) {
  struct Case {
    const char *who;
    bool administrator;
    // guest_observer is the built-in viewer. It gets no logout link even with a session, unlike
    // ann, though the bookmark form still appears for that session.
    const char *user;
    bool session;
    int rebuild;
    bool mainMenu, logout, forms;
  } cases[] = {
      {"administrator", true, "admin", true, 0, true, false, true},
      {"viewer", false, "ann", true, 0, false, true, false},
      {"viewer allowed to rebuild", false, "ann", true, 1, false, true, true},
      {"built-in viewer with a viewing password", false, "guest_observer", true, 0, false, false, false},
      {"anonymous viewer", false, "guest_observer", false, 0, false, false, false},
  };
  // The quotes and the tag show whether the name is escaped: it must appear with &quot; and &lt;,
  // and no raw bold tag may occur anywhere in the foot.
  p.config().config_name = "my \"site\"<b>";
  p.globals().executablePath = "/";
  PageDescriptor page(p.ts());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.who);
    p.ts().isAdministrator = c.administrator;
    p.ts().authenticatedUsername = c.user;
    p.ts().loginSession = c.session;
    p.config().allow_viewers_to_rebuild = c.rebuild;
    GenerateHTMLFooter_E(p.ts(), page);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    const std::string foot = p.TakePage();
    EXPECT_EQ(foot.rfind("<table width=\"100%\" border=\"1\" cellpadding=\"0\" cellspacing=\"0\"><tr>\n", 0),
              0u)
        << foot;
    // A login's bookmark button posts the page with the form token; no
    // link makes a bookmark.
    EXPECT_EQ(Has(foot, "<form name=\"bookmarkForm\""), c.session) << foot;
    EXPECT_EQ(Has(foot, "name=\"gb\" value=\"t\""), c.session) << foot;
    EXPECT_FALSE(Has(foot, "gb+t")) << foot;
    EXPECT_TRUE(Has(foot, "my &quot;site&quot;&lt;b&gt;")) << foot;
    EXPECT_FALSE(Has(foot, "<b>")) << foot;
    EXPECT_EQ(Has(foot, "?admin\""), c.mainMenu) << foot;
    EXPECT_EQ(Has(foot, "?logout+%22"), c.logout) << foot;
    // The two forms are told apart by their hidden configuration_mode value, and both must be
    // there or both absent.
    EXPECT_EQ(Has(foot, "name=\"configuration_mode\" value=\"create_database\""), c.forms) << foot;
    EXPECT_EQ(Has(foot, "name=\"configuration_mode\" value=\"update_database\""), c.forms) << foot;
    // The update and rebuild commands are forms, never plain links.
    EXPECT_FALSE(Has(foot, "cm+ud")) << foot;
    EXPECT_FALSE(Has(foot, "cm+cd")) << foot;
    // 16 is the length of the standard closing, 8 characters for each tag with its line break. The
    // size check keeps the unsigned subtraction from wrapping.
    EXPECT_TRUE(foot.size() > 16 && foot.compare(foot.size() - 16, 16, "</body>\n</html>\n") == 0) << foot;
  }
}

// An unknown field or type is not an error: only the closing paragraph is written, even with a
// session timeout and a maximum duration set. A known type ends here in an error that names the
// report it was sent to, which shows the dispatch without needing the report itself.
TEST_F(PageHeadTest, SubviewDispatchWritesTheClosingParagraphAndSessionNotes) {
  struct Case {
    const char *type;
    long timeout, maxDuration;
    bool interactive;
    const char *page;   // the whole output, or null when it fails
    const char *error;  // part of the error
  } cases[] = {
      {"field:no such field", 600, 0, true, "<p>\n", nullptr},
      {"no such type", 600, 7200, true, "<p>\n", nullptr},
      {"sessions", 0, 7200, true, nullptr, "table reports is not available yet"},
      {"field:page", 0, 0, true, nullptr, "table reports is not available yet"},
      {"overview", 0, 0, true, nullptr, "the overview is not available yet"},
      {"calendar", 0, 0, true, nullptr, "the calendar is not available yet"},
      {"date_graph", 0, 0, true, nullptr, "date and time graphs is not available yet"},
      {"sessions_summary", 0, 0, true, nullptr, "the sessions overview is not available yet"},
  };
  PageDescriptor page(p.ts());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // Each case installs its own view, so the type under test is the one that GenerateSubview_E
    // reads.
    p.UseView(c.type, {"MoreFewerAllLinks"});
    p.config().session_timeout = c.timeout;
    p.config().max_session_duration = c.maxDuration;
    p.globals().interactive = c.interactive;
    GenerateSubview_E(p.ts(), page);
    const std::string out = p.TakePage();
    if (c.page) {
      ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
      EXPECT_EQ(out, c.page);
    } else {
      ASSERT_TRUE(p.ts().errorOccurred);
      const std::string error = p.TakeErrorText();
      EXPECT_TRUE(Has(error, c.error)) << error;
      // On an error the page must be empty, without even the closing paragraph.
      EXPECT_EQ(out, "");
    }
  }
}

// Letters, digits, dots, hyphens and underscores stay, and the other characters used here each
// become one underscore. A dot at the start is replaced as well, so ../../etc becomes _._.._etc:
// the first dot and both slashes change, the other dots remain.
TEST(ExportFileNameTest, OnlySafeCharactersStay) {
  struct Case {
    const char *name, *file;
  } cases[] = {
      {"my site's logs", "my_site_s_logs"},
      {"a\"b", "a_b"},
      {"../../etc", "_._.._etc"},
      {".hidden", "_hidden"},
      {"v1.2-x_y", "v1.2-x_y"},
      {"a/b\\c", "a_b_c"},
  };
  for (const Case &c : cases) EXPECT_STREQ(ExportFileName(c.name).c_str(), c.file) << c.name;
}

}  // namespace

namespace {

// A page never shows more than the profile's apparent root: a limit the
// root does not contain gives way to the root's own limit.
TEST(RestrictFieldLimitsTest, PagesAreKeptInsideTheApparentRoot) {
  TableProfile p;
  using tables_test::kPage;
  p.Hit(kPage, "/docs/a.html", 2);
  p.Hit(kPage, "/docs/b.html", 1);
  p.Hit(kPage, "/shop/c.html", 1);
  p.Write();
  // No hit names /docs/ or /shop/ themselves. Their items exist as the parents of the pages hit,
  // which lets a root be set to a whole directory.
  const unsigned long docs = p.Num(kPage, "/docs/"), a = p.Num(kPage, "/docs/a.html"),
                      shop = p.Num(kPage, "/shop/");
  // A number of 0 means "no limit" in the table below, so an item that was not found would
  // silently turn its case into a different one.
  ASSERT_TRUE(docs && a && shop);
  struct Case {
    const char *what;
    unsigned long root, asked;  // 0: no limit
    // The item the page must be limited to afterwards. With /docs/ as the root, asking for
    // /docs/a.html keeps it, while asking for /shop/ or for nothing gives /docs/. Without a root
    // limit /shop/ is kept.
    unsigned long shown;
  } cases[] = {
      {"no root limit", 0, shop, shop},         {"the root's item", docs, docs, docs},
      {"an item below the root", docs, a, a},   {"a sibling of the root", docs, shop, docs},
      {"no limit on the field", docs, 0, docs},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PageDescriptor root(p.ts());
    if (c.root) root.SetFieldLimit(kPage, new FieldLimit(p.ts(), kPage, c.root));
    PageDescriptor *saved = p.config().apparentRootFilter;
    p.config().apparentRootFilter = &root;
    PageDescriptor page(p.ts());
    if (c.asked) page.SetFieldLimit(kPage, new FieldLimit(p.ts(), kPage, c.asked));
    RestrictFieldLimitsToConfig_E(p.ts(), page);
    // Restored before the ASSERT below, which may leave the test early. The configuration would
    // otherwise keep a pointer to root, a local of this loop.
    p.config().apparentRootFilter = saved;
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    // Guards the call on the next line, and for the case without a limit it also shows that the
    // restriction added one.
    ASSERT_NE(page.GetFieldLimit(kPage), nullptr);
    EXPECT_EQ(page.GetFieldLimit(kPage)->GetSingleLimitItemNum_E(), c.shown);
  }
}

}  // namespace

namespace {

// Icons are shown where their directory is served: not without a
// statistics server directory, not from the built-in image places under a
// foreign web server, always in static and e-mailed output.
TEST(ImagesAvailableTest, IconsFollowWhereTheImagesAreServed) {
  TableProfile p;
  // The built-in image places lie under this directory. It is asked for at run time, so the cases
  // hold wherever the program is installed.
  const std::string info = GetLogAnalysisInfoDirectory().c_str();
  struct Case {
    const char *what;
    std::string directory;
    // A foreign web server is a CGI request without the built-in server's mode. The same directory
    // is refused in that case and accepted once builtInServer is set. With interactive false the
    // icons count as available even though the directory is empty.
    bool cgi, builtInServer, interactive;
    bool available;
  } cases[] = {
      {"no directory", "", false, false, true, false},
      {"a directory of the site", "/var/www/stats/", true, false, true, true},
      {"built-in place under a foreign server", info + "WebServerRoot/", true, false, true, false},
      {"built-in place under the built-in server", info + "WebServerRoot/", true, true, true, true},
      {"static output without a directory", "", false, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    p.config().effectiveServerDirectory = c.directory.c_str();
    p.globals().cgiRequest = c.cgi;
    p.globals().webServerMode = c.builtInServer;
    p.globals().interactive = c.interactive;
    EXPECT_EQ(DecideImagesAvailable(p.ts()), c.available);
  }
}

}  // namespace

namespace {

TEST(PageServicesTest, FiltersGoBackIntoTheConfigurationAndLabelsComeFromTheDictionary) {
  TableProfile p;
  using tables_test::kPage;
  // The space and the quotes in the name have to survive the way into the option unchanged, as the
  // text is compared exactly below.
  p.Hit(kPage, "/docs/a \"b\".html", 1);
  p.Write();
  PageDescriptor *saved = p.config().pageFilter;
  PageDescriptor filter(p.ts());
  filter.SetFieldLimit(kPage, new FieldLimit(p.ts(), kPage, p.Num(kPage, "/docs/a \"b\".html")));
  p.config().pageFilter = &filter;
  AddFiltersBackIntoConfig_E(p.ts());
  // Put back before the checks, since filter is a local and a failing ASSERT would leave the test
  // at once.
  p.config().pageFilter = saved;
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_STREQ(p.config().filters.c_str(), filter.AsString_E().c_str());

  EXPECT_FALSE(GetCommandLabel_E(p.ts(), "shmaav").empty());
  EXPECT_FALSE(p.ts().errorOccurred);
  // An unknown shortcut gives an empty label and also sets the error, so a caller can tell it from
  // a label that was found.
  EXPECT_TRUE(GetCommandLabel_E(p.ts(), "no-such-shortcut").empty());
  EXPECT_TRUE(p.ts().errorOccurred);
  p.TakeErrorText();
}

}  // namespace
