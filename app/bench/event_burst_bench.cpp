#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/bench/report.h"
#include "app/testing/gtk_loop.h"
#include "app/testing/test_shell.h"
#include "base/json/value.h"
#include "base/json/write.h"

// A burst of engine events from a worker thread reaching the main window's
// page through the application's event emitter, against the same page getting
// the events that must all arrive one script call each, without the emitter.
// Both are watched by a high-priority timer on the event-loop thread, whose
// longest wait is the longest the thread was kept from input and drawing.
namespace corvessa::app::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::call_js;

constexpr int kEvents = 10'000;
// One event in ten is an item synced, never folded into another; the rest is
// the transfer progress of one perimeter, of which the newest value is enough.
constexpr int kSyncedEvery = 10;
constexpr int kSynced = kEvents / kSyncedEvery;
constexpr int kRounds = 5;
constexpr double kStallLimitMs = 50;

base::json::Value progress(int i) {
  return base::json::Object{{"type", "progress"},
                            {"perimeter", "personal"},
                            {"space", nullptr},
                            {"pending_uploads", kEvents - i},
                            {"pending_downloads", 0},
                            {"bytes_done", i * 65'536},
                            {"bytes_total", kEvents * 65'536}};
}

base::json::Value item_synced(int i) {
  return base::json::Object{
      {"type", "item_synced"},
      {"perimeter", "personal"},
      {"space", nullptr},
      {"direction", "upload"},
      {"action", "created"},
      {"path", "Documenti/relazioni/relazione-" + std::to_string(i) + ".odt"}};
}

// What the shell would run for one event without the emitter.
std::string one_event_script(base::json::Value payload) {
  const base::json::Array batch{
      base::json::Object{{"name", "engine-event"}, {"payload", std::move(payload)}}};
  return "window.__corvessaEmit(" + base::json::write_compact(batch) + ")";
}

// The time the calling thread spent on a processor.
Clock::duration thread_cpu_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Records the longest time between two runs of a timer due every
// millisecond, ahead of every source of default priority, and how much of it
// the thread spent working: on a busy machine the rest is time the thread
// waited for a processor, which no code of the shell can help.
class StallWatch {
 public:
  StallWatch()
      : last_(Clock::now()),
        last_cpu_(thread_cpu_time()),
        source_(g_timeout_add_full(G_PRIORITY_HIGH, 1, &StallWatch::tick, this, nullptr)) {}
  ~StallWatch() { g_source_remove(source_); }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  double longest_ms() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
  double longest_cpu_ms() const {
    return std::chrono::duration<double, std::milli>(longest_cpu_).count();
  }

 private:
  static gboolean tick(gpointer data) {
    auto& self = *static_cast<StallWatch*>(data);
    const Clock::time_point now = Clock::now();
    const Clock::duration cpu = thread_cpu_time();
    if (now - self.last_ > self.longest_) {
      self.longest_ = now - self.last_;
      self.longest_cpu_ = cpu - self.last_cpu_;
    }
    self.last_ = now;
    self.last_cpu_ = cpu;
    return G_SOURCE_CONTINUE;
  }

  Clock::time_point last_;
  Clock::duration last_cpu_;
  Clock::duration longest_{};
  Clock::duration longest_cpu_{};
  guint source_;
};

// Counts on the page what its `listen` delivers.
constexpr char kListen[] = R"(
  window.__burst = { progress: 0, synced: 0, expected: 0, done: null };
  window.__CORVESSA__.listen('engine-event', (event) => {
    const counts = window.__burst;
    if (event.type !== 'item_synced') {
      ++counts.progress;
    } else if (++counts.synced === counts.expected && counts.done) {
      counts.done();
    }
  });
  return true;)";

std::string expect(int synced) {
  return "Object.assign(window.__burst, { progress: 0, synced: 0, expected: " +
         std::to_string(synced) + " }); return true;";
}

// Gives the counts once the expected items all arrived.
constexpr char kArrived[] = R"(
  const counts = window.__burst;
  if (counts.synced < counts.expected) await new Promise((resolve) => { counts.done = resolve; });
  counts.done = null;
  return { progress: counts.progress, synced: counts.synced };)";

struct Delivery {
  double ms = 0;
  double stall_ms = 0;
  double stall_cpu_ms = 0;
  std::string counts;
};

// The deliveries of one kind: their times, and the one with the longest stall.
struct Tally {
  void add(const Delivery& delivery) {
    ms.push_back(delivery.ms);
    if (delivery.stall_ms >= worst.stall_ms) worst = delivery;
  }

  std::vector<double> ms;
  Delivery worst;
};

// Runs `send` on a thread of its own and waits for the page to have every
// item it sends.
template <typename Send>
Delivery deliver(WebKitWebView* view, int synced, Send send) {
  if (call_js(view, expect(synced)) != "true") std::abort();
  Delivery delivery;
  StallWatch watch;
  const Clock::time_point start = Clock::now();
  std::thread sender(send);
  delivery.counts = call_js(view, kArrived, 2min);
  delivery.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  sender.join();
  delivery.stall_ms = watch.longest_ms();
  delivery.stall_cpu_ms = watch.longest_cpu_ms();
  return delivery;
}

void BM_EventBurst(benchmark::State& state) {
  if (g_getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  testing::TestShell shell;
  WebKitWebView* view = shell.open_main();
  if (call_js(view, kListen) != "true") {
    state.SkipWithError("the page has no bridge");
    return;
  }
  // The window's first frames keep the loop busy for tens of milliseconds,
  // once; they are no part of a burst.
  testing::run_for(1s);
  const std::shared_ptr<desktop::EventEmitter> events = shell.shell.app()->events;
  const std::shared_ptr<desktop::UiThread> ui = shell.shell.app()->ui;

  Tally emitter;
  Tally single;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const Delivery burst = deliver(view, kSynced, [&] {
        for (int i = 0; i < kEvents; ++i) {
          events->emit("engine-event", i % kSyncedEvery == 0 ? item_synced(i) : progress(i));
        }
      });
      // Only the items, as nothing here would fold the progress.
      const Delivery one_each = deliver(view, kSynced, [&] {
        for (int i = 0; i < kEvents; i += kSyncedEvery) {
          std::string script = one_event_script(item_synced(i));
          ui->post([view, script = std::move(script)] {
            webkit_web_view_evaluate_javascript(view, script.c_str(),
                                                static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
          });
        }
      });
      if (burst.counts.starts_with("error") || one_each.counts.starts_with("error")) {
        const std::string why =
            "the page did not get every item: " + burst.counts + ", " + one_each.counts;
        state.SkipWithError(why.c_str());
        return;
      }
      emitter.add(burst);
      single.add(one_each);
    }
  }

  state.counters["emitter_ms"] = median(emitter.ms);
  state.counters["emitter_stall_ms"] = emitter.worst.stall_ms;
  state.counters["one_call_each_ms"] = median(single.ms);
  state.counters["one_call_each_stall_ms"] = single.worst.stall_ms;
  state.counters["ratio"] = median(emitter.ms) / median(single.ms);
  state.counters["stall_ratio"] = emitter.worst.stall_ms / single.worst.stall_ms;
  std::printf(
      "burst of %d events (%d items synced), median of %d: through the emitter %.1f ms to "
      "deliver, longest stall %.1f ms (%.1f ms of it working); page counts %s\n",
      kEvents, kSynced, kRounds, median(emitter.ms), emitter.worst.stall_ms,
      emitter.worst.stall_cpu_ms, emitter.worst.counts.c_str());
  std::printf(
      "the %d items one script call each, no emitter: %.1f ms to deliver, longest stall %.1f ms "
      "(%.1f ms of it working)\n",
      kSynced, median(single.ms), single.worst.stall_ms, single.worst.stall_cpu_ms);
  state.counters["holds"] = print_verdict("longest UI stall during a burst", emitter.worst.stall_ms,
                                          kStallLimitMs, " ms");
}
BENCHMARK(BM_EventBurst)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace corvessa::app::bench
