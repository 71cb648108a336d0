/*
 * Serves row blocks from the heap or from private mappings, chosen by the byte count alone, so a
 * block must be given back with the count it was taken with. Mapped blocks share one process-wide
 * record under a single lock. Taking one empties the kept slot and lists the block as live; giving
 * it back unlists it, then keeps or unmaps it.
 */
#include "reports/row_storage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Blocks of this size and more are mapped.
constexpr std::size_t kMappedBytes = 1ul << 20;

// With 4096-byte pages, 1048577 bytes become 1052672; an exact multiple stays as it is.
std::size_t PageRounded(std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

// The largest mapped block freed (null when none), and the mapped size of
// each block handed out (a kept block can be larger than its table asked
// for).
struct Mapped {
  std::mutex lock;
  void *kept = nullptr;
  std::size_t keptBytes = 0;
  std::vector<std::pair<void *, std::size_t>> live;
};

Mapped &Blocks() {
  static Mapped *blocks = new Mapped();  // never destroyed: used until exit
  return *blocks;
}

}  // namespace

void *TakeRowStorage(std::size_t bytes) {
  if (bytes < kMappedBytes) {
    // malloc(0) may return null, which would be taken for a failure.
    void *block = std::malloc(bytes ? bytes : 1);
    if (!block) throw std::bad_alloc();
    return block;
  }
  const std::size_t wanted = PageRounded(bytes);
  Mapped &blocks = Blocks();
  std::lock_guard<std::mutex> hold(blocks.lock);
  void *block = MAP_FAILED;
  std::size_t size = wanted;
  if (blocks.kept) {
    if (blocks.keptBytes >= wanted) {
      block = blocks.kept;
      size = blocks.keptBytes;
    } else {
      block = mremap(blocks.kept, blocks.keptBytes, wanted, MREMAP_MAYMOVE);
      // A failed mremap leaves the old mapping in place, so it is unmapped before its address is
      // forgotten.
      if (block == MAP_FAILED) munmap(blocks.kept, blocks.keptBytes);
    }
    blocks.kept = nullptr;
    blocks.keptBytes = 0;
  }
  if (block == MAP_FAILED) {
    block = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    size = wanted;
  }
  if (block == MAP_FAILED) throw std::bad_alloc();
  blocks.live.emplace_back(block, size);
  return block;
}

void GiveRowStorage(void *block, std::size_t bytes) {
  if (!block) return;
  if (bytes < kMappedBytes) {
    std::free(block);
    return;
  }
  Mapped &blocks = Blocks();
  std::lock_guard<std::mutex> hold(blocks.lock);
  std::size_t size = PageRounded(bytes);
  for (size_t i = 0; i < blocks.live.size(); i++) {
    if (blocks.live[i].first != block) continue;
    // A 3 MiB block reused for 2 MiB must still count as 3 MiB here, or its tail would stay
    // mapped.
    size = blocks.live[i].second;
    blocks.live[i] = blocks.live.back();
    blocks.live.pop_back();
    break;
  }
  // On a tie the block already kept stays.
  if (blocks.kept && blocks.keptBytes >= size) {
    munmap(block, size);
    return;
  }
  if (blocks.kept) munmap(blocks.kept, blocks.keptBytes);
  blocks.kept = block;
  blocks.keptBytes = size;
}
