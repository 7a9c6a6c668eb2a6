#pragma once

#include <cstdint>
#include <string>

namespace corvessa::base {

// "YYYY-MM-DDTHH:MM:SSZ" in UTC on the proleptic Gregorian calendar; negative
// values count back from 1970. Years outside 0000..9999 cannot be written in
// four digits: they get as many digits as they need and, before year 0, a "-".
std::string rfc3339_utc_seconds(std::int64_t unix_seconds);

// "YYYY-MM-DDTHH:MM:SS.mmmZ", otherwise as above.
std::string rfc3339_utc_millis(std::int64_t unix_ms);
// The same text appended to `out`, for callers that build a longer line.
void append_rfc3339_utc_millis(std::string& out, std::int64_t unix_ms);

}  // namespace corvessa::base
