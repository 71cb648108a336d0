/*
 * Writes the start and the end of a statistics page into the page being built.
 * GenerateHTMLHeader_E opens the page either with plain HTML or with the sections of a page frame,
 * which RunPageFrameCommand_E cuts from a command's output and stores in the globals.
 * GenerateHTMLFooter_E relies on that same stored state to close the page in the matching way,
 * after the optional information bar and the configured footer texts. Output goes out in small
 * steps with an error test between them, so a failure can leave a partly written page and the
 * error set on the thread.
 */
#include "reports/page_head.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "config/read_command_line_config.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "reports/page_descriptor.h"
#include "reports/page_fonts.h"
#include "reports/report_hooks.h"
#include "reports/subview.h"
#include "server/add_to_cgi.h"

namespace {

// A configured text, expanded or as it stands as the profile asks.
void AddConfiguredText_E(ThreadStruct &ts, const char *text) {
  // An unset text writes nothing, so callers can pass settings and frame sections without testing
  // them.
  if (!text || !*text) return;
  if (ts.config->preprocess_headers_and_footers)
    AddToCGIPageProcessed_E(ts, text);
  else
    AddToCGIPage_E(ts, text);
}

// Reads the whole file on each call and treats it like a configured text, so the same expansion
// setting applies. An empty path means no file, while a failed read leaves the error set.
void AddConfiguredFile_E(ThreadStruct &ts, const sstring &path) {
  if (path.empty()) return;
  sstring text;
  ReadStringFromFile_E(ts, text, path);
  CHECK_E_VOID(ts);
  AddConfiguredText_E(ts, text.c_str());
}

// A copy of n bytes of text, NUL-terminated.
char *CopySection_E(ThreadStruct &ts, const char *text, size_t n, const char *purpose) {
  // The extra byte holds the terminator. The caller owns the copy and releases it with
  // quarvel_free.
  char *copy = static_cast<char *>(quarvel_malloc_E(ts, n + 1, purpose));
  CHECK_E(ts, nullptr);
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// The small form of the update and rebuild commands: it posts the form
// token, so a link followed from elsewhere cannot start a build.
void AddDatabaseCommandForm_E(ThreadStruct &ts, const sstring &program, const sstring &configName,
                              const char *mode, const char *label) {
  // The program and configName arguments go into attributes as they stand, so the caller must have
  // escaped them. The label is different: it is expanded and escaped here.
  AddToCGIPage_E(ts, "<form style=\"display:inline\" action=\"", program.c_str(), "\" method=\"POST\">");
  CHECK_E_VOID(ts);
  REQUIRE_SEAM(ts, reportHooks.AddFormAuthenticationVariables_E, kFormTokenCapability, );
  reportHooks.AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"hidden\" name=\"rfcf\" value=\"", configName.c_str(), "\">");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"hidden\" name=\"configuration_mode\" value=\"", mode, "\">");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"hidden\" name=\"internal_scratch_option\" value=\"view_next\">");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"submit\" value=\"");
  CHECK_E_VOID(ts);
  // Expansion comes first and escaping second, because the expanded text may itself hold
  // characters that would end the value attribute.
  char *text = ProcessDocPage_E(ts, label);
  CHECK_E_VOID(ts);
  sstring escaped = EscapeForForm_E(ts, text ? text : "");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, escaped.c_str(), "\"></form>");
}

