// End to end: how kvpage's download control reads the service's pending listings, against both stand-ins. The
// well-formed listings (the samples and the benchmark's) must send QuickBooks and the service exactly what they
// always have; the malformed ones must never put one record's lines on another's transaction.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/pending_data.h"
#include "platform/os/message_frames.h"
#include "tests/support/paths/build_paths.h"
#include "tests/support/programs/program_run.h"
#include "tests/support/programs/sample_company.h"
#include "tests/support/service/service_standin.h"

namespace {

namespace fs = std::filesystem;

// The text between every `open` and the `close` after it replaced by `with`: QuickBooks stamps its answers with
// ids and times of the moment.
std::string Blanked(std::string text, const std::string& open, const std::string& close, const std::string& with) {
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    at += open.size();
    const size_t end = text.find(close, at);
    if (end == std::string::npos) break;
    text.replace(at, end - at, with);
  }
  return text;
}

class KvpageListingsTest : public ::testing::Test {
 protected:
  KvpageListingsTest() : company_("kv-listings") {
    // QuickBooks is reached through a wrapper that keeps every byte sent to it.
    wrapper_ = company_.dir() / "qb-recording";
    std::ofstream(wrapper_) << "#!/bin/sh\ntee -a '" << (company_.dir() / "qb-wire.log").string() << "' | exec '"
                            << kv::test::BuildProgram("qb-standin").string() << "' \"$@\"\n";
    fs::permissions(wrapper_, fs::perms::owner_all);
    company_.options().env.emplace_back("QB_STANDIN", wrapper_.string());
  }

  kv::test::ProgramRun Download(bool time_mode, const kv::test::SampleCompany::DownloadPage& page = {}) {
    const std::vector<std::string> more = {"--param", time_mode ? "TsOrExpense=True" : "TsOrExpense=False",
                                           "--continue"};
    return kv::test::RunProgram("kvpage", company_.DownloadArgs(page, service_.BaseUrl(), more), company_.options());
  }

  // Every request QuickBooks was sent, in order.
  std::vector<std::string> QuickBooksRequests() const {
    const std::string wire = kv::test::ReadWholeFile(company_.dir() / "qb-wire.log");
    platform::os::MessageBuffer buffer;
    buffer.Append(wire.data(), wire.size());
    std::vector<std::string> requests;
    while (std::optional<platform::os::Message> message = buffer.Next()) {
      if (message->size() == 3 && (*message)[0] == "ProcessRequest") requests.push_back((*message)[2]);
    }
    return requests;
  }

  // The status reports the service was sent, each its query and body.
  std::vector<kv::test::ReceivedRequest> Reports() const {
    std::vector<kv::test::ReceivedRequest> reports;
    for (const auto& request : service_.Received()) {
      if (request.Page() == "kalvorupdatestatus.asp") reports.push_back(request);
    }
    return reports;
  }

  // The adds QuickBooks was sent and what the service was sent, the ids and times of the moment blanked out. The
  // lookups before each add are the recovery's, which reads the records from the same walk.
  std::string Transcript() const {
    std::string text;
    for (const std::string& request : QuickBooksRequests()) {
      if (request.find("AddRq ") != std::string::npos) text += "== QuickBooks\n" + Stamped(request) + "\n";
    }
    for (const auto& request : service_.Received()) {
      text += "== Kalvor " + request.method + " " + request.target + "\n" + Stamped(request.body) + "\n";
    }
    return text;
  }

  static std::string Stamped(std::string text) {
    for (const char* element : {"TxnID", "TxnLineID", "TimeCreated", "TimeModified", "EditSequence", "TxnNumber"}) {
      text = Blanked(text, std::string("<") + element + ">", std::string("</") + element + ">", "*");
    }
    text = Blanked(text, "newMessageSetID = \"", "\"", "*");
    return Blanked(text, "newMessageSetID=\"", "\"", "*");
  }

