// The session paths: how visits run through the site, as an expandable
// tree.  The first level lists the pages at which sessions began, with
// their number and share; opening a branch lists the pages visited next by
// the sessions that began that way, and a line for those that ended there.
//
// Each level is one call of GenerateSessionsPaths_E, which calls itself for
// every open branch.  The open branches are the keys in the option
// expanded_session_paths (config/read_command_line_config.h): a key is the
// path's page item numbers, each followed by "-", then the branch's page.
// On live pages each branch has an arrow that opens or closes it
// ("addtoesp:" / "removefromesp:") and brings the page back to it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;

// Writes the level of the sessions that begin with the pages of path (the
// top level for an empty path) and, through itself, every open level below.
// path is extended around each nested call and restored afterwards.
void GenerateSessionsPaths_E(ThreadStruct &ts, const PageDescriptor &page, std::vector<uint32_t> &path);

// The key of the branch of page after path: "12-34-56" for 56 after 12, 34.
sstring SessionPathKey(const std::vector<uint32_t> &path, uint32_t page);

// The cell writers of the tree.
void AddPathConnectorCells_E(ThreadStruct &ts, bool line, bool shortLine);
void StartPathRow_E(ThreadStruct &ts, bool line, bool shortLine);
void StartPathCell_E(ThreadStruct &ts, bool twoRows, long columns);
void EndPathCell_E(ThreadStruct &ts);
void EndPathRow_E(ThreadStruct &ts, bool spacer);
