/*
 * Turns documentation and page text with curly constructs and square-bracket links into finished
 * text. ExpandText_E scans the text and hands each outermost construct to CurlyValue_E or
 * LinkValue_E, then expands the value it gets back until no opening bracket is left in it;
 * CurlyValue_E calls back into ExpandText_E for nested arguments, so the functions recurse through
 * one another. Errors are recorded in ts rather than in the result, so a caller has to check after
 * each call before it uses the text. Two per-thread counters, shared by all nested calls, stop a
 * text that leads back to itself.
 */
#include "language/docs.h"

#include <cstdlib>
#include <cstring>
#include <string>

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
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "language/help_pages.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "language/word_rules.h"

namespace {

// Depth of nested expansions on this thread and constructs expanded since
// the outermost one began; both bound a text that refers to itself.
thread_local long expansionDepth = 0;
thread_local long expansionSteps = 0;

// Counts one running ExpandText_E call for as long as it is in scope, so the early returns of the
// error checks lower the depth again too.
class DepthGuard {
 public:
  DepthGuard() {
    // The step count restarts only with an outermost call, so siblings add up. Depth alone would
    // not bound a wide text: ten references whose values each hold ten more are only a few levels
    // deep, but already over a hundred expansions.
    if (expansionDepth == 0) expansionSteps = 0;
    expansionDepth++;
  }
  ~DepthGuard() { expansionDepth--; }
  DepthGuard(const DepthGuard &) = delete;
  DepthGuard &operator=(const DepthGuard &) = delete;
};

// Stands in for a null result, so callers can go on reading the pointer. It is the shared constant
// with its const cast away: nothing may write through it, which is why ProcessDocPage_E compares
// against it before decoding in place.
char *EmptyResult() {
  return const_cast<char *>(emptyString);
}

// Copies by length into a temp string. A failed copy gives the empty result with the error
// location registered, so the caller must look at ts to tell failure from an empty text.
char *ToTemp_E(ThreadStruct &ts, const std::string &text) {
  char *copy = CopyToTempString_E(ts, text.data(), text.size());
  if (!copy) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return EmptyResult();
  }
  return copy;
}

bool HasConstruct(const char *text) {
  return std::strpbrk(text, "[{") != nullptr;
}

void RaiseTooDeep(ThreadStruct &ts, const char *text) {
  // The message shows only the start of a long text: 130 characters become the first 100 and
  // "...". The text goes in inert, since it is the very text whose expansion has just been
  // stopped.
  sstring shown(text, 100);
  if (std::strlen(text) > 100) shown += "...";
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(shown));
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", LongToString(ts, kMaxExpansionDepth));
  RAISE_ERROR(ts, "{ERROR_EXPANSION_TOO_DEEP}");
}

// Letters A-Z lowered, every other byte kept.
sstring LowerAscii(const char *text) {
  sstring s(text);
  s.ConvertToLowercase();
  return s;
}

bool EqualIgnoringCase(const char *a, const char *b) {
  return LowerAscii(a) == LowerAscii(b);
}

bool IsSecret(const ConfigCommand *command) {
  // The hook's answer is final when there is one; the search for "password" in the name is only
  // the fallback without it.
  if (languageHooks.IsSecretOption) return languageHooks.IsSecretOption(command);
  return std::strstr(command->GetName(), "password") != nullptr;
}

// The value of option name (compared ignoring case) as text, HTML-escaped
// (it lands in pages) and made inert; false when no readable option has
// that long name.
bool OptionReferenceValue_E(ThreadStruct &ts, const sstring &name, sstring &value) {
  // A false return without an error makes CurlyValue_E fall back to the written name, so a
  // reference to a secret option prints the option's name and not its value.
  if (!ts.config || !ts.config->optionTable) return false;
  for (ConfigCommand *command : *ts.config->optionTable) {
    if (!command || !EqualIgnoringCase(command->GetName(), name.c_str())) continue;
    // Secrets are never shown; an option without a parameter has no value.
    if (IsSecret(command) || command->GetVars().empty()) return false;
    // Only the option's first variable supplies the value.
    const char *text = command->GetVars()[0]->ValueAsText_E(ts, false);
    CHECK_E(ts, false);
    const char *escaped = EscapeStringForHTML_E(ts, text);
    CHECK_E(ts, false);
    value = InertText(escaped);
    return true;
  }
  return false;
}

