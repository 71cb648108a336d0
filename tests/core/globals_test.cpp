/*
 * Checks GlobalsStruct and the process-wide values around it: the list of active states, the
 * information directory, the request counters, the graphics lock, the status pages and the
 * language variables. Tests that need a working state build a CoreTestContext and drive its
 * globals and ts directly. Much of what they touch outlives a single test, so old values are saved
 * and put back, or results are compared with what was there before. Status pages and traces also
 * depend on hooks, which must be in place before the calls that use them.
 */
#include "core/globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>

#include "core/language_variables.h"
#include "core/smalloc.h"
#include "core_context_fixture.h"

namespace {

TEST(GlobalsTest, NewStateHasItsDocumentedDefaults) {
  CoreTestContext context;
  GlobalsStruct &g = *context.globals;
  EXPECT_EQ(g.clientAddress, "local");
  EXPECT_EQ(g.serverHostname, "(uncomputed)");
  EXPECT_TRUE(g.interactive);
  EXPECT_TRUE(g.activelyInUse);
  EXPECT_TRUE(g.showImages);
  EXPECT_EQ(g.superItemsInitialCapacity, 50);
  EXPECT_EQ(g.expandfieldlimit, -1);
  EXPECT_EQ(g.collapsefieldlimit, -1);
  EXPECT_EQ(g.runOutputStream, &std::cout);
  EXPECT_EQ(g.currentOutputStream, &std::cout);
  EXPECT_GT(g.startTime, 0);
  EXPECT_TRUE(std::all_of(std::begin(g.cachedDBFieldNums), std::end(g.cachedDBFieldNums),
                          [](long n) { return n == -1; }));
  EXPECT_TRUE(std::all_of(std::begin(g.cachedLogFieldNums), std::end(g.cachedLogFieldNums),
                          [](long n) { return n == -1; }));
  // One slot is dirtied first, because a new state already holds -1 everywhere and a reset that
  // did nothing would pass unnoticed.
  g.cachedDBFieldNums[3] = 7;
  g.ResetDBFieldNums();
  EXPECT_EQ(g.cachedDBFieldNums[3], -1);
  g.SetActivelyInUse(false);
  EXPECT_FALSE(g.GetActivelyInUse());
}

TEST(GlobalsTest, DestroyingAStateRemovesExactlyItFromActiveStates) {
  // The states get a zeroed, maximally aligned block in place of a real configuration, so this
  // test holds only while creating and deleting a state needs no more of it than that.
  alignas(std::max_align_t) unsigned char configStorage[64] = {};
  ConfigStruct *config = reinterpret_cast<ConfigStruct *>(configStorage);
  // A copy, since the list changes in place below and may already hold states made elsewhere.
  std::vector<GlobalsStruct *> before = *activeGSs;
  GlobalsStruct *a = new GlobalsStruct(config);
  GlobalsStruct *b = new GlobalsStruct(config);
  GlobalsStruct *c = new GlobalsStruct(config);
  // Deleting the middle one of three shows that removal goes by identity and not by position. The
  // expected list, the earlier states and then a and c, also fixes the order: new states go to the
  // end and the rest keep their places.
  delete b;
  std::vector<GlobalsStruct *> expected = before;
  expected.push_back(a);
  expected.push_back(c);
  EXPECT_EQ(*activeGSs, expected);
  delete a;
  delete c;
  EXPECT_EQ(*activeGSs, before);
}

TEST(GlobalsTest, InformationDirectoryDefaultsToTheWorkingDirectory) {
  // Held by value, because the setter replaces the directory before it is put back. Both expected
  // directories end in a slash, so a file name can be appended directly.
  sstring saved = GetLogAnalysisInfoDirectory();
  SetLogAnalysisInfoDirectory("");
  EXPECT_EQ(GetLogAnalysisInfoDirectory(), "LogAnalysisInfo/");
  SetLogAnalysisInfoDirectory("/srv/quarvel/LogAnalysisInfo/");
  EXPECT_EQ(GetLogAnalysisInfoDirectory(), "/srv/quarvel/LogAnalysisInfo/");
  SetLogAnalysisInfoDirectory(saved);

  sstring savedName = GetDefaultConfigFilename();
  SetDefaultConfigFilename("LogAnalysisInfo/DefaultConfig");
  EXPECT_EQ(GetDefaultConfigFilename(), "LogAnalysisInfo/DefaultConfig");
  SetDefaultConfigFilename(savedName);
}

TEST(GlobalsTest, RequestCounters) {
  // The counters belong to the process, so only differences are compared. Two increments and one
  // decrement leave the active count one higher, and the last decrement of the test balances it
  // again.
  long active = GetNumActiveThreads(), processed = GetNumRequestsProcessed();
  IncrementNumActiveThreads();
  IncrementNumActiveThreads();
  DecrementNumActiveThreads();
  IncrementNumRequestsProcessed();
  EXPECT_EQ(GetNumActiveThreads(), active + 1);
  EXPECT_EQ(GetNumRequestsProcessed(), processed + 1);
  DecrementNumActiveThreads();
}

TEST(GlobalsTest, NestedGraphicsUseIsReleasedByTheFirstDone) {
  CoreTestContext context;
  StartUsingGD(*context.ts);
  StartUsingGD(*context.ts);  // nested: no second lock, no deadlock
  EXPECT_TRUE(context.globals->usingGD);
  // Uses are not counted: one call clears the flag and frees the lock however often StartUsingGD
  // ran, so an outer user no longer holds the lock once an inner one is done.
  DoneUsingGD(*context.ts);
  EXPECT_FALSE(context.globals->usingGD);
  // trylock returns at once when the mutex is still held, so a missed release shows as a failure
  // and not as a hang. The assertion ends the test there, which keeps the unlock from running on a
  // mutex that was not taken.
  ASSERT_EQ(pthread_mutex_trylock(&gd_lock.mutex), 0);
  pthread_mutex_unlock(&gd_lock.mutex);
  DoneUsingGD(*context.ts);  // nothing held: nothing happens
}

// A page buffer stand-in: core only stores, deletes and reads pages through
// the hooks of the web layer.
struct FakePage {
  std::string text, title;
  // Static because the deleter hook is a plain function pointer and cannot carry a reference to
  // the fixture. SetUp sets it back to zero for each test.
  static int deleted;
};
int FakePage::deleted = 0;

// Lets the state hold FakePage objects under the type PageBuffer. The casts are valid only while
// each page made by Page() is read and deleted through the hooks set here.
class StatusPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDeleter = HookedDeleter<PageBuffer>::Delete;
    HookedDeleter<PageBuffer>::Delete = [](PageBuffer *p) {
      FakePage::deleted++;
      delete reinterpret_cast<FakePage *>(p);
    };
    // The pointer leads into the page itself and is good only as long as the page lives.
    hooks.PageBufferText = [](PageBuffer *p) { return reinterpret_cast<FakePage *>(p)->text.c_str(); };
    hooks.PageBufferTitle = [](PageBuffer *p) {
      return sstring(reinterpret_cast<FakePage *>(p)->title.c_str());
    };
    FakePage::deleted = 0;
  }
  void TearDown() override {
    // The state goes first, while the fake deleter is still installed. In the other order the
    // saved deleter would receive FakePage objects that it did not create.
    context.reset();
    HookedDeleter<PageBuffer>::Delete = savedDeleter;
  }
  // The page passes to the state on registration, and the state deletes it through the hook; a
  // test must not delete it as well.
  static PageBuffer *Page(const char *text, const char *title) {
    return reinterpret_cast<PageBuffer *>(new FakePage{text, title});
  }
  HooksGuard guard;
  // Built with the fixture, before SetUp installs the hooks. The pointer lets a test or TearDown
  // destroy the state early; a second reset finds null and does nothing.
  std::unique_ptr<CoreTestContext> context = std::make_unique<CoreTestContext>();
  void (*savedDeleter)(PageBuffer *) = nullptr;
};

