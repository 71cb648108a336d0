// Process entry: registers every subsystem's seams, then runs the process
// (control/main_body.h).  The web server's subordinate first leaves the
// warm starter of its request children (server/request_starter.h); a
// request child forked by it goes on from here with its own words.
#include "control/main_body.h"
#include "app/registration.h"
#include "server/request_starter.h"

int main(int argc, char **argv) {
  RegisterEverySubsystem();
  CreateRequestStarter(argc, argv);
  return QuarvelMain(argc, argv);
}
