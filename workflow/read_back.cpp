#include "workflow/read_back.h"

namespace velk {

// Placeholder until the read-back lands.
int ReadDevice(StationHost& station) {
  station.AppendLog("Read: not built yet", kLogRed, false);
  return 1;
}

int ExtractItemFile(const FSOpFun*, VelkVolume, const char*, const char*) { return 1; }

}  // namespace velk
