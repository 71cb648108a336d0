/*
 * Builds the documentation pages: a single topic, a category table, the whole documentation, the
 * results of a documentation search, and an option's help on a terminal. ShowHelpOn_E picks the
 * builder from the topic; the builder takes text from the language module or the option table and
 * writes it to the current page buffer, expanded or as is. A search runs the same builders: while
 * docsSearchTerm is set, they test their text for the term and add a row to docsSearchResults
 * instead of writing a page. The search term and the current buffer are shared through ts.globals,
 * so they must be put back on every way out.
 */
#include "language/help_pages.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_hooks.h"
#include "language/language_module.h"

namespace {

// A search is on exactly while the term is set: GenerateSearchDocsPage_E sets it after writing its
// own heading, and SearchState clears it. The builders below ask this to choose between writing a
// page and testing text for a match.
bool SearchRuns(ThreadStruct &ts) {
  return ts.globals->docsSearchTerm != nullptr;
}

// Appends text to the page unexpanded.
void Add_E(ThreadStruct &ts, const char *text) {
  REQUIRE_HOOK_VOID(ts, AddToCGIPage_E, kWebPagesCapability);
  hooks.AddToCGIPage_E(ts, text);
  CHECK_E_VOID(ts);
}
void Add_E(ThreadStruct &ts, const sstring &text) {
  Add_E(ts, text.c_str());
}

void StartPage_E(ThreadStruct &ts) {
  REQUIRE_HOOK_VOID(ts, StartCGIPage_E, kWebPagesCapability);
  hooks.StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
}

void ClosePage_E(ThreadStruct &ts) {
  // Both hooks are required before either is called, so a missing send hook cannot leave a page
  // closed but unsent.
  REQUIRE_HOOK_VOID(ts, CloseCGIPage_E, kWebPagesCapability);
  REQUIRE_HOOK_VOID(ts, SendCGIPage_E, kWebPagesCapability);
  hooks.CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  hooks.SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
}

// The frame's end: footer, close, send.
void FinishFrame_E(ThreadStruct &ts) {
  AddToCGIPageProcessed_E(ts, "{DOCS_FOOTER_TEMPLATE}\n");
  CHECK_E_VOID(ts);
  ClosePage_E(ts);
  CHECK_E_VOID(ts);
}

// A topic (or a part of one) as it may be shown: HTML-escaped, then made
// inert, so it reaches the page as the characters typed.
sstring SafeTopicText_E(ThreadStruct &ts, const char *text) {
  const char *escaped = EscapeStringForHTML_E(ts, text);
  CHECK_E(ts, sstring());
  return InertText(escaped);
}

// Expands and decodes text, then copies the result out of the temporary-string pool. The copy
// outlives a ResetTempString; the pointer from ProcessDocPage_E does not.
sstring Expanded_E(ThreadStruct &ts, const sstring &text) {
  char *expanded = ProcessDocPage_E(ts, text.c_str(), true);
  CHECK_E(ts, sstring());
  return sstring(expanded);
}

// The search term and the searched text are both folded to lower case, which makes the search
// ignore case: "Log" is kept as "log" and is found in "LOGS".
sstring LowerCopy(const char *text) {
  sstring s(text);
  s.ConvertToLowercase();
  return s;
}

// Swaps a private page buffer in while a search runs, and back.
class PrivateBuffer {
 public:
  explicit PrivateBuffer(ThreadStruct &ts) : ts_(ts) {}
  ~PrivateBuffer() { Restore(); }
  PrivateBuffer(const PrivateBuffer &) = delete;
  PrivateBuffer &operator=(const PrivateBuffer &) = delete;

  void Begin_E() {
    REQUIRE_HOOK_VOID(ts_, NewPageBuffer, kWebPagesCapability);
    REQUIRE_HOOK_VOID(ts_, PageBufferText, kWebPagesCapability);
    buffer_ = hooks.NewPageBuffer(ts_, 100);
    CHECK_E_VOID(ts_);
    // Reached only when the buffer was made: after a failed NewPageBuffer active_ is still false,
    // and the destructor changes nothing.
    kept_ = ts_.globals->pageBuffer;
    ts_.globals->pageBuffer = buffer_;
    active_ = true;
  }
  // The private text in lower case.
  sstring LowerText() { return LowerCopy(hooks.PageBufferText(buffer_)); }
  void Restore() {
    // Callers restore by hand once they have the text, and the destructor calls this again;
    // active_ makes the second call do nothing. The kept buffer goes back before the private one
    // is deleted, so the current page does not point at a deleted buffer. LowerText must be called
    // before this.
    if (!active_) return;
    ts_.globals->pageBuffer = kept_;
    DeleteThroughHook(buffer_);
    active_ = false;
  }

