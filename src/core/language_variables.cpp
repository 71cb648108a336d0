/*
 * Stores and looks up the dictionary variables of a GlobalsStruct and escapes text meant for them.
 * The setter and the getter each upper-case a copy of the name before taking the lock, so they
 * meet at the same key and the lock covers little more than the map access. Without a
 * GlobalsStruct a set is dropped and a lookup gives false.
 */
#include "core/language_variables.h"

#include <ostream>

#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"

namespace {

// The trace form of a name or value: at most 40 bytes, then "...".
sstring TraceForm(const sstring &text) {
  if (text.length() <= 40) return text;
  return text.substr(0, 40) + "...";
}

}  // namespace

void SetLanguageModuleLocalVariable_E(ThreadStruct &ts, sstring name, sstring value) {
  if (!ts.globals) return;
  if (std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeConfig)) {
    WriteTimeStampPrefix(ts, *out);
    *out << "Set local variable " << TraceForm(name) << " = " << TraceForm(value) << "\n" << std::ends;
  }
  sstring key = name;
  key.ConvertToUppercase();
  MutexLockHolder hold(ts, ts.globals->languageVariablesLock);
  ts.globals->languageVariables[key] = value;
}

bool GetLanguageModuleLocalVariable(ThreadStruct &ts, const sstring &name, sstring &value) {
  if (!ts.globals) return false;
  sstring key = name;
  key.ConvertToUppercase();
  MutexLockHolder hold(ts, ts.globals->languageVariablesLock);
  auto found = ts.globals->languageVariables.find(key);
  if (found == ts.globals->languageVariables.end()) return false;
  value = found->second;
  return true;
}

// Copies runs of ordinary bytes whole: start is the byte after the last one escaped, so "a{b" adds
// "a%7B" in the loop and leaves "b" for the final return.
sstring InertText(const sstring &text) {
  sstring result;
  unsigned long start = 0;
  for (unsigned long i = 0; i < text.length(); i++) {
    const char *escape = nullptr;
    switch (text[i]) {
      case '{':
        escape = "%7B";
        break;
      case '}':
        escape = "%7D";
        break;
      case '[':
        escape = "%5B";
        break;
      case ']':
        escape = "%5D";
        break;
      case '%':
        escape = "%25";
        break;
      default:
        continue;
    }
    result += text.substr(start, i - start) + escape;
    start = i + 1;
  }
  // Any replacement leaves start at 1 or more, so 0 means that nothing was escaped.
  if (start == 0) return text;
  return result + text.substr(start);
}
