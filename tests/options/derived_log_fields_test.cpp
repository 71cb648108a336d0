/*
 * Runs the setup of derived log fields and of database field roles against plain in-memory lists,
 * then checks the names, types, sources and roles that come out. The fixture installs hooks that
 * hand the setup code two adapters, Fields and DatabaseFields, which work on vectors at namespace
 * scope. A test assigns logFields, calls Derive and inspects the same vector, which by then also
 * holds the added fields. A field's position in its vector is its number, so expected sources and
 * roles are written as positions. The database role test derives the log fields first, because
 * roles are matched through them.
 */
#include "options/derived_log_fields.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/config_command.h"
#include "core/errors.h"
#include "options/field_roles.h"
#include "options/options_hooks.h"
#include "options_fixture.h"

namespace {

// The defaults for dividers, leftToRight and leadingDivider differ from what the first test
// expects of most derived fields ("", false, false), so a field that was created but never passed
// through Set_E fails there. A source of -1 means that none was set.
struct Field {
  sstring name, type;
  long index = 0, subindex = 0;
  sstring dividers = "/?";
  bool leftToRight = true, leadingDivider = true, caseSensitive = false;
  long source = -1, secondSource = -1;
};

// The log fields and database fields of one profile, as plain lists.
std::vector<Field> logFields;
// Holds the name of the log field behind each database field; the position is the database field
// number.
std::vector<sstring> databaseFields;
std::vector<long> keptEveryLevel;

// Keeps no state of its own: every instance works on logFields, so whatever the setup code writes
// through one instance is visible to the test and to any other instance.
class Fields : public LogFieldList {
 public:
  long Count() override { return static_cast<long>(logFields.size()); }
  sstring Name(long f) override { return logFields[f].name; }
  sstring Type_E(ThreadStruct &, long f) override { return logFields[f].type; }
  // Returns the first exact match by name, or appends a "flat" field and returns its position.
  // Appending at the end keeps the numbers already handed out valid, but it may move the vector's
  // storage, so a Field reference must not be held across this call.
  long FindOrCreate_E(ThreadStruct &, const sstring &name) override {
    for (unsigned long i = 0; i < logFields.size(); i++)
      if (logFields[i].name == name) return static_cast<long>(i);
    Field field;
    field.name = name;
    field.type = "flat";
    logFields.push_back(field);
    return Count() - 1;
  }
  // The lowest position wins when several fields share a type, so the order in which a test lists
  // its fields matters. Returns -1 when there is no match.
  long FindByType(ThreadStruct &, const sstring &type) override {
    for (unsigned long i = 0; i < logFields.size(); i++)
      if (logFields[i].type == type) return static_cast<long>(i);
    return -1;
  }
  // Replaces the name and the settings but leaves source and secondSource alone, since those have
  // their own setters. The number is not range-checked, so it must come from a lookup that
  // succeeded.
  void Set_E(ThreadStruct &, long f, const sstring &name, const DerivedFieldSettings &s) override {
    Field &field = logFields[f];
    field.name = name;
    field.type = s.type;
    field.index = s.index;
    field.subindex = s.subindex;
    field.dividers = s.dividers;
    field.leftToRight = s.leftToRight;
    field.leadingDivider = s.leadingDivider;
    field.caseSensitive = s.caseSensitive;
  }
  long Source(long f) override { return logFields[f].source; }
  void SetSource(long f, long source) override { logFields[f].source = source; }
  void SetSecondSource(long f, long source) override { logFields[f].secondSource = source; }
};

class DatabaseFields : public DatabaseFieldList {
 public:
  explicit DatabaseFields(ThreadStruct &ts) : ts(ts) {}
  long Count() override { return static_cast<long>(databaseFields.size()); }
  // Goes through FindOrCreate_E, so asking for the log field of an unknown database field adds
  // that log field. With "custom" in databaseFields, one lookup appends a flat "custom" to
  // logFields.
  long LogFieldNum_E(ThreadStruct &, long d) override {
    return Fields().FindOrCreate_E(ts, databaseFields[d]);
  }
  // There is nothing to clear, because LogFieldNum_E searches by name on each call.
  void ClearCachedLogFieldNum(long) override {}
  void KeepEveryLevel(long d) override { keptEveryLevel.push_back(d); }
  ThreadStruct &ts;
};

// The default index of 1 sets fields read from the log line apart from derived ones, which the
// first test expects at index 0.
Field Make(const char *name, const char *type, long index = 1) {
  Field field;
  field.name = name;
  field.type = type;
  field.index = index;
  return field;
}

// Unlike FindOrCreate_E this never adds a field, so a test can use it to show that a field is
// absent (-1).
long Find(const char *name) {
  for (unsigned long i = 0; i < logFields.size(); i++)
    if (logFields[i].name == name) return static_cast<long>(i);
  return -1;
}

class DerivedLogFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests look fields up by their English names, such as "hour of day", so the names must be
    // fixed before any field is derived.
    UseEnglishFieldNames();
    optionsHooks.NewLogFieldList = [](ThreadStruct &) -> LogFieldList * { return new Fields(); };
    optionsHooks.NewDatabaseFieldList = [](ThreadStruct &ts) -> DatabaseFieldList * {
      return new DatabaseFields(ts);
    };
    // The lists outlive a single test, so fields left by an earlier one would otherwise shift the
    // positions expected here.
    logFields.clear();
    databaseFields.clear();
    keptEveryLevel.clear();
  }
  void TearDown() override {
    optionsHooks.NewLogFieldList = nullptr;
    optionsHooks.NewDatabaseFieldList = nullptr;
    // One test points databaseInfo at a vector that is not a DatabaseInfo. It is reset here
    // because TearDown runs before the fixture's members are destroyed, so the profile never sees
    // that pointer while it is being torn down.
    profile.globals().databaseInfo = nullptr;
  }

  void SetCountBandwidth(bool on) {
    ConfigCommand *command = FindCommandFromName_E(profile.ts(), "count_bandwidth");
    static_cast<ConfigBool *>(command->GetVars()[0])->SetValue(profile.ts(), on);
  }
  // A fatal assertion returns from this helper only; the calling test carries on with its own
  // checks.
  void Derive() {
    SetupDerivedLogFields_E(profile.ts());
    ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  }
  // Gives the log field number that holds a role, or -1 when no field has it.
  long Role(LogFieldRole role) { return LogFieldNum(profile.globals(), role); }

  Profile profile;
};

