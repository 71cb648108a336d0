// The filter bar of statistics pages and subviews on a real database: what
// it lists, in which order, escaped, and the links it offers.
#include "reports/filter_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "control/main_body.h"
#include "reports/field_limit.h"
#include "reports/summary_toolbar_registration.h"
#include "tables/table_profile.h"

namespace {

using tables_test::Has;
using tables_test::TableProfile;
using namespace tables_test;

class FilterSummary : public ::testing::Test {
 protected:
  FilterSummary() {
    // The links begin with this global name, so the destructor sets it back to empty for the tests
    // that follow in the same process.
    executableName = "quarvel";
    RegisterFilterSummaryAndToolbar();
    p.Hit(kPage, "/docs/a.html", 3);
    p.Hit(kPage, "/index.html", 2);
    // A host that is itself markup, so a summary that did not escape item texts would write a real
    // script tag.
    p.Hit(kHost, "<script>alert(1)</script>", 1);
    p.Hit(kHost, "h.example", 4);
    p.Write();
    p.UseView("field:page", {"FieldLimits"});
  }
  ~FilterSummary() { executableName = ""; }
  // Builds the limit from the item's number, not its text, and hands the raw pointer to the page;
  // the tests do not delete it.
  void Limit(PageDescriptor &page, long field, const char *item) {
    page.SetFieldLimit(field, new FieldLimit(p.ts(), static_cast<unsigned long>(field), p.Num(field, item)));
  }
  // Takes the text out after each call, so a test can call it twice and look at the second result
  // alone. A test that expects an error has to call GenerateFilterSummary_E directly.
  std::string Summary(const PageDescriptor &page, bool subviewLevel, bool controls) {
    GenerateFilterSummary_E(p.ts(), page, subviewLevel, controls);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return p.TakePage();
  }
  TableProfile p;
};

const char kLabelCell[] = "<td align=\"center\" width=\"100%\" bgcolor=\"#e0e0e0\">\n";

TEST_F(FilterSummary, AnUnfilteredPageShowsAllTheLogData) {
  PageDescriptor page(p.ts());
  const std::string html = Summary(page, false, false);
  // rfind with position 0 can match at the start alone, so this is a test for how the text begins.
  EXPECT_EQ(html.rfind("<table border=\"0\" width=\"100%\" cellpadding=\"2\" cellspacing=\"0\">\n<tr>", 0),
            0u)
      << html;
  EXPECT_FALSE(Has(html, "Filters Active:")) << html;
  EXPECT_TRUE(Has(html, kLabelCell)) << html;
  EXPECT_TRUE(Has(html, "Filters:\n")) << html;
  EXPECT_TRUE(Has(html, "This page shows hits \n for all the log data")) << html;
  EXPECT_FALSE(Has(html, "JavaScript:")) << html;
  EXPECT_TRUE(Has(html, "</td></tr>\n</table>\n")) << html;
}

TEST_F(FilterSummary, FiltersAreListedInFieldOrderAndEscaped) {
  PageDescriptor page(p.ts());
  // The limits are set in the opposite order, host before page, so the order found below comes
  // from the field numbers and not from the calls.
  Limit(page, kHost, "<script>alert(1)</script>");
  Limit(page, kPage, "/docs/a.html");
  const std::string html = Summary(page, false, false);
  EXPECT_TRUE(Has(html, "<b>Filters Active:</b>&nbsp;\n")) << html;
  EXPECT_TRUE(Has(html, "<table border=\"0\" width=\"100%\" cellpadding=\"2\" cellspacing=\"1\"><tr>\n"))
      << html;
  const size_t pageAt = html.find("/docs/a.html"),
               hostAt = html.find("&lt;script&gt;alert(1)&lt;/script&gt;");
  // Fatal, because npos would make the comparison meaningless and substr would throw.
  ASSERT_NE(pageAt, std::string::npos) << html;
  ASSERT_NE(hostAt, std::string::npos) << html;
  EXPECT_LT(pageAt, hostAt);
  EXPECT_TRUE(Has(html.substr(pageAt, hostAt - pageAt), ",<br>\n")) << html;
  EXPECT_FALSE(Has(html, "<script>")) << html;
  EXPECT_FALSE(Has(html, "for all the log data")) << html;
  EXPECT_TRUE(Has(html, "</td></tr></table>\n</td></tr>\n</table>\n")) << html;
}

TEST_F(FilterSummary, ASubviewSummarySaysSection) {
  PageDescriptor page(p.ts());
  Limit(page, kPage, "/index.html");
  const std::string html = Summary(page, true, false);
  EXPECT_EQ(html.rfind("<table border=\"0\" width=\"100%\">\n<tr>", 0), 0u) << html;
  EXPECT_TRUE(Has(html, "This section shows hits \n")) << html;
  EXPECT_TRUE(Has(html, "/index.html")) << html;
}

TEST_F(FilterSummary, HiddenFieldLimitsWriteNothing) {
  // The new view shows a column but not FieldLimits. A filter is set and the controls are asked
  // for, and still nothing may be written.
  p.UseView("sessions", {"HitsColumn"});
  PageDescriptor page(p.ts());
  Limit(page, kPage, "/index.html");
  EXPECT_EQ(Summary(page, false, true), "");
}

TEST_F(FilterSummary, AStaticPageLinksToTheUnfilteredPageInTheSameView) {
  // On a page that is not interactive, remove has to be a plain link with nofilters in its command
  // instead of a script call.
  p.globals().interactive = false;
  PageDescriptor page(p.ts());
  Limit(page, kPage, "/index.html");
  const std::string html = Summary(page, false, true);
  EXPECT_FALSE(Has(html, "JavaScript:")) << html;
  EXPECT_TRUE(Has(html,
                  "&nbsp;&nbsp;(<a href=\"quarvel?rfcf+%22site%22+cm+vs+filters+"
                  "nofilters+asv+0\">remove</a>)"))
      << html;
  // An e-mailed view offers no remove link, and nothing is left open.
  p.config().configuration_mode = "send_view_by_email";
  const std::string mailed = Summary(page, false, true);
  EXPECT_FALSE(Has(mailed, "remove")) << mailed;
  EXPECT_FALSE(Has(mailed, "&nbsp;&nbsp;(")) << mailed;
}

TEST_F(FilterSummary, ALivePageWithoutDateRangeOffersEditAndRemove) {
  // DBFieldNum gives a reference, so this takes the date/time field away from the profile. Without
  // it the date range chooser is left out, which would otherwise fail here for want of the first
  // and last times.
  DBFieldNum(p.globals(), kDateTimeDBField) = -1;
  PageDescriptor all(p.ts());
  std::string html = Summary(all, false, true);
  EXPECT_TRUE(Has(html, "&nbsp;&nbsp;(<a href=\"JavaScript:editFilters();\">edit</a>)")) << html;
  EXPECT_FALSE(Has(html, "clearAllFilters")) << html;
  PageDescriptor page(p.ts());
  Limit(page, kPage, "/index.html");
  html = Summary(page, false, true);
  EXPECT_TRUE(Has(html,
                  "&nbsp;&nbsp;(<a href=\"JavaScript:editFilters();\">edit</a>&nbsp;&nbsp;<a "
                  "href=\"JavaScript:clearAllFilters();\">remove</a>)"))
      << html;
  EXPECT_FALSE(Has(html, "cgionly_daterange_")) << html;
}

TEST_F(FilterSummary, TheDateRangeChooserNeedsTheFirstAndLastTimes) {
  PageDescriptor page(p.ts());
  // Called directly, as Summary() counts an error as a failure. The date/time field is still in
  // place and controls are on, so the chooser is wanted but its times have not been supplied.
  GenerateFilterSummary_E(p.ts(), page, false, true);
  ASSERT_TRUE(p.ts().errorOccurred);
  EXPECT_TRUE(Has(p.TakeErrorText(), "the date range of a page is not available yet"));
}

TEST_F(FilterSummary, SessionSubviewsKeepOnlyPageAndDateFilters) {
  p.UseView("sessions", {"FieldLimits"});
  p.config().session_information_filters = "nofilters";
  PageDescriptor page(p.ts());
  Limit(page, kPage, "/index.html");
  Limit(page, kHost, "h.example");
  const std::string html = Summary(page, false, false);
  EXPECT_TRUE(Has(html, "/index.html")) << html;
  EXPECT_FALSE(Has(html, "h.example")) << html;
  EXPECT_TRUE(Has(html,
                  "<br><font color=\"#ff0000\">This view only supports filters on page or date/time-- "
                  "ignoring the other filters</font>\n"))
      << html;
  EXPECT_TRUE(Has(html, "Session filters:\n")) << html;
  EXPECT_TRUE(Has(html, "(none)\n")) << html;
  // Dropping the host filter must not touch the session filter.
  EXPECT_EQ(p.config().session_information_filters, "nofilters");
}

TEST_F(FilterSummary, AFilterOnAVisitorIdBecomesTheSessionFilter) {
  // The agent field plays the visitor id here; one of its items is also a host.
  DBFieldNum(p.globals(), kVisitorIdDBField) = kAgent;
  p.Hit(kAgent, "h.example", 1);
  p.Write();
  p.UseView("sessions", {"FieldLimits"});
  p.config().session_information_filters = "nofilters";
  PageDescriptor page(p.ts());
  Limit(page, kHost, "h.example");
  const std::string html = Summary(page, false, false);
  // The host item h.example also exists as a visitor id, so the limit moves: the session filter in
  // the configuration is rewritten and the page counts as unfiltered, without the warning about
  // ignored filters.
  EXPECT_EQ(p.config().session_information_filters, "visitorid:h.example");
  EXPECT_FALSE(Has(html, "Filters Active:")) << html;
  EXPECT_TRUE(Has(html, "for all the log data")) << html;
  EXPECT_FALSE(Has(html, "#ff0000")) << html;
  EXPECT_TRUE(Has(html, "This page shows sessions from visitor id h.example\n")) << html;
}

TEST_F(FilterSummary, SessionFilterTextsAreShownEscaped) {
  p.UseView("session_paths", {"FieldLimits"});
  DBFieldNum(p.globals(), kDateTimeDBField) = -1;
  // In the first case {default} disappears and the tag is escaped, while {1} in the second stays.
  // In the third the encoded quote is decoded and then escaped for the page. The last is not
  // removable, as there is no filter to clear.
  struct Case {
    const char *filter;
    const char *shown;
    bool removable;
  } cases[] = {
      {"contains:/a{default}<b>", "This page shows sessions containing /a&lt;b&gt;\n", true},
      {"visitorid:v{1}", "This page shows sessions from visitor id v{1}\n", true},
      {"sessionid:x-_DQUOTE_-y", "This page shows the session with ID x&quot;y\n", true},
      {"nofilters", "(none)\n", false},
  };
  PageDescriptor page(p.ts());
  for (const Case &c : cases) {
    p.config().session_information_filters = c.filter;
    const std::string html = Summary(page, false, true);
    EXPECT_TRUE(Has(html, c.shown)) << c.filter << "\n" << html;
    EXPECT_TRUE(Has(html, "<a href=\"JavaScript:editSessionFilters();\">edit</a>")) << html;
    EXPECT_EQ(Has(html, "JavaScript:clearAllSessionFilters();"), c.removable) << html;
  }
}

}  // namespace