// The bookmark button: a small form that posts the page (its temporary
// configuration, view and filters) back with the form token, asking for a
// bookmark of it.
void AddBookmarkForm_E(ThreadStruct &ts, const sstring &program, const PageDescriptor &page) {
  // The program argument must arrive already escaped, whereas the field values are escaped in the
  // loop below.
  ConfigStruct &c = *ts.config;
  AddToCGIPage_E(ts, "<form name=\"bookmarkForm\" style=\"display:inline\" action=\"", program.c_str(),
                 "\" method=\"POST\">");
  CHECK_E_VOID(ts);
  REQUIRE_SEAM(ts, reportHooks.AddFormAuthenticationVariables_E, kFormTokenCapability, );
  reportHooks.AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  // Fetched before the table is built, so that a failure stops here and no form is sent with an
  // empty filter text.
  const sstring filters = page.AsString_E();
  CHECK_E_VOID(ts);
  // The profile is named by the file it was read from if there is one, otherwise by its own name.
  const sstring fields[][2] = {
      {"rfcf", c.read_from_config_file.empty() ? c.config_name : c.read_from_config_file},
      {"cm", "vs"},
      {"asv", std::to_string(ts.globals->currentViewNumber).c_str()},
      {"filters", filters},
      {"gb", "t"},
  };
  for (const auto &field : fields) {
    // Names and filter texts can contain quotes or angle brackets, which would otherwise break out
    // of the attribute.
    const sstring value = EscapeForForm_E(ts, field[1]);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<input type=\"hidden\" name=\"", field[0].c_str(), "\" value=\"", value.c_str(),
                   "\">");
    CHECK_E_VOID(ts);
  }
  char *label = ProcessDocPage_E(ts, "{BOOKMARK_LABEL}");
  CHECK_E_VOID(ts);
  const sstring shown = EscapeForForm_E(ts, label ? label : "");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"submit\" value=\"", shown.c_str(), "\"></form>");
}

}  // namespace

// The generated functions work on a form named pageForm, which must contain the hidden fields they
// set.
void WriteStatisticsPageScripts_E(ThreadStruct &ts) {
  // Each pair is a script function and the hidden field it sets. For example, editFilters() sets
  // cgionly_editFilters and cgionly_scriptsubmit to true and then submits the form.
  static const char *const kFilterFunctions[][2] = {
      {"editFilters", "cgionly_editFilters"},
      {"clearAllFilters", "cgionly_clearAllFilters"},
      {"editSessionFilters", "cgionly_editSessionFilters"},
      {"clearAllSessionFilters", "cgionly_clearAllSessionFilters"},
  };
  sstring text = "<script type=\"text/javascript\">\n<!--\n";
  for (const auto &f : kFilterFunctions) {
    text += sstring("function ") + f[0] + "() {\n";
    text += sstring("  document.pageForm.") + f[1] + ".value = true;\n";
    text += "  document.pageForm.cgionly_scriptsubmit.value = true;\n";
    text += "  document.pageForm.submit();\n";
    text += "}\n";
  }
  // The fixed window name makes every documentation link reuse one window, and focus() brings it
  // forward if it is already open.
  text += "function docsLink(url) {\n";
  text += "  w = window.open(url, 'quarvel_docs');\n";
  text += "  w.focus();\n";
  text += "}\n";
  text += "//-->\n</script>\n";
  text += "<style type=\"text/css\">\n<!--\na{text-decoration:none}\n//-->\n</style>\n";
  AddToCGIPage_E(ts, text.c_str());
}

