// The search-engine, spider and worm lists: their files in the information
// directory, loading and its errors, and the recognition of referrers, user
// agents and pages.
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/builtin_data.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "graphs/search_engines.h"
#include "processing/derived_fixture.h"

namespace {

// Runs text through the spider, worm and search-engine checkers and turns each answer into a plain
// string that a test can compare, with "(none)" for no match. A list is read from its file in the
// information directory at the first check that needs it and then stays in the globals, so a test
// writes an edited file before that check or calls NewState after it. The search-engine answers
// are also worked out a second time by ExpectedEngine straight from the loaded entries, and
// ExpectThePlainRule compares the two over many variants of a URL.
class DefinitionLists : public DerivedFieldTest {
 protected:
  std::string InfoFile(const char *name) { return info.File(name); }
  // The lookup's result is used without a null check, so the name has to be that of a built-in
  // file.
  std::string Builtin(const char *name) { return std::string(FindBuiltinFile(name)->contents); }
  // A spider name or "(none)".
  std::string Spider(const char *agent) {
    // The checker answers null when nothing matches. The error flag is tested as well, so that a
    // failed loading does not pass for a plain "(none)".
    const char *name = CheckSpiders_E(ts(), agent);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    return name ? name : "(none)";
  }
  std::string Worm(const char *page) {
    const char *name = CheckWorms_E(ts(), page);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    return name ? name : "(none)";
  }
  // "engine|phrase" of a referrer, or "(none)".
  std::string Engine(const char *url) {
    // Both pointers are filled by the checker and read only after a match. The phrase arrives raw
    // and is normalised here, so "q=x+y" comes out as "x y".
    const char *engine = nullptr, *phrase = nullptr;
    bool found = CheckSearchEngines_E(ts(), url, engine, phrase);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    if (!found) return "(none)";
    return std::string(engine) + "|" + GetStandardSearchPhrase_E(ts(), phrase);
  }
  // "engine|raw phrase" of a referrer, or "(none)".
  std::string RawEngine(const char *url) {
    const char *engine = nullptr, *phrase = nullptr;
    bool found = CheckSearchEngines_E(ts(), url, engine, phrase);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    // The phrase stays as the URL has it, with its pluses and percent codes, so that it can be
    // compared byte for byte with the text of a regex group.
    return found ? std::string(engine) + "|" + phrase : "(none)";
  }
  // The same answer from the loaded list by the plain rule: the first entry
  // whose substring the URL holds and whose expression matches it, with
  // the text of its first group.
  std::string ExpectedEngine(const char *url) {
    // A URL without a question mark is no search, whatever the expressions say. This test comes
    // first because an expression alone could still match such a URL.
    if (!std::strchr(url, '?')) return "(none)";
    // The entries are read directly below, and EXPECT_EQ does not fix which of its two sides runs
    // first, so the list is loaded here too instead of counting on RawEngine to have done it.
    LoadSearchEngines_E(ts());
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    for (const SearchEngineEntry &entry : globals->searchEngines->entries) {
      // The substring is part of the rule and not just a quick filter: an entry whose expression
      // would match is still passed over when the URL lacks its substring.
      if (!std::strstr(url, entry.substring.c_str())) continue;
      regmatch_t matches[2];
      if (regexec(entry.expression, url, 2, matches, 0) != 0) continue;
      std::string group =
          matches[1].rm_so < 0 ? "" : std::string(url + matches[1].rm_so, url + matches[1].rm_eo);
      return std::string(entry.name.c_str()) + "|" + group;
    }
    return "(none)";
  }
  // Each URL, and each with more query behind it or with its query cut
  // short, gets the answer of the plain rule.
  void ExpectThePlainRule(std::initializer_list<const char *> urls) {
    for (const char *url : urls) {
      std::string base = url;
      std::vector<std::string> variants = {base,
                                           base + "&q=more",
                                           base + "&p=more&text=more",
                                           base + "?q=a+b",
                                           base + "+c&d",
                                           base.substr(0, base.find('?') + 2),
                                           base.substr(0, base.size() - 2)};
      for (const std::string &variant : variants)
        EXPECT_EQ(RawEngine(variant.c_str()), ExpectedEngine(variant.c_str())) << variant;
    }
  }
  // A new state of the same profile, as a new process would have.
  void NewState() {
    // The thread state is built on the globals, so it is deleted before them and made again after
    // them, and the language module needs the new thread state. The configuration and the files on
    // disk stay, while the loaded lists go. Pointers taken from the old state must not be used
    // afterwards.
    globals->languageModule = nullptr;
    delete thread;
    delete globals;
    globals = new GlobalsStruct(config);
    thread = new ThreadStruct(*globals, *config);
    globals->languageModule = test_files::English(*thread);
  }
};

// The three checks come first because each one makes its own list load, and loading is what writes
// a file that does not exist yet.
TEST_F(DefinitionLists, TheFirstUseWritesEachBuiltInFile) {
  EXPECT_EQ(Spider("Googlebot/2.1"), "Googlebot");
  EXPECT_EQ(Worm("/index.html"), "(none)");
  EXPECT_EQ(Engine("http://www.google.com/search?q=x"), "Google|x");
  for (const char *name : {"Spiders", "Worms", "SearchEngines"})
    EXPECT_EQ(test_files::ReadFile(InfoFile(name)), Builtin(name)) << name;
  // These counts belong to the built-in texts: adding an entry there, or taking the comment sign
  // from one, changes the number expected here.
  EXPECT_EQ(globals->spiders->entries.size(), 121u) << "the rare spiders are commented out";
  EXPECT_EQ(globals->worms->entries.size(), 13u);
  EXPECT_EQ(globals->searchEngines->entries.size(), 61u);
}

// The file is written before any check, so the first use finds it and reads it in place of the
// built-in text.
TEST_F(DefinitionLists, AnEditedFileIsKeptAndRead) {
  test_files::WriteFile(InfoFile("Spiders"), "\"Local Checker\" \"check-o-matic\"  # our own robot\n");
  EXPECT_EQ(Spider("check-o-matic/1.0"), "Local Checker");
  // The built-in entries are not merged into an edited file: a spider that the file does not name
  // is unknown.
  EXPECT_EQ(Spider("Googlebot/2.1"), "(none)");
  // Loading leaves an existing file byte for byte as it was, including the comment at the end of
  // the line.
  EXPECT_EQ(test_files::ReadFile(InfoFile("Spiders")),
            "\"Local Checker\" \"check-o-matic\"  # our own robot\n");
}

TEST_F(DefinitionLists, EnablingACommentedSpiderTakesEffectInTheNextState) {
  EXPECT_EQ(Spider("Mozilla/5.0 (compatible; SeekportBot; +https://bot.seekport.com)"), "(none)");
  std::string text = test_files::ReadFile(InfoFile("Spiders"));
  size_t line = text.find("#\"Seekport Crawler\"");
  // Without this stop, erasing at npos would throw.
  ASSERT_NE(line, std::string::npos);
  // Only the comment sign goes, which turns the rest of the line into an ordinary entry.
  text.erase(line, 1);
  test_files::WriteFile(InfoFile("Spiders"), text);
  EXPECT_EQ(Spider("Mozilla/5.0 (compatible; SeekportBot)"), "(none)") << "a loaded list does not change";
  // The edit is on disk already, but the list in the old globals was loaded before it. Fresh
  // globals read the file again.
  NewState();
  EXPECT_EQ(Spider("Mozilla/5.0 (compatible; SeekportBot)"), "Seekport Crawler");
}

TEST_F(DefinitionLists, TheFirstMatchingSpiderWinsCaseSensitively) {
  // The expected name is that of the first matching entry, which need not be the name the agent
  // gives itself: the Yahoo! Slurp agent is listed as "Inktomi Slurp". Upper and lower case
  // differ, so "search engine" in small letters finds nothing, and neither does an empty agent.
  const struct {
    const char *agent, *spider;
  } cases[] = {
      {"Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)",
       "Inktomi Slurp"},
      {"Mozilla/5.0 (compatible; search engine)", "(none)"},
      {"Atomz/1.0 Search", "Atomz.com"},
      {"Digimarc WebReader/1.2", "Digimarc MarcSpider"},
      {"Mozilla/5.0 (compatible; YandexBot/3.0)", "Yandex"},
      {"Aport Registration Robot", "Aport"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
       "Safari/537.36",
       "(none)"},
      {"", "(none)"},
  };
  for (const auto &c : cases) EXPECT_EQ(Spider(c.agent), c.spider) << c.agent;
}

TEST_F(DefinitionLists, ASubstringIsFoundWhereverItStandsAndNowhereElse) {
  // Substrings whose bytes a text may hold in another order, another case
  // or only in part; the first matching line wins.
  test_files::WriteFile(InfoFile("Spiders"),
                        "Digits \"v32x\"\n"
                        "Upper \"ABC\"\n"
                        "Lower \"abc\"\n"
                        "Tail \"end!\"\n"
                        "Latin \"\xc3\xa9t\xc3\xa9\"\n"
                        "Marks \"-_-\"\n");
  // The order of the lines in the file decides, not the place in the text: "abcABC" gives "Upper"
  // although "abc" stands first in it, because the line of "ABC" comes before that of "abc".
  // "v23x" has the right bytes in the wrong order, and "ete" lacks the accented bytes, so both
  // find nothing.
  const struct {
    const char *agent, *spider;
  } cases[] = {
      {"", "(none)"},
      {"v32x", "Digits"},
      {"xxv32x", "Digits"},
      // Every length around the four bytes taken together, the substring's
      // last byte in each place.
      {"xv32x", "Digits"},
      {"xxxv32x", "Digits"},
      {"xxxxv32x", "Digits"},
      {"xxxxxv32x", "Digits"},
      {"0123456789xyzwthe end!", "Tail"},
      {"0123456789xyzwthe end", "(none)"},
      {"v23x", "(none)"},
      {"v32", "(none)"},
      {"ABC", "Upper"},
      {"abc", "Lower"},
      {"aBc", "(none)"},
      {"abcABC", "Upper"},
      {"the end!", "Tail"},
      {"the end", "(none)"},
      {"nd!e", "(none)"},
      {"\xc3\xa9t\xc3\xa9", "Latin"},
      {"ete", "(none)"},
      {"-_-", "Marks"},
      {"_-_", "(none)"},
  };
  for (const auto &c : cases) EXPECT_EQ(Spider(c.agent), c.spider) << c.agent;
}

TEST_F(DefinitionLists, MissingWordsAndBadExpressionsFailTheLoadingUntilMended) {
  // The error is only a part of the message to look for. For the expression with the unclosed
  // parenthesis it leaves out the beginning of the message and checks just the part that names the
  // engine and the file.
  const struct {
    const char *file, *text, *error;
  } cases[] = {
      {"Spiders", "\"Good Bot\" \"good\"\n\"Half Bot\"\n", "Missing spider substring for spider Half Bot"},
      {"Worms", "Nimda \"/scripts/root.exe\"\nLonely\n", "Missing regular expression value for worm Lonely"},
      {"SearchEngines", "Engine example.com\n",
       "The search engine \"Engine\" in the SearchEngines file has no URL substring or no regular "
       "expression."},
      {"SearchEngines", "Broken example.com \"https?://example\\.com/.*q=([^&]*\"\n",
       "of the search engine \"Broken\" in the SearchEngines file"},
  };
  for (const auto &c : cases) {
    // Each round ends with a list loaded in the globals. Without a new state, the second
    // SearchEngines case would use the list left by the first one and never read its broken file.
    NewState();
    test_files::WriteFile(InfoFile(c.file), c.text);
    // These stay unset because the call is made only for its error, and nothing reads them.
    const char *engine, *phrase;
    if (std::string(c.file) == "Spiders")
      CheckSpiders_E(ts(), "good");
    else if (std::string(c.file) == "Worms")
      CheckWorms_E(ts(), "/scripts/root.exe");
    else
      CheckSearchEngines_E(ts(), "http://example.com/?q=x", engine, phrase);
    // The error is taken out before the next checks, since the helpers below use the same state
    // and expect it to be free of errors.
    std::string error = TakeError();
    EXPECT_NE(error.find(c.error), std::string::npos) << c.file << ": " << error;
    // With the bad file gone, the next loading writes the built-in one in its place.
    std::remove(InfoFile(c.file).c_str());
    // The list stays unloaded: the next use reads the (now built-in) file.
    std::string file = c.file;
    // No new state is made here on purpose of the check: a right answer shows that the failed
    // loading did not mark the list as loaded.
    if (file == "Spiders") {
      EXPECT_EQ(Spider("Googlebot"), "Googlebot");
    } else if (file == "Worms") {
      EXPECT_EQ(Worm("/scripts/root.exe"), "Nimda");
    } else {
      EXPECT_EQ(Engine("http://www.google.com/search?q=x"), "Google|x");
    }
  }
}

TEST_F(DefinitionLists, AFileThatCannotBeWrittenIsAnError) {
  // The directory does not exist, and creating a file does not create its parent directory, so
  // writing the built-in list has to fail.
  SetLogAnalysisInfoDirectory((info.path() + "/missing-directory/").c_str());
  CheckSpiders_E(ts(), "Googlebot");
  std::string error = TakeError();
  EXPECT_NE(error.find("Unable to create file " + info.path() + "/missing-directory/Spiders"),
            std::string::npos)
      << error;
  // The flag stays false after the failure, so a later use can try the loading again.
  EXPECT_FALSE(globals->spidersLoaded);
}

// The URL holds the engine's host and even "q=shoes", but no question mark.
TEST_F(DefinitionLists, AReferrerWithoutQueryIsNeverASearch) {
  EXPECT_EQ(Engine("http://www.google.com/search/q=shoes"), "(none)");
  // Loading would have written the file, so its absence shows that the checker answered before it
  // touched the list.
  EXPECT_FALSE(test_files::Exists(InfoFile("SearchEngines"))) << "the list is not even loaded";
}

TEST_F(DefinitionLists, EachBuiltInEngineRecognisesItsResultPages) {
  // Each phrase is "x+y" in the URL, wherever the engine puts it. In the Google cache URL it
  // starts after the first plus, behind the address of the cached page, and in the InfoSpace URL
  // it ends where "brand=infospace" begins.
  const struct {
    const char *url, *engine;
  } cases[] = {
      {"http://search.yahoo.com/search?p=x+y&fr=fp", "Yahoo"},
      {"http://search.lycos.com/default.asp?query=x+y", "Lycos"},
      {"http://www.webcrawler.com/cgi-bin/WebQuery?lk=webcrawler&s=x+y", "WebCrawler"},
      {"http://www.webcrawler.com/info.wbcrwl/search/web?general=x+y", "WebCrawler"},
      {"http://www.webcrawler.com/search?searchText=x+y", "WebCrawler"},
      {"http://search.excite.com/search.gw?search=x+y", "Excite"},
      {"http://www.hotbot.com/?MT=x+y&SM=MC", "HotBot"},
      {"http://www.hotbot.com/default.asp?query=x+y", "HotBot"},
      {"http://www.overture.com/d/search/?type=home&Keywords=x+y", "Overture"},
      {"http://www.goto.com/d/search/?Keywords=x+y", "Goto"},
      {"http://www.search.com/search?q=x+y", "Search.com"},
      {"http://www.altavista.com/web/results?itag=ody&q=x+y", "AltaVista"},
      {"http://www.infoseek.co.jp/Titles?qt=x+y", "InfoSeek"},
      {"http://www.snap.com/search/directory/results?keyword=x+y", "Snap"},
      {"http://www.nbci.com/search?keyword=x+y", "NBCi"},
      {"http://www.askjeeves.com/main/askjeeves.asp?ask=x+y", "AskJeeves"},
      {"http://www.northernlight.com/nlquery.fcg?qr=x+y", "NorthernLight"},
      {"http://www.metacrawler.com/crawler?general=x+y", "MetaCrawler"},
      {"http://www.google.com/search?q=cache:Ab12:www.example.com/+x+y&hl=en", "Google"},
      {"http://www.google.de/search?hl=de&q=x+y", "Google"},
      {"http://search.netscape.com/search.tmpl?search=x+y", "Netscape Search"},
      {"http://search.netcenter.com/search?search=x+y", "Netscape Search"},
      {"http://search.aol.com/dirsearch.adp?query=x+y", "AOL Search"},
      {"http://search.aol.com/aol/search?q=x+y", "AOL Search"},
      {"http://search.msn.com/results.aspx?q=x+y", "MSN Search"},
      {"http://search.msn.com/results.asp?MT=x+y", "MSN Search"},
      {"http://www.iwon.com/searchon/sr?searchfor=x+y", "iWon"},
      {"http://www.dogpile.com/info.dogpl/search/web?q=x+ybrand=infospace", "InfoSpace"},
      {"http://www.dogpile.com/search/web?q=x+y", "Dogpile"},
      {"http://www.alltheweb.com/search?cat=web&query=x+y", "All The Web"},
      {"http://www.mamma.com/Mamma?query=x+y", "Mamma"},
      {"http://search.looksmart.com/p/search?key=x+y", "LookSmart"},
      {"http://www.ah-ha.com/search/?query=x+y", "Ah-ha"},
      {"http://suche.t-online.de/fast-cgi/tsc?q=x+y", "T-Online"},
      {"http://www.fireball.de/cgi-bin/pursuit?q=x+y", "Fireball"},
      {"http://www.suchnase.de/cgi-bin/search?query=x+y", "Suchnase"},
      {"http://www.abacho.de/suche?q=x+y", "Abacho"},
      {"http://www.caloweb.de/suche?q=x+y", "Caloweb"},
      {"http://www.allesklar.de/suche.html?words=x+y", "Allesklar"},
      {"http://www.mediamarkt.de/suche?query=x+y", "Mediamarkt"},
      {"http://www.startseite.de/suche?q=x+y", "Startseite"},
      {"http://www.suchpilot.de/suche.php?eingabe=x+y", "Suchpilot"},
      {"http://suche.web.de/search/web/?su=x+y", "Web.de"},
      {"https://yandex.ru/search/?text=x+y&lr=213", "Yandex"},
      {"http://www.rambler.ru/cgi-bin/rambler_search?words=x+y", "Rambler"},
      {"http://sm.aport.ru/scripts/template.dll?r=x+y&That=std", "Aport"},
      {"http://www.turtle.ru/cgi-bin/search?words=x+y", "Turtle"},
  };
  // The number has to change together with the table, so a row lost or added by accident stops the
  // build.
  static_assert(sizeof cases / sizeof cases[0] == 47);
  // The expected phrase has a space where the URLs have a plus, because Engine normalises the
  // phrase.
  for (const auto &c : cases) EXPECT_EQ(Engine(c.url), std::string(c.engine) + "|x y") << c.url;
}

TEST_F(DefinitionLists, ThreadsSideBySideMatchTheEnginesAsOneThreadAlone) {
  // The threaded road's workers match one list's expressions at once.
  const char *const urls[] = {
      "http://www.google.de/search?hl=de&q=x+y",
      "http://www.google.com/search?q=a&q=b",
      "https://yandex.ru/search/?text=x+y&lr=213",
      "http://www.dogpile.com/search/web?q=cats&brand=infospace",
      "http://www.dogpile.com/info.dogpl/search/web?q=x+ybrand=infospace",
      "http://search.msn.com/results.asp?MT=x+y",
      "http://www.google.com/preferences?hl=en",
  };
  // This pass gives the answers to compare with, and it also loads the list before any worker
  // starts, so the workers find it ready in the shared globals.
  std::vector<std::string> alone;
  for (const char *url : urls) alone.push_back(RawEngine(url));
  constexpr int kThreads = 4, kRounds = 200;
  std::vector<std::unique_ptr<ThreadStruct>> contexts;
  // Each worker gets a thread state of its own for its errors and temporary strings, while all of
  // them share one set of globals and so the same compiled expressions.
  for (int t = 0; t < kThreads; t++) contexts.push_back(std::make_unique<ThreadStruct>(*globals, *config));
  // The outer vector has its full size before the threads start, and each worker appends only to
  // its own inner vector, so no lock is needed.
  std::vector<std::vector<std::string>> found(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      ThreadStruct &context = *contexts[t];
      for (int round = 0; round < kRounds; round++)
        for (const char *url : urls) {
          const char *engine = nullptr, *phrase = nullptr;
          const bool match = CheckSearchEngines_E(context, url, engine, phrase);
          // The answer is copied into a string before the temporary strings are reset, so it does
          // not depend on where the phrase is kept. "error" can equal no answer of the
          // single-threaded pass, so a failure in a worker shows up in the comparison.
          found[t].push_back(context.errorOccurred ? "error"
                             : match               ? std::string(engine) + "|" + phrase
                                                   : "(none)");
          ResetTempString(context);
        }
    });
  // The answers may be read only after every worker has finished.
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < kThreads; t++) {
    ASSERT_EQ(found[t].size(), kRounds * std::size(urls));
    // Each round appends one answer per URL in the same order, so the remainder finds the URL
    // again: with seven URLs, answer 9 belongs to the URL with index 2.
    for (size_t i = 0; i < found[t].size(); i++)
      ASSERT_EQ(found[t][i], alone[i % std::size(urls)]) << urls[i % std::size(urls)];
  }
}

