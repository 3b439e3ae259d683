// A download stopped between an add and its report, then run again in a world whose clocks disagree: QuickBooks
// stamps its transactions by a clock of its own, and the next download may come months later.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

class ClocksApartTest : public DownloadWorldTest, public ::testing::WithParamInterface<ClockCase> {
 protected:
  void SpeakOnlyOldQbXml() {
    std::ifstream in(company_.file(), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string versions = "qbxmlVersions=\"1.0 1.1 2.0\"";
    const size_t at = text.find(versions);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, versions.size(), "qbxmlVersions=\"1.0 1.1\"");
    std::ofstream(company_.file(), std::ios::binary | std::ios::trunc) << text;
  }

  void ClearMessageSets() {
    const fs::path request = company_.dir() / "clear.xml";
    std::ofstream(request) << "<?xml version=\"1.0\"?>\n<?qbxml version=\"2.0\"?>\n<QBXML>\n"
                              "<QBXMLMsgsRq onError=\"stopOnError\" oldMessageSetID=\"ClearAllMessageSets\">\n"
                              "</QBXMLMsgsRq>\n</QBXML>\n";
    const ProgramRun clear =
        Qb({"request", request.string(), "--app-id", kConnectorAppId, "--app-name", kConnectorAppName});
    ASSERT_NE(clear.out.find("messageSetStatusCode=\"0\""), std::string::npos) << clear.out << clear.err;
  }
};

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
