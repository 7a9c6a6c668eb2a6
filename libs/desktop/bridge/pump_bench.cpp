#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/bridge/pump.h"
#include "desktop/settings/settings.h"
#include "desktop/testing/test_app.h"

namespace corvessa::desktop::bridge {
namespace {

using engine::events::EngineEvent;
using engine::events::EngineState;
using service::ServiceEvent;

constexpr int kEvents = 100'000;
// Item errors come for this many files, over and over.
constexpr int kFiles = 500;
// The event loop drains the pages' queue between bursts of this many, as it
// does beside "motore"; left to grow, the queue would measure the
// allocator's first touch of fresh pages instead of the pump.
constexpr int kBurst = 1'000;

// State changes of the account, transfer progress and item errors, in turn.
std::vector<ServiceEvent> engine_events() {
  std::vector<ServiceEvent> events;
  events.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    switch (i % 3) {
      case 0:
        events.push_back(
            {.perimeter = std::nullopt,
             .space = std::nullopt,
             .body = EngineEvent::StateChanged{i % 2 ? EngineState(EngineState::Idle{})
                                                     : EngineState(EngineState::Syncing{})}});
        break;
      case 1:
        events.push_back({.perimeter = "personal",
                          .space = std::nullopt,
                          .body = EngineEvent::Progress{.pending_uploads = 3,
                                                        .bytes_done = std::uint64_t(i) * 4096,
                                                        .bytes_total = 1u << 30}});
        break;
      default:
        events.push_back(
            {.perimeter = "personal",
             .space = std::nullopt,
             .body = EngineEvent::ItemError{
                 .path = "Documenti/Progetti/relazione-" + std::to_string(i % kFiles) + ".odt",
                 .error = engine::events::ItemErrorCode::Network{}}});
    }
  }
  return events;
}

// What the pump is held against: the same record, time included, into a
// bounded list under a lock, the least a callback that keeps the events can
// do.
struct BoundedList {
  void append(ServiceEvent event) {
    const auto at = static_cast<std::int64_t>(clock->wall_unix_s()) * 1000;
    std::lock_guard lock(mutex);
    list.push_front(
        {.at = at, .event = std::make_shared<const ServiceEvent>(std::move(event)), .count = 1});
    if (list.size() > kActivityLimit) list.pop_back();
  }
  std::shared_ptr<protocol::Clock> clock;
  std::mutex mutex;
  std::deque<Logged> list;
};

// Pages that forget what they are sent: a record of 100,000 events would
// grow the heap under the pump and time the system's page faults.
class ForgetfulPages final : public WebViews {
 public:
  void emit(std::span<const WebEvent>) override {}
};

using Clock = std::chrono::steady_clock;

double elapsed_ns(Clock::time_point since) {
  return std::chrono::duration<double, std::nano>(Clock::now() - since).count();
}

// The callback the service gets, the notification rules included, which read
// the settings: with `settings_file` 0 the configuration folder is unknown
// and the settings load as nothing at once; with 1 they come from a file.
void BM_CallbackAgainstABoundedList(benchmark::State& state) {
  const std::vector<ServiceEvent> events = engine_events();
  double callback_ns = 0;
  double list_ns = 0;
  std::size_t largest_activity = 0;
  std::size_t largest_attention = 0;
  for (auto _ : state) {
    auto t = std::make_unique<testing::TestApp>();
    t->app->events = std::make_shared<EventEmitter>(t->ui, std::make_shared<ForgetfulPages>());
    if (state.range(0) == 0) {
      t->paths->config_.reset();
    } else {
      (void)settings::update(*t->paths, [](settings::Settings& s) { s.language = "it"; });
    }
    const service::fleet::DesktopCallback callback = event_callback(t->app, settings::Account{});
    const double callback_ns_before = callback_ns;
    BoundedList baseline{.clock = t->clock};
    for (int from = 0; from < kEvents; from += kBurst) {
      const auto burst = std::span(events).subspan(from, std::min(kBurst, kEvents - from));

      Clock::time_point began = Clock::now();
      for (const ServiceEvent& event : burst) baseline.append(event);
      list_ns += elapsed_ns(began);

      began = Clock::now();
      for (const ServiceEvent& event : burst) callback(event);
      callback_ns += elapsed_ns(began);

      t->ui->run_all();
      largest_activity =
          std::max(largest_activity, t->app->state.activity.with([](auto& a) { return a.size(); }));
      largest_attention = std::max(largest_attention,
                                   t->app->state.attention.with([](auto& a) { return a.size(); }));
    }
    benchmark::DoNotOptimize(baseline.list.size());
    state.SetIterationTime((callback_ns - callback_ns_before) / 1e9);
  }
  if (largest_activity > kActivityLimit || largest_attention > kFiles) {
    state.SkipWithError("a list outgrew its bound");
  }
  const double per = static_cast<double>(state.iterations()) * kEvents;
  state.counters["callback_ns_per_event"] = callback_ns / per;
  state.counters["list_ns_per_event"] = list_ns / per;
  state.counters["ratio"] = callback_ns / list_ns;
  state.counters["activity"] = static_cast<double>(largest_activity);
  state.counters["attention"] = static_cast<double>(largest_attention);
}
BENCHMARK(BM_CallbackAgainstABoundedList)
    ->ArgName("settings_file")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace corvessa::desktop::bridge
