// The profile-creation wizard through the whole program: format detection
// on real logs, the engine's road from the log-source page to the name
// page, and what each page draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/registration.h"
#include "config/config_struct.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/xref_group.h"
#include "fixtures/test_files.h"
#include "interview/interview.h"
#include "interview/profile_creation_pages.h"
#include "logformat/log_file_format.h"
#include "logformat/log_formats.h"
#include "logsource/log_source_info.h"
#include "options/option_catalogue.h"
#include "options/options_hooks.h"
#include "options/post_config.h"
#include "reports/view.h"
#include "server/page_buffer.h"

namespace {

// A test prepares a program state, gives it configuration text through Read and form fields
// through Form, and then detects the log format, sends one engine request with Engine, or draws a
// single page body with Draw. It checks the returned HTML as well as what is left in the
// configuration and globals. Make and Release build and dismantle that state; NextRequest and
// Fresh rebuild it in mid-test, the first carrying over the wizard file, the second the format
// catalogue. Only the measure-box test works without this state, as it calls a function on plain
// values.
const std::string kSamples = std::string(QUARVEL_SOURCE_DIR) + "/data/samples/";
// Compared with detected labels and written into configuration text, so it must match the format's
// label exactly.
constexpr const char kCombined[] = "Apache/NCSA Combined Log Format";

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// A web request of the administrator on an information directory of its
// own, with the program's every subsystem registered; the page it builds
// goes into a buffer of the test.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration is process-wide and is not undone in TearDown, so only the first test of the
    // process does it.
    static bool registered = false;
    if (!registered) {
      registered = true;
      InitializeTrueGlobals();
      RegisterEverySubsystem();
    }
    // The slash at the end matters: paths are made by plain concatenation, as in info + "Configs".
    info = dir.path() + "/";
    std::filesystem::create_directories(info + "Configs");
    SetLogAnalysisInfoDirectory(info.c_str());
    SetDefaultConfigFilename((info + "DefaultConfig").c_str());
    Make();
  }
  void TearDown() override {
    // The state is released while the directory settings still name this test's directory.
    Release();
    SetLogAnalysisInfoDirectory("");
    SetDefaultConfigFilename("");
  }
  // Also called in mid-test by Fresh and NextRequest. A failing ASSERT returns from Make alone,
  // not from its caller.
  void Make() {
    config = new ConfigStruct();
    globals = new GlobalsStruct(config);
    ts = new ThreadStruct(*globals, *config);
    globals->executablePath = "quarvel";
    globals->clientAddress = "127.0.0.1";
    ConfigInit(*ts);
    ConfigDefaults_E(*ts);
    // Skipped after a failure, so that the message below reports the first error.
    if (!ts->errorOccurred) CopyConfigToGlobals_E(*ts);
    ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
    // The administrator's request, already authenticated.
    ts->authenticationDone = ts->isAdministrator = true;
    buffer = std::make_unique<PageBuffer>(*ts, 100);
    globals->pageBuffer = buffer.get();
    page = optionsHooks.NewPageDescriptor_E(*ts);
    ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  }
  void Release() {
    // Release nulls the pointers at its end, so a second call, such as TearDown after a failed
    // rebuild, returns here.
    if (!globals) return;
    DeleteThroughHook(page);
    // The test owns the buffer and the globals only borrow it; clearing the pointer first means
    // Cleanup_E cannot meet a freed buffer.
    globals->pageBuffer = nullptr;
    buffer.reset();
    Cleanup_E(*globals);
    ResetErrorStream(*ts);
    // Detached only now, because Cleanup_E and ResetErrorStream above work on the live state.
    ts->globals = nullptr;
    delete ts;
    delete globals;
    delete config;
    ts = nullptr;
    globals = nullptr;
    config = nullptr;
  }
  // A fresh program state that keeps the catalogue of log formats read
  // already, as a second load of the same library would give it.
  void Fresh() {
    std::vector<LogFormatEntry *> *catalogue = globals->logFormats;
    // Make creates a new ThreadStruct, so this value has to be carried over together with the
    // catalogue.
    long lines = ts->maxAutodetectLines;
    // Release runs Cleanup_E on these globals; with the pointer cleared it cannot reach the
    // catalogue, which then passes to the new globals.
    globals->logFormats = nullptr;
    Release();
    Make();
    globals->logFormats = catalogue;
    ts->maxAutodetectLines = lines;
  }
  // The next request of the same browser: a fresh program state that reads
  // the wizard file named by the last page, as the form's rfcf field has it.
  void NextRequest() {
    // Copied into a string of its own, because Release deletes the globals that hold the path. The
    // form fields go with them, so a test calls Form after NextRequest, not before.
    std::string wizard = globals->currentConfigPathname.c_str();
    Release();
    Make();
    ReadConfigFile_E(*ts, wizard.c_str(), ConfigTypeFile);
    ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
    CopyConfigToGlobals_E(*ts);
    ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  }
  void Read(const std::string &text) {
    // Each call reads into the same configuration, so settings from earlier calls stay unless the
    // new text changes them.
    ReadConfigString_E(*ts, text.c_str(), "(test)", ConfigTypeInternal);
    if (!ts->errorOccurred) CopyConfigToGlobals_E(*ts);
    ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  }
  // Lets a label with spaces or a path with quotes pass through the configuration parser as one
  // value.
  std::string Quoted(const std::string &value) { return EscapeForConfig_E(*ts, value.c_str()).c_str(); }
  void Profile(const std::string &log) {
    Read("log_source_url " + Quoted(log) + "\ndatabase_directory " + Quoted(info + "Databases/wizard/") +
         "\n");
  }
  // Fills only the form variables; options of the configuration are set through Read. A second
  // value for the same name replaces the first.
  void Form(const char *name, const std::string &value) { (*globals->cgiVariables)[name] = value.c_str(); }
  std::string TakeError() {
    std::string text = ErrorStreamText(*ts);
    sstring where;
    // For an internal error the text is extended with PARAM1, so that a failing test shows where
    // it arose.
    if (text.find("ERROR_INTERNAL_MISC") != std::string::npos &&
        GetLanguageModuleLocalVariable(*ts, "PARAM1", where))
      text += std::string(" at ") + where.c_str();
    ResetErrorStream(*ts);
    return text;
  }
  // One request of the engine: the page it sent ("" when none).
  std::string Engine(const std::string &interview, const std::string &at) {
    // Sets the interview and the page the request comes from; the page returned may be a different
    // one.
    Read("i " + interview + " ip " + at);
    // A new buffer for each request keeps the previous page out of the result.
    buffer = std::make_unique<PageBuffer>(*ts, 100);
    globals->pageBuffer = buffer.get();
    GenerateInterviewPage_E(*ts);
    std::string error = TakeError();
    // The engine may end a request by raising kNoErrorExit, which counts as success here, as does
    // no error at all. Any other text fails the test and names the page.
    if (error != kNoErrorExit) {
      EXPECT_EQ(error, "") << "on " << at;
    }
    return buffer->GetString();
  }
  // One page body drawn by its handler.
  std::string Draw(void (*handler)(ThreadStruct &, const PageDescriptor *)) {
    buffer = std::make_unique<PageBuffer>(*ts, 100);
    globals->pageBuffer = buffer.get();
    handler(*ts, page);
    EXPECT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
    return buffer->GetString();
  }
  std::vector<std::string> Labels(std::vector<LogFormatEntry *> *list) {
    std::vector<std::string> labels;
    // A null list gives the same result as an empty one; where the difference matters, the test
    // checks the pointer itself.
    if (list)
      for (LogFormatEntry *entry : *list) labels.push_back(entry->label.c_str());
    return labels;
  }
  std::string WriteLog(const std::string &name, const std::string &text) {
    std::string path = info + name;
    // The temporary stream closes at the end of the statement, so the file is complete when its
    // path is returned.
    std::ofstream(path) << text;
    return path;
  }
  // A plug-in of the information directory's library, next to the
  // built-in ones.
  void Plugin(const std::string &file, const std::string &text) {
    // Has to come before the write below, which needs the LogFormats directory to exist.
    EnsureLogFormatsExist_E(*ts);  // installs the library
    ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
    std::ofstream(info + "LogFormats/" + file) << text;
    // The catalogue is read again with the new file.
    if (globals->logFormats) {
      // The entries are owned by the catalogue and are freed one by one before the vector.
      for (LogFormatEntry *&entry : *globals->logFormats) DeleteThroughHook(entry);
      delete globals->logFormats;
      globals->logFormats = nullptr;
    }
  }

  test_files::TempDir dir;
  std::string info;
  ConfigStruct *config = nullptr;
  GlobalsStruct *globals = nullptr;
  ThreadStruct *ts = nullptr;
  PageDescriptor *page = nullptr;
  // Owned here and lent to the globals; whoever replaces it must also set globals->pageBuffer.
  std::unique_ptr<PageBuffer> buffer;
};

