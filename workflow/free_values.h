// The values of a burn, taken past those the burn record already holds. A
// list loaded again from its start, a list holding a value twice or a
// counter set back by hand would otherwise offer a value that is on another
// unit, and the record would refuse every later burn with no way past it.
#pragma once

#include <string>
#include <vector>

#include "workflow/station_host.h"

namespace velk {

// Results besides those of PrepareValues.
enum FreeValuesResult : int {
  kHeldScanned = 1141,  // a scanned value the record holds: the operator scans another
  kHeldShared = 1142,   // the fixed value of a counter that does not count is held
  kHeldTooMany = 1143,  // more held values than the skip limit in one burn
};

// Prepares the burn's values (PrepareValues). A list entry the station
// cannot burn (a MAC that is none, a value the code page cannot spell) is
// passed over, marked used, whether the record is on or not; its red text
// naming its line and file goes to notices. With the record on, and the
// values not reserved from the shared pool, every value the record holds
// for its item (burned, in doubt or being burned) is passed over: a list
// entry is marked used and the next one taken, a counter advanced, and the
// sources saved. A scanned value, or the fixed value of a counter that does
// not count, cannot be passed over: the burn is refused, saying which value
// and who holds it (OnBurn readies the fields for the next scan). Past the
// setting SkipLimit of values passed over in one burn
// (held or unusable, together) the burn is refused (probably the wrong
// list). The text naming the values passed over goes to notices, for the
// log after the burn's own messages. Returns kPrepareOk, PrepareValues's
// refusal, or a FreeValuesResult (its text in the log in red). A record
// that cannot be asked is left to the burn's reservation, which refuses
// then.
int PrepareFreeValues(StationHost& station, std::vector<std::string>& notices);

}  // namespace velk
