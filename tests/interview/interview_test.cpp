// The interview tables, the engine's navigation and password prompt, its
// button row, and the bodies of the login and password pages.
#include "interview/interview.h"

#include <cstring>
#include <memory>

#include "admin/admin_fixture.h"
#include "admin/password.h"
#include "core/hooks.h"
#include "core/smalloc.h"
#include "interview/interview_definitions.h"
#include "interview/interview_pages.h"
#include "language/language_module.h"
#include "server/page_buffer.h"
#include "server/server.h"

namespace admin_test {
namespace {

// An interview is a list of page names between start and done, so three is the least that leaves a
// page to show. The two end names need handlers as well. Whoever adds an interview or a page has
// to raise the counts of 17 and 22 here.
TEST(InterviewTables, EveryInterviewRunsFromStartToDoneThroughPagesWithHandlers) {
  ControlContext context;
  InitInterviews(context.globals());
  EXPECT_EQ(interviews.size(), 17u);
  EXPECT_EQ(interview_page_functions.size(), 22u);
  for (const auto &[name, pages] : interviews) {
    SCOPED_TRACE(name.c_str());
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages.front(), "start");
    EXPECT_EQ(pages.back(), "done");
    for (const sstring &page : pages) EXPECT_TRUE(interview_page_functions.count(page)) << page.c_str();
  }
  // Every page has its title in the dictionary (the engine builds the key
  // from the page's name).
  EnsureLanguageModuleInitialized_E(context.ts());
  ASSERT_FALSE(context.ts().errorOccurred) << ErrorStreamText(context.ts());
  for (const auto &[page, handler] : interview_page_functions)
    EXPECT_TRUE(VariableDefined_E(context.ts(), "INTERVIEW_PAGE_NAME_" + page)) << page.c_str();
  auto before = interviews;
  // The extra page serves as a marker: a second call that rebuilt the list would lose it, and one
  // that appended to the list would make it longer still. The table is shared with later tests, so
  // the copy is put back afterwards.
  interviews["authenticate"].push_back("extra");
  InitInterviews(context.globals());
  EXPECT_EQ(interviews["authenticate"].size(), before["authenticate"].size() + 1)
      << "a second call changes nothing";
  interviews = before;
  // Asked through the function because interviews["no-such-interview"] would itself insert an
  // empty list under that name.
  EXPECT_TRUE(InterviewPageList("no-such-interview").empty());
  EXPECT_FALSE(interviews.count("no-such-interview")) << "looking up adds nothing";
}

// Positions are indexes into the page list: start is 0, done is count - 1, and -1 means that there
// is no page to go to. In a list of five, submitting page 3 finishes the interview, while pressing
// next there moves on to 4.
TEST(InterviewNavigation, BackNextStayAndTheFinishingAction) {
  struct Case {
    const char *name;
    long count, position;
    bool back, next, stay;
    bool finishing;
    long shown, backTo, nextTo;
  } cases[] = {
      // start, a, b, c, done
      {"first page from start", 5, 0, false, false, false, false, 1, -1, 2},
      {"back on the first page stays there", 5, 1, true, false, false, false, 1, -1, 2},
      {"back far below the start", 5, 0, true, false, false, false, 1, -1, 2},
      {"next", 5, 1, false, true, false, false, 2, 1, 3},
      {"a submitted page moves on", 5, 1, false, false, false, false, 2, 1, 3},
      {"staying", 5, 2, false, false, true, false, 2, 1, 3},
      {"back beats staying", 5, 2, true, false, true, false, 1, -1, 2},
      {"next onto done", 5, 3, false, true, false, false, 4, 3, -1},
      {"submitted page before done finishes", 5, 3, false, false, false, true, 3, -1, -1},
      {"the same page with a query string", 5, 3, false, false, true, false, 3, 2, 4},
      // start, only, done
      {"single page", 3, 0, false, false, true, false, 1, -1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Back and next are worked out from the page shown, not from the one left: next from 1 shows
    // 2, with 1 behind it and 3 ahead. The first page to show is 1, so going back from 1 or from 0
    // lands there, with -1 behind it.
    InterviewMove move = ChooseInterviewMove(c.count, c.position, c.back, c.next, c.stay);
    EXPECT_EQ(move.finishing, c.finishing);
    // A finishing move shows no page, so its positions are left unchecked.
    if (c.finishing) continue;
    EXPECT_EQ(move.position, c.shown);
    EXPECT_EQ(move.back, c.backTo);
    EXPECT_EQ(move.next, c.nextTo);
  }
}

// Page bodies and button rows written into a page buffer.
class InterviewPageTest : public WebRequestTest {
 protected:
  void SetUp() override {
    WebRequestTest::SetUp();
    savedHooks = hooks;
    RegisterServerHooks();
    // Made here as well as in Draw, because the password prompt test calls the engine directly and
    // reads this buffer.
    buffer = std::make_unique<PageBuffer>(ts(), 100);
    request->globals().pageBuffer = buffer.get();
  }
  void TearDown() override {
    GlobalsStruct &g = request->globals();
    // Words allocated these copies with quarvel_malloc_E, so they go back through quarvel_free.
    // The pointers and the count are cleared too, so that the base class does not find words that
    // are already freed.
    for (long i = 0; i < g.commandLineWordCount; i++) {
      quarvel_free(g.commandLineWords[i]);
      g.commandLineWords[i] = nullptr;
    }
    g.commandLineWordCount = 0;
    request->globals().pageBuffer = nullptr;
    buffer.reset();
    hooks = savedHooks;
    WebRequestTest::TearDown();
  }
  // Starts each page in a new buffer, so that text from an earlier page cannot satisfy a check on
  // a later one. An error fails the test but does not stop it, and the text written so far is
  // returned.
  std::string Draw(InterviewPageFunction handler) {
    buffer = std::make_unique<PageBuffer>(ts(), 100);
    request->globals().pageBuffer = buffer.get();
    handler(ts(), nullptr);
    EXPECT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    return buffer->GetString();
  }
  // Stands in for the words of a command line. The words are copied because the list is released
  // with quarvel_free, which a string literal could not be given to; n counts the closing zero as
  // well.
  void Words(std::initializer_list<const char *> words) {
    GlobalsStruct &g = request->globals();
    long i = 0;
    for (const char *word : words) {
      size_t n = std::strlen(word) + 1;
      char *copy = static_cast<char *>(quarvel_malloc_E(ts(), n, "test words"));
      std::memcpy(copy, word, n);
      // Frees the word that the slot held before, so a second call on the same request does not
      // lose the first one's memory.
      quarvel_free(g.commandLineWords[i]);
      g.commandLineWords[i++] = copy;
    }
    g.commandLineWordCount = i;
  }
  static bool Has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
  }

  CoreHooks savedHooks;
  std::unique_ptr<PageBuffer> buffer;
};

TEST_F(InterviewPageTest, LoginPageFieldsFollowTheCommandCookiesAndLogout) {
  std::string plain = Draw(InterviewPage_authenticate);
  EXPECT_TRUE(Has(plain, "name=\"cgionly_authentication_username\" value=\"primary_owner\"")) << plain;
  EXPECT_FALSE(Has(plain, "type=\"text\""));
  EXPECT_TRUE(Has(plain, "<input type=\"password\" name=\"cgionly_authentication_password\">"));
  EXPECT_TRUE(Has(plain, "name=\"cgionly_savepasswordcookie\">"));
  EXPECT_FALSE(Has(plain, " checked"));
  EXPECT_FALSE(Has(plain, "authentication failed"));
  EXPECT_FALSE(Has(plain, "logged out"));

  NewRequest();
  // With acl set, the user name becomes a text field filled from the cookie and escaped. Without
  // it, the page above carries a fixed name and no text field.
  request->Set("acl \"/bin/true\"");
  CookieIn("loganalyzersavedusername", "<me>\"");
  CookieIn("loganalyzersavedpassword", "0123456789abcdef0123456789abcdef");
  ts().loggedOut = true;
  ts().authenticationFailed = true;
  std::string remembered = Draw(InterviewPage_authenticate);
  EXPECT_TRUE(
      Has(remembered, "type=\"text\" name=\"cgionly_authentication_username\" value=\"&lt;me&gt;&quot;\""))
      << remembered;
  EXPECT_TRUE(Has(remembered, "cgionly_savepasswordcookie\" checked"));
  // The cookies show in the page as a ticked box. The search is for half of the saved value, so a
  // part of it showing up would be noticed too.
  EXPECT_FALSE(Has(remembered, "0123456789abcdef")) << "a token never reaches the page";
  EXPECT_TRUE(Has(remembered, "You have been logged out"));
  EXPECT_TRUE(Has(remembered, "authentication failed"));
}

TEST_F(InterviewPageTest, LoginPageCarriesTheProfileToOpen) {
  // The third word still has its quotes, as typed; the page has to drop them and name the profile
  // as my profile.
  Words({"quarvel", "open", "\"my profile\""});
  std::string page = Draw(InterviewPage_authenticate);
  EXPECT_TRUE(Has(page, "name=\"rfcf\" value=\"my profile\"")) << page;
  EXPECT_TRUE(Has(page, "name=\"cgionly_openconfig\" value=\"true\""));

  NewRequest();
  // These words do not ask to open a profile, so the name has to come from the form, and it is
  // escaped. The last part sends the same words without the form fields, and no profile is carried
  // on.
  Words({"quarvel", "view", "x"});
  Form("cgionly_openconfig", "true");
  Form("rfcf", "<p>");
  page = Draw(InterviewPage_authenticate);
  EXPECT_TRUE(Has(page, "name=\"rfcf\" value=\"&lt;p&gt;\"")) << page;

  NewRequest();
  Words({"quarvel", "view", "x"});
  EXPECT_FALSE(Has(Draw(InterviewPage_authenticate), "name=\"rfcf\""));
}

TEST_F(InterviewPageTest, DamagedPasswordFileIsExplainedOnTheLoginPage) {
  // The damage is told in the page and not through the error stream, since Draw would fail the
  // test on an error.
  SetAdminPassword("not a digest");
  EXPECT_TRUE(Has(Draw(InterviewPage_authenticate), "is damaged or of an older kind"));
}

TEST_F(InterviewPageTest, ViewingPasswordPageShowsItsFailureLine) {
  std::string first = Draw(InterviewPage_configpasswordc);
  EXPECT_TRUE(Has(first, "name=\"entered_config_password\""));
  EXPECT_FALSE(Has(first, "Authentication failed"));
  NewRequest();
  // On the first drawing no password has been given, so there is no failure line. When the page is
  // drawn although one came along, that password was not accepted.
  request->Set("clp \"guess\"");
  EXPECT_TRUE(Has(Draw(InterviewPage_configpasswordc), "Authentication failed"))
      << "a password came with the words";
  NewRequest();
  ts().loggedOut = true;
  EXPECT_TRUE(Has(Draw(InterviewPage_configpasswordc), "You have been logged out"));
}

TEST_F(InterviewPageTest, ChoosePasswordPageNeverShowsAPasswordAndAsksOthersForTheToken) {
  request->globals().clientAddress = "127.0.0.1";
  // Both passwords are in the form, so a page that filled its fields from what was sent would show
  // them.
  Form("password1", "typed-secret");
  Form("password2", "typed-secret");
  std::string page = Draw(InterviewPage_choosepassword);
  EXPECT_TRUE(Has(page, "name=\"password1\" value=\"\""));
  EXPECT_TRUE(Has(page, "name=\"i\" value=\"choosepassword\""));
  EXPECT_FALSE(Has(page, "typed-secret"));

  // From this machine, but naming another site as the host: a page of
  // that site made the browser ask.
  NewRequest("127.0.0.1");
  request->globals().host = "attacker.example";
  EXPECT_TRUE(Has(Draw(InterviewPage_choosepassword), "name=\"cgionly_setuptoken\""));
  NewRequest("127.0.0.1");
  // Through a proxy the local address is that of the proxy and says nothing about where the
  // browser is, so the token is asked for as with any other machine.
  request->globals().forwardedRequest = true;
  EXPECT_TRUE(Has(Draw(InterviewPage_choosepassword), "name=\"cgionly_setuptoken\"")) << "through a proxy";

  NewRequest("10.9.9.9");
  std::string remote = Draw(InterviewPage_choosepassword);
  EXPECT_TRUE(Has(remote, "name=\"cgionly_setuptoken\"")) << remote;
  // From another machine the page asks for the token and leaves out the password fields. The token
  // is kept as a file in the server's information directory.
  EXPECT_FALSE(Has(remote, "password1"));
  EXPECT_TRUE(Exists(request->info() + "SetupToken"));
}

TEST_F(InterviewPageTest, PasswordPagesAskForTheProgramPassword) {
  for (InterviewPageFunction handler :
       {InterviewPage_password, InterviewPage_passwordc, InterviewPage_passwordprefs}) {
    std::string page = Draw(handler);
    EXPECT_TRUE(Has(page, "name=\"password\"")) << page;
    EXPECT_TRUE(Has(page, "name=\"check_password\" value=\"t\""));
  }
  // An interview that reaches done shows no page, so drawing this one is an internal error. The
  // handler is called directly because Draw would count the error as a failure.
  InterviewPage_done(ts(), nullptr);
  EXPECT_TRUE(ts().errorOccurred);
  EXPECT_TRUE(Has(ErrorStreamText(ts()), "ERROR_INTERNAL_MISC"));
  ResetErrorStream(ts());
}

// The page list has four entries, so a next of 3 means done. For createconfig that swaps the next
// button for save: at position 1 the row has next and no save, at position 2 it has save and no
// next.
TEST_F(InterviewPageTest, ButtonRowByInterview) {
  std::vector<sstring> pages = {"start", "a", "b", "done"};
  struct Case {
    const char *interview;
    long position, back, next;
    const char *checksum;
    std::vector<const char *> present, absent;
  } cases[] = {
      {"createconfig", 1, -1, 2, "", {"cgionly_next"}, {"cgionly_back", "name=\"save\""}},
      {"createconfig", 2, 1, 3, "", {"cgionly_back", "name=\"save\""}, {"cgionly_next"}},
      {"authenticate", 1, -1, 3, "", {"value=\"Log In\""}, {"cgionly_back"}},
      {"requireconfigpasswordc", 2, 1, 3, "", {"cgionly_next", "cgionly_back"}, {"finish"}},
      {"chooseserverdir", 2, 1, 3, "", {"name=\"finish\""}, {"cgionly_back"}},
      {"choosepassword", 1, -1, 3, "", {"name=\"quickstart\"", "value=\"Admin Menu\""}, {}},
      {"requirepassword", 1, -1, 3, "", {"cgionly_viewdocs", "cgionly_next"}, {}},
      {"requirepassword", 1, -1, 3, "sum", {"cgionly_adminmenu"}, {"cgionly_viewdocs"}},
      {"addlogdata", 2, 1, 3, "", {"cgionly_addlogfinish"}, {}},
      {"admin", 1, -1, 3, "", {}, {"<table", "</html>"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.interview) + " at " + std::to_string(c.position));
    NewRequest();
    config().interview = c.interview;
    // The checksum of a password entered earlier changes the row of requirepassword: the
    // administration menu takes the place of the documentation button.
    if (*c.checksum) Form("entered_password_checksum", c.checksum);
    buffer = std::make_unique<PageBuffer>(ts(), 100);
    request->globals().pageBuffer = buffer.get();
    // The interview can overrule the positions: chooseserverdir gets no back button although back
    // is 1. For admin the row is left out along with the end of the document, which that page
    // writes itself.
    GenerateInterviewPageButtons_E(ts(), pages, c.position, c.back, c.next);
    ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    std::string row = buffer->GetString();
    for (const char *text : c.present) EXPECT_TRUE(Has(row, text)) << text << "\n" << row;
    for (const char *text : c.absent) EXPECT_FALSE(Has(row, text)) << text << "\n" << row;
  }
}

TEST_F(InterviewPageTest, PasswordPromptIsCheckedBeforeThePageIsLeft) {
  SetAdminPassword(kSecretDigest);
  struct Case {
    // The stored digest typed in as a password is refused, while the word it was made from is
    // accepted, so the entry is not compared with the stored text as it stands.
    const char *password;
    bool accepted;
  } cases[] = {{"wrong", false}, {"", false}, {kSecretDigest, false}, {"secret", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.password);
    NewRequest();
    GetPassword_E(ts());
    request->Set("i requirepassword ip password");
    Form("check_password", "t");
    Form("password", c.password);
    // Next is pressed together with the prompt's answer, so the engine has to judge the password
    // before it moves. A wrong one ends in an error instead of a move.
    Form("cgionly_next", "Next");
    GenerateInterviewPage_E(ts());
    std::string error = ErrorStreamText(ts());
    ResetErrorStream(ts());
    if (c.accepted) {
      // The interview is done: no page, the caller's action goes on.
      EXPECT_EQ(error, "");
      EXPECT_EQ(std::string(config().interview_page.c_str()), "done");
    } else {
      EXPECT_TRUE(Has(error, "ERROR_INCORRECT_PASSWORD")) << error;
    }
    // Empty in both cases: a wrong password leaves through the error, and a right one leads
    // straight to done.
    EXPECT_EQ(std::string(buffer->GetString()), "");
    EXPECT_FALSE(Exists(request->info() + "TempConfigs")) << "no wizard file for a password page";
  }
}

}  // namespace
}  // namespace admin_test
