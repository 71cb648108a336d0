// MultipleLogSource: the sources of several configured log sources read
// one after another as one source.  Its streams are those of its
// sub-sources: the sub-sources write into the multiple source's own stream
// state, so every file of every sub-source is a stream of its own in the
// seen-data check, and the block reader, the hold-back and the skips are
// the multiple source's alone (a sub-source never holds a byte back).
//
// The multiple source owns the vector and every sub-source in it; it is
// used by one thread at a time.
#pragma once

#include <vector>

#include "logsource/log_source.h"

class MultipleLogSource : public LogSource {
 public:
  // Takes ownership of the vector, which holds at least one sub-source.
  MultipleLogSource(ThreadStruct &ts, std::vector<LogSource *> *sources, bool updateRun);
  ~MultipleLogSource() override;

  // Collects the names of every sub-source (opening and closing each), then
  // opens the first for reading.
  void Open_E() override;
  unsigned long ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) override;
  uint64_t SeekRaw_E(LogSourceStreamState &record, uint64_t count, char &last) override;
  // Closes the sub-source being read.
  bool Close() override;
  void AddSourceNames_E() override;
  // The sub-sources' reading messages, joined by "; ".
  sstring ReadingMessage_E() override;
  int64_t LatestModificationTime_E() override;
  sstring ProgressBarTitle_E() override;
  const char *CurrentSourceName() override;
  double TotalSize_E() override;
  bool HasMoreData() override;
  bool CurrentStreamComplete() override { return current && current->CurrentStreamComplete(); }

  std::vector<LogSource *> *sources;
  LogSource *current;
  int currentIndex;
};
