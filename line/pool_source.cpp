#include "line/pool_source.h"

#include <cstdlib>
#include <iterator>
#include <map>

#include "line/row_tally.h"
#include "record/pg_connection.h"
#include "record/pg_schema.h"

namespace velk::line {
namespace {

namespace pg = record::pg;
using record::AttemptState;

// An attempt as the figures need it, times as milliseconds since 1970 (0
// for none); where tells which.
std::string AttemptsWhere(const char* where) {
  return std::string(
             "SELECT id, station, state, counted_state,"
             "       coalesce((extract(epoch FROM start_time) * 1000)::bigint, 0),"
             "       coalesce((extract(epoch FROM end_time) * 1000)::bigint, 0),"
             "       unit_key, device_path, coalesce(result_code, 0), coalesce(result_text, '')"
             "  FROM velk.line_attempt WHERE ") +
         where;
}
// The attempts the figures count ($1: from when, in ms) and those changed
// since $1 (in microseconds).
const std::string kWindow = AttemptsWhere(
    "start_time >= to_timestamp($1::bigint / 1000.0) OR state IN ('in-doubt', 'reserved')");
const std::string kChanged = AttemptsWhere("changed_at > to_timestamp($1::bigint / 1000000.0)");
constexpr const char* kAttemptStates =
    "SELECT id, station, state, coalesce(result_code, 0) FROM velk.line_attempt";
constexpr const char* kValueStates = "SELECT seq, item, state FROM velk.line_pool_value";
constexpr const char* kValuesChanged =
    "SELECT seq, item, state FROM velk.line_pool_value"
    " WHERE changed_at > to_timestamp($1::bigint / 1000000.0)";
constexpr const char* kTakenLastHour =
    "SELECT item, count(*) FROM velk.line_pool_value"
    " WHERE reserved_at > now() - interval '1 hour'"
    "   AND state IN ('reserved', 'burned', 'in-doubt') GROUP BY item";
constexpr const char* kNow = "SELECT (extract(epoch FROM now()) * 1000000)::bigint";
constexpr const char* kConnected = "SELECT station FROM velk.line_station WHERE connected";

constexpr int kBoundMs = 10000;
// A row is read again while it changed less than this before the last
// read: a change is stamped when it is written and seen once committed,
// and a station's writes commit within their statement's bound (30 s at
// most).
constexpr std::int64_t kChangeMarginUs = 5LL * 60 * 1000 * 1000;
// Everything is read again this often, whatever a change read may have
// missed (a transaction kept open longer than the margin).
constexpr std::int64_t kFullReadUs = 15LL * 60 * 1000 * 1000;

// A pool value's states, as RowTally keeps them.
const char* const kValueStateNames[] = {"free",     "reserved", "burned",
                                        "in-doubt", "void",     "set-aside"};
constexpr std::uint8_t kUnknownValueState = 255;

std::uint8_t ValueState(const std::string& name) {
  for (std::uint8_t i = 0; i < std::size(kValueStateNames); ++i) {
    if (name == kValueStateNames[i]) return i;
  }
  return kUnknownValueState;
}

bool Waiting(AttemptState state) {
  return state == AttemptState::kReserved || state == AttemptState::kInDoubt;
}

class ViewerPool final : public PoolSource {
 public:
  // Every statement bounded, here as on the server: a server that stopped
  // answering must not hold the figures (and the page) still without a
  // word.
  ViewerPool(std::string conninfo, std::string server)
      : connection_(std::move(conninfo), server, kBoundMs), server_(std::move(server)) {}

  const std::string& Server() const override { return server_; }

