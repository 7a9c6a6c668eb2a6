/*
 * Tests the loop of check_daily with a pause that only records its length, so that no real time
 * passes.
 */
#include "desktop/update/daily.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::desktop::update {
namespace {

TEST(CheckDaily, ChecksAtOnceAndAfterEveryPause) {
  std::vector<std::string> steps;
  int pauses = 0;
  check_daily([&] { steps.push_back("check"); },
              [&](std::chrono::seconds pause) {
                steps.push_back("pause " + std::to_string(pause.count()));
                // Answers true after the first pause (1 < 2) and false after the second (2 < 2),
                // which ends the loop without a third check.
                return ++pauses < 2;
              });
  EXPECT_EQ(steps, (std::vector<std::string>{"check", "pause 86400", "check", "pause 86400"}));
}

}  // namespace
}  // namespace corvessa::desktop::update