// The InfoSpace form wants "brand=infospace" directly behind the phrase. Here an ampersand stands
// between them, so that expression fails and the search goes on to the Dogpile entry.
TEST_F(DefinitionLists, AnEngineWhoseExpressionFailsPassesToTheNext) {
  // Dogpile's substring, but not the InfoSpace form.
  EXPECT_EQ(Engine("http://www.dogpile.com/search/web?q=cats&brand=infospace"), "Dogpile|cats");
  // An empty phrase is still a match and differs from "(none)": the engine is named and nothing
  // follows the bar.
  EXPECT_EQ(Engine("http://www.google.com/search?q=&hl=en"), "Google|");
  // The host fits, but there is no "q=" for the expression to find.
  EXPECT_EQ(Engine("http://www.google.com/preferences?hl=en"), "(none)");
}

// No answers are written down here. The checker has to agree with a plain run of regexec over the
// same list, so these cases stay valid when the built-in expressions change.
TEST_F(DefinitionLists, BuiltInEnginesGiveThePhraseOfTheFirstMatchingExpression) {
  // Matches, near misses and URLs where the phrase could start at several
  // places (more than one "q=" or "+" after the last "&").
  ExpectThePlainRule({
      "http://www.google.com/search?q=linux+kernel",
      "https://www.google.de/search?hl=de&q=a&start=10",
      "http://www.google.com/search?q=",
      "http://www.google.com/search?q=a?q=b",
      "http://www.google.com/search?q=a&q=b&q=c",
      "http://www.google.com/url?sa=t&q=x&bq=y",
      "http://www.google.com/search?hl=en",
      "http://www.google/search?q=x",
      "ftp://www.google.com/search?q=x",
      "xhttp://www.google.com/search?q=z http://www.google.com/search?q=y",
      "http://www.google.com/search?q=cache:Ab12:www.example.com/+x+y&hl=en",
      "http://www.google.com/search?q=cache:Ab12:www.example.com/+x",
      "http://www.google.com/search?q=cache:Ab12+www.example.com/",
      "http://www.google.com/search?q=caf\xc3\xa9+%22au+lait%22",
      "http://images.google.com/images?q=%22red+car%22&hl=en",
      "http://search.yahoo.com/search?p=flowers&ei=UTF-8",
      "http://search.yahoo.com/search?ap=x",
      "http://search.yahoo.com/search?xp=1&p=real",
      "http://search.yahoo.com/search?p=p=p",
      "http://www.askjeeves.com/main/askjeeves.asp?ask=who+is",
      "http://www.ask.com/web?q=task",
      "https://yandex.ru/search/?text=x+y&lr=213",
      "https://yandex.com/search/?text=context+text=",
      "http://www.dogpile.com/info.dogpl/search/web?q=x+ybrand=infospace",
      "http://www.dogpile.com/search/web?q=cats&brand=infospace",
      "http://www.altavista.com/web/results?q=a&kgs=0",
      "http://www.rambler.ru/cgi-bin/rambler_search?words=x+y",
      "http://sm.aport.ru/scripts/template.dll?r=rr=x",
      "http://sm.aport.ru/scripts/template.dll?rr=x&r=y",
      "http://www.turtle.ru/cgi-bin/search?words=a&words=b",
      "http://suche.web.de/search/web/?su=x+y",
      "http://www.hotbot.com/?MT=x+y&SM=MC",
      "http://search.msn.com/results.asp?MT=x+y",
  });
}

