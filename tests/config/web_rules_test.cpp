#include "config/web_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "config_fixture.h"
#include "core/globals.h"

namespace {

class WebRulesTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    administrator = false;
    pageShown = "";
    configHooks.VerifyInfoDirectory_E = [](ThreadStruct &, bool) {};
    configHooks.VerifyServerDirectory_E = [](ThreadStruct &) {};
    configHooks.VerifyDefaultConfig = [](ThreadStruct &) {};
    configHooks.CopyConfigToGlobals_E = [](ThreadStruct &) {};
    // Authentication: the request is the administrator's when the test says so.
    configHooks.GetPassword_E = [](ThreadStruct &ts) { ts.isAdministrator = administrator; };
    configHooks.MainMenu_E = [](ThreadStruct &ts, bool limited) {
      pageShown = limited ? "limited menu" : "menu";
      RaiseNoErrorExit(ts);
    };
  }

  // Answers a web request with that query string.
  std::string Request(TestProfile &profile, const char *query) {
    static char program[] = "quarvel";
    static char *arguments[] = {program, nullptr};
    GlobalsStruct &g = profile.globals();
    g.cgiRequest = true;
    g.processArguments = arguments;
    g.processArgumentCount = 1;
    g.queryString = query;
    g.postedVariableCount = 1;
    ReadCommandLineConfig_E(profile.ts());
    return TakeError(profile.ts());
  }

  void WriteProfile(const std::string &name, const std::string &text) {
    std::filesystem::create_directories(infoDirectory + "/Configs");
    std::ofstream(infoDirectory + "/Configs/" + name) << text;
  }

  static inline bool administrator = false;
  static inline std::string pageShown;
};

struct WebCase {
  const char *text;
  const char *option;
  const char *value;    // the option's value afterwards
  std::string message;  // the error, "" for none
};

std::string Refused(const char *option, const char *source = "test") {
  return std::string("Attempt to change a protected option (") + option + ") from the CGI command line, in " +
         source;
}

TEST_F(WebRulesTest, QueryWordsOfViewersMaySetOnlyViewingOptions) {
  const WebCase cases[] = {
      // What viewers need stays open.
      {"cm vs", "configuration_mode", "vs", ""},
      {"cm view_statistics", "configuration_mode", "view_statistics", ""},
      {"f \"singlefilter:page:/x\"", "filters", "singlefilter:page:/x", ""},
      {"en visit", "entry_name", "visit", ""},
      {"clp secret", "command_line_password", "secret", ""},
      {"esp /a/b", "expanded_session_paths", "/a/b", ""},
      // The global categories stay as they are, silently.
      {"wsp 1", "web_server_port", "0", ""},
      {"th 0.0.0.0/0", "trusted_hosts", "", ""},
      {"mrc 5", "max_resident_configurations", "0", ""},
      // Actions, commands, paths, peers and access control are refused.
      {"cm send_view_by_email", "configuration_mode", "", Refused("configuration_mode")},
      {"cm generate_html_files", "configuration_mode", "", Refused("configuration_mode")},
      {"pfc /bin/sh", "page_frame_command", "", Refused("page_frame_command")},
      {"dd /tmp/evil", "database_directory", "", Refused("database_directory")},
      {"laid /tmp/evil", "log_analysis_info_directory", "", Refused("log_analysis_info_directory")},
      {"ssd /tmp/evil", "statistics_server_directory", "", Refused("statistics_server_directory")},
      {"ssh mail.example.com", "smtp_server_hostname", "", Refused("smtp_server_hostname")},
      {"cvsp \"\"", "config_view_statistics_password", "", Refused("config_view_statistics_password")},
      {"rp f", "require_password", "false", Refused("require_password")},
      {"sm browse_and_modify", "security_mode", "", Refused("security_mode")},
      {"cn other", "config_name", "", Refused("config_name")},
      {"cv t", "count_visitors", "false", Refused("count_visitors")},
      {"lsu /etc/passwd", "log_source_url", "", Refused("log_source_url")},
      {"lf standard filter_end", "configuration_mode", "", Refused("log_filters")},
      // Texts that the page writes as HTML are refused too.
      {"ph hello", "page_header", "", Refused("page_header")},
      {"ntd <b>", "number_thousands_divider", "", Refused("number_thousands_divider")},
      // Old names are judged as the options they stand for.
      {"qid /tmp/evil", "log_analysis_info_directory", "",
       Refused("log_analysis_info_directory", "(handing converted command)")},
      {"quarvel_server_directory /tmp", "statistics_server_directory", "",
       Refused("statistics_server_directory", "(handing converted command)")},
  };
  for (ConfigurationType type : {ConfigTypeCGI, ConfigTypeCGIForm}) {
    for (const WebCase &c : cases) {
      TestProfile profile;
      ReadConfigString_E(profile.ts(), c.text, "test", type);
      EXPECT_EQ(TakeError(profile.ts()), c.message) << c.text << " type " << type;
      EXPECT_EQ(profile.Value(c.option), c.value) << c.text << " type " << type;
    }
  }
}

