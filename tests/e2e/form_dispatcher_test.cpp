// The form dispatcher over HTTP against the real built-in server on
// 127.0.0.1: deleting (after its confirmation) and renaming a profile from
// the main menu (the profile and its Databases folder follow), refused
// without a login, without the session's token, for a viewer, for a name
// that is a path or not a name, and for a rename onto the same or an
// existing name, each leaving the information directory as it was; stopping
// the server only for the administrator; the remembered login's cookies
// expire in the future and carry no password; a login on "localhost" works.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Changes;
using e2e_auth::Page;
using namespace e2e_login;

// Three profiles fill the information directory before each test: "sample" with a built database,
// "other" with only a marker in its folder, and "open" with no database yet. The tests post form
// bodies with a cookie jar that stands for one browser session, then judge the result twice, by
// the text of the page and by the files on disk, since a page could report a refusal after the
// change was already made.
class FormDispatcherTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    // The tests log in as administrator with the password "secret", so the digest stored here has
    // to match that word.
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    for (const std::string name : {"sample", "other"}) {
      // "sample" names its database folder, "other" keeps it where its name
      // puts it.
      test_files::WriteFile(
          info + "Configs/" + name,
          e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info) +
              (name == "sample" ? "database_directory \"" + info + "Databases/sample/\"\n" : ""));
      // The folder is made for both profiles, so that a test on "sample" can also check that the
      // folder of "other" was left alone.
      std::filesystem::create_directories(info + "Databases/" + name);
      // The marker holds the profile's name, which lets a test recognise the folder by its
      // content: after the rename, the marker under the new name still has to read "sample".
      test_files::WriteFile(info + "Databases/" + name + "/marker", name);
    }
    // A profile whose viewers may rebuild its database, not built yet.
    test_files::WriteFile(info + "Configs/open",
                          e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info) +
                              "allow_viewers_to_rebuild true\n" +
                              e2e_statistics::ViewInfo(e2e_statistics::kOverviewView));
    // The profile to delete has a real database.
    e2e_info::RunResult build = e2e_info::RunQuarvel(
        QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
    // A failed ASSERT only leaves this function, so the build's output is attached here, where the
    // cause is still known.
    ASSERT_EQ(build.status, 0) << build.output;
    // The delete test later expects this very file to be gone, which proves something only if the
    // build really put it there.
    ASSERT_TRUE(Exists("Databases/sample/info"));
  }

  // The path is appended to info as it is, and info already ends with a slash, so relative is
  // written without a leading one.
  bool Exists(const std::string &relative) const { return std::filesystem::exists(info + relative); }

  // Posts body with jar's login: the page says answer ("(login)": it is the
  // login page), and the information directory is as it was before.
  void ExpectRefused(const std::string &body, CookieJar *jar, const std::string &answer,
                     const std::map<std::string, std::string> &before) {
    // The token, where a case has one, is already part of body; nothing is added here, so a body
    // without it tests exactly that.
    Page page = Post(body, jar);
    if (answer == "(login)")
      EXPECT_TRUE(IsLoginPage(page.body)) << page.body.substr(0, 2000);
    else
      EXPECT_TRUE(Has(page.body, answer)) << page.body.substr(0, 2000);
    // An empty string means that the two listings agree. The caller has to take before after its
    // logins and any other step that may write to the directory, or their changes would be counted
    // against this request.
    EXPECT_EQ(Changes(before, Listing()), "");
  }

  // Reads the file anew on each call, so a test that posts several changes in a row sees the state
  // after the latest one.
  std::string Profile(const std::string &name) const {
    return test_files::ReadFile(info + "Configs/" + name);
  }
};

// A configuration-page menu choice for a profile, as its script posts it.
std::string MenuChoice(const std::string &profile, const std::string &choice) {
  // The form token is left out on purpose: callers append it, and the tests of refusals post the
  // choice without it. The profile name is not URL-encoded here, so a name with a space or an
  // ampersand would have to be passed encoded.
  return "rfcf=" + profile + "&cgionly_configmenuoption=" + choice + "&cgionly_scriptsubmit=true";
}

// Recognises the menu by the name of its option field, which the refusal cases also look for after
// the Back button.
bool IsMainMenu(const std::string &body) {
  return Has(body, "cgionly_adminmenuoption");
}

