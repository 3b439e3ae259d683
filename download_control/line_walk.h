#pragma once

// The downloaded lines: split at their line ends after the download, and walked record by record when the user
// posts them.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "download_control/expense_requests.h"
#include "download_control/listing_reader.h"
#include "download_control/record_type.h"

namespace tessarine {

// The answer split at every line end, CR LF or LF alone, in any mix; an empty answer has no lines at all. A CR
// that no LF follows stays in its line.
std::vector<std::string> SplitDownloadLines(std::string_view answer);

// One record to post, as the walk hands it out.
struct TimeStep {
  RecordType type = RecordType::kTime;  // time or leave
  int32_t id = 0;
  std::string data;  // the data line
};
struct ExpenseStep {
  CurrentExpense expense;
  std::string record_id;  // the id of its header line ("EXP7001" gives "7001"); "" when it has none
  std::string ids;        // the item lines' ids joined by ","
  std::string failure;    // why the expense cannot be posted (a bad header, amount or line id); "" when it can
};
struct WalkEnd {};

using WalkStep = std::variant<WalkEnd, TimeStep, ExpenseStep>;

// Hands out the records of the listing (ReadListing) in the order the service sent them, each read into what its
// request and status report need; nothing the listing leaves unread is ever handed out.
class PostingWalk {
 public:
  PostingWalk(const std::vector<std::string>& lines, bool time_mode);

  // The next record, or WalkEnd.
  WalkStep Next();
  // Whether a record is left to hand out. A cancel is honoured only then: after the last record the run ends as
  // a whole.
  bool HasNext() const { return next_ < listing_.records.size(); }

 private:
  ExpenseStep ReadExpense(const ListingRecord& record) const;
  static void ReadHeader(std::string_view header, ExpenseStep& step);
  static void AddItemLine(const std::string& line, ExpenseStep& step);

  const std::vector<std::string>& lines_;
  Listing listing_;
  size_t next_ = 0;
};

}  // namespace tessarine