  int Read(std::int64_t sinceMs, RecordRead& read, std::string& detail) override {
    read = RecordRead{};
    detail.clear();
    std::string why;
    // A new connection may follow changes the old one did not see.
    if (!connection_.connected()) lastReadUs_ = 0;
    if (!connection_.Connect(why)) {
      detail = why;
      return record::kJournalUnreachable;
    }
    // One snapshot for every read.
    pg::Result r = connection_.Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (r.ok()) r = connection_.Run(kNow);
    if (!r.ok()) return Failed(r, detail);
    const std::int64_t nowUs = r.Int(0, 0);
    const bool full = lastReadUs_ == 0 || nowUs - fullReadUs_ >= kFullReadUs;
    r = full ? ReadAll(sinceMs) : ReadChanges(sinceMs, lastReadUs_ - kChangeMarginUs);
    if (!r.ok()) return Failed(r, detail);
    r = connection_.Run(kTakenLastHour);
    if (!r.ok()) return Failed(r, detail);
    std::map<std::string, std::int64_t> taken;
    for (int i = 0; i < r.rows(); ++i) taken[r.Text(i, 0)] = r.Int(i, 1);
    r = connection_.Run(kConnected);
    if (!r.ok()) return Failed(r, detail);
    read.connected.emplace();
    for (int i = 0; i < r.rows(); ++i) read.connected->push_back(r.Text(i, 0));
    r = connection_.Run("COMMIT");
    if (!r.ok()) return Failed(r, detail);
    lastReadUs_ = nowUs;
    if (full) fullReadUs_ = nowUs;

    Forget(sinceMs);
    read.attempts.reserve(window_.size());
    for (const auto& [id, a] : window_) read.attempts.push_back(a);
    for (const RowTally::Count& c : attempts_.Counts()) {
      read.totals.push_back(
          AttemptCount{c.name, static_cast<AttemptState>(c.state), c.code, c.count});
    }
    Items(taken, read.items);
    return record::kJournalOk;
  }

 private:
  // Every attempt's state, the attempts the figures count and every pool
  // value's state; the failed statement's result, else the last one's.
  pg::Result ReadAll(std::int64_t sinceMs) {
    attempts_.Clear();
    values_.Clear();
    window_.clear();
    pg::Result r = InPieces(kAttemptStates, [this](const pg::Result& piece) {
      for (int i = 0; i < piece.rows(); ++i) {
        AttemptState state;
        if (!record::StateFromName(piece.Text(i, 2), state)) continue;  // of a newer layout
        attempts_.Set(piece.Int(i, 0), piece.Text(i, 1), static_cast<std::uint8_t>(state),
                      static_cast<std::int32_t>(piece.Int(i, 3)));
      }
    });
    if (!r.ok()) return r;
    r = connection_.Exec(kWindow.c_str(), pg::Params().Add(sinceMs));
    if (!r.ok()) return r;
    TakeAttempts(r, sinceMs);
    return InPieces(kValueStates, [this](const pg::Result& piece) { TakeValues(piece); });
  }

  // Runs query (of the read's transaction) through a cursor, handing take
  // each piece of its rows: a million rows never stand in memory at once.
  template <typename Take>
  pg::Result InPieces(const char* query, Take take) {
    pg::Result r =
        connection_.Run(("DECLARE line_rows NO SCROLL CURSOR FOR " + std::string(query)).c_str());
    while (r.ok()) {
      r = connection_.Run("FETCH 20000 FROM line_rows");
      if (!r.ok() || r.rows() == 0) break;
      take(r);
    }
    if (r.ok()) r = connection_.Run("CLOSE line_rows");
    return r;
  }

  // The attempts and pool values changed after fromUs (the server's clock).
  pg::Result ReadChanges(std::int64_t sinceMs, std::int64_t fromUs) {
    pg::Result r = connection_.Exec(kChanged.c_str(), pg::Params().Add(fromUs));
    if (!r.ok()) return r;
    TakeAttempts(r, sinceMs);
    r = connection_.Exec(kValuesChanged, pg::Params().Add(fromUs));
    if (r.ok()) TakeValues(r);
    return r;
  }

