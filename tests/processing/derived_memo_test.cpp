// The memos in which each thread keeps the derived fields it computed for
// the agents, referrers, pages and hosts it met last: an answer is given
// back only for exactly the text it was found for, equals what a fresh
// computation gives, and is dropped when what it was computed from changes.
#include "processing/derived_memo.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "derived_fixture.h"

namespace {

using std::string_view;

// One slot, so that every text falls on the same one.
using OneSlotMemo = DerivedMemo<std::string, 1, 16>;

bool Holds(const OneSlotMemo &memo, string_view text) {
  return memo.Find(memo.SlotOf(text), text) != nullptr;
}

void KeepText(OneSlotMemo &memo, string_view text) {
  std::string *answer = memo.Keep(memo.SlotOf(text), text);
  ASSERT_NE(answer, nullptr) << text;
  *answer = "answer of " + std::string(text);
}

TEST(DerivedMemoKeys, AnAnswerIsGivenOnlyForTheTextItWasKeptFor) {
  const struct {
    string_view kept, asked;
    bool found;
  } cases[] = {
      {"Gecko", "Gecko", true},
      {"Gecko", "gecko", false},
      {"Gecko", "Gecko ", false},
      {"Gecko", "Geck", false},
      {"Gecko", "", false},
      {"Gecko", string_view("Gecko\0", 6), false},
      {string_view("Gecko\0", 6), "Gecko", false},
      {"", "", true},
      {"", "G", false},
      {"1234567890123456", "1234567890123456", true},  // the longest text kept
  };
  for (const auto &c : cases) {
    OneSlotMemo memo;
    KeepText(memo, c.kept);
    EXPECT_EQ(Holds(memo, c.asked), c.found) << "kept \"" << c.kept << "\", asked \"" << c.asked << "\"";
    const std::string *answer = memo.Find(memo.SlotOf(c.kept), c.kept);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*answer, "answer of " + std::string(c.kept));
  }
}

TEST(DerivedMemoKeys, ATextLongerThanTheMemoKeepsIsNotKept) {
  OneSlotMemo memo;
  KeepText(memo, "short");
  const string_view longer = "12345678901234567";
  EXPECT_EQ(memo.Keep(memo.SlotOf(longer), longer), nullptr);
  EXPECT_FALSE(Holds(memo, longer));
  EXPECT_TRUE(Holds(memo, "short")) << "the slot keeps what it held";
}

TEST(DerivedMemoKeys, OtherDataOrAnotherGenerationEmptiesTheMemo) {
  int first = 0, second = 0;
  const struct {
    const void *data;
    unsigned long generation;
    bool kept;  // the answer kept before this step is still there
  } steps[] = {
      {&first, 1, false},   // the first filling
      {&first, 1, true},    // the same data and generation
      {&first, 2, false},   // the same address, other data
      {&second, 2, false},  // other data, the same generation
      {&second, 2, true},  {nullptr, 0, false},
  };
  OneSlotMemo memo;
  for (size_t i = 0; i < std::size(steps); i++) {
    memo.DependOn(steps[i].data, steps[i].generation);
    EXPECT_EQ(Holds(memo, "agent"), steps[i].kept) << "step " << i;
    KeepText(memo, "agent");
  }
}

// A memo of a share of its slots, as a log-reading worker makes it: its
// slots stay inside the share, every answer it gives is its own text's,
// and a hint found by a memo of more slots still leads to the text.
TEST(DerivedMemoKeys, AMemoOfAShareOfItsSlotsGivesOnlyItsTextsAnswers) {
  using Memo = DerivedMemo<std::string, 4096, 63>;
  const struct {
    unsigned shift;
    size_t slots;
  } cases[] = {{0, 4096}, {1, 2048}, {4, 256}, {5, 256}, {12, 256}, {63, 256}, {64, 256}, {~0u, 256}};
  std::vector<std::string> texts;
  for (int i = 0; i < 50000; i++)
    texts.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
  Memo whole;
  for (const auto &c : cases) {
    Memo memo(c.shift);
    std::vector<bool> used(4096);
    for (const std::string &text : texts) {
      const size_t slot = memo.SlotOf(text);
      ASSERT_LT(slot, c.slots) << "shift " << c.shift << ", " << text;
      used[slot] = true;
      std::string *answer = memo.Keep(slot, text);
      ASSERT_NE(answer, nullptr);
      *answer = "answer of " + text;
    }
    EXPECT_EQ(static_cast<size_t>(std::count(used.begin(), used.end(), true)), c.slots)
        << "shift " << c.shift;
    size_t found = 0;
    for (const std::string &text : texts) {
      // The hint of the memo of every slot, for the same text.
      size_t hint = whole.SlotOf(text), slot = 0;
      if (const std::string *answer = memo.FindFromHint(hint, text, slot)) {
        EXPECT_EQ(*answer, "answer of " + text) << "shift " << c.shift;
        EXPECT_EQ(slot, memo.SlotOf(text));
        found++;
      }
    }
    EXPECT_EQ(found, c.slots) << "shift " << c.shift << ": the last text of each slot";
  }
}

