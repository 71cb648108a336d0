// Who the user of a web request is, and the administrator password.
//
// Once per web request (CGI or built-in server) AuthenticateUser_E decides
// the user: the administrator (by password, by a trusted client address,
// or by the authentication command's "*ADMIN*"), the built-in statistics
// viewer guest_observer, or a user whom the authentication command grants
// profiles.  The decision lives in the request's ThreadStruct
// (authenticationDone, isAdministrator, authenticatedUsername ...); a login
// is carried to later requests by a session token (admin/login_sessions.h),
// never by a password.  Command-line and scheduled runs are never asked:
// the gates below let them pass.
//
// The administrator password is kept as the 32 hexadecimal digits of its
// MD5 digest in "AdminPassword" of the information directory.  While there
// is none, every web request is led to the choose-password page, which is
// served only to a request from this machine or to one that presents the
// one-time set-up token of "SetupToken" (mode 600), written and printed on
// the console when the web server starts; a request that does not name
// this server as its host is refused outright.
//
// Refused logins are counted per client address and answered more slowly
// (admin/login_failures.h); what a form offers is tried only when the form
// carries its anti-forgery token (admin/form_token.h).
//
// Everything runs on the request's one thread; nothing here takes a lock.
// The login and password pages themselves are interview pages
// (src/interview); this unit only starts them.
#pragma once

#include "core/sstring.h"
#include "reports/report_hooks.h"

struct ThreadStruct;

// The built-in user names kAdministratorUser and kViewerUser are in
// reports/report_hooks.h.

// The cookies: the session token and the name of its user, and the
// remembered login of "remember me".
inline constexpr const char kSessionCookie[] = "authpassword";
inline constexpr const char kUserCookie[] = "authusername";
inline constexpr const char kRememberCookie[] = "loganalyzersavedpassword";
inline constexpr const char kRememberedUserCookie[] = "loganalyzersavedusername";
// The set-up token once a request from another address has presented it.
inline constexpr const char kSetupTokenCookie[] = "quarvelsetup";

// Decides the user of a web request, or sends the login page and ends the
// request with "No error -- exit".  Fails only when a step fails (the
// authentication command cannot be started, a cookie cannot be set).
void AuthenticateUser_E(ThreadStruct &ts);
// The gate of every administration page: for a web request whose user is
// not the administrator, the login page instead (ending the request).
void AuthenticateAdministrator_E(ThreadStruct &ts);
// Whether the user of the request may use the profile (true for every run
// that is not a web request, and for an empty name).  Checks the profile's
// viewing password for the built-in viewer.  False also when a step
// failed, with the error set.
bool AuthenticateConfigForCurrentUser(ThreadStruct &ts, const char *configName);
// Called by every form of the web pages after its opening tag: writes the
// hidden field with the request's anti-forgery token (admin/form_token.h).
// The login itself travels in cookies.  Fails only when the token's key can
// be neither read nor made.
void AddFormAuthenticationVariables_E(ThreadStruct &ts);
// Whether the request offers a password (the login form, the
// choose-password or viewing-password page) from a form that does not
// carry its anti-forgery token: nothing it offers is tried.
bool LoginFormRefused(ThreadStruct &ts);
// Whether a user name may be tried: no CR, LF or ";".
bool UserNameAllowed(const sstring &user);

// Loads ts.administratorPasswordDigest from "AdminPassword" (moving an
// older "QuarvelPassword" to that name first); while there is none, runs
// the first-password steps, which may show the choose-password page and
// end the request, or store the password chosen by the submitted form.
void GetPassword_E(ThreadStruct &ts);
// Only the loading step of GetPassword_E: false when there is no password
// file; the digest stays empty for a file that holds none.
// "{ERROR_READ_FILE}" for a file that cannot be read.
bool LoadAdministratorPasswordDigest_E(ThreadStruct &ts);
// Writes ts.administratorPasswordDigest to "AdminPassword" with the mode of
// password_file_permissions; nothing when the digest is empty or an
// authentication command is set.  "{ERROR_WRITE_FILE}" on failure.
void SaveAdminPassword_E(ThreadStruct &ts);

