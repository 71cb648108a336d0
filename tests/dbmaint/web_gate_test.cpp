// A web request reaches the maintenance actions only past the
// administrator's gate and with the anti-forgery token of a posted form:
// both actions ask the gate first and stop, having changed nothing, when
// the request is not the administrator's or is not such a form.
#include <gtest/gtest.h>

#include <filesystem>

#include "admin/form_token.h"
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

TEST(MaintenanceFromTheWeb, BothActionsStopAtTheAdministratorsGateAndForm) {
  auto saved = controlHooks.AuthenticateAdministrator_E;
  auto savedToken = controlHooks.FormTokenPresented;
  const sstring savedInfo = GetLogAnalysisInfoDirectory();
  controlHooks.AuthenticateAdministrator_E = Gate;
  // The token check of the program, with the key of a fresh information
  // directory.
  controlHooks.FormTokenPresented = FormTokenPresented;
  test_files::TempDir info;
  SetLogAnalysisInfoDirectory((info.path() + "/").c_str());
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
    // The administrator passes, but a link (no posted form, no token)
    // changes nothing.
    letThrough = true;
    action(p.ts());
    EXPECT_EQ(gateCalls, 2);
    EXPECT_EQ(p.TakeError(), "{ERROR_FORM_TOKEN_REFUSED}|||");
    EXPECT_FALSE(std::filesystem::exists(p.File("db"))) << "the action went on";
    // Nor does a posted form with a token that the server did not make.
    p.globals().requestMethod = "POST";
    (*p.globals().cgiVariables)[kFormTokenField] = sstring(std::string(32, 'a').c_str());
    action(p.ts());
    EXPECT_EQ(p.TakeError(), "{ERROR_FORM_TOKEN_REFUSED}|||");
    // The administrator's posted form with the request's token goes on to
    // the action's own checks.
    (*p.globals().cgiVariables)[kFormTokenField] = FormToken_E(p.ts());
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
    action(p.ts());
    EXPECT_EQ(gateCalls, 4);
    std::string error = p.ts().errorOccurred ? p.TakeError() : "";
    EXPECT_EQ(error.find("No error -- exit"), std::string::npos) << error;
    EXPECT_EQ(error.find("ERROR_FORM_TOKEN_REFUSED"), std::string::npos) << error;
  }
  controlHooks.AuthenticateAdministrator_E = saved;
  controlHooks.FormTokenPresented = savedToken;
  SetLogAnalysisInfoDirectory(savedInfo);
}

}  // namespace
