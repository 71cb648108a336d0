/*
 * Builds or updates a small test database inside the test process, by the steps of a log-reading
 * run but with computed hits instead of a log. A run sets up a new profile from defaults and
 * option text, takes the write lock or prepares a safe update, connects, marks its hits, then
 * writes data before indices and ends the update. Feeding is done either on the profile's own
 * thread state or on several worker states whose results are written together after all have
 * joined. The order of calls matters, and a step that leaves an error ends the run with its text.
 * A separate function gives the finished directory to the checker.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/temp_string.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/write_database.h"
#include "database/xref_group.h"
#include "lifecycle_fixture.h"
#include "options/option_catalogue.h"
#include "options/post_config.h"

// A field's position here is its number: MarkHits interns under 0 to 3 and CheckDatabase names its
// groups by the same numbers, so a reordering must be made in all of them.
std::vector<TestField> LogFields() {
  return {{"page", kLogFieldTypePage, "/", true, true, true},
          {"date/time", kLogFieldTypeDateTime},
          {"hostname", kLogFieldTypeHost},
          {"visitor id", kLogFieldTypeVisitorId}};
}

namespace {

// The database fields' option writers belong to the log formats, which
// this unit is built without (the program registers the real ones); these
// stand-ins write nothing, which reads back as nothing.
sstring WriteNothing(ThreadStruct &, bool, bool) {
  return sstring();
}

void MarkHits(ThreadStruct &ts, long first, long count) {
  DatabaseInfo &info = *ts.globals->databaseInfo;
  char text[64];
  for (long i = first; i < first + count; i++) {
    snprintf(text, sizeof text, "/dir%ld/page%ld.html", i % 3, i % 37);
    uint32_t page = GetNumFromItem_E(ts, 0, text);
    snprintf(text, sizeof text, "%02ld/Jan/2026 __:__:__", i % 5 + 1);
    uint32_t date = GetNumFromItem_E(ts, 1, text);
    snprintf(text, sizeof text, "10.0.%ld.%ld", i % 2, i % 11);
    uint32_t host = GetNumFromItem_E(ts, 2, text);
    snprintf(text, sizeof text, "visitor%ld", i % 23);
    uint32_t visitor = GetNumFromItem_E(ts, 3, text);
    if (ts.errorOccurred) return;
    // Every hit is marked once in each group, under a key in that group's field order: {page,
    // date} for the first group of kStructure, {host} for the second.
    for (uint32_t g = 0; g < info.xrefGroups.size(); g++) {
      const XrefGroup &group = *info.xrefGroups[g];
      DBId key(group.numFields());
      for (uint32_t k = 0; k < group.numFields(); k++) {
        long field = group.fields[k];
        key.itemNumbers[k] = field == 0 ? page : field == 1 ? date : field == 2 ? host : visitor;
      }
      // The tests' Expected() repeats these page view and byte rules, so both must change
      // together. Hit 100 is no page view and counts 102 bytes.
      MarkDBHit_E(ts, g, GetDBNumFromID(ts, key), key, 1, i % 4 != 0, 100.0 + static_cast<double>(i % 7),
                  visitor, nullptr, 0);
      if (ts.errorOccurred) return;
    }
    ResetTempString(ts);
  }
}

}  // namespace

std::string RunDatabaseProgram(const std::string &base, const RunSettings &settings) {
  // A static initializer runs once per process, while a test may call this function many times.
  static bool registered = (RegisterOptionCatalogue(), true);
  (void)registered;
  if (!StructuredWriterFor("dfi")) RegisterStructuredOption("dfi", nullptr, WriteNothing);
  if (!StructuredWriterFor("lfi")) RegisterStructuredOption("lfi", nullptr, WriteNothing);
  SetLogAnalysisInfoDirectory((base + "/info/").c_str());
  std::filesystem::create_directories(base + "/info");
  DatabaseProfile p(LogFields(), {}, true);
  ThreadStruct &ts = p.ts();
  // Defaults go in first so that the option text read next overrides them.
  ConfigDefaults_E(ts);
  // The action as an option, as the run driver sets it: reading the
  // database's "config" copies the options into the profile again.
  std::string text = std::string(kStructure) + " cv t database_directory \"" + base + "/db\" cm " +
                     settings.mode + " " + settings.options;
  if (!ts.errorOccurred) ReadConfigString_E(ts, text.c_str(), "test", ConfigTypeInternal);
  if (!ts.errorOccurred) CopyConfigToGlobals_E(ts);
  if (ts.errorOccurred) return p.TakeError();
  ConfigStruct &c = p.config();
  c.config_name = "crash test";
  c.configuration_mode = settings.mode.c_str();
  c.safe_updates = settings.safeUpdates;
  c.multithread_log_reading = settings.threads > 1;
  p.info().SetDatabaseDirectory(ts, (base + "/db").c_str());
  if (settings.finalMergeMemory > 0) p.info().finalMergeMemory = settings.finalMergeMemory;
  p.info().keptChunksRoom = settings.keptChunksRoom;
  auto fail = [&]() { return p.TakeError(); };
  // The same condition selects CompleteSafeUpdate_E at the end, so the two must stay alike.
  if (settings.mode == "update_database" && settings.safeUpdates) {
    PrepareForSafeUpdate_E(ts);
    if (ts.errorOccurred) return fail();
  } else {
    ObtainDatabaseWriteLock_E(ts);
    if (ts.errorOccurred) return fail();
  }
  ConnectToDatabaseDirectory_E(ts);
  if (ts.errorOccurred) return fail();
  CreateAllDatabases_E(ts);
  if (ts.errorOccurred) return fail();
  if (settings.threads <= 1) {
    MarkHits(ts, settings.firstHit, settings.hits);
  } else {
    // Several feeding threads, each with its own buffers and chunk files.
    std::vector<ThreadStruct *> workers;
    for (long t = 0; t < settings.threads; t++) {
      workers.push_back(new ThreadStruct(p.globals(), p.config()));
      p.globals().threadStructs->push_back(workers.back());
    }
    std::vector<std::thread> running;
    // The division rounds down and the last thread takes the rest: 10 hits on 4 threads give 2, 2,
    // 2 and 4.
    long share = settings.hits / settings.threads;
    for (long t = 0; t < settings.threads; t++) {
      long first = settings.firstHit + t * share;
      long count = t + 1 == settings.threads ? settings.hits - t * share : share;
      // The loop's own variables are captured by value because they change or end before the
      // thread may read them.
      running.emplace_back(
          [&, t, first, count] { MarkHits(*workers[static_cast<size_t>(t)], first, count); });
    }
    // All threads are joined before any error is looked at, since returning with one still running
    // would end the process.
    for (std::thread &thread : running) thread.join();
    for (ThreadStruct *worker : workers)
      if (worker->errorOccurred) return ErrorStreamText(*worker);
    // No hit was marked through ts on this road, so the flag is set by hand.
    ts.databaseChanged = true;
    WriteDatabaseData_E(ts, false);
    for (ThreadStruct *worker : workers) delete worker;
    p.globals().threadStructs->clear();
    if (ts.errorOccurred) return fail();
    WriteDatabaseIndices_E(ts);
    if (ts.errorOccurred) return fail();
    EndInPlaceUpdate_E(ts);
    if (ts.errorOccurred) return fail();
    return "";
  }
  if (ts.errorOccurred) return fail();
  WriteDatabaseData_E(ts, false);
  if (ts.errorOccurred) return fail();
  // Skipping EndInPlaceUpdate_E leaves the update_in_progress file of an in-place update, which
  // the tests look for.
  if (settings.stopAfterData) return "";
  WriteDatabaseIndices_E(ts);
  if (ts.errorOccurred) return fail();
  // Like the end of a log-reading run: everything read is written.
  EndInPlaceUpdate_E(ts);
  if (ts.errorOccurred) return fail();
  if (settings.mode == "update_database" && settings.safeUpdates) {
    CompleteSafeUpdate_E(ts);
    if (ts.errorOccurred) return fail();
    // The program waits for the old database's removal before it ends.
    FinishOldDatabaseRemoval_E(ts);
    if (ts.errorOccurred) return fail();
  }
  return "";
}

// No option text is read here, so the groups and segment count must be kept in step with
// kStructure by hand.
DatabaseCheck CheckDatabase(const std::string &base) {
  // The structure of kStructure: groups (page, date/time) and (hostname), 4
  // segments, visitors counted.
  DatabaseProfile p(LogFields(), {{0, 1}, {2}});
  p.info().numSegments = 4;
  p.config().count_visitors = 1;
  return CheckDatabaseDirectory(p.ts(), base + "/db");
}
