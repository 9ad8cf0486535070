// The pool's record of a unit burned again (a rework): layout step 6 adds
// to every burned attempt the later attempt that superseded it, and the
// station function that marks it.
#pragma once

namespace velk::record::pg {

// Layout step 6 (run once, in the layout's transaction): the columns
// superseded_by and superseded_time of velk.attempt, an index of the burned
// attempts by the unit's serial number, and
// velk.station_supersede(p_id, p_now): after the login's attempt p_id
// burned its unit, every earlier burned attempt of the same unit (its
// serial number on a device of the same kind) not yet superseded is
// superseded by it; answers their ids, oldest first. Their values stay
// held.
extern const char* const kUnitBurnsStep;

// The condition on velk.attempt's columns that selects the burns of a
// unit: $2 its serial number, $3 its device path.
extern const char* const kUnitBurnsWhere;

}  // namespace velk::record::pg
