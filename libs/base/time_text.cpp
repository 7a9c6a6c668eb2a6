#include "base/time_text.h"

#include <charconv>

namespace corvessa::base {
namespace {

struct FloorDivision {
  std::int64_t quotient;
  std::int64_t remainder;  // always in [0, divisor)
};

FloorDivision floor_div(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  std::int64_t remainder = value % divisor;
  if (remainder < 0) {
    --quotient;
    remainder += divisor;
  }
  return {quotient, remainder};
}

struct CivilDate {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// Days since 1970-01-01 to a date, counting in 400-year eras that start on
// 1 March so that the leap day falls at the end of each year.
CivilDate civil_from_days(std::int64_t days) {
  const FloorDivision era = floor_div(days + 719468, 146097);
  const std::int64_t day_of_era = era.remainder;  // [0, 146096]
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);  // [0, 365]
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;              // 0 = March
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const std::int64_t year = year_of_era + era.quotient * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Appends `value` (not negative) in at least `width` digits.
void append_digits(std::string& out, std::int64_t value, int width) {
  char buffer[20];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  const auto length = static_cast<int>(end - buffer);
  if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
  out.append(buffer, end);
}

// "YYYY-MM-DDTHH:MM:SS" without the zone.
void append_date_time(std::string& out, std::int64_t unix_seconds) {
  const FloorDivision day = floor_div(unix_seconds, 86400);
  const CivilDate date = civil_from_days(day.quotient);
  if (date.year < 0) out.push_back('-');
  // The magnitude of a year reached from an int64 of seconds fits an int64.
  append_digits(out, date.year < 0 ? -date.year : date.year, 4);
  out.push_back('-');
  append_digits(out, date.month, 2);
  out.push_back('-');
  append_digits(out, date.day, 2);
  out.push_back('T');
  append_digits(out, day.remainder / 3600, 2);
  out.push_back(':');
  append_digits(out, day.remainder / 60 % 60, 2);
  out.push_back(':');
  append_digits(out, day.remainder % 60, 2);
}

}  // namespace

std::string rfc3339_utc_seconds(std::int64_t unix_seconds) {
  std::string out;
  out.reserve(24);
  append_date_time(out, unix_seconds);
  out.push_back('Z');
  return out;
}

void append_rfc3339_utc_millis(std::string& out, std::int64_t unix_ms) {
  const FloorDivision second = floor_div(unix_ms, 1000);
  append_date_time(out, second.quotient);
  out.push_back('.');
  append_digits(out, second.remainder, 3);
  out.push_back('Z');
}

std::string rfc3339_utc_millis(std::int64_t unix_ms) {
  std::string out;
  out.reserve(28);
  append_rfc3339_utc_millis(out, unix_ms);
  return out;
}

}  // namespace corvessa::base