// A hits-only format (its plug-in cannot count page views, bandwidth or
// visitors): the Apache error log.
constexpr const char kErrorLog[] =
    "[Sun Nov 01 00:00:01.123456 2026] [core:error] [pid 1234] [client 10.0.0.1:5555] AH00124: Request "
    "exceeded the limit\n"
    "[Sun Nov 01 00:00:02.123456 2026] [core:error] [pid 1234] [client 10.0.0.2:5556] AH00124: Request "
    "exceeded the limit\n";

// Four lines from four different programs, which share little beyond the syslog header.
constexpr const char kLinuxSyslog[] =
    "Nov  1 00:00:01 webhost kernel: [   12.345678] EXT4-fs (sda1): mounted filesystem with ordered data "
    "mode\n"
    "Nov  1 00:00:42 webhost systemd[1]: Started Daily apt download activities.\n"
    "Nov  1 00:01:23 webhost CRON[402]: (root) CMD (   cd / && run-parts --report /etc/cron.hourly)\n"
    "Nov  1 00:02:04 webhost dhclient[403]: DHCPACK of 192.168.1.20 from 192.168.1.1\n";
// A single program writes all these lines, yet the log must still be taken as plain syslog.
constexpr const char kAuthLog[] =
    "Nov  1 00:00:00 bastion sshd[2000]: Accepted publickey for alice from 203.0.113.5 port 51234 ssh2\n"
    "Nov  1 00:00:41 bastion sshd[2001]: Failed password for invalid user admin from 198.51.100.1 port 40022 "
    "ssh2\n"
    "Nov  1 00:01:22 bastion sshd[2002]: pam_unix(sshd:session): session opened for user alice(uid=1000) by "
    "(uid=0)\n";

