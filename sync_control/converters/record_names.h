#pragma once

// Records named for the user as QuickBooks shows them, for a message that has to point at some of them.

#include <string>
#include <string_view>

#include "sync_control/converters/column_table.h"

namespace brintavel {

// A list record by its kind and full name (`Customer "Müller"`, `Job "Müller:Bau"`, `Employee "日本"`); a
// transaction by its kind, number, date, the name it is for and its TxnID (`Check 1042 of 2024-03-01 to "Müller"
// (TxnID 1A-123)`). Parts the record does not have are left out. `record_element` is the list's ("CheckRet").
std::string RecordNameForUser(std::string_view record_element, const RecordChildren& children);

}  // namespace brintavel
