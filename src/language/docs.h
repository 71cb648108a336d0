// The text expander: turns a dictionary text into its finished form.
//
// Dictionary texts are written in a small markup: "{NAME}" refers to a
// dictionary variable (local variables first, then the language module),
// failing that to the value of the option whose long name is NAME, failing
// that to NAME itself; fourteen directives in curly brackets (FULLLINK:,
// LOGFORMATS, QUOTEVAR:, QUOTE:, PLURALIZE:, CAPITALIZE:, FAQ:, STARTFORM,
// IMAGE:, IFDEFINED:, IFEQUAL:, DOCSHREF:, DOCSTOPIC:, DOCSONSERVER:)
// compute values; "[TOPIC]" is a link to the documentation of a topic.  Constructs nest, and the value of
// every construct is expanded again until it holds neither "[" nor "{".  Percent escapes are plain text to
// the expander; ProcessDocPage_E decodes them in the finished output, so "%7B" shows as "{" without ever
// opening a construct.
//
// Text that comes from a request, a log or a configuration value must be
// made inert (InertText) before it reaches the expander.  An option
// reference never yields the value of a password or other secret option,
// and expansion is bounded: a text that refers to itself fails with
// "{ERROR_EXPANSION_TOO_DEEP}" instead of running for ever.
//
// Results live in the calling thread's temporary-string pool until its next
// ResetTempString; the caller's text is never changed.  The expander keeps
// no state between calls and takes no lock of its own.
#pragma once

#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

// The expansion of text, with its percent escapes decoded when
// decodeEscapes.  On failure the empty text with the error set.
char *ProcessDocPage_E(ThreadStruct &ts, const char *text, bool decodeEscapes);
char *ProcessDocPage_E(ThreadStruct &ts, const sstring &text, bool decodeEscapes);
char *ProcessDocPage_E(ThreadStruct &ts, const char *text);
char *ProcessDocPage_E(ThreadStruct &ts, const sstring &text);
// The expansion without decoding.
char *ExpandDocText_E(ThreadStruct &ts, const char *text);
// Appends to pieces the parts of text between the colons that lie outside
// every curly construct.  Fails with "{ERROR_MISMATCHED_BRACKETS_IFEQUAL}"
// (after appending the pieces) when the curly brackets do not balance.
void SplitDirectiveArguments_E(ThreadStruct &ts, std::vector<char *> &pieces, const char *text);
// Whether the documentation is being written to a file by the command line
// ("-ho TOPIC > FILE"), not served: its links then lead to the files that
// the same command writes for their topics, beside this one.
bool DocsPagesAreFiles(ThreadStruct &ts);
// The link to the documentation of topic: "quarvel?ho+TOPIC" on the server;
// "TOPIC.html" for a page of the documentation written to a file, and
// "TOPIC.txt" for the help of an option, which the command line prints as
// text.
sstring DocsHref(ThreadStruct &ts, const sstring &topic);

// Expands text (decoding escapes) and appends it to the page being built.
void AddToCGIPageProcessed_E(ThreadStruct &ts, const char *text);
void AddToCGIPageProcessed_E(ThreadStruct &ts, const sstring &text);

// The deepest nesting of constructs and re-expansions one expansion may
// reach, and the most constructs it may expand.
inline constexpr long kMaxExpansionDepth = 100;
inline constexpr long kMaxExpansionSteps = 100000;
