// Reading the shape of the pending listing once, and the message that names the lines that make up no record.

#include "download_control/listing_reader.h"

#include <algorithm>

#include "download_control/qbxml_text.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/forms/presenter.h"

namespace tessarine {
namespace {

std::string UpperPrefix(std::string_view line, size_t n) {
  return kv::ToUpperAscii(line.substr(0, n));
}

bool IsHeader(LineKind kind) {
  return kind == LineKind::kTimeHeader || kind == LineKind::kLeaveHeader || kind == LineKind::kExpenseHeader;
}

class ListingReader {
 public:
  explicit ListingReader(const std::vector<std::string>& lines)
      : lines_(lines), count_(static_cast<int32_t>(lines.size())) {}

  void TimeMode() {
    int32_t i = 0;
    while (i < count_) {
      switch (ClassifyLine(At(i))) {
        case LineKind::kEmpty:
          ++i;
          break;
        case LineKind::kTimeHeader:
        case LineKind::kLeaveHeader:
          i = TimeRecord(i);
          break;
        case LineKind::kExpenseHeader:
          Add(i, "an expense header, not a time or leave record: it is not read");
          ++i;
          break;
        case LineKind::kItemLine:
          Add(i,
              "it belongs to no time or leave record (one starts with \"TA\" or \"LA\" and its number), so it is "
              "not read");
          ++i;
          break;
      }
    }
  }

  void ExpenseMode() {
    int32_t foreign = -1;  // the time or leave header the lines since stand after
    for (int32_t i = 0; i < count_; ++i) {
      switch (ClassifyLine(At(i))) {
        case LineKind::kEmpty:
          break;
        case LineKind::kExpenseHeader:
          CloseExpense();
          open_ = ListingRecord{LineKind::kExpenseHeader, i, 0, {}};
          foreign = -1;
          break;
        case LineKind::kTimeHeader:
        case LineKind::kLeaveHeader:
          CloseExpense();
          Add(i, "a time or leave record, not an expense: it is not posted from the expense listing");
          foreign = i;
          break;
        case LineKind::kItemLine:
          if (open_.kind == LineKind::kExpenseHeader) {
            open_.lines.push_back(i);
          } else if (foreign >= 0) {
            Add(i, "it follows the time or leave header of line " + std::to_string(foreign + 1) +
                       ", not an expense header, so it belongs to no expense and is not posted");
          } else {
            Add(i, "an item line before any expense header: it belongs to no expense and is not posted");
          }
          break;
      }
    }
    CloseExpense();
  }

  // In answer order, one entry a line.
  Listing Take() && {
    std::stable_sort(found_.begin(), found_.end(),
                     [](const UnreadLine& a, const UnreadLine& b) { return a.number < b.number; });
    for (UnreadLine& line : found_) {
      if (!listing_.unread.empty() && listing_.unread.back().number == line.number) {
        listing_.unread.back().why += "; " + line.why;
      } else {
        listing_.unread.push_back(std::move(line));
      }
    }
    // Lines ended by a CR alone run together into one line that no rule can read; say so, or the user is left
    // guessing at a line that looks whole.
    for (UnreadLine& line : listing_.unread) {
      if (line.text.find('\r') != std::string::npos)
        line.why += "; it holds a CR with no LF after it, which ends no line";
    }
    return std::move(listing_);
  }

 private:
  const std::string& At(int32_t index) const { return lines_[static_cast<size_t>(index)]; }

  // The element after the answer's last line end is no line when it is empty.
  bool IsLine(int32_t index) const { return index < count_ && !(index == count_ - 1 && At(index).empty()); }

  void Add(int32_t index, std::string why) { found_.push_back({index + 1, At(index), std::move(why)}); }

