// The detection matrix: every sample log offered to the catalogue of the
// installed library, line by line as a detection run offers it.  A sample
// must be detected as its own format, and any other candidate must be an
// accepted overlap (formats that really share a layout).
#include "language/language_module.h"
#include "library_support.h"
#include "logformat/log_formats.h"

namespace logformat_library {
namespace {

class DetectionTest : public LibraryTest {
 protected:
  // Checks the samples of the plug-ins against the catalogue of `context`.
  std::string Check(const std::vector<const PluginText *> &plugins) {
    std::string report;
    for (const PluginText *p : plugins) {
      std::vector<std::string> lines = ReadLines(FixturePath(p->name));
      if (lines.empty()) continue;  // reported by the fixture test
      auto [formats, syslogFormats] = Detect(lines);
      bool custom = p->Category() == "apache_custom" || p->Category() == "tessmark_custom";
      const auto &own = p->Category() == "syslog" ? syslogFormats : formats;
      bool found = std::find(own.begin(), own.end(), p->Label()) != own.end();
      if (custom && found) report += p->name + ": a custom format must never be detected\n";
      if (!custom && !found) report += p->name + ": its sample is not detected as its own format\n";
      for (const std::string &label : own) {
        if (label == p->Label()) continue;
        const PluginText *other = FindByLabel(label);
        std::string name = other ? other->name : label;
        if (!AcceptedOverlaps().count({p->name, name}))
          report += p->name + ": its sample is also detected as " + name + "\n";
      }
      if (p->Category() == "syslog_required" && syslogFormats.empty())
        report += p->name + ": no syslog format detects the syslog header of its sample\n";
    }
    return report;
  }
};

TEST_F(DetectionTest, EverySampleIsDetectedAsItsOwnFormatOnly) {
  std::vector<const PluginText *> all;
  for (const PluginText &p : Plugins()) all.push_back(&p);
  std::string report = Check(all);
  EXPECT_TRUE(report.empty()) << report;
}

// In the appliance vendor's edition only its own plug-ins are installed;
// their samples are detected among themselves.
TEST_F(DetectionTest, ApplianceSamplesAreDetectedInTheApplianceEdition) {
  // One context at a time: a context's end resets the information directory.
  context.reset();
  context = std::make_unique<logformat_test::Context>();
  int saved = brandingIsTessmarkReporter;
  brandingIsTessmarkReporter = 1;
  EnsureLogFormatsExist_E(ts());
  EXPECT_FALSE(ts().errorOccurred) << context->TakeError();
  std::optional<PluginText> common = Read("TessmarkCommon");
  std::string report;
  if (common) {
    std::vector<std::string> lines = ReadLines(FixturePath(common->name));
    auto [formats, syslogFormats] = Detect(lines);
    if (std::find(formats.begin(), formats.end(), common->Label()) == formats.end())
      report += "TessmarkCommon: its sample is not detected as its own format\n";
    for (const std::string &label : formats)
      if (label != common->Label())
        report += "TessmarkCommon: its sample is also detected as " + label + "\n";
  }
  brandingIsTessmarkReporter = saved;
  EXPECT_TRUE(report.empty()) << report;
}

// An accepted overlap that no longer happens is a stale entry.
TEST_F(DetectionTest, EveryAcceptedOverlapStillHappens) {
  std::string report;
  for (const auto &[pair, reason] : AcceptedOverlaps()) {
    const PluginText *p = Find(pair.first);
    const PluginText *other = Find(pair.second);
    if (!p || !other) {
      report += pair.first + " / " + pair.second + ": no such plug-in\n";
      continue;
    }
    auto [formats, syslogFormats] = Detect(ReadLines(FixturePath(p->name)));
    const auto &own = p->Category() == "syslog" ? syslogFormats : formats;
    if (std::find(own.begin(), own.end(), other->Label()) == own.end())
      report += pair.first + " is no longer detected as " + pair.second + "\n";
  }
  EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
}  // namespace logformat_library
