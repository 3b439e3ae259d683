// A sync of records whose texts hold characters outside US-ASCII, the only character set the service reads:
// kvpage with the sample company where a customer, two employees, a time entry's notes and a check's memo were
// given such names. The service gets every such character as one "?", byte for byte as before, and the user is
// told at the end which records, named as QuickBooks holds them, reached the service changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "tests/support/programs/program_run.h"
#include "tests/support/programs/sample_company.h"
#include "tests/support/service/service_standin.h"

namespace {

using namespace std::chrono_literals;

class SyncChangedTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_ = company_.options();
    options_.time_limit = 20s;
  }

  // Replaces texts of the company file, each of which must be there.
  void Rename(const std::vector<std::pair<std::string, std::string>>& replacements) const {
    std::string company = company_.Contents();
    for (const auto& [from, to] : replacements) {
      ASSERT_NE(company.find(from), std::string::npos) << from;
      company = kv::ReplaceAll(company, from, to);
    }
    std::ofstream out(company_.file(), std::ios::binary | std::ios::trunc);
    out << company;
    ASSERT_TRUE(out.good());
  }

  kv::test::ProgramRun Sync(const std::string& lists) const {
    return kv::test::RunProgram("kvpage", company_.SyncArgs(service_.BaseUrl(), {"--select", lists, "--start"}),
                                options_);
  }

  // Every list, time and expenses, as the user named.
  kv::test::ProgramRun SyncAllAs(const std::string& user) const {
    std::vector<std::string> args =
        company_.SyncArgs(service_.BaseUrl(), {"--select-all", "--select", "time,expenses", "--start"});
    const auto param = std::find(args.begin(), args.end(), "KalvorUser=pat");
    EXPECT_NE(param, args.end());
    if (param != args.end()) *param = "KalvorUser=" + user;
    return kv::test::RunProgram("kvpage", args, options_);
  }

  // The uploads' bodies by options letter, in order.
  std::map<std::string, std::string> Uploads() const {
    std::map<std::string, std::string> bodies;
    for (const auto& request : service_.Received()) {
      if (request.Page() == "brintavel.asp") bodies[request.QueryValue("options")] += request.body;
    }
    return bodies;
  }

  const kv::test::SampleCompany company_{"kv-e2e-changed"};
  kv::test::ProgramOptions options_;
  kv::test::ServiceStandinProcess service_;
};

