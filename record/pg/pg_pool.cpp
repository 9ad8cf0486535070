/*
 * Keeps the record of burns and the pool of values in a PostgreSQL database. Nearly every
 * operation starts with Ready, which connects, brings the schema up to date, takes the station's
 * claim, abandons reservations whose answer was lost and sends kept completions, in that order. A
 * burn runs through Reserve and then Complete; a completion that cannot be delivered goes into the
 * spool, and a later Ready writes it. Work of several statements runs in a Transaction that is
 * undone unless Commit is reached, so an early return changes nothing. Failures come back as
 * journal results, with their text in Detail.
 */
#include "record/pool_journal.h"

#include <utility>

#include "record/journal_rules.h"
#include "record/journal_time.h"
#include "record/pg/pg_array.h"
#include "record/pg/pg_attempt_rows.h"
#include "record/pg/pg_connection.h"
#include "record/pg/pg_failure_text.h"
#include "record/pg/pg_functions.h"
#include "record/pg/pg_pool_import.h"
#include "record/pg/pg_reserve_refusal.h"
#include "record/pg/pg_schema.h"
#include "record/pg/pg_unit_burns.h"
#include "record/pg/pg_set_aside.h"
#include "record/pg/pg_station_claim.h"
#include "record/pg/pg_value_key.h"
#include "record/pool_kinds.h"
#include "record/process_token.h"
#include "record/void_choice.h"

namespace velk::record {
namespace {

using pg::Failure;
using pg::Params;
using pg::Result;
using pg::Transaction;

// A burn's reservation, one statement: the attempt, its values and the
// pool values it takes (pg_functions.cpp). The first row is the attempt's
// id; then one row a pool value, with its position.
constexpr const char* kReserve =
    "SELECT * FROM velk.station_reserve($1, $2, $3, $4, $5, $6, $7, $8, $9, $10::text[], "
    "$11::text[], $12::boolean[], $13::boolean[], $14::text[], $15)";

// Completes the login's reserved attempt; answers the state before,
// whether it was completed and the login that reserved it.
constexpr const char* kComplete = "SELECT * FROM velk.station_complete($1, $2, $3, $4, $5, $6, $7)";

// Attempts started within [$2, $3]; an empty bound is open.
constexpr const char* kInRange = "($2 = '' OR start_time >= $2) AND ($3 = '' OR start_time <= $3)";

// The attempts that hold a value, once per item holding it, for void and
// release, locked until the transaction ends.
constexpr const char* kHoldersOfValue = "SELECT * FROM velk.supervisor_holders($1)";

// PostgreSQL's text cannot hold a NUL byte: a value with one would be cut
// short on its way to the server and recorded as another value.
bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Joins one connection with the state that must outlive it. claimed_ belongs to the current
// session and is reset when Ready finds the connection gone; the spool and unanswered_ stay,
// because they describe burns whose outcome the server may not have recorded or this side may not
// know. The methods share the connection, detail_ and the snapshot without a lock, so calls on one
// object must not overlap.
class PgPool final : public PoolJournal {
 public:
  // Makes no connection; the first Ready does that. The process token goes along with both claims,
  // and one is drawn when the session brings none.
  PgPool(const std::string& conninfo, const std::string& server, const PoolSession& session)
      : connection_(conninfo, server, session.boundMs),
        station_(session.station),
        slot_(session.slot),
        spool_(session.spoolPath, session.station),
        process_(session.process.empty() ? DrawProcessToken() : session.process) {
    spool_.Load();  // before the first connection writes what it holds
  }

  int Reserve(BurnAttempt& attempt, Conflict* conflict) override;
  int Complete(std::int64_t id, const Completion& completion) override;
  using BurnJournal::Recover;
  int Recover(const std::string& station, std::vector<BurnAttempt>& inDoubt,
              const RecoverySettle& settle) override;
  int Find(const std::string& item, const std::string& value, const TimeRange& range,
           std::vector<BurnAttempt>& found) override;
  int Export(const TimeRange& range, const AttemptSink& sink) override;
  int Unsettled(std::vector<BurnAttempt>& attempts) override;
  int Void(const VoidRequest& request, std::vector<BurnAttempt>* voided) override;
  int FindUnitBurns(const UnitIdentity& unit, std::vector<BurnAttempt>& found) override;
  int Supersede(std::int64_t byId, std::vector<std::int64_t>* superseded) override;
  int RecordLabel(std::int64_t id, const LabelPrint& print) override;
  int LabelsOf(std::int64_t id, std::vector<LabelPrint>& prints) override;
  const std::string& Detail() const override { return detail_; }

  int Import(const PoolImport& import, PoolImportReport& report) override;
  int Status(std::vector<PoolItemCounts>& counts) override;
  int FreeUpTo(const std::string& item, std::int64_t bound, std::int64_t& free) override;
  int Release(const VoidRequest& request, std::vector<BurnAttempt>* released) override;
  int Reservations(std::vector<PoolReservation>& reserved) override;
  int RecoverReservations(const StationRecovery& request,
                          std::vector<BurnAttempt>& inDoubt) override;
  int SetAside(std::int64_t id, const std::string& item, const std::string& reason) override;
  int SetAsideValues(std::vector<PoolSetAside>& values) override;
  int LayOut() override;
  int SettleMany(const BulkSettle& request, std::vector<BurnAttempt>& attempts,
                 std::vector<std::string>& values) override;
  int BeginSnapshot() override;
  // Destroying the transaction ends it. It was read only, so there is nothing to commit.
  void EndSnapshot() override { snapshot_.reset(); }
  const std::vector<std::string>& SettledValues() const override { return settledValues_; }
  const std::string& ClaimHolder() const override { return claimHolder_; }
  bool ClaimIsOwn() const override { return claimIsOwn_; }
  const std::string& Server() const override { return connection_.server(); }
  std::size_t PendingCompletions() const override { return spool_.kept().size(); }
  const std::vector<KeptCompletion>& KeptCompletions() const override { return spool_.kept(); }
  // With an empty path there is no spool file, so the answer is false whatever saved() says.
  bool KeptInSpool() const override { return !spool_.path().empty() && spool_.saved(); }
  std::string TakeSpoolReport() override { return spool_.TakeReport(); }
  // Ready does the writing, through SendPending. When Ready succeeds and the spool still is not
  // empty, SendPending stopped at an entry the server did not take although the connection held;
  // that is reported as kJournalUnreachable, so that kJournalOk means nothing is left.
  int WriteKept() override {
    const int r = Ready();
    return r != kJournalOk ? r : spool_.kept().empty() ? kJournalOk : kJournalUnreachable;
  }
  bool Unencrypted() const override { return connection_.Unencrypted(); }
  // Ids of attempts whose completions are kept outside this spool. Recover leaves them out of
  // doubt just as it does its own kept ones. Each call replaces the list.
  void KeptElsewhere(std::vector<std::int64_t> ids) override { keptElsewhere_ = std::move(ids); }

