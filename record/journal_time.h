// Times in the burn record: UTC in ISO 8601 with milliseconds
// ("2024-05-01T08:30:12.345Z"), so that text order is time order.
#pragma once

#include <cstdint>
#include <string>

namespace velk::record {

// Now, in the records' form.
std::string NowUtc();

// Milliseconds since 1970-01-01 UTC in the records' form.
std::string FormatUtc(std::int64_t unixMilliseconds);

// A time in the records' form back to milliseconds since 1970-01-01 UTC
// (the inverse of FormatUtc); false for any other text.
bool UtcMilliseconds(const std::string& iso, std::int64_t& unixMilliseconds);

// Reads a time an operator gives (--since, --until) into the records' form:
// "YYYY-MM-DD", optionally followed by 'T' or a space and "HH:MM",
// ":SS" and ".fff", optionally followed by 'Z' or an offset "+HH:MM",
// "-HH:MM", "+HHMM". Without 'Z' or an offset the time is the machine's
// local time. As the end of a range (endOfRange) a time covers the whole of
// its last given field: "2024-05-01" runs to 23:59:59.999 that day, and
// "08:30" to 08:30:59.999. Returns false for anything else (iso is then
// empty).
bool ParseTimeBound(const std::string& text, bool endOfRange, std::string& iso);

// A time in the records' form as the operator reads it: the machine's
// local time, "YYYY-MM-DD HH:MM:SS"; a text that is no such time comes back
// as it is.
std::string LocalTimeText(const std::string& iso);

}  // namespace velk::record
