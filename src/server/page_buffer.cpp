/*
 * Keeps a page's text in one heap block that grows by at least doubling, and connects the class to
 * the core's and networking's function tables. Characters and strings both end up in AddBytes_E,
 * the one place that grows the block and moves the final NUL. RegisterPageBufferHooks has to run
 * before other code makes, reads or deletes buffers through those tables.
 */
#include "server/page_buffer.h"

#include <cstring>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "net/net_hooks.h"

PageBuffer::PageBuffer(ThreadStruct &owner, unsigned long initialCapacity)
    : owner(owner), text(nullptr), capacity(initialCapacity), length(0) {
  text = static_cast<char *>(quarvel_malloc_E(owner, initialCapacity, "allocating page buffer"));
  if (!text) {
    capacity = 0;
    RegisterCatchErrorLocationF(owner, __FILE__, __LINE__);
    return;
  }
  text[0] = '\0';
}

PageBuffer::~PageBuffer() {
  quarvel_free(text);
  text = nullptr;
}

void PageBuffer::AddBytes_E(const char *bytes, unsigned long n) {
  if (!text) return;  // the first allocation failed; its error stays
  unsigned long needed = length + n + 1;
  // With capacity 100 and length 60, adding 38 bytes needs 99 and fits; adding 39 needs 100 and
  // grows the block to 200.
  if (needed >= capacity) {
    unsigned long grown = 2 * needed;
    // The result is held apart from text, because a failed reallocation leaves the old block valid
    // and still owned here.
    char *moved = static_cast<char *>(quarvel_realloc_E(owner, text, grown, "reallocating page buffer"));
    if (!moved) {
      RegisterCatchErrorLocationF(owner, __FILE__, __LINE__);
      return;
    }
    text = moved;
    capacity = grown;
  }
  std::memcpy(text + length, bytes, n);
  length += n;
  text[length] = '\0';
}

void PageBuffer::AddString_E(const char *added) {
  AddBytes_E(added, std::strlen(added));
  CHECK_E_VOID(owner);
}

void PageBuffer::AddCharacter_E(char c) {
  const char one[2] = {c, '\0'};
  AddString_E(one);
  CHECK_E_VOID(owner);
}

const char *PageBuffer::GetString() {
  if (!text) return "";
  text[length] = '\0';
  return text;
}

void RegisterPageBufferHooks() {
  HookedDeleter<PageBuffer>::Delete = [](PageBuffer *buffer) { delete buffer; };
  hooks.NewPageBuffer = [](ThreadStruct &ts, unsigned long capacity) -> PageBuffer * {
    PageBuffer *buffer = new PageBuffer(ts, capacity);
    // Tests the thread's error, not the block, so an error already set before the call also yields
    // null.
    if (ts.errorOccurred) {
      delete buffer;
      return nullptr;
    }
    return buffer;
  };
  hooks.PageBufferText = [](PageBuffer *buffer) { return buffer ? buffer->GetString() : ""; };
  hooks.PageBufferTitle = [](PageBuffer *buffer) { return buffer ? buffer->contentType : sstring(); };
  netHooks.AddToPageBuffer_E = [](ThreadStruct &ts, PageBuffer *buffer, const char *text,
                                  unsigned long count) {
    if (!buffer) return;
    buffer->AddBytes_E(text, count);
    CHECK_E_VOID(ts);
  };
}
