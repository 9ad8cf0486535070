#include "record/pg_pool.h"

#include <utility>

#include "record/journal_time.h"
#include "record/pg_attempt_rows.h"
#include "record/pg_connection.h"
#include "record/pg_failure_text.h"
#include "record/pg_pool_import.h"
#include "record/pg_schema.h"
#include "record/void_choice.h"

namespace velk::record {
namespace {

using pg::Failure;
using pg::Params;
using pg::Result;
using pg::Transaction;

constexpr const char* kInsertAttempt =
    "INSERT INTO velk.attempt (state, start_time, station, operator, device_path, usb_port, "
    "usb_serial, sim_name, source_mode, image_sha256) "
    "VALUES ('reserved', $1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id";

// Takes the next free value of item $4 that no attempt holds, in import
// order, and records it as attempt $1's value at position $5, in one
// statement; no row when the pool has none left. Rows another transaction
// is taking are passed over, not waited for.
constexpr const char* kTakeAndRecord =
    "WITH taken AS (UPDATE velk.pool_value SET state = 'reserved', attempt_id = $1, "
    "station = $2, reserved_time = $3 WHERE item = $4 AND value = ("
    "SELECT f.value FROM velk.pool_value f WHERE f.item = $4 AND f.state = 'free' "
    "AND NOT EXISTS (SELECT 1 FROM velk.attempt_value h "
    "WHERE h.item = f.item AND h.value = f.value AND h.holds) "
    "ORDER BY f.seq LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING value) "
    "INSERT INTO velk.attempt_value (attempt_id, position, item, value, shared, from_pool, holds) "
    "SELECT $1, $5, $4, value, false, true, true FROM taken RETURNING value";

// Completes attempt $1 as $2 ('burned', 'in-doubt' or 'failed'; $8 true
// when it keeps its values: burned or in doubt) when it is reserved. A
// failed attempt lets go of its values and hands its pool values back;
// burned and in-doubt ones pass their state on to their pool values.
// Answers the state before and whether it was completed (every part of a
// WITH runs, read or not).
constexpr const char* kCompleteAttempt =
    "WITH before AS (SELECT state FROM velk.attempt WHERE id = $1), "
    "done AS (UPDATE velk.attempt SET state = $2, end_time = $3, result_code = $4, "
    "result_text = $5, verified = $6, "
    "image_sha256 = CASE WHEN $7 = '' THEN image_sha256 ELSE $7 END, "
    "doubt_time = CASE WHEN $2 = 'in-doubt' THEN $3 ELSE doubt_time END "
    "WHERE id = $1 AND state = 'reserved' RETURNING id), "
    "released AS (UPDATE velk.attempt_value SET holds = false "
    "WHERE NOT $8::boolean AND attempt_id IN (SELECT id FROM done) RETURNING 1), "
    "pool AS (UPDATE velk.pool_value SET "
    "state = CASE WHEN $8::boolean THEN $2 ELSE 'free' END, "
    "attempt_id = CASE WHEN $8::boolean THEN attempt_id END, "
    "station = CASE WHEN $8::boolean THEN station END, "
    "reserved_time = CASE WHEN $8::boolean THEN reserved_time END "
    "WHERE attempt_id IN (SELECT id FROM done) RETURNING 1) "
    "SELECT (SELECT state FROM before), (SELECT count(*) FROM done)";

// Attempts started within [$2, $3]; an empty bound is open.
constexpr const char* kInRange = "($2 = '' OR start_time >= $2) AND ($3 = '' OR start_time <= $3)";

constexpr const char* kInsertValue =
    "INSERT INTO velk.attempt_value (attempt_id, position, item, value, shared, from_pool, "
    "holds) VALUES ($1, $2, $3, $4, $5, $6, $4::text <> '' AND NOT $5::boolean)";

constexpr const char* kHolderOfValue =
    "SELECT a.id, a.state, a.start_time, a.end_time, a.device_path FROM velk.attempt_value v "
    "JOIN velk.attempt a ON a.id = v.attempt_id WHERE v.item = $1 AND v.value = $2 AND v.holds "
    "LIMIT 1";

// The attempts that hold a value, once per item holding it, for void and
// release; the attempts are locked until the transaction ends. An attempt
// given the same value twice under one item cannot be reserved.
constexpr const char* kHoldersOfValue =
    "SELECT a.id, a.state, v.item FROM velk.attempt a "
    "JOIN velk.attempt_value v ON v.attempt_id = a.id "
    "WHERE v.value = $1 AND NOT v.shared AND a.state IN ('burned', 'in-doubt', 'reserved') "
    "ORDER BY a.id, v.item FOR UPDATE OF a";

constexpr const char* kVoidAttempt =
    "UPDATE velk.attempt SET void_from = state, state = 'void', void_by = $2, void_time = $3, "
    "void_reason = $4 WHERE id = $1";

constexpr const char* kLetGo = "UPDATE velk.attempt_value SET holds = false WHERE attempt_id = $1";

constexpr const char* kRecordAction =
    "INSERT INTO velk.supervisor_action (time, by_login, action, attempt_id, reason) "
    "VALUES ($1, $2, $3, $4, $5)";

// What becomes of a voided attempt's pool values.
constexpr const char* kRetirePoolValues =
    "UPDATE velk.pool_value SET state = 'void' WHERE attempt_id = $1";
constexpr const char* kFreePoolValues =
    "UPDATE velk.pool_value SET state = 'free', attempt_id = NULL, station = NULL, "
    "reserved_time = NULL WHERE attempt_id = $1";

// The session holding claim key ($1 space, $2 NameKey) other than this
// one, and where it comes from: a client port of -1 is a local socket; no
// port means this login may not read the other session's address.
constexpr const char* kClaimHolder =
    "SELECT l.pid, host(a.client_addr), a.client_port FROM pg_locks l "
    "LEFT JOIN pg_stat_activity a ON a.pid = l.pid "
    "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2 "
    "AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
    "AND l.classid = ($1::bigint & 4294967295)::oid AND l.objid = ($2::bigint & 4294967295)::oid "
    "AND l.pid <> pg_backend_pid() LIMIT 1";

// Puts reserved attempt $1 in doubt at $2 with its pool values.
constexpr const char* kAttemptInDoubt =
    "WITH a AS (UPDATE velk.attempt SET state = 'in-doubt', doubt_time = $2 "
    "WHERE id = $1 AND state = 'reserved' RETURNING id) "
    "UPDATE velk.pool_value SET state = 'in-doubt' WHERE attempt_id IN (SELECT id FROM a)";

// PostgreSQL's text cannot hold a NUL byte: a value with one would be cut
// short on its way to the server and recorded as another value.
bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

class PgPool final : public PoolJournal {
 public:
  PgPool(const std::string& conninfo, const std::string& server, const PoolSession& session)
      : connection_(conninfo, server, session.boundMs),
        station_(session.station),
        spool_(session.spoolPath, session.station) {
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
  const std::string& Detail() const override { return detail_; }

  int Import(const PoolImport& import, PoolImportReport& report) override;
  int Status(std::vector<PoolItemCounts>& counts) override;
  int Release(const VoidRequest& request, std::vector<BurnAttempt>* released) override;
  int Reservations(std::vector<PoolReservation>& reserved) override;
  int RecoverReservations(const StationRecovery& request,
                          std::vector<BurnAttempt>& inDoubt) override;
  const std::string& ClaimHolder() const override { return claimHolder_; }
  const std::string& Server() const override { return connection_.server(); }
  std::size_t PendingCompletions() const override { return spool_.kept().size(); }
  const std::vector<KeptCompletion>& KeptCompletions() const override { return spool_.kept(); }
  bool KeptInSpool() const override { return !spool_.path().empty() && spool_.saved(); }
  std::string TakeSpoolReport() override { return spool_.TakeReport(); }
  int WriteKept() override {
    const int r = Ready();
    return r != kJournalOk ? r : spool_.kept().empty() ? kJournalOk : kJournalUnreachable;
  }
  bool Unencrypted() const override { return connection_.Unencrypted(); }

  // Connects (and lays out the database) when not connected; 0 or why not.
  int Ready();

 private:
  int Fail(const Result& result) {
    const Failure failure = pg::Classify(result, connection_.connected());
    if (connection_.TimedOut()) {
      detail_ = "PostgreSQL server " + connection_.server() + " gave no answer within " +
                std::to_string(connection_.boundMs()) + " ms";
      return kJournalUnreachable;
    }
    switch (failure) {
      case Failure::kConnection:
        connection_.Drop();  // the next operation connects again
        detail_ =
            "PostgreSQL server " + connection_.server() + " cannot be reached (" +
            pg::Reason(result.Message()) + ")";
        return kJournalUnreachable;
      case Failure::kBusy:
        detail_ = pg::BusyText(result, connection_);
        return kJournalBusy;
      default:
        detail_ = pg::RefusedText(result, connection_);
        return kJournalCannotWrite;
    }
  }
  int Refuse(int result, std::string why) {
    detail_ = std::move(why);
    return result;
  }
  int CompleteNow(std::int64_t id, const Completion& completion, const std::string& endTime);
  void SendPending();
  // kJournalDuplicate with conflict naming the attempt that holds v's
  // value for its item, or 0 when none does.
  int RefuseHeld(const ItemValue& v, Conflict* conflict);
  // Who holds item's value, after a unique index refused it.
  int NameHolder(const std::vector<ItemValue>& items, Conflict* conflict);
  // pg::EachAttempt with its failures turned into the journal's results.
  int Each(const std::string& where, const pg::Params& params, const AttemptSink& sink);
  // The attempts where selects, oldest first, in attempts (replaced).
  int Collect(const std::string& where, const pg::Params& params,
              std::vector<BurnAttempt>& attempts);
  // Loads the attempts with the given ids, in that order.
  int Load(const std::vector<std::int64_t>& ids, std::vector<BurnAttempt>& attempts);
  // Void and Release: the attempts holding request.value that
  // ChooseSettled takes, declared void with reason; pool values retired
  // or freed.
  int Settle(const VoidRequest& request, bool release, std::vector<BurnAttempt>* done);

  // Reserve found no free value of item it could take: used up, or busy
  // while free values are held by other sessions taking them.
  int RefuseNoneTaken(const std::string& item, Conflict* conflict);
  // Takes the claim on station_ when the session does not hold it yet.
  int Claim();
  // kJournalStationClaimed, naming the session that holds name's claim.
  int RefuseClaimed(const std::string& name, bool recovering);
  // Puts the reserved attempts ids in doubt (inside a transaction).
  int PutInDoubt(const std::vector<std::int64_t>& ids, const std::string& now);

  pg::Connection connection_;
  std::string station_;
  bool claimed_ = false;  // this connection holds the claim on station_
  std::string claimHolder_;
  std::string detail_;
  CompletionSpool spool_;  // completions kept until the server takes them
};

int PgPool::Claim() {
  if (station_.empty() || claimed_) return kJournalOk;
  const Result r = connection_.Exec("SELECT pg_try_advisory_lock($1::integer, $2::integer)",
                                    Params{}
                                        .Add(pg::kStationClaimSpace)
                                        .Add(pg::NameKey(station_)));
  if (!r.ok()) return Fail(r);
  if (!r.Bool(0, 0)) return RefuseClaimed(station_, false);
  claimed_ = true;
  return kJournalOk;
}

int PgPool::RefuseClaimed(const std::string& name, bool recovering) {
  claimHolder_.clear();
  const Result holder = connection_.Exec(
      kClaimHolder, Params{}.Add(pg::kStationClaimSpace).Add(pg::NameKey(name)));
  if (holder.ok() && holder.rows() > 0) {
    const std::string address = holder.Text(0, 1);
    const std::string port = holder.Text(0, 2);
    if (port == "-1") {
      claimHolder_ = "local socket, server process " + holder.Text(0, 0);
    } else if (!address.empty()) {
      claimHolder_ = address + ":" + port;
    }
  }
  const std::string from =
      claimHolder_.empty() ? " (this login cannot read the other session's address)"
                           : " from " + claimHolder_;
  return Refuse(kJournalStationClaimed,
                recovering ? "station " + name + " is connected to the pool" + from +
                                 ": it recovers its own reservations"
                           : "another station named " + name + " is connected to the pool" +
                                 from + "; give each station its own station= name");
}

int PgPool::Ready() {
  if (!connection_.StillOpen()) {
    claimed_ = false;  // a new session claims the name again
    std::string why;
    if (!connection_.Connect(why)) {
      return Refuse(kJournalUnreachable,
                    "PostgreSQL server " + connection_.server() + " cannot be reached (" +
                        pg::Reason(why) + ")");
    }
    const int laidOut = pg::UpgradePoolSchema(connection_, why);
    if (laidOut != kJournalOk) {
      connection_.Drop();  // checked again at the next operation
      return Refuse(laidOut, why);
    }
  }
  if (const int claimed = Claim(); claimed != kJournalOk) return claimed;
  SendPending();
  if (!connection_.connected()) return kJournalUnreachable;  // lost while sending: Fail said why
  detail_.clear();
  return kJournalOk;
}

void PgPool::SendPending() {
  while (spool_.Front() != nullptr && connection_.connected()) {
    const KeptCompletion& p = *spool_.Front();
    // Only this station's own attempts: a spool file is outside input.
    int r = kJournalOk;
    if (!station_.empty()) {
      const Result owner = connection_.Exec("SELECT station FROM velk.attempt WHERE id = $1",
                                            Params{}.Add(p.id));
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
    spool_.PopFront();
  }
}

int PgPool::Reserve(BurnAttempt& attempt, Conflict* conflict) {
  for (const ItemValue& v : attempt.items) {
    if (!v.fromPool && HoldsNul(v.value)) {
      return Refuse(kJournalBadArgument, "the value of item " + v.item + " holds a NUL byte");
    }
  }
  if (const int r = Ready(); r != kJournalOk) return r;
  if (attempt.startTime.empty()) attempt.startTime = NowUtc();
  std::vector<ItemValue> items = attempt.items;
  std::int64_t id = 0;
  {
    Transaction transaction(connection_);
    if (!transaction.begun().ok()) return Fail(transaction.begun());
    Result r = connection_.ExecPrepared(kInsertAttempt, Params{}
                                                    .Add(attempt.startTime)
                                                    .Add(attempt.station)
                                                    .Add(attempt.operatorLogin)
                                                    .Add(attempt.unit.devicePath)
                                                    .Add(attempt.unit.usbPort)
                                                    .Add(attempt.unit.usbSerial)
                                                    .Add(attempt.unit.simName)
                                                    .Add(std::int64_t{attempt.sourceMode})
                                                    .Add(attempt.imageSha256));
    if (!r.ok()) return Fail(r);
    id = r.Int(0, 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
      ItemValue& v = items[i];
      if (v.fromPool) {
        r = connection_.ExecPrepared(kTakeAndRecord, Params{}
                                                 .Add(id)
                                                 .Add(attempt.station)
                                                 .Add(attempt.startTime)
                                                 .Add(v.item)
                                                 .Add(static_cast<std::int64_t>(i)));
        if (r.ok() && r.rows() == 0) return RefuseNoneTaken(v.item, conflict);
        if (r.ok()) v.value = r.Text(0, 0);
      } else {
        // A shared value is held by nobody (the unique index never sees
        // it), but a value a counting burn holds is refused to it as well.
        if (v.shared && !v.value.empty()) {
          if (const int held = RefuseHeld(v, conflict); held != kJournalOk) return held;
        }
        r = connection_.ExecPrepared(kInsertValue, Params{}
                                               .Add(id)
                                               .Add(static_cast<std::int64_t>(i))
                                               .Add(v.item)
                                               .Add(v.value)
                                               .AddBool(v.shared)
                                               .AddBool(false));
      }
      if (!r.ok()) {
        if (pg::Classify(r, connection_.connected()) != Failure::kUnique) return Fail(r);
        transaction.Rollback();
        return NameHolder(items, conflict);
      }
    }
    r = transaction.Commit();
    if (!r.ok()) return Fail(r);
  }
  attempt.items = std::move(items);
  attempt.id = id;
  attempt.state = AttemptState::kReserved;
  spool_.Reserved(id, attempt.items);
  return kJournalOk;
}

int PgPool::NameHolder(const std::vector<ItemValue>& items, Conflict* conflict) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemValue& v = items[i];
    if (v.value.empty() || v.shared) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (items[j].item == v.item && items[j].value == v.value && !items[j].shared) {
        if (conflict != nullptr) *conflict = Conflict{v.item, v.value, 0, AttemptState::kReserved, "", ""};
        return Refuse(kJournalDuplicate, "item " + v.item + " is given value " + v.value + " twice");
      }
    }
    if (const int r = RefuseHeld(v, conflict); r != kJournalOk) return r;
  }
  // The holder let go in the meantime; the burn may simply try again.
  return Refuse(kJournalBusy, "another station was taking the same value; try again");
}

int PgPool::RefuseNoneTaken(const std::string& item, Conflict* conflict) {
  // Rows other sessions are taking were passed over: while any is free
  // (as far as committed work shows) the pool is not used up.
  const Result free = connection_.Exec(
      "SELECT EXISTS (SELECT 1 FROM velk.pool_value f WHERE f.item = $1 AND f.state = 'free' "
      "AND NOT EXISTS (SELECT 1 FROM velk.attempt_value h "
      "WHERE h.item = f.item AND h.value = f.value AND h.holds))",
      Params{}.Add(item));
  if (!free.ok()) return Fail(free);
  if (free.Bool(0, 0)) {
    return Refuse(kJournalBusy, "PostgreSQL server " + connection_.server() +
                                    ": the free values of item " + item +
                                    " are being taken by other stations right now");
  }
  if (conflict != nullptr) *conflict = Conflict{item, "", 0, AttemptState::kReserved, "", ""};
  return Refuse(kJournalPoolUsedUp, "the pool has no free value of item " + item);
}

int PgPool::RefuseHeld(const ItemValue& v, Conflict* conflict) {
  const Result holder = connection_.Exec(kHolderOfValue, Params{}.Add(v.item).Add(v.value));
  if (!holder.ok()) return Fail(holder);
  if (holder.rows() == 0) return kJournalOk;
  AttemptState state = AttemptState::kBurned;
  StateFromName(holder.Text(0, 1), state);
  if (conflict != nullptr) {
    *conflict = Conflict{v.item,
                         v.value,
                         holder.Int(0, 0),
                         state,
                         state == AttemptState::kBurned ? holder.Text(0, 3) : holder.Text(0, 2),
                         holder.Text(0, 4)};
  }
  return Refuse(kJournalDuplicate, "item " + v.item + " value " + v.value + " is " +
                                       StateName(state) + " in attempt " +
                                       std::to_string(holder.Int(0, 0)));
}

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
    spool_.Completed(id);
  }
  return r;
}

