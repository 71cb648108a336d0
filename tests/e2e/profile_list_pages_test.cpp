// The profile-list and administration pages over HTTP against the real
// built-in server on 127.0.0.1: making many profiles from a template,
// deleting a profile after its confirmation, the server administration
// page, and the log-source scan of the database information page.
// Refused requests change no profile.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <tuple>

#include "auth_server_fixture.h"
#include "expiry_profile.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Changes;
using e2e_auth::Page;
using namespace e2e_login;

// The value of the hidden field of that name in the page, "" when none.
std::string FieldValue(const std::string &body, const std::string &name) {
  // The name goes into the pattern unescaped, so pass only names free of regex characters. It
  // finds the first tag where value follows name directly, both in double quotes, and returns the
  // value as the HTML spells it, entities not decoded.
  std::smatch found;
  const std::regex field("name=\"" + name + "\" value=\"([^\"]*)\"");
  return std::regex_search(body, found, field) ? found[1].str() : std::string();
}

// Form encoding of a value.
std::string Encoded(const std::string &value) {
  // Walks the bytes as unsigned char, because isalnum is undefined for negative values and a
  // sign-extended byte would print more than two hex digits. CR LF becomes %0D%0A, a blank %20 and
  // a slash %2F.
  std::string text;
  for (unsigned char ch : value) {
    if (std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_') {
      text += static_cast<char>(ch);
    } else {
      // Room for the percent sign, two digits and the terminating NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", ch);
      text += hex;
    }
  }
  return text;
}

// Fixture with two profiles: "exp", with a log and a built database of 30 hits, and "victim",
// which exists to be deleted. Tests compare Profiles() before and after a request to show that a
// refusal left the files alone.
class ProfileListPagesTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    // The digest belongs to the password "secret", which the deletion test sends to confirm.
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    database_ = dir.File("exp-db");
    log_ = dir.File("exp.log");
    e2e_expiry::BuildExpiryProfile(info, log_, database_);
    // The victim is one line naming its database directory. The directory is created but left
    // empty, so the confirmation page can say that no database was built there.
    test_files::WriteFile(info + "Configs/victim", "database_directory \"" + dir.File("victim-db") + "\"\n");
    std::filesystem::create_directories(dir.File("victim-db"));
  }
  // The profiles and files an interview may change: everything but the
  // wizard's own temporary configuration, the sessions and the record of
  // refused logins.
  std::map<std::string, std::string> Profiles() const {
    std::map<std::string, std::string> files = Listing();
    // The loop header has no increment: each pass either erases and takes the iterator erase
    // returns, or steps on with next. Incrementing after an erase would use an invalid iterator.
    // The rfind calls with position 0 test for a prefix, while LoginFailures must match the whole
    // name.
    for (auto at = files.begin(); at != files.end();)
      at = at->first.rfind("TempConfigs", 0) == 0 || at->first.rfind("Sessions", 0) == 0 ||
                   at->first == "LoginFailures"
               ? files.erase(at)
               : std::next(at);
    return files;
  }
  bool ProfileExists(const std::string &name) const {
    return std::filesystem::exists(info + "Configs/" + name);
  }

  // Full paths set in BeforeStart. Their last parts, "exp-db" and "exp.log", contain the
  // template's name on purpose, for the batch test.
  std::string database_, log_;
};

