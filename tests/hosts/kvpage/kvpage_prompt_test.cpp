// What kvpage says of what a user types: Ctrl-C at a prompt (before a run, or at the download's results) cancels the
// page with the cancelled status, and a --param that the control does not read is refused before anything runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "tests/support/programs/program_run.h"
#include "tests/support/programs/sample_company.h"
#include "tests/support/service/service_standin.h"

namespace {

using kv::test::ProgramRun;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(KvpagePromptTest, CtrlCAtThePromptAfterTheDownloadCancelsThePage) {
  const kv::test::SampleCompany company("kv-kvpage-prompt");
  kv::test::ServiceStandinProcess service;
  service.WriteFile("pending-time.txt", kv::test::ReadSourceFile("samples/service/pending-time.txt"));
  kv::test::ProgramOptions options = company.options();
  options.during = [&service](pid_t pid) {
    // The download has reached the service; from there on the page waits for the user.
    if (service.WaitForReceived(1)) kill(pid, SIGINT);
  };
  const ProgramRun run = kv::test::RunProgramOnTerminal(
      "kvpage", company.DownloadArgs(service.BaseUrl(), {"--param", "TsOrExpense=True"}), options, "");
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.killed_by, 0);
  EXPECT_EQ(run.status, 4) << run.out;
  // Nothing was posted: the page never got its Continue.
  EXPECT_THAT(kv::test::RunProgram("qb-standin", {"txns"}, company.options()).out, Not(HasSubstr("TimeTracking")));
}

TEST(KvpagePromptTest, CtrlCAtTheResultsPromptCancelsThePageAfterItsRecordsArePosted) {
  const kv::test::SampleCompany company("kv-kvpage-results");
  kv::test::ServiceStandinProcess service;
  service.WriteFile("pending-time.txt", kv::test::ReadSourceFile("samples/service/pending-time.txt"));
  kv::test::ProgramOptions options = company.options();
  bool pressed = false;
  options.shown = [&pressed](pid_t pid, const std::string& screen) {
    // The results' keys and their prompt are up: the page waits for the user.
    if (!pressed && screen.find("o <OK>\r\n> ") != std::string::npos) {
      pressed = true;
      kill(pid, SIGINT);
    }
  };
  const ProgramRun run = kv::test::RunProgramOnTerminal(
      "kvpage", company.DownloadArgs(service.BaseUrl(), {"--param", "TsOrExpense=True", "--continue"}), options, "");
  ASSERT_TRUE(pressed) << run.out;
  EXPECT_FALSE(run.timed_out) << run.out;
  EXPECT_EQ(run.killed_by, 0);
  EXPECT_EQ(run.status, 4) << run.out;
  EXPECT_THAT(run.out, HasSubstr("kvpage: cancelled (Ctrl-C)"));
  // The run had ended: Ctrl-C did not press the run's Cancel, and what it posted stays posted.
  EXPECT_THAT(run.out, Not(HasSubstr("Cancel pressed")));
  EXPECT_THAT(kv::test::RunProgram("qb-standin", {"txns"}, company.options()).out, HasSubstr("TimeTracking"));
}

// The control takes the first of two values, which may not be the one the user meant.
TEST(KvpagePromptTest, AParameterGivenTwiceWithTwoValuesIsRefusedBeforeAnythingRuns) {
  const kv::test::SampleCompany company("kv-kvpage-twice");
  kv::test::ServiceStandinProcess service;
  const ProgramRun twice = kv::test::RunProgram(
      "kvpage", company.SyncArgs(service.BaseUrl(), {"--param", "kalvoruser=b", "--select", "classes", "--start"}),
      company.options());
  EXPECT_EQ(twice.status, 2) << twice.out << twice.err;
  EXPECT_THAT(twice.err, HasSubstr("--param kalvoruser is given twice with two values, \"pat\" and \"b\""));
  EXPECT_THAT(twice.err, HasSubstr("Nothing was run."));
  EXPECT_EQ(twice.out, "");
  EXPECT_EQ(service.Received().size(), 0u);

  // The same value twice is no doubt: the run goes on.
  const ProgramRun same = kv::test::RunProgram(
      "kvpage", company.SyncArgs(service.BaseUrl(), {"--param", "KalvorUser=pat", "--select", "classes", "--start"}),
      company.options());
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_THAT(same.out, HasSubstr("successfully"));
  EXPECT_GT(service.Received().size(), 0u);
}

