// The time and leave add requests, built from one downloaded data line.

#include "download_control/time_requests.h"

#include <functional>
#include <optional>
#include <vector>

#include "download_control/qbxml_text.h"
#include "platform/base/error.h"
#include "platform/base/text.h"

namespace tessarine {
namespace {

enum class ActivityKind { kTime, kLeave };

// Reads every field the line has, so that a record that cannot be posted still shows what it holds, and then
// throws the first reason it cannot be posted: too few fields, else the first value that does not convert.
void FillRecord(std::string_view data, ActivityKind kind, CurrentTimeRecord& r) {
  const std::vector<std::string> f = kv::Split(data, "|");
  std::optional<kv::Error> refused;
  if (f.size() < kTimeDataFields) {
    refused = kv::Error(kv::kErrSubscriptOutOfRange, "The record's data line has " + std::to_string(f.size()) +
                                                         " field(s) where " + std::to_string(kTimeDataFields) +
                                                         " are needed: '" + std::string(data) + "'");
  }
  auto text = [&f](size_t field) { return field < f.size() ? f[field] : std::string(); };
  auto read = [&](size_t field, const std::function<void(std::string_view)>& convert) {
    if (field >= f.size()) return;
    try {
      convert(f[field]);
    } catch (const kv::Error& e) {
      if (!refused) refused = e;
    }
  };
  r.sEmployeeName = text(1);
  if (kind == ActivityKind::kTime) {
    r.sCustomerJob = text(2);
    r.sServiceItem = text(3);
    r.sNotes = text(7);
  }
  r.sClassName = text(5);
  r.sPayrollItem = text(6);
  read(0, [&r](std::string_view value) { r.dtActivityDate = ReadServiceDate(value); });
  read(4, [&r](std::string_view value) {
    r.dblHours = ReadNumberText(value, "hours");
    r.bHoursRead = true;
    const Duration d = DurationOf(r.dblHours);
    r.lngWholeHours = d.whole_hours;
    r.lngMinutes = d.minutes;
  });
  read(8, [&r](std::string_view value) { r.bBillable = ReadFlagText(value, "billable flag"); });
  if (refused) throw *refused;
}

std::string BuildActivity(std::string_view data, int32_t request_id, CurrentTimeRecord& r, ActivityKind kind) {
  ReadTimeRecord(data, kind == ActivityKind::kLeave, r);
  const bool time = kind == ActivityKind::kTime;
  std::string rq = "<TimeTrackingAddRq requestID = \"" + std::to_string(request_id) + "\">\r\n";
  rq += "<TimeTrackingAdd>\r\n";
  rq += "<TxnDate>" + QBDateText(r.dtActivityDate) + "</TxnDate>\r\n";
  rq += FullNameElement("EntityRef", EscapeXMLText(r.sEmployeeName));
  if (time && !r.sCustomerJob.empty()) rq += FullNameElement("CustomerRef", EscapeXMLText(r.sCustomerJob));
  // An empty reference names no item and QuickBooks refuses it; time without a service item simply has none.
  if (time && !kv::TrimBlanks(r.sServiceItem).empty()) {
    rq += FullNameElement("ItemServiceRef", EscapeXMLText(r.sServiceItem));
  }
  rq += "<Duration>" + DurationText({r.lngWholeHours, r.lngMinutes}) + "</Duration>";
  if (!kv::TrimBlanks(r.sClassName).empty()) rq += FullNameElement("ClassRef", EscapeXMLText(r.sClassName));
  if (!kv::TrimBlanks(r.sPayrollItem).empty()) {
    rq += FullNameElement("PayrollItemWageRef", EscapeXMLText(r.sPayrollItem));
  }
  if (time) rq += "<Notes>" + EscapeXMLText(r.sNotes) + "</Notes>\r\n";
  // Time without a customer cannot be billed to anyone.
  const bool billable = time ? (!r.sCustomerJob.empty() && r.bBillable) : r.bBillable;
  rq += billable ? "<IsBillable>1</IsBillable>\r\n" : "<IsBillable>0</IsBillable>\r\n";
  rq += "</TimeTrackingAdd>\r\n</TimeTrackingAddRq>\r\n";
  return rq;
}

}  // namespace

void ReadTimeRecord(std::string_view data, bool leave, CurrentTimeRecord& record) {
  record = CurrentTimeRecord{};
  FillRecord(data, leave ? ActivityKind::kLeave : ActivityKind::kTime, record);
}

std::string BuildTimeTrackingAddRq(std::string_view data, int32_t request_id, CurrentTimeRecord& record) {
  return BuildActivity(data, request_id, record, ActivityKind::kTime);
}

std::string BuildLeaveTrackingAddRq(std::string_view data, int32_t request_id, CurrentTimeRecord& record) {
  return BuildActivity(data, request_id, record, ActivityKind::kLeave);
}

}  // namespace tessarine
