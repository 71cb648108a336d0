// A real profile for the tests of the filter passes, the marking of hits,
// the raw session records and the collected entries: the option table, the
// built-in defaults and English dictionary, the log formats' field
// readers, the log filters and the statistics database of this build, over
// an information and a database directory of its own.
//
// Log fields come from log_field_info text; a line is split at tabs, log
// field n taking the column its index names.  The visitor id, which real
// profiles fill by a log filter, is the fourth column.  The stages built beside the
// ones under test stand in: the log format's expression matches every line
// except those starting with "#nomatch", the date/time of an entry is read
// by the core date functions, screen reports are only counted, and an entry
// handed to the acceptance or the DNS stage is recorded (its line and
// result) and given back to the pool unless it is collected.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_checker.h"
#include "fixtures/test_files.h"
#include "logformat/logformat_hooks.h"
#include "processing/hits.h"
#include "processing/log_entry.h"

namespace hits_test {

// A page, date/time, hostname and size log field (columns 1, 2, 3 and 5);
// page, date/time, hostname and the visitor id are database fields.
inline constexpr char kLogFields[] =
    "log_field_info standard\n"
    "  \"page\" page 1 0 \"/\" true true false \"\"\n"
    "  \"date/time\" date/time 2 0 \"\" false false false \"\"\n"
    "  \"hostname\" host 3 0 \".\" false false false \"\"\n"
    "  \"size\" size 5 0 \"\" false false false \"\"\n"
    "  field_end\n";
// Database fields keeping every page level, date/time down to the day, the
// host down to its second level.
inline constexpr char kDatabaseFields[] =
    "database_field_info standard\n"
    "  \"page\" 0 0 false \"\"\n"
    "  \"date/time\" 0 3 false \"\"\n"
    "  \"hostname\" 0 2 false \"\"\n"
    "  \"visitor id\" 0 0 false \"\"\n"
    "  field_end\n";
// A page and a date/time field only, in one group.
inline constexpr char kPageAndDateOnly[] =
    "log_field_info standard\n"
    "  \"page\" page 1 0 \"/\" true true false \"\"\n"
    "  \"date/time\" date/time 2 0 \"\" false false false \"\"\n"
    "  field_end\n"
    "database_field_info standard \"page\" 0 0 false \"\" \"date/time\" 0 3 false \"\" field_end\n"
    "cross_reference_groups page date/time xref_group_end xref_groups_end\n";
// Two groups: (page, date/time) and (hostname).
inline constexpr char kTwoGroups[] =
    "cross_reference_groups page date/time xref_group_end hostname xref_group_end xref_groups_end\n";

// What the pipeline's stand-ins received.
struct HandedOn {
  std::string line;
  long result;
  bool toDNS;
};

class HitsProfile {
 public:
  // options: more configuration text, read after the fields and groups.
  explicit HitsProfile(const std::string &options = "",
                       const std::string &structure = std::string(kLogFields) + kDatabaseFields + kTwoGroups);
  ~HitsProfile();
  HitsProfile(const HitsProfile &) = delete;
  HitsProfile &operator=(const HitsProfile &) = delete;

  ThreadStruct &ts() { return *thread_; }
  ConfigStruct &config() { return *config_; }
  GlobalsStruct &globals() { return *globals_; }
  std::string databaseDirectory() const { return directory_.path() + "/db"; }

  // A pooled entry reset with the tab-separated line.
  LogEntry &Entry(const std::string &line);
  // Makes the database directory, its segments and buffers (a build).
  void ConnectDatabase();
  // Writes the hit buffers, consolidates and writes the indices; the
  // checker's view of the result.
  DatabaseCheck WriteAndCheck();
  // The item number of text in database field f (0 when it has none).
  uint32_t Item(long field, const std::string &text);
  // The hits of one key of group g, by the item texts of its fields.
  HitTotals KeyHits(long group, const std::vector<std::string> &texts);

  // The pending error as the user reads it, and the error cleared; ""
  // when there is none.
  std::string TakeError();
  // Collects the output of the verbose letters given.
  void Trace(const char *letters);
  std::string TraceText();

  // Entries handed to the acceptance or the DNS stage, in order.
  std::vector<HandedOn> handedOn;
  // Screen-report tests made.
  long screenCaptures = 0;

 private:
  test_files::TempDir directory_;
  ConfigStruct *config_ = nullptr;
  GlobalsStruct *globals_ = nullptr;
  ThreadStruct *thread_ = nullptr;
  // The hooks the stand-ins replace, put back at the end so later tests
  // of the same program see the real ones.
  EntryStageHooks savedStageHooks_;
  ConfigHooks savedConfigHooks_;
  LogFormatHooks savedLogFormatHooks_;
  LogEntryFieldHooks savedFieldHooks_;
  std::vector<LogEntry *> taken_;
  HitsProfile *previous_ = nullptr;
  std::ostringstream trace_;
  std::ostream *savedOutput_ = nullptr;
};

// The records of a raw session file, decompressed: (time, visitor, page).
struct SessionRecord {
  int64_t time;
  uint32_t visitor, page;
  bool operator==(const SessionRecord &) const = default;
};
std::vector<SessionRecord> ReadSessionFile(const std::string &path);
// The number of gzip members of a file (the magic bytes at member starts).
long GzipMembers(const std::string &path);

}  // namespace hits_test
