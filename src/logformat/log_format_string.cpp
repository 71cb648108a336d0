/*
 * Turns an Apache or Tessmark log format string into log fields in the profile plus one regular
 * expression that captures their values. Each parser deletes the old fields, then walks the
 * string: ordinary characters become escaped literals, and a directive adds its fields and appends
 * capture groups in the same order, one group per field. The fields go into the profile at once,
 * while the expression and the date and time formats gather in a FormatBuild until the string
 * ends. Finish_E then stores those options and brings the derived fields, database fields and
 * cross-reference groups into line. Errors travel in the ThreadStruct and are checked after the
 * calls that may raise them.
 */
#include "logformat/log_format_string.h"

#include <cstring>
#include <string>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logformat/log_file_format.h"
#include "options/derived_log_fields.h"

namespace {

// The zone offset is matched outside the group, so "[05/Mar/2021:08:09:10 +0100]" captures just
// "05/Mar/2021:08:09:10", the shape kApacheDateTimeFormat describes.
const char kApacheDateTime[] =
    "\\[([0-9][0-9]/[A-Z][a-z][a-z]/[0-9][0-9][0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9]) "
    "[+-][0-9][0-9][0-9][0-9]\\]";
// Two groups, with the colon between them left out of both, because the first %t makes a date
// field and a separate time field.
const char kTessmarkDateAndTime[] =
    "\\[([0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]):([0-9][0-9]:[0-9][0-9]:[0-9][0-9]) GMT\\]";
// A repeated %t makes one field, so its bracket is one group.
const char kTessmarkDateTimeOneGroup[] =
    "\\[([0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9]) GMT\\]";
const char kApacheDateTimeFormat[] = "dd/mmm/yyyy:hh:mm:ss";

// What a format string builds: the expression and the date and time
// formats; the fields go straight into the profile.
struct FormatBuild {
  ThreadStruct &ts;
  // Must hold as many capture groups as fields were added, in the same order. Code that adds a
  // field has to append its group too.
  std::string expression;
  sstring dateFormat, timeFormat;

