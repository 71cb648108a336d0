// The merge of the threaded road (read_log_blocks.h): what the workers
// carried, joined once, block by block in log order, into the database.
//
// While they read, the workers numbered the texts the database lacks by
// numbers of their own (database/provisional_items.h).  The merge, with
// every worker idle:
// 0. places the first line each block rejected in the log (a worker knows
//    its place in the block only), and settles each worker: the counts its
//    marking keeps by value join its buffers, and its memos, of its own
//    numbers, go (the blocks, all carried at the end of the log, went
//    before);
// 1. numbers them: for each field, the new texts of every block in log
//    order, a block's in the order its worker met them, get the database's
//    numbers (those the single road gives them: items are numbered by
//    their first appearance, and a block's first appearances are its
//    worker's, after those of the blocks before).  The fields are shared out
//    among the workers' threads; each also adds the field's links between
//    items, and the direct parents the workers' walkers found to the
//    database's cache of them, which the next blocks' walkers read;
// 2. translates: each worker's write buffers into fresh buffers under the
//    database's numbers, on its own thread; meanwhile the run's thread
//    takes the session records of every block in log order into its own
//    session buffer, which writes them as the single road's does;
// 3. at the end of the log leaves the buffers to the end of the run
//    (WriteDBMemoryBuffers_E hands them to their segments); before it,
//    joins them (the workers' buffers of one group and segment become one,
//    on the thread of a worker that the group and segment choose), writes
//    them out as chunks and starts every worker afresh over the database's
//    tables as they now are.
#include <algorithm>
#include <thread>
#include <vector>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "database/provisional_items.h"
#include "database/superitems.h"
#include "options/field_roles.h"
#include "processing/hits.h"
#include "processing/read_log.h"
#include "processing/read_log_blocks.h"