TEST_F(DerivedLogFieldsTest, WebAccessLogGetsEveryDerivedFieldFromItsSource) {
  // The positions are the sources expected below: date 0, time 1, hostname 2, page 3, referrer 4,
  // agent 5, bytes 6, server_response 7.
  logFields = {Make("date", "date"),     Make("time", "time"),
               Make("hostname", "host"), Make("page", "page"),
               Make("referrer", "url"),  Make("agent", "agent"),
               Make("bytes", "size"),    Make("server_response", "response")};
  Derive();

  // Must be filled after Derive, because Find("date/time") runs while the table is built and would
  // give -1 before that field exists. The -2 of "log filename" is no list position and differs
  // from the -1 of "visitor id".
  struct Expect {
    const char *name, *type;
    long source;
    const char *dividers;
    bool leftToRight, caseSensitive;
  } expected[] = {
      {"visitor id", "visitorid", -1, "", false, false},
      {"search phrase", "flat", 4, "", false, false},
      {"search engine", "flat", 4, "", false, false},
      {"referrer description", "flat", 4, "", false, false},
      {"domain description", "flat", 2, "", false, false},
      {"country", "flat", 2, "", false, false},
      {"region", "flat", 2, "", false, false},
      {"city", "flat", 2, "", false, false},
      {"location", "hierarchical", 2, "/", true, false},
      {"web browser", "hierarchical", 5, "/.", true, false},
      {"operating system", "flat", 5, "", false, false},
      {"spider", "flat", 5, "", false, false},
      {"size range", "flat", 6, "", false, false},
      {"file type", "flat", 3, "", false, false},
      {"screen dimensions", "flat", 3, "", false, false},
      {"screen depth", "flat", 3, "", false, false},
      {"worm", "flat", 3, "", false, false},
      {"log filename", "flat", -2, "", false, false},
      {"hour of day", "flat", Find("date/time"), "", false, true},
      {"day of week", "flat", Find("date/time"), "", false, true},
      {"week of year", "integer", Find("date/time"), "", false, true},
      {"day of year", "integer", Find("date/time"), "", false, true},
  };
  for (const Expect &e : expected) {
    long f = Find(e.name);
    // Fatal, because f indexes the vector on the next lines and -1 would read outside it.
    ASSERT_GE(f, 0) << e.name;
    EXPECT_EQ(logFields[f].type, e.type) << e.name;
    EXPECT_EQ(logFields[f].source, e.source) << e.name;
    EXPECT_EQ(logFields[f].dividers, e.dividers) << e.name;
    EXPECT_EQ(logFields[f].leftToRight, e.leftToRight) << e.name;
    EXPECT_EQ(logFields[f].caseSensitive, e.caseSensitive) << e.name;
    EXPECT_EQ(logFields[f].index, 0) << e.name;
    EXPECT_FALSE(logFields[f].leadingDivider) << e.name;
  }

  // Separate date and time fields assemble the date/time.
  long dateTime = Find("date/time");
  ASSERT_GE(dateTime, 0);
  EXPECT_EQ(logFields[dateTime].type, "date/time");
  EXPECT_EQ(logFields[dateTime].source, 0);
  EXPECT_EQ(logFields[dateTime].secondSource, 1);
  EXPECT_TRUE(AssembledDateTime(profile.globals()));

  EXPECT_EQ(Role(kPageLogField), 3);
  EXPECT_EQ(Role(kUrlLogField), 4);
  EXPECT_EQ(Role(kHostLogField), 2);
  EXPECT_EQ(Role(kAgentLogField), 5);
  EXPECT_EQ(Role(kSizeLogField), 6);
  EXPECT_EQ(Role(kResponseLogField), 7);
  EXPECT_EQ(Role(kDateLogField), 0);
  EXPECT_EQ(Role(kTimeLogField), 1);
  EXPECT_EQ(Role(kDateTimeLogField), dateTime);
  EXPECT_EQ(Role(kVisitorIdLogField), Find("visitor id"));
  EXPECT_EQ(Role(kCountryLogField), Find("country"));
  EXPECT_EQ(Role(kDayOfYearLogField), Find("day of year"));
  EXPECT_EQ(Role(kQueryLogField), -1);
}