int PgPool::CompleteNow(std::int64_t id, const Completion& completion,
                        const std::string& endTime) {
  // One statement, so one transaction and one round trip: the attempt is
  // completed only while it is reserved, and its pool values follow it.
  const AttemptState state = CompletedState(completion);
  const bool keeps = state != AttemptState::kFailed;
  const Result r = connection_.ExecPrepared(kCompleteAttempt, Params{}
                                                          .Add(id)
                                                          .Add(std::string(StateName(state)))
                                                          .Add(endTime)
                                                          .Add(std::int64_t{completion.resultCode})
                                                          .Add(completion.resultText)
                                                          .AddBool(completion.verified)
                                                          .Add(completion.imageSha256)
                                                          .AddBool(keeps));
  if (!r.ok()) return Fail(r);
  if (r.Int(0, 1) == 1) return kJournalOk;
  const std::string before = r.Text(0, 0);
  if (before.empty()) return Refuse(kJournalNotFound, "no attempt " + std::to_string(id));
  return Refuse(kJournalNotReserved,
                "attempt " + std::to_string(id) + " is " +
                    (before == StateName(AttemptState::kReserved) ? std::string("no longer reserved")
                                                                  : before + ", not reserved"));
}

int PgPool::Recover(const std::string& station, std::vector<BurnAttempt>& inDoubt,
                    const RecoverySettle& settle) {
  inDoubt.clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  Transaction transaction(connection_);
  if (!transaction.begun().ok()) return Fail(transaction.begun());
  Result r = connection_.Exec(
      "SELECT id FROM velk.attempt WHERE state = 'reserved' AND station = $1 ORDER BY id "
      "FOR UPDATE",
      Params{}.Add(station));
  if (!r.ok()) return Fail(r);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < r.rows(); ++i) {
    // A burn whose completion is kept (not written yet) ended: not in doubt.
    if (!spool_.Holds(r.Int(i, 0))) ids.push_back(r.Int(i, 0));
  }
  if (ids.empty()) return kJournalOk;
  if (const int put = PutInDoubt(ids, NowUtc()); put != kJournalOk) return put;
  std::vector<BurnAttempt> found;
  if (const int loaded = Load(ids, found); loaded != kJournalOk) return loaded;
  // Settled while the change is not yet committed: a station that goes
  // down in between finds them reserved again.
  if (settle) {
    if (const int settled = settle(found); settled != 0) {
      inDoubt = std::move(found);
      return settled;
    }
  }
  r = transaction.Commit();
  if (!r.ok()) return Fail(r);
  inDoubt = std::move(found);
  return kJournalOk;
}

