#include "platform/calendar.h"

namespace plat {

bool CalendarTime(std::time_t seconds, bool utc, std::tm& out) {
  // The C runtime's forms that fill the caller's tm; 0 on success.
  return (utc ? gmtime_s(&out, &seconds) : localtime_s(&out, &seconds)) == 0;
}

}  // namespace plat
