// The pie charts of a hosts view over a database of 1 million hits: the
// five charts (hits, page views, bytes, visitors, sessions) of the table's
// 50,000 rows, drawn as the statistics page draws them (rows sorted by
// hits, each slice a link to its host's page); what is timed is one chart,
// from its sums to its written GIF and its map.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
#include "graphs/pie_chart.h"
#include "graphs/shaded_colors.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "options/option_catalogue.h"
#include "options/post_config.h"
#include "reports/page_descriptor.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "server/page_buffer.h"
#include "tables/tables_registration.h"

namespace {

// Spreads hits over 50,000 hosts, stores them in a database and times the drawing of five pie
// charts from the resulting rows. As the hooks, option table, language texts and colours depend on
// shared state, main sets them up before PostConfigSetupGraph_E and before any hit is marked. The
// counts then feed both MarkDBHit_E and the sorted TableRows that GeneratePieGraph_E receives. The
// subview, image location and current page buffer are passed through the globals, and the buffer
// is exchanged around each chart.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: graphs_pie_bench directory [rounds]\n");
    return 2;
  }
  const std::string images = std::string(argv[1]) + "/images/";
  // Needs to be at least 1, since the summary indexes into times; text that is not a number
  // becomes 0.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
  bench::Profile p({{"hostname", kLogFieldTypeHost}}, {0});
  RegisterConfigHooks();
  RegisterLanguageHooks();
  RegisterOptionCatalogue();
  // The option table, so the colour options below are known.
  ConfigInit(*p.ts);
  RegisterPageBufferHooks();
  RegisterPageDescriptorHooks();
  RegisterReportTableHooks();
  RegisterShadedColors();
  RegisterBuiltinImages();
  hooks.AddToCGIPage_E = [](ThreadStruct &ts, const char *text) { AddToCGIPage_E(ts, text); };
  // Hostname is the only field here, so the same name answers for any number.
  configHooks.DatabaseFieldName = [](ThreadStruct &, long) { return sstring("hostname"); };
  ThreadStruct &ts = *p.ts;
  // The per-row progress steps keep their task files here.
  MakeDirectory_E(ts, (p.directory + "/info").c_str(), true, 0755);
  SetLogAnalysisInfoDirectory((p.directory + "/info/").c_str());
  auto *module = new LanguageModule();
  // The module must be in the globals before the loop, as the reading call takes only the thread
  // struct and the text.
  p.globals->languageModule = module;
  for (const char *name : kLanguageModuleNames)
    ReadConfigString_E(ts, BuiltinLanguageModuleText(name), "language module", ConfigTypeLanguageModule);
  module->frozen = 1;
  p.Check();
  ConfigStruct &c = *p.config;
  c.max_table_item_length = 40;
  c.max_table_item_rows = 4;
  c.max_table_bar_length = 100;
  c.table_bar_height = 12;
  c.page_hits_link_cutoff = 1;
  c.html_table_bar_color = {102, 102, 255};
  // The chart options of the built-in configuration.
  c.max_pie_chart_slices = 20;
  c.pie_chart_width = 150;
  c.pie_chart_height = 75;
  c.pie_chart_depth = 15;
  c.use_3d_graphs = 1;
  c.light_direction_vector = {-2, -3, 4};
  // Twenty entries, numbered 1 to 20, each with three colour values, to match max_pie_chart_slices
  // above. Raising that limit calls for further entries here.
  ReadConfigString_E(ts,
                     "pcsc 1 102 102 255 pcsc 2 153 0 153 pcsc 3 255 102 51 pcsc 4 51 153 51 "
                     "pcsc 5 255 0 153 pcsc 6 153 153 255 pcsc 7 51 255 51 pcsc 8 255 51 255 "
                     "pcsc 9 51 255 255 pcsc 10 153 51 51 pcsc 11 51 51 153 pcsc 12 255 255 204 "
                     "pcsc 13 153 51 255 pcsc 14 153 153 51 pcsc 15 204 153 153 pcsc 16 255 153 51 "
                     "pcsc 17 0 101 101 pcsc 18 204 255 153 pcsc 19 204 101 101 pcsc 20 51 204 204",
                     "bench colours", ConfigTypeInternal);
  p.Check();
  // Comes after the chart size, light direction and colours are set, so that the setup can see
  // them.
  PostConfigSetupGraph_E(ts);
  p.Check();
  languageHooks.ImagesAvailable = [](ThreadStruct &) { return true; };
  c.number_thousands_divider = ",";
  c.config_name = "bench";
  c.progress_page_interval = 5;  // the defaults
  c.max_cpu_usage_percent = 100;
  executableName = "quarvel";
  c.configuration_mode = "create_database";

  // 1 million hits over 50,000 hosts, skewed toward the first ones.
  const size_t hosts = 50000, hits = 1000000;
  std::vector<uint32_t> items = bench::InternTexts(ts, 0, hosts, bench::HostText);
  std::vector<uint64_t> counts(hosts, 0);
  // Even i fall on the first 1,000 hosts and odd i on all 50,000: i = 2 gives 15838 % 1000 = 838,
  // i = 3 gives 23757. As 7919 is odd, the parity of i carries over to the index, so even hosts
  // below 1,000 get 1,000 hits each, odd hosts 20 each, and the other even hosts none.
  for (size_t i = 0; i < hits; i++) counts[(i * 7919) % (i % 2 ? hosts : hosts / 50)]++;
  DBId key(1);
  for (size_t h = 0; h < hosts; h++) {
    // Gives the 24,500 hosts without a hit one each, so no row is empty; the stored counts then
    // add up to 1,024,500.
    if (!counts[h]) counts[h] = 1;
    // The count goes to the host's own item and again to item number 1, whose key thereby receives
    // the sum over all hosts.
    for (uint32_t item : {items[h], 1u}) {
      key.itemNumbers[0] = item;
      MarkDBHit_E(ts, 0, GetDBNumFromID(ts, key), key, counts[h], counts[h], 1500.0 * counts[h], 1, nullptr,
                  0);
      p.Check();
    }
  }
  WriteDatabaseData_E(ts, false);
  p.Check();

  TableRows rows;
  SortedInfo totals;
  for (size_t h = 0; h < hosts; h++) {
    SortedInfo row;
    row.hits = row.pageViews = counts[h];
    row.bytes = 1500.0 * counts[h];
    row.visitors = 1;
    totals.hits += row.hits;
    totals.pageViews += row.pageViews;
    totals.bytes += row.bytes;
    totals.visitors += 1;
    rows.push_back({items[h], row});
  }
  // Largest first. Many hosts have equal counts, and std::sort leaves the order among those open.
  std::sort(rows.begin(), rows.end(), [](auto &a, auto &b) { return a.second.hits > b.second.hits; });

  auto view = std::make_unique<View>(ts);
  view->name = "Hosts";
  auto subview = std::make_unique<Subview>(ts);
  subview->type = "field:hostname";
  // Index of the hostname field in the profile's table.
  subview->dbFieldNum = 0;
  subview->availableElements.clear();
  subview->visibleElements.clear();
  // One table column plus the five charts that are drawn in the loop below.
  for (const char *e : {"HitsColumn", "HitsPieChart", "PageViewsPieChart", "BytesPieChart",
                        "VisitorsPieChart", "SessionsPieChart"}) {
    subview->availableElements.push_back(e);
    subview->visibleElements.push_back(e);
  }
  subview->maxTableRows = 10;
  // Taken while the unique_ptrs still own the objects; after the move and the release they would
  // give null.
  p.globals->currentSubview = subview.get();
  p.globals->currentView = view.get();
  p.globals->currentViewNumber = 0;
  view->subviews.push_back(std::move(subview));
  // Ownership passes to the list, which ClearViews_E empties at the end.
  Views(ts).push_back(view.release());
  // The view has one subview: progress would go to the task files.
  p.globals->currentView = nullptr;

  PageDescriptor page(ts);
  PageBuffer html(ts, 1 << 20);
  // The page in use between charts; each chart gets a buffer of its own for the time it is drawn.
  p.globals->pageBuffer = &html;
  MakeDirectory_E(ts, images.c_str(), true, 0755);
  p.globals->tempImagesDirectory = images.c_str();
  p.globals->tempImagesURL = "/TempImages/bench/";
  c.configuration_mode = "view_statistics";
  p.globals->interactive = true;
  p.Check();

  // The file name is the only argument that differs between the five calls, so it alone tells
  // GeneratePieGraph_E which chart to draw. The names are the same in every round.
  const char *const charts[] = {"hpc-1.gif", "pvpc-1.gif", "bpc-1.gif", "vpc-1.gif", "spc-1.gif"};
  std::vector<double> times;
  long slices = 0;
  for (int round = 0; round < rounds; round++) {
    for (const char *chart : charts) {
      PageBuffer chartPage(ts, 1 << 16);
      p.globals->pageBuffer = &chartPage;
      auto start = std::chrono::steady_clock::now();
      GeneratePieGraph_E(ts, page, 0, rows, chart, slices);
      times.push_back(Seconds(start));
      // Put back before chartPage goes out of scope, so the globals never point to a destroyed
      // buffer.
      p.globals->pageBuffer = &html;
      p.Check();
    }
  }
  // Charts of all five kinds are ranked together: 50 rounds give 250 times, with the median at
  // element 125 and the 90th percentile at element 225.
  std::sort(times.begin(), times.end());
  std::printf("pie charts of %zu host rows (%zu hits): %zu graphs, %ld coloured slices each\n", rows.size(),
              hits, times.size(), slices);
  std::printf("time per graph: median %.2f ms, 90th percentile %.2f ms, worst %.2f ms\n",
              1000 * times[times.size() / 2], 1000 * times[times.size() * 9 / 10], 1000 * times.back());
  // html is destroyed before the Profile, whose destructor still uses the globals, so the pointer
  // is dropped first.
  p.globals->pageBuffer = nullptr;
  ClearViews_E(*p.globals);
  // Cleared before the delete for the same reason: the globals outlive the module.
  p.globals->languageModule = nullptr;
  delete module;
  return 0;
}
