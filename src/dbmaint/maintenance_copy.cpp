#include "dbmaint/maintenance_copy.h"

#include <filesystem>
#include <system_error>

#include "control/actions.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_files.h"
#include "database/database_info.h"
#include "database/write_database.h"

namespace fs = std::filesystem;

namespace {

const char kCopySuffix[] = "__su";

sstring WithoutTrailingSlash(const sstring &path) {
  return path.endsWith('/') && path.length() > 1 ? path.substr(0, path.length() - 1) : path;
}

// Drops the segment objects without making new ones: they were made for
// the copy's paths.
void DropSegments(DatabaseInfo &info) {
  for (std::vector<Database *> &row : info.segments)
    for (Database *&segment : row) {
      delete segment;
      segment = nullptr;
    }
  info.segments.clear();
  info.rootBounds.clear();
  info.segmentsMade = false;
}

}  // namespace

void RequireAdministratorOnTheWeb_E(ThreadStruct &ts) {
  RequireAdministratorsForm_E(ts);
}

MaintenanceCopy::~MaintenanceCopy() {
  if (begun_) Abandon();
}

void MaintenanceCopy::BeginEmpty_E() {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts_);
  CHECK_E_VOID(ts_);
  // What an interrupted run left is finished or dropped first.
  RecoverSafeUpdate_E(ts_);
  CHECK_E_VOID(ts_);
  info->SetDatabaseDirectorySuffix(kCopySuffix);
  begun_ = true;
  directory_ = info->DatabaseDirectory(ts_, true);
  sstring bare = WithoutTrailingSlash(directory_);
  std::error_code error;
  fs::remove_all(bare.c_str(), error);  // never follows a symbolic link
  if (error) {
    RAISE_ERROR_PARAMS(ts_, "{ERROR_DELETE_FILE}", bare);
    return;
  }
  MakeDirectory_E(ts_, bare.c_str(), true, DatabaseDirectoryPermissions(ts_));
  CHECK_E_VOID(ts_);
  DropSegments(*info);
}

void MaintenanceCopy::BeginFromDatabase_E() {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts_);
  CHECK_E_VOID(ts_);
  begun_ = true;
  PrepareForSafeUpdate_E(ts_);
  CHECK_E_VOID(ts_);
  directory_ = info->DatabaseDirectory(ts_, true);
  DropSegments(*info);
}

void MaintenanceCopy::Commit_E() {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts_);
  CHECK_E_VOID(ts_);
  CompleteSafeUpdate_E(ts_);
  // From the mark on the copy is the database, whether the swap itself
  // finished here or is finished by the next writer.
  begun_ = false;
  info->freshBuildAside = false;
  CHECK_E_VOID(ts_);
}

void MaintenanceCopy::Abandon() {
  begun_ = false;
  DatabaseInfo *info = GetDatabaseInfo(ts_);
  if (!info) return;
  // Hits still in the thread's buffers belong to the copy.
  for (std::vector<Database *> &row : ts_.hitsBuffers)
    for (Database *&buffer : row) {
      delete buffer;
      buffer = nullptr;
    }
  ts_.hitsBuffers.clear();
  ts_.bufferMemoryUsed = 0;
  DropSegments(*info);
  info->freshBuildAside = false;
  if (!directory_.empty()) {
    std::error_code error;
    fs::remove_all(WithoutTrailingSlash(directory_).c_str(), error);
  }
  info->SetDatabaseDirectorySuffix("");
}
