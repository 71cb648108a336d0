#include "sessions/session_tables.h"

#include <algorithm>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "options/field_roles.h"
#include "reports/row_sorting.h"
#include "sessions/session.h"
#include "sessions/sessions_info.h"
#include "tables/row_labels.h"

namespace {

// A label as the session tables show it: wrapped for the page, whole while
// a table is exported.
sstring TableLabel(ThreadStruct &ts, const sstring &text) {
  sstring label = text;
  if (!ts.exportPageBuffer) {
    // The default-page mark stays whole at the end, where the row writer
    // turns it into its note.
    static const char kDefaultMark[] = "{default}";
    const bool defaultPage = label.endsWith(kDefaultMark);
    if (defaultPage) label = label.substr(0, label.length() - (sizeof kDefaultMark - 1));
    long counter = 0;
    bool truncated = false;
    TruncLabel(ts, label, "<br>\n", 0, counter, truncated);
    if (defaultPage) label += kDefaultMark;
  }
  return label;
}

SessionsInfo *TableAnalysis_E(ThreadStruct &ts, const PageDescriptor &page, const char *typeKey) {
  return SessionReportAnalysis_E(ts, page, typeKey, false);
}

}  // namespace

bool RequireSessionFields_E(ThreadStruct &ts, const char *typeKey) {
  if (SessionFieldsPresent(*ts.globals)) return true;
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", typeKey);
  CHECK_E(ts, false);
  RAISE_ERROR(ts, "{ERROR_SESSION_VIEW_WITHOUT_SESSION_INFO}");
  return false;
}

SessionsInfo *SessionReportAnalysis_E(ThreadStruct &ts, const PageDescriptor &page, const char *typeKey,
                                      bool showBox) {
  if (!RequireSessionFields_E(ts, typeKey)) return nullptr;
  GetSessionsInfo_E(ts, page, true);
  CHECK_E(ts, nullptr);
  // On the export road every report says that it is over the cap.
  const bool over = CatchSessionMemoryOverflow(ts, showBox || ts.exportPageBuffer);
  CHECK_E(ts, nullptr);
  if (over) return nullptr;
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, nullptr);
  if (!info->sessionsInfo) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  return info->sessionsInfo;
}

void ComputeEntryOrExitPagesHits_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                                   SortedInfo &totals, bool entry) {
  SessionsInfo *info =
      TableAnalysis_E(ts, page, entry ? "{SUBVIEW_TYPE_entry_pages}" : "{SUBVIEW_TYPE_exit_pages}");
  if (!info) return;
  totals.hits = 0;
  totals.pageViews = 0;
  totals.bytes = 0;
  totals.visitors = 0;
  const long pageField = DBFieldNum(*ts.globals, kPageDBField);
  const uint32_t pages = NumItems(ts, pageField);
  // Counted by page item first; only pages with sessions become rows, which
  // is the table the full list gives once its empty rows are removed.
  std::vector<int64_t> counts(static_cast<size_t>(pages) + 1, 0);
  for (uint32_t s = 0; s < info->numSessions; s++) {
    const Session *session = info->sessions[s];
    if (!session || session->numHits == 0) continue;
    const uint32_t p = entry ? session->HitPage(0) : session->HitPage(session->numHits - 1);
    if (p > pages) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    counts[p]++;
    totals.visitors++;
  }
  // Most sessions first, pages of as many in item order: the page numbers
  // are put in order, not the records.
  std::vector<uint32_t> order;
  for (uint32_t n = 0; n <= pages; n++)
    if (counts[n] != 0) order.push_back(n);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return counts[a] > counts[b]; });
  ReserveRows(rows, order.size());
  for (uint32_t n : order) {
    rows.emplace_back();
    rows.back().first = n;
    rows.back().second.visitors = counts[n];
    LeaveOutRows_E(ts, rows);
    CHECK_E_VOID(ts);
  }
}

void ComputeTimePerPage_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows, SortedInfo &totals) {
  SessionsInfo *info = TableAnalysis_E(ts, page, "{SUBVIEW_TYPE_time_per_page}");
  if (!info) return;
  const long pageField = DBFieldNum(*ts.globals, kPageDBField);
  const uint32_t pages = NumItems(ts, pageField);
  // Summed per page item in plain counters (a record holds texts).
  struct Measured {
    double seconds = 0;
    uint64_t intervals = 0;
  };
  std::vector<Measured> work(static_cast<size_t>(pages) + 1);
  for (uint32_t s = 0; s < info->numSessions; s++) {
    const Session *session = info->sessions[s];
    if (!session) continue;
    for (uint32_t h = 0; h + 1 < session->numHits; h++) {
      const uint32_t p = session->HitPage(h);
      if (p == 0 || p > pages) {
        RAISE_INTERNAL_ERROR(ts);
        return;
      }
      Measured &measured = work[p];
      measured.seconds += static_cast<double>(session->HitTime(h + 1) - session->HitTime(h));
      measured.intervals++;
    }
  }
  totals.bytes = 0;
  size_t count = 0;
  for (uint32_t n = 1; n <= pages; n++) {
    const Measured &measured = work[n];
    if (measured.intervals == 0) continue;
    totals.bytes += measured.seconds;
    totals.pageViews += measured.intervals;
    if (measured.seconds != 0) count++;
  }
  totals.hits = info->totalSessionHits > 0 ? static_cast<uint64_t>(totals.bytes / info->totalSessionHits) : 0;
  ReserveRows(rows, count);
  for (uint32_t n = 1; n <= pages; n++) {
    const Measured &measured = work[n];
    if (measured.seconds == 0) continue;
    rows.emplace_back();
    rows.back().first = n;
    SortedInfo &row = rows.back().second;
    row.bytes = measured.seconds;
    row.pageViews = measured.intervals;
    row.count = static_cast<int64_t>(measured.intervals);
    // An average needs two intervals: a single one shows 0.
    row.hits = measured.intervals == 1
                   ? 0
                   : static_cast<uint64_t>(measured.seconds / static_cast<double>(measured.intervals));
    LeaveOutRows_E(ts, rows);
    CHECK_E_VOID(ts);
  }
}

