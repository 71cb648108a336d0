// Worms: recognising an attack by a request path it is known to ask for.
//
// The list (definition_lists.h) comes from the "Worms" file: words two at a
// time, the worm's name and a text that must occur in the page.
#pragma once

#include "core/sstring.h"
#include "graphs/definition_lists.h"

struct ThreadStruct;
struct GlobalsStruct;

class WormList : public SubstringList {};

// Makes sure ts.globals->worms is loaded.
void LoadWorms_E(ThreadStruct &ts);
// Appends an entry to the list being loaded.
void AddWorm(GlobalsStruct &globals, const sstring &name, const sstring &substring);
// The name of the last worm, in list order, whose substring occurs in page,
// as a temporary string; null when none does.  On an error the empty text
// with the error set.
const char *CheckWorms_E(ThreadStruct &ts, const char *page);
