// Seconds since 1970 as a calendar date and time of day, the way each
// system converts them safely from more than one thread.
#pragma once

#include <ctime>

namespace plat {

// Fills out with the date and time of seconds in UTC (utc true) or in the
// local time zone. False when the system cannot express it.
bool CalendarTime(std::time_t seconds, bool utc, std::tm& out);

}  // namespace plat
