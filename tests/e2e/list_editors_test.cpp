// The list editors of the options page over HTTP against the real built-in
// server on 127.0.0.1, logged in as the administrator with a session cookie
// and the session's form token: for each list of the bundled sample profile
// (log fields, database fields, log filters) an entry is
// expanded and edited, duplicated, lowered, added through the create row and
// deleted, as a browser submits the page's form with the pressed image
// button; after each step the profile reads back with exactly that change
// (the expansion of entries aside) and nothing else in it changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;
using namespace e2e_options;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

size_t Indent(const std::string &line) {
  size_t n = line.find_first_not_of(' ');
  return n == std::string::npos ? line.size() : n;
}

// The words of an entry that say whether the editor shows it expanded, made
// one, so that entries compare by their contents.
std::string WithoutExpansion(std::string text) {
  for (const char *word : {" expanded ", "\"expanded\"", "    expanded\n", ",expanded"}) {
    const std::string from = word;
    std::string to = from == ",expanded"              ? ""
                     : e2e_http::Contains(from, "\"") ? "\"collapsed\""
                     : from == " expanded "           ? " collapsed "
                                                      : "    collapsed\n";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

// A profile split into its list (the entries between the line "header" and
// the line ending in the end word, each entry a line indented by two blanks
// and the deeper lines after it) and the rest of the file.
struct Split {
  std::vector<std::string> entries;
  std::string rest;
  bool found = false;
};

Split SplitProfile(const std::string &text, const std::string &header, const std::string &endWord) {
  Split split;
  bool inside = false;
  for (const std::string &line : Lines(text)) {
    if (!inside && line == header) {
      inside = split.found = true;
      split.rest += line + "\n(list)\n";
      continue;
    }
    if (inside) {
      const std::string word = line.substr(Indent(line));
      if (word == endWord) {
        inside = false;
        split.rest += line + "\n";
      } else if (word == "standard" && Indent(line) == 2 && split.entries.empty()) {
        split.rest += line + "\n";
      } else if (Indent(line) <= 2 || split.entries.empty()) {
        split.entries.push_back(WithoutExpansion(line + "\n"));
      } else {
        split.entries.back() = WithoutExpansion(split.entries.back() + line + "\n");
      }
      continue;
    }
    split.rest += line + "\n";
  }
  return split;
}

std::string Joined(const std::vector<std::string> &entries) {
  std::string text;
  for (const std::string &entry : entries) text += entry;
  return text;
}

// The text without its cross-reference group lines when groups is set.
std::string WithoutGroups(const std::string &text, bool groups) {
  if (!groups) return text;
  std::string kept;
  for (const std::string &line : Lines(text))
    if (line.size() < 14 || line.compare(line.size() - 14, 14, "xref_group_end") != 0) kept += line + "\n";
  return kept;
}

// One image button as a browser submits it with the form.
std::string Click(const Form &form, const std::string &button) {
  return Body(form) + "&" + Encode(button) + ".x=5&" + Encode(button) + ".y=6";
}

class ListEditorsTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    profile_ = info + "Configs/sample";
    test_files::WriteFile(profile_, e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info));
  }
  std::string AdministratorToken(CookieJar &jar) {
    Page login = LogIn("primary_owner", "secret", &jar);
    EXPECT_FALSE(IsLoginPage(login.body)) << login.body;
    std::string token = FormTokenOf(Request("/?admin", "", &jar).body);
    EXPECT_TRUE(IsToken(token));
    return token;
  }
  std::string profile_;
};

struct ListCase {
  const char *category;  // the options tab that shows the list
  const char *type;      // the list's key in its fields' names
  const char *label;     // the list's name in its buttons
  const char *header, *endWord;
  long edited;            // the entry expanded and edited
  const char *attribute;  // its field changed
  const char *value;      // to this
  const char *from, *to;  // which changes the entry's text so (null:
                          // the field's old value quoted to the new)
  long deleted;           // the entry deleted at the end
};

const ListCase kLists[] = {
    {"logfield", "logfield", "log field", "log_field_info", "field_end", 1, "name", "server realm",
     "\"server domain\"", "\"server realm\"", 6},
    {"database_fields", "dbfield", "database field", "database_field_info", "field_end", 7, "suppressTop",
     "1", "\"screen depth\" 0 ", "\"screen depth\" 1 ", 7},
    {"filter", "logfilter", "log filter", "log_filters", "filter_end", 2, "rightExpressionValue",
     "www.example.org/", "www.example.com/", "www.example.org/", 3},
};

