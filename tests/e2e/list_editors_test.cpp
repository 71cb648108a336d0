// The list editors over HTTP against the real built-in server on 127.0.0.1,
// logged in as the administrator with a session cookie and the session's
// form token: for each list of the bundled sample profile (log sources, log
// fields, database fields, log filters, and views the test gives it) on the
// options page, and for the schedule on the scheduling page, an entry is
// expanded and edited, duplicated, lowered, added through the create row and
// deleted, as a browser submits the page's form with the pressed image
// button; after each step the profile or the schedule file reads back with
// exactly that change (the expansion of entries aside) and nothing else in
// it changes.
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
using e2e_auth::Changes;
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

// The profile split at its log sources: one entry per source (the lines of
// the value of lsu), the rest with the value left out.
Split SplitLogSources(const std::string &text) {
  Split split;
  size_t at = text.rfind("\nlsu \"");
  if (at == std::string::npos) return split;
  at += 6;
  const size_t end = text.find('"', at);
  if (end == std::string::npos) return split;
  split.found = true;
  split.rest = text.substr(0, at) + "(list)" + text.substr(end);
  std::string value = text.substr(at, end - at);
  for (size_t escape; (escape = value.find("%0A")) != std::string::npos;) value.replace(escape, 3, "\n");
  for (const std::string &line : Lines(value)) split.entries.push_back(WithoutExpansion(line + "\n"));
  return split;
}

// The schedule file split into its entries, one a line.
Split SplitSchedule(const std::string &text) {
  Split split;
  split.found = true;
  for (const std::string &line : Lines(text)) split.entries.push_back(WithoutExpansion(line + "\n"));
  return split;
}

// A submit button's field as a browser sends it: a blank as "+".
std::string SubmitButton(const std::string &name) {
  std::string field = Encode(name);
  for (size_t at; (at = field.find("%20")) != std::string::npos;) field.replace(at, 3, "+");
  return field + "=Add";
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
    // Three views of the test's own in place of the bundled sample's.
    test_files::WriteFile(profile_, e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info) +
                                        R"(view_info
  standard
  "Overview"
    inherit
    collapsed
    "Overview" "overview" "inherit" true true entries ViewSidebar,ViewMenu 100 100 0 collapsed 
    subview_end
  "Pages"
    "singlefilter:server response:200"
    collapsed
    "Pages" "field:page" "inherit" true true entries ViewSidebar,ViewMenu,HitsColumn 100 100 0 collapsed 
    "Hosts" "field:hostname" "inherit" true true entries ViewSidebar,ViewMenu,HitsColumn 50 100 0 collapsed 
    subview_end
  "Agents"
    inherit
    collapsed
    "Agents" "field:web browser" "inherit" true true entries ViewSidebar,ViewMenu,HitsColumn 100 100 0 collapsed 
    subview_end
  view_end
)");
    // And the schedule three entries.
    test_files::WriteFile(info + "schedule",
                          "scheduled \"sample\" \"update_database\" * * * 1 10 \"collapsed\" \"\" \n"
                          "scheduled \"pattern:s*\" \"create_database\" 2 * * 3 30 \"collapsed\" \"\" \n"
                          "scheduled \"*\" \"update_database\" * 1 * 5 50 \"collapsed\" \"-v e\" \n");
  }
  // The page of a list as the administrator opens it: the options page of
  // the profile with the category's tab clicked, or the scheduling page
  // (category null).
  Page ListPage(CookieJar &admin, const std::string &token, const char *category) {
    if (!category) return Post("cgionly_adminmenuoption=scheduling&cgionly_formtoken=" + token, &admin);
    Page first = Post(
        "rfcf=sample&i=configpage&ip=configpage&cgionly_scriptsubmit=true&cgionly_configmenuoption="
        "editoptions&cgionly_formtoken=" +
            token,
        &admin);
    return Post(Body(TabClick(FormOf(first.body), category)), &admin);
  }
  std::string profile_;
};

struct ListCase {
  // The options tab that shows the list; null: the scheduling page.
  const char *category;
  const char *type;   // the list's key in its fields' names
  const char *label;  // the list's name in its buttons
  // The lines that open and close the list in the profile; null: the file
  // is cut into the list and the rest by split.
  const char *header, *endWord;
  Split (*split)(const std::string &);
  long edited;            // the entry expanded and edited
  const char *attribute;  // its field changed
  const char *value;      // to this
  const char *from, *to;  // which changes the entry's text so (null:
                          // the field's old value quoted to the new)
  long deleted;           // the entry deleted at the end
};

