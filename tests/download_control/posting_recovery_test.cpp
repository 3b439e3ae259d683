// The recovery through its door, with a fake QuickBooks, a disk that fails when told and a clock the test sets:
// what it adds, what it reports instead, and what it leaves for the next run.

#include "download_control/posting_recovery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/presenter.h"
#include "tests/download_control/journal_fixture.h"
#include "tests/download_control/recovering_quickbooks.h"
#include "tests/support/known_history.h"
#include "tests/support/scoped_env.h"

namespace tessarine::test {
namespace {

constexpr char kAdd[] =
    "<?xml version=\"1.0\" ?>\r\n<?qbxml version=\"2.0\"?>\r\n<QBXML>\r\n<QBXMLMsgsRq onError=\"stopOnError\" "
    "newMessageSetID=\"KV1\">\r\n<TimeTrackingAddRq requestID=\"1\">\r\n<TimeTrackingAdd>\r\n"
    "<TxnDate>2006-04-03</TxnDate>\r\n<EntityRef>\r\n<FullName>Ann Lee</FullName>\r\n</EntityRef>\r\n"
    "<Duration>PT7H30M</Duration><Notes>Fixed the roof</Notes>\r\n</TimeTrackingAdd>\r\n</TimeTrackingAddRq>\r\n"
    "</QBXMLMsgsRq>\r\n</QBXML>";

// What QuickBooks answers the add above, its transaction stamped `created` (Unix seconds, UTC).
std::string AnswerCreatedAt(int64_t created, const std::string& txn_id = "T-1") {
  const time_t t = static_cast<time_t>(created);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return "<?xml version=\"1.0\" ?><QBXML><QBXMLMsgsRs newMessageSetID=\"KV1\" messageSetStatusCode=\"0\">"
         "<TimeTrackingAddRs requestID=\"1\" statusCode=\"0\" statusSeverity=\"Info\" statusMessage=\"Status OK\">"
         "<TimeTrackingRet><TxnID>" +
         txn_id + "</TxnID><TimeCreated>" + stamp +
         "</TimeCreated><TxnDate>2006-04-03</TxnDate><EntityRef><FullName>Ann Lee</FullName></EntityRef>"
         "<Duration>PT7H30M</Duration><Notes>Fixed the roof</Notes></TimeTrackingRet></TimeTrackingAddRs>"
         "</QBXMLMsgsRs></QBXML>";
}

// A second record's add, of another text.
std::string SecondAdd() {
  std::string add = kAdd;
  add.replace(add.find("Fixed the roof"), 14, "Fixed the gutter");
  add.replace(add.find("KV1"), 3, "KV2");
  return add;
}

std::string Stamp(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
  return stamp;
}

// A time transaction QuickBooks holds of the date and employee of the adds above, as a query returns it.
std::string HeldTime(const std::string& txn_id, int64_t created, int64_t modified, const std::string& duration,
                     const std::string& notes) {
  return "<TimeTrackingRet><TxnID>" + txn_id + "</TxnID><TimeCreated>" + Stamp(created) +
         "</TimeCreated><TimeModified>" + Stamp(modified) + "</TimeModified><EditSequence>" + std::to_string(modified) +
         "</EditSequence><TxnDate>2006-04-03</TxnDate><EntityRef><FullName>Ann Lee" +
         "</FullName></EntityRef><Duration>" + duration + "</Duration><Notes>" + notes + "</Notes></TimeTrackingRet>";
}

std::string QueryAnswer(const std::string& rets) {
  const std::string status = rets.empty() ? "statusCode=\"1\" statusSeverity=\"Info\" statusMessage=\"none\""
                                          : "statusCode=\"0\" statusSeverity=\"Info\" statusMessage=\"Status OK\"";
  return "<?xml version=\"1.0\" ?><QBXML><QBXMLMsgsRs><TimeTrackingQueryRs requestID=\"1\" " + status + ">" + rets +
         "</TimeTrackingQueryRs></QBXMLMsgsRs></QBXML>";
}

// A status check's answer when QuickBooks keeps nothing of the message set.
constexpr char kKeepsNothing[] =
    "<?xml version=\"1.0\" ?><QBXML><QBXMLMsgsRs messageSetStatusCode=\"600\"></QBXMLMsgsRs></QBXML>";

bool AStatusCheck(const std::string& request) {
  return request.find("oldMessageSetID") != std::string::npos;
}

// The seconds of a "yyyy-mm-ddThh:mm:ss+00:00" bound in a query; nothing when the query has none.
std::optional<int64_t> BoundIn(const std::string& request, const std::string& tag) {
  const size_t at = request.find("<" + tag + ">");
  if (at == std::string::npos) return std::nullopt;
  std::tm tm{};
  std::sscanf(request.c_str() + at + tag.size() + 2, "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
              &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<int64_t>(timegm(&tm));
}

class FakeWorld final : public RecoveryWorld {
 public:
  QuickBooksExchange ExchangeWithQuickBooks(const std::string& request) override {
    requests.push_back(request);
    if (responder) return responder(request);
    if (answers.empty()) return {"", true, "QuickBooks gave no answer", true};
    QuickBooksExchange next = answers.front();
    answers.pop_front();
    return next;
  }
  int AskUser(const std::string& text, int) override {
    told.push_back(text);
    if (replies.empty()) return platform::forms::vbOK;
    const int reply = replies.front();
    replies.pop_front();
    return reply;
  }
  int64_t Now() override { return now; }

  std::deque<QuickBooksExchange> answers;
  std::function<QuickBooksExchange(const std::string&)> responder;  // answers every request when set
  std::deque<int> replies;                                          // the user's buttons; OK when none is left
  std::vector<std::string> requests;
  std::vector<std::string> told;
  int64_t now = 1'767'258'000;
};

class PostingRecoveryTest : public JournalTest {
 protected:
  // The company file's own journal, so that its history is known.
  PostingRecoveryTest() { kv::test::GiveItsJournal(company_); }

  // A run of the recovery over the listing, QuickBooks speaking qbXML 2.0.
  PostingRecovery& Begin(const std::vector<ListedRecord>& listed, FailingDisk* disk = nullptr) {
    recovery_.emplace(world_, disk);
    EXPECT_TRUE(recovery_->Open(company_));
    EXPECT_TRUE(recovery_->SettleEarlierRuns("ACME", true, kv::qb::QBXMLVersion::kUS2_0, listed));
    return *recovery_;
  }

  std::vector<JournalEntry> Entries() {
    now_ = world_.now;
    return PostingJournal(company_, Seams()).Entries();
  }

  FakeWorld world_;
  std::optional<PostingRecovery> recovery_;
  const ListedRecord record_{RecordType::kTime, "101", ""};
};

TEST_F(PostingRecoveryTest, ADiskFullBeforeTheNoteAddsNothingAndTheFreedDiskAddsItOnce) {
  FailingDisk disk;
  PostingRecovery& recovery = Begin({record_}, &disk);
  // Born whole before the first note: the journal was made by the fixture.
  disk.budget_ = 0;
  AddOutcome outcome = recovery.AddRecord("ACME", record_, kAdd, "KV1");
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_NE(outcome.failure->find("No space left on device"), std::string::npos) << *outcome.failure;
  EXPECT_TRUE(world_.requests.empty()) << "an add went out that the journal could not note";
  EXPECT_TRUE(Entries().empty());

  disk.budget_ = -1;
  world_.answers.push_back({AnswerCreatedAt(world_.now), false, "", true});
  outcome = recovery.AddRecord("ACME", record_, kAdd, "KV1");
  EXPECT_FALSE(outcome.failure.has_value());
  EXPECT_NE(outcome.answer.find("<TxnID>T-1</TxnID>"), std::string::npos);
  ASSERT_EQ(world_.requests.size(), 1u);
  const std::vector<JournalEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].state, JournalEntry::State::kAnswered);
}

TEST_F(PostingRecoveryTest, AnAddsBoundFollowsQuickBooksClockAsItsLastAnswerMeasuredIt) {
  PostingRecovery& recovery = Begin({record_, {RecordType::kTime, "102", ""}});
  // QuickBooks' clock is an hour behind the control's.
  world_.answers.push_back({AnswerCreatedAt(world_.now - 3600), false, "", true});
  recovery.AddRecord("ACME", record_, kAdd, "KV1");
  recovery.NoteReport(record_, "ok", true);
  world_.now += 10;
  world_.answers.push_back({AnswerCreatedAt(world_.now - 3600, "T-2"), false, "", true});
  recovery.AddRecord("ACME", {RecordType::kTime, "102", ""}, kAdd, "KV2");
  const std::vector<JournalEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The run's first add had nothing to measure by; the second is bounded on QuickBooks' clock, ten minutes before
  // it, for a clock that steps back meanwhile.
  EXPECT_EQ(entries[0].qb_not_before, 0);
  EXPECT_EQ(entries[1].qb_not_before, world_.now - 3600 - 600);
}

TEST_F(PostingRecoveryTest, ALostAnswerIsSettledByTheStatusCheckAndNeverAddedTwice) {
  PostingRecovery& recovery = Begin({record_});
  const std::string kept = AnswerCreatedAt(world_.now);
  world_.answers.push_back({"", true, "The connection to QuickBooks broke.", true});
  world_.answers.push_back({kept, false, "", true});  // the status check finds the message set processed
  const AddOutcome outcome = recovery.AddRecord("ACME", record_, kAdd, "KV1");
  EXPECT_FALSE(outcome.failure.has_value());
  EXPECT_EQ(outcome.answer, kept);
  ASSERT_EQ(world_.requests.size(), 2u);
  EXPECT_NE(world_.requests[1].find("oldMessageSetID = \"KV1\""), std::string::npos) << world_.requests[1];
  // A copy of the record later in the listing is reported with the same answer, not added.
  recovery.NoteReport(record_, outcome.answer, true);
  const RecordAction copy = recovery.ActionFor(record_);
  EXPECT_EQ(copy.kind, RecordAction::Kind::kReport);
  EXPECT_EQ(copy.answer, kept);
  EXPECT_FALSE(copy.from_earlier_run);
}

TEST_F(PostingRecoveryTest, AnAnswerThatCannotBeToldStopsTheRunAndLeavesTheEntryForTheNextOne) {
  PostingRecovery& recovery = Begin({record_});
  world_.answers.push_back({"", true, "The connection to QuickBooks broke.", true});
  // Neither the status check nor the query is answered.
  EXPECT_THROW(recovery.AddRecord("ACME", record_, kAdd, "KV1"), StopRun);
  const std::vector<JournalEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].state, JournalEntry::State::kSent);

  // The next run asks QuickBooks before anything: it holds the record, which is reported, not added.
  world_.answers.push_back({AnswerCreatedAt(world_.now), false, "", true});
  PostingRecovery& next = Begin({record_});
  const RecordAction action = next.ActionFor(record_);
  EXPECT_EQ(action.kind, RecordAction::Kind::kReport);
  EXPECT_TRUE(action.from_earlier_run);
  EXPECT_NE(action.answer.find("<TxnID>T-1</TxnID>"), std::string::npos);
  EXPECT_EQ(action.matched_txn_id, "") << "found by the status check, not by its fields";
}

