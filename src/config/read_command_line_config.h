// Command-line and web words.
//
// Every run receives its instructions as words: the arguments of a
// command-line run, or the query string of a web request (whose words are
// separated by "+").  ReadCommandLineConfig_E turns them into configuration
// text and reads it, so that the arguments "-cm vs" and the query string
// "cm+vs" say the same thing.  On the web road it also recognises the page
// words that select administration pages and six word prefixes that steer
// the statistics pages.  AddCGIToConfig_E turns one submitted form variable
// into configuration text for the form dispatcher.
//
// The words and the request state live in the thread's GlobalsStruct.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Reads the run's words (GlobalsStruct::processArguments, or the query
// string).  A command-line run reads them twice around the default
// configuration; a web request reads them as ConfigTypeCGI under the web
// rules after its authentication.  Page words end the request with the
// pseudo-error "No error -- exit" raised by the page they show.
void ReadCommandLineConfig_E(ThreadStruct &ts);

// The information directory that the process's command-line words name
// (laid, log_analysis_info_directory, with or without "-"), cut and decoded
// exactly as ReadCommandLineConfig_E will read them; "" when they name none.
// A fault in the words is left for that reading to report.
sstring CommandLineInfoDirectory(ThreadStruct &ts);

// The escaping of a word before it joins configuration text (a command-line
// word, a query word of a link): blanks as "%20", CR LF as "%0A", a
// backslash before a double quotation mark as "%22", other backslashes as
// "%5c", "#" as "%23", and with plus "+" as "%2B".  The tokeniser decodes
// them again.
sstring EscapeSpacesForWords(const sstring &text, bool plus);
// The same escaping of a query word of a link, with escapePlus for "+".
sstring EscapeSpaces_E(ThreadStruct &ts, const sstring &text, bool escapePlus);

// Appends the configuration text of one form variable to
// GlobalsStruct::formConfigText: its name, a blank, its value as one word,
// a blank.  The value is the submitted one after its single decoding by the
// form parser ("+" and "%XX" already turned into what they stand for),
// not escaped: the word written reads back as exactly that value.  The name must name an option (long name or
// shortcut, optionally followed by "-" and a word, and by the numbered-part suffix "_N_word_M"); a name with
// blanks, quotes or "#" is refused.  A value sent in numbered parts is collected until its last part has
// come.  Each option's text is also kept apart in GlobalsStruct::formOptionTexts.
void AddCGIToConfig_E(ThreadStruct &ts, const sstring &name, const sstring &value);

// The open branches of the session paths (option expanded_session_paths):
// keys, each followed by kExpandedPathSeparator, which no key holds.  A key
// is open when it is one of them as a whole, so "2-3" is not open when
// "12-34" is.
inline constexpr char kExpandedPathSeparator[] = ",";
bool ExpandedSessionPathOpen(const sstring &keys, const sstring &key);
// keys with key appended; keys without key's first whole occurrence.
sstring AddExpandedSessionPath(const sstring &keys, const sstring &key);
sstring RemoveExpandedSessionPath(const sstring &keys, const sstring &key);

// The words are kept in GlobalsStruct::commandLineWords, which holds at most
// this many, word 0 (the program path) included.
inline constexpr long kMaxCommandLineWords = 1000;