TEST_F(WizardTest, DetectionOnRealLogsOfSeveralFormats) {
  struct Case {
    const char *name;
    std::string log;
    // Both lists are compared whole and in order. The firewall log fills both: its own format in
    // the first, the syslog that wraps it in the second. The plain syslogs have Unix Syslog in the
    // first list and nothing in the second.
    std::vector<std::string> formats, syslog;
    bool dontAutodetect;
  } cases[] = {
      {"Apache combined sample", kSamples + "access_combined.log", {kCombined}, {}, false},
      {"W3C log of IIS", kSamples + "iis_w3c.log", {"IIS Extended (W3C) Web Server Log Format"}, {}, false},
      {"syslog-prefixed firewall log",
       kSamples + "gnatbox_syslog.log",
       {"GNAT Box Firewall Syslog Format"},
       {"Unix Syslog"},
       false},
      {"Apache error log", "", {"Apache 2.4 Error Log Format"}, {}, false},
      // Only syslog formats read these: they are offered alone.
      {"plain Linux syslog", "", {"Unix Syslog"}, {}, false},
      {"sshd auth log", "", {"Unix Syslog"}, {}, false},
      {"unknown text", "", {}, {}, false},
      {"detection switched off", kSamples + "access_combined.log", {}, {}, true},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a new state, while the catalogue is kept so that the library need not
    // be read again for each.
    Fresh();
    // Cases with an empty log get their file here, chosen by the case's name; a renamed case must
    // be renamed here as well.
    if (std::string(c.name) == "unknown text")
      c.log = WriteLog("unknown.log", "hello there\nnothing of a log here\n");
    if (std::string(c.name) == "Apache error log") c.log = WriteLog("error.log", kErrorLog);
    if (std::string(c.name) == "plain Linux syslog") c.log = WriteLog("syslog", kLinuxSyslog);
    if (std::string(c.name) == "sshd auth log") c.log = WriteLog("auth.log", kAuthLog);
    Profile(c.log);
    // The log is the sample recognised in the first case, so the empty result comes from this
    // field and not from the log.
    if (c.dontAutodetect) Form("cgionly_dontautodetect", "t");
    DetectLogFileFormat_E(*ts);
    ASSERT_FALSE(ts->errorOccurred) << TakeError();
    // Both lists must exist even when nothing was found, which Labels alone would not show.
    ASSERT_TRUE(globals->detectedLogFormats && globals->detectedSyslogFormats);
    EXPECT_EQ(Labels(globals->detectedLogFormats), c.formats);
    EXPECT_EQ(Labels(globals->detectedSyslogFormats), c.syslog);
  }
}