// The forms pull the phrase away from the text before it. With "q=[[:alpha:]]([^&]*)", "q=word"
// gives "ord", since the class takes the first letter. With "[]q=]*q=([^&]*)", "q=q=q=?q=x" gives
// "?q=x", since the class cannot pass the question mark. With "(x)?" in front, the first group is
// the "x" and not the text after "q=".
TEST_F(DefinitionLists, EditedExpressionsOfEveryFormGiveThePhraseOfTheFirstMatch) {
  // Forms whose prefix tells little or nothing about the phrase: another
  // alternative, a second group, an anchor, repeated or escaped characters,
  // classes and word boundaries.
  test_files::WriteFile(InfoFile("SearchEngines"),
                        "Either x.com \"zz|https?://x\\.com/.*q=([^&]*)\"\n"
                        "Groups a.com \"https?://a\\.com/(x)?.*q=([^&]*)\"\n"
                        "Anchored b.com \"^https?://b\\.com/.*q=([^&]*)\"\n"
                        "Slash c.com \"https?://c\\.com/.*\\\\q=([^&]*)\"\n"
                        "Repeated d.com \"https?://d\\.com/.*[&?]q=+([^&]*)\"\n"
                        "Class e.com \"https?://e\\.com/.*q=[[:alpha:]]([^&]*)\"\n"
                        "Escaped f.com \"https?://f\\.com/.*q\\=([^&]*)\"\n"
                        "Boundary g.com \"https?://g\\.com/.*q=\\b([^&]*)\"\n"
                        "Bracket h.com \"https?://h\\.com/[]q=]*q=([^&]*)\"\n"
                        "Late i.com \"https?://i\\.com/.*q=([^&]*)&\"\n");
  // The URL with the backslash has no question mark, so by itself it gives "(none)". Only its
  // variant with "?q=a+b" added gets as far as the expression.
  ExpectThePlainRule({
      "http://x.com/?q=a",
      "http://zz.x.com/?q=a",
      "http://a.com/x?q=a",
      "http://a.com/?q=a&q=b",
      "http://b.com/?q=a",
      "see http://b.com/?q=a",
      "http://c.com/a\\q=zz",
      "http://c.com/a?q=zz",
      "http://d.com/?q===x",
      "http://d.com/?q=x",
      "http://e.com/?q=word",
      "http://e.com/?q=1word",
      "http://f.com/?q=word",
      "http://g.com/?q=word",
      "http://g.com/?q=+word",
      "http://h.com/q=q=q=?q=x",
      "http://i.com/?q=a&b=c&",
  });
}

