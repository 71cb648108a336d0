#include "reports/static_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/write_config.h"
#include "control/counted_text.h"
#include "control/progress_bar.h"
#include "control/run.h"
#include "control/run_flags.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/md5.h"
#include "core/raise_with_params.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/hits.h"
#include "language/docs.h"
#include "options/parse_filters.h"
#include "options/post_config.h"
#include "reports/field_limit.h"
#include "reports/offline_page_entry.h"
#include "reports/page_descriptor.h"
#include "reports/page_head.h"
#include "reports/statistics_page.h"
#include "reports/view.h"
#include "server/page_buffer.h"

namespace {

constexpr unsigned long kHexNameLength = 20;

// The run's state of one export: the work list the link maker reads, the
// pages kept from an earlier export (whose links are checked once the list
// is worked) and the page files to write again although they exist.
struct ExportRun {
  OfflineWorkList list;
  std::vector<std::unique_ptr<OfflinePageEntry>> kept;
  std::set<std::string> rewrite;
  // The page files written by this export.
  std::set<std::string> written;
  // The date directories whose totals changed since the last export
  // ("/" at the end), and the page files in them found still current.
  std::set<std::string> changed;
  std::set<std::string> current;
  // Set while the error pending is that of a page the page code could not
  // draw; the other pages are written, and the views that failed are
  // named ("view: message") when the export ends.
  bool drawingFailed = false;
  std::vector<std::string> failedViews;
  // The pages of views not drawn, each written as a page that says why, so
  // that every link to it still leads somewhere; by their path from the
  // export's directory ("<date>/<page>.html").
  std::set<std::string> notes;
};

bool IsLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool StartsWithHexName(const std::string &name) {
  if (name.size() < kHexNameLength) return false;
  for (unsigned long i = 0; i < kHexNameLength; i++)
    if (!IsLowerHex(name[i])) return false;
  return true;
}

bool IsHexName(const std::string &name) {
  return name.size() == kHexNameLength && StartsWithHexName(name);
}

bool EndsWith(const std::string &text, const char *suffix) {
  const std::string tail(suffix);
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Writes the expanded message to the verbose output of the static export,
// with the time-stamp prefix when that is asked for.
void Trace_E(ThreadStruct &ts, const char *key, std::initializer_list<sstring> params) {
  std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeStaticHTML);
  if (!out) return;
  int n = 0;
  for (const sstring &param : params) {
    SetLanguageModuleLocalVariable_E(ts, ("PARAM" + std::to_string(++n)).c_str(), InertText(param));
    CHECK_E_VOID(ts);
  }
  const char *text = ProcessDocPage_E(ts, key);
  CHECK_E_VOID(ts);
  WriteTimeStampPrefix(ts, *out);
  *out << text << std::ends;
  out->flush();
}

// Files are written under this prefix beside their final name and then
// renamed over it, so a killed export never leaves a cut file that a later
// export would take for a whole one.
constexpr char kPartialPrefix[] = ".partial-";

sstring PartialPath(const sstring &path) {
  const char *slash = std::strrchr(path.c_str(), '/');
  const unsigned long at = slash ? static_cast<unsigned long>(slash - path.c_str()) + 1 : 0;
  return path.substr(0, at) + kPartialPrefix + path.substr(at);
}

bool IsPartialName(const std::string &name) {
  return name.rfind(kPartialPrefix, 0) == 0;
}

// The file partial, made anew with mode for writing path (whatever stood
// under that name is removed first, so that no link planted there is
// written through); -1 with "{ERROR_CREATE_FILE}" naming path when it
// cannot be made.
int OpenPartial_E(ThreadStruct &ts, const sstring &path, const sstring &partial, unsigned long mode) {
  unlink(partial.c_str());
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(mode & 0777));
  if (fd < 0) RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_FILE}", path);
  return fd;
}

// Creates or replaces path with exactly text, whole or not at all; the file
// gets mode at creation (symbolic links are not followed).
// "{ERROR_CREATE_FILE}" when it cannot be made, "{ERROR_WRITE_FILE}" when
// the text cannot be written.
void WriteExportFile_E(ThreadStruct &ts, const sstring &path, const char *text, unsigned long length,
                       unsigned long mode) {
  const sstring partial = PartialPath(path);
  const int fd = OpenPartial_E(ts, path, partial, mode);
  if (fd < 0) return;
  // The mask may have narrowed the mode; the file gets exactly the profile's.
  const bool written = fchmod(fd, static_cast<mode_t>(mode & 0777)) == 0 && WriteAllBytes(fd, text, length);
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(partial.c_str(), path.c_str()) != 0) {
    unlink(partial.c_str());
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path);
  }
}

// Whether path can be made, before the work of its text is done.
void CheckExportFileCanBeMade_E(ThreadStruct &ts, const sstring &path, unsigned long mode) {
  const sstring partial = PartialPath(path);
  const int fd = OpenPartial_E(ts, path, partial, mode);
  if (fd < 0) return;
  close(fd);
  unlink(partial.c_str());
}

void WriteExportFile_E(ThreadStruct &ts, const sstring &path, const sstring &text, unsigned long mode) {
  WriteExportFile_E(ts, path, text.c_str(), text.length(), mode);
}