int PgPool::PutInDoubt(const std::vector<std::int64_t>& ids, const std::string& now) {
  for (const std::int64_t id : ids) {
    const Result r = connection_.Exec(kAttemptInDoubt, Params{}.Add(id).Add(now));
    if (!r.ok()) return Fail(r);
  }
  return kJournalOk;
}

int PgPool::Reservations(std::vector<PoolReservation>& reserved) {
  reserved.clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  // The age on the server's clock; a start time of another form has none.
  const Result r = connection_.Run(
      "SELECT id, station, start_time, device_path, "
      "CASE WHEN start_time ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}' "
      "THEN floor(extract(epoch FROM now() - start_time::timestamptz))::bigint ELSE -1 END "
      "FROM velk.attempt WHERE state = 'reserved' ORDER BY station, id");
  if (!r.ok()) return Fail(r);
  for (int i = 0; i < r.rows(); ++i) {
    reserved.push_back(PoolReservation{r.Int(i, 0), r.Text(i, 1), r.Text(i, 2),
                                       r.Text(i, 4).empty() ? -1 : r.Int(i, 4), r.Text(i, 3),
                                       false});
  }
  std::string last;
  bool claimed = false;
  for (PoolReservation& p : reserved) {
    if (p.station != last || &p == &reserved.front()) {
      last = p.station;
      const Result holder = connection_.Exec(
          kClaimHolder, Params{}.Add(pg::kStationClaimSpace).Add(pg::NameKey(p.station)));
      if (!holder.ok()) return Fail(holder);
      claimed = holder.rows() > 0;
    }
    p.claimed = claimed;
  }
  return kJournalOk;
}

