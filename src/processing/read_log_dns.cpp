// The DNS stage: every log field of an accepted entry whose value is a
// dotted IPv4 number is replaced by the host name a reverse look-up gives.
// Queries never block the reader: an entry whose number the IP cache does
// not know sends a query and waits in the thread's pending list; entries
// needing a number already asked for wait on that query.  Answers are
// taken only from sockets that have data; failed and timed-out look-ups
// are cached as the number itself, so the number is not asked for again.
#include <poll.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "logfilter/log_filter.h"
#include "net/dns.h"
#include "net/hostnames.h"
#include "net/ip_cache.h"
#include "net/socket.h"
#include "options/field_roles.h"
#include "processing/log_entry.h"
#include "processing/parse_log_entry.h"
#include "processing/processing_hooks.h"
#include "processing/read_log.h"
#include "processing/read_log_internal.h"

namespace {

void Count(ThreadStruct &ts, DNSCounter counter) {
  ProcessingState(ts).dnsCounters[counter]++;
}

// Copies at most 15 characters of an IP number text and ends it.
void CopyIPText(char *to, const char *from) {
  size_t length = strnlen(from, 15);
  std::memcpy(to, from, length);
  to[length] = '\0';
}

void TraceDNS(ThreadStruct &ts, OutputType type, std::initializer_list<const char *> pieces) {
  WriteProcessingTrace(ts, type, pieces);
}

// Sets the field being resolved to the answer and moves on to the next
// field: accepted when it was the last, else the look-ups go on.
void ContinueWith_E(ThreadStruct &ts, LogEntry *entry, const char *answer) {
  entry->SetFieldByLogFieldNum(ts, entry->dnsField, answer);
  CHECK_E_VOID(ts);
  entry->dnsField++;
  if (entry->dnsField >= LogFieldCount(ts)) {
    AcceptLogEntry_E(ts, entry, entry->filterResult);
  } else {
    SubmitForDNSLookup_E(ts, entry);
  }
  CHECK_E_VOID(ts);
}

}  // namespace

void SubmitForDNSLookup_E(ThreadStruct &ts, LogEntry *entry) {
  const long hostField = LogFieldNum(*ts.globals, kHostLogField);
  for (;;) {
    if (entry->dnsField >= LogFieldCount(ts)) {
      AcceptLogEntry_E(ts, entry, entry->filterResult);
      CHECK_E_VOID(ts);
      return;
    }
    const char *value = entry->GetFieldByLogFieldNum_E(ts, entry->dnsField);
    CHECK_E_VOID(ts);
    if (IsIPNumber(value)) {
      char text[16];
      CopyIPText(text, value);
      const char *cached = GetHostnameFromIPNumber_E(ts, text);
      CHECK_E_VOID(ts);
      if (cached) {
        if (entry->dnsField == hostField) CopyIPText(entry->dnsIPText, text);
        entry->SetFieldByLogFieldNum(ts, entry->dnsField, cached);
        CHECK_E_VOID(ts);
        Count(ts, kDNSResolvedCache);
        entry->dnsField++;
        continue;
      }
      uint32_t number = GetIPNumberFromString(text);
      for (LogEntry *pending : *ts.pendingDNSLookups) {
        if (pending->dnsIPNumber == number) {
          pending->dnsWaitingEntries.push_back(entry);
          return;
        }
      }
      entry->dnsIPNumber = number;
      // At most maximum_simultaneous_dns_lookups + 1 queries run at once;
      // while the list is full the stage waits on its sockets.
      while (static_cast<long>(ts.pendingDNSLookups->size()) > ts.config->maximum_simultaneous_dns_lookups) {
        WaitForDNSAnswers(ts, 100);
        CheckPendingDNSLookups_E(ts);
        CHECK_E_VOID(ts);
      }
      entry->dnsSocket = StartDNSLookup_E(ts, text);
      CHECK_E_VOID(ts);
      Count(ts, kDNSAttempted);
      ts.pendingDNSLookups->push_back(entry);
      entry->dnsStartTime = current_time;
      return;
    }
    entry->dnsField++;
  }
}