  // A time or leave record from its header at `i`; returns the index after its lines.
  int32_t TimeRecord(int32_t i) {
    int32_t end = i + 1;
    while (end < i + 3 && IsLine(end) && !IsHeader(ClassifyLine(At(end)))) ++end;
    ListingRecord record{ClassifyLine(At(i)), i, 0, {}};
    // One reason a record: without its data line, its number matters no more.
    if (end == i + 1 || At(i + 1).empty()) {
      Add(i, i == count_ - 1 ? "the last line has no line end after it and no data line follows, so the record is "
                               "not posted"
                             : "the record has no data line after it, so it is not posted");
      return end;
    }
    record.lines.push_back(i + 1);
    try {
      record.id = ReadLongText(std::string_view(At(i)).substr(2));
    } catch (const kv::Error&) {
      Add(i, "its record number is not a number, so it is not posted");
      return end;
    }
    listing_.records.push_back(std::move(record));
    return end;
  }

  void CloseExpense() {
    if (open_.kind != LineKind::kExpenseHeader) return;
    if (open_.lines.empty()) {
      Add(open_.header, "an expense header with no item lines after it: nothing is posted for it");
    } else {
      listing_.records.push_back(std::move(open_));
    }
    open_ = ListingRecord{LineKind::kEmpty, 0, 0, {}};
  }

  const std::vector<std::string>& lines_;
  const int32_t count_;
  ListingRecord open_{LineKind::kEmpty, 0, 0, {}};  // the expense whose item lines are being read
  std::vector<UnreadLine> found_;
  Listing listing_;
};

// A line as the message quotes it: a CR made visible, a long line cut.
std::string QuotedLine(std::string_view text) {
  constexpr size_t kShownChars = 40;
  // Only the start is shown; a line may be megabytes long.
  const std::string visible = kv::ReplaceAll(text.substr(0, kShownChars * 4), "\r", "<CR>");
  // Appended piece by piece: GCC 12 at -O3 takes "\"" + std::string&& for an overlapping copy (-Wrestrict).
  std::string quoted = "\"";
  if (text.size() <= kShownChars * 4 && kv::CodePointCount(visible) <= kShownChars) {
    quoted += visible;
  } else {
    quoted += kv::LeftChars(visible, kShownChars - 3);
    quoted += "...";
  }
  quoted += '"';
  return quoted;
}

}  // namespace

LineKind ClassifyLine(std::string_view line) {
  if (line.empty()) return LineKind::kEmpty;
  const std::string two = UpperPrefix(line, 2);
  if (two == "TA") return LineKind::kTimeHeader;
  if (two == "LA") return LineKind::kLeaveHeader;
  if (UpperPrefix(line, 3) == "EXP") return LineKind::kExpenseHeader;
  return LineKind::kItemLine;
}

PendingCounts Listing::Counts() const {
  PendingCounts counts;
  for (const ListingRecord& record : records) {
    if (record.kind == LineKind::kTimeHeader) ++counts.time;
    if (record.kind == LineKind::kLeaveHeader) ++counts.leave;
    if (record.kind == LineKind::kExpenseHeader) ++counts.expenses;
  }
  return counts;
}

Listing ReadListing(const std::vector<std::string>& lines, bool time_mode) {
  ListingReader reader(lines);
  if (time_mode) {
    reader.TimeMode();
  } else {
    reader.ExpenseMode();
  }
  return std::move(reader).Take();
}

std::string UnreadLinesMessage(const std::vector<UnreadLine>& unread, bool time_mode) {
  const std::string head = std::to_string(unread.size()) + (unread.size() == 1 ? " line" : " lines") +
                           " of the pending " + (time_mode ? "time and leave" : "expenses") +
                           " that the Kalvor service sent could not be read:";
  const std::string tail =
      "\r\nWhat is not posted stays pending with the service; have these lines put right there, then download again.";
  // A message box shows only so much: as many lines as fit, with room kept for how many more there are.
  const size_t more_room = 32;
  std::string text = head;
  size_t shown = 0;
  for (const UnreadLine& line : unread) {
    const std::string entry =
        "\r\nLine " + std::to_string(line.number) + " " + QuotedLine(line.text) + ": " + line.why + ".";
    if (shown > 0 && kv::CodePointCount(text) + kv::CodePointCount(entry) + kv::CodePointCount(tail) + more_room >
                         platform::forms::kMsgBoxPromptLimit) {
      break;
    }
    text += entry;
    ++shown;
  }
  if (shown < unread.size()) text += "\r\n... and " + std::to_string(unread.size() - shown) + " more.";
  return text + tail;
}

}  // namespace tessarine