// Deleting takes two requests, the question and its confirmation, and the files are checked after
// both: the first must remove nothing, the second only what belongs to "sample".
TEST_F(FormDispatcherTest, AdministratorDeletesAProfileAndItsDatabase) {
  CookieJar admin;
  // One token serves all the requests of this session that the test writes by hand; it goes with
  // the cookies in admin and has to be sent together with them.
  const std::string token = AdministratorToken(admin);
  // The menu's button without a profile asks which one.
  Page prompt = Post(
      "cgionly_adminmenuoption=deleteconfig&cgionly_scriptsubmit=true&cgionly_formtoken=" + token, &admin);
  EXPECT_TRUE(Has(prompt.body, "name=\"cgionly_deleteconfig\"")) << prompt.body.substr(0, 2000);
  EXPECT_TRUE(Has(prompt.body, "sample")) << prompt.body.substr(0, 2000);
  // Delete asks first, saying that the database goes too; nothing is
  // removed yet.
  Page asked = Post("cgionly_deleteconfig=Delete&rfcf=sample&cgionly_formtoken=" + token, &admin);
  // The folder is compared as a full path, because the profile names its own database_directory
  // and the administrator has to see which folder is meant.
  EXPECT_TRUE(Has(asked.body, "The profile sample will be deleted, and its database in " + info +
                                  "Databases/sample/ with it"))
      << asked.body.substr(0, 3000);
  // A login alone is not enough for a delete: the question asks for the password again.
  EXPECT_TRUE(Has(asked.body, "name=\"password\"")) << asked.body.substr(0, 3000);
  EXPECT_TRUE(Exists("Configs/sample"));
  EXPECT_TRUE(Exists("Databases/sample/info"));
  // Confirmed with the administrator's password: the page says what went.
  e2e_options::Form confirmation = e2e_options::FormOf(asked.body, "mainform");
  // The form is read from the page and only completed here, so the profile's name and whatever
  // else the second request needs must come from the page's own fields. No token is appended by
  // hand.
  confirmation = e2e_options::With(confirmation, "password", "secret");
  // A browser sends a button's field only when it is clicked, so the click on Next is added as a
  // field of its own.
  confirmation = e2e_options::With(confirmation, "cgionly_next", "Next");
  Page page = Post(e2e_options::Body(confirmation), &admin);
  EXPECT_TRUE(Has(page.body, "The profile sample has been deleted, and its database in " + info +
                                 "Databases/sample/ with it.  Files in that directory that are not the "
                                 "database's own were left there."))
      << page.body.substr(0, 3000);
  EXPECT_TRUE(Has(page.body, "name=\"finish\"")) << "back to the main menu";
  EXPECT_FALSE(Exists("Configs/sample"));
  // Profile and folder of "other" must survive, which would fail if the delete reached beyond the
  // chosen name.
  EXPECT_TRUE(Exists("Configs/other"));
  EXPECT_TRUE(Exists("Databases/other/marker"));
  // The database's own files are erased; a file it does not know stays.
  EXPECT_FALSE(Exists("Databases/sample/info"));
  EXPECT_FALSE(Exists("Databases/sample/config"));
  // Because the marker stays, the folder itself stays too; removing the whole directory tree would
  // break this.
  EXPECT_TRUE(Exists("Databases/sample/marker"));
}

