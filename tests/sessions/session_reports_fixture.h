// The session reports' tests: a session profile (sessions_profile.h) whose
// raw session file is written from visits given by page texts, read and
// split by the product's own session analysis, and a current subview for
// the report under test.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reports/subview.h"
#include "reports/view.h"
#include "sessions_profile.h"

namespace sessions_test {

inline constexpr int64_t kReportT0 = 1078131900;  // 01/Mar/2004 09:05:00

// One visit: its visitor and its hits as (seconds after kReportT0, page).
struct Visit {
  std::string visitor;
  std::vector<std::pair<int64_t, std::string>> hits;
};

// Visits of pages one minute apart, each visit 2000 seconds after the last
// of the same visitor so that none times out into another.
inline std::vector<Visit> Visits(const std::vector<std::pair<std::string, std::vector<std::string>>> &plain) {
  std::vector<Visit> visits;
  std::map<std::string, int64_t> next;
  for (const auto &[visitor, pages] : plain) {
    Visit v{visitor, {}};
    int64_t t = next[visitor];
    for (const std::string &page : pages) {
      v.hits.push_back({t, page});
      t += 60;
    }
    next[visitor] = t + 2000;
    visits.push_back(v);
  }
  return visits;
}

class ReportsProfile : public SessionsProfile {
 public:
  ReportsProfile() { day_ = Day("01/Mar/2004 00:00:00"); }
  ~ReportsProfile() {
    globals().currentSubview = nullptr;
    globals().currentView = nullptr;
    ClearViews_E(globals());
    delete config().views;
    config().views = nullptr;
  }

  // The page's item, interned (with a hit) at its first use.
  uint32_t PageItem(const std::string &text) {
    auto found = pages_.find(text);
    if (found != pages_.end()) return found->second;
    uint32_t item = Page(text.c_str());
    pages_[text] = item;
    return item;
  }
  uint32_t VisitorItem(const std::string &text) { return Visitor(text.c_str()); }

  // Writes the visits into the day's raw session file.
  void Load(const std::vector<Visit> &visits) {
    std::vector<Record> records;
    for (const Visit &v : visits) {
      uint32_t visitor = VisitorItem(v.visitor);
      for (const auto &[offset, page] : v.hits)
        records.push_back({kReportT0 + offset, visitor, PageItem(page)});
    }
    Append(day_, records);
  }

  // A current subview of the type with the row limits given.
  Subview &Current(const char *type, long maxRows = 100) {
    subview_ = std::make_unique<Subview>(ts(), type);
    subview_->maxTableRows = static_cast<int32_t>(maxRows);
    subview_->maxTableRowsOffline = static_cast<int32_t>(maxRows);
    ResetErrorFlag();
    globals().currentSubview = subview_.get();
    globals().currentViewNumber = -1;
    return *subview_;
  }

  void ResetErrorFlag() {
    if (ts().errorOccurred) ADD_FAILURE() << TakeErrorText();
  }

 private:
  uint32_t day_ = 0;
  std::map<std::string, uint32_t> pages_;
  std::unique_ptr<Subview> subview_;
};

}  // namespace sessions_test