TEST_F(ListEditorsTest, EachListAddsEditsDuplicatesMovesAndDeletesAnEntry) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  for (const ListCase &list : kLists) {
    SCOPED_TRACE(list.label);
    Page first = Post(
        "rfcf=sample&i=configpage&ip=configpage&cgionly_scriptsubmit=true&cgionly_configmenuoption="
        "editoptions&cgionly_formtoken=" +
            token,
        &admin);
    Page page = Post(Body(TabClick(FormOf(first.body), list.category)), &admin);
    // Saved once unchanged, so that the file is as the page writes it.
    page = Post(Body(TabClick(FormOf(page.body), list.category)), &admin);
    ASSERT_TRUE(Has(page.body, "name=\"ac\" value=\"" + std::string(list.category) + "\""))
        << page.body.substr(0, 3000);
    const std::string which = std::string(" ") + list.label + " (";
    // One step: the request, then the list expected from the list before.
    typedef std::function<std::vector<std::string>(std::vector<std::string>, const ListCase &)> Change;
    auto step = [&](const char *name, const std::string &body, const Change &expected) {
      SCOPED_TRACE(name);
      const std::string before = test_files::ReadFile(profile_);
      const Split old = SplitProfile(before, list.header, list.endWord);
      ASSERT_TRUE(old.found) << before;
      page = Post(body, &admin);
      ASSERT_TRUE(Has(page.body, "name=\"optionsForm\"")) << page.body.substr(0, 4000);
      const std::string after = test_files::ReadFile(profile_);
      const Split now = SplitProfile(after, list.header, list.endWord);
      // A database field's cross-reference group comes and goes with it.
      const bool groups = std::string(list.type) == "dbfield";
      EXPECT_EQ(WithoutGroups(now.rest, groups), WithoutGroups(old.rest, groups));
      EXPECT_EQ(Joined(now.entries), Joined(expected(old.entries, list))) << after;
    };
    const std::string edited = std::to_string(list.edited);
    step("expand", Click(FormOf(page.body), "expand this" + which + edited + ")"),
         [](std::vector<std::string> e, const ListCase &) { return e; });
    const std::string field = std::string("treevar_") + list.type + "_" + list.attribute + "_" + edited;
    ASSERT_NE(ValueOf(FormOf(page.body), field), "(none)") << page.body;
    const std::string oldValue = ValueOf(FormOf(page.body), field);
    const std::string from = list.from ? list.from : "\"" + oldValue + "\"";
    const std::string to = list.to ? list.to : "\"" + std::string(list.value) + "\"";
    step("edit", Body(TabClick(With(FormOf(page.body), field, list.value), list.category)),
         [&](std::vector<std::string> e, const ListCase &c) {
           std::string &entry = e[static_cast<size_t>(c.edited)];
           const size_t at = entry.find(from);
           if (at != std::string::npos)
             entry.replace(at, from.size(), to);
           else
             entry = "(" + from + " not in the entry)";
           return e;
         });
    step("duplicate", Click(FormOf(page.body), "duplicate this" + which + "0)"),
         [](std::vector<std::string> e, const ListCase &) {
           e.insert(e.begin(), e[0]);
           return e;
         });
    step("lower", Click(FormOf(page.body), "lower this" + which + "0)"),
         [](std::vector<std::string> e, const ListCase &) {
           std::swap(e[0], e[1]);
           return e;
         });
    step("delete", Click(FormOf(page.body), "delete this" + which + std::to_string(list.deleted + 1) + ")"),
         [](std::vector<std::string> e, const ListCase &c) {
           e.erase(e.begin() + c.deleted + 1);
           return e;
         });
    // The create row copies the last entry before it.
    const Split now = SplitProfile(test_files::ReadFile(profile_), list.header, list.endWord);
    const std::string last = std::to_string(now.entries.size() - 1);
    step("add", Click(FormOf(page.body), "duplicate this" + which + last + ")"),
         [](std::vector<std::string> e, const ListCase &) {
           e.insert(e.end() - 1, e.back());
           return e;
         });
  }
}

}  // namespace
