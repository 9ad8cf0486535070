#include "line/pool_source.h"

#include <cstdlib>

#include "record/open_store.h"

namespace velk::line {
namespace {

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
  ViewerPool(std::unique_ptr<record::StoreReader> reader, std::string server)
      : reader_(std::move(reader)), server_(std::move(server)) {}

  const std::string& Server() const override { return server_; }

  int Read(std::int64_t sinceMs, RecordRead& read, std::string& detail) override {
    read = RecordRead{};
    detail.clear();
    // One snapshot for every read.
    int rc = reader_->BeginRead(detail);
    if (rc != record::kJournalOk) return rc;
    rc = reader_->Query(
        kAttempts, {std::to_string(sinceMs)},
        [&](const record::StoreRow& row) {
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
          read.attempts.push_back(std::move(a));
        },
        detail);
    if (rc != record::kJournalOk) return rc;
    rc = ReadTotals(*reader_, kTotals, read.totals, detail);
    if (rc != record::kJournalOk) return rc;
    read.connected.emplace();
    rc = reader_->Query(
        kConnected, {},
        [&](const record::StoreRow& row) { read.connected->push_back(row.Text(0)); }, detail);
    if (rc != record::kJournalOk) return rc;
    rc = reader_->Query(
        kItems, {},
        [&](const record::StoreRow& row) {
          PoolItemLeft item;
          static_cast<record::PoolItemCounts&>(item) = {
              row.Text(0), row.Int(1), row.Int(2), row.Int(3), row.Int(4), row.Int(5), row.Int(6)};
          item.takenLastHour = row.Int(7);
          if (row.Bool(8)) item.hoursLeft = std::strtod(row.Text(9).c_str(), nullptr);
          read.items.push_back(std::move(item));
        },
        detail);
    if (rc != record::kJournalOk) return rc;
    return reader_->EndRead(detail);
  }

 private:
  std::unique_ptr<record::StoreReader> reader_;
  std::string server_;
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