TEST_F(ProfileListPagesTest, BatchOfProfilesFromATemplate) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page input = Request("/?i+createmanyconfigs+ip+start", "", &admin);
  EXPECT_TRUE(Has(input.body, "<select name=cgionly_template_config")) << input.body;
  EXPECT_TRUE(Has(input.body, "<option>exp\n")) << input.body;
  EXPECT_TRUE(Has(input.body, "name=\"cgionly_confignames\"")) << input.body;
  // The start page hands out the wizard's temporary configuration in rfcf, and the posts below
  // must carry it back to continue the same interview.
  const std::string wizard = FieldValue(input.body, "rfcf");
  ASSERT_FALSE(wizard.empty()) << input.body;

  // One plain name, one that climbs out of Configs, and one with options after the bar. Lines end
  // in CR LF, as a browser sends a textarea.
  const std::string text = "shop\r\n../evil\r\nblog|-en \"blog entry\"";
  // The token field stands last and empty, so each case below completes the form by appending its
  // own token, or nothing.
  const std::string form = "i=createmanyconfigs&ip=createmanyconfigs&rfcf=" + Encoded(wizard) +
                           "&cgionly_template_config=exp&cgionly_confignames=" + Encoded(text) +
                           "&cgionly_next=Next&cgionly_formtoken=";

  // Without the session's token, or without a login: nothing is made.
  CookieJar anonymous;
  // Taken after the login and the start page, so only what the refused posts do can show up as a
  // difference.
  const auto before = Profiles();
  // The last case sends a token fetched for the anonymous jar itself, so it is the missing login
  // that is tested there and not a missing token.
  for (const auto &[name, body, jar] :
       {std::tuple<const char *, std::string, CookieJar *>{"no token", form, &admin},
        {"a wrong token", form + "0123456789abcdef0123456789abcdef", &admin},
        {"no login", form + Token(&anonymous), &anonymous}}) {
    SCOPED_TRACE(name);
    Page refused = Post(body, jar);
    EXPECT_FALSE(Has(refused.body, "<li> <b>shop</b>")) << refused.body;
    EXPECT_EQ(Changes(before, Profiles()), "") << refused.body.substr(0, 2000);
  }

  // The same form as in the refused cases, now with the right token and jar. Its success shows
  // that the refusals came from the token or the login and not from the form's other fields.
  Page made = Post(form + token, &admin);
  EXPECT_TRUE(Has(made.body, "<li> <b>shop</b>")) << made.body;
  EXPECT_TRUE(Has(made.body, "<li> <b>blog</b> &nbsp;&nbsp;&nbsp; (<code>-en &quot;blog entry&quot;</code>)"))
      << made.body;
  // The bad name is still listed in the answer, so the listing alone proves nothing; the check
  // that no file "evil" exists does. Configs/../evil would land directly in the info directory.
  EXPECT_TRUE(Has(made.body, "<li> <b>../evil</b>")) << made.body;
  // Asserted, since the text of both files is read further down.
  ASSERT_TRUE(ProfileExists("shop"));
  ASSERT_TRUE(ProfileExists("blog"));
  EXPECT_FALSE(std::filesystem::exists(info + "evil"));
  // "exp" is only a part of the path components "exp-db" and "exp.log":
  // the copy keeps them.
  const std::string shop = test_files::ReadFile(info + "Configs/shop");
  // Replacing every "exp" by "shop" would have turned "exp-db" into "shop-db" and pointed the copy
  // at a log and database that do not exist.
  EXPECT_TRUE(Has(shop, database_)) << shop;
  EXPECT_TRUE(Has(shop, log_)) << shop;
  EXPECT_TRUE(Has(test_files::ReadFile(info + "Configs/blog"), "blog entry"));
  // The posted text has no final line break; the stored copy gains a CR LF, which the next visit
  // shows before the closing textarea tag.
  EXPECT_EQ(test_files::ReadFile(info + "CreateManyConfigsData.txt"), text + "\r\n");

  // The next visit offers the last text again.
  Page again = Request("/?i+createmanyconfigs+ip+start", "", &admin);
  EXPECT_TRUE(Has(again.body, "shop\r\n../evil\r\nblog|-en &quot;blog entry&quot;\r\n</textarea>"))
      << again.body;
}

