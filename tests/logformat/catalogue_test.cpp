// The log-format catalogue: loading (each plug-in from a clean snapshot,
// broken ones left out), autodetection with generic pruning, the menus and
// the list, and applying a format.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "logformat/log_field_info.h"
#include "logformat/log_file_format.h"
#include "logformat/log_formats.h"
#include "logformat_fixture.h"

namespace logformat_test {
namespace {

const char kCommonLine[] =
    "192.168.0.7 - - [12/Mar/2024:10:15:32 +0100] \"GET /index.html HTTP/1.1\" 200 5120";
// This line is an ipfw message inside a syslog envelope, so it matches a format of each kind.
const char kIpfwLine[] =
    "Mar 12 10:15:32 gateway kernel: ipfw: 100 Deny TCP 10.0.0.5:4312 192.168.1.2:80 in via fxp0";
const char kSyslogLine[] = "Mar  3 08:00:01 host cron[123]: job started";
const char kIISHeader[] = "#Software: Microsoft Internet Information Services 6.0";

// A plug-in written by a test: a label, a data type and a detection
// expression, plus any further statements.
std::string Plugin(const std::string &label, const std::string &type, const std::string &expression,
                   const std::string &more = "") {
  // The expression is put in single quotes and the label in double quotes, so neither may contain
  // its own quote character. Further statements must bring their own line breaks.
  return "log_file_format \"" + label + "\"\nlog_data_type " + type +
         "\nlog_format_autodetect_regular_expression '" + expression + "'\n" + more;
}

// The expression matches three of the header lines a W3C log starts with, one of which the IIS
// format of the library recognizes as well. That overlap is what the pruning tests need.
void AddGenericW3C(Context &c) {
  c.WritePlugin("GenericW3CWeb",
                Plugin("W3C Log Format (Generic)", "generic_w3c", "^#(Software|Version|Fields): "));
}

// The catalogue is filled by the first detection or listing, so call this only after one of them.
// The order is that of the catalogue, not of a menu.
std::vector<std::string> Labels(Context &c) {
  std::vector<std::string> labels;
  for (LogFormatEntry *entry : *c.globals().logFormats) labels.push_back(entry->label.c_str());
  return labels;
}

// Formats of the syslog data type are collected in a list of their own. The ipfw line fills both
// lists, while a plain syslog line leaves the main one empty.
TEST(DetectionTest, SampleLinesOfTheLibraryFindTheirFormats) {
  struct Case {
    const char *line;
    std::vector<std::string> formats, syslogFormats;
  } cases[] = {
      {kCommonLine, {"Common Access Log Format"}, {}},
      {kIpfwLine, {"ipfw Log Format"}, {"Unix Syslog"}},
      {kSyslogLine, {}, {"Unix Syslog"}},
      {kIISHeader, {"IIS Extended (W3C) Web Server Log Format"}, {}},
      {"#Software: Microsoft Internet Information Services 10.0",
       {"IIS Extended (W3C) Web Server Log Format"},
       {}},
      {"nothing that any format writes", {}, {}},
  };
  for (const Case &test : cases) {
    Context c;
    c.Detect({test.line});
    EXPECT_EQ(c.Candidates(), test.formats) << test.line;
    EXPECT_EQ(c.SyslogCandidates(), test.syslogFormats) << test.line;
  }
}

// A log that only syslog formats read (a plain syslog, an sshd auth log)
// offers those formats, the one that matched the most lines first; a log
// whose format needs a syslog envelope keeps the syslog formats as its
// envelopes.
TEST(DetectionTest, SyslogOnlyDetectionsOfferTheSyslogFormatsMostMatchedFirst) {
  const char kAuthLine[] =
      "Nov  1 00:00:41 bastion sshd[2001]: Failed password for invalid user admin from 198.51.100.1 port "
      "40022 "
      "ssh2";
  struct Case {
    const char *name;
    std::vector<std::string> lines;
    std::vector<std::string> formats, syslogFormats;
  } cases[] = {
      {"a plain syslog", {kSyslogLine, kSyslogLine, kSyslogLine}, {"Unix Syslog"}, {}},
      {"an sshd auth log", {kAuthLine, kAuthLine}, {"Unix Syslog"}, {}},
      {"the one that matched more lines comes first", {"a b", "x b", "y b"}, {"Often", "Seldom"}, {}},
      {"equal counts keep the order found", {"e 1", "l 2"}, {"Early", "Later"}, {}},
      {"a format that needs an envelope", {kIpfwLine, kSyslogLine}, {"ipfw Log Format"}, {"Unix Syslog"}},
      {"nothing", {"nothing that any format writes"}, {}, {}},
  };
  // One context serves all cases, and its catalogue is loaded by the first detection, so the four
  // plug-ins must be written before the loop. Often matches all three lines of its case and Seldom
  // only the first, which gives counts of 3 and 1.
  Context c;
  c.WritePlugin("TestSeldom", Plugin("Seldom", "syslog", "^a "));
  c.WritePlugin("TestOften", Plugin("Often", "syslog", " b$"));
  c.WritePlugin("TestEarly", Plugin("Early", "syslog", "^e "));
  c.WritePlugin("TestLater", Plugin("Later", "syslog", "^l "));
  for (const Case &test : cases) {
    c.Detect(test.lines);
    // Detection alone leaves the syslog formats in their own list. This step moves them to the
    // main list only when that one is empty; with ipfw found, both lists stay as they are.
    OfferSyslogFormatsAlone(*c.globals().detectedLogFormats, *c.globals().detectedSyslogFormats);
    EXPECT_EQ(c.Candidates(), test.formats) << test.name;
    EXPECT_EQ(c.SyslogCandidates(), test.syslogFormats) << test.name;
  }
}

// The generic format matches all three lines and the specific one needs just the first, so the
// number of matching lines does not decide which of them stays.
TEST(DetectionTest, GenericFormatGivesWayToASpecificOne) {
  Context c;
  AddGenericW3C(c);
  c.Detect({kIISHeader, "#Version: 1.0", "#Fields: date time c-ip"});
  EXPECT_EQ(c.Candidates(), (std::vector<std::string>{"IIS Extended (W3C) Web Server Log Format"}));
}

// Without the Software line nothing points to the IIS format, so there is no specific candidate
// that could push the generic one out.
TEST(DetectionTest, GenericFormatStaysWhenItIsTheOnlyMatch) {
  Context c;
  AddGenericW3C(c);
  c.Detect({"#Version: 1.0", "#Fields: date time c-ip cs-uri-stem sc-status"});
  EXPECT_EQ(c.Candidates(), (std::vector<std::string>{"W3C Log Format (Generic)"}));
}

// Pruning never empties the list: two generic candidates both stay.
TEST(DetectionTest, TwoGenericCandidatesAreBothKept) {
  Context c;
  AddGenericW3C(c);
  // Written second but expected first: the candidates do not follow the order in which the files
  // were created.
  c.WritePlugin("GenericCSV", Plugin("Generic CSV Log Format (Generic)", "csv_generic", "^#Version"));
  c.Detect({"#Version: 1.0"});
  EXPECT_EQ(c.Candidates(),
            (std::vector<std::string>{"Generic CSV Log Format (Generic)", "W3C Log Format (Generic)"}));
}

TEST(DetectionTest, AFormatIsTriedOnlyOnItsFirstLines) {
  // The values are indexes from 0. With a limit of 2, a match at index 2, the third line, still
  // counts, and one at index 3 no longer does.
  for (int lateLine : {2, 3}) {
    Context c;
    c.WritePlugin("Late", Plugin("Late", "generic", "^late$", "log_format_autodetect_lines 2\n"));
    std::vector<std::string> lines = {"a", "b", "c", "d"};
    lines[lateLine] = "late";
    c.Detect(lines);
    EXPECT_EQ(c.Candidates(), lateLine <= 2 ? std::vector<std::string>{"Late"} : std::vector<std::string>{})
        << lateLine;
  }
}

// The limit is the maximum over the whole catalogue, so this expectation holds only while no
// format of the library asks for more than 100 lines.
TEST(DetectionTest, LargestLineCountIsKnownAfterLoading) {
  Context c;
  c.WritePlugin("Long", Plugin("Long", "generic", "^x", "log_format_autodetect_lines 100\n"));
  c.Detect({"a"});
  EXPECT_EQ(c.ts().maxAutodetectLines, 100);
}

TEST(DetectionTest, AFormatMatchingAgainIsACandidateOnce) {
  Context c;
  c.Detect({kCommonLine, kCommonLine, kCommonLine});
  EXPECT_EQ(c.Candidates(), (std::vector<std::string>{"Common Access Log Format"}));
}

// The detection function is called directly here, without the helper that prepares the two
// candidate lists. It must report an internal error and not use lists that are not there.
TEST(DetectionTest, CandidateListsMustExist) {
  Context c;
  DetectLogLineFormat(c.ts(), kCommonLine);
  EXPECT_NE(c.TakeError().find("{ERROR_INTERNAL_MISC}"), std::string::npos);
}

// Each plug-in breaks in a different way: no detection expression, an expression that cannot be
// compiled, and an unknown option. None of them may stop the loading of the others or the
// detection that follows.
TEST(CatalogueTest, BrokenPluginsAreLeftOutWithAWarningAndTheRestLoad) {
  Context c;
  c.WritePlugin("NoDetection", "log_file_format \"No Detection\"\nlog_data_type generic\n");
  c.WritePlugin("BadExpression", Plugin("Bad Expression", "generic", "([a"));
  c.WritePlugin("BadStatement", Plugin("Bad Statement", "generic", "^x", "no_such_option 1\n"));
  c.WritePlugin("Sound", Plugin("Sound Test Format", "generic", "^sound "));
  // Capturing has to start before the detection, because that call loads the catalogue and prints
  // the warnings.
  testing::internal::CaptureStdout();
  c.Detect({kCommonLine});
  std::string output = testing::internal::GetCapturedStdout();
  for (const char *file : {"NoDetection", "BadExpression", "BadStatement"})
    EXPECT_NE(output.find(c.formats() + file), std::string::npos) << output;
  EXPECT_NE(output.find("left out"), std::string::npos) << output;
  std::vector<std::string> labels = Labels(c);
  std::set<std::string> loaded(labels.begin(), labels.end());
  for (const char *broken : {"No Detection", "Bad Expression", "Bad Statement"})
    EXPECT_EQ(loaded.count(broken), 0u) << broken;
  for (const char *sound : {"Sound Test Format", "Common Access Log Format",
                            "IIS Extended (W3C) Web Server Log Format", "Unix Syslog", "ipfw Log Format"})
    EXPECT_EQ(loaded.count(sound), 1u) << sound;
  // Every plug-in file but the three broken ones is in the catalogue.
  size_t files = 0;
  // Names starting with a dot are not counted as plug-ins, nor are subfolders.
  for (const auto &file : std::filesystem::directory_iterator(c.formats()))
    if (file.is_regular_file() && file.path().filename().string()[0] != '.') files++;
  // This also fails when a plug-in of the library itself is left out, not only when one of the
  // test's own files is handled wrongly.
  EXPECT_EQ(labels.size(), files - 3);
  EXPECT_EQ(c.Candidates(), (std::vector<std::string>{"Common Access Log Format"}));
}

// Each plug-in starts from the profile as it was: a value one plug-in sets
// never reaches the next one, and the profile is the same afterwards.
TEST(CatalogueTest, PluginsAreReadFromACleanProfile) {
  Context c;
  // The profile gets values that the first plug-in overrides, so both a leak to the next plug-in
  // and a missing restore would show.
  c.Set("entry_name visit log_data_type generic");
  (*c.globals().notSupported)["daybyday"] = "true";
  c.WritePlugin("A1", Plugin("First", "syslog", "^a",
                             "entry_name event\n$notsupported sessions\nlog_format_autodetect_lines 5\n"));
  // B1 sets neither a data type nor a detection expression of its own.
  c.WritePlugin("B1", "log_file_format \"Second\"\n");
  // With no data type of its own, this plug-in must get generic from the profile and not syslog
  // from the first one.
  c.WritePlugin("B2", "log_file_format \"Third\"\nlog_format_autodetect_regular_expression '^b'\n");
  testing::internal::CaptureStdout();
  c.Detect({"a"});
  std::string output = testing::internal::GetCapturedStdout();
  // The second plug-in has no detection expression. Had the one from the first plug-in remained
  // set, it would have loaded without a warning.
  EXPECT_NE(output.find(c.formats() + "B1"), std::string::npos) << output;
  std::map<std::string, LogFormatEntry *> entries;
  for (LogFormatEntry *entry : *c.globals().logFormats) entries[entry->label.c_str()] = entry;
  ASSERT_TRUE(entries.count("Third"));
  EXPECT_EQ(entries["Third"]->logDataType, "generic");
  // The first plug-in set 5; a plug-in that sets nothing gets 10.
  EXPECT_EQ(entries["Third"]->autodetectLines, 10);
  EXPECT_EQ(c.Option("entry_name"), "visit");
  EXPECT_EQ(c.Option("log_data_type"), "generic");
  EXPECT_EQ(c.Option("log_format_autodetect_regular_expression"), "");
  // The sessions entry added by the first plug-in must be gone again, and the entry that was there
  // before must still be present.
  EXPECT_EQ(c.globals().notSupported->size(), 1u);
  EXPECT_EQ(c.globals().notSupported->count("daybyday"), 1u);
}

TEST(CatalogueTest, LabelComesFromTheDictionaryWhenItHasOne) {
  Context c;
  c.WritePlugin("Named", Plugin("Probe Format", "generic", "^x"));
  // The key is LOG_FILE_FORMAT_ followed by the label in the plug-in. The entry is set before the
  // first detection, since that is when the catalogue is loaded.
  SetLanguageModuleLocalVariable_E(c.ts(), "LOG_FILE_FORMAT_Probe Format", "Translated Probe");
  c.Detect({"x"});
  EXPECT_EQ(c.Candidates(), (std::vector<std::string>{"Translated Probe"}));
}

// The second detection does not look at the folder again: the new plug-in would match x, but
// neither the catalogue nor the candidates show it. A plug-in added later needs a new state.
TEST(CatalogueTest, CatalogueIsLoadedOncePerState) {
  Context c;
  c.Detect({kCommonLine});
  size_t loaded = c.globals().logFormats->size();
  c.WritePlugin("Later", Plugin("Later", "generic", "^x"));
  c.Detect({"x"});
  EXPECT_EQ(c.globals().logFormats->size(), loaded);
  EXPECT_EQ(c.Candidates(), std::vector<std::string>{});
}

TEST(CatalogueTest, UnreadableFolderIsAnError) {
  Context c;
  // Creating the folder makes its parents too; removing it then frees the name, so that a plain
  // file can take its place and reading it as a folder fails.
  std::filesystem::create_directories(c.formats());
  std::filesystem::remove_all(c.formats());
  WriteFile(c.info() + "LogFormats", "not a folder");
  // Of the three flags, the first asks for a menu, the second for the list of labels, and the
  // third limits the menu to syslog formats. After an error the returned text is empty.
  sstring result = GetLogFileFormat_E(c.ts(), nullptr, false, true, false);
  EXPECT_NE(c.TakeError(), "");
  EXPECT_EQ(result, "");
}

// Sorting by character code would put IIS and Zeus before apache, because capitals come before
// small letters.
TEST(MenuTest, MenuOrderIgnoresLetterCase) {
  LogFormatEntry apache, zeus, iis;
  apache.label = "apache";
  zeus.label = "Zeus";
  iis.label = "IIS";
  std::vector<LogFormatEntry *> entries = {&zeus, &apache, &iis};
  std::sort(entries.begin(), entries.end(), LogFormatMenuOrder);
  EXPECT_EQ(entries[0], &apache);
  EXPECT_EQ(entries[1], &iis);
  EXPECT_EQ(entries[2], &zeus);
}

// The options of a menu page, in the order written.
std::vector<std::string> MenuOptions(const std::string &page) {
  std::vector<std::string> options;
  // An option has no closing tag and ends at the line break. The first > after the start closes
  // the tag, with or without selected in it, and a > within a label cannot be mistaken for it
  // because labels are escaped.
  for (size_t at = page.find("<option"); at != std::string::npos; at = page.find("<option", at + 1)) {
    size_t text = page.find('>', at) + 1;
    options.push_back(page.substr(text, page.find('\n', text) - text));
  }
  return options;
}

// The catalogue's labels of one kind, in menu order and escaped for HTML.
std::vector<std::string> MenuLabels(Context &c, bool syslog) {
  // The expected labels are computed from the catalogue, so the test keeps working when formats
  // are added to the library. The comparison with the flag picks either the syslog formats or all
  // the others.
  std::vector<LogFormatEntry *> entries;
  for (LogFormatEntry *entry : *c.globals().logFormats)
    if ((entry->logDataType == "syslog") == syslog) entries.push_back(entry);
  std::stable_sort(entries.begin(), entries.end(), LogFormatMenuOrder);
  std::vector<std::string> labels;
  for (LogFormatEntry *entry : entries) {
    std::string label;
    // Escaping goes character by character, so the & of an escape just added is not escaped a
    // second time: a <b> gives a &lt;b&gt;.
    for (char ch : std::string(entry->label.c_str()))
      label += ch == '<'    ? "&lt;"
               : ch == '>'  ? "&gt;"
               : ch == '&'  ? "&amp;"
               : ch == '"'  ? "&quot;"
               : ch == '\'' ? "&#39;"
                            : std::string(1, ch);
    labels.push_back(label);
  }
  return labels;
}

// The format menu's label and help link belong to the option pages, which
// the program does not have yet: the menu fails with that error before it
// offers any format.
TEST(MenuTest, FormatMenuNeedsTheOptionPages) {
  Context c;
  c.Set("log_file_format \"Common Access Log Format\"");
  GetLogFileFormat_E(c.ts(), nullptr, true, false, false);
  std::string error = c.TakeError();
  EXPECT_NE(error.find("is not available yet"), std::string::npos) << error;
  EXPECT_EQ(MenuOptions(Record().page), std::vector<std::string>{}) << Record().page;
}

TEST(MenuTest, SyslogMenuListsOnlyTheSyslogFormatsEscapedWithTheChosenOneSelected) {
  Context c;
  // The label holds three characters that have a meaning in HTML, and its syslog type brings it
  // into this menu.
  c.WritePlugin("Odd", Plugin("a <b> & c", "syslog", "^x"));
  c.Set("log_file_format \"Unix Syslog\"");
  GetLogFileFormat_E(c.ts(), nullptr, true, false, true);
  ASSERT_EQ(c.TakeError(), "");
  const std::string &page = Record().page;
  EXPECT_NE(page.find("<select name=\"cgionly_syslog\">\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<option>a &lt;b&gt; &amp; c\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<option selected>Unix Syslog\n"), std::string::npos) << page;
  EXPECT_NE(page.find("</select></td></tr>\n"), std::string::npos) << page;
  std::vector<std::string> expected = MenuLabels(c, true);
  // This makes sure that the computed list holds a known format, since two empty lists would also
  // compare as equal.
  EXPECT_NE(std::find(expected.begin(), expected.end(), "Unix Syslog"), expected.end());
  std::vector<std::string> options = MenuOptions(page);
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(options.size(), expected.size());
  for (size_t i = 0; i < options.size(); i++) EXPECT_EQ(options[i], expected[i]) << "option " << i;
  EXPECT_EQ(page.find("ipfw"), std::string::npos);
}

// Unlike the menus, which are written to the page, the list comes back as the returned text.
// Counting the items against the catalogue catches both missing and doubled labels.
TEST(MenuTest, ListShowsEveryLabel) {
  Context c;
  sstring list = GetLogFileFormat_E(c.ts(), nullptr, false, true, false);
  ASSERT_EQ(c.TakeError(), "");
  std::string text = list.c_str();
  ASSERT_TRUE(text.starts_with("<ul>\n")) << text;
  ASSERT_TRUE(text.ends_with("</ul><p>\n")) << text;
  size_t items = 0;
  for (size_t at = text.find("<li>"); at != std::string::npos; at = text.find("<li>", at + 1)) items++;
  EXPECT_EQ(items, c.globals().logFormats->size());
  for (const char *label :
       {"<li>Common Access Log Format\n", "<li>IIS Extended (W3C) Web Server Log Format\n",
        "<li>ipfw Log Format\n", "<li>Unix Syslog\n"})
    EXPECT_NE(text.find(label), std::string::npos) << label;
}

TEST(ApplyTest, ChosenFormatIsReadIntoTheProfile) {
  Context c;
  c.Set("log_file_format \"Common Access Log Format\"");
  // Called with the state alone, the function applies the format that log_file_format names,
  // instead of showing a menu or list.
  GetLogFileFormat_E(c.ts());
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(c.OwnFieldNames(),
            (std::vector<std::string>{"hostname", "server domain", "authenticated user", "date/time",
                                      "operation", "page", "protocol", "server response", "size"}));
  LogFieldInfo *page = c.Field("page");
  ASSERT_NE(page, nullptr);
  // In the sample line above, the host, two dashes and the bracketed date are fields 1 to 4. The
  // quoted request is field 5, and the page is its second word.
  EXPECT_EQ(page->index, 5);
  EXPECT_EQ(page->subindex, 2);
  EXPECT_EQ(page->hierarchyDividers, "/?");
  EXPECT_EQ(c.Option("log_date_format"), "dd/mmm/yyyy:hh:mm:ss");
  // The date in brackets contains a space. Reading brackets as quotes keeps it one field;
  // otherwise the request would move to position 6 and the page index would be wrong.
  EXPECT_EQ(GetBoolConfigVar_E(c.ts(), "treat_brackets_as_quotes", 0), 1);
  ASSERT_EQ(c.DatabaseFields().size(), 13u);
  EXPECT_EQ(c.DatabaseFieldNames().front(), "date/time");
  EXPECT_NE(c.globals().detailLevels, nullptr);
}

// A syslog-required format adds its fields to those of the syslog format.
TEST(ApplyTest, SyslogRequiredFormatAddsToTheSyslogFields) {
  Context c;
  c.Set("log_file_format \"Unix Syslog\"");
  GetLogFileFormat_E(c.ts());
  ASSERT_EQ(c.TakeError(), "");
  // The syslog format has to be applied first, because the second call adds to the fields it
  // finds. Replacing them would lose the date, time and device fields at the front of the expected
  // list.
  c.Set("log_file_format \"ipfw Log Format\"");
  GetLogFileFormat_E(c.ts());
  ASSERT_EQ(c.TakeError(), "");
  std::vector<std::string> names = c.OwnFieldNames();
  // The list is cut to its first twelve names below, so a shorter one has to stop the test here;
  // taking the range would run past its end.
  ASSERT_GE(names.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 12),
            (std::vector<std::string>{"date", "time", "logging device", "program", "process", "message",
                                      "action", "source host", "source port", "destination host",
                                      "destination port", "interface"}));
  EXPECT_EQ(c.DatabaseFieldNames().size(), 13u);
  EXPECT_EQ(c.globals().notSupported->count("sessions"), 1u);
}

// The message names the unknown label. The setting keeps that label and is not cleared, and other
// options in the profile stay as they were.
TEST(ApplyTest, UnknownLabelIsAnErrorAndTheProfileIsKept) {
  Context c;
  c.Set("log_file_format \"No Such Format\" entry_name visit");
  GetLogFileFormat_E(c.ts());
  EXPECT_NE(c.TakeError().find("Unknown log file format: \"No Such Format\""), std::string::npos);
  EXPECT_EQ(c.Option("entry_name"), "visit");
  EXPECT_EQ(c.Option("log_file_format"), "No Such Format");
}

}  // namespace
}  // namespace logformat_test