TEST_F(FormDispatcherTest, AdministratorRenamesAProfileAndItsDatabase) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // A browser reports a click on an image button as two fields, the name with .x and .y for the
  // position, and no field with the plain name. The dispatcher has to accept that form as well as
  // the plain one posted next.
  Page prompt = Post("cgionly_renameconfig.x=3&cgionly_renameconfig.y=4&cgionly_formtoken=" + token, &admin);
  EXPECT_TRUE(Has(prompt.body, "name=\"cgionly_renameconfigto\"")) << prompt.body.substr(0, 2000);
  Page page =
      Post("cgionly_renameconfig=Rename&rfcf=sample&cgionly_renameconfigto=renamed+site&cgionly_formtoken=" +
               token,
           &admin);
  // Unlike a delete, a rename is carried out at once and answers with the main menu. The plus sign
  // in the posted name stands for a space, so "renamed+site" becomes the file "renamed site".
  EXPECT_TRUE(IsMainMenu(page.body)) << page.body.substr(0, 2000);
  EXPECT_FALSE(Exists("Configs/sample"));
  ASSERT_TRUE(Exists("Configs/renamed site"));
  EXPECT_TRUE(Has(test_files::ReadFile(info + "Configs/renamed site"), "renamed site"));
  // The marker still says "sample", so the folder was moved with its content and not created
  // afresh under the new name.
  EXPECT_EQ(test_files::ReadFile(info + "Databases/renamed site/marker"), "sample");
  EXPECT_FALSE(Exists("Databases/sample"));
  // The profile named its folder: it names the moved one, whose database
  // it reads.
  EXPECT_TRUE(Has(test_files::ReadFile(info + "Configs/renamed site"), info + "Databases/renamed site/"));
  // A separate command-line run reads the profile from disk, so this passes only if the renamed
  // file and its database fit together without help from the running server.
  e2e_info::RunResult totals = e2e_info::RunQuarvel(QUARVEL_EXE, {"-rfcf", "renamed site", "-gh", "true"},
                                                    {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(totals.status, 0) << totals.output;
  EXPECT_TRUE(Has(totals.output, "hits: ")) << totals.output;
  // The renamed profile opens.
  Page open = Post("cgionly_openconfig=Open&rfcf=renamed+site&cgionly_formtoken=" + token, &admin);
  EXPECT_TRUE(Has(open.body, "name=\"cgionly_configmenuoption\"")) << open.body.substr(0, 2000);
}

// Each case differs from a request that would work in one respect, such as the sender, the token
// or a name, and all are measured against the same listing.
TEST_F(FormDispatcherTest, RefusedDeletesAndRenamesChangeNothing) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  CookieJar anonymous;
  CookieJar viewer;
  const std::string viewerToken = ViewerToken(viewer);
  struct Case {
    const char *title;
    CookieJar *jar;
    // Names are URL-encoded as a browser would send them: ..%2FConfigs%2Fsample decodes to
    // ../Configs/sample, which seen from the Configs folder leads back to the existing profile
    // "sample". It must be refused for its slash, not for being missing. Likewise a%5Db is a]b.
    std::string body;
    const char *answer;  // a text of the page; "(login)" for the login page
  } cases[] = {
      {"delete without a login", &anonymous,
       "cgionly_deleteconfig=Delete&rfcf=sample&cgionly_formtoken=" + Token(&anonymous), "(login)"},
      {"delete by a viewer", &viewer,
       "cgionly_deleteconfig=Delete&rfcf=sample&cgionly_formtoken=" + viewerToken, "(login)"},
      {"delete without the token", &admin, "cgionly_deleteconfig=Delete&rfcf=sample", "nothing was changed"},
      {"delete with a wrong token", &admin,
       "cgionly_deleteconfig=Delete&rfcf=sample&cgionly_formtoken=0123456789abcdef0123456789abcdef",
       "nothing was changed"},
      {"delete of a path", &admin,
       "cgionly_deleteconfig=Delete&rfcf=..%2FConfigs%2Fsample&cgionly_formtoken=" + token,
       "A profile name cannot contain the character"},
      {"delete of a missing profile", &admin,
       "cgionly_deleteconfig=Delete&rfcf=missing&cgionly_formtoken=" + token, "no profile named"},
      {"delete with the back button", &admin,
       "cgionly_deleteconfig=Delete&rfcf=sample&cgionly_adminmenu=Back&cgionly_formtoken=" + token,
       "cgionly_adminmenuoption"},
      {"rename without a login", &anonymous,
       "cgionly_renameconfig=Rename&rfcf=sample&cgionly_renameconfigto=x&cgionly_formtoken=" +
           Token(&anonymous),
       "(login)"},
      {"rename by a viewer", &viewer,
       "cgionly_renameconfig=Rename&rfcf=sample&cgionly_renameconfigto=x&cgionly_formtoken=" + viewerToken,
       "(login)"},
      {"rename without the token", &admin, "cgionly_renameconfig=Rename&rfcf=sample&cgionly_renameconfigto=x",
       "nothing was changed"},
      {"rename onto the same name", &admin,
       "cgionly_renameconfig=Rename&rfcf=sample&cgionly_renameconfigto=sample&cgionly_formtoken=" + token,
       "already has that name"},
      {"rename onto another profile", &admin,
       "cgionly_renameconfig=Rename&rfcf=sample&cgionly_renameconfigto=other&cgionly_formtoken=" + token,
       "already exists"},
      {"rename onto a path", &admin,
       "cgionly_renameconfig=Rename&rfcf=sample&cgionly_renameconfigto=..%2Fx&cgionly_formtoken=" + token,
       "A profile name cannot contain the character"},
      {"rename onto a hidden name", &admin,
       "cgionly_renameconfig=Rename&rfcf=sample&cgionly_renameconfigto=.x&cgionly_formtoken=" + token,
       "cannot begin with"},
      {"rename onto a name with brackets", &admin,
       "cgionly_renameconfig=Rename&rfcf=sample&cgionly_renameconfigto=a%5Db&cgionly_formtoken=" + token,
       "square brackets"},
      {"rename onto an empty name", &admin,
       "cgionly_renameconfig=Rename&rfcf=sample&cgionly_renameconfigto=&cgionly_formtoken=" + token,
       "needs a name"},
  };
  // Taken after the logins and tokens above, and not renewed between the cases, so a change made
  // by one case also shows in those after it; the first failing title is the one to look at.
  const auto before = Listing();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    ExpectRefused(c.body, c.jar, c.answer, before);
  }
}

