// Consolidation throughput: 3 million hits over about 2 million distinct
// keys of (page, date/time, hostname) go through the write buffers into
// chunk files; the final consolidation then merges them into the segment
// files.  Reports merged entries per second and the segment files' size on
// disk per million entries.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_profile.h"
#include "database/database.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/write_database.h"

namespace {

// Times the two phases of storing hits, marking and final merge, and prints their rates. main
// interns pages, hours and hosts, then feeds their item numbers to MarkDBHit_E as three-part keys.
// WriteDatabaseData_E does the final write, after which the segment list supplies the entry count
// and the file sizes. Both phases share one ThreadStruct, which carries the error state and the
// chunk byte count, so each phase is followed by a Check outside its timed span.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  bench::Profile p(
      {{"page", kLogFieldTypePage}, {"date/time", kLogFieldTypeDateTime}, {"hostname", kLogFieldTypeHost}},
      {0, 1, 2});
  ThreadStruct &ts = *p.ts;
  p.config->configuration_mode = "create_database";
  CreateAllDatabases_E(ts);
  p.Check();
  std::vector<uint32_t> pages = bench::InternTexts(ts, 0, 50000, bench::PageText);
  std::vector<uint32_t> hours = bench::InternTexts(ts, 1, 365 * 24, bench::HourText);
  std::vector<uint32_t> hosts = bench::InternTexts(ts, 2, 200000, bench::HostText);
  p.Check();
  // The fixed seed makes each run mark the same sequence of keys.
  std::mt19937 random(3);
  const size_t hits = 3000000;
  DBId key(3);
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < hits; i++) {
    key.itemNumbers[0] = pages[random() % pages.size()];
    // Hours advance steadily while pages and hosts are random: hit 1,500,000 uses index 4380 of
    // 8760, and the last hit index 8759.
    key.itemNumbers[1] = hours[i * hours.size() / hits];
    key.itemNumbers[2] = hosts[random() % hosts.size()];
    MarkDBHit_E(ts, 0, GetDBNumFromID(ts, key), key, 1, 1, 1500, 0, nullptr, 0);
  }
  double markSeconds = Seconds(start);
  p.Check();
  // Read before the final write, so nothing that call might add is counted as marking output.
  double chunkBytes = ts.consolidationBytes;
  start = std::chrono::steady_clock::now();
  WriteDatabaseData_E(ts, false);
  double mergeSeconds = Seconds(start);
  p.Check();
  uint64_t entries = 0, bytes = 0;
  for (Database *segment : p.globals->databaseInfo->segments[0]) {
    entries += segment->numEntries;
    bytes += std::filesystem::file_size(segment->pathname.c_str());
  }
  std::printf("MarkDBHit_E: %zu hits in %.2f s (%.0f per second), %.0f MiB of chunk files\n", hits,
              markSeconds, hits / markSeconds, chunkBytes / 1048576.0);
  std::printf("consolidation: %llu entries merged in %.2f s (%.0f entries per second)\n",
              static_cast<unsigned long long>(entries), mergeSeconds, entries / mergeSeconds);
  std::printf("segment files: %.1f MiB, %.1f MiB per million entries; peak memory %.0f MiB\n",
              bytes / 1048576.0, bytes / 1048576.0 / (entries / 1e6), bench::PeakMemoryMiB());
  return 0;
}
