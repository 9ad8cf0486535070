// The last step of a successful burn: every item's source moves on and the
// summary of what was burned is written.
#pragma once

#include <string>
#include <vector>

#include "workflow/station_host.h"

namespace velk {

// Moves every item's source on, in item order, by the source mode: list
// file marks the entry taken as used and sets the next list index after it
// (a list with nothing left adds text 132 naming the item to warnings);
// scan clears the value fields and puts the focus in the first one; auto
// increase advances the values whose increase flag is set and shows them.
// summary receives text 135 and one "name:value\r\n" line per item, with
// the value as burned (MAC values in their colon form). Nothing moves for an
// unknown source mode.
void MoveSourcesOn(StationHost& station, std::string& summary, std::vector<std::string>& warnings);

}  // namespace velk
