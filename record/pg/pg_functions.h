// The pool's rights: layout 4 puts every change of the pool's rows behind
// functions of the schema velk that run with their owner's rights
// (SECURITY DEFINER). Stations (members of the group role velk_station)
// and supervisors (velk_supervisor) read the tables and change them only
// through the functions their group may execute: station_* for a burn's
// reserve, complete, set-aside and recovery of the login's own attempts;
// supervisor_* for import, release, void and recovery of a station.
// docs/pool-schema.md lists them with the rights of each role.
#pragma once

#include <string>

#include "record/pg/pg_connection.h"

namespace velk::record::pg {

// Layout step 4 (run once, in the layout's transaction).
extern const char* const kRightsStep;

// Grants each group role that exists its rights and takes every other
// right on the pool's objects away from them and from PUBLIC; run by the
// owner after every layout (and by VelkSN --pool-layout), so a role made
// later gets its rights. Idempotent.
extern const char* const kApplyGrants;

// SQLSTATEs the functions raise; the message's DETAIL names the item.
inline constexpr const char* kStateUsedUp = "VK001";        // no free value of the item
inline constexpr const char* kStateKindMismatch = "VK002";  // DETAIL item, HINT the pool's kind
inline constexpr const char* kStateSharedHeld =
    "VK003";  // a value held against a shared one, or one on units as shared
inline constexpr const char* kStateNotAllowed = "VK004";  // not the state or login it takes
// Layout 5 (pg_claims_step.h):
inline constexpr const char* kStateClaimed = "VK005";      // DETAIL the station holding its claim
inline constexpr const char* kStateNameOfOther = "VK006";  // DETAIL station, HINT its login
inline constexpr const char* kStateTooMany = "VK007";      // more items than a burn has, or twice
inline constexpr const char* kStateBadValue = "VK008";     // no kind, no value, or not of its kind
inline constexpr const char* kStateFreeGiven = "VK010";    // a free pool value given as scanned

// PostgreSQL's "insufficient_privilege".
inline constexpr const char* kStateNoPrivilege = "42501";

}  // namespace velk::record::pg
