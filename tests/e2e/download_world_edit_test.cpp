// A bookkeeper edits in QuickBooks what a download posted before the service heard of it, and QuickBooks' clock
// steps back or a long pause passes: the record stays the transaction QuickBooks made for it, and nothing is left
// pending or stopped for good.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "download_control/posting_journal.h"
#include "tests/e2e/download_world.h"

namespace kv::test::world {
namespace {

namespace fs = std::filesystem;

struct EditCase {
  const char* name;
  const char* record;  // the record whose report is refused and whose transaction is edited
  const char* from;
  const char* to;
  bool old_quickbooks;
};

void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

class EditedAfterARefusedReportTest : public DownloadWorldTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditedAfterARefusedReportTest, TheEditedTransactionIsStillTheRecordAndIsReportedNotPostedAgain) {
  const EditCase& c = GetParam();
  if (c.old_quickbooks) SpeakOnlyOldQbXml();
  const Record& record = FindRecord(c.record);
  service_.QueueAnswers("kalvorupdatestatus.asp", {"ERROR|" + record.id + "|The site is being maintained."});
  FailReport(1);
  Download(record.time);
  EditInQuickBooks(record, c.from, c.to);
  const ProgramRun next = Download(record.time);
  EXPECT_EQ(next.out.find("QuickBooks no longer holds"), std::string::npos) << next.out;
  EXPECT_NE(next.out.find("already in QuickBooks from an earlier download"), std::string::npos) << next.out;
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditedAfterARefusedReportTest,
    ::testing::Values(EditCase{"Hours", "5001", "<Duration>PT7H30M</Duration>", "<Duration>PT8H</Duration>", false},
                      EditCase{"HoursOld", "5001", "<Duration>PT7H30M</Duration>", "<Duration>PT8H</Duration>", true},
                      EditCase{"Notes", "5001", "Site survey", "Site visit", false},
                      EditCase{"NotesOld", "5001", "Site survey", "Site visit", true},
                      EditCase{"BillMemo", "7001", "May office supplies", "May supplies, corrected", false},
                      EditCase{"BillMemoOld", "7001", "May office supplies", "May supplies, corrected", true},
                      EditCase{"LineAmount", "7001", "<Amount>42.75</Amount>", "<Amount>45.00</Amount>", false},
                      EditCase{"LineAmountOld", "7001", "<Amount>42.75</Amount>", "<Amount>45.00</Amount>", true}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(DownloadWorldTest, ALostAnswerOnOldQuickBooksWhoseTransactionWasEditedIsFoundAndNamedForChecking) {
  SpeakOnlyOldQbXml();
  // The second add is caught in QuickBooks, which saves it; then its hours are corrected there.
  KillDuringAdd(true, 2);
  ASSERT_EQ(TransactionCount(), 2u);
  EditInQuickBooks(FindRecord("5002"), "<Duration>PT6H15M</Duration>", "<Duration>PT6H</Duration>");
  const ProgramRun next = Download(true);
  EXPECT_NE(next.out.find("the time record 5002: TxnID "), std::string::npos) << next.out;
  EXPECT_NE(next.out.find("changed in QuickBooks since it was added"), std::string::npos) << next.out;
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

TEST_F(DownloadWorldTest, ATransactionDeletedAfterItsAddIsPostedAgainAndTheUserIsTold) {
  service_.QueueAnswers("kalvorupdatestatus.asp", {"ERROR|5001|The site is being maintained."});
  FailReport(1);
  Download(true);
  DeleteInQuickBooks(FindRecord("5001"));
  const ProgramRun next = Download(true);
  EXPECT_TRUE(ShowsBox(next.out, "Information", "QuickBooks no longer holds")) << next.out;
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

TEST_F(DownloadWorldTest, QuickBooksClockSteppingBackWithinARunLeavesTheRecordsOwnTransactionFound) {
  SpeakOnlyOldQbXml();
  // The journal is past its first 90 days: only the add's own window can find the transaction.
  const ProgramOptions later = WithEnv(options_, "KV_CLOCK_OFFSET_SECONDS", std::to_string(91 * 24 * 60 * 60));
  // A time service sets QuickBooks' clock back five minutes after the first add; the second is caught.
  KillDuringAdd(true, 2, "HLC", false, &later, [&] { SetQbClockAhead(-300); });
  ASSERT_EQ(TransactionCount(), 2u);
  DownloadUntilNothingIsPending(4, &later);
  ExpectEveryRecordOnce();
}

TEST_F(DownloadWorldTest, ARecordOutOfTheListingForAQuarterWithItsReportRefusedIsReportedWhenListedAgain) {
  service_.QueueAnswers("kalvorupdatestatus.asp", {"ERROR|5001|The site is being maintained."});
  FailReport(1);
  Download(true);
  {
    // Enough notes of records QuickBooks never took that the next run rewrites the journal without what aged.
    tessarine::PostingJournal journal(CompanyFile());
    for (int i = 0; i < 100; ++i) {
      journal.Remove(journal.Note("HLC", tessarine::RecordType::kTime, std::to_string(9000 + i), "", "", "<QBXML/>"));
    }
  }
  // The record is unapproved for 91 days, while the others are downloaded.
  FindRecord("5001").listed = false;
  const ProgramOptions later = WithEnv(options_, "KV_CLOCK_OFFSET_SECONDS", std::to_string(91 * 24 * 60 * 60));
  DownloadUntilNothingIsPending(4, &later);
  FindRecord("5001").listed = true;
  const ProgramRun again = Download(true, "HLC", &later);
  EXPECT_NE(again.out.find("1 was already in QuickBooks from an earlier download"), std::string::npos) << again.out;
  DownloadUntilNothingIsPending(4, &later);
  ExpectEveryRecordOnce();
}

TEST_F(DownloadWorldTest, ACompanyFileMovedAloneLooksForEachModesRecordsFromThatModesFirstDownload) {
  // An expense posted at the old place whose report the service refused.
  service_.QueueAnswers("kalvorupdatestatus.asp", {"ERROR|7101|The site is being maintained."});
  FailReport(1);
  Download(false);
  MoveCompanyFile(company_.dir() / "moved" / fs::path(company_.file()).filename(), true);
  // Time at once; the first expense download into the moved file comes 91 days later.
  Download(true);
  const ProgramOptions later = WithEnv(options_, "KV_CLOCK_OFFSET_SECONDS", std::to_string(91 * 24 * 60 * 60));
  DownloadUntilNothingIsPending(4, &later);
  ExpectEveryRecordOnce();
}

TEST_F(DownloadWorldTest, TheJournalsDamagedCopyOfAnAnswerLeavesTheRecordToBeFoundByItsFields) {
  DownloadUntilNothingIsPending();
  ASSERT_EQ(TransactionCount(), 6u);
  // One byte of the journal's copy of QuickBooks' answer for the first record changes.
  const fs::path journal = JournalOf(CompanyFile());
  std::string text;
  {
    std::ifstream in(journal, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t at = text.find("Site%20survey");
  ASSERT_NE(at, std::string::npos) << text;
  at = text.find("Site%20survey", at + 1);  // the answer's copy, after the request's
  ASSERT_NE(at, std::string::npos) << text;
  text[at] = 'Z';
  std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
  // The service lists the record again, and a new one beside it.
  records_.push_back({"HLC", true, "5004",
                      "TA5004\r\n05/12/2006|Priya Raman||Training|2|Training||Course follow-up|False\r\n"
                      "05/13/2006 08:30:00 AM\r\n",
                      "TimeTracking", "2006-05-12", "Priya Raman"});
  service_.QueueAnswers("kalvordownload.asp", {FindRecord("5001").lines + records_.back().lines});
  const ProgramRun damaged = Download(true);
  EXPECT_TRUE(ShowsBox(damaged.out, "Critical", "could not be read whole")) << damaged.out;
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce({{"5001", 2}});
}

TEST_F(DownloadWorldTest, ABillTheUserKeyedInWithOtherLineDescriptionsAndCustomersIsNotTheRecord) {
  // A file without history: every record is looked for by its fields before it is posted.
  ASSERT_TRUE(fs::remove(JournalOf(CompanyFile())));
  ASSERT_TRUE(fs::remove(JournalOf(CompanyFile()).string() + "-made"));
  const Record& bill = FindRecord("7001");
  KeyInTransaction(
      bill.kind, bill.date, bill.name,
      "<BillAddRq requestID=\"1\"><BillAdd><VendorRef><FullName>Cascade Office Supply</FullName>"
      "</VendorRef><TxnDate>2006-05-08</TxnDate><Memo>May office supplies</Memo><ExpenseLineAdd>"
      "<AccountRef><FullName>Office Supplies</FullName></AccountRef><Amount>42.75</Amount>"
      "<Memo>Binders for the bakery</Memo><CustomerRef><FullName>Baker's Dozen Bakery</FullName>"
      "</CustomerRef><ClassRef><FullName>Consulting</FullName></ClassRef><BillableStatus>Billable</BillableStatus>"
      "</ExpenseLineAdd><ItemLineAdd><ItemRef><FullName>Printer Paper</FullName></ItemRef>"
      "<Desc>Copy paper</Desc><Quantity>4</Quantity><Cost>5</Cost><CustomerRef><FullName>Baker's Dozen "
      "Bakery</FullName></CustomerRef><BillableStatus>NotBillable</BillableStatus></ItemLineAdd></BillAdd></"
      "BillAddRq>");
  const ProgramRun run = Download(false);
  EXPECT_EQ(run.out.find("already in QuickBooks"), std::string::npos) << run.out;
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

TEST_F(DownloadWorldTest, TwoHundredBillsChangedInOneSecondLeaveNoRecordPendingAfterALostAnswerOnOldQuickBooks) {
  SpeakOnlyOldQbXml();
  const Record& bill = FindRecord("7001");
  KeyInBillsByHand(200, bill.date, bill.name, false);
  // All of them changed in the same second, as an import or a batch edit leaves them.
  {
    std::ifstream in(CompanyFile(), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const std::string leaf : {"TimeCreated", "TimeModified"}) {
      const std::string open = "<" + leaf + ">";
      for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const size_t end = text.find("</" + leaf + ">", at);
        text.replace(at + open.size(), end - at - open.size(), "2026-01-05T09:00:00+00:00");
      }
    }
    std::ofstream(CompanyFile(), std::ios::binary | std::ios::trunc) << text;
  }
  // The bill is caught in its add, the run's first: nothing bounds when QuickBooks made it.
  KillDuringAdd(false, 1);
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

}  // namespace
}  // namespace kv::test::world
