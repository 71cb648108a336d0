/*
 * Provides the two stream buffers of a thread context. One gathers characters in a growing heap
 * buffer until a NUL arrives and then writes the message to the target under outputLock; the other
 * fills a fixed buffer and drops the excess.
 */
#include <cstring>

#include "core/errors.h"
#include "core/pithreads.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"

thread_streambuf::thread_streambuf(std::ostream &target, ThreadStruct &owner)
    : target(target), owner(owner), buffer(nullptr), capacity(1000), length(0) {
  buffer = static_cast<char *>(quarvel_malloc_E(owner, capacity, "allocating thread stream buffer"));
}

thread_streambuf::~thread_streambuf() {
  quarvel_free(buffer);
}

thread_streambuf::int_type thread_streambuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  // Without a buffer, characters are dropped but reported as written, so the stream stays good.
  if (!buffer) return c;
  if (length + 1 >= capacity) {
    char *grown = static_cast<char *>(
        quarvel_realloc_E(owner, buffer, capacity * 2, "reallocating thread stream buffer"));
    if (!grown) {
      RegisterCatchErrorLocationF(owner, "thread_ostream", __LINE__);
      quarvel_free(buffer);
      buffer = nullptr;
      length = 0;
      return 0;
    }
    buffer = grown;
    capacity *= 2;
  }
  buffer[length++] = traits_type::to_char_type(c);
  if (c != 0) return c;

  // A NUL ends the message: hand it over whole.
  outputLock.Lock(owner);
  // The NUL is counted in length but not sent: "ok" and its NUL make length 3, and 2 bytes go out.
  target.write(buffer, length - 1);
  target.flush();
  outputLock.Unlock(owner);
  length = 0;
  return 0;
}

void error_streambuf::SetBuffer(char *buffer, long capacity) {
  buffer_ = buffer;
  capacity_ = capacity;
  Clear();
}

const char *error_streambuf::Text() {
  if (!buffer_) return "";
  *pptr() = '\0';
  return buffer_;
}

void error_streambuf::Clear() {
  if (buffer_) {
    setp(buffer_, buffer_ + capacity_);
    buffer_[0] = '\0';
  }
}

// The buffer is full: the text is cut there, and the stream stays good.
error_streambuf::int_type error_streambuf::overflow(int_type c) {
  return traits_type::not_eof(c);
}
