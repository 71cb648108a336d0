// The profile-list pages: making many profiles from a template, deleting a
// profile after its confirmation, and the confirmation before a database
// is erased; drawn into a page buffer by the product's own handlers.
#include "interview/profile_list_pages.h"

#include <filesystem>
#include <memory>

#include "admin/admin_fixture.h"
#include "admin/password.h"
#include "core/hooks.h"
#include "interview/interview.h"
#include "interview/interview_definitions.h"
#include "options/post_config.h"
#include "reports/report_hooks.h"
#include "server/page_buffer.h"
#include "server/server.h"
#include "tables/statistics_fonts.h"

namespace admin_test {
namespace {

// Runs ProfileNameRefusal over a table of names. An empty refusal means the name is accepted;
// otherwise the result is a message key, and param receives the value that message shows. The two
// long names mark the limit: 249 characters pass, while 250 are refused with the limit itself,
// 249, as the parameter.
TEST(ProfileNames, RefusedAndAcceptedNames) {
  struct Case {
    // A std::string rather than a char pointer, because the two names at the length limit are
    // built from a repeat count.
    std::string name;
    const char *refusal;
    const char *param;
  } cases[] = {
      {"shop", "", ""},
      {"my shop 2", "", ""},
      {"a.b", "", ""},
      {std::string(249, 'x'), "", ""},
      {std::string(250, 'x'), "ERROR_CONFIG_NAME_TOO_LONG", "249"},
      {"", "ERROR_CONFIG_NAME_EMPTY", ""},
      {"../DefaultConfig", "ERROR_CONFIG_NAME_CONTAINS_DIVIDER", "/"},
      {"a/b", "ERROR_CONFIG_NAME_CONTAINS_DIVIDER", "/"},
      {"a\\b", "ERROR_CONFIG_NAME_CONTAINS_DIVIDER", "\\"},
      {"a[1]", "ERROR_CONFIG_NAME_CONTAINS_BRACKETS", ""},
      {"x]", "ERROR_CONFIG_NAME_CONTAINS_BRACKETS", ""},
      {".hidden", "ERROR_CONFIG_NAME_STARTS_WITH_DOT", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    // Declared inside the loop so that every case starts with an empty parameter. Otherwise a
    // divider reported for one name could still be there when the next case expects none.
    sstring param;
    EXPECT_EQ(std::string(ProfileNameRefusal(sstring(c.name.c_str(), c.name.size()), param).c_str()),
              c.refusal);
    EXPECT_EQ(std::string(param.c_str()), c.param);
  }
}

// A component is the text between slashes or backslashes, and it must equal the old name in full.
// In /logs/website/web.log neither website nor web.log equals web, so nothing changes, while
// /a/b/a becomes /b/b/b because both matching components are replaced. An empty old name matches
// nothing and leaves the value as it was.
TEST(ProfileNames, TemplateNameIsReplacedOnlyAsAWholeValueOrPathComponent) {
  struct Case {
    const char *value, *from, *to, *expected;
  } cases[] = {
      {"/logs/web/access.log", "web", "shop", "/logs/shop/access.log"},
      {"web", "web", "shop", "shop"},
      {"/logs/website/web.log", "web", "shop", "/logs/website/web.log"},
      {"web/", "web", "shop", "shop/"},
      {"C:\\logs\\web\\x", "web", "shop", "C:\\logs\\shop\\x"},
      {"/a/b/a", "a", "b", "/b/b/b"},
      {"Apache access log", "a", "b", "Apache access log"},
      {"a log entry", "log", "shop", "a log entry"},
      {"/var/log/log/x.log", "log", "shop", "/var/shop/shop/x.log"},
      {"//web//", "web", "shop", "//shop//"},
      {"", "web", "shop", ""},
      {"anything", "", "shop", "anything"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(std::string(ReplaceProfileNameInValue(c.value, c.from, c.to).c_str()), c.expected);
  }
}

TEST(BatchText, LinesEndAtCarriageReturnsAndSplitAtTheFirstBar) {
  sstring rest;
  // Four line breaks give four lines: the blank third one is kept as an empty string, and the
  // spaces around c survive. Nothing follows the last break, so rest ends up empty.
  std::vector<sstring> lines = BatchLines("a\r\nb|-dd \"/x|y\"\r\n\r\n c \r\n", rest);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(rest, "");
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], " c ");
  // The split is at the first bar, so the second one, inside the quoted path, stays in the
  // options. A bar at the very start gives an empty name with hasOptions set, which is how a line
  // without a name is told from a blank line.
  BatchLine b = SplitBatchLine(lines[1]);
  EXPECT_EQ(b.name, "b");
  EXPECT_TRUE(b.hasOptions);
  EXPECT_EQ(b.options, "-dd \"/x|y\"");
  BatchLine plain = SplitBatchLine(lines[3]);
  EXPECT_EQ(plain.name, " c ") << "the name is taken unchanged";
  EXPECT_FALSE(plain.hasOptions);
  BatchLine bare = SplitBatchLine("|-dd x");
  EXPECT_EQ(bare.name, "");
  EXPECT_TRUE(bare.hasOptions);
  // Text after the last line break is not returned as a line but left in rest. The caller has to
  // take it up itself, or a batch whose last line has no break would lose that line.
  lines = BatchLines("one\r\ntail", rest);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(rest, "tail");
}

// Fixture for the page handlers. SetUp logs the administrator in once and keeps the session
// cookie. A test then writes its profiles, opens a request with AdministratorsForm, adds its own
// fields with Form and calls Draw, in that order, because AdministratorsForm begins a new request.
class ProfileListPageTest : public WebRequestTest {
 protected:
  void SetUp() override {
    WebRequestTest::SetUp();
    // The hook tables are global, so they are copied before the Register calls change them, and
    // TearDown puts the copies back. Copying after registration would carry this fixture's hooks
    // into later tests.
    savedHooks = hooks;
    savedReportHooks = reportHooks;
    RegisterServerHooks();
    RegisterStatisticsFontHooks();
    controlHooks.AuthenticateAdministrator_E = AuthenticateAdministrator_E;
    controlHooks.FormTokenPresented = FormTokenPresented;
    SetAdminPassword(kSecretDigest);
    // A login of the administrator, whose session cookie the requests carry.
    Form("cgionly_authentication_username", "primary_owner");
    Form("cgionly_authentication_password", "secret");
    SignForm();
    ASSERT_TRUE(Authenticate());
    session = CookieSet("authpassword");
    ASSERT_EQ(session.size(), 32u);
    // The tests write profiles straight into this directory, so it has to exist before the first
    // WriteFile.
    std::filesystem::create_directories(request->info() + "Configs");
  }
  void TearDown() override {
    ConfigStruct &c = config();
    // The font table holds raw pointers, so its entries are deleted before the table itself. The
    // pointer is then cleared so that nothing run later can reach the freed table.
    if (c.statisticsFonts) {
      for (auto &entry : *c.statisticsFonts) delete entry.second;
      delete c.statisticsFonts;
      c.statisticsFonts = nullptr;
    }
    // The request holds only a plain pointer to the buffer that this fixture owns. It is cleared
    // before the buffer is destroyed, so the base class's TearDown does not run with a dangling
    // pointer.
    request->globals().pageBuffer = nullptr;
    buffer.reset();
    hooks = savedHooks;
    reportHooks = savedReportHooks;
    WebRequestTest::TearDown();
  }
  // A posted form of the administrator's session, with its token unless
  // signed is false.
  void AdministratorsForm(bool signed_ = true) {
    // The cookie and the method belong to the new request, so they are set after it is made and
    // before GetPassword_E runs. The token is added last, which lets a test leave it out while the
    // rest of the login stays the same.
    NewRequest();
    CookieIn("authpassword", session);
    request->globals().requestMethod = "POST";
    GetPassword_E(ts());
    ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    if (signed_) SignForm();
  }
  // The page body the handler draws, and the error it ends with ("" for
  // none).
  std::string Draw(InterviewPageFunction handler, std::string *error = nullptr) {
    // Each call gets a buffer of its own, so a second Draw in the same request returns only the
    // second page. The buffer is a member because the request goes on pointing to it after this
    // function returns.
    buffer = std::make_unique<PageBuffer>(ts(), 100);
    request->globals().pageBuffer = buffer.get();
    handler(ts(), nullptr);
    // The error text is copied before ResetErrorStream clears it. For ERROR_INTERNAL_MISC the
    // value of PARAM1 is appended too, so that a failed expectation prints it.
    std::string failure = ts().errorOccurred ? ErrorStreamText(ts()) : "";
    sstring where;
    if (failure.find("ERROR_INTERNAL_MISC") != std::string::npos &&
        GetLanguageModuleLocalVariable(ts(), "PARAM1", where))
      failure += std::string(" at ") + where.c_str();
    ResetErrorStream(ts());
    // A caller that passes no error pointer expects the page to succeed, so an error then fails
    // the test. A caller that passes one must check the text itself.
    if (error)
      *error = failure;
    else
      EXPECT_EQ(failure, "");
    return buffer->GetString();
  }
  // Joins the name as it stands, without checking it, so tests can create files whose names hold
  // markup characters.
  std::string Profile(const std::string &name) { return request->info() + "Configs/" + name; }
  static bool Has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
  }

