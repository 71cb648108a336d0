// The new database of a maintenance run, written beside the current one.
//
// Expiry and conversion replace a whole database.  They write the new one
// into the safe update's copy ("<database>__su") and hand it to the safe
// update's completion, which marks it complete and swaps it in; an
// interrupted completion is finished by the next writer, and a copy left
// without the mark is dropped by it.  Until Commit_E the current database
// is never touched.  A copy that is not committed is removed when this
// object goes, with every trace of it in memory (segments made for its
// paths, the thread's write buffers).  Belongs to the action's thread,
// which holds the profile's write lock.  Not copyable.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Database actions from the web are the administrator's, from a posted
// form of this server: in a web request, the administrator's gate (the
// login page, ending the request, for anyone else) and the form's
// anti-forgery token (RequireAdministratorsForm_E, control/actions.h).
// Command-line and scheduled runs pass.
void RequireAdministratorOnTheWeb_E(ThreadStruct &ts);

class MaintenanceCopy {
 public:
  explicit MaintenanceCopy(ThreadStruct &ts) : ts_(ts) {}
  ~MaintenanceCopy();
  MaintenanceCopy(const MaintenanceCopy &) = delete;
  MaintenanceCopy &operator=(const MaintenanceCopy &) = delete;

  // An empty copy (a database built anew): the database directory in use
  // becomes the copy's.
  void BeginEmpty_E();
  // A copy of the current database (the safe update's copy).
  void BeginFromDatabase_E();
  // The copy's directory, ending in "/".
  const sstring &Directory() const { return directory_; }
  // Marks the copy complete and puts it in place of the database.
  void Commit_E();

 private:
  void Abandon();

  ThreadStruct &ts_;
  sstring directory_;
  bool begun_ = false;
};
