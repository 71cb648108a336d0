// The report table of a hosts view: the comma-separated export of all
// 50,000 rows and the live page of its first 10 rows, over a database of
// 1 million hits.  The rows are handed over as the statistics page would
// hand them (sorted by hits); what is timed is the table itself.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <memory>

#include "bench_profile.h"
#include "config/config_hooks.h"
#include "config/read_config_file.h"
#include "control/main_body.h"
#include "core/builtin_data.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "database/hits.h"
#include "database/superitems.h"
#include "graphs/images.h"
#include "graphs/shaded_colors.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "reports/page_descriptor.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "server/page_buffer.h"
#include "tables/generate_html_table.h"
#include "tables/tables_registration.h"

namespace {

// Processor seconds of the process so far.
double CPUSeconds() {
  // Counts processor time rather than elapsed time, so a gap between this and Seconds shows time
  // spent waiting.
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  // Declared first and so destroyed last. Its globals are given pointers to later locals, which
  // must be taken back before main returns.
  bench::Profile p({{"hostname", kLogFieldTypeHost}}, {0});
  RegisterConfigHooks();
  RegisterLanguageHooks();
  RegisterPageBufferHooks();
  RegisterPageDescriptorHooks();
  RegisterReportTableHooks();
  RegisterShadedColors();
  RegisterBuiltinImages();
  hooks.AddToCGIPage_E = [](ThreadStruct &ts, const char *text) { AddToCGIPage_E(ts, text); };
  // The profile has a single database field, so the number is ignored.
  configHooks.DatabaseFieldName = [](ThreadStruct &, long) { return sstring("hostname"); };
  ThreadStruct &ts = *p.ts;
  // The per-row progress steps keep their task files here.
  MakeDirectory_E(ts, (p.directory + "/info").c_str(), true, 0755);
  SetLogAnalysisInfoDirectory((p.directory + "/info/").c_str());
  auto *module = new LanguageModule();
  p.globals->languageModule = module;
  for (const char *name : kLanguageModuleNames)
    ReadConfigString_E(ts, BuiltinLanguageModuleText(name), "language module", ConfigTypeLanguageModule);
  // Set only once the last language text has been read into the module.
  module->frozen = 1;
  p.Check();
  ConfigStruct &c = *p.config;
  c.max_table_item_length = 40;
  c.max_table_item_rows = 4;
  c.max_table_bar_length = 100;
  c.table_bar_height = 12;
  c.page_hits_link_cutoff = 1;
  c.html_table_bar_color = {102, 102, 255};
  c.number_thousands_divider = ",";
  c.config_name = "bench";
  c.progress_page_interval = 5;  // the defaults
  c.max_cpu_usage_percent = 100;
  executableName = "quarvel";
  // The mode follows the phase of the run: building the database here, then the export, then the
  // live page.
  c.configuration_mode = "create_database";

  // 1 million hits over 50,000 hosts, skewed toward the first ones.
  const size_t hosts = 50000, hits = 1000000;
  std::vector<uint32_t> items = bench::InternTexts(ts, 0, hosts, bench::HostText);
  std::vector<uint64_t> counts(hosts, 0);
  // Odd steps spread over 50,000 hosts and even steps over the first 1,000: i = 1 adds to host
  // 7919, i = 2 to host 838. As 7919 is odd, each odd host ends with 20 hits and each even host
  // below 1,000 with 1,000 hits.
  for (size_t i = 0; i < hits; i++) counts[(i * 7919) % (i % 2 ? hosts : hosts / 50)]++;
  DBId key(1);
  for (size_t h = 0; h < hosts; h++) {
    // The 24,500 even hosts from 1,000 upwards got nothing above. Raising them to one hit gives
    // each host a row and brings the sum to 1,024,500.
    if (!counts[h]) counts[h] = 1;
    // Each host's figures are entered under its own item and again under item 1. The u suffix
    // keeps both list elements the same type, which the braced list requires.
    for (uint32_t item : {items[h], 1u}) {
      key.itemNumbers[0] = item;
      MarkDBHit_E(ts, 0, GetDBNumFromID(ts, key), key, counts[h], counts[h], 1500.0 * counts[h], 1, nullptr, 0);
    }
  }
  WriteDatabaseData_E(ts, false);
  p.Check();

  TableRows rows;
  SortedInfo totals, maxima;
  for (size_t h = 0; h < hosts; h++) {
    SortedInfo row;
    // The same figures as were entered in the database, so the rows and the stored data agree.
    row.hits = row.pageViews = counts[h];
    row.bytes = 1500.0 * counts[h];
    row.visitors = 1;
    totals.hits += row.hits;
    totals.pageViews += row.pageViews;
    totals.bytes += row.bytes;
    totals.visitors += 1;
    rows.push_back({items[h], row});
  }
  // Hosts with equal counts may come in any order.
  std::sort(rows.begin(), rows.end(), [](auto &a, auto &b) { return a.second.hits > b.second.hits; });
  // Valid only after the sort. Page views and bytes rise in step with hits and visitors are always
  // 1, so the first row holds the maximum of every column: 1,000 hits and 1,500,000 bytes.
  maxima = rows[0].second;

  auto view = std::make_unique<View>(ts);
  view->name = "Hosts";
  auto subview = std::make_unique<Subview>(ts);
  subview->type = "field:hostname";
  subview->dbFieldNum = 0;
  // Both lists are emptied first, so that the table has just the columns and rows named below.
  subview->availableElements.clear();
  subview->visibleElements.clear();
  for (const char *e : {"HitsColumn", "HitsPercentColumn", "PageViewsColumn", "BytesColumn", "BytesPercentColumn",
                        "VisitorsColumn", "HitsBarColumn", "RemainderRow", "TotalsRow", "AveragesRow"}) {
    subview->availableElements.push_back(e);
    subview->visibleElements.push_back(e);
  }
  subview->maxTableRows = 10;
  // Taken before the subview is moved into the view. Moving the unique_ptr does not move the
  // object, so the pointer stays good.
  p.globals->currentSubview = subview.get();
  p.globals->currentView = view.get();
  p.globals->currentViewNumber = 0;
  view->subviews.push_back(std::move(subview));
  // The list takes over the raw pointer; ClearViews_E at the end needs it there.
  Views(ts).push_back(view.release());
  // The view has one subview: progress would go to the task files.
  p.globals->currentView = nullptr;

  PageDescriptor page(ts);
  PageBuffer html(ts, 1 << 20), exported(ts, 1 << 20);
  p.globals->pageBuffer = &html;

  c.configuration_mode = "export_view_table";
  p.globals->interactive = false;
  // The exported text gets a buffer of its own, so its length can be printed apart from the page.
  ts.exportPageBuffer = &exported;
  auto start = std::chrono::steady_clock::now();
  double cpuStart = CPUSeconds();
  GenerateHTMLTable_E(ts, rows, page, 0, maxima, totals, 0);
  // Both clocks are read before the error check and the printing, which are not part of the
  // measure.
  double exportSeconds = Seconds(start), exportCPU = CPUSeconds() - cpuStart;
  ts.exportPageBuffer = nullptr;
  p.Check();
  std::printf("export of %zu rows: %.3f s (%.3f s of processor time), %ld bytes of text\n", rows.size(),
              exportSeconds, exportCPU, exported.Length());

  c.configuration_mode = "view_statistics";
  p.globals->interactive = true;
  const int pages = 20;
  std::vector<double> times;
  for (int i = 0; i < pages; i++) {
    // A fresh buffer for each round keeps earlier pages from adding to the text or the time.
    PageBuffer live(ts, 1 << 16);
    p.globals->pageBuffer = &live;
    start = std::chrono::steady_clock::now();
    GenerateHTMLTable_E(ts, rows, page, 0, maxima, totals, 0);
    times.push_back(Seconds(start));
    // Put back before the live buffer goes out of scope at the end of the round, or the globals
    // would point to a destroyed object.
    p.globals->pageBuffer = &html;
    p.Check();
  }
  // Sorting puts the slowest time last and the upper of the two middle times of 20 at index 10.
  std::sort(times.begin(), times.end());
  std::printf("live table of 10 of %zu rows: median %.1f ms, worst %.1f ms (%d pages)\n", rows.size(),
              1000 * times[pages / 2], 1000 * times.back(), pages);
  // The page buffer, the views and the module are detached while the thread and globals still
  // exist, since the profile outlives them all.
  p.globals->pageBuffer = nullptr;
  ClearViews_E(*p.globals);
  p.globals->languageModule = nullptr;
  delete module;
  return 0;
}
