// The registration of every subsystem's seams that the program makes at
// start-up, for the executable and for tests that run the whole program in
// their own process.  Kept apart from the subsystem libraries, since it
// names every subsystem.
#pragma once

void RegisterEverySubsystem();
