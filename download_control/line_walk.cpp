// Splitting the downloaded answer into lines, and walking its records one by one.

#include "download_control/line_walk.h"

#include <algorithm>

#include "download_control/qbxml_text.h"
#include "platform/base/error.h"
#include "platform/base/text.h"

namespace tessarine {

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

PostingWalk::PostingWalk(const std::vector<std::string>& lines, bool time_mode)
    : lines_(lines), listing_(ReadListing(lines, time_mode)) {}

WalkStep PostingWalk::Next() {
  if (!HasNext()) return WalkEnd{};
  const ListingRecord& record = listing_.records[next_++];
  if (record.kind == LineKind::kExpenseHeader) return ReadExpense(record);
  TimeStep step;
  step.type = record.kind == LineKind::kTimeHeader ? RecordType::kTime : RecordType::kLeave;
  step.id = record.id;
  step.data = lines_[static_cast<size_t>(record.lines.front())];
  return step;
}

ExpenseStep PostingWalk::ReadExpense(const ListingRecord& record) const {
  ExpenseStep step;
  ReadHeader(lines_[static_cast<size_t>(record.header)], step);
  for (const int32_t line : record.lines) AddItemLine(lines_[static_cast<size_t>(line)], step);
  return step;
}

void PostingWalk::ReadHeader(std::string_view header, ExpenseStep& step) {
  const std::vector<std::string> f = kv::Split(header, "|");
  if (f.size() < 6) {
    step.failure = "The expense header has " + std::to_string(f.size()) + " field(s) where 6 are needed: '" +
                   std::string(header) + "'";
  }
  auto field = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
  CurrentExpense& e = step.expense;
  // "EXP7001": the expense's own id follows the type.
  step.record_id = std::string(kv::TrimBlanks(field(0).substr(std::min<size_t>(3, field(0).size()))));
  e.sCurExpPayee = field(1);
  e.sCurExpDate = field(2);
  e.sCurExpMemo = field(3);
  e.sCurExpBankAccount = field(5);
  if (step.failure.empty()) {
    try {
      e.bCurExpIsBill = ReadFlagText(field(4), "bill flag");
    } catch (const kv::Error& error) {
      step.failure = error.description();
    }
  }
}

void PostingWalk::AddItemLine(const std::string& line, ExpenseStep& step) {
  const std::vector<std::string> f = kv::Split(line, "|");
  step.expense.sExpenseItemLines.push_back(line);
  if (!step.ids.empty()) step.ids += ",";
  step.ids += f[0];
  // The status report names the expense by its lines' ids. A line without one could never be reported, so the
  // service would hand the expense out again and it would be posted a second time.
  if (kv::TrimBlanks(f[0]).empty() && step.failure.empty()) {
    step.failure = "The expense line '" + line +
                   "' carries no id, so the Kalvor service could not be told that it was posted. The expense "
                   "was not posted.";
  }
  // A wrong total would be reported to the service as this expense's amount; fail the expense instead.
  if (f.size() < 5) {
    if (step.failure.empty()) step.failure = "The expense line '" + line + "' has no amount.";
    return;
  }
  try {
    step.expense.dblCurExpTotal += ReadNumberText(f[4], "amount");
  } catch (const kv::Error& error) {
    if (step.failure.empty()) step.failure = error.description();
  }
}

}  // namespace tessarine
