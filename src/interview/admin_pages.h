// The page bodies of the small administration interviews: the server and
// task administration page (admin), the page asking for an information
// directory (chooseinfodir), the two pages choosing the directory and URL
// from which another web server serves the images (chooseserverdir), and
// the page explaining how to move the file that locates the information
// directory.
#pragma once

#include <cstdint>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;

// One row of the administration page's task table, as read from the task
// files.
struct TaskRow {
  unsigned long task = 0;
  sstring profile, status;  // the status text with its {KEY} references
  bool complete = false;
  bool ended = false;  // complete, or ended before it was done
  bool resultKnown = false;  // the size and time of the Result file were read
  int64_t resultSize = 0;
  int64_t age = 0;  // seconds since the Result file changed
  bool stalled = false;
};

// The tasks of the task directory that the table lists, in directory order:
// registered, with a profile and a status, and with a Result file younger
// than 600 seconds (or none that can be examined).  now is the present
// time; stallAfter the progress page interval.
std::vector<TaskRow> ListedTasks_E(ThreadStruct &ts, int64_t now, long stallAfter);

void InterviewPage_adminpage(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_loganalysisinfo(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_sd(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_checksd(ThreadStruct &ts, const PageDescriptor *page);
void InterviewPage_moveloganalysisinfo(ThreadStruct &ts, const PageDescriptor *page);
