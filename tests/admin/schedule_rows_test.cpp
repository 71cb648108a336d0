// The schedule entries' rows in the tree editor: the collapsed summary, the
// expanded form, and every menu label read back into the value it shows;
// clock values outside the day are refused, texts are kept exactly and
// written escaped.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "admin/tree_editor_registration.h"
#include "control/init_fixture.h"
#include "control/scheduling.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "language/language_module.h"
#include "server/page_buffer.h"
#include "server/server.h"

namespace {

using control_test::ControlContext;

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Entries are built by hand, drawn through Rows and changed through Set, the same two ways a page
// shows and edits them. The fixture replaces process-wide hooks, so SetUp and TearDown must stay a
// pair.
class ScheduleRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks are copied before anything is registered, so TearDown can put back what other
    // tests in the process expect.
    savedHooks = hooks;
    RegisterServerHooks();
    RegisterTreeEditorAndScheduling();
    EnsureLanguageModuleInitialized_E(ts());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no rows are drawn without
    // the language module.
    ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    std::filesystem::create_directories(context.info() + "Configs");
    // A real profile whose name holds markup lets the expanded form's profile menu offer it and
    // show its escaping.
    test_files::WriteFile(context.info() + "Configs/web<one>", "config_name \"web<one>\"\n");
  }
  void TearDown() override {
    // The global pointer is cleared before the buffer it may point to is freed.
    context.globals().pageBuffer = nullptr;
    buffer.reset();
    hooks = savedHooks;
  }
  ThreadStruct &ts() { return context.ts(); }
  // The 3 passed below becomes the ending of the control names, as in
  // treevar_scheduledaction_month_3. The buffer stays alive as a member until the next call or
  // TearDown, but the global pointer is cleared before returning.
  std::string Rows(ScheduledItem &entry) {
    buffer = std::make_unique<PageBuffer>(ts(), 100);
    context.globals().pageBuffer = buffer.get();
    entry.AddTreeRows_E(ts(), "scheduledaction", 3);
    EXPECT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    context.globals().pageBuffer = nullptr;
    return buffer->GetString();
  }
  // An error is left standing for the caller, which either asserts that there is none or takes it
  // with TakeError.
  void Set(ScheduledItem &entry, const char *attribute, const std::string &value) {
    entry.SetAttributeFromForm_E(ts(), attribute, value.c_str(), -1);
  }

  ControlContext context;
  CoreHooks savedHooks;
  std::unique_ptr<PageBuffer> buffer;
};

// Parts that are not set are left out: no weekday appears until weekday is 2, which reads "every
// Monday" because Sunday counts as 1. Clock values are padded, so 4 and 5 give 04:05, and an hour
// of -1 is written as "*". The "pattern:" prefix selects the wording "profiles matching".
TEST_F(ScheduleRowsTest, CollapsedEntryShowsItsTimeAndDescription) {
  ScheduledItem entry;
  entry.month = 3;
  entry.dayOfMonth = 31;
  entry.hour = 4;
  entry.minute = 5;
  entry.profile = "pattern:we\"b<*";
  EXPECT_EQ(
      Rows(entry),
      "</td><td>\nMarch; day 31 of the month;  at 04:05<br>Update the database of the profiles matching "
      "we&quot;b&lt;*, in order\n");
  entry.weekday = 2;
  entry.profile = "*";
  entry.action = "expire_database";
  EXPECT_TRUE(Has(Rows(entry),
                  "March; every Monday; day 31 of the month;  at 04:05<br>"
                  "Expire data from the database of every profile\n"));
  entry.profile = "a{b}&c";
  entry.hour = -1;
  EXPECT_TRUE(Has(Rows(entry), " at *\n:05<br>Expire data from the database of the profile a{b}&amp;c\n"));
}

