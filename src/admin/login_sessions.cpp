/*
 * Stores login sessions as small text files and finds them again by token. StoreLoginSession_E
 * writes what LoginSessionText produces, and FindLoginSession reads it back through
 * ParseLoginSessionText; the two formats must be changed together. The expiry is kept twice, in
 * the text, which decides, and as the file's modification time, which lets the sweep pass over
 * live sessions unread. Functions that take a token check its form before they build a path from
 * it.
 */
#include "admin/login_sessions.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/md5.h"
#include "core/raise_with_params.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

sstring SessionDirectory() {
  return GetLogAnalysisInfoDirectory() + "Sessions";
}

sstring SessionPath(const sstring &token) {
  return SessionDirectory() + "/" + MD5String(token);
}

// A value as one word of a session file: every byte other than a letter, a
// digit, "." "_" or "-" as "%" and two hexadecimal digits.
std::string Encoded(const sstring &value) {
  std::string out;
  for (unsigned long i = 0; i < value.length(); i++) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    }
  }
  return out;
}

sstring Decoded(const std::string &word) {
  // The conversion changes the text in place, so it gets a copy.
  std::string copy = word;
  ConvertEscapeSequences(copy.data());
  return sstring(copy.c_str());
}

// ParseLoginSessionText compares with these same words; a new kind needs its word in both places,
// or it would be stored as "viewer".
const char *KindWord(LoginSessionKind kind) {
  switch (kind) {
    case SessionByPassword:
      return "password";
    case SessionByCommand:
      return "command";
    case SessionAsViewer:
      break;
  }
  return "viewer";
}

int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

// The file whose modification time says when expired sessions were last
// removed.  Session files themselves carry their expiry as their
// modification time, so that removing the expired ones needs no reading.
sstring SweepMarkerPath() {
  // The marker lies among the session files, so the sweep has to skip it by name.
  return SessionDirectory() + "/LastSweep";
}

void SetModificationTime(const sstring &path, int64_t when) {
  struct timeval times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
  // The result is ignored: a file left with its time of writing is merely read by the next sweep,
  // which then goes by the expiry in the text.
  utimes(path.c_str(), times);
}

// Whether the session file at path has expired; a file whose time says so
// is read to be sure (a file from before expiries were kept as times).
bool SessionFileExpired(ThreadStruct &ts, const char *path, int64_t now) {
  struct stat status;
  // lstat does not follow links, so symbolic links and directories are never reported as expired.
  if (lstat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (static_cast<int64_t>(status.st_mtime) > now) return false;
  sstring text;
  ReadStringFromFile_E(ts, text, path);
  // A file that cannot be read is kept, whereas one that can be read but not parsed counts as
  // expired and gets removed.
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    return false;
  }
  LoginSession session;
  return !ParseLoginSessionText(text, session) || session.expires <= now;
}

}  // namespace

bool IsSessionToken(const sstring &text) {
  if (text.length() != 32) return false;
  for (unsigned long i = 0; i < 32; i++) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

sstring NewSessionToken_E(ThreadStruct &ts) {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked for, so the loop continues behind those already
    // received. A partly filled buffer is never turned into a token.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) {
      RAISE_ERROR(ts, "{ERROR_NO_RANDOM_NUMBERS}");
      return sstring();
    }
    got += static_cast<size_t>(n);
  }
  std::string token;
  for (unsigned char byte : bytes) {
    token += kHexDigits[byte >> 4];
    token += kHexDigits[byte & 15];
  }
  return token.c_str();
}

sstring LoginSessionText(const LoginSession &session) {
  std::string text;
  text += std::string("kind ") + KindWord(session.kind) + "\n";
  text += "user " + Encoded(session.user) + "\n";
  text += std::string("administrator ") + (session.administrator ? "1" : "0") + "\n";
  // Empty digests are left out; the parser's default for a missing line is the same empty string.
  if (!session.adminDigest.empty()) text += "admindigest " + Encoded(session.adminDigest) + "\n";
  if (!session.credential.empty()) text += "credential " + Encoded(session.credential) + "\n";
  for (const sstring &profile : session.profiles) text += "profile " + Encoded(profile) + "\n";
  // Both words are encoded and hold no blank, so the single blank between them is where the parser
  // splits.
  for (const auto &[profile, digest] : session.viewed)
    text += "viewed " + Encoded(profile) + " " + Encoded(digest) + "\n";
  text += std::string("remember ") + (session.remember ? "1" : "0") + "\n";
  text += "expires " + std::to_string(session.expires) + "\n";
  return text.c_str();
}

