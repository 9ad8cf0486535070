// The station's side of the shared ID pool: in list file mode with the pool
// option, a burn reserves its values from the pool before they are staged,
// and gives them back when it fails before reaching the device. Texts for
// the log are station text.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"
#include "record/station_journal.h"

namespace velk::record {

// Whether config's burns take their values from the pool (list file mode
// with the pool option).
bool BurnsFromPool(const StationConfig& config);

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
