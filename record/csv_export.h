// The burn record as CSV (RFC 4180): UTF-8, a header line, CR LF line ends,
// one row per item value of every attempt (an attempt without values gets
// one row with empty item and value).
//
// By default the file is made to be opened in a spreadsheet: it starts with
// a UTF-8 byte-order mark, so that Chinese text is read as UTF-8, and a text
// field that a spreadsheet would take for a formula (one beginning with =,
// +, -, @, tab or CR) is written with a leading apostrophe, so that it is
// shown as text and never run. The plain flavour writes the values exactly
// as recorded, for programs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "record/burn_journal.h"

namespace velk::record {

enum class CsvFlavour { kSpreadsheet, kPlain };

// What the spreadsheet flavour's file starts with.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A field as CSV carries it: quoted, with its quotes doubled, when it holds
// a comma, a quote, CR or LF; otherwise as it is.
std::string CsvField(std::string_view text);

// text as a spreadsheet must show it: with a leading apostrophe when it
// begins with a character that starts a formula (=, +, -, @, tab, CR).
std::string SpreadsheetText(std::string_view text);

// The header line and the rows of one attempt, each ending in CR LF.
std::string CsvHeader();
std::string CsvRows(const BurnAttempt& attempt, CsvFlavour flavour);

struct ExportCount {
  std::size_t attempts = 0;
  std::size_t rows = 0;
};

// Writes the attempts of journal started within range to out, from the
// byte-order mark (spreadsheet flavour) on.
int WriteCsv(BurnJournal& journal, const TimeRange& range, CsvFlavour flavour, std::FILE* out,
             ExportCount& count);

// Writes the export to the file at path (native path) through a new
// temporary file beside it, renamed over it only once the export is
// complete; a symbolic link at path is followed, and the file it leads to
// replaced. Returns 0; the journal's failure (see its Detail()); or
// kJournalExportFailed with detail set when the file cannot be written:
// path leads to something other than a regular file (a directory, a FIFO,
// a device...) or to a read-only one, or a step fails. Whatever was at path
// then stays as it was.
int ExportCsvFile(BurnJournal& journal, const TimeRange& range, CsvFlavour flavour,
                  const std::string& path, ExportCount& count, std::string& detail);

}  // namespace velk::record