char *ExpandText_E(ThreadStruct &ts, const char *text);

// Splits and expands every part of a directive's argument text.
bool ExpandedParts_E(ThreadStruct &ts, const char *text, std::vector<char *> &parts) {
  std::vector<char *> raw;
  // Splitting comes before expanding, so a colon inside an expanded value cannot add a part: with
  // X standing for "1:2", "{X}:b" gives the two parts "1:2" and "b".
  SplitDirectiveArguments_E(ts, raw, text);
  CHECK_E(ts, false);
  for (char *part : raw) {
    char *expanded = ExpandText_E(ts, part);
    CHECK_E(ts, false);
    parts.push_back(expanded);
  }
  return true;
}

// A decimal number as the IMAGE directive reads it: leading blanks and a
// sign, then digits up to the first other character; none give 0.
long LeadingNumber(const char *text) {
  return std::strtol(text, nullptr, 10);
}

// Builds the opening form tag with the ordinary page-writing hooks by making a temporary buffer
// the current page for a while, then returns that buffer's text instead of adding it to the page.
char *StartFormValue_E(ThreadStruct &ts) {
  REQUIRE_HOOK(ts, NewPageBuffer, kWebPagesCapability, EmptyResult());
  REQUIRE_HOOK(ts, AddToCGIPage_E, kWebPagesCapability, EmptyResult());
  REQUIRE_HOOK(ts, PageBufferText, kWebPagesCapability, EmptyResult());
  GlobalsStruct &globals = *ts.globals;
  PageBuffer *kept = globals.pageBuffer;
  PageBuffer *form = hooks.NewPageBuffer(ts, 100);
  CHECK_E(ts, EmptyResult());
  // From here to the restore below, errors must leave by break. A CHECK_E return in between would
  // leave the temporary buffer as the current page and would not delete it.
  globals.pageBuffer = form;
  char *value = EmptyResult();
  do {
    hooks.AddToCGIPage_E(ts, "<form action=\"");
    if (ts.errorOccurred) break;
    hooks.AddToCGIPage_E(ts, PostExecutable(ts));
    if (ts.errorOccurred) break;
    hooks.AddToCGIPage_E(ts, "\" method=\"POST\">\n");
    if (ts.errorOccurred) break;
    if (configHooks.AddFormAuthenticationVariables_E) {
      configHooks.AddFormAuthenticationVariables_E(ts);
      if (ts.errorOccurred) break;
    }
    // The text has to be copied before the buffer that holds it is deleted.
    value = CopyToTempString_E(ts, hooks.PageBufferText(form));
    if (!value) value = EmptyResult();
  } while (false);
  globals.pageBuffer = kept;
  DeleteThroughHook(form);
  CHECK_E(ts, EmptyResult());
  return value;
}

