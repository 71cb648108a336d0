// Schedule entries and the schedule file: the file's lines, reading them
// back, and re-reading the file when it changes.
#include <sys/stat.h>
#include <utime.h>

#include "control/scheduling.h"
#include "job_fixture.h"

using namespace job_test;

namespace {

// The fixture for the tests that use the real file. List() gives the vector held by the state
// ts(), which is the same one WriteSchedule_E writes out and ReadScheduleIfChanged_E fills, so a
// test can change entries there and see the effect in the file, or the other way round.
class ScheduleFile : public JobTest {
 protected:
  ScheduleFile() { ScheduledItems(ts()); }
  std::string Path() { return context.info() + "schedule"; }
  std::vector<ScheduledItem *> &List() { return ScheduledItems(ts()); }
  // Re-reads the file after it was written; the file's time moves on.
  void Reread() {
    // The list is read with scheduleLock held, and the lock goes at the end of this method. A
    // changed file puts new entries into the list, so tests fetch List()[i] again after a call.
    MutexLockHolder hold(ts(), scheduleLock);
    ReadScheduleIfChanged_E(ts());
  }
  // The file's time set to seconds since 1970.
  void SetFileTime(time_t when) {
    // The first value is the access time and the second the modification time. Setting whole
    // seconds by hand lets a test make two versions differ even when both are written within one
    // second.
    struct utimbuf times = {when, when};
    utime(Path().c_str(), &times);
  }
  // The entry is made with new and the list holds the plain pointer, so a test that empties the
  // list itself must delete the entries first. Time fields that are not set keep their defaults:
  // any month, weekday and day, at 0:00.
  ScheduledItem *Add(const char *profile, const char *action, const char *extra = "") {
    auto *entry = new ScheduledItem();
    entry->profile = profile;
    entry->action = action;
    entry->extraOptions = extra;
    List().push_back(entry);
    return entry;
  }
};

TEST(ScheduledItem, DefaultEntryAndItsLine) {
  ScheduledItem entry;
  // The five values stand in the order month, weekday, day of month, hour, minute. By default the
  // first three are "*" but hour and minute are 0, so a new entry means daily at midnight. The
  // line ends with a space before the line feed.
  EXPECT_EQ(ScheduleLine(entry), "scheduled \"*\" \"update_database\" * * * 0 0 \"collapsed\" \"\" \n");
  EXPECT_FALSE(entry.Running());
  EXPECT_TRUE(entry.ControlsAllowed());
}

TEST(ScheduledItem, CopiesAreNotRunningButRunCopiesShareTheRunningState) {
  ScheduledItem entry;
  entry.profile = "pattern:web*";
  entry.SetRunning(true);
  std::unique_ptr<ScheduledItem> copy(entry.Clone());
  EXPECT_EQ(copy->profile, "pattern:web*");
  EXPECT_FALSE(copy->Running());
  std::unique_ptr<ScheduledItem> run(entry.CopyForRun());
  // CopyForRun shares the state instead of copying its value, so ending the run through the copy
  // also frees the entry it came from. Clone above starts with a state of its own.
  EXPECT_TRUE(run->Running());
  run->SetRunning(false);
  EXPECT_FALSE(entry.Running());
}

TEST_F(ScheduleFile, WrittenFileReadsBackToTheSameBytes) {
  // A quote inside a value would end the quoted word too early, so it is written as %22, its
  // character code in hexadecimal.
  ScheduledItem *quoted = Add("pattern:a\"b*", "update_database", "-cn \"a b\"");
  quoted->month = 12;
  quoted->weekday = 2;
  quoted->dayOfMonth = 31;
  quoted->hour = 23;
  quoted->minute = 59;
  quoted->expanded = 1;
  // The "#" here and the "%" and "&" below mean something in the file's syntax, so they must come
  // back as plain characters of the value.
  Add("My Profile #2", "expire_database", "-ede 30 # not a comment");
  Add("100% & more", "send_view_by_email", "-vea 'it''s'");
  Add("tab\there", "create_database", "&123 line\nend");
  WriteSchedule_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  std::string written = ReadFile(Path());
  // The last entry has a line feed in its options. Written raw it would give a fifth line, so four
  // lines show that it was encoded.
  EXPECT_EQ(Lines(written).size(), 4u) << written;
  EXPECT_EQ(Lines(written)[0],
            "scheduled \"pattern:a%22b*\" \"update_database\" 12 2 31 23 59 \"expanded\" \"-cn %22a b%22\" ");

  // The list is emptied before the file is read, so what is compared below can come from the file
  // alone. The vector holds plain pointers, and clear() would not free the entries.
  for (ScheduledItem *entry : List()) delete entry;
  List().clear();
  Reread();
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  ASSERT_EQ(List().size(), 4u);
  EXPECT_EQ(List()[0]->profile, "pattern:a\"b*");
  EXPECT_EQ(List()[0]->extraOptions, "-cn \"a b\"");
  EXPECT_EQ(List()[0]->expanded, 1);
  EXPECT_EQ(List()[1]->profile, "My Profile #2");
  EXPECT_EQ(List()[1]->extraOptions, "-ede 30 # not a comment");
  EXPECT_EQ(List()[2]->profile, "100% & more");
  EXPECT_EQ(List()[3]->profile, "tab\there");
  EXPECT_EQ(List()[3]->extraOptions, "&123 line\nend");
  // Writing what was just read must give the same bytes. An escape that was not decoded on reading
  // would show here, because its "%" would be encoded a second time.
  WriteSchedule_E(ts());
  EXPECT_EQ(ReadFile(Path()), written);
}

TEST_F(ScheduleFile, HandWrittenStatementsReadAsTheirWordsSay) {
  // The first and third statements leave out the extra options, so the reader has to tell the next
  // "scheduled", or the end of the file, from a value. The second has numbers outside their ranges
  // and a word where a day belongs.
  WriteFile(Path(),
            "scheduled \"web\" \"update_database\" * * * 2 30 \"collapsed\"\n"
            "scheduled \"mail\" \"expire_database\" 25 -7 x 3 * \"expanded\" \"-v e\"\n"
            "# a comment line\n"
            "scheduled \"*\" \"create_database\" * * * * * \"collapsed\"\n");
  Reread();
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  ASSERT_EQ(List().size(), 3u);
  EXPECT_EQ(List()[0]->profile, "web");
  EXPECT_EQ(List()[0]->extraOptions, "") << "no extra options before the next statement";
  EXPECT_EQ(List()[0]->hour, 2);
  EXPECT_EQ(List()[0]->minute, 30);
  EXPECT_EQ(List()[1]->month, 25) << "numbers are read as they stand";
  EXPECT_EQ(List()[1]->weekday, -7);
  // The word "x" is no number and reads as 0, which differs from "*", stored as -1 in the minute
  // below.
  EXPECT_EQ(List()[1]->dayOfMonth, 0);
  EXPECT_EQ(List()[1]->minute, -1);
  EXPECT_EQ(List()[1]->expanded, 1);
  EXPECT_EQ(List()[1]->extraOptions, "-v e");
  EXPECT_EQ(List()[2]->extraOptions, "");
}

TEST_F(ScheduleFile, StatementThatEndsEarlyFailsOnceAndKeepsTheEntriesBeforeIt) {
  // The second statement stops after two of its five time values, so it cannot become an entry,
  // while the complete one before it stays in the list.
  WriteFile(Path(),
            "scheduled \"web\" \"update_database\" * * * 2 30 \"collapsed\" \"\"\n"
            "scheduled \"mail\" \"update_database\" * *\n");
  Reread();
  EXPECT_EQ(context.TakeError(), "{ERROR_UNEXPECTED_SCHEDULE_FILE_END}");
  ASSERT_EQ(List().size(), 1u);
  EXPECT_EQ(List()[0]->profile, "web");
  // The file's time must be remembered even when reading failed. Otherwise the same error would be
  // reported again at each look at the file.
  Reread();
  EXPECT_FALSE(ts().errorOccurred) << "the unchanged file is not read again";
  EXPECT_EQ(List().size(), 1u);
}

TEST_F(ScheduleFile, ChangedFileIsReadAgainAndADeletedOneEmptiesTheList) {
  WriteFile(Path(), "scheduled \"web\" \"update_database\" * * * 2 30 \"collapsed\" \"\"\n");
  SetFileTime(1000000000);
  Reread();
  ASSERT_EQ(List().size(), 1u);
  ScheduledItem *first = List()[0];
  Reread();
  // The address is compared, not the contents, because reading the file again would build a new
  // entry with equal values.
  EXPECT_EQ(List()[0], first) << "an unchanged file keeps the list";

  WriteFile(Path(),
            "scheduled \"web\" \"update_database\" * * * 2 30 \"collapsed\" \"\"\n"
            "scheduled \"mail\" \"update_database\" * * * 3 0 \"collapsed\" \"\"\n");
  // The time is one second before the earlier 1000000000, so the check has to be for a different
  // time and not for a later one.
  SetFileTime(999999999);
  Reread();
  EXPECT_EQ(List().size(), 2u) << "an older time is a change too";

  std::remove(Path().c_str());
  // A missing file is no error; it means that nothing is scheduled.
  Reread();
  EXPECT_FALSE(ts().errorOccurred);
  EXPECT_TRUE(List().empty());
}

TEST_F(ScheduleFile, RewritingTheFileKeepsARunningEntryRunning) {
  WriteFile(Path(),
            "scheduled \"web\" \"update_database\" * * * 2 30 \"collapsed\" \"\"\n"
            "scheduled \"mail\" \"update_database\" * * * 3 0 \"collapsed\" \"\"\n");
  Reread();
  ASSERT_EQ(List().size(), 2u);
  List()[0]->SetRunning(true);
  // The copy stands for a run in progress that goes on while the file is replaced under it.
  std::unique_ptr<ScheduledItem> run(List()[0]->CopyForRun());

  // The page rewrites the file with an entry added before the others.
  WriteFile(Path(),
            "scheduled \"new\" \"update_database\" * * * 4 0 \"collapsed\" \"\"\n"
            "scheduled \"web\" \"update_database\" * * * 2 30 \"expanded\" \"\"\n"
            "scheduled \"mail\" \"update_database\" * * * 3 0 \"collapsed\" \"\"\n");
  // The first version carries the current time, so a fixed time in the past makes sure that the
  // second counts as changed.
  SetFileTime(1200000000);
  Reread();
  ASSERT_EQ(List().size(), 3u);
  EXPECT_FALSE(List()[0]->Running());
  // The "web" entry moved from index 0 to 1 and went from "collapsed" to "expanded", yet it takes
  // over the running state. Neither its place nor that word counts when old and new entries are
  // matched.
  EXPECT_TRUE(List()[1]->Running()) << "the equal entry of a running one";
  EXPECT_FALSE(List()[2]->Running());
  // The run ends: the new list's entry is free again.
  run->SetRunning(false);
  // The copy was made from the old list's entry, so this holds only if the new entry shares the
  // same state and did not just copy a flag.
  EXPECT_FALSE(List()[1]->Running());
}

TEST_F(ScheduleFile, WriteThatFailsIsReportedAndLeavesNoFile) {
  Add("web", "update_database");
  // The directory does not exist, so the file cannot be opened. The right directory is set again
  // straight after the call, before the results are looked at.
  SetLogAnalysisInfoDirectory((context.info() + "missing/").c_str());
  WriteSchedule_E(ts());
  SetLogAnalysisInfoDirectory(context.info().c_str());
  EXPECT_EQ(context.TakeError(), "{ERROR_WRITE_FILE_REASON}");
  EXPECT_FALSE(Exists(context.info() + "missing"));
}

}  // namespace
