// A download stopped anywhere, then run again, in the scene of download_world.h: kvpage is killed (kill -9) while
// QuickBooks processes one of its adds or while the service holds the answer to one of its requests, or its status
// reports get no verdict; the next downloads leave every record once in the company file and reported once.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "tests/e2e/download_world.h"
#include "tests/support/programs/child_process.h"

namespace kv::test::world {
namespace {

constexpr const char* kReportPage = "kalvorupdatestatus.asp";

class DownloadInterruptedTest : public DownloadWorldTest {
 protected:
  // A held answer is waited for until the kill, never given up at the stall time-out.
  DownloadInterruptedTest() : patient_(WithEnv(options_, "KV_WEB_STALL_TIMEOUT_MS", "3600000")) {}

  // The time download killed while the service holds its `request`-th request unanswered (1 the listing, then
  // its status reports in order); a status report held so gets no verdict.
  void KillWhileTheServiceHolds(size_t request) {
    // Far beyond the hang guard: only the kill ends this wait.
    const std::string held = "delay-ms 3600000\n";
    if (request == 1) {
      service_.WriteFile("faults/kalvordownload.asp.1", held);
    } else {
      // Fault files are taken one per request, in the order of their numbers.
      for (size_t report = 1; report < request - 1; ++report) {
        service_.WriteFile("faults/" + std::string(kReportPage) + "." + std::to_string(report), "# none\n");
      }
      service_.WriteFile("faults/" + std::string(kReportPage) + "." + std::to_string(request - 1), held);
      FailReport(ReportsReceived() + request - 1);
    }
    const size_t before = service_.ReceivedCount();
    ProgramOptions killed = patient_;
    bool caught = false;
    killed.during = [&](pid_t pid) {
      if (!WaitWhileRunning(pid, [&] { return service_.ReceivedCount() >= before + request; })) return;
      caught = true;
      const std::optional<pid_t> quickbooks = ChildWith(pid, "serve");
      kill(pid, SIGKILL);
      // The next run finds QuickBooks free.
      if (quickbooks) WaitForExit(*quickbooks);
    };
    const ProgramRun run = Download(true, "HLC", &killed);
    ASSERT_TRUE(caught) << "request " << request << " never came\n" << run.out << run.err;
    ASSERT_EQ(run.killed_by, SIGKILL) << run.out << run.err;
  }

  // The status reports the service has received so far.
  size_t ReportsReceived() const {
    size_t reports = 0;
    for (const ReceivedRequest& request : service_.Received()) reports += request.Page() == kReportPage;
    return reports;
  }

  // The time records the service lists now.
  size_t PendingTimeRecords() const {
    size_t pending = 0;
    for (const Record& record : records_) pending += record.time && record.listed && !Transferred(record);
    return pending;
  }

  // Of those, the ones QuickBooks holds no transaction of yet: the adds the next download makes.
  size_t TimeRecordsToAdd() const {
    std::multiset<std::string> held;
    std::istringstream lines(Qb({"txns"}).out);
    for (std::string line; std::getline(lines, line);) {
      // kind, TxnID, date and name, two blanks apart
      std::string fields[4];
      size_t at = 0;
      for (std::string& field : fields) {
        const size_t end = line.find("  ", at);
        field = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? line.size() : end + 2;
      }
      held.insert(fields[0] + " " + fields[2] + " " + fields[3]);
    }
    size_t to_add = 0;
    for (const Record& record : records_) {
      if (!record.time || !record.listed || Transferred(record)) continue;
      const auto found = held.find(record.kind + " " + record.date + " " + record.name);
      if (found == held.end()) {
        ++to_add;
      } else {
        held.erase(found);
      }
    }
    return to_add;
  }

