// The choices that the administration menus post to the form dispatcher:
// the main menu's action (cgionly_adminmenuoption), the configuration
// page's (cgionly_configmenuoption), the buttons of the profile prompt and
// the browse page, and the database information page's return to the
// configuration page.
//
// Every choice but the viewers' "view these statistics" is the
// administrator's and is acted on only for the administrator's posted form
// with the session's anti-forgery token; anything else changes nothing.
#pragma once

struct ThreadStruct;

void HandleAdministrationMenus_E(ThreadStruct &ts);