// Memos filled through the derived fields themselves.
class DerivedMemos : public DerivedFieldTest {
 protected:
  struct Sources {
    const char *host, *referrer, *agent, *page;
  };

  // Every field derived from the sources, with its name, in one entry.
  std::vector<std::string> Derive(const Sources &s) {
    LogEntry &entry = Entry();
    Set(entry, kHostLogField, s.host);
    Set(entry, kUrlLogField, s.referrer);
    Set(entry, kAgentLogField, s.agent);
    Set(entry, kPageLogField, s.page);
    std::vector<std::string> fields;
    for (LogFieldRole role :
         {kDomainDescriptionLogField, kCountryLogField, kLocationLogField, kReferrerDescriptionLogField,
          kSearchEngineLogField, kSearchPhraseLogField, kSpiderLogField, kWebBrowserLogField,
          kOperatingSystemLogField, kWormLogField, kFileTypeLogField}) {
      fields.push_back(std::to_string(role) + ": " + Get(entry, role));
    }
    return fields;
  }
};

TEST_F(DerivedMemos, KeptAnswersEqualFreshOnes) {
  const std::string chrome =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/120.0.0.0 Safari/537.36";
  const std::string chromeAndMore = chrome + "x";
  const Sources sources[] = {
      {"10.0.0.1", "https://www.google.com/search?q=linux+guide", chrome.c_str(), "/index.html"},
      // The same values again.
      {"10.0.0.1", "https://www.google.com/search?q=linux+guide", chrome.c_str(), "/index.html"},
      // Values differing only in case.
      {"www.example.DE", "https://www.google.com/search?q=Linux+Guide",
       "Mozilla/5.0 (compatible; Googlebot/2.1)", "/INDEX.HTML"},
      {"www.example.de", "http://www.example.DE/page", "mozilla/5.0 (compatible; googlebot/2.1)",
       "/scripts/ROOT.exe"},
      {"www.example.De", "http://www.example.de/page", "Mozilla/5.0 (compatible; Googlebot/2.1)",
       "/scripts/root.exe"},
      // Values differing by a trailing character.
      {"www.example.dex", "https://www.google.com/search?q=linux+guides", chromeAndMore.c_str(),
       "/index.htmlx"},
      {"www.example.de.", "http://www.example.de/page/", "Mozilla/5.0 (compatible; Googlebot/2.1) ",
       "/scripts/root.exe2"},
      // An agent that the spider list and the parse read differently (its
      // "+" become blanks for the parse), then the agent the parse read.
      {"10.0.0.2", "-", "Mozilla/5.0+(Windows;+U;+Windows+NT+5.1)+Opera+9.0", "/a"},
      {"10.0.0.2", "-", "Mozilla/5.0 (Windows; U; Windows NT 5.1) Opera 9.0", "/a"},
      // Empty values.
      {"", "", "", ""},
      {"2001:db8::1", "-", "-", "/"},
      {"", "", "", ""},
  };
  // Fresh answers: each set in a cache epoch of its own, in which no memo
  // holds anything yet.
  std::vector<std::vector<std::string>> fresh;
  for (const Sources &s : sources) {
    StartDerivedFieldCacheEpoch();
    fresh.push_back(Derive(s));
  }
  // Then all of them twice in one epoch: the memos answer the repeated
  // values and the second round.
  StartDerivedFieldCacheEpoch();
  for (int round = 0; round < 2; round++) {
    for (size_t i = 0; i < std::size(sources); i++)
      EXPECT_EQ(Derive(sources[i]), fresh[i]) << "set " << i << ", round " << round;
  }
  // The fresh answers tell the values apart as the computations do.
  EXPECT_EQ(fresh[0], fresh[1]);
  EXPECT_NE(fresh[0], fresh[2]);
  EXPECT_NE(fresh[3], fresh[4]) << "the worm list matches with case";
}