TEST_F(StatusPagesTest, PageIsFetchedAsCopiesAndStaysRegistered) {
  GlobalsStruct &g = *context->globals;
  g.RegisterStatusPageBuffer(7, Page("<html>status</html>", "Progress"));
  sstring title;
  // Each call allocates a new copy, which the caller must release with quarvel_free; the page
  // stays registered and can be fetched again.
  char *first = g.GetStatusPageBufferString_E(7, title);
  char *second = g.GetStatusPageBufferString_E(7, title);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, "<html>status</html>");
  EXPECT_STREQ(second, "<html>status</html>");
  EXPECT_EQ(title, "Progress");
  quarvel_free(first);
  quarvel_free(second);
  // Ends the state inside the test so that the deletion can be counted. The reference g is
  // dangling from here on.
  context.reset();
  EXPECT_EQ(FakePage::deleted, 1);  // the state deletes what it holds
}

TEST_F(StatusPagesTest, SecondPageUnderAnIdDeletesTheFirst) {
  GlobalsStruct &g = *context->globals;
  g.RegisterStatusPageBuffer(3, Page("old", "a"));
  g.RegisterStatusPageBuffer(3, Page("new", "b"));
  // The old page is deleted at the moment of replacement, while the state is still alive.
  EXPECT_EQ(FakePage::deleted, 1);
  sstring title;
  char *text = g.GetStatusPageBufferString_E(3, title);
  EXPECT_STREQ(text, "new");
  quarvel_free(text);
}

