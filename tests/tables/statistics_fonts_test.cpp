// The fonts of statistics pages: the tags around each kind of text, the
// `statistics_font` lines of a profile, and the font editor.
#include <cstdlib>
#include <sstream>

#include "tables/tables_fixture.h"

namespace {

// The face list of the default fonts that have a face, and also the second entry of the editor's
// face menu.
constexpr char kV[] = "Verdana,Arial,Helvetica,Geneva,SunSans-Regular,Swiss";

// Font lines are read as configuration text, and the result is looked at from two sides: the tags
// written to the page and the configuration text written back. Open, Close and ConfigText each
// fail the test on an error, so tests of refused input call Read or the font functions directly.
class StatisticsFonts : public TablesTest {
 protected:
  std::string Open(TextType type) {
    AddFontStartToCGIPage_E(ts(), type);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    return TakePage();
  }
  std::string Close(TextType type) {
    AddFontEndToCGIPage_E(ts(), type);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    return TakePage();
  }
  std::string ConfigText(bool shortForm) {
    ConfigCommand *command = FindCommandFromShortcut_E(ts(), "sf");
    EXPECT_NE(command, nullptr);
    // The expectation above does not end the method, so a missing command has to be caught before
    // it is used.
    if (!command) return "";
    std::string text = command->AsConfigText_E(ts(), shortForm, false);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    return text;
  }
  // The configuration line of one type.
  std::string Line(const std::string &type) {
    // The long form is searched, whichever form the test used for its input.
    std::istringstream lines(ConfigText(false));
    std::string line;
    while (std::getline(lines, line))
      if (line.starts_with("statistics_font \"" + type + "\" ")) return line;
    return "(none)";
  }
  // For text that has to be accepted. A line that should be refused goes through Read, followed by
  // TakeError.
  void ReadClean(const char *text) {
    Read(text);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
  }
};

TEST_F(StatisticsFonts, DefaultFontsOpenAndCloseAsTheTypeSays) {
  const struct {
    TextType type;
    std::string open, close;
  } cases[] = {
      {TextTypeTableText, std::string("<font color=\"#000000\" size=-2 face=\"") + kV + "\">", "</font>"},
      {TextTypeSubviewName, std::string("<font color=\"#000000\" size=+0 face=\"") + kV + "\"><b>",
       "</b></font>"},
      {TextTypeNotes, "<font color=\"#000000\" size=-1><i>", "</i></font>"},
      {TextTypeTitleBar, std::string("<font color=\"#000000\" size=+2 face=\"") + kV + "\"><b>",
       "</b></font>"},
      {TextTypeCalendarDay, "<font color=\"#000000\" size=-2>", "</font>"},
  };
  // Notes and calendar days have no default face, so their tags carry no face attribute at all.
  for (const auto &c : cases) {
    EXPECT_EQ(Open(c.type), c.open) << text_type[c.type];
    EXPECT_EQ(Close(c.type), c.close) << text_type[c.type];
  }
}

TEST_F(StatisticsFonts, SizesCarryASignInTagsAndNoneInConfigurationText) {
  const struct {
    const char *size, *tagSize, *lineSize;
  } cases[] = {{"0", "size=+0", " 0 "}, {"2", "size=+2", " 2 "}, {"-1", "size=-1", " -1 "}};
  // In an HTML font tag the sign matters: size=+2 is relative to the base size, while size=2 is an
  // absolute one. The tag therefore carries a sign even for 0, and the configuration text keeps
  // the plain number.
  for (const auto &c : cases) {
    ReadClean((std::string("sf table_text \"Times\" ") + c.size + " f f \"336699\"").c_str());
    EXPECT_EQ(Open(TextTypeTableText),
              std::string("<font color=\"#336699\" ") + c.tagSize + " face=\"Times\">");
    // Input with the short command, one-letter flags and an unquoted type comes back in the long
    // form, with a space at the end of the line.
    EXPECT_EQ(Line("table_text"), std::string("statistics_font \"table_text\" \"Times\"") + c.lineSize +
                                      "false false \"336699\" ");
  }
}

TEST_F(StatisticsFonts, AnEmptyFaceHasNoFaceAttributeAndTwoQuotesInTheText) {
  ReadClean("statistics_font menu_label \"\" -1 true false 000000");
  EXPECT_EQ(Open(TextTypeMenuLabel), "<font color=\"#000000\" size=-1><b>");
  // The two quotes hold the place of the face. Without them the size would be read as the face and
  // every later field would move up by one.
  EXPECT_EQ(Line("menu_label"), "statistics_font \"menu_label\" \"\" -1 true false \"000000\" ");
}

TEST_F(StatisticsFonts, BoldAndItalicNestInsideTheFont) {
  ReadClean("sf label Times 1 t t 000000");
  EXPECT_EQ(Open(TextTypeLabel), "<font color=\"#000000\" size=+1 face=\"Times\"><i><b>");
  // The tags close in the reverse of the order in which they were opened.
  EXPECT_EQ(Close(TextTypeLabel), "</b></i></font>");
}

TEST_F(StatisticsFonts, TheLaterLineForATypeWinsAndOtherTypesStay) {
  // Taken before any font line is read, so this is the default line of a type the test never
  // names.
  std::string before = Line("table_total");
  ReadClean("sf table_text Times 1 f f 111111\nsf table_text Courier 3 t f 222222\n");
  EXPECT_EQ(Line("table_text"), "statistics_font \"table_text\" \"Courier\" 3 true false \"222222\" ");
  EXPECT_EQ(Line("table_total"), before);
  // The second line for table_text replaced the entry of the first; the table still has one entry
  // for each of the 25 types.
  EXPECT_EQ(config->statisticsFonts->size(), 25u);
}

TEST_F(StatisticsFonts, ATypeNameInOtherCapitalsIsRefusedAndChangesNothing) {
  std::string before = ConfigText(false);
  // Type names are compared with regard to case. The refusal leaves the details in the message
  // parameters, among them the offending word in quotes.
  Read("sf Table_Text Times 1 f f 111111");
  EXPECT_EQ(TakeError(), "{ERROR_UNEXPECTED_CONFIG_TOKEN}");
  EXPECT_EQ(Param("PARAM1"), "Text type");
  EXPECT_EQ(Param("PARAM2"), "1");
  EXPECT_EQ(Param("PARAM5"), "\"Table_Text\"");
  // The whole text is compared, not just one line, so a changed or added entry of any type would
  // show.
  EXPECT_EQ(ConfigText(false), before);
}

TEST_F(StatisticsFonts, AProfileWithoutFontLinesWritesAllTwentyFiveInNameOrder) {
  // The checked-in text; with QUARVEL_UPDATE_GOLDEN set it is written first.
  const std::string golden = QUARVEL_SOURCE_DIR "/tests/tables/golden/default_statistics_fonts.cfg";
  // In such a run the text is compared with its own copy, so the comparison below can only fail in
  // later runs.
  if (std::getenv("QUARVEL_UPDATE_GOLDEN")) test_files::WriteFile(golden, ConfigText(false));
  std::string expected = test_files::ReadFile(golden);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ConfigText(false), expected);

