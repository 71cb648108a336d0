// Where a submitted form takes effect.
//
// The run driver calls HandleCGIFormSubmission_E once in every web or CGI
// request, after the query-string words and before authentication.  It
// looks at the form's variables in one fixed order: the scheduling page's
// form, the help and search pages, the main menu's profile actions
// (delete, rename), stopping the server, then every variable through
// HandleCGIVariable_E (option values become configuration text), the
// menus' pages and wizards, the form's configuration text, the
// configuration page's menu (write, save changes, save, the database
// actions), the main menu's navigation and the tree editor.
//
// Every step that changes a stored profile, a database, the schedule or the
// running server first requires the administrator's posted form with the
// session's anti-forgery token: anyone else gets the login page, a form
// without the token "{ERROR_FORM_TOKEN_REFUSED}", and nothing changes.  The
// rebuild and the update of a database are also open to a user who may
// view the profile's statistics when its allow_viewers_to_rebuild is on,
// again only with the token.
// Option values of a form are applied only after the request's user is
// known, so that the web rules judge them by who sent them.  A profile name
// that a form names to delete, rename or save is a name (save_click.h),
// never a path, and is never spliced into configuration text unescaped.
#pragma once

struct ThreadStruct;

void HandleCGIFormSubmission_E(ThreadStruct &ts);
