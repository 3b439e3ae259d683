// The queries that ask QuickBooks for a transaction, the reading of their answers, and the add answer made from
// a transaction found.

#include "download_control/witness_queries.h"

#include <cstdio>
#include <ctime>

#include "download_control/download_errors.h"
#include "download_control/qbxml_text.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/xml/escape.h"

namespace tessarine {

std::string_view TxnName(TxnKind kind) {
  switch (kind) {
    case TxnKind::kTimeTracking:
      return "TimeTracking";
    case TxnKind::kBill:
      return "Bill";
    case TxnKind::kCheck:
      return "Check";
  }
  return "";
}

namespace {

using platform::xml::Node;

bool HasLines(TxnKind kind) {
  return kind != TxnKind::kTimeTracking;
}

std::string QueryDocument(kv::qb::QBXMLVersion version, TxnKind kind, const std::string& inside) {
  const std::string name = std::string(TxnName(kind)) + "QueryRq";
  std::string rq = "<" + name + " requestID = \"1\">\r\n" + inside;
  if (HasLines(kind)) rq += "<IncludeLineItems>true</IncludeLineItems>\r\n";
  rq += "</" + name + ">\r\n";
  return kv::qb::QBXMLDocumentHeader(version) + kv::qb::QBXMLBody(rq);
}

}  // namespace

std::string TxnIDQuery(kv::qb::QBXMLVersion version, TxnKind kind, std::string_view txn_id) {
  return QueryDocument(version, kind, "<TxnID>" + platform::xml::EscapeElementText(txn_id) + "</TxnID>\r\n");
}

std::string MatchQuery(kv::qb::QBXMLVersion version, const AskedRecord& asked) {
  std::string inside = "<MaxReturned>" + std::to_string(kMatchQueryMaxReturned) + "</MaxReturned>\r\n";
  inside += "<TxnDateRangeFilter>\r\n<FromTxnDate>" + asked.date + "</FromTxnDate>\r\n<ToTxnDate>" + asked.date +
            "</ToTxnDate>\r\n</TxnDateRangeFilter>\r\n";
  const std::string filter = asked.kind == TxnKind::kTimeTracking ? "TimeTrackingEntityFilter" : "EntityFilter";
  if (!asked.entity.empty()) {
    inside += "<" + filter + ">\r\n<FullName>" + platform::xml::EscapeElementText(asked.entity) + "</FullName>\r\n</" +
              filter + ">\r\n";
  }
  return QueryDocument(version, asked.kind, inside);
}

std::string ModifiedMatchQuery(kv::qb::QBXMLVersion version, const AskedRecord& asked, std::optional<int64_t> from,
                               std::optional<int64_t> to, bool whole) {
  // On QuickBooks' clock, in UTC: an offset QuickBooks reads in every version.
  const auto stamp = [](int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::string(text);
  };
  std::string inside;
  if (!whole) inside = "<MaxReturned>" + std::to_string(kMatchQueryMaxReturned) + "</MaxReturned>\r\n";
  inside += "<ModifiedDateRangeFilter>\r\n";
  if (from) inside += "<FromModifiedDate>" + stamp(*from) + "</FromModifiedDate>\r\n";
  if (to) inside += "<ToModifiedDate>" + stamp(*to) + "</ToModifiedDate>\r\n";
  inside += "</ModifiedDateRangeFilter>\r\n";
  const std::string filter = asked.kind == TxnKind::kTimeTracking ? "TimeTrackingEntityFilter" : "EntityFilter";
  if (!asked.entity.empty()) {
    inside += "<" + filter + ">\r\n<FullName>" + platform::xml::EscapeElementText(asked.entity) + "</FullName>\r\n</" +
              filter + ">\r\n";
  }
  return QueryDocument(version, asked.kind, inside);
}

std::vector<Node> QueryRets(std::string_view response, TxnKind kind) {
  platform::xml::Document doc;
  if (response.empty() || !doc.LoadXml(response)) {
    throw kv::Error(kErrQuickBooksQuery, "QuickBooks' answer to a query could not be read.");
  }
  const std::string rs_name = std::string(TxnName(kind)) + "QueryRs";
  const Node rs = doc.documentElement().selectSingleNode("QBXMLMsgsRs/" + rs_name);
  if (!rs) throw kv::Error(kErrQuickBooksQuery, "QuickBooks' answer to a query holds no " + rs_name + ".");
  const std::string code = rs.getAttribute("statusCode");
  // 1: nothing matched; 500: a TxnID asked for is not in the company file.
  if (code == "1" || code == "500") return {};
  if (code != "0") {
    throw kv::Error(kErrQuickBooksQuery,
                    "QuickBooks refused a query (status " + code + "): " + rs.getAttribute("statusMessage"));
  }
  std::vector<Node> rets;
  const platform::xml::NodeList list = rs.selectNodes(std::string(TxnName(kind)) + "Ret");
  for (size_t i = 0; i < list.length(); ++i) rets.push_back(list.item(i));
  return rets;
}

namespace {

WitnessCandidate CandidateOf(const Node& ret) {
  WitnessCandidate candidate;
  candidate.txn_id = std::string(kv::TrimBlanks(ret.selectSingleNode("TxnID").text()));
  candidate.txn_date = std::string(kv::TrimBlanks(ret.selectSingleNode("TxnDate").text()));
  candidate.time_created = std::string(kv::TrimBlanks(ret.selectSingleNode("TimeCreated").text()));
  candidate.ret = ret;
  return candidate;
}

}  // namespace

std::vector<WitnessCandidate> MatchingRets(const AskedRecord& asked, const std::vector<Node>& rets,
                                           int64_t qb_not_before, const std::set<std::string>& claimed) {
  std::vector<WitnessCandidate> found;
  for (const Node& ret : rets) {
    WitnessCandidate candidate = CandidateOf(ret);
    if (candidate.txn_id.empty() || claimed.contains(candidate.txn_id)) continue;
    const std::optional<int64_t> created = ReadQBDateTime(candidate.time_created);
    // A transaction of unknown age may be one the user keyed in long before: it is not taken for the record.
    if (qb_not_before != 0 && (!created || *created < qb_not_before)) continue;
    if (!RetMatches(asked, ret)) continue;
    found.push_back(std::move(candidate));
  }
  return found;
}

std::vector<WitnessCandidate> EditedRets(const AskedRecord& asked, const std::vector<Node>& rets, int64_t from,
                                         int64_t to, const std::set<std::string>& claimed) {
  const std::string entity_ref = asked.kind == TxnKind::kTimeTracking ? "EntityRef"
                                 : asked.kind == TxnKind::kBill       ? "VendorRef"
                                                                      : "PayeeEntityRef";
  std::vector<WitnessCandidate> found;
  for (const Node& ret : rets) {
    WitnessCandidate candidate = CandidateOf(ret);
    if (candidate.txn_id.empty() || claimed.contains(candidate.txn_id) || candidate.txn_date != asked.date) continue;
    if (!kv::EqualsIgnoreCase(kv::TrimBlanks(ret.selectSingleNode(entity_ref + "/FullName").text()), asked.entity)) {
      continue;
    }
    const std::optional<int64_t> created = ReadQBDateTime(candidate.time_created);
    const std::optional<int64_t> modified = ReadQBDateTime(kv::TrimBlanks(ret.selectSingleNode("TimeModified").text()));
    if (!created || !modified || *modified <= *created) continue;
    if (from != 0 && (*created < from || *created > to)) continue;
    found.push_back(std::move(candidate));
  }
  return found;
}

std::string AddAnswerOf(const AskedRecord& asked, const Node& ret) {
  const std::string rs_name = std::string(TxnName(asked.kind)) + "AddRs";
  std::string set_tag = "<QBXMLMsgsRs";
  if (!asked.message_set_id.empty()) {
    set_tag += " newMessageSetID=\"" + platform::xml::EscapeXmlAttribute(asked.message_set_id) +
               "\" messageSetStatusCode=\"0\"";
  }
  std::string answer = "<?xml version=\"1.0\" ?>\n<QBXML>\n" + set_tag + ">\n<" + rs_name;
  if (!asked.request_id.empty()) {
    answer += " requestID=\"" + platform::xml::EscapeXmlAttribute(asked.request_id) + "\"";
  }
  answer += " statusCode=\"0\" statusSeverity=\"Info\" statusMessage=\"Status OK\">\n";
  answer += ret.xml();
  answer += "\n</" + rs_name + ">\n</QBXMLMsgsRs>\n</QBXML>\n";
  return answer;
}

}  // namespace tessarine
