// A download stopped between an add and its report, then run again in a world whose clocks disagree: QuickBooks
// stamps its transactions by a clock of its own, and the next download may come months later.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/download_world.h"

namespace kv::test::world {
namespace {

namespace fs = std::filesystem;

// Where the match by fields decides: QuickBooks speaks qbXML 1.x only (no status checks), or a status check
// answers that QuickBooks keeps nothing (the connector's message sets were cleared).
enum class Decider { kOldQuickBooks, kClearedMessageSets, kLostJournal };

struct ClockCase {
  int64_t qb_ahead;
  Decider decider;
};

class ClocksApartTest : public DownloadWorldTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClocksApartTest, TheRecordsOwnTransactionIsFoundAndNotPostedAgain) {
  const ClockCase& c = GetParam();
  if (c.decider == Decider::kOldQuickBooks) SpeakOnlyOldQbXml();
  SetQbClockAhead(c.qb_ahead);
  // The second add is caught in QuickBooks, which saves it; its answer never reaches the control.
  KillDuringAdd(true, 2);
  ASSERT_EQ(TransactionCount(), 2u);
  if (c.decider == Decider::kClearedMessageSets) ClearMessageSets();
  if (c.decider == Decider::kLostJournal) {
    ASSERT_TRUE(fs::remove(JournalOf(CompanyFile())));
  }
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

INSTANTIATE_TEST_SUITE_P(
    QuickBooksClock, ClocksApartTest,
    ::testing::Values(ClockCase{-2, Decider::kOldQuickBooks}, ClockCase{2, Decider::kOldQuickBooks},
                      ClockCase{-90, Decider::kOldQuickBooks}, ClockCase{90, Decider::kOldQuickBooks},
                      ClockCase{-3600, Decider::kOldQuickBooks}, ClockCase{3600, Decider::kOldQuickBooks},
                      ClockCase{-3600, Decider::kClearedMessageSets}, ClockCase{3600, Decider::kClearedMessageSets},
                      ClockCase{-90, Decider::kLostJournal}, ClockCase{90, Decider::kLostJournal}));

TEST_F(DownloadWorldTest, TheNextDownloadAQuarterOfAYearAfterACrashPostsNothingTwice) {
  // The first record's report is refused and the second add is caught: the service lists both still.
  service_.QueueAnswers("kalvorupdatestatus.asp", {"ERROR|5001|The site is being maintained."});
  FailReport(1);
  KillDuringAdd(true, 2);
  ASSERT_EQ(TransactionCount(), 2u);
  const ProgramOptions later = WithEnv(options_, "KV_CLOCK_OFFSET_SECONDS", std::to_string(91 * 24 * 60 * 60));
  DownloadUntilNothingIsPending(4, &later);
  ExpectEveryRecordOnce();
}

}  // namespace
}  // namespace kv::test::world
