// Fills the seams through which the lower subsystems reach the
// administration pages and the authentication of web users.  Called once
// at process start, before any second thread runs.
#pragma once

void RegisterAdministrationHooks();
