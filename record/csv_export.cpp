/*
 * Turns burn attempts into CSV text and writes them to a stream or a file. ExportCsvFile opens a
 * replacement file and hands its stream to WriteCsv, which writes the header and then has the
 * journal call back with one attempt at a time. Each attempt goes through CsvRows to AppendRow,
 * which lays out a row and passes its fields through SpreadsheetText, where the flavour asks for
 * it, and then CsvField. Header and rows share one column order, and NumberColumn relies on it by
 * index.
 */
#include "record/csv_export.h"

#include <cerrno>
#include <cstring>

#include "platform/file_replacement.h"

namespace velk::record {
namespace {

// The order here is matched by position alone with fields in AppendRow. A new column needs its
// value at the same place there, and one inserted before result_code or label_reprints also shifts
// the indices in NumberColumn.
constexpr const char* kColumns[] = {
    "attempt",
    "state",
    "start_utc",
    "end_utc",
    "item",
    "value",
    "station",
    "operator",
    "device_path",
    "usb_port",
    "usb_serial",
    "sim_name",
    "source_mode",
    "image_sha256",
    "result_code",
    "result_text",
    "verified",
    "doubt_utc",
    "void_by",
    "void_utc",
    "void_reason",
    "void_from",
    // Its label: when and where it was first put out, and how many reprints.
    "label_utc",
    "label_printer",
    "label_reprints",
    // The gang slot the unit sat in; empty for a station of one unit.
    "slot",
};

std::string SourceModeName(std::int32_t mode) {
  switch (mode) {
    case 0:
      return "filelist";
    case 1:
      return "scan";
    case 2:
      return "auto";
    default:
      // A mode without a name is written as its number, so the row still shows what was recorded.
      return std::to_string(mode);
  }
}

// The columns written from numbers the export makes itself: never text a
// spreadsheet could take for a formula, so a negative result code stays a
// number.
bool NumberColumn(std::size_t column) { return column == 0 || column == 14 || column == 24; }

void AppendRow(std::string& out, const BurnAttempt& a, const ItemValue* value, CsvFlavour flavour) {
  // Without an end time there is no result to show, so result_code stays blank instead of giving a
  // number that could pass for an outcome.
  const bool ended = !a.endTime.empty();
  const LabelPrint* first = nullptr;
  std::size_t reprints = 0;
  for (const LabelPrint& l : a.labels) {
    // The first label that is not a reprint supplies label_utc and label_printer; reprints are
    // only counted.
    if (!l.reprint && first == nullptr) first = &l;
    if (l.reprint) ++reprints;
  }
  const bool isVoid = a.state == AttemptState::kVoid;
  const std::string fields[] = {
      std::to_string(a.id),
      StateName(a.state),
      a.startTime,
      a.endTime,
      value != nullptr ? value->item : "",
      value != nullptr ? value->value : "",
      a.station,
      a.operatorLogin,
      a.unit.devicePath,
      a.unit.usbPort,
      a.unit.usbSerial,
      a.unit.simName,
      SourceModeName(a.sourceMode),
      a.imageSha256,
      ended ? std::to_string(a.resultCode) : "",
      a.resultText,
      a.verified ? "yes" : "no",
      a.doubtTime,
      a.voidBy,
      a.voidTime,
      a.voidReason,
      isVoid ? StateName(a.voidedFrom) : "",
      first != nullptr ? first->time : "",
      first != nullptr ? first->printer : "",
      std::to_string(reprints),
      a.unit.slot,
  };
  // The build fails if the two lists differ in length or if columns 14 or 24 move; two other
  // columns swapped would go unnoticed.
  static_assert(std::size(fields) == std::size(kColumns));
  static_assert(std::string_view(kColumns[24]) == "label_reprints");
  static_assert(std::string_view(kColumns[14]) == "result_code");
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i != 0) out += ',';
    const bool asText = flavour == CsvFlavour::kSpreadsheet && !NumberColumn(i);
    // The apostrophe is added before the quoting, so it lands inside the quotes: =A,1 becomes
    // '=A,1 and then "'=A,1".
    out += CsvField(asText ? SpreadsheetText(fields[i]) : fields[i]);
  }
  out += "\r\n";
}

}  // namespace

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string SpreadsheetText(std::string_view text) {
  if (text.empty() || std::string_view("=+-@\t\r").find(text[0]) == std::string_view::npos) {
    return std::string(text);
  }
  return "'" + std::string(text);
}

std::string CsvHeader() {
  std::string header;
  for (const char* column : kColumns) {
    if (!header.empty()) header += ',';
    header += column;
  }
  return header + "\r\n";
}

std::string CsvRows(const BurnAttempt& attempt, CsvFlavour flavour) {
  std::string rows;
  if (attempt.items.empty()) AppendRow(rows, attempt, nullptr, flavour);
  for (const ItemValue& v : attempt.items) AppendRow(rows, attempt, &v, flavour);
  return rows;
}

int WriteCsv(BurnJournal& journal, const TimeRange& range, CsvFlavour flavour, std::FILE* out,
             ExportCount& count) {
  count = ExportCount{};
  std::string header = CsvHeader();
  if (flavour == CsvFlavour::kSpreadsheet) header.insert(0, kUtf8ByteOrderMark);
  if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) {
    return kJournalExportFailed;
  }
  return journal.Export(range, [out, flavour, &count](const BurnAttempt& a) {
    const std::string rows = CsvRows(a, flavour);
    if (std::fwrite(rows.data(), 1, rows.size(), out) != rows.size()) return kJournalExportFailed;
    ++count.attempts;
    // Must agree with CsvRows: an attempt with three items adds three rows, and one with none
    // still adds one.
    count.rows += a.items.empty() ? 1 : a.items.size();
    return kJournalOk;
  });
}

int ExportCsvFile(BurnJournal& journal, const TimeRange& range, CsvFlavour flavour,
                  const std::string& path, ExportCount& count, std::string& detail) {
  detail.clear();
  count = ExportCount{};
  // Whatever was at path stays as it was until the export is complete; a
  // failed export removes its temporary file and changes nothing.
  plat::FileReplacement file;
  if (!file.Begin(path, detail)) return kJournalExportFailed;
  const int result = WriteCsv(journal, range, flavour, file.stream(), count);
  if (result == kJournalExportFailed) {
    detail = path + ": " + std::strerror(errno);
    return result;
  }
  // A failure of the journal itself leaves detail empty; returning here also skips Commit, so a
  // partial export never replaces the file.
  if (result != kJournalOk) return result;
  return file.Commit(detail) ? kJournalOk : kJournalExportFailed;
}

}  // namespace velk::record