  // The transcript, after the counts the page showed, beside the one kept in the source tree under `name`.
  void ExpectTranscript(const std::string& name, const kv::test::ProgramRun& run) const {
    const std::string relative = "tests/download_control/listings/" + name;
    std::string seen = "== kvpage\n";
    std::istringstream shown(run.out);
    for (std::string line; std::getline(shown, line);) {
      for (const char* count :
           {"to be downloaded", "selected for Post", "successfully posted", "Transactions not posted"}) {
        if (line.find(count) != std::string::npos) {
          seen += line + "\n";
          break;
        }
      }
    }
    seen += Transcript();
    if (const char* update = std::getenv("KV_UPDATE_LISTINGS"); update != nullptr && *update == '1') {
      std::ofstream(kv::test::SourceDir() / relative, std::ios::binary) << seen;
    }
    EXPECT_EQ(seen, kv::test::ReadSourceFile(relative)) << name;
  }

  // Each status report as its item ids (expenses) or its type and id (time and leave), "/" and BillOrCheck.
  std::vector<std::string> Reported() const {
    std::vector<std::string> reported;
    for (const auto& request : Reports()) {
      reported.push_back(request.QueryValue("TrnType") + request.QueryValue("TAIDs") + request.QueryValue("LAIDs") +
                         request.QueryValue("EEIIDs") + "/" + request.QueryValue("BillOrCheck"));
    }
    return reported;
  }

  // One transaction of `list` as `qb-standin query LIST --lines` shows it, found by a text inside it.
  std::string Transaction(const std::string& list, const std::string& inside) const {
    const std::string all = kv::test::RunProgram("qb-standin", {"query", list, "--lines"}, company_.options()).out;
    const size_t at = all.find(inside);
    if (at == std::string::npos) return "(no " + list + " holds " + inside + ")\n" + all;
    const size_t start = all.rfind("<" + list + "Ret>", at);
    return all.substr(start, all.find("</" + list + "Ret>", at) - start);
  }

  kv::test::SampleCompany company_;
  kv::test::ServiceStandinProcess service_;
  fs::path wrapper_;
};

// The sample's lines, to be put together into listings that are not as they should be.
std::vector<std::string> SampleLines(const std::string& file) {
  std::vector<std::string> lines;
  std::istringstream in(kv::test::ReadSourceFile("samples/service/" + file));
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");  // each keeps its CR
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

constexpr char kTaxiLine[] =
    "7203|05/09/2006|Taxi to the station|Baker's Dozen Bakery|22.00||Travel Expense|Expense|False|False|0|0\r\n";

// A bill, a time header alone, then a check of three item lines: the check keeps its lines, the bill its own, and
// nothing is reported for the time header.
TEST_F(KvpageListingsTest, ATimeHeaderAloneInTheExpenseListingKeepsEachExpenseToItsOwnLines) {
  const std::vector<std::string> e = SampleLines("pending-expenses.txt");
  service_.WriteFile("pending-expenses.txt", e[0] + e[1] + "TA5001\r\n" + e[3] + e[4] + e[5] + kTaxiLine);
  const kv::test::ProgramRun run = Download(false);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[Exclamation]\n1 line of the pending expenses that the Kalvor service sent could not be "
                         "read:\nLine 3 \"TA5001\": a time or leave record, not an expense: it is not posted from "
                         "the expense listing.\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("2 expense(s) to be downloaded.."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Expense transactions successfully posted 2"), std::string::npos) << run.out;

  const std::string bill = Transaction("Bill", "<Memo>May office supplies</Memo>");
  EXPECT_NE(bill.find("Binders and folders for the plant office"), std::string::npos) << bill;
  EXPECT_EQ(bill.find("Printer paper"), std::string::npos) << bill;  // not in this listing at all
  EXPECT_EQ(bill.find("Train tickets"), std::string::npos) << bill;
  EXPECT_EQ(bill.find("Taxi to the station"), std::string::npos) << bill;
  const std::string check = Transaction("Check", "<Memo>Client visit travel</Memo>");
  EXPECT_NE(check.find("Train tickets"), std::string::npos) << check;
  EXPECT_NE(check.find("Lunch with the client"), std::string::npos) << check;
  EXPECT_NE(check.find("Taxi to the station"), std::string::npos) << check;
  EXPECT_EQ(Reported(), (std::vector<std::string>{"EXP7101/True", "EXP7201,7202,7203/False"}));
}