// Expiring, converting, rebuilding and updating a database may be asked
// for by a posted form (the form handler and the actions then ask for the
// form's token and for who may run them), never by the words of a link;
// other actions stay refused.
TEST_F(WebRulesTest, OnlyAPostedFormMayNameADatabaseAction) {
  struct Case {
    const char *mode;
    ConfigurationType type;
    bool accepted;
  } cases[] = {
      {"expire_database", ConfigTypeCGIForm, true},    {"convert_61_database", ConfigTypeCGIForm, true},
      {"expire_database", ConfigTypeCGI, false},       {"convert_61_database", ConfigTypeCGI, false},
      {"update_database", ConfigTypeCGIForm, true},    {"create_database", ConfigTypeCGIForm, true},
      {"update_database", ConfigTypeCGI, false},       {"create_database", ConfigTypeCGI, false},
      {"expire_database_x", ConfigTypeCGIForm, false}, {"generate_html_files", ConfigTypeCGIForm, false},
  };
  for (const Case &c : cases) {
    TestProfile profile;
    ReadConfigString_E(profile.ts(), sstring("cm ") + c.mode, "test", c.type);
    EXPECT_EQ(TakeError(profile.ts()), c.accepted ? "" : Refused("configuration_mode"))
        << c.mode << " type " << c.type;
    EXPECT_EQ(profile.Value("configuration_mode"), c.accepted ? c.mode : "") << c.mode << " type " << c.type;
  }
}

TEST_F(WebRulesTest, TheAdministratorMaySetEveryOptionButTheGlobalOnes) {
  const WebCase cases[] = {
      {"cm update_database", "configuration_mode", "update_database", ""},
      {"dd /data/db", "database_directory", "/data/db", ""},
      {"ssh mail.example.com", "smtp_server_hostname", "mail.example.com", ""},
      {"rp t", "require_password", "true", ""},
      {"wsp 1", "web_server_port", "0", ""},
  };
  for (const WebCase &c : cases) {
    TestProfile profile;
    profile.ts().isAdministrator = true;
    ReadConfigString_E(profile.ts(), c.text, "test", ConfigTypeCGI);
    EXPECT_EQ(TakeError(profile.ts()), c.message) << c.text;
    EXPECT_EQ(profile.Value(c.option), c.value) << c.text;
  }
}

