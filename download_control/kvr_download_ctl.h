#pragma once

// KVRDowloadctl, the download control of Tessarine. A service page embeds it: at its first sizing it checks its
// parameters and downloads the site's pending time and leave, or expenses; Continue then writes each record
// into QuickBooks, reports QuickBooks' answer to the service and lists what was not posted.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/utility_result.h"
#include "download_control/expense_requests.h"
#include "download_control/line_walk.h"
#include "download_control/posting_recovery.h"
#include "download_control/record_type.h"
#include "download_control/run_lock.h"
#include "platform/activex/object_safety.h"
#include "platform/activex/user_control.h"
#include "platform/base/date_time.h"
#include "platform/forms/control.h"
#include "platform/forms/timer.h"

namespace tessarine {

class frmResults;

// Captions and messages the control shows.
inline constexpr char kCollectingInformation[] = "Collecting information";
inline constexpr char kMissingConnectionMessage[] =
    "Please contact your system administrator/Support at Merrowgate Software as information regarding your "
    "connection to KV is missing..";
inline constexpr char kCouldNotContactMessage[] =
    "Could not contact the Kalvor site due to internet problems for collecting time/leave data.\r\n"
    "Please close this window and try later.";
inline constexpr char kClosingMessage[] = "You can close this window to return to KV Dashboard now..";

class KVRDowloadctl : public platform::activex::UserControl, public platform::activex::IObjectSafety {
 public:
  KVRDowloadctl();
  ~KVRDowloadctl() override;

  // ------------------------------------------------------------ public interface
  bool bIsNavigationComplete = false;
  std::string sReceivedText;
  bool bIsDownloading = false;
  bool bIsInterrupted = false;
  bool bIsLoaded = false;
  std::string sASPName;
  kv::DateTime dtDownloadStartTime;  // start of the last download
  float t2 = 0;                      // seconds since midnight at the last status report
  PLKVUtilityResult kvUtilitySet = kvurSuccess;

  // Opens the QuickBooks check session and checks the company file: 1 when the session is open on the right
  // file and the version is known, else 0 with bQBError and sQBErrorText set.
  int32_t ContactQuickBooks();
  // Build the request of the current expense into sRequestXML; a failure sets bQBError and sQBErrorText.
  void CreateBillAddRq();
  void CreateCheckAddRq();
  // Switches to the closing view.
  void CloseWindow();

  // The clock the control notes its adds by, in Unix seconds; the system clock until a host or test sets one.
  std::function<int64_t()> clock;

  // ------------------------------------------------------------ controls
  platform::forms::Frame Frame1;
  platform::forms::Label lblGather;
  platform::forms::Label lblTransfer1;
  platform::forms::Label lblTransfer2;
  platform::forms::ProgressBar ProgressBar1;
  platform::forms::CommandButton cmdStartDownload;
  platform::forms::CommandButton Command1;
  platform::forms::Timer Timer1;
  platform::forms::Frame framClose;
  platform::forms::Label lblMessage;

  // ------------------------------------------------------------ life cycle (raised by the host)
  void ReadProperties(platform::activex::PropertyBag& bag) override;
  // The first sizing runs the start-up and its download; later sizings change nothing, so lines that a run
  // walks are never replaced under it.
  void Resize() override;
  void Terminate() override;

  // IObjectSafety
  void GetInterfaceSafetyOptions(const platform::com::Guid& riid, uint32_t& supported_options,
                                 uint32_t& enabled_options) override;
  void SetInterfaceSafetyOptions(const platform::com::Guid& riid, uint32_t options_set_mask,
                                 uint32_t enabled_options) override;

  // ------------------------------------------------------------ run state, readable for hosts and tests
  const std::vector<std::string>& DownloadLines() const { return sDownloadLines; }
  int32_t SuccessCount() const { return lngSuccessCount; }
  int32_t FailureCount() const { return lngFailureCount; }
  PLKVUtilityResult LastResult() const { return lngLastResult; }
  bool StartupDone() const { return bStartupDone; }
  bool Closed() const { return framClose.Visible(); }
  // The failure flag and text of the last QuickBooks check or request step.
  bool QBError() const { return bQBError; }
  const std::string& QBErrorText() const { return sQBErrorText; }
  // The results form while a run shows it (null otherwise).
  frmResults* Results() const { return objResults.get(); }

