#include "processing/user_agent.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "options/field_roles.h"
#include "processing/derived_field_hooks.h"
#include "processing/derived_fields.h"
#include "processing/derived_memo.h"
#include "processing/log_entry.h"

namespace {

using std::string_view;
constexpr size_t npos = string_view::npos;

// What one rule of the comment does to the parse.
enum class Effect {
  kNothing,
  kOperatingSystem,       // the rule's text
  kOperatingSystemToken,  // the token itself
  kInternetExplorer,      // "MSIE x": the version after the prefix, unless the agent is Opera
  kBrowserAndVersion,     // the rule's browser, the version after the prefix
  kBrowserOnly,           // the rule's browser; the version stays
  kRevision,              // "rv:x": the version, and the rv mark
  kTrident,               // Internet Explorer 11, which no longer says "MSIE"
};

struct TokenRule {
  bool wholeToken;  // the token is the text, else it begins with it
  string_view text;
  Effect effect;
  string_view result;  // operating system or browser
};

// Tried in order; the first that matches a token applies.  A later token
// overrides what an earlier one set, so "Windows; ...; Windows NT 5.1" ends
// as Windows XP.
const TokenRule kTokenRules[] = {
    {false, "MSIE ", Effect::kInternetExplorer, "Internet Explorer"},
    {false, "AOL ", Effect::kBrowserAndVersion, "America Online"},
    {false, "Konqueror/", Effect::kBrowserAndVersion, "Konqueror"},
    {false, "rv:", Effect::kRevision, ""},
    {false, "Trident/", Effect::kTrident, "Internet Explorer"},
    {true, "compatible", Effect::kNothing, ""},
    {true, "Windows 95", Effect::kOperatingSystem, "Windows 95"},
    {true, "Win95", Effect::kOperatingSystem, "Windows 95"},
    {true, "Windows 98", Effect::kOperatingSystem, "Windows 98"},
    {true, "Win98", Effect::kOperatingSystem, "Windows 98"},
    {true, "Win 9x 4.90", Effect::kOperatingSystem, "Windows ME"},
    {true, "Windows NT 5.1", Effect::kOperatingSystem, "Windows XP"},
    {true, "Windows NT 5.0", Effect::kOperatingSystem, "Windows 2000"},
    // Windows 11 still says 10.0.
    {true, "Windows NT 10.0", Effect::kOperatingSystem, "Windows 10"},
    {true, "Windows NT 6.3", Effect::kOperatingSystem, "Windows 8.1"},
    {true, "Windows NT 6.2", Effect::kOperatingSystem, "Windows 8"},
    {true, "Windows NT 6.1", Effect::kOperatingSystem, "Windows 7"},
    {true, "Windows NT 6.0", Effect::kOperatingSystem, "Windows Vista"},
    // The processor of a 64-bit Windows, after its version.
    {true, "Win64", Effect::kNothing, ""},
    {true, "Windows NT", Effect::kOperatingSystem, "Windows NT"},
    {true, "WinNT", Effect::kOperatingSystem, "Windows NT"},
    {false, "Win", Effect::kOperatingSystemToken, ""},
    {true, "PPC Mac OS X", Effect::kOperatingSystem, "Mac OS X"},
    {false, "PPC Mac OS X ", Effect::kOperatingSystem, "Mac OS X"},
    {false, "Intel Mac OS X", Effect::kOperatingSystem, "Mac OS X"},
    {true, "Macintosh", Effect::kOperatingSystem, "Macintosh"},
    {true, "PPC", Effect::kOperatingSystem, "Power Macintosh"},
    {true, "Mac_PowerPC", Effect::kOperatingSystem, "Power Macintosh"},
    {true, "Mac_PPC", Effect::kOperatingSystem, "Power Macintosh"},
    {true, "Power Macintosh", Effect::kOperatingSystem, "Power Macintosh"},
    {true, "68K", Effect::kOperatingSystem, "Macintosh/68K"},
    {true, "Mac_68000", Effect::kOperatingSystem, "Macintosh/68K"},
    {true, "Mac_68K", Effect::kOperatingSystem, "Macintosh/68K"},
    {true, "iPhone", Effect::kOperatingSystem, "iOS"},
    {true, "iPad", Effect::kOperatingSystem, "iOS"},
    {true, "iPod", Effect::kOperatingSystem, "iOS"},
    {true, "iPod touch", Effect::kOperatingSystem, "iOS"},
    {false, "CPU iPhone OS ", Effect::kOperatingSystem, "iOS"},
    {false, "CPU OS ", Effect::kOperatingSystem, "iOS"},
    {false, "AOL", Effect::kBrowserOnly, "America Online"},
    {false, "SunOS", Effect::kOperatingSystem, "SunOS"},
    {false, "OSF", Effect::kOperatingSystem, "Digital UNIX"},
    {false, "AIX", Effect::kOperatingSystem, "AIX"},
    {false, "Linux", Effect::kOperatingSystem, "Linux"},
    {false, "Android", Effect::kOperatingSystem, "Android"},
    {false, "CrOS", Effect::kOperatingSystem, "Chrome OS"},
    {false, "FreeBSD", Effect::kOperatingSystem, "FreeBSD"},
    {false, "OpenBSD", Effect::kOperatingSystem, "OpenBSD"},
    {false, "NetBSD", Effect::kOperatingSystem, "NetBSD"},
    {false, "IRIX", Effect::kOperatingSystem, "IRIX"},
    {false, "BeOS", Effect::kOperatingSystem, "BeOS"},
    {false, "AmigaOS", Effect::kOperatingSystem, "AmigaOS"},
    {false, "OS/2", Effect::kOperatingSystem, "OS/2"},
    {false, "HP-UX", Effect::kOperatingSystem, "HP/UX"},
    {false, "RISC OS", Effect::kOperatingSystem, "RISC OS"},
    {false, "OpenVMS", Effect::kOperatingSystem, "OpenVMS"},
    {false, "Unix", Effect::kOperatingSystem, "Other Unix"},
};

// Products of agents without "/": the product is the first length
// characters, the version starts at versionAt.
const struct {
  string_view prefix;
  size_t length;
  size_t versionAt;
} kPlainProducts[] = {
    {"SiteSweeper ", 11, 12}, {"Cold Fusion ", 11, 12}, {"Scanner ", 7, 8},
    {"Java ", 4, 5},          {"Java", 4, 4},           {"Wget", 4, 4},
};

// Browsers built on WebKit or Blink name themselves after "like Gecko" and
// before the "Safari/" they all carry; tried in this order.
const struct {
  string_view product;
  string_view browser;
} kWebKitBrowsers[] = {
    {"Edg/", "Microsoft Edge"},
    {"EdgA/", "Microsoft Edge"},
    {"EdgiOS/", "Microsoft Edge"},
    {"Edge/", "Microsoft Edge"},
    {"OPR/", "Opera"},
    {"CriOS/", "Chrome"},
    {"FxiOS/", "Firefox"},
    {"SamsungBrowser/", "Samsung Internet"},
    {"YaBrowser/", "Yandex Browser"},
    {"Vivaldi/", "Vivaldi"},
    {"UCBrowser/", "UC Browser"},
    {"Chrome/", "Chrome"},
};

bool IsVersionCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == 'Z' || c == '.';
}

