// Time stamps of directory entries, and the clock a build uses: the real
// time, or a fixed one (SOURCE_DATE_EPOCH) for images that must come out the
// same byte for byte.
#pragma once

#include <cstdint>

namespace fat {

struct Stamp {
  std::uint16_t date = 0;  // bits 15-9 year since 1980, 8-5 month, 4-0 day
  std::uint16_t time = 0;  // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
  std::uint8_t tenth = 0;  // 10 ms units, 100 for an odd second
};

// Encodes seconds since 1970 as local time, or as UTC when utc is set;
// times outside 1980 to 2107 are clamped to those years.
Stamp EncodeTime(std::int64_t seconds, bool utc);

// The clock of one build.
struct BuildClock {
  std::int64_t now = 0;  // seconds since 1970
  bool fixed = false;    // every stamp is `now`, encoded as UTC
  std::uint32_t volumeId = 0;
};

// From the environment: SOURCE_DATE_EPOCH (decimal seconds) fixes the time
// and derives the volume id from it; otherwise the current time, and a
// volume id from the time and the process.
BuildClock ClockFromEnvironment();

}  // namespace fat
