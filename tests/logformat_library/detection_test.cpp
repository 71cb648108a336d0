// The detection matrix: every sample log against every detection expression
// of the standard edition, as the catalogue detects: each format is tried on
// the lines up to its autodetect line count, candidates are collected over
// the lines, syslog formats in a list of their own, and "(Generic)" labels
// give way when another format also matches.  A sample must be detected as
// its own format, and any other candidate must be an accepted overlap.
#include "library_support.h"

namespace logformat_library {
namespace {

class DetectionTest : public LibraryTest {
 protected:
  struct Result {
    std::vector<std::string> formats, syslogFormats;
  };

  // The plug-ins the edition installs.
  std::vector<const PluginText *> Edition(bool appliance) {
    std::vector<const PluginText *> out;
    std::set<std::string> wanted;
    for (const OrderEntry &e : Library().order)
      if (e.edition.empty() || e.edition == (appliance ? "appliance" : "standard")) wanted.insert(e.name);
    for (const PluginText &p : Plugins())
      if (wanted.count(p.name) && (!appliance || p.name.find("Tessmark") != std::string::npos))
        out.push_back(&p);
    return out;
  }

  Result Detect(const std::vector<const PluginText *> &catalogue, const std::vector<std::string> &lines) {
    Result r;
    for (size_t n = 0; n < lines.size() && n < 12; n++) {
      for (const PluginText *p : catalogue) {
        std::string count = p->Value("log_format_autodetect_lines");
        long limit = count.empty() ? 10 : std::stol(count);
        if (limit < static_cast<long>(n)) continue;
        if (!Matches(p->Value("log_format_autodetect_regular_expression"), lines[n])) continue;
        auto &list = p->Category() == "syslog" ? r.syslogFormats : r.formats;
        if (std::find(list.begin(), list.end(), p->name) == list.end()) list.push_back(p->name);
      }
    }
    if (r.formats.size() >= 2) {
      std::vector<std::string> kept;
      for (const std::string &name : r.formats)
        if (Find(name)->Label().find("(Generic)") == std::string::npos) kept.push_back(name);
      r.formats = kept;
    }
    return r;
  }

  std::string Check(const std::vector<const PluginText *> &catalogue) {
    std::string report;
    for (const PluginText *p : catalogue) {
      std::vector<std::string> lines = ReadLines(FixturePath(p->name));
      if (lines.empty()) continue;  // reported by the fixture test
      Result r = Detect(catalogue, lines);
      bool custom = p->Category() == "apache_custom" || p->Category() == "tessmark_custom";
      const auto &own = p->Category() == "syslog" ? r.syslogFormats : r.formats;
      bool found = std::find(own.begin(), own.end(), p->name) != own.end();
      if (custom && found) report += p->name + ": a custom format must never be detected\n";
      if (!custom && !found) report += p->name + ": its sample is not detected as its own format\n";
      for (const std::string &other : own)
        if (other != p->name && !AcceptedOverlaps().count({p->name, other}))
          report += p->name + ": its sample is also detected as " + other + "\n";
      // The usual syslog header is read by the format code's UnixSyslog.
      bool pending = !Find("UnixSyslog");
      if (p->Category() == "syslog_required" && r.syslogFormats.empty() && !pending)
        report += p->name + ": no syslog format detects the syslog header of its sample\n";
    }
    return report;
  }
};

TEST_F(DetectionTest, EverySampleIsDetectedAsItsOwnFormatOnly) {
  std::string report = Check(Edition(false));
  EXPECT_TRUE(report.empty()) << report;
}

TEST_F(DetectionTest, ApplianceSamplesAreDetectedInTheApplianceEdition) {
  std::string report = Check(Edition(true));
  EXPECT_TRUE(report.empty()) << report;
}

// An accepted overlap that no longer happens is a stale entry.
TEST_F(DetectionTest, EveryAcceptedOverlapStillHappens) {
  std::vector<const PluginText *> edition = Edition(false);
  std::string report;
  for (const auto &[pair, reason] : AcceptedOverlaps()) {
    const PluginText *p = Find(pair.first);
    if (!p || !Find(pair.second)) {
      if (!OwnedByFormatCode(pair.first) && !OwnedByFormatCode(pair.second))
        report += pair.first + " / " + pair.second + ": no such plug-in\n";
      continue;
    }
    Result r = Detect(edition, ReadLines(FixturePath(p->name)));
    const auto &own = p->Category() == "syslog" ? r.syslogFormats : r.formats;
    if (std::find(own.begin(), own.end(), pair.second) == own.end())
      report += pair.first + " is no longer detected as " + pair.second + "\n";
  }
  EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
}  // namespace logformat_library
