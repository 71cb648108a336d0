/*
 * Presents several log sources as one: reads go to the current sub-source, and when it runs dry it
 * is closed and the next one opened. The position is shared through current and currentIndex;
 * Open_E resets both and opens the first sub-source, so it has to precede reading. Once
 * currentIndex equals the number of sub-sources, reads, seeks and closes no longer reach any of
 * them.
 */
#include "logsource/multiple_log_source.h"

#include "core/errors.h"
#include "core/thread_struct.h"

MultipleLogSource::MultipleLogSource(ThreadStruct &owner, std::vector<LogSource *> *subSources,
                                     bool updateRun)
    : LogSource(owner), sources(subSources), current(subSources->front()), currentIndex(0) {
  state.updateRun = updateRun ? 1 : 0;
}

MultipleLogSource::~MultipleLogSource() {
  for (LogSource *source : *sources) delete source;
  delete sources;
}

void MultipleLogSource::Open_E() {
  ResetBlockReader();
  currentIndex = 0;
  current = sources->front();
  sourceNames.clear();
  // Opens and closes every sub-source in turn, so it has to finish before the first one is opened
  // for reading; in the other order that one would be closed again.
  AddSourceNames_E();
  CHECK_E_VOID(ts);
  current->Open_E();
  CHECK_E_VOID(ts);
}

void MultipleLogSource::AddSourceNames_E() {
  for (LogSource *source : *sources) {
    source->Open_E();
    CHECK_E_VOID(ts);
    // Appends only; Open_E empties the list beforehand, so a reopened source does not list its
    // names twice.
    for (const sstring &name : source->sourceNames) sourceNames.push_back(name);
    source->Close();
    CHECK_E_VOID(ts);
  }
}

unsigned long MultipleLogSource::ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) {
  const int count = static_cast<int>(sources->size());
  while (currentIndex < count) {
    unsigned long n = current->ReadRaw_E(record, buffer, length);
    CHECK_E(ts, 0);
    if (n > 0) return n;
    // At the end of one of its streams the sub-source stays where it is
    // while the block reader asks it to.
    if (record.stopAtStreamEnd) return 0;
    current->Close();
    CHECK_E(ts, 0);
    // With two sub-sources, the end of the first makes currentIndex 1 and the loop reads on from
    // the second, so the caller sees no 0 in between. The end of the second makes it 2, and
    // current stays on the last sub-source, so CurrentSourceName still has one to ask.
    if (++currentIndex == count) break;
    current = (*sources)[static_cast<size_t>(currentIndex)];
    current->Open_E();
    CHECK_E(ts, 0);
  }
  endOfData = 1;
  return 0;
}

uint64_t MultipleLogSource::SeekRaw_E(LogSourceStreamState &record, uint64_t count, char &last) {
  if (currentIndex >= static_cast<int>(sources->size())) return 0;
  return current->SeekRaw_E(record, count, last);
}

bool MultipleLogSource::Close() {
  closed = 1;
  // Past the end, ReadRaw_E has already closed the last sub-source, so it is not closed twice.
  if (currentIndex >= static_cast<int>(sources->size())) return true;
  bool done = current->Close();
  CHECK_E(ts, false);
  return done;
}

sstring MultipleLogSource::ReadingMessage_E() {
  sstring message;
  for (LogSource *source : *sources) {
    sstring one = source->ReadingMessage_E();
    CHECK_E(ts, sstring());
    if (!message.empty()) message += "; ";
    message += one;
  }
  return message;
}

int64_t MultipleLogSource::LatestModificationTime_E() {
  int64_t newest = 0;
  for (LogSource *source : *sources) {
    int64_t time = source->LatestModificationTime_E();
    CHECK_E(ts, 0);
    if (time > newest) newest = time;
  }
  return newest;
}

sstring MultipleLogSource::ProgressBarTitle_E() {
  sstring title = current->ProgressBarTitle_E();
  CHECK_E(ts, sstring());
  return title;
}

const char *MultipleLogSource::CurrentSourceName() {
  return current->CurrentSourceName();
}

double MultipleLogSource::TotalSize_E() {
  double total = 0;
  for (LogSource *source : *sources) {
    double size = source->TotalSize_E();
    CHECK_E(ts, 0);
    // A size of -1 is a mark, not a byte count, and holds for the whole sum: 100, -1 and 50 give
    // -1, not 149.
    if (size == -1) return -1;
    total += size;
  }
  return total;
}

bool MultipleLogSource::HasMoreData() {
  if (current->HasMoreData()) return true;
  for (LogSource *source : *sources)
    if (source->HasMoreData()) return true;
  return false;
}