int PgPool::RecoverReservations(const StationRecovery& request,
                                std::vector<BurnAttempt>& inDoubt) {
  inDoubt.clear();
  if (request.station.empty()) return Refuse(kJournalBadArgument, "no station named");
  if (request.reason.empty()) return Refuse(kJournalBadArgument, "no reason given");
  if (const int r = Ready(); r != kJournalOk) return r;
  Transaction transaction(connection_);
  if (!transaction.begun().ok()) return Fail(transaction.begun());
  // Holding the station's claim for the transaction: the station cannot
  // connect (and start burning) while its reservations are put in doubt.
  Result r = connection_.Exec("SELECT pg_try_advisory_xact_lock($1::integer, $2::integer)",
                              Params{}
                                  .Add(pg::kStationClaimSpace)
                                  .Add(pg::NameKey(request.station)));
  if (!r.ok()) return Fail(r);
  if (!r.Bool(0, 0)) return RefuseClaimed(request.station, true);
  r = connection_.Exec(
      "SELECT id FROM velk.attempt WHERE state = 'reserved' AND station = $1 ORDER BY id "
      "FOR UPDATE",
      Params{}.Add(request.station));
  if (!r.ok()) return Fail(r);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < r.rows(); ++i) ids.push_back(r.Int(i, 0));
  if (ids.empty()) {
    return Refuse(kJournalNotFound, "station " + request.station + " has no reserved attempt");
  }
  const std::string now = NowUtc();
  if (const int put = PutInDoubt(ids, now); put != kJournalOk) return put;
  for (const std::int64_t id : ids) {
    r = connection_.Exec(kRecordAction, Params{}
                                            .Add(now)
                                            .Add(request.by)
                                            .Add(std::string("recover"))
                                            .Add(id)
                                            .Add(request.reason));
    if (!r.ok()) return Fail(r);
  }
  std::vector<BurnAttempt> found;
  if (const int loaded = Load(ids, found); loaded != kJournalOk) return loaded;
  r = transaction.Commit();
  if (!r.ok()) return Fail(r);
  inDoubt = std::move(found);
  return kJournalOk;
}

