// The external authentication command (option authentication_command_line).
//
// The program the option names is started directly, never through a shell,
// with exactly two arguments: the user name and the password, as the
// administrators' scripts expect them (so local users of the machine can
// see both in the process list while it runs; the option's help says so).
// Its standard input is /dev/null; its standard output is read through a
// pipe, for at most kAuthenticationCommandBytes, and the program must have
// ended within authenticationCommandSeconds of its start (also when it
// closed its output early); otherwise the program and everything it
// started in its process group are killed and the login counts as failed.  Each line of the output (ended by
// a line feed or a carriage return) is an answer:
// "*FAILED*" refuses the login whatever else was said, "*ADMIN*" makes the
// user the administrator, any other non-empty line names a profile the user
// may use; text after the last line end is not an answer.
//
// Runs on the request's thread, which blocks while the program runs.
#pragma once

#include <string>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

// The time limit; tests shorten it.
inline int authenticationCommandSeconds = 30;
inline constexpr size_t kAuthenticationCommandBytes = 65536;

struct AuthenticationAnswer {
  bool failed = false;  // "*FAILED*" was read, or the program misbehaved
  bool administrator = false;
  std::vector<sstring> profiles;  // in the order of the output
  // Whether the login is accepted: not failed, and the administrator or
  // granted at least one profile.
  bool Accepted() const { return !failed && (administrator || !profiles.empty()); }
};

// The answer that the output text gives.
AuthenticationAnswer ReadAuthenticationAnswer(const std::string &output);

// Runs the program with the user name and the password.  A program that
// cannot be executed gives no output, so a failed login.  Fails with "Can't
// fork to call authentication process" when no child process can be made.
AuthenticationAnswer RunAuthenticationCommand_E(ThreadStruct &ts, const sstring &program, const sstring &user,
                                                const sstring &password);
