// The recovery through its door, with a fake QuickBooks, a disk that fails when told and a clock the test sets:
// what it adds, what it reports instead, and what it leaves for the next run.

#include "download_control/posting_recovery.h"

#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/presenter.h"
#include "tests/download_control/journal_fixture.h"
#include "tests/support/known_history.h"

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

class FakeWorld final : public RecoveryWorld {
 public:
  QuickBooksExchange ExchangeWithQuickBooks(const std::string& request) override {
    requests.push_back(request);
    if (answers.empty()) return {"", true, "QuickBooks gave no answer", true};
    QuickBooksExchange next = answers.front();
    answers.pop_front();
    return next;
  }
  int AskUser(const std::string& text, int) override {
    told.push_back(text);
    return platform::forms::vbOK;
  }
  int64_t Now() override { return now; }

  std::deque<QuickBooksExchange> answers;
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
  // The run's first add had nothing to measure by; the second is bounded on QuickBooks' clock, two seconds off.
  EXPECT_EQ(entries[0].qb_not_before, 0);
  EXPECT_EQ(entries[1].qb_not_before, world_.now - 3600 - 2);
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

}  // namespace
}  // namespace tessarine::test
