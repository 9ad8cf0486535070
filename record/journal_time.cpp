/*
 * Converts between the record's UTC text (2024-03-05T14:30:00.000Z), Unix milliseconds and local
 * time. FormatUtc and UtcMilliseconds are inverses for four-digit years, both built on day
 * arithmetic that needs no time zone. ParseTimeBound reads looser text typed for a range and ends
 * in FormatUtc, so its bounds have the record's form. The C library is asked only where the
 * machine's zone matters. The parsers share a cursor, pos, that Digits and Take move forward.
 */
#include "record/journal_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace velk::record {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month indexes the table, so callers check that it is 1 to 12 first.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  // The fraction gives the days before a month counted from March: 0 for March, 31 for April (155
  // / 5), 61 for May (308 / 5).
  const int doy = (153 * mp + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days; 719468 is the day number of 1970-01-01 counted from
  // 0000-03-01. For that date era is 4 and doe 135080, so 584388 + 135080 - 719468 gives 0.
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

// Reads exactly count digits at text[pos]; advances pos.
bool Digits(const std::string& text, std::size_t& pos, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i, ++pos) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
    value = value * 10 + (text[pos] - '0');
  }
  return true;
}

// Moves pos only on a match, so a caller can also use it to try an optional character and go on.
bool Take(const std::string& text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

std::string FormatUtc(std::int64_t ms) {
  std::int64_t days = ms / kMillisecondsPerDay;
  std::int64_t rest = ms % kMillisecondsPerDay;
  // Division truncates toward zero, so a time before 1970 leaves a negative rest. For -1 ms, rest
  // becomes 86399999 and days -1, which is 1969-12-31T23:59:59.999Z.
  if (rest < 0) {
    rest += kMillisecondsPerDay;
    --days;
  }
  // Civil date from days (inverse of DaysFromCivil).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. On an era's last day, 146096 - 100 + 4 - 1 =
  // 145999, which gives year 399 and not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // Months 10 and 11 counted from March are January and February, which the next line moves into
  // the following civil year.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600000),
                static_cast<long long>(rest / 60000 % 60), static_cast<long long>(rest / 1000 % 60),
                static_cast<long long>(rest % 1000));
  return text;
}

bool UtcMilliseconds(const std::string& iso, std::int64_t& unixMilliseconds) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  const bool read = Digits(iso, pos, 4, year) && Take(iso, pos, '-') &&
                    Digits(iso, pos, 2, month) && Take(iso, pos, '-') && Digits(iso, pos, 2, day) &&
                    Take(iso, pos, 'T') && Digits(iso, pos, 2, hour) && Take(iso, pos, ':') &&
                    Digits(iso, pos, 2, minute) && Take(iso, pos, ':') &&
                    Digits(iso, pos, 2, second) && Take(iso, pos, '.') && Digits(iso, pos, 3, ms) &&
                    Take(iso, pos, 'Z') && pos == iso.size();
  // The month is checked before DaysInMonth uses it. On any failure unixMilliseconds keeps the
  // caller's value.
  if (!read || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  unixMilliseconds =
      (DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second) * 1000 + ms;
  return true;
}

std::string NowUtc() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return FormatUtc(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool ParseTimeBound(const std::string& text, bool endOfRange, std::string& iso) {
  iso.clear();
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  if (!Digits(text, pos, 4, year) || !Take(text, pos, '-') || !Digits(text, pos, 2, month) ||
      !Take(text, pos, '-') || !Digits(text, pos, 2, day)) {
    return false;
  }
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return false;
  }
  // As the end of a range, the fields not given run to their last value.
  if (endOfRange) {
    hour = 23;
    minute = 59;
    second = 59;
    ms = 999;
  }
  // Given fields replace the defaults and the rest stay: 2024-03-05T14:30 as an end means
  // 14:30:59.999, as a start 14:30:00.000.
  if (Take(text, pos, 'T') || Take(text, pos, ' ')) {
    if (!Digits(text, pos, 2, hour) || !Take(text, pos, ':') || !Digits(text, pos, 2, minute) ||
        hour > 23 || minute > 59) {
      return false;
    }
    if (Take(text, pos, ':')) {
      if (!Digits(text, pos, 2, second) || second > 59) return false;
      if (Take(text, pos, '.')) {
        // Up to three digits count; further ones are finer than the records.
        ms = 0;
        int digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          if (digits < 3) ms = ms * 10 + (text[pos] - '0');
          ++digits;
          ++pos;
        }
        if (digits == 0) return false;
        // Pads a short fraction to milliseconds: .5 reads as 5 and becomes 500, while .1239 has
        // already stopped at 123.
        for (int d = digits; d < 3; ++d) ms *= 10;
      }
    }
  }
  std::int64_t local =
      (DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second) * 1000 + ms;
  std::int64_t utc = 0;
  if (Take(text, pos, 'Z')) {
    utc = local;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '+' ? 1 : -1;
    ++pos;
    int offsetHours = 0, offsetMinutes = 0;
    if (!Digits(text, pos, 2, offsetHours)) return false;
    Take(text, pos, ':');
    if (!Digits(text, pos, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return false;
    }
    // An offset ahead of UTC is subtracted: 2024-03-05T01:00+02:00 as a start becomes
    // 2024-03-04T23:00:00.000Z.
    utc = local - sign * (offsetHours * 3600000LL + offsetMinutes * 60000LL);
  } else {
    // The machine's local time: let the C library apply its zone rules.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value makes mktime work out for itself whether daylight saving time applies on
    // that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    // mktime counts whole seconds, so the milliseconds are added back here.
    utc = static_cast<std::int64_t>(t) * 1000 + ms;
  }
  // Leftover text is refused whichever zone form was read; an unknown suffix takes the local time
  // branch and is caught here.
  if (pos != text.size()) return false;
  iso = FormatUtc(utc);
  return true;
}

std::string LocalTimeText(const std::string& iso) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The fraction is neither read nor shown; only the closing Z is checked. back() is reached only
  // after the reads have proved the text is not empty.
  if (!Digits(iso, pos, 4, year) || !Take(iso, pos, '-') || !Digits(iso, pos, 2, month) ||
      !Take(iso, pos, '-') || !Digits(iso, pos, 2, day) || !Take(iso, pos, 'T') ||
      !Digits(iso, pos, 2, hour) || !Take(iso, pos, ':') || !Digits(iso, pos, 2, minute) ||
      !Take(iso, pos, ':') || !Digits(iso, pos, 2, second) || month < 1 || month > 12 || day < 1 ||
      day > 31 || hour > 23 || minute > 59 || second > 60 || iso.back() != 'Z') {
    return iso;
  }
  const std::time_t t = static_cast<std::time_t>(DaysFromCivil(year, month, day) * 86400 +
                                                 hour * 3600 + minute * 60 + second);
  // The station runs its operations on one thread; the C library's static
  // result is read at once.
  const std::tm* local = std::localtime(&t);
  if (local == nullptr) return iso;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local->tm_year + 1900,
                local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
  return text;
}

}  // namespace velk::record
