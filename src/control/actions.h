// The second half of the run driver: with the profile loaded,
// authenticated and recorded in the task log, the run settles its final
// configuration_mode, brings the database up to date where the mode needs it
// (build, update, expire, convert) under the profile's write lock, runs the
// action, marks the task complete, records the last operation and the end
// of the task, mails the action report, and for web and CGI runs ends with
// a page.
//
// The modes: "create_database" and "update_database" read the log into the
// database (an update inside a safe update when safe_updates is on);
// "expire_database" and "convert_61_database" maintain it;
// "view_statistics" shows one statistics page to a web or CGI request;
// "generate_html_files", "send_view_by_email" and "export_view_table"
// export; an empty mode runs no action, but get_hits and print_subitems
// print database figures.  The work of each mode belongs to a later
// subsystem and is reached through control/control_hooks.h.
#pragma once

struct ThreadStruct;

// Runs the action of the run on ts; called by StartRunning_E only.
void DispatchAction_E(ThreadStruct &ts);

// The gate of a database action asked for from the web: a web request goes
// on only when it is authenticated as the administrator (anyone else gets
// the administrator's login page, which ends the request) and is a posted
// form that carries the request's anti-forgery token (else
// "{ERROR_FORM_TOKEN_REFUSED}"): a link or other GET never changes a
// database.  Command-line and scheduled runs pass.
void RequireAdministratorsForm_E(ThreadStruct &ts);
