/*
 * Lets the user choose a pathname on the server through a series of HTML pages. Each request is
 * checked for permission, then either returns a finished choice to the caller or writes a page
 * listing one directory. Nothing is kept in memory between pages: the target, the directory, the
 * configuration file and the field's original value travel in hidden form fields. The outcome is
 * passed back in cgionly_browse_fileselected, where an empty value or "none" means that browsing
 * goes on.
 */
#include "interview/file_browser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "admin/config_page.h"
#include "admin/form_token.h"
#include "admin/password.h"
#include "admin/startup.h"
#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/page_text.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "graphs/images.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "logsource/log_source_info.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "tables/make_link.h"

namespace {

// Stands for the top level while the directory is being worked out. It holds no slash, so it
// cannot equal a path ending in "/", and it becomes "/" only when CurrentDirectory_E returns.
constexpr const char kTop[] = "__top__";

void WriteExpanded_E(ThreadStruct &ts, const sstring &text) {
  AddToCGIPageProcessed_E(ts, text.c_str());
  CHECK_E_VOID(ts);
}

void SetVariable_E(ThreadStruct &ts, const char *name, const sstring &value) {
  // The value is made inert so that braces in a file name are not expanded as dictionary
  // references.
  SetLanguageModuleLocalVariable_E(ts, name, InertText(value));
  CHECK_E_VOID(ts);
}

bool IsLogSourceTarget(const sstring &target, long &index) {
  // Accepts "lsu" and one to nine digits, so the largest index, 999999999, fits a 32-bit long:
  // "lsu12" gives 12. When a later character is no digit the result is false, but index already
  // holds the digits before it.
  if (!target.startsWith("lsu") || target.length() == 3 || target.length() > 12) return false;
  index = 0;
  for (const char *p = target.c_str() + 3; *p; p++) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    index = index * 10 + (*p - '0');
  }
  return true;
}