TEST_F(PostingRecoveryTest, TheKeptAnswersTransactionIsTheRecordByWhenItWasCreatedHoweverItWasEdited) {
  PostingRecovery& first = Begin({record_});
  const int64_t created = world_.now;
  const std::string answer = AnswerCreatedAt(created);
  world_.answers.push_back({answer, false, "", true});
  first.AddRecord("ACME", record_, kAdd, "KV1");
  first.NoteReport(record_, answer, false);

  // A bookkeeper corrects its hours and notes: TimeModified and EditSequence move on, TimeCreated stays.
  world_.now += 3600;
  world_.answers.push_back(
      {QueryAnswer(HeldTime("T-1", created, created + 600, "PT9H", "Fixed the roof and the gutter")), false, "", true});
  PostingRecovery& next = Begin({record_});
  const RecordAction action = next.ActionFor(record_);
  EXPECT_EQ(action.kind, RecordAction::Kind::kReport);
  EXPECT_TRUE(action.from_earlier_run);
  EXPECT_EQ(action.answer, answer);
  EXPECT_EQ(action.matched_txn_id, "") << "found by its kept answer, nothing for the user to check";
  EXPECT_NE(world_.requests.back().find("<TxnID>T-1</TxnID>"), std::string::npos) << world_.requests.back();
  EXPECT_TRUE(world_.told.empty());
  next.NoteReport(record_, action.answer, false);

  // A restored backup gave T-1 to a transaction made later, alike in every field: that one is not the record.
  world_.answers.push_back(
      {QueryAnswer(HeldTime("T-1", created + 60, created + 60, "PT7H30M", "Fixed the roof")), false, "", true});
  PostingRecovery& third = Begin({record_});
  EXPECT_EQ(third.ActionFor(record_).kind, RecordAction::Kind::kAdd);
  ASSERT_EQ(world_.told.size(), 1u);
  EXPECT_NE(world_.told[0].find("QuickBooks no longer holds"), std::string::npos) << world_.told[0];
}