TEST_F(StatusPagesTest, UnknownIdGivesNullAndLeavesTheTitle) {
  sstring title = "unchanged";
  // An unknown id shows only in the null result, so callers must test the pointer and not the
  // title.
  EXPECT_EQ(context->globals->GetStatusPageBufferString_E(99, title), nullptr);
  EXPECT_EQ(title, "unchanged");
}

TEST(LanguageVariablesTest, NamesAreCaseInsensitiveAndValuesKeepTheirCase) {
  CoreTestContext context;
  SetLanguageModuleLocalVariable_E(*context.ts, "param1", "Value One");
  sstring value;
  ASSERT_TRUE(GetLanguageModuleLocalVariable(*context.ts, "PARAM1", value));
  EXPECT_EQ(value, "Value One");
  ASSERT_TRUE(GetLanguageModuleLocalVariable(*context.ts, "Param1", value));
  // Names are stored in upper case: "param1" lands under the key "PARAM1", and lookups in any case
  // find it there.
  EXPECT_EQ(context.globals->languageVariables.count("PARAM1"), 1u);
  sstring untouched = "keep";
  EXPECT_FALSE(GetLanguageModuleLocalVariable(*context.ts, "PARAM9", untouched));
  EXPECT_EQ(untouched, "keep");
}

TEST(LanguageVariablesTest, InertTextEscapesDictionaryMarkup) {
  struct Case {
    const char *in, *out;
  };
  // Braces, brackets and the percent sign become percent escapes. Escaping the percent sign too
  // keeps text that already looks like an escape distinct: "%7B" becomes "%257B", while "{"
  // becomes "%7B".
  const Case cases[] = {
      {"plain text", "plain text"},
      {"{ERROR_X}", "%7BERROR_X%7D"},
      {"[docs:x]", "%5Bdocs:x%5D"},
      {"100%", "100%25"},
      {"%7B", "%257B"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(InertText(c.in), c.out) << c.in;
}

TEST(LanguageVariablesTest, SettingsAreTracedWhenCategoryMIsOn) {
  HooksGuard guard;
  // The option has to be set before Register and before the context is built, so that the category
  // is on when the variable is set.
  TestOptions::Values()["verbose"] = "m";
  TestOptions::Register();
  std::stringstream captured;
  // Traces are messages: standard error.
  std::streambuf *saved = std::cerr.rdbuf(captured.rdbuf());
  {
    CoreTestContext context;
    SetLanguageModuleLocalVariable_E(*context.ts, "Entry_Name", std::string(50, 'v').c_str());
  }
  // Must come before captured is destroyed, or std::cerr would go on writing to a dead buffer.
  std::cerr.rdbuf(saved);
  TestOptions::Values().clear();
  // The trace shows the name as the caller wrote it and cuts the value: of fifty characters, forty
  // remain, followed by "...".
  EXPECT_EQ(captured.str(), "Set local variable Entry_Name = " + std::string(40, 'v') + "...\n");
}

}  // namespace
