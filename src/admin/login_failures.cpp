/*
 * Keeps a small table of failed logins in a file and turns an address's count into a pause. Both
 * RecordFailedLogin and ForgetFailedLogins open the file locked, read the whole table, change it
 * and write it back before unlocking. The lock has to span all of this, or two processes could
 * read the same count and lose one failure. Old entries are dropped while reading, so they vanish
 * from the file at the next write.
 */
#include "admin/login_failures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "control/task_log.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/thread_struct.h"

namespace {

struct Failures {
  std::string address;
  long count = 0;
  int64_t last = 0;
};

sstring FailuresPathname() {
  return GetLogAnalysisInfoDirectory() + "LoginFailures";
}

int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

// The address as one field of the table: no blanks, tabs or line ends.
std::string AddressField(const sstring &address) {
  // A tab or line end inside the address would shift the fields or split the line when ReadTable
  // reads it back.
  std::string field = address.c_str();
  for (char &c : field)
    if (static_cast<unsigned char>(c) <= ' ') c = '_';
  return field.empty() ? std::string("unknown") : field;
}

std::vector<Failures> ReadTable(int fd) {
  std::string text;
  char block[8192];
  ssize_t got;
  lseek(fd, 0, SEEK_SET);
  while ((got = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(got));
  std::vector<Failures> table;
  const int64_t now = Now();
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut off: dropped
    std::string line = text.substr(start, end - start);
    start = end + 1;
    std::string::size_type first = line.find('\t');
    std::string::size_type second = first == std::string::npos ? first : line.find('\t', first + 1);
    // A line with fewer than two tabs is skipped; the rest of the table is still used.
    if (second == std::string::npos) continue;
    Failures entry;
    entry.address = line.substr(0, first);
    entry.count = std::strtol(line.c_str() + first + 1, nullptr, 10);
    entry.last = std::strtoll(line.c_str() + second + 1, nullptr, 10);
    // An entry exactly 3600 seconds old is dropped, one of 3599 seconds is kept. Times up to 60
    // seconds ahead are accepted to allow for small clock changes; one further ahead would
    // otherwise be remembered too long.
    if (entry.count > 0 && entry.last > now - kFailureMemorySeconds && entry.last <= now + 60)
      table.push_back(entry);
  }
  return table;
}

void WriteTable(int fd, std::vector<Failures> &table) {
  if (table.size() > kMaxFailureAddresses) {
    // Latest failure first, so that the cut removes the addresses that have been quiet longest. A
    // smaller table keeps its order.
    std::sort(table.begin(), table.end(),
              [](const Failures &a, const Failures &b) { return a.last > b.last; });
    table.resize(kMaxFailureAddresses);
  }
  std::string text;
  for (const Failures &entry : table)
    text += entry.address + "\t" + std::to_string(entry.count) + "\t" + std::to_string(entry.last) + "\n";
  // When truncating fails, nothing is written and the old table stays whole.
  if (ftruncate(fd, 0) != 0) return;
  lseek(fd, 0, SEEK_SET);
  WriteAllBytes(fd, text.data(), text.size());
}

// The table file, opened and locked; -1 when it cannot be (nothing is
// counted then).  create: make it when it does not exist.
int OpenLocked(bool create) {
  sstring path = FailuresPathname();
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return -1;
  // Waits until the process holding the lock is done.
  if (flock(fd, LOCK_EX) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void Unlock(int fd) {
  flock(fd, LOCK_UN);
  close(fd);
}

}  // namespace

long FailurePauseMillis(long failures) {
  long pause = firstFailurePauseMillis;
  // From 250 the pauses run 500, 1000, 2000 and 4000; the sixth failure reaches 8000, which is cut
  // to 5000. The loop stops once the limit is reached, so a huge count neither overflows nor takes
  // long.
  for (long i = 1; i < failures && pause < kLongestFailurePauseMillis; i++) pause *= 2;
  return std::min(pause, kLongestFailurePauseMillis);
}

void RecordFailedLogin(ThreadStruct &ts, const char *what, const sstring &user) {
  const std::string address = AddressField(ts.globals->clientAddress);
  // Stays 1 when the table cannot be opened, which gives the pause of a first failure.
  long count = 1;
  int fd = OpenLocked(true);
  if (fd >= 0) {
    std::vector<Failures> table = ReadTable(fd);
    auto found = std::find_if(table.begin(), table.end(),
                              [&](const Failures &entry) { return entry.address == address; });
    if (found == table.end()) {
      table.push_back(Failures{address, 0, 0});
      // Set again because push_back may move the elements and invalidate the iterator.
      found = table.end() - 1;
    }
    found->count++;
    found->last = Now();
    // Copied before WriteTable, which may sort and shorten the table and so leave found at another
    // address's entry.
    count = found->count;
    WriteTable(fd, table);
    Unlock(fd);
  }
  const sstring profile = ts.config ? ts.config->config_name : sstring();
  LogTask_E(ts, "FAILED_LOGIN", what, profile, ts.globals->clientAddress, user, std::to_string(count).c_str(),
            "");
  // The lock has been released by now, so other requests can count their failures during the
  // pause.
  SleepMillis(static_cast<unsigned long>(FailurePauseMillis(count)));
}

void ForgetFailedLogins(ThreadStruct &ts) {
  // The file is not created here: without one there is no count to forget.
  int fd = OpenLocked(false);
  if (fd < 0) return;
  const std::string address = AddressField(ts.globals->clientAddress);
  std::vector<Failures> table = ReadTable(fd);
  auto kept = std::remove_if(table.begin(), table.end(),
                             [&](const Failures &entry) { return entry.address == address; });
  // The file is rewritten only when the address had an entry, so an ordinary login leaves it
  // alone.
  if (kept != table.end()) {
    table.erase(kept, table.end());
    WriteTable(fd, table);
  }
  Unlock(fd);
}
