// What the burn record knows of a value read back from a unit: burned on
// this unit, in doubt for it, held by another unit, shared by every unit,
// or unknown to the record. The read-back says it beside every value, so
// that a unit whose values are in doubt or belong to another unit never
// reads back as a plain success.
#pragma once

#include <string>

#include "record/burn_journal.h"

namespace velk::record {

enum class Standing {
  kUnknown,        // no attempt holds the value (never burned with the record on, or released)
  kBurnedHere,     // burned on this unit
  kInDoubtHere,    // held by an attempt on this unit that never finished
  kHeldElsewhere,  // held by an attempt on another unit
  kShared,         // recorded as the value every unit shares
};

struct ValueStanding {
  Standing standing = Standing::kUnknown;
  // The attempt holding the value (station text, its time as
  // TimeToStation gives it); set unless kUnknown or kShared.
  Conflict holder;
};

// Whether two descriptions name the same unit: by the USB serial number
// where both have one, else by the port, else by the simulated device's
// name, else by the device path. Both in the same encoding.
bool SameUnit(const UnitIdentity& a, const UnitIdentity& b);

// The standing of item's value (station text) read back from unit (as
// DescribeUnit gives it, station text). Returns 0, or the journal's
// failure (standing then kUnknown).
int FindValueStanding(BurnJournal& journal, const std::string& item, const std::string& value,
                      const UnitIdentity& unit, ValueStanding& standing);

}  // namespace velk::record
