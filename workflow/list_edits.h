// ID list files edited while the station runs: before a burn takes values
// from its lists, every list whose file changed is loaded again, so that
// lines put in before the position are offered and lines taken out move
// nothing past an unused value.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"

#include "workflow/station_host.h"

namespace velk {

// ReloadEditedLists's refusal: a list file changed and no longer loads.
inline constexpr int kListEditNotLoaded = 1003;

// In list file mode (lists, not the shared pool): every item whose list file
// changed since it was loaded is loaded again (ReloadEditedList), and the
// settings are saved; the red text naming the item, its next value and the
// file goes to notices, for the log after the burn's own messages. A file
// that changed and does not load refuses the burn, its text in the log in
// red (cleared first); that list stays as it was and is looked at again at
// the next burn. Returns 0 or kListEditNotLoaded.
int ReloadEditedLists(StationHost& station, std::vector<std::string>& notices);

// The same over config itself (a gang's shared sources): save writes it
// (0 when saved); refuse takes the red text of a file that does not load,
// for a log cleared first.
int ReloadEditedLists(StationConfig& config, const std::function<int()>& save,
                      const std::function<void(const std::string&)>& refuse,
                      std::vector<std::string>& notices);

}  // namespace velk
