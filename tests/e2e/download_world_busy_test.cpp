// A listing or a day busier than the download assumed: a record listed twice in one listing, and a vendor with
// more transactions on the record's date than one answer of QuickBooks gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/download_world.h"

namespace kv::test::world {
namespace {

namespace fs = std::filesystem;

TEST_F(DownloadWorldTest, ARecordListedTwiceInOneListingIsPostedOnceAndEachCopyReported) {
  Record& twice = FindRecord("5002");
  twice.lines += twice.lines;
  const ProgramRun run = Download(true);
  EXPECT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(TransactionCount(), 4u) << run.out;
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce({{"5002", 2}});
}

class BusyDayTest : public DownloadWorldTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BusyDayTest, TwoHundredBillsOfTheVendorOnTheDayNeitherPostTwiceNorStopDownloads) {
  const bool old_quickbooks = GetParam();
  if (old_quickbooks) SpeakOnlyOldQbXml();
  const Record& bill = FindRecord("7001");
  KeyInBillsByHand(200, bill.date, bill.name, true);
  // The bill is caught in its add. On qbXML 1.x its fields decide; on 2.0 its journal is lost, so every record is
  // looked for by its fields.
  KillDuringAdd(false, 1);
  if (!old_quickbooks) {
    ASSERT_TRUE(fs::remove(JournalOf(CompanyFile())));
  }
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

INSTANTIATE_TEST_SUITE_P(Versions, BusyDayTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "QbXml1" : "QbXml2"; });

}  // namespace
}  // namespace kv::test::world
