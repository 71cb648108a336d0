// The tree-editor rows of a log source, the values a submitted form stores
// in it, and how they reach the profile.
#include <memory>
#include <string>
#include <vector>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/globals.h"
#include "fixtures/tree_rows_page.h"
#include "log_source_fixture.h"
#include "logsource/log_source_info.h"

namespace logsource_test {
namespace {

using tree_rows_test::Has;
using tree_rows_test::RowsPage;

LogSourceInfo &Entry(SourceContext &context, size_t i = 0) {
  return *(*context.config().logSources)[i];
}

// The rows of entry i of the list as item number index.
std::string Rows(SourceContext &context, RowsPage &page, size_t i, long index) {
  page.Clear();
  TreeObject &object = Entry(context, i);
  object.AddTreeRows_E(context.ts(), "logsource", index);
  EXPECT_EQ(context.TakeError(), "");
  return page.Text();
}

// The option log_source_url as the profile writer writes it, read back.
std::string WrittenAndReadBack(SourceContext &context) {
  ConfigCommand *command = FindCommandFromName_E(context.ts(), "log_source_url");
  std::string text = command->AsConfigText_E(context.ts(), true, false);
  ReadConfigString_E(context.ts(), text.c_str(), "(test)", ConfigTypeInternal);
  EXPECT_EQ(context.TakeError(), "") << text;
  return text;
}

TEST(LogSourceRows, EachTypeShowsItsFieldsForItsEntry) {
  struct Case {
    const char *line;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"/var/log/access_log*,recurse",
       {"<tr><td width=\"175\" align=\"right\">Type:</td>",
        "<td><select  name=\"treevar_logsource_type_3\" onChange=\"this.form.submit();\">\n",
        "  <option selected> Get log files from local disk\n", "  <option> Get log files using FTP\n",
        "  <option> Get log files using HTTP\n", "  <option> Get log data from command output\n",
        "<tr><td width=\"175\" align=\"right\">Pathname:</td><td>\n<font face=\"geneva,arial\" size=\"-3\">",
        "<input type=\"text\" size=\"60\" name=\"treevar_logsource_pathname_3\" "
        "value=\"/var/log/access_log*\">\n",
        "<input type=\"submit\" value=\"Browse\" name=\"browsefor_lsu3\">",
        "<input type=\"hidden\" value=\"false\" name=\"treevar_logsource_recurse_3\">\n"
        "<input type=\"checkbox\" value=\"true\" name=\"treevar_logsource_recurse_3\" checked>\n",
        "<input type=\"checkbox\" value=\"true\" name=\"treevar_logsource_regexp_3\" >\n",
        "The pathname is a regular expression</td></tr>\n",
        "</table> <!-- end of log field info item table -->\n"},
       {"treevar_logsource_hostname_3", "treevar_logsource_command_3"}},
      {"ftp://loguser:s3cret@ftp.example.com/logs/a.log",
       {"  <option selected> Get log files using FTP\n", "FTP server:</td>",
        "name=\"treevar_logsource_hostname_3\" value=\"ftp.example.com\"",
        "User name:</td><td><input type=\"text\" size=\"60\" name=\"treevar_logsource_username_3\" "
        "value=\"loguser\">",
        "Password:</td><td><input type=\"password\" size=\"60\" name=\"treevar_logsource_password_3\" "
        "value=\"\">",
        "name=\"treevar_logsource_pathname_3\" value=\"logs/a.log\"", "treevar_logsource_regexp_3"},
       {"s3cret", "treevar_logsource_recurse_3", "browsefor_lsu3"}},
      {"http://www.example.com/logs/a.log",
       {"  <option selected> Get log files using HTTP\n", "URL:</td>",
        "name=\"treevar_logsource_hostname_3\" value=\"http://www.example.com/logs/a.log\""},
       {"treevar_logsource_pathname_3", "treevar_logsource_regexp_3", "treevar_logsource_recurse_3"}},
      {"`zcat /var/log/a.gz`",
       {"  <option selected> Get log data from command output\n", "Command:</td>",
        "name=\"treevar_logsource_command_3\" value=\"zcat /var/log/a.gz\""},
       {"treevar_logsource_pathname_3", "treevar_logsource_regexp_3"}},
      // stdin can be configured but is not offered: only the type menu.
      {"stdin", {"treevar_logsource_type_3", "</select>\n</td>\n</tr>\n</table> "}, {" selected", "<input"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    SourceContext context;
    RowsPage page(context.ts());
    context.SetSources(c.line);
    // A single source is shown in full although it is collapsed.
    ASSERT_FALSE(Entry(context).expanded);
    std::string rows = Rows(context, page, 0, 3);
    EXPECT_TRUE(rows.starts_with("</td><td bgcolor=\"#f0f0f0\">\n<table border=\"0\">\n")) << rows;
    for (const std::string &part : c.present) EXPECT_TRUE(Has(rows, part)) << part << "\n" << rows;
    for (const std::string &part : c.absent) EXPECT_FALSE(Has(rows, part)) << part << "\n" << rows;
  }
}

TEST(LogSourceRows, ATypeChangeSubmitsTheFormTheMenuIsInOnEveryPage) {
  // The options page's form, whatever the edited file's interview says
  // (it is emptied once the page has been saved), and a wizard page's.
  for (const char *interview :
       {"interview editoptions", "interview configpage", "interview \"\"", "interview create_profile"}) {
    SCOPED_TRACE(interview);
    SourceContext context;
    RowsPage page(context.ts());
    context.SetSources("/var/log/a.log");
    context.Set(interview);
    const std::string rows = Rows(context, page, 0, 0);
    EXPECT_TRUE(Has(rows, "onChange=\"this.form.submit();\"")) << rows;
    EXPECT_FALSE(Has(rows, "document.")) << rows;
  }
}

TEST(LogSourceRows, CollapsedEntriesOfSeveralSourcesAreOneEscapedLine) {
  SourceContext context;
  RowsPage page(context.ts());
  context.SetSources(
      "/var/log/<b>&\"x\".log\nftp://u<i>:pw@ftp.example.com/in/*\nhttp://www.example.com/a.log\n"
      "`cat {PARAM} '<script>'`\n/var/log/open.log,expanded");
  struct Case {
    size_t entry;
    const char *line;
  } cases[] = {
      {0,
       "</td><td><b>Log file(s) at /var/log/&lt;b&gt;&amp;&quot;x&quot;.log on local disk</b>\n</td></tr>\n"},
      {1,
       "</td><td><b>Log file(s) at in/* on FTP server ftp.example.com (log in as u&lt;i&gt;)</b>\n"
       "</td></tr>\n"},
      {2, "</td><td><b>Log file at /a.log on HTTP server www.example.com</b>\n</td></tr>\n"},
      {3,
       "</td><td><b>Log data generated by command `cat {PARAM} &#39;&lt;script&gt;&#39;`</b>\n</td></tr>\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(Rows(context, page, c.entry, 1), c.line);
  // An expanded entry is shown in full.
  EXPECT_TRUE(
      Has(Rows(context, page, 4, 4), "name=\"treevar_logsource_pathname_4\" value=\"/var/log/open.log\""));
}

TEST(LogSourceRows, TextsInTheFieldsAreEscaped) {
  SourceContext context;
  RowsPage page(context.ts());
  context.SetSources("`grep \"<b>\" 'a&b' x`");
  std::string rows = Rows(context, page, 0, 0);
  EXPECT_TRUE(Has(rows, "value=\"grep &quot;&lt;b&gt;&quot; &#39;a&amp;b&#39; x\">")) << rows;
  EXPECT_FALSE(Has(rows, "<b>\""));
}

// The URL field submits the whole address as the host; drawn again it is
// that address, not a second "http://" before it.
TEST(LogSourceRows, ASubmittedURLIsShownAsItWasTyped) {
  SourceContext context;
  RowsPage page(context.ts());
  context.SetSources("http://www.example.com/a.log");
  Entry(context).SetAttributeFromForm_E(context.ts(), "hostname", "http://logs.example.com/b.log", -1);
  std::string rows = Rows(context, page, 0, 0);
  EXPECT_TRUE(Has(rows, "name=\"treevar_logsource_hostname_0\" value=\"http://logs.example.com/b.log\">"))
      << rows;
  EXPECT_EQ(WrittenAndReadBack(context).find("http://http"), std::string::npos);
  EXPECT_EQ(Entry(context).hostname, "logs.example.com");
  EXPECT_EQ(Entry(context).pathname, "/b.log");
}

TEST(LogSourceRows, TheFileBrowserFillsOnlyItsOwnEntry) {
  SourceContext context;
  RowsPage page(context.ts());
  context.SetSources("/a/x.log,expanded\n/b/y.log,expanded");
  context.ts().globals->browseTarget = "lsu1";
  // The form's value as the request reader leaves it, decoded once: a "%41"
  // left in it is part of the file's name.
  (*context.ts().globals->cgiVariables)["cgionly_browse_fileselected"] = "/chosen/dir one/z%41.log";
  Rows(context, page, 0, 0);
  Rows(context, page, 1, 1);
  EXPECT_EQ(Entry(context, 0).pathname, "/a/x.log");
  EXPECT_EQ(Entry(context, 1).pathname, "/chosen/dir one/z%41.log");
}

TEST(LogSourceRows, SubmittedValuesAreStoredByAttribute) {
  SourceContext context;
  context.SetSources("ftp://user:stored@ftp.example.com/logs/a.log");
  LogSourceInfo &entry = Entry(context);
  TreeObject &object = entry;
  struct Case {
    const char *attribute, *value;
    const char *type, *password, *hostname;
    int recurse, regexp;
  } cases[] = {
      // The type comes back as the text of its menu entry.
      {"type", "Get log files using FTP", "ftp", "stored", "ftp.example.com", 0, 0},
      {"type", "ftp", "ftp", "stored", "ftp.example.com", 0, 0},
      // An empty password keeps the stored one.
      {"password", "", "ftp", "stored", "ftp.example.com", 0, 0},
      {"password", "n3w", "ftp", "n3w", "ftp.example.com", 0, 0},
      {"hostname", "other.example.com", "ftp", "n3w", "other.example.com", 0, 0},
      {"regexp", "true", "ftp", "n3w", "other.example.com", 0, 1},
      {"recurse", "true", "ftp", "n3w", "other.example.com", 1, 1},
      {"recurse", "false", "ftp", "n3w", "other.example.com", 0, 1},
      {"unknown", "x", "ftp", "n3w", "other.example.com", 0, 1},
      {"type", "Get log data from command output", "command", "n3w", "other.example.com", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + "=" + c.value);
    object.SetAttributeFromForm_E(context.ts(), c.attribute, c.value, -1);
    EXPECT_EQ(context.TakeError(), "");
    EXPECT_EQ(entry.type, c.type);
    EXPECT_EQ(entry.password, c.password);
    EXPECT_EQ(entry.hostname, c.hostname);
    EXPECT_EQ(entry.recurse, c.recurse);
    EXPECT_EQ(entry.regexp, c.regexp);
  }
}

TEST(LogSourceRows, ALineEndInATextIsRefusedAndChangesNothing) {
  SourceContext context;
  context.SetSources("/var/log/a.log");
  for (const char *value : {"/var/log/b.log\n/etc/passwd", "/x\r"}) {
    Entry(context).SetAttributeFromForm_E(context.ts(), "pathname", value, -1);
    EXPECT_NE(context.TakeError(), "");
    EXPECT_EQ(Entry(context).pathname, "/var/log/a.log");
  }
  WrittenAndReadBack(context);
  ASSERT_EQ(context.config().logSources->size(), 1u);
}

TEST(LogSourceRows, SubmittedTextsReachTheProfileExactly) {
  struct Case {
    const char *line, *attribute, *value;
    sstring LogSourceInfo::*member;
  } cases[] = {
      {"/var/log/a.log", "pathname", "/var/log/100%41 \"quoted\" &amp; #1.log", &LogSourceInfo::pathname},
      {"`true`", "command", "grep \"a%20b\" x & echo #done", &LogSourceInfo::command},
      {"ftp://u:p@ftp.example.com/a.log", "password", "p\"%25&#x", &LogSourceInfo::password},
      {"ftp://u:p@ftp.example.com/a.log", "username", "us%er \"&#\"", &LogSourceInfo::username},
      {"ftp://u:p@ftp.example.com/a.log", "pathname", "logs/%2e\"&#.log", &LogSourceInfo::pathname},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    SourceContext context;
    context.SetSources(c.line);
    Entry(context).SetAttributeFromForm_E(context.ts(), c.attribute, c.value, -1);
    ASSERT_EQ(context.TakeError(), "");
    std::string written = WrittenAndReadBack(context);
    ASSERT_EQ(context.config().logSources->size(), 1u) << written;
    EXPECT_EQ(std::string((Entry(context).*c.member).c_str()), c.value) << written;
  }
}

TEST(LogSourceRows, ACloneIsACopyOfItsOwn) {
  SourceContext context;
  context.SetSources("ftp://u:secret@ftp.example.com/a.log,expanded,regexp");
  TreeObject &object = Entry(context);
  std::unique_ptr<TreeObject> copy(object.Clone());
  auto *source = dynamic_cast<LogSourceInfo *>(copy.get());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->password, "secret");
  EXPECT_TRUE(source->expanded);
  EXPECT_EQ(source->regexp, 1);
  copy->SetAttributeFromForm_E(context.ts(), "pathname", "b.log", -1);
  copy->SetAttributeFromForm_E(context.ts(), "password", "other", -1);
  EXPECT_EQ(Entry(context).pathname, "a.log");
  EXPECT_EQ(Entry(context).password, "secret");
  // Log sources have no refusals and always get their controls.
  object.CheckDelete_E(context.ts());
  EXPECT_EQ(context.TakeError(), "");
  EXPECT_TRUE(object.ControlsAllowed(context.ts()));
}

}  // namespace
}  // namespace logsource_test