// A text that a page writes as HTML (or the command, the files and the
// expander switch behind such text) never comes from the words of a link,
// not even the administrator's: a link that the administrator follows must
// not put script into a page that carries the session's form token.  Only
// the administrator's posted form with that token (the options page) sets
// one; in a temporary configuration a viewer's request leaves them as the
// profile has them.
TEST_F(WebRulesTest, HTMLOptionsComeOnlyFromTheAdministratorsFormWithItsToken) {
  static bool token = false;
  configHooks.FormTokenPresented = [](ThreadStruct &) { return token; };
  const char *const options[][2] = {
      {"ph", "page_header"},
      {"page_header", "page_header"},
      {"pf", "page_footer"},
      {"svh", "sub_view_header"},
      {"svf", "sub_view_footer"},
      {"phf", "page_header_file"},
      {"pff", "page_footer_file"},
      {"pfc", "page_frame_command"},
      {"ntd", "number_thousands_divider"},
      {"number_thousands_divider", "number_thousands_divider"},
  };
  struct Case {
    ConfigurationType type;
    bool admin, token, accepted;
  } cases[] = {
      {ConfigTypeCGI, false, false, false},    {ConfigTypeCGI, true, false, false},
      {ConfigTypeCGI, true, true, false},      {ConfigTypeCGIForm, false, false, false},
      {ConfigTypeCGIForm, false, true, false}, {ConfigTypeCGIForm, true, false, false},
      {ConfigTypeCGIForm, true, true, true},
  };
  for (const auto &option : options) {
    for (const Case &c : cases) {
      TestProfile profile;
      profile.ts().isAdministrator = c.admin;
      token = c.token;
      ReadConfigString_E(profile.ts(), (std::string(option[0]) + " \"/x/<b>\"").c_str(), "test", c.type);
      std::string context = std::string(option[0]) + " type " + std::to_string(c.type) +
                            (c.admin ? " administrator" : "") + (c.token ? " token" : "");
      EXPECT_EQ(TakeError(profile.ts()), c.accepted ? "" : Refused(option[1])) << context;
      EXPECT_EQ(profile.Value(option[1]), c.accepted ? "/x/<b>" : "") << context;
    }
  }
  // The expander switch likewise.
  for (const Case &c : cases) {
    TestProfile profile;
    profile.ts().isAdministrator = c.admin;
    token = c.token;
    ReadConfigString_E(profile.ts(), "phaf t", "test", c.type);
    EXPECT_EQ(TakeError(profile.ts()), c.accepted ? "" : Refused("preprocess_headers_and_footers")) << c.type;
    EXPECT_EQ(profile.Value("preprocess_headers_and_footers"), c.accepted ? "true" : "false") << c.type;
  }
  configHooks.FormTokenPresented = nullptr;
}

TEST_F(WebRulesTest, ThePreferencesPagesMayChangeGlobalOptionsOnlyForTheAdministrator) {
  for (bool admin : {false, true}) {
    TestProfile profile;
    (*profile.globals().cgiVariables)["i"] = "preferences";
    profile.ts().isAdministrator = admin;
    ReadConfigString_E(profile.ts(), "wsp 9000 mrc 3", "test", ConfigTypeCGIForm);
    EXPECT_EQ(TakeError(profile.ts()), "");
    EXPECT_EQ(profile.Value("web_server_port"), admin ? "9000" : "0");
    EXPECT_EQ(profile.Value("max_resident_configurations"), admin ? "3" : "0");
  }
}

TEST_F(WebRulesTest, ProfileFilesNamedByTheWebAreReadWhole) {
  MakeInfoDirectory();
  WriteProfile("site", "dd /data/site pfc /usr/bin/frame cm vs\n");
  TestProfile profile;
  ReadConfigString_E(profile.ts(), "rfcf %22site%22", "test", ConfigTypeCGI);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(profile.Value("database_directory"), "/data/site");
  EXPECT_EQ(profile.Value("page_frame_command"), "/usr/bin/frame");
  EXPECT_EQ(profile.Value("read_from_config_file"), "\"site\"");
}

