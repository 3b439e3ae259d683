// Telling the downloaded lines apart, counting them and walking them record by record.

#include "download_control/line_walk.h"

#include <algorithm>
#include <optional>

#include "download_control/qbxml_text.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/forms/presenter.h"

namespace tessarine {
namespace {

std::string UpperPrefix(std::string_view line, size_t n) {
  return kv::ToUpperAscii(line.substr(0, n));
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

std::vector<std::string> SplitDownloadLines(std::string_view answer) {
  std::vector<std::string> lines;
  if (answer.empty()) return lines;
  size_t start = 0;
  for (size_t lf = answer.find('\n'); lf != std::string_view::npos; lf = answer.find('\n', start)) {
    // Some services end their lines with LF alone, some mix the two; each is the same line end.
    const size_t end = lf > start && answer[lf - 1] == '\r' ? lf - 1 : lf;
    lines.emplace_back(answer.substr(start, end - start));
    start = lf + 1;
  }
  lines.emplace_back(answer.substr(start));
  return lines;
}

PendingCounts CountPendingRecords(const std::vector<std::string>& lines, bool time_mode) {
  PendingCounts counts;
  const int64_t last = static_cast<int64_t>(lines.size()) - 1;
  int64_t i = 0;
  while (i < last) {
    const std::string& line = lines[static_cast<size_t>(i)];
    if (time_mode) {
      i += 3;
      const std::string two = UpperPrefix(line, 2);
      if (two == "TA") ++counts.time;
      if (two == "LA") ++counts.leave;
    } else {
      i += 1;
      if (UpperPrefix(line, 3) == "EXP") ++counts.expenses;
    }
  }
  return counts;
}

namespace {

class UnreadFinder {
 public:
  explicit UnreadFinder(const std::vector<std::string>& lines) : lines_(lines) {}

  void Add(int64_t index, std::string why) {
    found_.push_back({static_cast<int32_t>(index + 1), lines_[static_cast<size_t>(index)], std::move(why)});
  }

  void TimeMode() {
    const int64_t last = static_cast<int64_t>(lines_.size()) - 1;
    int64_t i = 0;
    // The same steps as the count: a record every three lines from the first.
    while (i < last) {
      const std::string& header = At(i);
      const LineKind kind = ClassifyLine(header);
      if (kind == LineKind::kTimeHeader || kind == LineKind::kLeaveHeader) {
        try {
          ReadLongText(std::string_view(header).substr(2));
        } catch (const kv::Error&) {
          Add(i, "its record number is not a number, so the posting stops at this record");
        }
        if (At(i + 1).empty()) Add(i, "the record has no data line after it, so it cannot be posted");
      } else {
        for (int64_t j = i; j <= std::min(i + 2, last); ++j) {
          if (At(j).empty()) continue;
          Add(j, j == i ? "no time or leave record starts here (\"TA\" or \"LA\" and its number), so it and the two "
                          "lines after it are not counted"
                        : "not counted: it falls among the three lines of line " + std::to_string(i + 1) +
                              ", where no record starts");
        }
      }
      i += 3;
    }
    if (i == last && !At(last).empty()) Add(last, "the last line has no line end after it, and is never read");
  }

  void ExpenseMode() {
    std::optional<int64_t> header;  // of the current expense
    bool items = false;
    auto close = [&] {
      if (header && !items) Add(*header, "an expense header with no item lines after it: nothing is posted for it");
    };
    const int64_t count = static_cast<int64_t>(lines_.size());
    for (int64_t i = 0; i < count; ++i) {
      switch (ClassifyLine(At(i))) {
        case LineKind::kEmpty:
          break;
        case LineKind::kExpenseHeader:
          close();
          header = i;
          items = false;
          break;
        case LineKind::kTimeHeader:
        case LineKind::kLeaveHeader:
          Add(i, "a time or leave record, not an expense: it is not counted among the expenses");
          i += 2;  // its data line and the line after it
          break;
        case LineKind::kItemLine:
          if (header) {
            items = true;
          } else {
            Add(i, "an item line before any expense header: it belongs to no expense");
          }
          break;
      }
    }
    close();
  }

  // In answer order, one entry a line. An expense header is named only when the next header closes it, after
  // the lines between.
  std::vector<UnreadLine> Found() && {
    std::stable_sort(found_.begin(), found_.end(),
                     [](const UnreadLine& a, const UnreadLine& b) { return a.number < b.number; });
    std::vector<UnreadLine> lines;
    for (UnreadLine& line : found_) {
      if (!lines.empty() && lines.back().number == line.number) {
        lines.back().why += "; " + line.why;
      } else {
        lines.push_back(std::move(line));
      }
    }
    // Lines ended by a CR alone run together into one line that no rule can read; say so, or the user is left
    // guessing at a line that looks whole.
    for (UnreadLine& line : lines) {
      if (line.text.find('\r') != std::string::npos)
        line.why += "; it holds a CR with no LF after it, which ends no line";
    }
    return lines;
  }

 private:
  const std::string& At(int64_t index) const { return lines_[static_cast<size_t>(index)]; }

  const std::vector<std::string>& lines_;
  std::vector<UnreadLine> found_;
};

// A line as the message quotes it: a CR made visible, a long line cut.
std::string QuotedLine(std::string_view text) {
  constexpr size_t kShownChars = 40;
  const std::string visible = kv::ReplaceAll(text, "\r", "<CR>");
  // Appended piece by piece: GCC 12 at -O3 takes "\"" + std::string&& for an overlapping copy (-Wrestrict).
  std::string quoted = "\"";
  if (kv::CodePointCount(visible) <= kShownChars) {
    quoted += visible;
  } else {
    quoted += kv::LeftChars(visible, kShownChars - 3);
    quoted += "...";
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::vector<UnreadLine> FindUnreadLines(const std::vector<std::string>& lines, bool time_mode) {
  UnreadFinder finder(lines);
  if (time_mode) {
    finder.TimeMode();
  } else {
    finder.ExpenseMode();
  }
  return std::move(finder).Found();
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

PostingWalk::PostingWalk(const std::vector<std::string>& lines, bool time_mode)
    : lines_(lines), time_mode_(time_mode), upper_(static_cast<int32_t>(lines.size()) - 1) {}

const std::string& PostingWalk::At(int64_t index) const {
  static const std::string kNone;
  if (index < 0 || index >= static_cast<int64_t>(lines_.size())) return kNone;
  return lines_[static_cast<size_t>(index)];
}

WalkStep PostingWalk::Next() {
  while (ready_.empty() && !done_) Pass();
  if (ready_.empty()) return WalkEnd{};
  WalkStep step = std::move(ready_.front());
  ready_.pop_front();
  return step;
}

void PostingWalk::Pass() {
  if (upper_ < 0) {
    done_ = true;
    return;
  }
  const std::string& header = At(index_);
  switch (ClassifyLine(header)) {
    case LineKind::kTimeHeader:
    case LineKind::kLeaveHeader: {
      TimeStep step;
      step.type = ClassifyLine(header) == LineKind::kTimeHeader ? RecordType::kTime : RecordType::kLeave;
      try {
        step.id = ReadLongText(std::string_view(header).substr(2));
      } catch (const kv::Error& error) {
        throw kv::Error(error.number(),
                        error.description() + ": the record header '" + header + "' carries no numeric id");
      }
      step.data = At(static_cast<int64_t>(index_) + 1);
      ready_.emplace_back(std::move(step));
      index_ += 3;
      break;
    }
    case LineKind::kExpenseHeader:
      StartExpense(header);
      index_ += 1;
      break;
    case LineKind::kItemLine:
      AddItemLine(header);
      index_ += 1;
      break;
    case LineKind::kEmpty:
      index_ += 1;
      break;
  }
  if (index_ < upper_) return;
  done_ = true;
  if (time_mode_) return;
  // The last line of an expense answer closes the walk: read it like any other, then hand out what is pending.
  if (index_ == upper_) {
    const std::string& last = At(index_);
    switch (ClassifyLine(last)) {
      case LineKind::kEmpty:
        break;
      case LineKind::kExpenseHeader:
        StartExpense(last);
        break;
      default:
        AddItemLine(last);
        break;
    }
  }
  FlushExpense();
}

void PostingWalk::StartExpense(std::string_view header) {
  FlushExpense();
  pending_ = ExpenseStep{};
  const std::vector<std::string> f = kv::Split(header, "|");
  if (f.size() < 6) {
    pending_.failure = "The expense header has " + std::to_string(f.size()) + " field(s) where 6 are needed: '" +
                       std::string(header) + "'";
  }
  auto field = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
  CurrentExpense& e = pending_.expense;
  // "EXP7001": the expense's own id follows the type.
  pending_.record_id = std::string(kv::TrimBlanks(field(0).substr(std::min<size_t>(3, field(0).size()))));
  e.sCurExpPayee = field(1);
  e.sCurExpDate = field(2);
  e.sCurExpMemo = field(3);
  e.sCurExpBankAccount = field(5);
  if (pending_.failure.empty()) {
    try {
      e.bCurExpIsBill = ReadFlagText(field(4), "bill flag");
    } catch (const kv::Error& error) {
      pending_.failure = error.description();
    }
  }
}

void PostingWalk::AddItemLine(const std::string& line) {
  const std::vector<std::string> f = kv::Split(line, "|");
  pending_.expense.sExpenseItemLines.push_back(line);
  if (!pending_.ids.empty()) pending_.ids += ",";
  pending_.ids += f[0];
  // The status report names the expense by its lines' ids. A line without one could never be reported, so the
  // service would hand the expense out again and it would be posted a second time.
  if (kv::TrimBlanks(f[0]).empty() && pending_.failure.empty()) {
    pending_.failure = "The expense line '" + line +
                       "' carries no id, so the Kalvor service could not be told that it was posted. The expense "
                       "was not posted.";
  }
  // A wrong total would be reported to the service as this expense's amount; fail the expense instead.
  if (f.size() < 5) {
    if (pending_.failure.empty()) pending_.failure = "The expense line '" + line + "' has no amount.";
    return;
  }
  try {
    pending_.expense.dblCurExpTotal += ReadNumberText(f[4], "amount");
  } catch (const kv::Error& error) {
    if (pending_.failure.empty()) pending_.failure = error.description();
  }
}

void PostingWalk::FlushExpense() {
  if (pending_.expense.sExpenseItemLines.empty()) return;
  ready_.emplace_back(std::move(pending_));
  // The next expense starts clean, but an item line that arrives before any header still collects into one.
  pending_ = ExpenseStep{};
}

}  // namespace tessarine
