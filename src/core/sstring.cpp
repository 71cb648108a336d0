/*
 * Implements the owning byte string and the free text operations beside it. A string pairs a
 * buffer with a length that must equal strlen of that buffer, because some operations trust the
 * length and others the terminating NUL. Operations that change the size build a complete new
 * buffer first and then hand it to Adopt, the one place that replaces a live string's buffer. Case
 * conversion, setChar and percent decoding work in place. ReplaceAll_E builds its result in the
 * thread's temporary pool, and the member form copies that back into the string.
 */
#include "core/sstring.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include "core/errors.h"
#include "core/temp_string.h"

// The extern declaration in string_ops_imp.h gives this external linkage; a const at namespace
// scope would otherwise be local to this file.
const char emptyString[1] = "";

namespace {

// The NUL that every empty string shares: never written, never freed (no
// empty string allocates).
char sharedEmpty[1] = "";

// Compares addresses, not contents or length: a string just decoded from "%00" has length 0 but
// still holds a heap buffer that must be freed.
bool Owned(const char *text) {
  return text != sharedEmpty;
}

// An exact-size buffer holding the n characters of text and a NUL (the
// shared NUL when n is 0).  A heap that cannot give a few bytes for a
// string leaves nothing sensible to do.
char *NewBuffer(const char *text, unsigned long n) {
  if (n == 0) return sharedEmpty;
  char *buffer = static_cast<char *>(std::malloc(n + 1));
  if (!buffer) throw std::bad_alloc();
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}

// Length of text, but at most n.
unsigned long BoundedLength(const char *text, unsigned long n) {
  // The search stops at the first NUL, so a text shorter than n is not read past its end: "abc"
  // with n 10 gives 3, with n 2 gives 2.
  const void *end = std::memchr(text, '\0', n);
  return end ? static_cast<const char *>(end) - text : n;
}

// Value of one hexadecimal digit in either case, 'C' giving 12; -1 for other characters, including
// NUL, which ConvertEscapeSequences relies on at the end of a text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

sstring::sstring() : text_(NewBuffer("", 0)), length_(0) {}

sstring::sstring(const sstring &other)
    : text_(NewBuffer(other.text_, other.length_)), length_(other.length_) {}

sstring::sstring(const char *text) {
  if (!text) text = "";
  length_ = std::strlen(text);
  text_ = NewBuffer(text, length_);
}

// A NUL character gives the empty string, since a stored NUL would make the length disagree with
// strlen.
sstring::sstring(char c) {
  length_ = c ? 1 : 0;
  text_ = NewBuffer(&c, length_);
}

sstring::sstring(const char *text, unsigned long n) {
  if (!text) text = "";
  length_ = BoundedLength(text, n);
  text_ = NewBuffer(text, length_);
}

sstring::~sstring() {
  if (Owned(text_)) std::free(text_);
}

// Takes ownership of buffer, which must come from malloc or be the shared NUL. The old buffer is
// freed here, so anything copied out of it must be copied before the call.
void sstring::Adopt(char *buffer, unsigned long length) {
  if (Owned(text_)) std::free(text_);
  text_ = buffer;
  length_ = length;
}

sstring &sstring::operator=(const sstring &other) {
  // The new buffer is made before Adopt runs, so a bad_alloc leaves this string unchanged.
  if (this != &other) Adopt(NewBuffer(other.text_, other.length_), other.length_);
  return *this;
}

sstring &sstring::operator=(const char *text) {
  if (!text) text = "";
  unsigned long n = std::strlen(text);
  Adopt(NewBuffer(text, n), n);  // copied before the old buffer goes
  return *this;
}

void sstring::setChar(unsigned long i, char c) {
  // Refusing NUL keeps the length equal to strlen, and the range test keeps the shared NUL of
  // empty strings from being written.
  if (i < length_ && c != '\0') text_[i] = c;
}

long sstring::find(const sstring &s) const {
  return find(s.c_str(), 0);
}
long sstring::find(const char *s) const {
  return find(s, 0);
}

long sstring::find(const char *s, unsigned long pos) const {
  // A position equal to the length is allowed: an empty s is found there, a non-empty one is not.
  if (pos > length_) return -1;
  const char *hit = std::strstr(text_ + pos, s);
  return hit ? hit - text_ : -1;
}

long sstring::find(char c) const {
  return find(c, 0);
}

long sstring::find(char c, unsigned long pos) const {
  if (pos > length_) return -1;
  // Searching for NUL gives the terminator's position, so "abc" gives 3 and contains('\0') is
  // true.
  if (c == '\0') return length_;
  const void *hit = std::memchr(text_ + pos, c, length_ - pos);
  return hit ? static_cast<const char *>(hit) - text_ : -1;
}

long sstring::rfind(const char *s, unsigned long pos) const {
  unsigned long n = std::strlen(s);
  if (length_ < n) return -1;
  // The last position at or before pos where s still fits. Testing pos against the length first
  // keeps a huge pos from wrapping in pos + n. In "a.b.c" with s "." and pos 5, the search starts
  // at 4 and finds 3.
  unsigned long start = (pos > length_ || pos + n > length_) ? length_ - n : pos;
  // Counts down from start to 0 inclusive without the unsigned index going below zero inside the
  // body.
  for (unsigned long i = start + 1; i-- > 0;) {
    if (std::memcmp(text_ + i, s, n) == 0) return i;
  }
  return -1;
}

long sstring::rfind(const char *s) const {
  return rfind(s, length_);
}

long sstring::rfind(char c) const {
  if (c == '\0') return length_;
  const char text[2] = {c, '\0'};
  return rfind(text);
}

bool sstring::startsWith(const sstring &s) const {
  return s.length_ <= length_ && std::memcmp(text_, s.text_, s.length_) == 0;
}

bool sstring::startsWith(const char *s) const {
  unsigned long n = std::strlen(s);
  return n <= length_ && std::memcmp(text_, s, n) == 0;
}

bool sstring::startsWith(char c) const {
  return length_ > 0 && text_[0] == c;
}

bool sstring::endsWith(const sstring &s) const {
  // The length test comes first; without it the subtraction could place the comparison before the
  // buffer.
  return s.length_ <= length_ && std::memcmp(text_ + length_ - s.length_, s.text_, s.length_) == 0;
}

bool sstring::endsWith(const char *s) const {
  unsigned long n = std::strlen(s);
  return n <= length_ && std::memcmp(text_ + length_ - n, s, n) == 0;
}

bool sstring::endsWith(char c) const {
  return length_ > 0 && text_[length_ - 1] == c;
}

sstring sstring::substr(unsigned long pos) const {
  if (pos >= length_) return sstring();
  return sstring(text_ + pos, length_ - pos);
}

sstring sstring::substr(unsigned long pos, unsigned long n) const {
  if (pos >= length_) return sstring();
  // Comparing n with the remaining length avoids the overflow that pos + n could have: "hello"
  // with pos 3 and n 10 gives "lo".
  return sstring(text_ + pos, n < length_ - pos ? n : length_ - pos);
}

sstring &sstring::operator+=(const sstring &s) {
  // The sum is a separate string, so appending a string to itself works; each append copies the
  // whole text twice, once into the sum and once in the assignment.
  return *this = *this + s;
}
sstring &sstring::operator+=(const char *s) {
  return *this = *this + s;
}
sstring &sstring::operator+=(char c) {
  return *this = *this + c;
}

void sstring::ConvertToUppercase() {
  for (unsigned long i = 0; i < length_; i++) {
    if (text_[i] >= 'a' && text_[i] <= 'z') text_[i] = static_cast<char>(text_[i] - 'a' + 'A');
  }
}

void sstring::ConvertToLowercase() {
  for (unsigned long i = 0; i < length_; i++) {
    if (text_[i] >= 'A' && text_[i] <= 'Z') text_[i] = static_cast<char>(text_[i] - 'A' + 'a');
  }
}

sstring &sstring::ConvertEscapeSequencesS_E(ThreadStruct &ts) {
  ConvertEscapeSequences(text_);
  // Decoding shortens the text inside the same buffer ("%41" goes from three bytes to one), so the
  // length has to be measured again.
  length_ = std::strlen(text_);
  ReplaceAll_E(ts, "\\'", "'");
  CHECK_E(ts, *this);
  return *this;
}

void sstring::StripQuotes() {
  unsigned long start = 0, end = length_;
  while (start < end && (text_[start] == '"' || text_[start] == '\'')) start++;
  while (end > start && (text_[end - 1] == '"' || text_[end - 1] == '\'')) end--;
  // An untouched text keeps its buffer. A text of quotes alone ends with start equal to end and
  // becomes empty.
  if (start != 0 || end != length_) Adopt(NewBuffer(text_ + start, end - start), end - start);
}

void sstring::EscapeQuotes() {
  long pos = find('"');
  while (pos >= 0) {
    *this = substr(0, pos) + "%22" + substr(pos + 1);
    // The inserted %22 occupies pos to pos + 2, so the search resumes on its last character and
    // never meets a replaced quote again.
    pos = find('"', pos + 2);
  }
}

void sstring::ReplaceAll_E(ThreadStruct &ts, const char *from, const char *to) {
  // The result lives in the thread's pool; the assignment below copies it, so the string survives
  // the next ResetTempString.
  const char *result = ::ReplaceAll_E(ts, text_, from, to);
  if (ts.errorOccurred) {
    *this = "";
    RegisterCatchErrorLocationF(ts, "sstring", __LINE__);
    return;
  }
  *this = result;
}

// Joins two pieces given by length. Both are copied before any buffer is released, so they may
// overlap or belong to the same string.
sstring sstring::Concat(const char *a, unsigned long an, const char *b, unsigned long bn) {
  if (an + bn == 0) return sstring();
  char *buffer = static_cast<char *>(std::malloc(an + bn + 1));
  if (!buffer) throw std::bad_alloc();
  std::memcpy(buffer, a, an);
  std::memcpy(buffer + an, b, bn);
  buffer[an + bn] = '\0';
  sstring result;
  result.Adopt(buffer, an + bn);
  return result;
}

sstring operator+(const sstring &a, const sstring &b) {
  return sstring::Concat(a.text_, a.length_, b.text_, b.length_);
}
sstring operator+(const sstring &a, const char *b) {
  if (!b) b = "";
  return sstring::Concat(a.text_, a.length_, b, std::strlen(b));
}
sstring operator+(const sstring &a, char b) {
  // A NUL character appends nothing, which keeps the length equal to strlen.
  return sstring::Concat(a.text_, a.length_, &b, b ? 1 : 0);
}
sstring operator+(const char *a, const sstring &b) {
  if (!a) a = "";
  return sstring::Concat(a, std::strlen(a), b.text_, b.length_);
}

bool operator==(const sstring &a, const sstring &b) {
  return a.length() == b.length() && std::memcmp(a.c_str(), b.c_str(), a.length()) == 0;
}
bool operator==(const sstring &a, const char *b) {
  // A null pointer compares as the empty text, as it does in the constructors.
  return std::strcmp(a.c_str(), b ? b : "") == 0;
}
bool operator==(const char *a, const sstring &b) {
  return b == a;
}
bool operator!=(const sstring &a, const sstring &b) {
  return !(a == b);
}
bool operator!=(const sstring &a, const char *b) {
  return !(a == b);
}
bool operator!=(const char *a, const sstring &b) {
  return !(b == a);
}

// strcmp compares as unsigned char, and a proper prefix sorts first.
bool operator<(const sstring &a, const sstring &b) {
  return std::strcmp(a.c_str(), b.c_str()) < 0;
}
bool operator>(const sstring &a, const sstring &b) {
  return std::strcmp(a.c_str(), b.c_str()) > 0;
}

std::ostream &operator<<(std::ostream &out, const sstring &s) {
  // Writes the bytes unformatted, so a field width or fill set on the stream has no effect.
  return out.write(s.c_str(), static_cast<std::streamsize>(s.length()));
}

void ConvertEscapeSequences(char *text) {
  char *read = text, *write = text;
  while (*read) {
    int high, low;
    // The tests run left to right and stop at a NUL, so a trailing "%" or "%4" is copied as it
    // stands without reading past the end. "%20" gives 2 * 16 + 0 = 32, a space.
    if (read[0] == '%' && (high = HexValue(read[1])) >= 0 && (low = HexValue(read[2])) >= 0) {
      *write = static_cast<char>(high * 16 + low);
      // Skips the two digits; the common step below skips one more character.
      read += 2;
    } else {
      *write = *read;
    }
    if (*write == '\0') return;  // a decoded NUL ends the text
    read++;
    write++;
  }
  // A text without escapes stays as it is (the shared empty text is
  // never written).
  if (write != read) *write = '\0';
}

const char *ReplaceAll_E(ThreadStruct &ts, const char *text, const char *from, const char *to) {
  unsigned long L = std::strlen(text), F = std::strlen(from), T = std::strlen(to);
  // An empty from would match everywhere without advancing, so the text is only copied.
  if (F == 0) {
    char *copy = CopyToTempString_E(ts, text, L);
    if (!copy) {
      RegisterCatchErrorLocationF(ts, "string_ops", __LINE__);
      return emptyString;
    }
    return copy;
  }
  unsigned long capacity = 2 * L + T + 2;
  char *out = AllocateTempString_E(ts, capacity);
  if (!out) {
    RegisterCatchErrorLocationF(ts, "string_ops", __LINE__);
    return emptyString;
  }
  unsigned long o = 0;
  const char *p = text;
  while (*p) {
    // Before each step there must be room for one replacement and the NUL. One doubling is enough,
    // since o stays at least 2 below the capacity and T is smaller than it. Text "aaaa" with a
    // 10-byte replacement starts at capacity 20 and grows to 40 at o = 10 and to 80 at o = 30.
    if (capacity < o + T + 2) {
      char *bigger = AllocateTempString_E(ts, 2 * capacity);
      if (!bigger) {
        RegisterCatchErrorLocationF(ts, "string_ops", __LINE__);
        return emptyString;
      }
      std::memcpy(bigger, out, o);
      out = bigger;
      capacity *= 2;
    }
    if (std::strncmp(p, from, F) == 0) {
      std::memcpy(out + o, to, T);
      o += T;
      p += F;
    } else {
      out[o++] = *p++;
    }
  }
  out[o] = '\0';
  return out;
}
