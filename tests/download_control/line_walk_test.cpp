// The downloaded lines: classification, the counts after the download and the posting walk.

#include "download_control/line_walk.h"

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/forms/presenter.h"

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

TEST(LineWalkTest, ClassifiesByLeadingLettersInAnyCase) {
  EXPECT_EQ(ClassifyLine(""), LineKind::kEmpty);
  EXPECT_EQ(ClassifyLine("TA12"), LineKind::kTimeHeader);
  EXPECT_EQ(ClassifyLine("ta12"), LineKind::kTimeHeader);
  EXPECT_EQ(ClassifyLine("La7"), LineKind::kLeaveHeader);
  EXPECT_EQ(ClassifyLine("exp3|A"), LineKind::kExpenseHeader);
  EXPECT_EQ(ClassifyLine("EX"), LineKind::kItemLine);
  EXPECT_EQ(ClassifyLine(" TA1"), LineKind::kItemLine);
  EXPECT_EQ(ClassifyLine("10|x"), LineKind::kItemLine);
}

TEST(LineWalkTest, CountsNeverLookAtTheLastLine) {
  EXPECT_TRUE(SplitDownloadLines("").empty());
  const auto time = SplitDownloadLines("TA1\r\nd\r\nx\r\nta2\r\nd\r\nx\r\nLA3\r\nd\r\nx\r\nXX4\r\nd\r\nx\r\n");
  const PendingCounts c = CountPendingRecords(time, true);
  EXPECT_EQ(c.time, 2);
  EXPECT_EQ(c.leave, 1);
  EXPECT_EQ(CountPendingRecords(SplitDownloadLines("TA1"), true).time, 0);
  const auto exp = SplitDownloadLines("EXP1|A\r\n1|x\r\nexp2|B\r\n2|y\r\nEXP3|C");
  EXPECT_EQ(CountPendingRecords(exp, false).expenses, 2);
  EXPECT_EQ(CountPendingRecords({}, false).expenses, 0);
}

TEST(LineWalkTest, CountsAreWideEnoughForLongAnswers) {
  std::vector<std::string> lines;
  for (int i = 0; i < 40000; ++i) {
    lines.push_back("TA" + std::to_string(i));
    lines.push_back("d");
    lines.push_back("x");
  }
  lines.push_back("");
  EXPECT_EQ(CountPendingRecords(lines, true).time, 40000);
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
}

TEST(LineWalkTest, AMissingDataLineReadsEmptyInsteadOfPastTheEnd) {
  const std::vector<std::string> lines = {"TA1", "d1", "x", "TA2"};
  const auto steps = WalkAll(lines, true);
  ASSERT_EQ(steps.size(), 1u);  // the header on the last line is not counted either
  const std::vector<std::string> short_lines = {"TA5", ""};
  const auto one = WalkAll(short_lines, true);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(std::get<TimeStep>(one[0]).data, "");
}

