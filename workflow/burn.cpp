#include "workflow/burn.h"

namespace velk {

// Placeholder until the burn sequence lands.
void OnBurn(StationHost& station) { station.AppendLog("Burn: not built yet", kLogRed, false); }

int BurnDevice(StationHost& station) {
  station.AppendLog("Burn: not built yet", kLogRed, false);
  return 1;
}

}  // namespace velk
