// The run's qbXML query document, one message per ticked list; apart from the dispatcher because tests compare
// it with what QuickBooks accepts.

#include "sync_control/query_request.h"

#include <string_view>

#include "common/qbxml_version.h"
#include "platform/base/text.h"

namespace brintavel {
namespace {

using kv::kCrLf;
constexpr std::string_view kActiveFilter = "<ActiveStatus>All</ActiveStatus>";
constexpr std::string_view kLineItemsFilter = "<IncludeLineItems>true</IncludeLineItems>";

struct QueryMessage {
  bool ModWizard::*flag;
  std::string_view element;
  std::string_view filter;    // empty: the message has no filter line
  std::string_view records;   // the record element of its answer that a converter reads; empty: none reads it
  std::string_view answered;  // the record element of its answer
};

// The order QuickBooks answers in is the order the converters expect; keep it.
constexpr QueryMessage kMessages[] = {
    {&ModWizard::bSyncCustomers, "CustomerQueryRq", kActiveFilter, "CustomerRet", "CustomerRet"},
    {&ModWizard::bSyncEmployees, "EmployeeQueryRq", kActiveFilter, "EmployeeRet", "EmployeeRet"},
    {&ModWizard::bSyncVendors, "VendorQueryRq", kActiveFilter, "VendorRet", "VendorRet"},
    {&ModWizard::bSyncPaymentTerms, "StandardTermsQueryRq", kActiveFilter, "", "StandardTermsRet"},
    {&ModWizard::bSyncGLAccounts, "AccountQueryRq", kActiveFilter, "AccountRet", "AccountRet"},
    {&ModWizard::bSyncTasks, "ItemServiceQueryRq", kActiveFilter, "ItemServiceRet", "ItemServiceRet"},
    {&ModWizard::bSyncTasks, "ItemNonInventoryQueryRq", kActiveFilter, "ItemNonInventoryRet", "ItemNonInventoryRet"},
    {&ModWizard::bSyncTasks, "ItemOtherChargeQueryRq", kActiveFilter, "ItemOtherChargeRet", "ItemOtherChargeRet"},
    {&ModWizard::bSyncTasks, "PayrollItemWageQueryRq", kActiveFilter, "PayrollItemWageRet", "PayrollItemWageRet"},
    {&ModWizard::bSyncClasses, "ClassQueryRq", kActiveFilter, "ClassRet", "ClassRet"},
    {&ModWizard::bSyncSalesReps, "SalesRepQueryRq", kActiveFilter, "", "SalesRepRet"},
    {&ModWizard::bSyncTime, "TimeTrackingQueryRq", "", "TimeTrackingRet", "TimeTrackingRet"},
    {&ModWizard::bSyncExpense, "CheckQueryRq", kLineItemsFilter, "CheckRet", "CheckRet"},
    {&ModWizard::bSyncExpense, "BillQueryRq", kLineItemsFilter, "BillRet", "BillRet"},
};

// QuickBooks answers a message "...QueryRq" with "...QueryRs".
std::string AnswerElement(std::string_view request) {
  return std::string(request.substr(0, request.size() - 2)) + "Rs";
}

}  // namespace

std::string BuildQueryRequestText(const ModWizard& state) {
  std::string messages;
  int request_id = 0;
  for (const QueryMessage& message : kMessages) {
    if (!(state.*message.flag)) continue;
    messages.append("<").append(message.element).append(" requestID = \"").append(std::to_string(++request_id));
    messages.append("\">").append(kCrLf);
    if (!message.filter.empty()) messages.append(message.filter).append(kCrLf);
    messages.append("</").append(message.element).append(">").append(kCrLf);
  }
  return kv::qb::QBXMLDocumentHeader(state.lngQBXMLVersion) + kv::qb::QBXMLBody(messages);
}

std::vector<std::string> AnsweredRecordElements(const ModWizard& state) {
  std::vector<std::string> names;
  for (const QueryMessage& message : kMessages) {
    if (state.*message.flag) names.emplace_back(message.answered);
  }
  // The item converter looks up each item's sales-tax code among the response's codes.
  if (state.bSyncTasks) names.emplace_back("SalesTaxCodeRet");
  return names;
}

std::vector<std::string> ConvertedAnswerElements(const ModWizard& state) {
  std::vector<std::string> names;
  for (const QueryMessage& message : kMessages) {
    if (state.*message.flag && !message.records.empty()) names.push_back(AnswerElement(message.element));
  }
  return names;
}

std::string AnswerElementOf(std::string_view record_element) {
  for (const QueryMessage& message : kMessages) {
    if (message.records == record_element) return AnswerElement(message.element);
  }
  return {};
}

}  // namespace brintavel