TEST_F(ProfileListPagesTest, DeletionNeedsTheAdministratorsPasswordAndToken) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // The first of two steps: it only asks, and its page supplies the rfcf value that the confirming
  // post needs.
  Page asked = Post("i=deleteconfig&ip=start&iso=victim&cgionly_formtoken=" + token, &admin);
  EXPECT_TRUE(Has(asked.body, "name=\"iso\" value=\"victim\"")) << asked.body;
  EXPECT_TRUE(Has(asked.body, "name=\"check_password\" value=\"t\"")) << asked.body;
  // Its folder holds no database yet: nothing of statistics is said lost.
  EXPECT_TRUE(Has(asked.body, "The profile victim will be deleted, and its database directory " +
                                  dir.File("victim-db") + "/ with it; no database was built there yet."))
      << asked.body;
  const std::string wizard = FieldValue(asked.body, "rfcf");
  ASSERT_FALSE(wizard.empty()) << asked.body;
  // Builds the second step's form. The password is not form-encoded here, so use only plain
  // letters and digits. The refusals and the real deletion share this form and differ only in
  // password, token and jar.
  const auto confirm = [&](const std::string &password, const std::string &formToken) {
    return "i=deleteconfig&ip=verifydelete&rfcf=" + Encoded(wizard) + "&iso=victim&password=" + password +
           "&check_password=t&cgionly_next=Next&cgionly_formtoken=" + formToken;
  };

  CookieJar anonymous, viewer;
  // A login that is no administrator's. The assertion matters: if it failed, the viewer case below
  // would merely repeat the one without a login.
  Page viewerLogin = LogIn("guest_observer", "anything", &viewer);
  ASSERT_FALSE(IsLoginPage(viewerLogin.body)) << viewerLogin.body;
  const auto before = Profiles();
  // Each case spoils one thing. The anonymous and viewer cases use the right password and a token
  // of their own jar, leaving the missing rights as the reason for refusal.
  struct Refusal {
    const char *name;
    std::string body;
    CookieJar *jar;
  } refusals[] = {
      {"a wrong password", confirm("wrong", token), &admin},
      {"no password", confirm("", token), &admin},
      {"no token", confirm("secret", ""), &admin},
      {"no login", confirm("secret", Token(&anonymous)), &anonymous},
      {"a viewer", confirm("secret", Token(&viewer)), &viewer},
  };
  for (const Refusal &refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    Page page = Post(refusal.body, refusal.jar);
    EXPECT_FALSE(Has(page.body, "has been deleted")) << page.body;
    // Checked after each case, so a wrongful deletion is reported under the case that caused it.
    EXPECT_TRUE(ProfileExists("victim"));
    EXPECT_EQ(Changes(before, Profiles()), "") << page.body.substr(0, 2000);
  }

  // Must come after the refusals, because it removes the profile they check for.
  Page deleted = Post(confirm("secret", token), &admin);
  EXPECT_TRUE(Has(deleted.body, "The profile victim has been deleted, and its database in " +
                                    dir.File("victim-db") + "/ with it."))
      << deleted.body;
  EXPECT_FALSE(ProfileExists("victim"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("victim-db"))) << "the database goes too";
  EXPECT_TRUE(ProfileExists("exp"));

  // Deleting it again reports that it is gone; a path is refused.
  Page again = Post(confirm("secret", token), &admin);
  EXPECT_TRUE(Has(again.body, "does not exist")) << again.body;
  // The encoded slash makes the name ../AdminPassword, which from Configs would reach the
  // administrator's password file; the last line checks that the file is still there.
  Page path = Post("i=deleteconfig&ip=verifydelete&rfcf=" + Encoded(wizard) +
                       "&iso=..%2FAdminPassword&password=secret&check_password=t&cgionly_next=Next"
                       "&cgionly_formtoken=" +
                       token,
                   &admin);
  EXPECT_TRUE(Has(path.body, "cannot contain the character")) << path.body;
  EXPECT_TRUE(std::filesystem::exists(info + "AdminPassword"));
}

