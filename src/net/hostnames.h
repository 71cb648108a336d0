// Host names and IPv4 addresses: the test and conversion of dotted IPv4 text,
// forward resolution, the fully qualified and URL-safe forms of a host name,
// the local host name and the local IP number, and the once-per-process
// start-up and clean-up hooks of the network layer.
//
// IP text is dotted decimal; an IP number is an unsigned 32-bit value whose
// most significant byte is the first part (1.2.3.4 is 0x01020304).
//
// Functions returning const char * return a temporary string of the calling
// thread (valid until its next ResetTempString) or one of the constants
// "127.0.0.1" and "(unresolvable)".  Resolution failures are not errors; the
// only errors come from the temporary-string pool (then the result is "").
// Every function may be called from several threads at once: the resolver is
// used only through its re-entrant calls.
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;

// Runs the platform's network start-up once per process (nothing on Linux).
void EnsureNetworkingInitialized_E(ThreadStruct &ts);
// The process-end counterpart (nothing on Linux).
void CleanupNetworking();

// True when text is not empty, has only digits and ".", and exactly three
// "."; there is no range check (300.1.1.1 and "..." count).
bool IsIPNumber(const char *text);
// The IP number of IP text: each part read like strtol, parts missing after
// the last "." count 0, a part above 255 carries into the next byte; null
// gives 0.
uint32_t GetIPNumberFromString(const char *text);
// IP text unchanged (a copy); otherwise ResolveHostnameToIP_E.
const char *GetIPNumberFromHostname_E(ThreadStruct &ts, const char *name);
// The IP text of the first IPv4 address of name, or a copy of name itself
// when it does not resolve.
const char *ResolveHostnameToIP_E(ThreadStruct &ts, const char *name);
// The system's domain name; "" for none or "(none)".
const char *GetDomainName_E(ThreadStruct &ts);
// IP text unchanged; a dotless name gets the domain name appended (or, with
// none, becomes its address); a final "." after .com .org .net .edu .mil
// .gov is dropped.
const char *GetFullyQualifiedHostname_E(ThreadStruct &ts, const char *name);
// The name, or its address when it contains "/" or ":" or no ".".
sstring GetSafeHostname_E(ThreadStruct &ts, const char *name);
// The local host name, or the constant "(unresolvable)".
const char *GetLocalHostname_E(ThreadStruct &ts);
// The first non-loopback IPv4 address of the machine's interfaces, else the
// address of the local host name, else the constant "127.0.0.1".
const char *GetLocalIPNumber_E(ThreadStruct &ts);
// The first IPv4 address of an interface that is up and not a loopback
// address (from the interface listing, getifaddrs), or null.
const char *GetLocalIPNumberFromInterfaces_E(ThreadStruct &ts);
