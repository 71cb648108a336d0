// The reverse-DNS client: IPv4 address to host name through the in-addr.arpa
// domain, with many look-ups in flight on one thread.
//
// StartDNSLookup_E sends one query (over UDP, or over TCP with a two-byte
// length prefix when use_tcp_for_dns is on) on a socket of its own and
// returns the socket at once; the caller polls PISocket::DataAvailable and,
// when data has arrived, calls GetDNSResult_E.  A query carries a random id;
// an answer counts only when its id, QR flag, opcode, RCODE and question
// match the query, and its host name is the first PTR record of the answer.
// Labels longer than 63 bytes and names longer than 253 are refused before
// anything is written to the query buffer.
//
// Everything runs on the calling thread; the server-failure flag is per
// thread (ThreadStruct::usingSecondaryDNSServer).
#pragma once

#include <cstdint>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
class PISocket;

inline constexpr unsigned long kMaxDNSLabelLength = 63;
inline constexpr unsigned long kMaxDNSNameLength = 253;
inline constexpr uint16_t kDNSQueryTypeAny = 255;

// Chooses a name server (dns_server, secondary_dns_server, or those of
// /etc/resolv.conf when dns_server is empty), sends the reverse query for
// the IP text and returns the socket, owned by the caller.  Null when no
// server could be reached or the text cannot form a query (fewer than three
// ".", an empty part, a part too long for a label).  Socket errors pass up.
PISocket *StartDNSLookup_E(ThreadStruct &ts, const char *text);

// Reads the answer that has arrived on socket and closes it (the object
// stays the caller's).  result is null when there is no usable answer
// (a short or malformed message, one that does not match the query, an
// error RCODE, no PTR record, a read that timed out or failed; over TCP the
// whole answer must come within dns_timeout seconds); otherwise
// the PTR host name as a temporary string, or "" when its name cannot be
// read.  The bool argument is neither read nor written.
void GetDNSResult_E(ThreadStruct &ts, PISocket *socket, bool &flag, char *&result);

// The synchronous look-up of the dns_lookup filter statement, through the
// system resolver: the host name in lower case without trailing blanks, or
// the IP text itself (the caller's pointer) when there is no answer or
// never_look_up_ip_numbers is on (then a copy).
const char *NSLookup_E(ThreadStruct &ts, const char *text);

// --- The message layer, shared with the tests.

// Builds the reverse query for the IP text: the header with id and RD, the
// question (the four parts reversed, "in-addr", "arpa"; type 255, class 1),
// with TCP preceded by the message length.  question receives the question
// name ("4.3.2.1.in-addr.arpa").  False, with nothing written, when the text
// cannot form a query.
bool BuildReverseDNSQuery(const char *text, bool tcp, uint16_t id, std::vector<unsigned char> &message,
                          sstring &question);

// Writes one label (its length byte, then its characters) at position.
// The caller has checked that it fits and is at most 63 bytes long.
void AppendDNSLabel(unsigned char *buffer, int &position, const char *label);

// The domain name at position in the length bytes of message (without a
// TCP prefix), as a temporary string, advancing position past it.  On
// failure the constant "" with position where reading stopped.  Bounded:
// every byte read lies inside the message, at most 100 compression pointers
// are followed, a pointer to itself fails, a name is at most 998 characters.
const char *ReadDNSName_E(ThreadStruct &ts, const unsigned char *message, int &position, int length);

// Checks an answer (without a TCP prefix) against the query's id and
// question name and returns its first PTR host name (a temporary string, ""
// when unreadable), or null.
const char *ParseReverseDNSAnswer_E(ThreadStruct &ts, const unsigned char *message, int length, uint16_t id,
                                    const sstring &question);

// The first two IPv4 "nameserver" entries of a resolver configuration
// file; each stays unchanged when the file names fewer.
void ReadResolverConfiguration(const char *path, sstring &primary, sstring &secondary);
