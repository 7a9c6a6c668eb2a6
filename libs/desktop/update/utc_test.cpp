/*
 * Pins the time stamp reader and its day count to fixed values on both sides of 1970, then the
 * overruns it accepts and the forms it refuses.
 */
#include "desktop/update/utc.h"

#include <gtest/gtest.h>

namespace corvessa::desktop::update {
namespace {

TEST(ParseUtc, ReadsSecondsSinceTheEpoch) {
  EXPECT_EQ(parse_utc("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(parse_utc("2025-03-02T00:00:00Z"), 1'740'873'600);
  EXPECT_EQ(parse_utc("2000-02-29T23:59:59Z"), 951'868'799);
  EXPECT_EQ(parse_utc("1969-12-31T23:59:59Z"), -1);
  // This is -719'468 days of 86'400 seconds, the first day of the March-based era 0.
  EXPECT_EQ(parse_utc("0000-03-01T00:00:00Z"), -62'162'035'200);
}

TEST(ParseUtc, DaysPastTheMonthRunOn) {
  EXPECT_EQ(parse_utc("2025-02-30T00:00:00Z"), parse_utc("2025-03-02T00:00:00Z"));
  EXPECT_EQ(parse_utc("2025-02-31T00:00:00Z"), parse_utc("2025-03-03T00:00:00Z"));
  // 23:59:60 adds up to 86'400 seconds, which is the next midnight.
  EXPECT_EQ(parse_utc("2025-03-01T23:59:60Z"), parse_utc("2025-03-02T00:00:00Z"));
}

TEST(ParseUtc, RefusesOtherForms) {
  // Several entries have the right 20 characters and fail on a single separator, digit or range;
  // second 61 lies just past the leap second.
  for (std::string_view text :
       {"", "2025-03-01T00:00:00", "2025-03-01T00:00:00z", "2025-03-01 00:00:00Z",
        "2025-03-01T00:00:00+00:00", "2025-03-01T00:00:00.0Z", "2025-13-01T00:00:00Z",
        "2025-00-01T00:00:00Z", "2025-01-00T00:00:00Z", "2025-01-32T00:00:00Z",
        "2025-01-01T24:00:00Z", "2025-01-01T00:60:00Z", "2025-01-01T00:00:61Z",
        "2025-+1-01T00:00:00Z", "+025-01-01T00:00:00Z", "2025-01-01T0a:00:00Z",
        "2025/01/01T00:00:00Z"}) {
    EXPECT_EQ(parse_utc(text), std::nullopt) << text;
  }
}

TEST(DaysFromCivil, CountsFromNineteenSeventy) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11'017);
  // A negative year needs the rounding down: -1 / 400 must give era -1, with year_of_era 399.
  EXPECT_EQ(days_from_civil(-1, 12, 31), -719'529);
}

}  // namespace
}  // namespace corvessa::desktop::update
