// The read-back: the connected device's private area is read into an image
// file, and every item's file is taken out of it and shown.
#pragma once

#include <cstdint>

#include "image/fsop_fun.h"
#include "workflow/station_host.h"

namespace velk {

// Results of ReadDevice (1696 to 1750 are the chunk reads' codes, see
// workflow/image_transfer.h).
enum ReadResult : int {
  kReadOk = 0,
  kReadItemNotExtracted = 1770,  // an item's file could not be taken out of the image
  kReadItemNotOpened = 1778,     // "readitem.txt" could not be opened for reading
};

// Results of ExtractItemFile.
enum ExtractResult : int {
  kExtractOk = 0,
  kExtractNotOpened = 1642,   // the file cannot be opened inside the volume
  kExtractNotWritten = 1648,  // the local file cannot be created or written
  kExtractNotRead = 1655,     // the file cannot be read whole, or claims to be
                              // larger than any image the read-back fetches
};

// Reads the device and shows every item's value in green, followed by what
// the burn record knows of each (ReadBackRecordWord); with the no-read
// option 1 then sets the device's no-read flag. The device stays connected
// and no button changes. Every failure ends with "读取失败. 返回:<code>" in
// red (except 1696, "tmp.data" cannot be written, which is silent) and the
// volume is closed on every path. Returns 0 (also when only the set-flag
// failed), or the failure's code.
int ReadDevice(StationHost& station);

// Copies the file innerPath out of the open volume into the local file
// localPath (stored form), replacing it. Returns 0 or an ExtractResult.
int ExtractItemFile(const FSOpFun* fs, VelkVolume volume, const char* localPath,
                    const char* innerPath);

}  // namespace velk
