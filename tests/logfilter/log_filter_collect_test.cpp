// The collected-entry statements: a multi-line mail log assembled into one
// entry per message, and each statement on small lines.
#include "filter_fixture.h"

namespace {

// The fields are filled by the filter statements and not from columns of the line. They get the
// numbers 0 to 4 in the order they are added, and the tests compare whole value lists in that
// order.
class LogFilterCollectTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    sender = AddField("sender");
    recipient = AddField("recipient");
    size = AddField("size", "integer");
    status = AddField("status");
    host = AddField("hostname", "host");
  }
  // Runs the log parsing filters over each line.
  void ReadLines(const std::vector<std::string> &lines) {
    for (const std::string &line : lines) {
      LogEntry &entry = Entry(line);
      // The last argument selects the parsing filters, the list that AddFilter fills when it is
      // given true.
      RunLogFilterList_E(ts(), entry, true);
      ASSERT_FALSE(ts().errorOccurred) << TakeError();
    }
  }
  // A field of the entry collected under key, "(none)" without one.
  std::string CollectedField(const char *key, long field) {
    // The false leaves the entry under its key, so a test can read several fields one after
    // another.
    LogEntry *entry = GetCollectedLogEntry(ts(), key, false);
    return entry ? Field(*entry, field) : "(none)";
  }
  long sender = -1, recipient = -1, size = -1, status = -1, host = -1;
};

TEST_F(LogFilterCollectTest, AMailLogIsAssembledIntoOneEntryPerMessage) {
  // The parsing filters of a mail log: the sender line and the recipient
  // line of a message are collected under its queue id, the "removed" line
  // accepts the message, and no line counts on its own.
  AddFilter({"do_b", "", "", "", "", "", "collect_multiple_fields_regexp",
             ": ([A-Za-z0-9]+): from=<([^>]*)>, size=([0-9]+)", "*KEY*,sender,size"},
            true);
  // Groups are paired with the listed names by position: group 1 is the key, group 2 goes to
  // recipient and group 3 to status. Both collecting filters must yield the same key for a
  // message, or its halves would end up in two entries.
  AddFilter({"do_b", "", "", "", "", "", "collect_multiple_fields_regexp",
             ": ([A-Za-z0-9]+): to=<([^>]*)>.* status=([a-z]+)", "*KEY*,recipient,status"},
            true);
  // The collecting statements above and this one all lower-case their keys, so "ABC123" is stored
  // and found as "abc123".
  AddFilter({"do_b", "", "", "", "", "", "accept_collected_entry_regexp", ": ([A-Za-z0-9]+): removed$"},
            true);
  // Has to come last. The statements above pass the line on to the next filter, and a reject
  // before them would keep them from running.
  AddFilter({"do_b", "", "", "", "", "", "reject"}, true);
  ReadLines({
      "Oct 10 10:01:02 mx postfix/qmgr[1]: ABC123: from=<a@x.org>, size=1234, nrcpt=1",
      "Oct 10 10:01:02 mx postfix/qmgr[1]: DEF456: from=<c@x.org>, size=99, nrcpt=1",
      "Oct 10 10:01:03 mx postfix/smtp[2]: ABC123: to=<b@y.org>, relay=y.org, status=sent",
      "Oct 10 10:01:04 mx postfix/smtp[2]: DEF456: to=<d@z.org>, relay=z.org, status=bounced",
      "Oct 10 10:01:05 mx postfix/qmgr[1]: DEF456: removed",
      "Oct 10 10:01:06 mx postfix/qmgr[1]: ABC123: removed",
  });
  std::vector<Accepted> &accepted = AcceptedEntries();
  ASSERT_EQ(accepted.size(), 2u);
  // DEF456 comes first because its "removed" line does, although its sender line came second. No
  // filter sets hostname, so it reads "(empty)".
  EXPECT_EQ(accepted[0].fields, (std::vector<std::string>{"c@x.org", "d@z.org", "99", "bounced", "(empty)"}));
  EXPECT_EQ(accepted[1].fields, (std::vector<std::string>{"a@x.org", "b@y.org", "1234", "sent", "(empty)"}));
  for (const Accepted &entry : accepted) EXPECT_EQ(entry.filterResult, kAcceptAsHit);
  // Two messages were collected and both were accepted, so no entry may be left behind.
  EXPECT_EQ(CollectedEntryCount(*globals), 0u) << "accepted entries leave the map";
}