// A file that a viewer's request names: what a viewer may not set is not
// applied, whether a temporary configuration holds it or a profile asks
// for an action; the administrator's request applies the file whole.
TEST_F(WebRulesTest, FilesNamedByAViewerApplyNothingAViewerMayNotSet) {
  std::string info = MakeInfoDirectory();
  std::string temporary = info + "TempConfigs/123/10_0_0_1/site";
  std::filesystem::create_directories(info + "TempConfigs/123/10_0_0_1");
  std::ofstream(temporary)
      << "dd /tmp/evil pfc /bin/sh ssh mail.evil cm update_database en fine ph <b> wsp 1\n";
  WriteProfile("site", "dd /data/site cm update_database en fromsite ph fromsite\n");
  struct Case {
    std::string query;
    bool admin;
    const char *option, *value;
  } cases[] = {
      {"rfcf+" + temporary, false, "entry_name", "fine"},
      {"rfcf+" + temporary, false, "page_header", "fromsite"},
      {"rfcf+" + temporary, true, "page_header", "<b>"},
      // The profile the temporary configuration is named after gives what
      // a viewer may not set; the file's own values of it are left alone.
      {"rfcf+" + temporary, false, "database_directory", "/data/site"},
      {"rfcf+" + temporary, false, "page_frame_command", ""},
      {"rfcf+" + temporary, false, "smtp_server_hostname", ""},
      {"rfcf+" + temporary, false, "configuration_mode", ""},
      {"rfcf+" + temporary, true, "database_directory", "/tmp/evil"},
      {"rfcf+" + temporary, true, "page_frame_command", "/bin/sh"},
      {"rfcf+" + temporary, true, "configuration_mode", "update_database"},
      {"rfcf+" + temporary, true, "web_server_port", "0"},
      {"rfcf+site", false, "page_header", "fromsite"},
      {"rfcf+site", false, "database_directory", "/data/site"},
      {"rfcf+site", false, "configuration_mode", ""},
      {"rfcf+site+cm+vs", false, "configuration_mode", "vs"},
      {"rfcf+site", true, "configuration_mode", "update_database"},
  };
  for (const Case &c : cases) {
    administrator = c.admin;
    TestProfile profile;
    EXPECT_EQ(Request(profile, c.query.c_str()), "") << c.query;
    EXPECT_EQ(profile.Value(c.option), c.value) << c.query << (c.admin ? " (administrator)" : "");
  }
}

// A protected list in a temporary configuration is read (only its reader
// knows where it ends) and then given back the value it had.
TEST_F(WebRulesTest, ProtectedListsInATemporaryConfigurationKeepTheirValueForAViewer) {
  RegisterWordLogSources();
  std::string &logSources = LogSourcesText();
  std::string info = MakeInfoDirectory();
  std::filesystem::create_directories(info + "TempConfigs/1/a");
  std::ofstream(info + "TempConfigs/1/a/site") << "lsu \"`rm -rf ~`\" en after\n";
  for (bool admin : {false, true}) {
    administrator = admin;
    logSources = "/var/log/access.log";
    TestProfile profile;
    EXPECT_EQ(Request(profile, ("rfcf+" + info + "TempConfigs/1/a/site").c_str()), "");
    EXPECT_EQ(logSources, admin ? "`rm -rf ~`" : "/var/log/access.log");
    EXPECT_EQ(profile.Value("entry_name"), "after");
  }
  RegisterStructuredOption("lsu", nullptr, nullptr);
}

TEST_F(WebRulesTest, ThePreferencesExemptionHoldsOnlyForTheAdministratorWhileAProfileIsRead) {
  MakeInfoDirectory();
  WriteProfile("site", "wsp 9000\n");
  for (bool admin : {false, true}) {
    administrator = admin;
    TestProfile profile;
    (*profile.globals().cgiVariables)["i"] = "preferences";
    EXPECT_EQ(Request(profile, "rfcf+site"), "");
    EXPECT_EQ(profile.Value("web_server_port"), admin ? "9000" : "0");
  }
}

