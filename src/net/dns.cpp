/*
 * Finds host names for IPv4 text in two ways: by DNS messages built and parsed here, or by one
 * blocking call to the system resolver. In the first way the query's id and question are stored on
 * the socket that carries it, so the later reading step can match the answer without any table of
 * open look-ups. Building and parsing work on plain bytes and touch no socket. The choice between
 * primary and secondary server is remembered in the thread structure and carries over from one
 * look-up to the next.
 */
#include "net/dns.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/hooks.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "net/hostnames.h"
#include "net/net_hooks.h"
#include "net/net_trace.h"
#include "net/socket.h"

namespace {

void TraceDNS(ThreadStruct &ts, const sstring &line) {
  NetTrace(ts, OutputTypeDNS, line);
}
void TraceDetail(ThreadStruct &ts, const sstring &line) {
  NetTrace(ts, OutputTypeDNSDetails, line);
}

// A call that fails or yields fewer than two bytes is repeated, at most 100 times, so the loop
// always ends.
uint16_t RandomQueryID() {
  uint16_t id = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    ssize_t n = getrandom(&id, sizeof id, 0);
    if (n == static_cast<ssize_t>(sizeof id)) return id;
  }
  return id;
}

// DNS numbers are sent high byte first: the bytes 1 and 44 give 300. The caller must have checked
// that both bytes exist.
unsigned Read16(const unsigned char *p) {
  return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

// Writes into existing elements only, so the vector must already have its full size.
void Put16(std::vector<unsigned char> &m, size_t at, unsigned value) {
  m[at] = static_cast<unsigned char>((value >> 8) & 0xFF);
  m[at + 1] = static_cast<unsigned char>(value & 0xFF);
}

// Never gives null: when the copy fails, the error is left in ts and the result is the constant
// empty string.
const char *TempCopy(ThreadStruct &ts, const char *text) {
  char *copy = CopyToTempString_E(ts, text);
  if (!copy) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  return copy;
}

// Opens a query socket to server; null (the socket deleted) when it cannot
// be reached.
PISocket *OpenDNSSocket_E(ThreadStruct &ts, const sstring &server, bool tcp) {
  PISocket *socket = OpenSocket_E(ts, server.c_str(), 53, !tcp, false);
  if (ts.errorOccurred) {
    // The caller gets null and could not free the socket itself, so it is deleted on both failure
    // paths.
    delete socket;
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return nullptr;
  }
  if (socket->failed) {
    delete socket;
    return nullptr;
  }
  return socket;
}

}  // namespace

// A file that cannot be opened leaves both addresses as the caller set them.
void ReadResolverConfiguration(const char *path, sstring &primary, sstring &secondary) {
  FILE *file = fopen(path, "r");
  if (!file) return;
  char line[1000];
  int found = 0;
  while (found < 2 && fgets(line, sizeof line, file)) {
    if (strncmp(line, "nameserver ", 11) != 0) continue;
    const char *p = line + 11;
    while (*p == ' ' || *p == '\t') p++;
    // The address ends at a blank, a line end or a comment sign, so a remark after it on the same
    // line is dropped.
    size_t n = strcspn(p, " \t\r\n#;");
    sstring address(p, static_cast<unsigned long>(n));
    struct in_addr parsed;
    // A skipped entry is not counted: with an IPv6 server listed first, the first IPv4 server
    // still becomes the primary.
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) continue;  // IPv6 servers are not ours
    if (found == 0)
      primary = address;
    else
      secondary = address;
    found++;
  }
  fclose(file);
}

// "arpa" is written as the byte 4 and four characters, and position moves on by 5. The zero that
// ends the whole name is left to the caller.
void AppendDNSLabel(unsigned char *buffer, int &position, const char *label) {
  size_t n = strlen(label);
  buffer[position++] = static_cast<unsigned char>(n);
  memcpy(buffer + position, label, n);
  position += static_cast<int>(n);
}

