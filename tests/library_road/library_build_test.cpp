// Every sample of the built-in library built into a database by the real
// quarvel: the profile is made from the sample's plug-in as the wizard makes
// it, "-rfcf NAME -cm create_database" builds it, and every value of the
// expected-values table is among the items of its field in the database.
// The samples are shared out over shards, which ctest runs side by side.
#include <algorithm>
#include <iostream>

#include "config/read_config_file.h"
#include "language/language_module.h"
#include "library_road.h"
#include "logformat/log_field_info.h"
#include "logformat/log_file_format.h"
#include "logformat/log_formats.h"

namespace library_road {
namespace {

using logformat_samples::Expectations;
using logformat_samples::PluginOfSample;
using logformat_samples::SampleNames;

constexpr int kShards = 16;

// The samples of one shard.
std::vector<std::string> ShardSamples(int shard) {
  std::vector<std::string> all = SampleNames(), mine;
  for (size_t i = 0; i < all.size(); i++)
    if (static_cast<int>(i % kShards) == shard) mine.push_back(all[i]);
  return mine;
}

class LibraryBuildTest : public ::testing::TestWithParam<int> {};

TEST_P(LibraryBuildTest, EverySampleBuildsAndItsValuesAreInTheDatabase) {
  InfoDirectory dir;
  const std::string &info = dir.path();
  Program program(info);
  const std::map<std::string, Plugin> &plugins = program.Plugins();
  std::string report;
  size_t built = 0, checked = 0, samples = 0;
  for (const std::string &sample : ShardSamples(GetParam())) {
    samples++;
    auto plugin = plugins.find(PluginOfSample(sample));
    auto expectation = Expectations().find(sample);
    if (plugin == plugins.end() && ApplianceOnly(PluginOfSample(sample))) continue;
    if (plugin == plugins.end() || expectation == Expectations().end()) {
      report += sample + ": no plug-in or no row in the expected-values table\n";
      continue;
    }
    const Expectation &e = expectation->second;
    const Plugin *base = nullptr;
    if (!e.syslogBase.empty()) {
      auto found = plugins.find(e.syslogBase);
      if (found == plugins.end()) {
        report += sample + ": no syslog plug-in " + e.syslogBase + "\n";
        continue;
      }
      base = &found->second;
    }
    // The custom formats are completed by a format string the user gives.
    if (plugin->second.category == "apache_custom" || plugin->second.category == "tessmark_custom") {
      if (!e.values.empty()) report += sample + ": a custom format has no values of its own\n";
      continue;
    }
    if (e.values.empty()) {
      report += sample + ": no expected values\n";
      continue;
    }
    std::string name = "s" + std::to_string(samples) + "_" + plugin->first;
    program.Reset();
    std::string problem =
        MakeProfile(program, logformat_samples::FixturePath(sample), plugin->second, base, e, name);
    if (!problem.empty()) {
      report += sample + ": the profile cannot be made: " + problem + "\n";
      continue;
    }
    e2e_info::RunResult run = RunOnProfile(info, name, {"-cm", "create_database"});
    if (run.status != 0) {
      report += sample + ": the build fails:\n" + run.output + "\n";
      continue;
    }
    std::map<std::string, std::set<std::string>> items = DatabaseItems(info, name, problem);
    if (!problem.empty()) {
      report += sample + ": " + problem + "\n";
      continue;
    }
    built++;
    for (size_t i = 0; i < e.values.size(); i++) {
      const auto &[field, value] = e.values[i];
      std::string display = LogFieldDisplayName_E(program.ts(), field.c_str()).c_str();
      checked++;
      auto texts = items.find(display);
      if (texts == items.end()) {
        report += sample + ": no database field " + display + "\n";
        continue;
      }
      if (texts->second.count(value)) continue;
      std::string held;
      int shown = 0;
      for (const std::string &text : texts->second)
        if (shown++ < 12) held += " \"" + text + "\"";
      report += sample + ": line " + std::to_string(e.lines[i]) + ": \"" + value + "\" is not an item of " +
                display + " (it holds" + held + ")\n";
    }
    std::filesystem::remove_all(info + "Databases/" + name);
  }
  std::cout << "shard " << GetParam() << ": " << samples << " samples, " << built << " built, " << checked
            << " values checked\n";
  EXPECT_TRUE(report.empty()) << report;
  EXPECT_GT(built, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, LibraryBuildTest, ::testing::Range(0, kShards));

// A syslog plug-in used alone counts one entry per line, its header; with a
// syslog-required plug-in only the lines that plug-in accepts count, each
// once, and a query of the built database gives the same count.  The
// bundled firewall log has 382 lines, 360 of them the firewall's
// (data/samples/gnatbox_syslog.totals).
TEST(SyslogEntriesTest, ASyslogPluginAloneCountsEveryLineAndWithItsPartnerTheAcceptedOnes) {
  struct Case {
    const char *base, *plugin;
    uint64_t hits;
  };
  const Case cases[] = {{nullptr, "UnixSyslog", 382}, {"UnixSyslog", "GnatboxSyslogRequired", 360}};
  InfoDirectory dir;
  const std::string &info = dir.path();
  Program program(info);
  const std::string log = std::string(QUARVEL_SOURCE_DIR) + "/data/samples/gnatbox_syslog.log";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plugin);
    program.Reset();
    const std::map<std::string, Plugin> &plugins = program.Plugins();
    ASSERT_TRUE(plugins.count(c.plugin));
    const Plugin *base = c.base ? &plugins.at(c.base) : nullptr;
    std::string name = std::string("syslog_") + c.plugin;
    ASSERT_EQ(MakeProfile(program, log, plugins.at(c.plugin), base, Expectation(), name), "");
    e2e_info::RunResult run = RunOnProfile(info, name, {"-cm", "create_database"});
    ASSERT_EQ(run.status, 0) << run.output;
    e2e_info::RunResult check = e2e_info::RunQuarvel(QUARVEL_DBCHECK, {info + "Databases/" + name});
    ASSERT_EQ(check.status, 0) << check.output;
    unsigned long long hits = 0;
    size_t at = check.output.find("root of group 0: hits ");
    ASSERT_NE(at, std::string::npos) << check.output;
    ASSERT_EQ(std::sscanf(check.output.c_str() + at, "root of group 0: hits %llu", &hits), 1);
    EXPECT_EQ(hits, c.hits) << check.output;
    // A query reads the database with the fields the build wrote it with.
    e2e_info::RunResult query = RunOnProfile(info, name, {"-gh", "t"});
    ASSERT_EQ(query.status, 0) << query.output;
    EXPECT_NE(query.output.find("hits: " + std::to_string(c.hits) + "\n"), std::string::npos) << query.output;
  }
}

}  // namespace
}  // namespace library_road