TEST_F(LogFilterCollectTest, KeysAndValuesComeFromTheirGroups) {
  struct Case {
    const char *statement, *expression, *line, *key;
    long field;
    const char *value;
  };
  const Case cases[] = {
      {"collect_field_regexp", "id=([^ ]*) user=([^ ]*)", "id=Q1 user=bob", "Q1", 0, "bob"},
      {"collect_field_regexp2", "id=([^ ]*) user=([^ ]*)", "id=Q2 user=ann", "ann", 0, "Q2"},
      // One group: the value is empty; none at all: the key is empty too.
      {"collect_field_regexp", "id=([^ ]*)", "id=Q3 user=x", "Q3", 0, ""},
      {"collect_field_regexp", "id=", "id=Q4", "", 0, ""},
  };
  for (const Case &c : cases) {
    // Clears what the previous case collected, so a value found below can only come from the
    // current filter.
    ReleaseCollectedEntries(ts());
    // This filter is not put into a filter list, so the test has to delete it.
    std::unique_ptr<LogFilter> filter(
        MakeFilter({"do_b", "", "", "", "", "", c.statement, c.expression, "", "sender"}));
    EXPECT_EQ(Run(*filter, Entry(c.line)), kGotoNextFilter);
    // The plain statement takes the key from group 1 and the value from group 2, and the one
    // ending in 2 swaps them. "id=Q2 user=ann" is therefore kept under "ann" with the value "Q2".
    EXPECT_EQ(CollectedField(c.key, sender), c.value) << c.statement << " " << c.line;
    EXPECT_TRUE(filter->used);
  }
  std::unique_ptr<LogFilter> unmatched(
      MakeFilter({"do_b", "", "", "", "", "", "collect_field_regexp", "nothing", "", "sender"}));
  EXPECT_EQ(Run(*unmatched, Entry("id=Q1")), kGotoNextFilter);
  // The line goes on whether or not the expression matched, so the used flag is what tells the two
  // apart.
  EXPECT_FALSE(unmatched->used);
}

TEST_F(LogFilterCollectTest, LowerCasedKeysFindOnlyLowerCasedCollections) {
  // This statement stores its key as written, so the entry for "MsgA alice" lies under "MsgA".
  AddFilter({"do_b", "", "", "", "", "", "collect_field_regexp", "^([A-Za-z]+) (.*)$", "", "sender"}, true);
  LogEntry &collect = Entry("MsgA alice");
  RunLogFilterList_E(ts(), collect, true);
  // Statement 32 lower-cases its key, so "MsgA" collected as written is not found ...
  std::unique_ptr<LogFilter> regexpAccept(
      MakeFilter({"do_b", "", "", "", "", "", "accept_collected_entry_regexp", "^done ([A-Za-z]+)$"}));
  // The key searched for is "msga". Finding nothing is no error: the line simply goes on and
  // nothing is accepted.
  EXPECT_EQ(Run(*regexpAccept, Entry("done MsgA")), kGotoNextFilter);
  EXPECT_TRUE(AcceptedEntries().empty());
  // ... but statement 31 takes its key from a field as it stands.
  std::unique_ptr<LogFilter> fieldAccept(
      MakeFilter({"do_b", "", "", "", "", "", "accept_collected_entry", "", "", "hostname"}));
  LogEntry &line = Entry("done");
  // Stored directly, since no filter here fills hostname. The statement names this field as the
  // source of its key.
  line.StoreField_E(ts(), host, "MsgA");
  EXPECT_EQ(Run(*fieldAccept, line), kGotoNextFilter);
  // The line "done" itself was not accepted. The accepted entry is the collected one, with the
  // sender "alice".
  ASSERT_EQ(AcceptedEntries().size(), 1u);
  EXPECT_EQ(AcceptedEntries()[0].fields[sender], "alice");
  EXPECT_TRUE(fieldAccept->used);
  // Nothing left under the key: only the trace, and the line goes on.
  fieldAccept->used = false;
  EXPECT_EQ(Run(*fieldAccept, line), kGotoNextFilter);
  EXPECT_FALSE(fieldAccept->used);
}

