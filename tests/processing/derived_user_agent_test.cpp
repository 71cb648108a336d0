// The agent-derived fields: the user-agent parser over classic and current
// browsers, the spider field, and how the two fields of one parse are
// stored.
#include <cstring>

#include "derived_fixture.h"
#include "processing/user_agent.h"

namespace {

using AgentFields = DerivedFieldTest;

// One agent text and what its parse must give: the browser's name and version joined by "/", and
// the operating system. A version that the parser does not find is written "unknown".
struct AgentCase {
  const char *agent, *browser, *system;
};

// Several rows hold more than one browser name, and the more specific one must win: AOL, and Opera
// after the comment, over MSIE, and Netscape over Gecko. A bare Gecko agent is Mozilla with the
// number after "rv:", or, when there is no "rv:", Gecko with the number after "Mozilla/". WebTV
// counts as the system when it stands before the comment, but not when the comment names Windows
// 95 first.
const AgentCase kClassicAgents[] = {
    {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "Internet Explorer/6.0", "Windows XP"},
    {"Mozilla/4.0+(compatible;+MSIE+6.0;+Windows+NT+5.1)", "Internet Explorer/6.0", "Windows XP"},
    {"Mozilla/4.0 (compatible; MSIE 6.0; AOL 8.0; Windows NT 5.1)", "America Online/8.0", "Windows XP"},
    {"Mozilla/4.0 (compatible; MSIE 5.0; Windows 98) Opera 6.01 [en]", "Opera/6.01", "Windows 98"},
    {"Opera/7.0 (Windows NT 5.0; U) [en]", "Opera/7.0", "Windows 2000"},
    {"Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.4) Gecko/20030624 Netscape/7.1",
     "Netscape Navigator/7.1", "Windows XP"},
    {"Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.4) Gecko/20030624", "Mozilla/1.4", "Linux"},
    {"Mozilla/5.0 (X11; U; Linux i686; en-US) Gecko/20030624", "Gecko/5.0", "Linux"},
    {"Mozilla/5.0 (Macintosh; U; PPC Mac OS X; en-us) AppleWebKit/85.7 (KHTML, like Gecko) Safari/85.5",
     "Safari/85.5", "Mac OS X"},
    {"Mozilla/5.0 Galeon/1.2.5 (X11; Linux i686; U;) Gecko/20020606", "Galeon/1.2.5", "Linux"},
    {"Mozilla/5.0 (compatible; Konqueror/3.1; Linux)", "Konqueror/3.1", "Linux"},
    {"Mozilla/4.7 [en] (X11; U; Linux 2.2.16 i686)", "Netscape Navigator/4.7", "Linux"},
    // Without blanks after ";" every token still keeps its first letter.
    {"Mozilla/4.0 (compatible;MSIE 6.0;Windows 98)", "Internet Explorer/6.0", "Windows 98"},
    {"Lynx/2.8.4rel.1 libwww-FM/2.14", "Lynx/2.8.4rel.1", "unknown/spider"},
    {"Wget/1.8.2", "Wget/1.8.2", "unknown/spider"},
    {"Java1.3.1", "Java/1.3.1", "unknown/spider"},
    {"Microsoft URL Control - 6.00.8862", "Microsoft URL Control/unknown", "unknown/spider"},
    {"-", "unspecified/unknown", "unspecified"},
    {"", "unknown/unknown", "unknown/spider"},
    {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 95; WebTV)", "Internet Explorer/5.5", "Windows 95"},
    {"Mozilla/3.0 WebTV/1.2 (compatible; MSIE 2.0)", "Internet Explorer/2.0", "WebTV"},
    // A token never runs past the end of the comment.
    {"Mozilla/5.0 (Windows NT 10.0) Gecko/20100101 Firefox/115.0; x", "Firefox/115.0", "Windows 10"},
};

// Most of these agents also carry the names of browsers they are compatible with. Edge, Opera,
// Samsung Internet, Yandex and Vivaldi must win over the "Chrome/" beside them, whether their own
// token comes before it or after it, and Chrome must win over "Safari/". Safari takes its version
// from "Version/" when there is one, so 17.2 and not 605.1.15. For the system, "like Mac OS X"
// must not turn an iPhone into a Mac, nor "Linux" hide the Android that follows it.
const AgentCase kCurrentAgents[] = {
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Safari/537.36",
     "Chrome/120.0.0.0", "Windows 10"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Safari/537.36",
     "Chrome/120.0.0.0", "Mac OS X"},
    {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
     "Safari/537.36",
     "Chrome/120.0.0.0", "Linux"},
    {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.6099.144 Mobile Safari/537.36",
     "Chrome/120.0.6099.144", "Android"},
    {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Safari/537.36",
     "Chrome/120.0.0.0", "Chrome OS"},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "CriOS/120.0.6099.119 Mobile/15E148 Safari/604.1",
     "Chrome/120.0.6099.119", "iOS"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox/121.0",
     "Windows 10"},
    {"Mozilla/5.0 (Windows NT 6.1; WOW64; rv:52.0) Gecko/20100101 Firefox/52.0", "Firefox/52.0", "Windows 7"},
    {"Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox/121.0",
     "Linux"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14.2; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox/121.0",
     "Mac OS X"},
    {"Mozilla/5.0 (Android 14; Mobile; rv:121.0) Gecko/121.0 Firefox/121.0", "Firefox/121.0", "Android"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.2 Safari/605.1.15",
     "Safari/17.2", "Mac OS X"},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.2 Mobile/15E148 Safari/604.1",
     "Safari/17.2", "iOS"},
    {"Mozilla/5.0 (iPad; CPU OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.2 Mobile/15E148 Safari/604.1",
     "Safari/17.2", "iOS"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91",
     "Microsoft Edge/120.0.2210.91", "Windows 10"},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91",
     "Microsoft Edge/120.0.2210.91", "Mac OS X"},
    {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
     "Mobile Safari/537.36 EdgA/120.0.2210.115",
     "Microsoft Edge/120.0.2210.115", "Android"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Safari/537.36 OPR/106.0.0.0",
     "Opera/106.0.0.0", "Windows 10"},
    // Internet Explorer 11 no longer says "MSIE".
    {"Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko", "Internet Explorer/11.0",
     "Windows 10"},
    {"Mozilla/5.0 (Linux; Android 13; SM-S911B) AppleWebKit/537.36 (KHTML, like Gecko) "
     "SamsungBrowser/23.0 Chrome/115.0.0.0 Mobile Safari/537.36",
     "Samsung Internet/23.0", "Android"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 YaBrowser/24.1.0.0 Safari/537.36",
     "Yandex Browser/24.1.0.0", "Windows 10"},
    {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
     "Safari/537.36 Vivaldi/6.5.3206.48",
     "Vivaldi/6.5.3206.48", "Linux"},
};

