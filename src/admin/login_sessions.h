// Login sessions: what the login cookies of a browser stand for.
//
// A successful login gets a random session token (128 bits from getrandom,
// written as 32 lowercase hexadecimal digits), which the browser presents
// in its "authpassword" cookie; "remember me" gets a second token of the
// same kind with a longer life, presented in "loganalyzersavedpassword".
// No cookie ever carries a password or a password digest.
//
// The server keeps one file per token in the directory "Sessions" of the
// information directory (mode 700, each file mode 600), named by the MD5
// digest of the token, so that the directory holds no token a browser
// could present.  Each request child is a process of its own: a session is
// written whole (temporary file and rename), revoked by removing its file,
// and read with one open, so no lock is needed.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

// How long a login lasts, and a remembered login.  A login that the
// authentication command granted, remembered or not, lasts at most
// kLoginSessionSeconds from the moment the command was asked: then the
// command is asked again.
inline constexpr int64_t kLoginSessionSeconds = 12 * 3600;
inline constexpr int64_t kRememberedLoginSeconds = 30 * 24 * 3600;
// Expired session files are looked for at most this often.
inline constexpr int64_t kSessionSweepSeconds = 3600;

// How the user of a session was accepted; it decides what still holds the
// session valid (see FindLoginSession).
enum LoginSessionKind {
  SessionByPassword,  // the administrator password
  SessionByCommand,   // the authentication command's answer
  SessionAsViewer,    // the built-in statistics viewer
};

struct LoginSession {
  LoginSessionKind kind = SessionAsViewer;
  sstring user;
  bool administrator = false;
  // SessionByPassword: the administrator password digest of the login; a
  // changed password ends the session.
  sstring adminDigest;
  // SessionAsViewer: the digest of the viewing password offered at the
  // login (guest_observer with a password), empty when none.
  sstring credential;
  // SessionByCommand: the profiles the command granted, in its order.
  std::vector<sstring> profiles;
  // SessionAsViewer: profile name and the digest of its viewing password,
  // for every profile whose viewing password the viewer typed.
  std::vector<std::pair<sstring, sstring>> viewed;
  bool remember = false;  // a remembered login, not the login of this visit
  int64_t expires = 0;    // seconds since 1970
};

// Whether text has the form of a token (32 lowercase hexadecimal digits);
// nothing else is ever looked up.
bool IsSessionToken(const sstring &text);
// A new token; "" with "{ERROR_NO_RANDOM_NUMBERS}" when the system gives no
// random bytes.
sstring NewSessionToken_E(ThreadStruct &ts);

// The session file's text, and back; false for a damaged text.
sstring LoginSessionText(const LoginSession &session);
bool ParseLoginSessionText(const sstring &text, LoginSession &session);

// Writes (or rewrites) the session of token.
void StoreLoginSession_E(ThreadStruct &ts, const sstring &token, const LoginSession &session);
// The session of token; false when the token has the wrong form, is
// unknown, has expired (its file is then removed) or its file is damaged.
bool FindLoginSession(ThreadStruct &ts, const sstring &token, LoginSession &session);
// Removes the session of token; an unknown token does nothing.
void RevokeLoginSession(ThreadStruct &ts, const sstring &token);
// Removes every expired session file, when the last look for them is
// kSessionSweepSeconds old (a file "LastSweep" keeps its time); each
// session file's modification time is its expiry, so only files whose
// time has passed are read.
void RemoveExpiredLoginSessions(ThreadStruct &ts);
