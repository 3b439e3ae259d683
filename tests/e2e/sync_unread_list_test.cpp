// A sync whose query QuickBooks answers for one list with an error (a feature the company has turned off): kvpage
// with the QuickBooks stand-in told to fail that list's query. The other lists go and are reported; the failed
// list sends nothing and is never reported, and the user is told which list failed with QuickBooks' own status,
// never that the data is in sync. The run ends with exit status 5 (finished, some data not sent).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/programs/program_run.h"
#include "tests/support/programs/sample_company.h"
#include "tests/support/service/service_standin.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kHeader =
    "[Information]\nQuickbooks data synced with Kalvor. Following data could not be sent..\n\n";
// QuickBooks' status 3250 and its message, which the stand-in answers by default.
constexpr const char* kFeatureOff =
    " - QuickBooks answered with error 3250: This feature is not enabled or not available in this version of "
    "QuickBooks.\n";

class SyncUnreadListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_ = company_.options();
    options_.time_limit = 20s;
  }

  void Fault(const std::string& line) const {
    const kv::test::ProgramRun run = kv::test::RunProgram("qb-standin", {"fault", line}, company_.options());
    ASSERT_EQ(run.status, 0) << run.err;
  }

  kv::test::ProgramRun Sync(const std::string& lists) const {
    return kv::test::RunProgram("kvpage", company_.SyncArgs(service_.BaseUrl(), {"--select", lists, "--start"}),
                                options_);
  }

  // Page and options letter of every request, runs of the same one shown once.
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const auto& request : service_.Received()) {
      std::string step = request.Page() + " " + request.QueryValue("options");
      if (out.empty() || out.back() != step) out.push_back(std::move(step));
    }
    return out;
  }

  static void ExpectNeverTheSuccessWords(const kv::test::ProgramRun& run) {
    EXPECT_EQ(run.out.find("successfully"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("already in sync"), std::string::npos) << run.out;
  }

  const kv::test::SampleCompany company_{"kv-e2e-unread"};
  kv::test::ProgramOptions options_;
  kv::test::ServiceStandinProcess service_;
};

TEST_F(SyncUnreadListTest, AListInTheMiddleIsNamedAndTheListsAfterItStillGo) {
  Fault("query TimeTracking fail");
  const kv::test::ProgramRun run = Sync("employees,classes,time,expenses");

  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(run.out, std::string(kHeader) + "Time" + kFeatureOff + "\n\n");
  ExpectNeverTheSuccessWords(run);
  // No time upload and no time report ("H"); the lists before and after it whole.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"brintavel.asp E", "brintavelupdatestatus.asp E", "brintavel.asp C",
                                                  "brintavelupdatestatus.asp C", "brintavel.asp X", "brintavel.asp B",
                                                  "brintavelupdatestatus.asp X"}));
}

TEST_F(SyncUnreadListTest, TheLastListFailedWithholdsTheExpenseReportThoughTheChecksWent) {
  Fault("query Bill fail");
  const kv::test::ProgramRun run = Sync("employees,expenses");

  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(run.out, std::string(kHeader) + "Expenses (bills)" + kFeatureOff + "\n\n");
  ExpectNeverTheSuccessWords(run);
  // "X" reports checks and bills together: not sent when the bills could not be read.
  EXPECT_EQ(Requests(),
            (std::vector<std::string>{"brintavel.asp E", "brintavelupdatestatus.asp E", "brintavel.asp X"}));
}

TEST_F(SyncUnreadListTest, OneItemKindFailedSendsTheOtherKindsButNeverReportsTheItems) {
  Fault("query PayrollItemWage fail");
  const kv::test::ProgramRun run = Sync("items");

  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(run.out, std::string(kHeader) + "Payroll Items" + kFeatureOff + "\n\n");
  EXPECT_EQ(Requests(), std::vector<std::string>{"brintavel.asp T"});
  // The payroll items of the sample company never reach the service.
  for (const auto& request : service_.Received()) {
    EXPECT_EQ(request.body.find("Regular Pay"), std::string::npos);
  }
}

TEST_F(SyncUnreadListTest, TheOnlyListFailedIsNotAlreadyInSyncAndShowsQuickBooksOwnStatus) {
  Fault("query TimeTracking fail 3261 Time tracking is turned off in this company file.");
  const kv::test::ProgramRun run = Sync("time");

  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(run.out, std::string(kHeader) +
                         "Time - QuickBooks answered with error 3261: Time tracking is turned off in this company "
                         "file.\n\n\n");
  ExpectNeverTheSuccessWords(run);
  EXPECT_EQ(service_.ReceivedCount(), 0u);
}

TEST_F(SyncUnreadListTest, AListQuickBooksHasNothingOfIsStillAlreadyInSync) {
  // Status 1, "no match", is an empty list and no failure: the company without time entries.
  std::string company = company_.Contents();
  // Each time entry cut out with the blanks after it (std::regex trips GCC 12's uninitialised-use warning under
  // the sanitizers).
  for (size_t at = company.find("<TimeTrackingRet>"); at != std::string::npos; at = company.find("<TimeTrackingRet>")) {
    size_t end = company.find("</TimeTrackingRet>", at);
    ASSERT_NE(end, std::string::npos);
    end = company.find_first_not_of(" \t\r\n", end + std::string_view("</TimeTrackingRet>").size());
    company.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  ASSERT_EQ(company.find("TimeTrackingRet"), std::string::npos);
  {
    std::ofstream out(company_.file(), std::ios::binary | std::ios::trunc);
    out << company;
  }
  const kv::test::ProgramRun run = Sync("time");

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "[Information]\nYour Kalvor data is already in sync with your Quickbooks data..\n\n");
  EXPECT_EQ(service_.ReceivedCount(), 0u);
}

TEST_F(SyncUnreadListTest, AFailedUploadAfterAFailedListStillNamesTheList) {
  Fault("query Employee fail");
  service_.QueueAnswers("brintavel.asp", {"Error"});
  const kv::test::ProgramRun run = Sync("employees,classes");

  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.out.find("[Critical]\nThe following error occured while executing ASP.\n\nThe Kalvor service answered "
                         "\"Error\".\n\nQuickBooks could not give these lists, so nothing of them was sent:\n"
                         "Employees" +
                         std::string(kFeatureOff) + "\n"),
            std::string::npos)
      << run.out;
  ExpectNeverTheSuccessWords(run);
  EXPECT_EQ(Requests(), std::vector<std::string>{"brintavel.asp C"});
}

}  // namespace