TEST_F(FormDispatcherTest, OnlyTheAdministratorStopsTheServer) {
  CookieJar anonymous;
  CookieJar viewer;
  // Only the viewer logs in; the anonymous jar has a session token but no login, so the loop
  // covers both kinds of sender who hold a valid token without the right to stop the server.
  LogInViewer(viewer);
  for (CookieJar *jar : {&anonymous, &viewer}) {
    Page page = Post("kill=Kill&cgionly_formtoken=" + Token(jar), jar);
    EXPECT_TRUE(IsLoginPage(page.body)) << page.body.substr(0, 2000);
    // The login page alone would not prove that nothing was set in motion, so the files in the IPC
    // folder must be absent too.
    EXPECT_FALSE(Exists("IPC/DieServer"));
    EXPECT_FALSE(Exists("IPC/Killed"));
  }
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page refused = Post("kill=Kill", &admin);
  EXPECT_TRUE(Has(refused.body, "nothing was changed")) << refused.body.substr(0, 2000);
  // Asked between the refusal and the accepted request, since a server that had stopped in spite
  // of its message could not answer this.
  EXPECT_TRUE(IsAdministrator(admin)) << "the server still answers";
  // This has to be the last request of the test, because the server ends with it.
  Page killed = Post("kill=Kill&cgionly_formtoken=" + token, &admin);
  EXPECT_TRUE(Has(killed.body, "The Quarvel process has been terminated.")) << killed.body.substr(0, 2000);
}

// The seconds since the epoch of a cookie's "expires=" date; 0 when none.
std::time_t ExpiryOf(const std::string &line) {
  const size_t at = line.find("expires=");
  // 0 is also the result for a date that cannot be read. The caller wants a time more than a week
  // ahead, so both cases fail there without a check of their own.
  if (at == std::string::npos) return 0;
  // The fields start at zero because strptime sets only those that its format names.
  std::tm tm{};
  // The 8 skips "expires=" itself. Dates are accepted with dashes or with spaces between day,
  // month and year, the older and the newer cookie style, and the second format is tried only if
  // the first does not match.
  if (!strptime(line.c_str() + at + 8, "%a, %d-%b-%Y %H:%M:%S GMT", &tm) &&
      !strptime(line.c_str() + at + 8, "%a, %d %b %Y %H:%M:%S GMT", &tm))
    return 0;
  // timegm reads the fields as UTC, as the GMT of the date requires; mktime would shift the result
  // by the local time zone. For example, "Thu, 01-Jan-1970 00:01:00 GMT" gives 60.
  return timegm(&tm);
}