TEST_F(LogFilterCollectTest, ListedPairsSetTheirFields) {
  struct Case {
    // The text reads as pair divider, "////", name divider, then optionally another "////" and the
    // name map, whose parts are separated by "|".
    const char *dividers, *pairs;
    std::vector<std::string> values;  // sender, recipient, hostname
  };
  const Case cases[] = {
      {", ////=", "sender=a@x, recipient=b@y", {"a@x", "b@y", "(none)"}},
      // A quoted value may hold the pair divider.
      {", ////=", "sender=\"a, b\", recipient=c", {"a, b", "c", "(none)"}},
      {"; ////: ", "sender: s; nobody: n; recipient: r", {"s", "r", "(none)"}},
      // The name map after a second "////" renames what the log calls a field.
      {"&////=////from=sender|client=hostname", "from=f&client=h&recipient=r", {"f", "r", "h"}},
  };
  for (const Case &c : cases) {
    ReleaseCollectedEntries(ts());
    std::unique_ptr<LogFilter> filter(MakeFilter(
        {"do_b", "", "", "", "", "", "collect_multiple_fields_regexp_listed", "^([^ ]+) (.*)$", c.dividers}));
    // Group 1 is the key and group 2 the list of pairs. In the last case "from=f" is stored in
    // sender and "client=h" in hostname, while recipient is not in the map and keeps its name. The
    // pair "nobody: n" in the third case names no log field and sets nothing.
    EXPECT_EQ(Run(*filter, Entry(std::string("K1 ") + c.pairs)), kGotoNextFilter);
    // This statement keeps the case of its key: the entry is found under "K1" as written.
    LogEntry *entry = GetCollectedLogEntry(ts(), "K1", false);
    ASSERT_NE(entry, nullptr) << c.pairs;
    long fields[] = {sender, recipient, host};
    for (int i = 0; i < 3; i++) {
      // Looks at the slots directly. Reading through Field would compute an unset field and give
      // "(empty)", which would hide whether a pair had set it.
      std::string value = entry->fieldComputed[fields[i]] ? entry->fieldValues[fields[i]] : "(none)";
      EXPECT_EQ(value, c.values[i]) << c.pairs << " field " << i;
    }
  }
  // With no "////" the two dividers cannot be told apart, so the filter fails instead of guessing.
  std::unique_ptr<LogFilter> bad(
      MakeFilter({"do_b", "", "", "", "", "", "collect_multiple_fields_regexp_listed", "^(.) (.*)$", ",="}));
  EXPECT_EQ(RunForError(*bad, Entry("K a=b")), "No //// in parameter 2 of filter");
}

TEST_F(LogFilterCollectTest, FieldListsAreCutAtCommasOnlyAndKeptPerBranch) {
  // A blank after a comma is part of the name, which then names no field;
  // the else branch keeps a list of its own.
  std::unique_ptr<LogFilter> filter(
      MakeFilter({"do_b_then_c", "", "", "", "", "", "collect_multiple_fields_regexp", "^(.*) (.*) (.*)$",
                  "sender,*KEY*, recipient", "", "", "collect_multiple_fields_regexp", "^(.*) (.*) (.*)$",
                  "*KEY*,status,recipient"}));
  // Both statements run on the same line. The first takes group 2 as the key, lower-cased to
  // "key", and the second takes group 1, "s1". Had the second reused the list of the first,
  // nothing would be found under "s1".
  EXPECT_EQ(Run(*filter, Entry("s1 KEY r1")), kGotoNextFilter);
  EXPECT_EQ(CollectedField("key", sender), "s1");
  // The list names " recipient" with a leading blank, so "r1" is not stored in this entry.
  EXPECT_EQ(CollectedField("key", recipient), "(empty)");
  // Only the key is lower-cased. The same word used as a value keeps its capitals.
  EXPECT_EQ(CollectedField("s1", status), "KEY");
  EXPECT_EQ(CollectedField("s1", recipient), "r1");
}

TEST_F(LogFilterCollectTest, RekeyingMovesTheEntryToItsNewKey) {
  std::unique_ptr<LogFilter> collect(
      MakeFilter({"do_b", "", "", "", "", "", "collect_field_regexp", "^set ([^ ]+) (.*)$", "", "sender"}));
  EXPECT_EQ(Run(*collect, Entry("set old value")), kGotoNextFilter);
  std::unique_ptr<LogFilter> rekey(
      MakeFilter({"do_b", "", "", "", "", "", "rekey_collected_entry", "^move ([^ ]+) ([^ ]+)$"}));
  // Group 1 is the old key and group 2 the new one, so the entry moves from "old" to "new".
  EXPECT_EQ(Run(*rekey, Entry("move old new")), kGotoNextFilter);
  EXPECT_EQ(CollectedField("old", sender), "(none)");
  EXPECT_EQ(CollectedField("new", sender), "value");
  std::unique_ptr<LogFilter> reverse(
      MakeFilter({"do_b", "", "", "", "", "", "reverse_rekey_collected_entry", "^back ([^ ]+) ([^ ]+)$"}));
  // Here the groups change places: group 1, "again", is the new key and group 2, "new", is the old
  // one.
  EXPECT_EQ(Run(*reverse, Entry("back again new")), kGotoNextFilter);
  EXPECT_EQ(CollectedField("again", sender), "value");
  // Nothing under the old key: nothing changes, and the trace still says so.
  TraceFilters();
  EXPECT_EQ(Run(*rekey, Entry("move nothing other")), kGotoNextFilter);
  EXPECT_EQ(CollectedEntryCount(*globals), 1u);
  EXPECT_NE(Trace().find("Rekeyed log entry from nothing to other\n"), std::string::npos) << Trace();
}

