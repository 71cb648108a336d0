/*
 * Tests and converts IPv4 text, and finds names and addresses for this machine and for other
 * hosts. Forward lookups end in ResolveFirstIPv4, whose failure is not an error: the callers fall
 * back to the name as given or to the next source. Results leave as copies in the calling thread's
 * temporary strings or as constants, so the caller frees nothing. An error in the thread can come
 * from making such a copy, which is why calls that go on working with a result check the thread
 * first.
 */
#include "net/hostnames.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/temp_string.h"
#include "net/net_trace.h"

namespace {

std::atomic<bool> networkingInitialized{false};

// A temporary copy of text; emptyString with the error set on failure.
const char *TempCopy(ThreadStruct &ts, const char *text) {
  char *copy = CopyToTempString_E(ts, text);
  if (!copy) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  return copy;
}

// Dotted text of an IPv4 address in network byte order.
sstring AddressText(const in_addr &address) {
  char text[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &address, text, sizeof text)) return sstring();
  return sstring(text);
}

// The first IPv4 address of name through the system resolver; false when it
// does not resolve.
bool ResolveFirstIPv4(const char *name, sstring &out) {
  if (!name || !*name) return false;
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  // Restricting the family makes a host that has only IPv6 addresses count as unresolved.
  hints.ai_family = AF_INET;
  struct addrinfo *result = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return false;
  bool found = false;
  for (struct addrinfo *entry = result; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
    out = AddressText(reinterpret_cast<sockaddr_in *>(entry->ai_addr)->sin_addr);
    found = !out.empty();
    if (found) break;
  }
  // The list belongs to the resolver and is released here, after the loop, so leave the loop with
  // break and not with return.
  freeaddrinfo(result);
  return found;
}

bool EndsWith(const sstring &text, const char *suffix) {
  return text.endsWith(suffix);
}

}  // namespace

void EnsureNetworkingInitialized_E(ThreadStruct &) {
  // Linux needs no network start-up; the flag only records the first call.
  networkingInitialized.store(true);
}

void CleanupNetworking() {}

bool IsIPNumber(const char *text) {
  if (!text) return false;
  // Asked for every host of a log: one test per digit.
  int dots = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text);; p++) {
    // Subtracting '0' as an unsigned value makes one comparison do for both ends: '7' gives 7,
    // while "." (46 - 48) wraps to a huge number and fails.
    if (static_cast<unsigned>(*p - '0') <= 9) continue;
    if (*p == '.') {
      dots++;
      continue;
    }
    // The first character that is neither digit nor "." decides. Only the terminating NUL with
    // three dots counted passes, so empty text fails with 0 dots.
    return *p == '\0' && dots == 3;
  }
}

uint32_t GetIPNumberFromString(const char *text) {
  if (!text) return 0;
  uint32_t parts[4] = {0, 0, 0, 0};
  const char *p = text;
  for (int i = 0; i < 4 && p; i++) {
    parts[i] = static_cast<uint32_t>(strtol(p, nullptr, 10));
    p = strchr(p, '.');
    if (p) p++;
  }
  return parts[0] * 16777216u + parts[1] * 65536u + parts[2] * 256u + parts[3];
}

const char *GetIPNumberFromHostname_E(ThreadStruct &ts, const char *name) {
  if (IsIPNumber(name)) return TempCopy(ts, name);
  const char *result = ResolveHostnameToIP_E(ts, name);
  CHECK_E(ts, emptyString);
  return result;
}

const char *ResolveHostnameToIP_E(ThreadStruct &ts, const char *name) {
  if (!name) name = "";
  sstring address;
  if (ResolveFirstIPv4(name, address)) return TempCopy(ts, address.c_str());
  return TempCopy(ts, name);
}

const char *GetDomainName_E(ThreadStruct &ts) {
  char buffer[256];
  memset(buffer, 0, sizeof buffer);
  if (getdomainname(buffer, 255) != 0) return TempCopy(ts, "");
  buffer[255] = '\0';
  if (strcmp(buffer, "(none)") == 0) return TempCopy(ts, "");
  return TempCopy(ts, buffer);
}

const char *GetFullyQualifiedHostname_E(ThreadStruct &ts, const char *name) {
  if (!name) name = "";
  if (IsIPNumber(name)) return TempCopy(ts, name);
  sstring result(name);
  if (!result.contains('.')) {
    const char *domain = GetDomainName_E(ts);
    CHECK_E(ts, emptyString);
    if (*domain == '.')
      result += domain;
    else if (*domain)
      result = result + "." + domain;
  }
  // Still no dot means that no domain name was found. If the lookup fails as well, the bare name
  // is the result.
  if (!result.contains('.')) {
    const char *address = GetIPNumberFromHostname_E(ts, result.c_str());
    CHECK_E(ts, emptyString);
    result = address;
  }
  static const char *const finalDotted[] = {".com.", ".org.", ".net.", ".edu.", ".mil.", ".gov."};
  for (const char *ending : finalDotted) {
    if (EndsWith(result, ending)) {
      result = result.substr(0, result.length() - 1);
      break;
    }
  }
  return TempCopy(ts, result.c_str());
}

sstring GetSafeHostname_E(ThreadStruct &ts, const char *name) {
  if (!name) name = "";
  if (strchr(name, '/') || strchr(name, ':') || !strchr(name, '.')) {
    const char *address = GetIPNumberFromHostname_E(ts, name);
    CHECK_E(ts, sstring());
    return sstring(address);
  }
  return sstring(name);
}

const char *GetLocalHostname_E(ThreadStruct &ts) {
  char buffer[1000];
  memset(buffer, 0, sizeof buffer);
  int result = gethostname(buffer, 999);
  if (result != 0) {
    // errno is saved first because the tracing calls below may change it.
    int err = errno;
    NetTrace(ts, OutputTypeErrors, sstring("gethostname returned ") + DecimalText(result));
    NetTrace(ts, OutputTypeErrors, sstring("strerror(err): ") + strerror(err));
    return "(unresolvable)";
  }
  buffer[999] = '\0';
  return TempCopy(ts, buffer);
}

const char *GetLocalIPNumberFromInterfaces_E(ThreadStruct &ts) {
  struct ifaddrs *interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return nullptr;
  sstring found;
  for (struct ifaddrs *entry = interfaces; entry; entry = entry->ifa_next) {
    // An interface without an address has a null ifa_addr, so this test must come before the
    // family is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (entry->ifa_flags & IFF_LOOPBACK) continue;
    if (!(entry->ifa_flags & IFF_UP)) continue;
    const in_addr &address = reinterpret_cast<sockaddr_in *>(entry->ifa_addr)->sin_addr;
    if ((ntohl(address.s_addr) >> 24) == 127) continue;
    found = AddressText(address);
    if (!found.empty()) break;
  }
  freeifaddrs(interfaces);
  // Null without an error tells GetLocalIPNumber_E to try the host name next.
  if (found.empty()) return nullptr;
  const char *copy = TempCopy(ts, found.c_str());
  CHECK_E(ts, nullptr);
  return copy;
}

const char *GetLocalIPNumber_E(ThreadStruct &ts) {
  const char *address = GetLocalIPNumberFromInterfaces_E(ts);
  CHECK_E(ts, emptyString);
  if (address) return address;
  char name[100];
  memset(name, 0, sizeof name);
  if (gethostname(name, sizeof name - 1) == 0) {
    sstring resolved;
    // No loopback test is made here, so a host name mapped to a 127.x.x.x address yields that
    // address.
    if (ResolveFirstIPv4(name, resolved)) return TempCopy(ts, resolved.c_str());
  }
  return "127.0.0.1";
}