TEST_F(FormDispatcherTest, RememberedLoginExpiresInTheFutureAndHoldsNoPassword) {
  CookieJar jar;
  Page login = LogIn("primary_owner", "secret", &jar, true);
  ASSERT_FALSE(IsLoginPage(login.body)) << login.body.substr(0, 2000);
  const auto cookies = CookiesSet(login.head);
  const std::time_t now = std::time(nullptr);
  for (const char *name : {"loganalyzersavedusername", "loganalyzersavedpassword"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(cookies.count(name)) << login.head;
    const std::time_t expires = ExpiryOf(cookies.at(name).line);
    // 7 * 24 * 3600 is 604800 seconds: a cookie that lasts a week or less fails, as does one
    // without a readable date.
    EXPECT_GT(expires, now + 7 * 24 * 3600) << cookies.at(name).line;
  }
  // Goes through all the cookies that the login set, not just the two saved ones, and looks for
  // the stored digest as well as the plain password.
  for (const auto &[name, cookie] : cookies) {
    EXPECT_FALSE(Has(cookie.value, "secret")) << name;
    EXPECT_FALSE(Has(cookie.value, kSecretDigest)) << name;
  }
}

TEST_F(FormDispatcherTest, LoginOnLocalhostSetsHostCookies) {
  CookieJar jar;
  // The token is fetched with the same jar and the same Host header as the login that follows, so
  // that both requests belong to one session on one host name.
  const std::string token = FormTokenOf(
      Request("/?i+authenticate+ip+start", "", &jar, nullptr, false, "Host: localhost:8987\r\n").body);
  ASSERT_TRUE(IsToken(token));
  Page login = Request("/", LoginBody("primary_owner", "secret", false, token), &jar, nullptr, true,
                       "Host: localhost:8987\r\n");
  EXPECT_FALSE(Has(login.body, "not fully qualified")) << login.body.substr(0, 2000);
  EXPECT_FALSE(IsLoginPage(login.body)) << login.body.substr(0, 2000);
  const auto cookies = CookiesSet(login.head);
  ASSERT_TRUE(cookies.count("authpassword")) << login.head;
  // Without a domain attribute a cookie belongs to the exact host that set it. Browsers tend to
  // reject a domain of a single label such as "localhost", and the login would then be lost on the
  // next request. The whole header line is searched, since the attribute is not part of the value.
  EXPECT_FALSE(Has(cookies.at("authpassword").line, "domain=")) << cookies.at("authpassword").line;
}

// Nine actions are each posted by four senders, 36 requests in all, and none may alter the
// information directory.
TEST_F(FormDispatcherTest, WritingSavingAndDatabaseActionsNeedTheAdministratorsFormWithItsToken) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  CookieJar anonymous;
  CookieJar viewer;
  const std::string anonymousToken = Token(&anonymous), viewerToken = ViewerToken(viewer);
  struct Case {
    const char *title;
    // Holds the action without a token; the sender's part is appended below. The date of the
    // expiry case, 1%2FJan%2F2030, decodes to 1/Jan/2030.
    std::string form;
  } cases[] = {
      {"write", "rfcf=other&write=Write&entry_name=written"},
      {"save changes", "rfcf=other&savechanges=Save&entry_name=changed"},
      {"save", "rfcf=other&save=Save&cn=copy"},
      {"rebuild", MenuChoice("other", "rebuilddb")},
      {"update", MenuChoice("other", "updatedb")},
      {"expire", MenuChoice("other", "expiredatabase") + "&expire_database_data=1%2FJan%2F2030"},
      {"convert", MenuChoice("other", "convertdatabase")},
      {"static pages", MenuChoice("other", "generatehtml")},
      {"mail a view", MenuChoice("other", "sendviewbyemail")},
  };
  const auto before = Listing();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    struct Sender {
      const char *who;
      CookieJar *jar;
      // The whole suffix, field name included, so that the empty one leaves the field out instead
      // of sending it blank.
      std::string token;
      const char *answer;  // a text of the page; "(login)" for the login page
    } senders[] = {
        {"without a login", &anonymous, "&cgionly_formtoken=" + anonymousToken, "(login)"},
        {"by a viewer", &viewer, "&cgionly_formtoken=" + viewerToken, "(login)"},
        {"without the token", &admin, "", "nothing was changed"},
        {"with a wrong token", &admin, "&cgionly_formtoken=0123456789abcdef0123456789abcdef",
         "nothing was changed"},
    };
    for (const Sender &sender : senders) {
      SCOPED_TRACE(sender.who);
      ExpectRefused(c.form + sender.token, sender.jar, sender.answer, before);
    }
  }
}

