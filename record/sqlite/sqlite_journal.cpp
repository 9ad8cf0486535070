#include "record/sqlite/sqlite_journal.h"

#include <sqlite3.h>

#include <memory>

#include "ids/value_rules.h"
#include "record/code_page_edge.h"
#include "record/journal_rules.h"
#include "record/journal_time.h"
#include "record/pool_kinds.h"
#include "record/sqlite/sqlite_schema.h"
#include "record/sqlite/sqlite_statement.h"
#include "record/void_choice.h"
#include "platform/files.h"

namespace velk::record {
namespace {

// Columns of an attempt, in the order ReadAttempt takes them.
#define VELK_ATTEMPT_COLUMNS                                                                \
  "id, state, start_time, end_time, station, operator, device_path, usb_port, usb_serial, " \
  "sim_name, source_mode, image_sha256, result_code, result_text, verified, doubt_time, "   \
  "void_by, void_time, void_reason, void_from, superseded_by, superseded_time, slot"

// Attempts started within [?1, ?2]; an empty bound is open.
#define VELK_IN_RANGE "(?1 = '' OR start_time >= ?1) AND (?2 = '' OR start_time <= ?2)"

// The attempt holding item ?1's value of key ?2 against a value shared
// (?3 = 1) or counting (?3 = 0), as KeepsFrom says: a value held, and for a
// counting one also a value units have as a shared one.
constexpr const char* kHolderOfValue =
    "SELECT a.id, a.state, a.start_time, a.end_time, a.device_path FROM attempt_value v "
    "JOIN attempt a ON a.id = v.attempt_id WHERE v.item = ?1 AND v.value_key = ?2 "
    "AND (v.holds = 1 OR (?3 = 0 AND v.shared = 1 AND a.state IN ('reserved', 'burned', "
    "'in-doubt'))) ORDER BY v.holds DESC LIMIT 1";

class SqliteJournal final : public BurnJournal {
 public:
  // path: the file's name for messages, UTF-8.
  SqliteJournal(sqlite3* db, std::string path)
      : db_(db), path_(std::move(path)), cache_(std::make_unique<sql::StatementCache>(db)) {}
  ~SqliteJournal() override {
    valuesQuery_.reset();
    cache_.reset();
    sqlite3_close_v2(db_);
  }
  SqliteJournal(const SqliteJournal&) = delete;
  SqliteJournal& operator=(const SqliteJournal&) = delete;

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
  const std::string& Detail() const override { return detail_; }
  int RecordLabel(std::int64_t id, const LabelPrint& print) override;
  int LabelsOf(std::int64_t id, std::vector<LabelPrint>& prints) override;

 private:
  // Records what the database said about a failed SQLite call and returns
  // the journal's result for it.
  int Fail(int sqliteCode, bool writing) {
    detail_ = path_ + ": " + sqlite3_errmsg(db_);
    return sql::JournalResult(sqliteCode, writing);
  }
  int Refuse(int result, std::string why) {
    detail_ = std::move(why);
    return result;
  }
  int Refuse(Refusal refusal) { return Refuse(refusal.result, std::move(refusal.why)); }
  int ReadAttempt(const sql::Statement& row, BurnAttempt& attempt);
  int LoadValues(BurnAttempt& attempt);
  // Loads the attempt with the given id into attempt.
  int LoadAttempt(std::int64_t id, BurnAttempt& attempt);
  // Runs a query of attempts (its first column list VELK_ATTEMPT_COLUMNS)
  // and passes each, with its values, to sink.
  int EachAttempt(sql::Statement& query, const AttemptSink& sink);
  // Sets whether a commit waits until the log is on the disk (FULL) or
  // only hands it to the system (NORMAL); SQLITE_OK or the error.
  int SetSynchronous(bool full);
  // Complete's transaction.
  int CompleteRelaxed(std::int64_t id, const Completion& completion);