  // Returns nothing: a failure shows only in ts, so a caller that adds several fields checks for
  // an error between them.
  void Field(const char *name, const char *type, const char *dividers = "", bool leftToRight = false,
             bool leading = false) {
    AddLogField_E(ts, name, type, 0, 0, dividers, leftToRight, leading, false);
  }
  void Literal(char c) {
    // Characters special to the expression get a backslash, so "a.b" becomes "a\.b" and its dot
    // matches only a dot.
    if (std::strchr(".[](){}*+?|^$\\", c)) expression += '\\';
    expression += c;
  }
};

// "([^" + the next character + "]*)", or "(.*)" at the end of the string.
std::string NextCharacterPiece(const sstring &format, unsigned long next) {
  // With "%h %s", the piece for %h is "([^ ]*)", which stops at the first space, and the one for
  // %s is "(.*)". The next character needs no backslash, since inside a POSIX bracket list it
  // stands for itself, even "]" directly after "[^".
  if (next >= format.length()) return "(.*)";
  return std::string("([^") + format[next] + "]*)";
}

void RaiseUnrecognized(ThreadStruct &ts, char code) {
  // A zero code means the string ended right after "%", so the message shows a bare "%".
  sstring directive = sstring("%") + (code ? sstring(code) : sstring());
  ts.errorStream << "Unrecognized code " << InertText(directive) << " in log format string";
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
}

// The option text of the expression: single-quoted, with "%" and "'"
// escaped so the reader gives back exactly the expression.
std::string QuotedExpression(const std::string &expression) {
  // The expression a%b'c becomes 'a%25b%27c'. Escaping "%" as well keeps an expression that
  // already holds the text %27 from being read back as a quote.
  std::string text = "'";
  for (char c : expression) {
    if (c == '%')
      text += "%25";
    else if (c == '\'')
      text += "%27";
    else
      text += c;
  }
  return text + "'";
}

bool HasLogFieldNamed(ThreadStruct &ts, const sstring &name) {
  for (LogFieldInfo *field : LogFields(ts)) {
    if (field->name == name) return true;
  }
  return false;
}

// Sets the options, then brings the derived fields, the database fields
// and the cross-reference groups in line with the new fields.
void Finish_E(ThreadStruct &ts, const FormatBuild &build, const char *sourceLabel) {
  // The two formats go in without escaping, which works because they are only ever set from
  // constants in this code. A format taken from user text would need the treatment
  // QuotedExpression gives.
  std::string text = std::string("ldf \"") + build.dateFormat.c_str() + "\" ltf \"" +
                     build.timeFormat.c_str() + "\" lffre " + QuotedExpression(build.expression);
  ReadConfigString_E(ts, text.c_str(), sourceLabel, ConfigTypeInternal);
  CHECK_E_VOID(ts);
  ts.config->log_file_format_regular_expression = build.expression.c_str();
  // Runs before the pruning below, which drops any database field that has no log field of the
  // same name.
  SetupDerivedLogFields_E(ts);
  CHECK_E_VOID(ts);

  StructuredOptionWriter groupsWriter = StructuredWriterFor("crg");
  if (!groupsWriter) {
    RaiseHookMissing(ts, "writing cross-reference groups", __FILE__, __LINE__);
    return;
  }
  // The groups are written out as text while the old database fields still exist, and are read
  // back only after the list has been pruned.
  sstring groups = groupsWriter(ts, false, false);
  CHECK_E_VOID(ts);
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  CHECK_E_VOID(ts);
  if (fields) {
    // Compacts the list in place, keeping its order. With A, B and C where B has no log field, B
    // is deleted, C moves to position 1 and the list shrinks to two. The resize matters, because
    // the tail would otherwise still hold stale pointers.
    unsigned long kept = 0;
    for (DatabaseFieldInfo *field : *fields) {
      if (!HasLogFieldNamed(ts, field->name)) {
        delete field;
        continue;
      }
      (*fields)[kept++] = field;
    }
    fields->resize(kept);
  }
  ReadConfigString_E(ts, groups, "(internal config restoring xrefs", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  // Comes last because it rebuilds what is derived from the field list, so nothing may change the
  // fields after it.
  LogFieldsChanged_E(ts);
  CHECK_E_VOID(ts);
}

// One Apache directive at format[i] (after "%" and an optional ">");
// returns the position after it.
unsigned long ApacheDirective_E(FormatBuild &build, const sstring &format, unsigned long i) {
  ThreadStruct &ts = build.ts;
  if (i >= format.length()) {
    RaiseUnrecognized(ts, '\0');
    return i;
  }
  char code = format[i];
  if (code == '{') {
    long close = format.find('}', i + 1);
    sstring header;
    unsigned long next;
    char letter = '\0';
    // Without a closing brace the rest of the string is the name, and next lands on the end, so
    // the piece becomes "(.*)".
    if (close < 0) {
      header = format.substr(i + 1);
      next = format.length();
    } else {
      header = format.substr(i + 1, static_cast<unsigned long>(close) - i - 1);
      next = static_cast<unsigned long>(close) + 1;
      char after = format[next];
      // Takes at most one letter after the brace, as the "i" in "%{Referer}i". The letter only
      // matters for the date and time forms, which need "t"; for other names it is skipped unread.
      if ((after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z')) {
        letter = after;
        next++;
      }
    }
    if (header == "Referer") {
      build.Field("referrer", "URL", "/", true);
      build.expression += NextCharacterPiece(format, next);
    } else if (header == "User-Agent") {
      build.Field("agent", "agent");
      build.expression += NextCharacterPiece(format, next);
    } else if (header == "%Y-%m-%d" && letter == 't') {
      build.Field("date", "date");
      build.expression += "([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])";
      build.dateFormat = "yyyy-mm-dd";
    } else if (header == "%T" && letter == 't') {
      build.Field("time", "time");
      build.expression += "([0-9][0-9]:[0-9][0-9]:[0-9][0-9])";
      build.timeFormat = "hh:mm:ss";
    } else {
      // Any other name in braces becomes a flat field called after it, including "t" patterns
      // other than the two above.
      build.Field(header.c_str(), "flat");
      build.expression += NextCharacterPiece(format, next);
    }
    return next;
  }

  struct Simple {
    char code;
    const char *name, *type, *dividers;
  };
  static const Simple simple[] = {
      {'a', "source IP", "host", "."},
      {'A', "local IP", "flat", ""},
      {'b', "bytes sent", "size", ""},
      {'B', "bytes sent", "size", ""},
      {'C', "cookie", "flat", ""},
      {'D', "time taken", "flat", ""},
      {'f', "filename", "flat", ""},
      {'h', "hostname", "host", "."},
      {'H', "protocol", "flat", ""},
      {'l', "client id", "flat", ""},
      {'m', "operation", "flat", ""},
      {'p', "server port", "flat", ""},
      {'P', "process ID", "flat", ""},
      {'q', "query", "flat", ""},
      {'s', "server response", "integer", ""},
      {'T', "duration", "flat", ""},
      {'u', "authenticated user", "flat", ""},
      {'U', "URI stem", "flat", ""},
      {'v', "server hostname", "flat", ""},
      {'V', "server name", "flat", ""},
      {'X', "connection status", "flat", ""},
  };
  unsigned long next = i + 1;
  // One directive, three fields: "GET /a/b.html HTTP/1.1" gives the operation, page and protocol.
  // The last group runs up to a double quote rather than a space.
  if (code == 'r') {
    build.Field("operation", "flat");
    CHECK_E(ts, next);
    build.Field("page", "page", "/?", true, true);
    CHECK_E(ts, next);
    build.expression += "([^ ]*) ([^ ]*) ([^\"]*)";
    build.Field("protocol", "flat");
    return next;
  }
  if (code == 't') {
    build.Field("date/time", "date/time");
    build.expression += kApacheDateTime;
    build.dateFormat = kApacheDateTimeFormat;
    build.timeFormat = kApacheDateTimeFormat;
    return next;
  }
  for (const Simple &directive : simple) {
    if (directive.code != code) continue;
    build.Field(directive.name, directive.type, directive.dividers);
    build.expression += NextCharacterPiece(format, next);
    return next;
  }
  // Reached by any code outside the table, so "%<s" is refused at "<".
  RaiseUnrecognized(ts, code);
  return next;
}

// The state of a Tessmark string across its directives.
struct TessmarkState {
  bool hostFieldMade = false;   // %a or %v has made a host field
  bool dateTimeMade = false;    // %L, %g or %t has made the date/time
  // Shared by the "date/time " and "date " names, so "%L %g %x" makes "date/time", "date/time 2"
  // and "date 3".
  long repeatedDateNumber = 2;  // the number of the next repeated date field
};

void TessmarkDirective_E(FormatBuild &build, TessmarkState &state, char code) {
  ThreadStruct &ts = build.ts;
  // Later date directives become flat fields under numbered names and leave the date and time
  // formats alone, so the formats keep describing the first one.
  auto repeated = [&](const char *prefix) {
    sstring name = sstring(prefix) + LongToString(ts, state.repeatedDateNumber++);
    build.Field(name.c_str(), "flat");
  };
  // Used unless a case picks a narrower piece. It is greedy, so the literals between directives
  // decide the split: "(.*) (.*)" on "a b c" captures "a b" and "c".
  const char *piece = "(.*)";
  switch (code) {
    case 'a':
    case 'v':
      // Only the first %a or %v gets the type "host"; later ones are "hierarchical", still divided
      // at dots.
      build.Field(code == 'a' ? "source IP" : "hostname", state.hostFieldMade ? "hierarchical" : "host", ".");
      state.hostFieldMade = true;
      break;
    case 'h':
      build.Field("source IP", "host", ".");
      break;
    case 'L':
      piece = kApacheDateTime;
      if (state.dateTimeMade) {
        repeated("date/time ");
        break;
      }
      build.Field("date/time", "date/time");
      build.dateFormat = kApacheDateTimeFormat;
      build.timeFormat = kApacheDateTimeFormat;
      state.dateTimeMade = true;
      break;
    case 'g':
      // The dot is required: "1600000000.25" matches, a whole number without a dot does not.
      piece = "([0-9]*\\.[0-9]*)";
      if (state.dateTimeMade) {
        repeated("date/time ");
        break;
      }
      build.Field("date/time", "date/time");
      build.dateFormat = "seconds_since_jan1_1970";
      build.timeFormat = "seconds_since_jan1_1970";
      state.dateTimeMade = true;
      break;
    case 't':
      if (state.dateTimeMade) {
        piece = kTessmarkDateTimeOneGroup;
        repeated("date/time ");
        break;
      }
      piece = kTessmarkDateAndTime;
      build.Field("date", "date");
      CHECK_E_VOID(ts);
      build.Field("time", "time");
      build.dateFormat = "dd/mm/yyyy";
      build.timeFormat = "hh:mm:ss";
      state.dateTimeMade = true;
      break;
    case 'x':
    case 'y':
      // %x and %y do not set dateTimeMade themselves, so "%x %y" yields a proper date and a proper
      // time.
      if (state.dateTimeMade) {
        repeated("date ");
        break;
      }
      if (code == 'x') {
        build.Field("date", "date");
        build.dateFormat = "yyyy/mm/dd";
      } else {
        build.Field("time", "time");
        build.timeFormat = "hh:mm:ss";
      }
      break;
    case 'i':
    case 'U':
      build.Field("URL", "page", "/?", true, true);
      break;
    case 'r':
      piece = "([^ ]*) ([^ ]*) ([^ ]*)";
      build.Field("operation", "flat");
      CHECK_E_VOID(ts);
      build.Field("URL", "page", "/?", true, true);
      CHECK_E_VOID(ts);
      build.Field("protocol", "flat");
      break;
    case 'R':
      build.Field("referrer", "URL", "/", true);
      break;
    case 'Z':
      // Matches a lone dash or a quoted text, which may contain spaces; the quotes stay in the
      // captured value.
      piece = "(-|\"[^\"]*\")";
      build.Field("ICAP response info", "flat");
      break;
    default: {
      struct Simple {
        char code;
        const char *name, *type;
      };
      // Kept apart from the Apache table because the same letter can mean something else: %h is
      // "source IP" here and "hostname" there.
      static const Simple simple[] = {
          {'A', "agent", "agent"},
          {'b', "sc-bytes", "size"},
          {'B', "cs-bytes", "flat"},
          {'c', "content type", "flat"},
          {'C', "cookie", "flat"},
          {'d', "supplier name", "flat"},
          {'D', "supplier IP", "flat"},
          {'e', "time taken", "flat"},
          {'E', "policy message", "flat"},
          {'f', "filter category", "flat"},
          {'H', "hierarchy", "flat"},
          {'I', "server IP", "flat"},
          {'k', "akamaization", "flat"},
          {'l', "client id", "flat"},
          {'m', "operation", "flat"},
          {'N', "server name", "flat"},
          {'p', "origin server port", "flat"},
          {'P', "server port", "flat"},
          {'Q', "query", "flat"},
          {'s', "server response", "integer"},
          {'S', "site name", "flat"},
          {'T', "duration", "flat"},
          {'u', "authenticated user", "flat"},
          {'V', "protocol", "flat"},
          {'w', "action", "flat"},
          {'W', "filter result", "flat"},
          {'X', "forwarded for", "flat"},
          {'z', "ICAP response type", "flat"},
      };
      const Simple *found = nullptr;
      for (const Simple &directive : simple) {
        if (directive.code == code) found = &directive;
      }
      if (!found) {
        RaiseUnrecognized(ts, code);
        // Returns before the piece is appended, so no group is left without a field.
        return;
      }
      build.Field(found->name, found->type);
    }
  }
  CHECK_E_VOID(ts);
  build.expression += piece;
}

}  // namespace

void ParseApacheLogFormatString_E(ThreadStruct &ts, const sstring &format) {
  // The old fields go before the string is parsed, so a string refused halfway leaves the profile
  // with only the fields made so far.
  DeleteAllLogFields(ts);
  FormatBuild build{ts, "", "", ""};
  unsigned long i = 0;
  while (i < format.length()) {
    if (format[i] != '%') {
      build.Literal(format[i++]);
      continue;
    }
    i++;
    // Skips the modifier in "%>s", which is then handled just like "%s".
    if (format[i] == '>') i++;
    i = ApacheDirective_E(build, format, i);
    CHECK_E_VOID(ts);
  }
  // The anchors make the expression cover the whole line: "%h %>s" ends up as "^([^ ]*) (.*)$".
  build.expression = "^" + build.expression + "$";
  Finish_E(ts, build, "(internal config setting date format from format string");
  CHECK_E_VOID(ts);
}

void ParseTessmarkLogFormatString_E(ThreadStruct &ts, const sstring &format) {
  DeleteAllLogFields(ts);
  // The formats start out filled, unlike in the Apache parser, so a string with only %x replaces
  // the date format and keeps "hh:mm:ss" for the time.
  FormatBuild build{ts, "", "dd/mm/yyyy", "hh:mm:ss"};
  TessmarkState state;
  unsigned long i = 0;
  while (i < format.length()) {
    if (format[i] != '%') {
      build.Literal(format[i++]);
      continue;
    }
    TessmarkDirective_E(build, state, format[i + 1]);
    CHECK_E_VOID(ts);
    // A directive here is exactly "%" and one character; there are no braces or modifiers to step
    // over.
    i += 2;
  }
  Finish_E(ts, build, "(internal config setting date format from format string)");
  CHECK_E_VOID(ts);
}
