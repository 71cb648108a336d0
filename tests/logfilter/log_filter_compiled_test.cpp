// The compiled forms of filters: a field tested against a literal as text,
// and runs of "field equals literal" filters looked up as one, checked
// against the results each filter gives when run on its own (filter traces
// on: every filter runs and traces itself).
#include <atomic>
#include <memory>
#include <thread>

#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "filter_fixture.h"

namespace {

// What a list walk ends with: the decision and the fields.
struct Outcome {
  LogFilterResult result;
  std::string page, type;
  bool operator==(const Outcome &other) const {
    return result == other.result && page == other.page && type == other.type;
  }
};

std::ostream &operator<<(std::ostream &out, const Outcome &outcome) {
  return out << "{" << outcome.result << ", \"" << outcome.page << "\", \"" << outcome.type << "\"}";
}

class LogFilterCompiledTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    page = AddField("page", "page", 1);
    type = AddField("file type", "flat", 2);
    bytes = AddField("bytes", "integer", 3);
  }

  // An if-filter on "file type" equal to literal, doing thenStatement
  // (Param1 value, field Param3) when it holds and goto_next_filter
  // otherwise.
  static std::vector<std::string> TypeIs(const std::string &literal, const std::string &thenStatement,
                                         const std::string &value = "", const std::string &field = "") {
    return {"if_a_then_b_else_c", "file type", "", "equals", "value", literal,
            thenStatement,        value,       "", field,    "",      "goto_next_filter"};
  }

  Outcome Walk(const std::string &line, const std::string *typeValue = nullptr) {
    LogEntry &entry = Entry(line);
    if (typeValue) entry.StoreField_E(ts(), type, typeValue->c_str());
    LogFilterResult result = RunLogFilterList_E(ts(), entry, false);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    EXPECT_EQ(entry.filterResult, result) << line;
    return {result, Field(entry, page), Field(entry, type)};
  }
  // The same walk with every filter run on its own.
  Outcome WalkEachFilter(const std::string &line, const std::string *typeValue = nullptr) {
    TraceFilters();
    Outcome outcome = Walk(line, typeValue);
    config->verbosityMask &= ~OutputTypeFilters;
    return outcome;
  }

  long page = -1, type = -1, bytes = -1;
};

TEST_F(LogFilterCompiledTest, FieldTextTestsGiveTheResultsOfTheirOperators) {
  struct Case {
    const char *field, *op, *literal;
    const char *value;  // the field's value
    bool holds;
  };
  const Case cases[] = {
      {"page", "equals", "/a.html", "/a.html", true},
      {"page", "equals", "/a.html", "/A.html", false},  // equality minds letter case
      {"page", "equals", "/a", "/a.html", false},       // the literal is only a prefix
      {"page", "equals", "/a.html", "/a", false},       // the value is only a prefix
      {"page", "equals", "", "", true},
      {"page", "equals", "", "/a", false},
      {"page", "equals", "/a", "", false},
      {"page", "equals", "%41", "A", true},  // the literal is decoded once, when compiled
      {"page", "not_equals", "/a", "/a.html", true},
      {"page", "not_equals", "/a.html", "/a.html", false},
      {"page", "not_equals", "", "", false},
      {"page", "contains", "b/c", "/ab/cd", true},
      {"page", "contains", "B/C", "/ab/cd", false},
      {"page", "contains", "", "", true},
      {"page", "contains", "/ab/cde", "/ab/cd", false},
      {"page", "starts_with", "/ab", "/ab/cd", true},
      {"page", "starts_with", "/AB", "/ab/cd", false},
      {"page", "starts_with", "/ab/cd/", "/ab/cd", false},
      {"page", "starts_with", "", "", true},
      {"page", "ends_with", ".HTML", "/a.html", true},  // ends_with ignores letter case
      {"page", "ends_with", "x.html", ".html", false},
      {"page", "ends_with", "", "", true},
      {"page", "ends_with", "a", "", false},
      // A number field compares equality as numbers, the other operators as text.
      {"bytes", "equals", "7", "007", true},
      {"bytes", "not_equals", "7", "007", false},
      {"bytes", "starts_with", "00", "007", true},
      {"bytes", "contains", "7", "007", true},
  };
  for (const Case &c : cases) {
    std::unique_ptr<LogFilter> filter(MakeFilter(
        {"if_a_then_b_else_c", c.field, "", c.op, "value", c.literal, "accept", "", "", "", "", "reject"}));
    LogEntry &entry = Entry("x");
    entry.StoreField_E(ts(), std::string(c.field) == "page" ? page : bytes, c.value);
    EXPECT_EQ(Run(*filter, entry), c.holds ? kAcceptAsPageView : kReject)
        << c.field << " " << c.op << " \"" << c.literal << "\" on \"" << c.value << "\"";
  }
}

