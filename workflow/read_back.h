// The read-back: the connected device's private area is read into an image
// file, and every item's file is taken out of it and shown.
#pragma once

#include <cstdint>

#include "image/fsop_fun.h"
#include "workflow/station_host.h"

namespace velk {

// Reads the device and shows every item's value. Returns 0, or the code of
// the failure the log shows.
int ReadDevice(StationHost& station);

// Copies the file innerPath out of the open volume into the local file
// localPath. Returns 0, or a failure code.
int ExtractItemFile(const FSOpFun* fs, VelkVolume volume, const char* localPath,
                    const char* innerPath);

}  // namespace velk
