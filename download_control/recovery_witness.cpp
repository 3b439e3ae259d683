// Asking QuickBooks whether it holds a record: its error-recovery memory only where that provably still holds
// the record's message set, else the transactions themselves, found by their TxnID or by their fields.

#include <algorithm>
#include <utility>

#include "download_control/download_errors.h"
#include "download_control/message_sets.h"
#include "download_control/posting_recovery.h"
#include "platform/base/text.h"
#include "platform/forms/presenter.h"

namespace tessarine {

namespace {

// Several transactions match: the user says which, if any, is the record. Only No posts it anew; Cancel, and an
// input that closed, leave it for the next download to ask again, so no answer but a deliberate one posts it.
int AskWhichMatches(RecoveryWorld& world, const std::string& record_words,
                    const std::vector<WitnessCandidate>& candidates) {
  std::string text = "QuickBooks may hold " + record_words + " already (no answer to an earlier add of it was kept), " +
                     "and QuickBooks holds " + std::to_string(candidates.size()) + " transactions that match it:";
  for (const WitnessCandidate& c : candidates) {
    text += "\r\nTxnID " + c.txn_id + ", dated " + c.txn_date + ", created " + c.time_created;
  }
  text +=
      "\r\nIs the record the first of them? Yes: it is reported to Kalvor with that transaction and not posted "
      "again. No: none of them is the record, and it is posted anew. Cancel: it is left for the next download.";
  return world.AskUser(text, platform::forms::vbYesNoCancel + platform::forms::vbQuestion);
}

}  // namespace

PostingRecovery::WitnessAnswer PostingRecovery::AskWitnessOfUnknown(const JournalEntry& entry) {
  if (!entry.message_set_id.empty() && HasErrorRecovery() && journal_->IsLastMessageSet(entry)) {
    const QuickBooksExchange check =
        world_.ExchangeWithQuickBooks(MessageSetStatusCheck(version_, entry.message_set_id));
    if (!check.failed && OutcomeOfStatusCheck(check.response) == MessageSetOutcome::kProcessed) {
      const AddAnswerFacts kept = ReadAddAnswer(check.response);
      if (kept.verdict == AddVerdict::kRefused) return {Witness::kHasNot, "", "", ""};
      if (kept.verdict == AddVerdict::kTook) {
        if (!kept.txn_id.empty()) claimedTxnIDs_.insert(kept.txn_id);
        return {Witness::kHas, check.response, "", ""};
      }
    }
    // 600 says only that QuickBooks keeps nothing of it any more (another message set of this application came
    // in between, or a clear); a failed check, or a kept answer that cannot be read, says nothing. The
    // transactions themselves decide.
  }
  WitnessAnswer witness =
      MatchInQuickBooks(entry.request, entry.qb_not_before, RecordWords(entry.type, entry.record_id, entry.item_ids),
                        entry.sequence, WindowOf(entry));
  if (witness.verdict == Witness::kHas) matchedHow_[entry.sequence] = witness.how;
  return witness;
}

std::optional<std::vector<platform::xml::Node>> PostingRecovery::MatchCandidates(const AskedRecord& asked,
                                                                                 int64_t qb_not_before,
                                                                                 std::string& why) {
  const kv::qb::QBXMLVersion version = version_;
  const auto ask = [&](const std::string& query) {
    const QuickBooksExchange exchange = world_.ExchangeWithQuickBooks(query);
    if (exchange.failed) throw kv::Error(kErrQuickBooksQuery, exchange.failure);
    return QueryRets(exchange.response, asked.kind);
  };
  std::vector<platform::xml::Node> rets = ask(MatchQuery(version, asked));
  if (rets.size() < static_cast<size_t>(kMatchQueryMaxReturned)) return rets;
  // A full page may have left the record out. QuickBooks changed the record's transaction, if it has one, at or
  // after the bound and before its now; ranges of that time are split where the full page's own times fall, so
  // each part is narrower than the range, until each answer is whole. One second of changes that still fills a
  // page is asked for whole: no cap then leaves a record out.
  rets.clear();
  struct Range {
    int64_t from, to;  // from 0: since QuickBooks began
  };
  std::vector<Range> ranges{{qb_not_before, std::max(qb_not_before, QBNowAtMost())}};
  while (!ranges.empty()) {
    const Range range = ranges.back();
    ranges.pop_back();
    const std::optional<int64_t> from = range.from != 0 ? std::optional<int64_t>(range.from) : std::nullopt;
    const bool one_second = range.from >= range.to;
    std::vector<platform::xml::Node> page = ask(ModifiedMatchQuery(version, asked, from, range.to, one_second));
    if (one_second || page.size() < static_cast<size_t>(kMatchQueryMaxReturned)) {
      rets.insert(rets.end(), page.begin(), page.end());
      continue;
    }
    std::vector<int64_t> times;
    for (const platform::xml::Node& ret : page) {
      if (auto t = ReadQBDateTime(kv::TrimBlanks(ret.selectSingleNode("TimeModified").text()))) times.push_back(*t);
    }
    if (times.empty()) {
      why = "QuickBooks' answer for " + asked.entity + " is full, and gives no time of change to narrow it by.";
      return std::nullopt;
    }
    std::sort(times.begin(), times.end());
    const int64_t split = std::clamp(times[times.size() / 2], range.from, range.to - 1);
    ranges.push_back({range.from, split});
    ranges.push_back({split + 1, range.to});
  }
  return rets;
}

PostingRecovery::WitnessAnswer PostingRecovery::MatchInQuickBooks(const std::string& request, int64_t qb_not_before,
                                                                  const std::string& record_words,
                                                                  uint64_t exclude_sequence,
                                                                  std::optional<AddWindow> edited) {
  try {
    const AskedRecord asked = ReadAddRequest(request);
    std::string why;
    const std::optional<std::vector<platform::xml::Node>> rets = MatchCandidates(asked, qb_not_before, why);
    if (!rets) return {Witness::kUndecided, "", why, ""};
    if (rets->empty()) return {Witness::kHasNot, "", "", ""};
    std::set<std::string> claimed = journal_->TxnIDsNamed(exclude_sequence);
    claimed.insert(claimedTxnIDs_.begin(), claimedTxnIDs_.end());
    std::vector<WitnessCandidate> candidates = MatchingRets(asked, *rets, qb_not_before, claimed);
    if (candidates.empty()) {
      if (edited) return MatchEdited(asked, *rets, *edited, claimed, record_words);
      return {Witness::kHasNot, "", "", ""};
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const WitnessCandidate& a, const WitnessCandidate& b) {
      return ReadQBDateTime(a.time_created).value_or(0) < ReadQBDateTime(b.time_created).value_or(0);
    });
    if (candidates.size() > 1) {
      const int choice = AskWhichMatches(world_, record_words, candidates);
      if (choice == platform::forms::vbNo) return {Witness::kHasNot, "", "", ""};
      if (choice != platform::forms::vbYes) {
        return {Witness::kUndecided, "", "QuickBooks holds several transactions that match it.", ""};
      }
    }
    claimedTxnIDs_.insert(candidates.front().txn_id);
    return {Witness::kHas, AddAnswerOf(asked, candidates.front().ret), "", "every field the add set matched"};
  } catch (const kv::Error& e) {
    return {Witness::kCannotTell, "", e.description(), ""};
  }
}