TEST_F(WizardTest, DetectionOfAnUnreadableLogFails) {
  Profile(info + "no-such-log");
  DetectLogFileFormat_E(*ts);
  EXPECT_TRUE(ts->errorOccurred);
  // The expected error is cleared before TearDown.
  TakeError();
}

TEST_F(WizardTest, NextOnTheLogSourcePagePassesTheFormatPageForOneMatch) {
  Profile(kSamples + "access_combined.log");
  Form("cgionly_next", "Next");
  std::string shown = Engine("createconfig", "lp");
  // The hidden ip field tells which page was drawn: structure, not lff, because a single match
  // leaves nothing to choose.
  EXPECT_TRUE(Has(shown, "name=\"ip\" value=\"structure\"")) << shown;
  // The engine itself has stored the one detected format in the configuration.
  EXPECT_EQ(std::string(config->log_file_format.c_str()), kCombined);
  EXPECT_TRUE(Has(shown, "name=\"cpv\" type=\"checkbox\" checked")) << "page views preselected";
  EXPECT_FALSE(Has(shown, "name=\"ch\" type=\"checkbox\" checked"));
  // Page views alone leave out what is not a page: the page says so.
  EXPECT_TRUE(Has(shown, "hits are all entries, pages or not")) << shown;
  EXPECT_TRUE(Has(shown, "An entry that is not a page is not counted at all unless Count hits is ticked"));
  EXPECT_TRUE(Has(shown, "name=\"cgionly_404s\" value=\"t\"")) << "page and response fields";

  // Back on the structure page passes the format page the other way.
  NextRequest();
  Form("cgionly_back", "Back");
  shown = Engine("createconfig", "structure");
  // Back leads to lp for the same reason: the format page is left out in this direction too.
  EXPECT_TRUE(Has(shown, "name=\"ip\" value=\"lp\"")) << shown;
}

// A plain syslog is read by the syslog format alone: Next on the log-source
// page chooses it and passes the format page by.
TEST_F(WizardTest, NextOnTheLogSourcePageOfAPlainSyslogChoosesTheSyslogFormat) {
  Profile(WriteLog("syslog", kLinuxSyslog));
  Form("cgionly_next", "Next");
  std::string shown = Engine("createconfig", "lp");
  EXPECT_TRUE(Has(shown, "name=\"ip\" value=\"structure\"")) << shown;
  EXPECT_EQ(std::string(config->log_file_format.c_str()), "Unix Syslog");
  // The syslog format is the log's own format here, so no surrounding format is passed on in the
  // form.
  EXPECT_FALSE(Has(shown, "name=\"cgionly_syslog\"")) << "no envelope";
}

