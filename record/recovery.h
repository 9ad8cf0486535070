// Recovery after a burn that never ended: the values of an attempt left in
// doubt may be on a unit, so the station's sources move past them and the
// operator is told which values and which device to check.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"
#include "record/burn_journal.h"

namespace velk::record {

struct RecoveryOutcome {
  // One text an attempt, for the log in red (station text): the values in
  // doubt and the device path they went to.
  std::vector<std::string> redTexts;
  // How many of redTexts (the first ones) name an attempt put in doubt.
  std::size_t attemptsInDoubt = 0;
  // A list position or a counter moved: the settings must be saved.
  bool sourcesMoved = false;
  // They moved, but could not be saved (RecoverStation).
  bool settingsNotSaved = false;
};

// Moves config's sources past the values of the attempts in doubt that were
// burned in the current source mode, matching items by name:
// - list file: every entry whose staged form equals an item's value in
//   doubt is marked used, and the item's current and next list index move
//   forward over the used entries they rest on;
// - auto increase: a counter (increase flag set, radix 10 or 16) whose value
//   is not yet past the value in doubt is set to it and advanced once;
// - scan: nothing moves (a value in doubt is refused when scanned again).
// Attempts of another source mode move nothing. Touches nothing but config.
// inDoubt is in station text, as AttemptsToStation (code_page_edge.h)
// gives it.
RecoveryOutcome ApplyRecovery(StationConfig& config, const std::vector<BurnAttempt>& inDoubt);

}  // namespace velk::record
