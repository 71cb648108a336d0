#include "reports/statistics_page.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "control/counted_text.h"
#include "control/init.h"
#include "control/result_page.h"
#include "control/run.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "net/net_trace.h"
#include "net/smtp.h"
#include "options/post_config.h"
#include "reports/data_availability.h"
#include "reports/field_limit.h"
#include "reports/page_body.h"
#include "reports/page_descriptor.h"
#include "reports/page_head.h"
#include "reports/page_links.h"
#include "server/page_buffer.h"

PageHooks pageHooks;

sstring ExportFileName(const sstring &configName) {
  sstring name;
  for (size_t i = 0; i < configName.length(); i++) {
    const char ch = configName[i];
    const bool kept = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                      ch == '_' || ch == '-' || (ch == '.' && i > 0);
    name += kept ? ch : '_';
  }
  return name;
}

void RestrictFieldLimitsToConfig_E(ThreadStruct &ts, PageDescriptor &page) {
  PageDescriptor *root = ts.config->apparentRootFilter;
  if (!root) return;
  const long n = page.NumFields() < root->NumFields() ? page.NumFields() : root->NumFields();
  for (long f = 0; f < n; f++) {
    FieldLimit *rootLimit = root->GetFieldLimit(f);
    FieldLimit *limit = page.GetFieldLimit(f);
    if (!rootLimit) continue;
    bool contained = limit && rootLimit->Contains_E(*limit);
    CHECK_E_VOID(ts);
    if (!contained) {
      page.SetFieldLimit(f, new FieldLimit(rootLimit));
      CHECK_E_VOID(ts);
    }
  }
}

void OptimizeStatsPage_E(ThreadStruct &, PageDescriptor &, long) {}

namespace {

// The page buffer of the GlobalsStruct, made anew; page output goes there.
void NewPageBuffer_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  delete g.pageBuffer;
  g.pageBuffer = new PageBuffer(ts, 100);
  g.generatingStatisticsPage = true;
}

// The comma-separated export of the page, as the answer to the request
// that asked for it: only its requester receives it, and no file of it
// stays where the statistics server hands files to anyone.
// Each line of the warnings as a header "Warning: 299 - "text"" (RFC 9111
// section 5.5): its control characters left out, quotes and backslashes
// escaped.
std::string WarningHeaders(const std::string &warnings) {
  std::string headers;
  size_t start = 0;
  while (start < warnings.size()) {
    size_t end = warnings.find('\n', start);
    if (end == std::string::npos) end = warnings.size();
    std::string text;
    for (size_t i = start; i < end; i++) {
      const unsigned char c = static_cast<unsigned char>(warnings[i]);
      if (c < 0x20 || c == 0x7f) continue;
      if (c == '"' || c == '\\') text += '\\';
      text += static_cast<char>(c);
    }
    if (!text.empty()) headers += "Warning: 299 - \"" + text + "\"\r\n";
    start = end + 1;
  }
  return headers;
}

void SendExport_E(ThreadStruct &ts, PageDescriptor &page) {
  PageBuffer exportBuffer(ts, 100);
  CHECK_E_VOID(ts);
  ts.exportPageBuffer = &exportBuffer;
  ts.exportTablesNotAvailable.clear();
  GenerateStatisticsPage_E(ts, page);
  ts.exportPageBuffer = nullptr;
  CHECK_E_VOID(ts);
  // Tables left out are named in the reply's Warning headers: its body is
  // the export alone, and there is no page to show their boxes.
  std::string warnings;
  ExportedTablesComplete_E(ts, exportBuffer, ts.globals->cgiRequest ? &warnings : nullptr);
  CHECK_E_VOID(ts);
  const std::string warningHeaders = WarningHeaders(warnings);
  // Control characters of the items go out as escapes, as on the command
  // line.
  const sstring table =
      ControlCharactersEscaped(sstring(exportBuffer.GetString(), exportBuffer.Length()), "", true);
  const std::string rows(table.c_str(), table.length());
  std::string answer(ts.responseHeaders.c_str(), ts.responseHeaders.length());
  answer += warningHeaders;
  answer += "Content-Type: text/csv\r\nContent-Disposition: attachment; filename=\"";
  answer += ExportFileName(ts.config->config_name).c_str();
  answer += ".csv\"\r\nContent-Length: " + std::to_string(rows.size()) + "\r\n\r\n" + rows;
  WriteIPCResultBytes_E(ts, answer);
}