 private:
  ThreadStruct &ts_;
  PageBuffer *buffer_ = nullptr;
  PageBuffer *kept_ = nullptr;
  bool active_ = false;
};

bool IsSecretOption(const ConfigCommand *command) {
  // The hook decides alone when it is set. Without it the name decides, and "password" anywhere in
  // the name counts.
  if (languageHooks.IsSecretOption) return languageHooks.IsSecretOption(command);
  return std::strstr(command->GetName(), "password") != nullptr;
}

const char *CategoryShortName(long category) {
  // An index outside the table and an empty slot both give the empty string, so callers can append
  // the result without a test. The range is checked before the table is read.
  if (category < kCategoryFirst || category > kCategoryLast || !categoryshortnames[category]) return "";
  return categoryshortnames[category];
}

std::vector<ConfigCommand *> &OptionTable(ThreadStruct &ts) {
  // The shared empty vector lets callers loop without testing for a configuration. It is handed
  // out by reference and must stay empty.
  static std::vector<ConfigCommand *> none;
  if (!ts.config || !ts.config->optionTable) return none;
  return *ts.config->optionTable;
}

void ShowAllDocumentation_E(ThreadStruct &ts);
void ShowCategoryPage_E(ThreadStruct &ts, const sstring &name);

// The search state, cleared however the search page ends.
class SearchState {
 public:
  explicit SearchState(ThreadStruct &ts) : ts_(ts) {}
  ~SearchState() {
    GlobalsStruct &globals = *ts_.globals;
    // When an error unwinds, the inner guards have run first, so the current buffer is the results
    // buffer again and the kept page must go back before the results are deleted below. Once
    // GenerateSearchDocsPage_E has started its final page, the test fails and that page stays
    // current.
    if (globals.pageBuffer == globals.docsSearchResults) globals.pageBuffer = kept_;
    quarvel_free(globals.docsSearchTerm);
    // The null is what ends the search mode, since SearchRuns looks only at the pointer.
    globals.docsSearchTerm = nullptr;
    DeleteThroughHook(globals.docsSearchResults);
    // The count and the heading flag are cleared too, so the next search in this thread starts
    // from nothing.
    globals.docsSearchMatches = 0;
    globals.docsSearchHeadingWritten = false;
  }
  SearchState(const SearchState &) = delete;
  SearchState &operator=(const SearchState &) = delete;
  void Keep(PageBuffer *kept) { kept_ = kept; }
  PageBuffer *Kept() const { return kept_; }

 private:
  ThreadStruct &ts_;
  PageBuffer *kept_ = nullptr;
};

}  // namespace

// Returns the title or the contents of a page unexpanded, for example the value of
// "DOCS_PAGE_TITLE_toc" for the title of "toc". A name without an entry gives the name itself,
// escaped and inert, so the caller can expand either result.
sstring GetDocPage_E(ThreadStruct &ts, const char *name, bool title) {
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E(ts, sstring());
  sstring key = sstring(title ? "DOCS_PAGE_TITLE_" : "DOCS_PAGE_CONTENTS_") + name;
  bool defined = VariableDefined_E(ts, key);
  CHECK_E(ts, sstring());
  if (!defined) return SafeTopicText_E(ts, name);
  sstring text = GetLanguageModuleVariable_E(ts, key);
  CHECK_E(ts, sstring());
  return text;
}

// A title that the dictionary holds comes back unexpanded; a missing title and the contents come
// back expanded but not decoded. Callers treat the results alike and expand them once more.
sstring GetFAQPage_E(ThreadStruct &ts, const char *name, bool title) {
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E(ts, sstring());
  if (title) {
    sstring key = sstring("FAQ_TITLE_") + name;
    bool defined = VariableDefined_E(ts, key);
    CHECK_E(ts, sstring());
    if (defined) {
      sstring text = GetLanguageModuleVariable_E(ts, key);
      CHECK_E(ts, sstring());
      return text;
    }
    sstring safe = SafeTopicText_E(ts, name);
    CHECK_E(ts, sstring());
    // By the expander's rules an undefined variable falls back to an option of that long name and
    // then to the text between the brackets, so an unknown entry is normally titled "FAQ_TITLE_"
    // followed by the typed name.
    char *expanded = ExpandDocText_E(ts, ("{FAQ_TITLE_" + safe + "}").c_str());
    CHECK_E(ts, sstring());
    return sstring(expanded);
  }
  sstring safe = SafeTopicText_E(ts, name);
  CHECK_E(ts, sstring());
  // Set before the expansion below, because local variables are looked up first and the text of
  // {FAQ_PAGE} can name the entry only through them.
  SetLanguageModuleLocalVariable_E(ts, "FAQPAGENAME", safe);
  CHECK_E(ts, sstring());
  // Left undecoded: the caller expands the text once more and decodes it
  // then, so that escapes (and a name from the request) stay inert.
  char *expanded = ExpandDocText_E(ts, "{FAQ_PAGE}");
  CHECK_E(ts, sstring());
  return sstring(expanded);
}

// With full, writes the header template or, once helpPageStarted is set, just a rule and a
// heading, so that the parts of a combined page do not repeat the template. Without full, label is
// ignored and only the form's end and a paragraph are written. The label can reach the expander,
// so typed text must be inert before it is passed in.
void GenerateDocsHeader_E(ThreadStruct &ts, const char *label, bool full) {
  REQUIRE_CONFIG_HOOK_VOID(ts, PostConfigSetupDirectories_E, "the option catalogue");
  configHooks.PostConfigSetupDirectories_E(ts);
  CHECK_E_VOID(ts);
  if (full) {
    const sstring &helpOn = ts.config->help_on;
    // "docs-faq" is tested first because it would also pass the "docs-" test and select the other
    // tab. The choice follows help_on from the configuration, not the part being written; for a
    // topic such as "cat-all" DOCS_TAB stays as it was.
    if (helpOn.startsWith("faq-") || helpOn == "docs-faq") {
      SetLanguageModuleLocalVariable_E(ts, "DOCS_TAB", "FAQ");
    } else if (helpOn.startsWith("docs-")) {
      SetLanguageModuleLocalVariable_E(ts, "DOCS_TAB", "TOC");
    }
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "DOCS_PAGE_LABEL", label);
    CHECK_E_VOID(ts);
    if (ts.helpPageStarted) {
      Add_E(ts, "<hr>\n");
      CHECK_E_VOID(ts);
      Add_E(ts, "<h1>");
      CHECK_E_VOID(ts);
      AddToCGIPageProcessed_E(ts, label);
      CHECK_E_VOID(ts);
      Add_E(ts, "</h1>\n");
      CHECK_E_VOID(ts);
    } else {
      AddToCGIPageProcessed_E(ts, "{DOCS_HEADER_TEMPLATE}");
      CHECK_E_VOID(ts);
    }
  }
  Add_E(ts, "</form>\n");
  CHECK_E_VOID(ts);
  Add_E(ts, "<p>\n");
  CHECK_E_VOID(ts);
}

