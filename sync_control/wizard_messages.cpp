// The wizard's summary message of which lists will be sent.

#include "sync_control/wizard_messages.h"

namespace brintavel {
namespace {

constexpr std::string_view kPleaseResync = "Please synchronize all elements and try again.";

// The list of an answer as the wizard's rows and the summary's lines call it.
std::string UnreadListName(std::string_view answer, const SummaryInput& words) {
  if (answer == "CustomerQueryRs") return words.custWord + "s and " + words.projWord + "s";
  if (answer == "EmployeeQueryRs") return words.empWord + "s";
  if (answer == "ItemServiceQueryRs") return words.itemWord + "s";
  const struct {
    std::string_view answer;
    std::string_view name;
  } kNames[] = {
      {"VendorQueryRs", "Vendors"},
      {"AccountQueryRs", "Chart of Accounts"},
      {"ItemNonInventoryQueryRs", "Non-inventory items"},
      {"ItemOtherChargeQueryRs", "Other charge items"},
      {"PayrollItemWageQueryRs", "Payroll Items"},
      {"ClassQueryRs", "Classes"},
      {"TimeTrackingQueryRs", "Time"},
      {"CheckQueryRs", "Expenses (checks)"},
      {"BillQueryRs", "Expenses (bills)"},
  };
  for (const auto& known : kNames) {
    if (known.answer == answer) return std::string(known.name);
  }
  return std::string(answer);
}

}  // namespace

std::string UnreadListLine(const FailedQuery& failed, const SummaryInput& words) {
  return UnreadListName(failed.answer, words) + " - QuickBooks answered with error " + failed.statusCode + ": " +
         failed.statusMessage;
}

std::string RunNotes(const SummaryInput& words, const ChangedTexts& changed, bool name_unread_lists) {
  std::string notes;
  if (name_unread_lists && !words.unreadLists.empty()) {
    notes += "QuickBooks could not give these lists, so nothing of them was sent:";
    for (const FailedQuery& failed : words.unreadLists) notes += "\r\n" + UnreadListLine(failed, words);
  }
  if (changed.userName.empty() && changed.count == 0) return notes;
  if (!notes.empty()) notes += "\r\n\r\n";
  notes += "Kalvor takes texts in US-ASCII only: ";
  if (!changed.userName.empty()) {
    notes += "the user name \"" + changed.userName + "\" reached Kalvor as \"" + changed.userNameSent + "\"";
    if (changed.count == 0) return notes + ".";
    notes += ", and ";
  }
  notes += "each other character in the texts of these records reached Kalvor as \"?\".";
  for (const std::string& name : changed.records) notes += "\r\n" + name;
  const int64_t unnamed = changed.count - static_cast<int64_t>(changed.records.size());
  if (unnamed > 0) notes += "\r\nand " + std::to_string(unnamed) + (unnamed == 1 ? " record" : " records") + " more";
  return notes;
}

std::string WithNotes(std::string box, std::string_view notes) {
  if (notes.empty()) return box;
  // One blank line before the notes, whether or not the box's last line ends in a line break.
  box += box.ends_with("\r\n") ? "\r\n" : "\r\n\r\n";
  return box.append(notes);
}

std::string BillableNote(std::string_view word) {
  const std::string w(word);
  return "The sync process has added " + w + "(s) to Kalvor, timesheets for these " + w +
         "(s) will download to QuickBooks as non-billable time. To change this to billable: \r\n\r\n"
         "1. Go to Customize | Timesheet Preferences \r\n"
         "2. Click on 'Use Rules'. \r\n"
         "3. Select the " +
         w + "(s) you want to make billable and click the 'Make Billable' button.";
}

std::string BuildSummaryMessage(const SummaryInput& in) {
  std::string note;
  if (in.tasksAdded) {
    note = BillableNote(in.itemWord);
  } else if (in.projectsAdded) {
    note = BillableNote(in.projWord);
  }

  const struct {
    int32_t count;
    std::string label;
  } lines[] = {
      {in.failedEmp, in.empWord + "s - "}, {in.failedCust, in.custWord + "s - "}, {in.failedProj, in.projWord + "s - "},
      {in.failedClass, "Classes - "},      {in.failedGL, "Chart of Accounts - "}, {in.failedItem, in.itemWord + "s - "},
      {in.failedTime, "Time - "},          {in.failedExp, "Expenses - "},         {in.failedVend, "Vendors - "},
  };
  bool any_failed = !in.unreadLists.empty();
  for (const auto& line : lines) any_failed = any_failed || line.count != 0;

  if (any_failed) {
    std::string text = "Quickbooks data synced with Kalvor. Following data could not be sent..\r\n\r\n";
    for (const auto& line : lines) {
      if (line.count != 0) text += line.label + std::to_string(line.count) + "\r\n";
    }
    for (const FailedQuery& failed : in.unreadLists) text += UnreadListLine(failed, in) + "\r\n";
    // A list QuickBooks could not give puts the summary in this form, which otherwise would lose the warning.
    if (!in.unreadLists.empty() && (in.timeWarning || in.expenseWarning)) {
      text += std::string(in.timeWarning ? "Few time" : "Few expense") +
              " transactions could not be synchronized. This could be because Kalvor and QuickBooks are not in "
              "sync. " +
              std::string(kPleaseResync) + "\r\n";
    }
    return text + note;
  }
  // Only one warning is shown; the time warning wins.
  if (in.timeWarning) {
    return "QB's data synced with Kalvor successfully..\r\n\r\nFew time transactions could not be synchronized. This "
           "could be because Kalvor and QuickBooks are not in sync. " +
           std::string(kPleaseResync) + note;
  }
  if (in.expenseWarning) {
    return "Quickbooks data synced with Kalvor successfully..\r\n\r\nFew expense transactions could not be "
           "synchronized. This could be because Kalvor and QuickBooks are not in sync. " +
           std::string(kPleaseResync) + note;
  }
  std::string text = "Quickbooks data synced with Kalvor successfully..";
  if (!note.empty()) text += "\r\n\r\n" + note;
  return text;
}

}  // namespace brintavel
