// Where a burn crosses between the station's text (its ANSI code page) and
// the record's (UTF-8): an attempt is made in station text and converted
// once as the station hands it to the record, and converted once on the
// way back to the station (values taken from the pool, attempts recovery
// finds). Everything else on either side stays in its own encoding.
#pragma once

#include <vector>

#include "record/burn_journal.h"

namespace velk::record {

// Converts attempt, made in station text, to the record's UTF-8: the
// station's name, the operator, the device path and simulated name, and
// every item's name and value. A USB port and serial already come from the
// kernel in UTF-8 and stay as they are; an item's kind is ASCII.
void AttemptToRecord(BurnAttempt& attempt);

// The record's attempt in station text: the same fields, converted back.
// exact (when not null) is set to one flag an item: whether the code page
// spells its value exactly (a value it cannot is shown as near as it can
// be, and must not be burned).
BurnAttempt AttemptToStation(const BurnAttempt& attempt, std::vector<bool>* exact = nullptr);

// AttemptToStation of every attempt.
std::vector<BurnAttempt> AttemptsToStation(const std::vector<BurnAttempt>& attempts);

}  // namespace velk::record