bool AllAscii(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST_F(SyncChangedTextsTest, TheServiceGetsQuestionMarksAndTheUserIsToldWhichRecords) {
  Rename({{"Old Mill Partners", "M\u00fcller"},
          {"Priya Raman", "\u65e5\u672c"},
          {"Tom Becker", "\u65e5\u6587"},
          {"Weekly status meeting", "W\u00f6chentliche Besprechung"},
          {"<Memo>Air fare</Memo>", "<Memo>Flug nach Z\u00fcrich</Memo>"}});
  const kv::test::ProgramRun run = Sync("employees,customers,time,expenses");

  EXPECT_EQ(run.status, 0) << run.err;
  // Records in the order they went: employees, customers, time, checks. A time entry is named for its employee
  // as QuickBooks holds the entry (the one of 日本 changed by that name alone), a check by number, date and payee.
  EXPECT_EQ(run.out,
            "[Information]\nQuickbooks data synced with Kalvor successfully..\n\n"
            "Kalvor takes texts in US-ASCII only: each other character in the texts of these records reached Kalvor "
            "as \"?\".\n"
            "Employee \"\u65e5\u672c\"\n"
            "Employee \"\u65e5\u6587\"\n"
            "Customer \"M\u00fcller\"\n"
            "Time entry of 2006-04-28 for \"Marcus O'Neill\" (TxnID 1B-1146330060)\n"
            "Time entry of 2006-03-31 for \"\u65e5\u672c\" (TxnID 1C-1143900000)\n"
            "Check 1042 of 2006-04-30 to \"Riverside Travel Agency\" (TxnID 2A-1146420000)\n\n");

  // One "?" for each character, two employees alike; nothing above 127 on the wire.
  const std::map<std::string, std::string> uploads = Uploads();
  for (const auto& [letter, body] : uploads) EXPECT_TRUE(AllAscii(body)) << letter;
  EXPECT_NE(uploads.at("E").find("'?\?'"), std::string::npos) << uploads.at("E");
  EXPECT_NE(uploads.at("P").find("'M?ller'"), std::string::npos) << uploads.at("P");
  EXPECT_NE(uploads.at("H").find("|W?chentliche Besprechung|"), std::string::npos) << uploads.at("H");
  EXPECT_NE(uploads.at("H").find("|False|True|?\?\r\n"), std::string::npos) << uploads.at("H");
  EXPECT_NE(uploads.at("X").find("|Flug nach Z?rich|"), std::string::npos) << uploads.at("X");
}

TEST_F(SyncChangedTextsTest, ARecordWhoseUploadFailedIsNotSaidToHaveReachedTheService) {
  Rename({{"Priya Raman", "\u65e5\u672c"}, {"Old Mill Partners", "M\u00fcller"}});
  // Debug mode with "continue on error": the employees' statements one by one, the third (日本) refused.
  service_.QueueAnswers("brintavel.asp", {"SUCCESS", "SUCCESS", "Error"});
  const kv::test::ProgramRun run = kv::test::RunProgram(
      "kvpage",
      company_.SyncArgs(service_.BaseUrl(),
                        {"--select", "employees,customers", "--debug", "--continue-on-error", "--start"}),
      options_);

  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_NE(run.out.find("Kalvor as \"?\".\nCustomer \"M\u00fcller\"\n\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Employee \"\u65e5\u672c\""), std::string::npos) << run.out;
}

// The user name stands in every statement's audit columns: a name outside US-ASCII is said once, and a record is
// named only for its own texts.
TEST_F(SyncChangedTextsTest, TheUserNameIsSaidOnceAndOnlyRecordsWhoseOwnTextsChangedAreNamed) {
  const std::string user = "O'Hara \\ \u00e9|x";
  const std::string said =
      "Kalvor takes texts in US-ASCII only: the user name \"O'Hara \\ \u00e9|x\" reached Kalvor as "
      "\"O'Hara \\ ?|x\"";
  const kv::test::ProgramRun ascii = SyncAllAs(user);
  EXPECT_EQ(ascii.status, 0) << ascii.err;
  EXPECT_TRUE(ascii.out.ends_with("\n\n" + said + ".\n\n")) << ascii.out;
  EXPECT_EQ(ascii.out.find("records reached"), std::string::npos) << ascii.out;
  // Each statement of a list carries the name as the stream sends it, apostrophe doubled.
  const std::map<std::string, std::string> uploads = Uploads();
  for (const char* letter : {"C", "G", "E", "P", "T", "V"}) {
    EXPECT_NE(uploads.at(letter).find("'O''Hara \\ ?|x'"), std::string::npos) << letter;
  }

  Rename({{"<CompanyName>Old Mill Partners</CompanyName>", "<CompanyName>\u8001\u78e8\u574a\u5408\u4f19</CompanyName>"},
          {"<LastName>Raman</LastName>", "<LastName>\u30e9\u30de\u30f3</LastName>"},
          {"<LastName>Becker</LastName>", "<LastName>\u30d9\u30c3\u30ab\u30fc</LastName>"}});
  const kv::test::ProgramRun changed = SyncAllAs(user);
  EXPECT_EQ(changed.status, 0) << changed.err;
  EXPECT_TRUE(changed.out.ends_with("\n\n" + said +
                                    ", and each other character in the texts of these records reached Kalvor as "
                                    "\"?\".\n"
                                    "Employee \"Priya Raman\"\n"
                                    "Employee \"Tom Becker\"\n"
                                    "Customer \"Old Mill Partners\"\n\n"))
      << changed.out;
}

}  // namespace
