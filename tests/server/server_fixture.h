// A request's context for the web-server tests: the program-control
// context (option table, defaults, its own information directory) with the
// server's seams registered as main registers them.
#pragma once

#include "control/init_fixture.h"
#include "server/server.h"

namespace server_test {

class ServerContext : public control_test::ControlContext {
 public:
  ServerContext() {
    static bool registered = (RegisterServerHooks(), true);
    (void)registered;
  }
};

}  // namespace server_test
