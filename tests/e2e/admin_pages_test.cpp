// The administrator's pages over HTTP against the real built-in server on
// 127.0.0.1, logged in with a session cookie: the main menu and the
// profile lists, a profile's configuration page with its buttons, its
// database information page and its scan of the log source, the viewers'
// browse page and profile list, and logout.  The same requests without a
// login, from a viewer, and from the administrator without the session's
// anti-forgery token change nothing under the information directory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "expiry_profile.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Changes;
using e2e_auth::Page;
using namespace e2e_login;

// A profile whose name holds markup, never built, without a log source.
constexpr const char kMarkupName[] = "new<b>one";

// Every test runs on a fixture object of its own: BeforeStart lays down two profiles, then the
// test logs in with its own CookieJar and posts the forms a browser would send. The token returned
// by AdministratorToken must go with the same jar, because a form is accepted only when session
// cookie and token belong together.
class AdminPagesTest : public AuthServerTest {
 protected:
  // Writes the password digest first, so that an administrator exists to log in as. The profile
  // exp gets a log and a built database; the markup profile gets only a name and a database
  // directory that is not created here, which is what makes its pages differ from those of exp.
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    database_ = dir.File("exp-db");
    e2e_expiry::BuildExpiryProfile(info, dir.File("exp.log"), database_);
    test_files::WriteFile(info + "Configs/" + kMarkupName, std::string("config_name \"") + kMarkupName +
                                                               "\"\ndatabase_directory \"" +
                                                               dir.File("markup-db") + "\"\n");
  }

  // Path of exp's database directory, set in BeforeStart. Tests read hit counts straight from it,
  // derive the sibling name ending in -6.1 from it, and search for it in the profile's text.
  std::string database_;
};

// Builds the body that a button of the configuration page posts, with choice naming the button.
// The parts are joined as they are, so profile has to arrive URL-encoded already: new<b>one is
// passed as new%3Cb%3Eone.
std::string ConfigPageForm(const std::string &profile, const std::string &choice, const std::string &token) {
  return "rfcf=" + profile +
         "&i=configpage&ip=configpage&cgionly_scriptsubmit=true&cgionly_configmenuoption=" + choice +
         "&cgionly_formtoken=" + token;
}

TEST_F(AdminPagesTest, MainMenuAndProfileListsShowEveryProfileNameAsText) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page menu = Request("/?admin", "", &admin);
  for (const char *action : {"viewstats", "openconfig", "scheduling", "admin", "logout"})
    EXPECT_TRUE(Has(menu.body, std::string("menuClick('") + action + "')")) << action << "\n" << menu.body;
  EXPECT_TRUE(Has(menu.body, "name=\"menuForm\"")) << menu.body;

  struct Case {
    const char *name;
    std::string target, body;
  } lists[] = {
      {"the main menu's view button", "/", "cgionly_adminmenuoption=viewstats&cgionly_formtoken=" + token},
      {"the main menu's open button", "/", "cgionly_adminmenuoption=openconfig&cgionly_formtoken=" + token},
      {"the viewers' menu", "/?menu", ""},
  };
  for (const Case &c : lists) {
    SCOPED_TRACE(c.name);
    Page page = Request(c.target, c.body, &admin, nullptr, !c.body.empty());
    EXPECT_TRUE(Has(page.body, "name=\"configsform\"")) << page.body;
    // The newline after the name closes the match, so a longer name that merely starts with exp
    // would not satisfy it.
    EXPECT_TRUE(Has(page.body, "<option>exp\n")) << page.body;
    EXPECT_TRUE(Has(page.body, "<option>new&lt;b&gt;one\n")) << page.body;
    // Finding the escaped name is not enough: the raw name could still stand elsewhere on the
    // page, for instance in a script or an attribute.
    EXPECT_FALSE(Has(page.body, kMarkupName)) << page.body;
  }
}

