#include "line/journal_source.h"

#include <sqlite3.h>

#include <memory>

#include "record/journal_time.h"
#include "record/sqlite/sqlite_statement.h"

namespace velk::line {
namespace {

using record::AttemptState;

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// The columns read are those of the journal's first layout: every layout
// since has them.
constexpr const char* kAttempts =
    "SELECT id, state, start_time, end_time, station, device_path, usb_port, usb_serial,"
    "       sim_name, result_code, result_text, void_from"
    "  FROM attempt WHERE start_time >= ?1 OR state IN ('in-doubt', 'reserved')";
constexpr const char* kTotals =
    "SELECT station, state, COALESCE(result_code, 0), count(*) FROM attempt"
    " GROUP BY station, state, COALESCE(result_code, 0)";

std::int64_t Milliseconds(const std::string& iso) {
  std::int64_t ms = 0;
  return record::UtcMilliseconds(iso, ms) ? ms : 0;
}

}  // namespace

int ReadJournal(const std::string& path, std::int64_t sinceMs, RecordRead& read,
                std::string& detail) {
  read = RecordRead{};
  detail.clear();
  sqlite3* raw = nullptr;
  // Read-only, and never created: a missing journal is one the station has
  // not made yet.
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, CloseDb> db(raw);
  auto failed = [&](int result) {
    detail = path + ": " + (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    return result;
  };
  if (rc != SQLITE_OK) return failed(record::kJournalCannotOpen);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 2000);
  // One snapshot for both reads.
  record::sql::Transaction snapshot(raw, false);
  if (snapshot.begun() != SQLITE_OK)
    return failed(record::sql::JournalResult(snapshot.begun(), false));

  record::sql::Statement attempts(raw, kAttempts);
  attempts.Bind(1, record::FormatUtc(sinceMs));
  while ((rc = attempts.Step()) == SQLITE_ROW) {
    LineAttempt a;
    if (!record::StateFromName(attempts.Text(1), a.state)) continue;  // a state of a newer layout
    AttemptState from = AttemptState::kBurned;
    if (record::StateFromName(attempts.Text(11), from)) a.voidedFrom = from;
    a.id = attempts.Int(0);
    a.startMs = Milliseconds(attempts.Text(2));
    a.endMs = Milliseconds(attempts.Text(3));
    a.station = attempts.Text(4);
    record::UnitIdentity unit{attempts.Text(5), attempts.Text(6), attempts.Text(7),
                              attempts.Text(8)};
    a.devicePath = unit.devicePath;
    a.unitKey = UnitKey(unit);
    a.resultCode = static_cast<std::int32_t>(attempts.Int(9));
    a.resultText = attempts.Text(10);
    read.attempts.push_back(std::move(a));
  }
  if (rc != SQLITE_DONE) return failed(record::sql::JournalResult(rc, false));

  record::sql::Statement totals(raw, kTotals);
  while ((rc = totals.Step()) == SQLITE_ROW) {
    AttemptCount c;
    if (!record::StateFromName(totals.Text(1), c.state)) continue;
    c.station = totals.Text(0);
    c.resultCode = static_cast<std::int32_t>(totals.Int(2));
    c.count = totals.Int(3);
    read.totals.push_back(std::move(c));
  }
  if (rc != SQLITE_DONE) return failed(record::sql::JournalResult(rc, false));
  return record::kJournalOk;
}

}  // namespace velk::line
