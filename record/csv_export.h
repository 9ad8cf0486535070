// The burn record as CSV (RFC 4180): UTF-8, a header line, CR LF line ends,
// one row per item value of every attempt (an attempt without values gets
// one row with empty item and value), values as burned.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "record/burn_journal.h"

namespace velk::record {

// A field as CSV carries it: quoted, with its quotes doubled, when it holds
// a comma, a quote, CR or LF; otherwise as it is.
std::string CsvField(std::string_view text);

// The header line and the rows of one attempt, each ending in CR LF.
std::string CsvHeader();
std::string CsvRows(const BurnAttempt& attempt);

struct ExportCount {
  std::size_t attempts = 0;
  std::size_t rows = 0;
};

// Writes the attempts of journal started within range to out.
int WriteCsv(BurnJournal& journal, const TimeRange& range, std::FILE* out, ExportCount& count);

// Writes the export to the file at path (native path), replacing it only
// once the export is complete. Returns 0; the journal's failure (see its
// Detail()); or kJournalExportFailed with detail set when the file cannot be
// written (whatever was at path stays as it was).
int ExportCsvFile(BurnJournal& journal, const TimeRange& range, const std::string& path,
                  ExportCount& count, std::string& detail);

}  // namespace velk::record