TEST_F(LogFilterCollectTest, ACarriedOverEntryIsAcceptedAgainWithItsLaterFields) {
  std::unique_ptr<LogFilter> collect(
      MakeFilter({"do_b", "", "", "", "", "", "collect_field_regexp", "^set ([^ ]+) (.*)$", "", "status"}));
  std::unique_ptr<LogFilter> carry(
      MakeFilter({"do_b", "", "", "", "", "", "accept_collected_entry_regexp_carryover", "^count ([^ ]+)$"}));
  std::unique_ptr<LogFilter> accept(
      MakeFilter({"do_b", "", "", "", "", "", "accept_collected_entry_regexp", "^count ([^ ]+)$"}));
  Run(*collect, Entry("set k first"));
  // The capital "K" finds the entry stored under "k", since this statement lower-cases its key.
  // The entry is accepted but stays in the map, so the next line can still change its status.
  EXPECT_EQ(Run(*carry, Entry("count K")), kGotoNextFilter);
  Run(*collect, Entry("set k second"));
  EXPECT_EQ(Run(*carry, Entry("count K")), kGotoNextFilter);
  // This statement takes the entry out of the map. The same line run once more finds nothing, so
  // four accepting runs give three accepted entries.
  EXPECT_EQ(Run(*accept, Entry("count k")), kGotoNextFilter);
  EXPECT_EQ(Run(*accept, Entry("count k")), kGotoNextFilter);
  std::vector<Accepted> &accepted = AcceptedEntries();
  ASSERT_EQ(accepted.size(), 3u);
  EXPECT_EQ(accepted[0].fields[status], "first");
  EXPECT_EQ(accepted[1].fields[status], "second");
  // The last acceptance sees the same status as the one before it, because nothing was collected
  // in between.
  EXPECT_EQ(accepted[2].fields[status], "second");
  EXPECT_EQ(CollectedEntryCount(*globals), 0u);
}

TEST_F(LogFilterCollectTest, AcceptingMultipleFieldsAlwaysRejectsTheLine) {
  std::unique_ptr<LogFilter> filter(MakeFilter(
      {"do_b", "", "", "", "", "", "accept_multiple_fields_regexp", "^([^ ]+) ([^ ]+)$", "*KEY*,sender"}));
  // The message counts through the collected entry built from "K1 someone". The line itself is
  // rejected so that it is not counted as well.
  EXPECT_EQ(Run(*filter, Entry("K1 someone")), kReject);
  ASSERT_EQ(AcceptedEntries().size(), 1u);
  EXPECT_EQ(AcceptedEntries()[0].fields[sender], "someone");

  std::unique_ptr<LogFilter> keyOnly(
      MakeFilter({"do_b", "", "", "", "", "", "accept_multiple_fields_regexp", "^([^ ]+)$", "*KEY*"}));
  TraceFilters();
  // The list holds the key alone, so no field is set and no entry comes into being under "K2".
  // There is nothing to accept, yet the line is still rejected.
  EXPECT_EQ(Run(*keyOnly, Entry("K2")), kReject);
  EXPECT_EQ(AcceptedEntries().size(), 1u);
  EXPECT_NE(Trace().find("Not accepting collected entry because there is no collected entry\n"),
            std::string::npos);
}

TEST_F(LogFilterCollectTest, CollectedEntriesNeedALogField) {
  std::unique_ptr<LogFilter> filter(
      MakeFilter({"do_b", "", "", "", "", "", "collect_field_regexp", "^(.) (.)$", "", "entire_line"}));
  // The word entire_line stands for the line as a whole and has no field number, so there is no
  // slot in a collected entry that could take the value.
  EXPECT_EQ(
      RunForError(*filter, Entry("a b")),
      "The filter statement \"collect_field_regexp\" needs a log field; entire_line can only be used by the "
      "replace statements.");
}

}  // namespace
