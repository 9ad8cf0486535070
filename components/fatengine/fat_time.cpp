/*
 * Turns seconds since 1970 into the packed date and time of a directory entry, and chooses the
 * clock and volume id for a build. A fixed clock depends on the environment variable alone, so
 * equal settings give equal ids; an unset or unusable value falls through to the system clock.
 */
#include "components/fatengine/fat_time.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/calendar.h"
#include "platform/process_list.h"

namespace fat {

Stamp EncodeTime(std::int64_t seconds, bool utc) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  const bool ok = plat::CalendarTime(t, utc, tm);
  Stamp s;
  // A failed conversion gets the lower bound too; the time fields keep their zero defaults.
  if (!ok || tm.tm_year < 80) {
    s.date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01 00:00:00
    return s;
  }
  if (tm.tm_year > 207) {
    s.date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    s.time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    s.tenth = 100;
    return s;
  }
  const int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second folds into :59
  // 2024-03-15 13:45:31 packs to date 0x586F and time 0x6DAF, with the odd second kept as tenth =
  // 100.
  s.date =
      static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  s.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
  s.tenth = static_cast<std::uint8_t>((sec % 2) * 100);
  return s;
}

BuildClock ClockFromEnvironment() {
  BuildClock clock;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(epoch, &end, 10);
    // The whole string must be a non-negative number in range: "12x" is ignored. errno is cleared
    // beforehand because strtoll sets it only on overflow.
    if (errno == 0 && end != epoch && *end == '\0' && value >= 0) {
      clock.now = value;
      clock.fixed = true;
      // Spread the seconds over all 32 bits so that near epochs differ.
      std::uint64_t x = static_cast<std::uint64_t>(value) + 0x9E3779B97F4A7C15ull;
      x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
      x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
      clock.volumeId = static_cast<std::uint32_t>(x ^ (x >> 31));
      return clock;
    }
  }
  const auto now = std::chrono::system_clock::now();
  clock.now = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  clock.volumeId = static_cast<std::uint32_t>(micros) ^ (plat::CurrentProcessId() << 16);
  return clock;
}

}  // namespace fat
