// The page bodies of the interviews that act on whole profiles: making
// many profiles from a template (createmanyconfigs, createdmanyconfigs),
// deleting one profile after a confirmation (verifydelete, configdeleted),
// and the confirmation before a database is erased for a rebuild
// (verifydbdelete).
//
// A profile name from a form is a name, never a path: it is refused unless
// ProfileNameRefusal finds nothing wrong with it.  The pages that write or
// remove a profile act only on the administrator's posted form with its
// anti-forgery token.
#pragma once

#include <vector>

#include "core/sstring.h"
#include "server/save_click.h"

struct ThreadStruct;
class PageDescriptor;

// Raises the refusal of ProfileNameRefusal (server/save_click.h); true when
// the name is refused.
bool RefuseProfileName_E(ThreadStruct &ts, const sstring &name);

// value with the profile name from replaced by to where the whole value is
// from, or a component of it between "/" or "\\" dividers is; every other
// text stays as it is.
sstring ReplaceProfileNameInValue(const sstring &value, const sstring &from, const sstring &to);

// One line of the batch text: the name, and the options text after the
// first "|" (hasOptions false when there is no "|").
struct BatchLine {
  sstring name, options;
  bool hasOptions = false;
};
BatchLine SplitBatchLine(const sstring &line);
// The lines of the batch text: each ends at a carriage return, which is
// dropped with the character after it; the text after the last carriage
// return is not a line (rest receives it).
std::vector<sstring> BatchLines(const sstring &text, sstring &rest);

// The path of the batch text file in the information directory.
sstring CreateManyConfigsDataPath();

void InterviewPage_createmanyconfigs(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_createdmanyconfigs(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_verifydelete(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_configdeleted(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_verifydbdelete(ThreadStruct &ts, const PageDescriptor *page);
