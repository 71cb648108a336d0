/*
 * Turns the phrases that the page's limit admits into rows of single words. It lists the leaf
 * items of the search phrase field, asks the database for the traffic of each one through a copy
 * of the page narrowed to that phrase, and adds the result to each word in a sorted map. The rows
 * are written only after the last phrase, so an error on the way appends none.
 */
#include "graphs/search_terms.h"

#include <map>
#include <string>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "control/progress_bar.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "reports/view.h"

namespace {

// The value log processing stores for a field the line leaves empty.
constexpr char kEmptyValue[] = "(empty)";

}  // namespace

void ComputeSearchTerms_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows, SortedInfo &totals) {
  const long field = DBFieldNum(*ts.globals, kSearchPhraseDBField);
  if (field == -1) {
    AddToCGIPageProcessed_E(ts, "{SEARCH_TERMS_NOT_AVAILABLE}.<p>\n");
    CHECK_E_VOID(ts);
    return;
  }
  // A null array gives an empty phrase list, and so no rows and no error.
  const bool *leaves = page.GetFieldLimit(field)->GetLeavesBelow_E();
  CHECK_E_VOID(ts);
  const unsigned long last = NumItems(ts, field);
  std::vector<unsigned long> phrases;
  for (unsigned long i = 0; leaves && i <= last; i++)
    if (leaves[i]) phrases.push_back(i);

  // The bar appears only when the current view has this one subview, and not while HTML files are
  // generated.
  const View *view = static_cast<const View *>(ts.globals->currentView);
  const bool progress =
      view && view->subviews.size() == 1 && ts.config->configuration_mode != "generate_html_files";
  if (progress) {
    sstring title = Expand_E(ts, "{MSG_COMPUTING_SEARCH_TERMS}");
    CHECK_E_VOID(ts);
    StartProgressBar(ts, title, static_cast<double>(phrases.size()));
  }
  const sstring noPhrase = Expand_E(ts, "{NO_SEARCH_PHRASE}");
  CHECK_E_VOID(ts);

  // Words in byte order, each with its accumulated traffic.
  std::map<std::string, SortedInfo> words;
  PageDescriptor phrasePage(page);
  for (size_t n = 0; n < phrases.size(); n++) {
    if (progress) {
      DoAdvanceProgressBar_E(ts, static_cast<double>(n));
      CHECK_E_VOID(ts);
    }
    const char *text = GetItemFromNum_E(ts, field, phrases[n]);
    CHECK_E_VOID(ts);
    const std::string phrase = text ? text : "";
    // Neither the absence of a search nor a search without words is a term.
    if (phrase == noPhrase.c_str() || phrase == kEmptyValue) continue;
    // The one copy of the page serves all phrases: each limit replaces the last, while the page's
    // limits on other fields stay in force.
    phrasePage.SetFieldLimit(field, new FieldLimit(ts, static_cast<unsigned long>(field), phrases[n]));
    CHECK_E_VOID(ts);
    const HitTotals hits = Hits_E(ts, phrasePage);
    CHECK_E_VOID(ts);
    if (hits.hits == 0 && hits.pageViews == 0 && hits.visitors == 0 && hits.bytes == 0) continue;
    size_t start = 0;
    while (start <= phrase.size()) {
      size_t blank = phrase.find(' ', start);
      if (blank == std::string::npos) blank = phrase.size();
      if (blank > start) {
        // A word counts as often as it occurs: "red shoe red" with 5 hits adds 10 to "red", 5 to
        // "shoe" and 15 to the totals. Visitors are not added up.
        SortedInfo &word = words[phrase.substr(start, blank - start)];
        word.hits += hits.hits;
        word.pageViews += hits.pageViews;
        word.bytes += hits.bytes;
        totals.hits += hits.hits;
        totals.pageViews += hits.pageViews;
        totals.bytes += hits.bytes;
      }
      start = blank + 1;
    }
  }
  if (progress) {
    FinishProgressBar_E(ts);
    CHECK_E_VOID(ts);
  }
  for (auto &[word, info] : words) {
    info.label = word.c_str();
    rows.push_back({0, info});
  }
}