TEST_F(PostingRecoveryTest, ALostAnswersTransactionEditedSinceIsTheRecordInsideItsAddsWindowAndIsNamedToCheck) {
  const ListedRecord second{RecordType::kTime, "102", ""};
  PostingRecovery& first = Begin({record_, second});
  world_.answers.push_back({AnswerCreatedAt(world_.now), false, "", true});
  first.AddRecord("ACME", record_, kAdd, "KV1");
  first.NoteReport(record_, "answered", true);
  // The second add goes out, its answer is lost, and QuickBooks cannot be asked before the run stops.
  world_.now += 5;
  world_.answers.push_back({"", true, "The connection to QuickBooks broke.", true});
  EXPECT_THROW(first.AddRecord("ACME", second, SecondAdd(), "KV2"), StopRun);
  const int64_t made = world_.now + 1;

  // A day later its notes were corrected in QuickBooks; QuickBooks keeps nothing of the message set.
  world_.now += 24 * 60 * 60;
  const auto answer_with = [&](const std::string& rets) {
    world_.requests.clear();
    world_.responder = [rets](const std::string& request) -> QuickBooksExchange {
      return {AStatusCheck(request) ? kKeepsNothing : QueryAnswer(rets), false, "", true};
    };
  };
  answer_with(HeldTime("T-2", made, made + 3600, "PT7H30M", "Fixed the gutter and the downpipe"));
  PostingRecovery& next = Begin({second});
  const RecordAction action = next.ActionFor(second);
  EXPECT_EQ(action.kind, RecordAction::Kind::kReport);
  EXPECT_TRUE(action.from_earlier_run);
  EXPECT_NE(action.answer.find("<TxnID>T-2</TxnID>"), std::string::npos) << action.answer;
  EXPECT_EQ(action.matched_txn_id, "T-2");
  EXPECT_NE(action.matched_how.find("changed in QuickBooks since it was added"), std::string::npos);
  EXPECT_TRUE(world_.told.empty()) << world_.told[0];
}

