#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/bench/home.h"
#include "app/bench/report.h"
#include "app/bench/start_to_paint.h"
#include "app/bench/window_watch.h"

// From the start of the process to the main window showing its page, for the
// program and for a minimal GTK and WebKit program showing the same page,
// both timed from outside by looking at the X server.
namespace corvessa::app::bench {
namespace {

constexpr int kRounds = 9;
constexpr double kLimit = 1.5;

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
        const std::optional<double> ms =
            start_to_paint({program->path}, program->home.env(), program->home.output(), watch);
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
