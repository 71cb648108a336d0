// What a request child leaves when it reaches one of its limits (processor
// time, address space): an answer stored as the task's result and lines
// appended to the task log.
//
// The texts are prepared ahead, while memory is there, and written with
// system calls only: from a signal handler, or when no memory is left.
// They may be prepared again while the limit is set (a run learns its
// profile, its client and its rights after its limits were set): one
// pointer is swapped, and the texts it replaced stay allocated for the life
// of the process, since a handler may be reading them.  Process-wide; each
// limit has one.
#pragma once

#include <atomic>
#include <string>

class LimitAnswer {
 public:
  // The answer file is written to `partial` and renamed to `final`; the
  // log lines (whole lines, ending in line feeds) go to the file `taskLog`.
  void Prepare(const std::string &partial, const std::string &final, const std::string &text,
               const std::string &taskLog, const std::string &logLines);
  // Appends the log lines, then writes the answer; nothing before Prepare.
  void Write() const;

 private:
  struct Texts {
    std::string partial, final, text, taskLog, logLines;
  };
  std::atomic<const Texts *> texts_{nullptr};
};
