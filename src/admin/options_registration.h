// Fills the seams of the option form controls and the options page.
// Called once at process start, before any second thread runs.
#pragma once

void RegisterOptionsPageHooks();
