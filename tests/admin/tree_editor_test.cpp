// The tree editor on real lists: the schedule entries and the views of a
// profile.  Drawing (button names and pictures, the create row, the target
// anchor) and applying a form (fields before the button, delete, lower,
// duplicate, expand and collapse, indexes outside the list, malformed
// field names), and what is written back.
#include "admin/tree_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "admin/tree_editor_registration.h"
#include "config/config_struct.h"
#include "control/init_fixture.h"
#include "control/scheduling.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "graphs/images.h"
#include "language/language_module.h"
#include "logfilter/log_filter.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logsource/log_source_info.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/cgi_post_query.h"
#include "server/page_buffer.h"
#include "server/server.h"
#include "tables/image_tag_hooks.h"

namespace {

using control_test::ControlContext;

// A plain substring test, so expected parts must match the page byte for byte, including quotes
// and spacing.
bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Runs the tree editor against a ControlContext with the real hooks registered. The hook tables
// are globals shared by the whole test program, so they are copied before registration and put
// back afterwards; a test that registers hooks of its own is covered by the same copies.
class TreeEditorTest : public ::testing::Test {
 protected:
  // The copies of the hook tables have to be taken before the Register calls, or TearDown would
  // put back the registered state instead of the earlier one.
  void SetUp() override {
    savedHooks = hooks;
    savedConfigHooks = configHooks;
    savedImageTagHooks = imageTagHooks;
    RegisterServerHooks();
    RegisterTreeEditorAndScheduling();
    RegisterBuiltinImages();
    EnsureLanguageModuleInitialized_E(ts());
    ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    GlobalsStruct &g = context.globals();
    // This prefix turns up in the drawn pages, as in src="/picts/x.gif", so the strings expected
    // by the drawing test depend on it.
    g.picturesURL = "/picts/";
    g.picturesDirectory = (context.info() + "picts/").c_str();
    std::filesystem::create_directories(context.info() + "picts");
    g.cgiVariables->clear();
    // Names the profile "tree". The views test relies on it: it expects the edited profile in
    // Configs/tree under the information directory, which is why the Configs directory is created
    // next.
    context.Set("config_name tree");
    std::filesystem::create_directories(context.info() + "Configs");
  }
  void TearDown() override {
    // The globals hold a bare pointer to the buffer, so it is cleared before the buffer is
    // destroyed.
    context.globals().pageBuffer = nullptr;
    buffer.reset();
    hooks = savedHooks;
    configHooks = savedConfigHooks;
    imageTagHooks = savedImageTagHooks;
  }
  ThreadStruct &ts() { return context.ts(); }
  std::vector<ScheduledItem *> &Schedule() { return ScheduledItems(ts()); }
  // Appends collapsed entries in the given order. The list holds raw pointers, so a test that
  // empties it has to delete the entries before clearing the vector.
  void AddEntries(std::initializer_list<const char *> profiles) {
    for (const char *profile : profiles) {
      auto *entry = new ScheduledItem();
      entry->profile = profile;
      Schedule().push_back(entry);
    }
  }
  // Condenses the schedule into one comparable string: each profile name, a "+" if the entry is
  // expanded, then a space. Entries a and b with b expanded give "a b+ ", with the trailing space.
  std::string Profiles() {
    std::string text;
    for (const ScheduledItem *entry : Schedule())
      text += std::string(entry->profile.c_str()) + (entry->expanded ? "+" : "") + " ";
    return text;
  }
  // Draws the list of the given type into a fresh PageBuffer and returns the text. The buffer is
  // attached to the globals just for the drawing and detached before returning, so a second Draw
  // can replace it without leaving a dangling pointer there.
  std::string Draw(const char *type) {
    buffer = std::make_unique<PageBuffer>(ts(), 100);
    context.globals().pageBuffer = buffer.get();
    AddTreeAnnotation_E(ts(), type);
    // EXPECT is needed here because the ASSERT macros return without a value, which does not
    // compile in a function returning a string.
    EXPECT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    std::string text = buffer->GetString();
    context.globals().pageBuffer = nullptr;
    return text;
  }
  // Stores a field directly in the CGI variables, without the form parser. The name must therefore
  // be given in decoded form, with real spaces and parentheses and the ".x" of a picture button.
  void Form(const std::string &name, const std::string &value = "1") {
    (*context.globals().cgiVariables)[name.c_str()] = value.c_str();
  }
  std::string SchedulePath() { return context.info() + "schedule"; }

