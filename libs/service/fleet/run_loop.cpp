/*
 * Takes one message at a time and, unless its handling says otherwise, passes the legal gate and
 * the IP gate and runs a service round. Whatever held or ended that pass sets how long the next
 * receive may block, and a receive that times out leads to the same gates and round, so the
 * timeout doubles as the polling clock. Flags, current wait and deferred messages live in one
 * ServiceLoop for the length of run_loop.
 */
#include "service/fleet/run_loop.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>
#include <utility>
#include <variant>

#include "http/http_sync.h"
#include "service/fleet/common.h"
#include "service/fleet/loop_commands.h"
#include "service/fleet/service_round.h"
#include "service/log/logfile.h"

namespace corvessa::service::fleet {
namespace {

using Next = AfterMessage::Next;

// No round runs once a wipe was ordered, so the loop wakes only hourly, or sooner for a message.
constexpr std::uint64_t kWipeWaitMs = 3'600'000;
// Watcher events of one burst cost one round.
constexpr auto kLocalChangeWindow = std::chrono::milliseconds(1500);

// Reads both clocks: round deadlines are compared on the monotonic one, which a changed system
// date cannot move. A wall clock before 1970 gives 0, as a negative count would turn into a huge
// unsigned value.
LoopNow now() {
  using namespace std::chrono;
  const auto mono = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  const auto unix = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return {.monotonic_ms = static_cast<std::uint64_t>(mono),
          .unix_ms = unix > 0 ? static_cast<std::uint64_t>(unix) : 0};
}

void write(const std::vector<LogLine>& lines) {
  for (const LogLine& line : lines) logfile::write(line.level, line.message);
}

class ServiceLoop {
 public:
  ServiceLoop(Fleet& fleet, http::HttpSync* client, const LogoOwner& owner,
              const LoopTiming& timing, Receiver<Msg>& receiver)
      : fleet_(fleet),
        client_(client),
        fetch_(client != nullptr ? logo_fetch(*client) : LogoFetch()),
        context_{.client = client, .timing = timing, .owner = owner, .fetch = fetch_},
        timing_(timing),
        receiver_(receiver),
        random_(loop_seed_now()) {
    wait_ms_ = first_wait_ms(timing, random_);
    const std::uint64_t start = now().monotonic_ms;
    flags_.round.daily_deadline_ms = start + kDayMs;
    flags_.round.account.next_at_ms = start;
    // The first round is thus a full one, while the daily snapshot waits for a day of running.
    flags_.round.next_full_scan_ms = start;
  }

  void run() {
    for (;;) {
      auto message = next_message();
      // Every other receive error falls through to the gates, which is how a timeout becomes a
      // round.
      if (!message && message.error() == RecvError::kClosed) return;
      if (message) {
        const AfterMessage after = handle(*message);
        if (after.next == Next::kShutdown) return;
        if (after.next == Next::kReceive) {
          wait_ms_ = after.wait_ms;
          continue;
        }
      }
      gates_then_round();
    }
  }

 private:
  std::expected<Msg, RecvError> next_message() {
    // Deferred messages arrived before whatever the channel holds now, so they go first, without
    // waiting. They are also served before a closed channel is noticed.
    if (!deferred_.empty()) {
      Msg front = std::move(deferred_.front());
      deferred_.pop_front();
      return front;
    }
    // Never longer than the longest wait: beyond it the clock's nanoseconds
    // would overflow.
    const std::uint64_t ms = std::min(wait_ms_, kLongestWaitMs);
    return receiver_.recv_for(std::chrono::milliseconds(ms));
  }

  AfterMessage handle(const Msg& message) {
    if (const auto* command = message.get_if<Command>()) {
      return apply_command(fleet_, flags_, timing_, now().monotonic_ms, *command);
    }
    if (message.get_if<Msg::LocalChange>()) {
      // Shown at once, before the burst settles.
      fleet_.main.local_change_seen();
      coalesce_local_changes();
    } else {
      watch_limit();
    }
    // The sweep makes the round look at every engine: comparing remote cursors would not reveal a
    // local edit.
    flags_.round.loop.sweep = true;
    return {};
  }

