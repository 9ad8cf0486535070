#include "line/pool_source.h"

#include <cstdlib>

#include "record/pg/pg_connection.h"

namespace velk::line {
namespace {

namespace pg = record::pg;
using record::AttemptState;

// Times as milliseconds since 1970 (0 for none), from the views'
// timestamps.
constexpr const char* kAttempts =
    "SELECT id, station, state, counted_state,"
    "       coalesce((extract(epoch FROM start_time) * 1000)::bigint, 0),"
    "       coalesce((extract(epoch FROM end_time) * 1000)::bigint, 0),"
    "       unit_key, device_path, coalesce(result_code, 0), coalesce(result_text, '')"
    "  FROM velk.line_attempt"
    " WHERE start_time >= to_timestamp($1::bigint / 1000.0) OR state IN ('in-doubt', 'reserved')";
constexpr const char* kTotals =
    "SELECT station, state, coalesce(result_code, 0), count(*) FROM velk.line_attempt"
    " GROUP BY 1, 2, 3";
constexpr const char* kConnected = "SELECT station FROM velk.line_station WHERE connected";
constexpr const char* kItems =
    "SELECT item, free, reserved, burned, in_doubt, void, set_aside, taken_last_hour,"
    "       hours_left IS NOT NULL, coalesce(hours_left, 0) FROM velk.line_pool_left"
    " ORDER BY item";

constexpr int kBoundMs = 10000;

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
    if (!connection_.Connect(why)) {
      detail = why;
      return record::kJournalUnreachable;
    }
    // One snapshot for every read.
    pg::Result r = connection_.Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (r.ok()) r = connection_.Exec(kAttempts, pg::Params().Add(sinceMs));
    if (!r.ok()) return Failed(r, detail);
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
      read.attempts.push_back(std::move(a));
    }
    r = connection_.Run(kTotals);
    if (!r.ok()) return Failed(r, detail);
    for (int i = 0; i < r.rows(); ++i) {
      AttemptCount c;
      if (!record::StateFromName(r.Text(i, 1), c.state)) continue;
      c.station = r.Text(i, 0);
      c.resultCode = static_cast<std::int32_t>(r.Int(i, 2));
      c.count = r.Int(i, 3);
      read.totals.push_back(std::move(c));
    }
    r = connection_.Run(kConnected);
    if (!r.ok()) return Failed(r, detail);
    read.connected.emplace();
    for (int i = 0; i < r.rows(); ++i) read.connected->push_back(r.Text(i, 0));
    r = connection_.Run(kItems);
    if (!r.ok()) return Failed(r, detail);
    for (int i = 0; i < r.rows(); ++i) {
      PoolItemLeft item;
      static_cast<record::PoolItemCounts&>(item) = {r.Text(i, 0), r.Int(i, 1), r.Int(i, 2),
                                                    r.Int(i, 3),  r.Int(i, 4), r.Int(i, 5),
                                                    r.Int(i, 6)};
      item.takenLastHour = r.Int(i, 7);
      if (r.Bool(i, 8)) item.hoursLeft = std::strtod(r.Text(i, 9).c_str(), nullptr);
      read.items.push_back(std::move(item));
    }
    r = connection_.Run("COMMIT");
    if (!r.ok()) return Failed(r, detail);
    return record::kJournalOk;
  }

 private:
  int Failed(const pg::Result& r, std::string& detail) {
    detail = server_ + ": " + r.Message();
    const bool lost = pg::Classify(r, connection_.connected()) == pg::Failure::kConnection;
    if (connection_.connected()) connection_.Run("ROLLBACK");
    return lost ? record::kJournalUnreachable : record::kJournalCannotOpen;
  }

  pg::Connection connection_;
  std::string server_;
};

}  // namespace

std::unique_ptr<PoolSource> PoolSource::Open(const std::string& conninfo, std::string& why) {
  std::string server;
  if (pg::CheckConnectionString(conninfo, server, why) != record::kJournalOk) return nullptr;
  return std::make_unique<ViewerPool>(conninfo, server);
}

}  // namespace velk::line
