// Asking QuickBooks whether it holds a record: its error-recovery memory only where that provably still holds
// the record's message set, else the transactions themselves.

#include <algorithm>
#include <utility>

#include "download_control/kvr_download_ctl.h"
#include "download_control/message_sets.h"
#include "download_control/module_state.h"
#include "download_control/service_requests.h"
#include "download_control/witness_queries.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/forms/presenter.h"

namespace tessarine {

using platform::forms::MsgBox;

std::string RecordWords(RecordType type, const std::string& record_id, const std::string& item_ids) {
  switch (type) {
    case RecordType::kTime:
      return "the time record " + record_id;
    case RecordType::kLeave:
      return "the leave record " + record_id;
    case RecordType::kExpense:
      break;
  }
  if (record_id.empty()) return "the expense with the item ids " + item_ids;
  return "the expense " + record_id + " (item ids " + item_ids + ")";
}

namespace {

// Several transactions match: the user says which, if any, is the record. Only No posts it anew; Cancel, and an
// input that closed, leave it for the next download to ask again, so no answer but a deliberate one posts it.
int AskWhichMatches(const std::string& record_words, const std::vector<WitnessCandidate>& candidates) {
  std::string text = "QuickBooks may hold " + record_words + " already (no answer to an earlier add of it was kept), " +
                     "and QuickBooks holds " + std::to_string(candidates.size()) + " transactions that match it:";
  for (const WitnessCandidate& c : candidates) {
    text += "\r\nTxnID " + c.txn_id + ", dated " + c.txn_date + ", created " + c.time_created;
  }
  text +=
      "\r\nIs the record the first of them? Yes: it is reported to Kalvor with that transaction and not posted "
      "again. No: none of them is the record, and it is posted anew. Cancel: it is left for the next download.";
  return MsgBox(text, platform::forms::vbYesNoCancel + platform::forms::vbQuestion);
}

}  // namespace

KVRDowloadctl::WitnessAnswer KVRDowloadctl::AskWitnessOfUnknown(const JournalEntry& entry) {
  if (!entry.message_set_id.empty() && kv::qb::HasErrorRecovery(Module().session.QBXMLVersionCode) &&
      journal_->IsLastMessageSet(entry)) {
    std::string kept;
    if (AskMessageSetStatus(entry.message_set_id, kept) == MessageSetOutcome::kProcessed) {
      if (QuickBooksRefusedRecord(kept)) return {Witness::kHasNot, "", ""};
      if (QuickBooksTookRecord(kept)) {
        const AddAnswerFacts facts = ReadAddAnswer(kept);
        if (!facts.txn_id.empty()) claimedTxnIDs_.insert(facts.txn_id);
        return {Witness::kHas, std::move(kept), ""};
      }
    }
    // 600 says only that QuickBooks keeps nothing of it any more (another message set of this application came
    // in between, or a clear); a failed check, or a kept answer that cannot be read, says nothing. The
    // transactions themselves decide.
  }
  WitnessAnswer witness = MatchInQuickBooks(entry.request, entry.qb_not_before,
                                            RecordWords(entry.type, entry.record_id, entry.item_ids), entry.sequence);
  if (witness.verdict == Witness::kHas) matchedSequences_.insert(entry.sequence);
  return witness;
}

std::optional<std::vector<platform::xml::Node>> KVRDowloadctl::MatchCandidates(const AskedRecord& asked,
                                                                               int64_t qb_not_before,
                                                                               std::string& why) {
  const kv::qb::QBXMLVersion version = Module().session.QBXMLVersionCode;
  const auto ask = [&](const std::string& query) {
    const QBRequestResult result = SendQBRequest(query);
    if (result.error) throw kv::Error(1, result.error_text);
    return QueryRets(result.response, asked.kind);
  };
  std::vector<platform::xml::Node> rets = ask(MatchQuery(version, asked));
  if (rets.size() < static_cast<size_t>(kMatchQueryMaxReturned)) return rets;
  // A full page may have left the record out. QuickBooks changed the record's transaction, if it has one, at or
  // after the bound; ranges of that time are split where the full page's own times fall until each answer is
  // whole. One second of changes that still fills a page is more than QuickBooks can say in one answer.
  rets.clear();
  struct Range {
    std::optional<int64_t> from, to;
  };
  std::vector<Range> ranges{{qb_not_before != 0 ? std::optional<int64_t>(qb_not_before) : std::nullopt, {}}};
  while (!ranges.empty()) {
    const Range range = ranges.back();
    ranges.pop_back();
    std::vector<platform::xml::Node> page = ask(ModifiedMatchQuery(version, asked, range.from, range.to));
    if (page.size() < static_cast<size_t>(kMatchQueryMaxReturned)) {
      rets.insert(rets.end(), page.begin(), page.end());
      continue;
    }
    if (range.from && range.to && *range.from >= *range.to) {
      why = "QuickBooks holds more transactions of " + asked.entity + " changed in one second than one answer gives.";
      return std::nullopt;
    }
    std::vector<int64_t> times;
    for (const platform::xml::Node& ret : page) {
      if (auto t = ReadQBDateTime(kv::TrimBlanks(ret.selectSingleNode("TimeModified").text()))) times.push_back(*t);
    }
    std::sort(times.begin(), times.end());
    int64_t split = times.empty() ? 0 : times[times.size() / 2];
    if (range.from) split = std::max(split, *range.from);
    if (range.to) split = std::min(split, *range.to - 1);
    ranges.push_back({range.from, split});
    ranges.push_back({split + 1, range.to});
  }
  return rets;
}

KVRDowloadctl::WitnessAnswer KVRDowloadctl::MatchInQuickBooks(const std::string& request, int64_t qb_not_before,
                                                              const std::string& record_words,
                                                              uint64_t exclude_sequence) {
  try {
    const AskedRecord asked = ReadAddRequest(request);
    std::string why;
    const std::optional<std::vector<platform::xml::Node>> rets = MatchCandidates(asked, qb_not_before, why);
    if (!rets) return {Witness::kUndecided, "", why};
    std::set<std::string> claimed = claimedTxnIDs_;
    for (const JournalEntry& other : journal_->Entries()) {
      if (other.sequence == exclude_sequence || other.answer.empty()) continue;
      const std::string txn_id = TxnIDOfAnswer(other.answer);
      if (!txn_id.empty()) claimed.insert(txn_id);
    }
    std::vector<WitnessCandidate> candidates = MatchingRets(asked, *rets, qb_not_before, claimed);
    if (candidates.empty()) return {Witness::kHasNot, "", ""};
    std::stable_sort(candidates.begin(), candidates.end(), [](const WitnessCandidate& a, const WitnessCandidate& b) {
      return ReadQBDateTime(a.time_created).value_or(0) < ReadQBDateTime(b.time_created).value_or(0);
    });
    if (candidates.size() > 1) {
      const int choice = AskWhichMatches(record_words, candidates);
      if (choice == platform::forms::vbNo) return {Witness::kHasNot, "", ""};
      if (choice != platform::forms::vbYes) {
        return {Witness::kUndecided, "", "QuickBooks holds several transactions that match it."};
      }
    }
    claimedTxnIDs_.insert(candidates.front().txn_id);
    return {Witness::kHas, AddAnswerOf(asked, candidates.front().ret), ""};
  } catch (const kv::Error& e) {
    return {Witness::kCannotTell, "", e.description()};
  }
}

std::optional<bool> KVRDowloadctl::StillInQuickBooks(const JournalEntry& entry, std::string& why) {
  try {
    const AskedRecord asked = ReadAddRequest(entry.request);
    const std::string txn_id = TxnIDOfAnswer(entry.answer);
    if (txn_id.empty()) {
      why = "QuickBooks' answer noted for it names no transaction.";
      return std::nullopt;
    }
    const QBRequestResult result = SendQBRequest(TxnIDQuery(Module().session.QBXMLVersionCode, asked.kind, txn_id));
    if (result.error) {
      why = result.error_text;
      return std::nullopt;
    }
    const std::vector<platform::xml::Node> rets = QueryRets(result.response, asked.kind);
    // The TxnID alone is not the record: a company file restored from a backup hands out the ids again.
    const bool there = !rets.empty() && RetMatches(asked, rets.front());
    if (there) claimedTxnIDs_.insert(txn_id);
    return there;
  } catch (const kv::Error& e) {
    why = e.description();
    return std::nullopt;
  }
}

MessageSetOutcome KVRDowloadctl::AskMessageSetStatus(const std::string& message_set_id, std::string& kept) {
  QBRequestResult result = SendQBRequest(MessageSetStatusCheck(Module().session.QBXMLVersionCode, message_set_id));
  if (result.error) return MessageSetOutcome::kUnknown;
  kept = std::move(result.response);
  return OutcomeOfStatusCheck(kept);
}

}  // namespace tessarine
