// The view editor: the rows that the tree editor of the administration
// pages draws for one view of ConfigStruct::views (View::AddTreeRows_E), the
// rows of its subviews, and the attribute setter that applies one submitted
// field (View::SetAttributeFromForm_E).
//
// Form fields are named "treevar_view_" + attribute + "_" + view index, with
// "," + subview index for a subview's fields; image buttons are named by the
// action, the subview word (TREE_TYPE_SUBVIEW) and the indexes in
// parentheses, which the tree editor recognises when the form comes back.
// Every text from the profile (view, subview and field names, filter
// descriptions) is HTML-escaped where it is written.  Runs on the request's
// thread; no locks.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class Subview;

// The rows of subview j of view i: filters, type, sort, options, the three
// numbers and the two visibility boxes.
void AddSubviewAnnotation_E(ThreadStruct &ts, Subview &subview, long i, long j);
// The type select: one option per database field (but the visitor id) and
// per subview type; the form submits the label, which the setter maps back.
void AddTypeMenu_E(ThreadStruct &ts, Subview &subview, long i, long j);
// The select that shows or hides one available element; hidden elements'
// labels are in parentheses.
void AddElementToggleMenu_E(ThreadStruct &ts, Subview &subview, long i, long j);
// A label row with a three-character text field of the number.
void AddSubviewNumberRow_E(ThreadStruct &ts, const char *labelKey, const char *attribute, long value, long i,
                           long j);
// A hidden "false" and a check box "true" of the same name, so that the form
// always submits the flag.
void AddSubviewCheckboxRow_E(ThreadStruct &ts, const char *labelKey, const char *attribute, bool value,
                             long i, long j);
