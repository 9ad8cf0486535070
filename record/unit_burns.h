// A unit the record holds as burned, back at the station: after a restart,
// after other units, or at another station of the pool. Its identity is its
// serial number (a USB device's serial string, a simulated unit's serial);
// a unit without one cannot be told from the next unit in its port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/burn_journal.h"
#include "record/station_journal.h"

namespace velk::record {

// The burns the record holds for the unit at devicePath (station text)
// that no later burn superseded, oldest first, in station text; none while
// the record is off or unusable, or for a unit without a serial number.
// Returns the record's result (a record that cannot be asked leaves the
// burn to its reservation).
int FindUnitBurnsAt(StationJournal& journal, const std::string& devicePath,
                    std::vector<BurnAttempt>& burns);

// The red text for such a unit: since when it holds which values (its
// latest burn), on which device; empty for no burn.
std::string UnitBurnedBeforeText(const std::string& devicePath,
                                 const std::vector<BurnAttempt>& burns);

// After attemptId burned its unit: the unit's earlier burns are marked
// superseded by it (a rework). Returns 0 (also while the record is off),
// or the record's failure with failureText set for the log in red.
int SupersedeEarlierBurns(StationJournal& journal, std::int64_t attemptId,
                          std::string& failureText);

}  // namespace velk::record