// The export directory's list of the pages that say why their view was not
// drawn, one "<date>/<page>.html" a line.  The next export removes them
// first, so that each is drawn again when it can be (whatever kept it from
// being drawn may have been mended since) and never kept as a page.
constexpr char kNotesList[] = "views-not-drawn";

bool IsPageOfTree(const std::string &relative) {
  return relative.size() == 2 * kHexNameLength + 6 && IsHexName(relative.substr(0, kHexNameLength)) &&
         relative[kHexNameLength] == '/' && IsHexName(relative.substr(kHexNameLength + 1, kHexNameLength)) &&
         relative.compare(relative.size() - 5, 5, ".html") == 0;
}

void WriteNotesList_E(ThreadStruct &ts, const ExportRun &run) {
  const sstring path = ts.globals->staticExportDirectory + kNotesList;
  std::string text;
  for (const std::string &relative : run.notes) text += relative + "\n";
  WriteExportFile_E(ts, path, text.c_str(), text.size(), ts.config->database_file_permissions);
}

// Removes the pages the last export wrote in place of views it could not
// draw, and their list.
void RemoveNotesOfLastExport_E(ThreadStruct &ts) {
  const sstring &root = ts.globals->staticExportDirectory;
  const sstring path = root + kNotesList;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return;
  if (S_ISREG(status.st_mode)) {
    sstring list;
    ReadStringFromFile_E(ts, list, path);
    CHECK_E_VOID(ts);
    std::istringstream in(list.c_str());
    for (std::string relative; std::getline(in, relative);) {
      if (!IsPageOfTree(relative)) continue;
      const sstring page = root + relative.c_str();
      if (lstat(page.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(page.c_str());
    }
  }
  unlink(path.c_str());
}

// Makes the export's directory path (ending in "/") when it is missing, and
// makes sure it is a directory itself, not a symbolic link to one: the
// export never writes through a link planted in its tree.  A directory the
// export keeps its pages in (ownIt) must also belong to the user the export
// runs as, who alone may then put anything into it.
void MakeExportDirectory_E(ThreadStruct &ts, const sstring &path, bool recursive, unsigned long permissions,
                           bool ownIt) {
  MakeDirectory_E(ts, path.c_str(), recursive, permissions);
  CHECK_E_VOID(ts);
  const sstring bare = path.endsWith('/') ? path.substr(0, path.length() - 1) : path;
  struct stat status;
  if (lstat(bare.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || (ownIt && status.st_uid != geteuid()))
    RAISE_ERROR_PARAMS(ts, "{ERROR_EXPORT_DIRECTORY_NOT_OWN}", bare);
}

// The "hits" text of a page's totals, within the apparent root.
sstring TotalsText_E(ThreadStruct &ts, const PageDescriptor &shown) {
  PageDescriptor page(shown);
  RestrictFieldLimitsToConfig_E(ts, page);
  CHECK_E(ts, sstring());
  HitTotals totals = Hits_E(ts, page);
  CHECK_E(ts, sstring());
  const char *bytes = DoubleToString_E(ts, totals.bytes);
  CHECK_E(ts, sstring());
  std::string text = "hits=" + std::to_string(totals.hits) +
                     "; page views=" + std::to_string(totals.pageViews) + "; bytes=" + bytes +
                     "; visitors=" + std::to_string(totals.visitors);
  return sstring(text.c_str(), text.size());
}

// The page file name: the first 20 hex digits of the MD5 of the filter
// text, "/" and the view number.
sstring PageFileName_E(ThreadStruct &ts, const PageDescriptor &page, long view) {
  sstring filters = page.AsString_E();
  CHECK_E(ts, sstring());
  return MD5String(filters + "/" + std::to_string(view).c_str()).substr(0, kHexNameLength);
}

// The whole text of a page file, read in one piece (the export reads every
// page of the tree).  "{ERROR_READ_FILE_MSG}" when it cannot be read.
std::string ReadPageFile_E(ThreadStruct &ts, const sstring &path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status;
  bool read = fd >= 0 && fstat(fd, &status) == 0;
  if (read) {
    text.resize(static_cast<size_t>(status.st_size));
    size_t got = 0;
    while (read && got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        read = n == 0;
        break;
      }
      got += static_cast<size_t>(n);
    }
    text.resize(got);
  }
  const int error = errno;
  if (fd >= 0) close(fd);
  if (!read) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", path, sstring(std::strerror(error)));
    return std::string();
  }
  return text;
}

// The page file's text and the "<20 hex>/<20 hex>.html" targets of its
// "../" links.
std::vector<std::string> PageLinks_E(ThreadStruct &ts, const sstring &path, std::string &page) {
  std::vector<std::string> targets;
  page = ReadPageFile_E(ts, path);
  CHECK_E(ts, targets);
  const unsigned long targetLength = kHexNameLength + 1 + kHexNameLength + 5;
  for (std::string::size_type at = page.find("../"); at != std::string::npos; at = page.find("../", at + 3)) {
    const std::string target = page.substr(at + 3, targetLength);
    if (!IsPageOfTree(target)) continue;
    targets.push_back(target);
  }
  return targets;
}

// Each page file ends with a comment that names its page, so that a later
// export can write it again when one of its links has lost its target:
// the view, the click depth and the filter text in hexadecimal; then the
// data the page shows, each filter text followed by its totals ("hits"
// form) in one hexadecimal word, or "-" when those totals do not decide
// what the page shows.  A later export keeps a page of a date directory
// whose totals changed when every one of those totals is still the same.
constexpr char kPageRecord[] = "<!-- static page: ";

std::string Hex(const std::string &text) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

bool Unhex(const std::string &hex, std::string &text) {
  if (hex.size() % 2) return false;
  text.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    if (!IsLowerHex(hex[i]) || !IsLowerHex(hex[i + 1])) return false;
    text += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  }
  return true;
}