// Whether a typed name has a ".." component (climbs out of where it is
// read from).
bool ClimbsOut(const sstring &name) {
  const char *p = name.c_str();
  while (*p) {
    const char *end = p;
    while (*end && *end != '/') end++;
    // Only a component of exactly two dots counts: "a/../b" climbs out, while "a..b" and "..." are
    // ordinary names. An empty component, as in "a//b", is skipped.
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

// The request's user may browse: the administrator with the session's
// form token, or, for the statistics server directory while no password
// exists, a request that may set the first password.  Anyone else gets
// the login page (ending the request) or an error.
void RequireBrowser_E(ThreadStruct &ts, const sstring &target) {
  GlobalsStruct &g = *ts.globals;
  // Outside a web request there is no user to check.
  if (!g.cgiRequest) return;
  // The exception for first-time setup needs all three: this target, no external authentication
  // command and no administrator password yet. Otherwise the administrator check below decides.
  if (target == "ssd" && ts.config->authentication_command_line.empty() && !AdministratorPasswordExists(ts)) {
    // The host is checked before the first-run permission, so a request under another host name
    // fails here whatever that permission would be.
    if (!HostIsThisServer(ts)) {
      RAISE_ERROR(ts, "{ERROR_SETUP_HOST_REFUSED}");
      return;
    }
    const bool allowed = FirstRunRequestAllowed_E(ts);
    CHECK_E_VOID(ts);
    // A request that is not allowed as a first run is not refused yet; it falls through to the
    // administrator check.
    if (allowed) {
      if (g.requestMethod != "POST" || !FormTokenPresented(ts)) RAISE_ERROR(ts, "{ERROR_FORM_TOKEN_REFUSED}");
      return;
    }
  }
  AuthenticateAdministrator_E(ts);
  CHECK_E_VOID(ts);
  // Coming back from authentication without an error is not enough: the administrator flag must be
  // set, or browsing stops here.
  if (!ts.isAdministrator) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // The form token is asked of the administrator too, and only a POST will do: a GET fails even
  // with the right token.
  if (g.requestMethod != "POST" || !FormTokenPresented(ts)) RAISE_ERROR(ts, "{ERROR_FORM_TOKEN_REFUSED}");
}

// Where browsing starts when the form names no directory: the log source's
// pathname, or the first line of the target option's value.  A secret
// option's value is never shown; a log source that does not exist starts
// at the top.
sstring StartOfTarget_E(ThreadStruct &ts, const sstring &target) {
  long index = 0;
  if (IsLogSourceTarget(target, index)) {
    std::vector<LogSourceInfo *> *sources = ts.config->logSources;
    // The index comes from the request, so a missing list, a number past its end and an empty slot
    // are all caught before the source is dereferenced.
    if (!sources || index >= static_cast<long>(sources->size()) || !(*sources)[index]) return "";
    return (*sources)[index]->pathname;
  }
  ConfigCommand *command = FindCommandFromShortcut_E(ts, target.c_str());
  CHECK_E(ts, sstring());
  // The hook is optional; when none is registered, no option is treated as secret here.
  if (configHooks.IsSecretOption && configHooks.IsSecretOption(command->GetName())) return "";
  sstring value = GetStringConfigVar_E(ts, command->GetName(), 0);
  CHECK_E(ts, sstring());
  // Cutting at the line feed and then at the carriage return makes "a\r\nb" into "a" and also
  // handles a lone carriage return.
  long cut = value.find('\n');
  if (cut >= 0) value = value.substr(0, cut);
  cut = value.find('\r');
  if (cut >= 0) value = value.substr(0, cut);
  return value;
}

// The real directory of a path ending in "/": symbolic links, "." and ".."
// resolved; a path that names no directory leads to the nearest directory
// above it that exists.
sstring CanonicalDirectory(const sstring &path) {
  // Each failed round drops the last component: if only /data exists, "/data/logs/gone/" becomes
  // "/data/logs/", then "/data/", which resolves. The text gets shorter every time, so the loop
  // ends at "/" at the latest.
  std::string text(path.c_str(), path.length());
  for (;;) {
    char resolved[PATH_MAX];
    struct stat status;
    if (realpath(text.c_str(), resolved) && stat(resolved, &status) == 0 && S_ISDIR(status.st_mode)) {
      std::string result = resolved;
      // The resolved path has no final slash except for the root itself, so one is added only
      // where it is missing.
      if (result.empty() || result.back() != '/') result += '/';
      return result.c_str();
    }
    while (!text.empty() && text.back() == '/') text.pop_back();
    const size_t slash = text.rfind('/');
    // A slash at position 0 means the name lies directly under the root, so its parent is "/"; a
    // text with no slash left leads there too.
    if (slash == std::string::npos || slash == 0) return "/";
    text.resize(slash + 1);
  }
}

void WriteRefusedName_E(ThreadStruct &ts, const sstring &name) {
  // The name is typed text that ends up inside HTML, so it is escaped before the message takes it
  // in.
  SetVariable_E(ts, "PARAM1", PageHTML_E(ts, name));
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "<center><font color=\"ff0000\">{BROWSE_NAME_REFUSED}</font></center><p>\n");
  CHECK_E_VOID(ts);
}

// Creates the directory name inside directory with exactly the
// permissions of image_directory_permissions; the process's file-creation
// mask is left as it is.  An existing directory is left as it is.
void CreateBrowseDirectory_E(ThreadStruct &ts, const sstring &directory, const sstring &name) {
  // The name must be a single component, so the new directory lands directly inside the one shown.
  // A refusal is only a message in the page; browsing continues.
  if (name.empty() || name.contains('/') || name == "." || name == "..") {
    WriteRefusedName_E(ts, name);
    CHECK_E_VOID(ts);
    return;
  }
  const sstring path = directory + name;
  // The mask keeps the nine permission bits and the set-id and sticky bits, and drops anything
  // above them.
  const unsigned long permission = PermissionOption(ts, "image_directory_permissions") & 07777;
  bool made = false;
  // mkdir's mode would be cut down by the process's mask, so the directory starts open to its
  // owner alone and fchmod then sets the exact bits. Working on a descriptor opened with
  // O_NOFOLLOW keeps the change off the target of a symbolic link found at that name.
  if (mkdir(path.c_str(), 0700) == 0) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    made = fd >= 0 && fchmod(fd, static_cast<mode_t>(permission)) == 0;
    if (fd >= 0) close(fd);
  } else {
    struct stat status;
    // errno has to be tested before lstat, which may overwrite it. lstat does not follow links, so
    // a link to a directory does not count as an existing directory.
    made = errno == EEXIST && lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }
  if (made) return;
  SetVariable_E(ts, "PARAM1", PageHTML_E(ts, path));
  CHECK_E_VOID(ts);
  // A failure is reported in the page and raises no error, so the listing still follows.
  WriteExpanded_E(ts, "<center><font color=\"ff0000\">{ERROR_CREATE_DIRECTORY}</font></center><p>\n");
  CHECK_E_VOID(ts);
}

