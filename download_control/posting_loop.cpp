// Continue: the posting loop. Every downloaded record goes into QuickBooks over a connection of its own, is
// reported to the service, and is counted by the service's verdict; the results form closes the run.

#include <algorithm>
#include <optional>

#include "download_control/kvr_download_ctl.h"
#include "download_control/module_state.h"
#include "download_control/qb_session.h"
#include "download_control/results_form.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/forms/presenter.h"

namespace tessarine {

using platform::forms::MsgBox;
using platform::forms::vbCritical;
using platform::forms::vbInformation;
using platform::forms::vbOKOnly;

void KVRDowloadctl::cmdStartDownload_Click() {
  const std::optional<int32_t> record_count = CheckPreconditions();
  if (!record_count || !PrepareRun(*record_count)) return;
  bool finished = false;
  try {
    finished = WalkLines();
  } catch (const kv::Error& e) {
    // A journal that takes no more notes, or the recovery's StopRun: the records handled so far are counted and
    // listed, and ending the run here keeps Continue from posting the same lines a second time.
    MsgBox(e.description(), vbInformation);
    finished = true;
  }
  if (finished) FinishRun();
}

std::optional<int32_t> KVRDowloadctl::CheckPreconditions() {
  TessarineModule& m = Module();
  const DownloadParameters& p = m.params;
  if (kv::TrimBlanks(p.QBFilePath).empty()) {
    MsgBox("You need to provide location of your Quickbooks file before proceeding for download..", vbInformation);
    CloseWindow();
    return std::nullopt;
  }
  bCancelPosting = false;
  // The caption alone cannot tell a failed download from a cancelled run, which also puts it back.
  if (!bDownloaded && lblGather.Caption() == kCollectingInformation) {
    MsgBox(kCouldNotContactMessage, vbInformation);
    CloseWindow();
    return std::nullopt;
  }
  cmdStartDownload.SetEnabled(false);
  CheckQBFileExists();
  if (bQBError) {
    MsgBox(sQBErrorText, vbCritical);
    cmdStartDownload.SetEnabled(true);
    return std::nullopt;
  }
  const int32_t record_count = p.TsOrExpense ? m.varTARecordCount + m.varLARecordCount : m.varEXPRecordCount;
  if (record_count < 1) {
    MsgBox(p.TsOrExpense ? "No time/leave data available for download." : "No expenses available for download.",
           vbInformation);
    cmdStartDownload.SetEnabled(true);
    CloseWindow();
    return std::nullopt;
  }
  if (!TakeRunLock() || !recovery_.Open(p.QBFilePath)) {
    cmdStartDownload.SetEnabled(true);
    return std::nullopt;
  }
  return record_count;
}

bool KVRDowloadctl::PrepareRun(int32_t record_count) {
  // Before the first record: QuickBooks is let go and the window stays, so Continue may be pressed again.
  auto keep_window = [this] {
    StopBlinking();
    EndQBSession();
    CloseQBConnection();
    objResults.reset();
    cmdStartDownload.SetEnabled(true);
  };
  try {
    ShowPostingStarted(record_count);
    objResults = std::make_unique<frmResults>();
    objResults->CreateGrid();
    lngFailureCount = 0;
    lngSuccessCount = 0;
    lngEarlierCount = 0;
    foundByMatch_.clear();
    CheckQuickBooks();
    if (bQBError) {
      keep_window();
      return false;
    }
    // Before anything is added: what earlier runs may have left in QuickBooks.
    const bool time_mode = Module().params.TsOrExpense;
    if (!recovery_.SettleEarlierRuns(Module().params.SiteCode, time_mode, Module().session.QBXMLVersionCode,
                                     ListedRecordsOf(sDownloadLines, time_mode))) {
      keep_window();
      return false;
    }
    currentExpense = CurrentExpense{};
    return true;
  } catch (const kv::Error& e) {
    // The results form or the journal failed before the first record.
    MsgBox(e.description(), vbInformation);
    keep_window();
    return false;
  }
}

void KVRDowloadctl::ShowPostingStarted(int32_t record_count) {
  ProgressBar1.SetMax(record_count);
  ProgressBar1.SetValue(0);
  lngPostedCount = 0;
  lblTransfer1.SetCaption("Posting data to QuickBooks..");
  lblTransfer1.SetVisible(true);
  lblTransfer1.Refresh();
  lblTransfer2.SetVisible(true);
  lblTransfer2.Refresh();
  Timer1.SetInterval(500);
  Timer1.SetEnabled(true);
}

bool KVRDowloadctl::WalkLines() {
  PostingWalk walk(sDownloadLines, Module().params.TsOrExpense);
  for (;;) {
    if (walk.HasNext() && bCancelPosting) {
      CancelRun();
      return false;
    }
    WalkStep step = walk.Next();
    if (auto* time = std::get_if<TimeStep>(&step)) {
      PostTimeRecord(*time);
    } else if (auto* expense = std::get_if<ExpenseStep>(&step)) {
      PostExpenseStep(*expense);
    } else {
      return true;
    }
  }
}

void KVRDowloadctl::PostTimeRecord(const TimeStep& step) {
  currentRecord_ = {step.type, std::to_string(step.id), ""};
  const RecordAction action = recovery_.ActionFor(currentRecord_);
  if (action.kind == RecordAction::Kind::kAdd) {
    // The record is reported whatever QuickBooks did with it: the service judges QuickBooks' answer.
    if (!PostTimeActivity(step.type, step.id, step.data) && sRequestXML.empty()) sRefusedReason = sQBErrorText;
  } else {
    // Not added: the grid's row values come from the record's data line alone, as far as it reads.
    try {
      ReadTimeRecord(step.data, step.type == RecordType::kLeave, Module().currentTimeRecord);
    } catch (const kv::Error&) {
      // The row shows the fields that read.
    }
  }
  if (action.kind == RecordAction::Kind::kLeavePending) {
    LeavePending(action.reason);
  } else {
    if (action.kind == RecordAction::Kind::kReport) {
      sResponseXML = action.answer;
      bFromEarlierRun = action.from_earlier_run;
      sFoundByMatchTxnID = action.matched_txn_id;
      sFoundByMatchHow = action.matched_how;
    }
    ReportRecord(currentRecord_, currentRecord_.record_id, false);
  }
  ProgressStep();
  ShowRemaining();
}

void KVRDowloadctl::PostExpenseStep(ExpenseStep& step) {
  currentExpense = std::move(step.expense);
  currentRecord_ = {RecordType::kExpense, step.record_id, SortItemIds(step.ids)};
  const bool bill = currentExpense.bCurExpIsBill;
  if (!step.failure.empty()) {
    bQBError = true;
    sQBErrorText = step.failure;
    MsgBox(sQBErrorText, vbOKOnly);
    ++lngFailureCount;
    AddFailedExpenseRow(sQBErrorText);
  } else if (const RecordAction action = recovery_.ActionFor(currentRecord_);
             action.kind == RecordAction::Kind::kLeavePending) {
    LeavePending(action.reason);
  } else if (action.kind == RecordAction::Kind::kReport) {
    // Reported with the answer QuickBooks gave this run's first copy or an earlier run, without a second add.
    sResponseXML = action.answer;
    bFromEarlierRun = action.from_earlier_run;
    sFoundByMatchTxnID = action.matched_txn_id;
    sFoundByMatchHow = action.matched_how;
    ReportRecord(currentRecord_, step.ids, bill);
  } else if (PostExpense()) {
    ReportRecord(currentRecord_, step.ids, bill);
  } else {
    // Not reported, so the service keeps it pending; the grid tells the user why it was not posted.
    ++lngFailureCount;
    AddFailedExpenseRow(sQBErrorText);
  }
  ProgressStep();
  ShowRemaining();
}

void KVRDowloadctl::ReportRecord(const ListedRecord& record, const std::string& report_ids, bool bill_or_check) {
  lngLastResult = UpdateServerStatus(report_ids, record.type, bill_or_check);
  const bool accepted = lngLastResult == kvurSuccess;
  recovery_.NoteReport(record, sResponseXML, accepted);
  if (accepted && bFromEarlierRun) {
    ++lngEarlierCount;
    if (!sFoundByMatchTxnID.empty()) {
      foundByMatch_.push_back(RecordWords(record.type, record.record_id, record.item_ids) + ": TxnID " +
                              sFoundByMatchTxnID + (sFoundByMatchHow.empty() ? "" : " (" + sFoundByMatchHow + ")"));
    }
  }
  bFromEarlierRun = false;
  sFoundByMatchTxnID.clear();
  sFoundByMatchHow.clear();
  sRefusedReason.clear();
  CountResult(lngLastResult);
}

void KVRDowloadctl::LeavePending(const std::string& reason) {
  ++lngFailureCount;
  if (currentRecord_.type == RecordType::kExpense) {
    AddFailedExpenseRow(reason);
  } else if (objResults) {
    objResults->FillGrid(reason, std::string(RecordTypeCode(currentRecord_.type)));
  }
}

std::string KVRDowloadctl::EarlierRecordsText() const {
  if (lngEarlierCount == 0) return "";
  const std::string verb = lngEarlierCount == 1 ? "was" : "were";
  std::string text = "Of the records posted, " + std::to_string(lngEarlierCount) + " " + verb +
                     " already in QuickBooks from an earlier download and " + verb + "\r\nonly reported to Kalvor.";
  if (!foundByMatch_.empty()) {
    text +=
        "\r\nFound by their fields, as no answer to their earlier add was kept (a record identical to\r\n"
        "one posted before cannot be told from it); please check these transactions:";
    for (const std::string& line : foundByMatch_) text += "\r\n  " + line;
  }
  return text;
}

void KVRDowloadctl::CountResult(PLKVUtilityResult result) {
  if (result == kvurSuccess) {
    ++lngSuccessCount;
    ++lngPostedCount;
  } else {
    ++lngFailureCount;
  }
}

void KVRDowloadctl::ProgressStep() {
  if (ProgressBar1.Value() + 1 <= ProgressBar1.Max()) ProgressBar1.SetValue(ProgressBar1.Value() + 1);
}

void KVRDowloadctl::ShowRemaining() {
  const TessarineModule& m = Module();
  if (m.params.TsOrExpense) {
    lblGather.SetCaption(std::to_string(m.varTARecordCount + m.varLARecordCount - lngPostedCount) +
                         " time/leave activity rows to be downloaded");
  } else {
    lblGather.SetCaption(std::to_string(m.varEXPRecordCount - lngPostedCount) + " expense(s) to be downloaded");
  }
  lblGather.Refresh();
}

void KVRDowloadctl::StopBlinking() {
  Timer1.SetEnabled(false);
  lblTransfer1.SetVisible(false);
  lblTransfer1.Refresh();
  lblTransfer2.SetVisible(false);
  lblTransfer2.Refresh();
}

void KVRDowloadctl::ClearRecordCounts() {
  TessarineModule& m = Module();
  m.varTARecordCount = 0;
  m.varLARecordCount = 0;
  m.varEXPRecordCount = 0;
}

void KVRDowloadctl::CancelRun() {
  lblGather.SetCaption(kCollectingInformation);
  EndQBSession();
  CloseQBConnection();
  ProgressBar1.SetValue(0);
  StopBlinking();
  ClearRecordCounts();
  objResults.reset();
  // The counts are gone, so this page cannot post the lines any more.
  runLock_.reset();
  cmdStartDownload.SetEnabled(true);
}

void KVRDowloadctl::FinishRun() {
  if (objResults) {
    objResults->lblTotal.SetCaption(std::to_string(lngFailureCount + lngSuccessCount));
    objResults->lblSuccess.SetCaption(std::to_string(lngSuccessCount));
    objResults->lblFailure.SetCaption(std::to_string(lngFailureCount));
    objResults->lblEarlier.SetCaption(EarlierRecordsText());
  }
  StopBlinking();
  lblGather.SetCaption(kCollectingInformation);
  ProgressBar1.SetValue(0);
  EndQBSession();
  CloseQBConnection();
  ClearRecordCounts();
  cmdStartDownload.SetEnabled(true);
  if (objResults) {
    try {
      objResults->Show(platform::forms::vbModal);
    } catch (const kv::Error& e) {
      MsgBox(e.description(), vbInformation);
    }
    objResults.reset();
  }
  CloseWindow();
}

}  // namespace tessarine