// Adds one row to the search results, whichever buffer is current. kindCell opens the row and is
// expanded; linkCell closes it and is added as is, because its title is already expanded and
// decoded and a second pass could open constructs in it.
void AddSearchResultRow_E(ThreadStruct &ts, const char *kindCell, const sstring &linkCell) {
  GlobalsStruct &globals = *ts.globals;
  PageBuffer *kept = globals.pageBuffer;
  globals.pageBuffer = globals.docsSearchResults;
  // The loop runs once and gives an error a way to the line that puts the buffer back. A plain
  // return from inside would leave the results buffer current for the caller.
  do {
    // The column headings wait for the first match, so a search that finds nothing writes none.
    if (!globals.docsSearchHeadingWritten) {
      AddToCGIPageProcessed_E(ts, "<tr><th>{PAGE_TYPE}</th><td align=left><b>{PAGE_NAME}</b></td></tr>\n");
      if (ts.errorOccurred) break;
      globals.docsSearchHeadingWritten = true;
    }
    globals.docsSearchMatches++;
    AddToCGIPageProcessed_E(ts, kindCell);
    if (ts.errorOccurred) break;
    Add_E(ts, linkCell);
  } while (false);
  globals.pageBuffer = kept;
  CHECK_E_VOID(ts);
}

// Writes one section of the full documentation, or tests one candidate of a search. Outside a
// search the header and the text go into the open page. In a search nothing is written unless the
// expanded contents hold the term; then one row links to the page.
void ShowDocOrFAQPage_E(ThreadStruct &ts, const char *name, bool faq) {
  sstring title = faq ? GetFAQPage_E(ts, name, true) : GetDocPage_E(ts, name, true);
  CHECK_E_VOID(ts);
  if (!SearchRuns(ts)) {
    GenerateDocsHeader_E(ts, title.c_str(), true);
    CHECK_E_VOID(ts);
  }
  sstring text = faq ? GetFAQPage_E(ts, name, false) : GetDocPage_E(ts, name, false);
  CHECK_E_VOID(ts);
  sstring expanded = Expanded_E(ts, text);
  CHECK_E_VOID(ts);
  if (!SearchRuns(ts)) {
    Add_E(ts, expanded);
    CHECK_E_VOID(ts);
    return;
  }
  expanded.ConvertToLowercase();
  if (!expanded.contains(ts.globals->docsSearchTerm)) return;
  sstring expandedTitle = Expanded_E(ts, title);
  CHECK_E_VOID(ts);
  sstring link = "<td><a href=" + ts.globals->executablePath + "?ho+" + (faq ? "faq-" : "docs-") + name +
                 ">" + expandedTitle + "</a></td>\n</tr>\n";
  AddSearchResultRow_E(ts,
                       faq ? "<tr><td align=center>{FAQ_ENTRY_LABEL}&nbsp;&nbsp;</td>\n"
                           : "<tr><td align=center>{DOCUMENTATION_PAGE}&nbsp;&nbsp;</td>\n",
                       link);
  CHECK_E_VOID(ts);
}

// One documentation or FAQ page: its title in the docs header, then its
// text; inside a documentation search the page frame is the search's.
static void ShowHelpPage_E(ThreadStruct &ts, const sstring &name,
                           sstring (*getPage_E)(ThreadStruct &, const char *, bool)) {
  if (!SearchRuns(ts)) {
    StartPage_E(ts);
    CHECK_E_VOID(ts);
  }
  sstring title = getPage_E(ts, name.c_str(), true);
  CHECK_E_VOID(ts);
  GenerateDocsHeader_E(ts, title.c_str(), true);
  CHECK_E_VOID(ts);
  sstring text = getPage_E(ts, name.c_str(), false);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, text);
  CHECK_E_VOID(ts);
  // Written to a file, the contents say how to write the files its links
  // lead to.
  if (!SearchRuns(ts) && name == "toc" && getPage_E == GetDocPage_E && DocsPagesAreFiles(ts)) {
    AddToCGIPageProcessed_E(ts, "{DOCS_FILES_NOTE}\n");
    CHECK_E_VOID(ts);
  }
  if (!SearchRuns(ts)) {
    FinishFrame_E(ts);
    CHECK_E_VOID(ts);
  }
}

// The key of the refusal of a topic that names nothing: on a terminal in
// plain words, without the links of a page.
static const char *UnknownTopicKey(ThreadStruct &ts) {
  return ts.globals->cgiRequest ? "{ERROR_UNKNOWN_COMMAND}" : "{ERROR_UNKNOWN_HELP_TOPIC}";
}

