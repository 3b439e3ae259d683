// The status of each list's answer in the run's response, read beside the index of its records.

#include "sync_control/query_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brintavel {
namespace {

// Four answers of a continueOnError query: records, an error, "no match" and records again, around them an answer
// of a list no converter reads. A note in the time entry reads like an error answer, as a text may.
std::string Response(const std::string& root_attributes) {
  return "<?xml version=\"1.0\" ?>\n<QBXML" + root_attributes +
         ">\n<QBXMLMsgsRs>\n"
         "<CustomerQueryRs requestID=\"1\" statusCode=\"0\" statusSeverity=\"Info\" statusMessage=\"Status OK\">\n"
         "<CustomerRet><ListID>1</ListID><Name>A &amp; B</Name></CustomerRet>\n"
         "<CustomerRet><ListID>2</ListID><Name>C</Name></CustomerRet>\n"
         "</CustomerQueryRs>\n"
         "<EmployeeQueryRs requestID=\"2\" statusCode=\"3250\" statusSeverity=\"Error\" "
         "statusMessage=\"This feature is not enabled &amp; &quot;off&quot;.\" />\n"
         "<SalesRepQueryRs requestID=\"3\" statusCode=\"3250\" statusSeverity=\"Error\" statusMessage=\"Off\" />\n"
         "<ClassQueryRs requestID=\"4\" statusCode=\"1\" statusSeverity=\"Warn\" "
         "statusMessage=\"A query request did not find a matching object in QuickBooks\" />\n"
         "<TimeTrackingQueryRs requestID=\"5\" statusCode=\"0\" statusSeverity=\"Info\" statusMessage=\"Status OK\">\n"
         "<TimeTrackingRet><TxnID>9</TxnID><Notes><![CDATA[<ClassQueryRs statusSeverity=\"Error\"/>]]></Notes>"
         "</TimeTrackingRet>\n"
         "</TimeTrackingQueryRs>\n"
         "</QBXMLMsgsRs>\n</QBXML>\n";
}

const std::vector<std::string> kAnswers{"CustomerQueryRs", "EmployeeQueryRs", "ClassQueryRs", "TimeTrackingQueryRs"};

void ExpectTheFourStatuses(const std::vector<QueryAnswerStatus>& statuses) {
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[0].answer, "CustomerQueryRs");
  EXPECT_EQ(statuses[0].statusSeverity, "Info");
  EXPECT_EQ(statuses[1].answer, "EmployeeQueryRs");
  EXPECT_EQ(statuses[1].statusCode, "3250");
  EXPECT_EQ(statuses[1].statusSeverity, "Error");
  EXPECT_EQ(statuses[1].statusMessage, "This feature is not enabled & \"off\".");
  EXPECT_EQ(statuses[2].answer, "ClassQueryRs");
  EXPECT_EQ(statuses[2].statusCode, "1");
  EXPECT_EQ(statuses[2].statusSeverity, "Warn");
  EXPECT_EQ(statuses[3].answer, "TimeTrackingQueryRs");
  EXPECT_EQ(statuses[3].statusCode, "0");
}

TEST(QueryStatus, EachAnswerAskedForWithItsStatusWhereverTheRecordsStand) {
  const std::string placed = Response("");
  const platform::xml::ElementIndex index(placed, {"CustomerRet", "TimeTrackingRet"});
  ASSERT_TRUE(index.positioned());
  ExpectTheFourStatuses(ReadQueryStatuses(index, kAnswers));

  // A namespace declared around the records keeps them from being read from their places: the answers are read
  // from the text, with the same statuses.
  const std::string walked = Response(" xmlns:q=\"urn:q\"");
  const platform::xml::ElementIndex unplaced(walked, {"CustomerRet", "TimeTrackingRet"});
  ASSERT_TRUE(unplaced.parsed());
  ASSERT_FALSE(unplaced.positioned());
  ExpectTheFourStatuses(ReadQueryStatuses(unplaced, kAnswers));
}

TEST(QueryStatus, OnlyErrorsOfTheListsAskedForFail) {
  const std::string text = Response("");
  const platform::xml::ElementIndex index(text, {"CustomerRet", "TimeTrackingRet"});
  // "No match" is an empty list and the sales reps' error concerns no converted list.
  const std::vector<FailedQuery> failed = FailedQueries(index, kAnswers);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].answer, "EmployeeQueryRs");
  EXPECT_EQ(failed[0].statusCode, "3250");
  EXPECT_EQ(failed[0].statusMessage, "This feature is not enabled & \"off\".");

  const std::string broken = "<QBXML><QBXMLMsgsRs><EmployeeQueryRs statusSeverity=\"Error\"></QBXMLMsgsRs>";
  EXPECT_TRUE(FailedQueries(platform::xml::ElementIndex(broken, {"EmployeeRet"}), kAnswers).empty());
}

}  // namespace
}  // namespace brintavel