  // Connects (and lays out the database) when not connected; 0 or why not.
  int Ready();

 private:
  // Turns a failed statement into a journal result and the text for Detail. The timeout is looked
  // at before the class is used: it has a text of its own and is kJournalUnreachable whatever the
  // class says.
  int Fail(const Result& result) {
    const Failure failure = pg::Classify(result, connection_.connected());
    if (connection_.TimedOut()) {
      detail_ = pg::NoAnswerText(connection_);
      return kJournalUnreachable;
    }
    // The choice here decides what becomes of a finished burn: Complete keeps a completion for
    // unreachable and busy, but not for kJournalCannotWrite. Moving a class to another case
    // therefore changes whether a completion is kept and sent later.
    switch (failure) {
      case Failure::kConnection:
        connection_.Drop();  // the next operation connects again
        detail_ = pg::UnreachableText(connection_, result.Message());
        return kJournalUnreachable;
      case Failure::kBusy:
        detail_ = pg::BusyText(result, connection_);
        return kJournalBusy;
      default:
        detail_ = pg::RefusedText(result, connection_);
        return kJournalCannotWrite;
    }
  }
  // For refusals worded on this side. It hands the result back so that a caller can set the text
  // and return in one statement.
  int Refuse(int result, std::string why) {
    detail_ = std::move(why);
    return result;
  }
  int Refuse(Refusal refusal) { return Refuse(refusal.result, std::move(refusal.why)); }
  int CompleteNow(std::int64_t id, const Completion& completion, const std::string& endTime);
  void SendPending();
  // Fails the reservations in unanswered_ that committed after all.
  void AbandonUnanswered();
  // pg::EachAttempt with its failures turned into the journal's results.
  int Each(const std::string& where, const pg::Params& params, const AttemptSink& sink,
           bool withLabels = false);
  // The attempts where selects, oldest first, in attempts (replaced).
  int Collect(const std::string& where, const pg::Params& params,
              std::vector<BurnAttempt>& attempts);
  // Loads the attempts with the given ids, in that order.
  int Load(const std::vector<std::int64_t>& ids, std::vector<BurnAttempt>& attempts);
  // Void and Release: the attempts holding request.value that
  // ChooseSettled takes, declared void with reason; pool values retired
  // or freed.
  int Settle(const VoidRequest& request, bool release, std::vector<BurnAttempt>* done);

  // Takes the claim on station_ when the session does not hold it yet.
  int Claim();
  // kJournalStationClaimed, naming the session that holds name's claim.
  int RefuseClaimed(const std::string& name, const pg::ClaimHolder& holder, bool recovering);
  int RefuseClaimed(const std::string& name, bool recovering);
  // Fail, with the functions' own refusals (a name of another login,
  // bounds and values, a station that holds its claim) said as such.
  int FailNamed(const Result& result);
  // FailNamed of a supervisor's statement in transaction, which is rolled
  // back first so that who holds a claim can still be read.
  int FailSettling(Transaction& transaction, const Result& result) {
    // After an error PostgreSQL refuses every further query of the transaction until it is rolled
    // back, the lookup of the claim's holder included.
    transaction.Rollback();
    return FailNamed(result);
  }

