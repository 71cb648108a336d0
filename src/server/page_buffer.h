// PageBuffer: the growable text in which whole pages are built before they
// are sent or stored (the page of a request, the capture of a request
// child, status pages, table exports, mail bodies, MIME image parts).
//
// A buffer is made with new by whoever needs it and deleted by its last
// holder; it owns its text block and lends it out through GetString.  It
// knows nothing of HTTP.  It carries no lock: one thread uses it at a time
// (the status-page registry of GlobalsStruct guards the ones it keeps).
//
// Invariants: length + 1 <= capacity; text[length] is NUL; no NUL before it.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

class PageBuffer {
 public:
  // An empty buffer of initialCapacity bytes (every maker passes 100).  A
  // failed allocation leaves the owner's error set and no block; such a
  // buffer reads as empty and ignores appends, keeping the error.
  PageBuffer(ThreadStruct &owner, unsigned long initialCapacity);
  ~PageBuffer();
  PageBuffer(const PageBuffer &) = delete;
  PageBuffer &operator=(const PageBuffer &) = delete;

  // Appends a NUL-terminated text.  When length + n + 1 reaches the
  // capacity the block first grows to twice that; a failed growth leaves
  // the buffer as it was and the error set.
  void AddString_E(const char *text);
  // Appends the first n bytes of text (which hold no NUL).
  void AddBytes_E(const char *text, unsigned long n);
  // Appends one character; NUL appends nothing.
  void AddCharacter_E(char c);
  // The text, valid until the next append or the destruction.
  const char *GetString();
  unsigned long Length() const { return length; }

  ThreadStruct &owner;
  sstring contentType;  // empty unless set; status pages send it ("text/html" when empty)

 private:
  char *text;
  unsigned long capacity;
  unsigned long length;
};

// Fills the page-buffer entries of the core's and networking's seams, and
// the deleter through which core objects release their buffers.
void RegisterPageBufferHooks();