// Runs the page frame command, reads all its output and cuts it at the head tag and the statistics
// token into three sections. The sections are kept in the globals, which own them.
void RunPageFrameCommand_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  const sstring command = ts.config->page_frame_command;
  // The command goes through the shell. One that the shell cannot find still gives a valid pipe
  // with no output, so it ends in the missing token error below rather than here.
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_EXECUTE_COMMAND}", command);
    return;
  }
  unsigned long capacity = 1000;
  unsigned long length = 0;
  // One byte more than the capacity is reserved here and at each growth, so the terminator fits
  // even when the buffer is full.
  char *buffer = static_cast<char *>(
      quarvel_malloc_E(ts, capacity + 1, "allocating buffer to read page frame command output"));
  if (ts.errorOccurred) {
    pclose(pipe);
    return;
  }
  // Reads until the output ends, doubling the buffer each time it fills. For 2500 bytes the reads
  // return 1000, 1000 and 500 bytes while the capacity goes from 1000 to 2000 to 4000.
  for (;;) {
    size_t asked = capacity - length;
    size_t got = std::fread(buffer + length, 1, asked, pipe);
    length += got;
    // fread returns less than asked only at the end of the output or on a read error, so no
    // further read is needed.
    if (got < asked) break;
    char *grown = static_cast<char *>(quarvel_realloc_E(
        ts, buffer, capacity * 2 + 1, "reallocating buffer to read page frame command output"));
    // The old buffer is still held when growing fails, which is why the result goes to a separate
    // pointer first.
    if (ts.errorOccurred) {
      quarvel_free(buffer);
      pclose(pipe);
      return;
    }
    buffer = grown;
    capacity *= 2;
  }
  pclose(pipe);
  buffer[length] = '\0';

  // The short token is preferred wherever it stands; the longer one is looked for only when the
  // short one is absent. tokenLength must follow the choice, because the footer starts right after
  // the token.
  const char *token = std::strstr(buffer, "[[[STATISTICS]]]");
  size_t tokenLength = std::strlen("[[[STATISTICS]]]");
  if (!token) {
    token = std::strstr(buffer, "[[[QUARVEL-STATISTICS]]]");
    tokenLength = std::strlen("[[[QUARVEL-STATISTICS]]]");
  }
  // Only the bare tag in these three spellings is recognized.
  const char *head = std::strstr(buffer, "<head>");
  if (!head) head = std::strstr(buffer, "<HEAD>");
  if (!head) head = std::strstr(buffer, "<Head>");
  // When both marks are absent, the missing token is the one reported.
  if (!token) {
    quarvel_free(buffer);
    RAISE_ERROR_PARAMS(ts, "{ERROR_NO_PAGE_FRAME_TOKEN}", command);
    return;
  }
  if (!head) {
    quarvel_free(buffer);
    RAISE_ERROR_PARAMS(ts, "{ERROR_NO_PAGE_FRAME_HEAD_TAG}", command);
    return;
  }
  // The middle section runs from the head tag to the token, so a token in front of the tag would
  // give a negative length, which becomes a huge size_t.
  if (token < head) {
    quarvel_free(buffer);
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // The header ends just before the head tag, the middle begins with that tag, and the token
  // itself is dropped. Output made of A, the head tag, B, the token and C gives A, then the tag
  // with B, then C.
  char *header =
      CopySection_E(ts, buffer, static_cast<size_t>(head - buffer), "Allocating page frame header section");
  // After a failed copy the later ones are skipped and stay null, so the cleanup below can treat
  // all three alike.
  char *middle = ts.errorOccurred ? nullptr
                                  : CopySection_E(ts, head, static_cast<size_t>(token - head),
                                                  "Allocating page frame middle section");
  const char *after = token + tokenLength;
  char *footer = ts.errorOccurred
                     ? nullptr
                     : CopySection_E(ts, after, std::strlen(after), "Allocating page frame footer section");
  quarvel_free(buffer);
  if (ts.errorOccurred) {
    quarvel_free(header);
    quarvel_free(middle);
    quarvel_free(footer);
    return;
  }
  // The stored sections are replaced only once all three new ones exist, so a failure keeps the
  // former set whole.
  quarvel_free(g.pageHeaderText);
  quarvel_free(g.pageFrameText);
  quarvel_free(g.pageFooterText);
  g.pageHeaderText = header;
  g.pageFrameText = middle;
  g.pageFooterText = footer;
}

// Gives the charset tag, or an empty text when the language module defines no charset or cannot be
// asked. An error also gives an empty text but stays set, so the caller has to test for it.
sstring CharsetMetaTag_E(ThreadStruct &ts) {
  if (!VariableDefined_E(ts, "CONTENT_TYPE_CHARSET") || !hooks.GetLanguageModuleVariable_E) return "";
  const sstring charset = hooks.GetLanguageModuleVariable_E(ts, "CONTENT_TYPE_CHARSET");
  if (ts.errorOccurred || charset.empty()) return "";
  const char *escaped = EscapeStringForHTML_E(ts, charset.c_str());
  if (ts.errorOccurred) return "";
  return sstring("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + escaped + "\">\n";
}

void GenerateHTMLHeader_E(ThreadStruct &ts, const PageDescriptor &) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  // The command runs only while no header section is stored. Later pages that share these globals
  // reuse the sections.
  if (!g.pageHeaderText && !c.page_frame_command.empty()) {
    RunPageFrameCommand_E(ts);
    CHECK_E_VOID(ts);
  }
  // This also covers sections stored by the call just above. The frame then replaces the plain
  // doctype, title and body tags of the other branch.
  if (g.pageHeaderText) {
    AddConfiguredText_E(ts, g.pageHeaderText);
    CHECK_E_VOID(ts);
    WriteStatisticsPageScripts_E(ts);
    CHECK_E_VOID(ts);
    AddConfiguredText_E(ts, g.pageFrameText);
    CHECK_E_VOID(ts);
  } else {
    AddToCGIPage_E(ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n", "<html>\n",
                   "<head>\n", "<title>");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{STATISTICS_TITLE}</title>\n");
    CHECK_E_VOID(ts);
    const sstring charset = CharsetMetaTag_E(ts);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, charset.c_str());
    CHECK_E_VOID(ts);
    WriteStatisticsPageScripts_E(ts);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</head>\n");
    CHECK_E_VOID(ts);
    sstring color = ColorToHTMLColor(c.statistics_page_background_color, 0.5);
    AddToCGIPage_E(ts, "<body bgcolor=\"", color.c_str(), "\">\n");
    CHECK_E_VOID(ts);
  }
  // The text comes before the file here, and the footer writes them the other way round, so the
  // two pairs nest around the page body.
  AddConfiguredText_E(ts, c.page_header.c_str());
  CHECK_E_VOID(ts);
  AddConfiguredFile_E(ts, c.page_header_file);
  CHECK_E_VOID(ts);
}

