// The tree editor: one generic editor for the ordered lists of configured
// objects (TreeObject, config/tree_object.h) of the administration pages.
//
// Each list has a type key ("view", "dbfield", "logfield", "logfilter",
// "logparsingfilter", "logsource", "scheduledaction") and a label (the
// dictionary text of its TREE_TYPE_ key) that names its buttons.  Drawing
// writes one table row per entry with image buttons to delete, lower,
// duplicate and expand or collapse it, then the entry's own rows; applying a
// form copies the entries' "treevar_" fields into them, performs the button
// that was pressed and writes the list back (the schedule file, or the
// profile) when a button changed it.  Only the administrator's form with
// its anti-forgery token reaches a list; anything else changes nothing.
//
// Everything runs on the request's thread and changes the lists without a
// lock; the scheduling page holds scheduleLock around the schedule.
#pragma once

#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
class TreeObject;

// Writes the editor of the list of that type into the page.  A type key that
// names no list is an internal error.
void AddTreeAnnotation_E(ThreadStruct &ts, const sstring &type);
// Applies the submitted form to the list of that type: the fields first, in
// the order of their names, then at most one button (expand and collapse of
// every entry go through all entries); writes the list back when a button
// changed it.
void HandleTreeFormSubmission_E(ThreadStruct &ts, const sstring &type);
// The fields of a refused form, applied to the list in memory so that the
// page drawn again shows what was typed: every field and check is made,
// each refusal's message appended to refusals; no button is performed and
// nothing is written.
void ApplyTreeFormFields_E(ThreadStruct &ts, const sstring &type, std::vector<sstring> &refusals);
// A new object of the type with its class's defaults, owned by the caller;
// null with an internal error for a key that names no list.
TreeObject *CreateTreeObject_E(ThreadStruct &ts, const sstring &type);
