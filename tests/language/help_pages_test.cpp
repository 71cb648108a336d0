// Documentation, help and option reference pages, the terminal help and the
// documentation search.
#include <gtest/gtest.h>

#include "language_test_fixture.h"

namespace {

// Runs the help code over a small option table that holds one option of each kind the tests need.
// WebPage and Search both switch the context to a web request and leave it so, which means a check
// of terminal behaviour must come before the first call of either.
class HelpPagesTest : public LanguageTest {
 protected:
  void SetUp() override {
    LanguageTest::SetUp();
    // The last number is the category, and the listings depend on it: lf with 8 shows up under
    // cat-filter, while ot with 25 is kept for cat-obsolete and left out of cat-all.
    AddOption("log_filters", "lf", 8);
    AddOption("log_file_format", "lff", 6, {new ConfigString(*ts, "apache")});
    // The closing true is cgiProtected, which the option page reports as "Secure: yes". The value
    // is a marker text that must not turn up in a page.
    AddOption("config_view_statistics_password", "cvsp", 20, {new ConfigString(*ts, "s3cret")}, true);
    AddOption("web_server_port", "wsp", 1, {new ConfigLong(8987, 0, 65535)}, true);
    AddOption("obsolete_thing", "ot", 25, {new ConfigBool(false)});
    // The log filters' own writer (the log filter subsystem's) is not linked here.
    RegisterStructuredOption(
        "lf", nullptr, [](ThreadStruct &, bool, bool) { return sstring("log_filters \"no filters\""); });
  }

  // Shows a topic in a web request; the request ends with "No error -- exit".
  std::string WebPage(const char *topic) {
    globals->cgiRequest = true;
    // Pages of an earlier call in the same test are dropped, so that the count of one below speaks
    // of this call alone.
    SentPages().clear();
    ShowHelpOn_E(*ts, topic);
    std::string error = TakeError();
    // rfind with position 0 can match only at the start, so this is a prefix test; text after the
    // exit key is allowed.
    EXPECT_EQ(error.rfind(kNoErrorExit, 0), 0u) << topic << ": " << error;
    EXPECT_EQ(SentPages().size(), 1u) << topic;
    // A failed EXPECT does not leave the function, so the empty list needs its own answer: back()
    // on an empty vector is undefined.
    return SentPages().empty() ? std::string() : SentPages().back();
  }

  // Works like WebPage for the search page, but does not check how many pages were sent.
  std::string Search(const char *text) {
    globals->cgiRequest = true;
    SentPages().clear();
    GenerateSearchDocsPage_E(*ts, text);
    std::string error = TakeError();
    EXPECT_EQ(error.rfind(kNoErrorExit, 0), 0u) << text << ": " << error;
    // The search leaves through the error stream with kNoErrorExit, so these two checks show that
    // its state in globals is cleaned up on that path too.
    EXPECT_EQ(globals->docsSearchTerm, nullptr) << "the search state is cleared";
    EXPECT_EQ(globals->docsSearchResults, nullptr);
    return SentPages().empty() ? std::string() : SentPages().back();
  }
};

TEST_F(HelpPagesTest, TerminalHelpOfAnOptionPrintsFourLines) {
  testing::internal::CaptureStdout();
  ShowHelpOn_E(*ts, "lf");
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  // The purpose is looked up and expanded the same way here, so a rewording of the description
  // does not break the test. The literal prefix check further down pins the fixed lines.
  sstring purpose = GetLanguageModuleVariable_E(*ts, "OPTION_SHORT_DESCRIPTION_lf");
  std::string expected =
      std::string("Command:  log_filters\nShortcut: lf\nFormat:   log_filters\nPurpose:  ") +
      ProcessDocPage_E(*ts, purpose.c_str()) + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out.rfind("Command:  log_filters\nShortcut: lf\nFormat:   log_filters\nPurpose:  ", 0), 0u);
  EXPECT_TRUE(SentPages().empty()) << "no page in a command-line run";

  testing::internal::CaptureStdout();
  // A leading dash and capital letters are accepted in a topic. The blank after the name shows
  // that something follows it for an option with a parameter, where the Format line of lf ends at
  // the name.
  ShowHelpOn_E(*ts, "-LOG_FILE_FORMAT");
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Format:   log_file_format "), std::string::npos) << out;
}