  ProgramOptions patient_;
};

// Killed while QuickBooks processes the k-th add; QuickBooks finishes it, as it does a request it has received.
class KilledDuringAnAdd : public DownloadInterruptedTest, public ::testing::WithParamInterface<int> {};

TEST_P(KilledDuringAnAdd, TheNextRunReportsTheAddInsteadOfRepeatingIt) {
  const size_t before = TransactionCount();
  ASSERT_NO_FATAL_FAILURE(KillDuringAdd(true, GetParam()));
  EXPECT_EQ(TransactionCount(), before + static_cast<size_t>(GetParam()));
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

INSTANTIATE_TEST_SUITE_P(FirstSecondAndLastRecord, KilledDuringAnAdd, ::testing::Values(1, 2, 4));

TEST_F(DownloadInterruptedTest, KilledAfterAnAddReachedTheCompanyFileBeforeItsReport) {
  // The listing, the first report, and the second report, which the service never answers.
  const size_t before = TransactionCount();
  ASSERT_NO_FATAL_FAILURE(KillWhileTheServiceHolds(3));
  EXPECT_EQ(TransactionCount(), before + 2);
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

// The seed of the random kills: KV_TEST_SEED repeats a run's kills.
uint32_t KillSeed() {
  if (const char* fixed = std::getenv("KV_TEST_SEED")) return static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10));
  return std::random_device{}();
}

TEST_F(DownloadInterruptedTest, KilledAtRandomMoments) {
  const uint32_t seed = KillSeed();
  std::cout << "The kills below repeat with KV_TEST_SEED=" << seed << "\n";
  SCOPED_TRACE("KV_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 1; round <= 3; ++round) {
    // The moments the next download reaches, whatever the earlier kills left: the service holding its listing
    // or one of its status reports, one for each record it lists, or QuickBooks processing one of its adds, one
    // for each listed record that QuickBooks does not hold yet.
    const size_t requests = 1 + PendingTimeRecords();
    const size_t adds = TimeRecordsToAdd();
    const size_t moment = std::uniform_int_distribution<size_t>(1, requests + adds)(random);
    const std::string where = moment <= requests ? "the service held request " + std::to_string(moment)
                                                 : "QuickBooks processed add " + std::to_string(moment - requests);
    std::cout << "Round " << round << ": killed while " << where << "\n";
    SCOPED_TRACE("round " + std::to_string(round) + ": killed while " + where);
    if (moment <= requests) {
      KillWhileTheServiceHolds(moment);
    } else {
      KillDuringAdd(true, static_cast<int>(moment - requests), "HLC", false, &patient_);
    }
    if (HasFatalFailure()) return;
  }
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

TEST_F(DownloadInterruptedTest, AReportDroppedAndOneAnsweredWithAnErrorPageAreMadeGoodByTheNextRun) {
  service_.WriteFile("faults/kalvorupdatestatus.asp.1", "drop\n");
  service_.WriteFile("faults/kalvorupdatestatus.asp.2", "# none\n");
  service_.WriteFile("faults/kalvorupdatestatus.asp.3", "status 500\n");
  FailReport(1);
  FailReport(3);
  const size_t before = TransactionCount();
  const ProgramRun first = Download(true);
  EXPECT_NE(first.out.find("Time/Leave transactions successfully posted 2\n"), std::string::npos) << first.out;
  EXPECT_EQ(TransactionCount(), before + 4);
  Download(true);
  // The next run only reported the two records.
  EXPECT_EQ(ReportsReceived(), 6u);
  DownloadUntilNothingIsPending();
  ExpectEveryRecordOnce();
}

// What the kills above rely on: the watcher learns that the program ended, and until it is done the pid it holds
// is still the ended program's, which nothing else can have taken.
TEST(ProgramWatcherTest, SeesTheProgramEndAndHoldsItsPidUntilDone) {
  ProgramOptions options;
  bool waited = true;
  bool running = true;
  std::string stat;
  options.during = [&](pid_t pid) {
    waited = WaitWhileRunning(pid, [] { return false; });
    running = ProgramRunning(pid);
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::getline(in, stat);
  };
  const ProgramRun run = RunProgram("kvpage", {}, options);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_FALSE(waited);
  EXPECT_FALSE(running);
  // "pid (name) Z ppid ...": an unreaped child of this test.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  EXPECT_EQ(state, 'Z') << stat;
  EXPECT_EQ(parent, getpid()) << stat;
}

}  // namespace
}  // namespace kv::test::world
