#pragma once

// The wizard's summary message, built from plain inputs so tests can check its every wording.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sync_control/module_state.h"

namespace brintavel {

inline constexpr std::string_view kHelpMessage =
    "This wizard helps you sync your QB data with the Kalvor.\r\nYou can either select all the entities for sync or "
    "select one by one depending upon the requirement and hit the 'Start Sync' button.";

// What the closing summary of a run is made from.
struct SummaryInput {
  std::string empWord, custWord, projWord, itemWord;
  int32_t failedEmp = 0, failedCust = 0, failedProj = 0, failedClass = 0, failedGL = 0, failedItem = 0, failedTime = 0,
          failedExp = 0, failedVend = 0;
  bool timeWarning = false;
  bool expenseWarning = false;
  bool tasksAdded = false;
  bool projectsAdded = false;
  // Lists QuickBooks answered with an error: nothing of them was sent.
  std::vector<FailedQuery> unreadLists;
};

std::string BuildSummaryMessage(const SummaryInput& in);
// The line that names a list QuickBooks answered with an error, with QuickBooks' own status code and message; the
// words are those of the summary.
std::string UnreadListLine(const FailedQuery& failed, const SummaryInput& words);
// What of the texts that reached Kalvor the US-ASCII stream changed.
struct ChangedTexts {
  // The user name, which every statement carries, as given and as it reached Kalvor; both empty when it reached
  // Kalvor unchanged.
  std::string userName, userNameSent;
  // The records whose own texts changed: the first of them by name, and how many in all.
  std::vector<std::string> records;
  int64_t count = 0;
};

// What the run has to tell besides the box that ends it, as paragraphs: the lists QuickBooks could not give (unless
// that box names them already) and what the US-ASCII stream changed, the user name once. Empty when neither.
std::string RunNotes(const SummaryInput& words, const ChangedTexts& changed, bool name_unread_lists);
// The box's text with the notes after a blank line.
std::string WithNotes(std::string box, std::string_view notes);
// The note on billable time for the word of what was added.
std::string BillableNote(std::string_view word);

}  // namespace brintavel