struct AgentParse {
  explicit AgentParse(string_view text) : text(text) {}

  // The run of version characters from position at; empty when none.
  string_view VersionRun(size_t at) const {
    size_t end = at;
    while (end < text.size() && IsVersionCharacter(text[end])) end++;
    return at < text.size() ? text.substr(at, end - at) : string_view();
  }
  // The text after the first occurrence of what at or after from (the
  // whole rest when toBlank is off, else up to the next blank); false when
  // it does not occur.
  bool After(string_view what, size_t from, bool toBlank, string_view &rest) const {
    size_t found = from <= text.size() ? text.find(what, from) : npos;
    if (found == npos) return false;
    rest = text.substr(found + what.size());
    if (toBlank) rest = rest.substr(0, rest.find(' '));
    return true;
  }
  void SetBrowser(string_view name, string_view newVersion) {
    browser = name;
    browserSet = true;
    if (!newVersion.empty()) version = newVersion;
  }

  void Product();
  void Comment();
  void AfterComment();
  void ApplyRule(string_view token);
  void Finish();

  string_view text;
  string_view browser;
  bool browserSet = false;
  string_view version = "unknown";
  string_view operatingSystem = "unknown/spider";
  bool mozilla = false, revision = false, trident = false;
  bool examineComment = true;
  size_t commentEnd = npos;
};

