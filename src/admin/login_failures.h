// Failed logins, counted per client address.
//
// Every refused login (the administrator password, a viewing password, the
// password prompt of an interview, the authentication command) is counted
// for the client's address, written to the task log as FAILED_LOGIN with
// what was refused, the profile, the address, the user name (never the
// password) and the address's count, and answered after a pause that
// doubles with every failure of that address: kFirstFailurePauseMillis for
// the first, up to kLongestFailurePauseMillis.  A count is forgotten
// kFailureMemorySeconds after its address's last failure, and when the
// address logs in.
//
// The counts are one table in the file "LoginFailures" of the information
// directory (mode 600): at most kMaxFailureAddresses lines "address TAB
// count TAB time", the oldest dropped first, rewritten in place under an
// exclusive lock by whichever request process counts, so it never grows
// with the number of requests.  Losing it loses only the counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;

inline constexpr long kFirstFailurePauseMillis = 250;
// The first pause as this process uses it; unit tests shorten it.
inline long firstFailurePauseMillis = kFirstFailurePauseMillis;
inline constexpr long kLongestFailurePauseMillis = 5000;
inline constexpr int64_t kFailureMemorySeconds = 3600;
inline constexpr size_t kMaxFailureAddresses = 4096;

// The pause after an address's n-th failure in a row (n from 1).
long FailurePauseMillis(long failures);
// Counts a refused login of user from the request's address, writes the
// task-log line and pauses.  what: "administrator", "viewing password",
// "requirepassword" (the password prompt of an interview) or
// "authentication command".  Never fails: a count
// that cannot be written still pauses (as for a first failure).
void RecordFailedLogin(ThreadStruct &ts, const char *what, const sstring &user);
// Forgets the count of the request's address (a login succeeded).
void ForgetFailedLogins(ThreadStruct &ts);