  pg::Connection connection_;
  // May be empty: such a session takes no claim, remembers no unanswered reservation, and does not
  // check whose attempts the spool's entries belong to.
  std::string station_;
  std::string slot_;      // the gang slot; empty for a station of one unit
  bool claimed_ = false;  // this connection holds the claim on station_ (and on slot_)
  // Set together with claimIsOwn_ by RefuseClaimed and not cleared afterwards, so both have a
  // meaning only right after kJournalStationClaimed.
  std::string claimHolder_;
  bool claimIsOwn_ = false;
  // Emptied when Ready or LayOut succeeds, so the steps after it start without the text of an
  // earlier operation.
  std::string detail_;
  CompletionSpool spool_;  // completions kept until the server takes them
  // Filled only when Void or Release settled pool values that no attempt holds. Both empty it
  // first, so it speaks of the latest call.
  std::vector<std::string> settledValues_;
  // Start times of reservations whose answer never came: the statement may
  // have committed after this side gave up. Abandoned once the station
  // holds its claim again (the old session is then gone).
  std::vector<std::string> unanswered_;
  std::string process_;                      // ProcessToken()
  std::vector<std::int64_t> keptElsewhere_;  // KeptElsewhere's
  // Declared after connection_ and so destroyed before it: the transaction can still end on a
  // connection that exists.
  std::unique_ptr<Transaction> snapshot_;    // BeginSnapshot's
};

// Takes the station's claim and, for a gang, the slot's as well. claimed_ is set only at the end,
// so a refused slot makes the next Ready go through both again. Take station A with slots 1 and 2
// in one process: the first session takes A and slot 1; the second finds A held by its own
// process, goes on and takes slot 2. A session of another process stops at A.
int PgPool::Claim() {
  if (station_.empty() || claimed_) return kJournalOk;
  bool taken = false;
  pg::ClaimHolder holder;
  const Result r = pg::TakeClaim(connection_, station_, process_, taken, holder);
  if (!r.ok()) return FailNamed(r);
  // A slot's session: another live session of this process holding the
  // station's claim is the gang itself.
  const bool gang = !slot_.empty() && holder.own;
  // Without a slot even a holder of this same process is a refusal; ClaimIsOwn then lets the
  // caller tell that case from a foreign session.
  if (!taken && !gang) return RefuseClaimed(station_, holder, false);
  if (!slot_.empty()) {
    const Result s = pg::TakeSlotClaim(connection_, station_, slot_, process_, taken, holder);
    if (!s.ok()) return FailNamed(s);
    if (!taken) return RefuseClaimed(station_ + " (slot " + slot_ + ")", holder, false);
  }
  claimed_ = true;
  return kJournalOk;
}

// Stores the holder before refusing, so that ClaimHolder and ClaimIsOwn answer for this refusal
// and the caller need not take the text apart.
int PgPool::RefuseClaimed(const std::string& name, const pg::ClaimHolder& holder, bool recovering) {
  claimHolder_ = pg::HolderText(holder);
  claimIsOwn_ = holder.own;
  return Refuse(kJournalStationClaimed, pg::ClaimedText(name, holder, recovering));
}

// For a refusal that came from the database, which gives the station's name but not the session
// holding it; the holder is looked up here.
int PgPool::RefuseClaimed(const std::string& name, bool recovering) {
  pg::ClaimHolder holder;
  // Only said as far as it can be read: the refusal stands either way.
  pg::FindClaimHolder(connection_, name, holder);
  return RefuseClaimed(name, holder, recovering);
}

// Picks out the SQLSTATEs that the schema's functions raise on purpose and leaves the rest to
// Fail. The first group passes on the server's primary message behind the server's name. Of these
// only a name of another login is kJournalCannotWrite, as a supervisor can change that; the others
// are kJournalBadArgument, because the caller has to send something else.
int PgPool::FailNamed(const Result& result) {
  const std::string state = result.SqlState();
  if (state == pg::kStateNameOfOther || state == pg::kStateTooMany || state == pg::kStateBadValue ||
      state == pg::kStateFreeGiven) {
    return Refuse(
        state == pg::kStateNameOfOther ? kJournalCannotWrite : kJournalBadArgument,
        connection_.server() + ": " + result.ErrorField(pg::ErrorPart::kPrimary) +
            (state == pg::kStateNameOfOther ? "; a supervisor gives the name to another login with "
                                              "velk.supervisor_move_station"
                                            : ""));
  }
  // This error carries the station's name in its detail field. RecoverReservations meets it when
  // the station it names still holds its claim.
  if (state == pg::kStateClaimed) {
    return RefuseClaimed(result.ErrorField(pg::ErrorPart::kDetail), true);
  }
  return Fail(result);
}

// Every step relies on the one before. The schema must be current before the claim's statements
// run, and the claim must be held before anything is abandoned, since only then is the old
// session, whose statement might still commit, known to be gone. With the connection open and the
// claim held, the first two steps are skipped.
int PgPool::Ready() {
  if (!connection_.StillOpen()) {
    claimed_ = false;  // a new session claims the name again
    std::string why;
    if (!connection_.Connect(why)) {
      return Refuse(kJournalUnreachable, pg::UnreachableText(connection_, why));
    }
    const int laidOut = pg::UpgradePoolSchema(connection_, why);
    if (laidOut != kJournalOk) {
      connection_.Drop();  // checked again at the next operation
      return Refuse(laidOut, why);
    }
  }
  if (const int claimed = Claim(); claimed != kJournalOk) return claimed;
  AbandonUnanswered();
  SendPending();
  // Neither of the two calls above returns a result, so a connection lost in them shows only here.
  // A completion the server refused on a live connection does not stop the operation: it stays in
  // the spool for the next Ready.
  if (!connection_.connected()) return kJournalUnreachable;  // lost while sending: Fail said why
  // A kept completion refused just now has left its text in detail_, and that is no failure of the
  // operation about to start.
  detail_.clear();
  return kJournalOk;
}

// Sends kept completions from the front and stops at the first one that cannot be written, so none
// overtakes another. p refers into the spool and must not be used after PopFront.
void PgPool::SendPending() {
  while (spool_.Front() != nullptr && connection_.connected()) {
    const KeptCompletion& p = *spool_.Front();
    // Only this station's own attempts: a spool file is outside input.
    int r = kJournalOk;
    // An entry whose attempt belongs to another station is dropped without being written. An
    // attempt the table does not have gives no row here and is left to CompleteNow to refuse.
    if (!station_.empty()) {
      const Result owner =
          connection_.Exec("SELECT station FROM velk.attempt WHERE id = $1", Params{}.Add(p.id));
      if (!owner.ok()) {
        Fail(owner);
        return;
      }
      if (owner.rows() > 0 && owner.Text(0, 0) != station_) r = kJournalNotFound;
    }
    if (r == kJournalOk) r = CompleteNow(p.id, p.completion, p.endTime);
    // Written, or written already before the connection broke (no longer
    // reserved); anything else is kept for the next time.
    if (r != kJournalOk && r != kJournalNotReserved && r != kJournalNotFound) return;
    // Removed only after the server has answered. If the process ends between the write and this
    // line, the entry is sent again later, found no longer reserved, and dropped then.
    spool_.PopFront();
  }
}

// Each entry stands for a Reserve whose outcome is unknown. The attempt's id never arrived, so
// station, slot and start time are passed to name it. An entry is erased only once the server has
// taken the statement; after a failure it stays for the next Ready.
void PgPool::AbandonUnanswered() {
  while (!unanswered_.empty() && connection_.connected()) {
    const Result r =
        connection_.Exec("SELECT velk.station_abandon($1, $2, $3, $4)",
                         Params{}.Add(station_).Add(slot_).Add(unanswered_.front()).Add(NowUtc()));
    if (!r.ok()) {
      FailNamed(r);
      return;
    }
    unanswered_.erase(unanswered_.begin());
  }
}

// Records an attempt and takes its pool values in one step. It works on a copy of the items, and
// id, state and values reach attempt only after the statement succeeded; a refused call changes
// nothing in attempt except an empty startTime, which is filled in. On success the pool items
// carry the values the server chose, and those are what the burn must use.
int PgPool::Reserve(BurnAttempt& attempt, Conflict* conflict) {
  for (const ItemValue& v : attempt.items) {
    // Checked before connecting, and only for values the caller gives: a pool item's value is not
    // sent at all.
    if (!v.fromPool && HoldsNul(v.value)) {
      return Refuse(kJournalBadArgument, "the value of item " + v.item + " holds a NUL byte");
    }
  }
  if (const int r = Ready(); r != kJournalOk) return r;
  // Fixed before the statement is sent, because the same text names the attempt in unanswered_ if
  // the answer is lost.
  if (attempt.startTime.empty()) attempt.startTime = NowUtc();
  std::vector<ItemValue> items = attempt.items;
  std::vector<std::string> names;
  std::vector<std::string> values;
  std::vector<std::string> kinds;
  std::vector<bool> shared;
  std::vector<bool> fromPool;
  // Builds arrays that run in step, one entry per item, so a position in the answer points back to
  // its item. A pool item followed by a given value X1 becomes values {"", "X1"} and fromPool
  // {true, false}. The Add calls below must follow $1 to $15: the kinds are $14, after both flag
  // arrays, although they are filled before them here.
  for (const ItemValue& v : items) {
    names.push_back(v.item);
    values.push_back(v.fromPool ? std::string() : v.value);
    kinds.push_back(PoolKindOrDefault(v.kind));
    shared.push_back(v.shared);
    fromPool.push_back(v.fromPool);
  }
  // One statement, so one round trip and one transaction: nothing is taken
  // or recorded unless all of it is.
  const Result r = connection_.ExecPrepared(kReserve, Params{}
                                                          .Add(attempt.startTime)
                                                          .Add(attempt.station)
                                                          .Add(attempt.operatorLogin)
                                                          .Add(attempt.unit.devicePath)
                                                          .Add(attempt.unit.usbPort)
                                                          .Add(attempt.unit.usbSerial)
                                                          .Add(attempt.unit.simName)
                                                          .Add(std::int64_t{attempt.sourceMode})
                                                          .Add(attempt.imageSha256)
                                                          .Add(pg::TextArray(names))
                                                          .Add(pg::TextArray(values))
                                                          .Add(pg::BoolArray(shared))
                                                          .Add(pg::BoolArray(fromPool))
                                                          .Add(pg::TextArray(kinds))
                                                          .Add(attempt.unit.slot));
  if (!r.ok()) {
    // With the answer lost, the reservation may or may not have been committed, so its start time
    // is remembered for AbandonUnanswered. An error the server did answer has rolled the statement
    // back and leaves nothing to abandon.
    if (!station_.empty() && (connection_.TimedOut() ||
                              pg::Classify(r, connection_.connected()) == Failure::kConnection)) {
      unanswered_.push_back(attempt.startTime);
    }
    Result failed;
    // RefuseReserve words the refusals it knows and is handed conflict to describe a clash.
    // kNoRefusal means r is none of these and is judged by itself; kRefusalStatementFailed means a
    // query made while finding the reason failed, so that failure is reported instead of r.
    const Refusal refusal = pg::RefuseReserve(connection_, r, items, conflict, failed);
    if (refusal.result == pg::kNoRefusal) return FailNamed(r);
    if (refusal.result == pg::kRefusalStatementFailed) return Fail(failed);
    return Refuse(refusal);
  }
  if (r.rows() == 0) return Refuse(kJournalCannotWrite, connection_.server() + ": no attempt made");
  const std::int64_t id = r.Int(0, 0);
  // Row 0 is the attempt; each later row has an item's position, counted from 0, in column 1 and
  // the value taken in column 2. With three items of which the last comes from the pool, a row
  // with 2 and B7 sets items[2] to B7. A position outside the items is ignored, so the answer
  // cannot write past the vector's end.
  for (int row = 1; row < r.rows(); ++row) {
    const std::int64_t position = r.Int(row, 1);
    if (position >= 0 && static_cast<std::size_t>(position) < items.size()) {
      items[static_cast<std::size_t>(position)].value = r.Text(row, 2);
    }
  }
  attempt.items = std::move(items);
  attempt.id = id;
  attempt.state = AttemptState::kReserved;
  // Complete is given only the id, so this is where the spool learns which values belong to it.
  spool_.Reserved(id, attempt.items);
  return kJournalOk;
}

// The end time is taken before Ready, which may wait long for a connection. A burn that ends at
// 10:00 while the server is away until 10:20 is therefore recorded as ended at 10:00, because the
// time is kept with the completion.
int PgPool::Complete(std::int64_t id, const Completion& completion) {
  const std::string endTime = NowUtc();
  int r = Ready();
  if (r == kJournalOk) r = CompleteNow(id, completion, endTime);
  // A session that lost its claim to another of the same name keeps it as
  // well: the attempt is this station's, written once it has the name back.
  if (r == kJournalUnreachable || r == kJournalBusy || r == kJournalStationClaimed) {
    // Kept: written as soon as the server answers again; until then the
    // values stay reserved, so no other burn can take them.
    detail_ += spool_.Keep(id, completion, endTime) && !spool_.path().empty()
                   ? "; kept in " + spool_.path() +
                         " and written when the server answers again, at the latest at the "
                         "next start"
                   : "; kept, and written when the server answers again";
  } else {
    // Any other result is taken as final, a refusal as well as success: the completion is not
    // kept, and the spool is told that this attempt is over.
    spool_.Completed(id);
  }
  // The failure is returned even though the completion was kept. The caller learns of the keeping
  // from Detail and PendingCompletions and need not call Complete again.
  return r;
}

// Serves Complete and SendPending, which is why it must not call Ready: Ready calls SendPending,
// and that calls this. The end time is a parameter so that a kept completion is written with the
// time it ended, not the time it was sent.
int PgPool::CompleteNow(std::int64_t id, const Completion& completion, const std::string& endTime) {
  // One statement, so one transaction and one round trip: the attempt is
  // completed only while it is reserved, and its pool values follow it.
  const AttemptState state = CompletedState(completion);
  const Result r = connection_.ExecPrepared(kComplete, Params{}
                                                           .Add(id)
                                                           .Add(std::string(StateName(state)))
                                                           .Add(endTime)
                                                           .Add(std::int64_t{completion.resultCode})
                                                           .Add(completion.resultText)
                                                           .AddBool(completion.verified)
                                                           .Add(completion.imageSha256));
  if (!r.ok()) return Fail(r);
  // The answer's row has the state before in column 0, whether it was completed in column 1 and
  // the login that reserved it in column 2. Not completed with an empty state means there is no
  // such attempt; still reserved means it is another login's; any other state, burned for
  // instance, means it was settled earlier.
  if (r.Bool(0, 1)) return kJournalOk;
  const std::string before = r.Text(0, 0);
  if (before.empty()) return Refuse(RefuseNoAttempt(id));
  if (before == StateName(AttemptState::kReserved)) {
    // Reserved by another login: a station completes only its own.
    return Refuse(RefuseReservedByOther(id, r.Text(0, 2)));
  }
  return Refuse(RefuseNotReserved(id, before));
}

// For a station starting again: what its login still has reserved is put in doubt and handed to
// settle, and the commit comes last. A return before that, because loading failed for instance,
// leaves the attempts reserved, and the next start finds them again.
int PgPool::Recover(const std::string& station, std::vector<BurnAttempt>& inDoubt,
                    const RecoverySettle& settle) {
  inDoubt.clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  Transaction transaction(connection_);
  if (!transaction.begun().ok()) return Fail(transaction.begun());
  // The login's own attempts only; locked until the transaction ends.
  // A burn whose completion is kept (not written yet) ended: not in doubt.
  std::vector<std::int64_t> kept;
  // Ready has just tried to send the spool, so what is left in it is what the server has not
  // taken.
  for (const KeptCompletion& k : spool_.kept()) kept.push_back(k.id);
  kept.insert(kept.end(), keptElsewhere_.begin(), keptElsewhere_.end());
  Result r = connection_.Exec("SELECT velk.station_recover($1, $2, $3::bigint[])",
                              Params{}.Add(station).Add(NowUtc()).Add(pg::IdArray(kept)));
  if (!r.ok()) return FailNamed(r);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < r.rows(); ++i) ids.push_back(r.Int(i, 0));
  // Nothing to settle; the transaction ends without a commit.
  if (ids.empty()) return kJournalOk;
  std::vector<BurnAttempt> found;
  // Read inside the same transaction, so found shows the states just written, which no other
  // session can see yet.
  if (const int loaded = Load(ids, found); loaded != kJournalOk) return loaded;
  // Settled while the change is not yet committed: a station that goes
  // down in between finds them reserved again.
  return SettleThenCommit(settle, found, inDoubt, [&] {
    const Result committed = transaction.Commit();
    return committed.ok() ? kJournalOk : Fail(committed);
  });
}

// Lists the open reservations of all stations, with their age and whether the station's claim is
// held now. An age of -1 means unknown. Whole seconds are counted: an attempt started 90.7 seconds
// ago has age 90.
int PgPool::Reservations(std::vector<PoolReservation>& reserved) {
  reserved.clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  // The age on the server's clock; a start time of another form has none.
  const Result r = connection_.Run(
      "SELECT id, station, start_time, device_path, "
      "CASE WHEN start_time ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}' "
      "THEN floor(extract(epoch FROM now() - start_time::timestamptz))::bigint ELSE -1 "
      "END, slot FROM velk.attempt WHERE state = 'reserved' ORDER BY station, id");
  if (!r.ok()) return Fail(r);
  for (int i = 0; i < r.rows(); ++i) {
    // The claim is set to false for now and filled in by the second loop, which asks once per
    // station instead of once per row.
    reserved.push_back(PoolReservation{r.Int(i, 0), r.Text(i, 1), r.Text(i, 2),
                                       r.Text(i, 4).empty() ? -1 : r.Int(i, 4), r.Text(i, 3), false,
                                       r.Text(i, 5)});
  }
  std::string last;
  pg::ClaimHolder holder;
  for (PoolReservation& p : reserved) {
    // The query sorts by station, so rows of one station follow each other and holder can be used
    // again: rows of A, A and B need two lookups. The test for the first row is there because an
    // empty station name would equal the initial last, and holder would be used without a lookup.
    if (p.station != last || &p == &reserved.front()) {
      last = p.station;
      const Result found = pg::FindClaimHolder(connection_, p.station, holder);
      if (!found.ok()) return Fail(found);
    }
    p.claimed = holder.found;
  }
  return kJournalOk;
}

// What Recover does for a login's own station, a supervisor does here for a named one that is no
// longer connected, without a settle step. inDoubt is filled only after the commit, so after a
// failure it is empty and the attempts are still reserved.
int PgPool::RecoverReservations(const StationRecovery& request, std::vector<BurnAttempt>& inDoubt) {
  inDoubt.clear();
  if (request.station.empty()) return Refuse(kJournalBadArgument, "no station named");
  if (request.reason.empty()) return Refuse(kJournalBadArgument, "no reason given");
  if (const int r = Ready(); r != kJournalOk) return r;
  Transaction transaction(connection_);
  if (!transaction.begun().ok()) return Fail(transaction.begun());
  // The function refuses while the station holds its claim, and keeps the
  // claim locked until the transaction ends: the station cannot connect
  // (and start burning) while its reservations are put in doubt.
  Result r = connection_.Exec(
      "SELECT velk.supervisor_recover($1, $2, $3, $4)",
      Params{}.Add(request.station).Add(request.by).Add(request.reason).Add(NowUtc()));
  if (!r.ok()) return FailSettling(transaction, r);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < r.rows(); ++i) ids.push_back(r.Int(i, 0));
  // Returning ends the transaction and with it the lock on the station's claim, so the station can
  // connect again at once.
  if (ids.empty()) {
    return Refuse(kJournalNotFound, "station " + request.station + " has no reserved attempt");
  }
  std::vector<BurnAttempt> found;
  if (const int loaded = Load(ids, found); loaded != kJournalOk) return loaded;
  r = transaction.Commit();
  if (!r.ok()) return Fail(r);
  inDoubt = std::move(found);
  return kJournalOk;
}