void AgentParse::Product() {
  size_t slash = text.find('/');
  string_view product;
  size_t versionAt;
  if (slash != npos) {
    product = text.substr(0, slash);
    versionAt = slash + 1;
  } else {
    const auto *plain = std::find_if(std::begin(kPlainProducts), std::end(kPlainProducts),
                                     [&](const auto &p) { return text.starts_with(p.prefix); });
    if (plain == std::end(kPlainProducts)) {
      examineComment = false;
      return;
    }
    product = text.substr(0, plain->length);
    versionAt = plain->versionAt;
  }
  if (product == "Mozilla")
    mozilla = true;
  else
    SetBrowser(product, "");
  string_view run = VersionRun(versionAt);
  if (!run.empty()) version = run;
}

void AgentParse::ApplyRule(string_view token) {
  for (const TokenRule &rule : kTokenRules) {
    if (rule.wholeToken ? token != rule.text : !token.starts_with(rule.text)) continue;
    string_view rest = token.substr(rule.text.size());
    switch (rule.effect) {
      case Effect::kNothing:
        break;
      case Effect::kOperatingSystem:
        operatingSystem = rule.result;
        break;
      case Effect::kOperatingSystemToken:
        operatingSystem = token;
        break;
      case Effect::kInternetExplorer:
        if (text.find("Opera") == npos) SetBrowser(rule.result, rest);
        break;
      case Effect::kBrowserAndVersion:
        SetBrowser(rule.result, rest);
        break;
      case Effect::kBrowserOnly:
        SetBrowser(rule.result, "");
        break;
      case Effect::kRevision:
        if (!rest.empty()) version = rest;
        revision = true;
        break;
      case Effect::kTrident:
        trident = true;
        break;
    }
    return;
  }
}

void AgentParse::Comment() {
  size_t open = text.find('(');
  if (open == npos) {
    examineComment = false;
    return;
  }
  commentEnd = text.find(')', open);
  if (commentEnd == npos) commentEnd = text.size();
  // Tokens are separated by ";"; the blanks after a ";" are skipped, and a
  // token never runs past the comment.
  size_t cursor = open + 1;
  while (cursor < commentEnd) {
    while (cursor < commentEnd && text[cursor] == ' ') cursor++;
    if (cursor >= commentEnd) break;
    size_t end = text.find(';', cursor);
    if (end == npos || end > commentEnd) end = commentEnd;
    ApplyRule(text.substr(cursor, end - cursor));
    cursor = end + 1;
  }
}

void AgentParse::AfterComment() {
  if (browserSet) return;
  // Internet Explorer 11 names its version only as "rv:" beside Trident.
  if (trident && revision) {
    SetBrowser("Internet Explorer", "");
    return;
  }
  size_t close = commentEnd;
  if (close + 8 < text.size() && text.substr(close + 2, 6) == "Opera ") {
    browser = "Opera";
    browserSet = true;
    size_t blank = text.find(' ', close + 8);
    if (blank != npos) version = text.substr(close + 8, blank - (close + 8));
    return;
  }
  size_t gecko = text.find("Gecko", close);
  if (gecko == npos) return;
  string_view rest;
  if (gecko + 5 < text.size() && text[gecko + 5] == '/') {
    if (After("Netscape6/", gecko + 7, false, rest)) {
      SetBrowser("Netscape Navigator", rest);
    } else if (After("Netscape/", gecko + 8, false, rest)) {
      SetBrowser("Netscape Navigator", rest);
    } else if (After("Phoenix/", gecko + 7, false, rest)) {
      SetBrowser("Phoenix", rest);
    } else if (After("Chimera/", gecko + 7, false, rest)) {
      SetBrowser("Chimera", rest);
    } else if (After("Firefox/", gecko + 7, true, rest)) {
      SetBrowser("Firefox", VersionRun(static_cast<size_t>(rest.data() - text.data())));
    } else if (text.size() > 20 && text.substr(12, 7) == "Galeon/") {
      browser = "Galeon";
      browserSet = true;
      size_t blank = text.find(' ', 19);
      if (blank != npos) version = text.substr(19, blank - 19);
    } else {
      SetBrowser(revision ? "Mozilla" : "Gecko", "");
    }
    return;
  }
  for (const auto &webkit : kWebKitBrowsers) {
    if (After(webkit.product, close, true, rest)) {
      SetBrowser(webkit.browser, VersionRun(static_cast<size_t>(rest.data() - text.data())));
      return;
    }
  }
  if (After("Safari/", close, false, rest)) {
    // Safari names its own version after "Version/"; older ones only their
    // build after "Safari/".
    string_view own;
    if (After("Version/", close, true, own)) rest = VersionRun(static_cast<size_t>(own.data() - text.data()));
    SetBrowser("Safari", rest);
  }
}

