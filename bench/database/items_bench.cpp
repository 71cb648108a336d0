// GetNumFromItem_E: 10 million look-ups over 1 million distinct page texts
// (every text first interned once, then looked up in a shuffled order with
// a skew toward popular pages), and MarkDBHit_E: 10 million hits over keys
// of (page, date/time, hostname) with a realistic spread, buffers written
// out as chunk files under /tmp; and ReadItemsFile_E of the 1 million
// texts.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_profile.h"
#include "core/temp_string.h"
#include "database/database.h"
#include "database/hits.h"
#include "database/itemnums.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BenchItems() {
  bench::Profile p({{"page", kLogFieldTypePage}}, {0});
  const size_t distinct = 1000000, lookups = 10000000;
  std::vector<std::string> texts;
  texts.reserve(distinct);
  for (size_t i = 0; i < distinct; i++)
    texts.push_back("/section" + std::to_string(i % 500) + "/article-" + std::to_string(i) + ".html");
  double before = bench::PeakMemoryMiB();
  auto start = std::chrono::steady_clock::now();
  for (const std::string &text : texts) GetNumFromItem_E(*p.ts, 0, text.c_str(), text.size());
  double internSeconds = Seconds(start);
  p.Check();
  std::mt19937 random(1);
  std::vector<uint32_t> order(lookups);
  // Skewed: half the look-ups hit the most popular 1% of the texts.
  for (size_t i = 0; i < lookups; i++)
    order[i] = static_cast<uint32_t>(i % 2 ? random() % distinct : random() % (distinct / 100));
  start = std::chrono::steady_clock::now();
  uint64_t sum = 0;
  for (uint32_t index : order) {
    const std::string &text = texts[index];
    sum += GetNumFromItem_E(*p.ts, 0, text.c_str(), text.size());
  }
  double lookupSeconds = Seconds(start);
  p.Check();
  std::printf("GetNumFromItem_E: %zu new texts in %.2f s (%.0f per second)\n", distinct, internSeconds,
              distinct / internSeconds);
  std::printf("GetNumFromItem_E: %zu look-ups in %.2f s (%.0f per second; checksum %llu)\n", lookups,
              lookupSeconds, lookups / lookupSeconds, static_cast<unsigned long long>(sum));
  std::printf("  item table: %u slots, %u pool bytes; peak memory %.0f MiB (%.0f MiB before the table)\n",
              p.globals->databaseInfo->itemTables[0].slotCount,
              p.globals->databaseInfo->itemTables[0].poolUsed, bench::PeakMemoryMiB(), before);
  // Reading the table back as a run that opens the database does, with the
  // check that every text is found from its slot.
  WriteItemsFile_E(*p.ts, 0);
  p.Check();
  const int reads = 10;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < reads; i++) ReadItemsFile_E(*p.ts, 0);
  double readSeconds = Seconds(start) / reads;
  p.Check();
  std::printf("ReadItemsFile_E: %zu items in %.3f s (%.0f per second)\n", distinct, readSeconds,
              distinct / readSeconds);
}

void BenchMarkDBHit() {
  bench::Profile p(
      {{"page", kLogFieldTypePage}, {"date/time", kLogFieldTypeDateTime}, {"hostname", kLogFieldTypeHost}},
      {0, 1, 2});
  ThreadStruct &ts = *p.ts;
  const size_t hits = 10000000;
  // 20,000 pages (Zipf-like), 365 days of 24 hours, 100,000 hosts; a host
  // views a few pages per visit, so keys repeat in runs.
  std::mt19937 random(2);
  std::vector<uint32_t> pages = bench::InternTexts(ts, 0, 20000, bench::PageText);
  std::vector<uint32_t> hours = bench::InternTexts(ts, 1, 365 * 24, bench::HourText);
  std::vector<uint32_t> hosts = bench::InternTexts(ts, 2, 100000, bench::HostText);
  p.Check();
  std::vector<DBId> keys;
  keys.reserve(1 << 20);
  for (size_t i = 0; i < (1 << 20); i++) {
    DBId key(3);
    double u = std::generate_canonical<double, 32>(random);
    key.itemNumbers[0] = pages[static_cast<size_t>(pages.size() * u * u * u)];
    key.itemNumbers[1] = hours[i * hours.size() / (1 << 20)];
    key.itemNumbers[2] = hosts[random() % hosts.size()];
    keys.push_back(key);
  }
  double before = bench::PeakMemoryMiB();
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < hits; i++) {
    const DBId &key = keys[(i / 3) % keys.size()];
    MarkDBHit_E(ts, 0, GetDBNumFromID(ts, key), key, 1, i % 4 != 0, 2000 + i % 5000, 0, nullptr, 0);
  }
  double seconds = Seconds(start);
  p.Check();
  std::printf("MarkDBHit_E: %zu hits in %.2f s (%.0f per second)\n", hits, seconds, hits / seconds);
  std::printf(
      "  chunk bytes written: %.0f MiB; buffer tables %.1f MiB; peak memory %.0f MiB (%.0f MiB before)\n",
      ts.consolidationBytes / 1048576.0, ts.bufferMemoryUsed / 1048576.0, bench::PeakMemoryMiB(), before);
}

}  // namespace

int main(int argc, char **argv) {
  std::string which = argc > 1 ? argv[1] : "all";
  if (which == "all" || which == "items") BenchItems();
  if (which == "all" || which == "hits") BenchMarkDBHit();
  return 0;
}
