// sstring: the one owning text type of the system.
//
// A plain byte string with value semantics: every string owns an exact-size
// buffer of length + 1 bytes ending in NUL, except the empty strings, which
// share one NUL byte that is never written (an empty string allocates
// nothing); buffers are never shared otherwise, and copies are independent.
// Bytes above 127 are never interpreted.  A string belongs to one thread at
// a time; a copy made under a lock may be used freely after the lock is
// released.
//
// Positions count from 0; searches return a signed position, -1 when nothing
// is found.  Positions past the end never read or write outside the text:
// searches give -1, substr gives the empty string, operator[] gives NUL and
// setChar does nothing.
#pragma once

#include <iosfwd>

#include "core/string_ops_imp.h"

struct ThreadStruct;

class sstring {
 public:
  sstring();
  sstring(const sstring &other);
  sstring(const char *text);  // NOLINT: implicit by design
  explicit sstring(char c);
  // The first n characters of text (fewer when text ends earlier).
  sstring(const char *text, unsigned long n);
  ~sstring();

  // The source is copied before the old buffer is released, so self
  // assignment and assignment of a text inside the own buffer work.
  sstring &operator=(const sstring &other);
  sstring &operator=(const char *text);
  // Exchanges the two texts without copying them.
  void swap(sstring &other) noexcept {
    char *text = text_;
    text_ = other.text_;
    other.text_ = text;
    const unsigned long length = length_;
    length_ = other.length_;
    other.length_ = length;
  }

  const char *c_str() const { return text_; }
  unsigned long length() const { return length_; }
  bool empty() const { return length_ == 0; }
  // i equal to the length gives NUL.
  char operator[](unsigned long i) const { return i < length_ ? text_[i] : '\0'; }
  // Replaces the character at i (i below the length, c not NUL).
  void setChar(unsigned long i, char c);

  long find(const sstring &s) const;
  long find(const char *s) const;
  long find(const char *s, unsigned long pos) const;
  long find(char c) const;
  long find(char c, unsigned long pos) const;
  long rfind(const char *s, unsigned long pos) const;
  long rfind(const char *s) const;
  long rfind(char c) const;
  bool contains(const sstring &s) const { return find(s) != -1; }
  bool contains(const char *s) const { return find(s) != -1; }
  bool contains(char c) const { return find(c) != -1; }
  bool startsWith(const sstring &s) const;
  bool startsWith(const char *s) const;
  bool startsWith(char c) const;
  bool endsWith(const sstring &s) const;
  bool endsWith(const char *s) const;
  bool endsWith(char c) const;

  sstring substr(unsigned long pos) const;
  sstring substr(unsigned long pos, unsigned long n) const;

  sstring &operator+=(const sstring &s);
  sstring &operator+=(const char *s);
  sstring &operator+=(char c);

  void ConvertToUppercase();
  void ConvertToLowercase();
  // Decodes percent escapes, then turns every \' into '.  Fails only when
  // the temporary-string pool cannot grow (the string is then left empty).
  sstring &ConvertEscapeSequencesS_E(ThreadStruct &ts);
  // Removes every leading, then every trailing, " and ' one by one.
  void StripQuotes();
  // Replaces every " by %22.
  void EscapeQuotes();
  // Replaces every occurrence of from by to; on failure the string becomes
  // empty with the error set.
  void ReplaceAll_E(ThreadStruct &ts, const char *from, const char *to);

 private:
  friend sstring operator+(const sstring &a, const sstring &b);
  friend sstring operator+(const sstring &a, const char *b);
  friend sstring operator+(const sstring &a, char b);
  friend sstring operator+(const char *a, const sstring &b);
  static sstring Concat(const char *a, unsigned long an, const char *b, unsigned long bn);
  void Adopt(char *buffer, unsigned long length);

  char *text_;
  unsigned long length_;
};

inline void swap(sstring &a, sstring &b) noexcept {
  a.swap(b);
}

sstring operator+(const sstring &a, const sstring &b);
sstring operator+(const sstring &a, const char *b);
sstring operator+(const sstring &a, char b);
sstring operator+(const char *a, const sstring &b);

bool operator==(const sstring &a, const sstring &b);
bool operator==(const sstring &a, const char *b);
bool operator==(const char *a, const sstring &b);
bool operator!=(const sstring &a, const sstring &b);
bool operator!=(const sstring &a, const char *b);
bool operator!=(const char *a, const sstring &b);
// Byte order: bytes compare as unsigned values; a proper prefix sorts first.
bool operator<(const sstring &a, const sstring &b);
bool operator>(const sstring &a, const sstring &b);

std::ostream &operator<<(std::ostream &out, const sstring &s);
