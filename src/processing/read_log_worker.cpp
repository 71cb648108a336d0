// The worker of the threaded road: one block carried whole through the
// single road's per-line code, on the worker's own thread, into its own
// tables (read_log_blocks.h).
//
// The block's lines are cut as the single road's line reader cuts them (a
// line ends at a CR, or at an LF that does not follow a CR; a line at least
// log_block_size long is rejected whole), each line is recognised as the
// single road recognises it, and each data line takes an entry of the
// worker's own through the entry pipeline (ProcessFreshLogEntry_E) to its
// marking.  Nothing here takes a lock or writes memory another thread
// reads, but the counts handed on at the block's end.
#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/integer_lists.h"
#include "database/provisional_items.h"
#include "logfilter/log_filter.h"
#include "processing/log_entry.h"
#include "processing/read_log.h"
#include "processing/read_log_blocks.h"
#include "processing/read_log_internal.h"

namespace {

// The block's lines, cut in place as the single road's line reader cuts
// them (LineReader::CutLine_E and FinishLine, without quotes that hold line
// ends or joined lines, which keep a profile on the single road).
class BlockLines {
 public:
  BlockLines(const LogBlock &block)
      : p_(block.bytes), end_(block.bytes + block.size), previous_(block.previousByte) {}

  // The next line (NUL-terminated in place) and its length, and the length
  // of the line as the line reader's buffer held it (from the byte after the
  // line end before it to its own line end), by which an overlong line is
  // told; false after the last line.
  bool Next(char *&line, unsigned long &length, unsigned long &held) {
    if (p_ >= end_) return false;
    char *start = p_;
    char *stop;
    for (;;) {
      stop = NextLineStop<false>(p_, end_);
      if (stop >= end_) break;
      const char ch = *stop;
      // An LF after a CR ends nothing: it is the first byte of the next
      // line, which drops it.
      if (ch == '\n' && (stop == start ? previous_ : stop[-1]) == '\r') {
        previous_ = ch;
        p_ = stop + 1;
        continue;
      }
      break;
    }
    held = static_cast<unsigned long>(stop - start);
    if (stop < end_) {
      previous_ = *stop;
      *stop = '\0';
      p_ = stop + 1;
    } else {
      previous_ = stop > start ? stop[-1] : previous_;
      p_ = const_cast<char *>(end_);
    }
    // FinishLine: leading LFs (of CR LF line ends) and trailing line ends go.
    line = start;
    length = held;
    while (line[0] == '\n' && line[1] != '\0') {
      line++;
      length--;
    }
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) line[--length] = '\0';
    // The empty rest after the last line end of the log (the LF of its CR
    // LF) is no line.
    return length > 0 || stop < end_;
  }

 private:
  char *p_;
  const char *end_;
  char previous_;
};

// The block's counts go to the run's figures, in one step a block.
void HandOnCounts(BlockWorker &worker) {
  LogProcessingState &state = ProcessingState(*worker.ts);
  RoadCounts &c = worker.counts;
  state.linesRead.fetch_add(c.lines, std::memory_order_relaxed);
  state.directiveLines.fetch_add(c.directiveLines, std::memory_order_relaxed);
  state.processedEntries.fetch_add(c.processed, std::memory_order_relaxed);
  state.acceptedEntries.fetch_add(c.accepted, std::memory_order_relaxed);
  if (c.collectingLines) state.collectingLines.fetch_add(c.collectingLines, std::memory_order_relaxed);
  if (c.collectedAccepted) state.collectedEntriesAccepted.fetch_add(c.collectedAccepted, std::memory_order_relaxed);
  if (c.uncounted) state.uncountedHits.fetch_add(c.uncounted, std::memory_order_relaxed);
  c = RoadCounts();
}

// A data line into the pipeline, as the single road's line reader gives it.
void DataLine_E(BlockWorker &worker, const char *line, unsigned long length) {
  ThreadStruct &ts = *worker.ts;
  LogEntry *entry = worker.TakeEntry_E();
  CHECK_E_VOID(ts);
  // The rest of the reset is ProcessFreshLogEntry_E's.
  entry->ResetLine(ts, line, length);
  if (ts.errorOccurred) {
    worker.GiveBack(entry);
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  // Its place in the block, for a rejection the merge places in the log.
  entry->lineNumber = ++worker.counts.lines;
  ProcessFreshLogEntry_E(ts, entry);
}

}  // namespace

