// Naming a record the way its user finds it in QuickBooks: lists by their full names, transactions by number,
// date and the name they are for.

#include "sync_control/converters/record_names.h"

#include <optional>

namespace brintavel {
namespace {

struct Naming {
  std::string_view element;
  std::string_view kind;
  // A list record's name; for a transaction, the name it is for and the word before it.
  std::string_view name;
  std::string_view name_word;
  bool transaction = false;
};

constexpr Naming kNamings[] = {
    {"CustomerRet", "Customer", "FullName", ""},
    {"EmployeeRet", "Employee", "Name", ""},
    {"VendorRet", "Vendor", "Name", ""},
    {"AccountRet", "Account", "FullName", ""},
    {"ClassRet", "Class", "FullName", ""},
    {"ItemServiceRet", "Service item", "FullName", ""},
    {"ItemNonInventoryRet", "Non-inventory item", "FullName", ""},
    {"ItemOtherChargeRet", "Other charge item", "FullName", ""},
    {"PayrollItemWageRet", "Payroll item", "Name", ""},
    {"TimeTrackingRet", "Time entry", "EntityRef/FullName", "for", true},
    {"CheckRet", "Check", "PayeeEntityRef/FullName", "to", true},
    {"BillRet", "Bill", "VendorRef/FullName", "from", true},
};

void AddQuoted(std::string& out, std::string_view text) {
  out.append(" \"").append(text).append("\"");
}

}  // namespace

std::string RecordNameForUser(std::string_view record_element, const RecordChildren& children) {
  const Naming* naming = nullptr;
  for (const Naming& candidate : kNamings) {
    if (candidate.element == record_element) naming = &candidate;
  }
  if (naming == nullptr) {
    std::string out(record_element);
    if (const auto name = children.ChildView("FullName")) AddQuoted(out, *name);
    return out;
  }

  std::string out(naming->kind);
  if (!naming->transaction) {
    // A job is a customer record below another one.
    const std::optional<std::string_view> sublevel = children.ChildView("Sublevel");
    if (record_element == "CustomerRet" && sublevel && *sublevel != "0") out = "Job";
    std::optional<std::string_view> name = children.ChildView(naming->name);
    if (!name) name = children.ChildView("Name");
    if (name) AddQuoted(out, *name);
    return out;
  }
  if (const auto number = children.ChildView("RefNumber")) out.append(" ").append(*number);
  if (const auto date = children.ChildView("TxnDate")) out.append(" of ").append(*date);
  if (const auto name = children.ChildView(naming->name)) {
    out.append(" ").append(naming->name_word);
    AddQuoted(out, *name);
  }
  if (const auto id = children.ChildView("TxnID")) out.append(" (TxnID ").append(*id).append(")");
  return out;
}

}  // namespace brintavel