// The directory to show, from the start text and the buttons of the form;
// ends in "/".  Messages about refused names and directories that cannot
// be made go into the page.
sstring CurrentDirectory_E(ThreadStruct &ts, const sstring &target, sstring start) {
  // This marker asks for the language variable that bears the target's name.
  if (start == "__start__") {
    start = GetLanguageModuleVariable_E(ts, target);
    CHECK_E(ts, sstring());
  }
  // A typed name replaces the start when it exists as typed, begins with two backslashes, or
  // browsing is at the top marker; otherwise it is appended to the current directory. After a
  // refused name the start stays as it was.
  if (!GetCGIVar(ts, "cgionly_goto").empty()) {
    const sstring name = GetCGIVar(ts, "cgionly_gotodirname");
    if (ClimbsOut(name)) {
      WriteRefusedName_E(ts, name);
      CHECK_E(ts, sstring());
    } else if (FileExists(ts, name.c_str()) || name.startsWith("\\\\") || start == kTop) {
      start = name;
    } else {
      start += name;
    }
  }
  // The form's values arrive decoded once; they are not decoded again.
  if (start.endsWith(' ')) start = start.substr(0, start.length() - 1);
  start = StandardizePathname(ts, start);
  CHECK_E(ts, sstring());
  if (start.empty()) start = kTop;
  // A file's pathname is cut to its directory: "/var/log/a.log" becomes "/var/log/". The top
  // marker has no slash and so comes out as itself.
  if (!start.endsWith('/')) {
    const long slash = start.rfind('/');
    start = slash < 0 ? sstring(kTop) : start.substr(0, slash + 1);
  }
  // This must come before CanonicalDirectory, which would take an FTP address for a local path and
  // climb to some existing directory. The length test guarantees the six characters that are
  // compared, in either case.
  if (start.length() >= 6) {
    std::string scheme(start.c_str(), 6);
    for (char &c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "ftp://") {
      RAISE_ERROR(ts, "{ERROR_BROWSE_FOR_FTP}");
      return sstring();
    }
  }
  // Links and ".." are resolved before the step upward below, so "up" leads to the real parent
  // directory.
  if (start != kTop) start = CanonicalDirectory(start);
  if (!GetCGIVar(ts, "cgionly_uptotop").empty()) start = kTop;
  // Drops the final slash and then the last name: "/var/log/" becomes "/var/". From "/" nothing is
  // left, which gives the top marker again.
  if (!GetCGIVar(ts, "cgionly_upone").empty() && start != kTop) {
    start = start.substr(0, start.length() - 1);
    while (!start.empty() && !start.endsWith('/')) start = start.substr(0, start.length() - 1);
    if (start.empty()) start = kTop;
  }
  const sstring directory = start == kTop ? sstring("/") : start;
  // Creation comes after all moves, so the new directory is made inside the one about to be
  // listed.
  if (!GetCGIVar(ts, "cgionly_createdir").empty()) {
    CreateBrowseDirectory_E(ts, directory, GetCGIVar(ts, "cgionly_createdirname"));
    CHECK_E(ts, sstring());
  }
  return directory;
}

// The hidden field that carries the field's value from before browsing.
const char kOriginalField[] = "cgionly_browse_original";

