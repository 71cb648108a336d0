// Anti-forgery tokens of the forms that change something.
//
// Every form of the web pages that changes state (a login, the first or a
// changed administrator password, forgetting a remembered login, a logout,
// cancelling a task or switching its details) carries the hidden field
// "cgionly_formtoken"; the server acts on such a form only when the field
// holds the request's token.  A page of another site cannot read this
// server's pages, so it cannot know the token, and what it makes a browser
// send is refused.
//
// The token is derived, never stored: the HMAC-MD5, under the key kept in
// the file "FormTokenKey" of the information directory (128 random bits,
// mode 600, made once), of the request's login session token when the
// request has a session, and of the client's address otherwise.  So a
// session's forms carry a token that no other session has, and a token
// tells nothing about the session token it was made from.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

inline constexpr const char kFormTokenField[] = "cgionly_formtoken";

// The token that the forms of this request's pages carry (32 lowercase
// hexadecimal digits); "" with the error set when the key file can be
// neither read nor made.
sstring FormToken_E(ThreadStruct &ts);
// Whether the submitted form carries the request's token.
bool FormTokenPresented(ThreadStruct &ts);
// Writes the hidden field with the token into the page being built; for a
// web request only.
void WriteFormTokenField_E(ThreadStruct &ts);
// HMAC-MD5 (RFC 2104) of text under key, as 32 lowercase hexadecimal digits.
sstring HMACMD5(const sstring &key, const sstring &text);
