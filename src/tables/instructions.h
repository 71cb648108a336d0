// The instructions box at the top of a statistics page: the dictionary's
// explanation of the view (VIEW_INSTRUCTIONS_ + the view's name, blanks as
// "_"), in a short form with a link to the full form, or in the full form
// (show_full_instructions) with general notes on filters and a toggle back.
// Runs on the page's thread.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;

// Writes the box of the current view into the page; nothing when the
// "Instructions" element is hidden or the view has no instructions.
void GenerateHTMLInstructions_E(ThreadStruct &ts, const PageDescriptor &page);
// On interactive pages, an on/off control of the option shortcut: an arrow
// (down when value is on, right when off; check boxes with checkBox) and
// the label, both linking to the same page with shortcut + "+f" or "+t" and
// extra.  label is expanded.
void AddTurnDownAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, bool checkBox, const sstring &shortcut,
                             bool value, const sstring &extra, const char *label);
