// The burn record as the station uses it, the local journal and the shared
// ID pool alike: the option that turns it on, its file beside the program,
// opening and recovering it at start-up, the attempt a burn records, the
// values a burn takes from the pool and gives back, and the texts the
// station shows about it. Texts for the log are station text (the ANSI
// code page); records are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "record/burn_journal.h"
#include "record/pool_journal.h"
#include "record/record_texts.h"
#include "record/recovery.h"

namespace velk::record {

// The journal's file name beside the program.
inline constexpr const char* kJournalFileName = "velkjournal.db";
// Whether the velkids.ini at iniPath leaves the journal on (its option
// plat::kSettingJournal): a missing key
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
  // The shared ID pool (the pool option is set): the same object as
  // journal, or null when the option cannot be used.
  PoolJournal* pool = nullptr;
  bool poolConfigured = false;
  // The name this station is known by (UTF-8): with the pool, the station
  // option (default the host name), else the host name.
  std::string station;
  // The gang slot whose connection this is (its attempts record it); empty
  // for a station of one unit.
  std::string slot;
  // This run has recovered what an earlier run left reserved.
  bool recovered = false;
  // The pool attempt whose values are being prepared (TakePoolValues),
  // before the burn adopts it; 0 when none.
  std::int64_t pendingAttempt = 0;
  // The attempt the burn adopted from the pool, and its image's digest.
  std::int64_t adoptedAttempt = 0;
  std::string adoptedImageSha256;
  // The digest of the image of a burn reserved from memory, computed
  // beside the burn's transfers, and the attempt it belongs to: its
  // completion records it.
  std::int64_t digestAttempt = 0;
  std::future<std::string> imageDigest;
  // With the pool, on the station of one unit: the sessions of the spools
  // a gang's slots left under slots/ (OpenLeftSlotSpools), written before
  // RecoverStation recovers.
  std::vector<StationJournal> leftSpools;
  // A burn may go ahead: the journal is off, or on and open.
  bool CanBurn() const { return !enabled || journal != nullptr; }
};

// The bounds of plat::kSettingPoolTimeout, each of a burn's statements on
// the pool, in milliseconds: the default (the table's), and the range a
// value is kept within.
inline constexpr int kPoolTimeoutMs = 5000;
inline constexpr int kPoolTimeoutMinMs = 200;
inline constexpr int kPoolTimeoutMaxMs = 30000;

// The PoolTimeout of the velkids.ini option value text (missing or not a
// positive number: the default; clamped to its bounds).
int PoolTimeoutMs(const char* text);

// Opens the journal as the velkids.ini at iniPath asks: with the pool
// option, the shared ID pool (whose server need not answer yet: it is
// asked again at every burn), whatever the Journal option says; otherwise
// off, or the database beside the program, created when missing. The main
// dialog calls it once at start-up; a journal that is on but cannot be
// opened leaves CanBurn() false (JournalUnavailableText says so).
StationJournal OpenStationJournal(const char* iniPath);
// The same for gang slot slot (a name of letters, digits, '-' and '_'): its
// attempts keep the slot; with the pool, a session of the slot's own
// (PoolSession::slot) whose spool is SlotSpoolName(slot).
StationJournal OpenStationJournal(const char* iniPath, const std::string& slot);
// A gang slot's pool spool, relative to the station folder.
std::string SlotSpoolName(const std::string& slot);

// A session (OpenStationJournal for the slot) for each folder under slots/
// holding a pool spool whose slot is not in declared (compared in any
// case): one renamed or taken out of [slots] since it kept completions,
// which would otherwise never be written.
std::vector<StationJournal> OpenLeftSlotSpools(const char* iniPath,
                                               const std::vector<std::string>& declared);
// Writes what each session of left still keeps; the attempts whose
// completions are kept all the same (for PoolJournal::KeptElsewhere).
std::vector<std::int64_t> WriteLeftSlotSpools(std::vector<StationJournal>& left);
// Ends the sessions of left whose spools are written.
void DropWrittenSlotSpools(std::vector<StationJournal>& left);

// RecoverStation's result when the settings could not be saved: the
// attempts stay reserved, and the next start recovers them again.
inline constexpr int kRecoveryNotSaved = 2112;

// At start-up, after the configuration is loaded: moves config's sources
// past the values of this station's attempts left reserved by an earlier
// run (ApplyRecovery), saves them with saveSettings (0 when saved) when
// they moved, and only then puts those attempts in doubt. The outcome's
// texts go to the log in red. Returns 0 (also when the journal is off),
// kRecoveryNotSaved (settingsNotSaved set), or the journal's failure, with
// a text for it in the outcome. Sets journal.recovered when done.
int RecoverStation(StationJournal& journal, StationConfig& config,
                   const std::function<int()>& saveSettings, RecoveryOutcome& outcome);

// The attempt a burn of config's prepared values to devicePath (station
// text) records: station, operator, unit, source mode, and every item's
// name and value in the form its file receives (StagedValue); the value of
// an auto-increase item that does not count is shared. In list file mode
// with the pool option every item's value is to come from the pool. The image's SHA-256
// is for the caller to add (SentImageSha256).
BurnAttempt MakeAttempt(const StationConfig& config, const std::string& devicePath);

