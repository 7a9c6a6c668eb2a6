#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/bench/report.h"
#include "app/bench/window_watch.h"
#include "app/testing/child_process.h"
#include "desktop/start/app_config.h"
#include "platform/testing/temp_dir.h"

// From the start of the process to the main window showing its page, for the
// program and for a minimal GTK and WebKit program showing the same page,
// both timed from outside by looking at the X server.
namespace corvessa::app::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9;
constexpr auto kPoll = 2ms;
constexpr auto kGiveUp = 60s;
constexpr auto kSettle = 300ms;
constexpr double kLimit = 1.5;

// Each program keeps its settings, storage, caches and output in a folder of
// its own, which lasts across its rounds as a user's would.
class Home {
 public:
  Home() {
    for (const char* name : {"config", "data", "cache", "state", "output"}) dir_.mkdir(name);
  }
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> env = testing::current_environment();
    env["XDG_CONFIG_HOME"] = dir_.at("config");
    env["XDG_DATA_HOME"] = dir_.at("data");
    env["XDG_CACHE_HOME"] = dir_.at("cache");
    env["XDG_STATE_HOME"] = dir_.at("state");
    return env;
  }
  std::string output() const { return dir_.at("output"); }

 private:
  platform::testing::TempDir dir_;
};

// Milliseconds from the spawn to the painted page; none when the program
// ended or did not show it in time.
std::optional<double> start_to_paint(const std::string& program, const Home& home,
                                     WindowWatch& watch) {
  const std::map<std::string, std::string> env = home.env();
  std::optional<double> ms;
  {
    const Clock::time_point start = Clock::now();
    testing::ChildProcess child({program}, env, home.output());
    while (child.started() && !child.wait(0ms) && Clock::now() - start < kGiveUp) {
      // Both programs title their window so, and only one runs at a time.
      if (watch.shows_page(std::string(desktop::app_config::kMainTitle))) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        break;
      }
      std::this_thread::sleep_for(kPoll);
    }
    if (!ms) std::fprintf(stderr, "%s", child.err().c_str());
  }
  // The web processes of the program end once it has, a moment later.
  std::this_thread::sleep_for(kSettle);
  return ms;
}

void BM_StartToFirstPaint(benchmark::State& state) {
  WindowWatch watch;
  if (!watch.ok()) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  const Home shell_home;
  const Home yardstick_home;
  struct Program {
    std::string path;
    const Home& home;
    std::vector<double> times;
  };
  Program shell{CORVESSA_BINARY, shell_home, {}};
  Program yardstick{CORVESSA_YARDSTICK, yardstick_home, {}};

  for (auto _ : state) {
    // A first start of each fills the system's caches and the program's own
    // folders, and is not counted.
    for (int round = -1; round < kRounds; ++round) {
      // Alternate which one goes first, so that neither always follows the other.
      Program* order[] = {&shell, &yardstick};
      if (round % 2 != 0) std::swap(order[0], order[1]);
      for (Program* program : order) {
        const std::optional<double> ms = start_to_paint(program->path, program->home, watch);
        if (!ms) {
          state.SkipWithError((program->path + " showed no page").c_str());
          return;
        }
        if (round >= 0) program->times.push_back(*ms);
      }
    }
  }

  const double shell_ms = median(shell.times);
  const double yardstick_ms = median(yardstick.times);
  const double ratio = shell_ms / yardstick_ms;
  state.counters["corvessa_ms"] = shell_ms;
  state.counters["minimal_ms"] = yardstick_ms;
  state.counters["ratio"] = ratio;
  const auto [shell_low, shell_high] = std::ranges::minmax(shell.times);
  const auto [low, high] = std::ranges::minmax(yardstick.times);
  std::printf(
      "start to first paint, median of %d: corvessa %.1f ms (%.1f to %.1f), minimal "
      "GTK+WebKit %.1f ms (%.1f to %.1f)\n",
      kRounds, shell_ms, shell_low, shell_high, yardstick_ms, low, high);
  state.counters["holds"] = print_verdict("start to first paint vs minimal", ratio, kLimit, "x");
}
BENCHMARK(BM_StartToFirstPaint)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace corvessa::app::bench
