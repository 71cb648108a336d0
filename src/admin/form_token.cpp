/*
 * Makes and checks the hidden token of state-changing forms. Both directions meet in FormToken_E,
 * which computes the token anew from the key file and the request's session or address, so nothing
 * is remembered between sending a form and receiving it. The key file is shared by all request
 * processes; replacing it invalidates the tokens of pages already sent.
 */
#include "admin/form_token.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "admin/login_sessions.h"
#include "admin/password.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/md5.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

sstring KeyPathname() {
  return GetLogAnalysisInfoDirectory() + "FormTokenKey";
}

// The key file's text when it holds a key (a token line), else "".
sstring ReadKey(const sstring &path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, which then counts as no key.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return sstring();
  char text[64] = {};
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  // A complete file holds 33 bytes, 32 digits and a line end; with fewer than 32 the key is still
  // being written or is damaged.
  if (got < 32) return sstring();
  sstring key(text, 32);
  return IsSessionToken(key) ? key : sstring();
}

// The key, made on first use.  Made exclusively and written whole before
// anyone reads it as complete; a reader that meets it half written waits
// a moment.
sstring FormTokenKey_E(ThreadStruct &ts) {
  const sstring path = KeyPathname();
  // With 10 ms between attempts, a file that never yields a key raises the error after about half
  // a second.
  for (int attempt = 0; attempt < 50; attempt++) {
    sstring key = ReadKey(path);
    if (!key.empty()) return key;
    // O_EXCL lets one process alone create the file; the others get EEXIST and go round to read
    // that key, so that all of them use the same one.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      sstring fresh = NewSessionToken_E(ts);
      if (ts.errorOccurred) {
        close(fd);
        // The incomplete file must go: if it stayed, later requests would find it existing but
        // without a key and fail.
        unlink(path.c_str());
        return sstring();
      }
      std::string line = std::string(fresh.c_str()) + "\n";
      bool written = WriteAllBytes(fd, line.data(), line.size()) && fsync(fd) == 0;
      close(fd);
      if (!written) {
        unlink(path.c_str());
        break;
      }
      return fresh;
    }
    if (errno != EEXIST) break;
    usleep(10000);  // being written by another request
  }
  RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path);
  return sstring();
}

sstring Hex(const unsigned char *bytes, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; i++) {
    text += kHexDigits[bytes[i] >> 4];
    text += kHexDigits[bytes[i] & 15];
  }
  return text.c_str();
}

}  // namespace

// A key longer than the 64-byte block is replaced by its 16-byte digest, a shorter one is padded
// with zeros. The key from the file enters as its 32 text characters, not as the 16 bytes they
// spell.
sstring HMACMD5(const sstring &key, const sstring &text) {
  unsigned char block[64] = {};
  if (key.length() > sizeof block) {
    MD5Context context;
    MD5Init(context);
    MD5Update(context, reinterpret_cast<const unsigned char *>(key.c_str()), key.length());
    MD5Final(context);
    std::memcpy(block, context.digest, 16);
  } else {
    std::memcpy(block, key.c_str(), key.length());
  }
  unsigned char inner[64], outer[64];
  for (size_t i = 0; i < sizeof block; i++) {
    inner[i] = static_cast<unsigned char>(block[i] ^ 0x36);
    outer[i] = static_cast<unsigned char>(block[i] ^ 0x5c);
  }
  MD5Context first;
  MD5Init(first);
  MD5Update(first, inner, sizeof inner);
  MD5Update(first, reinterpret_cast<const unsigned char *>(text.c_str()), text.length());
  MD5Final(first);
  MD5Context second;
  MD5Init(second);
  MD5Update(second, outer, sizeof outer);
  MD5Update(second, first.digest, 16);
  MD5Final(second);
  return Hex(second.digest, 16);
}

// The words "session " and "client " keep the two kinds of input apart, so an address can never
// give the token of a session. A remembered login counts as no session here, and its forms get the
// address's token.
sstring FormToken_E(ThreadStruct &ts) {
  sstring key = FormTokenKey_E(ts);
  CHECK_E(ts, sstring());
  auto found = ts.cookies.find(kSessionCookie);
  const sstring token = found == ts.cookies.end() ? sstring() : found->second;
  LoginSession session;
  if (FindLoginSession(ts, token, session) && !session.remember) return HMACMD5(key, "session " + token);
  return HMACMD5(key, "client " + ts.globals->clientAddress);
}

// Text that lacks the form of a token is refused before the key is touched. When the expected
// token cannot be made, the error is cleared and the form is refused, so the caller sees only
// false.
bool FormTokenPresented(ThreadStruct &ts) {
  sstring presented = GetCGIVar(ts, kFormTokenField);
  if (!IsSessionToken(presented)) return false;
  sstring expected = FormToken_E(ts);
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    return false;
  }
  return SameSecret(presented, expected);
}

void WriteFormTokenField_E(ThreadStruct &ts) {
  if (!ts.globals->cgiRequest) return;
  sstring token = FormToken_E(ts);
  CHECK_E_VOID(ts);
  // The token consists of hexadecimal digits, so it needs no escaping inside the attribute.
  sstring field =
      sstring("<input type=\"hidden\" name=\"") + kFormTokenField + "\" value=\"" + token + "\">\n";
  AddToCGIPage_E(ts, field.c_str());
  CHECK_E_VOID(ts);
}
