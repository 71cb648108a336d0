// A web request reaches the maintenance actions only past the
// administrator's gate: both actions ask it first and stop, having changed
// nothing, when the request is not the administrator's.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/globals.h"
#include "database/database_fixture.h"
#include "dbmaint/database_convert.h"
#include "dbmaint/expire_database.h"

namespace {

int gateCalls = 0;
bool letThrough = false;

// The gate as the administration pages keep it: the login page (which ends
// the request) for anyone but the administrator.
void Gate(ThreadStruct &ts) {
  gateCalls++;
  if (letThrough) {
    ts.isAdministrator = true;
    return;
  }
  ts.errorStream << "No error -- exit";
  MarkError(ts);
}

TEST(MaintenanceFromTheWeb, BothActionsStopAtTheAdministratorsGate) {
  auto saved = controlHooks.AuthenticateAdministrator_E;
  controlHooks.AuthenticateAdministrator_E = Gate;
  for (auto action : {ExpireDatabaseData_E, Convert61Database_E}) {
    DatabaseProfile p({{"page", kLogFieldTypePage, "/"}, {"date/time", kLogFieldTypeDateTime}}, {{0, 1}});
    p.globals().cgiRequest = true;
    p.config().expire_database_data = "1/Mar/2024";
    gateCalls = 0;
    letThrough = false;
    action(p.ts());
    EXPECT_EQ(gateCalls, 1);
    EXPECT_TRUE(p.ts().errorOccurred);
    EXPECT_FALSE(std::filesystem::exists(p.File("db"))) << "the action went on";
    p.TakeError();
    // The administrator passes; the action then goes on to its own checks.
    letThrough = true;
    action(p.ts());
    EXPECT_EQ(gateCalls, 2);
    std::string error = p.ts().errorOccurred ? p.TakeError() : "";
    EXPECT_EQ(error.find("No error -- exit"), std::string::npos) << error;
  }
  controlHooks.AuthenticateAdministrator_E = saved;
}

}  // namespace
