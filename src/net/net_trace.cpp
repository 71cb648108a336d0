/*
 * Writes trace lines to the stream that is switched on for their category, turns numbers into
 * text, and raises errors with plain messages.
 */
#include "net/net_trace.h"

#include <ostream>

#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"

bool NetTraceEnabled(ThreadStruct &ts, OutputType type) {
  return OutputStreamWithVerbose(ts, type) != nullptr;
}

void NetTrace(ThreadStruct &ts, OutputType type, const sstring &line) {
  std::ostream *out = OutputStreamWithVerbose(ts, type);
  if (!out) return;
  WriteTimeStampPrefix(ts, *out);
  *out << line << "\n" << std::ends;
  out->flush();
}

sstring DecimalText(long long value) {
  // The longest result, -9223372036854775808, takes 20 characters and a NUL, so it fits.
  char text[32];
  snprintf(text, sizeof text, "%lld", value);
  return sstring(text);
}

sstring UnsignedText(unsigned long long value) {
  char text[32];
  snprintf(text, sizeof text, "%llu", value);
  return sstring(text);
}

// Marks the error but cannot leave the calling function, which has to return by itself.
void RaisePlain(ThreadStruct &ts, const sstring &message, const char *file, unsigned long line) {
  ts.errorStream << InertText(message);
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, file, line);
}
