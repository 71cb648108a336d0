// The file browser: a page that lists the server machine's directories, so
// that the administrator picks a pathname instead of typing it.
//
// A form starts it with a button "browsefor_" + target; the target is an
// option's shortcut (that option's value is chosen), "lsu" + n (the
// pathname of local log source n, counted from 0) or "ssd" (the statistics
// server directory of first-time setup).  The form dispatcher stores the
// target in GlobalsStruct::browseTarget and the run driver calls
// BrowseForPathname_E before any other page.  Each step of the browser is
// a new posted request that carries the target, the directory shown and
// the configuration file in hidden fields; once an entry is picked
// ("cgionly_browse_fileselected"), BrowseForPathname_E returns without a
// page and the page that started browsing shows the chosen path in the
// control the target names.
//
// Only the administrator browses, with the session's form token; while no
// administrator password exists yet, the statistics server directory may
// be chosen by a request that may set the first password (loopback, or the
// set-up token).  The directory shown is canonical (symbolic links
// resolved); a typed name to go to or to create may not climb out with
// ".."; a new directory gets exactly image_directory_permissions, whatever
// the process's file-creation mask, which is never changed.  Listed names
// are HTML-escaped, and the paths in the script links are escaped for the
// script's quoted text and for the link.
//
// Runs on the request's one thread; no lock is taken.
#pragma once

#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

// One listed entry.
struct BrowseEntry {
  sstring name;   // as the directory listing gives it
  sstring path;   // the standardised directory path followed by the name
  long kind = 0;  // 1 for a directory (links followed), 0 for anything else
};

// Returns at once when a path was chosen; otherwise sends the browse page
// (or the login page) and ends the request with "No error -- exit".
void BrowseForPathname_E(ThreadStruct &ts);

// Appends one entry per name of the directory that does not begin with
// ".", in the order of the listing.  False when the directory cannot be
// opened (no entries then).
bool ReadBrowseDirectory_E(ThreadStruct &ts, const sstring &directory, std::vector<BrowseEntry> &entries);

// Directories first; within a kind by the upper-case forms of the names,
// a name that is a prefix of another first.
void SortBrowseEntries(std::vector<BrowseEntry> &entries);

// The text of a path inside the page's script links
// "JavaScript:fileSelected('...')": after the browser's percent-decoding of
// the link the script reads exactly path.  Letters, digits and "/._-~,"
// stay; "'" and "\" become "%5C%27" and "%5C%5C"; control characters the
// script escape "\xNN" ("%5Cx" and two hexadecimal digits); every other
// byte "%" and two hexadecimal digits (a blank "%20").
sstring BrowseLinkText(const sstring &path);

// Fills the file-browser seam of program control.
void RegisterFileBrowserHooks();
