// What the download knows of a company file belongs to the file, not to its name or its folder: a download
// stopped between an add and its report, then the file renamed, copied alone, named at length or restored.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/e2e/download_world.h"

namespace kv::test::world {
namespace {

namespace fs = std::filesystem;

// The first record's report is refused, the second add caught in QuickBooks and saved: one record in QuickBooks
// unreported, one added that nobody heard of.
class StoppedRunTest : public DownloadWorldTest {
 protected:
  void StopAfterAnUnreportedRecord() {
    service_.QueueAnswers("kalvorupdatestatus.asp", {"ERROR|5001|The site is being maintained."});
    FailReport(1);
    KillDuringAdd(true, 2);
    ASSERT_EQ(TransactionCount(), 2u);
  }
};

TEST_F(DownloadWorldTest, ARecordWhoseReportWasDroppedIsCountedAsAlreadyInQuickBooksByTheNextRun) {
  service_.QueueAnswers("kalvorupdatestatus.asp", {"ERROR|5001|The site is being maintained."});
  FailReport(1);
  const ProgramRun first = Download(true);
  EXPECT_EQ(first.out.find("already in QuickBooks"), std::string::npos) << first.out;
  // Nothing is added; the one record is reported with the answer QuickBooks gave the first run, and said to be so.
  const ProgramRun next = Download(true);
  EXPECT_NE(next.out.find("Of the records posted, 1 was already in QuickBooks from an earlier download and was"),
            std::string::npos)
      << next.out;
  // Found by its kept answer, not by a match: nothing for the user to check.
  EXPECT_EQ(next.out.find("please check these transactions"), std::string::npos) << next.out;
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

TEST_F(StoppedRunTest, ARenamedCompanyFileKeepsItsJournal) {
  StopAfterAnUnreportedRecord();
  MoveCompanyFile(company_.dir() / "Company 2026.QBW", false);
  const ProgramRun renamed = Download(true);
  EXPECT_TRUE(ShowsBox(renamed.out, "Information", "found under its earlier name")) << renamed.out;
  EXPECT_TRUE(fs::exists(JournalOf(CompanyFile())));
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

TEST_F(StoppedRunTest, ACompanyFileCopiedAloneIntoAnotherFolderLooksForEveryRecordFirst) {
  StopAfterAnUnreportedRecord();
  MoveCompanyFile(company_.dir() / "restored" / fs::path(company_.file()).filename(), true);
  const ProgramRun copied = Download(true);
  EXPECT_TRUE(ShowsBox(copied.out, "Information", "No journal of earlier downloads")) << copied.out;
  // The two records found by their fields are named with their transactions, for the user to check.
  EXPECT_NE(copied.out.find("2 were already in QuickBooks from an earlier download"), std::string::npos) << copied.out;
  EXPECT_NE(copied.out.find("the time record 5001: TxnID "), std::string::npos) << copied.out;
  EXPECT_NE(copied.out.find("the time record 5002: TxnID "), std::string::npos) << copied.out;
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

class LongNameTest : public StoppedRunTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LongNameTest, EveryFileBesideTheCompanyFileFitsAndIsFoundByEveryRun) {
  // A name the file system takes: GetParam() bytes, letters beyond ASCII among them.
  std::string name = "Bücher ";
  while (name.size() < GetParam() - 4) name += "Quarterly accounts ";
  name.resize(GetParam() - 4);  // past the two-byte letter: the cut falls between ASCII letters
  if (name.back() == ' ') name.back() = 'x';
  name += ".QBW";
  ASSERT_EQ(name.size(), GetParam());
  MoveCompanyFile(company_.dir() / name, false);
  StopAfterAnUnreportedRecord();
  // The journal is damaged too, so that it is kept aside under a name of its own.
  fs::path journal;
  for (const fs::directory_entry& item : fs::directory_iterator(company_.dir())) {
    if (item.path().filename().string().ends_with(".tessarine-journal")) journal = item.path();
  }
  ASSERT_FALSE(journal.empty());
  std::ofstream(journal, std::ios::app) << "a line that is no record\n";
  const ProgramRun damaged = Download(true);
  EXPECT_TRUE(ShowsBox(damaged.out, "Critical", "The damaged journal is kept as")) << damaged.out;
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

INSTANTIATE_TEST_SUITE_P(FileNameBytes, LongNameTest, ::testing::Values(219u, 240u));

TEST_F(StoppedRunTest, ATxnIdQuickBooksGaveAnotherTransactionAfterARestoredBackupIsNotTheRecord) {
  const fs::path backup = company_.dir() / "backup.QBW";
  fs::copy_file(company_.file(), backup);
  StopAfterAnUnreportedRecord();
  std::string txn_id;
  {
    std::istringstream lines(Qb({"txns"}).out);
    for (std::string line; std::getline(lines, line) && txn_id.empty();) {
      if (line.find("Dana Whitfield") != std::string::npos) txn_id = line.substr(line.find("  ") + 2);
    }
    txn_id = txn_id.substr(0, txn_id.find("  "));
  }
  ASSERT_FALSE(txn_id.empty());
  // The backup comes back, and QuickBooks gives the unreported record's TxnID to a transaction the user keys in
  // later (here two minutes on QuickBooks' clock).
  fs::copy_file(backup, company_.file(), fs::copy_options::overwrite_existing);
  SetQbClockAhead(120);
  KeyInByHand("2006-05-12", "Priya Raman",
              "<TxnDate>2006-05-12</TxnDate><EntityRef><FullName>Priya Raman</FullName></EntityRef>"
              "<Duration>PT1H</Duration><Notes>Filing</Notes>");
  SetQbClockAhead(0);
  std::string keyed_id;
  {
    std::istringstream lines(Qb({"txns"}).out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Priya Raman") != std::string::npos) keyed_id = line.substr(line.find("  ") + 2);
    }
    keyed_id = keyed_id.substr(0, keyed_id.find("  "));
  }
  std::ifstream in(company_.file(), std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t at = text.find("<TxnID>" + keyed_id + "</TxnID>");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 7 + keyed_id.size() + 8, "<TxnID>" + txn_id + "</TxnID>");
  std::ofstream(company_.file(), std::ios::binary | std::ios::trunc) << text;
  std::ofstream(company_.dir() / "qb" / "added-transactions", std::ios::app)
      << company_.file() << "\tTimeTrackingRet\t" << txn_id << "\n";

  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

}  // namespace
}  // namespace kv::test::world
