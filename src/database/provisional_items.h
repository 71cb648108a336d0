// The item numbers of a log-reading worker that shares nothing while it
// reads.
//
// Workers read blocks of the log side by side, each into tables of its own.
// While they read, the database's item tables stay as the run found them:
// every worker reads them and none changes them.  A text those tables hold
// keeps its number; a text they lack gets one of the worker's own, after the
// database's count, in the order the worker meets it; the links it makes
// between items (subitems) and the parents it notes are its own too.  A
// worker's thread points to its ProvisionalItems (ThreadStruct::
// provisionalItems), and the item tables and subitem lists go through it.
//
// The merge, once every worker has stopped, gives the texts the database's
// numbers block by block in the order of the log (NumberBlockItems_E; a
// block's new texts in the order its worker met them, which is their order
// of first appearance: the numbers the single road gives), grows the
// subitem lists for the parents in the same order (GrowBlockLists_E: they
// then have the single road's slots), adds the links (MergeSubitems_E), and
// translates what the workers made with their own numbers (Translate).  Then Restart takes the database's tables as they
// now are for the next blocks.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "database/database_info.h"

struct ThreadStruct;
class IntegerLists;

class ProvisionalItems {
 public:
  // Over the item tables of the thread's database as they are now.
  explicit ProvisionalItems(ThreadStruct &ts);
  ~ProvisionalItems();
  ProvisionalItems(const ProvisionalItems &) = delete;
  ProvisionalItems &operator=(const ProvisionalItems &) = delete;

  // --- While the worker reads (its own thread only).
  // The number of a stored text of field f: the database's, or the
  // worker's own (made when new).  0 with the error set on failure.
  uint32_t Number_E(ThreadStruct &ts, long f, const char *stored, unsigned long length);
  // Whether field f has the stored text, by either numbering.
  bool Has(long f, const char *stored, unsigned long length) const;
  // The stored text of item n of field f; null when there is none.
  const char *Stored(long f, uint32_t n) const;
  // The items of field f: the database's and the worker's own.
  uint32_t Count(long f) const;
  // The cached direct parent of item n (0: none noted).  A parent noted for
  // an item of the database's is not kept: only the merge writes the
  // database's cache (PublishSuperItems).
  uint32_t SuperItem(long f, uint32_t n) const;
  void SetSuperItem(long f, uint32_t n, uint32_t super);
  // The database's cache of direct parents of field f, read only, for the
  // items below count (its items and 0); null when it has none.
  const uint32_t *BaseSuperItems(long f, uint32_t &count) const;
  // Links child below parent in field f (numbers of either kind), after
  // the links made before.
  void AddSubitem_E(ThreadStruct &ts, long f, uint32_t parent, uint32_t child);
  // How many own items and parents with links each field has: a block
  // ends with this mark, and what a block made lies between its start's
  // mark and its end's.
  struct Mark {
    std::vector<uint32_t> items, parents;
  };
  Mark Marked() const;
  // The bytes the worker's own items and links hold.
  double MemoryUsed() const;

  // --- The merge (every worker stopped).
  // Gives the own items [from, to) of field f (from 0, in the order they
  // were made) the numbers of the database's table, made there when new.
  // On the merge's thread (its own context, not a worker's); fields apart
  // may be numbered on threads side by side.
  void NumberBlockItems_E(ThreadStruct &ts, long f, uint32_t from, uint32_t to);
  // The database's number of an item of field f once numbered.
  uint32_t Translate(long f, uint32_t n) const {
    const Field &field = fields_[static_cast<size_t>(f)];
    return n <= field.baseCount ? n : field.numbers[n - field.baseCount - 1];
  }
  // Grows the database's subitem lists of field f for the parents
  // [from, to) (in the order the worker gave them their first link) as a
  // link below each would.  Under the lists' lock.
  void GrowBlockLists_E(ThreadStruct &ts, long f, uint32_t from, uint32_t to);
  // Adds the worker's links of field f, translated, to the database's
  // subitem lists, under their lock.
  void MergeSubitems_E(ThreadStruct &ts, long f);
  // Notes the direct parents the worker's walkers found for its own items
  // of field f in the database's cache (after NumberBlockItems_E), so that
  // the next blocks' walkers find them there.
  void PublishSuperItems(ThreadStruct &ts, long f) const;
  // Forgets every own item and link: the database's tables as they now
  // are, numbered by the merge, serve the next blocks.
  void Restart(ThreadStruct &ts);

 private:
  struct Field {
    const ItemTable *base = nullptr;  // the database's table, read only
    uint32_t baseCount = 0;
    bool compact = false;
    ItemTable own;  // own item k is number baseCount + k
    // The parents in the order they got their first link here.
    std::vector<uint32_t> parents;
    // The children of the own parents (list k: own item k's), and of the
    // database's (each by its place, in baseParents).
    IntegerLists *ownLinks = nullptr, *baseLinks = nullptr;
    std::vector<uint32_t> baseParents;
    std::unordered_map<uint32_t, uint32_t> basePlaces;
    uint32_t lastBasePlace = 0;
    std::vector<uint32_t> numbers;  // the database's number of own item k + 1
  };
  void Free(Field &field);
  std::vector<Field> fields_;
};