TEST_F(AdminPagesTest, ConfigurationPageShowsTheButtonsOfItsDatabase) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // The two bodies also cover two ways to the same page: the Open button of the profile list, and
  // the main menu's openconfig choice with a profile already named.
  struct Case {
    const char *name;
    std::string body;
    bool built;
  } cases[] = {
      {"a built profile with expire_database_data",
       "cgionly_openconfig=Open&rfcf=exp&cgionly_formtoken=" + token, true},
      {"a profile never built, named with markup",
       "cgionly_adminmenuoption=openconfig&rfcf=new%3Cb%3Eone&cgionly_formtoken=" + token, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Page page = Post(c.body, &admin);
    EXPECT_TRUE(Has(page.body, "name=\"cgionly_configmenuoption\"")) << page.body;
    // The page must carry the session's own token, since its buttons post that token back; any
    // other value would make them be refused.
    EXPECT_EQ(FormTokenOf(page.body), token);
    for (const char *always : {"viewstats", "editoptions", "databaseinfo", "saveas", "rebuilddb"})
      EXPECT_TRUE(Has(page.body, std::string("menuClick('") + always + "')")) << always;
    // Comparing with c.built checks both directions: exp must have all four buttons, and the
    // profile never built must have none of them.
    for (const char *ofBuilt : {"updatedb", "expiredatabase", "addlogdata", "generatehtml"})
      EXPECT_EQ(Has(page.body, std::string("menuClick('") + ofBuilt + "')"), c.built) << ofBuilt;
    // The capital B matters. A built profile shows "Rebuild Database From Log Source", which
    // contains "build" only with a small b, so this text matches just the label of a profile
    // without a database.
    EXPECT_EQ(Has(page.body, "Build Database From Log Source</a>"), !c.built);
    EXPECT_FALSE(Has(page.body, kMarkupName)) << page.body;
  }
  // The title, the title bar and the buttons' labels.
  Page built = Post(cases[0].body, &admin);
  for (const char *text :
       {"; Configuration page for exp</title>", "class=\"titlebar\">Configuration: exp</td>",
        "value=\"Back to Administrative Menu\">", "View Statistics</a>", "Configuration Options...</a>",
        "Update Database From Log Source</a>", "Rebuild Database From Log Source</a>",
        "Expire Data From Database</a>", "Add Other Log Data To Database...</a>", "Send View By Email</a>",
        "Generate HTML Files</a>", "Database Information</a>", "Save Configuration As...</a>"})
    EXPECT_TRUE(Has(built.body, text)) << text << "\n" << built.body;
  EXPECT_FALSE(Has(built.body, "Convert 6.0/6.1 Database")) << "no older database waits";
  // The last operation of the built profile is shown.
  EXPECT_TRUE(Has(built.body, "bgcolor=\"#e0e0e0\"><b>")) << built.body;
  // An older database beside the database directory waits for conversion.
  std::filesystem::create_directories(database_ + "-6.1");
  // The same request as before now has to offer the conversion; an empty directory with the right
  // name is enough to bring up the button.
  Page older = Post(cases[0].body, &admin);
  EXPECT_TRUE(Has(older.body, "menuClick('convertdatabase');\">Convert 6.0/6.1 Database</a>")) << older.body;
  // Takes the older database away again so that the steps below see the earlier state. This remove
  // deletes a directory only while it is empty and throws otherwise.
  std::filesystem::remove(database_ + "-6.1");
  // The options button opens the options page on its log-source category,
  // drawn with the tree editor.
  Page options = Post(ConfigPageForm("exp", "editoptions", token), &admin);
  EXPECT_TRUE(Has(options.body, "name=\"optionsForm\"")) << options.body;
  EXPECT_TRUE(Has(options.body, "name=\"ac\" value=\"logsource\"")) << options.body;
  EXPECT_FALSE(Has(options.body, "is not available yet")) << options.body;
  // The expire button expires (30 hits to 15) and shows the page again.
  ASSERT_EQ(e2e_expiry::RootHits(database_), "30");
  Page expired = Post(ConfigPageForm("exp", "expiredatabase", token), &admin);
  // The hits are read from the database itself, not from the answer, so a page that only claims
  // success would fail here.
  EXPECT_EQ(e2e_expiry::RootHits(database_), "15") << expired.body;
  EXPECT_TRUE(Has(expired.body, "menuClick('expiredatabase')")) << expired.body;
}

TEST_F(AdminPagesTest, ConfigurationPageWithoutExpiryDataHasNoExpireButton) {
  std::string profile = test_files::ReadFile(info + "Configs/exp");
  profile.replace(profile.find("expire_database_data \"4/Mar/2024\""), 34, "expire_database_data \"\"");
  // The profile is rewritten while the server is already running but before the test's first
  // request, so the page has to reflect the file as it now stands.
  test_files::WriteFile(info + "Configs/exp", profile);
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page page = Post("cgionly_openconfig=Open&rfcf=exp&cgionly_formtoken=" + token, &admin);
  // The update button proves that the database still counts as built. Without this check, the
  // missing expire button below could also be explained by a missing database.
  EXPECT_TRUE(Has(page.body, "menuClick('updatedb')")) << page.body;
  EXPECT_FALSE(Has(page.body, "menuClick('expiredatabase')")) << page.body;
}