  ControlContext context;
  CoreHooks savedHooks;
  ConfigHooks savedConfigHooks;
  ImageTagHooks savedImageTagHooks;
  std::unique_ptr<PageBuffer> buffer;
};

// Entry 0 stays collapsed and entry 1 is expanded, so one page shows both states: an expand button
// and a summary for the first, a collapse button and form fields for the second.
TEST_F(TreeEditorTest, DrawsButtonsPicturesTargetAndCreateRow) {
  AddEntries({"alpha", "beta"});
  Schedule()[1]->expanded = true;
  ts().treeEditTargetItem = 1;
  // With subitem -1 the target is entry 1 itself, so the anchor is expected directly before that
  // entry's collapse button.
  ts().treeEditTargetSubitem = -1;
  const std::string page = Draw("scheduledaction");
  // Whole attribute runs are compared, not just button names, so a picture paired with the wrong
  // button is noticed. The duplicate button of entry 0 is expected with an unquoted src and that
  // of the create row with a quoted one.
  for (const char *part :
       {"name=\"delete this scheduled action (0)\" border=\"0\" width=\"14\" height=\"12\" "
        "src=\"/picts/x.gif\">",
        "name=\"lower this scheduled action (0)\" border=\"0\" width=\"14\" height=\"12\" "
        "src=\"/picts/lower.gif\">",
        "name=\"duplicate this scheduled action (0)\" border=\"0\" width=\"14\" height=\"12\" "
        "src=/picts/duplicate.gif>",
        "name=\"expand this scheduled action (0)\" border=\"0\" width=\"14\" height=\"12\" "
        "src=\"/picts/right14.gif\">",
        "<a name=\"target\"><input type=\"image\" name=\"collapse this scheduled action (1)\" border=\"0\" "
        "width=\"14\" height=\"12\" src=\"/picts/down14.gif\">",
        "name=\"expand every scheduled action\" border=\"0\" width=\"14\" height=\"12\" "
        "src=\"/picts/rright.gif\">",
        "name=\"collapse every scheduled action\" border=\"0\" width=\"14\" height=\"12\" "
        "src=\"/picts/ddown.gif\">",
        // The create row duplicates the last entry with controls.
        "name=\"duplicate this scheduled action (1)\" border=\"0\" width=\"14\" height=\"12\" "
        "src=\"/picts/duplicate.gif\">",
        "<!-- end of tree items table -->", "<!-- end of tree total table -->"})
    EXPECT_TRUE(Has(page, part)) << part << "\n" << page;
  // The last entry cannot be lowered; only the target gets the anchor; the
  // schedule has no help row.
  EXPECT_FALSE(Has(page, "lower this scheduled action (1)")) << page;
  // The first and the last occurrence being the same means there is one anchor. Two missing ones
  // would also compare equal, but the list above has already required it.
  EXPECT_EQ(page.find("<a name=\"target\">"), page.rfind("<a name=\"target\">"));
  EXPECT_FALSE(Has(page, "ho+")) << page;
  // The collapsed entry's summary and the expanded entry's form.
  EXPECT_TRUE(Has(page, " at 00:00<br>")) << page;
  // Field names end in the entry's index. Finding the suffix _1 and not _0 shows that the form is
  // drawn for the expanded entry and left out for the collapsed one.
  EXPECT_TRUE(Has(page, "name=\"treevar_scheduledaction_extraoptions_1\"")) << page;
  EXPECT_FALSE(Has(page, "treevar_scheduledaction_extraoptions_0")) << page;
}

// Without entries there is no last entry to duplicate, so the create button carries index 0.
// CollapseOneAndAllAndCreateTheFirstEntry presses this same button.
TEST_F(TreeEditorTest, EmptyListsShowOnlyTheCreateRow) {
  struct Case {
    // A null help means that the list has no help link; otherwise it is the part of the link
    // expected on the page.
    const char *type, *button, *help;
  } cases[] = {
      {"scheduledaction", "duplicate this scheduled action (0)", nullptr},
      {"view", "duplicate this view (0)", "ho+vi"},
  };
  // Both lists have to be empty for these cases, so views the profile may hold are removed first.
  ClearViews_E(context.globals());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    const std::string page = Draw(c.type);
    EXPECT_TRUE(Has(page, std::string("name=\"") + c.button + "\"")) << page;
    EXPECT_FALSE(Has(page, "expand every")) << page;
    EXPECT_FALSE(Has(page, "delete this")) << page;
    // Comparing the two booleans checks both directions at once: a link where help is given, and
    // none where it is null.
    EXPECT_EQ(Has(page, "docsLink"), c.help != nullptr) << page;
    if (c.help) {
      EXPECT_TRUE(Has(page, c.help)) << page;
    }
  }
}

