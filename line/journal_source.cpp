/*
 * Reads a station's attempts and their totals from its journal within one read. ReadJournal opens
 * the reader, begins the read, turns rows into LineAttempts, has ReadTotals fill the counts and
 * ends the read; the first step that fails ends the call with its result. Rows are taken by column
 * number, so a query and its row handler must change together.
 */
#include "line/journal_source.h"

#include <memory>

#include "record/journal_time.h"
#include "record/open_store.h"

namespace velk::line {
namespace {

using record::AttemptState;

// The columns read are those of the journal's first layout: every layout
// since has them.
constexpr const char* kAttempts =
    "SELECT id, state, start_time, end_time, station, device_path, usb_port, usb_serial,"
    "       sim_name, result_code, result_text, void_from"
    "  FROM attempt WHERE start_time >= ?1 OR state IN ('in-doubt', 'reserved')";
// The COALESCE stands in GROUP BY too, so attempts with a null code and with code 0 fall into one
// row.
constexpr const char* kTotals =
    "SELECT station, state, COALESCE(result_code, 0), count(*) FROM attempt"
    " GROUP BY station, state, COALESCE(result_code, 0)";

// A time that cannot be parsed becomes 0, which LineAttempt takes as not set.
std::int64_t Milliseconds(const std::string& iso) {
  std::int64_t ms = 0;
  return record::UtcMilliseconds(iso, ms) ? ms : 0;
}

}  // namespace

int ReadJournal(const std::string& path, std::int64_t sinceMs, RecordRead& read,
                std::string& detail) {
  // Nothing of an earlier read survives. After a failure further down, read may hold only part of
  // the rows.
  read = RecordRead{};
  detail.clear();
  std::unique_ptr<record::StoreReader> reader;
  const int opened = record::OpenJournalReader(path, reader, detail);
  if (opened != record::kJournalOk) return opened;
  // One snapshot for both reads.
  int rc = reader->BeginRead(detail);
  if (rc != record::kJournalOk) return rc;

  rc = reader->Query(
      kAttempts, {record::FormatUtc(sinceMs)},
      [&](const record::StoreRow& row) {
        LineAttempt a;
        if (!record::StateFromName(row.Text(1), a.state)) return;  // a state of a newer layout
        // Parsed into a local first: a void_from that names no state leaves voidedFrom at its
        // default, burned.
        AttemptState from = AttemptState::kBurned;
        if (record::StateFromName(row.Text(11), from)) a.voidedFrom = from;
        a.id = row.Int(0);
        a.startMs = Milliseconds(row.Text(2));
        a.endMs = Milliseconds(row.Text(3));
        a.station = row.Text(4);
        // The values follow the column order device path, port, serial, simulated name, and must
        // match the order of UnitIdentity's members.
        record::UnitIdentity unit{row.Text(5), row.Text(6), row.Text(7), row.Text(8)};
        a.devicePath = unit.devicePath;
        a.unitKey = UnitKey(unit);
        a.resultCode = static_cast<std::int32_t>(row.Int(9));
        a.resultText = row.Text(10);
        read.attempts.push_back(std::move(a));
      },
      detail);
  if (rc != record::kJournalOk) return rc;

  rc = ReadTotals(*reader, kTotals, read.totals, detail);
  if (rc != record::kJournalOk) return rc;
  // A failure to end the read is returned as well, although read is already filled.
  return reader->EndRead(detail);
}

int ReadTotals(record::StoreReader& reader, const char* query, std::vector<AttemptCount>& totals,
               std::string& detail) {
  return reader.Query(
      query, {},
      [&](const record::StoreRow& row) {
        AttemptCount c;
        if (!record::StateFromName(row.Text(1), c.state)) return;  // a state of a newer layout
        c.station = row.Text(0);
        c.resultCode = static_cast<std::int32_t>(row.Int(2));
        c.count = row.Int(3);
        totals.push_back(std::move(c));
      },
      detail);
}

}  // namespace velk::line
