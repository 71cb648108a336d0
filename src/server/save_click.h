// Saving a newly made profile, and what a profile name may be.
//
// HandleSaveClick_E is the save button of the profile wizards and of the
// "save as" page: it checks the name, writes the profile into the Configs
// folder and into the request's temporary configuration, records the last
// operation, and then starts the database build (quick start) or shows the
// configuration page.  Saving under the name of a profile (or of a
// database) that exists already asks first: the page repeats the form with
// a confirmation of that one name, and only the confirmed save replaces the
// old profile and erases its database.
//
// Everything runs on the request's thread.
#pragma once

#include <cstddef>

#include "core/sstring.h"

struct ThreadStruct;

// The longest profile name accepted from a form.
inline constexpr size_t kMaxProfileNameLength = 249;

// Why a profile name from a form is refused: the message key (with PARAM1
// in param), or "" when the name is acceptable.  A profile name is a name:
// not empty, under 250 characters, without "[", "]", "/", "\\", ".." or
// NUL ("{ERROR_CONFIG_NAME_CONTAINS_DIVIDER}" with PARAM1 the character,
// "NUL" for NUL), not beginning with ".".  The options page, the
// configuration page's write-back, saving, renaming and deleting all hold
// a name to it.
sstring ProfileNameRefusal(const sstring &name, sstring &param);
// The same for the name of a profile about to be made: the name is also
// UTF-8 text without control characters ("{ERROR_CONFIG_NAME_NOT_UTF8}" or
// "{ERROR_CONFIG_NAME_CONTAINS_CONTROL}" with PARAM1 the byte, as "0xFC").
sstring NewProfileNameRefusal(const sstring &name, sstring &param);
// Fails with the error of ProfileNameRefusal when the name is refused.
void CheckProfileName_E(ThreadStruct &ts, const sstring &name);

// The form field that confirms saving over the profile it names.
inline constexpr const char kOverwriteConfirmationField[] = "cgionly_overwriteconfirmed";

// The save click; the administrator's posted form with the session's token
// only (anyone else gets the login page, a form without the token
// "{ERROR_FORM_TOKEN_REFUSED}", and nothing is written).  Returns normally
// after asking for the database build of a quick start, and after handing
// a refused name of the wizard's name page to that page
// (formHooks.RefuseNameOnNamePage_E); otherwise ends the request with the
// configuration page or the confirmation page.
void HandleSaveClick_E(ThreadStruct &ts);