int PgPool::Each(const std::string& where, const Params& params, const AttemptSink& sink) {
  Result failed;
  const int r = pg::EachAttempt(connection_, where, params, sink, failed);
  if (r == pg::kStatementFailed) return Fail(failed);
  if (r == kJournalDamaged) {
    return Refuse(r, connection_.server() + ": an attempt has an unknown state");
  }
  return r;
}

int PgPool::Collect(const std::string& where, const Params& params,
                    std::vector<BurnAttempt>& attempts) {
  attempts.clear();
  return Each(where, params, [&attempts](const BurnAttempt& a) {
    attempts.push_back(a);
    return kJournalOk;
  });
}

int PgPool::Load(const std::vector<std::int64_t>& ids, std::vector<BurnAttempt>& attempts) {
  std::string list;
  for (const std::int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  return Collect("id = ANY ($2::bigint[])", Params{}.Add("{" + list + "}"), attempts);
}

int PgPool::Find(const std::string& item, const std::string& value, const TimeRange& range,
                 std::vector<BurnAttempt>& found) {
  found.clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  return Collect(
      std::string(kInRange) +
          " AND id IN (SELECT attempt_id FROM velk.attempt_value "
          "WHERE value = $4 AND ($5 = '' OR item = $5))",
      Params{}.Add(range.since).Add(range.until).Add(value).Add(item), found);
}

int PgPool::Export(const TimeRange& range, const AttemptSink& sink) {
  if (const int r = Ready(); r != kJournalOk) return r;
  // One snapshot for every page: the export is one consistent picture
  // while stations go on burning.
  Transaction transaction(connection_);
  if (!transaction.begun().ok()) return Fail(transaction.begun());
  Result r = connection_.Run("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  if (!r.ok()) return Fail(r);
  return Each(kInRange, Params{}.Add(range.since).Add(range.until), sink);
}

int PgPool::Void(const VoidRequest& request, std::vector<BurnAttempt>* voided) {
  return Settle(request, false, voided);
}

int PgPool::Release(const VoidRequest& request, std::vector<BurnAttempt>* released) {
  return Settle(request, true, released);
}

int PgPool::Settle(const VoidRequest& request, bool release, std::vector<BurnAttempt>* done) {
  if (done != nullptr) done->clear();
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
  if (const int chosen = ChooseSettled(request, holders, release, ids, why); chosen != kJournalOk) {
    return Refuse(chosen, why);
  }
  const std::string now = NowUtc();
  const std::string reason = release ? "released to the pool: " + request.reason : request.reason;
  for (const std::int64_t id : ids) {
    r = connection_.Exec(kVoidAttempt, Params{}.Add(id).Add(request.by).Add(now).Add(reason));
    if (r.ok()) r = connection_.Exec(kLetGo, Params{}.Add(id));
    if (r.ok()) {
      r = connection_.Exec(release ? kFreePoolValues : kRetirePoolValues, Params{}.Add(id));
    }
    if (r.ok()) {
      r = connection_.Exec(kRecordAction, Params{}
                                              .Add(now)
                                              .Add(request.by)
                                              .Add(std::string(release ? "release" : "void"))
                                              .Add(id)
                                              .Add(request.reason));
    }
    if (!r.ok()) return Fail(r);
  }
  std::vector<BurnAttempt> loaded;
  if (const int l = Load(ids, loaded); l != kJournalOk) return l;
  r = transaction.Commit();
  if (!r.ok()) return Fail(r);
  if (done != nullptr) *done = std::move(loaded);
  return kJournalOk;
}

int PgPool::Import(const PoolImport& import, PoolImportReport& report) {
  report = PoolImportReport{};
  if (import.item.empty()) return Refuse(kJournalBadArgument, "no item named");
  for (const std::string& v : import.values) {
    if (HoldsNul(v)) return Refuse(kJournalBadArgument, "a value holds a NUL byte");
  }
  if (const int r = Ready(); r != kJournalOk) return r;
  Result failed;
  const int r = pg::ImportValues(connection_, import, NowUtc(), report, failed);
  if (r == pg::kImportStatementFailed) return Fail(failed);
  if (r != kJournalOk) return Refuse(r, "an empty value cannot go into the pool");
  return kJournalOk;
}

int PgPool::Status(std::vector<PoolItemCounts>& counts) {
  counts.clear();
  if (const int r = Ready(); r != kJournalOk) return r;
  const Result r = connection_.Run(
      "SELECT item, count(*) FILTER (WHERE state = 'free'), "
      "count(*) FILTER (WHERE state = 'reserved'), count(*) FILTER (WHERE state = 'burned'), "
      "count(*) FILTER (WHERE state = 'in-doubt'), count(*) FILTER (WHERE state = 'void') "
      "FROM velk.pool_value GROUP BY item ORDER BY item");
  if (!r.ok()) return Fail(r);
  for (int i = 0; i < r.rows(); ++i) {
    counts.push_back(PoolItemCounts{r.Text(i, 0), r.Int(i, 1), r.Int(i, 2), r.Int(i, 3),
                                    r.Int(i, 4), r.Int(i, 5)});
  }
  return kJournalOk;
}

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
  const int r = opened->Ready();
  detail = opened->Detail();
  pool = std::move(opened);
  return r;
}

}  // namespace velk::record