TEST_F(DerivedLogFieldsTest, DateTimeReadFromTheLineStaysUnassembled) {
  // A field of type date/time is already there at 0, so the separate date field at 1 must not lead
  // to an assembled one.
  logFields = {Make("date_time", "date/time"), Make("date", "date"), Make("cs-uri-query", "flat")};
  Derive();
  EXPECT_FALSE(AssembledDateTime(profile.globals()));
  EXPECT_EQ(Role(kDateTimeLogField), 0);
  EXPECT_EQ(logFields[0].source, -1);  // still written back with the profile
  // The query field has the plain type "flat" and still receives its role.
  EXPECT_EQ(Role(kQueryLogField), 2);
  EXPECT_EQ(logFields[Find("hour of day")].source, 0);
}

TEST_F(DerivedLogFieldsTest, LogWithoutDateOrTimeGetsADerivedDateTimeField) {
  logFields = {Make("src_ip", "host"), Make("action", "flat")};
  Derive();
  long dateTime = Find("date/time");
  ASSERT_GE(dateTime, 0);
  EXPECT_EQ(logFields[dateTime].type, "date/time");
  // With neither a date nor a time to point at, the added field names itself as its source, which
  // keeps it distinct from a field with source -1.
  EXPECT_EQ(logFields[dateTime].source, dateTime);
  EXPECT_TRUE(AssembledDateTime(profile.globals()));
  EXPECT_EQ(logFields[Find("week of year")].source, dateTime);
  EXPECT_EQ(Role(kPageLogField), -1);
  EXPECT_LT(Find("file type"), 0);
}

TEST_F(DerivedLogFieldsTest, UrlFieldThatIsNotTheReferrerBecomesThePage) {
  // Both fields have type "url", so the type alone cannot tell them apart: the one named referrer
  // keeps the URL role, and the other becomes the page and feeds "file type".
  logFields = {Make("url", "url"), Make("referrer", "url")};
  Derive();
  EXPECT_EQ(Role(kPageLogField), 0);
  EXPECT_EQ(Role(kUrlLogField), 1);
  EXPECT_EQ(logFields[Find("search phrase")].source, 1);
  EXPECT_EQ(logFields[Find("file type")].source, 0);
}

