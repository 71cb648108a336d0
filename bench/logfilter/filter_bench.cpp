// The log filters of a typical web log format (the visitor-id, user, worm,
// parameters and non-page blocks of the built-in plug-ins: fourteen
// filters) run over parsed log entries, as the log-reading run does it: one
// pooled entry reset for each line, its parsed fields stored, the derived
// fields (file type, worm) computed from the page on demand, the list run,
// and the thread's temporary strings released.
//
// Reports the entries filtered per second (the time of the same loop
// without the filters taken off) and the heap allocations per entry in the
// measured loop, which must be 0.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/name_tables.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "logfilter/log_filter.h"
#include "options/option_catalogue.h"
#include "processing/log_entry.h"

// Every heap allocation of the process is counted.
extern "C" {
// These are glibc's own entry points. The replacements below forward to them because calling
// malloc by name there would recurse into the replacement without end.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
}
// Constant-initialised, so the counter is ready for allocations made before main, while other
// static objects are still being built.
static std::atomic<long> allocations{0};
// Defined in the program itself, this takes the place of the C library's malloc, and the default
// operator new reaches it too. Blocks still come from glibc's allocator, so its free needs no
// counterpart here. Relaxed order is enough because the counter guards no other data.
extern "C" void *malloc(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
// Counts one per call, whether the block grows in place, moves or is new.
extern "C" void *realloc(void *block, size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}

namespace {

// Stands in for the program's own log field record. A source of -1 means that the field is not
// derived from another one.
struct BenchField {
  std::string name, type;
  long source = -1;
};

// Valid only for pointers that main made from a BenchField. The hooks set in main go through this
// cast and read nothing of LogFieldInfo itself.
BenchField *AsBench(LogFieldInfo *field) {
  return reinterpret_cast<BenchField *>(field);
}

// The values are log field numbers, so they must keep the order of the fields table in main. kHost
// to kAgent (0 to 7) also index ParsedLine::fields.
enum Field {
  kHost,
  kUser,
  kDateTime,
  kPage,
  kResponse,
  kSize,
  kReferrer,
  kAgent,
  kVisitor,
  kFileType,
  kWorm
};

// The group opened here is left without its end; NonPageFilters supplies the remaining records and
// the filter_end line, so its text must follow directly. The quoted field names must match those
// in main's fields table.
const char *const kFilters =
    "log_filters\n"
    "  standard\n"
    // HOST_TO_VISITORID_FILTER
    "  do_b \"\" \"\" \"\" \"\" \"\" copy_field \"\" \"\" \"visitor id\" hostname goto_next_filter \"\" \"\" "
    "\"\" \"\" "
    "collapsed\n"
    // USER_FILTER
    "  if_a_then_b_else_c \"authenticated user\" \"\" equals value - set_field \"(not authenticated)\" \"\" "
    "\"authenticated user\" \"\" goto_next_filter \"\" \"\" \"\" \"\" collapsed\n"
    // PAGE_WORM_FILTER
    "  if_a_then_b_else_c worm \"\" starts_with value ( goto_next_filter \"\" \"\" \"\" \"\" set_field "
    "(worm) \"\" "
    "page \"\" collapsed\n"
    // PAGE_PARAMETERS_FILTER
    "  do_b \"\" \"\" \"\" \"\" \"\" replace_after ? (parameters) page \"\" goto_next_filter \"\" \"\" \"\" "
    "\"\" "
    "collapsed\n";

// PAGE_NONPAGE_FILTER: nine records.
std::string NonPageFilters() {
  std::string text;
  for (const char *type : {"JPEG", "JPG", "GIF", "ICO", "PNG", "CSS", "SWF", "JS", ".class"})
    text += std::string("  if_a_then_b_else_c \"file type\" \"\" equals value ") + type +
            " accept_as_hit \"\" \"\" \"\" \"\" goto_next_filter \"\" \"\" \"\" \"\" collapsed\n";
  // Closes the log_filters group that kFilters opened.
  return text + "  filter_end\n";
}

// The derived fields of the page: its file type (the extension in capitals)
// and the worm it shows ("(not a worm)" for ordinary pages).
void ComputeDerivedField(ThreadStruct &ts, LogEntry &entry, long field) {
  // Other fields are left untouched, since only these two are computed from the page.
  if (field != kFileType && field != kWorm) return;
  const char *page = entry.GetFieldByLogFieldNum_E(ts, kPage);
  if (field == kWorm) {
    // The worm filter tests whether this value starts with "(". "(not a worm)" therefore goes on
    // to the next filter, while "Code Red" takes the other branch, which sets the page to
    // "(worm)".
    entry.StoreField_E(ts, field, std::strstr(page, "default.ida") ? "Code Red" : "(not a worm)");
    return;
  }
  const char *dot = std::strrchr(page, '.');
  const char *slash = std::strrchr(page, '/');
  // A dot before the last slash belongs to a folder name: in "/a.b/c" the dot is at 2 and the
  // slash at 4, so the page has no type.
  if (!dot || (slash && slash > dot)) {
    entry.StoreField_E(ts, field, "(no type)");
    return;
  }
  char type[16];
  size_t n = 0;
  // Stops at the question mark, so "/search.php?q=5&lang=en" gives PHP. At most 15 characters are
  // kept, leaving room for the final null; a longer extension is cut.
  for (const char *p = dot + 1; *p && *p != '?' && n < sizeof type - 1; p++)
    type[n++] = static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
  type[n] = '\0';
  entry.StoreField_E(ts, field, type);
}

// A thousand distinct parsed lines of a busy web site.
struct ParsedLine {
  std::string line;
  std::vector<std::string> fields;  // kHost .. kAgent
};

// The seed is fixed, so repeated runs of one build filter the same lines and their figures can be
// compared.
std::vector<ParsedLine> MakeLines() {
  const char *pages[] = {"/index.html",     "/news/today.html", "/img/logo.gif", "/img/photo.jpg",
                         "/css/site.css",   "/js/app.js",       "/favicon.ico",  "/search.php",
                         "/shop/item.html", "/img/banner.png"};
  std::vector<ParsedLine> lines;
  unsigned seed = 12345;
  // A linear congruential generator that relies on unsigned wrap-around. The comma operator
  // updates the seed first and then returns bits 16 to 30, a number from 0 to 32767; the first
  // draw is 21468.
  auto next = [&]() { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7fff; };
  for (int i = 0; i < 1000; i++) {
    std::string host = "10." + std::to_string(next() % 256) + "." + std::to_string(next() % 256) + "." +
                       std::to_string(next() % 256);
    // About one line in ten names a user. The rest hold "-", the value that the user filter
    // replaces.
    std::string user = next() % 10 == 0 ? "user" + std::to_string(next() % 50) : "-";
    std::string page = pages[next() % 10];
    if (next() % 5 == 0) page += "?q=" + std::to_string(next()) + "&lang=en";
    if (i % 100 == 7) page = "/scripts/default.ida";
    // Minutes and seconds fall between 10 and 59, so they have two digits without padding.
    std::string date =
        "10/Oct/2003:10:" + std::to_string(10 + next() % 50) + ":" + std::to_string(10 + next() % 50);
    // The order must be that of kHost to kAgent, because the position is used as the field number
    // when the entry is filled.
    std::vector<std::string> fields = {host,
                                       user,
                                       date,
                                       page,
                                       "200",
                                       std::to_string(next() * 7),
                                       "http://www.example.com/",
                                       "Mozilla/5.0 (X11; Linux x86_64)"};
    std::string line = host + " - " + user + " [" + date + " +0000] \"GET " + page + " HTTP/1.1\" 200 " +
                       fields[5] + " \"" + fields[6] + "\" \"" + fields[7] + "\"";
    lines.push_back({line, fields});
  }
  return lines;
}

}  // namespace

int main(int argc, char **argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 1000000;
  InitializeTrueGlobals();
  RegisterConfigHooks();
  RegisterLanguageHooks();
  RegisterOptionCatalogue();
  RegisterLogFilterHooks();
  RegisterLogEntryHooks();
  // Captureless lambdas convert to the plain hook functions. They are assigned after the
  // registrations so that these versions replace whatever was installed there. This one only sets
  // the flag and copies nothing.
  configHooks.CopyConfigToGlobals_E = [](ThreadStruct &ts) { ts.config->copiedToGlobals = 1; };
  configHooks.LogFieldName = [](LogFieldInfo *field) { return sstring(AsBench(field)->name.c_str()); };
  configHooks.LogFieldTypeName = [](LogFieldInfo *field) { return sstring(AsBench(field)->type.c_str()); };
  // The records are allocated as BenchField, so they must be deleted as that type for their
  // strings to be destroyed.
  HookedDeleter<LogFieldInfo>::Delete = [](LogFieldInfo *field) { delete AsBench(field); };
  logEntryFieldHooks.ComputeField_E = ComputeDerivedField;
  // File type and worm report the page as their first source; the other fields report -1 for both.
  logEntryFieldHooks.LogFieldSources = [](LogFieldInfo *field, long &first, long &second) {
    first = AsBench(field)->source;
    second = -1;
  };

  ConfigStruct *config = new ConfigStruct();
  GlobalsStruct *globals = new GlobalsStruct(config);
  ThreadStruct *ts = new ThreadStruct(*globals, *config);
  // Field names are used as written: an empty dictionary.
  globals->languageModule = new LanguageModule();
  ConfigInit(*ts);
  config->verbosityMask = 0;
  // The position in this table is the field number, so a new row needs a matching value at the
  // same place in Field.
  const BenchField fields[] = {
      {"hostname", "host"},
      {"authenticated user", "flat"},
      {"date/time", "date/time"},
      {"page", "page"},
      {"server response", "response"},
      {"size", "size"},
      {"referrer", "url"},
      {"agent", "agent"},
      {"visitor id", "visitorid"},
      {"file type", "flat", kPage},
      {"worm", "flat", kPage},
  };
  for (const BenchField &field : fields)
    config->logFields->push_back(reinterpret_cast<LogFieldInfo *>(new BenchField(field)));
  ReadConfigString_E(*ts, (std::string(kFilters) + NonPageFilters()).c_str(), "benchmark", ConfigTypeFile);
  if (ts->errorOccurred) {
    std::fprintf(stderr, "reading the filters failed: %s\n", ErrorStreamText(*ts));
    return 1;
  }
  const std::vector<ParsedLine> lines = MakeLines();
  LogEntry *entry = TakeLogEntryFromPool_E(*ts, "");

  long results[3] = {0, 0, 0};  // page views, hits, no decision
  // Both kinds of pass do the same work except for the filter call, so the difference between
  // their times is the cost of the filters.
  auto pass = [&](bool filter) {
    for (long i = 0; i < count; i++) {
      const ParsedLine &parsed = lines[static_cast<size_t>(i) % lines.size()];
      entry->Reset(*ts, parsed.line.c_str());
      // Only fields 0 to 7 are stored. The visitor id is filled by the first filter, and file type
      // and worm come from ComputeDerivedField.
      for (size_t f = 0; f < parsed.fields.size(); f++)
        entry->StoreField_E(*ts, static_cast<long>(f), parsed.fields[f].c_str());
      if (filter) {
        LogFilterResult result = RunLogFilterList_E(*ts, *entry, false);
        results[result == kAcceptAsPageView ? 0 : result == kAcceptAsHit ? 1 : 2]++;
      }
      ResetTempString(*ts);
      if (ts->errorOccurred) {
        std::fprintf(stderr, "filtering failed: %s\n", ErrorStreamText(*ts));
        std::exit(1);
      }
    }
  };
  pass(true);  // warm-up: every buffer reaches its size
  // The warm-up pass was counted too; without this the printed totals would be twice the entry
  // count.
  results[0] = results[1] = results[2] = 0;

  auto start = std::chrono::steady_clock::now();
  pass(false);
  auto prepared = std::chrono::steady_clock::now();
  // Read after the unfiltered pass, so the difference covers the filtered pass alone, before any
  // printing.
  long before = allocations.load();
  pass(true);
  long allocated = allocations.load() - before;
  auto done = std::chrono::steady_clock::now();

  double prepareSeconds = std::chrono::duration<double>(prepared - start).count();
  double totalSeconds = std::chrono::duration<double>(done - prepared).count();
  // With 1,000,000 entries, 0.2 s of preparation and 1.0 s in total leave 0.8 s: 1,250,000 entries
  // per second, or 800 ns each.
  double filterSeconds = totalSeconds - prepareSeconds;
  std::printf("entries: %ld (accepted as page views %ld, as hits %ld, left to the default %ld)\n", count,
              results[0], results[1], results[2]);
  std::printf("entry preparation: %.3f s; preparation and filters: %.3f s\n", prepareSeconds, totalSeconds);
  std::printf("filters alone: %.0f entries per second (%.0f ns per entry)\n", count / filterSeconds,
              filterSeconds * 1e9 / count);
  std::printf("heap allocations in the measured pass: %ld (%.4f per entry)\n", allocated,
              static_cast<double>(allocated) / count);

  // The entry goes back before the pool is deleted, and both steps need the thread or globals
  // still alive. The module pointer is cleared so that globals does not hold a deleted module when
  // it is destroyed itself.
  ReturnLogEntryToPool(*ts, entry);
  DeleteLogEntryPool(*globals);
  delete globals->languageModule;
  globals->languageModule = nullptr;
  delete ts;
  delete globals;
  delete config;
  // Status 2 reports allocations in the measured pass, apart from status 1 for errors, so a script
  // can tell them apart.
  return allocated == 0 ? 0 : 2;
}
