// The scheduling page: the administrator's editor of the schedule, one tree
// editor over the schedule entries (control/scheduling.h).
//
// The page is the administrator's only.  A submission of its form (with the
// anti-forgery token) is applied to the entries under scheduleLock, and the
// schedule file is written, whole and renamed into place, only when the
// entries changed: opening the page leaves the file, and with it the
// scheduler's running entries, as they were.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Applies the submission, writes the schedule when it changed and sends the
// page (or the main menu); ends the request with "No error -- exit".
void GenerateSchedulingPage_E(ThreadStruct &ts);
// Applies the submission to the entries: the main menu for "cgionly_admin"
// (ending the request), else the tree editor's fields and buttons.
void HandleSchedulingForm_E(ThreadStruct &ts);
// The profile menu of an expanded entry: "all profiles", "profiles
// matching" and every profile, the entry's profile text selected.
void WriteScheduleProfileMenu_E(ThreadStruct &ts, const sstring &name, const sstring &profile);