// Closes what GenerateHTMLHeader_E opened. Without a current subview, or when its information bar
// is hidden, only the bar is left out; the footer texts and closing tags still follow.
void GenerateHTMLFooter_E(ThreadStruct &ts, const PageDescriptor &page) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  // The cast is unchecked, so currentSubview must be null or point to a Subview.
  Subview *subview = static_cast<Subview *>(g.currentSubview);
  if (subview && subview->IsViewElementVisible("InfoBar")) {
    AddToCGIPage_E(ts, "<table width=\"100%\" border=\"1\" cellpadding=\"0\" cellspacing=\"0\"><tr>\n");
    CHECK_E_VOID(ts);
    if (c.show_statistics_credit_in_information_banner) {
      AddToCGIPage_E(ts, "<td bgcolor=\"#f0f0f0\" align=\"center\">\n");
      CHECK_E_VOID(ts);
      AddFontStartToCGIPage_E(ts, TextTypeInfobar);
      CHECK_E_VOID(ts);
      AddToCGIPageProcessed_E(ts, "{CREDIT_LINE}");
      CHECK_E_VOID(ts);
      AddFontEndToCGIPage_E(ts, TextTypeInfobar);
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, "</td>\n");
      CHECK_E_VOID(ts);
    }
    // A bookmark is made only for a login (the administrator's or a
    // viewer's session), from its form with the session's token.
    if (g.interactive && (ts.isAdministrator || ts.loginSession)) {
      AddToCGIPage_E(ts, "<td bgcolor=\"#f0f0f0\" align=center>\n");
      CHECK_E_VOID(ts);
      AddFontStartToCGIPage_E(ts, TextTypeInfobar);
      CHECK_E_VOID(ts);
      // AddBookmarkForm_E writes the address into an attribute unchanged, so it is escaped first.
      const sstring action = EscapeForForm_E(ts, g.executablePath);
      CHECK_E_VOID(ts);
      AddBookmarkForm_E(ts, action, page);
      CHECK_E_VOID(ts);
      AddFontEndToCGIPage_E(ts, TextTypeInfobar);
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, "</td>\n");
      CHECK_E_VOID(ts);
    }
    AddToCGIPage_E(ts, "<td bgcolor=\"#f0f0f0\" align=\"center\">\n");
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypeInfobar);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{CONFIGURATION}: ");
    CHECK_E_VOID(ts);
    // The hook is needed for every information bar, even for a reader who gets no links, since its
    // answer decides both the profile link and the command forms.
    REQUIRE_SEAM(ts, reportHooks.DirectQuarvelLinksAvailable, kPageLinksCapability, );
    const bool direct = reportHooks.DirectQuarvelLinksAvailable(ts);
    sstring program = EscapeForForm_E(ts, g.executablePath);
    CHECK_E_VOID(ts);
    // The name is needed in two forms. For an address its spaces are escaped first and the result
    // is then made fit for an attribute; as visible text it needs only the second step.
    sstring escapedName = EscapeSpaces_E(ts, c.config_name, false);
    CHECK_E_VOID(ts);
    sstring linkName = EscapeForForm_E(ts, escapedName);
    CHECK_E_VOID(ts);
    sstring shownName = EscapeForForm_E(ts, c.config_name);
    CHECK_E_VOID(ts);
    if (direct && ts.isAdministrator) {
      AddToCGIPage_E(ts, "<a href=\"", program.c_str(), "?open+%22", linkName.c_str(), "%22\">");
      CHECK_E_VOID(ts);
    }
    AddToCGIPage_E(ts, shownName.c_str());
    CHECK_E_VOID(ts);
    // This condition must stay the same as the one that opened the link above, or the tags would
    // no longer pair up.
    if (direct && ts.isAdministrator) {
      AddToCGIPage_E(ts, "</a>");
      CHECK_E_VOID(ts);
    }
    // The update and rebuild commands are forms carrying the session's
    // token: a page read off-line has neither.
    if (direct && g.interactive && (ts.isAdministrator || c.allow_viewers_to_rebuild)) {
      AddToCGIPage_E(ts, "<br>\n");
      CHECK_E_VOID(ts);
      sstring formName = EscapeForForm_E(ts, c.config_name);
      CHECK_E_VOID(ts);
      // The two forms differ only in mode and label, and both use the name already escaped above.
      AddDatabaseCommandForm_E(ts, program, formName, "update_database", "{UPDATE_DATABASE}");
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, " / ");
      CHECK_E_VOID(ts);
      AddDatabaseCommandForm_E(ts, program, formName, "create_database", "{REBUILD_DATABASE}");
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, " ");
      CHECK_E_VOID(ts);
    }
    AddFontEndToCGIPage_E(ts, TextTypeInfobar);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</td>\n");
    CHECK_E_VOID(ts);
    if (g.interactive && ts.isAdministrator) {
      AddToCGIPage_E(ts, "<td bgcolor=\"#f0f0f0\" align=\"center\">\n");
      CHECK_E_VOID(ts);
      AddFontStartToCGIPage_E(ts, TextTypeInfobar);
      CHECK_E_VOID(ts);
      // The opening tag is split over two calls: the address is written as it stands, while the
      // label after the closing bracket must be expanded. The logout link below does the same.
      AddToCGIPage_E(ts, "<a href=\"", program.c_str(), "?admin\"");
      CHECK_E_VOID(ts);
      AddToCGIPageProcessed_E(ts, ">{GO_TO_MAIN_MENU}</a>");
      CHECK_E_VOID(ts);
      AddFontEndToCGIPage_E(ts, TextTypeInfobar);
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, "</td>\n");
      CHECK_E_VOID(ts);
    }
    // A page read off-line (static, mailed) has no login to end.
    if (g.interactive && !ts.isAdministrator && ts.authenticatedUsername != kViewerUser) {
      AddToCGIPage_E(ts, "<td bgcolor=\"#f0f0f0\" align=\"center\">\n");
      CHECK_E_VOID(ts);
      AddFontStartToCGIPage_E(ts, TextTypeInfobar);
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, "<a href=\"", program.c_str(), "?logout+%22", linkName.c_str(), "%22\"");
      CHECK_E_VOID(ts);
      AddToCGIPageProcessed_E(ts, ">{LOGOUT_BUTTON}</a>");
      CHECK_E_VOID(ts);
      AddFontEndToCGIPage_E(ts, TextTypeInfobar);
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, "</td>\n");
      CHECK_E_VOID(ts);
    }
    AddToCGIPage_E(ts, "</tr></table>\n");
    CHECK_E_VOID(ts);
  }
  // The file comes before the text, the reverse of the header's order.
  AddConfiguredFile_E(ts, c.page_footer_file);
  CHECK_E_VOID(ts);
  AddConfiguredText_E(ts, c.page_footer.c_str());
  CHECK_E_VOID(ts);
  // A stored footer section means the page began with the frame's own sections, so the frame's
  // ending closes it. Otherwise the body and html tags written by the plain header are closed
  // here.
  if (g.pageFooterText) {
    AddConfiguredText_E(ts, g.pageFooterText);
  } else {
    AddToCGIPage_E(ts, "</body>\n", "</html>\n");
  }
}