// Only two results need words here: a failed statement goes through Fail, and a damaged row has no
// message of the server's to quote. Any other result passes through unchanged.
int PgPool::Each(const std::string& where, const Params& params, const AttemptSink& sink,
                 bool withLabels) {
  Result failed;
  const int r = pg::EachAttempt(connection_, where, params, sink, failed, withLabels);
  if (r == pg::kStatementFailed) return Fail(failed);
  if (r == kJournalDamaged) {
    return Refuse(r, connection_.server() + ": an attempt has an unknown state");
  }
  return r;
}

// The sink answers kJournalOk for every row so that nothing stops the walk. When reading fails
// midway, attempts may already hold some of the rows, so it counts only with kJournalOk.
int PgPool::Collect(const std::string& where, const Params& params,
                    std::vector<BurnAttempt>& attempts) {
  attempts.clear();
  return Each(where, params, [&attempts](const BurnAttempt& a) {
    attempts.push_back(a);
    return kJournalOk;
  });
}

int PgPool::Load(const std::vector<std::int64_t>& ids, std::vector<BurnAttempt>& attempts) {
  // The ids are $2 although they are the first parameter given: a where text passed to EachAttempt
  // numbers its own parameters from $2. An id without a row is missing from attempts and is not
  // reported.
  return Collect("id = ANY ($2::bigint[])", Params{}.Add(pg::IdArray(ids)), attempts);
}

