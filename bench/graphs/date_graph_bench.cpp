// The daily date graph of a year: the hits cumulative and bar graphs of the
// 366 days of 2024 (1 million hits in all, each day's count varying through
// the week and the seasons), drawn as the date graph view draws them; what
// is timed is one graph, from its rows to its written GIF, its legend and
// its image map.  Each round writes a GIF of its own for PIL to check.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench_profile.h"
#include "config/config_hooks.h"
#include "config/read_config_file.h"
#include "control/main_body.h"
#include "core/builtin_data.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "database/hits.h"
#include "graphs/date_graph.h"
#include "graphs/images.h"
#include "graphs/shaded_colors.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "reports/page_descriptor.h"
#include "reports/subview.h"
#include "reports/table_data.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "server/page_buffer.h"
#include "tables/tables_registration.h"

namespace {

// Builds a year of daily hit counts and times the drawing of its date graph over many rounds. The
// same counts go two ways: into the database through MarkDBHit_E and WriteDatabaseData_E, and as
// TableRows straight into GenerateDateGraph_E. main registers hooks, loads the language texts and
// sets the options before storing hits, then switches the mode from create_database to
// view_statistics for drawing. The view, subview and image settings are shared through the globals
// and must be in place before the first round.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: graphs_date_graph_bench directory [rounds]\n");
    return 2;
  }
  const std::string images = std::string(argv[1]) + "/dategraphs/";
  // Must come to at least 1, because the summary at the end reads elements of times; atoi gives 0
  // for text that is not a number.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
  bench::Profile p({{"date/time", kLogFieldTypeDateTime}}, {0});
  RegisterConfigHooks();
  RegisterLanguageHooks();
  RegisterPageBufferHooks();
  RegisterPageDescriptorHooks();
  RegisterReportTableHooks();
  RegisterShadedColors();
  RegisterBuiltinImages();
  RegisterDateGraph();
  hooks.AddToCGIPage_E = [](ThreadStruct &ts, const char *text) { AddToCGIPage_E(ts, text); };
  // The profile has a single field, so the field number can be ignored.
  configHooks.DatabaseFieldName = [](ThreadStruct &, long) { return sstring("date/time"); };
  ThreadStruct &ts = *p.ts;
  MakeDirectory_E(ts, (p.directory + "/info").c_str(), true, 0755);
  SetLogAnalysisInfoDirectory((p.directory + "/info/").c_str());
  auto *module = new LanguageModule();
  // ReadConfigString_E is given no module, so the one to fill is put in the globals before the
  // texts are read.
  p.globals->languageModule = module;
  for (const char *name : kLanguageModuleNames)
    ReadConfigString_E(ts, BuiltinLanguageModuleText(name), "language module", ConfigTypeLanguageModule);
  // Set only once the last module text has been read.
  module->frozen = 1;
  p.Check();
  ConfigStruct &c = *p.config;
  // The graph options of the built-in configuration.
  c.count_hits = c.count_page_views = c.count_bandwidth = c.count_visitors = 1;
  c.date_line_graph_width = 400;
  c.date_line_graph_height = 130;
  c.date_bar_graph_height = 50;
  c.ignore_last_points_for_equation = 1;
  c.make_graph_bars_clickable = 1;
  c.use_3d_graphs = 1;
  c.light_direction_vector = {-2, -3, 4};
  c.date_line_graph_background_color = {255, 255, 255};
  c.date_line_graph_outline_color = {204, 204, 204};
  c.date_line_graph_text_color = {0, 0, 0};
  c.image_file_permissions = 0644;
  c.default_permissions = 0644;
  c.number_thousands_divider = ",";
  c.config_name = "bench";
  c.progress_page_interval = 5;
  c.max_cpu_usage_percent = 100;
  languageHooks.ImagesAvailable = [](ThreadStruct &) { return true; };
  executableName = "quarvel";
  c.configuration_mode = "create_database";

  // 366 days, 1 million hits: more on weekdays, more in the autumn.
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // 2024 is a leap year, so February has 29 days and the lengths add up to 366.
  static const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<std::string> texts;
  for (int m = 0; m < 12; m++)
    for (int d = 1; d <= lengths[m]; d++) {
      char text[64];
      std::snprintf(text, sizeof text, "%02d/%s/2024 __:__:__", d, months[m]);
      texts.push_back(text);
    }
  std::vector<double> weights;
  double sum = 0;
  for (size_t d = 0; d < texts.size(); d++) {
    // 1 January 2024 is a Monday, so remainders 5 and 6 are the weekend and weigh 0.6. The sine
    // factor stays positive, from about 2.2 near d = 91 down to about 0.2 near d = 273.
    weights.push_back((d % 7 < 5 ? 1.0 : 0.6) * (1.2 + std::sin(static_cast<double>(d) / 58.0)));
    sum += weights.back();
  }
  const uint64_t hits = 1000000;
  TableRows rows;
  DBId key(1);
  uint64_t total = 0;
  for (size_t d = 0; d < texts.size(); d++) {
    // Each share is cut down to a whole number, so the last day takes whatever is left and the
    // total is exactly 1,000,000. The truncated shares cannot exceed hits, so the unsigned
    // subtraction does not wrap.
    const uint64_t count =
        d + 1 < texts.size() ? static_cast<uint64_t>(hits * weights[d] / sum) : hits - total;
    total += count;
    const uint32_t item = GetNumFromItem_E(ts, 0, texts[d].c_str());
    // Each day's count is marked twice, under the day's own item and under item number 1, so key 1
    // receives the hits of the whole year.
    for (uint32_t number : {item, 1u}) {
      key.itemNumbers[0] = number;
      MarkDBHit_E(ts, 0, GetDBNumFromID(ts, key), key, count, count, 1500.0 * count, 1, nullptr, 0);
      p.Check();
    }
    SortedInfo row;
    row.hits = row.pageViews = count;
    row.bytes = 1500.0 * count;
    row.visitors = 1;
    rows.push_back({item, row});
  }
  WriteDatabaseData_E(ts, false);
  p.Check();

  auto view = std::make_unique<View>(ts);
  view->name = "Date";
  auto subview = std::make_unique<Subview>(ts);
  subview->type = "date_graph";
  // Sets the one flag whose name matches and clears the others. The std::string makes this a
  // comparison of text, not of pointers.
  for (int t = 0; t < kSubviewTypeCount; t++)
    subview->typeFlags[t] = std::string("date_graph") == subview_type[t];
  subview->dbFieldNum = -1;
  subview->sortBy = "chronologically";
  // Emptied first so that just the two graphs below are listed, whatever the constructor put
  // there.
  subview->availableElements.clear();
  subview->visibleElements.clear();
  for (const char *e : {"HitsCumulativeGraph", "HitsBarGraph"}) {
    subview->availableElements.push_back(e);
    subview->visibleElements.push_back(e);
  }
  // Raw pointers are taken before the moves below, which leave the unique_ptrs empty but do not
  // move the objects themselves.
  p.globals->currentSubview = subview.get();
  p.globals->currentView = view.get();
  p.globals->currentViewNumber = 0;
  view->subviews.push_back(std::move(subview));
  // The list takes over the released view, and ClearViews_E at the end disposes of it.
  Views(ts).push_back(view.release());

  PageDescriptor page(ts);
  MakeDirectory_E(ts, images.c_str(), true, 0755);
  p.globals->tempImagesDirectory = images.c_str();
  p.globals->tempImagesURL = "/TempImages/bench/";
  p.globals->tempImagesDirectoriesMade = true;
  // Changed only after the database has been written under create_database.
  c.configuration_mode = "view_statistics";
  p.globals->interactive = true;
  p.globals->cgiRequest = true;
  p.Check();

  std::vector<double> times;
  size_t pageBytes = 0;
  for (int round = 0; round < rounds; round++) {
    PageBuffer graphPage(ts, 1 << 16);
    p.globals->pageBuffer = &graphPage;
    // Round 0 writes lg1.gif, round 1 lg2.gif and so on. The name is built before the clock
    // starts, so it is not part of the measurement.
    const sstring name = ("lg" + std::to_string(round + 1) + ".gif").c_str();
    auto start = std::chrono::steady_clock::now();
    GenerateDateGraph_E(ts, page, 0, rows, name);
    times.push_back(Seconds(start));
    pageBytes = std::strlen(graphPage.GetString());
    // graphPage ends with this round, so the globals must not keep its address.
    p.globals->pageBuffer = nullptr;
    p.Check();
  }
  // The percentiles are picked by position: with 50 rounds the median is element 25, the 90th
  // percentile element 45 and the worst the last one.
  std::sort(times.begin(), times.end());
  std::printf("daily date graph of %zu days (%llu hits): %zu graphs, %zu bytes of HTML each\n", rows.size(),
              static_cast<unsigned long long>(total), times.size(), pageBytes);
  std::printf("time per graph: median %.2f ms, 90th percentile %.2f ms, worst %.2f ms\n",
              1000 * times[times.size() / 2], 1000 * times[times.size() * 9 / 10], 1000 * times.back());
  // The views and the module pointer are cleared here because the Profile's destructor runs after
  // main returns and still works with the globals; the pointer must not refer to a deleted module
  // by then.
  ClearViews_E(*p.globals);
  p.globals->languageModule = nullptr;
  delete module;
  return 0;
}