TEST(LineWalkTest, AHeaderWithoutANumericIdIsARunTimeError) {
  const std::vector<std::string> lines = {"TAx", "d", "x", ""};
  PostingWalk walk(lines, true);
  EXPECT_THROW(walk.Next(), kv::Error);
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

constexpr char kExpenses[] =
    "EXP1|Vendor A|5/2/2006|Trip|True|\r\n"
    "10|5/1/2006|Taxi||25.00||Travel|Expense|False|False||\r\n"
    "11|5/1/2006|Tip||5.50||Travel|Expense|False|False||\r\n"
    "EXP2|Vendor B|5/3/2006|Lunch|False|Checking\r\n"
    "12|5/3/2006|Lunch||12||Meals|Expense|False|False||";

TEST(LineWalkTest, ExpenseExampleWithoutTrailingLineBreak) {
  ExpectVendorsAandB(WalkAll(SplitDownloadLines(kExpenses), false));
}

TEST(LineWalkTest, TheUsualTrailingLineBreakNoLongerLosesTheLastExpense) {
  ExpectVendorsAandB(WalkAll(SplitDownloadLines(std::string(kExpenses) + "\r\n"), false));
  ExpectVendorsAandB(WalkAll(SplitDownloadLines(std::string(kExpenses) + "\r\n\r\n\r\n"), false));
}

TEST(LineWalkTest, AHeaderOnTheLastLineStartsAnEmptyExpenseThatIsNotPosted) {
  const auto steps = WalkAll(SplitDownloadLines(std::string(kExpenses) + "\r\nEXP3|Vendor C|5/4/2006||True|"), false);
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

TEST(LineWalkTest, ModesShareTheRulesAndDifferOnlyAtTheEnd) {
  // In time mode an expense is still posted when a later header closes it, but the end closes nothing.
  const auto lines = SplitDownloadLines("EXP1|A|5/2/2006|m|True|\r\n1|x||2\r\nEXP2|B|5/2/2006|m|True|\r\n2|x||3\r\n");
  const auto time_steps = WalkAll(lines, true);
  ASSERT_EQ(time_steps.size(), 1u);
  EXPECT_EQ(std::get<ExpenseStep>(time_steps[0]).expense.sCurExpPayee, "A");
  EXPECT_EQ(WalkAll(lines, false).size(), 2u);
  // In expense mode a time record in the middle is still a time record.
  const auto mixed = WalkAll(SplitDownloadLines("TA9\r\nd\r\nx\r\nEXP1|A|5/2/2006|m|True|\r\n1|x||2\r\n"), false);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TimeStep>(mixed[0]));
}

TEST(LineWalkTest, RecordsClosedByOnePassAreHandedOutTogether) {
  const auto lines = SplitDownloadLines("EXP1|A|5/2/2006|m|True|\r\n1|x||2\r\nEXP2|B|5/2/2006|m|True|\r\n2|x||3");
  PostingWalk walk(lines, false);
  EXPECT_TRUE(walk.NeedsPass());
  EXPECT_TRUE(std::holds_alternative<ExpenseStep>(walk.Next()));
  EXPECT_FALSE(walk.NeedsPass());  // B was closed by the same pass
  EXPECT_TRUE(std::holds_alternative<ExpenseStep>(walk.Next()));
  EXPECT_FALSE(walk.NeedsPass());
  EXPECT_TRUE(std::holds_alternative<WalkEnd>(walk.Next()));
}

}  // namespace
}  // namespace tessarine