// An empty item means any item, and an empty bound leaves that side open. The bounds are compared
// with start_time as text, so they must be in the record's own time form to sort correctly.
int PgPool::Find(const std::string& item, const std::string& value, const TimeRange& range,
                 std::vector<BurnAttempt>& found) {
  found.clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  // since, until, value and item become $2 to $5, and the 4 given to ValueMatches is the value's
  // number; reordering the Add calls means changing these too. The IN keeps an attempt to one row
  // even when several of its values match.
  return Collect(std::string(kInRange) +
                     " AND id IN (SELECT attempt_id FROM velk.attempt_value "
                     "WHERE " +
                     pg::ValueMatches("", 4) + " AND ($5 = '' OR item = $5))",
                 Params{}.Add(range.since).Add(range.until).Add(value).Add(item), found);
}

// Without a USB serial number there is nothing to look a unit up by, so the answer is an empty
// list and success, given without connecting.
int PgPool::FindUnitBurns(const UnitIdentity& unit, std::vector<BurnAttempt>& found) {
  found.clear();
  if (unit.usbSerial.empty()) return kJournalOk;
  if (const int r = Ready(); r != kJournalOk) return r;
  return Collect(pg::kUnitBurnsWhere, Params{}.Add(unit.usbSerial).Add(unit.devicePath), found);
}

