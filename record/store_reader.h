// A read-only look at a store, for a reader that never writes, locks or
// upgrades it (the line's page reads the record while stations burn): the
// store's own queries, every one of a read seeing the store as it was at
// the read's first. Opened through open_store.h; results are the journal's
// (burn_journal.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velk::record {

// One row a query answers; columns count from 0.
class StoreRow {
 public:
  virtual ~StoreRow() = default;
  virtual std::string Text(int column) const = 0;  // "" for NULL
  virtual std::int64_t Int(int column) const = 0;  // 0 for NULL or no number
  virtual bool Bool(int column) const = 0;         // false for NULL
};

using RowSink = std::function<void(const StoreRow&)>;

class StoreReader {
 public:
  virtual ~StoreReader() = default;
  // Begins a read, connecting first when need be (kJournalUnreachable with
  // detail when that fails).
  virtual int BeginRead(std::string& detail) = 0;
  // Runs query, in the store's own SQL, with params bound in order as text
  // (?1 or $1 on), handing each row to sink. A failure ends the read:
  // detail names the store and says what it answered.
  virtual int Query(const char* query, const std::vector<std::string>& params, const RowSink& sink,
                    std::string& detail) = 0;
  // Ends the read.
  virtual int EndRead(std::string& detail) = 0;
};

}  // namespace velk::record