TEST_F(PostingRecoveryTest, ALostAnswersChangedTransactionOutsideItsAddsWindowIsNotTheRecord) {
  const ListedRecord second{RecordType::kTime, "102", ""};
  PostingRecovery& first = Begin({record_, second});
  world_.answers.push_back({AnswerCreatedAt(world_.now), false, "", true});
  first.AddRecord("ACME", record_, kAdd, "KV1");
  first.NoteReport(record_, "answered", true);
  world_.answers.push_back({"", true, "The connection to QuickBooks broke.", true});
  EXPECT_THROW(first.AddRecord("ACME", second, SecondAdd(), "KV2"), StopRun);
  // QuickBooks never saved the add. Transactions the user keyed in an hour before it and half an hour after it
  // (past the ten minutes a QuickBooks call may last here, and the margin), and changed, are others.
  const kv::test::ScopedEnv call_limit("KV_COM_TIMEOUT_SECONDS", "600");
  const int64_t sent = world_.now;
  world_.now += 24 * 60 * 60;
  world_.responder = [sent](const std::string& request) -> QuickBooksExchange {
    return {AStatusCheck(request) ? kKeepsNothing
                                  : QueryAnswer(HeldTime("U-1", sent - 3600, sent - 3540, "PT1H", "Filing") +
                                                HeldTime("U-2", sent + 1800, sent + 1860, "PT2H", "Filing")),
            false, "", true};
  };
  PostingRecovery& next = Begin({second});
  EXPECT_EQ(next.ActionFor(second).kind, RecordAction::Kind::kAdd);
}

