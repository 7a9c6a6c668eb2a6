// Watching a tree of 10,000 folders against a bare walk of the same tree
// (list every folder) in the same run; and a burst of 10,000 new files
// through the watcher and its handler into the service channel.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "service/watch/signals.h"
#include "service/watch/watcher.h"

namespace corvessa::service::watch {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kTop = 100;
constexpr int kBelowEach = 99;
constexpr int kFolders = 1 + kTop + kTop * kBelowEach;
constexpr int kBurst = 10'000;

double seconds_since(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

void make_tree(const platform::testing::TempDir& root) {
  for (int top = 0; top < kTop; ++top) {
    const std::string folder = "d" + std::to_string(top);
    root.mkdir(folder);
    for (int below = 0; below < kBelowEach; ++below) {
      root.mkdir(folder + "/s" + std::to_string(below));
    }
  }
}

// Lists every folder, as a scan that watches nothing would.
std::size_t bare_walk(const std::string& root) {
  std::size_t folders = 0;
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    ++folders;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (entry->d_type == DT_DIR) pending.push_back(folder + "/" + std::string(name));
    }
    ::closedir(dir);
  }
  return folders;
}

void BM_WatchTreeAgainstBareWalk(benchmark::State& state) {
  platform::testing::TempDir root;
  make_tree(root);
  if (bare_walk(root.path()) != kFolders) state.SkipWithError("tree not made");
  double walk = 0;
  double watch = 0;
  for (auto _ : state) {
    auto start = SteadyClock::now();
    benchmark::DoNotOptimize(bare_walk(root.path()));
    walk += seconds_since(start);

    start = SteadyClock::now();
    auto watcher = Watcher::create([](Result) {});
    if (!watcher || !(*watcher)->watch(root.path()) ||
        (*watcher)->watch_count() != static_cast<std::size_t>(kFolders)) {
      state.SkipWithError("cannot watch the tree (watch limit?)");
      break;
    }
    watch += seconds_since(start);
    // Closing the instance is not part of starting to watch.
    watcher->reset();
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["folders"] = kFolders;
  state.counters["walk_ms"] = walk / runs * 1000;
  state.counters["watch_ms"] = watch / runs * 1000;
  state.counters["watch_vs_walk"] = watch / walk;
}
BENCHMARK(BM_WatchTreeAgainstBareWalk)->Iterations(10)->Unit(benchmark::kMillisecond);

// The files are made in one burst; the counters tell how soon the first
// local change reached the channel, how soon the watcher had read the last
// event, and how many signals (the loop coalesces them) were sent.
void BM_BurstOfNewFiles(benchmark::State& state) {
  for (auto _ : state) {
    platform::testing::TempDir root;
    root.mkdir("burst");
    auto [tx, rx] = make_channel<Msg>();
    const std::string last = root.at("burst/ultimo");
    std::atomic<bool> last_seen = false;
    std::atomic<bool> rescan = false;
    const Handler forwarding = forwarding_to(tx);
    auto watcher = Watcher::create([&](Result result) {
      if (result && result->kind == EventKind::kRescan) rescan = true;
      if (result && !result->paths.empty() && result->paths.front() == last) last_seen = true;
      forwarding(std::move(result));
    });
    if (!watcher || !(*watcher)->watch(root.path())) {
      state.SkipWithError("cannot watch");
      break;
    }
    const auto start = SteadyClock::now();
    for (int i = 0; i < kBurst; ++i) {
      const std::string name = root.at("burst/f" + std::to_string(i));
      ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
    const double burst = seconds_since(start);
    root.write("burst/ultimo", "");
    const auto first = rx.recv_for(std::chrono::seconds(10));
    const double first_signal = seconds_since(start);
    while (!last_seen && !rescan && seconds_since(start) < 30) std::this_thread::yield();
    const double drained = seconds_since(start);
    std::size_t signals = first ? 1 : 0;
    while (rx.try_recv()) ++signals;
    state.counters["burst_ms"] = burst * 1000;
    state.counters["first_signal_ms"] = first_signal * 1000;
    state.counters["all_read_ms"] = drained * 1000;
    state.counters["signals"] = static_cast<double>(signals);
    state.counters["overflowed"] = rescan ? 1 : 0;
    if (!first) state.SkipWithError("no local change reached the channel");
  }
}
BENCHMARK(BM_BurstOfNewFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvessa::service::watch
