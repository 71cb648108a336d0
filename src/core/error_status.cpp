/*
 * Turns the message key at the front of an error text into an HTTP status through a fixed table,
 * and carries that status as a "Status:" line inside a block of header lines. Setting, taking and
 * reading the status all go through one line finder: setting takes the old line out before putting
 * the new one first, and reading the number works on a copy so that the caller's headers stay
 * whole. Line ends are handled with the line they close, so the remaining headers stay contiguous.
 */
#include "core/error_status.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// These have static storage, so a status returned from here stays usable after the error stream it
// was derived from has been cleared.
constexpr const char kBadRequest[] = "400 Bad Request";
constexpr const char kForbidden[] = "403 Forbidden";
constexpr const char kNotFound[] = "404 Not Found";
constexpr const char kTooLarge[] = "413 Content Too Large";
constexpr const char kUnavailable[] = "503 Service Unavailable";
// No table entry uses this one; it is the answer for a key that is not listed.
constexpr const char kInternal[] = "500 Internal Server Error";

// The key is held without its braces, and a view of a literal needs no copy.
struct KeyStatus {
  std::string_view key;
  const char *status;
};

// The errors a request can meet that are not the server's own failure.
constexpr KeyStatus kStatuses[] = {
    // The request as written is refused.
    {"ERROR_GREATER_THAN_MAX", kBadRequest},
    {"ERROR_GREATER_THAN_REQUEST_MAX", kBadRequest},
    {"ERROR_LESS_THAN_MIN", kBadRequest},
    {"ERROR_UNEXPECTED_CONFIG_TOKEN", kBadRequest},
    {"ERROR_UNKNOWN_CONFIG_COMMAND", kBadRequest},
    {"ERROR_UNKNOWN_COMMAND", kBadRequest},
    {"ERROR_UNTERMINATED_QUOTE", kBadRequest},
    {"ERROR_UNTERMINATED_IF", kBadRequest},
    {"ERROR_ILLEGAL_IF_OPERATOR", kBadRequest},
    {"ERROR_IFEQUAL", kBadRequest},
    {"ERROR_MISMATCHED_BRACKETS", kBadRequest},
    {"ERROR_MISMATCHED_BRACKETS_IFEQUAL", kBadRequest},
    {"ERROR_OUT_OF_SEQUENCE", kBadRequest},
    {"ERROR_UNEXPECTED_VALUE_CGI", kBadRequest},
    {"ERROR_TOO_MANY_COMMAND_LINE_WORDS", kBadRequest},
    {"ERROR_HTTP_POST_FORMAT", kBadRequest},
    {"ERROR_INVALID_HTTP_HEADER", kBadRequest},
    {"ERROR_CGI_REQUEST_METHOD", kBadRequest},
    {"ERROR_CGI_VARIABLE_LINE_BREAK", kBadRequest},
    {"ERROR_NUL_IN_REQUEST", kBadRequest},
    {"ERROR_NUL_IN_FORM_VALUE", kBadRequest},
    {"ERROR_DIR_DIVIDER_IN_CGI", kBadRequest},
    {"ERROR_MUST_SPECIFY_CONFIG_ON_VIEW", kBadRequest},
    {"ERROR_CONFIG_MODE", kBadRequest},
    {"ERROR_SECURITY_MODE", kBadRequest},
    {"ERROR_MAXROWS_OUT_OF_RANGE", kBadRequest},
    {"ERROR_FORM_NUMBER_REFUSED", kBadRequest},
    {"ERROR_FILTER_PATTERN_REFUSED", kBadRequest},
    {"ERROR_COMPILING_REGEXP", kBadRequest},
    {"ERROR_REGEXP_BACK_REFERENCE", kBadRequest},
    {"ERROR_INVALID_DATERANGE_FILTER", kBadRequest},
    {"ERROR_RECENTDAYS_INVALID", kBadRequest},
    {"ERROR_RECENTMINUTES_INVALID", kBadRequest},
    {"ERROR_NO_FILTER_LEFT_TYPE", kBadRequest},
    {"ERROR_NO_FILTER_OPERATOR", kBadRequest},
    {"ERROR_NO_FILTER_RIGHT_TYPE", kBadRequest},
    {"ERROR_UNKNOWN_FILTER_FIELD_TYPE", kBadRequest},
    {"ERROR_UNKNOWN_FILTER_OPERATOR_TYPE", kBadRequest},
    {"ERROR_UNKNOWN_FILTER_STATEMENT_TYPE", kBadRequest},
    {"ERROR_UNKNOWN_FILTER_TYPE", kBadRequest},
    {"ERROR_BOOLEAN_OPERATION_NONBOOLEAN_VALUES", kBadRequest},
    {"ERROR_CONFIG_NAME_CONTAINS_BRACKETS", kBadRequest},
    {"ERROR_CONFIG_NAME_CONTAINS_DIVIDER", kBadRequest},
    {"ERROR_CONFIG_NAME_EMPTY", kBadRequest},
    {"ERROR_CONFIG_NAME_STARTS_WITH_DOT", kBadRequest},
    {"ERROR_CONFIG_NAME_ENDS_IN_SPACE", kBadRequest},
    {"ERROR_CONFIG_NAME_TOO_LONG", kBadRequest},
    {"ERROR_CONFIG_ALREADY_EXISTS", kBadRequest},
    {"ERROR_RENAME_TO_SAME_NAME", kBadRequest},
    {"ERROR_PASSWORDS_DO_NOT_MATCH", kBadRequest},
    {"ERROR_NO_PASSWORD_CHOSEN", kBadRequest},
    {"ERROR_BUG_REPORT_SENDER_NOT_ONE_LINE", kBadRequest},
    // A permission the request does not have.
    {"ERROR_CGI_PROTECTED", kForbidden},
    {"ERROR_FORM_TOKEN_REFUSED", kForbidden},
    {"ERROR_TASK_CONTROL_REFUSED", kForbidden},
    {"ERROR_SETUP_HOST_REFUSED", kForbidden},
    {"ERROR_BUG_REPORT_NEEDS_ADMINISTRATOR", kForbidden},
    {"ERROR_INCORRECT_PASSWORD", kForbidden},
    // Nothing is there by the name the request gives.
    {"ERROR_PROFILE_DOES_NOT_EXIST", kNotFound},
    {"ERROR_PROFILE_DOES_NOT_EXIST_WEB", kNotFound},
    {"ERROR_NO_SUCH_CONFIG", kNotFound},
    {"ERROR_CONFIG_FILE_DOES_NOT_EXIST", kNotFound},
    {"ERROR_LANGUAGE_MODULE_DOES_NOT_EXIST", kNotFound},
    {"ERROR_FILE_DOES_NOT_EXIST", kNotFound},
    {"ERROR_UNKNOWN_VIEW", kNotFound},
    {"ERROR_INVALID_VIEW_NUMBER", kNotFound},
    {"ERROR_INVALID_VIEW_NUMBER_ONE", kNotFound},
    {"ERROR_DATABASE_NOT_BUILT_FOR_VIEWING", kNotFound},
    {"ERROR_DATABASE_NOT_BUILT", kNotFound},
    // Too large to be taken.
    {"ERROR_REGEXP_TOO_LARGE", kTooLarge},
    {"ERROR_REGEXP_PROGRAM_TOO_LARGE", kTooLarge},
    // A ceiling or a limit of the server reached.
    {"ERROR_REQUEST_CHILD_MEMORY", kUnavailable},
    {"ERROR_REGEXP_NO_MEMORY", kUnavailable},
    {"ERROR_REQUEST_CHILD_CPU_TIME", kUnavailable},
    {"ERROR_REQUEST_CHILD_TIMED_OUT", kUnavailable},
    {"ERROR_REQUEST_CHILD_NOT_STARTED", kUnavailable},
    {"ERROR_SESSION_MEMORY_EXCEEDED", kUnavailable},
    {"ERROR_OUT_OF_MEMORY2", kUnavailable},
};