// Every web word is decoded exactly once: what a request encodes twice
// arrives encoded once.
TEST_F(WebRulesTest, WebWordsAreDecodedExactlyOnce) {
  MakeInfoDirectory();
  struct Case {
    const char *query, *value;
  } cases[] = {
      {"en+%25252541", "%252541"}, {"en+%2541", "%41"},       {"en+%41", "A"},
      {"en+100%25", "100%"},       {"en+%22a%20b%22", "a b"}, {"en+a%2520b", "a%20b"},
  };
  for (const Case &c : cases) {
    TestProfile profile;
    EXPECT_EQ(Request(profile, c.query), "") << c.query;
    EXPECT_EQ(profile.Value("entry_name"), c.value) << c.query;
  }
  for (const char *value : {"%2541", "100%", "a b", "say \"hi\""}) {
    TestProfile profile;
    AddCGIToConfig_E(profile.ts(), "en", value);
    ReadConfigString_E(profile.ts(), profile.globals().formConfigText, "form", ConfigTypeCGIForm);
    EXPECT_EQ(TakeError(profile.ts()), "");
    EXPECT_EQ(profile.Value("entry_name"), value);
  }
}

// Paths that the program builds (the information directory, a profile's
// file) are used as they are, "%" and all.
TEST_F(WebRulesTest, PathsTheProgramBuildsAreNotDecodedAgain) {
  std::string info = MakeInfoDirectory() + "x%41y/";
  std::filesystem::create_directories(info + "Configs");
  SetLogAnalysisInfoDirectory(info.c_str());
  std::ofstream(info + "Configs/a%41b") << "ph literal\n";
  TestProfile profile;
  ReadConfigFile_E(profile.ts(), "a%41b", ConfigTypeFile);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(profile.Value("page_header"), "literal");
}

TEST_F(WebRulesTest, TheTableListsOnlyOptionsOutsideTheGlobalCategoriesOrGuardedByTheirFlag) {
  EXPECT_TRUE(IsWebProtectedOption("page_frame_command"));
  EXPECT_TRUE(IsWebProtectedOption("log_filters"));
  EXPECT_TRUE(IsWebProtectedOption("smtp_server_hostname"));
  EXPECT_FALSE(IsWebProtectedOption("command_line_password"));
  EXPECT_FALSE(IsWebProtectedOption("filters"));
  EXPECT_TRUE(IsViewingConfigurationMode("vs"));
  EXPECT_FALSE(IsViewingConfigurationMode("update_database"));
}

// --- Paths from the web.

TEST_F(WebRulesTest, ConfigurationPathsFromTheWebStayInsideTheirDirectories) {
  std::string info = MakeInfoDirectory();
  std::filesystem::create_directories(info + "Configs");
  std::filesystem::create_directories(info + "TempConfigs/123/10_0_0_1");
  std::filesystem::create_symlink("/etc", info + "Configs/escape");
  struct Case {
    std::string path;
    bool accepted;
  } cases[] = {
      {"foo", true},
      {"my profile", true},
      {"", true},
      {".hidden", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"../x", false},
      {"/etc/passwd", false},
      {"/etc/x", false},
      {info + "Configs/foo", true},
      {info + "TempConfigs/123/10_0_0_1/foo", true},
      // As pages name a temporary configuration: below the information
      // directory.
      {"TempConfigs/123/10_0_0_1/foo", true},
      {"TempConfigs/123/../../DefaultConfig", false},
      {"TempConfigs/", false},
      {info + "DefaultConfig", true},
      {info + "Configs/", false},
      {info + "Configs/../DefaultConfig", false},
      {info + "Configs/escape/passwd", false},
      {info + "Bookmarks/foo", false},
      {info + "Configs/x/../../etc", false},
  };
  for (const Case &c : cases) {
    TestProfile profile;
    VerifySecureConfigPathname_E(profile.ts(), c.path.c_str());
    std::string error = TakeError(profile.ts());
    EXPECT_EQ(error.empty(), c.accepted) << c.path << ": " << error;
    if (!c.accepted) {
      EXPECT_EQ(error,
                "For security reasons, you may not include directory dividers in configuration pathnames "
                "specified on the CGI command line");
    }
  }
}

