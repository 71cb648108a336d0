// Raising an error with message parameters in one step.
//
// RAISE_ERROR_PARAMS(ts, "{KEY}", p1, p2 ...) sets PARAM1, PARAM2 ... of the
// thread's GlobalsStruct to the given texts, each made inert for the
// dictionary (paths and names come from outside), then raises the key at the
// caller's file and line, like RAISE_ERROR.
#pragma once

#include <initializer_list>

#include "core/sstring.h"

struct ThreadStruct;

void RaiseErrorWithParams(ThreadStruct &ts, const char *key, std::initializer_list<sstring> params,
                          const char *file, unsigned long line);

#define RAISE_ERROR_PARAMS(ts, key, ...) RaiseErrorWithParams((ts), (key), {__VA_ARGS__}, __FILE__, __LINE__)