std::string PageRecord(const OfflinePageEntry &entry, const sstring &filters, const std::string &data) {
  return std::string("\n") + kPageRecord + std::to_string(entry.viewIndex) + " " +
         std::to_string(entry.clickDepth) + " " + Hex(std::string(filters.c_str(), filters.length())) + " " +
         (data.empty() ? "-" : Hex(data)) + " -->\n";
}

// Reads the record of a page file: false when it has none.  data is empty
// when the record names none.
bool ReadPageRecord(const std::string &page, long &view, long &depth, std::string &filters,
                    std::string &data) {
  const std::string::size_type at = page.rfind(kPageRecord);
  if (at == std::string::npos) return false;
  std::istringstream in(page.substr(at + sizeof kPageRecord - 1));
  std::string hex, dataHex;
  if (!(in >> view >> depth >> hex) || !Unhex(hex, filters)) return false;
  data.clear();
  if (in >> dataHex && dataHex != "-" && dataHex != "-->" && !Unhex(dataHex, data)) data.clear();
  return true;
}

// The data the page just written shows, for its record: each filter text
// and its totals, one per line; empty when the totals do not decide.
std::string ShownDataText_E(ThreadStruct &ts, const OfflineWorkList &list) {
  if (!list.shownDataDecides) return std::string();
  std::string data;
  for (const sstring &filters : list.shownData) {
    PageDescriptor page(ts);
    CHECK_E(ts, std::string());
    ParseFilters_E(ts, page, filters);
    CHECK_E(ts, std::string());
    sstring totals = TotalsText_E(ts, page);
    CHECK_E(ts, std::string());
    data += std::string(filters.c_str(), filters.length()) + "\n" + totals.c_str() + "\n";
  }
  return data;
}

// Whether the data a page's record names still has the totals recorded.
bool ShownDataUnchanged_E(ThreadStruct &ts, const std::string &data) {
  if (data.empty()) return false;
  std::istringstream in(data);
  std::string filters, totals;
  while (std::getline(in, filters) && std::getline(in, totals)) {
    PageDescriptor page(ts);
    CHECK_E(ts, false);
    ParseFilters_E(ts, page, filters.c_str());
    CHECK_E(ts, false);
    sstring now = TotalsText_E(ts, page);
    CHECK_E(ts, false);
    if (totals != now.c_str()) return false;
  }
  return true;
}

// Whether the existing page file at path still shows the data it was
// written from (by its record); page becomes the file's text.
bool PageFileCurrent_E(ThreadStruct &ts, const sstring &path, std::string &page) {
  page = ReadPageFile_E(ts, path);
  CHECK_E(ts, false);
  long view = 0, depth = 0;
  std::string filters, data;
  if (!ReadPageRecord(page, view, depth, filters, data)) return false;
  return ShownDataUnchanged_E(ts, data);
}

std::unique_ptr<OfflinePageEntry> CopyEntry(const OfflinePageEntry &entry) {
  auto copy = std::make_unique<OfflinePageEntry>();
  copy->ts = entry.ts;
  copy->page = std::make_unique<PageDescriptor>(*entry.ts, entry.numFields, *entry.page);
  copy->viewIndex = entry.viewIndex;
  copy->clickDepth = entry.clickDepth;
  copy->numFields = entry.numFields;
  return copy;
}

// The page's description for people: its limits against the apparent root
// and the view's name.
sstring PageDescription_E(ThreadStruct &ts, const PageDescriptor &page, long view) {
  sstring limits;
  for (long f = 0; f < page.NumFields(); f++) {
    const FieldLimit *limit = page.GetFieldLimit(f);
    bool limited = limit->IsLimited_E(false);
    CHECK_E(ts, sstring());
    if (!limited) continue;
    sstring description = limit->GetLimitDescription_E();
    CHECK_E(ts, sstring());
    while (description.startsWith(" ")) description = description.substr(1);
    if (!limits.empty()) limits += ",\n";
    limits += description;
  }
  if (limits.empty()) {
    const char *all = ProcessDocPage_E(ts, "{LIMITS_ALL_LOG_DATA}");
    CHECK_E(ts, sstring());
    limits = all;
  }
  std::vector<View *> &views = Views(ts);
  sstring name = view >= 0 && view < static_cast<long>(views.size()) ? views[static_cast<size_t>(view)]->name
                                                                     : sstring();
  return "(" + limits + ")  (view: " + name + ")";
}

