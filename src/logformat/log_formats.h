// The built-in log-format library and its installer.
//
// The executable carries the library as files under data/logformats/: one
// text per plug-in named by the plug-in, the shared blocks under _blocks/,
// and the library's order in _order (its syntax is described at the top of
// that file).  The texts use three devices, resolved when a plug-in is
// written: a line holding only a block reference in curly brackets inserts
// that shared block, "{QUOTE:" text "}" inserts the text unchanged, and
// every "%" with two hexadecimal digits is decoded once afterwards.
//
// The installer writes every plug-in whose file is missing from the
// LogFormats folder of the information directory, in library order, and
// never touches a file that exists: an administrator may edit a built-in
// plug-in or add new ones, and a deleted one comes back on the next load.
// It takes no lock: two processes that find a file missing both write the
// same text, each under a temporary name renamed into place, so a reader
// never sees half a plug-in.
#pragma once

#include <string_view>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

// One entry of the library's order.
struct BuiltInLogFormat {
  enum Edition { kBothEditions, kStandardEdition, kApplianceEdition };
  sstring name;
  Edition edition = kBothEditions;
};

// The entries of an order text (the syntax of _order) appended in order;
// false with `bad` set to the first line that is neither a comment, a blank
// line nor an entry.
bool ParseLogFormatOrder(std::string_view text, std::vector<BuiltInLogFormat> &entries, sstring &bad);
// The same for the library's own _order.
bool ReadBuiltInLogFormatOrder(std::vector<BuiltInLogFormat> &entries, sstring &bad);
// Whether the entry is installed by this edition of the program.
bool InstalledInThisEdition(const BuiltInLogFormat &entry);
// The text of a built-in plug-in or shared block; empty when there is none.
std::string_view BuiltInLogFormatText(const sstring &name);
std::string_view BuiltInLogFormatBlockText(const sstring &block);
// The blocks a text refers to: every line that holds only an upper-case
// name between curly brackets, in order.
std::vector<sstring> BlockReferences(std::string_view text);
// The names of the shared blocks the library holds, in the order they are
// set.
std::vector<sstring> BuiltInLogFormatBlocks();

// The LogFormats folder of the information directory, ending in "/".
sstring LogFormatsDirectory();

// Makes sure the LogFormats folder exists (made with
// configuration_directory_permissions, "{ERROR_CREATE_DIRECTORY}" when it
// cannot be) and holds every built-in plug-in.
void EnsureLogFormatsExist_E(ThreadStruct &ts);
// Sets the shared blocks as dictionary variables of the request, then
// writes every missing built-in plug-in of this edition in library order,
// stopping at the first error.
void InstallBuiltInLogFormats_E(ThreadStruct &ts);
// Writes one plug-in from its stored text unless its file exists.  In the
// appliance edition only plug-ins whose names contain "Tessmark" are
// written.  A line that refers to a block the dictionary does not define
// fails with "{ERROR_LOG_FORMAT_UNKNOWN_BLOCK}" (PARAM1 the plug-in,
// PARAM2 the block) and writes nothing.
void WriteBuiltInLogFormat_E(ThreadStruct &ts, const char *name, const char *text);
// The same for a text held as a null-terminated list of lines, joined
// without anything between them.
void WriteBuiltInLogFormatLines_E(ThreadStruct &ts, const char *name, const char **lines);
