/*
 * Splits a time into calendar fields, reporting failure as false.
 */
#include "platform/calendar.h"

namespace plat {

bool CalendarTime(std::time_t seconds, bool utc, std::tm& out) {
  return utc ? gmtime_r(&seconds, &out) != nullptr : localtime_r(&seconds, &out) != nullptr;
}

}  // namespace plat