// The value of a curly construct whose text is text.
char *CurlyValue_E(ThreadStruct &ts, const char *text) {
  // The keyword tests are case-sensitive prefix tests and run before the variable lookup, so a
  // variable whose name begins with a keyword, such as STARTFORM, cannot be reached by reference.
  auto startsWith = [&](const char *word) { return std::strncmp(text, word, std::strlen(word)) == 0; };

  if (startsWith("FULLLINK:")) {
    sstring link = FullQuarvelLink_E(ts, sstring(text + 9));
    CHECK_E(ts, EmptyResult());
    return ToTemp_E(ts, std::string(link.c_str(), link.length()));
  }
  if (startsWith("LOGFORMATS")) {
    if (!languageHooks.LogFormatList_E) {
      RaiseHookMissing(ts, "the list of log formats", __FILE__, __LINE__);
      return EmptyResult();
    }
    sstring list = languageHooks.LogFormatList_E(ts);
    CHECK_E(ts, EmptyResult());
    return ToTemp_E(ts, std::string(list.c_str(), list.length()));
  }
  // QUOTEVAR escapes the value of a variable, QUOTE the text written after the colon. Neither
  // argument goes through ExpandText_E first, so a nested construct in it is not replaced before
  // the escaping.
  if (startsWith("QUOTEVAR:")) {
    sstring variable = GetLanguageModuleVariable_E(ts, text + 9);
    CHECK_E(ts, EmptyResult());
    const char *escaped = FullyEscapeString_E(ts, variable.c_str());
    CHECK_E(ts, EmptyResult());
    return const_cast<char *>(escaped);
  }
  if (startsWith("QUOTE:")) {
    const char *escaped = FullyEscapeString_E(ts, text + 6);
    CHECK_E(ts, EmptyResult());
    return const_cast<char *>(escaped);
  }
  if (startsWith("PLURALIZE:") || startsWith("CAPITALIZE:")) {
    bool plural = startsWith("PLURALIZE:");
    // The whole construct is expanded, keyword included, and the keyword is then skipped:
    // "PLURALIZE:{X}" with X as "report" becomes "PLURALIZE:report", and skipping 10 characters
    // leaves "report". The keyword holds no brackets, so expansion leaves it as it is.
    char *expanded = ExpandText_E(ts, text);
    CHECK_E(ts, EmptyResult());
    size_t skip = plural ? 10 : 11;
    const char *word = std::strlen(expanded) >= skip ? expanded + skip : "";
    char *value = ApplyLanguageRules_E(ts, plural ? "PLURALIZE" : "CAPITALIZE", word);
    CHECK_E(ts, EmptyResult());
    return value;
  }
  if (startsWith("FAQ:")) {
    // The variable must be set before {FAQ_ENTRY} is expanded, so that the entry's text can refer
    // to the page asked for.
    SetLanguageModuleLocalVariable_E(ts, "FAQPAGENAME", text + 4);
    CHECK_E(ts, EmptyResult());
    char *value = ProcessDocPage_E(ts, "{FAQ_ENTRY}", true);
    CHECK_E(ts, EmptyResult());
    return value;
  }
  // The link to a topic's documentation, the topic's name after a link
  // of a file (" (TOPIC)"), and what only the server can serve (the
  // search box).
  if (startsWith("DOCSHREF:") || startsWith("DOCSTOPIC:") || startsWith("DOCSONSERVER:")) {
    // The colon is certain to be found, as all three keywords end in one.
    const char *colon = std::strchr(text, ':');
    char *argument = ExpandText_E(ts, colon + 1);
    CHECK_E(ts, EmptyResult());
    std::string value;
    if (startsWith("DOCSHREF:"))
      value = DocsHref(ts, argument).c_str();
    else if (startsWith("DOCSTOPIC:"))
      value = DocsPagesAreFiles(ts) ? std::string(" (") + argument + ")" : "";
    else
      value = DocsPagesAreFiles(ts) ? "" : argument;
    return ToTemp_E(ts, value);
  }
  if (startsWith("STARTFORM")) {
    char *value = StartFormValue_E(ts);
    CHECK_E(ts, EmptyResult());
    return value;
  }
  if (startsWith("IMAGE:")) {
    // Without the administration pages nothing says that this request's
    // pages show images, so they show none.
    if (!languageHooks.ImagesAvailable || !languageHooks.ImagesAvailable(ts)) return EmptyResult();
    REQUIRE_SEAM(ts, languageHooks.GenerateHTMLImageString_E, "images in pages", EmptyResult());
    const char *argument = text + 6;
    // "a.gif" alone passes 0 and 0 as the numbers; "a.gif:20:10" passes 20 and 10, the first
    // number ending at the second colon. One colon without a second gives no image.
    const char *firstColon = std::strchr(argument, ':');
    sstring tag;
    if (!firstColon) {
      tag = languageHooks.GenerateHTMLImageString_E(ts, argument, 0, 0, false);
    } else {
      const char *secondColon = std::strchr(firstColon + 1, ':');
      if (!secondColon) return EmptyResult();
      sstring name(argument, firstColon - argument);
      tag = languageHooks.GenerateHTMLImageString_E(ts, name.c_str(), LeadingNumber(firstColon + 1),
                                                    LeadingNumber(secondColon + 1), false);
    }
    CHECK_E(ts, EmptyResult());
    return ToTemp_E(ts, std::string(tag.c_str(), tag.length()));
  }
  if (startsWith("IFDEFINED:")) {
    std::vector<char *> parts;
    // The text is split with its keyword, so parts[0] is IFDEFINED, parts[1] the variable name and
    // parts[2] the value. The value is expanded even when the variable turns out to be undefined,
    // so an error in it still fails the construct.
    ExpandedParts_E(ts, text, parts);
    CHECK_E(ts, EmptyResult());
    // Fewer than three parts give nothing.
    if (parts.size() < 3) return EmptyResult();
    bool defined = VariableDefined_E(ts, parts[1]);
    CHECK_E(ts, EmptyResult());
    return defined ? parts[2] : EmptyResult();
  }
  if (startsWith("IFEQUAL:")) {
    std::vector<char *> parts;
    // Here the keyword is cut off first. "a:A:then:yes:else:no" gives six parts; "a" and "A" match
    // ignoring case, so the result is parts[3], "yes". The words in parts[2] and parts[4] are not
    // checked, and both outcomes are expanded whichever is chosen.
    ExpandedParts_E(ts, text + 8, parts);
    CHECK_E(ts, EmptyResult());
    if (parts.size() != 6) {
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(text));
      SetLanguageModuleLocalVariable_E(ts, "PARAM2", LongToString(ts, (long)parts.size()));
      RAISE_ERROR(ts, "{ERROR_IFEQUAL}");
      return EmptyResult();
    }
    return EqualIgnoringCase(parts[0], parts[1]) ? parts[3] : parts[5];
  }

  // A reference.
  const char *name = text;
  // A name can be put together from other constructs: "VAR_{N}" with N as "1" looks up VAR_1.
  if (HasConstruct(text)) {
    name = ExpandText_E(ts, text);
    CHECK_E(ts, EmptyResult());
  }
  // A language variable comes before an option of the same name.
  bool defined = VariableDefined_E(ts, name);
  CHECK_E(ts, EmptyResult());
  if (defined) {
    sstring value = GetLanguageModuleVariable_E(ts, name);
    CHECK_E(ts, EmptyResult());
    return ToTemp_E(ts, std::string(value.c_str(), value.length()));
  }
  sstring optionValue;
  bool isOption = OptionReferenceValue_E(ts, name, optionValue);
  CHECK_E(ts, EmptyResult());
  if (isOption) return ToTemp_E(ts, std::string(optionValue.c_str(), optionValue.length()));
  // A name that is neither variable nor option stands for itself without its braces: {foo} becomes
  // foo.
  return const_cast<char *>(name);
}