// The extent of the "Status:" line in headers (its line end included);
// false when there is none.
bool FindStatusLine(const sstring &headers, unsigned long &start, unsigned long &end) {
  const char *text = headers.c_str();
  for (unsigned long at = 0; at < headers.length();) {
    const char *lf = std::strchr(text + at, '\n');
    // A last line without a line feed extends to the end of the headers. In "A: 1\r\nStatus: 404
    // Not Found\r\n" the first line feed is at 5, so the next line starts at 6 and ends at 29.
    const unsigned long next = lf ? static_cast<unsigned long>(lf - text) + 1 : headers.length();
    // Compared only at the start of a line and without regard to case, so "status:" matches but
    // "X-Status:" does not.
    if (strncasecmp(text + at, "Status:", 7) == 0) {
      start = at;
      end = next;
      return true;
    }
    at = next;
  }
  return false;
}

}  // namespace

const char *ErrorResponseStatus(const char *errorText) {
  // Null, empty or plain-English text carries no key to look up.
  if (!errorText || errorText[0] != '{') return kInternal;
  const char *close = std::strchr(errorText, '}');
  if (!close) return kInternal;
  // For "{ERROR_CGI_PROTECTED}" the closing brace is at 20, which gives a key of 19 characters;
  // text after the brace is ignored.
  const std::string_view key(errorText + 1, static_cast<size_t>(close - errorText - 1));
  // The whole key must match, so a variant with a suffix such as "_WEB" needs an entry of its own.
  for (const KeyStatus &entry : kStatuses)
    if (entry.key == key) return entry.status;
  return kInternal;
}

void SetResponseStatus(sstring &headers, const char *status) {
  // Done for its removal only, the value being dropped; otherwise the old status would remain
  // below the new one.
  TakeResponseStatus(headers);
  headers = sstring("Status: ") + status + "\r\n" + headers;
}

sstring TakeResponseStatus(sstring &headers) {
  unsigned long start, end;
  // start and end are set only when a line was found, so they must not be read before this return;
  // the headers are left untouched.
  if (!FindStatusLine(headers, start, end)) return sstring();
  // 7 is the length of "Status:". With start 6 and end 29 this copies the 16 characters " 404 Not
  // Found\r\n", and it must happen before headers is rebuilt.
  sstring value = headers.substr(start + 7, end - start - 7);
  // The line goes together with its line end, since a leftover blank line would end the header
  // block early.
  headers = headers.substr(0, start) + headers.substr(end);
  unsigned long from = 0, to = value.length();
  while (from < to && (value[from] == ' ' || value[from] == '\t')) from++;
  while (to > from && (value[to - 1] == '\r' || value[to - 1] == '\n' || value[to - 1] == ' ')) to--;
  // In the example the trimming moves from to 1 and to to 14, leaving the 13 characters "404 Not
  // Found".
  return value.substr(from, to - from);
}

int ResponseStatusCode(const sstring &headers) {
  // Taking the status removes its line, so it is done on a copy.
  sstring copy = headers;
  const sstring status = TakeResponseStatus(copy);
  // Parsing stops at the first non-digit, so "404 Not Found" gives 404, and an empty value gives
  // 0.
  const long code = std::strtol(status.c_str(), nullptr, 10);
  // A missing, unreadable or not three-digit number counts as 200, the status CGI assumes when
  // none is given.
  return code >= 100 && code <= 999 ? static_cast<int>(code) : 200;
}