PostingRecovery::WitnessAnswer PostingRecovery::MatchEdited(const AskedRecord& asked,
                                                            const std::vector<platform::xml::Node>& rets,
                                                            const AddWindow& window,
                                                            const std::set<std::string>& claimed,
                                                            const std::string& record_words) {
  std::vector<WitnessCandidate> edited = EditedRets(asked, rets, window.from, window.to, claimed);
  if (edited.empty()) return {Witness::kHasNot, "", "", ""};
  std::stable_sort(edited.begin(), edited.end(), [](const WitnessCandidate& a, const WitnessCandidate& b) {
    return ReadQBDateTime(a.time_created).value_or(0) < ReadQBDateTime(b.time_created).value_or(0);
  });
  const WitnessCandidate& first = edited.front();
  const std::string how =
      "changed in QuickBooks since it was added; found by its kind, name, date and when QuickBooks created it";
  // Inside the add's own window on QuickBooks' clock, one changed transaction can only be the add's own.
  if (window.from != 0 && edited.size() == 1) {
    claimedTxnIDs_.insert(first.txn_id);
    return {Witness::kHas, AddAnswerOf(asked, first.ret), "", how};
  }
  std::string text = "QuickBooks may hold " + record_words + " already (no answer to an earlier add of it was " +
                     "kept). No transaction matches it in every field, but " +
                     (edited.size() == 1 ? std::string("this one of its kind, name and date was")
                                         : std::to_string(edited.size()) + " of its kind, name and date were") +
                     " changed since it was created, as a bookkeeper's edit changes the record:";
  for (const WitnessCandidate& c : edited) text += "\r\nTxnID " + c.txn_id + ", created " + c.time_created;
  text +=
      "\r\nIs the record the first of them? Yes: it is reported to Kalvor with that transaction and not posted "
      "again. No: it is posted anew. Cancel: it is left for the next download.";
  const int choice = world_.AskUser(text, platform::forms::vbYesNoCancel + platform::forms::vbQuestion);
  if (choice == platform::forms::vbNo) return {Witness::kHasNot, "", "", ""};
  if (choice != platform::forms::vbYes) {
    return {Witness::kUndecided, "",
            "QuickBooks holds TxnID " + first.txn_id + ", created " + first.time_created +
                " and changed since, which may be it as edited there.",
            ""};
  }
  claimedTxnIDs_.insert(first.txn_id);
  return {Witness::kHas, AddAnswerOf(asked, first.ret), "", how + " (taken by the user)"};
}

