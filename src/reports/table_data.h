// The rows of a report table subview: collected from the statistics
// database (one Hits_E query per candidate item below the page's limit) or
// from the computed tables of the graphs and session subsystems, together
// with the table's totals, its column maxima and the rows withheld.
#pragma once

#include "reports/sorted_info.h"

struct ThreadStruct;
class PageDescriptor;

// The session tables whose rows are labelled once they are in order.
enum class SessionRowKind { kEntryOrExitPages, kTimePerPage, kVisitors, kSessions };

// The computed tables, pictures and session reports that the table and
// date/time graph subviews reach in the graphs and session subsystems.  A
// member still null fails with "... is not available yet".
struct TableSubviewHooks {
  // The day-of-week (weekdays) or hour-of-day table of the page, averaged
  // per day when averaged; sets the totals.
  void (*ComputeWeekdaysHoursHits_E)(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                                     SortedInfo &totals, bool weekdays, bool averaged) = nullptr;
  void (*ComputeSearchTerms_E)(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                               SortedInfo &totals) = nullptr;
  void (*ComputeEntryOrExitPagesHits_E)(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                                        SortedInfo &totals, bool entry) = nullptr;
  void (*ComputeTimePerPage_E)(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                               SortedInfo &totals) = nullptr;
  void (*ComputeSessionVisitors_E)(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                                   SortedInfo &totals) = nullptr;
  void (*ComputeSessionsList_E)(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                                SortedInfo &totals) = nullptr;
  // Labels the rows of a session table above that are still unlabelled
  // (the table of kind): the first head rows and the last.
  void (*LabelSessionRows_E)(ThreadStruct &ts, TableRows &rows, SessionRowKind kind, size_t head) = nullptr;
  // Whether the session data outgrew its memory limit (then, with report,
  // the notice is written and the session data freed).  Without session
  // analysis there is no session data to outgrow it.
  bool (*CatchSessionMemoryOverflow)(ThreadStruct &ts, bool report) = nullptr;
  // The number of sessions the session data holds.
  long (*NumSessions)(ThreadStruct &ts) = nullptr;
  void (*GenerateSessionClickStream_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;
  // The pie chart of rows into image, whose name ("hpc-", "pvpc-", "bpc-",
  // "vpc-", "spc-" ...) chooses the measure; count becomes the number of
  // rows with a slice colour of their own, untouched when nothing is drawn.
  void (*GeneratePieGraph_E)(ThreadStruct &ts, const PageDescriptor &page, long field, TableRows &rows,
                             const sstring &image, long &count) = nullptr;
  // The date/time graph of rows (in the order given) into image; the caller
  // holds gd_lock.
  void (*GenerateDateGraph_E)(ThreadStruct &ts, const PageDescriptor &page, long field, TableRows &rows,
                              const sstring &image) = nullptr;
};
extern TableSubviewHooks tableSubviewHooks;

// Fills rows (empty on entry), maxima, withheld, parenthesizedOmitted and
// totals for the current subview: its computed table, or the items of field
// below the page's limit.  Rows with a bound (BoundTableSubviewRows_E) keep
// only those that may stand in the table's head or last, the others left
// out as they come (rows.leftOut).  On an error the rows so far stay and
// the maxima are not computed.
void CollectTableData_E(ThreadStruct &ts, const PageDescriptor &page, long field, TableRows &rows,
                        SortedInfo &maxima, long &withheld, long &parenthesizedOmitted, SortedInfo &totals);

// Hits, page views and visitors of maxima start at 1 and bytes at 0, then
// rise to the largest value over the rows, those left out included.
void ComputeTableMaxima(const TableRows &rows, SortedInfo &maxima);

// Whether the row of item may be added: a parenthesized item ("(..." or
// "/(...") is refused, setting parenthesizedOmitted, while the subview hides
// "ParenthesizedItems"; a date/time item only when its text is 20
// characters long.  A failing lookup refuses with the error set.
bool IsParenthesizedItem(ThreadStruct &ts, long field, unsigned long item, long &parenthesizedOmitted);