 private:
  // What the recovery is given: QuickBooks, the user and the control's clock.
  class RecoveryPort : public RecoveryWorld {
   public:
    explicit RecoveryPort(KVRDowloadctl& ctl) : ctl_(ctl) {}
    QuickBooksExchange ExchangeWithQuickBooks(const std::string& request) override;
    int AskUser(const std::string& text, int style) override;
    int64_t Now() override;

   private:
    KVRDowloadctl& ctl_;
  };

  // Start-up, download (download.cpp).
  void Startup();
  PLKVUtilityResult DownloadFromServer();
  // Takes the lock of the site and company file for this page, telling the user when another run holds it.
  // True when the page holds it.
  bool TakeRunLock();

  // The posting loop (posting_loop.cpp).
  void cmdStartDownload_Click();
  // The run's preconditions in their order, each failing one with its message; the record count when all hold.
  std::optional<int32_t> CheckPreconditions();
  // Labels, results form, QuickBooks session and the earlier run's records, before the first line; false (the
  // window kept, QuickBooks let go) when the run cannot begin.
  bool PrepareRun(int32_t record_count);
  void ShowPostingStarted(int32_t record_count);
  void Command1_Click() { bCancelPosting = true; }
  void Timer1_Timer();
  // False when Cancel stopped the run.
  bool WalkLines();
  void PostTimeRecord(const TimeStep& step);
  void PostExpenseStep(ExpenseStep& step);
  // The record's status report with sResponseXML, its outcome noted by the recovery and counted.
  void ReportRecord(const ListedRecord& record, const std::string& report_ids, bool bill_or_check);
  // A record the recovery leaves pending: counted as not posted, with its reason in the grid.
  void LeavePending(const std::string& reason);
  void CountResult(PLKVUtilityResult result);
  void ProgressStep();
  void ShowRemaining();
  void CancelRun();
  void FinishRun();
  void StopBlinking();
  void ClearRecordCounts();
  // The results' line on records QuickBooks already held; "" when there were none.
  std::string EarlierRecordsText() const;

  // Add requests (add_requests.cpp).
  bool PostTimeActivity(RecordType type, int32_t id, const std::string& data);
  void BuildQBXMLRequest(RecordType type, const std::string& data);
  bool PostExpense();
  // A request that could not be built or sent is shown in an OK-only box; true when it was.
  bool ShowQBError();

  // QuickBooks session (qb_session.cpp).
  void CheckQuickBooks();
  void CheckQBFileExists();
  // Sends sRequestXML as the journaled add of the current record; fills sResponseXML, bQBError, sQBErrorText.
  void SendQBRequest();

  // Status report (status_report.cpp).
  PLKVUtilityResult UpdateServerStatus(const std::string& ids, RecordType type, bool bill_or_check);
  void AddFailedExpenseRow(const std::string& reason);

  // The current expense of the walk.
  CurrentExpense currentExpense;
  // The QuickBooks exchange of the current record.
  std::string sRequestXML;
  std::string sResponseXML;
  bool bQBError = false;
  std::string sQBErrorText;

  std::unique_ptr<frmResults> objResults;
  PLKVUtilityResult lngLastResult = kvurSuccess;
  bool bCancelPosting = false;
  int32_t lngFailureCount = 0;
  int32_t lngSuccessCount = 0;
  int32_t lngPostedCount = 0;  // records of this run the service accepted; drives the remaining counts
  std::vector<std::string> sDownloadLines;
  int32_t iLastLineIndex = -1;
  bool bStartupDone = false;
  bool bDownloaded = false;  // the start-up download was judged good
  // Held from the download of the pending records until they are posted or the page lets them go.
  std::optional<RunLock> runLock_;
  RecoveryPort recoveryPort_{*this};
  PostingRecovery recovery_{recoveryPort_};
  // The record being posted and the id its add's message set carries.
  ListedRecord currentRecord_;
  std::string sMessageSetID;
  // The record being reported was added by an earlier run; its grid row says so.
  bool bFromEarlierRun = false;
  // ...and was found by matching its fields, with this TxnID, rather than by an answer QuickBooks gave.
  std::string sFoundByMatchTxnID;
  std::string sFoundByMatchHow;  // what of that transaction matched
  // Why the control refused the record being reported before QuickBooks saw it (its data line cannot be read);
  // its grid row gives this rather than the service's word that no answer of QuickBooks came with it.
  std::string sRefusedReason;
  // Records counted as posted that QuickBooks already held from an earlier download; those found by a match of
  // their fields, named with their TxnIDs for the user to check.
  int32_t lngEarlierCount = 0;
  std::vector<std::string> foundByMatch_;
};

}  // namespace tessarine