TEST_F(HelpPagesTest, AnUnknownTopicFails) {
  // On a terminal the refusal is in plain words; in a web request it links
  // to the documentation.
  ShowHelpOn_E(*ts, "no_such_option");
  EXPECT_EQ(TakeError(), "{ERROR_UNKNOWN_HELP_TOPIC}");
  // The error stream holds only the message key; the topic travels separately in the local
  // variable PARAM1.
  EXPECT_EQ(Local("PARAM1"), "no_such_option");
  ShowHelpOn_E(*ts, "{PRODUCT_NAME}");
  EXPECT_EQ(TakeError(), "{ERROR_UNKNOWN_HELP_TOPIC}");
  // The braces become %7B and %7D, so expanding the message later finds no variable name in the
  // topic.
  EXPECT_EQ(Local("PARAM1"), "%7BPRODUCT_NAME%7D") << "the topic is made inert";
  ShowHelpOn_E(*ts, "cat-nosuchcategory");
  EXPECT_EQ(TakeError(), "{ERROR_UNKNOWN_HELP_TOPIC}");
  // A page or entry the dictionary lacks is no page on a terminal.
  for (const char *topic : {"docs-nosuchpage", "faq-nosuchentry", "docs-{PRODUCT_NAME}"}) {
    testing::internal::CaptureStdout();
    ShowHelpOn_E(*ts, topic);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << topic;
    EXPECT_EQ(TakeError(), "{ERROR_UNKNOWN_HELP_PAGE}") << topic;
    EXPECT_TRUE(SentPages().empty()) << topic;
  }
  // PARAM1 still holds the last topic of the loop, so the entry with the braces has to stay last
  // in the list.
  EXPECT_EQ(Local("PARAM1"), "docs-%7BPRODUCT_NAME%7D");

  globals->cgiRequest = true;
  ShowHelpOn_E(*ts, "no_such_option");
  EXPECT_EQ(TakeError(), "{ERROR_UNKNOWN_COMMAND}");
  ShowHelpOn_E(*ts, "cat-nosuchcategory");
  EXPECT_EQ(TakeError(), "{ERROR_UNKNOWN_COMMAND}");
}