// A command line asking for a page or entry that the dictionary lacks is
// told so, instead of getting a page made of the topic's name.
static bool PageMissingOnTheCommandLine_E(ThreadStruct &ts, const sstring &topic, const char *titlePrefix,
                                          const sstring &name) {
  // Requests and searches are not refused here; for them GetDocPage_E and GetFAQPage_E fall back
  // on the typed name. A result of true tells the caller to stop with the error set, whether the
  // page is missing or the lookup failed.
  if (ts.globals->cgiRequest || SearchRuns(ts)) return false;
  const bool defined = VariableDefined_E(ts, sstring(titlePrefix) + name);
  CHECK_E(ts, true);
  if (defined) return false;
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(topic));
  CHECK_E(ts, true);
  RAISE_ERROR(ts, "{ERROR_UNKNOWN_HELP_PAGE}");
  return true;
}

// Shows the help of one topic. Documentation pages, FAQ entries and categories are built as web
// pages; an option becomes a web page for a request and plain text on a terminal. A topic left
// over that matches no option raises an error naming it.
void ShowHelpOn_E(ThreadStruct &ts, const sstring &topic) {
  GlobalsStruct &globals = *ts.globals;
  if (topic.contains("faq-")) {
    ResetTempString(ts);
    if (PageMissingOnTheCommandLine_E(ts, topic, "FAQ_TITLE_", topic.substr(4))) return;
    ShowHelpPage_E(ts, topic.substr(4), GetFAQPage_E);
    CHECK_E_VOID(ts);
  } else if (topic.contains("docs-")) {
    ResetTempString(ts);
    sstring name = topic.substr(5);
    // "docs-all" stands for the whole documentation and not for a dictionary page, so it is caught
    // before the check for a missing page. A search comes in this way too.
    if (name == "all") {
      ShowAllDocumentation_E(ts);
      CHECK_E_VOID(ts);
    } else {
      if (PageMissingOnTheCommandLine_E(ts, topic, "DOCS_PAGE_TITLE_", name)) return;
      ShowHelpPage_E(ts, name, GetDocPage_E);
      CHECK_E_VOID(ts);
    }
  } else if (topic.contains("cat-")) {
    ShowCategoryPage_E(ts, topic.substr(4));
    CHECK_E_VOID(ts);
  } else {
    std::vector<ConfigCommand *> &table = OptionTable(ts);
    bool found = false;
    for (unsigned long i = 0; i < table.size(); i++) {
      // For a request the first match makes the page, and the method leaves at once because that
      // page has been sent. On a terminal the loop goes on and prints each matching instance.
      if (!table[i] || !table[i]->NameMatches(topic)) continue;
      found = true;
      if (globals.cgiRequest) {
        GenerateOptionHelpPage_E(ts, i, true);
        CHECK_E_VOID(ts);
        RaiseNoErrorExit(ts);
        return;
      }
      PrintTerminalOptionHelp_E(ts, i);
      CHECK_E_VOID(ts);
    }
    if (!found) {
      // The message repeats the typed topic through PARAM1, so the topic is made inert; otherwise
      // brackets in it would be expanded along with the message.
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(topic));
      RAISE_ERROR(ts, UnknownTopicKey(ts));
    }
    return;
  }
  // A request ends here once its page is out. A search skips this, because
  // GenerateSearchDocsPage_E still has its results to finish and ends the request itself.
  if (globals.cgiRequest && !SearchRuns(ts)) RaiseNoErrorExit(ts);
}