TEST_F(WizardTest, TheWholeRoadGivesTheFormatsFieldsAndTheDefaultViews) {
  Profile(kSamples + "access_combined.log");
  Form("cgionly_next", "Next");
  ASSERT_TRUE(Has(Engine("createconfig", "lp"), "value=\"structure\""));

  NextRequest();
  Form("cgionly_next", "Next");
  // The second request posts the boxes of the structure page as a browser would send them.
  Form("cgionly_xref_datetime", "t");
  Form("cgionly_404s", "t");
  Form("cpv", "t");
  // Form has only filled the form variables, so the two measures are set in the configuration
  // here: page views on, hits off.
  Read("cpv t ch f");
  std::string shown = Engine("createconfig", "structure");
  ASSERT_TRUE(Has(shown, "name=\"ip\" value=\"configname\"")) << shown;
  // The name proposed is the log's, which no profile has yet.
  EXPECT_TRUE(Has(shown, "<input name=cn size=60 type=text value=\"access_combined\">")) << shown;
  EXPECT_EQ(GetDatabaseInfo(*ts)->numSegments, 20) << "date/time cross-referenced";

  // The wizard file is read back because it alone carries the choices to the next request.
  std::string wizard = test_files::ReadFile(globals->currentConfigPathname.c_str());
  for (const char *part : {"lff \"Apache/NCSA Combined Log Format\"", "\"referrer\" \"url\"",
                           "\"web browser\"", "page date/time \"server response\" xref_group_end"})
    EXPECT_TRUE(Has(wizard, part)) << part << "\n" << wizard;
  // The proposed name stands in the form's field only; the file must not take it over before the
  // user submits it.
  EXPECT_FALSE(std::regex_search(wizard, std::regex("config_name \"?access_combined")))
      << "the file keeps the empty name";
  // Regrouping never stores one group twice.
  std::vector<std::vector<long>> groups;
  for (const XrefGroup *group : GetDatabaseInfo(*ts)->xrefGroups) {
    std::vector<long> fields = group->fields;
    // Sorted copies make groups equal whatever the order of their fields: 0,1 and 1,0 count as
    // one. Each group is looked up before it is added, so the count must be 0.
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(std::count(groups.begin(), groups.end(), fields), 0) << wizard;
    groups.push_back(fields);
  }

  // The default views of the format's fields, the calendar among them
  // since every field is cross-referenced with the date/time field.
  ASSERT_TRUE(config->views && !config->views->empty());
  std::vector<std::string> views;
  for (View *view : *config->views) views.push_back(view->name.c_str());
  std::string all;
  // The names are joined and searched as text, so a name is also found as part of a longer one.
  for (const std::string &v : views) all += v + "|";
  for (const char *name : {"Overview", "Calendar", "Pages", "Web browsers", "Broken links"})
    EXPECT_TRUE(Has(all, name)) << name << " in " << all;
}

TEST_F(WizardTest, NothingDetectedShowsTheWholeLibraryAndAsksForAChoice) {
  Profile(WriteLog("unknown.log", "hello there\nnothing of a log here\n"));
  Form("cgionly_next", "Next");
  std::string shown = Engine("createconfig", "lp");
  // Without a match the format page is not passed over.
  EXPECT_TRUE(Has(shown, "name=\"ip\" value=\"lff\"")) << shown;
  EXPECT_TRUE(Has(shown, "No log format was recognised"));
  EXPECT_TRUE(Has(shown, kCombined)) << "the whole library";
  EXPECT_TRUE(Has(shown, "Apache 2.4 Error Log Format"));
  EXPECT_TRUE(Has(shown, "<option>Unix Syslog\n")) << "a syslog format reads a log alone";
  EXPECT_FALSE(Has(shown, "ff0000")) << "not yet asked";
  // Drawing the page uses up the detection, so the next request has to detect again before it
  // draws.
  EXPECT_FALSE(globals->detectedLogFormats) << "the lists are gone after the page";

  // The format page submitted without a choice: the red line.
  NextRequest();
  // Naming the page itself in the form marks it as submitted; together with the missing format
  // this brings up the red line.
  Form("ip", "lff");
  DetectLogFileFormat_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  shown = Draw(InterviewPage_lff);
  EXPECT_TRUE(Has(shown,
                  "<font color=\"#ff0000\">Please choose the format of your log from the list before "
                  "you go on.</font>"))
      << shown;
}

