// Every built-in plug-in has a sample log of its own; applying the plug-in to
// a profile and reading the sample with it gives the expected label and the
// expected field values.
#include "library_support.h"

namespace logformat_library {
namespace {

using FixtureTest = LibraryTest;

TEST_F(FixtureTest, EveryPluginHasASampleAndExpectations) {
  std::string report;
  for (const PluginText &p : Plugins()) {
    std::vector<std::string> lines = ReadLines(FixturePath(p.name));
    if (lines.empty()) report += p.name + ": no sample log " + FixturePath(p.name) + "\n";
    auto e = Expectations().find(p.name);
    if (e == Expectations().end()) {
      report += p.name + ": no row in the expected-values table\n";
      continue;
    }
    if (e->second.label != p.Label())
      report += p.name + ": label \"" + p.Label() + "\", expected \"" + e->second.label + "\"\n";
    bool custom = p.Category() == "apache_custom" || p.Category() == "tessmark_custom";
    if (e->second.lines.empty() && !custom) report += p.name + ": no expected field values\n";
    if (p.Category() == "syslog_required" && e->second.syslogBase.empty())
      report += p.name + ": no syslog plug-in named for the sample\n";
  }
  EXPECT_TRUE(report.empty()) << report;
}

TEST_F(FixtureTest, SamplesSplitIntoTheExpectedFields) {
  std::string report;
  size_t checked = 0;
  for (const PluginText &p : Plugins()) {
    auto e = Expectations().find(p.name);
    if (e == Expectations().end() || e->second.lines.empty()) continue;
    const PluginText *base = nullptr;
    if (!e->second.syslogBase.empty()) {
      base = Find(e->second.syslogBase);
      if (!base) {
        report += p.name + ": syslog plug-in " + e->second.syslogBase + " is not in the library\n";
        continue;
      }
    }
    std::vector<std::string> sample = ReadLines(FixturePath(p.name));
    std::vector<std::string> problems;
    SplitRules rules = Apply(p, base, sample, problems);
    for (const std::string &problem : problems) report += p.name + ": " + problem + "\n";
    if (!problems.empty()) continue;
    std::multimap<int, Entry> entries = SplitSample(rules, p.Category() == "syslog", sample);
    for (auto [it, end] = entries.equal_range(0); it != end; ++it)
      report += p.name + ": " + it->second.begin()->second + "\n";
    for (const auto &[line, fields] : e->second.lines) {
      auto [first, last] = entries.equal_range(line);
      if (first == last) {
        report += p.name + ": line " + std::to_string(line) + " gives no entry\n";
        continue;
      }
      const Entry &got = std::prev(last)->second;
      for (const auto &[field, value] : fields) {
        auto v = got.find(FieldName(field));
        std::string actual = v == got.end() ? "(no such field)" : v->second;
        if (actual != value)
          report += p.name + ": line " + std::to_string(line) + " field \"" + field + "\" is \"" + actual +
                    "\", expected \"" + value + "\"\n";
        checked++;
      }
    }
  }
  EXPECT_TRUE(report.empty()) << report;
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace logformat_library