TEST_F(LogFilterCompiledTest, AnEqualsRunGivesWhatItsFiltersGiveOneByOne) {
  // Filters 2 to 9 test the file type: a lower-case literal, a literal
  // twice (the first decides), an empty literal, an if_a_then_b_c member and
  // a member that changes the page and goes on.  The last filter marks the
  // entries that get past every decision.
  AddFilter({"if_a_then_b_else_c", "page", "", "equals", "value", "/stop", "reject", "", "", "", "",
             "goto_next_filter"});
  AddFilter(TypeIs("JPEG", "accept_as_hit"));
  AddFilter(TypeIs("jpg", "accept_as_hit"));
  AddFilter(TypeIs("GIF", "accept_as_hit"));
  AddFilter(TypeIs("HTML", "set_field", "html page", "page"));
  AddFilter(TypeIs("GIF", "reject"));
  AddFilter(TypeIs("", "reject"));
  AddFilter({"if_a_then_b_c", "file type", "", "equals", "value", "PNG", "accept_as_hit", "", "", "", "",
             "reject"});
  AddFilter(TypeIs("HTML", "accept_as_hit"));
  AddFilter({"do_b", "", "", "", "", "", "set_field", "passed", "", "file type"});

  struct Case {
    const char *line;
    const char *typeValue;  // stored as the file type; null: the second column
    Outcome outcome;
  };
  const Case cases[] = {
      {"/p JPEG", nullptr, {kAcceptAsHit, "/p", "JPEG"}},
      {"/p jpg", nullptr, {kAcceptAsHit, "/p", "jpg"}},
      {"/p JPG", nullptr, {kGotoNextFilter, "/p", "passed"}},    // no literal in that case
      {"/p JPE", nullptr, {kGotoNextFilter, "/p", "passed"}},    // a prefix of a literal
      {"/p JPEGS", nullptr, {kGotoNextFilter, "/p", "passed"}},  // a literal as prefix
      {"/p GIF", nullptr, {kAcceptAsHit, "/p", "GIF"}},
      {"/p HTML", nullptr, {kAcceptAsHit, "html page", "HTML"}},  // set, went on, then accepted
      {"/p PNG", nullptr, {kAcceptAsHit, "/p", "PNG"}},
      {"/p", "", {kReject, "/p", ""}},
      {"/p", nullptr, {kGotoNextFilter, "/p", "passed"}},  // no value: "(empty)"
      {"/stop GIF", nullptr, {kReject, "/stop", "GIF"}},
  };
  for (bool again : {false, true}) {
    for (const Case &c : cases) {
      std::string value = c.typeValue ? c.typeValue : "";
      const std::string *stored = c.typeValue ? &value : nullptr;
      EXPECT_EQ(Walk(c.line, stored), c.outcome) << c.line << (again ? " (again)" : "");
      EXPECT_EQ(WalkEachFilter(c.line, stored), c.outcome) << c.line;
    }
  }
  std::vector<LogFilter *> &list = LogFilterList(ts(), false);
  EXPECT_TRUE(list[1]->used);
  EXPECT_FALSE(list[5]->used) << "the second GIF filter never decides";
}