TEST_F(AdminPagesTest, DatabaseInformationPageShowsFieldsDatesAndSizes) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page built = Post(ConfigPageForm("exp", "databaseinfo", token), &admin);
  for (const char *part : {"Database built:</b></td><td>yes", "page,<br>date/time", "Mar/2024",
                           "Total database data size:</b></td><td>", "Hierarchies size:", "cm+vs"})
    EXPECT_TRUE(Has(built.body, part)) << part << "\n" << built.body;
  EXPECT_TRUE(Has(built.body, "Earliest entry in database:</b></td><td>01/Mar/2024")) << built.body;
  EXPECT_TRUE(Has(built.body, "Latest entry in database:</b></td><td>06/Mar/2024")) << built.body;
  // A lone dash is what a row shows when it has no value, so for a built database the size must be
  // something else.
  EXPECT_FALSE(Has(built.body, "Total database data size:</b></td><td>-<")) << built.body;
  for (const char *text :
       {"; Database information for exp</title>", "value=\"Back to Configuration Menu\">",
        "For more information: <input type=\"submit\" name=\"cgionly_scanlogsource\" "
        "value=\"Scan and Summarize Log Source\">",
        "Configuration name:</b></td><td>exp<", "Database fields:</b></td><td>page,<br>date/time<",
        "Log format:</b></td><td>Common Log Format<", "Resident database data size:</b></td><td>",
        "Items indices size:</b></td><td>", "Direct URL to view statistics:</b></td><td>"})
    EXPECT_TRUE(Has(built.body, text)) << text << "\n" << built.body;

  // Never built, no log source: the rows it can fill, "-" for the others.
  Page bare = Post(ConfigPageForm("new%3Cb%3Eone", "databaseinfo", token), &admin);
  EXPECT_TRUE(Has(bare.body, "Database built:</b></td><td>no")) << bare.body;
  EXPECT_TRUE(Has(bare.body, "Log source last modified:</b></td><td>-<")) << bare.body;
  EXPECT_TRUE(Has(bare.body, "new&lt;b&gt;one")) << bare.body;
  EXPECT_FALSE(Has(bare.body, kMarkupName)) << bare.body;
  // For a profile never built this row is left out altogether, unlike the log source's date above,
  // which stays and shows a dash.
  EXPECT_FALSE(Has(bare.body, "Total database data size")) << bare.body;
}

// A scanned sample value longer than a table label is wrapped as table
// labels are, each line escaped after the cut.
TEST_F(AdminPagesTest, ScanWrapsALongSampleValueAndEscapesItAfterTheCut) {
  // The test derives a third profile, long, from the text of exp, with its own log and database
  // directory, so exp's own files stay as they were.
  const std::string log = dir.File("long.log");
  test_files::WriteFile(log,
                        "10.0.0.1 - - [01/Mar/2024:10:00:00 +0000] "
                        "\"GET /abcdefghij&<k>lmnopqrstuvwxyz.html HTTP/1.1\" 200 100\n");
  std::string profile = test_files::ReadFile(info + "Configs/exp");
  // Changes the first occurrence of from in the captured profile text. A failed ASSERT_NE leaves
  // only this lambda, before the replace could throw on npos; the test itself goes on with the
  // text unchanged.
  const auto replace = [&](const std::string &from, const std::string &to) {
    const std::string::size_type at = profile.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    profile.replace(at, from.size(), to);
  };
  replace("config_name \"exp\"", "config_name \"long\"");
  replace(dir.File("exp.log"), log);
  replace(database_, dir.File("long-db"));
  // With these limits the page /abcdefghij&<k>lmnopqrstuvwxyz.html is cut into "/abcdefghij&" and
  // "<k>lmnopqrst", twelve characters each, and the rest becomes "...". Escaping before the cut
  // would count &amp; as five characters and could split it between two lines.
  test_files::WriteFile(info + "Configs/long", profile + "max_table_item_length 12\nmax_table_item_rows 2\n");
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // No database is built for long, so the depth and the sample value can come only from scanning
  // its log.
  Page scanned =
      Post("rfcf=long&i=databaseinfo&ip=databaseinfo&cgionly_scanlogsource=Scan&cgionly_formtoken=" + token,
           &admin);
  // Twelve characters a line, two lines, then "...".
  EXPECT_TRUE(Has(scanned.body,
                  "Depth of page field in Log Source:</b></td><td>1&nbsp;&nbsp;("
                  "/abcdefghij&amp;<br>\n&lt;k&gt;lmnopqrst<br>\n...)</td>"))
      << scanned.body;
  EXPECT_FALSE(Has(scanned.body, "<k>")) << scanned.body;
  // The part that was cut off must not appear anywhere else on the page either.
  EXPECT_FALSE(Has(scanned.body, "uvwxyz")) << scanned.body;
}

