// The attempts of this station still in doubt, whenever the station starts:
// not only those its recovery put in doubt now, but every one an earlier
// run left that no supervisor has settled, so that no unit that may hold
// values is forgotten after the first start that found it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "record/station_journal.h"

namespace velk::record {

// Every attempt in doubt that belongs to this station (with the pool,
// attempts of its station name; the local journal is the station's
// alone), oldest first, in station text. Returns 0 or the journal's
// failure; 0 with none when the journal is off or not open.
int StillInDoubt(StationJournal& journal, std::vector<BurnAttempt>& attempts);

// The start-up box's text for attempts (station text, at least one): how
// many, the first shown of them with their start time, device and values,
// how many more there are, and how a supervisor releases a value a unit
// does not hold (fromPool: back to the pool).
std::string StillInDoubtText(const std::vector<BurnAttempt>& attempts, std::size_t shown,
                             bool fromPool);

}  // namespace velk::record
