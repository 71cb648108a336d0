// The definition lists that log processing consults for every entry: the
// search engines, spiders and worms a profile recognises.
//
// Each list lives in a text file of the information directory
// ("SearchEngines", "Spiders", "Worms"), written once from the built-in text
// of the same name under data/ when it is missing and never rewritten, so an
// administrator's edits survive.  The file is configuration text whose words
// the configuration reader hands back one entry at a time through
// configHooks.AddSearchEngine_E, AddSpider_E and AddWorm_E.
//
// A list belongs to one GlobalsStruct and is loaded at most once with
// success, under the list's own lock; afterwards it never changes and every
// thread of the state reads it without a lock.
#pragma once

#include <cstdint>
#include <vector>

#include "config/config_types.h"
#include "core/pithreads.h"
#include "core/sstring.h"

struct ThreadStruct;

// One entry of the spider or worm list: a name and the text whose presence
// in a value means that name.
struct SubstringEntry {
  SubstringEntry(const sstring &name, const sstring &substring);
  sstring name;
  sstring substring;
  // The bits of the substring's bytes (TextByteBits): a text that lacks
  // one of them cannot hold the substring.
  uint64_t byteBits = 0;
};

// The bits of all bytes of a text, as a set: every letter and the usual
// punctuation of pages and agents have a bit of their own, the digits and
// the rest share a few.  Bytes that share a bit only make the set a weaker
// test, never a wrong one.
uint64_t TextByteBits(const char *text);

// The spider and worm lists, in file order.
class SubstringList {
 public:
  std::vector<SubstringEntry> entries;
};

// The name of the first entry of list whose substring occurs in text, or
// with last the last one, as a temporary string; null when none does; the
// empty text with the error set on failure.
const char *MatchSubstringList_E(ThreadStruct &ts, const SubstringList &list, const char *text, bool last);

// Makes sure a list is loaded: when loaded is clear, takes lock, writes the
// built-in text to the information directory's fileName when no file is
// there ("{ERROR_CREATE_FILE}", PARAM1 the path, when it cannot be made),
// calls startList to give the state a new empty list, reads the file as
// configuration text of type, and sets loaded on success.  On an error the
// flag stays clear, so the next call starts over.
void LoadDefinitionsFile_E(ThreadStruct &ts, PIMutex &lock, bool &loaded, const char *fileName,
                           ConfigurationType type, void (*startList)(ThreadStruct &ts));

// Fills the configuration reader's seams to the three lists
// (configHooks.AddSearchEngine_E, AddSpider_E, AddWorm_E), the deleters of
// the lists a GlobalsStruct owns, and the derived log fields' seams to the
// look-ups and the hour labels (derivedFieldHooks).  Called once at
// start-up.
void RegisterDefinitionLists();
