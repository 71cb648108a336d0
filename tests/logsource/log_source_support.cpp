#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/escape.h"
#include "log_source_fixture.h"
#include "logsource/log_source_hooks.h"

namespace logsource_test {

SeamRecord &Seams() {
  static SeamRecord record;
  return record;
}

namespace {

void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterLogSourceHooks();
  logSourceHooks.ProcessedFilenames = [](ThreadStruct &) { return &Seams().processedFilenames; };
  logSourceHooks.SetCSVLogFile = [](ThreadStruct &) { Seams().csvFiles++; };
}

}  // namespace

SourceContext::SourceContext() {
  RegisterOnce();
  Seams() = SeamRecord();
  control_ = std::make_unique<control_test::ControlContext>();
  database_ = databaseDir_.path() + "/";
  Set("database_directory \"" + databaseDir_.path() + "\"");
  // The progress display keeps its state and task file but writes no
  // progress pages (as in a scheduled run).
  Set("use_progress_bar false");
}

SourceContext::~SourceContext() = default;

void SourceContext::Set(const std::string &text) {
  control_->Set(text.c_str());
}

void SourceContext::SetSources(const std::string &lines) {
  sstring escaped = EscapeForConfig_E(ts(), lines.c_str());
  ASSERT_FALSE(ts().errorOccurred);
  if (!escaped.startsWith('"')) escaped = "\"" + escaped + "\"";
  ReadConfigString_E(ts(), ("lsu " + escaped).c_str(), "(test)", ConfigTypeInternal);
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
}

std::string SourceContext::Run(bool update, unsigned long block) {
  LogSource *source = GetLogSource_E(ts(), update);
  if (!source) return "";
  std::string data;
  source->ReadingMessage_E();
  if (!ts().errorOccurred) source->TotalSize_E();
  if (!ts().errorOccurred) source->ProgressBarTitle_E();
  if (!ts().errorOccurred) data = ReadAll(ts(), *source, block);
  delete source;
  if (!ts().errorOccurred) RebuildSeenInfo_E(ts());
  return data;
}

void SourceContext::NewProcess() {
  if (!config().seenData) return;
  for (SeenDataRecord *record : *config().seenData) delete record;
  delete config().seenData;
  config().seenData = nullptr;
}

std::string SourceContext::TakeError() {
  return control_->TakeError();
}

std::string ReadAll(ThreadStruct &ts, LogSource &source, unsigned long block) {
  std::string data;
  source.Open_E();
  if (ts.errorOccurred) return data;
  std::vector<char> buffer(block + 1);
  for (;;) {
    unsigned long n = source.Read_E(buffer.data(), block);
    if (ts.errorOccurred || n == 0) break;
    data.append(buffer.data(), n);
  }
  if (!ts.errorOccurred) source.Close();
  return data;
}

std::string LogLines(int n, int first) {
  std::string text;
  char line[200];
  for (int i = first; i < first + n; i++) {
    std::snprintf(line, sizeof line,
                  "10.0.%d.%d - - [01/Jan/2024:%02d:%02d:%02d +0000] \"GET /page/%d.html HTTP/1.1\" 200 %d\n",
                  (i / 250) % 250, i % 250, (i / 3600) % 24, (i / 60) % 60, i % 60, i, (i * 7919) % 100000);
    text += line;
  }
  return text;
}

void WriteGzip(const std::string &path, const std::string &text) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  ASSERT_EQ(gzclose(file), Z_OK);
}

void WriteBzip2(const std::string &path, const std::string &text) {
  FILE *raw = std::fopen(path.c_str(), "wb");
  ASSERT_NE(raw, nullptr) << path;
  int error = BZ_OK;
  BZFILE *file = BZ2_bzWriteOpen(&error, raw, 9, 0, 0);
  ASSERT_EQ(error, BZ_OK);
  BZ2_bzWrite(&error, file, const_cast<char *>(text.data()), static_cast<int>(text.size()));
  ASSERT_EQ(error, BZ_OK);
  BZ2_bzWriteClose(&error, file, 0, nullptr, nullptr);
  ASSERT_EQ(error, BZ_OK);
  std::fclose(raw);
}

void WriteZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &members) {
  zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(archive, nullptr) << path;
  for (const auto &[name, text] : members) {
    zip_fileinfo info = {};
    ASSERT_EQ(zipOpenNewFileInZip64(archive, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(archive, text.data(), static_cast<unsigned>(text.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(archive), ZIP_OK);
  }
  ASSERT_EQ(zipClose(archive, nullptr), ZIP_OK);
}

CapturedOutput::CapturedOutput() : captured_(std::make_unique<std::stringbuf>()) {
  saved_ = std::cerr.rdbuf(captured_.get());
}

CapturedOutput::~CapturedOutput() {
  std::cerr.rdbuf(saved_);
}

std::string CapturedOutput::Text() const {
  return captured_->str();
}

StdinFrom::StdinFrom(const std::string &path) : saved_(dup(0)) {
  int fd = open(path.c_str(), O_RDONLY);
  dup2(fd, 0);
  close(fd);
  std::clearerr(stdin);
}

StdinFrom::~StdinFrom() {
  dup2(saved_, 0);
  close(saved_);
  std::clearerr(stdin);
}

bool StartFTPServer(ServerProcess &server, const std::string &root) {
  return server.Start({kPython, FixtureScript("ftp_fixture.py"), root}, "PORT ");
}

bool StartHTTPServer(ServerProcess &server, const std::string &root, int &port) {
  if (!server.Start({kPython, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", root},
                    "Serving HTTP"))
    return false;
  size_t at = server.readyLine().find(" port ");
  port = at == std::string::npos ? 0 : std::atoi(server.readyLine().c_str() + at + 6);
  return port > 0;
}

}  // namespace logsource_test
