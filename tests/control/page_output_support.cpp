#include "page_output_support.h"

#include "core/globals.h"
#include "core/thread_struct.h"

namespace page_test {

namespace {

PageOutputStandIn *active = nullptr;

// The stand-in's page buffer: a plain text behind the opaque PageBuffer.
struct TextBuffer {
  std::string text;
};

// The cast holds only for buffers made by the NewPageBuffer hook below, which are TextBuffer
// objects in truth.
TextBuffer *Buffer(PageBuffer *buffer) {
  return reinterpret_cast<TextBuffer *>(buffer);
}

void Append(ThreadStruct &ts, const std::string &text) {
  if (ts.globals->pageBuffer)
    Buffer(ts.globals->pageBuffer)->text += text;
  else
    active->current += text;
}

}  // namespace

// The initializer list copies the previous hooks before the body replaces the first of them; the
// destructor depends on those copies.
PageOutputStandIn::PageOutputStandIn()
    : savedHooks_(hooks), savedControlHooks_(controlHooks), savedDeleter_(HookedDeleter<PageBuffer>::Delete) {
  active = this;
  hooks.NewPageBuffer = [](ThreadStruct &, unsigned long) {
    active->liveBuffers++;
    return reinterpret_cast<PageBuffer *>(new TextBuffer());
  };
  HookedDeleter<PageBuffer>::Delete = [](PageBuffer *buffer) {
    active->liveBuffers--;
    // Deleted as a TextBuffer, so that the destructor of its string runs.
    delete Buffer(buffer);
  };
  hooks.PageBufferText = [](PageBuffer *buffer) { return Buffer(buffer)->text.c_str(); };
  hooks.PageBufferTitle = [](PageBuffer *) { return sstring(); };
  hooks.StartCGIPage_E = [](ThreadStruct &ts) {
    ts.globals->pageStarted = true;
    active->current.clear();
  };
  hooks.AddToCGIPage_E = [](ThreadStruct &ts, const char *text) { Append(ts, text); };
  hooks.CloseCGIPage_E = [](ThreadStruct &) {};
  hooks.SendCGIPage_E = [](ThreadStruct &ts, bool) {
    ts.globals->pageStarted = false;
    active->sent.push_back(active->current);
    active->current.clear();
  };
  controlHooks.AddFontStartToCGIPage_E = [](ThreadStruct &ts, long type) {
    Append(ts, "<font:" + std::to_string(type) + ">");
  };
  controlHooks.AddFontEndToCGIPage_E = [](ThreadStruct &ts, long type) {
    Append(ts, "</font:" + std::to_string(type) + ">");
  };
  controlHooks.GenerateHTMLImage_E = [](ThreadStruct &ts, const sstring &name, long width, long height,
                                        bool) {
    Append(ts, std::string("<img:") + name.c_str() + ":" + std::to_string(width) + ":" +
                   std::to_string(height) + ">");
  };
}

PageOutputStandIn::~PageOutputStandIn() {
  hooks = savedHooks_;
  controlHooks = savedControlHooks_;
  HookedDeleter<PageBuffer>::Delete = savedDeleter_;
  active = nullptr;
}

}  // namespace page_test
