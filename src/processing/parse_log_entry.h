// Splitting a log line into its log fields, and the entry's field dispatch.
//
// A log field that is not derived comes from the line in one of two ways
// chosen by the log format: log_file_format_regular_expression captures
// every field at once, or the tokenizer cuts the line into tokens, each with
// an index (from 1) and a subindex (0, or the part of a token split again),
// which the thread's index map turns into log field numbers.  The line is
// cut into its tokens in one pass at the first request; the split stores
// them in order and stops when the requested field has its value, going on
// from there at the next request, so a field set before the split reached
// it keeps that value.  The entry methods (TokenizeUntilField_E, CutLine,
// ParseWithRegexp_E, PostProcessField_E) are defined here; their state lives
// in the LogEntry.
//
// The index map and the match array belong to the calling thread
// (ThreadStruct::fieldIndexMap, subindexMap, regexMatches); a thread
// rebuilds its map when the log fields have changed since it was built.
// The compiled log format expression is shared by the profile's state and
// compiled once under its lock; every compile and match holds regexpLock.
#pragma once

#include <ostream>

#include "core/errors.h"

struct ThreadStruct;
class LogEntry;

// Builds the thread's index map from the profile's log fields: the largest
// index and subindex, one map entry per (index, subindex) pair holding the
// log field number or -1 (a later field with the same pair wins), and per
// index whether it is split into subindexed parts (the last field listed
// with that index decides).  Also called whenever the log fields change;
// every other thread rebuilds its own map before its next line field.
void ComputeSubindexing_E(ThreadStruct &ts);
// Marks the log fields changed for every thread (their maps are rebuilt on
// next use) and rebuilds the calling thread's map.
void LogFieldsChangedForAllThreads_E(ThreadStruct &ts);

// The entry's field dispatch: the log file name field from the run's log
// source, a derived field through the derived-field computations, any
// other field from the line.  Leaves the field uncomputed when nothing
// gives it a value.
void ComputeLogEntryField_E(ThreadStruct &ts, LogEntry &entry, long field);

// Makes the thread's match array hold (log field count + 2) matches.
void EnsureMatchArray_E(ThreadStruct &ts);

// The thread's output for the processing traces of type (verbose letters
// p, f, l ...), null when that trace is off; cheap when off.
std::ostream *ProcessingTrace(ThreadStruct &ts, OutputType type);
// Writes one trace message (time-stamp prefix, the pieces, a line end).
void WriteProcessingTrace(ThreadStruct &ts, OutputType type, std::initializer_list<const char *> pieces);
// Writes the expansion of a dictionary key as one trace message, with
// PARAM1, PARAM2 ... set (made inert) first; nothing when the trace is off.
void WriteProcessingTraceMessage_E(ThreadStruct &ts, OutputType type, const char *key,
                                   std::initializer_list<const char *> params = {}, const char *suffix = "");