// Each error is taken before the next call, so every expectation concerns one call, and the later
// check for no error starts from a clean state.
TEST_F(TreeEditorTest, UnknownTypesFailAndEveryListMakesItsOwnKindOfEntry) {
  AddTreeAnnotation_E(ts(), "nosuchlist");
  EXPECT_TRUE(Has(context.TakeError(), "ERROR_INTERNAL_MISC"));
  HandleTreeFormSubmission_E(ts(), "nosuchlist");
  EXPECT_TRUE(Has(context.TakeError(), "ERROR_INTERNAL_MISC"));
  EXPECT_EQ(CreateTreeObject_E(ts(), "nosuchlist"), nullptr);
  EXPECT_TRUE(Has(context.TakeError(), "ERROR_INTERNAL_MISC"));
  // A form that does not touch a list leaves it alone.
  Form("unrelated");
  // The list type is known here, but the single field names no button and no tree field, so the
  // submission must pass without an error.
  HandleTreeFormSubmission_E(ts(), "logsource");
  EXPECT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());

  const struct {
    const char *type;
    // The lambdas capture nothing and so convert to plain function pointers. The check is by
    // dynamic type, since CreateTreeObject_E returns the common base; both filter lists are
    // expected to yield a LogFilter.
    bool (*isRightKind)(TreeObject *);
  } kinds[] = {
      {"scheduledaction", [](TreeObject *o) { return dynamic_cast<ScheduledItem *>(o) != nullptr; }},
      {"view", [](TreeObject *o) { return dynamic_cast<View *>(o) != nullptr; }},
      {"logfield", [](TreeObject *o) { return dynamic_cast<LogFieldInfo *>(o) != nullptr; }},
      {"dbfield", [](TreeObject *o) { return dynamic_cast<DatabaseFieldInfo *>(o) != nullptr; }},
      {"logfilter", [](TreeObject *o) { return dynamic_cast<LogFilter *>(o) != nullptr; }},
      {"logparsingfilter", [](TreeObject *o) { return dynamic_cast<LogFilter *>(o) != nullptr; }},
      {"logsource",
       [](TreeObject *o) {
         auto *source = dynamic_cast<LogSourceInfo *>(o);
         // The right class is not enough for a log source: a new one must also start with the type
         // "local".
         return source != nullptr && source->type == "local";
       }},
  };
  for (const auto &kind : kinds) {
    SCOPED_TRACE(kind.type);
    // The unique_ptr takes over the new object, which is in no list yet, and deletes it at the end
    // of the round.
    std::unique_ptr<TreeObject> made(CreateTreeObject_E(ts(), kind.type));
    ASSERT_TRUE(made) << ErrorStreamText(ts());
    EXPECT_TRUE(kind.isRightKind(made.get()));
  }
}

