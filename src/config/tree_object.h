// TreeObject: one item of an ordered list of configured objects that the
// tree editor of the administration pages shows and edits (the views of a
// profile, and with them their subviews).
//
// The editor draws each item's own buttons (move, duplicate, delete, expand)
// and then asks the item for its rows; it applies a submitted form one
// field at a time through the item's attribute setter, duplicates items with
// Clone, asks an item before deleting it and tells it after a duplication.
// The interface lives here, below every subsystem whose objects the editor
// lists, so that those subsystems derive from it without including the
// administration pages.
//
// The list that holds an item owns it and deletes it through the virtual
// destructor.  An item belongs to the thread that owns its profile; nothing
// here locks.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

class TreeObject {
 public:
  TreeObject() = default;
  TreeObject(const TreeObject &) = default;
  TreeObject &operator=(const TreeObject &) = default;

  // The item's editor rows for item number index of the list named by
  // typeKey ("view" ...); the editor has written the item's buttons and
  // opened its table cell.
  virtual void AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) = 0;
  // One submitted form field: attribute and value, subitem -1 for the item
  // itself or the index of one of its subitems.
  virtual void SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute, const sstring &value,
                                      long subitem) = 0;
  // A new deep copy, owned by the caller.
  virtual TreeObject *Clone() const = 0;
  // Refuses a deletion by raising an error; by default every item may go.
  virtual void CheckDelete_E(ThreadStruct &) {}
  // Called on the copy after the editor duplicated an item.
  virtual void AfterDuplicate_E(ThreadStruct &) {}
  // Whether the editor draws the item's move, duplicate and delete buttons.
  virtual bool ControlsAllowed(ThreadStruct &) { return true; }
  virtual ~TreeObject() = default;

  // Editor state: the item's rows are shown open.
  bool expanded = false;
};
