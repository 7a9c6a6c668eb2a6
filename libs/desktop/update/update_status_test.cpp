/*
 * Compares the JSON body with exact strings, so a change in key order, null handling or spacing
 * fails the test.
 */
#include "desktop/update/update_status.h"

#include <gtest/gtest.h>

namespace corvessa::desktop::update {
namespace {

TEST(UpdateStatusTest, BodyKeepsTheKeyOrder) {
  EXPECT_EQ(UpdateStatus{}.body(),
            R"({"enabled":false,"checking":false,"last_check":null,"result":"","version":null,)"
            R"("notes":{},"channel":"","manual":false})");
  // `checking` is left out and stays false. The notes are given as "it", "en" but expected sorted
  // by language, and the markup and the accented letter must pass through unescaped.
  const UpdateStatus offered{.enabled = true,
                             .last_check = 1'700'000'000'000,
                             .result = "available",
                             .version = "1.8.0",
                             .notes = {{"it", "<b>Novità</b>"}, {"en", "News"}},
                             .channel = "beta",
                             .manual = true};
  EXPECT_EQ(offered.body(),
            R"({"enabled":true,"checking":false,"last_check":1700000000000,"result":"available",)"
            R"("version":"1.8.0","notes":{"en":"News","it":"<b>Novità</b>"},"channel":"beta",)"
            R"("manual":true})");
}

}  // namespace
}  // namespace corvessa::desktop::update
