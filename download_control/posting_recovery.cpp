// What earlier runs left between QuickBooks and the service, settled by asking QuickBooks before this run adds
// anything, and the journaled add of this run's records: nothing the journal names is ever added a second time.

#include "download_control/posting_recovery.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "download_control/download_errors.h"
#include "download_control/line_walk.h"
#include "download_control/service_requests.h"
#include "platform/com/activation.h"
#include "platform/forms/presenter.h"

namespace tessarine {

using platform::forms::vbCritical;
using platform::forms::vbInformation;

StopRun::StopRun(std::string description) : kv::Error(kErrStopRun, std::move(description)) {}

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

std::vector<ListedRecord> ListedRecordsOf(const std::vector<std::string>& lines, bool time_mode) {
  std::vector<ListedRecord> listed;
  PostingWalk walk(lines, time_mode);
  for (;;) {
    WalkStep step = walk.Next();
    if (auto* time = std::get_if<TimeStep>(&step)) {
      listed.push_back({time->type, std::to_string(time->id), ""});
    } else if (auto* expense = std::get_if<ExpenseStep>(&step)) {
      listed.push_back({RecordType::kExpense, expense->record_id, SortItemIds(expense->ids)});
    } else {
      return listed;
    }
  }
}

namespace {

bool OfThisMode(RecordType type, bool time_mode) {
  return time_mode ? type != RecordType::kExpense : type == RecordType::kExpense;
}

bool Names(const JournalEntry& entry, const ListedRecord& record) {
  return NamesRecord(entry, record.type, record.record_id, record.item_ids);
}

std::string DamageMessage(const std::vector<JournalDamage>& damage, const std::filesystem::path& kept_aside) {
  std::string text = "The journal of what earlier downloads posted into this company file could not be read whole:";
  for (const JournalDamage& d : damage) text += "\r\n" + d.file.string() + ": " + d.what;
  if (!kept_aside.empty()) text += "\r\nThe damaged journal is kept as " + kept_aside.string() + ".";
  text +=
      "\r\nEvery record it may have named is looked for in QuickBooks before it is posted, so that none is posted "
      "twice.";
  return text;
}

std::string HistoryMessage(const PostingJournal& journal) {
  std::string text;
  if (journal.Found() == PostingJournal::Origin::kAdopted) {
    text = "The journal of earlier downloads into this company file was found under its earlier name\r\n\"" +
           journal.AdoptedFrom() + "\" and goes on under the new name.";
  } else {
    text =
        "No journal of earlier downloads into this company file lies beside it: the file is new to\r\n"
        "downloads, was renamed, copied or restored here from elsewhere, or its journal went missing.";
  }
  return text +
         "\r\nSo that no record is posted twice, each record is first looked for in QuickBooks; one found\r\n"
         "there is reported to Kalvor with the transaction found and not posted again.";
}

std::string UndecidedReason(const std::string& why) {
  return "Not posted: whether QuickBooks holds it already is left open (" + why + ") The next download asks again.";
}

}  // namespace

PostingRecovery::PostingRecovery(RecoveryWorld& world, JournalDisk* disk) : world_(world), disk_(disk) {}

bool PostingRecovery::HasErrorRecovery() const {
  return kv::qb::HasErrorRecovery(version_);
}

bool PostingRecovery::Open(const std::string& company_file) {
  try {
    // Read anew for every run: runs of other sites and of the other mode write it too.
    journal_.reset();
    journal_.emplace(company_file, JournalSeams{disk_, [this] { return world_.Now(); }});
    return true;
  } catch (const kv::Error& e) {
    world_.AskUser(
        e.description() + "\r\nNothing is posted into QuickBooks without it, so that no record is posted twice.",
        vbCritical);
    return false;
  }
}

bool PostingRecovery::SettleEarlierRuns(const std::string& site_code, bool time_mode, kv::qb::QBXMLVersion version,
                                        const std::vector<ListedRecord>& listed) {
  version_ = version;
  earlierEntries_.clear();
  undecidedEntries_.clear();
  reportedThisRun_.clear();
  matchedHow_.clear();
  claimedTxnIDs_.clear();
  currentEntry_.reset();
  qbClockAhead_.reset();
  if (!journal_) return false;
  if (journal_->Found() != PostingJournal::Origin::kOwn) world_.AskUser(HistoryMessage(*journal_), vbInformation);
  if (!TellAndClearDamage()) return false;
  // Whatever the journal may have lost is matched with no bound on when QuickBooks made it: the journal's own
  // times could not bound what it never noted.
  try {
    journal_->NoteDownloadBegun(time_mode);
  } catch (const kv::Error& e) {
    world_.AskUser(e.description() + "\r\nNothing was posted.", vbCritical);
    return false;
  }
  suspect_ = journal_->Suspect(time_mode);
  const std::string site = JournalSiteKey(site_code);
  auto listed_here = [&](const JournalEntry& entry) {
    if (entry.site != site || !OfThisMode(entry.type, time_mode)) return false;
    return std::any_of(listed.begin(), listed.end(), [&](const ListedRecord& r) { return Names(entry, r); });
  };
  for (JournalEntry& entry : journal_->Entries()) {
    // Still waited for by the service: it must outlive the keeping bound however long that goes on.
    if (listed_here(entry)) journal_->NoteListed(entry);
  }
  // Only now that the listing has kept what it names does anything age out.
  journal_->Compact();
  std::vector<std::string> gone;
  for (JournalEntry& entry : journal_->Entries()) {
    if (!SettleEntry(entry, listed_here(entry), gone)) return false;
  }
  if (!gone.empty()) {
    std::string text =
        "QuickBooks no longer holds what earlier downloads added for these records (the company file "
        "was restored from a backup, or the transactions were deleted):";
    for (const std::string& words : gone) text += "\r\n" + words;
    world_.AskUser(text + "\r\nThey are posted into QuickBooks again.", vbInformation);
  }
  return true;
}

bool PostingRecovery::TellAndClearDamage() {
  if (journal_->Damage().empty()) return true;
  const std::vector<JournalDamage> damage = journal_->Damage();
  std::filesystem::path kept_aside;
  try {
    kept_aside = journal_->ClearDamage();
  } catch (const kv::Error& e) {
    world_.AskUser(DamageMessage(damage, {}) + "\r\n" + e.description() + "\r\nNothing was posted.", vbCritical);
    return false;
  }
  world_.AskUser(DamageMessage(damage, kept_aside), vbCritical);
  return true;
}

bool PostingRecovery::SettleEntry(JournalEntry& entry, bool listed, std::vector<std::string>& gone) {
  const std::string words = RecordWords(entry.type, entry.record_id, entry.item_ids);
  if (entry.state == JournalEntry::State::kSent) {
    // Settled whoever noted it: this run's first add would replace the message set QuickBooks may keep of it.
    const WitnessAnswer witness = AskWitnessOfUnknown(entry);
    switch (witness.verdict) {
      case Witness::kCannotTell:
        world_.AskUser("QuickBooks could not tell whether it holds " + words +
                           ", which an earlier download was adding when it stopped:\r\n" + witness.why +
                           "\r\nNothing was posted; the next download asks QuickBooks again.",
                       vbCritical);
        return false;
      case Witness::kHasNot:
        journal_->Remove(entry);
        return true;
      case Witness::kUndecided:
        // Left as it is for the next download; only its own record waits.
        if (listed) undecidedEntries_.push_back({std::move(entry), UndecidedReason(witness.why)});
        return true;
      case Witness::kHas:
        journal_->NoteAnswer(entry, witness.answer);
        if (listed) earlierEntries_.push_back(std::move(entry));
        return true;
    }
  }
  // Entries of other sites and modes are reported by their own runs; one whose record the listing omits stays.
  if (!listed) return true;
  const WitnessAnswer witness = StillInQuickBooks(entry);
  if (witness.verdict == Witness::kCannotTell) {
    world_.AskUser("QuickBooks could not be asked whether it still holds " + words +
                       ", which an earlier download added:\r\n" + witness.why +
                       "\r\nNothing was posted; the next download asks QuickBooks again.",
                   vbCritical);
    return false;
  }
  if (witness.verdict == Witness::kUndecided) {
    undecidedEntries_.push_back({std::move(entry), UndecidedReason(witness.why)});
  } else if (witness.verdict == Witness::kHas) {
    // Found by its fields where the kept answer could not be read: the journal keeps the answer made from it.
    if (witness.answer != entry.answer) journal_->NoteAnswer(entry, witness.answer);
    earlierEntries_.push_back(std::move(entry));
  } else {
    gone.push_back(words);
    journal_->Remove(entry);
  }
  return true;
}

RecordAction PostingRecovery::ActionFor(const ListedRecord& record) {
  currentEntry_.reset();
  const auto copy = std::find_if(reportedThisRun_.begin(), reportedThisRun_.end(), [&](const ReportedRecord& r) {
    JournalEntry named;
    named.type = r.record.type;
    named.record_id = r.record.record_id;
    named.item_ids = r.record.item_ids;
    return Names(named, record);
  });
  if (copy != reportedThisRun_.end()) return {RecordAction::Kind::kReport, copy->answer, false, "", "", ""};
  const auto undecided = std::find_if(undecidedEntries_.begin(), undecidedEntries_.end(),
                                      [&](const UndecidedEntry& u) { return Names(u.entry, record); });
  if (undecided != undecidedEntries_.end())
    return {RecordAction::Kind::kLeavePending, "", false, "", "", undecided->reason};
  const auto earlier = std::find_if(earlierEntries_.begin(), earlierEntries_.end(),
                                    [&](const JournalEntry& e) { return Names(e, record); });
  if (earlier == earlierEntries_.end()) return {};
  RecordAction action{RecordAction::Kind::kReport, earlier->answer, true, "", "", ""};
  if (const auto how = matchedHow_.find(earlier->sequence); how != matchedHow_.end()) {
    action.matched_txn_id = TxnIDOfAnswer(earlier->answer);
    action.matched_how = how->second;
  }
  currentEntry_ = std::move(*earlier);
  earlierEntries_.erase(earlier);
  return action;
}

AddOutcome PostingRecovery::AddRecord(const std::string& site_code, const ListedRecord& record,
                                      const std::string& request, const std::string& message_set_id) {
  currentEntry_.reset();
  if (!journal_ || (record.record_id.empty() && record.item_ids.empty())) {
    // The run refuses to start without its journal and the walk fails a record without ids: neither comes here.
    return {"", "A record without its journal note is never added to QuickBooks.", false, "", ""};
  }
  const std::string words = RecordWords(record.type, record.record_id, record.item_ids);
  if (suspect_) {
    if (std::optional<AddOutcome> found = LookForUnnotedRecord(site_code, record, request, words)) return *found;
  }
  JournalEntry entry;
  try {
    entry = journal_->Note(site_code, record.type, record.record_id, record.item_ids,
                           HasErrorRecovery() ? message_set_id : std::string(), request, QBClockBoundForNextAdd());
  } catch (const kv::Error& e) {
    // Not added: without the note a stop after the add would post the record twice.
    return {"", e.description(), false, "", ""};
  }
  const QuickBooksExchange exchange = world_.ExchangeWithQuickBooks(request);
  if (exchange.failed && !exchange.reached) {
    // QuickBooks never saw the add.
    journal_->Remove(entry);
    return {"", exchange.failure, false, "", ""};
  }
  std::string answer = exchange.response;
  AddAnswerFacts facts = exchange.failed ? AddAnswerFacts{} : ReadAddAnswer(answer);
  if (facts.verdict == AddVerdict::kUnreadable) {
    // The add went out and its answer was lost, or came in a form that says neither.
    const std::optional<std::string> found = SettleUnknownAdd(entry, exchange, words);
    if (!found) {
      journal_->Remove(entry);
      return {answer, exchange.failed ? std::optional<std::string>(exchange.failure) : std::nullopt, false, "", ""};
    }
    answer = *found;
    facts = ReadAddAnswer(answer);
  } else if (facts.verdict == AddVerdict::kRefused) {
    // Refused by QuickBooks: nothing of it is there, so the next run may post it again.
    journal_->Remove(entry);
    return {answer, std::nullopt, false, "", ""};
  }
  // Durable before the report: nothing else may be trusted to remember it after a stop.
  NoteQuickBooksAnswer(entry, answer, facts);
  currentEntry_ = std::move(entry);
  return {answer, std::nullopt, false, "", ""};
}

std::optional<AddOutcome> PostingRecovery::LookForUnnotedRecord(const std::string& site_code,
                                                                const ListedRecord& record, const std::string& request,
                                                                const std::string& words) {
  const WitnessAnswer witness = MatchInQuickBooks(request, 0, words, 0);
  switch (witness.verdict) {
    case Witness::kHasNot:
      return std::nullopt;
    case Witness::kUndecided:
      return AddOutcome{"", UndecidedReason(witness.why), false, "", ""};
    case Witness::kCannotTell:
      throw StopRun("QuickBooks could not tell whether it holds " + words + " already:\r\n" + witness.why +
                    "\r\nNothing more was posted; the next download asks QuickBooks again.");
    case Witness::kHas:
      break;
  }
  JournalEntry entry = journal_->Note(site_code, record.type, record.record_id, record.item_ids, "", request);
  journal_->NoteAnswer(entry, witness.answer);
  currentEntry_ = std::move(entry);
  return AddOutcome{witness.answer, std::nullopt, true, TxnIDOfAnswer(witness.answer), witness.how};
}

std::optional<std::string> PostingRecovery::SettleUnknownAdd(JournalEntry& entry, const QuickBooksExchange& exchange,
                                                             const std::string& words) {
  const WitnessAnswer witness = AskWitnessOfUnknown(entry);
  if (witness.verdict == Witness::kCannotTell || witness.verdict == Witness::kUndecided) {
    throw StopRun((exchange.failed ? exchange.failure : "QuickBooks' answer to the add cannot be read.") +
                  "\r\nWhether QuickBooks added " + words + " cannot be told now: " + witness.why +
                  "\r\nNothing more was posted; the next download settles it with QuickBooks.");
  }
  if (witness.verdict == Witness::kHasNot) return std::nullopt;
  return witness.answer;
}

void PostingRecovery::NoteQuickBooksAnswer(JournalEntry& entry, const std::string& answer,
                                           const AddAnswerFacts& facts) {
  journal_->NoteAnswer(entry, answer);
  if (!facts.txn_id.empty()) claimedTxnIDs_.insert(facts.txn_id);
  // Taken after the answer came, so QuickBooks' clock is at least this far ahead (behind, when negative).
  if (facts.time_created) qbClockAhead_ = *facts.time_created - world_.Now();
}

int64_t PostingRecovery::QBClockBoundForNextAdd() {
  // Measured in this run only: either clock may have been set between runs. Until the run's first answer the
  // add is bounded by nothing, and a match of it looks at every transaction no other record claims. The margin
  // covers whole-second stamps on both sides and QuickBooks' clock stepping back since it was measured.
  return qbClockAhead_ ? world_.Now() + *qbClockAhead_ - kQuickBooksClockMargin : 0;
}

int64_t PostingRecovery::QBNowAtMost() {
  // Unmeasured, QuickBooks' clock may stand anywhere near the control's; a year is more than any clock is off.
  constexpr int64_t kUnmeasured = 366 * 24 * 60 * 60;
  return world_.Now() + qbClockAhead_.value_or(0) + (qbClockAhead_ ? kQuickBooksClockMargin : kUnmeasured);
}

PostingRecovery::AddWindow PostingRecovery::WindowOf(const JournalEntry& entry) {
  if (entry.qb_not_before == 0) return {};
  // The add's call ended before now, and no later than any QuickBooks call may last after it went out; QuickBooks'
  // clock then stood as this run measured it, or else as it did when the add was noted.
  const int64_t sent = entry.qb_not_before + kQuickBooksClockMargin;
  const int64_t ahead = qbClockAhead_.value_or(sent - entry.noted_at);
  const int64_t call_limit = std::chrono::ceil<std::chrono::seconds>(platform::com::RemoteCallTimeout()).count();
  return {entry.qb_not_before, std::min(world_.Now() + ahead, sent + call_limit) + kQuickBooksClockMargin};
}

void PostingRecovery::NoteReport(const ListedRecord& record, const std::string& answer, bool accepted) {
  // Kept while the service has not accepted the report: the next run finds the record listed again and reports
  // it with QuickBooks' answer instead of adding it.
  if (currentEntry_ && journal_ && accepted) journal_->NoteReported(*currentEntry_);
  currentEntry_.reset();
  if (!answer.empty()) reportedThisRun_.push_back({record, answer});
}

}  // namespace tessarine
