/*
 * Keeps the installation's schedule entries in memory, in step with the schedule file, and shows
 * and edits them in the tree editor. ReadScheduleIfChanged_E sets up a new list and has the
 * configuration reader fill it; AddScheduledItem_E appends the entry of each statement, and
 * WriteSchedule_E turns the list back into statements. The running flag of an entry sits behind a
 * shared pointer, so a run's copy and the entry that replaces the original after a re-read see the
 * same flag. In the editor, AddTreeRows_E writes controls whose names and labels
 * SetAttributeFromForm_E must recognise, so both sides change together. The list and the last seen
 * file time are shared state that callers use under scheduleLock.
 */
#include "control/scheduling.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/config_hooks.h"
#include "config/config_types.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"

PIMutex scheduleLock;
ScheduleRowHooks scheduleRowHooks;

namespace {

// Set during static initialisation. The comma operator makes the constant true after the
// assignment, and the delete expression stands here because the full type is known, so the virtual
// destructor runs.
const bool deleterRegistered = (
    HookedDeleter<ScheduledItem>::Delete = [](ScheduledItem *entry) { delete entry; }, true);

// The modification time of the schedule file when the list was last made,
// in nanoseconds (0: missing); guarded by scheduleLock.
int64_t lastScheduleFileTime = 0;

// Prefers the top thread's globals so that every thread works on one list; ts's own globals serve
// only while there is no top thread or it has none.
GlobalsStruct &TopGlobals(ThreadStruct &ts) {
  return topTS && topTS->globals ? *topTS->globals : *ts.globals;
}

// No separator is added, so the directory text must already end with one.
sstring SchedulePath() {
  return GetLogAnalysisInfoDirectory() + "schedule";
}

// Any failure of stat gives 0, not only a missing file.
int64_t FileTime(const sstring &path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return 0;
  // The cast comes before the multiplication so that the product is computed in 64 bits: 5 s and 7
  // ns give 5000000007.
  return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// A text of the entry as one word in double quotes that reads back as the
// text (a quote or "#" inside cannot end the word or the line).
sstring QuotedWord(const sstring &text) {
  sstring word = EscapeForConfigLine(text);
  // A result that already starts with a quote is taken as quoted and not wrapped a second time.
  if (!word.startsWith('"')) word = "\"" + word + "\"";
  return word;
}

// Only -1 means any; 0 is a real value, so midnight is written as "0 0" and not as "* *".
sstring TimeWord(int value) {
  if (value == -1) return "*";
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

// Frees the entries and the vector itself. A run that is still going on is not disturbed, since
// its copy holds its own reference to the running flag.
void DeleteEntries(std::vector<ScheduledItem *> *list) {
  if (!list) return;
  for (ScheduledItem *entry : *list) delete entry;
  delete list;
}

// Gives each new entry the running state of an equal old entry whose run
// still goes on (each old run to one new entry, first match in order).
void CarryRunningStates(std::vector<ScheduledItem *> &fresh, std::vector<ScheduledItem *> &old) {
  // Marks the old runs already handed over. With two equal old entries, the first running and the
  // second idle, and two equal new ones, the first new entry takes the flag; the second finds it
  // taken and the other idle, and so stays idle.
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

// The flag exists from construction on, so Running and SetRunning can use the pointer without a
// null test.
ScheduledItem::ScheduledItem() : running_(std::make_shared<std::atomic<bool>>(false)) {}

// Makes a flag of its own instead of copying the pointer. With a shared one, a Clone of a running
// entry would count as running, and a change to either would show in both.
ScheduledItem::ScheduledItem(const ScheduledItem &other)
    : TreeObject(other),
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
  // Replaces the fresh flag from the copy constructor with the entry's own, so SetRunning(false)
  // on the copy also reaches the entry, or its successor after a re-read.
  copy->running_ = running_;
  return copy;
}

// The expanded flag is left out, so opening or closing a row in the editor does not part an entry
// from its run.
bool ScheduledItem::SameEntry(const ScheduledItem &other) const {
  return month == other.month && weekday == other.weekday && dayOfMonth == other.dayOfMonth &&
         hour == other.hour && minute == other.minute && profile == other.profile && action == other.action &&
         extraOptions == other.extraOptions;
}

// The reference holds only until ReadScheduleIfChanged_E replaces the vector, which also deletes
// the entries; keep neither across that call.
std::vector<ScheduledItem *> &ScheduledItems(ThreadStruct &ts) {
  GlobalsStruct &top = TopGlobals(ts);
  if (!top.scheduledItems) top.scheduledItems = new std::vector<ScheduledItem *>();
  return *top.scheduledItems;
}

sstring ScheduleLine(const ScheduledItem &entry) {
  sstring line = "scheduled " + QuotedWord(entry.profile) + " " + QuotedWord(entry.action) + " ";
  // This order is the file format's order. The default entry gives "* * * 0 0" here.
  for (int value : {entry.month, entry.weekday, entry.dayOfMonth, entry.hour, entry.minute})
    line += TimeWord(value) + " ";
  line += entry.expanded ? "\"expanded\" " : "\"collapsed\" ";
  line += EscapeForConfigLine(entry.extraOptions) + " ";
  line += "\n";
  return line;
}

// Leaves lastScheduleFileTime alone, so the next ReadScheduleIfChanged_E sees the new file time
// and rebuilds the list from what was written.
void WriteSchedule_E(ThreadStruct &ts) {
  sstring text;
  for (const ScheduledItem *entry : ScheduledItems(ts)) text += ScheduleLine(*entry);
  // Written under a temporary name and renamed over the old file; a new
  // file gets the default permissions of the process's creation mask.
  WriteStringToFile_E(ts, text, SchedulePath());
  CHECK_E_VOID(ts);
}

// The list owns the new entry from here on; DeleteEntries frees it when the list is replaced.
void AddScheduledItem_E(ThreadStruct &ts, const ScheduleEntryWords &words) {
  ScheduledItem *entry = new ScheduledItem();
  entry->profile = words.configuration;
  entry->action = words.action;
  entry->month = static_cast<int>(words.month);
  entry->weekday = static_cast<int>(words.weekday);
  entry->dayOfMonth = static_cast<int>(words.dayOfMonth);
  entry->hour = static_cast<int>(words.hour);
  entry->minute = static_cast<int>(words.minute);
  entry->expanded = words.expanded;
  entry->extraOptions = words.extraOptions;
  ScheduledItems(ts).push_back(entry);
}

void ReadScheduleIfChanged_E(ThreadStruct &ts) {
  GlobalsStruct &top = TopGlobals(ts);
  const sstring path = SchedulePath();
  // Taken before the file is read: a change during the reading leaves a later time than the one
  // recorded, and the next call reads again.
  int64_t fileTime = FileTime(path);
  std::vector<ScheduledItem *> *old = nullptr;
  if (fileTime != lastScheduleFileTime) {
    // Detached but not yet deleted, because the running flags still have to be carried over to the
    // new entries.
    old = top.scheduledItems;
    top.scheduledItems = nullptr;
    // Recorded before parsing, so that a faulty file does not raise its error anew on every
    // periodic call.
    lastScheduleFileTime = fileTime;
  }
  // Also true on a first call without a file: both times are 0, so nothing was detached, yet there
  // is no list.
  if (!top.scheduledItems) {
    // Must be in place before the reading, since AddScheduledItem_E appends to whatever list the
    // top globals hold.
    top.scheduledItems = new std::vector<ScheduledItem *>();
    if (FileExists(ts, path.c_str())) ReadCheckedConfigFile_E(ts, path, "schedule", ConfigTypeSchedule);
    // Done even when the reading failed, so the entries read before the error keep their runs and
    // are not started twice.
    if (old) CarryRunningStates(*top.scheduledItems, *old);
  }
  // The error check waits until after this line; returning earlier would leak the old list.
  DeleteEntries(old);
  CHECK_E_VOID(ts);
}

// --- The entry's rows in the tree editor.

namespace {

// The actions of the menu, in its order, with their label keys.
struct ScheduleAction {
  const char *action, *labelKey;
};
// The action word is what the file and the run use, the label only what the form shows. A new
// action also needs a dictionary text "{SCHEDULER_OPERATION_<action>}" for Description_E.
constexpr ScheduleAction kScheduleActions[] = {
    {"update_database", "{SCHEDULER_UPDATE_DATABASE}"},
    {"create_database", "{SCHEDULER_BUILD_DATABASE}"},
    {"expire_database", "{SCHEDULER_EXPIRE_DATABASE}"},
    {"send_view_by_email", "{SCHEDULER_SEND_VIEW_BY_EMAIL}"},
    {"generate_html_files", "{SCHEDULER_GENERATE_HTML_FILES}"},
    {"convert_61_database", "{SCHEDULER_CONVERT_61_DATABASE}"},
};

void Write_E(ThreadStruct &ts, const sstring &text) {
  REQUIRE_HOOK(ts, AddToCGIPage_E, "page output", );
  hooks.AddToCGIPage_E(ts, text.c_str());
  CHECK_E_VOID(ts);
}

// The dictionary expansion of text, as plain text.
sstring Expanded_E(ThreadStruct &ts, const sstring &text) {
  REQUIRE_HOOK(ts, ProcessDocPage_E, "the message dictionary", sstring());
  const char *expanded = hooks.ProcessDocPage_E(ts, text.c_str(), true);
  CHECK_E(ts, sstring());
  // A null expansion counts as empty text.
  return expanded ? expanded : "";
}

sstring HTML_E(ThreadStruct &ts, const sstring &text) {
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E(ts, sstring());
  return escaped;
}

// The dictionary expansion of text, HTML-escaped.
sstring ExpandedHTML_E(ThreadStruct &ts, const sstring &text) {
  // Expansion comes first so that characters from the dictionary text are escaped too.
  sstring expanded = Expanded_E(ts, text);
  CHECK_E(ts, sstring());
  return HTML_E(ts, expanded);
}

sstring Number(long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  return text;
}

// Clock units count from 0, use "*" as their "any" label and need no dictionary; the date units
// count from 1 and take their labels from it.
bool IsClockUnit(const sstring &unit) {
  return unit == "hour" || unit == "minute";
}

// The label of the "any" choice of a unit.
sstring AnyLabel_E(ThreadStruct &ts, const sstring &unit) {
  if (IsClockUnit(unit)) return "*";
  sstring unitName = Expanded_E(ts, "{SCHED_UNIT_NAME_" + unit + "}");
  CHECK_E(ts, sstring());
  // Has to be set before "{ANY_UNIT_NAME}" is expanded, which takes the unit's name from this
  // variable.
  SetLanguageModuleLocalVariable_E(ts, "UNIT_NAME", InertText(unitName));
  CHECK_E(ts, sstring());
  return Expanded_E(ts, "{ANY_UNIT_NAME}");
}

// The label of value v of a unit.
sstring UnitLabel_E(ThreadStruct &ts, const sstring &unit, long v) {
  if (IsClockUnit(unit)) {
    char text[32];
    // Two digits, so minute 5 shows as "05"; SetClockValue_E reads that back as 5.
    std::snprintf(text, sizeof text, "%02ld", v);
    return text;
  }
  if (unit == "month") return Expanded_E(ts, "{MONTH_" + Number(v) + "}");
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", Number(v));
  CHECK_E(ts, sstring());
  return Expanded_E(ts, unit == "weekday" ? "{EVERY_WEEKDAY}" : "{DAY_N_OF_THE_MONTH}");
}

// The value of a unit whose label is text: -1 for the "any" label, 0 when no
// label of 1 to last matches.
long ValueOfLabel_E(ThreadStruct &ts, const sstring &unit, const sstring &text, long last) {
  // Labels are rebuilt from the dictionary at this moment, so a submitted label matches only if
  // the form was written with the same texts. 0 is free to mean "no match" because the date units
  // start at 1.
  sstring any = AnyLabel_E(ts, unit);
  CHECK_E(ts, 0);
  if (text == any) return -1;
  for (long v = 1; v <= last; v++) {
    sstring label = UnitLabel_E(ts, unit, v);
    CHECK_E(ts, 0);
    if (label == text) return v;
  }
  return 0;
}

// A clock value ("*" or a decimal number up to last); refused otherwise.
void SetClockValue_E(ThreadStruct &ts, int &field, const sstring &value, long last, const char *errorKey) {
  if (value == "*") {
    field = -1;
    return;
  }
  // At most nine digits, so strtol cannot overflow. A sign is no digit, so "-1" is refused and
  // "any" can come only from "*".
  bool digits = !value.empty() && value.length() <= 9;
  for (const char *p = value.c_str(); digits && *p; p++) digits = *p >= '0' && *p <= '9';
  // Base 10 is explicit because labels have leading zeros: "08" must give 8 and not be read as
  // octal.
  const long number = digits ? std::strtol(value.c_str(), nullptr, 10) : -1;
  if (!digits || number > last) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(value));
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, errorKey);
    return;
  }
  field = static_cast<int>(number);
}

// The row head of the expanded form.
void RowHead_E(ThreadStruct &ts, const char *labelKey) {
  sstring label = ExpandedHTML_E(ts, labelKey);
  CHECK_E_VOID(ts);
  Write_E(ts, "<tr><td align=\"right\" valign=\"center\"><b>" + label + "</b></td><td>\n");
  CHECK_E_VOID(ts);
}

struct Unit {
  const char *name;
  int ScheduledItem::*field;
  int count;
};
// The names become part of the control names and come back as attributes in
// SetAttributeFromForm_E, hence "monthday" for dayOfMonth.
constexpr Unit kDateUnits[] = {{"month", &ScheduledItem::month, 12},
                               {"weekday", &ScheduledItem::weekday, 7},
                               {"monthday", &ScheduledItem::dayOfMonth, 31}};

void TimeUnits_E(ThreadStruct &ts, const ScheduledItem &entry, const sstring &typeKey, long index,
                 const char *betweenDateAndClock) {
  for (const Unit &unit : kDateUnits) {
    GenerateScheduleTimeMenu_E(entry, ts, unit.name, entry.*unit.field, unit.count, typeKey, index);
    CHECK_E_VOID(ts);
  }
  // The clock menus stand outside the loop because text goes before and between them. A collapsed
  // default entry writes nothing for the date units and then " at ", "00", ":" and "00".
  Write_E(ts, betweenDateAndClock);
  CHECK_E_VOID(ts);
  GenerateScheduleTimeMenu_E(entry, ts, "hour", entry.hour, 24, typeKey, index);
  CHECK_E_VOID(ts);
  Write_E(ts, ":");
  CHECK_E_VOID(ts);
  GenerateScheduleTimeMenu_E(entry, ts, "minute", entry.minute, 60, typeKey, index);
  CHECK_E_VOID(ts);
}

// The one-line description of the entry's profiles and action.
sstring Description_E(ThreadStruct &ts, const ScheduledItem &entry) {
  sstring profiles;
  if (entry.profile == "*") {
    profiles = "{SCHEDULER_ALL_CONFIGURATIONS}";
  } else if (entry.profile.startsWith("pattern:")) {
    // Skips the 8 characters of "pattern:".
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(entry.profile.c_str() + 8));
    CHECK_E(ts, sstring());
    profiles = "{SCHEDULER_SOME_CONFIGURATIONS}";
  } else {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(entry.profile));
    CHECK_E(ts, sstring());
    profiles = "{SCHEDULER_CONFIGURATION}";
  }
  // Passed without InertText, unlike the profile text, because it is itself a dictionary key that
  // still has to be expanded inside the operation text.
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", profiles);
  CHECK_E(ts, sstring());
  for (const ScheduleAction &known : kScheduleActions)
    if (entry.action == known.action) return ExpandedHTML_E(ts, "{SCHEDULER_OPERATION_" + entry.action + "}");
  // An action the menu does not offer (a hand-written file) is shown as it
  // is written.
  return HTML_E(ts, entry.action);
}

}  // namespace