namespace {

// A carried block in log order: its worker, and its new items per field
// ([from, to) of the worker's own items).
struct PlacedBlock {
  BlockWorker *worker;
  const CarriedBlock *block;
  const ProvisionalItems::Mark *from;  // null: from the worker's first
  size_t sessionRecordsFrom;
};

struct Merge {
  BlockRoad &road;
  std::vector<PlacedBlock> blocks;
  size_t fields;
  bool last;
};

std::vector<PlacedBlock> BlocksInLogOrder(BlockRoad &road) {
  std::vector<PlacedBlock> blocks;
  for (std::unique_ptr<BlockWorker> &worker : road.workers) {
    const ProvisionalItems::Mark *from = nullptr;
    size_t records = 0;
    for (const CarriedBlock &block : worker->carried) {
      blocks.push_back({worker.get(), &block, from, records});
      from = &block.end;
      records = block.sessionRecordsEnd;
    }
  }
  std::sort(blocks.begin(), blocks.end(),
            [](const PlacedBlock &a, const PlacedBlock &b) { return a.block->number < b.block->number; });
  return blocks;
}

// Runs on the merge's side of a worker's context: the database's tables,
// not the worker's own numbering.
struct WithoutOwnNumbers {
  ThreadStruct &ts;
  ProvisionalItems *items;
  explicit WithoutOwnNumbers(ThreadStruct &ts) : ts(ts), items(ts.provisionalItems) {
    ts.provisionalItems = nullptr;
  }
  ~WithoutOwnNumbers() { ts.provisionalItems = items; }
};

// Step 0, on each worker's thread: what its marking holds goes to its
// buffers, and its memos, of its own numbers, go.
void Settle(BlockRoad &, BlockWorker &worker, void *) {
  ThreadStruct &ts = *worker.ts;
  QueueMarksByValue_E(ts);
  CHECK_E_VOID(ts);
  FlushQueuedHits_E(ts);
  CHECK_E_VOID(ts);
  ForgetMarksByValue(ts);
  ForgetQueuedRuns(ts);
  for (SuperItems *&walker : ts.superItems) {
    delete walker;
    walker = nullptr;
  }
}

// Step 1, on worker k's thread: the fields f with f % workers == k: their
// items numbered, then their links added.
void NumberFields(BlockRoad &road, BlockWorker &worker, void *context) {
  Merge &merge = *static_cast<Merge *>(context);
  ThreadStruct &ts = *worker.ts;
  WithoutOwnNumbers plain(ts);
  for (size_t f = worker.index; f < merge.fields; f += road.Started()) {
    const long field = static_cast<long>(f);
    for (const PlacedBlock &placed : merge.blocks) {
      const uint32_t from = placed.from ? placed.from->items[f] : 0;
      const uint32_t to = placed.block->end.items[f];
      if (from == to) continue;
      placed.worker->items->NumberBlockItems_E(ts, field, from, to);
      CHECK_E_VOID(ts);
    }
    // The lists grow for the parents in log order too, as the single
    // road's, before the links join them.
    for (const PlacedBlock &placed : merge.blocks) {
      const uint32_t from = placed.from ? placed.from->parents[f] : 0;
      const uint32_t to = placed.block->end.parents[f];
      if (from == to) continue;
      placed.worker->items->GrowBlockLists_E(ts, field, from, to);
      CHECK_E_VOID(ts);
    }
    for (std::unique_ptr<BlockWorker> &each : road.workers) {
      each->items->MergeSubitems_E(ts, field);
      CHECK_E_VOID(ts);
      each->items->PublishSuperItems(ts, field);
    }
  }
}

// Step 2, on each worker's thread: its buffers under the database's
// numbers.
void TranslateBuffers(BlockRoad &, BlockWorker &worker, void *) {
  TranslateHitsBuffers_E(*worker.ts, *worker.items);
}

// Every worker's buffers in one shape (a row of every group, a place for
// every segment), so that the joining workers can reach any worker's buffer
// of a cell; a worker that carried nothing since the last merge has none.
void ShapeBuffers(BlockRoad &road) {
  size_t groups = 0, segments = 0;
  for (size_t k = 0; k < road.Started(); k++) {
    const std::vector<std::vector<Database *>> &rows = road.workers[k]->ts->hitsBuffers;
    groups = std::max(groups, rows.size());
    for (const std::vector<Database *> &row : rows) segments = std::max(segments, row.size());
  }
  for (size_t k = 0; k < road.Started(); k++) {
    std::vector<std::vector<Database *>> &rows = road.workers[k]->ts->hitsBuffers;
    rows.resize(groups);
    for (std::vector<Database *> &row : rows) row.resize(segments, nullptr);
  }
}

// Step 3 before the end of the log, on worker k's thread: every worker's
// translated buffer of each cell (group g, segment s; cell g * segments +
// s) with cell % workers == k joins worker k's, in the workers' order: each
// cell is written as one chunk, not one a worker.
void JoinBuffers(BlockRoad &road, BlockWorker &worker, void *) {
  ThreadStruct &ts = *worker.ts;
  WithoutOwnNumbers plain(ts);
  const size_t workers = road.Started();
  std::vector<std::vector<Database *>> &rows = ts.hitsBuffers;
  size_t cell = 0;
  for (size_t g = 0; g < rows.size(); g++) {
    for (size_t s = 0; s < rows[g].size(); s++, cell++) {
      if (cell % workers != worker.index) continue;
      Database *&target = rows[g][s];
      for (size_t k = 0; k < workers; k++) {
        if (k == worker.index) continue;
        Database *&source = road.workers[k]->ts->hitsBuffers[g][s];
        if (!source) continue;
        if (source->numEntries > 0) {
          if (!target || target->numEntries == 0) {
            delete target;
            target = source;
            source = nullptr;
            continue;
          }
          JoinHitsBuffer_E(ts, *target, *source);
          CHECK_E_VOID(ts);
        }
        delete source;
        source = nullptr;
      }
    }
  }
}

// Step 4 before the end of the log, on each worker's thread: its buffers
// written out, and the worker afresh.
void WriteOutAndRestart(BlockRoad &, BlockWorker &worker, void *) {
  ThreadStruct &ts = *worker.ts;
  {
    WithoutOwnNumbers plain(ts);
    WriteOutHitsBuffers_E(ts, worker.index);
    CHECK_E_VOID(ts);
  }
  // The next blocks' buffers are a worker's again.
  for (std::vector<Database *> &row : ts.hitsBuffers)
    for (Database *&buffer : row) {
      delete buffer;
      buffer = nullptr;
    }
  ts.hitsBuffers.clear();
  ts.bufferMemoryUsed = 0;
  worker.items->Restart(ts);
  CHECK_E_VOID(ts);
  ts.sessionBuffer->clear();
  ts.sessionBuffer->shrink_to_fit();
  worker.carried.clear();
  worker.memoryAfterMerge = worker.MemoryHeld();
}

// The session records of every block in log order, under the database's
// numbers, into the run's session buffer.
void MergeSessionRecords_E(ThreadStruct &ts, const std::vector<PlacedBlock> &blocks) {
  GlobalsStruct &globals = *ts.globals;
  const long visitorField = DBFieldNum(globals, kVisitorIdDBField);
  const long pageField = DBFieldNum(globals, kPageDBField);
  const long levelField = DBFieldNum(globals, kDateTimeDBField);
  for (const PlacedBlock &placed : blocks) {
    const std::vector<RawSessionRecord> &records = *placed.worker->ts->sessionBuffer;
    const ProvisionalItems &items = *placed.worker->items;
    for (size_t i = placed.sessionRecordsFrom; i < placed.block->sessionRecordsEnd; i++) {
      const RawSessionRecord &record = records[i];
      auto translated = [&](long field, unsigned long n) -> uint32_t {
        return field >= 0 ? items.Translate(field, static_cast<uint32_t>(n)) : static_cast<uint32_t>(n);
      };
      AddToSessionBuffer_E(ts, record.time, translated(visitorField, record.visitorItem),
                           translated(pageField, record.pageItem), translated(levelField, record.levelItem));
      CHECK_E_VOID(ts);
    }
  }
}

// The lines of every block in log order counted on from the blocks merged
// before: each block's first rejected line, as the line of the log and of
// its file, for the run's first rejection.
void PlaceRejectedLines(BlockRoad &road, const std::vector<PlacedBlock> &blocks) {
  LogProcessingState &state = ProcessingState(road.owner);
  for (const PlacedBlock &placed : blocks) {
    const CarriedBlock &block = *placed.block;
    if (block.sourceName != road.mergedSource) {
      road.fileFirstLine = road.linesMerged + block.linesOfFileBefore + 1;
      road.mergedSource = block.sourceName;
    }
    road.linesMerged += block.linesBefore;
    if (block.firstRejected) {
      const uint64_t line = road.linesMerged + block.firstRejected;
      NoteRejectedLine(state, line, line - road.fileFirstLine + 1, block.sourceName, block.rejection);
    }
    road.linesMerged += block.lines;
  }
}

}  // namespace