namespace {

// Goes through the documentation pages, the FAQ entries, the options and the category tables, in
// that order, either to write them or to look for matches. The temporary-string pool is reset
// after each part, so callers must not hold pointers into it across this call.
void ShowAllDocumentation_E(ThreadStruct &ts) {
  // Set before the first header is made, so the parts below get a short heading instead of the
  // header template.
  ts.helpPageStarted = true;
  bool search = SearchRuns(ts);
  if (!search) {
    StartPage_E(ts);
    CHECK_E_VOID(ts);
    for (const char *piece :
         {"<html>\n", "<head>\n", "<title>All Documentation</title>\n", "</head>\n", "<body>\n"}) {
      Add_E(ts, piece);
      CHECK_E_VOID(ts);
    }
    GenerateDocsHeader_E(ts, "All Documentation", true);
    CHECK_E_VOID(ts);
  }
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E_VOID(ts);
  // The pages in the order of their names.
  std::vector<sstring> names;
  for (const auto &entry : ts.globals->languageModule->globals) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  for (const char *prefix : {"DOCS_PAGE_TITLE_", "FAQ_TITLE_"}) {
    bool faq = prefix[0] == 'F';
    for (const sstring &key : names) {
      if (!key.startsWith(prefix)) continue;
      // Cuts the prefix off the key: "FAQ_TITLE_PROXY" loses its first 10 characters, and the rest
      // in lower case, "proxy", is the name used for lookups and links.
      sstring name = key.substr(std::strlen(prefix));
      name.ConvertToLowercase();
      ShowDocOrFAQPage_E(ts, name.c_str(), faq);
      CHECK_E_VOID(ts);
      // The names are copies of their own, so the pool can be emptied after each page; without
      // this it would grow with the whole documentation.
      ResetTempString(ts);
    }
  }
  std::vector<ConfigCommand *> &table = OptionTable(ts);
  // Names are kept between blanks so that only whole names match: with " log-format " listed, the
  // marker " log " still counts as new. The table can hold several instances of one option; the
  // first makes the section, and GenerateOptionHelpPage_E gathers the values of the active ones.
  sstring shown = " ";
  for (unsigned long i = 0; i < table.size(); i++) {
    // Empty slots and options of category 25 are left out; the category tables stop at 24 as well.
    if (!table[i] || table[i]->GetCategory() == 25) continue;
    sstring marker = sstring(" ") + table[i]->GetName() + " ";
    if (shown.contains(marker)) continue;
    shown += sstring(table[i]->GetName()) + " ";
    GenerateOptionHelpPage_E(ts, i, false);
    CHECK_E_VOID(ts);
    ResetTempString(ts);
  }
  if (!search) {
    GenerateDocsHeader_E(ts, "All Options", false);
    CHECK_E_VOID(ts);
  }
  GenerateAllCategoryTables_E(ts);
  CHECK_E_VOID(ts);
  if (!search) {
    Add_E(ts, "<p>\n");
    CHECK_E_VOID(ts);
    FinishFrame_E(ts);
    CHECK_E_VOID(ts);
  }
}

void ShowCategoryPage_E(ThreadStruct &ts, const sstring &name) {
  bool search = SearchRuns(ts);
  // -1 stands for all categories. The lookup also returns -1 for an unknown name, but that case is
  // refused inside the block, so afterwards -1 has only the one meaning. The refusal comes before
  // StartPage_E, so no page is begun for it.
  long category = -1;
  if (name != "all") {
    category = NameTableIndex(categoryshortnames, kCategoryFirst, kCategoryLast, name.c_str());
    if (category == -1) {
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText("cat-" + name));
      RAISE_ERROR(ts, UnknownTopicKey(ts));
      return;
    }
  }
  if (!search) {
    StartPage_E(ts);
    CHECK_E_VOID(ts);
  }
  if (category == -1) {
    sstring label = GetLanguageModuleVariable_E(ts, "ALL_OPTIONS_LABEL");
    CHECK_E_VOID(ts);
    GenerateDocsHeader_E(ts, label.c_str(), true);
    CHECK_E_VOID(ts);
    GenerateAllCategoryTables_E(ts);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "<p><hr>[docs-toc]<p>");
    CHECK_E_VOID(ts);
  } else {
    sstring label = Expanded_E(ts, sstring("{CATEGORY_NAME_") + name + "}");
    CHECK_E_VOID(ts);
    GenerateDocsHeader_E(ts, label.c_str(), true);
    CHECK_E_VOID(ts);
    GenerateCategoryOptionsTable_E(ts, category);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "<p><hr>{SEE_ALL_CATEGORIES}<p>[docs-toc]<p>");
    CHECK_E_VOID(ts);
  }
  if (!search) {
    FinishFrame_E(ts);
    CHECK_E_VOID(ts);
  }
}

// The parameters' accepted-value texts, each after a blank.
sstring ParameterSyntax_E(ThreadStruct &ts, ConfigCommand &command) {
  sstring syntax;
  for (ConfigVar *parameter : command.GetVars()) {
    // The leading blank lets callers append the result straight to a name: the texts "a" and "b"
    // give " a b", and an option without parameters adds nothing.
    syntax += " ";
    syntax += parameter->SyntaxText(ts);
    CHECK_E(ts, sstring());
  }
  return syntax;
}

}  // namespace

