// Schedule entries and the schedule file.
//
// A schedule entry says when an action runs for which profiles: a month, a
// weekday, a day of the month, an hour and a minute, each a value or "any"
// (-1), a profile text ("*" for every profile, "pattern:" and a wildcard, or
// one profile's name), an action (the configuration_mode word of the run)
// and extra command-line options.  The installation's entries are held, in
// order, in the top GlobalsStruct's scheduledItems and stored in the file
// "schedule" of the information directory, one statement per line:
//
//   scheduled "<profile>" "<action>" <month> <weekday> <day> <hour> <minute> "expanded"|"collapsed" <extra>
//
// each word followed by one blank, "*" for any, the texts escaped for
// configuration text (a quote in a pattern is "%22") and the extra options
// quoted only when they need it.  The file is read as configuration text of
// the schedule type; a hand-written statement may leave the extra options
// out.  It is rewritten whole and renamed into place, so a failed write
// leaves the old file.
//
// The list is re-read whenever the file's modification time changes; an
// entry whose run is still going on (its run copy holds the running state)
// gives its running state to the equal entry of the new list, so rewriting
// the file never starts a running entry a second time.
//
// The list is used only under scheduleLock (the periodic thread's walk, the
// scheduling page); runs hold copies that share only the running state.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "config/tree_object.h"
#include "core/pithreads.h"
#include "core/sstring.h"

struct ThreadStruct;
struct ScheduleEntryWords;

// An entry is one of the tree editor's objects (type key "scheduledaction"):
// collapsed it shows a one-line summary, expanded a small form of menus for
// the month, weekday, day of the month, hour and minute, the profile menu
// with a pattern field, the action menu and the extra options.  The menus
// submit the visible labels, which the attribute setter turns back into
// values by building every label again.
class ScheduledItem : public TreeObject {
 public:
  // The default entry: any month, weekday and day at 00:00, every profile,
  // "update_database", no extra options, collapsed.
  ScheduledItem();
  // A copy that is not running.
  ScheduledItem(const ScheduledItem &other);
  ScheduledItem &operator=(const ScheduledItem &) = delete;
  ~ScheduledItem() override = default;

  // The entry's part of the tree editor, inside the row whose controls cell
  // the editor opened; every text is HTML-escaped.
  void AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) override;
  // One submitted field: month, weekday, monthday, hour, minute, configname,
  // configpattern, configmode or extraoptions (others are ignored).  A label
  // that names no choice leaves the field as it is (month and weekday become
  // "any"); an hour above 23 or a minute above 59 is refused with an error
  // and changes nothing.  Texts are kept exactly as submitted.
  void SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute, const sstring &value,
                              long subitem) override;
  ScheduledItem *Clone() const override { return new ScheduledItem(*this); }
  // An entry may always be deleted, and always has its controls.
  using TreeObject::ControlsAllowed;
  bool ControlsAllowed() const { return true; }

  // A copy for a run of this entry: it shares the running state, so that
  // the run can end the entry's running while the list is re-read.
  ScheduledItem *CopyForRun() const;
  bool Running() const { return running_->load(); }
  void SetRunning(bool running) { running_->store(running); }
  // Equal in every field that the file holds but the expanded flag.
  bool SameEntry(const ScheduledItem &other) const;
  // Takes over the running state of other.
  void ShareRunningState(const ScheduledItem &other) { running_ = other.running_; }

  int month = -1;       // 1 (January) to 12
  int weekday = -1;     // 1 (Sunday) to 7 (Saturday)
  int dayOfMonth = -1;  // 1 to 31
  int hour = 0;         // 0 to 23
  int minute = 0;       // 0 to 59
  sstring profile = "*";
  sstring action = "update_database";
  sstring extraOptions;

 private:
  std::shared_ptr<std::atomic<bool>> running_;
};

// Guards the top GlobalsStruct's scheduledItems and the file time below.
extern PIMutex scheduleLock;

// Writes the whole list of the top GlobalsStruct to the schedule file.
// "{ERROR_WRITE_FILE}" (PARAM1 the path) when it cannot be written; the old
// file then stays as it was.
void WriteSchedule_E(ThreadStruct &ts);
// Brings the list up to date with the file: when the file's modification
// time differs from the one last seen (a missing file counts as 0), the
// list is made anew from the file (a missing file gives an empty list).  A
// statement that ends early is "{ERROR_UNEXPECTED_SCHEDULE_FILE_END}"; the
// entries before it stay, and the file is not read again until it changes.
void ReadScheduleIfChanged_E(ThreadStruct &ts);
// The line of the file that holds entry (with its newline).
sstring ScheduleLine(const ScheduledItem &entry);
// Appends the entry that a schedule statement gave to the top list.
void AddScheduledItem_E(ThreadStruct &ts, const ScheduleEntryWords &words);

// The top GlobalsStruct's list, made empty when missing.
std::vector<ScheduledItem *> &ScheduledItems(ThreadStruct &ts);

// Writes one time unit of the entry ("month", "weekday", "monthday", "hour"
// or "minute", with 12, 7, 31, 24 or 60 values): expanded a select control
// named "treevar_" + typeKey + "_" + unit + "_" + index whose options carry
// the labels, collapsed only the label of the entry's value.
void GenerateScheduleTimeMenu_E(const ScheduledItem &entry, ThreadStruct &ts, const char *unit, int value,
                                int count, const sstring &typeKey, long index);

// The profile menu of an expanded entry belongs to the administration pages
// (their profile list); they fill this seam.  It writes a select control
// named name over "all profiles", "profiles matching" and every profile,
// with the profile text selected ("*" all, "pattern:" the pattern choice).
struct ScheduleRowHooks {
  void (*WriteProfileMenu_E)(ThreadStruct &ts, const sstring &name, const sstring &profile) = nullptr;
};
extern ScheduleRowHooks scheduleRowHooks;
