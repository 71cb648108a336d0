// Process entry: registers every subsystem's seams, then runs the process
// (control/main_body.h).
#include "control/main_body.h"
#include "control/registration.h"

int main(int argc, char **argv) {
  RegisterEverySubsystem();
  return QuarvelMain(argc, argv);
}