void SendPageByEmail_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  // The subject option's own references are expanded; the profile's and
  // the view's names stand in it as they are, not escaped for a page.
  SetLanguageModuleLocalVariable_E(ts, "CONFIG_NAME", InertText(c.config_name));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "VIEW_TO_SEND_BY_EMAIL", InertText(c.view_to_send_by_email));
  CHECK_E_VOID(ts);
  char *subject = ProcessDocPage_E(ts, c.view_email_subject.c_str());
  CHECK_E_VOID(ts);
  sstring subjectText = subject ? subject : "";
  sstring charset;
  if (VariableDefined_E(ts, "CONTENT_TYPE_CHARSET") && hooks.GetLanguageModuleVariable_E)
    charset = hooks.GetLanguageModuleVariable_E(ts, "CONTENT_TYPE_CHARSET");
  CHECK_E_VOID(ts);
  const char *images = g.mimeImagesBuffer ? g.mimeImagesBuffer->GetString() : "";
  if (g.mimeBoundary.empty()) g.mimeBoundary = NewViewEmailBoundary();
  std::string message = ComposeViewEmailMessage_E(ts, subjectText, c.return_address, c.view_email_address,
                                                  charset, g.mimeBoundary, g.pageBuffer->GetString(), images);
  CHECK_E_VOID(ts);
  SendSMTPEmailMessage_E(ts, c.view_email_address.c_str(), message.c_str());
}

// Answers with the GIF file at path: its length and type lines, a blank
// line, then the file's bytes.
void SendGraphImage_E(ThreadStruct &ts, const sstring &path) {
  std::FILE *in = std::fopen(path.c_str(), "rb");
  if (!in) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", path, std::strerror(errno));
    return;
  }
  std::string bytes;
  char block[1000];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, in)) > 0) bytes.append(block, got);
  const bool failed = std::ferror(in);
  const int error = errno;
  std::fclose(in);
  if (failed) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", path, std::strerror(error));
    return;
  }
  char head[96];
  std::snprintf(head, sizeof head, "Content-Length: %lu\r\nContent-type: image/gif\r\n\r\n",
                static_cast<unsigned long>(bytes.size()));
  WriteIPCResultBytes_E(ts, head + bytes);
}

// "The page of the view "Overview" written (1,234 bytes)." on the run's
// messages.
void WritePageSummary_E(ThreadStruct &ts, unsigned long bytes) {
  WriteSummary_E(ts, "{MSG_PAGE_SUMMARY}",
                 {CurrentViewName(ts), FormatInteger(ts, static_cast<long>(bytes))});
}

}  // namespace

void GenerateStatsPage_E(ThreadStruct &ts, PageDescriptor &callerPage) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  PageDescriptor page(callerPage);
  // A command-line page is kept as a file: it has no live controls, as the
  // static pages have none.
  if (!g.cgiRequest && !g.notCGIMode && c.configuration_mode == "view_statistics") g.interactive = false;
  if (!ts.savedViewingOptions.empty()) {
    const sstring saved = ts.savedViewingOptions;
    ReadConfigString_E(ts, saved, "(internal config restoring viewing options)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
    PostConfigSetupPages_E(ts);
    CHECK_E_VOID(ts);
    if (c.pageFilter) page = *c.pageFilter;
  }
  RestrictFieldLimitsToConfig_E(ts, page);
  CHECK_E_VOID(ts);
  // Only a graph drawn for this page is ever sent as its image.
  g.graphImagePathname = "";
  NewPageBuffer_E(ts);
  CHECK_E_VOID(ts);
  if (g.databaseInfo && !g.databaseInfo->initialized) {
    InitializeDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  if (c.internal_scratch_option == "exportvisible" || c.internal_scratch_option == "exportall") {
    SendExport_E(ts, page);
    g.generatingStatisticsPage = false;
    return;
  }
  GenerateHTMLHeader_E(ts, page);
  CHECK_E_VOID(ts);
  GenerateStatisticsPage_E(ts, page);
  CHECK_E_VOID(ts);
  GenerateHTMLFooter_E(ts, page);
  CHECK_E_VOID(ts);
  // Page output leaves the buffer; the buffer stays with the state.
  PageBuffer *built = g.pageBuffer;
  g.pageBuffer = nullptr;
  if (c.configuration_mode == "export_view_table") {
    g.pageBuffer = built;
    return;
  }
  if (c.generate_image) {
    // The answer is the date/time graph drawn for this page, not the page.
    g.pageBuffer = built;
    g.generatingStatisticsPage = false;
    if (g.graphImagePathname.empty()) {
      RaisePlain(ts, "No graph image was drawn for this page", __FILE__, __LINE__);
      return;
    }
    SendGraphImage_E(ts, g.graphImagePathname);
    return;
  }
  g.pageBuffer = built;
  if (c.configuration_mode == "send_view_by_email") {
    // The composed message reads the page from the buffer; no further page
    // output follows until it is sent.
    SendPageByEmail_E(ts);
    g.generatingStatisticsPage = false;
    return;
  }
  if (c.configuration_mode != "generate_html_files") {
    sstring text = built->GetString();
    g.pageBuffer = nullptr;
    // A command-line run gives the page on standard output; a web request's
    // page is its task's result.
    if (g.cgiRequest) {
      WriteResultPage_E(ts, text.c_str());
    } else {
      // Item texts come from logs: their control characters go out as
      // escapes, never to the terminal.
      const sstring page = ControlCharactersEscaped(text, "", true);
      WriteRunData(ts, page);
      WritePageSummary_E(ts, page.length());
    }
    g.pageBuffer = built;
  }
  g.generatingStatisticsPage = false;
}
