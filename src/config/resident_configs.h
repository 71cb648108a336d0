// Resident configurations: profiles kept in memory so that a later request
// of the same profile borrows the already loaded database state.
//
// The cache holds whole GlobalsStruct objects (each with its ConfigStruct
// and DatabaseInfo), keyed by config_name, in topTS's
// GlobalsStruct::residentConfigurationList, bounded by the top profile's
// max_resident_configurations (0 turns it off).  An entry is admitted by the
// request that loaded it and stays while that request runs.  Another
// request of the same profile borrows the entry's DatabaseInfo; each
// borrowing raises the entry's use count and the end of the borrowing
// request lowers it again.  An entry is freed only when its own request has
// ended and nobody borrows it any more, so a borrowed configuration is never
// freed under the thread that uses it.
//
// The list and the use counts are read and changed only under one
// process-wide lock, held by UsingConfiguration_E across its whole search,
// re-reading, attach and admission.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;

// Finds a resident configuration for the thread's profile and borrows its
// database state, or registers the thread's own GlobalsStruct as resident.
void UsingConfiguration_E(ThreadStruct *ts);
// Ends a request's use of its configuration: gives a borrowing back and
// frees the thread's GlobalsStruct and ConfigStruct (kept until its
// borrowers are done when it is a resident entry).  The caller deletes the
// ThreadStruct right afterwards and uses neither again.
void DoneUsingConfiguration(ThreadStruct *ts);
// Removes globals from the resident list, runs Cleanup_E on it and deletes
// its ConfigStruct and itself.  The caller holds the lock and knows that no
// request uses it.
void PurgeConfiguration(GlobalsStruct *globals);
// Evicts idle entries (not in use, not borrowed), least recently used
// first, until at most count remain.  The caller holds the lock.
void EvictIdleConfigurations(ThreadStruct *topContext, long count);
// Lets the thread borrow entry's database state.  The caller holds the lock.
void AttachResidentConfiguration_E(ThreadStruct *ts, GlobalsStruct *entry);
// A resident configuration held by a reader (a progress page) after the
// lookup's lock is gone: while the handle lives it counts as a borrowing,
// so the entry is not freed under the reader, though it may leave the list.
// Move-only; an empty handle holds nothing.
class ResidentConfigHandle {
 public:
  ResidentConfigHandle() = default;
  ~ResidentConfigHandle();
  ResidentConfigHandle(ResidentConfigHandle &&other) noexcept;
  ResidentConfigHandle &operator=(ResidentConfigHandle &&other) noexcept;
  ResidentConfigHandle(const ResidentConfigHandle &) = delete;
  ResidentConfigHandle &operator=(const ResidentConfigHandle &) = delete;

  GlobalsStruct *get() const { return entry_; }
  GlobalsStruct &operator*() const { return *entry_; }
  GlobalsStruct *operator->() const { return entry_; }
  explicit operator bool() const { return entry_ != nullptr; }
  // Gives the entry back now (freeing it when it was its last user).
  void Release();

 private:
  friend ResidentConfigHandle GetResidentConfigByName(ThreadStruct &ts, sstring name);
  explicit ResidentConfigHandle(GlobalsStruct *entry) : entry_(entry) {}
  GlobalsStruct *entry_ = nullptr;
};

// The first resident GlobalsStruct whose config_name is name, held for the
// caller; an empty handle when there is none.
ResidentConfigHandle GetResidentConfigByName(ThreadStruct &ts, sstring name);
// The number of requests borrowing entry now (0 for one not resident).
long ResidentUseCount(GlobalsStruct *entry);
