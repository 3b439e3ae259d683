// The downloaded lines: split at their line ends, and walked record by record.

#include "download_control/line_walk.h"

#include <gtest/gtest.h>

#include "tests/download_control/listing_examples.h"

namespace tessarine {
namespace {

std::vector<WalkStep> WalkAll(const std::vector<std::string>& lines, bool time_mode) {
  PostingWalk walk(lines, time_mode);
  std::vector<WalkStep> steps;
  for (;;) {
    WalkStep step = walk.Next();
    if (std::holds_alternative<WalkEnd>(step)) break;
    steps.push_back(std::move(step));
  }
  return steps;
}

TEST(LineWalkTest, CountsAreWideEnoughForLongAnswers) {
  std::vector<std::string> lines;
  for (int i = 0; i < 40000; ++i) {
    lines.push_back("TA" + std::to_string(i));
    lines.push_back("d");
    lines.push_back("x");
  }
  lines.push_back("");
  EXPECT_EQ(ReadListing(lines, true).Counts().time, 40000);
  EXPECT_EQ(WalkAll(lines, true).size(), 40000u);
}

TEST(LineWalkTest, TimeRecordsTakeThreeLinesAndBlankLinesAreSkipped) {
  const auto lines = SplitDownloadLines("TA11\r\ndata11\r\nx\r\n\r\nla12\r\ndata12\r\nx\r\n");
  const auto steps = WalkAll(lines, true);
  ASSERT_EQ(steps.size(), 2u);
  const auto& first = std::get<TimeStep>(steps[0]);
  EXPECT_EQ(first.type, RecordType::kTime);
  EXPECT_EQ(first.id, 11);
  EXPECT_EQ(first.data, "data11");
  const auto& second = std::get<TimeStep>(steps[1]);
  EXPECT_EQ(second.type, RecordType::kLeave);
  EXPECT_EQ(second.id, 12);
  // Counted as they are posted: the blank line moves no record out of step.
  EXPECT_EQ(ReadListing(lines, true).Counts().time, 1);
  EXPECT_EQ(ReadListing(lines, true).Counts().leave, 1);
}

TEST(LineWalkTest, ARecordWithoutItsDataLineOrNumberIsNotHandedOut) {
  const std::vector<std::string> lines = {"TA1", "d1", "x", "TA2"};
  const auto steps = WalkAll(lines, true);
  ASSERT_EQ(steps.size(), 1u);  // the header on the last line has nothing after it
  EXPECT_EQ(std::get<TimeStep>(steps[0]).id, 1);
  // After the last line end there is no line at all, so no data line either.
  EXPECT_TRUE(WalkAll({"TA5", ""}, true).empty());
  EXPECT_TRUE(WalkAll({"TA5", "", "x", ""}, true).empty());
  // A header is never another record's data line: both are left out.
  EXPECT_TRUE(WalkAll({"TA5", "LA6", ""}, true).empty());
  const auto numbered = WalkAll({"TAx", "d", "x", "TA8", "d8", "x", ""}, true);
  ASSERT_EQ(numbered.size(), 1u);
  EXPECT_EQ(std::get<TimeStep>(numbered[0]).id, 8);
  EXPECT_EQ(std::get<TimeStep>(numbered[0]).data, "d8");
}

void ExpectVendorsAandB(const std::vector<WalkStep>& steps) {
  ASSERT_EQ(steps.size(), 2u);
  const auto& a = std::get<ExpenseStep>(steps[0]);
  EXPECT_EQ(a.expense.sCurExpPayee, "Vendor A");
  EXPECT_TRUE(a.expense.bCurExpIsBill);
  EXPECT_EQ(a.expense.sExpenseItemLines.size(), 2u);
  EXPECT_EQ(a.ids, "10,11");
  EXPECT_DOUBLE_EQ(a.expense.dblCurExpTotal, 30.5);
  EXPECT_TRUE(a.failure.empty());
  const auto& b = std::get<ExpenseStep>(steps[1]);
  EXPECT_EQ(b.expense.sCurExpPayee, "Vendor B");
  EXPECT_FALSE(b.expense.bCurExpIsBill);
  EXPECT_EQ(b.expense.sCurExpBankAccount, "Checking");
  EXPECT_EQ(b.expense.sCurExpDate, "5/3/2006");
  EXPECT_EQ(b.ids, "12");
  EXPECT_EQ(b.expense.sExpenseItemLines.size(), 1u);
  EXPECT_TRUE(b.failure.empty());
}

TEST(LineWalkTest, ExpenseExampleWithoutTrailingLineBreak) {
  ExpectVendorsAandB(WalkAll(SplitDownloadLines(test::kTwoExpenses), false));
}

TEST(LineWalkTest, TheUsualTrailingLineBreakNoLongerLosesTheLastExpense) {
  ExpectVendorsAandB(WalkAll(SplitDownloadLines(std::string(test::kTwoExpenses) + "\r\n"), false));
  ExpectVendorsAandB(WalkAll(SplitDownloadLines(std::string(test::kTwoExpenses) + "\r\n\r\n\r\n"), false));
}

TEST(LineWalkTest, AHeaderOnTheLastLineStartsAnEmptyExpenseThatIsNotPosted) {
  const auto steps =
      WalkAll(SplitDownloadLines(std::string(test::kTwoExpenses) + "\r\nEXP3|Vendor C|5/4/2006||True|"), false);
  ExpectVendorsAandB(steps);
}

TEST(LineWalkTest, BadHeadersAndAmountsFailTheirExpenseOnly) {
  const auto steps = WalkAll(SplitDownloadLines("EXP1|A|5/2/2006|m|perhaps|\r\n"
                                                "1|5/1/2006|t||2||Travel|Expense|False|False||\r\n"
                                                "EXP2|B|5/2/2006|m\r\n"
                                                "2|5/1/2006|t||2||Travel|Expense|False|False||\r\n"
                                                "EXP3|C|5/2/2006|m|True|\r\n"
                                                "3|5/1/2006|t||2,5||Travel|Expense|False|False||\r\n"
                                                "4\r\n"
                                                "EXP4|D|5/2/2006|m|True|\r\n"
                                                "5|5/1/2006|t||2||Travel|Expense|False|False||\r\n"),
                             false);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_NE(std::get<ExpenseStep>(steps[0]).failure.find("perhaps"), std::string::npos);
  EXPECT_NE(std::get<ExpenseStep>(steps[1]).failure.find("6 are needed"), std::string::npos);
  EXPECT_NE(std::get<ExpenseStep>(steps[2]).failure.find("'2,5'"), std::string::npos);
  EXPECT_EQ(std::get<ExpenseStep>(steps[2]).ids, "3,4");
  EXPECT_TRUE(std::get<ExpenseStep>(steps[3]).failure.empty());
  EXPECT_EQ(std::get<ExpenseStep>(steps[3]).ids, "5");
}

// The status report names an expense by its lines' ids; one that cannot be named must not be posted.
TEST(LineWalkTest, AnExpenseWithALineWithoutAnIdFails) {
  const auto steps = WalkAll(SplitDownloadLines("EXP1|A|5/2/2006|m|True|\r\n"
                                                "|5/1/2006|t||2||Travel|Expense|False|False||\r\n"
                                                " |5/1/2006|t||3||Travel|Expense|False|False||\r\n"
                                                "EXP2|B|5/2/2006|m|True|\r\n"
                                                "7|5/1/2006|t||2||Travel|Expense|False|False||\r\n"
                                                "|5/1/2006|t||2||Travel|Expense|False|False||\r\n"
                                                "EXP3|C|5/2/2006|m|True|\r\n"
                                                "8|5/1/2006|t||2||Travel|Expense|False|False||\r\n"),
                             false);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_NE(std::get<ExpenseStep>(steps[0]).failure.find("carries no id"), std::string::npos);
  EXPECT_NE(std::get<ExpenseStep>(steps[1]).failure.find("carries no id"), std::string::npos);
  EXPECT_TRUE(std::get<ExpenseStep>(steps[2]).failure.empty());
  EXPECT_EQ(std::get<ExpenseStep>(steps[2]).ids, "8");
}

TEST(LineWalkTest, EachListingHandsOutOnlyItsOwnKindOfRecord) {
  // The time listing posts no expense, however many headers close one.
  const auto lines = SplitDownloadLines("EXP1|A|5/2/2006|m|True|\r\n1|x||2\r\nEXP2|B|5/2/2006|m|True|\r\n2|x||3\r\n");
  EXPECT_TRUE(WalkAll(lines, true).empty());
  EXPECT_EQ(WalkAll(lines, false).size(), 2u);
  // The expense listing posts no time record, and the lines after its header belong to no expense.
  const auto mixed = WalkAll(SplitDownloadLines("TA9\r\nd\r\nx\r\nEXP1|A|5/2/2006|m|True|\r\n1|x||2\r\n"), false);
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(std::get<ExpenseStep>(mixed[0]).ids, "1");
}

// A bill, a time header alone, then a check of three item lines: the check's lines never go onto the bill.
TEST(LineWalkTest, AForeignHeaderEndsTheExpenseBeforeIt) {
  const auto steps = WalkAll(SplitDownloadLines("EXP1|Vendor A|5/2/2006|Trip|True|\r\n"
                                                "10|5/1/2006|Taxi||25.00||Travel|Expense|False|False||\r\n"
                                                "TA5001\r\n"
                                                "EXP2|Vendor B|5/3/2006|Lunch|False|Checking\r\n"
                                                "20|5/3/2006|Lunch||12||Meals|Expense|False|False||\r\n"
                                                "21|5/3/2006|Tip||3||Meals|Expense|False|False||\r\n"
                                                "22|5/3/2006|Taxi||9.5||Travel|Expense|False|False||\r\n"),
                             false);
  ASSERT_EQ(steps.size(), 2u);
  const auto& bill = std::get<ExpenseStep>(steps[0]);
  EXPECT_EQ(bill.expense.sCurExpPayee, "Vendor A");
  EXPECT_EQ(bill.ids, "10");
  EXPECT_DOUBLE_EQ(bill.expense.dblCurExpTotal, 25.0);
  const auto& check = std::get<ExpenseStep>(steps[1]);
  EXPECT_EQ(check.expense.sCurExpPayee, "Vendor B");
  EXPECT_EQ(check.ids, "20,21,22");
  EXPECT_EQ(check.expense.sExpenseItemLines.size(), 3u);
  EXPECT_DOUBLE_EQ(check.expense.dblCurExpTotal, 24.5);
}

TEST(LineWalkTest, ACancelIsLookedForBeforeEveryRecordButNotAfterTheLast) {
  const auto lines = SplitDownloadLines("EXP1|A|5/2/2006|m|True|\r\n1|x||2\r\nEXP2|B|5/2/2006|m|True|\r\n2|x||3");
  PostingWalk walk(lines, false);
  EXPECT_TRUE(walk.HasNext());
  EXPECT_TRUE(std::holds_alternative<ExpenseStep>(walk.Next()));
  EXPECT_TRUE(walk.HasNext());
  EXPECT_TRUE(std::holds_alternative<ExpenseStep>(walk.Next()));
  EXPECT_FALSE(walk.HasNext());
  EXPECT_TRUE(std::holds_alternative<WalkEnd>(walk.Next()));
}

TEST(DownloadLinesTest, LineFeedsAloneOrMixedEndLinesAsCrLfDoes) {
  const std::vector<std::string> expected = {"TA1", "d1", "x1", "LA2", "d2", "x2", ""};
  EXPECT_EQ(SplitDownloadLines("TA1\r\nd1\r\nx1\r\nLA2\r\nd2\r\nx2\r\n"), expected);
  EXPECT_EQ(SplitDownloadLines("TA1\nd1\nx1\nLA2\nd2\nx2\n"), expected);
  EXPECT_EQ(SplitDownloadLines("TA1\r\nd1\nx1\r\nLA2\nd2\r\nx2\n"), expected);
  const PendingCounts counts = ReadListing(SplitDownloadLines("TA1\nd1\nx1\nLA2\r\nd2\nx2\r\n"), true).Counts();
  EXPECT_EQ(counts.time, 1);
  EXPECT_EQ(counts.leave, 1);
  EXPECT_EQ(ReadListing(SplitDownloadLines("EXP1|A\n1|x\nEXP2|B\r\n2|y\n"), false).Counts().expenses, 2);
}

TEST(DownloadLinesTest, CarriageReturnsThatEndNoLineStayInTheLine) {
  // A CR ends a line only with an LF after it; before anything else it is part of the line.
  EXPECT_EQ(SplitDownloadLines("a\rb\r\nc\r"), (std::vector<std::string>{"a\rb", "c\r"}));
  EXPECT_EQ(SplitDownloadLines("a\r\r\nb"), (std::vector<std::string>{"a\r", "b"}));
  EXPECT_EQ(SplitDownloadLines("\r\n"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(SplitDownloadLines("\n\n"), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(SplitDownloadLines("no end"), (std::vector<std::string>{"no end"}));
}

}  // namespace
}  // namespace tessarine