const ListCase kLists[] = {
    {"logsource", "logsource", "log source", nullptr, nullptr, SplitLogSources, 1, "pathname",
     "/var/log/other-access.log", nullptr, nullptr, 1},
    {"logfield", "logfield", "log field", "log_field_info", "field_end", nullptr, 1, "name", "server realm",
     "\"server domain\"", "\"server realm\"", 6},
    {"database_fields", "dbfield", "database field", "database_field_info", "field_end", nullptr, 8,
     "suppressTop", "1", "\"screen depth\" 0 ", "\"screen depth\" 1 ", 8},
    {"filter", "logfilter", "log filter", "log_filters", "filter_end", nullptr, 2, "rightExpressionValue",
     "www.example.org/", "www.example.com/", "www.example.org/", 3},
    {"statsviews", "view", "view", "view_info", "view_end", nullptr, 1, "name", "Pages \"and\" <files>",
     "\"Pages\"\n", "\"Pages %22and%22 <files>\"\n", 1},
    {nullptr, "scheduledaction", "scheduled action", nullptr, nullptr, SplitSchedule, 1, "configpattern",
     "we\"b<*", "\"pattern:s*\"", "\"pattern:we%22b<*\"", 1},
};

// The scheduling page's form, named so that the form reader finds it.
Form ScheduleForm(const std::string &body) {
  std::string named = body;
  const size_t at = named.find("<form method=\"POST\"");
  if (at != std::string::npos) named.insert(at + 5, " name=\"scheduleForm\"");
  return FormOf(named, "scheduleForm");
}

TEST_F(ListEditorsTest, EachListAddsEditsDuplicatesMovesAndDeletesAnEntry) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  for (const ListCase &list : kLists) {
    SCOPED_TRACE(list.label);
    const bool schedule = !list.category;
    const std::string file = schedule ? info + "schedule" : profile_;
    auto split = [&](const std::string &text) {
      return list.split ? list.split(text) : SplitProfile(text, list.header, list.endWord);
    };
    auto formOf = [&](const std::string &body) { return schedule ? ScheduleForm(body) : FormOf(body); };
    auto isPage = [&](const std::string &body) {
      return Has(body, schedule ? "name=\"using_scheduler\"" : "name=\"optionsForm\"");
    };
    Page page = ListPage(admin, token, list.category);
    if (!schedule) {
      // Saved once unchanged, so that the file is as the page writes it.
      page = Post(Body(TabClick(FormOf(page.body), list.category)), &admin);
      ASSERT_TRUE(Has(page.body, "name=\"ac\" value=\"" + std::string(list.category) + "\""))
          << page.body.substr(0, 3000);
    }
    ASSERT_TRUE(isPage(page.body)) << page.body.substr(0, 3000);
    const std::string which = std::string(" ") + list.label + " (";
    // One step: the request, then the list expected from the list before.
    typedef std::function<std::vector<std::string>(std::vector<std::string>, const ListCase &)> Change;
    auto step = [&](const char *name, const std::string &body, const Change &expected) {
      SCOPED_TRACE(name);
      const std::string before = test_files::ReadFile(file);
      const Split old = split(before);
      ASSERT_TRUE(old.found) << before;
      page = Post(body, &admin);
      ASSERT_TRUE(isPage(page.body)) << page.body.substr(0, 4000);
      const std::string after = test_files::ReadFile(file);
      const Split now = split(after);
      // A database field's cross-reference group comes and goes with it.
      const bool groups = std::string(list.type) == "dbfield";
      EXPECT_EQ(WithoutGroups(now.rest, groups), WithoutGroups(old.rest, groups));
      EXPECT_EQ(Joined(now.entries), Joined(expected(old.entries, list))) << after;
    };
    // The single log source is shown without the list's buttons, beside a
    // button that makes it a list of two.
    if (std::string(list.type) == "logsource") {
      ASSERT_EQ(split(test_files::ReadFile(file)).entries.size(), 1u);
      EXPECT_FALSE(Has(page.body, "name=\"delete this log source (0)\"")) << page.body;
      step("make a list", Body(FormOf(page.body)) + "&" + SubmitButton("duplicate this log source (0)"),
           [](std::vector<std::string> e, const ListCase &) {
             e.insert(e.begin(), e[0]);
             return e;
           });
    }
    const std::string edited = std::to_string(list.edited);
    step("expand", Click(formOf(page.body), "expand this" + which + edited + ")"),
         [](std::vector<std::string> e, const ListCase &) { return e; });
    const std::string field = std::string("treevar_") + list.type + "_" + list.attribute + "_" + edited;
    ASSERT_NE(ValueOf(formOf(page.body), field), "(none)") << page.body;
    const std::string oldValue = ValueOf(formOf(page.body), field);
    // The value as the file holds it: a configuration word, but in the
    // lines of the log sources.
    const bool word = list.header != nullptr;
    const std::string from = list.from ? list.from : word ? "\"" + oldValue + "\"" : oldValue;
    const std::string to = list.to ? list.to : word ? "\"" + std::string(list.value) + "\"" : list.value;
    const Form changed = With(formOf(page.body), field, list.value);
    step("edit", Body(schedule ? changed : TabClick(changed, list.category)),
         [&](std::vector<std::string> e, const ListCase &c) {
           std::string &entry = e[static_cast<size_t>(c.edited)];
           const size_t at = entry.find(from);
           if (at != std::string::npos)
             entry.replace(at, from.size(), to);
           else
             entry = "(" + from + " not in the entry)";
           return e;
         });
    step("duplicate", Click(formOf(page.body), "duplicate this" + which + "0)"),
         [](std::vector<std::string> e, const ListCase &) {
           e.insert(e.begin(), e[0]);
           return e;
         });
    step("lower", Click(formOf(page.body), "lower this" + which + "0)"),
         [](std::vector<std::string> e, const ListCase &) {
           std::swap(e[0], e[1]);
           return e;
         });
    // The copy and its original are alike: the next pair shows the move.
    step("lower another", Click(formOf(page.body), "lower this" + which + "1)"),
         [](std::vector<std::string> e, const ListCase &) {
           EXPECT_NE(e[1], e[2]);
           std::swap(e[1], e[2]);
           return e;
         });
    step("delete", Click(formOf(page.body), "delete this" + which + std::to_string(list.deleted + 1) + ")"),
         [](std::vector<std::string> e, const ListCase &c) {
           e.erase(e.begin() + c.deleted + 1);
           return e;
         });
    // The create row copies the last entry before it.
    const Split now = split(test_files::ReadFile(file));
    const std::string last = std::to_string(now.entries.size() - 1);
    step("add", Click(formOf(page.body), "duplicate this" + which + last + ")"),
         [](std::vector<std::string> e, const ListCase &) {
           e.insert(e.end() - 1, e.back());
           return e;
         });
    // A browser may send the blanks of a submit button's name as "%20".
    step("duplicate by an encoded name",
         Body(formOf(page.body)) + "&" + Encode("duplicate this" + which + "0)") + "=Duplicate",
         [](std::vector<std::string> e, const ListCase &) {
           e.insert(e.begin(), e[0]);
           return e;
         });
  }
}