// Both functions fill hidden fields of browseForm and submit it, so the names here must match the
// fields that BrowseForPathname_E writes. Opening a directory sends 'none' as the selection, which
// keeps the browser going; selecting sends the path itself.
const char kScript[] =
    "<script type=\"text/javascript\">\n"
    "<!--\n"
    "function directoryClicked(file) {\n"
    "  document.browseForm.cgionly_browse_for_pathname.value = file;\n"
    "  document.browseForm.cgionly_browse_fileselected.value = 'none';\n"
    "  document.browseForm.cgionly_scriptsubmit.value = true;\n"
    "  document.browseForm.submit();\n"
    "}\n"
    "function fileSelected(file) {\n"
    "  document.browseForm.cgionly_browse_fileselected.value = file;\n"
    "  document.browseForm.cgionly_scriptsubmit.value = true;\n"
    "  document.browseForm.submit();\n"
    "}\n"
    "//-->\n"
    "</script>\n";

// The marker is written as it stands, so callers pass it already in HTML form, such as "&gt;&gt;".
void WriteImageOrMarker_E(ThreadStruct &ts, bool images, const char *image, const char *marker) {
  if (images) {
    const sstring tag = GenerateHTMLImageString_E(ts, image, 14, 12, false);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, tag);
  } else {
    WritePageText_E(ts, marker);
  }
  CHECK_E_VOID(ts);
}

void WriteListing_E(ThreadStruct &ts, const sstring &directory, bool images) {
  std::vector<BrowseEntry> entries;
  // A directory that cannot be opened leaves the list empty, and its message row is written after
  // the loop.
  const bool opened = ReadBrowseDirectory_E(ts, directory, entries);
  CHECK_E_VOID(ts);
  SortBrowseEntries(entries);
  for (const BrowseEntry &entry : entries) {
    sstring path = entry.path;
    // The slash goes on the copy used in the links, so a chosen directory is returned with it;
    // entry.path stays bare for the size lookup.
    if (entry.kind == 1 && !path.endsWith('/')) path += "/";
    WritePageText_E(ts, "<tr><td valign=bottom>");
    CHECK_E_VOID(ts);
    // This first link selects the entry, and it is the way to choose a directory itself; the links
    // on a directory's icon and name open it instead.
    WritePageText_E(ts, "<a href=\"JavaScript:fileSelected('" + BrowseLinkText(path) + "');\">");
    CHECK_E_VOID(ts);
    WriteImageOrMarker_E(ts, images, "go.gif", "&gt;&gt;");
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</a>\n");
    CHECK_E_VOID(ts);
    const sstring name = PageHTML_E(ts, entry.name);
    CHECK_E_VOID(ts);
    if (entry.kind == 1) {
      // The space added after the path is taken off again in CurrentDirectory_E.
      const sstring open = "<a href=\"JavaScript:directoryClicked('" + BrowseLinkText(path + " ") + "');\">";
      WritePageText_E(ts, open);
      CHECK_E_VOID(ts);
      WriteImageOrMarker_E(ts, images, "dir.gif", "[D] ");
      CHECK_E_VOID(ts);
      WritePageText_E(ts, "</a>" + open + name + "</a>");
    } else {
      WriteImageOrMarker_E(ts, images, "file.gif", "[F] ");
      CHECK_E_VOID(ts);
      WritePageText_E(ts, name);
    }
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</td><td></td><td valign=bottom align=right>");
    CHECK_E_VOID(ts);
    // An entry whose status cannot be read (a dangling link) shows no size.
    struct stat status;
    sstring size;
    if (stat(entry.path.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) {
        size = "-";
      } else {
        size = HitsOrBytes(ts, false, static_cast<double>(status.st_size), false, false, true, false);
        CHECK_E_VOID(ts);
      }
    }
    WritePageText_E(ts, PageHTML_E(ts, size) + "</td></tr>");
    CHECK_E_VOID(ts);
  }
  if (!opened) {
    WriteExpanded_E(ts, "<tr><td colspan=\"2\">{UNABLE_TO_READ_BROWSE_DIR}</td></tr>");
    CHECK_E_VOID(ts);
  }
}