TEST_F(DerivedMemos, AgentsReferrersAndHostsOfALogGiveWhatFreshComputationsGive) {
  const std::string longAgent = "Mozilla/5.0 (compatible; Googlebot/2.1) " + std::string(400, 'a');
  const std::string agentAtLimit =
      "Mozilla/5.0 (X11; Linux) Firefox/133.0 " + std::string(281, 'b');  // 320 bytes
  const std::string agentPastLimit = agentAtLimit + "c";
  const std::string longReferrer = "https://www.google.com/search?q=" + std::string(300, 'q');
  const std::string longHost = std::string(200, 'h') + ".example.de";
  std::vector<std::string> agents = {
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.6778.85 "
      "Safari/537.36",
      "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
      "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Mobile/15E148 "
      "[FBAN/FBIOS;FBAV/450.0.0.38.108;FBBV/564431005;FBDV/iPhone14,5;FBMD/iPhone;FBSN/iOS;FBSV/17.6]",
      "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)",
      "Mozilla/5.0+(compatible;+Googlebot/2.1)",
      "MOZILLA/5.0 (COMPATIBLE; GOOGLEBOT/2.1)",
      "curl/8.5.0",
      "python-requests/2.31.0",
      "-",
      "",
      longAgent,
      agentAtLimit,
      agentPastLimit,
  };
  std::vector<std::string> referrers = {
      "https://www.google.com/search?q=linux+server+guide",
      "https://www.google.de/search?q=linux%20guide&client=firefox-b-d&ei=abc",
      "https://www.bing.com/search?q=backup&form=QBLH",
      "https://duckduckgo.com/?q=",
      "https://www.example.com/docs/a.html?x=1",
      "http://forum.example.org/viewtopic.php?t=12&start=20",
      "android-app://com.google.android.gm/",
      "not-an-url",
      "-",
      "",
      longReferrer,
  };
  std::vector<std::string> hosts = {
      "10.1.2.3",
      "255.255.255.255",
      "2001:db8::1",
      "www.example.de",
      "WWW.EXAMPLE.DE",
      "www.example.de.",
      "host.example.co.uk",
      "a.b.c.example.info",
      "1.2.3.4.example.com",
      "localhost",
      "",
      "-",
      longHost,
  };
  // Many more values than a memo has slots, so that they share and take
  // slots from each other; of one length and one long beginning each, so
  // that only the bytes at their ends tell them (and their answers) apart.
  const char *const countries[] = {"de", "fr", "jp", "br", "it", "nl"};
  for (int i = 0; i < 5000; i++) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", i);
    agents.push_back(std::string("Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/") +
                     number + ".0");
    referrers.push_back(std::string("https://www.google.com/search?q=linux+server+backup+w") + number);
    hosts.push_back(i % 2 ? "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256)
                          : std::string("a-long-pool-of-client-hosts.provider.example.") + number + "." +
                                countries[i % std::size(countries)]);
  }
  std::vector<Sources> sources;
  const size_t count = std::max({agents.size(), referrers.size(), hosts.size()});
  for (size_t i = 0; i < count; i++)
    sources.push_back({hosts[i % hosts.size()].c_str(), referrers[i % referrers.size()].c_str(),
                       agents[i % agents.size()].c_str(), "/index.html"});
  std::vector<std::vector<std::string>> fresh;
  for (const Sources &s : sources) {
    StartDerivedFieldCacheEpoch();
    fresh.push_back(Derive(s));
  }
  // In one epoch: forwards (each value once, then again on the next line),
  // then backwards, when earlier values have lost their slots.
  StartDerivedFieldCacheEpoch();
  for (size_t i = 0; i < sources.size(); i++) {
    for (int again = 0; again < 2; again++) ASSERT_EQ(Derive(sources[i]), fresh[i]) << "set " << i;
  }
  for (size_t i = sources.size(); i-- > 0;)
    ASSERT_EQ(Derive(sources[i]), fresh[i]) << "set " << i << ", backwards";
  // The table tells the values apart as the computations do.
  EXPECT_NE(fresh[0], fresh[1]) << "a browser and a spider";
}

