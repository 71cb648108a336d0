// The file browser over HTTP against the real built-in server on
// 127.0.0.1, as a browser drives it: the administrator opens it with the
// Browse button of a path option and of a log source on the options page,
// goes to a directory, walks into a folder by its link, chooses a file by
// its link, and the options page comes back; for the path option with the
// chosen path in the control, which the page's form then stores in the
// profile.  The same button
// without a login, or without the form's token, lists nothing and creates
// nothing.
//
// The links are followed as the browser follows them: the text inside
// "JavaScript:fileSelected('...')" is percent-decoded, read as the
// script's quoted text, and put into the form's field as the script does.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

using e2e_options::Attributes;
using e2e_options::Body;
using e2e_options::Encode;
using e2e_options::Field;
using e2e_options::Form;
using e2e_options::FormOf;
using e2e_options::Unescape;
using e2e_options::ValueOf;
using e2e_options::With;

// The value that the script function of the page's link with this shown
// name passes on: the link text of "JavaScript:<function>('...')" just
// before the name, percent-decoded and unquoted.
std::string LinkValue(const std::string &body, const std::string &function, const std::string &shownName) {
  const size_t name = body.find(shownName + "</a>");
  if (name == std::string::npos) return "(no such link)";
  const std::string opening = "JavaScript:" + function + "('";
  const size_t at = body.rfind(opening, name);
  if (at == std::string::npos) return "(no such link)";
  const size_t start = at + opening.size();
  const std::string link = body.substr(start, body.find("')", start) - start);
  std::string decoded;
  for (size_t i = 0; i < link.size(); i++) {
    if (link[i] == '%' && i + 2 < link.size()) {
      decoded += static_cast<char>(std::stoi(link.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += link[i];
    }
  }
  std::string value;
  for (size_t i = 0; i < decoded.size(); i++) {
    if (decoded[i] == '\\' && decoded[i + 1] == 'x') {
      value += static_cast<char>(std::stoi(decoded.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else if (decoded[i] == '\\') {
      value += decoded[++i];
    } else {
      value += decoded[i];
    }
  }
  return value;
}

// The select link of an entry: the go link just before the entry's row
// text ("[F] " or "[D] " markers, or the images).
std::string SelectValue(const std::string &body, const std::string &shownName) {
  const size_t name = body.find(shownName + "</");
  const size_t row = body.rfind("<tr><td valign=bottom>", name);
  if (name == std::string::npos || row == std::string::npos) return "(no such entry)";
  const std::string opening = "JavaScript:fileSelected('";
  const size_t at = body.find(opening, row);
  const size_t start = at + opening.size();
  const std::string piece = body.substr(row, body.find("</a>", start) - row);
  return LinkValue(piece + shownName + "</a>", "fileSelected", shownName);
}

bool IsBrowsePage(const std::string &body) {
  return Has(body, "<form name=\"browseForm\"");
}

class FileBrowserTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    profile_ = InstallSampleProfile();
    root_ = std::filesystem::canonical(info).string() + "/browsed/";
    std::filesystem::create_directories(root_ + "web logs");
    test_files::WriteFile(root_ + "web logs/it's access.log", "x\n");
    test_files::WriteFile(root_ + "web logs/day%41.log", "x\n");
    test_files::WriteFile(root_ + "header.html", "<b>hi</b>\n");
  }

  // The options form of a profile category, as its tab shows it.
  Form CategoryForm(CookieJar &jar, const std::string &token, const std::string &category) {
    Page first = Post(
        "rfcf=sample&i=configpage&ip=configpage&cgionly_scriptsubmit=true&cgionly_configmenuoption="
        "editoptions&cgionly_formtoken=" +
            token,
        &jar);
    Form form = FormOf(first.body, "optionsForm");
    Page page =
        Post(Body(With(With(form, "cgionly_newcategory", category), "cgionly_scriptsubmit", "true")), &jar);
    EXPECT_TRUE(Has(page.body, "name=\"ac\" value=\"" + category + "\"")) << page.body.substr(0, 3000);
    return FormOf(page.body, "optionsForm");
  }

  // Walks from the browse page to root_, into "web logs" by its link, and
  // chooses the file there (shown as shownName) by its link; returns the
  // page that follows.
  Page WalkAndChoose(CookieJar &jar, const Page &browse, const std::string &fileName = "it's access.log",
                     const std::string &shownName = "it&#39;s access.log") {
    Form form = FormOf(browse.body, "browseForm");
    Page there = Post(Body(With(With(form, "cgionly_gotodirname", root_), "cgionly_goto", "Go")), &jar);
    EXPECT_TRUE(Has(there.body, "Contents of " + root_)) << there.body.substr(0, 4000);
    const std::string folder = LinkValue(there.body, "directoryClicked", "web logs");
    EXPECT_EQ(folder, root_ + "web logs/ ");
    form = FormOf(there.body, "browseForm");
    form =
        With(With(With(form, "cgionly_browse_for_pathname", folder), "cgionly_browse_fileselected", "none"),
             "cgionly_scriptsubmit", "true");
    Page inside = Post(Body(form), &jar);
    EXPECT_TRUE(Has(inside.body, "Contents of " + root_ + "web logs/")) << inside.body.substr(0, 4000);
    EXPECT_TRUE(Has(inside.body, shownName));
    const std::string file = SelectValue(inside.body, shownName);
    EXPECT_EQ(file, root_ + "web logs/" + fileName);
    form = FormOf(inside.body, "browseForm");
    return Post(Body(With(With(form, "cgionly_browse_fileselected", file), "cgionly_scriptsubmit", "true")),
                &jar);
  }

  std::string profile_, root_;
};

TEST_F(FileBrowserTest, PathOptionGetsTheChosenFile) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Form header = CategoryForm(admin, token, "header");
  ASSERT_NE(ValueOf(header, "phf"), "(none)");
  Page browse = Post(Body(With(header, "browsefor_phf", "Browse")), &admin);
  ASSERT_TRUE(IsBrowsePage(browse.body)) << browse.body.substr(0, 4000);
  EXPECT_TRUE(Has(browse.body, "Browsing for \"")) << browse.body.substr(0, 2000);
  EXPECT_EQ(FormTokenOf(browse.body), token);
  Page back = WalkAndChoose(admin, browse);
  const std::string chosen = root_ + "web logs/it's access.log";
  ASSERT_TRUE(Has(back.body, "name=\"optionsForm\"")) << back.body.substr(0, 4000);
  const Form shown = FormOf(back.body, "optionsForm");
  EXPECT_EQ(ValueOf(shown, "phf"), chosen);
  EXPECT_EQ(ValueOf(shown, "ac"), "header");
  // The page's form, submitted, stores the path in the profile.
  Post(Body(With(With(shown, "cgionly_newcategory", "header"), "cgionly_scriptsubmit", "true")), &admin);
  EXPECT_TRUE(Has(test_files::ReadFile(profile_), "page_header_file \"" + chosen + "\""))
      << test_files::ReadFile(profile_);
}

TEST_F(FileBrowserTest, LogSourceRowOpensTheBrowserAtItsLogAndComesBack) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Form sources = CategoryForm(admin, token, "logsource");
  const std::string before = ValueOf(sources, "treevar_logsource_pathname_0");
  ASSERT_NE(before, "(none)");
  Page browse = Post(Body(With(sources, "browsefor_lsu0", "Browse")), &admin);
  ASSERT_TRUE(IsBrowsePage(browse.body)) << browse.body.substr(0, 4000);
  // It starts in the directory of the log source's file.
  const std::string directory = before.substr(0, before.rfind('/') + 1);
  EXPECT_TRUE(Has(browse.body, "Contents of " + std::filesystem::canonical(directory).string() + "/"))
      << browse.body.substr(0, 4000);
  // A file whose name holds "%41" comes back as named, in the log source's
  // own row.
  Page back = WalkAndChoose(admin, browse, "day%41.log", "day%41.log");
  ASSERT_TRUE(Has(back.body, "name=\"optionsForm\"")) << back.body.substr(0, 4000);
  const Form shown = FormOf(back.body, "optionsForm");
  EXPECT_EQ(ValueOf(shown, "ac"), "logsource") << "back on the page that opened the browser";
  EXPECT_EQ(ValueOf(shown, "treevar_logsource_pathname_0"), root_ + "web logs/day%41.log")
      << back.body.substr(0, 6000);
  // The page's form, submitted, stores it as the profile's log source.
  Post(Body(With(With(shown, "cgionly_newcategory", "logsource"), "cgionly_scriptsubmit", "true")), &admin);
  EXPECT_TRUE(Has(test_files::ReadFile(profile_), "web logs/day%2541.log")) << test_files::ReadFile(profile_);
}

TEST_F(FileBrowserTest, WithoutTheAdministratorsSignedFormNothingIsListedOrMade) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Form header = CategoryForm(admin, token, "header");
  Page browse = Post(Body(With(header, "browsefor_phf", "Browse")), &admin);
  ASSERT_TRUE(IsBrowsePage(browse.body));
  const Form create = With(With(With(FormOf(browse.body, "browseForm"), "cgionly_browse_for_pathname", root_),
                                "cgionly_createdirname", "made here"),
                           "cgionly_createdir", "Create");
  CookieJar anonymous;
  Page stranger = Post(Body(With(create, "cgionly_formtoken", Token(&anonymous))), &anonymous);
  EXPECT_FALSE(IsBrowsePage(stranger.body));
  EXPECT_TRUE(IsLoginPage(stranger.body)) << stranger.body.substr(0, 2000);
  Page forged = Post(Body(With(create, "cgionly_formtoken", "0123456789abcdef0123456789abcdef")), &admin);
  EXPECT_FALSE(IsBrowsePage(forged.body));
  EXPECT_FALSE(std::filesystem::exists(root_ + "made here"));
  Page made = Post(Body(create), &admin);
  EXPECT_TRUE(IsBrowsePage(made.body)) << made.body.substr(0, 3000);
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "made here"));
}