// A time header among an expense's item lines ends the expense: the lines after it go onto no expense and stay
// pending.
TEST_F(KvpageListingsTest, ATimeHeaderAmongItemLinesLeavesTheLinesAfterItPending) {
  const std::vector<std::string> e = SampleLines("pending-expenses.txt");
  service_.WriteFile("pending-expenses.txt", e[0] + e[1] + "TA5001\r\n" + e[2] + e[3] + e[4] + e[5]);
  const kv::test::ProgramRun run = Download(false);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Line 4 \"7102|05/08/2006|Printer paper|Acme Wi...\": it follows the time or leave "
                         "header of line 3, not an expense header, so it belongs to no expense and is not posted."),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Expense transactions successfully posted 2"), std::string::npos) << run.out;
  const std::string bill = Transaction("Bill", "<Memo>May office supplies</Memo>");
  EXPECT_NE(bill.find("Binders and folders for the plant office"), std::string::npos) << bill;
  EXPECT_EQ(bill.find("Printer paper"), std::string::npos) << bill;
  EXPECT_EQ(Reported(), (std::vector<std::string>{"EXP7101/True", "EXP7201,7202/False"}));
}

// An expense header between two time records is named alone; the record after it is posted, counted and accepted.
TEST_F(KvpageListingsTest, AnExpenseHeaderBetweenTimeRecordsIsNamedAloneAndTheRecordAfterItPosted) {
  const std::vector<std::string> t = SampleLines("pending-time.txt");
  const std::vector<std::string> e = SampleLines("pending-expenses.txt");
  std::vector<std::string> lines = t;
  lines.insert(lines.begin() + 3, e[0]);
  service_.WriteFile("pending-time.txt", Joined(lines));
  const kv::test::ProgramRun run = Download(true);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[Exclamation]\n1 line of the pending time and leave that the Kalvor service sent could not "
                         "be read:\nLine 4 \"EXP7001|Cascade Office Supply|05/08/2...\": an expense header, not a "
                         "time or leave record: it is not read.\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("4 time/leave activity rows to be downloaded.."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Time/Leave transactions successfully posted 4"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Transactions not posted 0"), std::string::npos) << run.out;
  EXPECT_EQ(Reported(), (std::vector<std::string>{"TA5001/False", "TA5002/False", "TA5003/False", "LA6001/False"}));
  for (const auto& report : Reports()) EXPECT_NE(report.body.find("statusCode=\"0\""), std::string::npos);
}

TEST_F(KvpageListingsTest, AHugeLineBeforeATimeRecordIsNamedAloneAndTheRecordsArePosted) {
  service_.WriteFile("pending-time.txt", "EXTRA" + std::string(10 * 1024 * 1024, 'x') + "\r\n" +
                                             kv::test::ReadSourceFile("samples/service/pending-time.txt"));
  const kv::test::ProgramRun run = Download(true);
  EXPECT_EQ(run.status, 0) << run.out.substr(0, 2000) << run.err.substr(0, 2000);
  EXPECT_NE(run.out.find("Line 1 \"EXTRA" + std::string(32, 'x') + "...\": it belongs to no time or leave record"),
            std::string::npos)
      << run.out.substr(0, 2000);
  EXPECT_NE(run.out.find("4 time/leave activity rows to be downloaded.."), std::string::npos);
  EXPECT_NE(run.out.find("Time/Leave transactions successfully posted 4"), std::string::npos);
  EXPECT_NE(run.out.find("Transactions not posted 0"), std::string::npos);
  EXPECT_EQ(Reported(), (std::vector<std::string>{"TA5001/False", "TA5002/False", "TA5003/False", "LA6001/False"}));
}