// Which attempts are superseded is decided in the database function; this side passes byId and the
// time and copies the ids returned. superseded may be null when the caller does not want them.
int PgPool::Supersede(std::int64_t byId, std::vector<std::int64_t>* superseded) {
  if (superseded != nullptr) superseded->clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  // One statement, one round trip: it is part of every burn.
  const Result r =
      connection_.Exec("SELECT velk.station_supersede($1, $2)", Params{}.Add(byId).Add(NowUtc()));
  if (!r.ok()) return Fail(r);
  if (superseded != nullptr) {
    for (int i = 0; i < r.rows(); ++i) superseded->push_back(r.Int(i, 0));
  }
  return kJournalOk;
}

// The texts are checked before connecting, so a bad one costs no round trip. An empty print time
// becomes the present time. The reprint flag is sent as the word true or false and cast by the
// statement.
int PgPool::RecordLabel(std::int64_t id, const LabelPrint& print) {
  for (const std::string* text : {&print.time, &print.printer, &print.by, &print.reason}) {
    if (HoldsNul(*text)) return Refuse(kJournalBadArgument, "a label's text holds a NUL byte");
  }
  if (const int r = Ready(); r != kJournalOk) return r;
  const Result r =
      connection_.Exec("SELECT velk.station_record_label($1, $2::boolean, $3, $4, $5, $6)",
                       Params{}
                           .Add(id)
                           .Add(std::string(print.reprint ? "true" : "false"))
                           .Add(print.time.empty() ? NowUtc() : print.time)
                           .Add(print.printer)
                           .Add(print.by)
                           .Add(print.reason));
  if (!r.ok()) return FailNamed(r);
  // The function returns no row when it has no attempt to attach the print to; without this test
  // the print would be taken as recorded.
  if (r.rows() == 0) {
    return Refuse(kJournalNotFound, connection_.server() + ": no attempt " + std::to_string(id));
  }
  return kJournalOk;
}

// Prints come in the order they were recorded. An attempt never printed and an id that does not
// exist look alike: an empty list and success.
int PgPool::LabelsOf(std::int64_t id, std::vector<LabelPrint>& prints) {
  prints.clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  const Result r = connection_.Exec(
      "SELECT reprint, print_time, printer, by_login, reason FROM velk.attempt_label "
      "WHERE attempt_id = $1 ORDER BY id",
      Params{}.Add(id));
  if (!r.ok()) return Fail(r);
  for (int i = 0; i < r.rows(); ++i) {
    prints.push_back(
        LabelPrint{r.Bool(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 4)});
  }
  return kJournalOk;
}

