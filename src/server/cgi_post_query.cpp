#include "server/cgi_post_query.h"

#include <cstring>
#include <map>

#include "core/errors.h"
#include "core/globals.h"
#include "core/string_ops_imp.h"
#include "core/thread_struct.h"

void plustospace(char *text) {
  for (; *text; text++)
    if (*text == '+') *text = ' ';
}

void ParseCGIPostArgs_E(ThreadStruct &ts, char *body) {
  std::map<sstring, sstring> &variables = *ts.globals->cgiVariables;
  char *pair = body;
  for (;;) {
    char *amp = std::strchr(pair, '&');
    if (amp) *amp = '\0';
    char *equals = std::strchr(pair, '=');
    if (!equals) {
      RAISE_ERROR(ts, "{ERROR_HTTP_POST_FORMAT}");
      return;
    }
    *equals = '\0';
    // No name or value may hold a NUL: the C text would end there, and a
    // name would silently become its first part.
    if (std::strstr(pair, "%00") || std::strstr(equals + 1, "%00")) {
      RAISE_ERROR(ts, "{ERROR_NUL_IN_REQUEST}");
      return;
    }
    // Names are decoded like values, once: a browser may send a button's
    // blanks as "+" or as "%20".
    plustospace(pair);
    ConvertEscapeSequences(pair);
    char *value = equals + 1;
    plustospace(value);
    ConvertEscapeSequences(value);
    variables[pair] = value;
    if (!amp) return;
    pair = amp + 1;
  }
}

sstring GetCGIVar(ThreadStruct &ts, const sstring &name) {
  const std::map<sstring, sstring> *variables = ts.globals->cgiVariables;
  if (!variables || variables->empty()) return sstring();
  auto found = variables->find(name);
  return found == variables->end() ? sstring() : found->second;
}