void GenerateScheduleTimeMenu_E(const ScheduledItem &entry, ThreadStruct &ts, const char *unit, int value,
                                int count, const sstring &typeKey, long index) {
  const sstring unitName = unit;
  const bool clock = IsClockUnit(unitName);
  // With count 24 the hours run from 0 to 23; with count 12 the months run from 1 to 12.
  const long first = clock ? 0 : 1;
  const long last = clock ? count - 1 : count;
  if (!entry.expanded) {
    // An "any" date unit is left out of the summary, while a clock unit needs its "*" to keep the
    // hour:minute form whole.
    if (value == -1) {
      if (clock) Write_E(ts, "*\n");
      CHECK_E_VOID(ts);
      return;
    }
    sstring label = UnitLabel_E(ts, unitName, value);
    CHECK_E_VOID(ts);
    Write_E(ts, HTML_E(ts, label) + (clock ? "" : "; "));
    CHECK_E_VOID(ts);
    return;
  }
  // For the hour of entry 2 this gives "treevar_scheduledaction_hour_2"; the unit part is the
  // attribute name that the setter compares.
  const sstring name = HTML_E(ts, "treevar_" + typeKey + "_" + unitName + "_" + Number(index));
  CHECK_E_VOID(ts);
  sstring any = AnyLabel_E(ts, unitName);
  CHECK_E_VOID(ts);
  sstring text = "<select name=" + name + ">\n<option" + (value == -1 ? " selected" : "") + ">" +
                 HTML_E(ts, any) + "\n</option>\n";
  CHECK_E_VOID(ts);
  for (long v = first; v <= last; v++) {
    sstring label = UnitLabel_E(ts, unitName, v);
    CHECK_E_VOID(ts);
    // There is no value attribute, so the browser submits the option's text without the
    // surrounding line breaks, which is the label that ValueOfLabel_E looks for.
    text += sstring("<option") + (value == v ? " selected" : "") + ">\n" + HTML_E(ts, label) + "</option>\n";
    CHECK_E_VOID(ts);
  }
  text += "</select>\n";
  if (!clock) text += "<br>\n";
  Write_E(ts, text);
  CHECK_E_VOID(ts);
}