// The names of the options of the page's profile list, in page order.
std::vector<std::string> ListedProfiles(const std::string &body) {
  std::vector<std::string> names;
  // A name runs up to the end of its line and is returned as it stands in the page, still escaped;
  // expected lists therefore say new&lt;b&gt;one. Only option tags without attributes are matched.
  const std::regex option("<option>([^\n]*)\n");
  for (std::sregex_iterator m(body.begin(), body.end(), option), end; m != end; ++m) names.push_back((*m)[1]);
  return names;
}

// What a viewer without a login sees of the profiles: the browse page asks
// for a name and lists none; the viewers' list, optionally narrowed to a
// name prefix (letter case counts), shows the profiles not hidden from it,
// names as text, in name order; a name typed on the browse page shows that
// profile's statistics, or asks for its viewing password.
TEST_F(AdminPagesTest, ViewersBrowseOnlyTheProfilesShownToThem) {
  // One profile that must stay out of the list even when asked for by prefix, and one that is
  // listed although its statistics need a password.
  test_files::WriteFile(info + "Configs/secret", "config_name \"secret\"\nhide_in_user_menu true\n");
  test_files::WriteFile(info + "Configs/Guarded",
                        "config_name \"Guarded\"\nconfig_view_statistics_password \"view-pw\"\n");
  Page browse = Request("/?browse");
  for (const char *part : {"<title>Quarvel: Browse Statistics</title>",
                           "class=\"titlebar\">Choose a Profile</td>", "<input name=\"rfcf\" type=\"text\">",
                           "<input type=submit name=cgionly_browse_submit value=\"Browse\">"})
    EXPECT_TRUE(Has(browse.body, part)) << part << "\n" << browse.body;
  EXPECT_TRUE(ListedProfiles(browse.body).empty()) << browse.body;

  // Order and prefix treat letter case differently. Guarded stands between exp and new, where
  // plain byte order would put its capital G first, yet the prefix g does not find it.
  struct Case {
    const char *name, *target;
    std::vector<std::string> listed;
  } cases[] = {
      {"every profile", "/?user", {"exp", "Guarded", "new&lt;b&gt;one"}},
      {"a prefix", "/?user+ne", {"new&lt;b&gt;one"}},
      {"a prefix of another case", "/?user+g", {}},
      {"the hidden profile's name", "/?user+se", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Page page = Request(c.target);
    EXPECT_FALSE(IsLoginPage(page.body)) << page.body;
    EXPECT_TRUE(Has(page.body, "name=\"configsform\"")) << page.body;
    EXPECT_EQ(ListedProfiles(page.body), c.listed) << page.body;
    EXPECT_FALSE(Has(page.body, kMarkupName)) << page.body;
  }

  CookieJar viewer;
  // The token comes from the browse page fetched without a jar, and the profile name is appended
  // last, so one prefix serves both posts below.
  const std::string form =
      "cgionly_browse_submit=Browse&cgionly_formtoken=" + FormTokenOf(browse.body) + "&rfcf=";
  Page viewed = Post(form + "exp", &viewer);
  EXPECT_TRUE(viewed.complete);
  // Rules out each way the statistics could have been withheld: a login page, a viewing password
  // page or a permission message.
  EXPECT_FALSE(IsLoginPage(viewed.body) || IsViewingPasswordPage(viewed.body)) << viewed.body;
  EXPECT_FALSE(Has(viewed.body, "You do not have permission")) << viewed.body;
  EXPECT_TRUE(IsViewingPasswordPage(Post(form + "Guarded", &viewer).body));
  // Browsing, including the request for the guarded profile, must not have left an administrator's
  // login in the jar.
  EXPECT_FALSE(IsAdministrator(viewer));
}

// The refused attempts come first because the accepted one ends the session they depend on. After
// each of them IsAdministrator shows whether the login still holds.
TEST_F(AdminPagesTest, LogoutEndsTheLoginOnlyWithTheToken) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // Without a token the server answers with a page that has a logout button of its own, instead of
  // logging out at once.
  Page asked = Post("cgionly_adminmenuoption=logout", &admin);
  EXPECT_TRUE(Has(asked.body, "name=\"cgionly_logout\"")) << asked.body;
  EXPECT_TRUE(IsAdministrator(admin));
  Page wrong =
      Post("cgionly_adminmenuoption=logout&cgionly_formtoken=0123456789abcdef0123456789abcdef", &admin);
  EXPECT_TRUE(IsAdministrator(admin)) << wrong.body;
  Page out = Post("cgionly_adminmenuoption=logout&cgionly_formtoken=" + token, &admin);
  EXPECT_TRUE(IsLoginPage(out.body)) << out.body;
  EXPECT_FALSE(IsAdministrator(admin));
}

