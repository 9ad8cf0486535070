// The burn: the values prepared for the connected device go into its
// private data area as a FAT image, then every item's source moves on.
#pragma once

#include <cstdint>

#include "workflow/station_host.h"

namespace velk {

// Results of BurnDevice besides 0 and the image build's codes (see
// workflow/burn_image.h: kOpenImageFailed, kBuildImageFailed,
// kBurnNoFileSystem, kBurnFormatFailed).
enum BurnResult : int {
  kBurnOk = 0,
  kBurnPathTooLong = 1095,       // a file beside the program has no path that fits
  kBurnImageUnreadable = 1131,   // the built image cannot be opened for reading
  kBurnNotRecorded = 1140,       // the burn record refused the burn (a value already
                                 // burned or in doubt) or cannot be written: nothing sent
  kBurnWriteFailed = 1160,       // a sector write failed (the device may have gone)
  kBurnVerifyReadFailed = 1200,  // a transfer could not be read back to verify it
  kBurnVerifyRefused = 1205,     // the unit refused to hand a transfer back (no-read flag)
  kBurnVerifyMismatch = 1210,    // the device does not hold what was sent
  kBurnSetFlagFailed = 1230,     // the no-read flag could not be set
  kBurnFinishFailed = 1270,      // finish failed or did not answer "usb_burn_finish"
  kBurnBadSourceMode = 1301,     // no source mode the station knows
};

// The burn command (burn button, Enter in the last value field, a device
// arrival under automatic operation): disables the burn button, prepares
// the values and burns them. The button stays disabled whatever the
// outcome; the next device arrival enables it again. A preparation that
// fails writes the settings back and burns nothing; when it refused a
// scanned value (its pattern, its MAC form, a value the record holds) the
// unit stays ready: the fields are emptied, the first focused, and the
// button enabled again for the next scan. With the shared ID pool
// the list items' values are reserved from the pool first (after this
// run's recovery, when the pool did not answer at start-up), and given
// back when the burn ends before the device was written. With verification
// on, a unit known to refuse reads is refused before anything is taken
// (RefuseUnreadableUnit).
void OnBurn(StationHost& station);

// Builds the image from the prepared values, records them in the burn
// record as reserved, sends the image, reads every transfer back and
// compares it (option Verify, on unless 0), flags and finishes the device,
// closes it and moves every item's source on; the progress is saved with
// SaveSettings at once, and the record then completed as burned. The log
// shows the green summary followed by any used-up warnings in red. On a
// failure the device stays connected and the log says "烧写失败." in red.
// Before the first write nothing moves on and the record (when one was
// made) is completed as failed, releasing the values; from the first write
// on, with the record on or off, every source moves past the values (saved)
// and the log names them and the device in red, and the record puts them
// in doubt. A burn the record refuses sends nothing.
// Returns 0 after a successful burn (also when the progress or the record
// could not be written, which the log says in red), otherwise the
// failure's code.
int BurnDevice(StationHost& station);

}  // namespace velk