class AgentParser : public AgentFields {
 protected:
  // Takes the cases from begin up to, but not including, end. A failed ASSERT leaves only this
  // helper, so the cases after it are skipped while the calling test goes on with its next call.
  void ExpectParses(const AgentCase *begin, const AgentCase *end) {
    for (const AgentCase *c = begin; c != end; c++) {
      LogEntry &entry = Entry();
      // The parser writes into the text it is given, turning each "+" into a blank, so it gets a
      // copy of its own and the table stays as it is for later rounds.
      std::string agent = c->agent;
      ParseUserAgent_E(ts(), entry, agent.data());
      ASSERT_FALSE(ts().errorOccurred) << TakeError();
      // The name and version are pointers in the entry that the parse fills; the error check above
      // comes first so that they are not read after a failed parse.
      EXPECT_EQ(std::string(entry.browserName) + "/" + entry.browserVersion, c->browser) << c->agent;
      EXPECT_STREQ(entry.operatingSystem, c->system) << c->agent;
      EXPECT_EQ(agent.find('+'), std::string::npos) << "every + became a blank";
    }
  }
};

TEST_F(AgentParser, RecognisesTheClassicBrowsers) {
  ExpectParses(std::begin(kClassicAgents), std::end(kClassicAgents));
}

TEST_F(AgentParser, RecognisesCurrentBrowsersOnTheirPlatforms) {
  ExpectParses(std::begin(kCurrentAgents), std::end(kCurrentAgents));
}

TEST_F(AgentParser, GivesARepeatedAgentTheAnswerOfItsFirstParse) {
  // Each thread keeps the parses of the agents it met last: the second and
  // third rounds, in another order, read them back.
  ExpectParses(std::begin(kCurrentAgents), std::end(kCurrentAgents));
  // Other agents come in between, so some of the current ones may lose their place in the memo.
  // Whether an agent is read back or parsed again, the third round must give the same answer.
  ExpectParses(std::begin(kClassicAgents), std::end(kClassicAgents));
  ExpectParses(std::begin(kCurrentAgents), std::end(kCurrentAgents));
}

TEST_F(AgentFields, ASpiderIsLookedUpInTheListOfTheStateThatReadsIt) {
  const char *agent = "check-o-matic/2.0 (+https://www.example.com/robot)";
  // The second round asks for an agent the thread has already answered, so "(not a spider)" is a
  // kept answer by the time the list changes.
  for (int round = 0; round < 2; round++) {
    LogEntry &entry = Entry();
    Set(entry, kAgentLogField, agent);
    EXPECT_EQ(Get(entry, kSpiderLogField), "(not a spider)") << "round " << round;
  }
  // Another list in the same place: what the thread found in the first one
  // does not count for it.
  test_files::WriteFile(info.path() + "/Spiders", "\"Local Checker\" \"check-o-matic\"\n");
  // Makes the next spider look-up read the file again; without it the new contents would go
  // unnoticed.
  globals->spidersLoaded = false;
  // The first text makes the thread read the new list, in which Googlebot is no longer named. The
  // agent then comes twice: once looked up in the new list, once as a repeated text.
  for (const char *text : {"Mozilla/5.0 (compatible; Googlebot/2.1)", agent, agent}) {
    LogEntry &entry = Entry();
    Set(entry, kAgentLogField, text);
    // Compares pointers, not characters, which works because the loop's list holds the very
    // pointer agent.
    EXPECT_EQ(Get(entry, kSpiderLogField), text == agent ? "Local Checker" : "(not a spider)") << text;
  }
}

