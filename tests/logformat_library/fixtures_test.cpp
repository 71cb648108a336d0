// Every built-in plug-in has a sample log of its own and a row in the
// expected-values table; what a database built from each sample holds is
// checked on the real road (tests/library_road).
#include "library_support.h"

namespace logformat_library {
namespace {

using logformat_samples::Expectations;
using logformat_samples::FixturePath;
using logformat_samples::PluginOfSample;
using logformat_samples::ReadLines;
using logformat_samples::SampleNames;

using FixtureTest = LibraryTest;

TEST_F(FixtureTest, EveryPluginHasASampleAndExpectations) {
  std::string report;
  for (const PluginText &p : Plugins()) {
    std::vector<std::string> lines = ReadLines(FixturePath(p.name));
    if (lines.empty()) report += p.name + ": no sample log " + FixturePath(p.name) + "\n";
  }
  for (const std::string &sample : SampleNames()) {
    const PluginText *p = Find(PluginOfSample(sample));
    bool appliance = false;
    for (const OrderEntry &entry : Library().order)
      if (entry.name == PluginOfSample(sample) && entry.edition == "appliance") appliance = true;
    if (!p && appliance) continue;  // read by the appliance edition's detection test
    if (!p) {
      report += sample + ": no plug-in " + PluginOfSample(sample) + "\n";
      continue;
    }
    auto e = Expectations().find(sample);
    if (e == Expectations().end()) {
      report += sample + ": no row in the expected-values table\n";
      continue;
    }
    if (e->second.label != p->Label())
      report += sample + ": label \"" + p->Label() + "\", expected \"" + e->second.label + "\"\n";
    bool custom = p->Category() == "apache_custom" || p->Category() == "tessmark_custom";
    if (e->second.values.empty() && !custom) report += sample + ": no expected field values\n";
    if (p->Category() == "syslog_required" && e->second.syslogBase.empty())
      report += sample + ": no syslog plug-in named for the sample\n";
  }
  for (const auto &[sample, e] : Expectations())
    if (ReadLines(FixturePath(sample)).empty()) report += sample + ": expected values of no sample\n";
  EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
}  // namespace logformat_library