// The configuration that the browse form names in "rfcf": the wizard's
// temporary file while an interview or option page is under way, else
// the file the configuration was read from.
sstring WriteBrowsedConfiguration_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  sstring file;
  if (!c.interview.empty()) {
    // A name left from elsewhere is cleared before the temporary name is asked for, so it is not
    // carried into the wizard's file.
    if (!g.tempConfigFilename.contains("TempConfigs")) g.tempConfigFilename = "";
    file = GetTempConfigFilename_E(ts, "interview");
    CHECK_E(ts, sstring());
    g.currentConfigPathname = file;
  } else {
    file = c.read_from_config_file;
  }
  // With no file to name, nothing is written and the form carries an empty "rfcf".
  if (file.empty()) return file;
  // Saves the options as they stand now, so the file named in the form holds them when the next
  // request arrives.
  WriteConfigFile_E(ts, file);
  CHECK_E(ts, sstring());
  return file;
}

// Only the value is escaped, so name must be a constant that is valid inside an HTML attribute.
void Hidden_E(ThreadStruct &ts, const char *name, const sstring &value) {
  const sstring shown = PageHTML_E(ts, value);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, sstring("<input type=\"hidden\" name=\"") + name + "\" value=\"" + shown + "\">\n");
  CHECK_E_VOID(ts);
}

}  // namespace

// The text is decoded twice, first as a URL and then as a JavaScript string, and each byte is
// written to survive both. A quote becomes %5C%27, which the URL decoding turns into \' and the
// script into the quote. A line feed becomes %5Cx0A, then \x0A. A space needs only %20. The
// longest piece is six characters, which fits the buffer with its terminator.
sstring BrowseLinkText(const sstring &path) {
  static const char hex[] = "0123456789ABCDEF";
  sstring out;
  for (const char *p = path.c_str(); *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    char piece[8];
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '~' || c == ',') {
      piece[0] = static_cast<char>(c);
      piece[1] = 0;
    } else if (c == '\'' || c == '\\') {
      std::snprintf(piece, sizeof piece, "%%5C%%%c%c", hex[c >> 4], hex[c & 15]);
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(piece, sizeof piece, "%%5Cx%c%c", hex[c >> 4], hex[c & 15]);
    } else {
      std::snprintf(piece, sizeof piece, "%%%c%c", hex[c >> 4], hex[c & 15]);
    }
    out += piece;
  }
  return out;
}

bool ReadBrowseDirectory_E(ThreadStruct &ts, const sstring &directory, std::vector<BrowseEntry> &entries) {
  sstring path = StandardizePathname(ts, directory);
  CHECK_E(ts, false);
  if (!path.endsWith('/')) path += "/";
  DIR *handle = OpenDirectory(path.c_str());
  if (!handle) return false;
  // The loop ends on null both at the end of the directory and on an error. The handle is
  // therefore closed before the error is checked, or a failure would leak it.
  while (const char *name = GetNextDirectoryItem_E(ts, handle, path.c_str(), false)) {
    // Skips hidden names, and with them "." and "..".
    if (name[0] == '.') continue;
    BrowseEntry entry;
    entry.name = name;
    entry.path = path + entry.name;
    entry.kind = IsDirectory(ts, entry.path.c_str()) ? 1 : 0;
    entries.push_back(entry);
  }
  CloseDirectory(handle);
  CHECK_E(ts, false);
  return true;
}

void SortBrowseEntries(std::vector<BrowseEntry> &entries) {
  // Directories (kind 1) come first, then names byte by byte without regard to case. A name that
  // is the start of another sorts before it, since its terminator is the smaller value. Names that
  // differ only in case compare equal, which must give false for std::sort, and their order is not
  // fixed.
  std::sort(entries.begin(), entries.end(), [](const BrowseEntry &a, const BrowseEntry &b) {
    if (a.kind != b.kind) return a.kind > b.kind;
    for (const char *x = a.name.c_str(), *y = b.name.c_str();; x++, y++) {
      const int cx = std::toupper(static_cast<unsigned char>(*x)),
                cy = std::toupper(static_cast<unsigned char>(*y));
      if (cx != cy) return cx < cy;
      if (!cx) return false;
    }
  });
}