TEST_F(ListEditorsTest, EachListRefusesEveryButtonWithoutTheAdministratorsForm) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  CookieJar anonymous;
  CookieJar viewer;
  LogInViewer(viewer);
  struct Who {
    const char *name;
    CookieJar *jar;
    std::string token;  // "(none)": the field is left out
  } whos[] = {
      {"no login", &anonymous, Token(&anonymous)},
      {"a viewer's login", &viewer, Token(&viewer)},
      {"the administrator without the token", &admin, "(none)"},
      {"the administrator with a wrong token", &admin, "0123456789abcdef0123456789abcdef"},
  };
  for (const ListCase &list : kLists) {
    SCOPED_TRACE(list.label);
    const bool schedule = !list.category;
    // The list as the administrator's page draws it.
    const Page page = ListPage(admin, token, list.category);
    const std::string which = std::string(" ") + list.label + " (";
    const Form drawn = schedule ? ScheduleForm(page.body) : FormOf(page.body);
    ASSERT_FALSE(drawn.empty()) << page.body.substr(0, 3000);
    const std::string field = std::string("treevar_") + list.type + "_" + list.attribute + "_0";
    const Form edited = With(drawn, field, list.value);
    const std::string requests[] = {
        Click(drawn, "expand this" + which + "0)"),
        Click(drawn, "duplicate this" + which + "0)"),
        Body(drawn) + "&" + SubmitButton("duplicate this" + which + "0)"),
        Click(drawn, "lower this" + which + "0)"),
        Click(drawn, "delete this" + which + "0)"),
        Click(drawn, "expand every " + std::string(list.label)),
        Body(schedule ? edited : TabClick(edited, list.category)),
    };
    const auto before = Listing();
    for (const Who &who : whos) {
      for (const std::string &body : requests) {
        SCOPED_TRACE(std::string(who.name) + ", " + body.substr(body.rfind('&') + 1));
        std::string sent = body;
        const size_t at = sent.find("cgionly_formtoken=");
        ASSERT_NE(at, std::string::npos);
        const size_t end = sent.find('&', at);
        sent.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
        if (who.token != "(none)") sent += "&cgionly_formtoken=" + who.token;
        Page refused = Post(sent, who.jar);
        EXPECT_FALSE(Has(refused.body, "name=\"optionsForm\"")) << refused.body.substr(0, 2000);
        EXPECT_FALSE(Has(refused.body, "name=\"using_scheduler\"")) << refused.body.substr(0, 2000);
        const bool administrator = who.jar == &admin;
        EXPECT_EQ(IsLoginPage(refused.body), !administrator) << refused.body.substr(0, 2000);
        if (administrator) {
          EXPECT_TRUE(Has(refused.body, "nothing was changed")) << refused.body.substr(0, 2000);
        }
        EXPECT_EQ(Changes(before, Listing()), "");
      }
    }
  }
}

}  // namespace