// The options carry no value attribute, so a browser sends their text with the surrounding line
// breaks stripped. Every label is therefore also input, and the table below feeds such labels
// back.
TEST_F(ScheduleRowsTest, ExpandedEntryIsAFormWhoseLabelsReadBackIntoTheirValues) {
  ScheduledItem entry;
  entry.expanded = true;
  entry.weekday = 7;
  entry.hour = 23;
  entry.profile = "web<one>";
  entry.extraOptions = "-v \"e\" <x>";
  const std::string rows = Rows(entry);
  for (const char *part :
       {"<select name=treevar_scheduledaction_month_3>\n<option selected>any month\n</option>",
        "<option>\nDecember</option>\n</select>\n<br>\n", "<option selected>\nevery Saturday</option>",
        "<option>\nday 31 of the month</option>",
        "<select name=treevar_scheduledaction_hour_3>\n<option>*\n</option>",
        "<option selected>\n23</option>", "<option>\n59</option>\n</select>\n",
        "<select name=treevar_scheduledaction_configname_3", "<option>all profiles",
        "<option selected>web&lt;one&gt;",
        "<input type=\"text\" name=\"treevar_scheduledaction_configpattern_3\">",
        "<select name=\"treevar_scheduledaction_configmode_3\">\n"
        "<option selected>Update the database</option>",
        "value=\"-v &quot;e&quot; &lt;x&gt;\"  name=\"treevar_scheduledaction_extraoptions_3\""})
    EXPECT_TRUE(Has(rows, part)) << part << "\n" << rows;
  // The raw forms must not occur anywhere, not even beside a correctly escaped copy.
  EXPECT_FALSE(Has(rows, "<one>")) << rows;
  EXPECT_FALSE(Has(rows, "<x>")) << rows;

  struct Case {
    const char *attribute, *label;
    // A pointer to member lets one loop check a different field in each row.
    int ScheduledItem::*field;
    int value;
  } cases[] = {
      {"month", "any month", &ScheduledItem::month, -1},
      {"month", "January", &ScheduledItem::month, 1},
      {"month", "December", &ScheduledItem::month, 12},
      {"month", "Smarch", &ScheduledItem::month, -1},
      {"weekday", "every Sunday", &ScheduledItem::weekday, 1},
      {"weekday", "every Saturday", &ScheduledItem::weekday, 7},
      {"weekday", "any weekday", &ScheduledItem::weekday, -1},
      {"monthday", "day 31 of the month", &ScheduledItem::dayOfMonth, 31},
      {"monthday", "day 32 of the month", &ScheduledItem::dayOfMonth, 31},
      {"monthday", "any day of the month", &ScheduledItem::dayOfMonth, -1},
      {"hour", "07", &ScheduledItem::hour, 7},
      {"hour", "7", &ScheduledItem::hour, 7},
      {"hour", "23", &ScheduledItem::hour, 23},
      {"hour", "*", &ScheduledItem::hour, -1},
      {"minute", "00", &ScheduledItem::minute, 0},
      {"minute", "59", &ScheduledItem::minute, 59},
  };
  // The rows share one entry and run in order. "Smarch" turns the 12 left by December into -1,
  // meaning any month, while the label for day 32 ends with the 31 that was already there.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + " " + c.label);
    Set(entry, c.attribute, c.label);
    ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    EXPECT_EQ(entry.*c.field, c.value);
  }
}

// 24 and 60 are the first values past the end of their ranges. "-1" is refused as text although -1
// is what the field stores for any hour; "*" is the way to enter that.
TEST_F(ScheduleRowsTest, ClockValuesOutsideTheDayAreRefusedAndChangeNothing) {
  ScheduledItem entry;
  entry.hour = 6;
  entry.minute = 30;
  struct Case {
    const char *attribute, *value, *error;
  } cases[] = {
      {"hour", "24", "ERROR_SCHEDULE_HOUR_OUT_OF_RANGE"},
      {"hour", "7x", "ERROR_SCHEDULE_HOUR_OUT_OF_RANGE"},
      {"hour", "-1", "ERROR_SCHEDULE_HOUR_OUT_OF_RANGE"},
      {"minute", "60", "ERROR_SCHEDULE_MINUTE_OUT_OF_RANGE"},
      {"minute", "", "ERROR_SCHEDULE_MINUTE_OUT_OF_RANGE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + " " + c.value);
    Set(entry, c.attribute, c.value);
    EXPECT_TRUE(Has(context.TakeError(), c.error));
    // Both fields are checked on each row, so a refused hour must not disturb the minute either.
    EXPECT_EQ(entry.hour, 6);
    EXPECT_EQ(entry.minute, 30);
  }
}

TEST_F(ScheduleRowsTest, ProfileActionAndExtraOptionsAreKeptExactly) {
  ScheduledItem entry;
  entry.profile = "web";
  // This label only says that a pattern is to be used. The pattern comes in its own field, so the
  // profile stays until a non-empty one arrives.
  Set(entry, "configname", "the profiles matching");
  EXPECT_EQ(entry.profile, "web");
  Set(entry, "configpattern", "");
  EXPECT_EQ(entry.profile, "web");
  // The prefix is added in storage, and the quote, "%22" and "#" after it stay as typed, with
  // nothing decoded.
  Set(entry, "configpattern", "a\"b%22#c*");
  EXPECT_EQ(entry.profile, "pattern:a\"b%22#c*");
  Set(entry, "configname", "all profiles");
  EXPECT_EQ(entry.profile, "*");
  // The name arrives unescaped, since the browser has already turned the entities of the menu back
  // into characters.
  Set(entry, "configname", "web<one>");
  EXPECT_EQ(entry.profile, "web<one>");
  // The last label is unknown, and the expected action is the one the row before it stored.
  for (const auto &[label, action] : {std::pair{"Build the database", "create_database"},
                                      std::pair{"Send a view by e-mail", "send_view_by_email"},
                                      std::pair{"Convert a version 6.1 database", "convert_61_database"},
                                      std::pair{"no such action", "convert_61_database"}}) {
    Set(entry, "configmode", label);
    EXPECT_EQ(entry.action, action) << label;
  }
  Set(entry, "extraoptions", "-v e \"x y\"\n%41");
  EXPECT_EQ(entry.extraOptions, "-v e \"x y\"\n%41");
  // An attribute name that is not known is passed over without an error.
  Set(entry, "somethingelse", "x");
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
}

}  // namespace
