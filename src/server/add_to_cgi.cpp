/*
 * Sends page text to wherever the current page is going. The overload for one text chooses the
 * destination; the longer ones pass it their pieces one by one, so the choice is made anew for
 * each piece and pieces added before a failure stay in the page.
 */
#include "server/add_to_cgi.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "server/page_buffer.h"
#include "server/server_util.h"

PageBuffer *httpHandlerProcessPageBuffer = nullptr;

void AddToCGIPage_E(ThreadStruct &ts, const char *text) {
  // Lets callers pass "" for an optional piece, such as an attribute that does not apply.
  if (!*text) return;
  GlobalsStruct &globals = *ts.globals;
  // Tested before the request's buffer, so that a capture inside a request child keeps its text
  // apart from the request's page.
  if (globals.pageBuffer) {
    globals.pageBuffer->AddString_E(text);
    CHECK_E_VOID(ts);
    return;
  }
  if (httpHandlerProcessPageBuffer) {
    httpHandlerProcessPageBuffer->AddString_E(text);
    CHECK_E_VOID(ts);
    return;
  }
  if (!globals.webServerMode) {
    // Written by length and not as a format, so percent signs in the page go out unchanged.
    std::fwrite(text, 1, std::strlen(text), stdout);
    return;
  }
  WriteHTTPResponseString(ts, text);
  CHECK_E_VOID(ts);
}

void AddToCGIPage_E(ThreadStruct &ts, const char *t1, const char *t2) {
  for (const char *piece : {t1, t2}) {
    AddToCGIPage_E(ts, piece);
    CHECK_E_VOID(ts);
  }
}

void AddToCGIPage_E(ThreadStruct &ts, const char *t1, const char *t2, const char *t3) {
  for (const char *piece : {t1, t2, t3}) {
    AddToCGIPage_E(ts, piece);
    CHECK_E_VOID(ts);
  }
}

void AddToCGIPage_E(ThreadStruct &ts, const char *t1, const char *t2, const char *t3, const char *t4) {
  for (const char *piece : {t1, t2, t3, t4}) {
    AddToCGIPage_E(ts, piece);
    CHECK_E_VOID(ts);
  }
}

void AddToCGIPage_E(ThreadStruct &ts, const char *t1, const char *t2, const char *t3, const char *t4,
                    const char *t5) {
  for (const char *piece : {t1, t2, t3, t4, t5}) {
    AddToCGIPage_E(ts, piece);
    CHECK_E_VOID(ts);
  }
}

void AddToCGIPage_E(ThreadStruct &ts, const char *t1, const char *t2, const char *t3, const char *t4,
                    const char *t5, const char *t6, const char *t7) {
  for (const char *piece : {t1, t2, t3, t4, t5, t6, t7}) {
    AddToCGIPage_E(ts, piece);
    CHECK_E_VOID(ts);
  }
}
