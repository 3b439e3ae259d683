// The add requests of one record: build, send, and show what went wrong.

#include "download_control/kvr_download_ctl.h"
#include "download_control/message_sets.h"
#include "download_control/module_state.h"
#include "download_control/qbxml_text.h"
#include "download_control/time_requests.h"
#include "platform/base/error.h"
#include "platform/forms/presenter.h"

namespace tessarine {

using platform::forms::MsgBox;
using platform::forms::vbOKOnly;

namespace {

// The id goes on the message set only where QuickBooks knows the attribute; older versions refuse the request.
std::string_view RequestMessageSetID(const std::string& message_set_id) {
  return kv::qb::HasErrorRecovery(Module().session.QBXMLVersionCode) ? std::string_view(message_set_id)
                                                                     : std::string_view();
}

}  // namespace

// The id names the record in the report, never in the request.
bool KVRDowloadctl::PostTimeActivity(RecordType type, int32_t /*id*/, const std::string& data) {
  bQBError = false;
  sRequestXML.clear();
  sResponseXML.clear();
  sMessageSetID = NewMessageSetID();
  BuildQBXMLRequest(type, data);
  if (!bQBError) SendQBRequest();
  return !ShowQBError();
}

bool KVRDowloadctl::ShowQBError() {
  if (bQBError) MsgBox(sQBErrorText, vbOKOnly);
  return bQBError;
}

void KVRDowloadctl::BuildQBXMLRequest(RecordType type, const std::string& data) {
  // One request a message set: its requestID is always 1.
  constexpr int32_t kRequestID = 1;
  std::string requests;
  try {
    if (type == RecordType::kTime) {
      requests = BuildTimeTrackingAddRq(data, kRequestID, Module().currentTimeRecord);
    } else if (type == RecordType::kLeave) {
      requests = BuildLeaveTrackingAddRq(data, kRequestID, Module().currentTimeRecord);
    }
  } catch (const kv::Error& e) {
    bQBError = true;
    sQBErrorText = e.description();
    return;
  }
  sRequestXML = kv::qb::QBXMLDocumentHeader(Module().session.QBXMLVersionCode) +
                kv::qb::QBXMLBody(requests, RequestMessageSetID(sMessageSetID));
}

bool KVRDowloadctl::PostExpense() {
  bQBError = false;
  sRequestXML.clear();
  sResponseXML.clear();
  sMessageSetID = NewMessageSetID();
  if (currentExpense.bCurExpIsBill) {
    CreateBillAddRq();
  } else {
    CreateCheckAddRq();
  }
  if (!bQBError) SendQBRequest();
  return !ShowQBError();
}

void KVRDowloadctl::CreateBillAddRq() {
  try {
    sRequestXML = BuildBillAddRq(currentExpense, Module().session.QBXMLVersionCode, RequestMessageSetID(sMessageSetID));
  } catch (const kv::Error& e) {
    bQBError = true;
    sQBErrorText = e.description();
  }
}

void KVRDowloadctl::CreateCheckAddRq() {
  try {
    sRequestXML =
        BuildCheckAddRq(currentExpense, Module().session.QBXMLVersionCode, RequestMessageSetID(sMessageSetID));
  } catch (const kv::Error& e) {
    bQBError = true;
    sQBErrorText = e.description();
  }
}

}  // namespace tessarine
