// The session report tables: entry pages, exit pages, time per page,
// session visitors and the list of sessions.
//
// Each producer reads the session analysis of the page (GetSessionsInfo_E)
// and appends the rows of its table to rows; the statistics page sorts them,
// tests the session memory cap with the notice box and writes the table.
// The producers write nothing to the page; rows with a bound keep only
// those the table may show, the others left out as they are made
// (LeaveOutRows_E).  Labels are raw texts, wrapped with "<br>\n" (but
// whole while a table is exported); the table writer escapes them.
#pragma once

#include "reports/sorted_info.h"
#include "reports/table_data.h"

struct ThreadStruct;
class PageDescriptor;
class SessionsInfo;

// The common start of every session report: without a date/time, page and
// visitor-id field it fails with ERROR_SESSION_VIEW_WITHOUT_SESSION_INFO,
// naming the report by its dictionary key typeKey ("{SUBVIEW_TYPE_...}");
// then it makes the page's analysis current and tests the memory cap (with
// the notice box when showBox).  The analysis, or null when the cap is
// passed or on an error (then set).
SessionsInfo *SessionReportAnalysis_E(ThreadStruct &ts, const PageDescriptor &page, const char *typeKey,
                                      bool showBox);
// The same failure alone, when the database lacks a session field; true
// when the fields are there.
bool RequireSessionFields_E(ThreadStruct &ts, const char *typeKey);

// One row per page on which at least one session began (entry) or ended:
// the number of those sessions in visitors, largest first (no label yet:
// LabelSessionRows_E); the totals' visitors is the number of sessions.
// rows must be empty.
void ComputeEntryOrExitPagesHits_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                                   SortedInfo &totals, bool entry);
// One row per page with time measured on it (the pause to the next hit of
// its session; no label yet: LabelSessionRows_E): total seconds in bytes, measured intervals in page views
// and count, the average in hits (0 for a single interval).  Totals: the
// sums, and in hits the total time over every hit of every session.
void ComputeTimePerPage_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows, SortedInfo &totals);
// One row per visitor with a session of two hits or more (item the
// visitor's, no label yet: LabelSessionRows_E): measured intervals in page
// views, their seconds in duration.  The totals are the sums of the rows.
void ComputeSessionVisitors_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                              SortedInfo &totals);
// One row per session in the analysis' order (item 0, no label yet:
// LabelSessionRows_E): hits and page views its hits, its visitor, start,
// end and duration, count 1.  Totals: hits, page views, duration.
void ComputeSessionsList_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows, SortedInfo &totals);
// Labels the unlabelled rows of a session table of kind (an entry or exit
// page's text, a page's name, a visitor's text, a session identifier), only
// the first head rows and the last one: the rows a table shows or names
// once they are in order (every row with kAllRows).  A table of a hundred
// thousand sessions labels a dozen.
void LabelSessionRows_E(ThreadStruct &ts, TableRows &rows, SessionRowKind kind, size_t head);