// All checks come before the first write to message or question, so a refused text leaves both
// unchanged.
bool BuildReverseDNSQuery(const char *text, bool tcp, uint16_t id, std::vector<unsigned char> &message,
                          sstring &question) {
  if (!text) return false;
  // The four parts: up to each of the first three ".", then the rest.
  sstring parts[4];
  const char *p = text;
  for (int i = 0; i < 3; i++) {
    const char *dot = strchr(p, '.');
    if (!dot) return false;
    parts[i] = sstring(p, static_cast<unsigned long>(dot - p));
    p = dot + 1;
  }
  parts[3] = p;
  const char *labels[6] = {parts[3].c_str(), parts[2].c_str(), parts[1].c_str(),
                           parts[0].c_str(), "in-addr",        "arpa"};
  sstring name;
  for (const char *label : labels) {
    size_t n = strlen(label);
    // An empty part, as in "1..2.3", is refused here because a length byte of zero would end the
    // name early.
    if (n == 0 || n > kMaxDNSLabelLength) return false;
    if (!name.empty()) name += '.';
    name += label;
  }
  if (name.length() > kMaxDNSNameLength) return false;

  size_t start = tcp ? 2 : 0;
  // header 12, the name (one length byte per label plus the final zero) and
  // type and class
  size_t size = start + 12 + (name.length() + 2) + 4;
  // Each "." of the name becomes a length byte; one more goes before the first label and a zero
  // after the last, hence length plus 2. "4.3.2.1.in-addr.arpa" has 20 characters, which makes 38
  // bytes over UDP and 40 over TCP. The zero fill also sets the three record counts of the header
  // that are not written below.
  message.assign(size, 0);
  Put16(message, start + 0, id);
  message[start + 2] = 0x01;  // RD
  message[start + 3] = 0x00;
  Put16(message, start + 4, 1);  // QDCOUNT
  int position = static_cast<int>(start + 12);
  for (const char *label : labels) AppendDNSLabel(message.data(), position, label);
  message[position++] = 0;
  Put16(message, static_cast<size_t>(position), kDNSQueryTypeAny);
  Put16(message, static_cast<size_t>(position) + 2, 1);
  // The prefix does not count its own two bytes: 38 for a message of 40.
  if (tcp) Put16(message, 0, static_cast<unsigned>(size - 2));
  question = name;
  return true;
}

// Follows the labels with pos while position waits for the end result, because after a pointer the
// place where the name's text ends is not where the record goes on.
const char *ReadDNSName_E(ThreadStruct &ts, const unsigned char *message, int &position, int length) {
  char name[1000];
  int nameLength = 0;
  int pointers = 0;
  int afterFirstPointer = -1;
  int pos = position;
  for (;;) {
    if (pos < 0 || pos >= length) {
      position = pos;
      return "";
    }
    unsigned c = message[pos];
    if (c >= 64) {
      if (pos + 1 >= length) {
        position = pos;
        return "";
      }
      // The low 14 bits are an offset from the start of the message: the bytes 0xC0 0x0C lead to
      // 12, just after the header. That is why a TCP prefix must be removed first.
      int target = static_cast<int>(((c & 0x3F) << 8) | message[pos + 1]);
      // A pointer to itself is caught at once; longer circles are ended by the count.
      if (target == pos || ++pointers > 100) {
        position = pointers > 100 ? target : pos;
        return "";
      }
      // Only the first pointer fixes where the caller continues, since its two bytes are the last
      // of the name at the original place.
      if (afterFirstPointer < 0) afterFirstPointer = pos + 2;
      pos = target;
      continue;
    }
    if (c == 0) {
      pos++;
      break;
    }
    for (unsigned i = 1; i <= c; i++) {
      if (pos + static_cast<int>(i) >= length) {
        position = pos;
        return "";
      }
      unsigned char ch = message[pos + static_cast<int>(i)];
      // Stopping at 998 characters leaves room in the array for the "." that follows the label.
      if (ch < 32 || ch > 127 || nameLength >= 998) {
        position = pos;
        return "";
      }
      name[nameLength++] = static_cast<char>(ch);
    }
    if (nameLength >= 999) {
      position = pos;
      return "";
    }
    name[nameLength++] = '.';
    pos += static_cast<int>(c) + 1;
  }
  position = afterFirstPointer >= 0 ? afterFirstPointer : pos;
  // A lone zero byte is the root name: the result is empty, but position has moved past it as for
  // any name that was read.
  if (nameLength == 0) return "";
  name[nameLength - 1] = '\0';  // the final "."
  const char *copy = TempCopy(ts, name);
  CHECK_E(ts, "");
  return copy;
}

