// Running the real quarvel as an ordinary user would, with the program in
// a folder of root's that the user cannot write: as root the commands run
// as the user nobody (by setpriv), otherwise as the test's own user, with
// the program's folder made unwritable.  What such a run reads is copied
// into the test's own folder, never read in the checkout, so that the
// tests pass wherever the checkout lies (a folder of mode 700 included).
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "info_dir_fixture.h"

namespace e2e_unprivileged {

class OrdinaryUser {
 public:
  OrdinaryUser() {
    root_ = geteuid() == 0;
    if (!root_) {
      uid_ = geteuid();
      gid_ = getegid();
      return;
    }
    const struct passwd *nobody = getpwnam("nobody");
    if (!nobody) {
      missing_ = "no user nobody to run the commands as";
      return;
    }
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    for (const char *setpriv : {"/usr/bin/setpriv", "/bin/setpriv"})
      if (access(setpriv, X_OK) == 0)
        prefix_ = {setpriv, "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                   "--clear-groups"};
    if (prefix_.empty()) missing_ = "no setpriv to run the commands as nobody";
  }

  // Why no ordinary user can run the commands here ("" when one can).
  const std::string &Missing() const { return missing_; }
  bool Root() const { return root_; }

  // Makes path (a file, folder or link) the user's.
  void Give(const std::string &path) const { lchown(path.c_str(), uid_, gid_); }

  // A folder of root's holding a copy of the program, which the user may
  // read and run but not write: folder + "/quarvel".
  std::string InstallProgram(const std::string &folder) const {
    std::filesystem::create_directories(folder);
    const std::string program = folder + "/quarvel";
    std::filesystem::copy_file(QUARVEL_EXE, program, std::filesystem::copy_options::overwrite_existing);
    chmod(program.c_str(), 0755);
    chmod(folder.c_str(), root_ ? 0755 : 0555);
    return program;
  }

  // Runs program with the words as the user, from cwd, with HOME and the
  // variables env; standard output and error apart.
  e2e_info::RunResult Run(const std::string &program, const std::vector<std::string> &words,
                          const std::map<std::string, std::string> &env, const std::string &cwd) const {
    std::vector<std::string> all = prefix_;
    all.push_back(program);
    all.insert(all.end(), words.begin(), words.end());
    const std::string first = all.front();
    all.erase(all.begin());
    return e2e_info::RunProgram(first, all, env, true, cwd);
  }

 private:
  bool root_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<std::string> prefix_;
  std::string missing_;
};

// Opens the test's temporary folder to others, so that the user can reach
// what is given to it there (mkdtemp makes it the owner's alone).
inline void OpenToOthers(const test_files::TempDir &dir) {
  chmod(dir.path().c_str(), 0755);
}

// Copies the bundled samples into folder (made, given to the user), so that
// a run as another user reads them there.
inline void CopySamples(const OrdinaryUser &user, const std::string &folder) {
  std::filesystem::create_directories(folder);
  std::filesystem::copy(e2e_info::kSamples, folder, std::filesystem::copy_options::recursive);
  user.Give(folder);
  for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) user.Give(entry.path());
}

}  // namespace e2e_unprivileged