// A change and a write are separate matters: the entry may change through a field while the file
// stays unwritten, because no button was pressed. The cases also fix that a picture button counts
// through its ".x" field, that a button without effect writes nothing, and that an index outside
// the list is ignored.
TEST_F(TreeEditorTest, ScheduleFormsChangeTheListAndWriteItWhenAButtonChangedIt) {
  // In "fields before the button" the field first renames b to bee, and the button then copies the
  // renamed entry, giving "a bee bee+ c ". Copying first would have left the copy named b. The "+"
  // shows that the copy is opened while its original stays collapsed.
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string profiles;  // after, "+" marks an expanded entry
    // Whether the schedule file must exist after the form has been handled.
    bool written;
  } cases[] = {
      {"delete",
       {{"delete this scheduled action (1).x", "3"}, {"delete this scheduled action (1).y", "4"}},
       "a c ",
       true},
      {"delete needs the click position", {{"delete this scheduled action (1).y", "4"}}, "a b c ", false},
      {"lower", {{"lower this scheduled action (0).x", "1"}}, "b a c ", true},
      {"a button name as a browser sends it",
       {{"lower+this+scheduled+action+%280%29.x", "1"}},
       "b a c ",
       true},
      {"lower of the last entry", {{"lower this scheduled action (2).x", "1"}}, "a b c ", false},
      {"duplicate by its picture",
       {{"duplicate this scheduled action (1).x", "1"}, {"duplicate this scheduled action (1).y", "2"}},
       "a b b+ c ",
       true},
      {"duplicate by a plain submit button",
       {{"duplicate this scheduled action (2)", "Create"}},
       "a b c c+ ",
       true},
      {"expand one", {{"expand this scheduled action (1).x", "1"}}, "a b+ c ", true},
      {"expand every", {{"expand every scheduled action.x", "1"}}, "a+ b+ c+ ", true},
      {"an index outside the list",
       {{"delete this scheduled action (7).x", "1"}, {"treevar_scheduledaction_configname_9", "z"}},
       "a b c ",
       false},
      {"fields before the button",
       {{"treevar_scheduledaction_configname_1", "bee"}, {"duplicate this scheduled action (1).x", "1"}},
       "a bee bee+ c ",
       true},
      {"a field alone changes the entry but presses no button",
       {{"treevar_scheduledaction_configname_0", "x"}},
       "x b c ",
       false},
  };
  // Every case starts from a, b, c with no schedule file. Without removing the file, one written
  // by an earlier case would satisfy the existence check of a later one.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (ScheduledItem *entry : Schedule()) delete entry;
    Schedule().clear();
    std::filesystem::remove(SchedulePath());
    AddEntries({"a", "b", "c"});
    context.globals().cgiVariables->clear();
    // The flag lives in the ThreadStruct and would carry over from the case before.
    ts().treeEditActionTaken = false;
    // Each field as the form parser makes it of what a browser sends.
    for (const auto &[name, value] : c.fields) {
      // The parser takes a writable character pointer, so the field is built in a string of its
      // own. Going through the parser lets "%280%29" and "+" arrive as they would from a browser.
      std::string body = name + "=" + value;
      ParseCGIPostArgs_E(ts(), body.data());
    }
    HandleTreeFormSubmission_E(ts(), "scheduledaction");
    ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    EXPECT_EQ(Profiles(), c.profiles);
    EXPECT_EQ(std::filesystem::exists(SchedulePath()), c.written);
    if (c.written) {
      std::string lines;
      // The expected file is the lines of the entries in list order with nothing added between
      // them. This checks order and completeness, while the format of a line is left to
      // ScheduleLine itself.
      for (const ScheduledItem *entry : Schedule()) lines += ScheduleLine(*entry).c_str();
      EXPECT_EQ(test_files::ReadFile(SchedulePath()), lines);
    }
  }
}

TEST_F(TreeEditorTest, CollapseOneAndAllAndCreateTheFirstEntry) {
  AddEntries({"a", "b"});
  for (ScheduledItem *entry : Schedule()) entry->expanded = true;
  Form("collapse this scheduled action (0).x");
  HandleTreeFormSubmission_E(ts(), "scheduledaction");
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  EXPECT_EQ(Profiles(), "a b+ ");
  EXPECT_TRUE(ts().treeEditActionTaken);
  // The collapsed entry becomes the target, the position at which the drawing test expects the
  // anchor.
  EXPECT_EQ(ts().treeEditTargetItem, 0);
  context.globals().cgiVariables->clear();
  // Entry a was collapsed above; opening it again gives the "every" button two expanded entries to
  // close.
  Schedule()[0]->expanded = true;
  Form("collapse every scheduled action.x");
  HandleTreeFormSubmission_E(ts(), "scheduledaction");
  EXPECT_EQ(Profiles(), "a b ");

  for (ScheduledItem *entry : Schedule()) delete entry;
  Schedule().clear();
  std::filesystem::remove(SchedulePath());
  context.globals().cgiVariables->clear();
  // Index 0 lies outside an empty list, yet it is accepted here because it is the index of the
  // create button.
  Form("duplicate this scheduled action (0).x");
  HandleTreeFormSubmission_E(ts(), "scheduledaction");
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  // The first entry starts from defaults, with profile "*" and the action "update_database". It is
  // collapsed, unlike the copy made from an existing entry.
  EXPECT_EQ(Profiles(), "* ");
  EXPECT_EQ(Schedule()[0]->action, "update_database");
}