// Reads into a local session and assigns it only at the end, so the caller's session is unchanged
// when the result is false. A line with an unknown key makes the whole text invalid. Repeated
// "profile" and "viewed" lines add up in their order; of other repeated lines the last one counts.
bool ParseLoginSessionText(const sstring &text, LoginSession &session) {
  LoginSession read;
  bool sawKind = false, sawUser = false, sawExpiry = false;
  std::string all(text.c_str(), text.length());
  std::string::size_type start = 0;
  while (start < all.size()) {
    std::string::size_type end = all.find('\n', start);
    if (end == std::string::npos) return false;  // a cut-off file
    std::string line = all.substr(start, end - start);
    start = end + 1;
    std::string::size_type blank = line.find(' ');
    if (blank == std::string::npos) return false;
    // Only the first blank separates key and value, so "user " with nothing behind it is a valid
    // line with an empty name.
    std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    if (key == "kind") {
      if (value == "password")
        read.kind = SessionByPassword;
      else if (value == "command")
        read.kind = SessionByCommand;
      else if (value == "viewer")
        read.kind = SessionAsViewer;
      else
        return false;
      sawKind = true;
    } else if (key == "user") {
      read.user = Decoded(value);
      sawUser = true;
    } else if (key == "administrator") {
      read.administrator = value == "1";
    } else if (key == "admindigest") {
      read.adminDigest = Decoded(value);
    } else if (key == "credential") {
      read.credential = Decoded(value);
    } else if (key == "profile") {
      read.profiles.push_back(Decoded(value));
    } else if (key == "viewed") {
      std::string::size_type second = value.find(' ');
      if (second == std::string::npos) return false;
      read.viewed.emplace_back(Decoded(value.substr(0, second)), Decoded(value.substr(second + 1)));
    } else if (key == "remember") {
      read.remember = value == "1";
    } else if (key == "expires") {
      char *after = nullptr;
      read.expires = std::strtoll(value.c_str(), &after, 10);
      // The whole value must be a number: "12x" leaves after at the "x" and is refused, and so is
      // an empty value.
      if (value.empty() || *after) return false;
      sawExpiry = true;
    } else {
      return false;
    }
  }
  // Without these three lines the session is refused, which also covers an empty file. The others
  // may be missing and keep their defaults, so a missing "administrator" line grants nothing.
  if (!sawKind || !sawUser || !sawExpiry) return false;
  session = read;
  return true;
}

void StoreLoginSession_E(ThreadStruct &ts, const sstring &token, const LoginSession &session) {
  if (!IsSessionToken(token)) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  MakeDirectory_E(ts, SessionDirectory().c_str(), true, 0700);
  CHECK_E_VOID(ts);
  sstring path = SessionPath(token);
  WriteStringToFileWithMode_E(ts, LoginSessionText(session), path, 0600);
  CHECK_E_VOID(ts);
  // This has to follow the write, which sets the modification time to the present.
  SetModificationTime(path, session.expires);
}

bool FindLoginSession(ThreadStruct &ts, const sstring &token, LoginSession &session) {
  if (!IsSessionToken(token)) return false;
  sstring path = SessionPath(token);
  // An unknown token is an ordinary case, so it is settled here without raising a read error.
  if (!FileExists(ts, path.c_str())) return false;
  sstring text;
  ReadStringFromFile_E(ts, text, path);
  if (ts.errorOccurred) {
    // An unreadable session counts as none; the user logs in again.
    ResetErrorStream(ts);
    return false;
  }
  LoginSession read;
  if (!ParseLoginSessionText(text, read)) return false;
  // A session is over in the very second of its expiry; SessionFileExpired uses the same
  // comparison.
  if (read.expires <= Now()) {
    DeleteFile_E(ts, path.c_str(), false);
    return false;
  }
  session = read;
  return true;
}

void RevokeLoginSession(ThreadStruct &ts, const sstring &token) {
  if (!IsSessionToken(token)) return;
  DeleteFile_E(ts, SessionPath(token).c_str(), false);
}

void RemoveExpiredLoginSessions(ThreadStruct &ts) {
  const int64_t now = Now();
  sstring marker = SweepMarkerPath();
  struct stat status;
  // A marker less than 3600 seconds old ends the call. One dated in the future does not count, so
  // a clock that was set back cannot hold up the sweeps until that time comes.
  if (lstat(marker.c_str(), &status) == 0 &&
      static_cast<int64_t>(status.st_mtime) > now - kSessionSweepSeconds &&
      static_cast<int64_t>(status.st_mtime) <= now)
    return;
  sstring directory = SessionDirectory();
  DIR *listing = OpenDirectory(directory.c_str());
  // Without a session directory there is nothing to remove, and no marker is written.
  if (!listing) return;
  // The marker first: requests that come meanwhile do not sweep as well.
  WriteStringToFileWithMode_E(ts, "", marker, 0600);
  if (ts.errorOccurred) ResetErrorStream(ts);
  // The paths are collected first and deleted after the listing is closed, so the directory does
  // not change while it is being read.
  std::vector<sstring> expired;
  while (const char *path = GetNextDirectoryItem_E(ts, listing, directory.c_str(), true)) {
    if (sstring(path) == marker) continue;
    if (SessionFileExpired(ts, path, now)) expired.push_back(path);
  }
  CloseDirectory(listing);
  // An error in the listing only ends the search early; the files found so far are still removed,
  // and the request goes on without the error.
  if (ts.errorOccurred) ResetErrorStream(ts);
  for (const sstring &path : expired) DeleteFile_E(ts, path.c_str(), false);
}
