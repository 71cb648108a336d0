// The pages through which a web user enters the administration: the
// administrator's main menu (rows of icon buttons, each posting an action
// to the form dispatcher), the viewers' profile list, and the browse page
// on which a profile name is typed.  Each ends the request with "No error
// -- exit".
#pragma once

struct ThreadStruct;

// The main menu, or, when limited is set, security_mode is "browse_only"
// or the user is not the administrator, the viewers' profile list.
void MainMenu_E(ThreadStruct &ts, bool limited);
// The browse page; its "open" variant (the words are exactly "open") opens
// a profile for the administrator.  The flag is not used.
void StartupBrowse_E(ThreadStruct &ts, bool unused);
