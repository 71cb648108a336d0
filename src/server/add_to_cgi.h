// Adding text to the page being written.
//
// Every page writer of the system adds its text with AddToCGIPage_E, which
// routes it (first match wins): an empty text does nothing; a page being
// captured (GlobalsStruct::pageBuffer) takes it; in a request child the
// capture buffer of the whole request (httpHandlerProcessPageBuffer) takes
// it; outside the built-in server it goes to standard output (buffered);
// in the built-in server to the thread's connection.
#pragma once

class PageBuffer;
struct ThreadStruct;

// In a request child: the buffer that captures every page of the request,
// stored afterwards as the task's result.  Null in every other process.
// Process-wide; a request child has one request thread.
extern PageBuffer *httpHandlerProcessPageBuffer;

// Adds text (never null).
void AddToCGIPage_E(ThreadStruct &ts, const char *text);
// Add the pieces in order; at the first failure the later ones are not added.
void AddToCGIPage_E(ThreadStruct &ts, const char *t1, const char *t2);
void AddToCGIPage_E(ThreadStruct &ts, const char *t1, const char *t2, const char *t3);
void AddToCGIPage_E(ThreadStruct &ts, const char *t1, const char *t2, const char *t3, const char *t4);
void AddToCGIPage_E(ThreadStruct &ts, const char *t1, const char *t2, const char *t3, const char *t4,
                    const char *t5);
void AddToCGIPage_E(ThreadStruct &ts, const char *t1, const char *t2, const char *t3, const char *t4,
                    const char *t5, const char *t6, const char *t7);