void AgentParse::Finish() {
  if (!browserSet) {
    browser = mozilla && revision ? "Mozilla" : mozilla ? "Netscape Navigator" : "unknown";
    browserSet = true;
  }
  if (operatingSystem == "unknown/spider") {
    if (text.find("WebTV") != npos) operatingSystem = "WebTV";
    if (text == "-") operatingSystem = "unspecified";
  }
  if (browser == "unknown") {
    if (text.find("Microsoft URL Control") != npos) browser = "Microsoft URL Control";
    if (text.find("CheckUrl") != npos) browser = "CheckUrl";
    if (text == "-") browser = "unspecified";
  }
}

// The parse of an agent depends on its text alone (the memo is still
// emptied with every cache epoch, as all of them are).
struct ParsedAgent {
  std::string browser, version, operatingSystem;
  std::string browserAndVersion;  // the web browser field's "browser/version"
};
using AgentParseMemo = DerivedMemo<ParsedAgent, 1024, 320>;
thread_local std::unique_ptr<AgentParseMemo> parsedAgents;

// The spider of an agent depends on its text and on the Spiders list of
// the profile's state; the memo is used only while the list is loaded, and
// is valid for one list and one cache epoch (a new one starts with every
// log the reader opens and every list loaded).
struct AgentSpider {
  bool isSpider = false;
  std::string spider;
};
using AgentSpiderMemo = DerivedMemo<AgentSpider, 1024, 320>;
thread_local std::unique_ptr<AgentSpiderMemo> agentSpiders;

// The slot the spider or the parse memo found for the agent it was asked
// about last (FindFromHint): the parse of an entry's agent, asked after its
// spider, and the spider of the next line's agent when it is the same, are
// found there without hashing the text again.
thread_local size_t lastSpiderSlot = 0;

AgentSpiderMemo *SpiderMemo(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  if (!std::atomic_ref<bool>(globals.spidersLoaded).load(std::memory_order_acquire)) return nullptr;
  if (!agentSpiders) agentSpiders = std::make_unique<AgentSpiderMemo>();
  agentSpiders->DependOn(globals.spiders, 0, DerivedFieldCacheEpoch());
  return agentSpiders.get();
}

}  // namespace

namespace {

// The parse of agent (length bytes up to its NUL), every "+" of which
// becomes a blank first: the thread's memo, or fresh when the memo cannot
// keep it.  With entryTexts, sets the entry's browser name, version and
// operating system (temporary strings).
const ParsedAgent *ParseAgent_E(ThreadStruct &ts, LogEntry &entry, char *agent, size_t length,
                                ParsedAgent &fresh, bool entryTexts) {
  char *end = agent + length;
  for (char *plus = static_cast<char *>(std::memchr(agent, '+', length)); plus;
       plus = static_cast<char *>(std::memchr(plus + 1, '+', static_cast<size_t>(end - plus - 1))))
    *plus = ' ';
  string_view text(agent, length);
  if (!parsedAgents) parsedAgents = std::make_unique<AgentParseMemo>();
  AgentParseMemo &memo = *parsedAgents;
  memo.DependOn(nullptr, 0, DerivedFieldCacheEpoch());
  size_t at;
  const ParsedAgent *kept = memo.FindFromHint(lastSpiderSlot, text, at);
  if (!kept) {
    AgentParse parse{text};
    parse.Product();
    if (parse.examineComment) {
      parse.Comment();
      if (parse.examineComment) parse.AfterComment();
    }
    parse.Finish();
    ParsedAgent *answer = memo.Keep(at, text);
    if (!answer) answer = &fresh;
    answer->browser = parse.browser;
    answer->version = parse.version;
    answer->operatingSystem = parse.operatingSystem;
    answer->browserAndVersion.assign(parse.browser).append(1, '/').append(parse.version);
    kept = answer;
  }
  if (!entryTexts) return kept;
  // The three texts in one temporary string, each ending in its NUL.
  const size_t nameLength = kept->browser.size(), versionLength = kept->version.size(),
               systemLength = kept->operatingSystem.size();
  char *texts =
      AllocateTempString_E(ts, static_cast<unsigned long>(nameLength + versionLength + systemLength + 3));
  if (!texts) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return nullptr;
  }
  char *version = texts + nameLength + 1, *system = version + versionLength + 1;
  std::memcpy(texts, kept->browser.data(), nameLength);
  texts[nameLength] = '\0';
  std::memcpy(version, kept->version.data(), versionLength);
  version[versionLength] = '\0';
  std::memcpy(system, kept->operatingSystem.data(), systemLength);
  system[systemLength] = '\0';
  entry.browserName = texts;
  entry.browserVersion = version;
  entry.operatingSystem = system;
  return kept;
}

}  // namespace

