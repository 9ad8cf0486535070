// The burn: the values prepared for the connected device go into its
// private data area as a FAT image, then every item's source moves on.
#pragma once

#include <cstdint>

#include "workflow/station_host.h"

namespace velk {

// Results of BurnDevice besides 0 and the image build's codes (see
// workflow/burn_image.h: 29, 187, 1090, 1105).
enum BurnResult : int {
  kBurnOk = 0,
  kBurnPathTooLong = 1095,       // a file beside the program has no path that fits
  kBurnImageUnreadable = 1131,   // the built image cannot be opened for reading
  kBurnWriteFailed = 1160,       // a sector write failed (the device may have gone)
  kBurnSetFlagFailed = 1230,     // the no-read flag could not be set
  kBurnFinishFailed = 1270,      // finish failed or did not answer "usb_burn_finish"
  kBurnBadSourceMode = 1301,     // no source mode the station knows
};

// Red text shown before "烧写失败." when the image could not be built
// (UTF-8; %d is the code).
inline constexpr const char* kImageBuildFailedText = "生成镜像失败, 返回:%d";
// Red text appended after a successful burn whose progress could not be
// written to velkids.ini (UTF-8).
inline constexpr const char* kProgressNotSavedText =
    "进度未能保存到 velkids.ini! 程序重启后可能再次分配已烧写的数据, 请检查后再继续";

// The burn command (burn button, Enter in the last value field, a device
// arrival under automatic operation): disables the burn button, prepares
// the values and burns them. The button stays disabled whatever the
// outcome; the next device arrival enables it again. A preparation that
// fails writes the settings back and burns nothing.
void OnBurn(StationHost& station);

// Builds the image from the prepared values, sends it, flags and finishes
// the device, closes it and moves every item's source on; the progress is
// saved with SaveSettings at once. The log shows the green summary followed
// by any used-up warnings in red. On a failure nothing moves on, the device
// stays connected and the log ends with "烧写失败." in red. Returns 0 after
// a successful burn (also when the progress could not be saved, which the
// log says in red), otherwise the failure's code.
int BurnDevice(StationHost& station);

}  // namespace velk