// Cancel, pressed after walking elsewhere, gives back the page that opened
// the browser with the field as it was typed: a path option and a log
// source row; nothing is stored.
TEST_F(FileBrowserTest, CancelGivesBackTheCallingPageWithTheFieldAsTyped) {
  struct Case {
    const char *category, *field, *button;
  } cases[] = {
      {"header", "phf", "browsefor_phf"},
      {"logsource", "treevar_logsource_pathname_0", "browsefor_lsu0"},
  };
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.category);
    Form form = CategoryForm(admin, token, c.category);
    ASSERT_NE(ValueOf(form, c.field), "(none)");
    const std::string typed = root_ + "typed but not saved.log";
    const std::string stored = test_files::ReadFile(profile_);
    Page browse = Post(Body(With(With(form, c.field, typed), c.button, "Browse")), &admin);
    ASSERT_TRUE(IsBrowsePage(browse.body)) << browse.body.substr(0, 4000);
    ASSERT_TRUE(Has(browse.body, "name=\"cgionly_browse_cancel\" value=\"Cancel\"")) << browse.body;
    Form there = FormOf(browse.body, "browseForm");
    Page walked = Post(
        Body(With(With(there, "cgionly_gotodirname", root_ + "web logs/"), "cgionly_goto", "Go")), &admin);
    ASSERT_TRUE(Has(walked.body, "Contents of " + root_ + "web logs/")) << walked.body.substr(0, 4000);
    Page back =
        Post(Body(With(FormOf(walked.body, "browseForm"), "cgionly_browse_cancel", "Cancel")), &admin);
    ASSERT_TRUE(Has(back.body, "name=\"optionsForm\"")) << back.body.substr(0, 4000);
    const Form shown = FormOf(back.body, "optionsForm");
    EXPECT_EQ(ValueOf(shown, "ac"), c.category) << "back on the page that opened the browser";
    EXPECT_EQ(ValueOf(shown, c.field), typed) << back.body.substr(0, 6000);
    EXPECT_EQ(test_files::ReadFile(profile_), stored) << "nothing is stored by browsing";
  }
}

// A name holding a NUL would end there ("made" of "made\0/../x"): the form
// is refused and nothing is made.
TEST_F(FileBrowserTest, ANewDirectoryNameHoldingANulIsRefused) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Form header = CategoryForm(admin, token, "header");
  Page browse = Post(Body(With(header, "browsefor_phf", "Browse")), &admin);
  ASSERT_TRUE(IsBrowsePage(browse.body));
  const Form create =
      With(With(With(FormOf(browse.body, "browseForm"), "cgionly_browse_for_pathname", root_),
                "cgionly_createdirname", std::string("made", 4) + std::string(1, '\0') + "/../elsewhere"),
           "cgionly_createdir", "Create");
  Page refused = Post(Body(create), &admin);
  EXPECT_TRUE(Has(refused.body, "holds a NUL character")) << refused.body.substr(0, 3000);
  EXPECT_FALSE(std::filesystem::exists(root_ + "made"));
}

}  // namespace