TEST_F(WebRulesTest, AProfileNameRecordedFromAFormIsCheckedAsAPath) {
  MakeInfoDirectory();
  for (const char *text : {"rfcf ../x", "rfcf /etc/passwd", "rfcf %2e%2e%2fx", "rfcf .hidden"}) {
    TestProfile profile;
    ReadConfigString_E(profile.ts(), text, "form", ConfigTypeCGIForm);
    EXPECT_EQ(
        TakeError(profile.ts()),
        "For security reasons, you may not include directory dividers in configuration pathnames specified "
        "on the CGI command line")
        << text;
    EXPECT_EQ(profile.Value("read_from_config_file"), "") << text;
  }
  TestProfile profile;
  ReadConfigString_E(profile.ts(), "rfcf site", "form", ConfigTypeCGIForm);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(profile.Value("read_from_config_file"), "site");
  // Decoded once, a twice-encoded name is a name with "%" in it, which
  // nothing decodes again.
  TestProfile encoded;
  ReadConfigString_E(encoded.ts(), "rfcf %252e%252e%252fx", "form", ConfigTypeCGIForm);
  EXPECT_EQ(TakeError(encoded.ts()), "");
  EXPECT_EQ(encoded.Value("read_from_config_file"), "%2e%2e%2fx");
}

TEST_F(WebRulesTest, EncodedParentDirectoriesInQueryStringsAreRefused) {
  MakeInfoDirectory();
  WriteProfile("foo", "ph fromfoo\n");
  const std::string refused =
      "For security reasons, you may not include directory dividers in configuration pathnames specified "
      "on the CGI command line";
  struct Case {
    const char *query;
    std::string error;
    std::string missing = "";  // the missing profile the request named
  } cases[] = {
      {"rfcf+..%2Fx", refused},
      {"rfcf+%2Fetc%2Fpasswd", refused},
      {"rfcf+%22..%2F..%2Fetc%2Fpasswd%22", refused},
      {"view+%22..%2Fx%22", refused},
      {"open+%22%2Fetc%2Fpasswd%22", refused},
      // Decoded once, these are names with "%" in them: no such profile
      // (which the request's authentication tells the administrator).
      {"rfcf+%252e%252e%252fetc%252fpasswd", "", "%2e%2e%2fetc%2fpasswd"},
      {"rfcf+%25252e%25252e%25252fetc%25252fpasswd", "", "%252e%252e%252fetc%252fpasswd"},
      {"view+%252e%252e%252fx", "", "%2e%2e%2fx"},
  };
  for (const Case &c : cases) {
    TestProfile profile;
    EXPECT_EQ(Request(profile, c.query), c.error) << c.query;
    EXPECT_EQ(std::string(TakeMissingProfileOfRequest().c_str()), c.missing) << c.query;
  }
  TestProfile profile;
  EXPECT_EQ(Request(profile, "rfcf+%22foo%22+cm+vs"), "");
  EXPECT_EQ(profile.Value("page_header"), "fromfoo");
  EXPECT_EQ(profile.Value("configuration_mode"), "vs");
}

TEST_F(WebRulesTest, TheViewWordReadsTheNamedProfileAndItsItem) {
  MakeInfoDirectory();
  WriteProfile("my site", "ph fromsite\n");
  TestProfile profile;
  EXPECT_EQ(Request(profile, "view+%22my%20site%22+%2Findex.html"), "");
  EXPECT_EQ(profile.Value("page_header"), "fromsite");
  EXPECT_EQ(profile.Value("configuration_mode"), "vs");
  EXPECT_EQ(std::string(profile.globals().pageItemName.c_str()), "/index.html");
  TestProfile empty;
  EXPECT_EQ(Request(empty, "view+%22%22"), "A profile must be named to view statistics");
}

TEST_F(WebRulesTest, QueryWordsAreReadOnlyAfterTheRequestIsAuthenticated) {
  MakeInfoDirectory();
  for (bool admin : {false, true}) {
    administrator = admin;
    TestProfile profile;
    std::string error = Request(profile, "cm+update_database+en+x");
    EXPECT_EQ(error.empty(), admin) << error;
    EXPECT_EQ(profile.Value("configuration_mode"), admin ? "update_database" : "");
  }
}

