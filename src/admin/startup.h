// The entry pages of the administration that every page relies on: the
// title bar drawn at the top of each administration and interview page,
// and the logout.
//
// Both run on the request's thread and write into the page of the request.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// The writing of the administration pages: text added to the page of the
// request, and a text escaped for HTML.
void AddAdminPageText_E(ThreadStruct &ts, const sstring &text);
sstring AdminHTML_E(ThreadStruct &ts, const sstring &text);

// Writes the title bar with the title (a dictionary reference such as
// "{INTERVIEW_PAGE_TITLE}" is expanded with it) into the page being built:
// the template ADMIN_TITLE_BAR_TEMPLATE in the colours of
// administrative_bar_color.
void GenerateTitleBar_E(ThreadStruct &ts, const sstring &title);

// Ends the login of the request: revokes its session and remembered login
// and expires their cookies.  Then with logout_url set it sends a page that
// leads there; with a profile name after "logout" it returns, and the
// request goes on as the statistics view of that profile without the old
// login; otherwise it sends the login page with its logged-out text.  The
// pages end the request with "No error -- exit".
void LogOut_E(ThreadStruct &ts);
