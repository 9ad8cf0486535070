// The journal file read through StoreReader: opened read-only, never
// created, waiting a little for a station's write.
#pragma once

#include <memory>
#include <string>

#include "record/store_reader.h"

namespace velk::record {

// Opens the journal at path (a native path) read-only. 0 with reader set,
// else kJournalCannotOpen (missing, unreadable) with detail naming the
// file and what the database said.
int OpenSqliteReader(const std::string& path, std::unique_ptr<StoreReader>& reader,
                     std::string& detail);

}  // namespace velk::record
