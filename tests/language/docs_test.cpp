// The text expander: references, directives, nesting, documentation links,
// the final decoding and its bounds.
#include <stdlib.h>

#include "config/read_config_file.h"
#include "language_test_fixture.h"

namespace {

class ExpanderTest : public LanguageTest {
 protected:
  void SetUp() override {
    LanguageTest::SetUp();
    // The table in TextsExpandAsWritten reaches this through "{LOGFORMATSX}" but not
    // "{logformats}": the directive name is matched as a prefix and in upper case, whereas a plain
    // reference such as "{field}" ignores case.
    languageHooks.LogFormatList_E = [](ThreadStruct &) { return sstring("<ul>\n<li>Apache\n</ul><p>\n"); };
    languageHooks.ImagesAvailable = [](ThreadStruct &) { return imagesAvailable; };
    // Writes the parsed numbers into the tag so the tests can see them: "{IMAGE:x: 7:-3:ignored}"
    // becomes "<img x 7x-3>", which shows that a leading space, a minus sign and a surplus
    // argument are accepted.
    languageHooks.GenerateHTMLImageString_E = [](ThreadStruct &, const char *name, long width, long height,
                                                 bool) {
      return sstring("<img ") + name + " " + std::to_string(width).c_str() + "x" +
             std::to_string(height).c_str() + ">";
    };
    // The flag is static and outlives each test object, so a test that cleared it would otherwise
    // affect the tests after it.
    imagesAvailable = true;
  }
  // Static because the hook lambdas capture nothing and so have no test object to read it from.
  static inline bool imagesAvailable = true;
};

struct ExpansionCase {
  const char *text;
  const char *expected;
  // Whether the final percent decoding runs. With false, "{QUOTE:a b}" shows its intermediate form
  // "%61%20%62"; with true the same text comes out as "a b".
  bool decode;
};

TEST_F(ExpanderTest, TextsExpandAsWritten) {
  SetLocal("FIELD", "date");
  SetLocal("FIELD_NAME_date", "the date");
  SetLocal("OUTER", "{INNER}");
  SetLocal("INNER", "inner value");
  SetLocal("WITH_COLONS", "b:c");
  SetLocal("QVTEST_DEFINED", "yes");
  SetLocal("QV_FAQ_NAME", "unused");
  SetLocal("FAQ_ENTRY", "entry {FAQPAGENAME}");

  // Arguments are split at colons before references in them are expanded. In
  // "{IFEQUAL:{WITH_COLONS}:b:THEN:x:ELSE:y}" the first argument stays whole as "b:c", differs
  // from "b" and selects "y"; splitting after expansion would shift every later argument.
  const ExpansionCase cases[] = {
      {"", "", true},
      {"plain text, no constructs", "plain text, no constructs", true},
      {"a}b]c", "a}b]c", true},
      {"{}", "", true},
      {"{nonsense here}", "nonsense here", true},
      {"{FIELD_NAME_{FIELD}}", "the date", true},
      {"x {OUTER} y", "x inner value y", true},
      {"{field}", "date", true},
      {"{LOGFORMATSX}", "<ul>\n<li>Apache\n</ul><p>\n", true},
      {"{logformats}", "logformats", true},
      {"{IMAGE:x}", "<img x 0x0>", true},
      {"{IMAGE:x:10}", "", true},
      {"{IMAGE:x:10:20}", "<img x 10x20>", true},
      {"{IMAGE:x: 7:-3:ignored}", "<img x 7x-3>", true},
      {"{IFEQUAL:abc:ABC:THEN:yes:ELSE:no}", "yes", true},
      {"{IFEQUAL:abc:abd:THEN:yes:ELSE:no}", "no", true},
      {"{IFEQUAL:{WITH_COLONS}:b:THEN:x:ELSE:y}", "y", true},
      {"{IFDEFINED:QVTEST_DEFINED:set}", "set", true},
      {"{IFDEFINED:QVTEST_NOT_DEFINED:set}", "", true},
      {"{IFDEFINED:QVTEST_DEFINED:a:b}", "a", true},
      {"{IFDEFINED:QVTEST_DEFINED}", "", true},
      {"{QUOTE:a b}", "%61%20%62", false},
      {"{QUOTE:a b}", "a b", true},
      {"{QUOTE:{x}}", "{x}", true},
      {"{QUOTEVAR:INNER}", "inner value", true},
      {"%7B and %5B", "{ and [", true},
      {"%7B and %5B", "%7B and %5B", false},
      {"%22quoted%22", "\"quoted\"", true},
      {"{FAQ:abc}", "entry abc", true},
      {"{STARTFORM}", "<form action=\"quarvel\" method=\"POST\">\n", true},
      {"{STARTFORMS}", "<form action=\"quarvel\" method=\"POST\">\n", true},
  };
  for (const ExpansionCase &c : cases) {
    EXPECT_EQ(Expand(c.text, c.decode), c.expected) << c.text;
  }
  // Left behind by the "{FAQ:abc}" row, which sets this variable so that FAQ_ENTRY can refer to
  // it. The check must therefore follow the loop.
  EXPECT_EQ(Local("FAQPAGENAME"), "abc");
  EXPECT_EQ(globals->pageBuffer, nullptr) << "the form directive puts the page buffer back";
}

TEST_F(ExpanderTest, IfDefinedSeesParam1OnlyOnceSet) {
  EXPECT_EQ(Expand("{IFDEFINED:QVTEST_LATER:set}"), "");
  SetLocal("QVTEST_LATER", "1");
  EXPECT_EQ(Expand("{IFDEFINED:QVTEST_LATER:set}"), "set");
}

TEST_F(ExpanderTest, ImagesUnavailableGiveNothing) {
  imagesAvailable = false;
  EXPECT_EQ(Expand("({IMAGE:x}|{IMAGE:x:10}|{IMAGE:x:10:20})"), "(||)");
  // Without the pages that decide it, no request shows images.
  languageHooks.ImagesAvailable = nullptr;
  // With both hooks null, the expansion must settle that images are unavailable before it would
  // call the generator.
  languageHooks.GenerateHTMLImageString_E = nullptr;
  EXPECT_EQ(Expand("a{IMAGE:x}b"), "ab");
}

TEST_F(ExpanderTest, WordDirectivesUseTheLanguageRules) {
  EXPECT_EQ(Expand("{PLURALIZE:city}"), "cities");
  EXPECT_EQ(Expand("{CAPITALIZE:{PLURALIZE:visitor}}"), "Visitors");
  SetLocal("ENTRY_NAME", "{DEFAULT_ENTRY_NAME}");
  // Expansion works from the inside out and follows a value that is itself a reference: ENTRY_NAME
  // leads to the default name, which is then pluralized and last capitalized.
  EXPECT_EQ(Expand("{CAPITALIZE:{PLURALIZE:{ENTRY_NAME}}}"), "Hits");
}

TEST_F(ExpanderTest, MalformedTextsFailWithTheirMessage) {
  // Covers an unclosed bracket of each kind and the two kinds closed in the wrong order. A failure
  // still returns an empty string, not null.
  for (const char *text : {"{A", "x[y", "{[}", "[{]"}) {
    char *result = ProcessDocPage_E(*ts, text, true);
    EXPECT_TRUE(ts->errorOccurred) << text;
    EXPECT_STREQ(result, "") << text;
    EXPECT_EQ(TakeError(), "{ERROR_MISMATCHED_BRACKETS}") << text;
  }
  ProcessDocPage_E(*ts, "{IFEQUAL:a:b:THEN:x}", true);
  EXPECT_EQ(TakeError(), "{ERROR_IFEQUAL}");
  EXPECT_EQ(Local("PARAM1"), "IFEQUAL:a:b:THEN:x");
  // The number of arguments found after the directive name: a, b, THEN and x make 4, where the
  // complete form with ELSE and its text has 6.
  EXPECT_EQ(Local("PARAM2"), "4");

  std::vector<char *> pieces;
  SplitDirectiveArguments_E(*ts, pieces, "a:{b:c");
  EXPECT_EQ(TakeError(), "{ERROR_MISMATCHED_BRACKETS_IFEQUAL}");
  // The pieces gathered before the failure stay in the vector, including the unclosed last one.
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_STREQ(pieces[1], "{b:c");
}

TEST_F(ExpanderTest, SplittingKeepsColonsInsideCurlyConstructs) {
  std::vector<char *> pieces;
  SplitDirectiveArguments_E(*ts, pieces, "a:{b:c}:[d:e]:");
  ASSERT_FALSE(ts->errorOccurred);
  std::vector<std::string> got(pieces.begin(), pieces.end());
  // Only curly brackets shield a colon, so "[d:e]" is cut in two, and the colon at the end yields
  // an empty fifth piece.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "{b:c}", "[d", "e]", ""}));
}

TEST_F(ExpanderTest, SelfReferringTextsEndWithAnErrorNotAHang) {
  SetLocal("SELF", "{SELF}");
  SetLocal("PING", "a{PONG}");
  SetLocal("PONG", "b{PING}");
  SetLocal("E0", "x");
  // Each level refers to the one below twice, so E3 gives 8 letters and E40 would give 2 to the
  // power 40. E40 nests far fewer than 100 levels, so a limit on depth alone would not stop it.
  for (int i = 1; i <= 40; i++) {
    std::string name = "E" + std::to_string(i);
    std::string value = "{E" + std::to_string(i - 1) + "}{E" + std::to_string(i - 1) + "}";
    SetLocal(name.c_str(), value.c_str());
  }
  for (const char *text : {"{SELF}", "{PING}", "{E40}"}) {
    char *result = ProcessDocPage_E(*ts, text, true);
    EXPECT_TRUE(ts->errorOccurred) << text;
    EXPECT_STREQ(result, "");
    EXPECT_EQ(TakeError(), "{ERROR_EXPANSION_TOO_DEEP}") << text;
  }
  // The expander is usable again afterwards.
  EXPECT_EQ(Expand("{E3}"), "xxxxxxxx");
}

// An error whose message cannot be expanded, because the message refers to
// itself, is reported as that fault in words, not as its bare key.
TEST_F(ExpanderTest, AMessageThatCannotBeExpandedIsReportedInWords) {
  SetLocal("SELF", "{SELF}");
  SetLocal("ERROR_LOOPING", "It failed: {SELF}");
  RAISE_ERROR(*ts, "{ERROR_LOOPING}");
  // Emptied first, so that the text examined below can only come from RegisterError.
  ts->errorMessage = "";
  RegisterError(*ts);
  std::string message = ts->errorMessage.c_str();
  EXPECT_EQ(message.find("{ERROR_LOOPING}"), std::string::npos) << message;
  EXPECT_NE(message.find("refers to itself, or nests references more than 100 levels deep"),
            std::string::npos)
      << message;
  ResetErrorStream(*ts);
}

TEST_F(ExpanderTest, OptionReferencesNeverShowSecrets) {
  AddOption("log_file_format", "lff", 6, {new ConfigString(*ts, "apache {x} 50%")});
  AddOption("config_view_statistics_password", "cvsp", 20, {new ConfigString(*ts, "s3cret")});
  EXPECT_EQ(Expand("{log_file_format}"), "apache {x} 50%") << "a value is shown as written, never expanded";
  EXPECT_EQ(Expand("{LOG_FILE_FORMAT}"), "apache {x} 50%");
  EXPECT_EQ(Expand("{config_view_statistics_password}"), "config_view_statistics_password");
  // The hook can mark any option secret, here by its shortcut. The reference then yields the
  // option's name, where the same text gave the value a few lines above.
  languageHooks.IsSecretOption = [](const ConfigCommand *command) {
    return std::string(command->GetShortcut()) == "lff";
  };
  EXPECT_EQ(Expand("{log_file_format}"), "log_file_format");
}

TEST_F(ExpanderTest, OptionValuesInsertedIntoPagesAreHTMLEscaped) {
  AddOption("page_header", "ph", 6, {new ConfigString(*ts, "<b>x</b> & \"y\"")});
  EXPECT_EQ(Expand("<p>{page_header}</p>"), "<p>&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;</p>");
}

TEST_F(ExpanderTest, TheIfOperatorErrorNamesTheOperatorAccepted) {
  ReadConfigString_E(*ts, "$if log_file_format != x", "test", ConfigTypeInternal);
  ASSERT_TRUE(ts->errorOccurred);
  RegisterError(*ts);
  EXPECT_EQ(std::string(ts->errorMessage.c_str()),
            "Illegal operator \"!=\" in $if construct; the only operator accepted is ==.");
  ResetErrorStream(*ts);
}

TEST_F(ExpanderTest, TextFromOutsideMadeInertStaysPlain) {
  // Without InertText, the braces would be looked up, the square brackets turned into a link label
  // and "%41" decoded to "A".
  SetLocal("PARAM1", InertText("{ERROR_TITLE} [docs-toc] 100%41").c_str());
  EXPECT_EQ(Expand("Value: {PARAM1}"), "Value: {ERROR_TITLE} [docs-toc] 100%41");
}

TEST_F(ExpanderTest, DocumentationLinksDependOnThePage) {
  AddOption("qv_test_option", "qvto", 8);
  // A command-line run is interactive but answers no request: quoted labels.
  EXPECT_EQ(Expand("[cat-all]"), "\"All Options\"");
  // The inner quotes mark a topic that was not found, and the outer pair is the quoting of labels
  // outside a request. The "cat-" prefix is matched in lower case only, so "CAT-all" counts as
  // unknown.
  EXPECT_EQ(Expand("[CAT-all]"), "\"\"CAT-all\"\"");
  EXPECT_EQ(Expand("[cat-filter]"), "\"Log filters\"");
  EXPECT_EQ(Expand("[cat-nosuch]"), "\"\"cat-nosuch\"\"");
  // An unknown documentation page loses its "docs-" prefix and gets just the outer quotes.
  EXPECT_EQ(Expand("[docs-nosuchpage]"), "\"nosuchpage\"");
  EXPECT_EQ(Expand("[QVTO]"), "\"OPTION_LABEL_qvto\"") << "an option without a label shows its key";
  EXPECT_EQ(Expand("[qv_test_option]"), "\"OPTION_LABEL_qvto\"");

  globals->interactive = false;
  EXPECT_EQ(Expand("[cat-all]"), "All Options");
  // When not interactive the outer quotes disappear, leaving only the pair that marks an unknown
  // topic.
  EXPECT_EQ(Expand("[nosuchtopic]"), "\"nosuchtopic\"");

  globals->interactive = true;
  globals->cgiRequest = true;
  config->configuration_mode = "view_statistics";
  EXPECT_EQ(Expand("[cat-all]"), "\"All Options\"") << "statistics pages link only when asked to";
  // A link now needs all three: an interactive run, a CGI request and, in this configuration mode,
  // this option.
  config->show_docs_links_in_stats = 1;
  EXPECT_EQ(Expand("[cat-all]"), "<a target=\"quarvel_docs\" href=\"quarvel?ho+cat-all\">All Options</a>");
  EXPECT_EQ(Expand("[nosuchtopic]"),
            "<a target=\"quarvel_docs\" href=\"quarvel?ho+nosuchtopic\">\"nosuchtopic\"</a>");
}

TEST_F(ExpanderTest, FullLinkPointsBackIntoTheProgram) {
  setenv("SERVER_NAME", "stats.example.com", 1);
  std::string link = Expand("{FULLLINK:?x}");
  // The environment belongs to the whole process, so the variable is removed as soon as the link
  // is built.
  unsetenv("SERVER_NAME");
  EXPECT_NE(link.find("href=\"http://stats.example.com/quarvel?x\""), std::string::npos) << link;
  EXPECT_NE(link.find(">http://stats.example.com/quarvel?x</a>"), std::string::npos) << link;
}

TEST_F(ExpanderTest, PageTextsAreExpandedThenAdded) {
  SetLocal("WHO", "world");
  // Decoding comes after expansion, so "%7B%7D" ends as literal braces and is not read as an empty
  // construct.
  AddToCGIPageProcessed_E(*ts, "hello {WHO} %22%7B%7D%22");
  ASSERT_FALSE(ts->errorOccurred);
  EXPECT_EQ(CurrentPage(), "hello world \"{}\"");
  AddToCGIPageProcessed_E(*ts, "{broken");
  EXPECT_EQ(TakeError(), "{ERROR_MISMATCHED_BRACKETS}");
  EXPECT_EQ(CurrentPage(), "hello world \"{}\"") << "a failed expansion writes nothing";
}

TEST_F(ExpanderTest, ErrorMessagesAreExpandedOnceRegistered) {
  // The message inserts PARAM1 when RegisterError expands it, so braces in a file name must be
  // made inert beforehand to survive.
  SetLocal("PARAM1", InertText("/tmp/{odd}").c_str());
  RAISE_ERROR(*ts, "{ERROR_READ_FILE}");
  RegisterError(*ts);
  EXPECT_EQ(std::string(ts->errorMessage.c_str()), "Unable to read file /tmp/{odd}");
  ResetErrorStream(*ts);
}

}  // namespace