TEST_F(WizardTest, FormatPageOffersOnlyTheDetectedFormatsEscaped) {
  // The %22 in the text is read as a double quote, so the label holds angle brackets, an ampersand
  // and quotes, each of which must come out escaped.
  Plugin("WizardTestOne",
         "log_file_format \"Test <one> & %22two%22\"\nlog_data_type http_access\n"
         "log_format_autodetect_regular_expression '^WIZARD-'\n");
  // Written directly, since Plugin has just dropped the catalogue; the next reading finds both
  // files. Both expressions match the log line below, which makes two candidates.
  std::ofstream(info + "LogFormats/WizardTestTwo")
      << "log_file_format \"Second wizard test\"\nlog_data_type http_access\n"
         "log_format_autodetect_regular_expression '^WIZARD-'\n";
  Profile(WriteLog("two.log", "WIZARD-line\n"));
  DetectLogFileFormat_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  ASSERT_EQ(Labels(globals->detectedLogFormats).size(), 2u);
  std::string shown = Draw(InterviewPage_lff);
  EXPECT_TRUE(Has(shown, "More than one log format fits")) << shown;
  EXPECT_TRUE(Has(shown, "Test &lt;one&gt; &amp; &quot;two&quot;")) << shown;
  EXPECT_FALSE(Has(shown, "<one>"));
  EXPECT_TRUE(Has(shown, "Second wizard test"));
  EXPECT_FALSE(Has(shown, kCombined)) << "only the two detected";
  EXPECT_FALSE(Has(shown, "name=lfds"));
  EXPECT_FALSE(Has(shown, "go Back and check")) << "no lower text";
  // False only if both pointers are null.
  EXPECT_FALSE(globals->detectedLogFormats || globals->detectedSyslogFormats);

  // Drawn without a detection in the same request: an internal fault.
  buffer = std::make_unique<PageBuffer>(*ts, 100);
  globals->pageBuffer = buffer.get();
  // Called directly, because the drawing above used up the lists and Draw would report the
  // expected error as a failure.
  InterviewPage_lff(*ts, page);
  EXPECT_TRUE(Has(TakeError(), "ERROR_INTERNAL_MISC"));
}