TEST_F(DerivedMemos, AListLoadedAgainDropsTheAnswersOfTheListBefore) {
  const struct {
    const char *file, *contents;
    bool GlobalsStruct::*loaded;
    LogFieldRole source, field;
    const char *value, *before, *after;
  } cases[] = {
      {"Worms", "Probe \"/probe.cgi\"\n", &GlobalsStruct::wormsLoaded, kPageLogField, kWormLogField,
       "/probe.cgi", "(not a worm)", "Probe"},
      {"Spiders", "\"Local Checker\" \"check-o-matic\"\n", &GlobalsStruct::spidersLoaded, kAgentLogField,
       kSpiderLogField, "check-o-matic/2.0", "(not a spider)", "Local Checker"},
      {"SearchEngines", "Finder finder.example https?://finder\\.example/.*[?&]q=([^&]*)\n",
       &GlobalsStruct::searchEnginesLoaded, kUrlLogField, kSearchEngineLogField,
       "http://finder.example/s?q=logs", "(no search engine)", "Finder"},
  };
  for (const auto &c : cases) {
    for (int round = 0; round < 2; round++) {
      LogEntry &entry = Entry();
      Set(entry, c.source, c.value);
      EXPECT_EQ(Get(entry, c.field), c.before) << c.file << ", round " << round;
    }
    // Another list, read on the next look-up, in the same epoch and
    // perhaps at the same address as the one before.
    test_files::WriteFile(info.path() + "/" + c.file, c.contents);
    globals->*c.loaded = false;
    const unsigned long epoch = DerivedFieldCacheEpoch();
    for (int round = 0; round < 3; round++) {
      LogEntry &entry = Entry();
      Set(entry, c.source, c.value);
      EXPECT_EQ(Get(entry, c.field), c.after) << c.file << ", round " << round;
    }
    // The sanitizer build never puts the new list where the old one was;
    // the new epoch is what tells them apart where it does.
    EXPECT_NE(DerivedFieldCacheEpoch(), epoch) << c.file;
  }
}

TEST_F(DerivedMemos, AThreadFollowsTheRolesOfFieldsNumberedAnew) {
  // Each derived field's value, from entries with these sources.
  auto derive = [&](const std::vector<LogFieldRole> &roles) {
    LogEntry &entry = Entry();
    Set(entry, kDateTimeLogField, "05/Feb/2004 13:00:00");
    Set(entry, kPageLogField, "/images/logo.gif");
    Set(entry, kHostLogField, "www.example.de");
    std::vector<std::string> values;
    for (LogFieldRole role : roles) values.push_back(Get(entry, role));
    return values;
  };
  const std::vector<LogFieldRole> roles = {kHourOfDayLogField, kFileTypeLogField, kDomainDescriptionLogField,
                                           kDayOfWeekLogField};
  const std::vector<std::string> values = derive(roles);
  ASSERT_EQ(values, (std::vector<std::string>{"1:00 PM - 2:00 PM", "GIF", "Germany (de)", "Thursday"}));
  // The same fields under other numbers, as when the fields are set up
  // again for another profile: the numbers this thread dispatched before
  // now hold other roles.
  std::swap(LogFieldNum(*globals, kHourOfDayLogField), LogFieldNum(*globals, kFileTypeLogField));
  std::swap(LogFieldNum(*globals, kDomainDescriptionLogField), LogFieldNum(*globals, kDayOfWeekLogField));
  EXPECT_EQ(derive(roles), values);
  // A number that holds no derived role any more is no derived field.
  const long hour = Num(kHourOfDayLogField);
  LogFieldNum(*globals, kHourOfDayLogField) = -1;
  LogEntry &entry = Entry();
  EXPECT_FALSE(ComputeDerivedField_E(ts(), entry, hour));
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
}

TEST_F(DerivedMemos, ANewEpochDropsWhatTheThreadKept) {
  // The referrer descriptions come from the state's dictionary texts; a
  // run for another state starts a new epoch.
  const char *referrer = "not-an-url";
  LogEntry &first = Entry();
  Set(first, kUrlLogField, referrer);
  EXPECT_EQ(Get(first, kReferrerDescriptionLogField), "Unknown (not a URL)");
  ts().notAnUrlText = "Not a link";
  StartDerivedFieldCacheEpoch();
  LogEntry &second = Entry();
  Set(second, kUrlLogField, referrer);
  EXPECT_EQ(Get(second, kReferrerDescriptionLogField), "Not a link");
}

}  // namespace
