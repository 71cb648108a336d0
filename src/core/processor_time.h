// The processor-time limit of a request child: a web request that computes
// for longer than the limit ends, leaving a prepared answer as its result
// and lines in the task log, so that no request can keep a processor busy
// for good.  Jobs that read logs or rewrite a database lift the limit for
// the rest of the process.
//
// Process-wide; set up by the thread that starts the request.
#pragma once

#include <string>

// The limit LimitProcessorTime(seconds) would set: `seconds`, or the lower
// soft limit the process was started with.
long ProcessorTimeLimit(long seconds);
// Limits the processor time of this process to ProcessorTimeLimit(seconds)
// (counted from the process's start).  May be called again to move the
// limit, up or down, within the limit the process was started with; does
// nothing once the limit was lifted.
void LimitProcessorTime(long seconds);
// When the limit is reached, `text` is written to the file `partial`, which
// is then renamed to `final`, the lines `logLines` are appended to the file
// `taskLog` (none when it is empty), and the process ends with status 1.
// Called before LimitProcessorTime; may be called again to replace the
// answer.
void SetProcessorTimeAnswer(const std::string &partial, const std::string &final, const std::string &text,
                            const std::string &taskLog = "", const std::string &logLines = "");
// Gives the process back the soft limit it was started with, for the rest
// of the process.
void LiftProcessorTimeLimit();
