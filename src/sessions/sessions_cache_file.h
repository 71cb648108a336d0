// A complete session analysis kept across requests: every web request is
// answered by a process of its own, so the analysis cached in the
// DatabaseInfo lives only for one request.  The request that builds a
// complete analysis also writes it to "SessionsCache/analyses/" of the
// database directory, in a file named by the digest of its cache key; the
// file holds the key itself and the fingerprint of the raw session files
// the analysis read (their names, sizes and modification times, and the
// item counts of the page, visitor-ID and date/time fields).  A later
// request with the same key and an unchanged fingerprint reads the file
// instead of building again.
//
// The file is a cache only: it is written to a temporary file and renamed
// into place, and read with full checks (magic, version, byte order,
// lengths against the file's size, item numbers against the fields, a
// checksum); a damaged, truncated, stale or foreign file is ignored and the
// analysis is built again (and the file rewritten).  It is read by mapping
// it privately: its hit records are laid out as the sessions hold their
// hits, so the sessions read them in place (a file is replaced by rename,
// never rewritten, so a mapping stays whole).  At most
// kMaxSessionsCacheFiles files are kept per database, the oldest removed.
#pragma once

#include <cstddef>

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;
class SessionsInfo;

inline constexpr size_t kMaxSessionsCacheFiles = 4;

// Whether analyses are kept in files for this request (web requests only).
bool SessionsFileCacheUsed(ThreadStruct &ts);

// The folder of the cache files, with a "/".
sstring SessionsCacheFolder(ThreadStruct &ts);

// The fingerprint of what the analysis of page reads: the item counts of the
// session fields and, for every day under the page's date/time limit whose
// raw file exists, its name, size and modification time.
sstring RawSessionFingerprint_E(ThreadStruct &ts, const PageDescriptor &page);

// Fills the freshly made (empty) info from the cache file of key when the
// file is sound and holds this key and fingerprint, and when its build stayed
// under the current memory cap; applies the changes the split made to the
// session filter option.  False (info untouched, no error) otherwise.
bool LoadSessionsInfoFile(ThreadStruct &ts, const sstring &key, const sstring &fingerprint,
                          SessionsInfo &info);

// Writes the complete analysis info under key and fingerprint; filterAfter is
// the session filter option as the split left it, filterCleared whether the
// split cleared the option itself.  Failures only leave the cache without
// the file.
void StoreSessionsInfoFile(ThreadStruct &ts, const sstring &key, const sstring &fingerprint,
                           const SessionsInfo &info, const sstring &filterAfter, bool filterCleared);