// Searches the documentation for text and sends the result page. The heading, the rows and the
// closing message collect in docsSearchResults, which is made the current buffer; the text is then
// copied into a fresh page and sent.
void GenerateSearchDocsPage_E(ThreadStruct &ts, const char *text) {
  GlobalsStruct &globals = *ts.globals;
  REQUIRE_HOOK_VOID(ts, NewPageBuffer, kWebPagesCapability);
  REQUIRE_HOOK_VOID(ts, PageBufferText, kWebPagesCapability);
  // Declared before the globals are changed, so each return below passes through its destructor.
  SearchState state(ts);
  globals.docsSearchResults = hooks.NewPageBuffer(ts, 100);
  CHECK_E_VOID(ts);
  state.Keep(globals.pageBuffer);
  globals.pageBuffer = globals.docsSearchResults;

  GenerateDocsHeader_E(ts, "Search Results", true);
  CHECK_E_VOID(ts);
  // A term with one of these characters gets messages for which SEARCH_TEXT is not set: "a[1]"
  // goes that way, while "a>b" is echoed in its escaped form.
  bool markup = std::strpbrk(text, "<&{[") != nullptr;
  // What is echoed is escaped for HTML after the last decoding and made
  // inert, so a double-encoded "%253C" shows as typed, never as markup.
  sstring shown = SafeTopicText_E(ts, text);
  CHECK_E_VOID(ts);
  if (markup) {
    AddToCGIPageProcessed_E(ts, "{SEARCH_RESULTS_ESCAPES}<p>\n");
  } else {
    SetLanguageModuleLocalVariable_E(ts, "SEARCH_TEXT", shown);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{SEARCH_RESULTS}<p>\n");
  }
  CHECK_E_VOID(ts);

  sstring term = LowerCopy(text);
  // Storing the term switches the builders to search mode. The extra byte holds the final zero, so
  // "Log" is kept as "log" in 4 bytes, and the allocation is checked before anything is copied
  // into it. An empty text still gives a term and so a search.
  globals.docsSearchTerm =
      static_cast<char *>(quarvel_malloc_E(ts, term.length() + 1, "allocating documentation search term"));
  CHECK_E_VOID(ts);
  std::memcpy(globals.docsSearchTerm, term.c_str(), term.length() + 1);
  Add_E(ts, "<ul><p>\n");
  CHECK_E_VOID(ts);
  Add_E(ts, "<table border=\"0\">\n");
  CHECK_E_VOID(ts);
  globals.docsSearchMatches = 0;

  // Runs the builders over the whole documentation. They reset the temporary-string pool on the
  // way, so from here on the copies shown and term are used, not text.
  ShowHelpOn_E(ts, "docs-all");
  CHECK_E_VOID(ts);

  if (globals.docsSearchMatches != 0) {
    // The count is final only after the walk, so the variable is set here, just before the line
    // that reports it.
    SetLanguageModuleLocalVariable_E(ts, "SEARCH_MATCHES", LongToString(ts, globals.docsSearchMatches));
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "<tr><td colspan=2><br><b>{SEARCH_FOUND}</b></td></tr>\n");
  } else if (markup) {
    AddToCGIPageProcessed_E(ts, "<tr><td>{SEARCH_PHRASE_NOT_FOUND_ESCAPES}</td></tr>\n");
  } else {
    SetLanguageModuleLocalVariable_E(ts, "SEARCH_TEXT", shown);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "<tr><td>{SEARCH_PHRASE_NOT_FOUND}</td></tr>\n");
  }
  CHECK_E_VOID(ts);
  Add_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
  Add_E(ts, "</ul><p>");
  CHECK_E_VOID(ts);
  if (ts.helpPageStarted) {
    Add_E(ts, "<hr>\n");
  } else {
    AddToCGIPageProcessed_E(ts, "{DOCS_FOOTER_TEMPLATE}\n");
  }
  CHECK_E_VOID(ts);

  sstring collected = hooks.PageBufferText(globals.docsSearchResults);
  // The collected text becomes a page of its own.
  globals.pageBuffer = state.Kept();
  DeleteThroughHook(globals.pageBuffer);
  // The kept buffer has just been deleted, so state must forget it and not hold a pointer that it
  // might put back.
  state.Keep(nullptr);
  StartPage_E(ts);
  CHECK_E_VOID(ts);
  // Added as is: the text has been expanded once, and a second pass could take brackets in it for
  // constructs.
  Add_E(ts, collected);
  CHECK_E_VOID(ts);
  // The end of the page is already part of the collected text, so the page is closed directly;
  // FinishFrame_E would add the footer template once more.
  ClosePage_E(ts);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

