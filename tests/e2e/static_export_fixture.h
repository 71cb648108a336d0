// A profile file exported as static pages from the command line: the
// profile web.cfg of a fresh directory, run by its path with the
// information directory info/ beside it, its pages written to out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "info_dir_fixture.h"

namespace e2e_export {

class StaticExportFixture : public ::testing::Test {
 protected:
  // The real quarvel run on the profile file with the words given.
  e2e_info::RunResult Run(const std::vector<std::string> &more) {
    std::vector<std::string> words = {"-rfcf", dir_.File("web.cfg")};
    words.insert(words.end(), more.begin(), more.end());
    return e2e_info::RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", dir_.File("info") + "/"}});
  }

  void Build() {
    e2e_info::RunResult build = Run({"-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << build.output;
  }

  // The static pages generated into out.
  e2e_info::RunResult Export() { return Run({"-cm", "generate_html_files", "-ghtd", out()}); }

  std::string out() const { return dir_.File("out"); }

  test_files::TempDir dir_;
};

}  // namespace e2e_export
