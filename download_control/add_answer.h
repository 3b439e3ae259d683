#pragma once

// QuickBooks' answer to an add, read in one place: the recovery notes and settles by it, and the status report
// tells the user whether QuickBooks took a record the service was not told of.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarine {

// What QuickBooks' answer to an add says, read once: whether it took the record (an add response with status
// code 0 or with the transaction it made), refused it (an add response that did neither), or says neither (an
// answer that cannot be read or holds no add response); and of a transaction made, what QuickBooks never changes
// of it: its kind (the Ret's name, "TimeTrackingRet"), its TxnID ("" when it holds none) and its TimeCreated on
// QuickBooks' clock.
enum class AddVerdict { kUnreadable, kTook, kRefused };
struct AddAnswerFacts {
  AddVerdict verdict = AddVerdict::kUnreadable;
  std::string ret_name;
  std::string txn_id;
  std::optional<int64_t> time_created;
};
AddAnswerFacts ReadAddAnswer(std::string_view answer);
// The TxnID of an add's answer, or "" when it holds none.
std::string TxnIDOfAnswer(std::string_view answer);

// A qbXML date-time ("2026-03-04T10:11:12", with "Z" or an offset such as "+01:00"; without one, local time) in
// Unix seconds. Nothing when the text is not one.
std::optional<int64_t> ReadQBDateTime(std::string_view text);

}  // namespace tessarine