// Does nothing outside a request or for an index without an option. With ownPage it starts,
// finishes and sends a whole page; without it, it adds a section to the open one. In a search the
// same text is built in a private buffer, tested for the term and thrown away, and leaves at most
// one result row.
void GenerateOptionHelpPage_E(ThreadStruct &ts, unsigned long index, bool ownPage) {
  GlobalsStruct &globals = *ts.globals;
  if (!globals.cgiRequest) return;
  std::vector<ConfigCommand *> &table = OptionTable(ts);
  if (index >= table.size() || !table[index]) return;
  ConfigCommand &command = *table[index];
  bool search = SearchRuns(ts);
  PrivateBuffer privateBuffer(ts);
  if (search) {
    privateBuffer.Begin_E();
    CHECK_E_VOID(ts);
  }
  if (ownPage && !search) {
    StartPage_E(ts);
    CHECK_E_VOID(ts);
  }
  sstring label = command.Label_E(ts);
  CHECK_E_VOID(ts);
  sstring heading = label;
  // An option without a label is headed by its name and shortcut, as in "proxy-port (pp)". In a
  // search the heading stays empty.
  if (label.empty() && !search) heading = sstring(command.GetName()) + " (" + command.GetShortcut() + ")";
  GenerateDocsHeader_E(ts, heading.c_str(), true);
  CHECK_E_VOID(ts);

  const char *categoryName = CategoryShortName(command.GetCategory());
  // Set before the templates below, which refer to these variables. Nested brackets resolve from
  // the inside: with the shortcut "pp", {OPTION_LABEL_{SHORTCUT}} becomes {OPTION_LABEL_pp}.
  SetLanguageModuleLocalVariable_E(ts, "NAME", command.GetName());
  SetLanguageModuleLocalVariable_E(ts, "SHORTCUT", command.GetShortcut());
  SetLanguageModuleLocalVariable_E(ts, "CATEGORY", categoryName);
  CHECK_E_VOID(ts);

  auto plain = [&](const char *text) { Add_E(ts, text); };
  auto expanded = [&](const sstring &text) { AddToCGIPageProcessed_E(ts, text); };
// Leaves the whole method at the first failed write. The loop around the two statements makes them
// one, so STEP can follow an if without braces.
#define STEP(call)    \
  do {                \
    call;             \
    CHECK_E_VOID(ts); \
  } while (0)
  STEP(plain("<font size=\"+2\"><b>\n"));
  STEP(expanded("{OPTION_LABEL_{SHORTCUT}}&nbsp;&nbsp;\n"));
  STEP(plain("</b></font>\n"));
  long category = command.GetCategory();
  // The category picks the caption: 2 lies in 1 to 3 and takes the PREFS one, while 7 passes none
  // of the tests and takes the general one.
  const char *tab = category == 24                     ? "{INTERNAL_OPTION_TAB_LABEL}<p>\n"
                    : category == 23                   ? "{COMMAND_LINE_OPTION_TAB_LABEL}<p>\n"
                    : category == 6                    ? "{LOG_FORMAT_OPTION_TAB_LABEL}<p>\n"
                    : (category >= 1 && category <= 3) ? "{PREFS_OPTION_TAB_LABEL}<p>\n"
                                                       : "{OPTION_TAB_LABEL}<p>\n";
  STEP(expanded(tab));
  STEP(plain("<hr>\n"));
  STEP(expanded("<h3>{HELP_COMMAND_SHORT_DESCRIPTION}</h3><p>\n"));
  STEP(expanded("{OPTION_SHORT_DESCRIPTION_{SHORTCUT}}\n"));
  STEP(plain("<p><hr>\n"));
  STEP(expanded("<h3>{FULL_DESCRIPTION}</h3>\n"));
  sstring longDescription = command.LongDescription_E(ts);
  CHECK_E_VOID(ts);
  STEP(expanded(longDescription));
  STEP(plain("<p><hr>\n"));
  STEP(expanded("<h3>{ADVANCED_DETAILS}</h3>\n"));

  STEP(plain("<table border=\"1\">\n"));
  // Outside a search, an option without a label already shows its name in the heading, so this row
  // is left out.
  if (!label.empty())
    STEP(
        expanded("<tr><td bgcolor=\"#e0e0e0\" "
                 "align=\"right\"><b>{HELP_COMMAND_LINE_NAME}:</b></td><td>{NAME}</td></tr>\n"));
  STEP(
      expanded("<tr><td bgcolor=\"#e0e0e0\" "
               "align=right><b>{HELP_COMMAND_LINE_SHORTCUT}:</td><td>{SHORTCUT}</td></tr>\n"));
  STEP(
      expanded("<tr><td bgcolor=\"#e0e0e0\" "
               "align=right><b>{HELP_COMMAND_CATEGORY}:</td><td>{CATEGORY_NAME_{CATEGORY}}</td></tr>\n"));
  sstring syntax = ParameterSyntax_E(ts, command);
  CHECK_E_VOID(ts);
  // The syntax is joined to text that is then expanded, so escaping for HTML is not enough:
  // without the inert step a "[" in it would open a link.
  sstring shownSyntax = SafeTopicText_E(ts, syntax.c_str());
  CHECK_E_VOID(ts);
  STEP(expanded("<tr><td bgcolor=\"#e0e0e0\" align=right><b>{HELP_COMMAND_LINE_FORMAT}:</b></td><td>{NAME} " +
                shownSyntax + "</td></tr>\n"));
  STEP(plain((sstring("<tr><td bgcolor=\"#e0e0e0\" align=right><b>Secure:</b></td><td>") +
              (command.IsCGIProtected() ? "yes" : "no") + "</td></tr>\n")
                 .c_str()));

  // The current value of every active instance; a secret's value is never
  // shown.
  if (!IsSecretOption(&command)) {
    bool written = false;
    for (ConfigCommand *instance : table) {
      if (!instance || !instance->NameMatches(command.GetName()) || !instance->IsActive()) continue;
      // The row is opened by the first active instance, so an option without one gets no row;
      // further instances add lines to the same cell. The values are added unexpanded, which keeps
      // brackets in them as text.
      if (!written) {
        STEP(plain("<tr><td bgcolor=\"#e0e0e0\" align=right><b>Default:</b></td><td>"));
        written = true;
      }
      const char *text = instance->AsConfigText_E(ts, false, true);
      CHECK_E_VOID(ts);
      const char *escaped = EscapeStringForHTML_E(ts, text);
      CHECK_E_VOID(ts);
      STEP(plain(escaped));
      STEP(plain("<br>\n"));
    }
    if (written) STEP(plain("</td></tr>\n"));
  }
  STEP(plain("</table>\n"));
  STEP(plain("<p>\n"));
  if (ownPage) STEP(expanded(sstring("<p><hr>See [cat-") + categoryName + "].<p>See [cat-all]."));
  STEP(plain("<p>"));
  if (ownPage && !search) STEP(FinishFrame_E(ts));

  if (search) {
    // The text is copied out before Restore deletes its buffer. The whole section is tested,
    // captions and tags included.
    sstring text = privateBuffer.LowerText();
    privateBuffer.Restore();
    if (text.contains(globals.docsSearchTerm)) {
      sstring shownLabel = Expanded_E(ts, label);
      CHECK_E_VOID(ts);
      sstring link = "<td><a href=" + globals.executablePath + "?ho+" + command.GetShortcut() + ">" +
                     shownLabel + "</a></td>\n</tr>\n";
      AddSearchResultRow_E(ts, "<tr><td align=center>{OPTION_LABEL}</td>\n", link);
      CHECK_E_VOID(ts);
    }
  }
#undef STEP
}