void GenerateOfflinePage_E(ThreadStruct &ts, ExportRun &run, const OfflinePageEntry &entry) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;

  // 1. The settings the previous page left, derived again.
  ResetTempString(ts);
  PostConfigSetupGraph_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupPages_E(ts);
  CHECK_E_VOID(ts);

  // 2-3. The description, on the verbose output and as the progress title.
  sstring description = PageDescription_E(ts, *entry.page, entry.viewIndex);
  CHECK_E_VOID(ts);
  if (!g.cgiRequest) {
    Trace_E(ts, "{MSG_GENERATING_PAGE}", {description});
    CHECK_E_VOID(ts);
  }
  const char *title = EscapeStringForHTML_E(ts, description.c_str());
  CHECK_E_VOID(ts);
  g.progressTitle = title;
  DoAdvanceProgressBar_E(ts, -1);
  CHECK_E_VOID(ts);

  // 4. The page file's name and its date directory.
  sstring fileName = PageFileName_E(ts, *entry.page, entry.viewIndex);
  CHECK_E_VOID(ts);
  g.imageNamePrefix = fileName;
  sstring dateName = entry.page->GetDateTimeDirectoryName_E();
  CHECK_E_VOID(ts);
  const sstring &root = g.staticExportDirectory;
  const sstring dateDirectory = root + dateName + "/";
  MakeExportDirectory_E(ts, dateDirectory, false, c.server_directory_permissions, true);
  CHECK_E_VOID(ts);

  // 5. The directory's "filters" and "hits", from its first page.
  const sstring filtersPath = dateDirectory + "filters";
  struct stat status;
  if (lstat(filtersPath.c_str(), &status) != 0) {
    sstring filters = entry.page->AsString_E();
    CHECK_E_VOID(ts);
    sstring totals = TotalsText_E(ts, *entry.page);
    CHECK_E_VOID(ts);
    WriteExportFile_E(ts, filtersPath, filters, c.database_file_permissions);
    CHECK_E_VOID(ts);
    WriteExportFile_E(ts, dateDirectory + "hits", totals, c.database_file_permissions);
    CHECK_E_VOID(ts);
  }

  // 6. A page kept from an earlier export is not written again; its links
  // are checked when the list has been worked.  In a date directory whose
  // totals changed it is kept while the data it shows is unchanged.
  const sstring pagePath = dateDirectory + fileName + ".html";
  const bool rewrite = run.rewrite.erase(pagePath.c_str()) != 0;
  if (!rewrite && lstat(pagePath.c_str(), &status) == 0) {
    bool keep = true;
    if (run.changed.count(dateDirectory.c_str()) && !run.current.count(pagePath.c_str())) {
      std::string text;
      keep = PageFileCurrent_E(ts, pagePath, text);
      CHECK_E_VOID(ts);
      if (keep) run.current.insert(pagePath.c_str());
    }
    if (keep) {
      Trace_E(ts, "{MSG_GENERATE_HTML_SKIPPING_FILE}", {pagePath});
      CHECK_E_VOID(ts);
      run.kept.push_back(CopyEntry(entry));
      return;
    }
  }

  // 7. A file that cannot be made stops the export before the page is
  // built.
  CheckExportFileCanBeMade_E(ts, pagePath, c.database_file_permissions);
  CHECK_E_VOID(ts);
  Trace_E(ts, "{MSG_GENERATING_HTML_TO_FILE}", {pagePath});
  CHECK_E_VOID(ts);

  // 8. The page's environment: no live links, pictures shared in picts/,
  // the page's own images beside it.
  g.interactive = false;
  run.list.clickDepth = entry.clickDepth;
  c.effectiveServerDirectory = dateDirectory;
  c.effectiveServerURL = "";
  g.picturesDirectory = root + "picts/";
  g.picturesURL = "../picts/";
  g.sharedImagesDirectory = g.picturesDirectory;
  g.sharedImagesURL = g.picturesURL;
  g.tempImagesDirectory = dateDirectory;
  g.tempImagesURL = "";
  g.tempImagesDirectoriesMade = true;
  MakeExportDirectory_E(ts, g.picturesDirectory, false, c.server_directory_permissions, true);
  CHECK_E_VOID(ts);

  // 9. The page and view become the configuration's.
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
  // The view goes by its number: names need not be unique, and a name may
  // itself be a number.
  const sstring viewWord = std::to_string(entry.viewIndex).c_str();
  c.active_statistics_view = viewWord;
  SetStringConfigVar_E(ts, "active_statistics_view", 0, viewWord.c_str());
  CHECK_E_VOID(ts);
  if (!c.pageFilter) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  *c.pageFilter = *entry.page;
  sstring filters = c.pageFilter->AsString_E();
  CHECK_E_VOID(ts);
  SetStringConfigVar_E(ts, "filters", 0, filters.c_str());
  CHECK_E_VOID(ts);
  c.filters = filters;

  // 10. The page, built in the page buffer; the page code notes the data
  // it shows.
  const int advanced = c.show_advanced_progress_info;
  run.list.shownData.assign(1, filters);
  run.list.shownDataDecides = true;
  PageDescriptor page(*c.pageFilter);
  GenerateStatsPage_E(ts, page);
  if (ts.errorOccurred) {
    // An old page there shows data that changed: it goes, so that the next
    // export writes it.
    unlink(pagePath.c_str());
    run.drawingFailed = true;
    CHECK_E_VOID(ts);
  }
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  c.show_advanced_progress_info = advanced;

  // 11. The page file.
  if (!g.pageBuffer) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  std::string text(g.pageBuffer->GetString(), g.pageBuffer->Length());
  const std::string shown = ShownDataText_E(ts, run.list);
  if (ts.errorOccurred) {
    unlink(pagePath.c_str());
    CHECK_E_VOID(ts);
  }
  text += PageRecord(entry, filters, shown);
  WriteExportFile_E(ts, pagePath, text.c_str(), text.size(), c.database_file_permissions);
  delete g.pageBuffer;
  g.pageBuffer = nullptr;
  if (ts.errorOccurred) {
    // The old page there shows data that changed: it goes, so that the
    // next export writes it.
    unlink(pagePath.c_str());
    CHECK_E_VOID(ts);
  }
  run.written.insert(pagePath.c_str());
}

