// The processor-time limit of a request child: a web request that computes
// for longer than the limit ends, leaving a prepared answer as its result,
// so that no request can keep a processor busy for good.  Jobs that read
// logs or rewrite a database lift the limit for the rest of the process.
//
// Process-wide; set up once, by the thread that starts the request.
#pragma once

#include <string>

// The limit LimitProcessorTime(seconds) would set: `seconds`, or the lower
// soft limit the process was started with.
long ProcessorTimeLimit(long seconds);
// Limits the processor time of this process to ProcessorTimeLimit(seconds).
void LimitProcessorTime(long seconds);
// When the limit is reached, `text` is written to the file `partial`, which
// is then renamed to `final`, and the process ends with status 1.  Called
// before LimitProcessorTime.
void SetProcessorTimeAnswer(const std::string &partial, const std::string &final, const std::string &text);
// Gives the process back the soft limit it was started with (nothing when
// no limit was set).
void LiftProcessorTimeLimit();