void ComputeSessionVisitors_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                              SortedInfo &totals) {
  SessionsInfo *info = TableAnalysis_E(ts, page, "{SUBVIEW_TYPE_session_visitors}");
  if (!info) return;
  const long visitorField = DBFieldNum(*ts.globals, kVisitorIdDBField);
  const uint32_t visitors = NumItems(ts, visitorField);
  // Summed per visitor item in plain counters (a record holds texts).
  struct Measured {
    uint64_t pageViews = 0;
    int64_t duration = 0;
  };
  std::vector<Measured> work(static_cast<size_t>(visitors) + 1);
  for (uint32_t s = 0; s < info->numSessions; s++) {
    const Session *session = info->sessions[s];
    if (!session) continue;
    if (session->visitor == 0 || session->visitor > visitors) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    // Its intervals, and the seconds between its hits: the sum of the
    // pauses is the time from its first hit to its last.
    if (session->numHits < 2) continue;
    Measured &measured = work[session->visitor];
    measured.pageViews += session->numHits - 1;
    measured.duration += session->LastTime() - session->FirstTime();
  }
  size_t count = 0;
  for (uint32_t n = 1; n <= visitors; n++)
    if (work[n].pageViews != 0) count++;
  ReserveRows(rows, count);
  // The totals are the sums of the rows, so that the totals row and the
  // shares of the table agree with its rows.
  for (uint32_t n = 1; n <= visitors; n++) {
    const Measured &measured = work[n];
    if (measured.pageViews == 0) continue;
    rows.emplace_back();
    rows.back().first = n;
    SortedInfo &row = rows.back().second;
    row.pageViews = measured.pageViews;
    row.duration = measured.duration;
    totals.pageViews += row.pageViews;
    totals.duration += row.duration;
    LeaveOutRows_E(ts, rows);
    CHECK_E_VOID(ts);
  }
}

void ComputeSessionsList_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                           SortedInfo &totals) {
  SessionsInfo *info = TableAnalysis_E(ts, page, "{SUBVIEW_TYPE_sessions}");
  if (!info) return;
  totals.duration = 0;
  // A row's record is copied whole when the vector grows.
  ReserveRows(rows, info->numSessions);
  for (uint32_t s = 0; s < info->numSessions; s++) {
    const Session *session = info->sessions[s];
    if (!session || session->numHits == 0) continue;
    rows.emplace_back();
    SortedInfo &row = rows.back().second;
    row.hits = row.pageViews = session->numHits;
    row.visitorItem = session->visitor;
    row.startTime = session->FirstTime();
    row.endTime = session->LastTime();
    row.duration = row.endTime - row.startTime;
    row.count = 1;
    totals.hits += row.hits;
    totals.pageViews += row.pageViews;
    totals.duration += row.duration;
    LeaveOutRows_E(ts, rows);
    CHECK_E_VOID(ts);
  }
}

void LabelSessionRows_E(ThreadStruct &ts, TableRows &rows, SessionRowKind kind, size_t head) {
  const long visitorField = DBFieldNum(*ts.globals, kVisitorIdDBField);
  const long pageField = DBFieldNum(*ts.globals, kPageDBField);
  auto label = [&](std::pair<unsigned long, SortedInfo> &row) {
    SortedInfo &record = row.second;
    if (!record.label.empty()) return;
    switch (kind) {
      case SessionRowKind::kEntryOrExitPages: {
        // The row of no page has no label.
        if (row.first == 0) return;
        const char *text = GetItemFromNum_E(ts, pageField, row.first);
        if (ts.errorOccurred) return;
        record.secondLabel = text;
        record.label = TableLabel(ts, record.secondLabel);
        return;
      }
      case SessionRowKind::kTimePerPage: {
        const char *text = GetItemFromNum_E(ts, pageField, row.first);
        if (ts.errorOccurred) return;
        record.label = TableLabel(ts, ItemName(ts, pageField, text));
        return;
      }
      case SessionRowKind::kVisitors:
      case SessionRowKind::kSessions: {
        const char *text = kind == SessionRowKind::kSessions
                               ? Session::SessionID_E(ts, record.visitorItem, record.startTime)
                               : GetItemFromNum_E(ts, visitorField, row.first);
        if (!ts.errorOccurred) record.label = text;
        return;
      }
    }
  };
  const size_t first = std::min(head, rows.size());
  for (size_t r = 0; r < first && !ts.errorOccurred; r++) label(rows[r]);
  if (first < rows.size() && !ts.errorOccurred) label(rows.back());
}
