// One name for each measure: every view of every bundled sample profile,
// served live by the built-in server over its sample log, gives no two
// measures one label in an overview, a table's headings, a subview's pie
// charts, a graph's legend, an Options menu or a sort menu.
#include "measure_labels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

// The sample profiles, by file name.
std::vector<std::string> SampleProfiles() {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(e2e_info::kSamples)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("sample_", 0) == 0 && name.ends_with(".cfg")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class MeasureLabelsTest : public e2e_auth::AuthServerTest, public testing::WithParamInterface<std::string> {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    profile = e2e_info::SampleProfile(GetParam(), e2e_info::kSamples, info);
    test_files::WriteFile(info + "Configs/sample", profile);
    e2e_info::RunResult build = e2e_info::RunQuarvel(
        QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;
  }

  std::string profile;
};

TEST_P(MeasureLabelsTest, NoTwoMeasuresShareALabelOnAnyView) {
  e2e_labels::ExpectEveryViewNamesEachMeasureOnce(profile, [&](long view) {
    e2e_auth::Page page = Request("/?rfcf+sample+cm+vs+asv+" + std::to_string(view));
    EXPECT_TRUE(page.complete);
    return page.body;
  });
}

INSTANTIATE_TEST_SUITE_P(Samples, MeasureLabelsTest, testing::ValuesIn(SampleProfiles()),
                         [](const testing::TestParamInfo<std::string> &info) {
                           std::string name = info.param.substr(7, info.param.size() - 11);
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

}  // namespace