// Posts every request as every sender, five senders times nine requests, and compares the
// information directory after each of the 45 posts.
TEST_F(AdminPagesTest, RefusedRequestsChangeNoFile) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  CookieJar anonymous;
  CookieJar viewer;
  // The viewer needs a real login, so that the refusals below concern a known user without
  // administrator rights and not just another anonymous client.
  Page viewerLogin = LogIn("guest_observer", "anything", &viewer);
  ASSERT_FALSE(IsLoginPage(viewerLogin.body)) << viewerLogin.body;
  const std::string viewerToken = Token(&viewer);
  const std::string wrong = "0123456789abcdef0123456789abcdef";

  // The first two senders use a token fetched with their own jar, so they are refused for who they
  // are. The last three hold the administrator's session and are refused for the token alone, even
  // when it is a genuine one from another browser's login page.
  struct Who {
    const char *name;
    CookieJar *jar;
    std::string token;
  } whos[] = {
      {"no login", &anonymous, Token(&anonymous)},
      {"a viewer's login", &viewer, viewerToken},
      {"the administrator without the token", &admin, ""},
      {"the administrator with a wrong token", &admin, wrong},
      {"the administrator with the login page's token", &admin, Token(&anonymous)},
  };
  // Inside this test the struct hides the fixture's Request function, so the loop below sends its
  // requests through Post.
  struct Request {
    const char *name;
    std::string body;  // the token follows
  } requests[] = {
      {"the expire button", "rfcf=exp&i=configpage&ip=configpage&cgionly_configmenuoption=expiredatabase"},
      {"the rebuild button", "rfcf=exp&i=configpage&ip=configpage&cgionly_configmenuoption=rebuilddb"},
      {"the update button", "rfcf=exp&i=configpage&ip=configpage&cgionly_configmenuoption=updatedb"},
      {"the database information page",
       "rfcf=exp&i=configpage&ip=configpage&cgionly_configmenuoption=databaseinfo"},
      {"writing the profile back", "rfcf=exp&i=databaseinfo&ip=databaseinfo&cgionly_configpage=Back"},
      {"writing the profile back by script",
       "rfcf=exp&i=configpage&ip=configpage&cgionly_configpage=Back"
       "&cgionly_scriptsubmit=true"},
      {"the main menu's scheduling button", "cgionly_adminmenuoption=scheduling"},
      {"the main menu's open button", "cgionly_adminmenuoption=openconfig&rfcf=exp"},
      {"the logout button", "cgionly_adminmenuoption=logout"},
  };
  // Taken after all logins and token fetches, so anything those write is already included. It is
  // not refreshed in the loop, so a change made by one request would keep failing the later
  // comparisons too.
  const auto before = Listing();
  for (const Who &who : whos) {
    for (const Request &request : requests) {
      SCOPED_TRACE(std::string(who.name) + ", " + request.name);
      Page page = Post(request.body + "&cgionly_formtoken=" + who.token, who.jar);
      EXPECT_FALSE(Has(page.body, "Database built:")) << page.body;
      const bool administrator = who.jar == &admin;
      // Senders without the administrator's login are sent to the login page; the administrator
      // with a bad token stays logged in and must not see it.
      EXPECT_EQ(IsLoginPage(page.body), !administrator) << page.body;
      if (administrator) {
        // Two answers count as a refusal here: the message that nothing was changed, or the page
        // asking to confirm the logout, which the logout button gets.
        EXPECT_TRUE(Has(page.body, "nothing was changed") || Has(page.body, "name=\"cgionly_logout\""))
            << page.body;
      }
      // A refused request must not show the configuration page either, which would reveal the
      // profile's state and buttons.
      EXPECT_FALSE(Has(page.body, "name=\"cgionly_configmenuoption\"")) << page.body;
      EXPECT_EQ(Changes(before, Listing()), "") << page.body.substr(0, 2000);
    }
  }
  // An expiry that got through would have left 15 hits, as the expire button does in the
  // configuration page test.
  EXPECT_EQ(e2e_expiry::RootHits(database_), "30");
  // The logout button was among the requests, sent three times with the administrator's own
  // cookies; the session must have outlived them all.
  EXPECT_TRUE(IsAdministrator(admin));
}

}  // namespace