TEST(KvpagePromptTest, AParameterTheControlDoesNotReadIsRefusedBeforeAnythingRuns) {
  const kv::test::SampleCompany company("kv-kvpage-param");
  kv::test::ServiceStandinProcess service;
  service.WriteFile("pending-expenses.txt", kv::test::ReadSourceFile("samples/service/pending-expenses.txt"));
  // The misspelt mode would have run in the default mode, expenses, and posted them.
  const ProgramRun typo = kv::test::RunProgram(
      "kvpage", company.DownloadArgs(service.BaseUrl(), {"--param", "TsOrExpnse=True", "--continue"}),
      company.options());
  EXPECT_EQ(typo.status, 2) << typo.out << typo.err;
  EXPECT_THAT(typo.err, HasSubstr("reads no parameter \"TsOrExpnse\""));
  // What the name may have been meant to be.
  EXPECT_THAT(typo.err, HasSubstr("TsOrExpense"));
  EXPECT_EQ(service.Received().size(), 0u);
  EXPECT_THAT(kv::test::RunProgram("qb-standin", {"txns"}, company.options()).out, HasSubstr("No transactions"));

  // Names compare without regard to letter case, as the control's own reading compares them; the sync's last-sync
  // dates are no parameter of the download.
  const ProgramRun other = kv::test::RunProgram(
      "kvpage",
      company.DownloadArgs(service.BaseUrl(),
                           {"--param", "tsorexpense=True", "--param", "TimeLastSyncDate=01/01/2006", "--continue"}),
      company.options());
  EXPECT_EQ(other.status, 2) << other.err;
  EXPECT_THAT(other.err, HasSubstr("\"TimeLastSyncDate\""));
  EXPECT_THAT(other.err, Not(HasSubstr("\"tsorexpense\"")));
  EXPECT_EQ(service.Received().size(), 0u);

  // The sync control: the same, with the page's parameters from the service's page, which is never fetched.
  const ProgramRun sync = kv::test::RunProgram(
      "kvpage",
      {"--control", "brintavel", "--page", service.BaseUrl() + "BrintavelCall.asp?sitecode=HLC&siteid=K-42", "--param",
       "SiteKye=K9", "--param", "custlexicon=Client", "--select", "payterms", "--start"},
      company.options());
  EXPECT_EQ(sync.status, 2) << sync.err;
  EXPECT_THAT(sync.err, HasSubstr("\"SiteKye\""));
  EXPECT_THAT(sync.err, Not(HasSubstr("\"custlexicon\"")));
  EXPECT_EQ(service.Received().size(), 0u);
}

TEST(KvpagePromptTest, AParameterOfThePageTheControlDoesNotReadIsNamedAndThePageStillHosted) {
  const kv::test::SampleCompany company("kv-kvpage-pageparam");
  kv::test::ServiceStandinProcess service;
  service.WriteFile("page-params.txt", "KalvorUser=dana\nQBFilePath=" + company.file() + "\nThemeColour=blue\n");
  const ProgramRun run = kv::test::RunProgram(
      "kvpage",
      {"--control", "brintavel", "--page", service.BaseUrl() + "BrintavelCall.asp?sitecode=HLC&siteid=K-42", "--param",
       "custlexicon=Client", "--select", "payterms", "--start"},
      company.options());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("warning: the BrintavelCtl control reads no parameter \"ThemeColour\" of the page"));
  // The page's usual parameters, and a --param the control reads, are no news.
  EXPECT_THAT(run.err, Not(HasSubstr("custlexicon")));
  EXPECT_THAT(run.err, Not(HasSubstr("QBFilePath")));
  EXPECT_THAT(run.err, Not(HasSubstr("SiteCode")));
  EXPECT_THAT(run.out, HasSubstr("already in sync"));
}

}  // namespace
