#pragma once

// The run's qbXML query and the record elements its answer is read for.

#include <string>
#include <string_view>
#include <vector>

#include "sync_control/module_state.h"

namespace brintavel {

// The run's one qbXML query: one message per ticked list (four for items, two for expenses), each asking for
// every record, active or not, under the document header that the session's version code needs.
std::string BuildQueryRequestText(const ModWizard& state);
// The record elements of every answer to the run's query, those no converter reads included, and the sales-tax
// codes the items are looked up in.
std::vector<std::string> AnsweredRecordElements(const ModWizard& state);
// The answer elements ("CustomerQueryRs") of the ticked lists' queries whose records a converter reads.
std::vector<std::string> ConvertedAnswerElements(const ModWizard& state);
// The answer element of the query that asks for these records ("TimeTrackingRet": "TimeTrackingQueryRs"); empty for
// records the run does not ask for.
std::string AnswerElementOf(std::string_view record_element);

}  // namespace brintavel