  CoreHooks savedHooks;
  ReportHooks savedReportHooks;
  std::unique_ptr<PageBuffer> buffer;
  std::string session;
};

TEST_F(ProfileListPageTest, BatchInputPageOffersTheLastTextAndEveryProfile) {
  WriteFile(Profile("web"), "database_directory \"/dbs/web\"\n");
  WriteFile(Profile("a<b>"), "database_directory \"/dbs/x\"\n");
  AdministratorsForm();
  std::string first = Draw(InterviewPage_createmanyconfigs);
  EXPECT_TRUE(Has(first, "wrap=\"off\">\n</textarea>")) << "a first visit shows an empty text area\n"
                                                        << first;
  EXPECT_TRUE(Has(first, "<select name=cgionly_template_config")) << first;
  EXPECT_TRUE(Has(first, "<option>web\n")) << first;
  EXPECT_TRUE(Has(first, "<option>a&lt;b&gt;\n")) << first;
  EXPECT_FALSE(Has(first, "a<b>"));

  // The saved text holds a closing textarea tag and quotes. Drawn unescaped, the tag would end the
  // text area early and the rest would become part of the page.
  WriteFile(request->info() + "CreateManyConfigsData.txt", "x|-dd \"</textarea>\"\r\n");
  std::string again = Draw(InterviewPage_createmanyconfigs);
  EXPECT_TRUE(Has(again, "wrap=\"off\">\nx|-dd &quot;&lt;/textarea&gt;&quot;\r\n</textarea>")) << again;
}

// Of the seven lines, shop, blog and last make profiles; ../evil, the line starting with a bar,
// and [b] are refused; the blank line makes nothing. The last line has no line break and must
// still be handled.
TEST_F(ProfileListPageTest, BatchLinesMakeCopiesRefusedNamesAreReportedAndTheRestGoOn) {
  WriteFile(Profile("web"),
            "database_directory \"/dbs/web\"\n"
            "entry_name \"website visit\"\n"
            "visitor_name \"web\"\n");
  AdministratorsForm();
  Form("cgionly_template_config", "web");
  Form("cgionly_confignames",
       "shop\r\n"
       "../evil\r\n"
       "\r\n"
       "blog|-en \"blog entry\"\r\n"
       "|-dd /x\r\n"
       "[b]\r\n"
       "last");
  std::string page = Draw(InterviewPage_createdmanyconfigs);
  EXPECT_EQ(ReadFile(request->info() + "CreateManyConfigsData.txt"),
            "shop\r\n../evil\r\n\r\nblog|-en \"blog entry\"\r\n|-dd /x\r\n[b]\r\nlast\r\n")
      << "the batch text is kept exactly, with a final line break";
  // In each copy the path /dbs/web ends in the new name, and the visitor name, which was exactly
  // web, becomes the new name as well. For shop that gives /dbs/shop and visitor_name shop.
  for (const char *made : {"shop", "blog", "last"}) {
    SCOPED_TRACE(made);
    ASSERT_TRUE(Exists(Profile(made)));
    std::string text = ReadFile(Profile(made));
    EXPECT_TRUE(Has(text, std::string("/dbs/") + made)) << made;
    EXPECT_FALSE(Has(text, "/dbs/web")) << made;
    EXPECT_TRUE(Has(text, std::string("visitor_name ") + made)) << made;
    EXPECT_FALSE(Has(text, "visitor_name web")) << made;
    EXPECT_TRUE(Has(page, std::string("<li> <b>") + made + "</b>")) << page;
  }
  EXPECT_TRUE(Has(ReadFile(Profile("shop")), "website visit")) << "an unrelated text keeps its value";
  EXPECT_TRUE(Has(ReadFile(Profile("blog")), "blog entry")) << "the line's options are read over the copy";
  EXPECT_TRUE(Has(page, "(<code>-en &quot;blog entry&quot;</code>)")) << page;
  // Seen from Configs, ../evil would land one level up, beside that directory, so this is where a
  // file would appear if the refused name had been used.
  EXPECT_FALSE(Exists(request->info() + "evil"));
  EXPECT_TRUE(Has(page, "<li> <b>../evil</b>")) << page;
  EXPECT_TRUE(Has(page, "cannot contain the character")) << page;
  EXPECT_TRUE(Has(page, "<li> <b>[b]</b>")) << page;
  EXPECT_TRUE(Has(page, "square brackets")) << page;
  EXPECT_TRUE(Has(page, "A profile needs a name.")) << "a line starting with \"|\"\n" << page;
  size_t profiles = 0;
  for (const auto &entry : std::filesystem::directory_iterator(request->info() + "Configs")) {
    (void)entry;
    profiles++;
  }
  EXPECT_EQ(profiles, 4u) << "web, shop, blog and last";
}

// The second line has no options and follows one that sets two. It covers two ways a value could
// linger: entry_name, which the template sets itself and must be back at website visit, and the
// visitor name, which the template does not mention, so reading the template again would not
// overwrite it.
TEST_F(ProfileListPageTest, OneLinesOptionsDoNotReachTheNextLinesProfile) {
  WriteFile(Profile("web"), "database_directory \"/dbs/web\"\nentry_name \"website visit\"\n");
  AdministratorsForm();
  Form("cgionly_template_config", "web");
  Form("cgionly_confignames",
       "first|-vn \"first visitor\" -en \"first visit\"\r\nsecond\r\nthird|-en \"third visit\"");
  Draw(InterviewPage_createdmanyconfigs);
  const std::string first = ReadFile(Profile("first")), second = ReadFile(Profile("second")),
                    third = ReadFile(Profile("third"));
  EXPECT_TRUE(Has(first, "first visitor")) << first;
  EXPECT_TRUE(Has(first, "first visit")) << first;
  EXPECT_FALSE(Has(second, "first visit")) << "the template's own entry name\n" << second;
  EXPECT_TRUE(Has(second, "website visit")) << second;
  EXPECT_FALSE(Has(second, "first visitor")) << "an option the template does not set\n" << second;
  EXPECT_FALSE(Has(third, "first visitor")) << third;
  EXPECT_TRUE(Has(third, "third visit")) << third;
  EXPECT_EQ(ReadFile(Profile("web")), "database_directory \"/dbs/web\"\nentry_name \"website visit\"\n")
      << "the template stays as it was";
}

TEST_F(ProfileListPageTest, TemplatesNamedLikeCommonWordsRewriteOnlyTheirOwnName) {
  struct Case {
    const char *templateName;
    const char *profile;
    const char *kept;  // a text that holds the name but is not it
  } cases[] = {
      {"a", "database_directory \"/dbs/a\"\nentry_name \"a visit\"\n", "a visit"},
      {"log", "database_directory \"/dbs/log\"\nentry_name \"log entry\"\n", "log entry"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.templateName);
    WriteFile(Profile(c.templateName), c.profile);
    AdministratorsForm();
    Form("cgionly_template_config", c.templateName);
    // Both rounds make a profile with the same name, so the second must write over the first: its
    // copy has to hold log entry, not a visit.
    Form("cgionly_confignames", "copy");
    Draw(InterviewPage_createdmanyconfigs);
    std::string text = ReadFile(Profile("copy"));
    EXPECT_TRUE(Has(text, "/dbs/copy"));
    EXPECT_TRUE(Has(text, c.kept));
  }
}

TEST_F(ProfileListPageTest, BatchNeedsTheAdministratorsTokenAndAUsableTemplate) {
  // The profile and any files made stay on disk from one case to the next. The case without a
  // token comes first, so a batch text file found after it could only have been written by that
  // request.
  WriteFile(Profile("web"), "database_directory \"/dbs/web\"\n");
  struct Case {
    const char *name;
    bool signed_;
    const char *templateName;
    const char *error;
  } cases[] = {
      {"no token", false, "web", "ERROR_FORM_TOKEN_REFUSED"},
      {"a template path", true, "../web", "ERROR_CONFIG_NAME_CONTAINS_DIVIDER"},
      {"no template", true, "", "ERROR_CONFIG_NAME_EMPTY"},
      {"a missing template", true, "nosuch", "ERROR_PROFILE_DOES_NOT_EXIST"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AdministratorsForm(c.signed_);
    Form("cgionly_template_config", c.templateName);
    Form("cgionly_confignames", "shop");
    std::string error;
    Draw(InterviewPage_createdmanyconfigs, &error);
    EXPECT_TRUE(Has(error, c.error)) << error;
    EXPECT_FALSE(Exists(Profile("shop")));
    if (!c.signed_) {
      EXPECT_FALSE(Exists(request->info() + "CreateManyConfigsData.txt"));
    }
  }
}

// The confirmation says plainly whether a database goes with the profile.
TEST_F(ProfileListPageTest, ConfirmationPageNamesTheProfileAndItsDatabaseEscaped) {
  // The quote would end the value attribute and the bracket would end the tag if the page drew the
  // name unescaped. It holds no slash, so it can still be a file name.
  const std::string name = "x\"><script>";
  const std::string database = request->info() + "Databases/web<db>";
  WriteFile(Profile(name), "database_directory \"" + database + "\"\n");
  struct Case {
    const char *title;
    bool built, folder;
    const char *text;
  } cases[] = {
      {"with a database", true, true,
       "The profile x&quot;&gt;&lt;script&gt; will be deleted, and its database in "},
      {"with the folder of a build that failed", false, true,
       "The profile x&quot;&gt;&lt;script&gt; will be deleted, and its database directory "},
      {"without one", false, false,
       "The profile x&quot;&gt;&lt;script&gt; will be deleted.  It has no database yet."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    // The cases share one directory, so it is removed and built up again each time. A folder
    // holding a config file counts as a built database, a folder without one as a build that
    // failed, and no folder as no database.
    std::filesystem::remove_all(database);
    if (c.folder) std::filesystem::create_directories(database);
    if (c.built) WriteFile(database + "/config", "x\n");
    AdministratorsForm();
    Form("iso", name);
    std::string page = Draw(InterviewPage_verifydelete);
    EXPECT_TRUE(Has(page, c.text)) << page;
    if (c.built) {
      EXPECT_TRUE(Has(page, "Databases/web&lt;db&gt;/ with it: its statistics are lost.")) << page;
    } else if (c.folder) {
      EXPECT_TRUE(Has(page, "Databases/web&lt;db&gt;/ with it; no database was built there yet.")) << page;
      EXPECT_FALSE(Has(page, "statistics are lost")) << page;
    }
    // The form has to hand the profile name on unchanged to the next request, so the name is
    // checked as an escaped attribute value and not just as visible text.
    EXPECT_TRUE(Has(page, "name=\"iso\" value=\"x&quot;&gt;&lt;script&gt;\"")) << page;
    EXPECT_TRUE(Has(page, "name=\"password\"")) << page;
    EXPECT_TRUE(Has(page, "name=\"check_password\" value=\"t\"")) << page;
    EXPECT_FALSE(Has(page, "<script>")) << page;
  }
  // A name that is no profile is refused before anything is asked.
  AdministratorsForm();
  Form("iso", "nosuch");
  std::string error;
  Draw(InterviewPage_verifydelete, &error);
  EXPECT_TRUE(Has(error, "ERROR_FILE_DOES_NOT_EXIST")) << error;
}

// The database that goes with a profile is erased by the program's own
// database code (the end-to-end tests show it); here the profile has none.
TEST_F(ProfileListPageTest, DeletionRemovesOnlyAListedProfileFileAndReportsEveryFailure) {
  WriteFile(Profile("shop"), "database_directory \"" + request->info() + "Databases/shop\"\n");
  // This file lies one level above Configs, where ../DefaultConfig would lead. Its survival is
  // checked after every case, as is that of the directory named folder.
  WriteFile(request->info() + "DefaultConfig", "x\n");
  std::filesystem::create_directories(Profile("folder"));
  struct Case {
    const char *name;
    const char *iso;
    bool signed_;
    const char *error;
  } cases[] = {
      {"without the token", "shop", false, "ERROR_FORM_TOKEN_REFUSED"},
      {"a path", "../DefaultConfig", true, "ERROR_CONFIG_NAME_CONTAINS_DIVIDER"},
      {"a hidden name", ".shop", true, "ERROR_CONFIG_NAME_STARTS_WITH_DOT"},
      {"no such profile", "nosuch", true, "ERROR_FILE_DOES_NOT_EXIST"},
      {"a directory", "folder", true, "ERROR_DELETE_CONFIG_IS_DIRECTORY"},
      {"the profile", "shop", true, ""},
      {"the profile again", "shop", true, "ERROR_FILE_DOES_NOT_EXIST"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases run in order and share the profile: it lasts until the sixth case deletes it, and
    // the seventh finds it gone. Comparing with the state before the request therefore suits
    // refusals on both sides of the deletion.
    const bool existed = Exists(Profile("shop"));
    AdministratorsForm(c.signed_);
    Form("iso", c.iso);
    std::string error;
    std::string page = Draw(InterviewPage_configdeleted, &error);
    if (*c.error) {
      EXPECT_TRUE(Has(error, c.error)) << error;
      EXPECT_EQ(Exists(Profile("shop")), existed) << "nothing is removed";
    } else {
      EXPECT_EQ(error, "");
      EXPECT_FALSE(Exists(Profile("shop")));
      EXPECT_TRUE(Has(page, "The profile shop has been deleted.  It had no database.")) << page;
    }
    EXPECT_TRUE(Exists(request->info() + "DefaultConfig"));
    EXPECT_TRUE(std::filesystem::is_directory(Profile("folder")));
  }
}

TEST_F(ProfileListPageTest, DeletionThatFailsIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root removes files from a read-only directory";
  WriteFile(Profile("shop"), "x\n");
  // Removing a file needs write permission on its directory, not on the file, so taking that
  // permission from Configs makes the deletion fail while the profile can still be found.
  std::filesystem::permissions(request->info() + "Configs",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  AdministratorsForm();
  Form("iso", "shop");
  std::string error;
  std::string page = Draw(InterviewPage_configdeleted, &error);
  // Write permission comes back before the checks, so the files in Configs can be removed again
  // whatever the checks find.
  std::filesystem::permissions(request->info() + "Configs", std::filesystem::perms::owner_all);
  EXPECT_TRUE(Has(error, "ERROR_DELETE_FILE")) << error;
  EXPECT_FALSE(Has(page, "has been deleted")) << page;
  EXPECT_TRUE(Exists(Profile("shop")));
}

TEST_F(ProfileListPageTest, DatabaseEraseConfirmationNamesTheDirectoryAndCarriesTheScratchValue) {
  AdministratorsForm();
  // Here iso carries view_next, which is not a profile name, and the page must pass it on in its
  // form. The brackets in the path show that it is escaped: web<x> is drawn as web&lt;x&gt; with a
  // slash added at the end.
  request->Set("dd \"/dbs/web<x>\" iso \"view_next\"");
  // The engine has set the directories up before the page.
  PostConfigSetupDirectories_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  std::string page = Draw(InterviewPage_verifydbdelete);
  EXPECT_TRUE(Has(page, "name=\"iso\" value=\"view_next\"")) << page;
  EXPECT_TRUE(Has(page, "/dbs/web&lt;x&gt;/ will be erased")) << page;
}

// The engine's rule for the database-erase confirmation: the
// administrator always, a viewer only with allow_viewers_to_rebuild.
TEST_F(ProfileListPageTest, DatabaseEraseConfirmationIsForViewersOnlyWithAllowViewersToRebuild) {
  struct Case {
    const char *name;
    bool allow;
    bool shown;
  } cases[] = {{"viewers may not rebuild", false, false}, {"viewers may rebuild", true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // No session cookie is given to this request, unlike in AdministratorsForm, so it comes from a
    // viewer and not from the administrator.
    NewRequest();
    GetPassword_E(ts());
    // Emptied for every case, because the refused case leaves authenticate in it. The case that
    // may rebuild expects it to be still empty afterwards.
    InterviewShown() = "";
    request->Set(c.allow ? "i verifydbdelete ip start avtr true dd \"/dbs/v\""
                         : "i verifydbdelete ip start avtr false dd \"/dbs/v\"");
    buffer = std::make_unique<PageBuffer>(ts(), 100);
    request->globals().pageBuffer = buffer.get();
    // The page is chosen by GenerateInterviewPage_E and not called directly through Draw, since
    // the rule under test is applied before a page handler is reached.
    GenerateInterviewPage_E(ts());
    std::string error = ErrorStreamText(ts());
    ResetErrorStream(ts());
    // A viewer who may not rebuild gets the login page and nothing else.
    EXPECT_EQ(InterviewShown(), c.shown ? "" : "authenticate") << error;
  }
}

}  // namespace
}  // namespace admin_test
