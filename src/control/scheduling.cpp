#include "control/scheduling.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "config/config_hooks.h"
#include "config/config_types.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"

PIMutex scheduleLock;

namespace {

const bool deleterRegistered = (
    HookedDeleter<ScheduledItem>::Delete = [](ScheduledItem *entry) { delete entry; }, true);

// The modification time of the schedule file when the list was last made,
// in nanoseconds (0: missing); guarded by scheduleLock.
int64_t lastScheduleFileTime = 0;

GlobalsStruct &TopGlobals(ThreadStruct &ts) {
  return topTS && topTS->globals ? *topTS->globals : *ts.globals;
}

sstring SchedulePath() {
  return GetLogAnalysisInfoDirectory() + "schedule";
}

int64_t FileTime(const sstring &path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return 0;
  return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// A text of the entry as one word in double quotes that reads back as the
// text (a quote or "#" inside cannot end the word or the line).
sstring QuotedWord(const sstring &text) {
  sstring word = EscapeForConfigLine(text);
  if (!word.startsWith('"')) word = "\"" + word + "\"";
  return word;
}

sstring TimeWord(int value) {
  if (value == -1) return "*";
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

void DeleteEntries(std::vector<ScheduledItem *> *list) {
  if (!list) return;
  for (ScheduledItem *entry : *list) delete entry;
  delete list;
}

// Gives each new entry the running state of an equal old entry whose run
// still goes on (each old run to one new entry, first match in order).
void CarryRunningStates(std::vector<ScheduledItem *> &fresh, std::vector<ScheduledItem *> &old) {
  std::vector<bool> taken(old.size(), false);
  for (ScheduledItem *entry : fresh) {
    for (unsigned long i = 0; i < old.size(); i++) {
      if (taken[i] || !old[i]->Running() || !entry->SameEntry(*old[i])) continue;
      entry->ShareRunningState(*old[i]);
      taken[i] = true;
      break;
    }
  }
}

}  // namespace

ScheduledItem::ScheduledItem() : running_(std::make_shared<std::atomic<bool>>(false)) {}

ScheduledItem::ScheduledItem(const ScheduledItem &other)
    : expanded(other.expanded),
      month(other.month),
      weekday(other.weekday),
      dayOfMonth(other.dayOfMonth),
      hour(other.hour),
      minute(other.minute),
      profile(other.profile),
      action(other.action),
      extraOptions(other.extraOptions),
      running_(std::make_shared<std::atomic<bool>>(false)) {}

ScheduledItem *ScheduledItem::CopyForRun() const {
  ScheduledItem *copy = new ScheduledItem(*this);
  copy->running_ = running_;
  return copy;
}

bool ScheduledItem::SameEntry(const ScheduledItem &other) const {
  return month == other.month && weekday == other.weekday && dayOfMonth == other.dayOfMonth &&
         hour == other.hour && minute == other.minute && profile == other.profile && action == other.action &&
         extraOptions == other.extraOptions;
}

std::vector<ScheduledItem *> &ScheduledItems(ThreadStruct &ts) {
  GlobalsStruct &top = TopGlobals(ts);
  if (!top.scheduledItems) top.scheduledItems = new std::vector<ScheduledItem *>();
  return *top.scheduledItems;
}

sstring ScheduleLine(const ScheduledItem &entry) {
  sstring line = "scheduled " + QuotedWord(entry.profile) + " " + QuotedWord(entry.action) + " ";
  for (int value : {entry.month, entry.weekday, entry.dayOfMonth, entry.hour, entry.minute})
    line += TimeWord(value) + " ";
  line += entry.expanded ? "\"expanded\" " : "\"collapsed\" ";
  line += EscapeForConfigLine(entry.extraOptions) + " ";
  line += "\n";
  return line;
}

void WriteSchedule_E(ThreadStruct &ts) {
  sstring text;
  for (const ScheduledItem *entry : ScheduledItems(ts)) text += ScheduleLine(*entry);
  // Written under a temporary name and renamed over the old file; a new
  // file gets the default permissions of the process's creation mask.
  WriteStringToFile_E(ts, text, SchedulePath());
  CHECK_E_VOID(ts);
}

void AddScheduledItem_E(ThreadStruct &ts, const ScheduleEntryWords &words) {
  ScheduledItem *entry = new ScheduledItem();
  entry->profile = words.configuration;
  entry->action = words.action;
  entry->month = static_cast<int>(words.month);
  entry->weekday = static_cast<int>(words.weekday);
  entry->dayOfMonth = static_cast<int>(words.dayOfMonth);
  entry->hour = static_cast<int>(words.hour);
  entry->minute = static_cast<int>(words.minute);
  entry->expanded = words.expanded ? 1 : 0;
  entry->extraOptions = words.extraOptions;
  ScheduledItems(ts).push_back(entry);
}

void ReadScheduleIfChanged_E(ThreadStruct &ts) {
  GlobalsStruct &top = TopGlobals(ts);
  const sstring path = SchedulePath();
  int64_t fileTime = FileTime(path);
  std::vector<ScheduledItem *> *old = nullptr;
  if (fileTime != lastScheduleFileTime) {
    old = top.scheduledItems;
    top.scheduledItems = nullptr;
    lastScheduleFileTime = fileTime;
  }
  if (!top.scheduledItems) {
    top.scheduledItems = new std::vector<ScheduledItem *>();
    if (FileExists(ts, path.c_str())) ReadCheckedConfigFile_E(ts, path, "schedule", ConfigTypeSchedule);
    if (old) CarryRunningStates(*top.scheduledItems, *old);
  }
  DeleteEntries(old);
  CHECK_E_VOID(ts);
}
