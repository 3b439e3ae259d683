#pragma once

// How QuickBooks answered each query of the run. The query goes with onError="continueOnError", so one list's
// answer may be an error (a feature the company has turned off) while the others hold their records; such an
// answer holds no record, and its list must be told apart from a list with nothing to send.

#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/element_index.h"
#include "sync_control/module_state.h"

namespace brintavel {

// The status attributes of one answer of the message set.
struct QueryAnswerStatus {
  std::string answer;  // "CustomerQueryRs"
  std::string statusCode;
  std::string statusSeverity;
  std::string statusMessage;
};

// The status of each answer named, in the order of the response, read from the response the index was made of.
// Where the index placed the records, only what stands around them is parsed again (the message set's tags, a few
// hundred bytes a list); otherwise the answers are read from the text.
std::vector<QueryAnswerStatus> ReadQueryStatuses(const platform::xml::ElementIndex& index,
                                                 const std::vector<std::string>& answers);

// The answers of severity "Error" among the ticked lists' answers; status 1 (no match) and warnings are not.
std::vector<FailedQuery> FailedQueries(const platform::xml::ElementIndex& index,
                                       const std::vector<std::string>& answers);

// The failed query of this run that asked for these records ("CustomerRet"), or null.
const FailedQuery* FailedQueryOf(std::string_view record_element);

}  // namespace brintavel