  sqlite3* db_;
  // Commits wait for the disk unless a completion is being written; true
  // when the setting could not be put back after one.
  bool relaxed_ = false;
  std::string path_;
  std::string detail_;
  std::unique_ptr<sql::Statement> valuesQuery_;
  // The statements every burn runs, prepared once.
  std::unique_ptr<sql::StatementCache> cache_;
};

int SqliteJournal::ReadAttempt(const sql::Statement& row, BurnAttempt& attempt) {
  attempt = BurnAttempt{};
  attempt.id = row.Int(0);
  if (!StateFromName(row.Text(1), attempt.state)) {
    return Refuse(kJournalDamaged,
                  path_ + ": attempt " + std::to_string(attempt.id) + " has an unknown state");
  }
  attempt.startTime = row.Text(2);
  attempt.endTime = row.Text(3);
  attempt.station = row.Text(4);
  attempt.operatorLogin = row.Text(5);
  attempt.unit = UnitIdentity{row.Text(6), row.Text(7), row.Text(8), row.Text(9)};
  attempt.sourceMode = static_cast<std::int32_t>(row.Int(10));
  attempt.imageSha256 = row.Text(11);
  attempt.resultCode = static_cast<std::int32_t>(row.Int(12));
  attempt.resultText = row.Text(13);
  attempt.verified = row.Int(14) != 0;
  attempt.doubtTime = row.Text(15);
  attempt.voidBy = row.Text(16);
  attempt.voidTime = row.Text(17);
  attempt.voidReason = row.Text(18);
  const std::string voidedFrom = row.Text(19);
  if (!voidedFrom.empty()) StateFromName(voidedFrom, attempt.voidedFrom);
  attempt.supersededBy = row.Int(20);
  attempt.supersededTime = row.Text(21);
  attempt.unit.slot = row.Text(22);
  return kJournalOk;
}

int SqliteJournal::LoadValues(BurnAttempt& attempt) {
  // Prepared once: an export loads the values of every attempt.
  if (valuesQuery_ == nullptr) {
    valuesQuery_ = std::make_unique<sql::Statement>(
        db_,
        "SELECT item, value, shared, kind FROM attempt_value WHERE attempt_id = ?1 "
        "ORDER BY position");
  }
  sql::Statement& values = *valuesQuery_;
  values.Reset();
  values.Bind(1, attempt.id);
  int rc = values.Step();
  for (; rc == SQLITE_ROW; rc = values.Step()) {
    attempt.items.push_back(
        ItemValue{values.Text(0), values.Text(1), values.Int(2) != 0, false, values.Text(3)});
  }
  const int result = rc == SQLITE_DONE ? kJournalOk : Fail(rc, false);
  values.Reset();
  return result;
}

int SqliteJournal::LoadAttempt(std::int64_t id, BurnAttempt& attempt) {
  sql::Statement query(db_, "SELECT " VELK_ATTEMPT_COLUMNS " FROM attempt WHERE id = ?1");
  query.Bind(1, id);
  const int rc = query.Step();
  if (rc == SQLITE_DONE) return Refuse(RefuseNoAttempt(id));
  if (rc != SQLITE_ROW) return Fail(rc, false);
  const int read = ReadAttempt(query, attempt);
  return read != kJournalOk ? read : LoadValues(attempt);
}

int SqliteJournal::EachAttempt(sql::Statement& query, const AttemptSink& sink) {
  int rc = query.Step();
  for (; rc == SQLITE_ROW; rc = query.Step()) {
    BurnAttempt attempt;
    int result = ReadAttempt(query, attempt);
    if (result == kJournalOk) result = LoadValues(attempt);
    if (result == kJournalOk) result = sink(attempt);
    if (result != kJournalOk) return result;
  }
  return rc == SQLITE_DONE ? kJournalOk : Fail(rc, false);
}

int SqliteJournal::Reserve(BurnAttempt& attempt, Conflict* conflict) {
  detail_.clear();
  for (const ItemValue& v : attempt.items) {
    if (v.fromPool) return Refuse(kJournalBadArgument, "the local journal has no pool of values");
  }
  // The reservation is on the disk before the first write to the unit.
  if (relaxed_) {
    const int rc = SetSynchronous(true);
    if (rc != SQLITE_OK) return Fail(rc, true);
  }
  sql::Transaction transaction(*cache_, true);
  if (transaction.begun() != SQLITE_OK) return Fail(transaction.begun(), true);

  // A shared value is held by nobody, but a value a counting burn holds is
  // refused to a shared one as well (a counter set back, then unticked).
  sql::Statement holder(*cache_, kHolderOfValue);
  for (const ItemValue& v : attempt.items) {
    if (v.value.empty()) continue;
    holder.Reset();
    holder.Bind(1, v.item)
        .Bind(2, ValueKey(v.kind, v.value))
        .Bind(3, std::int64_t{v.shared ? 1 : 0});
    const int rc = holder.Step();
    if (rc == SQLITE_DONE) continue;
    if (rc != SQLITE_ROW) return Fail(rc, false);
    AttemptState state = AttemptState::kBurned;
    StateFromName(holder.Text(1), state);
    const Conflict held = HeldBy(v.item, v.value, holder.Int(0), state, holder.Text(2),
                                 holder.Text(3), holder.Text(4));
    return Refuse(RefuseHeldValue(held, conflict));
  }

  if (attempt.startTime.empty()) attempt.startTime = NowUtc();
  sql::Statement insert(
      *cache_,
      "INSERT INTO attempt (state, start_time, station, operator, device_path, usb_port, "
      "usb_serial, sim_name, source_mode, image_sha256, verified, slot) "
      "VALUES ('reserved', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, ?10)");
  insert.Bind(1, attempt.startTime)
      .Bind(2, attempt.station)
      .Bind(3, attempt.operatorLogin)
      .Bind(4, attempt.unit.devicePath)
      .Bind(5, attempt.unit.usbPort)
      .Bind(6, attempt.unit.usbSerial)
      .Bind(7, attempt.unit.simName)
      .Bind(8, static_cast<std::int64_t>(attempt.sourceMode))
      .Bind(9, attempt.imageSha256)
      .Bind(10, attempt.unit.slot);
  int rc = insert.Run();
  if (rc != SQLITE_DONE) return Fail(rc, true);
  const std::int64_t id = sqlite3_last_insert_rowid(db_);

  sql::Statement value(*cache_,
                       "INSERT INTO attempt_value (attempt_id, position, item, value, shared, "
                       "holds, kind, value_key) VALUES (?1, ?2, ?3, ?4, ?5, ?4 <> '' AND ?5 = 0, "
                       "?6, ?7)");
  for (std::size_t i = 0; i < attempt.items.size(); ++i) {
    const ItemValue& v = attempt.items[i];
    value.Reset();
    value.Bind(1, id)
        .Bind(2, static_cast<std::int64_t>(i))
        .Bind(3, v.item)
        .Bind(4, v.value)
        .Bind(5, std::int64_t{v.shared ? 1 : 0})
        .Bind(6, PoolKindOrDefault(v.kind))
        .Bind(7, ValueKey(v.kind, v.value));
    rc = value.Run();
    if (rc == SQLITE_CONSTRAINT_UNIQUE) {
      // The same item twice with one value in this very attempt.
      return Refuse(RefuseValueTwice(v, conflict));
    }
    if (rc != SQLITE_DONE) return Fail(rc, true);
  }
  rc = transaction.Commit();
  if (rc != SQLITE_OK) return Fail(rc, true);
  attempt.id = id;
  attempt.state = AttemptState::kReserved;
  return kJournalOk;
}

int SqliteJournal::SetSynchronous(bool full) {
  const int rc =
      sql::RunScript(db_, full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
  relaxed_ = !full || rc != SQLITE_OK;
  return rc;
}

int SqliteJournal::Complete(std::int64_t id, const Completion& completion) {
  detail_.clear();
  // A completion does not wait for the disk. Lost to a power cut, it leaves
  // its attempt reserved, as a station that stopped before completing does:
  // the next start puts it in doubt with its values held, so no value
  // reaches a second unit. The log is written in order, so the next
  // synchronous commit (the next reservation, at the latest) takes the
  // completion to the disk with it, and so does the close.
  const int relaxed = SetSynchronous(false);
  if (relaxed != SQLITE_OK) return Fail(relaxed, true);
  const int result = CompleteRelaxed(id, completion);
  SetSynchronous(true);  // failing, Reserve tries again before it commits
  return result;
}

int SqliteJournal::CompleteRelaxed(std::int64_t id, const Completion& completion) {
  sql::Transaction transaction(*cache_, true);
  if (transaction.begun() != SQLITE_OK) return Fail(transaction.begun(), true);
  sql::Statement state(*cache_, "SELECT state FROM attempt WHERE id = ?1");
  state.Bind(1, id);
  int rc = state.Step();
  if (rc == SQLITE_DONE) return Refuse(RefuseNoAttempt(id));
  if (rc != SQLITE_ROW) return Fail(rc, false);
  if (state.Text(0) != StateName(AttemptState::kReserved)) {
    return Refuse(RefuseNotReserved(id, state.Text(0)));
  }
  state.Reset();
  sql::Statement update(
      *cache_,
      "UPDATE attempt SET state = ?2, end_time = ?3, result_code = ?4, result_text = ?5, "
      "verified = ?6, image_sha256 = CASE WHEN ?7 = '' THEN image_sha256 ELSE ?7 END, "
      "doubt_time = CASE WHEN ?2 = 'in-doubt' THEN ?3 ELSE doubt_time END "
      "WHERE id = ?1");
  update.Bind(1, id)
      .Bind(2, std::string(StateName(CompletedState(completion))))
      .Bind(3, NowUtc())
      .Bind(4, static_cast<std::int64_t>(completion.resultCode))
      .Bind(5, completion.resultText)
      .Bind(6, static_cast<std::int64_t>(completion.verified ? 1 : 0))
      .Bind(7, completion.imageSha256);
  rc = update.Run();
  if (rc != SQLITE_DONE) return Fail(rc, true);
  rc = transaction.Commit();
  return rc == SQLITE_OK ? kJournalOk : Fail(rc, true);
}

int SqliteJournal::Recover(const std::string& station, std::vector<BurnAttempt>& inDoubt,
                           const RecoverySettle& settle) {
  detail_.clear();
  inDoubt.clear();
  sql::Transaction transaction(db_, true);
  if (transaction.begun() != SQLITE_OK) return Fail(transaction.begun(), true);
  std::vector<std::int64_t> ids;
  // The journal belongs to its station folder: whatever host name wrote a
  // reservation, only a run of this station can have left it.
  (void)station;
  sql::Statement reserved(db_, "SELECT id FROM attempt WHERE state = 'reserved' ORDER BY id");
  int rc = reserved.Step();
  for (; rc == SQLITE_ROW; rc = reserved.Step()) ids.push_back(reserved.Int(0));
  if (rc != SQLITE_DONE) return Fail(rc, false);
  reserved.Reset();
  if (ids.empty()) return kJournalOk;

  sql::Statement update(db_,
                        "UPDATE attempt SET state = 'in-doubt', doubt_time = ?2 "
                        "WHERE id = ?1 AND state = 'reserved'");
  const std::string now = NowUtc();
  for (std::int64_t id : ids) {
    update.Reset();
    update.Bind(1, id).Bind(2, now);
    rc = update.Run();
    if (rc != SQLITE_DONE) return Fail(rc, true);
  }
  std::vector<BurnAttempt> found(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const int result = LoadAttempt(ids[i], found[i]);
    if (result != kJournalOk) return result;
  }
  // The caller settles them while the change is not yet committed: a
  // station that goes down in between finds them reserved again (a refused
  // settle leaves the transaction to roll back).
  return SettleThenCommit(settle, found, inDoubt, [&] {
    const int committed = transaction.Commit();
    return committed == SQLITE_OK ? kJournalOk : Fail(committed, true);
  });
}

int SqliteJournal::Find(const std::string& item, const std::string& value, const TimeRange& range,
                        std::vector<BurnAttempt>& found) {
  detail_.clear();
  found.clear();
  sql::Transaction transaction(db_, false);
  if (transaction.begun() != SQLITE_OK) return Fail(transaction.begun(), false);
  sql::Statement query(*cache_, "SELECT " VELK_ATTEMPT_COLUMNS " FROM attempt WHERE " VELK_IN_RANGE
                                " AND id IN (SELECT attempt_id FROM attempt_value "
                                "WHERE value_key IN (?3, ?5) AND (?4 = '' OR item = ?4)) "
                                "ORDER BY id");
  // A value recorded with kind mac has its MAC key as key: any spelling
  // of it finds it.
  query.Bind(1, range.since)
      .Bind(2, range.until)
      .Bind(3, value)
      .Bind(4, item)
      .Bind(5, MacRecordKey(value));
  return EachAttempt(query, [&found](const BurnAttempt& a) {
    found.push_back(a);
    return kJournalOk;
  });
}

int SqliteJournal::Export(const TimeRange& range, const AttemptSink& sink) {
  detail_.clear();
  // One read transaction: the export is one consistent picture even while
  // a station writes.
  sql::Transaction transaction(db_, false);
  if (transaction.begun() != SQLITE_OK) return Fail(transaction.begun(), false);
  sql::Statement query(
      db_, "SELECT " VELK_ATTEMPT_COLUMNS " FROM attempt WHERE " VELK_IN_RANGE " ORDER BY id");
  query.Bind(1, range.since).Bind(2, range.until);
  // Each attempt's labels by the index on attempt_id, in the same read
  // transaction: a look-up in the file, no round trip.
  return EachAttempt(query, [this, &sink](const BurnAttempt& a) {
    BurnAttempt labelled = a;
    if (const int r = LabelsOf(a.id, labelled.labels); r != kJournalOk) return r;
    return sink(labelled);
  });
}

int SqliteJournal::Unsettled(std::vector<BurnAttempt>& attempts) {
  detail_.clear();
  attempts.clear();
  sql::Transaction transaction(db_, false);
  if (transaction.begun() != SQLITE_OK) return Fail(transaction.begun(), false);
  sql::Statement query(db_, "SELECT " VELK_ATTEMPT_COLUMNS
                            " FROM attempt "
                            "WHERE state IN ('in-doubt', 'reserved') ORDER BY id");
  return EachAttempt(query, [&attempts](const BurnAttempt& a) {
    attempts.push_back(a);
    return kJournalOk;
  });
}

int SqliteJournal::Void(const VoidRequest& request, std::vector<BurnAttempt>* voided) {
  detail_.clear();
  if (voided != nullptr) voided->clear();
  std::string why;
  if (const int checked = CheckVoidRequest(request, false, why); checked != kJournalOk) {
    return Refuse(checked, why);
  }
  sql::Transaction transaction(db_, true);
  if (transaction.begun() != SQLITE_OK) return Fail(transaction.begun(), true);
  sql::Statement holders(db_,
                         "SELECT DISTINCT a.id, a.state, v.item FROM attempt a "
                         "JOIN attempt_value v ON v.attempt_id = a.id "
                         "WHERE v.value_key IN (?1, ?2) AND v.shared = 0 "
                         "AND a.state IN ('burned', 'in-doubt', 'reserved') "
                         "ORDER BY a.id, v.item");
  holders.Bind(1, request.value).Bind(2, MacRecordKey(request.value));
  std::vector<ValueHolder> found;
  int rc = holders.Step();
  for (; rc == SQLITE_ROW; rc = holders.Step()) {
    ValueHolder h{holders.Int(0), AttemptState::kBurned, holders.Text(2)};
    StateFromName(holders.Text(1), h.state);
    found.push_back(std::move(h));
  }
  if (rc != SQLITE_DONE) return Fail(rc, false);
  holders.Reset();
  std::vector<std::int64_t> ids;
  if (const int chosen = ChooseSettled(request, found, false, ids, why); chosen != kJournalOk) {
    return Refuse(chosen, why);
  }
  sql::Statement update(db_,
                        "UPDATE attempt SET void_from = state, state = 'void', void_by = ?2, "
                        "void_time = ?3, void_reason = ?4 WHERE id = ?1");
  const std::string now = NowUtc();
  for (std::int64_t id : ids) {
    update.Reset();
    update.Bind(1, id).Bind(2, request.by).Bind(3, now).Bind(4, request.reason);
    rc = update.Run();
    if (rc != SQLITE_DONE) return Fail(rc, true);
  }
  std::vector<BurnAttempt> done(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const int result = LoadAttempt(ids[i], done[i]);
    if (result != kJournalOk) return result;
  }
  rc = transaction.Commit();
  if (rc != SQLITE_OK) return Fail(rc, true);
  if (voided != nullptr) *voided = std::move(done);
  return kJournalOk;
}

// A unit's burns: its serial number on a device of the same kind, the
// device path's first four characters ("usb:", "sim:").
#define VELK_SAME_UNIT \
  "usb_serial = ?1 AND usb_serial <> '' AND substr(device_path, 1, 4) = substr(?2, 1, 4)"

int SqliteJournal::FindUnitBurns(const UnitIdentity& unit, std::vector<BurnAttempt>& found) {
  detail_.clear();
  found.clear();
  if (unit.usbSerial.empty()) return kJournalOk;
  // Run at every arrival of a unit with a serial number: kept prepared.
  sql::Statement query(*cache_, "SELECT " VELK_ATTEMPT_COLUMNS " FROM attempt WHERE " VELK_SAME_UNIT
                                " AND state = 'burned' AND superseded_by IS NULL ORDER BY id");
  query.Bind(1, unit.usbSerial).Bind(2, unit.devicePath);
  return EachAttempt(query, [&found](const BurnAttempt& a) {
    found.push_back(a);
    return kJournalOk;
  });
}

int SqliteJournal::Supersede(std::int64_t byId, std::vector<std::int64_t>* superseded) {
  detail_.clear();
  if (superseded != nullptr) superseded->clear();
  sql::Transaction transaction(*cache_, true);
  if (transaction.begun() != SQLITE_OK) return Fail(transaction.begun(), true);
  sql::Statement by(*cache_,
                    "SELECT usb_serial, device_path FROM attempt "
                    "WHERE id = ?1 AND state = 'burned'");
  by.Bind(1, byId);
  int rc = by.Step();
  if (rc == SQLITE_DONE) return kJournalOk;  // no burned attempt: nothing to supersede
  if (rc != SQLITE_ROW) return Fail(rc, false);
  const std::string serial = by.Text(0);
  const std::string path = by.Text(1);
  by.Reset();
  std::vector<std::int64_t> ids;
  sql::Statement earlier(*cache_, "SELECT id FROM attempt WHERE " VELK_SAME_UNIT
                                  " AND state = 'burned' AND superseded_by IS NULL AND id < ?3 "
                                  "ORDER BY id");
  earlier.Bind(1, serial).Bind(2, path).Bind(3, byId);
  for (rc = earlier.Step(); rc == SQLITE_ROW; rc = earlier.Step()) ids.push_back(earlier.Int(0));
  if (rc != SQLITE_DONE) return Fail(rc, false);
  earlier.Reset();
  const std::string now = NowUtc();
  sql::Statement update(
      *cache_, "UPDATE attempt SET superseded_by = ?2, superseded_time = ?3 WHERE id = ?1");
  for (const std::int64_t id : ids) {
    update.Reset();
    update.Bind(1, id).Bind(2, byId).Bind(3, now);
    rc = update.Run();
    if (rc != SQLITE_DONE) return Fail(rc, true);
  }
  rc = transaction.Commit();
  if (rc != SQLITE_OK) return Fail(rc, true);
  if (superseded != nullptr) *superseded = std::move(ids);
  return kJournalOk;
}

#undef VELK_SAME_UNIT

int SqliteJournal::RecordLabel(std::int64_t id, const LabelPrint& print) {
  detail_.clear();
  sql::Statement exists(db_, "SELECT 1 FROM attempt WHERE id = ?1");
  exists.Bind(1, id);
  int rc = exists.Step();
  if (rc == SQLITE_DONE) return Refuse(kJournalNotFound, "no attempt " + std::to_string(id));
  if (rc != SQLITE_ROW) return Fail(rc, false);
  exists.Reset();
  // An attempt has one first label: recording it again (a record kept
  // waiting and written twice) keeps the one there.
  sql::Statement insert(
      db_,
      "INSERT INTO attempt_label (attempt_id, reprint, print_time, printer, "
      "by_login, reason) SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE ?2 = 1 OR NOT "
      "EXISTS (SELECT 1 FROM attempt_label WHERE attempt_id = ?1 AND reprint = 0)");
  insert.Bind(1, id)
      .Bind(2, static_cast<std::int64_t>(print.reprint ? 1 : 0))
      .Bind(3, print.time.empty() ? NowUtc() : print.time)
      .Bind(4, print.printer)
      .Bind(5, print.by)
      .Bind(6, print.reason);
  rc = insert.Run();
  return rc == SQLITE_DONE ? kJournalOk : Fail(rc, true);
}

int SqliteJournal::LabelsOf(std::int64_t id, std::vector<LabelPrint>& prints) {
  detail_.clear();
  prints.clear();
  sql::Statement query(db_,
                       "SELECT reprint, print_time, printer, by_login, reason FROM attempt_label "
                       "WHERE attempt_id = ?1 ORDER BY id");
  query.Bind(1, id);
  int rc;
  while ((rc = query.Step()) == SQLITE_ROW) {
    prints.push_back(
        LabelPrint{query.Int(0) != 0, query.Text(1), query.Text(2), query.Text(3), query.Text(4)});
  }
  return rc == SQLITE_DONE ? kJournalOk : Fail(rc, false);
}

// Runs one pragma that answers with a row; its first column in answer.
int Pragma(sqlite3* db, const char* text, std::string* answer) {
  sql::Statement pragma(db, text);
  const int rc = pragma.Step();
  if (rc == SQLITE_ROW && answer != nullptr) *answer = pragma.Text(0);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

int OpenSqliteJournal(const std::string& path, const SqliteOptions& options,
                      std::unique_ptr<BurnJournal>& journal, std::string& detail) {
  journal.reset();
  detail.clear();
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(plat::PathForUtf8Library(path).c_str(), &db, flags, nullptr);
  // From here on the connection belongs to this object, also when it failed.
  auto failed = [&](int result, const std::string& why) {
    detail = TextToRecord(path) + ": " + why;
    sqlite3_close_v2(db);
    return result;
  };
  if (rc != SQLITE_OK) {
    return failed(kJournalCannotOpen, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  }
  sqlite3_extended_result_codes(db, 1);
  if (sqlite3_db_readonly(db, "main") == 1) {
    return failed(kJournalCannotWrite, "the file can only be read");
  }
  sqlite3_busy_timeout(db, options.busyTimeoutMs);
  std::string mode;
  rc = Pragma(db, "PRAGMA journal_mode = WAL", &mode);
  if (rc != SQLITE_OK) return failed(sql::JournalResult(rc, false), sqlite3_errmsg(db));
  if (mode != "wal") return failed(kJournalCannotWrite, "write-ahead logging is not available");
  rc = Pragma(db, "PRAGMA synchronous = FULL", nullptr);
  if (rc == SQLITE_OK) rc = Pragma(db, "PRAGMA foreign_keys = ON", nullptr);
  if (rc != SQLITE_OK) return failed(sql::JournalResult(rc, false), sqlite3_errmsg(db));
  std::string why;
  const int upgraded = UpgradeSchema(db, why);
  if (upgraded != kJournalOk) return failed(upgraded, why);
  journal = std::make_unique<SqliteJournal>(db, TextToRecord(path));
  return kJournalOk;
}

}  // namespace velk::record