// Checks the header first, then the repeated question, and only then walks the answer records.
// Null means that the message is refused or holds no PTR record.
const char *ParseReverseDNSAnswer_E(ThreadStruct &ts, const unsigned char *m, int length, uint16_t id,
                                    const sstring &question) {
  if (length < 12) return nullptr;
  unsigned flags = Read16(m + 2);
  bool isAnswer = (flags & 0x8000) != 0;
  unsigned opcode = (flags >> 11) & 0x0F;
  unsigned rcode = flags & 0x0F;
  if (Read16(m) != id || !isAnswer || opcode != 0) {
    TraceDetail(ts, "DNS response does not belong to the query (id or flags differ)");
    return nullptr;
  }
  if (rcode != 0) {
    TraceDetail(ts, sstring("DNS response reports an error (RCODE ") + UnsignedText(rcode) + ")");
    return nullptr;
  }
  if (Read16(m + 4) != 1) {
    TraceDetail(ts, "DNS response does not repeat the question");
    return nullptr;
  }
  unsigned answers = Read16(m + 6);
  int position = 12;
  const char *asked = ReadDNSName_E(ts, m, position, length);
  CHECK_E(ts, nullptr);
  // The length test must stay first, as it guards the two reads after it. Names are compared
  // without regard to case, as DNS does, and an unreadable name comes back empty and so fails the
  // comparison.
  if (position + 4 > length || strcasecmp(asked, question.c_str()) != 0 ||
      Read16(m + position) != kDNSQueryTypeAny || Read16(m + position + 2) != 1) {
    TraceDetail(ts, "DNS response is for another question");
    return nullptr;
  }
  position += 4;
  for (unsigned i = 0; i < answers; i++) {
    ReadDNSName_E(ts, m, position, length);
    CHECK_E(ts, nullptr);
    // Ten fixed bytes follow a record's name: type 2, class 2, time to live 4 and data length 2,
    // the last at offset 8.
    if (position + 10 > length) break;
    unsigned type = Read16(m + position);
    unsigned klass = Read16(m + position + 2);
    int dataLength = static_cast<int>(Read16(m + position + 8));
    position += 10;
    if (position + dataLength > length) break;
    // Type 12 is PTR and class 1 is Internet. Other records, such as a CNAME before the PTR, are
    // stepped over by their data length.
    if (type == 12 && klass == 1) {
      int dataPosition = position;
      // The limit is the whole message and not the record's data, because a compressed name may
      // point back to earlier bytes.
      const char *name = ReadDNSName_E(ts, m, dataPosition, length);
      CHECK_E(ts, nullptr);
      TraceDetail(ts, sstring("DNS response included PTR value: ") + name);
      return name;
    }
    position += dataLength;
  }
  TraceDetail(ts, "No PTR records found in DNS response");
  return nullptr;
}

PISocket *StartDNSLookup_E(ThreadStruct &ts, const char *text) {
  if (!text) text = "";
  TraceDNS(ts, sstring("Starting DNS lookup of ") + text);
  sstring primary = NetOptionText_E(ts, "dns_server");
  CHECK_E(ts, nullptr);
  sstring secondary = NetOptionText_E(ts, "secondary_dns_server");
  CHECK_E(ts, nullptr);
  bool tcp = NetOptionBool_E(ts, "use_tcp_for_dns");
  CHECK_E(ts, nullptr);
  // Detection depends on the primary alone; a second server found in the file also replaces a
  // configured secondary.
  if (primary.empty()) {
    TraceDNS(ts, "No DNS server specified-- auto-detecting");
    ReadResolverConfiguration("/etc/resolv.conf", primary, secondary);
    TraceDNS(ts, sstring("Auto-detected DNS server: ") + primary);
  }

  std::vector<unsigned char> query;
  sstring question;
  uint16_t id = RandomQueryID();
  // Built before a socket is opened, so text that cannot form a query costs no connection and
  // leaves the server flags alone.
  if (!BuildReverseDNSQuery(text, tcp, id, query, question)) {
    TraceDetail(ts, sstring("Not a reverse-DNS query: ") + text);
    return nullptr;
  }

  PISocket *socket = nullptr;
  // Once the primary has failed, later look-ups on this thread skip it and go straight to the
  // secondary.
  if (!ts.usingSecondaryDNSServer && !primary.empty()) {
    socket = OpenDNSSocket_E(ts, primary, tcp);
    CHECK_E(ts, nullptr);
    if (!socket) {
      TraceDetail(ts, sstring("Failed to connect to primary DNS server: ") + primary);
      ts.usingSecondaryDNSServer = true;
    }
  }
  if (!socket && !secondary.empty()) {
    socket = OpenDNSSocket_E(ts, secondary, tcp);
    CHECK_E(ts, nullptr);
  }
  if (!socket) {
    TraceDetail(ts, sstring("Failed to connect to secondary DNS server: ") + secondary);
    // With the secondary gone too, the flag is cleared so that the next look-up tries the primary
    // again.
    ts.usingSecondaryDNSServer = false;
    ts.dnsServersFailed = true;
    TraceDetail(ts, "DNS lookup failed-- no DNS servers answered");
    return nullptr;
  }
  ts.dnsServersFailed = false;
  // GetDNSResult_E takes both values from the socket to recognise the answer.
  socket->dnsQueryID = id;
  socket->dnsQuestion = question;
  socket->WriteDataFully_E(query.data(), query.size());
  if (ts.errorOccurred) {
    delete socket;
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return nullptr;
  }
  return socket;
}