// Hands attempts to the sink with their label prints instead of collecting them, so a long record
// need not fit in memory here. The transaction only reads, so it is left to end without a commit.
int PgPool::Export(const TimeRange& range, const AttemptSink& sink) {
  if (const int r = Ready(); r != kJournalOk) return r;
  // One snapshot for every page: the export is one consistent picture
  // while stations go on burning.
  Transaction transaction(connection_);
  if (!transaction.begun().ok()) return Fail(transaction.begun());
  // Must come directly after the begin: PostgreSQL refuses to change the isolation level once a
  // query has run in the transaction. At the default level each page would also see what was
  // committed since the page before.
  Result r = connection_.Run("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  if (!r.ok()) return Fail(r);
  return Each(kInRange, Params{}.Add(range.since).Add(range.until), sink, true);
}

int PgPool::Void(const VoidRequest& request, std::vector<BurnAttempt>* voided) {
  return Settle(request, false, voided);
}

int PgPool::Release(const VoidRequest& request, std::vector<BurnAttempt>* released) {
  return Settle(request, true, released);
}

// Void and Release differ only in the release flag. The holders of the value are locked first,
// ChooseSettled picks among them, and all the picked attempts change in one transaction, so no
// station can alter them between choice and change. done is filled only after the commit; a
// refused call leaves it empty.
int PgPool::Settle(const VoidRequest& request, bool release, std::vector<BurnAttempt>* done) {
  if (done != nullptr) done->clear();
  settledValues_.clear();
  std::string why;
  if (const int checked = CheckVoidRequest(request, release, why); checked != kJournalOk) {
    return Refuse(checked, why);
  }
  if (const int r = Ready(); r != kJournalOk) return r;
  Transaction transaction(connection_);
  if (!transaction.begun().ok()) return Fail(transaction.begun());
  Result r = connection_.Exec(kHoldersOfValue, Params{}.Add(request.value));
  if (!r.ok()) return Fail(r);
  std::vector<ValueHolder> holders;
  for (int i = 0; i < r.rows(); ++i) {
    ValueHolder h{r.Int(i, 0), AttemptState::kBurned, r.Text(i, 2)};
    StateFromName(r.Text(i, 1), h.state);
    holders.push_back(std::move(h));
  }
  std::vector<std::int64_t> ids;
  const std::string now = NowUtc();
  const int chosen = ChooseSettled(request, holders, release, ids, why);
  // With no attempt involved, done stays empty and the result goes to settledValues_. When the
  // pool does not know the value either, both reasons are given, since it could have been in
  // either place.
  if (chosen == kJournalNotFound) {
    // No attempt holds it: a free or set-aside value of the pool.
    std::vector<std::string> values;
    std::string whyNot;
    const int settled = pg::SettleFreeValue(connection_, request, release, now, values, whyNot, r);
    if (settled == pg::kSetAsideStatementFailed) return Fail(r);
    if (settled == kJournalNotFound) return Refuse(chosen, why + "; " + whyNot);
    if (settled != kJournalOk) return Refuse(settled, whyNot);
    r = transaction.Commit();
    if (!r.ok()) return Fail(r);
    settledValues_ = std::move(values);
    return kJournalOk;
  }
  if (chosen != kJournalOk) return Refuse(chosen, why);
  // A refusal undoes the ones before it: with ids 4, 7 and 9 and a refusal at 7, attempt 4 keeps
  // its old state and 9 is not tried.
  for (const std::int64_t id : ids) {
    r = connection_.Exec(
        "SELECT velk.supervisor_settle($1, $2, $3, $4, $5)",
        Params{}.Add(id).AddBool(release).Add(request.by).Add(now).Add(request.reason));
    if (!r.ok()) return FailSettling(transaction, r);
  }
  std::vector<BurnAttempt> loaded;
  // Read before the commit: done then shows the new states, and a failed read still leaves
  // everything unchanged.
  if (const int l = Load(ids, loaded); l != kJournalOk) return l;
  r = transaction.Commit();
  if (!r.ok()) return Fail(r);
  if (done != nullptr) *done = std::move(loaded);
  return kJournalOk;
}

// Adds values to an item's pool after checking all of them. report.invalid lists every value that
// does not fit the kind, not just the first, and a single one is enough for none to be imported.
int PgPool::Import(const PoolImport& import, PoolImportReport& report) {
  report = PoolImportReport{};
  if (import.item.empty()) return Refuse(kJournalBadArgument, "no item named");
  for (const std::string& v : import.values) {
    if (HoldsNul(v)) return Refuse(kJournalBadArgument, "a value holds a NUL byte");
  }
  if (const int r = Ready(); r != kJournalOk) return r;
  for (const std::string& v : import.values) {
    // An empty value is passed over here and refused by ImportValues instead; that is the case the
    // last refusal of this method words.
    if (!v.empty() && !WhyNotOfKind(import.kind, v).empty()) report.invalid.push_back(v);
  }
  if (!report.invalid.empty()) {
    return Refuse(kJournalBadArgument, "values no station can burn as item " + import.item +
                                           " of kind " + PoolKindOrDefault(import.kind));
  }
  Result failed;
  const int r = pg::ImportValues(connection_, import, NowUtc(), report, failed);
  if (r == pg::kImportStatementFailed) {
    // A clash of kinds gets its own result, with the server's message, so that the caller can tell
    // it from a server that failed.
    if (failed.SqlState() == pg::kStateKindMismatch) {
      return Refuse(kJournalKindMismatch,
                    connection_.server() + ": " + failed.ErrorField(pg::ErrorPart::kPrimary));
    }
    return Fail(failed);
  }
  if (r != kJournalOk) return Refuse(r, "an empty value cannot go into the pool");
  return kJournalOk;
}

// Counts from the values themselves, so an item without a single value is not listed, even when
// velk.pool_item knows it.
int PgPool::Status(std::vector<PoolItemCounts>& counts) {
  counts.clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  const Result r = connection_.Run(
      "SELECT item, count(*) FILTER (WHERE state = 'free'), "
      "count(*) FILTER (WHERE state = 'reserved'), count(*) FILTER (WHERE state = 'burned'), "
      "count(*) FILTER (WHERE state = 'in-doubt'), count(*) FILTER (WHERE state = 'void'), "
      "count(*) FILTER (WHERE state = 'set-aside'), "
      "(SELECT kind FROM velk.pool_item i WHERE i.item = v.item) "
      "FROM velk.pool_value v GROUP BY item ORDER BY item");
  if (!r.ok()) return Fail(r);
  for (int i = 0; i < r.rows(); ++i) {
    // Goes by position: columns 1 to 6 are free, reserved, burned, in-doubt, void and set-aside.
    // The fields of PoolItemCounts and the select list must be kept in the same order.
    counts.push_back(PoolItemCounts{r.Text(i, 0), r.Int(i, 1), r.Int(i, 2), r.Int(i, 3),
                                    r.Int(i, 4), r.Int(i, 5), r.Int(i, 6), r.Text(i, 7)});
  }
  return kJournalOk;
}

// The inner LIMIT stops the count at bound, so a large pool costs no more than that many rows.
// With 50000 free values and a bound of 100 the answer is 100 and means at least 100; a smaller
// answer is exact.
int PgPool::FreeUpTo(const std::string& item, std::int64_t bound, std::int64_t& free) {
  free = 0;
  if (const int r = Ready(); r != kJournalOk) return r;
  const Result r = connection_.Exec(
      "SELECT count(*) FROM (SELECT 1 FROM velk.pool_value WHERE item = $1 AND state = 'free' "
      "LIMIT $2) s",
      Params().Add(item).Add(bound));
  if (!r.ok()) return Fail(r);
  free = r.Int(0, 0);
  return kJournalOk;
}

// Takes the value of one item of attempt id out of use, naming the session's own station with it.
// Refusals SetAsideValue words itself arrive in why; a failed statement goes through FailNamed,
// since the functions may refuse a name or a text.
int PgPool::SetAside(std::int64_t id, const std::string& item, const std::string& reason) {
  if (const int r = Ready(); r != kJournalOk) return r;
  std::string why;
  Result failed;
  const int r = pg::SetAsideValue(connection_, id, item, reason, station_, NowUtc(), why, failed);
  if (r == pg::kSetAsideStatementFailed) return FailNamed(failed);
  return r == kJournalOk ? kJournalOk : Refuse(r, why);
}

int PgPool::SetAsideValues(std::vector<PoolSetAside>& values) {
  values.clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  Result failed;
  if (pg::ListSetAside(connection_, values, failed) != kJournalOk) return Fail(failed);
  return kJournalOk;
}

// Goes round Ready, so it takes no claim and sends nothing that is kept. It also lays out on a
// connection already open, where Ready looks at the schema only after connecting.
int PgPool::LayOut() {
  if (!connection_.StillOpen()) {
    std::string why;
    if (!connection_.Connect(why)) {
      return Refuse(kJournalUnreachable, pg::UnreachableText(connection_, why));
    }
  }
  std::string why;
  const int r = pg::LayOutPool(connection_, why);
  if (r != kJournalOk) return Refuse(r, why);
  detail_.clear();
  return kJournalOk;
}

// Opens a transaction that outlasts the call, so the reads that follow see one state of the
// database until EndSnapshot. It is read only, so the server refuses writes on this connection
// meanwhile.
int PgPool::BeginSnapshot() {
  // An earlier snapshot is ended first, because a session can have only one transaction open.
  snapshot_.reset();
  if (const int r = Ready(); r != kJournalOk) return r;
  snapshot_ = std::make_unique<Transaction>(connection_);
  if (!snapshot_->begun().ok()) return Fail(snapshot_->begun());
  const Result r = connection_.Run("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  return r.ok() ? kJournalOk : Fail(r);
}

// Settles everything of one item in one state at once, or shows what would be settled. A dry run
// makes the same selection in the same kind of transaction and leaves out only the change, so its
// lists are those a real run would work on at that moment.
int PgPool::SettleMany(const BulkSettle& request, std::vector<BurnAttempt>& attempts,
                       std::vector<std::string>& values) {
  attempts.clear();
  values.clear();
  // The state decides where to look: in-doubt and burned values are reached through the attempts
  // that hold them, set-aside and free ones in the pool itself. Accordingly either attempts or
  // values is filled, not both.
  const bool ofAttempts = request.state == "in-doubt" || request.state == "burned";
  const bool ofValues = request.state == "set-aside" || request.state == "free";
  if (request.item.empty()) return Refuse(kJournalBadArgument, "no item named");
  // A reason of nothing but spaces and tabs counts as none, and so does an empty one.
  if (request.reason.find_first_not_of(" \t") == std::string::npos) {
    return Refuse(kJournalBadArgument, "no reason given");
  }
  if ((!ofAttempts && !ofValues) ||
      (request.release && request.state != "in-doubt" && request.state != "set-aside")) {
    return Refuse(kJournalBadArgument,
                  "a release takes in-doubt or set-aside values, a void in-doubt, burned, "
                  "set-aside or free ones, not " +
                      request.state);
  }
  if (const int r = Ready(); r != kJournalOk) return r;
  Transaction transaction(connection_);
  if (!transaction.begun().ok()) return Fail(transaction.begun());
  const std::string now = NowUtc();
  if (ofAttempts) {
    // An attempt matches only by a value of the item that is not shared. EXISTS gives each attempt
    // once, however many values match, so none is settled twice. An empty station takes in all
    // stations.
    Result r = connection_.Exec(
        "SELECT a.id FROM velk.attempt a WHERE a.state = $1 AND ($3 = '' OR a.station = $3) "
        "AND EXISTS (SELECT 1 FROM velk.attempt_value v WHERE v.attempt_id = a.id "
        "AND v.item = $2 AND NOT v.shared) ORDER BY a.id",
        Params{}.Add(request.state).Add(request.item).Add(request.station));
    if (!r.ok()) return Fail(r);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < r.rows(); ++i) ids.push_back(r.Int(i, 0));
    if (ids.empty()) return Refuse(kJournalNotFound, "no attempt matches");
    if (!request.dryRun) {
      // One statement: each attempt settled by the function, as one at a
      // time would be.
      r = connection_.Exec(
          "SELECT velk.supervisor_settle(id, $2, $3, $4, $5) FROM unnest($1::bigint[]) AS t (id) "
          "ORDER BY id",
          Params{}
              .Add(pg::IdArray(ids))
              .AddBool(request.release)
              .Add(request.by)
              .Add(now)
              .Add(request.reason));
      if (!r.ok()) return FailSettling(transaction, r);
    }
    // After a real run this reads the new states within the open transaction; in a dry run it
    // reads the present ones.
    if (const int l = Load(ids, attempts); l != kJournalOk) return l;
  } else {
    // Listed before the change, since afterwards the rows would no longer match the state asked
    // for.
    Result r = connection_.Exec(
        "SELECT value FROM velk.pool_value WHERE item = $1 AND state = $2 "
        "AND ($3 = '' OR set_aside_station = $3) ORDER BY seq",
        Params{}.Add(request.item).Add(request.state).Add(request.station));
    if (!r.ok()) return Fail(r);
    for (int i = 0; i < r.rows(); ++i) values.push_back(request.item + " " + r.Text(i, 0));
    if (values.empty()) return Refuse(kJournalNotFound, "no pool value matches");
    if (!request.dryRun) {
      // The LATERAL join calls the function once for each value that matches, and the conditions
      // repeat those of the listing above, so the two must be changed together. count(s) folds the
      // results into one row, as the values are known already.
      r = connection_.Exec(
          "SELECT count(s) FROM velk.pool_value f, LATERAL velk.supervisor_settle_value("
          "f.item, f.value, $4, $5, $6, $7) AS s WHERE f.item = $1 AND f.state = $2 "
          "AND ($3 = '' OR f.set_aside_station = $3)",
          Params{}
              .Add(request.item)
              .Add(request.state)
              .Add(request.station)
              .AddBool(request.release)
              .Add(request.by)
              .Add(now)
              .Add(request.reason));
      if (!r.ok()) return FailSettling(transaction, r);
    }
  }
  if (request.dryRun) return kJournalOk;  // rolled back
  // attempts and values are filled by now, so the caller may rely on them only when this commit
  // succeeds.
  const Result committed = transaction.Commit();
  return committed.ok() ? kJournalOk : Fail(committed);
}

// Neither station nor login narrows the choice: the open attempts of all stations are returned.
int PgPool::Unsettled(std::vector<BurnAttempt>& attempts) {
  attempts.clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  return Collect("state IN ('in-doubt', 'reserved')", Params{}, attempts);
}

}  // namespace

int OpenPoolJournal(const std::string& conninfo, std::unique_ptr<PoolJournal>& pool,
                    std::string& detail) {
  return OpenPoolJournal(conninfo, PoolSession{}, pool, detail);
}

// Only a bad connection string leaves pool null. When connecting, the layout or the claim fails,
// the journal is handed over all the same, along with the result: its next operation tries again,
// and a completion can be kept meanwhile. Callers must therefore judge by the result and not by
// the pointer.
int OpenPoolJournal(const std::string& conninfo, const PoolSession& session,
                    std::unique_ptr<PoolJournal>& pool, std::string& detail) {
  pool.reset();
  detail.clear();
  std::string server;
  std::string why;
  if (const int checked = pg::CheckConnectionString(conninfo, server, why); checked != kJournalOk) {
    detail = "velkids.ini pool: " + why;
    return checked;
  }
  auto opened = std::make_unique<PgPool>(conninfo, server, session);
  // Connects at once, so a wrong server, an outdated schema or a name in use shows at opening and
  // not at the first burn; completions kept from an earlier run are sent here too.
  const int r = opened->Ready();
  detail = opened->Detail();
  pool = std::move(opened);
  return r;
}

}  // namespace velk::record
