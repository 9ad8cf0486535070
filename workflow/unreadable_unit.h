// Units that refuse to be read (an earlier burn set their no-read flag)
// cannot be verified. With verification on, such a unit is refused before
// anything is written to it: otherwise every attempt would write it, fail
// its verification and put a fresh set of values in doubt.
#pragma once

#include "device/connection.h"
#include "workflow/station_host.h"

namespace velk {

// Notes that the current unit refused a read (its verification did).
void NoteRefusesReads(DeviceSession& session);

// With verification on: whether the current unit is known to refuse reads,
// seen refusing this run or, for a unit burned before (the record holds it
// as burned, or it is the unit just burned, back), refusing one read of its
// first transfer now; other units are not read. Such a unit is refused with
// a red text naming the flag and the way out (Verify=0), replacing the log;
// true then. Nothing is written and no value is taken.
bool RefuseUnreadableUnit(StationHost& station);

}  // namespace velk