void MergeCarriedBlocks_E(BlockRoad &road, bool last) {
  ThreadStruct &ts = road.owner;
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  Merge merge{road, BlocksInLogOrder(road), info->itemTables.size(), last};
  PlaceRejectedLines(road, merge.blocks);
  if (!road.RunOnEveryWorker(Settle, &merge)) return;
  if (!road.RunOnEveryWorker(NumberFields, &merge)) return;
  // The buffers on the workers' threads, the session records on this one.
  bool translated = true;
  std::thread beside([&] { translated = road.RunOnEveryWorker(TranslateBuffers, &merge); });
  MergeSessionRecords_E(ts, merge.blocks);
  beside.join();
  CHECK_E_VOID(ts);
  if (!translated) return;
  if (last) {
    // The buffers are plain write buffers now, for the end of the run.
    for (std::unique_ptr<BlockWorker> &worker : road.workers) {
      worker->ts->provisionalItems = nullptr;
      worker->ts->blockWorker = nullptr;
      worker->ts->sessionBuffer->clear();
    }
    return;
  }
  // Joined, each group and segment is written as one chunk.  The last
  // buffers are not: the final merges, side by side, held more than the
  // reading did with one large buffer a segment (bots' log, every box, 10 M
  // lines: 665 to 765 MB against 560 to 575).
  ShapeBuffers(road);
  if (!road.RunOnEveryWorker(JoinBuffers, &merge)) return;
  if (!road.RunOnEveryWorker(WriteOutAndRestart, &merge)) return;
  // The workers' memos of item numbers, kept by the tables' generation,
  // are of the numbers before.
  info->itemTablesGeneration++;
}