// The value of a documentation link whose text is topic.
char *LinkValue_E(ThreadStruct &ts, const char *topic) {
  auto startsWith = [&](const char *word) { return std::strncmp(topic, word, std::strlen(word)) == 0; };
  sstring label;
  bool haveLabel = false;
  if (startsWith("docs-") || startsWith("DOCS-")) {
    label = GetDocPage_E(ts, topic + 5, true);
    CHECK_E(ts, EmptyResult());
    haveLabel = true;
  } else if (startsWith("faq-") || startsWith("FAQ-")) {
    label = GetFAQPage_E(ts, topic + 4, true);
    CHECK_E(ts, EmptyResult());
    haveLabel = true;
  } else if (startsWith("cat-")) {
    const char *rest = topic + 4;
    if (std::strcmp(rest, "all") == 0) {
      label = "All Options";
      haveLabel = true;
    } else if (NameTableIndex(categoryshortnames, kCategoryFirst, kCategoryLast, rest) != -1) {
      // The label is itself a construct; ExpandText_E resolves it when it expands the returned
      // link. An unknown category gets no label and is shown as the quoted topic.
      label = sstring("{CATEGORY_NAME_") + rest + "}";
      haveLabel = true;
    }
  } else if (ts.config && ts.config->optionTable) {
    for (ConfigCommand *command : *ts.config->optionTable) {
      if (!command) continue;
      // An option is found by its long name or its shortcut, and the first match in the table
      // wins.
      if (EqualIgnoringCase(command->GetName(), topic) || EqualIgnoringCase(command->GetShortcut(), topic)) {
        label = command->Label_E(ts);
        CHECK_E(ts, EmptyResult());
        haveLabel = true;
        break;
      }
    }
  }
  if (!haveLabel) label = sstring("\"") + topic + "\"";

  GlobalsStruct &globals = *ts.globals;
  std::string value;
  // Written files link to one another and repeat the topic after the link. A page served
  // interactively links back to the program, though in view_statistics mode only if
  // show_docs_links_in_stats is on. Other interactive output gets the label in quotes, and the
  // rest the bare label.
  if (DocsPagesAreFiles(ts) && haveLabel) {
    const sstring href = DocsHref(ts, topic);
    value = std::string("<a href=\"") + href.c_str() + "\">" + label.c_str() + "</a> (" + topic + ")";
  } else if (globals.cgiRequest && globals.interactive &&
             (ts.config->show_docs_links_in_stats || ts.config->configuration_mode != "view_statistics")) {
    value = std::string("<a target=\"quarvel_docs\" href=\"") + globals.executablePath.c_str() + "?ho+" +
            topic + "\">" + label.c_str() + "</a>";
  } else if (globals.interactive) {
    value = std::string("\"") + label.c_str() + "\"";
  } else {
    value = label.c_str();
  }
  return ToTemp_E(ts, value);
}