TEST_F(DefinitionLists, OnlyAPlainPrefixTellsWhereThePhraseStarts) {
  // The lead is the fixed text directly before the phrase's group, and the required strings are
  // fixed pieces that a matching URL must hold. "https?" gives only "http", as the "s" may be
  // missing. "q=+" leaves the lead empty and shortens the piece to ".com/q", as the "=" may
  // repeat. Text after the group, alternatives, anchors, earlier groups and non-ASCII bytes give
  // neither lead nor pieces.
  const struct {
    const char *expression, *lead;
    std::vector<std::string> required;
  } cases[] = {
      {"https?://[^/]*google\\.[a-z.]+/.*[&?]q=([^&]*)", "q=", {"google.", "http", "://", "q="}},
      {"https?://[^/]*google\\.[a-z.]+/.*[&?]q=cache:[^:]*:[^+]*\\+([^&]*)",
       "+",
       {"q=cache:", "google.", "http", "://"}},
      {"https?://[^/]*dogpile\\.com/.*[&?]q=([^&]*)brand=infospace", "", {}},
      {"https?://[[:alpha:]]*\\.com/x([^&]*)", ".com/x", {".com/x", "http", "://"}},
      {"https?://[^/]*\\.com/q=+([^&]*)", "", {".com/q", "http", "://"}},
      {"a|b([^&]*)", "", {}},
      {"^ab([^&]*)", "", {}},
      {"ab$([^&]*)", "", {}},
      {"(a)b([^&]*)", "", {}},
      {"a{2}b([^&]*)", "", {}},
      {"ab\\>([^&]*)", "", {}},
      {"ab\\w([^&]*)", "", {}},
      {"ab\\([^&]*)", "", {}},
      {"ab[([^&]*)", "", {}},
      {"*ab([^&]*)", "", {}},
      {"ab]([^&]*)", "", {}},
      {"caf\xc3\xa9([^&]*)", "", {}},
      {"([^&]*)", "", {}},
  };
  for (const auto &c : cases) {
    SearchExpressionShape shape = ShapeOfSearchExpression(c.expression);
    EXPECT_EQ(shape.phraseLead, c.lead) << c.expression;
    // The vectors are compared in order, so the pieces must come as the table lists them, longer
    // ones before shorter ones. Single characters, such as the "+" that is the lead of the second
    // row, are not among them.
    EXPECT_EQ(shape.required, c.required) << c.expression;
  }
}

TEST_F(DefinitionLists, PhrasesAreNormalised) {
  // The first phrase keeps two spaces before "sale", while the four spaces in "a    b" become one.
  // Capitals outside ASCII keep their case, as the \xC3\x96 in the last row shows. That row's
  // literal is split after \xBC because the letters "be" are hex digits and would otherwise be
  // read as part of the escape.
  const struct {
    const char *raw, *phrase;
  } cases[] = {
      {"%22Red+Shoes%22++Sale", "red shoes  sale"},
      {"   ", ""},
      {"", ""},
      {"It%27s+%22quoted%22", "its quoted"},
      {"a    b", "a b"},
      {"+Leading+and+trailing+", "leading and trailing"},
      {"C%2B%2B", "c"},
      {"%C3%BCber+GR%C3%96SSE",
       "\xC3\xBC"
       "ber gr\xC3\x96sse"},
  };
  for (const auto &c : cases) {
    // Both sides are made into strings so that the texts are compared and not the pointers.
    EXPECT_EQ(std::string(GetStandardSearchPhrase_E(ts(), c.raw)), std::string(c.phrase)) << c.raw;
  }
}

}  // namespace
