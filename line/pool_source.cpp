#include "line/pool_source.h"

#include <iterator>
#include <map>

#include "line/row_tally.h"
#include "record/open_store.h"
#include "record/pool_journal.h"

namespace velk::line {
namespace {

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
    "DECLARE line_rows NO SCROLL CURSOR FOR"
    " SELECT id, station, state, coalesce(result_code, 0) FROM velk.line_attempt";
constexpr const char* kValueStates =
    "DECLARE line_rows NO SCROLL CURSOR FOR SELECT seq, item, state FROM velk.line_pool_value";
constexpr const char* kNextRows = "FETCH 20000 FROM line_rows";
constexpr const char* kEndRows = "CLOSE line_rows";
constexpr const char* kValuesChanged =
    "SELECT seq, item, state FROM velk.line_pool_value"
    " WHERE changed_at > to_timestamp($1::bigint / 1000000.0)";
constexpr const char* kTakenLastHour =
    "SELECT item, count(*) FROM velk.line_pool_value"
    " WHERE reserved_at > now() - interval '1 hour'"
    "   AND state IN ('reserved', 'burned', 'in-doubt') GROUP BY item";
// The server's clock, and whether the pool has the views this reader
// reads (an older layout has not).
constexpr const char* kNow =
    "SELECT (extract(epoch FROM now()) * 1000000)::bigint,"
    "       to_regclass('velk.line_pool_value') IS NOT NULL";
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
  ViewerPool(std::unique_ptr<record::StoreReader> reader, std::string server)
      : reader_(std::move(reader)), server_(std::move(server)) {}

  const std::string& Server() const override { return server_; }

  int Read(std::int64_t sinceMs, RecordRead& read, std::string& detail) override {
    read = RecordRead{};
    const int rc = ReadPool(sinceMs, read, detail);
    // What was read may be half of a change, and a connection made again
    // may follow changes the old one never saw: everything is read again.
    if (rc != record::kJournalOk) lastReadUs_ = 0;
    return rc;
  }

 private:
  int ReadPool(std::int64_t sinceMs, RecordRead& read, std::string& detail) {
    // One snapshot for every read.
    int rc = reader_->BeginRead(detail);
    if (rc != record::kJournalOk) return rc;
    std::int64_t nowUs = 0;
    bool current = false;
    rc = reader_->Query(
        kNow, {},
        [&](const record::StoreRow& row) {
          nowUs = row.Int(0);
          current = row.Bool(1);
        },
        detail);
    if (rc != record::kJournalOk) return rc;
    if (!current) {
      reader_->EndRead(detail);
      detail = server_ + ": the pool's layout is older than version " +
               std::to_string(record::kPoolSchemaVersion) +
               ", which velk-line reads: its owner runs VelkSN --pool-layout";
      return record::kJournalCannotOpen;
    }
    const bool full = lastReadUs_ == 0 || nowUs - fullReadUs_ >= kFullReadUs;
    rc = full ? ReadAll(sinceMs, detail)
              : ReadChanges(sinceMs, lastReadUs_ - kChangeMarginUs, detail);
    if (rc != record::kJournalOk) return rc;
    std::map<std::string, std::int64_t> taken;
    rc = reader_->Query(
        kTakenLastHour, {}, [&](const record::StoreRow& row) { taken[row.Text(0)] = row.Int(1); },
        detail);
    if (rc != record::kJournalOk) return rc;
    read.connected.emplace();
    rc = reader_->Query(
        kConnected, {},
        [&](const record::StoreRow& row) { read.connected->push_back(row.Text(0)); }, detail);
    if (rc != record::kJournalOk) return rc;
    rc = reader_->EndRead(detail);
    if (rc != record::kJournalOk) return rc;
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

  // Every attempt's state, the attempts the figures count and every pool
  // value's state.
  int ReadAll(std::int64_t sinceMs, std::string& detail) {
    attempts_.Clear();
    values_.Clear();
    window_.clear();
    int rc = InPieces(
        kAttemptStates,
        [this](const record::StoreRow& row) {
          AttemptState state;
          if (!record::StateFromName(row.Text(2), state)) return;  // of a newer layout
          attempts_.Set(row.Int(0), row.Text(1), static_cast<std::uint8_t>(state),
                        static_cast<std::int32_t>(row.Int(3)));
        },
        detail);
    if (rc != record::kJournalOk) return rc;
    rc = reader_->Query(
        kWindow.c_str(), {std::to_string(sinceMs)},
        [&](const record::StoreRow& row) { TakeAttempt(row, sinceMs); }, detail);
    if (rc != record::kJournalOk) return rc;
    return InPieces(
        kValueStates, [this](const record::StoreRow& row) { TakeValue(row); }, detail);
  }

  // The attempts and pool values changed after fromUs (the server's clock).
  int ReadChanges(std::int64_t sinceMs, std::int64_t fromUs, std::string& detail) {
    const int rc = reader_->Query(
        kChanged.c_str(), {std::to_string(fromUs)},
        [&](const record::StoreRow& row) { TakeAttempt(row, sinceMs); }, detail);
    if (rc != record::kJournalOk) return rc;
    return reader_->Query(
        kValuesChanged, {std::to_string(fromUs)},
        [this](const record::StoreRow& row) { TakeValue(row); }, detail);
  }

  // Runs declare (a cursor's declaration, in the read's transaction) and
  // hands sink its rows a piece at a time: a million rows never stand in
  // memory at once.
  int InPieces(const char* declare, const record::RowSink& sink, std::string& detail) {
    int rc = reader_->Query(declare, {}, sink, detail);
    for (int rows = 1; rc == record::kJournalOk && rows > 0;) {
      rows = 0;
      rc = reader_->Query(
          kNextRows, {},
          [&](const record::StoreRow& row) {
            ++rows;
            sink(row);
          },
          detail);
    }
    return rc == record::kJournalOk ? reader_->Query(kEndRows, {}, sink, detail) : rc;
  }

  // An attempt as the attempts' queries answer it: counted again, and kept
  // for the figures while it counts.
  void TakeAttempt(const record::StoreRow& row, std::int64_t sinceMs) {
    LineAttempt a;
    if (!record::StateFromName(row.Text(2), a.state)) return;
    AttemptState counted = a.state;
    if (record::StateFromName(row.Text(3), counted) && a.state == AttemptState::kVoid) {
      a.voidedFrom = counted;
    }
    a.id = row.Int(0);
    a.station = row.Text(1);
    a.startMs = row.Int(4);
    a.endMs = row.Int(5);
    a.unitKey = row.Text(6);
    a.devicePath = row.Text(7);
    a.resultCode = static_cast<std::int32_t>(row.Int(8));
    a.resultText = row.Text(9);
    attempts_.Set(a.id, a.station, static_cast<std::uint8_t>(a.state), a.resultCode);
    if (a.startMs >= sinceMs || Waiting(a.state)) {
      window_[a.id] = std::move(a);
    } else {
      window_.erase(a.id);
    }
  }

  void TakeValue(const record::StoreRow& row) {
    values_.Set(row.Int(0), row.Text(1), ValueState(row.Text(2)), 0);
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

  std::unique_ptr<record::StoreReader> reader_;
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
  std::unique_ptr<record::StoreReader> reader;
  // Every statement bounded, here as on the server: a server that stopped
  // answering must not hold the figures (and the page) still without a
  // word.
  if (record::OpenPoolReader(conninfo, kBoundMs, reader, server, why) != record::kJournalOk) {
    return nullptr;
  }
  return std::make_unique<ViewerPool>(std::move(reader), server);
}

}  // namespace velk::line