void CheckPendingDNSLookups_E(ThreadStruct &ts) {
  current_time = static_cast<int64_t>(std::time(nullptr));
  const bool details = ProcessingTrace(ts, OutputTypeDNSDetails) != nullptr;
  if (details) TraceDNS(ts, OutputTypeDNSDetails, {"Checking pending DNS queries"});
  std::list<LogEntry *> &pending = *ts.pendingDNSLookups;
  struct Answered {
    LogEntry *entry;
    std::string ip, answer;
  };
  std::vector<Answered> answered;
  for (auto it = pending.begin(); it != pending.end();) {
    LogEntry *entry = *it;
    const char *field = entry->GetFieldByLogFieldNum_E(ts, entry->dnsField);
    CHECK_E_VOID(ts);
    char text[16];
    CopyIPText(text, field);
    const char *answer = nullptr;
    char *name = nullptr;
    if (entry->dnsSocket && entry->dnsSocket->DataAvailable()) {
      if (details) TraceDNS(ts, OutputTypeDNSDetails, {"Socket for ", text, " has data"});
      bool unused = false;
      GetDNSResult_E(ts, entry->dnsSocket, unused, name);
      delete entry->dnsSocket;
      entry->dnsSocket = nullptr;
      CHECK_E_VOID(ts);
      if (name && name[0]) {
        answer = name;
        CopyIPText(entry->dnsIPText, text);
        Count(ts, kDNSResolvedNetwork);
        TraceDNS(ts, OutputTypeDNS, {"Resolved ", text, " as ", name});
      } else {
        answer = text;
        Count(ts, kDNSFailed);
        TraceDNS(ts, OutputTypeDNS, {"DNS Lookup of ", text, " failed"});
      }
    } else if (entry->dnsSocket) {
      if (current_time - entry->dnsStartTime >= ts.config->dns_timeout) {
        TraceDNS(ts, OutputTypeDNS, {"DNS lookup of ", text, " timed out"});
        if (logProcessingHooks.CountDNSTimeout) logProcessingHooks.CountDNSTimeout(ts);
        Count(ts, kDNSTimedOut);
        entry->dnsSocket->Close();
        delete entry->dnsSocket;
        entry->dnsSocket = nullptr;
        answer = text;
      } else if (details) {
        TraceDNS(ts, OutputTypeDNSDetails,
                 {"Still waiting for ", text, " after ",
                  std::to_string(current_time - entry->dnsStartTime).c_str(), " seconds"});
      }
    } else {
      Count(ts, kDNSFailed);
      answer = text;
    }
    if (!answer) {
      ++it;
      continue;
    }
    AddToDNSCache_E(ts, text, answer);
    CHECK_E_VOID(ts);
    if (details) TraceDNS(ts, OutputTypeDNSDetails, {"Added ", text, " -> ", answer, " to the cache"});
    answered.push_back({entry, text, answer});
    it = pending.erase(it);
  }
  // The answered entries go on after the pass, which may send new queries
  // or accept entries.
  for (Answered &done : answered) {
    std::vector<LogEntry *> waiting;
    waiting.swap(done.entry->dnsWaitingEntries);
    for (LogEntry *other : waiting) {
      CopyIPText(other->dnsIPText, done.ip.c_str());
      Count(ts, kDNSResolvedCache);
      ContinueWith_E(ts, other, done.answer.c_str());
      CHECK_E_VOID(ts);
    }
    // The vector's storage goes back to the entry for its next look-up.
    waiting.clear();
    if (done.entry->dnsWaitingEntries.empty()) done.entry->dnsWaitingEntries.swap(waiting);
    ContinueWith_E(ts, done.entry, done.answer.c_str());
    CHECK_E_VOID(ts);
  }
  if (details) TraceDNS(ts, OutputTypeDNSDetails, {"Done checking pending DNS queries"});
}

void DNSLookupStep_E(ThreadStruct &ts) {
  CheckPendingDNSLookups_E(ts);
  CHECK_E_VOID(ts);
}

void WaitForDNSAnswers(ThreadStruct &ts, long milliseconds) {
  std::list<LogEntry *> &pending = *ts.pendingDNSLookups;
  if (pending.empty()) return;
  std::vector<pollfd> wanted;
  wanted.reserve(pending.size());
  for (LogEntry *entry : pending) {
    UnixSocket *socket = dynamic_cast<UnixSocket *>(entry->dnsSocket);
    if (!socket || socket->descriptor < 0) return;  // an answer is due at once
    wanted.push_back({socket->descriptor, POLLIN, 0});
  }
  poll(wanted.data(), wanted.size(), static_cast<int>(milliseconds));
}
