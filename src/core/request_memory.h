// The address-space limit of a request child: a web request whose page
// would need more memory than the limit gets an error page saying so, and
// the task log a line, instead of taking the machine's memory.  Jobs that
// read logs or rewrite a database lift the limit, as they lift the
// processor-time limit.
//
// Builds with AddressSanitizer or ThreadSanitizer reserve terabytes of
// address space for their shadow memory, so there no limit is set
// (RequestMemoryLimitApplies is false).
//
// Process-wide; set up once, by the thread that starts the request.
#pragma once

#include <cstdint>
#include <string>

// The lesser of 2 GB and a quarter of the machine's memory.
uint64_t DefaultRequestMemoryLimit();
// The limit of `configured` bytes (maximum_request_memory_usage): 0 is
// DefaultRequestMemoryLimit().
uint64_t RequestMemoryLimit(double configured);
bool RequestMemoryLimitApplies();
// Limits this process's address space to `bytes`.  When an allocation of
// new fails for it, `text` is written to the file `partial`, renamed to
// `final`, the lines `logLines` are appended to the file `taskLog`, and the
// process ends with status 1; an allocation of malloc fails as an error of
// its own.  False when no limit was set.
bool LimitRequestMemory(uint64_t bytes, const std::string &partial, const std::string &final,
                        const std::string &text, const std::string &taskLog, const std::string &logLines);
// Replaces what a limit set by LimitRequestMemory leaves (nothing without
// one).
void SetRequestMemoryAnswer(const std::string &partial, const std::string &final, const std::string &text,
                            const std::string &taskLog, const std::string &logLines);
// Gives the process back the limit it was started with.
void LiftRequestMemoryLimit();
