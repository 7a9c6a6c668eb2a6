#include "engine/exec/run_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvessa::engine::exec {
namespace {

TEST(EndsRun, StopsOnAbortStopOrACycleWithoutProgress) {
  struct Case {
    std::string name;
    Cycle cycle;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"nothing to do", Cycle{}, true},
      {"aborted after work", Cycle{.planned = 3, .done = 2, .aborted = true}, true},
      {"stopped", Cycle{.stopped = events::StopReason::NotEnabled{}, .planned = 1, .done = 1},
       true},
      {"only mass-held changes", Cycle{.planned = 4, .held = 4}, true},
      {"a lasting wait", Cycle{.deferred = 1}, true},
      {"a file still scanned on the server", Cycle{.scanning = 2}, true},
      {"failures without a retry time", Cycle{.planned = 2, .deferred = 2}, true},
      {"work done, more may follow", Cycle{.planned = 2, .done = 2}, false},
      {"work done beside a wait", Cycle{.planned = 1, .done = 1, .deferred = 5}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ends_run(c.cycle), c.ends) << c.name;
}

}  // namespace
}  // namespace corvessa::engine::exec