  // The short form differs in the command word and in the flags, which are t and f; the word
  // "true" must not turn up in any line.
  std::string shortText = ConfigText(true);
  std::istringstream lines(shortText);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    count++;
    EXPECT_TRUE(line.starts_with("sf \"")) << line;
    EXPECT_TRUE(line.ends_with("\" ")) << line;
    EXPECT_EQ(line.find("true"), std::string::npos) << line;
  }
  EXPECT_EQ(count, 25);
  EXPECT_NE(shortText.find("sf \"calendar_day\" \"\" -2 f f \"000000\" \n"), std::string::npos);
}

TEST_F(StatisticsFonts, WrittenFontsReadBackUnchanged) {
  // %22 stands for a quotation mark and %25 for a percent sign. Both are decoded when read and
  // have to be encoded again when written, or the quoted face would end too early on the next
  // reading.
  ReadClean("sf notes \"Big %22Serif%22 #1 100%25\" 4 t t \"a0b0c0\"");
  std::string written = ConfigText(false);
  // A fresh font table from the written text.
  for (auto &entry : *config->statisticsFonts) delete entry.second;
  delete config->statisticsFonts;
  config->statisticsFonts = nullptr;
  ReadClean(written.c_str());
  EXPECT_EQ((*config->statisticsFonts)["notes"]->face, "Big \"Serif\" #1 100%");
  // The second text has to match the first in full, which covers the fonts of all types and not
  // only the one changed above.
  EXPECT_EQ(ConfigText(false), written);
}

TEST_F(StatisticsFonts, ProfileTextInAFontTagIsEscaped) {
  // Reading turns %22 into a real quotation mark. Written as it is, the face would end its
  // attribute and open a new tag, and the colour would add an attribute of its own.
  ReadClean("sf text \"A%22><script>\" 0 f f \"0%22 onmouseover=x\"");
  std::string tag = Open(TextTypeText);
  EXPECT_EQ(tag.find("<script>"), std::string::npos) << tag;
  EXPECT_EQ(tag.find("\" onmouseover"), std::string::npos) << tag;
}