// The counterpart of the refusals: the same kinds of form succeed once login and token are both
// there. The steps build on each other, so their order matters.
TEST_F(FormDispatcherTest, TheAdministratorsFormWithItsTokenWritesSavesBuildsAndExports) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  const std::string signature = "&cgionly_formtoken=" + token;

  Page written = Post("rfcf=other&write=Write&entry_name=written" + signature, &admin);
  EXPECT_TRUE(Has(Profile("other"), "entry_name written")) << written.body.substr(0, 3000);
  Page changed = Post("rfcf=other&savechanges=Save&entry_name=changed" + signature, &admin);
  EXPECT_TRUE(Has(Profile("other"), "entry_name changed")) << Profile("other");
  EXPECT_TRUE(Has(changed.body, "name=\"cgionly_configmenuoption\"")) << changed.body.substr(0, 2000);
  // Posted after the change above, so the copy has to carry "entry_name changed"; with the order
  // reversed it would still hold "written".
  Page saved = Post("rfcf=other&save=Save&cn=copy" + signature, &admin);
  EXPECT_TRUE(Exists("Configs/copy")) << saved.body.substr(0, 2000);
  EXPECT_TRUE(Has(Profile("copy"), "entry_name changed"));

  // "open" starts without a database, so the folder checked below can only come from this rebuild.
  // The first answer may be a progress page, which is why the result is followed to its end before
  // it is read.
  Page rebuilt = FollowProgress(Post(MenuChoice("open", "rebuilddb") + signature, &admin), &admin);
  // The expected count comes from the sample's totals file and is written with thousands
  // separators, as the page shows it.
  const long hits = e2e_info::SampleTotals("access_combined.totals").at("hits");
  EXPECT_TRUE(Has(rebuilt.body, e2e_info::WithThousands(hits) + " entries accepted"))
      << rebuilt.body.substr(0, 2000);
  EXPECT_TRUE(Exists("Databases/open/config"));
  Page updated = FollowProgress(Post(MenuChoice("sample", "updatedb") + signature, &admin), &admin);
  EXPECT_TRUE(Has(updated.body, "Built or updated the database")) << updated.body.substr(0, 2000);
  EXPECT_TRUE(Exists("Databases/sample/config"));
  // Exports "open" after its rebuild above, so that the pages have a database to draw on.
  Page exported = FollowProgress(Post(MenuChoice("open", "generatehtml") + signature, &admin), &admin);
  EXPECT_TRUE(Exists("Offline/open/index.html")) << exported.body.substr(0, 2000);
}

TEST_F(FormDispatcherTest, ViewersRebuildAndUpdateOnlyAProfileThatAllowsIt) {
  CookieJar viewer;
  const std::string signature = "&cgionly_formtoken=" + ViewerToken(viewer);
  // Serves only the refused cases; the rebuild at the end changes the directory on purpose and is
  // therefore not compared with it.
  const auto before = Listing();
  // Not for a profile without allow_viewers_to_rebuild, not without the
  // token, and no other database action.
  struct Case {
    const char *title;
    // Here the signature is already part of each form, and the case without the token simply
    // leaves it off.
    std::string form;
    const char *answer;
  } refused[] = {
      {"rebuild of a profile that does not allow it", MenuChoice("sample", "rebuilddb") + signature,
       "(login)"},
      {"update of a profile that does not allow it", MenuChoice("sample", "updatedb") + signature, "(login)"},
      {"rebuild without the token", MenuChoice("open", "rebuilddb"), "nothing was changed"},
      {"expiry", MenuChoice("open", "expiredatabase") + signature, "(login)"},
      {"static pages", MenuChoice("open", "generatehtml") + signature, "(login)"},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.title);
    ExpectRefused(c.form, &viewer, c.answer, before);
  }
  // Runs after the refusals, so they are tested while "open" has no database and an unwanted build
  // would show in the listing.
  Page rebuilt = FollowProgress(Post(MenuChoice("open", "rebuilddb") + signature, &viewer), &viewer);
  EXPECT_FALSE(IsLoginPage(rebuilt.body)) << rebuilt.body.substr(0, 2000);
  EXPECT_TRUE(Exists("Databases/open/config")) << rebuilt.body.substr(0, 2000);
  // Needs the rebuild before it, which gives the update a database to work on.
  Page updated = FollowProgress(Post(MenuChoice("open", "updatedb") + signature, &viewer), &viewer);
  EXPECT_FALSE(IsLoginPage(updated.body)) << updated.body.substr(0, 2000);
}

TEST_F(FormDispatcherTest, TheStatisticsPagesBuildButtonsNeedTheToken) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // What the update and rebuild buttons of a statistics page post.
  const std::string build = "rfcf=open&configuration_mode=create_database&internal_scratch_option=view_next";
  const auto before = Listing();
  // The elements of a braced list in a range-based for must have one type, so the literals are
  // wrapped in std::string to match build.
  for (const std::string &form : {build, std::string("rfcf=sample&updatedatabase=Update"),
                                  std::string("rfcf=open&generatehtml=Generate")}) {
    SCOPED_TRACE(form);
    ExpectRefused(form, &admin, "nothing was changed", before);
  }
  // The same form as the first refused one with only the token added, which shows that the missing
  // token was the reason for the refusal.
  Page built = FollowProgress(Post(build + "&cgionly_formtoken=" + token, &admin), &admin);
  EXPECT_TRUE(Exists("Databases/open/config")) << built.body.substr(0, 2000);
  EXPECT_TRUE(Has(built.body, "Total hits")) << "the statistics follow the build\n"
                                             << built.body.substr(0, 2000);
}

}  // namespace
