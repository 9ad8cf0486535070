#include "app/journal_tools.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/host_identity.h"
#include "record/csv_export.h"
#include "record/sqlite_journal.h"
#include "record/station_journal.h"

namespace velk {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitNothing = 1;
constexpr int kExitJournal = 3;

using record::BurnAttempt;

// Record text (UTF-8) for the terminal: the station's code page, one line:
// backslash, CR, LF, tab and other control bytes escaped.
std::string Show(const std::string& utf8) {
  const std::string text = plat::Utf8ToAnsi(utf8);
  std::string shown;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      shown += "\\\\";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[b >> 4];
      shown += kHex[b & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

void Line(std::FILE* out, const char* label, const std::string& utf8) {
  if (!utf8.empty()) std::fprintf(out, "  %-11s %s\n", label, Show(utf8).c_str());
}

const char* SourceModeName(std::int32_t mode) {
  static constexpr const char* kNames[] = {"filelist", "scan", "auto"};
  return mode >= 0 && mode <= 2 ? kNames[mode] : "unknown";
}

void PrintAttempt(std::FILE* out, const BurnAttempt& a) {
  std::fprintf(out, "attempt %lld %s\n", static_cast<long long>(a.id), record::StateName(a.state));
  for (const record::ItemValue& v : a.items) {
    std::fprintf(out, "  %-11s %s\n", Show(v.item).c_str(), Show(v.value).c_str());
  }
  Line(out, "started", a.startTime);
  Line(out, "ended", a.endTime);
  if (!a.endTime.empty()) {
    Line(out, "result",
         std::to_string(a.resultCode) + (a.resultText.empty() ? "" : " " + a.resultText));
    Line(out, "verified", a.verified ? "yes" : "no");
  }
  Line(out, "in doubt", a.doubtTime.empty() ? "" : "since " + a.doubtTime);
  Line(out, "station", a.station);
  Line(out, "operator", a.operatorLogin);
  Line(out, "source", SourceModeName(a.sourceMode));
  Line(out, "device", a.unit.devicePath);
  Line(out, "usb port", a.unit.usbPort);
  Line(out, "usb serial", a.unit.usbSerial);
  Line(out, "sim device", a.unit.simName);
  Line(out, "image", a.imageSha256.empty() ? "" : "sha256 " + a.imageSha256);
  if (a.state == record::AttemptState::kVoid) {
    Line(out, "void",
         "by " + a.voidBy + " " + a.voidTime + ", was " + record::StateName(a.voidedFrom) + ": " +
             a.voidReason);
  }
}

int Failed(std::FILE* err, int result, const std::string& detail) {
  std::fprintf(err, "VelkSN: %s (%s)\n", record::JournalResultText(result), Show(detail).c_str());
  return kExitJournal;
}

int Export(record::BurnJournal& journal, const StationOptions& options, std::FILE* out,
           std::FILE* err) {
  const record::TimeRange range{options.since, options.until};
  record::ExportCount count;
  if (options.journalArgument == "-") {
    const int result = record::WriteCsv(journal, range, out, count);
    if (result == record::kJournalExportFailed) return Failed(err, result, "standard output");
    if (result != record::kJournalOk) return Failed(err, result, journal.Detail());
    return std::fflush(out) == 0 ? kExitDone
                                 : Failed(err, record::kJournalExportFailed, "standard output");
  }
  std::string detail;
  const int result = record::ExportCsvFile(journal, range, options.journalArgument, count, detail);
  if (result != record::kJournalOk) {
    return Failed(
        err, result,
        result == record::kJournalExportFailed ? plat::AnsiToUtf8(detail) : journal.Detail());
  }
  std::fprintf(out, "%zu attempts (%zu rows) written to %s\n", count.attempts, count.rows,
               options.journalArgument.c_str());
  return kExitDone;
}

int Find(record::BurnJournal& journal, const StationOptions& options, std::FILE* out,
         std::FILE* err) {
  const std::string value = plat::AnsiToUtf8(options.journalArgument);
  std::vector<BurnAttempt> found;
  const int result =
      journal.Find("", value, record::TimeRange{options.since, options.until}, found);
  if (result != record::kJournalOk) return Failed(err, result, journal.Detail());
  if (found.empty()) {
    std::fprintf(out, "no attempt holds %s\n", Show(value).c_str());
    return kExitNothing;
  }
  for (const BurnAttempt& a : found) PrintAttempt(out, a);
  return kExitDone;
}

int Void(record::BurnJournal& journal, const StationOptions& options, std::FILE* out,
         std::FILE* err) {
  record::VoidRequest request;
  request.value = plat::AnsiToUtf8(options.journalArgument);
  request.by = plat::AnsiToUtf8(plat::LoginName());
  request.reason = plat::AnsiToUtf8(options.reason);
  std::vector<BurnAttempt> voided;
  const int result = journal.Void(request, &voided);
  if (result == record::kJournalNotFound || result == record::kJournalInProgress) {
    std::fprintf(err, "VelkSN: nothing voided: %s\n", Show(journal.Detail()).c_str());
    if (result == record::kJournalInProgress) {
      std::fputs(
          "A station that stopped in the middle of that burn puts it in doubt when it "
          "starts again; void it then.\n",
          err);
    }
    return kExitNothing;
  }
  if (result != record::kJournalOk) return Failed(err, result, journal.Detail());
  for (const BurnAttempt& a : voided) PrintAttempt(out, a);
  std::fprintf(out, "%zu attempt%s voided; %s values may be burned again.\n", voided.size(),
               voided.size() == 1 ? "" : "s", voided.size() == 1 ? "its" : "their");
  return kExitDone;
}

}  // namespace

int RunJournalTool(const StationOptions& options, std::FILE* out, std::FILE* err) {
  const std::string path = record::JournalFilePath();
  if (path.empty()) {
    std::fputs("VelkSN: the program folder's path is too long for the burn record\n", err);
    return kExitJournal;
  }
  if (!plat::PathExists(path)) {
    std::fprintf(err, "VelkSN: there is no burn record at %s yet\n", path.c_str());
    return kExitJournal;
  }
  std::unique_ptr<record::BurnJournal> journal;
  std::string detail;
  record::SqliteOptions sqliteOptions;
  sqliteOptions.create = false;
  const int opened = record::OpenSqliteJournal(path, sqliteOptions, journal, detail);
  if (opened != record::kJournalOk) return Failed(err, opened, detail);
  switch (options.journalTool) {
    case JournalTool::kExport:
      return Export(*journal, options, out, err);
    case JournalTool::kFind:
      return Find(*journal, options, out, err);
    case JournalTool::kVoid:
      return Void(*journal, options, out, err);
    case JournalTool::kNone:
      break;
  }
  return kExitDone;
}

}  // namespace velk