BlockWorker::BlockWorker(ThreadStruct &owner, size_t index) : index(index) {
  ts = new ThreadStruct(*owner.globals, *owner.config);
  if (ts->errorOccurred) return;
  items = std::make_unique<ProvisionalItems>(*ts);
}

BlockWorker::~BlockWorker() {
  for (LogEntry *entry : entries) delete entry;
  if (ts) {
    ts->provisionalItems = nullptr;
    ts->blockWorker = nullptr;
    for (std::vector<LogFilter *> **copies : {&ts->threadLogFilters, &ts->threadParsingFilters}) {
      if (!*copies) continue;
      for (LogFilter *filter : **copies) delete filter;
      delete *copies;
      *copies = nullptr;
    }
  }
  items.reset();
  delete ts;
}

double BlockWorker::MemoryHeld() const {
  // A buffer's tables count as they grow; its visitor lists apart.
  double lists = 0;
  for (const std::vector<Database *> &row : ts->hitsBuffers)
    for (const Database *buffer : row)
      if (buffer && buffer->visitorLists) lists += buffer->visitorLists->MemoryUsage();
  return ts->bufferMemoryUsed.load(std::memory_order_relaxed) + lists + items->MemoryUsed() +
         static_cast<double>(ts->sessionBuffer->capacity() * sizeof(RawSessionRecord));
}

LogEntry *BlockWorker::TakeEntry_E() {
  if (!freeEntries.empty()) {
    LogEntry *entry = freeEntries.back();
    freeEntries.pop_back();
    return entry;
  }
  LogEntry *entry = new LogEntry(*ts, "");
  entries.push_back(entry);
  if (ts->errorOccurred) {
    RegisterCatchErrorLocationF(*ts, __FILE__, __LINE__);
    return nullptr;
  }
  return entry;
}

CarriedBlock CarryBlock_E(BlockWorker &worker, const LogBlock &block) {
  ThreadStruct &ts = *worker.ts;
  const ConfigStruct &c = *ts.config;
  const unsigned long longest = static_cast<unsigned long>(c.log_block_size > 0 ? c.log_block_size : 65536);
  const bool formatLines = !c.ignore_format_lines;
  worker.block = &block;
  BlockLines lines(block);
  char *line;
  unsigned long length, held;
  while (lines.Next(line, length, held)) {
    if (held >= longest) [[unlikely]] {
      // Longer than the single road's buffer: rejected whole, counted as a
      // line read and an entry processed.
      worker.counts.lines++;
      worker.counts.processed++;
      if (worker.counts.firstRejected == 0) {
        worker.counts.firstRejected = worker.counts.lines;
        worker.counts.rejection = LineRejection::kLongerThanBlock;
      }
      continue;
    }
    if (!kLineKindStarts[static_cast<unsigned char>(line[0])] ||
        LineKindOf(line, length, formatLines) == LineKind::kData) {
      DataLine_E(worker, line, length);
      CHECK_E(ts, CarriedBlock{});
    } else {
      // The reader took every line that changes the lines after it; what is
      // left (comments, headers the profile ignores) is read and counted.
      worker.counts.lines++;
      worker.counts.directiveLines++;
    }
  }
  EndAcceptedBatch_E(ts);
  CHECK_E(ts, CarriedBlock{});
  ResetTempString(ts);
  worker.block = nullptr;
  CarriedBlock carried{block.number, worker.items->Marked(), ts.sessionBuffer->size(), worker.MemoryHeld()};
  carried.lines = worker.counts.lines;
  carried.firstRejected = worker.counts.firstRejected;
  carried.rejection = worker.counts.rejection;
  carried.linesBefore = block.linesBefore;
  carried.linesOfFileBefore = block.linesOfFileBefore;
  carried.sourceName = block.sourceName;
  HandOnCounts(worker);
  return carried;
}
