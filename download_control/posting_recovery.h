#pragma once

// The download's recovery: the company file's journal, the witness QuickBooks is asked as, and the settling of
// what earlier runs left between QuickBooks and the service (records added but never reported, adds nobody heard
// the answer to). A part of its own with one door: it is given a way to exchange a request with QuickBooks, the
// journal's disk, a clock and a way to ask the user, and gives back for each listed record what to do with it:
// add it, report it with an answer, or leave it pending with a reason. It keeps no forms and no counts.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/qbxml_version.h"
#include "download_control/journal_file.h"
#include "download_control/posting_journal.h"
#include "download_control/record_type.h"
#include "download_control/witness_queries.h"
#include "platform/base/error.h"
#include "platform/xml/dom.h"

namespace tessarine {

// One request to QuickBooks and what came of it.
struct QuickBooksExchange {
  std::string response;
  bool failed = false;
  std::string failure;  // why, when it failed
  // QuickBooks was handed the request: a failure after that leaves what QuickBooks did unknown.
  bool reached = false;
};

// What the recovery needs of the world; the control gives the real one, tests a fake.
class RecoveryWorld {
 public:
  virtual ~RecoveryWorld() = default;
  // Sends one request over a connection and session of its own.
  virtual QuickBooksExchange ExchangeWithQuickBooks(const std::string& request) = 0;
  // A message box of that style (icon and buttons); the button pressed.
  virtual int AskUser(const std::string& text, int style) = 0;
  // Unix seconds by the control's clock.
  virtual int64_t Now() = 0;
};

// Nothing more may be posted in this run: what the recovery could not settle stays for the next download. The
// one exception the recovery throws; its description is the user's message.
class StopRun : public kv::Error {
 public:
  explicit StopRun(std::string description);
};

// How far QuickBooks' clock may step back within a run (a time service correcting it), or forward past an add's
// end, without a record's own transaction falling outside the times its add can have made it in.
inline constexpr int64_t kQuickBooksClockMargin = 10 * 60;

// A record of the listing as the recovery names it.
struct ListedRecord {
  RecordType type = RecordType::kTime;
  std::string record_id;
  std::string item_ids;  // sorted, as the journal keeps them
};

// What to do with a listed record before it is added.
struct RecordAction {
  enum class Kind { kAdd, kReport, kLeavePending } kind = Kind::kAdd;
  std::string answer;             // kReport: QuickBooks' answer to report with
  bool from_earlier_run = false;  // kReport: QuickBooks held the record before this run
  std::string matched_txn_id;     // kReport: found by matching its fields, as this transaction
  std::string matched_how;        // ...and what of it matched, for the user to check
  std::string reason;             // kLeavePending: the grid's reason
};

// What came of a journaled add: QuickBooks' answer to report (empty when QuickBooks never had the add), or the
// failure to show. A record found in QuickBooks instead of added says so.
struct AddOutcome {
  std::string answer;
  std::optional<std::string> failure;
  bool from_earlier_run = false;
  std::string matched_txn_id;
  std::string matched_how;
};

class PostingRecovery {
 public:
  // disk: the journal's; the real disk when null.
  explicit PostingRecovery(RecoveryWorld& world, JournalDisk* disk = nullptr);

  // Opens the company file's journal for a run, telling the user why when it cannot: then nothing may be posted.
  bool Open(const std::string& company_file);
  // Before the first add: the journal's damage told and cleared, the listing's entries kept from ageing, and
  // every entry whose add has no known outcome settled with QuickBooks, of any site and mode, so that no add of
  // this run replaces the one message set QuickBooks still keeps an answer of. False, with the reason told, when
  // QuickBooks cannot be asked: then nothing may be added.
  bool SettleEarlierRuns(const std::string& site_code, bool time_mode, kv::qb::QBXMLVersion version,
                         const std::vector<ListedRecord>& listed);

  // What to do with a listed record: report a copy this run already reported or one QuickBooks holds from an
  // earlier run, leave one pending whose presence in QuickBooks is left open, else add it.
  RecordAction ActionFor(const ListedRecord& record);
  // The journaled add: the record noted before the request goes out and QuickBooks' answer noted as soon as it
  // comes; while the journal may have lost entries, the record is first looked for in QuickBooks. Throws StopRun
  // when the add went out and whether QuickBooks took it cannot be told.
  AddOutcome AddRecord(const std::string& site_code, const ListedRecord& record, const std::string& request,
                       const std::string& message_set_id);
  // The record's status report is done with this answer: accepted, its entry is noted as reported; either way
  // a later copy of it in the listing is reported with the same answer.
  void NoteReport(const ListedRecord& record, const std::string& answer, bool accepted);

  // Whether QuickBooks answers adds with an error-recovery message set id (qbXML 2.0).
  bool HasErrorRecovery() const;

 private:
  enum class Witness { kHas, kHasNot, kCannotTell, kUndecided };
  struct WitnessAnswer {
    Witness verdict = Witness::kCannotTell;
    std::string answer;  // kHas: QuickBooks' answer to the add, kept or made from the transaction found
    std::string why;     // kCannotTell: what failed; kUndecided: why it is left open
    std::string how;     // kHas by the record's fields: what of the transaction matched
  };
  // Where the add of a lost answer can have made its transaction, on QuickBooks' clock: from the note's bound
  // until the add's call could have ended. Unknown (from 0) when nothing measured QuickBooks' clock before it.
  struct AddWindow {
    int64_t from = 0;
    int64_t to = 0;
  };
  struct UndecidedEntry {
    JournalEntry entry;
    std::string reason;
  };
  struct ReportedRecord {
    ListedRecord record;
    std::string answer;
  };

