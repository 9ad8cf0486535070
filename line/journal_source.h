// The local journal of one station (velkjournal.db), opened read-only: the
// line view never writes, locks or upgrades it, and reads it while the
// station burns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "line/line_figures.h"
#include "record/store_reader.h"

namespace velk::line {

// What the whole record holds, by station, state and result code: the
// counters of /metrics.
struct AttemptCount {
  std::string station;
  record::AttemptState state = record::AttemptState::kReserved;
  std::int32_t resultCode = 0;
  std::int64_t count = 0;
};

struct RecordRead {
  std::vector<LineAttempt> attempts;  // as ComputeFigures takes them
  std::vector<AttemptCount> totals;
  // A pool's: the stations connected now, and its items' values left.
  std::optional<std::vector<std::string>> connected;
  std::vector<PoolItemLeft> items;
};

// Reads from the journal at path (a native path) every attempt that
// started at or after sinceMs, every one in doubt or reserved, and the
// totals. Returns 0, or kJournalCannotOpen (missing, not a journal,
// unreadable), kJournalBusy or kJournalDamaged, with detail saying why
// (the file's name and what the database said).
int ReadJournal(const std::string& path, std::int64_t sinceMs, RecordRead& read,
                std::string& detail);

// Runs query, a journal's or a pool's count of attempts by station, state
// and result code (those columns, then the count), in reader's read, into
// totals; a state of a newer layout is left out. The reader's result.
int ReadTotals(record::StoreReader& reader, const char* query, std::vector<AttemptCount>& totals,
               std::string& detail);

}  // namespace velk::line