// Writes the options of one category as a table with one row for each shortcut. In a search the
// table goes to a private buffer, and the category gets a single result row when the table holds
// the term.
void GenerateCategoryOptionsTable_E(ThreadStruct &ts, long category) {
  GlobalsStruct &globals = *ts.globals;
  const char *shortName = CategoryShortName(category);
  bool search = SearchRuns(ts);
  sstring title;
  PrivateBuffer privateBuffer(ts);
  if (search) {
    // Needed only for the link of a possible result row. Outside a search the heading is left to
    // the caller and title stays empty.
    title = Expanded_E(ts, sstring("{CATEGORY_NAME_") + shortName + "}");
    CHECK_E_VOID(ts);
    privateBuffer.Begin_E();
    CHECK_E_VOID(ts);
  }
#define STEP(call)    \
  do {                \
    call;             \
    CHECK_E_VOID(ts); \
  } while (0)
  STEP(Add_E(ts, "<table border=1>\n"));
  STEP(AddToCGIPageProcessed_E(
      ts, "<tr><td bgcolor=\"#e0e0e0\"><b>{COMMAND_LABEL}</b><br>{COMMAND_LINE_SHORTCUT}</td>\n"));
  STEP(AddToCGIPageProcessed_E(ts, "<td bgcolor=\"#e0e0e0\"><b>{COMMAND_DESCRIPTION}</b></td>\n"));
  STEP(AddToCGIPageProcessed_E(ts, "<td bgcolor=\"#e0e0e0\"><b>{COMMAND_LINE_USAGE}</b></td>\n"));
  STEP(Add_E(ts, "</tr>\n"));
  // Works like the list of names in ShowAllDocumentation_E, but goes by shortcut, so instances
  // that share one appear once.
  sstring listed = " ";
  for (ConfigCommand *command : OptionTable(ts)) {
    if (!command || command->GetCategory() != category) continue;
    sstring marker = sstring(" ") + command->GetShortcut() + " ";
    if (listed.contains(marker)) continue;
    listed += sstring(command->GetShortcut()) + " ";
    sstring target = "<a href=" + DocsHref(ts, command->GetShortcut()) + ">";
    sstring label = command->Label_E(ts);
    CHECK_E_VOID(ts);
    STEP(Add_E(ts, "<tr><td>"));
    STEP(Add_E(ts, "<b>"));
    STEP(Add_E(ts, target));
    STEP(AddToCGIPageProcessed_E(ts, label));
    STEP(Add_E(ts, "</a>"));
    STEP(Add_E(ts, "</b><br>"));
    // With an empty label the link above has no text to click, so the name carries the link
    // instead.
    if (label.empty()) {
      STEP(Add_E(ts, target + command->GetName() + "</a>"));
    } else {
      STEP(Add_E(ts, command->GetName()));
    }
    STEP(Add_E(ts, sstring(" (") + command->GetShortcut() + ")</td>\n"));
    STEP(Add_E(ts, "<td valign=top>"));
    sstring description = command->Description_E(ts);
    CHECK_E_VOID(ts);
    STEP(AddToCGIPageProcessed_E(ts, description));
    STEP(Add_E(ts, "</td>\n"));
    sstring syntax = ParameterSyntax_E(ts, *command);
    CHECK_E_VOID(ts);
    const char *escapedSyntax = EscapeStringForHTML_E(ts, syntax.c_str());
    CHECK_E_VOID(ts);
    // The syntax brings its own leading blank: the shortcut "pp" and the syntax " port" give "-pp
    // port". Add_E does not expand, so escaping for HTML is enough here, unlike in
    // GenerateOptionHelpPage_E.
    STEP(Add_E(ts, sstring("<td valign=top>-") + command->GetShortcut() + escapedSyntax + "</td>\n"));
    STEP(Add_E(ts, "</tr>\n"));
  }
  STEP(Add_E(ts, "</table>\n"));
  if (search) {
    sstring text = privateBuffer.LowerText();
    privateBuffer.Restore();
    if (text.contains(globals.docsSearchTerm)) {
      sstring link = sstring("<td><a href=") + globals.executablePath + "?ho+cat-" + shortName + ">" + title +
                     "</a></td></tr>\n";
      STEP(AddSearchResultRow_E(ts, "<tr><td align=center>{OPTION_CATEGORY}</td>", link));
    }
  }
#undef STEP
}

// Writes the tables of categories 1 to 24, each under its heading. A search leaves the headings
// out, because the current buffer then holds the result rows and they would land among them. The
// pool is reset after each table, so callers must keep no pointers into it.
void GenerateAllCategoryTables_E(ThreadStruct &ts) {
  for (long category = 1; category <= 24; category++) {
    if (!SearchRuns(ts)) {
      AddToCGIPageProcessed_E(ts, sstring("<h2>{CATEGORY_NAME_") + CategoryShortName(category) + "}</h2>\n");
      CHECK_E_VOID(ts);
    }
    GenerateCategoryOptionsTable_E(ts, category);
    CHECK_E_VOID(ts);
    ResetTempString(ts);
  }
}

// Prints the help of one option as four lines; an index without an option prints nothing. The
// syntax and the expanded description are ready before the single write, so a failure in getting
// them leaves no partial output. For "proxy-port" with the syntax " port" the format shown is
// "proxy-port port".
void PrintTerminalOptionHelp_E(ThreadStruct &ts, unsigned long index) {
  std::vector<ConfigCommand *> &table = OptionTable(ts);
  if (index >= table.size() || !table[index]) return;
  ConfigCommand &command = *table[index];
  sstring syntax = ParameterSyntax_E(ts, command);
  CHECK_E_VOID(ts);
  sstring description = command.Description_E(ts);
  CHECK_E_VOID(ts);
  sstring purpose = Expanded_E(ts, description);
  CHECK_E_VOID(ts);
  WriteRunData(ts, sstring("Command:  ") + command.GetName() + "\nShortcut: " + command.GetShortcut() +
                       "\nFormat:   " + command.GetName() + syntax + "\nPurpose:  " + purpose + "\n");
}