// Copies plain stretches and replaces constructs in one pass; pending marks the first character
// not yet dealt with. For "a{X}b" with X as "1", "a" is added at the opening brace, "1" at the
// closing one and "b" at the end.
char *ExpandText_E(ThreadStruct &ts, const char *text) {
  DepthGuard guard;
  if (expansionDepth > kMaxExpansionDepth || ++expansionSteps > kMaxExpansionSteps) {
    RaiseTooDeep(ts, text);
    return EmptyResult();
  }
  if (!HasConstruct(text)) {
    // Even a text without constructs is copied, because the caller may decode escape sequences in
    // the result in place.
    char *copy = CopyToTempString_E(ts, text);
    if (!copy) {
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return EmptyResult();
    }
    return copy;
  }

  std::string result;
  const char *pending = text;
  // At most one of the two is set. While one kind of bracket is open the other kind is ordinary
  // text, so depth counts a single kind, and a closing bracket with nothing open is kept as text.
  const char *linkOpen = nullptr;
  const char *curlyOpen = nullptr;
  long depth = 0;
  for (const char *p = text;; p++) {
    char c = *p;
    if (c == '\0') {
      result.append(pending, p - pending);
      // An unclosed construct fails the whole text; what was expanded so far is dropped.
      if (depth != 0) {
        RAISE_ERROR(ts, "{ERROR_MISMATCHED_BRACKETS}");
        return EmptyResult();
      }
      return ToTemp_E(ts, result);
    }
    char *value = nullptr;
    if (c == '[' && !curlyOpen) {
      if (depth == 0) {
        result.append(pending, p - pending);
        linkOpen = p;
        pending = p;
      }
      depth++;
    } else if (c == '{' && !linkOpen) {
      if (depth == 0) {
        result.append(pending, p - pending);
        curlyOpen = p;
        pending = p;
      }
      depth++;
    } else if (c == '}' && curlyOpen) {
      if (--depth == 0) {
        // The length leaves out both braces: in "{AB}" the closing one is 3 after the opening one,
        // so 2 characters are copied.
        char *construct = CopyToTempString_E(ts, curlyOpen + 1, p - curlyOpen - 1);
        if (!construct) {
          RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
          return EmptyResult();
        }
        curlyOpen = nullptr;
        EnsureLanguageModuleInitialized_E(ts);
        CHECK_E(ts, EmptyResult());
        value = CurlyValue_E(ts, construct);
        CHECK_E(ts, EmptyResult());
      }
    } else if (c == ']' && linkOpen) {
      if (--depth == 0) {
        char *topic = CopyToTempString_E(ts, linkOpen + 1, p - linkOpen - 1);
        if (!topic) {
          RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
          return EmptyResult();
        }
        linkOpen = nullptr;
        value = LinkValue_E(ts, topic);
        CHECK_E(ts, EmptyResult());
      }
    }
    // Null means that no construct ended at this character; a construct with an empty value
    // returns a non-null empty string, so its source text is still skipped.
    if (value) {
      pending = p + 1;
      // The value is expanded apart from the text around it, so a bracket in it cannot pair with
      // one outside. A variable A whose value is "{A}" goes one level deeper each time, until the
      // depth or step limit raises the error.
      while (*value && HasConstruct(value)) {
        value = ExpandText_E(ts, value);
        CHECK_E(ts, EmptyResult());
      }
      result.append(value);
    }
  }
}

}  // namespace

