// The interviews as data: each interview's ordered list of pages, and each
// page's handler.
//
// The interview engine (interview/interview.h) walks a list and calls the
// handler of the page it shows; everything particular to an interview
// beyond its list is decided in the engine by name.  Every list begins
// with "start" and ends with "done", which the engine never shows.
//
// The two tables are process-wide.  InitInterviews fills them once, on the
// engine's first run, on the request's one thread; afterwards they are only
// read.  A request child fills them again, being a process of its own.
#pragma once

#include <map>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class PageDescriptor;

// Writes the body of one interview page into the page being built.  The
// page descriptor filters nothing (every database field on its root item);
// it is null while the report pages are not part of the program, and the
// login and password pages never use it.
typedef void (*InterviewPageFunction)(ThreadStruct &ts, const PageDescriptor *page);

extern std::map<sstring, std::vector<sstring>> interviews;
extern std::map<sstring, InterviewPageFunction> interview_page_functions;
extern bool interviewsInitialized;

// Fills both tables (17 interviews, 22 page handlers) unless done already.
void InitInterviews(GlobalsStruct &globals);
// The pages of the interview; empty for a name that is not in the table.
std::vector<sstring> InterviewPageList(const sstring &interview);
