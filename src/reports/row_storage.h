// The storage of a report table's rows.
//
// A page of many tables (the single-page summary) collects one table after
// another, each with a row for every candidate item or session: megabytes
// of records, freed when the table is written.  A heap block freed there
// rarely fits the next, larger table, so each table's rows touch new
// pages, and every first touch of a page is a fault the kernel serves.
// Large row blocks are therefore mapped on their own, and the thread keeps
// the largest one freed: the next large block is that one, grown in place
// by the kernel (its pages stay faulted in) when it is too small.  Small
// blocks come from the heap.
#pragma once

#include <cstddef>
#include <new>

void *TakeRowStorage(std::size_t bytes);
void GiveRowStorage(void *block, std::size_t bytes);

template <class T>
struct RowStorage {
  using value_type = T;
  RowStorage() = default;
  template <class U>
  RowStorage(const RowStorage<U> &) noexcept {}
  T *allocate(std::size_t n) { return static_cast<T *>(TakeRowStorage(n * sizeof(T))); }
  void deallocate(T *block, std::size_t n) noexcept { GiveRowStorage(block, n * sizeof(T)); }
  template <class U>
  bool operator==(const RowStorage<U> &) const noexcept {
    return true;
  }
};
