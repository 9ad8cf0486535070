#include "record/csv_export.h"

#include <cerrno>
#include <cstring>

namespace velk::record {
namespace {

constexpr const char* kColumns[] = {
    "attempt",     "state",        "start_utc",   "end_utc",     "item",       "value",
    "station",     "operator",     "device_path", "usb_port",    "usb_serial", "sim_name",
    "source_mode", "image_sha256", "result_code", "result_text", "verified",   "doubt_utc",
    "void_by",     "void_utc",     "void_reason", "void_from",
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
      return std::to_string(mode);
  }
}

void AppendRow(std::string& out, const BurnAttempt& a, const ItemValue* value) {
  const bool ended = !a.endTime.empty();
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
  };
  static_assert(std::size(fields) == std::size(kColumns));
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i != 0) out += ',';
    out += CsvField(fields[i]);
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

std::string CsvHeader() {
  std::string header;
  for (const char* column : kColumns) {
    if (!header.empty()) header += ',';
    header += column;
  }
  return header + "\r\n";
}

std::string CsvRows(const BurnAttempt& attempt) {
  std::string rows;
  if (attempt.items.empty()) AppendRow(rows, attempt, nullptr);
  for (const ItemValue& v : attempt.items) AppendRow(rows, attempt, &v);
  return rows;
}

int WriteCsv(BurnJournal& journal, const TimeRange& range, std::FILE* out, ExportCount& count) {
  count = ExportCount{};
  const std::string header = CsvHeader();
  if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) {
    return kJournalExportFailed;
  }
  return journal.Export(range, [out, &count](const BurnAttempt& a) {
    const std::string rows = CsvRows(a);
    if (std::fwrite(rows.data(), 1, rows.size(), out) != rows.size()) return kJournalExportFailed;
    ++count.attempts;
    count.rows += a.items.empty() ? 1 : a.items.size();
    return kJournalOk;
  });
}

int ExportCsvFile(BurnJournal& journal, const TimeRange& range, const std::string& path,
                  ExportCount& count, std::string& detail) {
  detail.clear();
  // Written beside the target and renamed over it when complete.
  const std::string part = path + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (out == nullptr) {
    detail = part + ": " + std::strerror(errno);
    return kJournalExportFailed;
  }
  int result = WriteCsv(journal, range, out, count);
  int error = errno;
  if (std::fflush(out) != 0 && result == kJournalOk) {
    result = kJournalExportFailed;
    error = errno;
  }
  if (std::fclose(out) != 0 && result == kJournalOk) {
    result = kJournalExportFailed;
    error = errno;
  }
  if (result == kJournalOk && std::rename(part.c_str(), path.c_str()) != 0) {
    result = kJournalExportFailed;
    error = errno;
  }
  if (result != kJournalOk) {
    std::remove(part.c_str());
    if (result == kJournalExportFailed) detail = path + ": " + std::strerror(error);
  }
  return result;
}

}  // namespace velk::record