TEST_F(PostingRecoveryTest, WithoutAWindowAChangedTransactionIsAskedAboutAndNeverPostedSilently) {
  PostingRecovery& first = Begin({record_});
  // The run's first add: nothing has measured QuickBooks' clock yet.
  world_.answers.push_back({"", true, "The connection to QuickBooks broke.", true});
  EXPECT_THROW(first.AddRecord("ACME", record_, kAdd, "KV1"), StopRun);
  const int64_t made = world_.now;
  world_.responder = [made](const std::string& request) -> QuickBooksExchange {
    return {AStatusCheck(request) ? kKeepsNothing
                                  : QueryAnswer(HeldTime("T-9", made, made + 600, "PT8H", "Fixed the roof")),
            false, "", true};
  };
  // Nobody answers the question: the record stays pending, with the transaction named.
  world_.told.clear();
  PostingRecovery& next = Begin({record_});
  const RecordAction pending = next.ActionFor(record_);
  EXPECT_EQ(pending.kind, RecordAction::Kind::kLeavePending);
  EXPECT_NE(pending.reason.find("TxnID T-9"), std::string::npos) << pending.reason;
  ASSERT_EQ(world_.told.size(), 1u);
  EXPECT_NE(world_.told[0].find("TxnID T-9"), std::string::npos) << world_.told[0];
  // Yes: it is the record, reported with that transaction and named for the user to check.
  world_.replies = {platform::forms::vbYes};
  PostingRecovery& again = Begin({record_});
  const RecordAction taken = again.ActionFor(record_);
  EXPECT_EQ(taken.kind, RecordAction::Kind::kReport);
  EXPECT_EQ(taken.matched_txn_id, "T-9");
  EXPECT_NE(taken.matched_how.find("changed in QuickBooks since it was added"), std::string::npos);
}

TEST_F(PostingRecoveryTest, AKeptAnswerThatCannotBeReadLeavesTheRecordToBeFoundByItsFields) {
  now_ = world_.now;
  {
    PostingJournal journal(company_, Seams());
    JournalEntry entry = journal.Note("ACME", RecordType::kTime, "101", "", "KV1", kAdd, world_.now - 600);
    // The journal's copy of the answer came back cut: it names no transaction.
    journal.NoteAnswer(entry, AnswerCreatedAt(world_.now).substr(0, 200));
    journal.NoteReported(entry);
  }
  const int64_t made = world_.now;
  world_.now += 3600;
  world_.answers.push_back({QueryAnswer(HeldTime("T-1", made, made, "PT7H30M", "Fixed the roof")), false, "", true});
  PostingRecovery& next = Begin({record_});
  const RecordAction action = next.ActionFor(record_);
  EXPECT_EQ(action.kind, RecordAction::Kind::kReport);
  EXPECT_EQ(action.matched_txn_id, "T-1");
  EXPECT_TRUE(world_.told.empty()) << world_.told[0];
  // The journal keeps the answer made from the transaction found.
  const std::vector<JournalEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].answer.find("<TxnID>T-1</TxnID>"), std::string::npos) << entries[0].answer;
}