TEST_F(WebRulesTest, RequestTextNeverActsAsADictionaryReference) {
  MakeInfoDirectory();
  TestProfile profile;
  EXPECT_EQ(Request(profile, "en+%7BPARAM1%7D%5Bx%5D"), "");
  EXPECT_EQ(profile.Value("entry_name"), "{PARAM1}[x]");
}

TEST_F(WebRulesTest, PageWordsAndPrefixesSteerThePagesWithoutBecomingOptions) {
  MakeInfoDirectory();
  TestProfile profile;
  EXPECT_EQ(Request(profile, "maxrows:25+cgionly_changesort_3+cgionly_showviewelement_x+en+y"), "");
  EXPECT_EQ(profile.globals().maxRows, 25);
  EXPECT_EQ(std::string(profile.globals().changeSort.c_str()), "3");
  EXPECT_EQ(std::string(profile.globals().showViewElement.c_str()), "x");
  EXPECT_EQ(std::string(profile.globals().commandLineConfigText.c_str()), "en y ");

  TestProfile menu;
  EXPECT_EQ(Request(menu, "admin"), "No error -- exit");
  EXPECT_EQ(pageShown, "menu");
  TestProfile user;
  EXPECT_EQ(Request(user, "user+x"), "No error -- exit");
  EXPECT_EQ(pageShown, "limited menu");
}

TEST_F(WebRulesTest, AddingToExpandedSessionPathsIsReadUnderTheWebRules) {
  MakeInfoDirectory();
  TestProfile profile;
  EXPECT_EQ(Request(profile, "esp+/a+addtoesp:%09ssd%09/tmp"), "");
  EXPECT_EQ(profile.Value("expanded_session_paths"), "/a,\tssd\t/tmp,");
  EXPECT_EQ(profile.Value("statistics_server_directory"), "");
  EXPECT_EQ(std::string(profile.globals().anchorSessionPath.c_str()), "\tssd\t/tmp");
  EXPECT_EQ(Request(profile, "removefromesp:/a"), "");
  EXPECT_EQ(profile.Value("expanded_session_paths"), "\tssd\t/tmp,");
}

// --- Form variables.

TEST_F(WebRulesTest, FormVariablesBecomeOneCommandOfOneValue) {
  struct Case {
    const char *name;
    const char *value;
    const char *text;     // the form text afterwards
    const char *message;  // the error, "" for none
  } cases[] = {
      {"ph", "hello", "ph hello ", ""},
      {"ph", "", "ph \"\" ", ""},
      {"ph", "two words", "ph \"two words\" ", ""},
      {"ph", "a+b", "ph a+b ", ""},
      {"ph", "100%41", "ph 100%2541 ", ""},
      {"ph", "say \"hi\"", "ph \"say %22hi%22\" ", ""},
      {"ph", "x cm update_database", "ph \"x cm update_database\" ", ""},
      {"ph", "x#y", "ph x%23y ", ""},
      {"ps-t", "path", "ps t path ", ""},
      {"use_3d_graphs", "t", "use_3d_graphs t ", ""},
      {"startup", "1", "", "Unknown configuration command \"startup\" in \"form\"."},
      {"ph x", "1", "", "Unknown configuration command \"ph x\" in \"form\"."},
      {"ph\"", "1", "", "Unknown configuration command \"ph\"\" in \"form\"."},
      {"ph#", "1", "", "Unknown configuration command \"ph#\" in \"form\"."},
      {"qid", "/tmp", "", "Unknown configuration command \"qid\" in \"form\"."},
      // A word after "-" is one of the option's values: an option of one
      // value takes none, so the value cannot become a command.
      {"ph-svh", "<b>", "", "Unknown configuration command \"ph-svh\" in \"form\"."},
      {"ps-t-x", "path", "ps t-x path ", ""},
      {"ldv-1", "2", "", "Unknown configuration command \"ldv-1\" in \"form\"."},
  };
  for (const auto &c : cases) {
    TestProfile profile;
    AddCGIToConfig_E(profile.ts(), c.name, c.value);
    EXPECT_EQ(TakeError(profile.ts()), c.message) << c.name;
    EXPECT_EQ(std::string(profile.globals().formConfigText.c_str()), c.text) << c.name;
  }
}