// The stored form of the password: text is a valid AdminPassword content
// when it is exactly 32 hexadecimal digits, optionally followed by one line
// end; digest is then its lowercase form.  False for anything else
// (empty, damaged, or the older scrambled kind).
bool ParseAdminPasswordText(const sstring &text, sstring &digest);
// Whether an administrator password has been set (its file exists, in the
// present or the older name), whether or not this request has loaded it.
bool AdministratorPasswordExists(ThreadStruct &ts);
// Whether "AdminPassword" exists but holds no usable digest: every login
// with the administrator password is then refused, and the login page says
// why.
bool AdministratorPasswordUnusable(ThreadStruct &ts);

// Whether the client address of the request is one of trusted_hosts; with
// the verbose letter "a" the answer is written to the verbose output.
bool ClientHostIsTrusted_E(ThreadStruct &ts);
// Whether address is one of the words of trustedHosts (separated by
// blanks): an address matches a word equal to it, or a word "address/bits"
// (IPv4 or IPv6) whose range holds it; never a part of a word.
bool HostIsTrusted(const sstring &address, const sstring &trustedHosts);
// Whether the request comes from this machine itself: from the loopback
// address and not through a proxy (a request carrying a forwarding header
// came from wherever the proxy was asked).
bool RequestFromThisMachine(ThreadStruct &ts);
// The host name of a Host header value: without its port, an IPv6 literal
// without its brackets, without a final ".", lowercase.
sstring HostNameOf(const sstring &host);
// Whether the request's Host names this server: a loopback address or
// "localhost", the server's host name or address (server_hostname, or the
// address it serves on), the web server's SERVER_NAME under CGI, or this
// machine's name.  While no administrator password exists, every other
// request is refused.
bool HostIsThisServer(ThreadStruct &ts);

// Whether a request may set the first administrator password (and choose
// the information and server directories before it): one that names this
// server as its host (HostIsThisServer) and comes from this machine
// (RequestFromThisMachine) or presents the set-up token, as the form
// field cgionly_setuptoken (the cookie quarvelsetup is then set) or as that
// cookie.  A request from another address while no token exists makes one
// (not shown), which the administrator reads from the file.
bool FirstRunRequestAllowed_E(ThreadStruct &ts);
// The same answer, without setting the cookie or making a token.
bool FirstRunRequestPermitted(ThreadStruct &ts);
// Whether the request may use the set-up pages that choose the information
// and statistics server directories: before any administrator password
// exists (and no authentication command is set), a request that may set the
// first one (any other gets the page that sets it, asking for the set-up
// token, and the request ends); afterwards the administrator (anyone else
// gets the login page, and the request ends).
bool SetupPagesAllowed_E(ThreadStruct &ts);
// Whether the request offered a set-up token that was refused.
bool SetupTokenRefused(ThreadStruct &ts);
// The path of the set-up token file.
sstring SetupTokenPathname();
// At the start of the web server: while no administrator password exists
// (and no authentication command is set), a new set-up token replaces the
// file and is printed on the console; otherwise an old token file is
// removed.
void AnnounceSetupToken_E(ThreadStruct &ts);

// Who may change or cancel a task (its "ConfigUpdate" and "Cancel"): the
// session that started it (recorded as the task file "Owner", holding the
// digest of the session's token, never the token) or the administrator.
// Decided quietly from the request's cookies and address: no login page.
// A task started without a login has no owner; only this machine
// (RequestFromThisMachine) and the administrator may control it.
void RecordTaskOwner_E(ThreadStruct &ts);
bool MayControlTask(ThreadStruct &ts, unsigned long task);
// Whether the request comes from the session that started the task (the
// command line always does); only it gets the cookies the task's pages set.
bool IsTaskOwner(ThreadStruct &ts, unsigned long task);

// The MD5 digest of every byte of text, as 32 lowercase hexadecimal digits.
sstring GetMD5DigestOfString(const sstring &text);
// Compares two texts in a time that does not depend on where they differ.
bool SameSecret(const sstring &a, const sstring &b);