TEST_F(PostingRecoveryTest, ABusySecondIsAskedForWholeSoNoNumberOfChangesLeavesARecordPending) {
  // 300 transactions of the employee on the record's date, 250 of them changed in one second, and the record's.
  const int64_t busy = world_.now - 24 * 60 * 60;
  std::vector<std::pair<int64_t, std::string>> held;
  for (int i = 0; i < 300; ++i) {
    const int64_t t = i < 250 ? busy : busy - 1000 + i;
    held.push_back({t, HeldTime("K-" + std::to_string(i), t, t, "PT1H", "Keyed " + std::to_string(i))});
  }
  held.push_back({world_.now, HeldTime("T-1", world_.now, world_.now, "PT7H30M", "Fixed the roof")});
  bool asked_whole = false;
  world_.responder = [&](const std::string& request) -> QuickBooksExchange {
    const std::string txn_id = Between(request, "<TxnID>", "</TxnID>");
    const bool capped = request.find("<MaxReturned>200</MaxReturned>") != std::string::npos;
    const std::optional<int64_t> from = BoundIn(request, "FromModifiedDate");
    const std::optional<int64_t> to = BoundIn(request, "ToModifiedDate");
    if (!capped && from && from == to) asked_whole = true;
    std::string rets;
    size_t count = 0;
    for (const auto& [modified, ret] : held) {
      if ((from && modified < *from) || (to && modified > *to) || (capped && count == 200)) continue;
      if (!txn_id.empty() && ret.find("<TxnID>" + txn_id + "<") == std::string::npos) continue;
      rets += ret;
      ++count;
    }
    return {QueryAnswer(rets), false, "", true};
  };
  // An add of an earlier run on qbXML 1.x whose answer was lost.
  now_ = world_.now;
  PostingJournal(company_, Seams()).Note("ACME", RecordType::kTime, "101", "", "", kAdd, 0);
  PostingRecovery& next = Begin({record_});
  const RecordAction action = next.ActionFor(record_);
  EXPECT_EQ(action.kind, RecordAction::Kind::kReport) << action.reason;
  EXPECT_NE(action.answer.find("<TxnID>T-1</TxnID>"), std::string::npos);
  EXPECT_TRUE(asked_whole);
  EXPECT_LT(world_.requests.size(), 40u);

  // A full page whose times cannot narrow it leaves that record alone pending.
  for (auto& entry : held) {
    std::string& ret = entry.second;
    ret.erase(ret.find("<TimeModified>"), ret.find("<EditSequence>") - ret.find("<TimeModified>"));
  }
  PostingJournal(company_, Seams()).Note("ACME", RecordType::kTime, "101", "", "", kAdd, 0);
  PostingRecovery& blind = Begin({record_, {RecordType::kTime, "102", ""}});
  const RecordAction left = blind.ActionFor(record_);
  EXPECT_EQ(left.kind, RecordAction::Kind::kLeavePending);
  EXPECT_NE(left.reason.find("no time of change"), std::string::npos) << left.reason;
  EXPECT_EQ(blind.ActionFor({RecordType::kTime, "102", ""}).kind, RecordAction::Kind::kAdd);
}

TEST_F(PostingRecoveryTest, AFolderThatCannotBeScannedForTheJournalOfAnEarlierNameIsToldAndNothingIsPosted) {
  std::filesystem::remove(PostingJournal::PathOf(company_));
  std::filesystem::remove(dir_ / ".Acme.QBW.tessarine-journal-made");
  FailingDisk disk;
  disk.scan_error_ = EIO;
  PostingRecovery recovery(world_, &disk);
  EXPECT_FALSE(recovery.Open(company_));
  ASSERT_EQ(world_.told.size(), 1u);
  EXPECT_NE(world_.told[0].find("could not be read"), std::string::npos) << world_.told[0];
  EXPECT_NE(world_.told[0].find(dir_.string()), std::string::npos) << world_.told[0];
  EXPECT_FALSE(std::filesystem::exists(PostingJournal::PathOf(company_)));
  // Readable again, the next run goes on with a journal of its own.
  disk.scan_error_ = 0;
  EXPECT_TRUE(recovery.Open(company_));
}

}  // namespace
}  // namespace tessarine::test