TEST_F(ProfileListPagesTest, AdministrationPageForTheAdministratorOnly) {
  CookieJar admin;
  // The returned token is not needed, but the call logs the jar in.
  AdministratorToken(admin);
  Page page = Request("/?i+admin+ip+start", "", &admin);
  // The last text is the closing run of tags, so a page cut off halfway fails here.
  for (const char *part : {"name=\"cgionly_adminmenu\"", "name=\"kill\"",
                           "is running as a web server at http://", "<th>Last changed</th>",
                           "<th>Profile</th>", "<th>Status</th>", "</table>\n</form>\n</body>\n</html>"})
    EXPECT_TRUE(Has(page.body, part)) << part << "\n" << page.body;
  CookieJar anonymous;
  EXPECT_TRUE(IsLoginPage(Request("/?i+admin+ip+start", "", &anonymous).body));
  EXPECT_TRUE(IsLoginPage(Request("/?i+createmanyconfigs+ip+start", "", &anonymous).body));
}

TEST_F(ProfileListPagesTest, ScanSummarizesTheLogSourceWithoutChangingTheDatabase) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // Opening the database information page shows the scan button but no counts yet, so the counts
  // checked later come from the scan.
  Page plain = Post(
      "rfcf=exp&i=configpage&ip=configpage&cgionly_scriptsubmit=true"
      "&cgionly_configmenuoption=databaseinfo&cgionly_formtoken=" +
          token,
      &admin);
  EXPECT_TRUE(Has(plain.body, "name=\"cgionly_scanlogsource\" value=\"Scan and Summarize Log Source\""))
      << plain.body;
  EXPECT_FALSE(Has(plain.body, "Number of entries in current Log Source")) << plain.body;

  const auto before = Profiles();
  // Modification times by path: a file rewritten with the same bytes would still show, and an
  // added or removed file changes the set of keys.
  std::map<std::string, std::string> databaseBefore;
  for (const auto &item : std::filesystem::recursive_directory_iterator(database_))
    databaseBefore[item.path().string()] =
        std::to_string(std::filesystem::last_write_time(item.path()).time_since_epoch().count());
  Page scanned =
      Post("rfcf=exp&i=databaseinfo&ip=databaseinfo&cgionly_scanlogsource=Scan&cgionly_formtoken=" + token,
           &admin);
  // The "<" after 30 ends the number, so 300 or 305 would not pass as 30.
  for (const std::string &part :
       {std::string("Files in current Log Source:</b></td><td>") + log_,
        std::string("Number of entries in current Log Source:</b></td><td>30<"),
        std::string("Entries accepted by the filters:</b></td><td>30<"),
        std::string("Depth of page field in Log Source:</b></td><td>1&nbsp;&nbsp;("),
        std::string("<tr><td colspan=2><hr></td></tr>"), std::string("Database built:</b></td><td>yes")})
    EXPECT_TRUE(Has(scanned.body, part)) << part << "\n" << scanned.body;
  EXPECT_FALSE(Has(scanned.body, "name=\"cgionly_scanlogsource\"")) << "the scanned page has no scan button";
  EXPECT_EQ(Changes(before, Profiles()), "");
  std::map<std::string, std::string> databaseAfter;
  for (const auto &item : std::filesystem::recursive_directory_iterator(database_))
    databaseAfter[item.path().string()] =
        std::to_string(std::filesystem::last_write_time(item.path()).time_since_epoch().count());
  EXPECT_EQ(databaseAfter, databaseBefore) << "a scan writes no database file";
  // The database still holds the 30 hits it was built with, so the scan's own 30 entries were not
  // added to make 60.
  EXPECT_EQ(e2e_expiry::RootHits(database_), "30");

  // Nobody else scans.
  CookieJar anonymous;
  // The anonymous jar sends its own token, so the login page comes from the missing login.
  Page refused =
      Post("rfcf=exp&i=databaseinfo&ip=databaseinfo&cgionly_scanlogsource=Scan&cgionly_formtoken=" +
               Token(&anonymous),
           &anonymous);
  EXPECT_TRUE(IsLoginPage(refused.body)) << refused.body;
  EXPECT_FALSE(Has(refused.body, "Number of entries")) << refused.body;
}

}  // namespace
