#include "app/bench/start_to_paint.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/testing/child_process.h"
#include "desktop/start/app_config.h"

namespace corvessa::app::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPoll = 2ms;
constexpr auto kGiveUp = 60s;
constexpr auto kSettle = 300ms;

}  // namespace

std::optional<double> start_to_paint(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env,
                                     const std::string& output, WindowWatch& watch,
                                     const std::function<void()>& on_page) {
  std::optional<double> ms;
  {
    const Clock::time_point start = Clock::now();
    testing::ChildProcess child(args, env, output);
    while (child.started() && !child.wait(0ms) && Clock::now() - start < kGiveUp) {
      // Every program timed titles its window so, and only one runs at a time.
      if (watch.painted(std::string(desktop::app_config::kMainTitle))) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        break;
      }
      std::this_thread::sleep_for(kPoll);
    }
    if (ms && on_page) on_page();
    if (!ms) std::fprintf(stderr, "%s", child.err().c_str());
  }
  // The web processes of the program end once it has, a moment later.
  std::this_thread::sleep_for(kSettle);
  return ms;
}

}  // namespace corvessa::app::bench