void BrowseForPathname_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  const sstring chosen = GetCGIVar(ts, "cgionly_browse_fileselected");
  sstring target = GetCGIVar(ts, "cgionly_browse_for_command");
  // A request whose form names no target uses the one set in the globals.
  if (target.empty()) target = g.browseTarget;
  // The check stands before every outcome, so choosing and cancelling need the same permission as
  // listing.
  RequireBrowser_E(ts, target);
  CHECK_E_VOID(ts);
  // Only known kinds of targets: a name that is no option's shortcut fails.
  long index = 0;
  const bool logSource = IsLogSourceTarget(target, index);
  if (!logSource) {
    // The command found is not needed here; the call is made for the error it raises on an unknown
    // shortcut.
    FindCommandFromShortcut_E(ts, target.c_str());
    CHECK_E_VOID(ts);
  }
  // The statistics server directory is chosen before the pictures can be
  // shown: that page uses text markers.
  const bool imagesPermitted = target != "ssd";
  // The directories must be set up before ImagesAvailable is asked about the pictures.
  PostConfigSetupDirectories_E(ts);
  CHECK_E_VOID(ts);
  const bool images = imagesPermitted && ImagesAvailable(ts);
  if (images) {
    const sstring icon = GenerateHTMLImageString_E(ts, "go.gif", 14, 12, false);
    CHECK_E_VOID(ts);
    SetVariable_E(ts, "GO_ICON", icon);
    CHECK_E_VOID(ts);
  }
  sstring start = GetCGIVar(ts, "cgionly_browse_for_pathname");
  if (start.empty()) {
    start = StartOfTarget_E(ts, target);
    CHECK_E_VOID(ts);
  }
  // Numbered log sources share one name in the page's texts: "lsu3" is shown as "lsu". The form
  // below still carries the full target.
  SetVariable_E(ts, "BROWSE_FOR_COMMAND", logSource ? sstring("lsu") : target);
  CHECK_E_VOID(ts);
  // The field's value when the browser was opened, carried from page to
  // page: Cancel gives it back as though it had been chosen, so the
  // calling page is redrawn as it was.
  const bool carried = g.cgiVariables && g.cgiVariables->count(kOriginalField);
  // On the first page no original is carried yet, so the starting value becomes the original for
  // the pages that follow.
  const sstring original = carried ? GetCGIVar(ts, kOriginalField) : start;
  if (!GetCGIVar(ts, "cgionly_browse_cancel").empty()) {
    // The caller reads the result from this variable, so the old value has to be stored there
    // before returning.
    if (g.cgiVariables) (*g.cgiVariables)["cgionly_browse_fileselected"] = original;
    return;
  }
  // A real choice ends here without output; the caller picks it up from the same request variable.
  if (!chosen.empty() && chosen != "none") return;

  // Written before the page is started, so a failure to save is raised before any of the HTML.
  const sstring configFile = WriteBrowsedConfiguration_E(ts);
  CHECK_E_VOID(ts);
  StartAdministrationPage_E(ts);
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts,
                  "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n"
                  "<title>{BROWSING_TITLE}</title>\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, sstring("<style type=\"text/css\">\n<!--\na{text-decoration:none}\n//-->\n</style>\n") +
                          kScript + "</head>\n<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  GenerateTitleBar_E(ts, "{BROWSING_TITLE}");
  CHECK_E_VOID(ts);
  const sstring post = PageHTML_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<form name=\"browseForm\" action=\"" + post + "\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  // Starts as "none", and plain submit buttons leave it so. Going up, going to a name or creating
  // a directory therefore brings the browser back.
  WritePageText_E(ts, "<input type=\"hidden\" name=\"cgionly_browse_fileselected\" value=\"none\">\n");
  CHECK_E_VOID(ts);
  Hidden_E(ts, "cgionly_browse_for_command", target);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<input type=\"hidden\" name=\"cgionly_scriptsubmit\" value=\"\">\n");
  CHECK_E_VOID(ts);
  Hidden_E(ts, "rfcf", configFile);
  CHECK_E_VOID(ts);
  Hidden_E(ts, kOriginalField, original);
  CHECK_E_VOID(ts);
  SetVariable_E(ts, "IMAGES_AVAILABLE", images ? "true" : "false");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "<center>\n{BROWSE_INSTRUCTIONS}\n</center>\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"5\"><tr><td>\n");
  CHECK_E_VOID(ts);

  // Worked out only now, inside the open table cell, because refused names and failed creations
  // write their messages into the page at this point.
  const sstring directory = CurrentDirectory_E(ts, target, start);
  CHECK_E_VOID(ts);
  SetVariable_E(ts, "BROWSE_FOR_PATHNAME", directory);
  CHECK_E_VOID(ts);
  const sstring shown = PageHTML_E(ts, directory);
  CHECK_E_VOID(ts);
  // Carries the resolved directory, not the one the request sent, so the next step starts from
  // what is shown.
  WritePageText_E(ts, "<input type=\"hidden\" name=cgionly_browse_for_pathname value=\"" + shown + "\">\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<center>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"10\">\n");
  CHECK_E_VOID(ts);
  // The directory is shown as text: its expansion gives back the inert
  // value, which is escaped here.
  WritePageText_E(ts, "<tr><td colspan=\"2\" bgcolor=\"#e0e0e0\"><font size=\"+1\"><b>");
  CHECK_E_VOID(ts);
  SetVariable_E(ts, "BROWSE_FOR_PATHNAME", shown);
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{BROWSE_CONTENTS_OF_LABEL}");
  CHECK_E_VOID(ts);
  // Puts the unescaped directory back once the heading, which needed the escaped form, is written.
  SetVariable_E(ts, "BROWSE_FOR_PATHNAME", directory);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</b></font></td></tr>\n<tr><td>\n<table border=0 cellspacing=0 cellpadding=2>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts,
                  "<tr><td align=center valign=top><b>{BROWSE_NAME}</b></td><td></td><td align=right>"
                  "<b>{BROWSE_SIZE}</b></td></tr>\n");
  CHECK_E_VOID(ts);
  WriteListing_E(ts, directory, images);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</table></td><td valign=\"top\">\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts,
                  "<center><input type=\"submit\" value=\"{BROWSE_UP_TO_TOP_LEVEL_BUTTON}\" "
                  "name=\"cgionly_uptotop\"></center><p>\n"
                  "<center><input type=\"submit\" value=\"{BROWSE_UP_A_LEVEL_BUTTON}\" "
                  "name=\"cgionly_upone\"></center><p>\n"
                  "<p align=\"center\">\n<input type=\"text\" name=\"cgionly_gotodirname\"><br>\n"
                  "<input type=\"submit\" name=\"cgionly_goto\" value=\"{BROWSE_GOTO_BUTTON}\"><br>\n</p>\n"
                  "<hr><p>\n"
                  "<p align=\"center\">\n<input type=\"text\" name=\"cgionly_createdirname\"><br>\n"
                  "<input type=\"submit\" name=\"cgionly_createdir\" value=\"{BROWSE_CREATE_BUTTON}\"><br>\n"
                  "</p>\n<hr><p>\n"
                  "<center><input type=\"submit\" name=\"cgionly_browse_cancel\" value=\"{CANCEL_BUTTON}\">"
                  "</center>\n</td>\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</tr></table>\n<p>\n</center>\n</td></tr></table>\n</form>\n</body>\n</html>\n");
  CHECK_E_VOID(ts);
  FinishAdministrationPage_E(ts);
  CHECK_E_VOID(ts);
}

void RegisterFileBrowserHooks() {
  // Control code calls the browser through this pointer, so registration must come before the
  // first browse request.
  controlHooks.BrowseForPathname_E = BrowseForPathname_E;
}
