// The wizard's closing messages: success, the billable note, the warnings and the failure lines.

#include "sync_control/wizard_messages.h"

#include <gtest/gtest.h>

namespace brintavel {
namespace {

SummaryInput Words() {
  SummaryInput in;
  in.empWord = "Employee";
  in.custWord = "Customer";
  in.projWord = "Project";
  in.itemWord = "Service Item";
  return in;
}

TEST(Summary, PlainSuccessAndItsNote) {
  SummaryInput in = Words();
  EXPECT_EQ(BuildSummaryMessage(in), "Quickbooks data synced with Kalvor successfully..");
  in.projectsAdded = true;
  EXPECT_EQ(BuildSummaryMessage(in),
            "Quickbooks data synced with Kalvor successfully..\r\n\r\n" + BillableNote("Project"));
  in.tasksAdded = true;  // tasks win over projects
  EXPECT_EQ(BuildSummaryMessage(in),
            "Quickbooks data synced with Kalvor successfully..\r\n\r\n" + BillableNote("Service Item"));
}

TEST(Summary, BillableNoteText) {
  EXPECT_EQ(BillableNote("Job"),
            "The sync process has added Job(s) to Kalvor, timesheets for these Job(s) will download to QuickBooks as "
            "non-billable time. To change this to billable: \r\n\r\n1. Go to Customize | Timesheet Preferences \r\n2. "
            "Click on 'Use Rules'. \r\n3. Select the Job(s) you want to make billable and click the 'Make Billable' "
            "button.");
}

TEST(Summary, TimeWarningWinsOverExpenseWarning) {
  SummaryInput in = Words();
  in.timeWarning = true;
  in.expenseWarning = true;
  EXPECT_EQ(BuildSummaryMessage(in),
            "QB's data synced with Kalvor successfully..\r\n\r\nFew time transactions could not be synchronized. This "
            "could be because Kalvor and QuickBooks are not in sync. Please synchronize all elements and try again.");
  in.timeWarning = false;
  in.tasksAdded = true;
  EXPECT_EQ(BuildSummaryMessage(in),
            "Quickbooks data synced with Kalvor successfully..\r\n\r\nFew expense transactions could not be "
            "synchronized. This could be because Kalvor and QuickBooks are not in sync. Please synchronize all "
            "elements and try again." +
                BillableNote("Service Item"));
}

TEST(Summary, FailureLinesInTheirOrderWithTheLexicons) {
  SummaryInput in = Words();
  in.failedClass = 2;
  EXPECT_EQ(BuildSummaryMessage(in),
            "Quickbooks data synced with Kalvor. Following data could not be sent..\r\n\r\nClasses - 2\r\n");

  in = Words();
  in.empWord = "Staff";
  in.timeWarning = true;  // warnings are shown only without failures
  in.failedVend = 1;
  in.failedEmp = 3;
  in.failedExp = 4;
  in.failedTime = 5;
  in.failedItem = 6;
  in.failedGL = 7;
  in.failedProj = 8;
  in.failedCust = 9;
  in.projectsAdded = true;
  EXPECT_EQ(BuildSummaryMessage(in),
            "Quickbooks data synced with Kalvor. Following data could not be sent..\r\n\r\nStaffs - 3\r\n"
            "Customers - 9\r\nProjects - 8\r\nChart of Accounts - 7\r\nService Items - 6\r\nTime - 5\r\n"
            "Expenses - 4\r\nVendors - 1\r\n" +
                BillableNote("Project"));
}

TEST(Summary, AListQuickBooksCouldNotGiveIsAFailureLineWithItsStatus) {
  SummaryInput in = Words();
  in.custWord = "Client";
  in.projWord = "Job";
  in.unreadLists = {{"CustomerQueryRs", "3250", "This feature is not enabled."}, {"BillQueryRs", "1000", "Busy"}};
  EXPECT_EQ(BuildSummaryMessage(in),
            "Quickbooks data synced with Kalvor. Following data could not be sent..\r\n\r\n"
            "Clients and Jobs - QuickBooks answered with error 3250: This feature is not enabled.\r\n"
            "Expenses (bills) - QuickBooks answered with error 1000: Busy\r\n");

  // After the counters' lines; the warning the failure form would otherwise lose comes last, before the note.
  in = Words();
  in.failedClass = 2;
  in.expenseWarning = true;
  in.tasksAdded = true;
  in.unreadLists = {{"PayrollItemWageQueryRs", "3250", "Off."}};
  EXPECT_EQ(BuildSummaryMessage(in),
            "Quickbooks data synced with Kalvor. Following data could not be sent..\r\n\r\nClasses - 2\r\n"
            "Payroll Items - QuickBooks answered with error 3250: Off.\r\n"
            "Few expense transactions could not be synchronized. This could be because Kalvor and QuickBooks are "
            "not in sync. Please synchronize all elements and try again.\r\n" +
                BillableNote("Service Item"));
}

ChangedTexts Records(std::vector<std::string> names, int64_t count) {
  ChangedTexts changed;
  changed.records = std::move(names);
  changed.count = count;
  return changed;
}

TEST(Summary, RunNotesNameTheChangedRecordsUpToTwentyAndCountTheRest) {
  SummaryInput in = Words();
  EXPECT_EQ(RunNotes(in, {}, true), "");
  EXPECT_EQ(WithNotes("Box", ""), "Box");

  const std::string changed =
      "Kalvor takes texts in US-ASCII only: each other character in the texts of these records reached Kalvor as "
      "\"?\".";
  EXPECT_EQ(RunNotes(in, Records({"Customer \"M\u00fcller\""}, 1), true), changed + "\r\nCustomer \"M\u00fcller\"");

  std::vector<std::string> names;
  for (int i = 1; i <= 20; ++i) names.push_back("Employee \"E" + std::to_string(i) + "\"");
  const std::string notes = RunNotes(in, Records(names, 22), false);
  EXPECT_TRUE(notes.starts_with(changed + "\r\nEmployee \"E1\"\r\nEmployee \"E2\"\r\n")) << notes;
  EXPECT_TRUE(notes.ends_with("\r\nEmployee \"E20\"\r\nand 2 records more")) << notes;
  EXPECT_TRUE(RunNotes(in, Records({"Class \"A\""}, 2), false).ends_with("\r\nClass \"A\"\r\nand 1 record more"));

  // The lists QuickBooks could not give, for a box that does not name them, come first.
  in.unreadLists = {{"TimeTrackingQueryRs", "3250", "Off."}};
  EXPECT_EQ(RunNotes(in, Records({"Class \"A\""}, 1), true),
            "QuickBooks could not give these lists, so nothing of them was sent:\r\n"
            "Time - QuickBooks answered with error 3250: Off.\r\n\r\n" +
                changed + "\r\nClass \"A\"");
  EXPECT_EQ(RunNotes(in, {}, false), "");

  // One blank line between a box and its notes, whether or not the box's last line ends in a line break.
  EXPECT_EQ(WithNotes("Done..", "N"), "Done..\r\n\r\nN");
  EXPECT_EQ(WithNotes("Classes - 2\r\n", "N"), "Classes - 2\r\n\r\nN");
}

// Every statement carries the user name: said once, before the records whose own texts changed, if any.
TEST(Summary, RunNotesSayTheUserNameOnce) {
  const SummaryInput in = Words();
  ChangedTexts changed;
  changed.userName = "O'Hara \\ \u00e9|x";
  changed.userNameSent = "O'Hara \\ ?|x";
  EXPECT_EQ(RunNotes(in, changed, true),
            "Kalvor takes texts in US-ASCII only: the user name \"O'Hara \\ \u00e9|x\" reached Kalvor as "
            "\"O'Hara \\ ?|x\".");
  changed.records = {"Customer \"\u4e2d\u6587\""};
  changed.count = 1;
  EXPECT_EQ(RunNotes(in, changed, true),
            "Kalvor takes texts in US-ASCII only: the user name \"O'Hara \\ \u00e9|x\" reached Kalvor as "
            "\"O'Hara \\ ?|x\", and each other character in the texts of these records reached Kalvor as \"?\".\r\n"
            "Customer \"\u4e2d\u6587\"");
}

}  // namespace
}  // namespace brintavel
