#include "server/cgi_post_query.h"

#include <cstring>
#include <map>
#include <string>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/raise_with_params.h"
#include "core/string_ops_imp.h"
#include "core/thread_struct.h"

namespace {

// Whether a form text holds the escape of a NUL, which no value may hold:
// decoded it would end the text there, and the rest would be lost unseen.
bool HoldsNul(const char *text) {
  return std::strstr(text, "%00") != nullptr;
}

// A field as a message names it: the option's long name when the field is
// an option's, else the field's own name.
sstring FieldName(ThreadStruct &ts, const char *name) {
  if (ts.config && ts.config->optionTable)
    for (ConfigCommand *command : *ts.config->optionTable)
      if (command && command->NameMatches(name)) return command->GetName();
  return name;
}

// The text as it was typed, for a message: decoded, with the NUL written
// as "\0".
sstring AsTyped(const char *text) {
  std::string typed;
  for (const char *p = text; *p;) {
    if (std::strncmp(p, "%00", 3) == 0) {
      typed += "\\0";
      p += 3;
      continue;
    }
    const char *next = std::strstr(p, "%00");
    std::string piece = next ? std::string(p, static_cast<size_t>(next - p)) : std::string(p);
    plustospace(piece.data());
    ConvertEscapeSequences(piece.data());
    typed += piece.c_str();
    p = next ? next : p + std::strlen(p);
  }
  return sstring(typed.c_str());
}

}  // namespace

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
    // No name may hold a NUL either: it would silently become its first
    // part.
    if (HoldsNul(pair)) {
      RAISE_ERROR(ts, "{ERROR_NUL_IN_REQUEST}");
      return;
    }
    // Names are decoded like values, once: a browser may send a button's
    // blanks as "+" or as "%20".
    plustospace(pair);
    ConvertEscapeSequences(pair);
    char *value = equals + 1;
    if (HoldsNul(value)) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_NUL_IN_FORM_VALUE}", FieldName(ts, pair), AsTyped(value));
      return;
    }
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