namespace tessarine {
namespace {

// The well-formed answer the service sends, and the same records with other line ends.
constexpr char kCrLfTime[] = "TA1\r\nd1\r\nx1\r\nLA2\r\nd2\r\nx2\r\n";

TEST(DownloadLinesTest, LineFeedsAloneOrMixedEndLinesAsCrLfDoes) {
  const std::vector<std::string> expected = {"TA1", "d1", "x1", "LA2", "d2", "x2", ""};
  EXPECT_EQ(SplitDownloadLines(kCrLfTime), expected);
  EXPECT_EQ(SplitDownloadLines("TA1\nd1\nx1\nLA2\nd2\nx2\n"), expected);
  EXPECT_EQ(SplitDownloadLines("TA1\r\nd1\nx1\r\nLA2\nd2\r\nx2\n"), expected);
  const PendingCounts counts = CountPendingRecords(SplitDownloadLines("TA1\nd1\nx1\nLA2\r\nd2\nx2\r\n"), true);
  EXPECT_EQ(counts.time, 1);
  EXPECT_EQ(counts.leave, 1);
  EXPECT_EQ(CountPendingRecords(SplitDownloadLines("EXP1|A\n1|x\nEXP2|B\r\n2|y\n"), false).expenses, 2);
}

TEST(DownloadLinesTest, CarriageReturnsThatEndNoLineStayInTheLine) {
  // A CR ends a line only with an LF after it; before anything else it is part of the line.
  EXPECT_EQ(SplitDownloadLines("a\rb\r\nc\r"), (std::vector<std::string>{"a\rb", "c\r"}));
  EXPECT_EQ(SplitDownloadLines("a\r\r\nb"), (std::vector<std::string>{"a\r", "b"}));
  EXPECT_EQ(SplitDownloadLines("\r\n"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(SplitDownloadLines("\n\n"), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(SplitDownloadLines("no end"), (std::vector<std::string>{"no end"}));
}

std::vector<int32_t> NumbersOf(const std::vector<UnreadLine>& unread) {
  std::vector<int32_t> numbers;
  for (const UnreadLine& line : unread) numbers.push_back(line.number);
  return numbers;
}

TEST(UnreadLinesTest, WellFormedAnswersHaveNone) {
  EXPECT_TRUE(FindUnreadLines(SplitDownloadLines(kCrLfTime), true).empty());
  EXPECT_TRUE(FindUnreadLines(SplitDownloadLines("TA1\r\nd1\r\nx1"), true).empty());  // no trailing line end
  EXPECT_TRUE(FindUnreadLines(SplitDownloadLines(""), true).empty());
  EXPECT_TRUE(FindUnreadLines(SplitDownloadLines("\r\n\r\n"), true).empty());
  EXPECT_TRUE(FindUnreadLines(SplitDownloadLines(kExpenses), false).empty());
  EXPECT_TRUE(FindUnreadLines(SplitDownloadLines(std::string(kExpenses) + "\r\n\r\n"), false).empty());
}

TEST(UnreadLinesTest, TimeLinesTheCountSkipsAreNamed) {
  // Line 4 starts no record, so lines 4 to 6 are skipped and TA7 is counted from line 7 on.
  const auto lines = SplitDownloadLines("TA1\r\nd\r\nx\r\nXX4\r\nd\r\n\r\nTA7\r\nd\r\nx\r\n");
  EXPECT_EQ(CountPendingRecords(lines, true).time, 2);
  const auto unread = FindUnreadLines(lines, true);
  ASSERT_EQ(NumbersOf(unread), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(unread[0].text, "XX4");
  EXPECT_NE(unread[0].why.find("no time or leave record starts here"), std::string::npos) << unread[0].why;
  EXPECT_NE(unread[1].why.find("line 4"), std::string::npos) << unread[1].why;

  // A blank line where a record should start takes the record after it along.
  const auto shifted = SplitDownloadLines("\r\nTA1\r\nd\r\nx\r\n");
  EXPECT_EQ(CountPendingRecords(shifted, true).time, 0);
  EXPECT_EQ(NumbersOf(FindUnreadLines(shifted, true)), (std::vector<int32_t>{2, 3, 4}));

  // A header on the last line, with no line end after it, is never counted.
  const auto cut = SplitDownloadLines("TA1\r\nd\r\nx\r\nTA2");
  EXPECT_EQ(CountPendingRecords(cut, true).time, 1);
  const auto last = FindUnreadLines(cut, true);
  ASSERT_EQ(NumbersOf(last), (std::vector<int32_t>{4}));
  EXPECT_NE(last[0].why.find("last line"), std::string::npos) << last[0].why;
}

TEST(UnreadLinesTest, CountedTimeRecordsThatCannotBePostedAreNamed) {
  const auto unread = FindUnreadLines(SplitDownloadLines("TAx1\r\nd\r\nx\r\nTA2\r\n\r\nx\r\nLA3\r\n"), true);
  ASSERT_EQ(NumbersOf(unread), (std::vector<int32_t>{1, 4, 7}));
  EXPECT_NE(unread[0].why.find("record number is not a number"), std::string::npos) << unread[0].why;
  EXPECT_NE(unread[1].why.find("no data line"), std::string::npos) << unread[1].why;
  EXPECT_NE(unread[2].why.find("no data line"), std::string::npos) << unread[2].why;
}

TEST(UnreadLinesTest, LinesEndedByCarriageReturnsAloneAreNamedAsSuch) {
  // One line in all: nothing is counted, and the user learns why.
  const auto lines = SplitDownloadLines("TA1\rd\rx\rTA2\rd\rx\r");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(CountPendingRecords(lines, true).time, 0);
  const auto unread = FindUnreadLines(lines, true);
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_NE(unread[0].why.find("a CR with no LF after it"), std::string::npos) << unread[0].why;
}

TEST(UnreadLinesTest, ExpenseLinesOutsideAnyExpenseAreNamed) {
  const auto lines = SplitDownloadLines(
      "1|5/1/2006|Taxi||25||Travel|Expense|False|False||\r\n"  // before any header
      "EXP1|A|5/2/2006|m|True|\r\n"                            // closed at once by the next header
      "\r\n"
      "EXP2|B|5/2/2006|m|True|\r\n"
      "2|5/1/2006|Taxi||25||Travel|Expense|False|False||\r\n"
      "TA9\r\nd\r\nx\r\n"          // a time record among the expenses
      "EXP3|C|5/2/2006|m|True|");  // the last line, without items
  const auto unread = FindUnreadLines(lines, false);
  ASSERT_EQ(NumbersOf(unread), (std::vector<int32_t>{1, 2, 6, 9}));
  EXPECT_NE(unread[0].why.find("before any expense header"), std::string::npos);
  EXPECT_NE(unread[1].why.find("no item lines"), std::string::npos);
  EXPECT_NE(unread[2].why.find("time or leave record"), std::string::npos);
  EXPECT_NE(unread[3].why.find("no item lines"), std::string::npos);
  // A time answer read as expenses counts nothing, and every record of it is named.
  EXPECT_EQ(NumbersOf(FindUnreadLines(SplitDownloadLines(kCrLfTime), false)), (std::vector<int32_t>{1, 4}));
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(UnreadLinesTest, TheMessageNamesTheFirstLinesAndFitsAMessageBox) {
  std::vector<UnreadLine> unread;
  for (int32_t n = 1; n <= 8; ++n) {
    unread.push_back({n * 3 + 1, "XX" + std::to_string(n) + std::string(200, 'y') + "\r",
                      "no time or leave record starts here (\"TA\" or \"LA\" and its number), so it and the two "
                      "lines after it are not counted; it holds a CR with no LF after it, which ends no line"});
  }
  const std::string message = UnreadLinesMessage(unread, true);
  EXPECT_EQ(message.rfind("8 lines of the pending time and leave that the Kalvor service sent could not be read:", 0),
            0u)
      << message;
  // 37 characters of the line, then "...".
  EXPECT_NE(message.find("\r\nLine 4 \"XX1" + std::string(34, 'y') + "...\": no time or leave record"),
            std::string::npos)
      << message;
  EXPECT_LE(message.size(), platform::forms::kMsgBoxPromptLimit);
  // Whole entries only, the first ones, and how many more there are.
  const size_t shown = Occurrences(message, "\r\nLine ");
  EXPECT_GE(shown, 3u) << message;
  EXPECT_LT(shown, 8u) << message;
  EXPECT_EQ(Occurrences(message, "which ends no line."), shown);
  EXPECT_NE(message.find("\r\nLine " + std::to_string(shown * 3 + 1) + " "), std::string::npos);
  EXPECT_NE(message.find("\r\n... and " + std::to_string(8 - shown) + " more.\r\n"), std::string::npos) << message;
  EXPECT_NE(message.find("What is not posted stays pending with the service"), std::string::npos);
  // A few lines are all named.
  unread.resize(2);
  const std::string two = UnreadLinesMessage(unread, true);
  EXPECT_EQ(Occurrences(two, "\r\nLine "), 2u);
  EXPECT_EQ(two.find("more."), std::string::npos);

  const std::string one = UnreadLinesMessage({{2, "a\rb", "why"}}, false);
  EXPECT_EQ(one.rfind("1 line of the pending expenses", 0), 0u) << one;
  EXPECT_NE(one.find("Line 2 \"a<CR>b\": why."), std::string::npos) << one;
}

}  // namespace
}  // namespace tessarine
