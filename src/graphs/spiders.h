// Spiders: recognising a robot by a text in its user agent.
//
// The list (definition_lists.h) comes from the "Spiders" file: words two at
// a time, the spider's name and a text that must occur in the user agent.
// The built-in file keeps the rarer robots behind "#" so that each agent
// costs few searches; removing the "#" enables one.
#pragma once

#include "core/sstring.h"
#include "graphs/definition_lists.h"

struct ThreadStruct;
struct GlobalsStruct;

class SpiderList : public SubstringList {};

// Makes sure ts.globals->spiders is loaded.
void LoadSpiders_E(ThreadStruct &ts);
// Appends an entry to the list being loaded.
void AddSpider(GlobalsStruct &globals, const sstring &name, const sstring &substring);
// The name of the first spider, in list order, whose substring occurs in
// agent (case-sensitive), as a temporary string; null when none does.  On
// an error the empty text with the error set.
const char *CheckSpiders_E(ThreadStruct &ts, const char *agent);