TEST_F(DerivedLogFieldsTest, SizeFieldIsAddedOnlyWhenBandwidthIsCountedWithoutOne) {
  logFields = {Make("page", "page")};
  Derive();
  EXPECT_LT(Find("size"), 0);

  // The second run starts from the list the first one left, so the new size field is added beside
  // fields already derived.
  SetCountBandwidth(true);
  Derive();
  long size = Find("size");
  ASSERT_GE(size, 0);
  EXPECT_EQ(logFields[size].type, "size");
  EXPECT_EQ(logFields[size].index, 99999);
  EXPECT_EQ(logFields[size].source, -1);  // written back with the profile

  // Assigning the list drops the added "size" while bandwidth counting stays on, so the "bytes"
  // field of type size is what prevents a new one.
  logFields = {Make("page", "page"), Make("bytes", "size")};
  Derive();
  EXPECT_LT(Find("size"), 0);
}

TEST_F(DerivedLogFieldsTest, RunningTwiceGivesTheSameFields) {
  logFields = {Make("date", "date"), Make("host", "host"), Make("page", "page"), Make("agent", "agent")};
  Derive();
  std::vector<Field> once = logFields;
  Derive();
  // Fatal, because the loop indexes both lists by the old size. A field derived a second time
  // under a new entry would show up here as a longer list.
  ASSERT_EQ(logFields.size(), once.size());
  for (unsigned long i = 0; i < once.size(); i++) {
    EXPECT_EQ(logFields[i].name, once[i].name);
    EXPECT_EQ(logFields[i].type, once[i].type);
    EXPECT_EQ(logFields[i].source, once[i].source) << once[i].name;
  }
  EXPECT_TRUE(AssembledDateTime(profile.globals()));
}

TEST_F(DerivedLogFieldsTest, DatabaseFieldsTakeTheRolesOfTheirLogFields) {
  logFields = {Make("date", "date"), Make("time", "time"), Make("host", "host"), Make("page", "page"),
               Make("agent", "agent")};
  Derive();
  // Any non-null DatabaseInfo: the field list comes from the hook.
  profile.globals().databaseInfo = reinterpret_cast<DatabaseInfo *>(&databaseFields);

  // Positions 0 to 5 are the numbers expected below. There is an agent log field but no agent
  // entry here, so that role stays -1.
  databaseFields = {"date/time", "page", "visitor id", "host", "web browser", "day of week", "custom"};
  SetupDatabaseFields_E(profile.ts());
  ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  GlobalsStruct &g = profile.globals();
  EXPECT_EQ(DBFieldNum(g, kDateTimeDBField), 0);
  EXPECT_EQ(DBFieldNum(g, kPageDBField), 1);
  EXPECT_EQ(DBFieldNum(g, kVisitorIdDBField), 2);
  EXPECT_EQ(DBFieldNum(g, kHostDBField), 3);
  EXPECT_EQ(DBFieldNum(g, kWebBrowserDBField), 4);
  EXPECT_EQ(DBFieldNum(g, kDayOfWeekDBField), 5);
  EXPECT_EQ(DBFieldNum(g, kAgentDBField), -1);
  EXPECT_TRUE(SessionFieldsPresent(g));
  EXPECT_GE(Find("custom"), 0);  // made while its role was looked up

  // The shorter list also shows that a new run drops old roles: host was 3 and must become -1, and
  // without a visitor id and host the session fields no longer count as present.
  databaseFields = {"date/time", "page"};
  SetupDatabaseFields_E(profile.ts());
  EXPECT_FALSE(SessionFieldsPresent(g));
  EXPECT_EQ(DBFieldNum(g, kHostDBField), -1);
}

TEST_F(DerivedLogFieldsTest, MissingLogFormatSubsystemIsAClearError) {
  // Undoes the hook that SetUp installed, so setup has to report the gap as an error instead of
  // calling an empty hook.
  optionsHooks.NewLogFieldList = nullptr;
  SetupDerivedLogFields_E(profile.ts());
  EXPECT_TRUE(profile.ts().errorOccurred);
  EXPECT_NE(profile.TakeError().find("reading log formats is not available yet"), -1);
}

}  // namespace