void GetDNSResult_E(ThreadStruct &ts, PISocket *socket, bool &, char *&result) {
  result = nullptr;
  if (!socket || socket->failed) return;
  bool tcp = !socket->datagram;
  unsigned char answer[1002];
  int count = 0;
  if (!tcp) {
    count = socket->Read(reinterpret_cast<char *>(answer), 1000);
    CHECK_E_VOID(ts);
  } else {
    // The length prefix says how much belongs to the message; read until
    // it has come, the buffer is full, the connection ends or dns_timeout
    // seconds have passed (so a server that trickles its answer is left).
    long seconds = OptionLong(ts, "dns_timeout", 10);
    // The option is held between 1 and 3600 seconds, so 0 or a negative value becomes 1.
    socket->SetDeadline(seconds < 1 ? 1 : static_cast<int>(seconds > 3600 ? 3600 : seconds));
    // Room for the two prefix bytes and 1000 bytes of message.
    int wanted = static_cast<int>(sizeof answer);
    while (count < wanted) {
      int n = socket->Read(reinterpret_cast<char *>(answer) + count, wanted - count);
      CHECK_E_VOID(ts);
      if (n <= 0) break;
      count += n;
      if (count >= 2) {
        // The prefix can only lower the goal: a value of 45 makes it 47 bytes, while one above
        // 1000 leaves it at the buffer's size.
        int total = 2 + static_cast<int>(Read16(answer));
        if (total < wanted) wanted = total;
      }
    }
  }
  socket->Close();
  TraceDetail(ts, sstring("Read ") + DecimalText(count) + " bytes of data on DNS socket");
  int base = tcp ? 2 : 0;
  // Fewer bytes than a header, including a negative count from a failed read, leave result null.
  if (count < base + 12) return;
  int length = count - base;
  // Bytes that came after the announced end of the message are not parsed.
  if (tcp && static_cast<int>(Read16(answer)) < length) length = static_cast<int>(Read16(answer));
  const char *name =
      ParseReverseDNSAnswer_E(ts, answer + base, length, socket->dnsQueryID, socket->dnsQuestion);
  CHECK_E_VOID(ts);
  result = const_cast<char *>(name);
}

const char *NSLookup_E(ThreadStruct &ts, const char *text) {
  if (!text) text = "";
  bool never = NetOptionBool_E(ts, "never_look_up_ip_numbers");
  CHECK_E(ts, emptyString);
  if (never) return TempCopy(ts, text);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  // Text that is not an IPv4 address comes back as the caller's own pointer, so it lives only as
  // long as the caller's text.
  if (inet_pton(AF_INET, text, &address.sin_addr) != 1) return text;
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes the call fail when there is no name, instead of giving the number back as
  // text. The thread waits here until the resolver has finished.
  if (getnameinfo(reinterpret_cast<sockaddr *>(&address), sizeof address, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return text;
  size_t n = strlen(host);
  while (n > 0 && host[n - 1] == ' ') host[--n] = '\0';
  for (size_t i = 0; i < n; i++)
    if (host[i] >= 'A' && host[i] <= 'Z') host[i] = static_cast<char>(host[i] - 'A' + 'a');
  return TempCopy(ts, host);
}