// Expands only; escape sequences stay as written, unlike in ProcessDocPage_E with decodeEscapes
// set.
char *ExpandDocText_E(ThreadStruct &ts, const char *text) {
  char *result = ExpandText_E(ts, text);
  CHECK_E(ts, EmptyResult());
  return result;
}

char *ProcessDocPage_E(ThreadStruct &ts, const char *text, bool decodeEscapes) {
  char *result = ExpandText_E(ts, text);
  CHECK_E(ts, EmptyResult());
  // Decoding follows expansion, so sequences that came in through variable values are decoded as
  // well.
  if (decodeEscapes && result != emptyString) ConvertEscapeSequences(result);
  return result;
}

char *ProcessDocPage_E(ThreadStruct &ts, const sstring &text, bool decodeEscapes) {
  return ProcessDocPage_E(ts, text.c_str(), decodeEscapes);
}

char *ProcessDocPage_E(ThreadStruct &ts, const char *text) {
  return ProcessDocPage_E(ts, text, true);
}

char *ProcessDocPage_E(ThreadStruct &ts, const sstring &text) {
  return ProcessDocPage_E(ts, text.c_str(), true);
}

// Splits at colons outside curly braces and keeps the braces: "a:{B:c}:d" gives "a", "{B:c}" and
// "d". Square brackets do not shield a colon. An empty text gives one empty piece, and "a:" gives
// "a" and an empty one.
void SplitDirectiveArguments_E(ThreadStruct &ts, std::vector<char *> &pieces, const char *text) {
  long depth = 0;
  const char *start = text;
  const char *p = text;
  for (; *p; p++) {
    if (*p == '{') {
      depth++;
    } else if (*p == '}') {
      depth--;
    } else if (*p == ':' && depth == 0) {
      char *piece = CopyToTempString_E(ts, start, p - start);
      if (!piece) {
        RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
        return;
      }
      pieces.push_back(piece);
      start = p + 1;
    }
  }
  char *last = CopyToTempString_E(ts, start, p - start);
  if (!last) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  pieces.push_back(last);
  // Unbalanced braces are reported only after the pieces are stored, so callers must check for the
  // error before using them.
  if (depth != 0) RAISE_ERROR(ts, "{ERROR_MISMATCHED_BRACKETS_IFEQUAL}");
}

void AddToCGIPageProcessed_E(ThreadStruct &ts, const char *text) {
  // The text is expanded in full before anything is written, so a failed expansion adds nothing to
  // the page.
  char *expanded = ProcessDocPage_E(ts, text, true);
  CHECK_E_VOID(ts);
  sstring copy(expanded);
  REQUIRE_HOOK_VOID(ts, AddToCGIPage_E, kWebPagesCapability);
  hooks.AddToCGIPage_E(ts, copy.c_str());
  CHECK_E_VOID(ts);
}

void AddToCGIPageProcessed_E(ThreadStruct &ts, const sstring &text) {
  AddToCGIPageProcessed_E(ts, text.c_str());
}

bool DocsPagesAreFiles(ThreadStruct &ts) {
  // Holds only outside a CGI request and with help_on set; DocsHref and the link texts take their
  // form from this one test.
  return !ts.globals->cgiRequest && ts.config && !ts.config->help_on.empty();
}

sstring DocsHref(ThreadStruct &ts, const sstring &topic) {
  // For the topic "docs-x" this gives the program's path followed by "?ho+docs-x"; as files,
  // "docs-x" becomes "docs-x.html", and a topic without one of the three prefixes, such as "foo",
  // becomes "foo.txt".
  if (!DocsPagesAreFiles(ts)) return ts.globals->executablePath + "?ho+" + topic;
  const bool page = topic.startsWith("docs-") || topic.startsWith("faq-") || topic.startsWith("cat-");
  return topic + (page ? ".html" : ".txt");
}
