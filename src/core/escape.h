// Escaping, links, cookies and command-line helpers shared by every
// subsystem.
//
// The escapes make a value safe where it is written: FullyEscapeString_E in
// a URL, EscapeStringForHTML_E in any HTML text or attribute (the one HTML
// escape of the system: & < > " '), EscapeForForm_E in a form value,
// EscapeForConfig_E as one word of configuration text.  The helpers also
// convert file wildcards into regular expressions, split texts, name the
// request's temporary configuration file, build links back into the program,
// set cookies, pass the core options to child processes and quote text for a
// command line.
//
// Everything runs on the calling thread.  Returned temporary strings live
// until the thread's next ResetTempString; _E operations follow the error
// convention and return "" (emptyString) after an error.
#pragma once

#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

// Temporary string: "%" with two hexadecimal digits is kept as it is; every
// other byte becomes "%" and two upper-case hexadecimal digits.
const char *FullyEscapeString_E(ThreadStruct &ts, const char *text);
// Temporary string with & < > " ' as "&amp;" "&lt;" "&gt;" "&quot;" "&#39;".
const char *EscapeStringForHTML_E(ThreadStruct &ts, const char *text);
// value as one configuration word that reads back as exactly value: "%" is
// written "%25", a double quote "%22", "#" "%23" and a "&" before a digit
// "%26"; the word is put in double quotes when it is empty or holds a blank,
// an apostrophe, a tab or a line end.
sstring EscapeForConfig_E(ThreadStruct &ts, const sstring &value);
// The same word with tab, CR, LF and every other control byte written "%"
// and two hexadecimal digits ("%09", "%0D", "%0A", "%1B"), so that it also
// stays on one line and never reaches a terminal raw (task-log fields).
sstring EscapeForConfigLine(const sstring &value);
// value for an HTML form attribute; the same escape as EscapeStringForHTML_E.
sstring EscapeForForm_E(ThreadStruct &ts, const sstring &value);
// text for a terminal or a log file: every control byte (below 32, and 127)
// written "\x" and two lower-case hexadecimal digits, each character of
// alsoEscaped written after a backslash; line feeds kept when keepLineFeeds.
// A text from a log can then never move the cursor or change a terminal.
sstring ControlCharactersEscaped(const sstring &text, const char *alsoEscaped = "",
                                 bool keepLineFeeds = false);
// A POSIX extended regular expression matching what the file wildcard
// matches: "?" any one character, "*" any run; every other character stands
// for itself (the expression characters . [ ] ( ) $ ^ + | { } \ are escaped).
// Anchored at both ends when anchored.
sstring ConvertWildcardPatternToRegularExpression(const sstring &pattern, bool anchored);
// Appends to pieces the parts of text between occurrences of divider: a text
// without it gives one piece, a text ending in it an empty last piece, the
// empty text one empty piece.  An empty divider gives the whole text.
void SplitOnDivider(std::vector<sstring> *pieces, const char *text, const char *divider);
// The request's temporary configuration file: information directory +
// "TempConfigs/" + seconds + "/" + client + "/" + a random name that the
// request claims for itself + "/" + name, directories made.  Every request
// gets a folder of its own, however many ask at once.  Once set
// (GlobalsStruct::tempConfigFilename) it is returned unchanged; a caller
// that needs a new file clears that member first (the new file is made in
// the request's folder).
sstring GetTempConfigFilename_E(ThreadStruct &ts, sstring name);
// The name under which pages refer to a temporary configuration: its path
// below the information directory ("TempConfigs/..."), so that no page
// shows where the information directory lies.  Other paths unchanged.
sstring TempConfigReference(const sstring &path);
// An HTML link whose target and text are the URL back into the program with
// argument appended (HTML-escaped in both places).
sstring FullQuarvelLink_E(ThreadStruct &ts, sstring argument);
// The program path of form actions and links (".exe" removed for the
// built-in server), owned by the GlobalsStruct.
const char *PostExecutable(ThreadStruct &ts);
// A cookie value as it is sent: letters, digits and "." "_" "-" "@" as
// they are, every other byte as "%" and two hexadecimal digits (the cookie
// parser decodes them).
sstring CookieValueText(const char *value);
// Appends "Set-Cookie: name=value; path=P; [expires=E; ]domain=D; HttpOnly;
// SameSite=Strict" and CR LF to ts.responseHeaders.  The value is written
// as CookieValueText gives it.  The domain is the request's host without
// its port; an IPv6 literal host ("[::1]:8987") gets no domain attribute
// (the cookie returns to that host only), any other host without "." (or
// none) is refused with "{ERROR_UNQUALIFIED_HOSTNAME_IN_URL}".  expires may
// be null.  A line end in any part is an internal error.
void SetCookie_E(ThreadStruct &ts, const char *name, const char *value, const char *path,
                 const char *expires);
// " -laid " + the information directory (quoted for the shell when it needs
// it) + " ": the options every child process gets.
sstring CoreCommandLineOptions(ThreadStruct &ts);
// text as one shell word: unchanged when it holds only characters that the
// shell takes literally, otherwise in single quotes.
sstring CleanUpForCommandLine(const sstring &text);
// Local time now as "%d/%b/%Y %H:%M:%S" with English month names.
sstring TimeStamp();
// Sleeps; a signal may end the sleep early.
void SleepMillis(unsigned long milliseconds, unsigned long unused = 0);
// Temporary string: the pieces up to the null pointer, joined.
const char *GetTextFromStringArray_E(ThreadStruct &ts, const char **pieces);
// "hh:mm:ss" (hours may have more digits; a negative time gets a "-").
sstring SecondsToClockTime(ThreadStruct &ts, long seconds);
