// Value preparation: before every burn each configured item takes its next
// value from its source, the value is checked and brought into its written
// form, and it is staged as the item's file in "privatedata" beside the
// program, the folder the device's image is built from. A value is only
// taken here, never consumed: list entries, scan fields and counters move
// on only after a successful burn.
#pragma once

#include <cstddef>
#include <string>

#include "config/item.h"
#include "workflow/station_host.h"

namespace velk {

// Results of PrepareValues.
enum PrepareResult : int {
  kPrepareOk = 0,
  kPrepareNoItems = 1001,         // a source mode with no item configured: nothing to
                                  // burn (text 320, log cleared)
  kPrepareListUsedUp = 1010,      // list file: no unused entry left (text 132, log cleared;
                                  // a list file that did not load is said in red first)
  kPrepareListBadMac = 1023,      // list file with the pool: a value that is no MAC (313, cleared)
  kPrepareListUnusable = 1024,    // list file: an entry the station cannot burn, a MAC that
                                  // is none or a value the code page cannot spell (311, 312
                                  // naming its line and file, cleared); see UnusableEntry
  kPrepareSpecFailed = 1046,      // scan, auto increase: the value fails its item's pattern
                                  // or does not fit the value field (134, appended)
  kPrepareTypedBadMac = 1057,     // scan, auto increase: a value that is no MAC (313, cleared)
  kPrepareBadRadix = 1058,        // auto increase: a counting item whose radix never moves (315)
  kPrepareBadSourceMode = 1075,   // no source mode the station knows; no message
  kPrepareStagingRefused = 1080,  // an item's file would lie outside the staging folder
                                  // (or its path is too long), or has a path the image
                                  // cannot hold (texts 321 to 323); nothing written
  kPrepareFileNotWritten = 1089,  // an item's file could not be written
};

// Prepares every item in panel order and stops at the first that cannot be
// prepared, with a red message in the log (see PrepareResult). Item paths
// are checked before anything is written; the staging folder is emptied
// first so that no file of an earlier configuration reaches the image. On a
// failure the files staged for earlier items stay and the items' values
// already copied stay changed.
int PrepareValues(StationHost& station);

// A list entry PrepareValues refused as one the station cannot burn: the
// item, and the red text naming the entry's line and the list file.
struct UnusableEntry {
  std::size_t item = 0;
  std::string text;
};

// PrepareValues, except that an entry the station cannot burn is not
// shown: it is given in unusable, with kPrepareListUnusable, for the caller
// to pass it over (as it passes over a value the record holds).
int PrepareValues(StationHost& station, UnusableEntry& unusable);

// The red text for a counting item whose radix never moves, at start-up
// and for the burn it refuses; empty when item's counter moves (or it does
// not count).
std::string BadRadixText(const IdItem& item);

}  // namespace velk
