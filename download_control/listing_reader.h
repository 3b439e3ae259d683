#pragma once

// The shape of the service's pending listing, read once: which lines make up each record, and which lines make up
// none. The count after the download, the message that names what cannot be read and the posting walk all take
// it from here, so what one says the others do.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine {

enum class LineKind { kEmpty, kTimeHeader, kLeaveHeader, kExpenseHeader, kItemLine };

// By the first letters in any case: "TA" time, "LA" leave, "EXP" expense header; "" empty; anything else is an
// item line of the current expense.
LineKind ClassifyLine(std::string_view line);

struct PendingCounts {
  int32_t time = 0;
  int32_t leave = 0;
  int32_t expenses = 0;
};

// A downloaded line that belongs to no record the download posts, and why.
struct UnreadLine {
  int32_t number = 0;  // 1 for the answer's first line
  std::string text;
  std::string why;
};

// One record the download posts: its header line and the lines that are its own.
struct ListingRecord {
  LineKind kind = LineKind::kTimeHeader;  // kTimeHeader, kLeaveHeader or kExpenseHeader
  int32_t header = 0;                     // the header's index in the lines
  int32_t id = 0;                         // a time or leave record's number
  std::vector<int32_t> lines;             // a time or leave record's data line; an expense's item lines
};

struct Listing {
  std::vector<ListingRecord> records;  // in answer order
  std::vector<UnreadLine> unread;      // in answer order, one entry a line; empty lines are never named
  PendingCounts Counts() const;
};

// Reads the lines of the time and leave listing (time_mode) or of the expense listing. A header line always
// starts a record and is never another record's line. A time or leave record is its header, its data line and
// one more line (lines that are headers end it early); it is posted when its number is a number and it has a
// data line. An expense is its header and the item lines up to the next header; it is posted when it has item
// lines. Whatever belongs to no such record is named: in time mode expense headers and lines where no record
// starts; in expense mode time and leave headers, item lines before any header or after a time or leave header.
Listing ReadListing(const std::vector<std::string>& lines, bool time_mode);

// The message that names the lines (the first few, when there are many), short enough for a message box.
std::string UnreadLinesMessage(const std::vector<UnreadLine>& unread, bool time_mode);

}  // namespace tessarine