// Both forms begin by closing the controls cell and leave their own cell open for the editor to
// close.
void ScheduledItem::AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) {
  if (!expanded) {
    Write_E(ts, "</td><td>\n");
    CHECK_E_VOID(ts);
    TimeUnits_E(ts, *this, typeKey, index, " at ");
    CHECK_E_VOID(ts);
    Write_E(ts, "<br>");
    CHECK_E_VOID(ts);
    sstring description = Description_E(ts, *this);
    CHECK_E_VOID(ts);
    Write_E(ts, description + "\n");
    CHECK_E_VOID(ts);
    return;
  }
  const sstring suffix = "_" + Number(index);
  Write_E(ts, "</td><td bgcolor=\"#f0f0f0\">\n<table border=0>\n");
  CHECK_E_VOID(ts);
  RowHead_E(ts, "{SCHEDULER_WHEN_LABEL}");
  CHECK_E_VOID(ts);
  // No text is needed before the clock here, since each expanded date menu ends with a line break.
  TimeUnits_E(ts, *this, typeKey, index, "");
  CHECK_E_VOID(ts);
  Write_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);

  RowHead_E(ts, "{SCHEDULER_CONFIGURATION_LABEL}");
  CHECK_E_VOID(ts);
  REQUIRE_SEAM(ts, scheduleRowHooks.WriteProfileMenu_E, "the profile list", );
  scheduleRowHooks.WriteProfileMenu_E(ts, "treevar_" + typeKey + "_configname" + suffix, profile);
  CHECK_E_VOID(ts);
  sstring pattern = HTML_E(ts, "treevar_" + typeKey + "_configpattern" + suffix);
  CHECK_E_VOID(ts);
  sstring text = "<input type=\"text\" name=\"" + pattern + "\"";
  // For "*" or a plain name the field stays empty, and an empty pattern is ignored on submission,
  // so the name is kept.
  if (profile.startsWith("pattern:")) {
    text += " value=\"" + HTML_E(ts, profile.c_str() + 8) + "\"";
    CHECK_E_VOID(ts);
  }
  Write_E(ts, text + ">\n</td></tr>\n");
  CHECK_E_VOID(ts);

  RowHead_E(ts, "{SCHEDULER_WHAT_TO_DO_LABEL}");
  CHECK_E_VOID(ts);
  text = "<select name=\"" + HTML_E(ts, "treevar_" + typeKey + "_configmode" + suffix) + "\">\n";
  CHECK_E_VOID(ts);
  for (const ScheduleAction &known : kScheduleActions) {
    sstring label = ExpandedHTML_E(ts, known.labelKey);
    CHECK_E_VOID(ts);
    text += sstring("<option") + (action == known.action ? " selected" : "") + ">" + label + "</option>\n";
  }
  Write_E(ts, text + "</select>\n</td></tr>\n");
  CHECK_E_VOID(ts);

  RowHead_E(ts, "{SCHEDULER_EXTRA_OPTIONS_LABEL}");
  CHECK_E_VOID(ts);
  sstring extra = HTML_E(ts, extraOptions);
  CHECK_E_VOID(ts);
  sstring extraName = HTML_E(ts, "treevar_" + typeKey + "_extraoptions" + suffix);
  CHECK_E_VOID(ts);
  Write_E(ts, "<input type=\"text\" size=\"60\" value=\"" + extra + "\"  name=\"" + extraName +
                  "\" />\n</td></tr>\n</table>\n");
  CHECK_E_VOID(ts);
}

