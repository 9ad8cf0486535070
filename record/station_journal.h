// The burn record as the station uses it: the option that turns it on, its
// file beside the program, opening and recovering it at start-up, the
// attempt a burn records, and the texts the station shows about it. Texts
// for the log are station text (the ANSI code page); records are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/settings.h"
#include "record/burn_journal.h"
#include "record/recovery.h"

namespace velk::record {

// The journal's file name beside the program.
inline constexpr const char* kJournalFileName = "velkjournal.db";
// The key of velkids.ini's option section that turns the journal off.
inline constexpr const char* kJournalOptionKey = "Journal";

// Whether the velkids.ini at iniPath leaves the journal on: a missing key
// (or file) means on; otherwise its value read as a number, 0 off.
bool JournalOptionOn(const char* iniPath);

// The journal file's native path in the program folder; empty when the
// path does not fit.
std::string JournalFilePath();

struct StationJournal {
  bool enabled = false;                  // the option is on
  int openResult = kJournalOk;           // why the journal could not be opened, 0 otherwise
  std::string detail;                    // the file and what the database said
  std::unique_ptr<BurnJournal> journal;  // null when off or not opened
  // A burn may go ahead: the journal is off, or on and open.
  bool CanBurn() const { return !enabled || journal != nullptr; }
};

// Opens the journal as the velkids.ini at iniPath asks: off, or the
// database beside the program, created when missing. The main dialog calls
// it once at start-up; a journal that is on but cannot be opened leaves
// CanBurn() false (JournalUnavailableText says so).
StationJournal OpenStationJournal(const char* iniPath);

// At start-up, after the configuration is loaded: puts this station's
// attempts left reserved by an earlier run in doubt and moves config's
// sources past their values (ApplyRecovery). The outcome's texts go to the
// log in red; when sourcesMoved, the settings must be saved. Returns 0 (also
// when the journal is off), or the journal's failure, with a text for it
// in the outcome.
int RecoverStation(StationJournal& journal, StationConfig& config, RecoveryOutcome& outcome);

// The attempt a burn of config's prepared values to devicePath (station
// text) records: station, operator, unit, source mode, and every item's
// name and value in the form its file receives (StagedValue). The image's
// SHA-256 is for the caller to add (SentImageSha256).
BurnAttempt MakeAttempt(const StationConfig& config, const std::string& devicePath);

// Log texts (station text).
// The journal is on but cannot be opened: burning is refused.
std::string JournalUnavailableText(const StationJournal& journal);
// Reserve refused a value another attempt holds; nothing was sent.
std::string DuplicateText(const Conflict& conflict);
// Any other failure of the journal (result and the journal's Detail()).
std::string JournalFailureText(int result, const std::string& detail);

}  // namespace velk::record