// One item's value as MakeAttempt records it (its kind, and whether it is
// shared or to come from the pool), in station text.
ItemValue PlannedValue(const StationConfig& config, const IdItem& item);

// Before the first write command of a burn: records the burn of config's
// prepared values to devicePath as reserved, with the SHA-256 of the image
// at imagePath (as the burn names it; mapped to the native form here).
// Values already reserved from the pool (journal.pendingAttempt) are
// adopted instead. Returns 0 with attemptId set (0 while the journal is
// off). Otherwise nothing may be sent and no value is used up:
// refusal holds the red text for the log (a value already burned or in
// doubt, or a journal that is on but cannot be opened or written), and the
// result is kJournalDuplicate or the journal's failure.
int ReserveBurn(StationJournal& journal, const StationConfig& config, const std::string& devicePath,
                const std::string& imagePath, std::int64_t& attemptId, std::string& refusal);
// The same with the image already in memory (the file's bytes; null when
// it could not be read, which is recorded without a digest). The digest is
// not waited for: it is computed while the burn goes on, and recorded when
// the attempt is completed (CompleteBurn); an attempt never completed (the
// station went down) keeps none.
int ReserveBurn(StationJournal& journal, const StationConfig& config, const std::string& devicePath,
                std::shared_ptr<const std::vector<unsigned char>> image, std::int64_t& attemptId,
                std::string& refusal);

// After the burn: completes attemptId as burned or failed. Returns 0 (also
// while the journal is off, and for attemptId 0), or the journal's failure
// with failureText set for the log in red. A burned unit whose completion
// cannot be written stays reserved, and the next start puts it in doubt.
int CompleteBurn(StationJournal& journal, std::int64_t attemptId, const Completion& completion,
                 std::string& failureText);

// The shared ID pool: in list file mode with the pool option, a burn
// reserves its values from the pool before they are staged, and gives them
// back when it fails before reaching the device.

// Whether config's burns take their values from the pool (list file mode
// with the pool option).
inline bool BurnsFromPool(const StationConfig& config) {
  return config.settings.sourceMode == kSourceListFile && config.settings.FromPool();
}

// Reserves the next free value of every item from the pool for a burn to
// devicePath, records the attempt, and sets every item's value to its
// reserved value; the attempt stays pending in journal until the burn
// adopts it (ReserveBurn) or gives it back (ReleasePoolValues). Returns 0,
// or the failure with refusal set for the log in red and nothing reserved:
// kJournalPoolUsedUp (refusal is the item's used-up text, as a used-up
// list shows it),
// kJournalUnreachable (the server is named; the station connects again at
// the next burn), kJournalDuplicate, kJournalBadArgument (a value the
// station's code page cannot spell), or another failure of the pool.
int TakePoolValues(StationJournal& journal, StationConfig& config, const std::string& devicePath,
                   std::string& refusal);

// A burn that fails before the device received anything hands its pool
// values back: the pending attempt is completed as failed with code and
// what (UTF-8). Returns 0 (also with nothing pending) or the journal's
// failure with failureText set for the log.
int ReleasePoolValues(StationJournal& journal, int code, const std::string& what,
                      std::string& failureText);

// Log texts (station text).
// The journal is on but cannot be opened (or the pool option cannot be
// used): burning is refused.
std::string JournalUnavailableText(const StationJournal& journal);
// Any other failure of the journal (result and the journal's Detail()).
std::string JournalFailureText(int result, const std::string& detail);

// A failure of the pool that refused a burn, for the log in red.
std::string PoolFailureText(int result, const std::string& detail);

// The pool refused journal's operation with result: as PoolFailureText,
// or, for kJournalStationClaimed, the station's name and the address of
// the session holding its claim.
std::string PoolRefusalText(const StationJournal& journal, int result);

// At start-up: the pool's server did not answer, or its layout cannot be
// used; for the log in red.
std::string PoolNotReadyText(int result, const std::string& detail);

// A failure of the pool (result and its Detail()) in the pool's own words:
// busy says that another station holds what was needed, not the local
// journal's "held by another process".
std::string PoolResultText(int result, const std::string& detail);

// As the station closes: writes the completions the pool still keeps (one
// try, within the pool's bound) and says, for the log in red, which are
// still not written and where they are kept; empty when none is left.
std::string ClosingPoolText(StationJournal& journal);

// The pool's spool file was set aside at start (damaged, or kept under
// another station name): for the log in red, once; empty otherwise.
std::string SpoolReportText(StationJournal& journal);

// With burns from the pool: the items with fewer free values than their
// PoolLowWarn bound (PoolLowWarnFor: an item's own, else the option
// section's), each with what is left, under its bound, and what a
// supervisor does, for the log in red; empty when none is (or the pool
// cannot say now: a burn says why the pool cannot be used).
std::string PoolLowText(StationJournal& journal, const StationConfig& config);

// The pool's connection goes over the network without encryption: for the
// log in red, naming the server; empty when it does not (or when there is
// no connection).
std::string UnencryptedPoolText(const StationJournal& journal);

}  // namespace velk::record
