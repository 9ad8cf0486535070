// The pool of a line, read as a login of velk_viewer: through the views of
// the line only (docs/pool-schema.md, "Views of the line"), which is all
// that login may read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "line/journal_source.h"

namespace velk::line {

class PoolSource {
 public:
  // conninfo is a libpq connection string; refused (a password in it, a
  // string libpq cannot read) with why, never quoting it.
  static std::unique_ptr<PoolSource> Open(const std::string& conninfo, std::string& why);
  virtual ~PoolSource() = default;

  // What names the server ("db.line:5432"), for messages.
  virtual const std::string& Server() const = 0;

  // As ReadJournal, from the views; connecting again when the connection
  // broke. Returns 0, or kJournalUnreachable or kJournalCannotOpen (no
  // views: an older layout, or a login that may not read them) with detail
  // saying why without the connection string.
  virtual int Read(std::int64_t sinceMs, RecordRead& read, std::string& detail) = 0;
};

}  // namespace velk::line