void ParseUserAgent_E(ThreadStruct &ts, LogEntry &entry, char *agent) {
  ParsedAgent fresh;
  ParseAgent_E(ts, entry, agent, std::strlen(agent), fresh, true);
}

void ComputeSpider_E(ThreadStruct &ts, LogEntry &entry) {
  GlobalsStruct &globals = *ts.globals;
  const long agentField = LogFieldNum(globals, kAgentLogField);
  const char *agent = DerivedSourceValue_E(ts, entry, agentField);
  CHECK_E_VOID(ts);
  REQUIRE_SEAM(ts, derivedFieldHooks.CheckSpiders_E, "recognising spiders", );
  // The memo's key is the value with the length the entry keeps of it (no
  // scan for its end); the list reads it as far as its NUL.
  const string_view text = entry.StoredFieldView(agentField);
  AgentSpiderMemo *memo = SpiderMemo(ts);
  // Lines of one visitor follow each other: the agent of the line before,
  // whose slot the hint holds, is found there without hashing the text.
  size_t slot = 0;
  const char *spider;
  size_t spiderLength = 0;
  if (const AgentSpider *kept = memo ? memo->FindFromHint(lastSpiderSlot, text, slot) : nullptr) {
    spider = kept->isSpider ? kept->spider.c_str() : nullptr;
    spiderLength = kept->spider.size();
  } else {
    spider = derivedFieldHooks.CheckSpiders_E(ts, agent);
    CHECK_E_VOID(ts);
    if (spider) spiderLength = std::strlen(spider);
    // Without a memo (the list not loaded yet), this look-up loads the
    // list; the next one keeps its answer.
    if (memo) {
      if (AgentSpider *answer = memo->Keep(slot, text)) {
        answer->isSpider = spider != nullptr;
        answer->spider = spider ? spider : "";
      }
    }
  }
  if (spider) entry.isSpider = true;
  string_view value = spider ? string_view(spider, spiderLength) : SpecialNameView_E(ts, kNoSpiderText);
  CHECK_E_VOID(ts);
  StoreDerivedField_E(ts, entry, LogFieldNum(globals, kSpiderLogField), value);
  CHECK_E_VOID(ts);
}

void ComputeBrowserAndOS_E(ThreadStruct &ts, LogEntry &entry) {
  GlobalsStruct &globals = *ts.globals;
  long spiderField = LogFieldNum(globals, kSpiderLogField);
  if (spiderField >= 0) {
    entry.EnsureFieldArrays_E(ts, spiderField);
    CHECK_E_VOID(ts);
    if (!entry.fieldComputed[spiderField]) {
      ComputeSpider_E(ts, entry);
      CHECK_E_VOID(ts);
    }
  }
  long agentField = LogFieldNum(globals, kAgentLogField);
  if (agentField < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // The accessor post-processes the agent once; the parse then works on the
  // field's value, whose length it keeps.  The stored fields are all the
  // road needs of the parse: the entry's texts are left unset.
  const size_t agentLength = entry.GetFieldView_E(ts, agentField).size();
  CHECK_E_VOID(ts);
  ParsedAgent fresh;
  const ParsedAgent *parsed =
      ParseAgent_E(ts, entry, entry.fieldValues[agentField], agentLength, fresh, false);
  CHECK_E_VOID(ts);

  long systemField = LogFieldNum(globals, kOperatingSystemLogField);
  if (systemField >= 0) {
    entry.StoreField_E(ts, systemField, parsed->operatingSystem.data(), parsed->operatingSystem.size());
    CHECK_E_VOID(ts);
  }
  long browserField = LogFieldNum(globals, kWebBrowserLogField);
  if (browserField < 0) return;
  if (spiderField >= 0 && entry.isSpider) {
    const char *browser = SpecialNameText_E(ts, kSpiderText);
    CHECK_E_VOID(ts);
    entry.StoreField_E(ts, browserField, browser);
    CHECK_E_VOID(ts);
  } else {
    entry.StoreField_E(ts, browserField, parsed->browserAndVersion.data(), parsed->browserAndVersion.size());
    CHECK_E_VOID(ts);
  }
}
