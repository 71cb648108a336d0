// Word rules: the plural and capital forms of words, as each language
// module defines them.
//
// A family of rules (such as "PLURALIZE") is the dictionary variables
// FAMILY_RULE_1, FAMILY_RULE_2 ... up to the first number that is not
// defined.  Each rule is "pattern -> replacement": a POSIX extended regular
// expression searched in the word, and the new word, in which "$d" (one
// digit) stands for group d of the match.  The first rule that matches
// decides; a word no rule matches stays as it is.  Nothing is cached.
#pragma once

struct ThreadStruct;

// The word transformed by the first matching rule of family, as a temporary
// string; the word itself when no rule matches.  A rule without " -> " or
// with a pattern that does not compile fails (in plain English) and gives
// the empty text.
char *ApplyLanguageRules_E(ThreadStruct &ts, const char *family, const char *word);