PostingRecovery::WitnessAnswer PostingRecovery::StillInQuickBooks(const JournalEntry& entry) {
  try {
    const AskedRecord asked = ReadAddRequest(entry.request);
    const AddAnswerFacts kept = ReadAddAnswer(entry.answer);
    if (kept.txn_id.empty() || kept.ret_name != std::string(TxnName(asked.kind)) + "Ret") {
      // The journal's copy of the answer was damaged: the record is looked for as any the damage may have named.
      WitnessAnswer witness =
          MatchInQuickBooks(entry.request, 0, RecordWords(entry.type, entry.record_id, entry.item_ids), entry.sequence);
      if (witness.verdict == Witness::kHas) matchedHow_[entry.sequence] = witness.how;
      return witness;
    }
    const QuickBooksExchange exchange = world_.ExchangeWithQuickBooks(TxnIDQuery(version_, asked.kind, kept.txn_id));
    if (exchange.failed) return {Witness::kCannotTell, "", exchange.failure, ""};
    const std::vector<platform::xml::Node> rets = QueryRets(exchange.response, asked.kind);
    if (rets.empty()) return {Witness::kHasNot, "", "", ""};
    // The TxnID alone is not the record: a company file restored from a backup hands out the ids again, and
    // only the time it was created tells the two apart. What a bookkeeper edits is not compared.
    const std::optional<int64_t> created =
        ReadQBDateTime(kv::TrimBlanks(rets.front().selectSingleNode("TimeCreated").text()));
    const bool same = kept.time_created ? created == kept.time_created : RetMatches(asked, rets.front());
    if (!same) return {Witness::kHasNot, "", "", ""};
    claimedTxnIDs_.insert(kept.txn_id);
    return {Witness::kHas, entry.answer, "", ""};
  } catch (const kv::Error& e) {
    return {Witness::kCannotTell, "", e.description(), ""};
  }
}

}  // namespace tessarine