  // Attempts as the window's queries answer them: each counted again, and
  // kept for the figures while it counts.
  void TakeAttempts(const pg::Result& r, std::int64_t sinceMs) {
    for (int i = 0; i < r.rows(); ++i) {
      LineAttempt a;
      if (!record::StateFromName(r.Text(i, 2), a.state)) continue;
      AttemptState counted = a.state;
      if (record::StateFromName(r.Text(i, 3), counted) && a.state == AttemptState::kVoid) {
        a.voidedFrom = counted;
      }
      a.id = r.Int(i, 0);
      a.station = r.Text(i, 1);
      a.startMs = r.Int(i, 4);
      a.endMs = r.Int(i, 5);
      a.unitKey = r.Text(i, 6);
      a.devicePath = r.Text(i, 7);
      a.resultCode = static_cast<std::int32_t>(r.Int(i, 8));
      a.resultText = r.Text(i, 9);
      attempts_.Set(a.id, a.station, static_cast<std::uint8_t>(a.state), a.resultCode);
      if (a.startMs >= sinceMs || Waiting(a.state)) {
        window_[a.id] = std::move(a);
      } else {
        window_.erase(a.id);
      }
    }
  }

  void TakeValues(const pg::Result& r) {
    for (int i = 0; i < r.rows(); ++i) {
      values_.Set(r.Int(i, 0), r.Text(i, 1), ValueState(r.Text(i, 2)), 0);
    }
  }

  // The attempts that no longer count: started before sinceMs and waiting
  // for nothing.
  void Forget(std::int64_t sinceMs) {
    for (auto at = window_.begin(); at != window_.end();) {
      const LineAttempt& a = at->second;
      at = a.startMs < sinceMs && !Waiting(a.state) ? window_.erase(at) : std::next(at);
    }
  }

  void Items(const std::map<std::string, std::int64_t>& taken,
             std::vector<PoolItemLeft>& items) const {
    for (const RowTally::Count& c : values_.Counts()) {
      if (items.empty() || items.back().item != c.name) {
        items.emplace_back();
        items.back().item = c.name;
      }
      PoolItemLeft& item = items.back();
      switch (c.state) {
        case 0:
          item.free += c.count;
          break;
        case 1:
          item.reserved += c.count;
          break;
        case 2:
          item.burned += c.count;
          break;
        case 3:
          item.inDoubt += c.count;
          break;
        case 4:
          item.voided += c.count;
          break;
        case 5:
          item.setAside += c.count;
          break;
        default:
          break;
      }
    }
    for (PoolItemLeft& item : items) {
      const auto t = taken.find(item.item);
      item.takenLastHour = t != taken.end() ? t->second : 0;
      if (item.takenLastHour > 0) {
        item.hoursLeft = static_cast<double>(item.free) / static_cast<double>(item.takenLastHour);
      }
    }
  }

  int Failed(const pg::Result& r, std::string& detail) {
    detail = server_ + ": " + r.Message();
    // Undefined table or column: views of an older layout.
    if (r.SqlState() == "42P01" || r.SqlState() == "42703") {
      detail += " (the pool's layout is older than version " +
                std::to_string(pg::kPoolSchemaVersion) +
                ", which velk-line reads: its owner runs VelkSN --pool-layout)";
    }
    const bool lost = pg::Classify(r, connection_.connected()) == pg::Failure::kConnection;
    if (connection_.connected()) connection_.Run("ROLLBACK");
    // What was read may be half of a change: read everything again.
    lastReadUs_ = 0;
    return lost ? record::kJournalUnreachable : record::kJournalCannotOpen;
  }

  pg::Connection connection_;
  std::string server_;
  // The server's clock at the last read and at the last full read; 0: read
  // everything next.
  std::int64_t lastReadUs_ = 0;
  std::int64_t fullReadUs_ = 0;
  RowTally attempts_;  // every attempt by station, state and result code
  RowTally values_;    // every pool value by item and state
  // The attempts the figures count, by id.
  std::map<std::int64_t, LineAttempt> window_;
};

}  // namespace

std::unique_ptr<PoolSource> PoolSource::Open(const std::string& conninfo, std::string& why) {
  std::string server;
  if (pg::CheckConnectionString(conninfo, server, why) != record::kJournalOk) return nullptr;
  return std::make_unique<ViewerPool>(conninfo, server);
}

}  // namespace velk::line
