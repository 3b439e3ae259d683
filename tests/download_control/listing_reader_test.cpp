// The shape of the pending listing: which lines make up each record, the count and the lines that are named.

#include "download_control/listing_reader.h"

#include <gtest/gtest.h>

#include <set>

#include "download_control/line_walk.h"
#include "platform/forms/presenter.h"
#include "tests/download_control/listing_examples.h"

namespace tessarine {
namespace {

std::vector<int32_t> NumbersOf(const std::vector<UnreadLine>& unread) {
  std::vector<int32_t> numbers;
  for (const UnreadLine& line : unread) numbers.push_back(line.number);
  return numbers;
}

constexpr char kCrLfTime[] = "TA1\r\nd1\r\nx1\r\nLA2\r\nd2\r\nx2\r\n";

TEST(ListingReaderTest, ClassifiesByLeadingLettersInAnyCase) {
  EXPECT_EQ(ClassifyLine(""), LineKind::kEmpty);
  EXPECT_EQ(ClassifyLine("TA12"), LineKind::kTimeHeader);
  EXPECT_EQ(ClassifyLine("ta12"), LineKind::kTimeHeader);
  EXPECT_EQ(ClassifyLine("La7"), LineKind::kLeaveHeader);
  EXPECT_EQ(ClassifyLine("exp3|A"), LineKind::kExpenseHeader);
  EXPECT_EQ(ClassifyLine("EX"), LineKind::kItemLine);
  EXPECT_EQ(ClassifyLine(" TA1"), LineKind::kItemLine);
  EXPECT_EQ(ClassifyLine("10|x"), LineKind::kItemLine);
}

TEST(ListingReaderTest, CountsTakeOnlyTheRecordsThatArePosted) {
  const auto time = SplitDownloadLines("TA1\r\nd\r\nx\r\nta2\r\nd\r\nx\r\nLA3\r\nd\r\nx\r\nXX4\r\nd\r\nx\r\n");
  const PendingCounts c = ReadListing(time, true).Counts();
  EXPECT_EQ(c.time, 2);
  EXPECT_EQ(c.leave, 1);
  EXPECT_EQ(ReadListing(SplitDownloadLines("TA1"), true).Counts().time, 0);
  // The header on the last line has no item lines.
  const auto exp = SplitDownloadLines("EXP1|A\r\n1|x\r\nexp2|B\r\n2|y\r\nEXP3|C");
  EXPECT_EQ(ReadListing(exp, false).Counts().expenses, 2);
  EXPECT_EQ(ReadListing({}, false).Counts().expenses, 0);
  EXPECT_EQ(ReadListing(SplitDownloadLines("EXP1|A\r\nEXP2|B\r\n2|y\r\n"), false).Counts().expenses, 1);
}

// Every line is at most one record's, every header starts a record or is named, and the walk hands out what the
// count counts.
void ExpectAgreement(const std::string& answer, bool time_mode) {
  SCOPED_TRACE(answer.substr(0, 200));
  const std::vector<std::string> lines = SplitDownloadLines(answer);
  const Listing listing = ReadListing(lines, time_mode);
  std::set<int32_t> taken;
  for (const ListingRecord& record : listing.records) {
    EXPECT_TRUE(taken.insert(record.header).second) << record.header;
    EXPECT_EQ(record.kind == LineKind::kExpenseHeader, !time_mode);
    for (const int32_t line : record.lines) {
      EXPECT_TRUE(taken.insert(line).second) << line;
      EXPECT_FALSE(ClassifyLine(lines[static_cast<size_t>(line)]) == LineKind::kTimeHeader ||
                   ClassifyLine(lines[static_cast<size_t>(line)]) == LineKind::kLeaveHeader ||
                   ClassifyLine(lines[static_cast<size_t>(line)]) == LineKind::kExpenseHeader)
          << lines[static_cast<size_t>(line)];
    }
  }
  std::set<int32_t> named;
  for (const UnreadLine& line : listing.unread) {
    named.insert(line.number - 1);
    EXPECT_EQ(taken.count(line.number - 1), 0u) << line.number;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const LineKind kind = ClassifyLine(lines[i]);
    if (kind != LineKind::kTimeHeader && kind != LineKind::kLeaveHeader && kind != LineKind::kExpenseHeader) continue;
    bool starts = false;
    for (const ListingRecord& record : listing.records) starts = starts || record.header == static_cast<int32_t>(i);
    EXPECT_TRUE(starts || named.count(static_cast<int32_t>(i)) == 1) << "line " << i + 1 << " " << lines[i];
  }
  PostingWalk walk(lines, time_mode);
  PendingCounts walked;
  for (WalkStep step = walk.Next(); !std::holds_alternative<WalkEnd>(step); step = walk.Next()) {
    if (const auto* time = std::get_if<TimeStep>(&step)) {
      ++(time->type == RecordType::kTime ? walked.time : walked.leave);
    } else {
      ++walked.expenses;
    }
  }
  const PendingCounts counted = listing.Counts();
  EXPECT_EQ(walked.time, counted.time);
  EXPECT_EQ(walked.leave, counted.leave);
  EXPECT_EQ(walked.expenses, counted.expenses);
}

TEST(ListingReaderTest, TheCountTheNamedLinesAndTheWalkAgree) {
  const std::string bill = "EXP1|A|5/2/2006|m|True|\r\n1|5/1/2006|t||2||Travel|Expense|False|False||\r\n";
  const std::string check = "EXP2|B|5/3/2006|m|False|Checking\r\n2|x||3\r\n3|x||4\r\n4|x||5\r\n";
  for (const std::string& answer :
       {bill + "TA5001\r\n" + check, bill + "TA5\r\nd\r\nx\r\n" + check, "7|x||1\r\n" + bill + "LA1\r\n",
        "EXP1|A|5/2/2006|m|True|\r\n1|x||2\r\nTA5\r\n2|x||3\r\n" + check, bill + "EXP9|C|5/4/2006||True|",
        std::string(kCrLfTime), std::string(test::kTwoExpenses)}) {
    ExpectAgreement(answer, false);
    ExpectAgreement(answer, true);
  }
  for (const std::string& answer :
       {std::string("TA1\r\nd\r\nx\r\nEXP9|A|5/2/2006|m|True|\r\nTA2\r\nd\r\nx\r\n"),
        std::string("TA1\r\nTA2\r\nd\r\n"), std::string("junk\r\nTA1\r\nd\r\nx\r\nLA2\r\nd\r\nx\r\nTA3"),
        std::string("\r\nTA1\r\nd\r\n\r\nTA2\r\nd\r\nx"),
        std::string("TAx\r\nd\r\nx\r\nTA\r\nd\r\nx\r\nta7\r\nd\r\nx\r\n1|x\r\n")}) {
    ExpectAgreement(answer, true);
    ExpectAgreement(answer, false);
  }
}

TEST(UnreadLinesTest, WellFormedAnswersHaveNone) {
  EXPECT_TRUE(ReadListing(SplitDownloadLines(kCrLfTime), true).unread.empty());
  EXPECT_TRUE(ReadListing(SplitDownloadLines("TA1\r\nd1\r\nx1"), true).unread.empty());  // no trailing line end
  EXPECT_TRUE(ReadListing(SplitDownloadLines(""), true).unread.empty());
  EXPECT_TRUE(ReadListing(SplitDownloadLines("\r\n\r\n"), true).unread.empty());
  EXPECT_TRUE(ReadListing(SplitDownloadLines(test::kTwoExpenses), false).unread.empty());
  EXPECT_TRUE(ReadListing(SplitDownloadLines(std::string(test::kTwoExpenses) + "\r\n\r\n"), false).unread.empty());
}

TEST(UnreadLinesTest, TimeLinesOfNoRecordAreNamedEachAlone) {
  // Line 4 starts no record: it and line 5 are named, the blank line 6 is not, and TA7 is a record all the same.
  const auto lines = SplitDownloadLines("TA1\r\nd\r\nx\r\nXX4\r\nd\r\n\r\nTA7\r\nd\r\nx\r\n");
  const Listing listing = ReadListing(lines, true);
  EXPECT_EQ(listing.Counts().time, 2);
  ASSERT_EQ(NumbersOf(listing.unread), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(listing.unread[0].text, "XX4");
  EXPECT_NE(listing.unread[0].why.find("belongs to no time or leave record"), std::string::npos);
  EXPECT_NE(listing.unread[1].why.find("belongs to no time or leave record"), std::string::npos);

  // A blank line before a record moves it out of step no more.
  const Listing shifted = ReadListing(SplitDownloadLines("\r\nTA1\r\nd\r\nx\r\n"), true);
  EXPECT_EQ(shifted.Counts().time, 1);
  EXPECT_TRUE(shifted.unread.empty());

  // An expense header between two time records is named alone; the record after it is counted.
  const Listing between = ReadListing(
      SplitDownloadLines("TA1\r\nd\r\nx\r\nEXP9|Vendor|5/2/2006|m|True|\r\nTA2\r\nd\r\nx\r\nLA3\r\nd\r\nx\r\n"), true);
  EXPECT_EQ(between.Counts().time, 2);
  EXPECT_EQ(between.Counts().leave, 1);
  ASSERT_EQ(NumbersOf(between.unread), (std::vector<int32_t>{4}));
  EXPECT_NE(between.unread[0].why.find("an expense header"), std::string::npos) << between.unread[0].why;

  // A header on the last line, with no line end after it, has no data line.
  const Listing cut = ReadListing(SplitDownloadLines("TA1\r\nd\r\nx\r\nTA2"), true);
  EXPECT_EQ(cut.Counts().time, 1);
  ASSERT_EQ(NumbersOf(cut.unread), (std::vector<int32_t>{4}));
  EXPECT_NE(cut.unread[0].why.find("last line"), std::string::npos) << cut.unread[0].why;
}

TEST(UnreadLinesTest, TimeRecordsThatCannotBePostedAreNamedAndNotCounted) {
  const Listing listing = ReadListing(SplitDownloadLines("TAx1\r\nd\r\nx\r\nTA2\r\n\r\nx\r\nLA3\r\n"), true);
  EXPECT_EQ(listing.Counts().time, 0);
  EXPECT_EQ(listing.Counts().leave, 0);
  const auto& unread = listing.unread;
  ASSERT_EQ(NumbersOf(unread), (std::vector<int32_t>{1, 4, 7}));
  EXPECT_NE(unread[0].why.find("record number is not a number"), std::string::npos) << unread[0].why;
  EXPECT_NE(unread[1].why.find("no data line"), std::string::npos) << unread[1].why;
  EXPECT_NE(unread[2].why.find("no data line"), std::string::npos) << unread[2].why;
  // A header right after a header: the first has no data line, the second is a record of its own.
  const Listing twice = ReadListing(SplitDownloadLines("TA1\r\nLA2\r\nd\r\nx\r\n"), true);
  EXPECT_EQ(twice.Counts().leave, 1);
  EXPECT_EQ(NumbersOf(twice.unread), (std::vector<int32_t>{1}));
}

// A line of megabytes before a time record: named alone, quoted short, and the record is counted.
TEST(UnreadLinesTest, AHugeLineIsNamedAloneAndQuotedShort) {
  const std::string junk(10 * 1024 * 1024, 'j');
  const Listing listing = ReadListing(SplitDownloadLines(junk + "\r\nTA1\r\nd\r\nx\r\n"), true);
  EXPECT_EQ(listing.Counts().time, 1);
  ASSERT_EQ(NumbersOf(listing.unread), (std::vector<int32_t>{1}));
  const std::string message = UnreadLinesMessage(listing.unread, true);
  EXPECT_NE(message.find("Line 1 \"" + std::string(37, 'j') + "...\": it belongs to no time or leave record"),
            std::string::npos)
      << message.substr(0, 400);
  EXPECT_LE(message.size(), platform::forms::kMsgBoxPromptLimit);
}

TEST(UnreadLinesTest, LinesEndedByCarriageReturnsAloneAreNamedAsSuch) {
  // One line in all: nothing is counted, and the user learns why.
  const auto lines = SplitDownloadLines("TA1\rd\rx\rTA2\rd\rx\r");
  ASSERT_EQ(lines.size(), 1u);
  const Listing listing = ReadListing(lines, true);
  EXPECT_EQ(listing.Counts().time, 0);
  ASSERT_EQ(listing.unread.size(), 1u);
  EXPECT_NE(listing.unread[0].why.find("a CR with no LF after it"), std::string::npos) << listing.unread[0].why;
}

TEST(UnreadLinesTest, ExpenseLinesOutsideAnyExpenseAreNamed) {
  const auto lines = SplitDownloadLines(
      "1|5/1/2006|Taxi||25||Travel|Expense|False|False||\r\n"  // before any header
      "EXP1|A|5/2/2006|m|True|\r\n"                            // closed at once by the next header
      "\r\n"
      "EXP2|B|5/2/2006|m|True|\r\n"
      "2|5/1/2006|Taxi||25||Travel|Expense|False|False||\r\n"
      "TA9\r\nd\r\nx\r\n"          // a time record among the expenses: none of its lines is an item line
      "EXP3|C|5/2/2006|m|True|");  // the last line, without items
  const Listing listing = ReadListing(lines, false);
  EXPECT_EQ(listing.Counts().expenses, 1);
  const auto& unread = listing.unread;
  ASSERT_EQ(NumbersOf(unread), (std::vector<int32_t>{1, 2, 6, 7, 8, 9}));
  EXPECT_NE(unread[0].why.find("before any expense header"), std::string::npos);
  EXPECT_NE(unread[1].why.find("no item lines"), std::string::npos);
  EXPECT_NE(unread[2].why.find("time or leave record"), std::string::npos);
  EXPECT_NE(unread[3].why.find("follows the time or leave header of line 6"), std::string::npos) << unread[3].why;
  EXPECT_NE(unread[4].why.find("follows the time or leave header of line 6"), std::string::npos);
  EXPECT_NE(unread[5].why.find("no item lines"), std::string::npos);
  // A time answer read as expenses counts nothing, and every line of it is named.
  EXPECT_EQ(NumbersOf(ReadListing(SplitDownloadLines(kCrLfTime), false).unread),
            (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

// A time header inside an expense's item lines ends the expense: the lines after it go onto no expense.
TEST(UnreadLinesTest, ATimeHeaderAmongItemLinesEndsTheExpense) {
  const Listing listing = ReadListing(SplitDownloadLines("EXP1|A|5/2/2006|m|True|\r\n"
                                                         "1|x||2\r\n"
                                                         "TA5\r\n"
                                                         "2|x||3\r\n"
                                                         "EXP2|B|5/2/2006|m|True|\r\n"
                                                         "3|x||4\r\n"),
                                      false);
  ASSERT_EQ(listing.records.size(), 2u);
  EXPECT_EQ(listing.records[0].lines, (std::vector<int32_t>{1}));
  EXPECT_EQ(listing.records[1].header, 4);
  EXPECT_EQ(listing.records[1].lines, (std::vector<int32_t>{5}));
  EXPECT_EQ(NumbersOf(listing.unread), (std::vector<int32_t>{3, 4}));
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
