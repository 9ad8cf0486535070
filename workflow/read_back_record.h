// The burn record's word on every value a read-back shows: burned on this
// unit and when, in doubt for it (and that the supervisor keeps the
// record), held by another unit, shared, or unknown to the record.
#pragma once

#include <string>

#include "workflow/station_host.h"

namespace velk {

struct RecordWord {
  std::string text;  // station text for the log; empty when the record is off
  ui::Colour colour = kLogGreen;
};

// What the record says of the read list's values, read from the connected
// unit: in green when every value was burned on this unit (or is shared),
// in red when another unit holds one, otherwise in the window-text colour,
// so that the green of the read-back's success does not stay.
RecordWord ReadBackRecordWord(StationHost& station);

}  // namespace velk
