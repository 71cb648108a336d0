// The work of quarvel-dbcheck, for its main and for tests that run the
// checker in their own process: a program state that has read the
// structure a database directory names ("config" and "info", read as the
// program reads them when it opens the database, over the built-in
// defaults), and the check of the directory against that structure, as
// text.  Owns its configuration, globals and thread context; one thread.
#pragma once

#include <string>
#include <vector>

struct ConfigStruct;
struct GlobalsStruct;
struct ThreadStruct;
class LanguageModule;

// Registers what the checker uses of the program (its main calls it).
void RegisterDatabaseCheckSubsystems();

class DatabaseCheckRun {
 public:
  explicit DatabaseCheckRun(const std::string &directory);
  ~DatabaseCheckRun();
  DatabaseCheckRun(const DatabaseCheckRun &) = delete;
  DatabaseCheckRun &operator=(const DatabaseCheckRun &) = delete;

  // Checks the directory as it is now: the text the tool prints (with
  // every entry after it when listEntries), and whether it is whole.
  bool Check(bool listEntries, std::string &text);

 private:
  std::string directory_;
  ConfigStruct *config_ = nullptr;
  GlobalsStruct *globals_ = nullptr;
  ThreadStruct *ts_ = nullptr;
  LanguageModule *dictionary_ = nullptr;
  // What reading the structure found wrong.
  std::vector<std::string> structureProblems_;
};
