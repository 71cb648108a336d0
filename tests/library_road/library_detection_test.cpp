// The detection table: every sample log read by a detection run of the
// log-reading run, which offers its lines to the catalogue of the installed
// library as it does for the wizard.  A sample must be detected as its own
// format, and any other candidate must be an accepted overlap (formats that
// really share a layout); every accepted overlap must still happen.
#include <algorithm>
#include <iostream>

#include "core/globals.h"
#include "language/language_module.h"
#include "library_road.h"

namespace library_road {
namespace {

using logformat_samples::AcceptedOverlaps;
using logformat_samples::FixturePath;
using logformat_samples::PluginOfSample;
using logformat_samples::SampleNames;

constexpr int kShards = 8;

bool Custom(const Plugin &p) {
  return p.category == "apache_custom" || p.category == "tessmark_custom";
}

// The plug-in name of a label, the label itself when no plug-in has it.
std::string NameOfLabel(const std::map<std::string, Plugin> &plugins, const std::string &label) {
  for (const auto &[name, plugin] : plugins)
    if (plugin.label == label) return name;
  return label;
}

// An accepted overlap of the sample, or of every sample of its plug-in.
bool Accepted(const std::string &sample, const std::string &other) {
  return AcceptedOverlaps().count({sample, other}) ||
         AcceptedOverlaps().count({PluginOfSample(sample), other});
}

class LibraryDetectionTest : public ::testing::TestWithParam<int> {};

TEST_P(LibraryDetectionTest, EverySampleIsDetectedAsItsOwnFormatOnly) {
  InfoDirectory dir;
  Program program(dir.path());
  const std::map<std::string, Plugin> &plugins = program.Plugins();
  std::vector<std::string> samples = SampleNames();
  std::string report;
  size_t detected = 0, read = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < samples.size(); i += kShards) {
    const std::string &sample = samples[i];
    auto plugin = plugins.find(PluginOfSample(sample));
    if (plugin == plugins.end() && ApplianceOnly(PluginOfSample(sample))) continue;
    if (plugin == plugins.end()) {
      report += sample + ": no plug-in of that name is installed\n";
      continue;
    }
    const Plugin &p = plugin->second;
    program.Reset();
    read++;
    Detected d = DetectFormat(program, FixturePath(sample));
    if (!d.problem.empty()) {
      report += sample + ": " + d.problem + "\n";
      continue;
    }
    const std::vector<std::string> &own = p.category == "syslog" ? d.syslogFormats : d.formats;
    bool found = std::find(own.begin(), own.end(), p.label) != own.end();
    if (Custom(p) && found) report += sample + ": a custom format must never be detected\n";
    if (!Custom(p) && !found) report += sample + ": it is not detected as its own format\n";
    if (found) detected++;
    std::set<std::string> others;
    for (const std::string &label : own) {
      if (label == p.label) continue;
      std::string other = NameOfLabel(plugins, label);
      others.insert(other);
      if (!Accepted(sample, other)) report += sample + ": it is also detected as " + other + "\n";
    }
    for (const auto &[pair, reason] : AcceptedOverlaps())
      if (pair.first == sample && !others.count(pair.second))
        report += sample + " is no longer detected as " + pair.second + "\n";
    if (p.category == "syslog_required" && d.syslogFormats.empty())
      report += sample + ": no syslog format detects the syslog header of its sample\n";
  }
  std::cout << "shard " << GetParam() << ": " << read << " samples read, " << detected
            << " detected as their own format\n";
  EXPECT_TRUE(report.empty()) << report;
  EXPECT_GT(detected, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, LibraryDetectionTest, ::testing::Range(0, kShards));

// In the appliance vendor's edition only its own plug-ins are installed;
// their sample is detected among themselves.
TEST(LibraryApplianceDetectionTest, TheApplianceSampleIsDetectedInTheApplianceEdition) {
  int saved = brandingIsTessmarkReporter;
  brandingIsTessmarkReporter = 1;
  {
    InfoDirectory dir;
    Program program(dir.path());
    const std::map<std::string, Plugin> &plugins = program.Plugins();
    ASSERT_TRUE(plugins.count("TessmarkCommon"));
    for (const auto &[name, plugin] : plugins) EXPECT_NE(name.find("Tessmark"), std::string::npos) << name;
    Detected d = DetectFormat(program, FixturePath("TessmarkCommon"));
    EXPECT_EQ(d.problem, "");
    EXPECT_EQ(d.formats, std::vector<std::string>{plugins.at("TessmarkCommon").label});
  }
  brandingIsTessmarkReporter = saved;
}

}  // namespace
}  // namespace library_road