// In place of a page the page code could not draw: a page that names its
// view and says why, with a link to the start page, so that the links of
// the other pages to it lead somewhere.  It carries the record of its page
// (with no data, so it is never taken as current) and is listed to be
// removed by the next export.
void WriteNotePage_E(ThreadStruct &ts, ExportRun &run, const OfflinePageEntry &entry, const std::string &view,
                     const std::string &message) {
  ConfigStruct &c = *ts.config;
  sstring dateName = entry.page->GetDateTimeDirectoryName_E();
  CHECK_E_VOID(ts);
  sstring fileName = PageFileName_E(ts, *entry.page, entry.viewIndex);
  CHECK_E_VOID(ts);
  const std::string relative = std::string(dateName.c_str()) + "/" + fileName.c_str() + ".html";
  run.notes.insert(relative);
  // Listed first: a page left by a killed export is removed all the same.
  WriteNotesList_E(ts, run);
  CHECK_E_VOID(ts);
  sstring filters = entry.page->AsString_E();
  CHECK_E_VOID(ts);
  int n = 0;
  for (const std::string &param : {view, message}) {
    const char *escaped = EscapeStringForHTML_E(ts, param.c_str());
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, ("PARAM" + std::to_string(++n)).c_str(), InertText(escaped));
    CHECK_E_VOID(ts);
  }
  const sstring charset = CharsetMetaTag_E(ts);
  CHECK_E_VOID(ts);
  const char *text =
      ProcessDocPage_E(ts, ("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
                            "<html>\n<head>\n<title>{STATISTICS_REPORT_TITLE}</title>\n" +
                            charset +
                            "</head>\n"
                            "<body bgcolor=\"#ffffff\">\n<font size=\"+1\"><center><br><br>\n"
                            "{OFFLINE_VIEW_NOT_DRAWN}<p>\n"
                            "<a href=\"../index.html\">{OFFLINE_VIEW_STATISTICS}</a>.</center></font><p>\n"
                            "</body>\n</html>\n")
                               .c_str());
  CHECK_E_VOID(ts);
  const std::string page = text + PageRecord(entry, filters, std::string());
  WriteExportFile_E(ts, ts.globals->staticExportDirectory + relative.c_str(), page.c_str(), page.size(),
                    c.database_file_permissions);
}

// After a page the page code could not draw (a session view of a database
// without sessions): the error is taken as the view's failure, the state
// the page left is cleared, a page saying why is written in its place, and
// the export goes on with the other pages.  The pseudo-error that ends a
// request stays pending.
void NoteFailedPage_E(ThreadStruct &ts, ExportRun &run, const OfflinePageEntry &entry) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  run.drawingFailed = false;
  RegisterError(ts);
  if (ts.errorMessage.startsWith(kNoErrorExit)) return;
  std::string message = ts.errorMessage.c_str();
  ResetErrorStream(ts);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  for (char &ch : message)
    if (ch == '\n') ch = ' ';
  std::vector<View *> &views = Views(ts);
  const std::string name = entry.viewIndex >= 0 && entry.viewIndex < static_cast<long>(views.size())
                               ? views[static_cast<size_t>(entry.viewIndex)]->name.c_str()
                               : std::to_string(entry.viewIndex);
  const std::string failure = "\"" + name + "\": " + message;
  if (std::find(run.failedViews.begin(), run.failedViews.end(), failure) == run.failedViews.end())
    run.failedViews.push_back(failure);
  DoneUsingGD(ts);
  delete g.pageBuffer;
  g.pageBuffer = nullptr;
  g.generatingStatisticsPage = false;
  const int advanced = c.show_advanced_progress_info;
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  c.show_advanced_progress_info = advanced;
  WriteNotePage_E(ts, run, entry, name, message);
}

// Works the pending list, last entry first, until it is empty.
void GenerateOfflinePages_E(ThreadStruct &ts, ExportRun &run) {
  while (!run.list.pending.empty()) {
    std::unique_ptr<OfflinePageEntry> entry = std::move(run.list.pending.back());
    run.list.pending.pop_back();
    run.list.done.push_back(CopyEntry(*entry));
    GenerateOfflinePage_E(ts, run, *entry);
    if (ts.errorOccurred && run.drawingFailed) {
      NoteFailedPage_E(ts, run, *entry);
      CHECK_E_VOID(ts);
    }
    CHECK_E_VOID(ts);
  }
}

