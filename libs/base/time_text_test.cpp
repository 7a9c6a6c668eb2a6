/*
 * Pins the timestamp text with fixed tables and the extreme int64 inputs. The tables cluster
 * around places where the arithmetic changes course: the epoch, leap days, the turn of a century
 * and the edges of four-digit years.
 */
#include "base/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace corvessa::base {
namespace {

TEST(TimeText, Seconds) {
  struct Case {
    std::int64_t seconds;
    std::string_view text;
  };
  // Negative inputs need floor division: -86401 is day -2 with 86399 seconds left, so
  // 1969-12-30T23:59:59, where truncation would leave a negative time of day. The last two rows
  // show a fifth digit and a minus sign appearing one second outside the four-digit years.
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-86400, "1969-12-31T00:00:00Z"},
      {-86401, "1969-12-30T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {951868800, "2000-03-01T00:00:00Z"},
      {1709164800, "2024-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {1709251200, "2024-03-01T00:00:00Z"},
      {4107542400, "2100-03-01T00:00:00Z"},  // 2100 has no leap day
      {1234567890, "2009-02-13T23:31:30Z"},
      {-30641760000, "0999-01-01T00:00:00Z"},
      {-30610224001, "0999-12-31T23:59:59Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
      {-62167219200, "0000-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {-62167219201, "-0001-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(rfc3339_utc_seconds(c.seconds), c.text);
  }
}

TEST(TimeText, Millis) {
  struct Case {
    std::int64_t ms;
    std::string_view text;
  };
  // The milliseconds count forward from the floored second: -1001 is second -2 plus 999 ms, hence
  // 58.999.
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1, "1970-01-01T00:00:00.001Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-1000, "1969-12-31T23:59:59.000Z"},
      {-1001, "1969-12-31T23:59:58.999Z"},
      {1709164800123, "2024-02-29T00:00:00.123Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(rfc3339_utc_millis(c.ms), c.text);
  }
}

TEST(TimeText, WholeInt64Range) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The extremes would expose an overflow in the date steps; seconds are divided into days before
  // the epoch offset is added, which leaves ample room.
  EXPECT_EQ(rfc3339_utc_seconds(kMax), "292277026596-12-04T15:30:07Z");
  EXPECT_EQ(rfc3339_utc_seconds(kMin), "-292277022657-01-27T08:29:52Z");
  EXPECT_EQ(rfc3339_utc_millis(kMax), "292278994-08-17T07:12:55.807Z");
  EXPECT_EQ(rfc3339_utc_millis(kMin), "-292275055-05-16T16:47:04.192Z");
}

}  // namespace
}  // namespace corvessa::base