// A header on the last line, with no line end after it, has nothing after it to post.
TEST_F(KvpageListingsTest, AHeaderOnTheLastLineWithoutALineEndIsNamedAndNotPosted) {
  service_.WriteFile("pending-time.txt", kv::test::ReadSourceFile("samples/service/pending-time.txt") + "TA5004");
  const kv::test::ProgramRun run = Download(true);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Line 13 \"TA5004\": the last line has no line end after it and no data line follows, so "
                         "the record is not posted."),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("4 time/leave activity rows to be downloaded.."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Time/Leave transactions successfully posted 4"), std::string::npos) << run.out;
  EXPECT_EQ(Reported().size(), 4u);

  service_.WriteFile("pending-expenses.txt", kv::test::ReadSourceFile("samples/service/pending-expenses.txt") +
                                                 "EXP7003|Cascade Office Supply|05/10/2006|June|True|");
  const kv::test::ProgramRun expenses = Download(false);
  EXPECT_EQ(expenses.status, 0) << expenses.out << expenses.err;
  EXPECT_NE(expenses.out.find("Line 7 \"EXP7003|Cascade Office Supply|05/10/2...\": an expense header with no "
                              "item lines after it: nothing is posted for it."),
            std::string::npos)
      << expenses.out;
  EXPECT_NE(expenses.out.find("Expense transactions successfully posted 2"), std::string::npos) << expenses.out;
  EXPECT_EQ(Reported().size(), 6u);
}

TEST_F(KvpageListingsTest, TheSampleTimeListingSendsWhatItAlwaysHas) {
  service_.WriteFile("pending-time.txt", kv::test::ReadSourceFile("samples/service/pending-time.txt"));
  const kv::test::ProgramRun run = Download(true);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  ExpectTranscript("sample-time.txt", run);
}

TEST_F(KvpageListingsTest, TheSampleExpenseListingSendsWhatItAlwaysHas) {
  service_.WriteFile("pending-expenses.txt", kv::test::ReadSourceFile("samples/service/pending-expenses.txt"));
  const kv::test::ProgramRun run = Download(false);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  ExpectTranscript("sample-expenses.txt", run);
}

// The benchmark's listings name the records of its synthetic company.
class KvpageBenchListingsTest : public KvpageListingsTest {
 protected:
  KvpageBenchListingsTest() {
    page_.file = (company_.dir() / "Download Company.QBW").string();
    EXPECT_EQ(kv::test::RunProgram("kv-gen-company", {std::to_string(kCompanyN), page_.file}).status, 0);
    EXPECT_EQ(kv::test::RunProgram("qb-standin", {"open", page_.file}, company_.options()).status, 0);
  }

  static constexpr long kCompanyN = 12;
  kv::test::SampleCompany::DownloadPage page_;
};

TEST_F(KvpageBenchListingsTest, TheBenchmarksTimeListingSendsWhatItAlwaysHas) {
  service_.WriteFile("pending-time.txt", kvbench::PendingTimeText(30, kCompanyN));
  const kv::test::ProgramRun run = Download(true, page_);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Time/Leave transactions successfully posted 30"), std::string::npos) << run.out;
  ExpectTranscript("bench-time.txt", run);
}

TEST_F(KvpageBenchListingsTest, TheBenchmarksExpenseListingSendsWhatItAlwaysHas) {
  service_.WriteFile("pending-expenses.txt", kvbench::PendingExpenseText(16, kCompanyN));
  const kv::test::ProgramRun run = Download(false, page_);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Expense transactions successfully posted 16"), std::string::npos) << run.out;
  ExpectTranscript("bench-expenses.txt", run);
}

}  // namespace
