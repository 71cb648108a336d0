// pages_default_views -laid INFO -rfcf PROFILE -cm export_view_table:
// prints the view_info text of the default views that a new profile with
// PROFILE's database fields is given (the setup wizard's views), so that the
// benchmark can add them to a profile made on the command line.  It is the
// program itself with one change: the table export's action makes the
// default views and prints them instead of exporting a view.
#include <iostream>

#include "control/control_hooks.h"
#include "control/main_body.h"
#include "app/registration.h"
#include "core/errors.h"
#include "core/thread_struct.h"
#include "reports/view.h"

int main(int argc, char **argv) {
  RegisterEverySubsystem();
  controlHooks.ExportViewTable_E = [](ThreadStruct &ts) {
    SetViewDefaults_E(ts);
    CHECK_E_VOID(ts);
    sstring text = GetAllViewsAsString_E(ts, false);
    CHECK_E_VOID(ts);
    std::cout << text.c_str() << "\n";
  };
  return QuarvelMain(argc, argv);
}
