// The page bodies of the interviews, one handler per page name
// (interview/interview_definitions.h).
//
// The login and password pages draw forms only: what the user types is
// checked on the next request by the authentication (admin/password.h) and
// by the interview engine.  No page ever writes a password, a password
// digest or a login token into a form value.  The pages of profile creation,
// the profile lists, the administration and directory pages are not part
// of the program yet: their handlers say so on the page.
#pragma once

struct ThreadStruct;
class PageDescriptor;

// Login and password pages.
void InterviewPage_authenticate(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_configpasswordc(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_passwordc(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_passwordprefs(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_choosepassword(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_password(ThreadStruct &ts, const PageDescriptor *page);
// The pseudo-pages the engine never shows: start writes a note of an
// internal error, done fails with "{ERROR_INTERNAL_MISC}".
void InterviewPage_start(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_done(ThreadStruct &ts, const PageDescriptor *page);