TEST_F(WizardTest, FormatStringFieldFollowsTheChosenKind) {
  struct Case {
    const char *label;
    // The name= prefix matters in the first case, because lfds is also the end of alfds. In the
    // last case the bare lfds rules out both fields at once, and a null present means that no
    // field is expected.
    const char *present, *absent;
  } cases[] = {{"Apache Custom Log Format", "name=alfds", "name=lfds"},
               {"Tessmark Custom Log Format", "name=lfds", "name=alfds"},
               {kCombined, nullptr, "lfds"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    Read(std::string("i createconfig ip lff log_file_format ") + Quoted(c.label));
    // Detection is switched off, so no log file is needed, but the call below still has to make
    // the lists the page expects.
    Form("cgionly_dontautodetect", "t");
    DetectLogFileFormat_E(*ts);
    ASSERT_FALSE(ts->errorOccurred) << TakeError();
    std::string shown = Draw(InterviewPage_lff);
    EXPECT_TRUE(Has(shown, "name=\"cgionly_dontautodetect\" value=\"t\"")) << "kept for a redraw";
    // Has takes strings, which must not be built from a null pointer.
    if (c.present) {
      EXPECT_TRUE(Has(shown, c.present)) << shown;
    }
    EXPECT_FALSE(Has(shown, c.absent));
    EXPECT_TRUE(Has(shown, "go Back and check"));
  }
}

TEST_F(WizardTest, LogSourcePageStartsWithOneLocalSourceAndEscapesIt) {
  // The page adds a source only where there is none, so the test must begin without one.
  ASSERT_TRUE(!config->logSources || config->logSources->empty());
  Read("i createconfig ip lp");
  // Adding the source writes the wizard file, which needs a path.
  globals->currentConfigPathname = (info + "wizard.cfg").c_str();
  std::string shown = Draw(InterviewPage_lp);
  // ASSERT and not EXPECT, because the next lines use the first element.
  ASSERT_TRUE(config->logSources && config->logSources->size() == 1u);
  EXPECT_EQ(std::string((*config->logSources)[0]->type.c_str()), "local");
  EXPECT_TRUE((*config->logSources)[0]->expanded);
  EXPECT_TRUE(test_files::Exists(info + "wizard.cfg")) << "written when the source was added";
  EXPECT_TRUE(Has(shown, "name=\"duplicate this log source (0)\"")) << shown;
  EXPECT_TRUE(Has(shown, "name=\"cgionly_next\""));
  EXPECT_FALSE(Has(shown, "cgionly_addlogfinish"));
  EXPECT_TRUE(Has(shown, "name=\"cgionly_dontautodetect\" value=\"t\">"));
  EXPECT_FALSE(Has(shown, "cgionly_dontautodetect\" value=\"t\" checked"));
  Draw(InterviewPage_lp);
  EXPECT_EQ(config->logSources->size(), 1u) << "a second drawing adds nothing";

  Release();
  Make();
  // In the addlogdata interview the page ends with cgionly_addlogfinish in place of cgionly_next.
  Read("i addlogdata ip lp log_source_url " + Quoted(info + "<script>a\"b.log"));
  Read("log_source_url " + Quoted(info + "other.log"));
  shown = Draw(InterviewPage_lp);
  EXPECT_TRUE(Has(shown, "name=\"cgionly_addlogfinish\"")) << shown;
  EXPECT_FALSE(Has(shown, "name=\"cgionly_next\""));

  Release();
  Make();
  // The file name carries markup and a quote, and both must reach the page escaped.
  Read("log_source_url " + Quoted(info + "<script>a\"b.log"));
  shown = Draw(InterviewPage_lp);
  // The search includes the a that follows the tag, so it hits the file name and not a script
  // element the page might have of its own.
  EXPECT_FALSE(Has(shown, "<script>a")) << shown;
  EXPECT_TRUE(Has(shown, "&lt;script&gt;a&quot;b.log")) << shown;
}

TEST(MeasureBoxes, TheStructurePagesMeasureRule) {
  struct Case {
    const char *name;
    // Values stand in the order page views, hits, bandwidth, visitors. Hits gives way to another
    // measure that is on: with hits and bandwidth on, 0,1,1,0, only bandwidth is shown, 0,0,1,0.
    // Hits alone stays. With nothing on, the first supported measure is ticked, so 0,1,1,1 gives
    // hits and 0,0,0,1 gives visitors.
    MeasureBoxes supported, on, shown;
  } cases[] = {
      {"all supported, all off: page views", {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}},
      {"page views and hits on: hits unchecked", {1, 1, 1, 1}, {1, 1, 0, 0}, {1, 0, 0, 0}},
      {"no page views, all off: hits", {0, 1, 1, 1}, {0, 0, 0, 0}, {0, 1, 0, 0}},
      {"no page views, only hits on: hits stays", {0, 1, 1, 1}, {0, 1, 0, 0}, {0, 1, 0, 0}},
      {"hits-only format with hits on", {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}},
      {"hits-only format with nothing on", {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}},
      {"bandwidth on beside hits", {0, 1, 1, 1}, {0, 1, 1, 0}, {0, 0, 1, 0}},
      {"only visitors supported", {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MeasureBoxes shown = ChooseMeasureBoxes(c.supported, c.on);
    // Compared one by one, so that a failure names the measure.
    EXPECT_EQ(shown.pageViews, c.shown.pageViews);
    EXPECT_EQ(shown.hits, c.shown.hits);
    EXPECT_EQ(shown.bandwidth, c.shown.bandwidth);
    EXPECT_EQ(shown.visitors, c.shown.visitors);
  }
}

TEST_F(WizardTest, StructurePageOfAHitsOnlyFormatKeepsHitsChecked) {
  Read("log_file_format \"Apache 2.4 Error Log Format\" ch t cpv f cb f cv f");
  Profile(WriteLog("error.log", kErrorLog));
  std::string shown = Draw(InterviewPage_structure);
  EXPECT_TRUE(Has(shown, "name=\"ch\" type=\"checkbox\" checked")) << shown;
  // Measures the format cannot count are sent as hidden fields with f, so the submitted form still
  // carries a value for each of them.
  for (const char *field : {"cpv", "cb", "cv", "tsi"})
    EXPECT_TRUE(Has(shown, std::string("<input type=\"hidden\" name=\"") + field + "\" value=\"f\">"))
        << field;
  EXPECT_FALSE(Has(shown, "name=\"cpv\" type=\"checkbox\""));
  EXPECT_FALSE(Has(shown, "cgionly_404s")) << "no page and response fields";
  EXPECT_FALSE(Has(shown, "What each measure counts")) << "no page views to tell apart";
  // Drawing must leave the option itself on, not only the box.
  EXPECT_TRUE(config->count_hits);
}

TEST_F(WizardTest, StructurePageOfAFormatWithoutHitsAndWithASyslogEnvelope) {
  // The two $notsupported lines take away hits and the day-by-day cross-reference; the page then
  // sends both as hidden f fields instead of boxes.
  Plugin("WizardNoHits",
         "log_file_format \"No hits <here>\"\nlog_data_type http_access\n"
         "$notsupported hits\n$notsupported daybyday\n"
         "log_format_autodetect_regular_expression '^NOHITS-'\n");
  Read("log_file_format \"No hits <here>\"");
  // The surrounding syslog format arrives as a form field and is written back as a hidden one, so
  // that the following request has it too.
  Form("cgionly_syslog", "Unix Syslog");
  std::string shown = Draw(InterviewPage_structure);
  EXPECT_TRUE(Has(shown, "<input type=\"hidden\" name=\"ch\" value=\"f\">")) << shown;
  EXPECT_FALSE(Has(shown, "name=\"ch\" type=\"checkbox\""));
  EXPECT_TRUE(Has(shown, "<input type=\"hidden\" name=\"cgionly_xref_datetime\" value=\"f\">"));
  EXPECT_FALSE(Has(shown, "type=\"checkbox\" name=\"cgionly_xref_datetime\""));
  EXPECT_TRUE(Has(shown, "<input type=\"hidden\" name=\"cgionly_syslog\" value=\"Unix Syslog\">"));
  EXPECT_EQ(std::string(config->log_file_format.c_str()), "No hits <here>") << "the profile's own format";

  // A hostile envelope name is written escaped.
  Release();
  Make();
  Read("log_file_format \"Apache/NCSA Combined Log Format\"");
  Form("cgionly_syslog", "\"><script>");
  buffer = std::make_unique<PageBuffer>(*ts, 100);
  globals->pageBuffer = buffer.get();
  // Not through Draw, since the unknown syslog name raises an error that Draw would count as a
  // failure.
  InterviewPage_structure(*ts, page);
  TakeError();  // no such syslog format
  EXPECT_FALSE(Has(buffer->GetString(), "<script>"));
}

TEST_F(WizardTest, NamePageCrossReferencesOnlyWhatTheFormatHas) {
  // No date/time field: nothing is cross-referenced.
  Plugin("WizardFlat",
         "log_file_format \"Flat wizard\"\nlog_data_type http_access\n"
         "log_format_autodetect_regular_expression '^FLAT-'\n"
         "log_field_info\n  standard\n  \"word\" flat 1 0 \"\" false false false \"\"\n"
         "  field_end\ndatabase_field_info\n  standard\n  \"word\" 0 2 false \"\"\n  field_end\n");
  Read("i createconfig ip configname log_file_format \"Flat wizard\" cn \"a&<b>\"");
  // Loads the plug-in's fields into the profile, which the page needs; copying to the globals
  // follows, as after any change of the configuration.
  GetLogFileFormat_E(*ts);
  CopyConfigToGlobals_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  // Counted before drawing: the box is ticked below, but without a date/time field the number of
  // groups must not change.
  size_t groups = GetDatabaseInfo(*ts)->xrefGroups.size();
  Form("cgionly_xref_datetime", "t");
  std::string shown = Draw(InterviewPage_configname);
  EXPECT_EQ(GetDatabaseInfo(*ts)->xrefGroups.size(), groups);
  // The name is a form value written back into the page, so its markup characters must appear
  // escaped.
  EXPECT_TRUE(Has(shown, "value=\"a&amp;&lt;b&gt;\"")) << shown;
}

}  // namespace