// Removes the output of earlier exports that no longer holds: every date
// directory after a configuration change.  A date directory whose totals
// changed keeps its pages for now, with its "hits" brought up to date: each
// is written again unless the data it shows is unchanged, and those the
// export no longer reaches are removed at its end.
void CleanOfflineDirectory_E(ThreadStruct &ts, ExportRun &run) {
  ConfigStruct &c = *ts.config;
  const sstring &root = ts.globals->staticExportDirectory;
  Trace_E(ts, "{MSG_GENERATE_HTML_CLEANING}", {root});
  CHECK_E_VOID(ts);
  RemoveNotesOfLastExport_E(ts);
  CHECK_E_VOID(ts);

  sstring config;
  GetTotalConfigString_E(ts, false, false, false, false, false, config);
  CHECK_E_VOID(ts);
  // The directory is made to be published, and the configuration holds
  // passwords: only its digest is kept to notice a change.
  config = MD5String(config);
  const sstring configPath = root + "config";
  bool changed = true;
  struct stat status;
  if (lstat(configPath.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    sstring stored;
    ReadStringFromFile_E(ts, stored, configPath);
    CHECK_E_VOID(ts);
    changed = stored != config;
  }
  if (changed) {
    Trace_E(ts, "{MSG_GENERATE_HTML_CONFIG_CHANGED}", {});
    CHECK_E_VOID(ts);
  }
  WriteExportFile_E(ts, configPath, config, c.database_file_permissions);
  CHECK_E_VOID(ts);

  std::vector<std::string> names;
  if (DIR *listing = OpenDirectory(root.c_str())) {
    while (const char *name = GetNextDirectoryItem_E(ts, listing, root.c_str(), false)) names.push_back(name);
    CloseDirectory(listing);
    CHECK_E_VOID(ts);
  }

  for (const std::string &name : names) {
    // Only date directories are ever cleared, and never through a link.
    if (!IsHexName(name)) continue;
    const sstring directory = root + name.c_str() + "/";
    if (lstat((root + name.c_str()).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    const sstring filtersPath = directory + "filters";
    // An export ended between the two records leaves "filters" alone: such
    // a directory is written anew, as one without records is.
    if (!changed && lstat(filtersPath.c_str(), &status) == 0 &&
        lstat((directory + "hits").c_str(), &status) == 0) {
      sstring filters, stored;
      ReadStringFromFile_E(ts, filters, filtersPath);
      CHECK_E_VOID(ts);
      ReadStringFromFile_E(ts, stored, directory + "hits");
      CHECK_E_VOID(ts);
      PageDescriptor page(ts);
      CHECK_E_VOID(ts);
      ParseFilters_E(ts, page, filters);
      CHECK_E_VOID(ts);
      sstring totals = TotalsText_E(ts, page);
      CHECK_E_VOID(ts);
      if (totals == stored) {
        Trace_E(ts, "{MSG_GENERATE_HTML_SKIPPING_DIR}", {directory, totals, stored});
        CHECK_E_VOID(ts);
        continue;
      }
      Trace_E(ts, "{MSG_GENERATE_HTML_CHECKING_DIR}", {directory, totals, stored});
      CHECK_E_VOID(ts);
      // Both records are written again, as for a directory made anew.
      WriteExportFile_E(ts, filtersPath, filters, c.database_file_permissions);
      CHECK_E_VOID(ts);
      WriteExportFile_E(ts, directory + "hits", totals, c.database_file_permissions);
      CHECK_E_VOID(ts);
      run.changed.insert(directory.c_str());
      continue;
    }

    std::vector<std::string> marked;
    if (DIR *listing = OpenDirectory(directory.c_str())) {
      while (const char *file = GetNextDirectoryItem_E(ts, listing, directory.c_str(), false)) {
        const std::string fileName(file);
        if (fileName == "hits" || fileName == "filters" || IsPartialName(fileName) ||
            (StartsWithHexName(fileName) && (EndsWith(fileName, ".html") || EndsWith(fileName, ".gif"))))
          marked.push_back(fileName);
      }
      CloseDirectory(listing);
      CHECK_E_VOID(ts);
    }
    // Failures are ignored: a directory that keeps other files stays.
    for (const std::string &file : marked) {
      const sstring path = directory + file.c_str();
      if (lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) unlink(path.c_str());
    }
    rmdir((root + name.c_str()).c_str());
  }
}

// "index.html", forwarding to the page the export started from, which is
// always written.
void WriteIndexPage_E(ThreadStruct &ts, const PageDescriptor &start, long view) {
  ConfigStruct &c = *ts.config;
  sstring dateName = start.GetDateTimeDirectoryName_E();
  CHECK_E_VOID(ts);
  sstring fileName = PageFileName_E(ts, start, view);
  CHECK_E_VOID(ts);
  const sstring target = dateName + "/" + fileName + ".html";
  sstring text = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n";
  const char *expanded = ProcessDocPage_E(ts, "<title>{STATISTICS_REPORT_TITLE}</title>\n");
  CHECK_E_VOID(ts);
  text += expanded;
  text += CharsetMetaTag_E(ts);
  CHECK_E_VOID(ts);
  text += "<meta http-equiv=\"Refresh\" content=\"0; URL=" + target + "\">\n";
  text += "</head>\n<body bgcolor=\"#ffffff\">\n<font size=\"+1\"><center><br><br>\n";
  expanded = ProcessDocPage_E(ts, "{OFFLINE_REPORT_LABEL}<p>");
  CHECK_E_VOID(ts);
  text += sstring(expanded) + "\n<a href=\"" + target;
  expanded = ProcessDocPage_E(ts, "\">{OFFLINE_VIEW_STATISTICS}</a>.</center></font><p>\n");
  CHECK_E_VOID(ts);
  text += expanded;
  text += "</body>\n</html>\n";
  WriteExportFile_E(ts, ts.globals->staticExportDirectory + "index.html", text, c.database_file_permissions);
  CHECK_E_VOID(ts);
}

// Queues the page file at path (its text page) to be written again, from
// the record at its end; false when it has none.
bool QueueRewrite_E(ThreadStruct &ts, ExportRun &run, const sstring &path, const std::string &page) {
  long view = -1, depth = 0;
  std::string filters, data;
  if (!ReadPageRecord(page, view, depth, filters, data)) return false;
  auto entry = std::make_unique<OfflinePageEntry>();
  entry->ts = &ts;
  entry->page = std::make_unique<PageDescriptor>(ts);
  CHECK_E(ts, false);
  ParseFilters_E(ts, *entry->page, filters.c_str());
  CHECK_E(ts, false);
  entry->numFields = entry->page->NumFields();
  entry->viewIndex = view;
  entry->clickDepth = depth;
  run.rewrite.insert(path.c_str());
  run.list.pending.push_back(std::move(entry));
  return true;
}

// Walks the kept pages and the kept pages their links lead to, and queues
// again every one whose links lead to a missing file (by the record at its
// end), and every page they lead to in a changed date directory whose data
// changed; true when one was queued.
bool RequeueBrokenKeptPages_E(ThreadStruct &ts, ExportRun &run) {
  bool queued = false;
  const sstring &root = ts.globals->staticExportDirectory;
  std::vector<std::string> walk;
  for (const std::unique_ptr<OfflinePageEntry> &entry : run.kept) {
    sstring dateName = entry->page->GetDateTimeDirectoryName_E();
    CHECK_E(ts, false);
    sstring fileName = PageFileName_E(ts, *entry->page, entry->viewIndex);
    CHECK_E(ts, false);
    walk.push_back(std::string((dateName + "/" + fileName + ".html").c_str()));
  }
  run.kept.clear();
  // Whether each target met exists; the pages to walk are those met first.
  std::unordered_map<std::string, bool> exists;
  for (const std::string &relative : walk) exists.emplace(relative, true);
  while (!walk.empty()) {
    const std::string relative = walk.back();
    walk.pop_back();
    const sstring path = root + relative.c_str();
    std::string page;
    std::vector<std::string> targets = PageLinks_E(ts, path, page);
    CHECK_E(ts, false);
    bool whole = true;
    for (const std::string &target : targets) {
      auto [known, first] = exists.try_emplace(target, false);
      const sstring targetPath = root + target.c_str();
      if (first) {
        struct stat status;
        known->second = lstat(targetPath.c_str(), &status) == 0;
      }
      if (!known->second) {
        whole = false;
        continue;
      }
      if (!first || run.written.count(targetPath.c_str()) || run.notes.count(target)) continue;
      const std::string directory = std::string(root.c_str()) + target.substr(0, kHexNameLength + 1);
      if (run.changed.count(directory) && !run.current.count(targetPath.c_str())) {
        std::string text;
        const bool current = PageFileCurrent_E(ts, targetPath, text);
        CHECK_E(ts, false);
        if (!current) {
          bool requeued = QueueRewrite_E(ts, run, targetPath, text);
          CHECK_E(ts, false);
          if (requeued) {
            queued = true;
            continue;
          }
        }
        run.current.insert(targetPath.c_str());
      }
      walk.push_back(target);
    }
    if (whole) continue;
    bool requeued = QueueRewrite_E(ts, run, path, page);
    CHECK_E(ts, false);
    if (requeued) queued = true;
  }
  return queued;
}

// At the end of an export: in each date directory whose totals changed,
// removes the pages (and their images) that were neither written again nor
// found current, and the directory itself when no page is left in it.
void RemoveStalePages_E(ThreadStruct &ts, const ExportRun &run) {
  const std::string root = ts.globals->staticExportDirectory.c_str();
  for (const std::string &directory : run.changed) {
    std::vector<std::string> names;
    if (DIR *listing = OpenDirectory(directory.c_str())) {
      while (const char *name = GetNextDirectoryItem_E(ts, listing, directory.c_str(), false))
        names.push_back(name);
      CloseDirectory(listing);
      CHECK_E_VOID(ts);
    }
    std::set<std::string> live;
    for (const std::string &name : names) {
      const std::string path = directory + name;
      if (IsHexName(name.substr(0, kHexNameLength)) && name.size() == kHexNameLength + 5 &&
          EndsWith(name, ".html") &&
          (run.written.count(path) || run.current.count(path) || run.notes.count(path.substr(root.size()))))
        live.insert(name.substr(0, kHexNameLength));
    }
    for (const std::string &name : names) {
      const bool page = StartsWithHexName(name) && (EndsWith(name, ".html") || EndsWith(name, ".gif"));
      const bool record = name == "hits" || name == "filters";
      // A file a killed export left half written goes whatever it was.
      const bool partial = IsPartialName(name);
      if (!(page && !live.count(name.substr(0, kHexNameLength))) && !(record && live.empty()) && !partial)
        continue;
      const std::string path = directory + name;
      struct stat status;
      if (lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        if (EndsWith(name, ".html")) {
          Trace_E(ts, "{MSG_GENERATE_HTML_DELETE_FILE}", {path.c_str()});
          CHECK_E_VOID(ts);
        }
        unlink(path.c_str());
      }
    }
    if (live.empty()) {
      Trace_E(ts, "{MSG_GENERATE_HTML_DELETE_DIRECTORY}", {directory.c_str()});
      CHECK_E_VOID(ts);
      rmdir(directory.c_str());
    }
  }
}

void ExportPages_E(ThreadStruct &ts, ExportRun &run, const PageDescriptor &page, long view) {
  GlobalsStruct &g = *ts.globals;
  auto start = std::make_unique<OfflinePageEntry>();
  start->ts = &ts;
  start->numFields = page.NumFields();
  start->page = std::make_unique<PageDescriptor>(ts, start->numFields, page);
  start->viewIndex = view;
  start->clickDepth = 0;
  run.list.pending.push_back(std::move(start));
  g.staticExportPages = &run.list;
  do {
    GenerateOfflinePages_E(ts, run);
    CHECK_E_VOID(ts);
  } while (RequeueBrokenKeptPages_E(ts, run));
  CHECK_E_VOID(ts);
  RemoveStalePages_E(ts, run);
  CHECK_E_VOID(ts);
}

// "The static pages are in DIR: 12 pages written." on the run's messages.
void WriteStaticExportSummary_E(ThreadStruct &ts, const sstring &directory, size_t pages) {
  const sstring counted = Counted_E(ts, pages, "MSG_COUNT_PAGES_WRITTEN");
  CHECK_E_VOID(ts);
  WriteSummary_E(ts, "{MSG_STATIC_EXPORT_SUMMARY}", {directory, counted});
}

}  // namespace

void NoteStaticPageData_E(ThreadStruct &ts, const PageDescriptor &shown, bool decides) {
  OfflineWorkList *list = StaticExportWorkList(*ts.globals);
  if (!list) return;
  if (!decides) list->shownDataDecides = false;
  sstring filters = shown.AsString_E();
  CHECK_E_VOID(ts);
  for (const sstring &noted : list->shownData)
    if (noted == filters) return;
  list->shownData.push_back(filters);
}

void GenerateHTMLFiles_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  GlobalsStruct &g = *ts.globals;

  // 1-3. The output directory.
  // The output directory may lie where the administrator chose; it must be
  // a directory itself, as must "Offline" on the default road.
  if (c.generate_html_to_directory.empty()) {
    const sstring offline = GetLogAnalysisInfoDirectory() + "Offline";
    MakeExportDirectory_E(ts, offline, true, c.log_analysis_info_directory_permissions, true);
    CHECK_E_VOID(ts);
    c.generate_html_to_directory = offline + "/" + c.config_name + "/";
  }
  g.staticExportDirectory = c.generate_html_to_directory;
  StartProgressBar(ts, "", 0);
  CHECK_E_VOID(ts);
  MakeExportDirectory_E(ts, c.generate_html_to_directory, true, c.log_analysis_info_directory_permissions,
                        false);
  CHECK_E_VOID(ts);
  c.generate_html_to_directory = StandardizePathname(ts, c.generate_html_to_directory);
  if (!c.generate_html_to_directory.endsWith('/')) c.generate_html_to_directory += "/";
  g.staticExportDirectory = c.generate_html_to_directory;

  // 4. Stale output of earlier exports.
  ExportRun run;
  CleanOfflineDirectory_E(ts, run);
  CHECK_E_VOID(ts);

  // 5-6. The first view shown in static pages, from the page of filters.
  g.interactive = false;
  long view = -1;
  std::vector<View *> &views = Views(ts);
  for (size_t i = 0; i < views.size() && view < 0; i++)
    if (views[i]->IsVisible()) view = static_cast<long>(i);
  if (view < 0) {
    g.interactive = true;
    RAISE_ERROR(ts, "{ERROR_NO_STATIC_VIEW}");
    return;
  }

  // 7-9. The pages.
  if (!c.pageFilter) {
    g.interactive = true;
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  const PageDescriptor start(*c.pageFilter);
  ExportPages_E(ts, run, start, view);
  g.staticExportPages = nullptr;
  g.interactive = true;
  CHECK_E_VOID(ts);
  FinishProgressBar_E(ts);
  CHECK_E_VOID(ts);
  if (ProgressPageShown(g) && hooks.NewPageBuffer) {
    delete g.pageBuffer;
    g.pageBuffer = hooks.NewPageBuffer(ts, 100);
    CHECK_E_VOID(ts);
  }

  // 10. The index page.
  WriteIndexPage_E(ts, start, view);
  CHECK_E_VOID(ts);
  if (!g.cgiRequest) {
    WriteStaticExportSummary_E(ts, g.staticExportDirectory, run.written.size());
    CHECK_E_VOID(ts);
  }

  // The views the page code could not draw: every other page is written,
  // and the run ends with their failures.
  if (!run.failedViews.empty()) {
    std::string failures;
    for (const std::string &failure : run.failedViews) failures += (failures.empty() ? "" : "; ") + failure;
    RAISE_ERROR_PARAMS(ts, "{ERROR_STATIC_VIEWS_NOT_DRAWN}", failures.c_str());
  }
}
