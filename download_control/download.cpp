// The download of the site's pending lines, run once by the start-up.

#include <utility>
#include <vector>

#include "download_control/download_form.h"
#include "download_control/kvr_download_ctl.h"
#include "download_control/line_walk.h"
#include "download_control/module_state.h"
#include "download_control/service_requests.h"
#include "platform/base/error.h"
#include "platform/forms/form.h"
#include "platform/forms/presenter.h"

namespace tessarine {

PLKVUtilityResult KVRDowloadctl::DownloadFromServer() {
  TessarineModule& m = Module();
  PLKVUtilityResult result = kvurSystemError;
  std::vector<UnreadLine> unread;
  try {
    dtDownloadStartTime = kv::DateTime::Now();
    m.varTARecordCount = 0;
    m.varLARecordCount = 0;
    m.varEXPRecordCount = 0;
    auto& form = platform::forms::DefaultInstance<frmKVDownload>();
    form.Load();
    form.bIsNavigationComplete = false;
    form.bIsInterrupted = false;
    if (!form.Request(kDownloadPage, DownloadUrl(m.params))) {
      result = kvurAspFailed;
    } else {
      sDownloadLines = SplitDownloadLines(form.sReceivedText);
      iLastLineIndex = static_cast<int32_t>(sDownloadLines.size()) - 1;
      // One reading of the lines gives the count and the lines named to the user; the posting walk reads them
      // the same way.
      Listing listing = ReadListing(sDownloadLines, m.params.TsOrExpense);
      const PendingCounts counts = listing.Counts();
      m.varTARecordCount = counts.time;
      m.varLARecordCount = counts.leave;
      m.varEXPRecordCount = counts.expenses;
      lblGather.SetCaption(m.params.TsOrExpense ? std::to_string(counts.time + counts.leave) +
                                                      " time/leave activity rows to be downloaded.."
                                                : std::to_string(counts.expenses) + " expense(s) to be downloaded..");
      lblGather.Refresh();
      unread = std::move(listing.unread);
      bDownloaded = true;
      result = kvurSuccess;
    }
  } catch (const kv::Error&) {
    // The request or the reading of its lines failed: the download is judged a system error.
    result = kvurSystemError;
  }
  if (platform::forms::HasDefaultInstance<frmKVDownload>()) {
    auto& form = platform::forms::DefaultInstance<frmKVDownload>();
    if (form.bIsLoaded) form.Unload();
  }
  // Records the control cannot read would otherwise stay out of the count without a word, and a download of
  // nothing but such lines would say only that there is nothing to download.
  if (result == kvurSuccess && !unread.empty()) {
    platform::forms::MsgBox(UnreadLinesMessage(unread, m.params.TsOrExpense), platform::forms::vbExclamation);
  }
  return result;
}

}  // namespace tessarine
