// Numbered server replies (FTP, SMTP): three digits, a space or a hyphen,
// text, CR LF; a hyphen opens a multi-line reply that ends with a line that
// begins with three digits and a space.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PISocket;

// Reads one reply from socket and tests it against up to three expected
// prefixes (expected2 and expected3 may be null).  A reply that arrived
// together with this one is kept in socket->pendingResponse for the next
// call, which starts from it.  Returns the whole reply with its line ends.
//
// A reply that begins with none of the prefixes sets socket->failed and
// returns ""; with reportErrors it also raises
// "{ERROR_UNEXPECTED_SERVER_RESPONSE}" (PARAM1 serverKind, PARAM2 the
// reply).  A connection that ends or stays silent before anything arrived
// returns "" without an error: callers that need a reply test for "".
// A reply longer than kMaxServerReplyLength counts as a mismatch.  The
// whole reply must arrive within the socket's read time-out; one cut short
// by it sets failed as well ("{ERROR_SERVER_REPLY_TIMED_OUT}" with
// reportErrors).
sstring GetResponseFromServer_E(ThreadStruct &ts, PISocket *socket, const char *serverKind, bool reportErrors,
                                const char *expected1, const char *expected2 = nullptr,
                                const char *expected3 = nullptr);

inline constexpr unsigned long kMaxServerReplyLength = 65536;

// Raises "{ERROR_UNEXPECTED_SERVER_RESPONSE}" with PARAM1 serverKind and
// PARAM2 the reply (made inert), at file:line.
void RaiseUnexpectedServerResponse(ThreadStruct &ts, const char *serverKind, const sstring &reply,
                                   const char *file, unsigned long line);
