// A real profile for the view tests: the option table with the built-in
// defaults, the English dictionary, and the configuration language, log
// formats, statistics database and views of this build registered as the
// process entry registers them, over an information and a database
// directory of its own.  Every hook table the registrations touch is put
// back at the end, so that the other report tests of this program keep
// their own seams.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/config_types.h"
#include "core/sstring.h"
#include "fixtures/test_files.h"
#include "reports/subview.h"
#include "reports/view.h"

struct ThreadStruct;
struct ConfigStruct;
struct GlobalsStruct;

namespace views_test {

// One log field of a profile: name, type word and hierarchy dividers.
struct LogField {
  const char *name;
  const char *type;
  const char *dividers = "";
};
// One database field: its name and the deepest level it keeps (0 = all).
struct DatabaseField {
  const char *name;
  long suppressBottom = 0;
};

// The log fields of a small web log: page, date/time, hostname, server
// response, referrer, agent and size.
std::vector<LogField> WebLogFields();
// Its database fields: page, date/time, hostname, server response and the
// visitor id.
std::vector<DatabaseField> WebDatabaseFields();
// The configuration text of such a profile's structure: log_field_info,
// database_field_info and cross_reference_groups with the groups given as
// lists of field names ("" for one group holding every database field).
std::string StructureText(const std::vector<LogField> &logFields,
                          const std::vector<DatabaseField> &databaseFields,
                          const std::vector<std::vector<std::string>> &groups = {});

class ViewsProfile {
 public:
  // Reads the structure, then the options, as a profile file, and brings
  // the derived settings up to date.
  explicit ViewsProfile(const std::string &structure = StructureText(WebLogFields(), WebDatabaseFields()),
                        const std::string &options = "");
  ~ViewsProfile();
  ViewsProfile(const ViewsProfile &) = delete;
  ViewsProfile &operator=(const ViewsProfile &) = delete;

  ThreadStruct &ts() { return *thread_; }
  ConfigStruct &config() { return *config_; }
  GlobalsStruct &globals() { return *globals_; }

  // Reads configuration text of the type as the interpreter reads it; the
  // error, if any, is left set.
  void Read(const std::string &text, ConfigurationType type = ConfigTypeFile,
            const char *source = "test.cfg");
  // The error message (expanded; "" when none), and the error cleared.
  std::string TakeError();
  std::string Param(const char *name);

  std::vector<View *> &views();
  // The view_info text of the profile (the test fails on an error).
  std::string ViewInfo(bool shortForm = false);
  // The database field number of a field name, -1 for none.
  long DBField(const std::string &name);
  // A submitted form variable.
  void SetFormVariable(const std::string &name, const std::string &value);
  // Recomputes the derived settings after option changes: the option
  // copies, the log and database steps and the cached field numbers.
  void Refresh();

 private:
  test_files::TempDir directory_;
  ConfigStruct *config_;
  GlobalsStruct *globals_;
  ThreadStruct *thread_;
  struct SavedHooks;
  SavedHooks *saved_;
};

// The names of the visible elements, joined by ",".
std::string Joined(const std::vector<sstring> &names);

}  // namespace views_test