TEST_F(LogFilterCompiledTest, TheCommonStatementsGiveUntracedWhatTheyGiveTraced) {
  // With filter traces off the goto, set_field, copy_field and replace
  // statements run from the filter itself; traced, through the general
  // statement path.  Each filter type runs them, in both branches.
  AddFilter({"if_a_then_b_else_c", "page", "", "starts_with", "value", "/set", "set_field", "/was set", "",
             "page", "", "replace_all", "o", "0", "page"});
  AddFilter({"if_a_then_b_c", "file type", "", "equals", "value", "COPY", "copy_field", "", "", "file type",
             "page", "replace_first", "/", "+", "file type"});
  AddFilter({"do_b_then_c", "", "", "", "", "", "replace_last", "a", "A", "page", "", "replace_after", "?",
             "(parameters)", "page"});
  AddFilter({"if_a_then_b_else_c", "file type", "", "equals", "value", "STOP", "reject", "", "", "", "",
             "goto_next_filter"});
  AddFilter({"do_b", "", "", "", "", "", "replace_first", "(parameters)", "(p)", "page"});

  struct Case {
    const char *line;
    Outcome outcome;
  };
  const Case cases[] = {
      {"/set?x COPY", {kGotoNextFilter, "/wAs set", "+was set"}},
      {"/foo/bar?q=1 GIF", {kGotoNextFilter, "/f00/bAr?(p)", "GIF"}},
      {"/x STOP", {kReject, "/x", "STOP"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Walk(c.line), c.outcome) << c.line;
    EXPECT_EQ(WalkEachFilter(c.line), c.outcome) << c.line;
  }
}

TEST_F(LogFilterCompiledTest, AnEqualsRunFollowsChangesToItsFilters) {
  AddFilter(TypeIs("JPEG", "accept_as_hit"));
  AddFilter(TypeIs("GIF", "accept_as_hit"));
  AddFilter(TypeIs("PNG", "accept_as_hit"));
  std::vector<LogFilter *> &list = LogFilterList(ts(), false);
  const Outcome hit{kAcceptAsHit, "/p", "GIF"}, passed{kGotoNextFilter, "/p", "GIF"};
  // Only the first filter has run (and compiled) after the first entry; the
  // others join the run once they have.
  EXPECT_EQ(Walk("/p JPEG"), (Outcome{kAcceptAsHit, "/p", "JPEG"}));
  EXPECT_EQ(Walk("/p GIF"), hit);
  EXPECT_EQ(Walk("/p PNG"), (Outcome{kAcceptAsHit, "/p", "PNG"}));
  EXPECT_EQ(Walk("/p GIF"), hit);

  // A member edited to another literal.
  list[1]->SetAttributeFromForm_E(ts(), "rightExpressionValue", "ICO", 0);
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(Walk("/p GIF"), passed);
  EXPECT_EQ(Walk("/p ICO"), (Outcome{kAcceptAsHit, "/p", "ICO"}));

  // A filter that is no member put inside the run.
  LogFilter *reject = new LogFilter();
  reject->thenStatementType = "reject";
  list.insert(list.begin() + 1, reject);
  EXPECT_EQ(Walk("/p PNG"), (Outcome{kReject, "/p", "PNG"}));
  EXPECT_EQ(Walk("/p JPEG"), (Outcome{kAcceptAsHit, "/p", "JPEG"}));

  // Members taken out, and one made to test another field.
  delete list[1];
  list.erase(list.begin() + 1);
  list[0]->SetAttributeFromForm_E(ts(), "leftExpressionType", "page", 0);
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(Walk("/p JPEG"), (Outcome{kGotoNextFilter, "/p", "JPEG"}));
  EXPECT_EQ(Walk("JPEG PNG"), (Outcome{kAcceptAsHit, "JPEG", "PNG"}));
  delete list[2];
  list.erase(list.begin() + 2);
  EXPECT_EQ(Walk("/p PNG"), (Outcome{kGotoNextFilter, "/p", "PNG"}));
  EXPECT_EQ(Walk("/p ICO"), (Outcome{kAcceptAsHit, "/p", "ICO"}));
}

TEST_F(LogFilterCompiledTest, AnEqualsRunNoticesAMemberCompiledAnewInItsPlace) {
  AddFilter(TypeIs("JPEG", "accept_as_hit"));
  AddFilter(TypeIs("GIF", "accept_as_hit"));
  AddFilter(TypeIs("PNG", "accept_as_hit"));
  std::vector<LogFilter *> &list = LogFilterList(ts(), false);
  const Outcome gif{kAcceptAsHit, "/p", "GIF"};
  EXPECT_EQ(Walk("/p PNG"), (Outcome{kAcceptAsHit, "/p", "PNG"})) << "every filter has compiled";
  EXPECT_EQ(Walk("/p GIF"), gif);

  // Another filter's compilation leaves the run as it was.
  LogFilter *other = AddFilter({"do_b", "", "", "", "", "", "set_field", "x", "", "page"});
  list.pop_back();
  other->Compile_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  delete other;
  EXPECT_EQ(Walk("/p GIF"), gif);

  // A member whose words change and which compiles again before the next
  // entry, at the same place in the list.
  list[1]->rightExpressionValue = "ICO";
  list[1]->Compile_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(Walk("/p GIF"), (Outcome{kGotoNextFilter, "/p", "GIF"}));
  EXPECT_EQ(Walk("/p ICO"), (Outcome{kAcceptAsHit, "/p", "ICO"}));

  // A member swapped for a filter compiled before it took the place.
  LogFilter *swapped = AddFilter(TypeIs("SVG", "accept_as_hit"));
  list.pop_back();
  swapped->Compile_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  delete list[2];
  list[2] = swapped;
  EXPECT_EQ(Walk("/p PNG"), (Outcome{kGotoNextFilter, "/p", "PNG"}));
  EXPECT_EQ(Walk("/p SVG"), (Outcome{kAcceptAsHit, "/p", "SVG"}));
}

TEST_F(LogFilterCompiledTest, AnEqualsRunCountsTowardsTheLoopBound) {
  // A loop through the two members and a jump back ends at the bound, with
  // the error a walk filter by filter gives.
  AddFilter(TypeIs("JPEG", "accept_as_hit"));
  AddFilter(TypeIs("GIF", "accept_as_hit"));
  AddFilter({"do_b", "", "", "", "", "", "goto", "1"});
  std::string errors[2];
  for (bool eachFilter : {false, true}) {
    if (eachFilter) TraceFilters();
    LogEntry &entry = Entry("/p PNG");
    EXPECT_EQ(RunLogFilterList_E(ts(), entry, false), kReject);
    errors[eachFilter] = TakeError();
    EXPECT_EQ(entry.filterResult, kGotoNextFilter);
  }
  EXPECT_EQ(errors[0], errors[1]);
  EXPECT_EQ(
      errors[0],
      "Filter 2 of log_filters was reached more than 10000 times for one log entry; the filters jump in a "
      "loop that never ends.");
}

TEST_F(LogFilterCompiledTest, ThreadsMatchExpressionsAtOnce) {
  // Each thread runs copies of its own of a list with expressions, made and
  // compiled beforehand as the filtering threads' are, and all of them also
  // match one shared expression.
  AddFilter({"if_a_then_b_else_c", "page", "", "matches_using_regexp", "regular_expression", "^/img/",
             "convert_field_regexp", "^/img/([a-z]+)[.](gif|png)$", "$2:$1", "page", "page",
             "goto_next_filter"});
  AddFilter({"if_a_then_b_else_c", "page", "", "matches_using_regexp", "regular_expression",
             "^(gif|png):", "accept_as_hit", "", "", "", "", "accept"});
  regex_t shared;
  ASSERT_TRUE(CompileFilterRegexp_E(ts(), shared, "([0-9]+)-([0-9]+)", "test"));

  constexpr int kThreads = 4, kEntries = 300;
  std::vector<std::unique_ptr<ThreadStruct>> workers;
  std::vector<std::vector<LogFilter *>> copies(kThreads);
  for (int n = 0; n < kThreads; n++) {
    workers.push_back(std::make_unique<ThreadStruct>(*globals, *config));
    for (LogFilter *filter : LogFilterList(ts(), false)) {
      copies[n].push_back(new LogFilter(*filter));
      copies[n].back()->Compile_E(ts());
      ASSERT_FALSE(ts().errorOccurred) << TakeError();
    }
    workers[n]->threadLogFilters = &copies[n];
  }
  // The run's shared state is made by the first entry, before any worker
  // starts, as the owner's entries make it in a run.
  Entry("/");
  std::atomic<int> wrong{0};
  auto work = [&](int n) {
    ThreadStruct &worker = *workers[n];
    for (int i = 0; i < kEntries && !worker.errorOccurred; i++) {
      std::string name(1, static_cast<char>('a' + (i + n) % 26));
      bool image = i % 3 != 0;
      LogEntry entry(worker, (image ? "/img/" + name + ".png" : "/" + name + ".html").c_str());
      LogFilterResult result = RunLogFilterList_E(worker, entry, false);
      std::string expected = image ? "png:" + name : "/" + name + ".html";
      if (result != (image ? kAcceptAsHit : kAcceptAsPageView) ||
          entry.GetFieldByLogFieldNum_E(worker, page) != expected)
        wrong++;
      std::string text = std::to_string(n) + "-" + std::to_string(i);
      regmatch_t groups[3];
      if (!MatchFilterRegexp(worker, shared, text.c_str(), 3, groups) ||
          groups[2].rm_so != groups[1].rm_eo + 1 || groups[2].rm_eo != static_cast<regoff_t>(text.size()))
        wrong++;
      ResetTempString(worker);
    }
    if (worker.errorOccurred) wrong++;
  };
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; n++) threads.emplace_back(work, n);
  for (std::thread &thread : threads) thread.join();
  for (int n = 0; n < kThreads; n++) {
    workers[n]->threadLogFilters = nullptr;
    for (LogFilter *copy : copies[n]) delete copy;
  }
  FreeFilterRegexp(shared);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
