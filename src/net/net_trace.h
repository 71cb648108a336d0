// Trace lines of the networking layer.
//
// A line goes to OutputStreamWithVerbose of its category (network traffic
// "t", DNS "n", DNS details "N", errors "e"); nothing is written when that
// category is off.  With the verbose letter "o" the line starts with "[",
// the time stamp and "]: ".  Each line is one whole message of the thread's
// output stream.
#pragma once

#include "core/errors.h"
#include "core/sstring.h"

struct ThreadStruct;

// True when a trace of that category would be written (lets callers skip
// building a costly line).
bool NetTraceEnabled(ThreadStruct &ts, OutputType type);
// Writes one trace line (a line end is added).
void NetTrace(ThreadStruct &ts, OutputType type, const sstring &line);
// Raises a plain-English error of the networking layer (made inert) at
// file:line.
void RaisePlain(ThreadStruct &ts, const sstring &message, const char *file, unsigned long line);
// The decimal text of a number.
sstring DecimalText(long long value);
sstring UnsignedText(unsigned long long value);
