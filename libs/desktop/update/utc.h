#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvessa::desktop::update {

// Seconds since 1970-01-01T00:00:00Z of a time stamp written exactly as
// "2025-03-02T00:00:00Z". A day past the end of its month runs on into the
// next one, and a leap second counts as the next minute's first.
std::optional<std::int64_t> parse_utc(std::string_view text);

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar;
// negative before it.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

}  // namespace corvessa::desktop::update
