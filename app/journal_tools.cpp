#include "app/journal_tools.h"

#include "app/journal_print.h"
#include "app/station_files.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/host_identity.h"
#include "platform/paths.h"
#include "record/csv_export.h"
#include "record/open_store.h"
#include "record/station_journal.h"

namespace velk {
namespace {

using record::BurnAttempt;

// Writes the attempts in the time range as CSV, to standard output when the argument is "-" and to
// the named file otherwise. The plain option selects the plain flavour instead of the spreadsheet
// one.
int Export(record::BurnJournal& journal, const StationOptions& options, std::FILE* out,
           std::FILE* err) {
  const record::TimeRange range{options.since, options.until};
  const record::CsvFlavour flavour =
      options.plain ? record::CsvFlavour::kPlain : record::CsvFlavour::kSpreadsheet;
  record::ExportCount count;
  if (options.journalArgument == "-") {
    const int result = record::WriteCsv(journal, range, flavour, out, count);
    // Here the output failed, not the journal, so the message names standard output instead of
    // taking the journal's detail.
    if (result == record::kJournalExportFailed) return Failed(err, result, "standard output");
    if (result != record::kJournalOk) return Failed(err, result, journal);
    // Rows may still sit in the stream's buffer, and a full disk can show up only at the flush, so
    // success waits for it. No count is printed, as it would end up among the CSV rows.
    return std::fflush(out) == 0 ? kExitDone
                                 : Failed(err, record::kJournalExportFailed, "standard output");
  }
  const std::string& path = options.journalArgument;
  // Must come before the export opens its target, or one of the station's own files could already
  // be overwritten when the refusal is printed.
  if (const std::string own = StationFileAt(path); !own.empty()) {
    const std::string station = plat::StationFolder();
    const std::string program = plat::ProgramFolder();
    const std::string where =
        station == program ? "the folder " + station
                           : "the station folder " + station + " or the program folder " + program;
    std::fprintf(err,
                 "VelkSN: %s is the station's own file %s (in %s); the export never writes "
                 "over it: choose another file\n",
                 path.c_str(), own.c_str(), where.c_str());
    return kExitJournal;
  }
  std::string detail;
  const int result = record::ExportCsvFile(journal, range, flavour, path, count, detail);
  if (result != record::kJournalOk) {
    // For a failed export file the explanation is in detail, in the station's code page, and is
    // converted because Failed expects UTF-8. For other failures the journal holds the
    // explanation.
    return Failed(
        err, result,
        result == record::kJournalExportFailed ? plat::AnsiToUtf8(detail) : journal.Detail());
  }
  std::fprintf(out, "%zu attempts (%zu rows) written to %s\n", count.attempts, count.rows,
               path.c_str());
  return kExitDone;
}

int Find(record::BurnJournal& journal, const StationOptions& options, std::FILE* out,
         std::FILE* err) {
  const std::string value = plat::AnsiToUtf8(options.journalArgument);
  std::vector<BurnAttempt> found;
  const int result =
      journal.Find("", value, record::TimeRange{options.since, options.until}, found);
  if (result != record::kJournalOk) return Failed(err, result, journal);
  if (found.empty()) {
    std::fprintf(out, "no attempt holds %s\n", Show(value).c_str());
    return kExitNothing;
  }
  for (BurnAttempt& a : found) {
    if (const int r = journal.LabelsOf(a.id, a.labels); r != record::kJournalOk) {
      return Failed(err, r, journal);
    }
    PrintAttempt(out, a);
  }
  return kExitDone;
}

int Void(record::BurnJournal& journal, const StationOptions& options, std::FILE* out,
         std::FILE* err) {
  const record::VoidRequest request = VoidRequestOf(options);
  std::vector<BurnAttempt> voided;
  const int result = journal.Void(request, &voided);
  if (result == record::kJournalNotFound || result == record::kJournalInProgress ||
      result == record::kJournalAmbiguous) {
    std::fprintf(err, "VelkSN: nothing voided: %s\n", Show(journal.Detail()).c_str());
    if (result == record::kJournalAmbiguous) {
      std::fputs(
          "Name the item with --item ITEM to void only the attempts in which that item "
          "holds the value.\n",
          err);
    }
    if (result == record::kJournalInProgress) {
      std::fputs(
          "A station that stopped in the middle of that burn puts it in doubt when it "
          "starts again; void it then.\n",
          err);
    }
    return kExitNothing;
  }
  if (result != record::kJournalOk) return Failed(err, result, journal);
  for (const BurnAttempt& a : voided) PrintAttempt(out, a);
  // None: the pool retired a value no attempt held (its tool says which).
  if (voided.empty()) return kExitDone;
  std::fprintf(out, "%zu attempt%s voided; %s values may be burned again.\n", voided.size(),
               voided.size() == 1 ? "" : "s", voided.size() == 1 ? "its" : "their");
  return kExitDone;
}

// The local journal's attempts in doubt and still reserved.
int Status(record::BurnJournal& journal, std::FILE* out, std::FILE* err) {
  std::vector<BurnAttempt> unsettled;
  const int result = journal.Unsettled(unsettled);
  if (result != record::kJournalOk) return Failed(err, result, journal);
  // The path comes from the station's settings and not from the journal argument, so the heading
  // fits only a journal opened from that path.
  std::fprintf(out, "burn record %s\n", record::JournalFilePath().c_str());
  PrintUnsettled(out, unsettled,
                 "check each unit; where one is found without these values, free them with "
                 "--journal-void VALUE --reason TEXT");
  return kExitDone;
}

}  // namespace

record::VoidRequest VoidRequestOf(const StationOptions& options) {
  record::VoidRequest request;
  request.value = plat::AnsiToUtf8(options.journalArgument);
  request.by = plat::AnsiToUtf8(plat::LoginName());
  request.reason = plat::AnsiToUtf8(options.reason);
  request.item = plat::AnsiToUtf8(options.item);
  return request;
}

int OpenLocalJournal(std::unique_ptr<record::BurnJournal>& journal, std::FILE* err) {
  const std::string path = record::JournalFilePath();
  if (path.empty()) {
    std::fputs("VelkSN: the station folder's path is too long for the burn record\n", err);
    return kExitJournal;
  }
  if (!plat::PathExists(path)) {
    std::fprintf(err, "VelkSN: there is no burn record at %s yet\n", path.c_str());
    return kExitJournal;
  }
  std::string detail;
  const int opened = record::OpenJournalFile(path, false, journal, detail);
  if (opened != record::kJournalOk) return Failed(err, opened, detail);
  return kExitDone;
}

int RunRecordTool(record::BurnJournal& journal, const StationOptions& options, std::FILE* out,
                  std::FILE* err) {
  switch (options.journalTool) {
    case JournalTool::kExport:
      return Export(journal, options, out, err);
    case JournalTool::kFind:
      return Find(journal, options, out, err);
    case JournalTool::kVoid:
      return Void(journal, options, out, err);
    case JournalTool::kStatus:
      return Status(journal, out, err);
    default:
      // Any other tool value prints nothing and counts as done; RunJournalTool has turned the
      // pool's tools away before this point.
      return kExitDone;
  }
}

}  // namespace velk