TEST_F(StatisticsFonts, ATypeOutsideTheTableIsAnInternalErrorAndWritesNothing) {
  // Types are numbered from 0 to 24, so 25 is the first value past the end and -1 the last one
  // before the start. Neither call may leave half a tag on the page.
  AddFontStartToCGIPage_E(ts(), static_cast<TextType>(25));
  EXPECT_EQ(TakeError(), "{ERROR_INTERNAL_MISC}");
  AddFontEndToCGIPage_E(ts(), static_cast<TextType>(-1));
  EXPECT_EQ(TakeError(), "{ERROR_INTERNAL_MISC}");
  EXPECT_EQ(TakePage(), "");
}

TEST_F(StatisticsFonts, TheProgressPageSeamsWriteTheFonts) {
  // The hooks are function pointers, and the test has to stop here if one was never set, since the
  // next line calls through it.
  ASSERT_NE(controlHooks.AddFontStartToCGIPage_E, nullptr);
  controlHooks.AddFontStartToCGIPage_E(ts(), TextTypeTitleBar);
  // Both calls write to the same page, so the opening and closing tags come out side by side.
  controlHooks.AddFontEndToCGIPage_E(ts(), TextTypeTitleBar);
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(TakePage(), std::string("<font color=\"#000000\" size=+2 face=\"") + kV + "\"><b></b></font>");
}

TEST_F(StatisticsFonts, TheEditorListsEveryTypeInNameOrderWithItsFields) {
  ReadClean("sf table_text Times 3 t f ff0000");
  // The editor does not read the page it is on.
  alignas(16) static char anyPage[16];
  AddStatisticsFontsAnnotation_E(ts(), *reinterpret_cast<const PageDescriptor *>(anyPage));
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  std::string editor = TakePage();
  EXPECT_TRUE(
      editor.starts_with("<table align=center>\n<tr>\n<td></td>\n<td align=center><b>Face</b></td>\n"))
      << editor.substr(0, 200);
  EXPECT_TRUE(editor.ends_with("</tr>\n</table>\n"));
  // Rows in the order of the configuration text.
  size_t last = 0;
  // A sample of types in alphabetical order. Each has to be found further on in the page than the
  // one before, and its face field is the first of the five in its row.
  for (const char *type : {"calendar_day", "filters_label", "notes", "table_text", "value"}) {
    size_t at = editor.find(std::string("name=sf-") + type + "_1_of_5>");
    ASSERT_NE(at, std::string::npos) << type;
    EXPECT_GT(at, last) << type;
    last = at;
  }
  EXPECT_NE(editor.find("<td align=right><b>Information bar:</b></td>\n"), std::string::npos);
  // The five fields follow the values of the configuration line: face, size, bold, italic, colour.
  // Browsers send nothing for an unchecked box, so a hidden field of the same name in front of it
  // supplies the "false".
  const std::string tableText =
      "<td align=center>\n<select name=sf-table_text_1_of_5>\n<option selected>Times<option >" +
      std::string(kV) +
      "</select>\n</td>\n"
      "<td align=center><input type=text name=sf-table_text_2_of_5 size=2 maxlength=2 value=3></td>\n"
      "<td align=center>\n<input type=\"hidden\" name=sf-table_text_3_of_5 value=false>"
      "<input type=checkbox value=true checked name=sf-table_text_3_of_5>\n</td>\n"
      "<td align=center>\n<input type=\"hidden\" name=sf-table_text_4_of_5 value=false>"
      "<input type=checkbox value=true  name=sf-table_text_4_of_5>\n</td>\n"
      "<td align=center><input type=text size=6 maxlength=6 name=sf-table_text_5_of_5 "
      "value=\"ff0000\"></td>\n"
      "</tr>\n";
  EXPECT_NE(editor.find(tableText), std::string::npos);
  // The empty face of notes is neither menu text: it is offered as well,
  // selected, so that saving the page unchanged keeps it.
  EXPECT_NE(editor.find("<select name=sf-notes_1_of_5>\n<option >Times<option >" + std::string(kV) +
                        "<option selected></select>"),
            std::string::npos);
}

TEST_F(StatisticsFonts, TheEditorKeepsAFaceOutsideItsMenuEscaped) {
  // &034 is another way to write a quotation mark, by its character code 34. The face is in
  // neither menu entry, so it is added as a third option and selected, with its markup characters
  // escaped.
  ReadClean("sf label \"Big &034Serif&034 <x>\" 1 f f 000000");
  alignas(16) static char anyPage[16];
  AddStatisticsFontsAnnotation_E(ts(), *reinterpret_cast<const PageDescriptor *>(anyPage));
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  std::string editor = TakePage();
  EXPECT_NE(editor.find("<select name=sf-label_1_of_5>\n<option >Times<option >" + std::string(kV) +
                        "<option selected>Big &quot;Serif&quot; &lt;x&gt;</select>"),
            std::string::npos)
      << editor;
}

}  // namespace