TEST_F(TreeEditorTest, AFieldNameWithoutAttributeSeparatorIsAnInternalError) {
  AddEntries({"a"});
  // Behind the list name stands just "hour", without the "_" and index of a proper name such as
  // treevar_scheduledaction_configname_0. The submission must fail and leave no schedule file.
  Form("treevar_scheduledaction_hour", "05");
  HandleTreeFormSubmission_E(ts(), "scheduledaction");
  EXPECT_TRUE(Has(context.TakeError(), "ERROR_INTERNAL_MISC"));
  EXPECT_FALSE(std::filesystem::exists(SchedulePath()));
}

// Expanding and collapsing also write the profile, as the schedule test expects for its own file.
TEST_F(TreeEditorTest, ViewsAndTheirSubviewsAreEditedAndTheProfileWritten) {
  ClearViews_E(context.globals());
  for (const char *name : {"first", "second"}) {
    View *view = new View(ts());
    view->name = name;
    view->subviews.push_back(std::make_unique<Subview>(ts()));
    view->subviews.back()->name = (std::string(name) + "-a").c_str();
    view->subviews.push_back(std::make_unique<Subview>(ts()));
    view->subviews.back()->name = (std::string(name) + "-b").c_str();
    Views(ts()).push_back(view);
  }
  // Condenses views and subviews into one string, such as "second+[second-a second-b ]
  // first[first-a ] ", with "+" after whatever is expanded.
  auto names = [&]() {
    std::string text;
    for (const View *view : Views(ts())) {
      text += std::string(view->name.c_str()) + (view->expanded ? "+" : "") + "[";
      for (const auto &subview : view->subviews)
        text += std::string(subview->name.c_str()) + (subview->expanded ? "+" : "") + " ";
      text += "] ";
    }
    return text;
  };
  // The cases build on one another, as the lists are not reset, so their order matters. After
  // "lower" and "duplicate" the views are second, second+, first, which is why the subview cases
  // address first as view 2. In a pair such as (2,1) the view index comes first; an "every
  // subview" button carries the view index alone. A duplicated view is expanded, a duplicated
  // subview is not.
  struct Case {
    const char *name;
    const char *field;
    std::string after;
  } cases[] = {
      {"lower a view", "lower this view (0).x", "second[second-a second-b ] first[first-a first-b ] "},
      {"duplicate a view", "duplicate this view (0).x",
       "second[second-a second-b ] second+[second-a second-b ] first[first-a first-b ] "},
      {"lower a subview", "lower this subview (2,0).x",
       "second[second-a second-b ] second+[second-a second-b ] first[first-b first-a ] "},
      {"expand a subview", "expand this subview (2,1).x",
       "second[second-a second-b ] second+[second-a second-b ] first[first-b first-a+ ] "},
      {"delete a subview", "delete this subview (2,0).x",
       "second[second-a second-b ] second+[second-a second-b ] first[first-a+ ] "},
      {"delete a view", "delete this view (0).x", "second+[second-a second-b ] first[first-a+ ] "},
      {"duplicate a subview", "duplicate this subview (0,1).x",
       "second+[second-a second-b second-b ] first[first-a+ ] "},
      {"expand every subview of a view", "expand every subview (0).x",
       "second+[second-a+ second-b+ second-b+ ] first[first-a+ ] "},
      {"collapse every subview of a view", "collapse every subview (1).x",
       "second+[second-a+ second-b+ second-b+ ] first[first-a ] "},
  };
  const std::string profile = context.info() + "Configs/tree";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    context.globals().cgiVariables->clear();
    // Removed before each form, so that finding it again proves that this case wrote it.
    std::filesystem::remove(profile);
    Form(c.field);
    HandleTreeFormSubmission_E(ts(), "view");
    ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    EXPECT_EQ(names(), c.after);
    ASSERT_TRUE(std::filesystem::exists(profile));
    const std::string text = test_files::ReadFile(profile);
    // The views are written in their new order.
    std::string::size_type at = 0;
    // Each name is searched from behind the previous match, so the order in the file must follow
    // the list, and two views named second need two separate matches. The closing quote in the
    // pattern keeps "second-a" from matching.
    for (const View *view : Views(ts())) {
      at = text.find("\"" + std::string(view->name.c_str()) + "\"", at);
      ASSERT_NE(at, std::string::npos) << text;
      at++;
    }
    EXPECT_EQ(context.globals().currentConfigPathname, profile.c_str());
  }
}

}  // namespace