  // Damage of the journal is told and the journal written anew; false when it cannot be.
  bool TellAndClearDamage();
  // One entry of an earlier run asked of QuickBooks: an add without a known outcome settled, a listed record's
  // kept answer checked. False, with the reason told, when QuickBooks cannot be asked.
  bool SettleEntry(JournalEntry& entry, bool listed, std::vector<std::string>& gone);
  // An add whose outcome is unknown: a status check while its message set is provably QuickBooks' last one,
  // else a query for a transaction that matches it.
  WitnessAnswer AskWitnessOfUnknown(const JournalEntry& entry);
  // A transaction matching the add request, created at or after qb_not_before on QuickBooks' clock (0: no bound)
  // and claimed by no other record; the user picks when several match. exclude_sequence is the record's own
  // entry, if any. kUndecided too when QuickBooks answers but even its narrowest page cannot tell. With a window
  // (an add that went out and whose answer was lost), a transaction changed since its add is found too.
  WitnessAnswer MatchInQuickBooks(const std::string& request, int64_t qb_not_before, const std::string& record_words,
                                  uint64_t exclude_sequence, std::optional<AddWindow> edited = std::nullopt);
  // No transaction matches every field of a lost answer's add: one that a bookkeeper changed since it was made
  // inside the add's window is the record; without a window the user is asked about it.
  WitnessAnswer MatchEdited(const AskedRecord& asked, const std::vector<platform::xml::Node>& rets,
                            const AddWindow& window, const std::set<std::string>& claimed,
                            const std::string& record_words);
  // Every transaction of the asked record's entity that may be it: those of its date, or, when a day holds more
  // than one answer gives, those QuickBooks changed at or after qb_not_before until QuickBooks' now, in pages
  // narrowed until each is whole (one second of changes asked for whole). Nothing, with why, when a full page's
  // times cannot narrow it; throws kv::Error when a query fails.
  std::optional<std::vector<platform::xml::Node>> MatchCandidates(const AskedRecord& asked, int64_t qb_not_before,
                                                                  std::string& why);
  // The window of a noted add whose answer is unknown.
  AddWindow WindowOf(const JournalEntry& entry);
  // The latest QuickBooks' clock can read now, as far as this run measured it.
  int64_t QBNowAtMost();
  // Whether QuickBooks still holds the transaction of a kept answer, as the record its add asked for (after a
  // restored backup QuickBooks may have given the TxnID to another transaction).
  // It is the record while its TimeCreated is the one the kept answer names: a bookkeeper's edit changes its
  // fields, never that. A kept answer that cannot be read leaves the record to be found by its fields.
  WitnessAnswer StillInQuickBooks(const JournalEntry& entry);
  // While the journal may have lost notes, or never had the file's history: the record looked for in QuickBooks
  // before it is added. Its outcome when QuickBooks holds it or cannot say; nothing when it is to be added.
  std::optional<AddOutcome> LookForUnnotedRecord(const std::string& site_code, const ListedRecord& record,
                                                 const std::string& request, const std::string& words);
  // An add that went out and whose answer was lost or cannot be read: QuickBooks is asked before anything else
  // is added. The answer to report, or nothing when QuickBooks has nothing of it.
  std::optional<std::string> SettleUnknownAdd(JournalEntry& entry, const QuickBooksExchange& exchange,
                                              const std::string& words);
  // QuickBooks' answer to an add came: its TxnID is this run's, and its TimeCreated measures QuickBooks' clock
  // against the control's.
  void NoteQuickBooksAnswer(JournalEntry& entry, const std::string& answer, const AddAnswerFacts& facts);
  // The earliest TimeCreated, on QuickBooks' clock, the transaction of an add about to go out can have.
  int64_t QBClockBoundForNextAdd();

  RecoveryWorld& world_;
  JournalDisk* disk_;
  kv::qb::QBXMLVersion version_ = kv::qb::QBXMLVersion::kUS1_0;
  std::optional<PostingJournal> journal_;
  // This run's state, begun anew by SettleEarlierRuns.
  std::vector<JournalEntry> earlierEntries_;    // listed records QuickBooks holds from earlier runs
  std::map<uint64_t, std::string> matchedHow_;  // of those, the entries a match of fields found, and how
  std::vector<UndecidedEntry> undecidedEntries_;
  std::vector<ReportedRecord> reportedThisRun_;
  std::optional<JournalEntry> currentEntry_;  // the entry of the record being added and reported
  // The transactions records of this run were found or made as, so that no second record takes one of them.
  std::set<std::string> claimedTxnIDs_;
  // While the journal may have lost entries, every listed record is looked for in QuickBooks before it is added.
  bool suspect_ = false;
  // How far QuickBooks' clock was ahead of the control's at this run's last answered add (at least: the add took
  // some time); nothing before the run's first answer.
  std::optional<int64_t> qbClockAhead_;
};

// A record as the messages name it ("the time record 101").
std::string RecordWords(RecordType type, const std::string& record_id, const std::string& item_ids);

// The records of the downloaded lines as the mode's walk hands them out; lines that make up no record are not
// listed, as they are not posted.
std::vector<ListedRecord> ListedRecordsOf(const std::vector<std::string>& lines, bool time_mode);

}  // namespace tessarine
