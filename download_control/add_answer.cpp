// The one reader of QuickBooks' answer to an add, and of the times QuickBooks stamps its transactions with.

#include "download_control/add_answer.h"

#include <ctime>

#include "platform/base/text.h"
#include "platform/xml/dom.h"

namespace tessarine {

namespace {

using platform::xml::Node;

int ReadDigits(std::string_view text, size_t at, size_t count, bool& ok) {
  int value = 0;
  if (at + count > text.size()) {
    ok = false;
    return 0;
  }
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') ok = false;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

AddAnswerFacts ReadAddAnswer(std::string_view answer) {
  AddAnswerFacts facts;
  platform::xml::Document doc;
  if (answer.empty() || !doc.LoadXml(answer)) return facts;
  const Node messages = doc.documentElement().selectSingleNode("QBXMLMsgsRs");
  if (!messages) return facts;
  for (Node rs = messages.firstChild(); rs; rs = rs.nextSibling()) {
    if (rs.nodeType() != platform::xml::NodeType::kElement || !rs.nodeName().ends_with("AddRs")) continue;
    facts.verdict = rs.getAttribute("statusCode") == "0" ? AddVerdict::kTook : AddVerdict::kRefused;
    for (Node ret = rs.firstChild(); ret; ret = ret.nextSibling()) {
      if (ret.nodeType() != platform::xml::NodeType::kElement || !ret.nodeName().ends_with("Ret")) continue;
      const Node txn_id = ret.selectSingleNode("TxnID");
      if (!txn_id) continue;
      facts.verdict = AddVerdict::kTook;
      facts.ret_name = ret.nodeName();
      facts.txn_id = std::string(kv::TrimBlanks(txn_id.text()));
      facts.time_created = ReadQBDateTime(kv::TrimBlanks(ret.selectSingleNode("TimeCreated").text()));
      return facts;
    }
    if (facts.verdict == AddVerdict::kTook) return facts;
  }
  return facts;
}

std::string TxnIDOfAnswer(std::string_view answer) {
  return ReadAddAnswer(answer).txn_id;
}

std::optional<int64_t> ReadQBDateTime(std::string_view text) {
  bool ok = true;
  std::tm tm{};
  tm.tm_year = ReadDigits(text, 0, 4, ok) - 1900;
  tm.tm_mon = ReadDigits(text, 5, 2, ok) - 1;
  tm.tm_mday = ReadDigits(text, 8, 2, ok);
  tm.tm_hour = ReadDigits(text, 11, 2, ok);
  tm.tm_min = ReadDigits(text, 14, 2, ok);
  tm.tm_sec = ReadDigits(text, 17, 2, ok);
  if (!ok || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  std::string_view zone = text.substr(19);
  if (zone.empty()) {
    tm.tm_isdst = -1;
    const time_t local = std::mktime(&tm);
    if (local == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(local);
  }
  const int64_t utc = static_cast<int64_t>(timegm(&tm));
  if (zone == "Z") return utc;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
  const int64_t offset = (ReadDigits(zone, 1, 2, ok) * 60 + ReadDigits(zone, 4, 2, ok)) * 60;
  if (!ok) return std::nullopt;
  // The local time is ahead of UTC by a positive offset.
  return zone[0] == '+' ? utc - offset : utc + offset;
}

}  // namespace tessarine