TEST_F(HelpPagesTest, DocumentationPagesAreFramedAndExpanded) {
  // The tab follows config->help_on and not the topic passed to ShowHelpOn_E, so both are set to
  // the same page here.
  config->help_on = "docs-toc";
  std::string page = WebPage("docs-toc");
  EXPECT_EQ(Local("DOCS_TAB"), "TOC");
  EXPECT_NE(page.find("<h1>Quarvel Documentation</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find("</form>\n<p>\n"), std::string::npos);
  EXPECT_NE(page.find("</html>"), std::string::npos) << "the footer closes the page";
  EXPECT_EQ(page.find("{PRODUCT_NAME}"), std::string::npos);

  config->help_on = "docs-faq";
  WebPage("docs-faq");
  EXPECT_EQ(Local("DOCS_TAB"), "FAQ");
}

TEST_F(HelpPagesTest, AMissingPageShowsItsNameAndNothingIsExpanded) {
  std::string page = WebPage("docs-nosuchpage");
  EXPECT_NE(page.find("<h1>nosuchpage</h1>"), std::string::npos);
  page = WebPage("docs-{ERROR_TITLE}<b>");
  // Both kinds of input are covered by one topic: the tag is escaped to &lt;b&gt;, and the
  // variable name stays as literal text.
  EXPECT_NE(page.find("<h1>{ERROR_TITLE}&lt;b&gt;</h1>"), std::string::npos) << page;
  // ERROR_TITLE is "{PRODUCT_NAME} Error" in the dictionary, so an expanded topic would show up as
  // "Quarvel Error".
  EXPECT_EQ(page.find("Quarvel Error"), std::string::npos);
  page = WebPage("faq-[docs-toc]");
  // A lookup that finds nothing returns the name itself, so the missing title appears as its key,
  // FAQ_TITLE_ followed by the topic.
  EXPECT_NE(page.find("FAQ_TITLE_[docs-toc]"), std::string::npos) << page;
  EXPECT_EQ(page.find("target=\"quarvel_docs\" href=\"quarvel?ho+docs-toc\""), std::string::npos)
      << "no link is made from the topic";
}

TEST_F(HelpPagesTest, AnOptionPageShowsItsDetailsButNeverASecret) {
  std::string page = WebPage("lff");
  EXPECT_NE(page.find("<td>log_file_format</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td>lff</td>"), std::string::npos);
  EXPECT_NE(page.find("<b>Default:</b></td><td>log_file_format apache <br>"), std::string::npos) << page;
  EXPECT_NE(page.find("<b>Secure:</b></td><td>no</td>"), std::string::npos);
  EXPECT_NE(page.find("?ho+cat-logformat"), std::string::npos) << "See [cat-...] links to the category";

  page = WebPage("cvsp");
  EXPECT_EQ(page.find("s3cret"), std::string::npos) << page;
  // The whole Default row is left out for this option, not just its value.
  EXPECT_EQ(page.find("Default:"), std::string::npos);
  EXPECT_NE(page.find("<b>Secure:</b></td><td>yes</td>"), std::string::npos);

  // A preferences option shows the preferences tab label.
  page = WebPage("wsp");
  sstring prefs = GetLanguageModuleVariable_E(*ts, "PREFS_OPTION_TAB_LABEL");
  EXPECT_NE(page.find(ProcessDocPage_E(*ts, prefs.c_str())), std::string::npos);
}

TEST_F(HelpPagesTest, AnOptionPageInACommandLineRunWritesNothing) {
  GenerateOptionHelpPage_E(*ts, 0, true);
  EXPECT_FALSE(ts->errorOccurred);
  // Text could be waiting in the page buffer or already be sent, so both places are checked.
  EXPECT_EQ(CurrentPage(), "");
  EXPECT_TRUE(SentPages().empty());
}

TEST_F(HelpPagesTest, CategoryPagesListTheirOptionsOnce) {
  AddOption("log_filters", "lf", 8);  // a second instance of the same option
  std::string page = WebPage("cat-filter");
  // The closing > belongs to the pattern: without it the link of lff would match as well.
  size_t first = page.find("?ho+lf>");
  // This must stop the test on a miss, because npos + 1 wraps to 0 and the next check would then
  // pass without proving anything.
  ASSERT_NE(first, std::string::npos) << page;
  EXPECT_EQ(page.find("?ho+lf>", first + 1), std::string::npos) << "one row per shortcut";
  EXPECT_NE(page.find("<td valign=top>-lf</td>"), std::string::npos);

  page = WebPage("cat-all");
  EXPECT_NE(page.find("?ho+lff>"), std::string::npos);
  EXPECT_EQ(page.find("?ho+ot>"), std::string::npos) << "obsolete options are not in the listing";
  page = WebPage("cat-obsolete");
  EXPECT_NE(page.find("?ho+ot>"), std::string::npos);
}

TEST_F(HelpPagesTest, SearchFindsPagesInAnyCase) {
  std::string page = Search("Log Filters");
  EXPECT_NE(page.find("?ho+docs-filters>"), std::string::npos) << page;
  EXPECT_NE(page.find("?ho+lf>"), std::string::npos) << "the option page mentions log filters";
  EXPECT_NE(page.find("Log Filters"), std::string::npos) << "the search text is echoed";
  EXPECT_EQ(page.find("{SEARCH"), std::string::npos);
}

TEST_F(HelpPagesTest, SearchNeverEchoesMarkup) {
  // One text for each thing a page could act on: markup, a dictionary variable and a link in
  // brackets.
  for (const char *text : {"<script>x</script>", "{ERROR_TITLE}", "[docs-toc]"}) {
    std::string page = Search(text);
    EXPECT_EQ(page.find(text), std::string::npos) << page;
    EXPECT_EQ(page.find("Quarvel Error"), std::string::npos);
  }
  // A double-encoded text shows as typed after the last decoding.
  std::string page = Search("%253Cb%253Ezzqqxx");
  EXPECT_EQ(page.find("<b>zzqqxx"), std::string::npos) << page;
  EXPECT_EQ(page.find("%3Cb%3Ezzqqxx"), std::string::npos) << page;
  EXPECT_NE(page.find("%253Cb%253Ezzqqxx"), std::string::npos) << page;
  page = Search("%3Cb%3Eyyqqxx");
  EXPECT_EQ(page.find("<b>yyqqxx"), std::string::npos) << page;
  EXPECT_NE(page.find("%3Cb%3Eyyqqxx"), std::string::npos) << page;
}

TEST_F(HelpPagesTest, ASearchWithoutMatchesShowsTheNotFoundRow) {
  std::string page = Search("zzznomatchzzz");
  // Despite the name of the variable, this is the label of the result table's heading; its absence
  // shows that no table was begun.
  sstring notFound = GetLanguageModuleVariable_E(*ts, "PAGE_TYPE");
  EXPECT_EQ(page.find(std::string("<th>") + notFound.c_str()), std::string::npos) << "no heading row";
  EXPECT_NE(page.find("zzznomatchzzz"), std::string::npos);
  EXPECT_EQ(globals->docsSearchMatches, 0);
}

}  // namespace

namespace {

TEST_F(HelpPagesTest, EveryActiveInstanceOfARepeatableOptionShowsItsValue) {
  AddOption("pie_chart_slice_color", "pcsc", 16, {new ConfigLong(1), new ConfigLong(255)});
  AddOption("pie_chart_slice_color", "pcsc", 16, {new ConfigLong(2), new ConfigLong(128)});
  AddOption("pie_chart_slice_color", "pcsc", 16, {new ConfigLong(3), new ConfigLong(0)});
  std::string page = WebPage("pcsc");
  size_t row = page.find("<b>Default:</b></td><td>");
  ASSERT_NE(row, std::string::npos) << page;
  // Only the Default cell is cut out, so the same values elsewhere on the page cannot satisfy the
  // check. Instances are expected in the order they were added, each on its own line.
  std::string cell = page.substr(row, page.find("</td></tr>", row) - row);
  EXPECT_NE(cell.find("pie_chart_slice_color 1 255 <br>\npie_chart_slice_color 2 128 <br>\n"
                      "pie_chart_slice_color 3 0 <br>\n"),
            std::string::npos)
      << cell;
}

// Categories 23, 5 and 6 each give a different label key; lff with category 6 comes from SetUp.
TEST_F(HelpPagesTest, TabLabelsFollowTheCategory) {
  AddOption("command_line_thing", "clt", 23, {new ConfigBool(false)});
  AddOption("log_field_thing", "lft", 5, {new ConfigBool(false)});
  auto label = [&](const char *key) {
    sstring text = GetLanguageModuleVariable_E(*ts, key);
    return std::string(ProcessDocPage_E(*ts, text.c_str()));
  };
  EXPECT_NE(WebPage("clt").find(label("COMMAND_LINE_OPTION_TAB_LABEL")), std::string::npos);
  EXPECT_NE(WebPage("lft").find(label("OPTION_TAB_LABEL")), std::string::npos);
  EXPECT_NE(WebPage("lff").find(label("LOG_FORMAT_OPTION_TAB_LABEL")), std::string::npos);
}

TEST_F(HelpPagesTest, TheDocsTabKeepsItsValueWithoutAHelpTopic) {
  SetLocal("DOCS_TAB", "FAQ");
  // The topic below is a real page, but with help_on empty the tab is not set again and the
  // planted value stays.
  config->help_on = "";
  WebPage("docs-toc");
  EXPECT_EQ(Local("DOCS_TAB"), "FAQ");
}

TEST_F(HelpPagesTest, AllDocumentationShowsEveryPageAndEachOptionOnce) {
  // With two instances of lff in the table, a section written for each table entry would show the
  // name cell twice.
  AddOption("log_file_format", "lff", 6, {new ConfigString(*ts, "second instance")});
  std::string page = WebPage("docs-all");
  EXPECT_TRUE(ts->helpPageStarted);
  EXPECT_NE(page.find("<title>All Documentation</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Quarvel Documentation</h1>"), std::string::npos) << "titles are expanded";
  size_t first = page.find("<td>log_file_format</td>");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(page.find("<td>log_file_format</td>", first + 1), std::string::npos) << "one section per option";
  EXPECT_EQ(page.find("<td>ot</td>"), std::string::npos) << "obsolete options have no section";
  EXPECT_EQ(page.find("s3cret"), std::string::npos);
}

}  // namespace