  // What arrived during the window stays queued in order; the burst's other
  // local changes are one round with this one.
  void coalesce_local_changes() {
    // The loop's own thread sleeps, so a command sent meanwhile, even Shutdown, is served after
    // the window.
    std::this_thread::sleep_for(kLocalChangeWindow);
    for (auto message = receiver_.try_recv(); message; message = receiver_.try_recv()) {
      // No local change is ever deferred, so deferred_ is empty whenever one is handled, and
      // appending keeps arrival order.
      if (!message->get_if<Msg::LocalChange>()) deferred_.push_back(std::move(*message));
    }
  }

  void watch_limit() {
    if (!flags_.round.watch_limited) {
      logfile::write(logfile::kWarn,
                     "osservatore della cartella al limite (inotify): scansione completa ogni "
                     "minuto");
      fleet_.shared->update([](Shared& s) { s.status.local_watch_limited = true; });
      // The full scan becomes due at once, and end_round then plans the next by the watch-limited
      // interval. Repeated notices skip this block and only ask for a sweep.
      flags_.round.next_full_scan_ms = now().monotonic_ms;
    }
    flags_.round.watch_limited = true;
  }

  void gates_then_round() {
    if (flags_.stopped_for_wipe) {
      wait_ms_ = kWipeWaitMs;
      return;
    }
    LoopState& loop = flags_.round.loop;
    // The exchange clears the flag, so a request to skip the legal check holds for one pass.
    if (!std::exchange(flags_.skip_legal_recheck, false)) {
      const auto held = legal_gate(loop, timing_, now().monotonic_ms, [this] {
        return client_ != nullptr ? client_->legal_status() : std::nullopt;
      });
      if (held) {
        wait_ms_ = *held;
        return;
      }
    }
    IpGate ip = ip_gate(loop, timing_, now().monotonic_ms);
    write(ip.log);
    if (ip.wait_ms) {
      wait_ms_ = *ip.wait_ms;
      return;
    }
    // The round and the wait computed after it share this one reading.
    const LoopNow started = now();
    std::visit([&](const auto& end) { after_round(end, started); },
               run_round(fleet_, flags_.round, context_, started));
  }

  void after_round(const RoundWiped&, LoopNow) {
    flags_.stopped_for_wipe = true;
    flags_.round.loop.legal_recheck_at_ms.reset();
  }

  void after_round(const RoundHeld&, LoopNow) {
    clear_next_retry();
    wait_ms_ = held_wait_ms(flags_.round.loop, timing_, random_);
  }

  void after_round(const RoundOutcome& outcome, LoopNow started) {
    RoundWait wait = wait_after_round(outcome, fleet_.main.state(), flags_.round.loop, timing_,
                                      started, random_);
    write(wait.log);
    wait_ms_ = wait.ms;
    // The order may have come during the round, after run_round made its own check. Returning here
    // leaves no new retry time published.
    if (fleet_.wipe_requested(client_)) {
      start_wipe(fleet_);
      flags_.stopped_for_wipe = true;
      return;
    }
    fleet_.shared->update([&](Shared& s) { s.status.next_retry_at_ms = wait.next_retry_at_ms; });
  }

  void clear_next_retry() {
    fleet_.shared->update([](Shared& s) { s.status.next_retry_at_ms.reset(); });
  }

  Fleet& fleet_;
  http::HttpSync* client_;
  // Must stay declared before context_, whose initialiser uses it.
  LogoFetch fetch_;
  RoundContext context_;
  const LoopTiming& timing_;
  Receiver<Msg>& receiver_;
  SplitMix64 random_;
  LoopFlags flags_;
  std::deque<Msg> deferred_;
  std::uint64_t wait_ms_ = 0;
};

}  // namespace

void run_loop(Fleet fleet, http::HttpSync* client, const LogoOwner& owner, const LoopTiming& timing,
              Receiver<Msg> receiver) {
  // The loop keeps references to the by-value fleet and receiver, which outlive this temporary.
  ServiceLoop(fleet, client, owner, timing, receiver).run();
}

}  // namespace corvessa::service::fleet