void ScheduledItem::SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute, const sstring &value,
                                           long) {
  if (attribute == "monthday") {
    // A label of day 32 names no day and changes nothing.
    long day = ValueOfLabel_E(ts, "monthday", value, 31);
    CHECK_E_VOID(ts);
    if (day != 0) dayOfMonth = static_cast<int>(day);
  } else if (attribute == "month" || attribute == "weekday") {
    const bool isMonth = attribute == "month";
    // Unlike the day of the month, 0 is not skipped here: an unknown label turns the field into
    // -1.
    long v = ValueOfLabel_E(ts, attribute, value, isMonth ? 12 : 7);
    CHECK_E_VOID(ts);
    (isMonth ? month : weekday) = v == 0 ? -1 : static_cast<int>(v);
  } else if (attribute == "hour") {
    SetClockValue_E(ts, hour, value, 23, "{ERROR_SCHEDULE_HOUR_OUT_OF_RANGE}");
    CHECK_E_VOID(ts);
  } else if (attribute == "minute") {
    SetClockValue_E(ts, minute, value, 59, "{ERROR_SCHEDULE_MINUTE_OUT_OF_RANGE}");
    CHECK_E_VOID(ts);
  } else if (attribute == "configname") {
    REQUIRE_HOOK(ts, GetLanguageModuleVariable_E, "the message dictionary", );
    sstring all = hooks.GetLanguageModuleVariable_E(ts, "ALL_CONFIGURATIONS");
    CHECK_E_VOID(ts);
    sstring some = hooks.GetLanguageModuleVariable_E(ts, "SOME_CONFIGURATIONS");
    CHECK_E_VOID(ts);
    // The "matching" choice changes nothing by itself, because the pattern arrives separately as
    // configpattern.
    if (value == all)
      profile = "*";
    else if (value != some)
      profile = value;
  } else if (attribute == "configpattern") {
    // "web*" is stored as "pattern:web*"; the prefix tells a pattern from a profile name.
    if (!value.empty()) profile = "pattern:" + value;
  } else if (attribute == "configmode") {
    for (const ScheduleAction &known : kScheduleActions) {
      // Compared without HTML escaping, because the browser submits the decoded text. A label that
      // fits no action leaves the old one.
      sstring label = Expanded_E(ts, known.labelKey);
      CHECK_E_VOID(ts);
      if (value == label) {
        action = known.action;
        return;
      }
    }
  } else if (attribute == "extraoptions") {
    extraOptions = value;
  }
}