// The multithreaded road reads the lists before its threads run: they are
// read through the configuration the threads share.
TEST_F(AgentFields, TheRecognitionListsOfTheDerivedFieldsAreReadAtOnce) {
  // The three flags must be down first, or finding them up after the call would prove nothing.
  EXPECT_FALSE(globals->spidersLoaded);
  EXPECT_FALSE(globals->wormsLoaded);
  EXPECT_FALSE(globals->searchEnginesLoaded);
  LoadRecognitionLists_E(ts());
  ASSERT_FALSE(ts().errorOccurred);
  EXPECT_TRUE(globals->spidersLoaded);
  EXPECT_TRUE(globals->wormsLoaded);
  EXPECT_TRUE(globals->searchEnginesLoaded);
}

TEST_F(AgentFields, OneParseFillsBothFieldsAndLeavesBlanksInTheAgent) {
  LogEntry &entry = Entry();
  Set(entry, kAgentLogField, "Mozilla/4.0+(compatible;+MSIE+6.0;+Windows+NT+5.1)");
  EXPECT_EQ(Get(entry, kWebBrowserLogField), "Internet Explorer/6.0");
  // Checked before the system is read, since Get would otherwise compute it and hide a parse that
  // stored the browser alone.
  EXPECT_TRUE(Computed(entry, kOperatingSystemLogField));
  EXPECT_EQ(Get(entry, kOperatingSystemLogField), "Windows XP");
  // The blanks stay in the entry's own field, so whoever reads the agent after the parse no longer
  // sees the "+" of the log line.
  EXPECT_EQ(Get(entry, kAgentLogField), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
  EXPECT_EQ(Get(entry, kSpiderLogField), "(not a spider)");
}

TEST_F(AgentFields, ASpiderIsNamedAndItsBrowserIsTheSpiderText) {
  LogEntry &entry = Entry();
  Set(entry, kAgentLogField,
      "Mozilla/5.0 (compatible; Googlebot/2.1; Linux; +http://www.google.com/bot.html)");
  // The spider field is read last on purpose: the browser must come out as "(spider)" without
  // anyone having asked for the spider's name before.
  EXPECT_EQ(Get(entry, kOperatingSystemLogField), "Linux") << "the text is still parsed";
  EXPECT_EQ(Get(entry, kWebBrowserLogField), "(spider)");
  EXPECT_EQ(Get(entry, kSpiderLogField), "Googlebot");
  EXPECT_TRUE(entry.isSpider);
}

TEST_F(AgentFields, ASpiderStaysOneWhenAFilterChangesTheAgent) {
  LogEntry &entry = Entry();
  Set(entry, kAgentLogField, "Mozilla/5.0 (compatible; Yahoo! Slurp)");
  // This look-up marks the entry as a spider before the agent is replaced.
  EXPECT_EQ(Get(entry, kSpiderLogField), "Inktomi Slurp");
  entry.SetFieldByLogFieldNum(ts(), Num(kAgentLogField),
                              "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Firefox/121.0");
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  // The name is looked up again in the new text and finds nothing, and the system follows the new
  // text too. The browser does not: the entry still counts as a spider, so it says "(spider)"
  // where this agent in a new entry would give Firefox/121.0.
  EXPECT_EQ(Get(entry, kSpiderLogField), "(not a spider)");
  EXPECT_EQ(Get(entry, kWebBrowserLogField), "(spider)");
  EXPECT_EQ(Get(entry, kOperatingSystemLogField), "Linux");
}

TEST_F(AgentFields, AResetEntryIsParsedAfresh) {
  LogEntry &entry = Entry();
  Set(entry, kAgentLogField, "Mozilla/5.0 (compatible; Googlebot/2.1)");
  EXPECT_EQ(Get(entry, kWebBrowserLogField), "(spider)");
  // Entries are used again for other lines, so the spider mark and the parsed browser have to go
  // here. If the mark stayed, the Opera agent below would be reported as "(spider)".
  entry.Reset(ts(), "");
  EXPECT_FALSE(entry.isSpider);
  EXPECT_EQ(entry.browserName, nullptr);
  Set(entry, kAgentLogField, "Opera/7.0 (Windows NT 5.0; U) [en]");
  EXPECT_EQ(Get(entry, kWebBrowserLogField), "Opera/7.0");
}

}  // namespace