TEST_F(WebRulesTest, FormValuesInNumberedPartsAreJoinedInOrder) {
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  AddCGIToConfig_E(ts, "ldv_1_x_3", "1");
  AddCGIToConfig_E(ts, "ldv_2_y_3", "2");
  EXPECT_EQ(std::string(profile.globals().formConfigText.c_str()), "");
  AddCGIToConfig_E(ts, "ldv_3_z_3", "3");
  EXPECT_EQ(TakeError(ts), "");
  EXPECT_EQ(std::string(profile.globals().formConfigText.c_str()), "ldv  1 2 3 ");
  ReadConfigString_E(ts, profile.globals().formConfigText, "form", ConfigTypeCGIForm);
  EXPECT_EQ(TakeError(ts), "");
  EXPECT_EQ(profile.Value("light_direction_vector", 2), "3");

  // The parts of one instance of a numbered option.
  AddCGIToConfig_E(ts, "pcsc-3_1_of_3", "10");
  AddCGIToConfig_E(ts, "pcsc-3_2_of_3", "20");
  AddCGIToConfig_E(ts, "pcsc-3_3_of_3", "30");
  EXPECT_EQ(TakeError(ts), "");
  EXPECT_EQ(std::string(profile.globals().formConfigText.c_str()), "ldv  1 2 3 pcsc 3  10 20 30 ");

  AddCGIToConfig_E(ts, "ldv_2_x_3", "1");
  EXPECT_EQ(TakeError(ts), "Form value ldv_2_x_31 arrived out of sequence");
  AddCGIToConfig_E(ts, "ldv_1_x_3", "1");
  AddCGIToConfig_E(ts, "ps_2_x_2", "2");
  EXPECT_EQ(TakeError(ts), "Expected the next part of ldv, got ps");
  AddCGIToConfig_E(ts, "ldv_3_x_3", "2");
  EXPECT_EQ(TakeError(ts), "Form value ldv_3_x_32 arrived out of sequence");
}

// Parts of one value are as many as the option has values: parts of an
// option of one value, or more or fewer parts than an option has, are
// refused before anything is collected, so that no part adds a command.
TEST_F(WebRulesTest, NumberedPartsGiveExactlyTheOptionsValues) {
  const char *const refused[][2] = {
      {"ph_1_of_3", "A"},      // one value in three parts: "ph A svh ZZ"
      {"ldv_1_of_2", "1"},     // three values in two parts
      {"ldv_1_of_4", "1"},     // three values in four parts
      {"pcsc_1_of_3", "1"},    // four values: the instance number is missing
      {"pcsc-3_1_of_4", "1"},  // the instance number and four more
      {"ldv_1_of_0", "1"},
  };
  for (const auto &c : refused) {
    TestProfile profile;
    AddCGIToConfig_E(profile.ts(), c[0], c[1]);
    EXPECT_EQ(TakeError(profile.ts()),
              std::string("Unknown configuration command \"") + c[0] + "\" in \"form\".")
        << c[0];
    EXPECT_EQ(std::string(profile.globals().formConfigText.c_str()), "") << c[0];
    EXPECT_EQ(std::string(profile.globals().partialValueName.c_str()), "") << c[0];
  }
  // The attack of three parts: nothing of it becomes configuration text,
  // the later parts included.
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  const char *const parts[][2] = {{"ph_1_of_3", "A"}, {"ph_2_of_3", "svh"}, {"ph_3_of_3", "ZZ"}};
  for (const auto &part : parts) {
    AddCGIToConfig_E(ts, part[0], part[1]);
    EXPECT_NE(TakeError(ts), "") << part[0];
  }
  EXPECT_EQ(std::string(profile.globals().formConfigText.c_str()), "");
}

}  // namespace
