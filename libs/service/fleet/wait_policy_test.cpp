/*
 * Checks how long the service's loop waits: before the first round, after each kind of round
 * outcome, and at the gates that can hold a round back. `FixedDraws` puts each random draw at its
 * lowest or highest value, so a range is tested by its two ends. Clock and network come from the
 * tests, and waits come back as plain numbers. `LoopState` links the calls: a round's outcome
 * writes the failure streak, IP block or legal recheck time into it, and a later round or gate
 * reads and changes them, so several tests reuse one state on purpose.
 */
#include "service/fleet/wait_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "service/testing/fixed_draws.h"

namespace corvessa::service::fleet {
namespace {

using engine::events::EngineState;
using engine::events::StopReason;
using testing::FixedDraws;
using End = FixedDraws::End;

constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
// The two clocks are far apart so that a mix-up shows: block ends and recheck times are expected
// on the monotonic clock, the promised next retry on the Unix clock.
constexpr LoopNow kNow{.monotonic_ms = 5'000'000, .unix_ms = 1'700'000'000'000};
const EngineState kIdle = EngineState::Idle{};

EngineState stopped(StopReason reason) { return EngineState::Stopped{std::move(reason)}; }

// The desktop layer's timing on a network the test controls.
LoopTiming timing_on(const std::optional<std::string>& network) {
  // Captures the caller's variable by reference, so a test changes the network just by assigning
  // to it. The variable must outlive the returned timing, so a temporary must not be passed.
  return {.fingerprint = [&network] { return network; }};
}

// Both ends are inclusive, as a draw can return its upper bound itself.
struct Range {
  std::uint64_t lowest = 0;
  std::uint64_t highest = 0;
  friend bool operator==(const Range&, const Range&) = default;
};
// GoogleTest finds this by argument-dependent lookup and prints "20000..40000" in a failure
// instead of raw bytes.
void PrintTo(const Range& r, std::ostream* os) { *os << r.lowest << ".." << r.highest; }

// The wait after one round of `outcome` from `start`, at both ends of every
// draw.
Range wait_range(const RoundOutcome& outcome, const LoopTiming& timing, LoopState start = {},
                 const EngineState& personal = kIdle) {
  Range range;
  for (End end : {End::kLowest, End::kHighest}) {
    FixedDraws draws(end);
    // Each end starts from its own copy. With a shared state the first failure would raise the
    // streak and double the bound seen by the second. The caller's state stays untouched too, so
    // tests that check the state afterwards call `wait_after_round` themselves.
    LoopState state = start;
    const std::uint64_t ms = wait_after_round(outcome, personal, state, timing, kNow, draws).ms;
    (end == End::kLowest ? range.lowest : range.highest) = ms;
  }
  return range;
}

// Asking for the full 64-bit range must return the raw value. The general rule, value modulo bound
// plus one, cannot be computed directly here because the maximum plus one wraps to 0.
TEST(SplitMix64Test, GivesTheReferenceSequence) {
  struct Case {
    std::uint64_t seed;
    std::vector<std::uint64_t> values;
  };
  const std::vector<Case> cases = {
      {0, {0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4, 0x06c45d188009454f, 0xf88bb8a8724c81ec}},
      {1234567,
       {6457827717110365317u, 3203168211198807973u, 9817491932198370423u, 4593380528125082431u,
        16408922859458223821u}},
  };
  for (const Case& c : cases) {
    SplitMix64 random(c.seed);
    for (std::uint64_t value : c.values) EXPECT_EQ(random.draw(kTop), value) << c.seed;
  }
}

TEST(SplitMix64Test, ADrawIsTheValueModuloTheRange) {
  SplitMix64 random(1234567);
  EXPECT_EQ(random.draw(9), 6457827717110365317u % 10);
  // A bound of 0 can only give 0, but it still uses up a value: the next line expects the third
  // number of this seed's sequence, not the second.
  EXPECT_EQ(random.draw(0), 0u);
  EXPECT_EQ(random.draw(40'000), 9817491932198370423u % 40'001);
}

// The expected seeds are the first row's constant XORed with the nanosecond count and with the
// process id shifted into the upper 32 bits. For 1 s and 5 ns the count is 0x3b9aca05, which turns
// the low half 7f4a7c15 into 44d0b610; process id 7 turns the high half 9e3779b9 into 9e3779be.
TEST(LoopSeedTest, MixesWallClockNanosecondsAndProcessId) {
  struct Case {
    timespec wall;
    std::uint32_t pid;
    std::uint64_t seed;
  };
  const std::vector<Case> cases = {
      {{0, 0}, 0, 0x9e3779b97f4a7c15},
      {{1, 5}, 7, 0x9e3779be44d0b610},
      // The nanosecond count wraps.
      {{(std::int64_t{1} << 40) + 1, 123}, 0xffffffff, 0xfb02864644d0b66e},
      // Before 1970 only the process id is mixed in.
      {{-1, 999'999'999}, 3, 0x9e3779ba7f4a7c15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loop_seed(c.wall, c.pid), c.seed) << c.wall.tv_sec << " " << c.pid;
  }
}

// The first wait is pure jitter, with no base added. With a jitter of 0 no draw may be taken at
// all, which the recorded `asked()` list shows.
TEST(FirstWaitTest, DrawsUpToTheJitter) {
  struct Case {
    std::uint64_t jitter_ms;
    Range expected;
    std::size_t draws;
  };
  for (const Case& c : std::vector<Case>{{10'000, {0, 10'000}, 1}, {0, {0, 0}, 0}}) {
    const LoopTiming timing{.poll_jitter_ms = c.jitter_ms};
    FixedDraws lowest(End::kLowest);
    FixedDraws highest(End::kHighest);
    EXPECT_EQ((Range{first_wait_ms(timing, lowest), first_wait_ms(timing, highest)}), c.expected);
    EXPECT_EQ(highest.asked().size(), c.draws);
  }
}

TEST(WaitAfterOkTest, PollsAroundTheBaseAndForgetsFailures) {
  const std::optional<std::string> network;
  LoopTiming timing = timing_on(network);
  // The default timing is a base of 30 000 ms with a jitter of 10 000 ms to either side.
  EXPECT_EQ(wait_range(RoundOk{}, timing), (Range{20'000, 40'000}));

  timing.poll_jitter_ms = 0;
  EXPECT_EQ(wait_range(RoundOk{}, timing), (Range{30'000, 30'000}));

  // A jitter wider than the base starts the range at 0.
  timing.poll_jitter_ms = 50'000;
  // The low end would be 30 000 - 50 000, which wraps to a huge wait in unsigned arithmetic, so it
  // must stop at 0. The high end is still base plus jitter, 80 000.
  EXPECT_EQ(wait_range(RoundOk{}, timing), (Range{0, 80'000}));

  // The fields start at values a good round has to clear, so one left alone is noticed. `sweep`
  // starts false and must stay so: unlike a failure, a good round does not ask for one.
  LoopState state{.failure_streak = 7, .sweep = false, .terminal_stop = true,
                  .legal_recheck_at_ms = 1};
  FixedDraws draws(End::kLowest);
  const RoundWait wait = wait_after_round(RoundOk{}, kIdle, state, timing, kNow, draws);
  EXPECT_EQ(state.failure_streak, 0u);
  EXPECT_FALSE(state.terminal_stop);
  EXPECT_FALSE(state.legal_recheck_at_ms);
  EXPECT_FALSE(state.sweep);
  EXPECT_FALSE(wait.next_retry_at_ms);
  EXPECT_TRUE(wait.log.empty());
}

// A quarter of the poll jitter is added to the server's delay, but only as far as a total of 300
// 000 ms. So 299 000 gets at most 1 000 of the possible 2 500, and 400 000, already past that
// mark, gets none. The delay itself is cut to one hour, and a jitter of 3 gives nothing because 3
// / 4 rounds down to 0.
TEST(WaitAfterMaintenanceTest, WaitsForTheEngineWithAtMostFiveMinutesOfJitter) {
  struct Case {
    std::uint64_t delay_ms;
    std::uint64_t jitter_ms;
    Range expected;
  };
  const std::vector<Case> cases = {
      {10'000, 10'000, {10'000, 12'500}},
      {400'000, 10'000, {400'000, 400'000}},
      {0, 10'000, {0, 2'500}},
      {299'000, 10'000, {299'000, 300'000}},
      {kTop, 10'000, {3'600'000, 3'600'000}},
      {10'000, 0, {10'000, 10'000}},
      {10'000, 3, {10'000, 10'000}},
  };
  const std::optional<std::string> network;
  for (const Case& c : cases) {
    LoopTiming timing = timing_on(network);
    timing.poll_jitter_ms = c.jitter_ms;
    EXPECT_EQ(wait_range(RoundMaintenance{c.delay_ms}, timing), c.expected)
        << c.delay_ms << " " << c.jitter_ms;
  }
}

TEST(WaitAfterMaintenanceTest, LogsOnlyTheFirstMaintenanceRound) {
  const std::optional<std::string> network;
  const LoopTiming timing = timing_on(network);
  LoopState state{.failure_streak = 3, .sweep = false, .terminal_stop = true,
                  .legal_recheck_at_ms = 1};
  FixedDraws draws(End::kLowest);
  RoundWait wait = wait_after_round(RoundMaintenance{12'999}, kIdle, state, timing, kNow, draws);
  // The seconds in the message are rounded down, so 12 999 ms reads as 12 s.
  EXPECT_EQ(wait.log, (std::vector<LogLine>{
                          {"INFO", "archivio in aggiornamento (manutenzione): nuovo tentativo "
                                   "fra 12 s"}}));
  EXPECT_FALSE(wait.next_retry_at_ms);
  EXPECT_TRUE(state.in_maintenance);
  EXPECT_TRUE(state.sweep);
  EXPECT_EQ(state.failure_streak, 0u);
  EXPECT_FALSE(state.terminal_stop);
  EXPECT_FALSE(state.legal_recheck_at_ms);

  // Uses the same state again: `in_maintenance`, set by the first call, is what keeps this one
  // quiet.
  wait = wait_after_round(RoundMaintenance{12'999}, kIdle, state, timing, kNow, draws);
  EXPECT_TRUE(wait.log.empty());
}

// The bound is 30 000 ms doubled for each earlier failure in the streak. The fifth gives 480 000;
// the sixth would give 960 000 and is cut to the cap of 600 000. The low end stays at 1 000
// throughout.
TEST(WaitAfterFailureTest, BackOffBoundDoublesUpToTheCap) {
  const std::optional<std::string> network;
  const LoopTiming timing = timing_on(network);
  const std::vector<std::uint64_t> bounds = {30'000,  60'000,  120'000, 240'000,
                                             480'000, 600'000, 600'000};
  // Each call adds one to the streak, so the two ends need a state each; sharing one would double
  // the bound twice per step.
  LoopState lowest;
  LoopState highest;
  FixedDraws low_draws(End::kLowest);
  FixedDraws high_draws(End::kHighest);
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    EXPECT_EQ(wait_after_round(RoundFailed{}, kIdle, lowest, timing, kNow, low_draws).ms, 1'000)
        << i + 1;
    EXPECT_EQ(wait_after_round(RoundFailed{}, kIdle, highest, timing, kNow, high_draws).ms,
              bounds[i])
        << i + 1;
    EXPECT_EQ(highest.failure_streak, i + 1);
  }
}

TEST(WaitAfterFailureTest, ExponentStopsGrowingAtTheTwentyFirstFailure) {
  const std::optional<std::string> network;
  LoopTiming timing = timing_on(network);
  timing.poll_base_ms = 1'000;
  // Lifts the cap out of the way, so that only the limit on the exponent can stop the growth.
  timing.backoff_cap_ms = kTop;
  constexpr std::uint32_t kMaxStreak = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    std::uint32_t streak_before;
    std::uint64_t bound;
    std::uint32_t streak_after;
  };
  // The exponent is the number of earlier failures, at most 20: the 20th failure gives 1 000 <<
  // 19, the 21st and all later ones 1 000 << 20. The counter itself goes on and stops at its
  // 32-bit maximum; wrapping to 0 would restart the back-off from its shortest wait.
  const std::vector<Case> cases = {
      {19, 1'000u << 19, 20},
      {20, 1'000u << 20, 21},
      {21, 1'000u << 20, 22},
      {kMaxStreak - 1, 1'000u << 20, kMaxStreak},
      {kMaxStreak, 1'000u << 20, kMaxStreak},
  };
  for (const Case& c : cases) {
    LoopState state{.failure_streak = c.streak_before};
    EXPECT_EQ(wait_range(RoundFailed{}, timing, state), (Range{1'000, c.bound}))
        << c.streak_before;
    FixedDraws draws(End::kHighest);
    wait_after_round(RoundFailed{}, kIdle, state, timing, kNow, draws);
    EXPECT_EQ(state.failure_streak, c.streak_after);
  }
}

// Draws normally start at 1 000 ms, so a smaller bound would turn the range upside down. The
// bounds here are 400, 800 and 1 600: the first two are returned as they are without a draw, and
// only the third draws.
TEST(WaitAfterFailureTest, ABoundOfASecondOrLessIsWaitedExactly) {
  const std::optional<std::string> network;
  LoopTiming timing = timing_on(network);
  timing.poll_base_ms = 400;
  FixedDraws draws(End::kHighest);
  LoopState state;
  EXPECT_EQ(wait_after_round(RoundFailed{}, kIdle, state, timing, kNow, draws).ms, 400u);
  EXPECT_EQ(wait_after_round(RoundFailed{}, kIdle, state, timing, kNow, draws).ms, 800u);
  EXPECT_TRUE(draws.asked().empty());
  EXPECT_EQ(wait_after_round(RoundFailed{}, kIdle, state, timing, kNow, draws).ms, 1'600u);
}

// The result behaves like the larger of two waits: the back-off draw, and Retry-After plus up to a
// quarter of the jitter. With 120 s the floor wins, 120 000 to 122 500. With 2 s on the fifth
// failure the floor only lifts the low end from 1 000 to 2 000, while the back-off still reaches
// 480 000.
TEST(WaitAfterFailureTest, RetryAfterIsAFloorWithAQuarterOfTheJitter) {
  struct Case {
    std::uint32_t streak_before;
    std::optional<std::uint64_t> retry_after_s;
    std::uint64_t jitter_ms;
    Range expected;
  };
  const std::vector<Case> cases = {
      {0, 120, 10'000, {120'000, 122'500}},
      {0, 120, 0, {120'000, 120'000}},
      // A shorter Retry-After leaves the back-off as it is.
      {4, 2, 10'000, {2'000, 480'000}},
      {0, kTop, 10'000, {3'600'000, 3'600'000}},
  };
  const std::optional<std::string> network;
  for (const Case& c : cases) {
    LoopTiming timing = timing_on(network);
    timing.poll_jitter_ms = c.jitter_ms;
    EXPECT_EQ(wait_range(RoundFailed{c.retry_after_s}, timing, {.failure_streak = c.streak_before}),
              c.expected)
        << c.streak_before << " " << c.jitter_ms;
  }
}

// The hour limits the sum, not just the server's figure: 3 599 s plus 2 500 ms of jitter would be
// 3 601 500 ms and is cut to 3 600 000. The largest 64-bit count of seconds does not fit once
// turned into milliseconds, so it must end at the limit and not wrap to a short wait.
TEST(WaitAfterRoundTest, WhatTheServerAsksIsWaitedAtMostAnHour) {
  struct Case {
    RoundOutcome outcome;
    Range expected;
  };
  const std::vector<Case> cases = {
      {RoundFailed{9'300'000'000}, {3'600'000, 3'600'000}},
      {RoundFailed{kTop}, {3'600'000, 3'600'000}},
      {RoundFailed{7'200}, {3'600'000, 3'600'000}},
      {RoundFailed{3'599}, {3'599'000, 3'600'000}},
      {RoundMaintenance{kTop}, {3'600'000, 3'600'000}},
      {RoundMaintenance{7'200'000}, {3'600'000, 3'600'000}},
  };
  const std::optional<std::string> network;
  const LoopTiming timing = timing_on(network);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(wait_range(cases[i].outcome, timing), cases[i].expected) << i;
  }
}

TEST(WaitAfterFailureTest, LogsAndPromisesTheNextAttempt) {
  const std::optional<std::string> network;
  const LoopTiming timing = timing_on(network);
  struct Case {
    std::optional<std::uint64_t> retry_after_s;
    std::string message;
    std::uint64_t wait_ms;
  };
  const std::vector<Case> cases = {
      {120, "ciclo non riuscito (1 di fila, Retry-After Some(120)): nuovo tentativo fra 122500 ms",
       122'500},
      {std::nullopt,
       "ciclo non riuscito (1 di fila, Retry-After None): nuovo tentativo fra 30000 ms", 30'000},
  };
  for (const Case& c : cases) {
    LoopState state{.sweep = false, .terminal_stop = true, .legal_recheck_at_ms = 1};
    FixedDraws draws(End::kHighest);
    const RoundWait wait =
        wait_after_round(RoundFailed{c.retry_after_s}, kIdle, state, timing, kNow, draws);
    EXPECT_EQ(wait.ms, c.wait_ms);
    EXPECT_EQ(wait.log, (std::vector<LogLine>{{"AVVISO", c.message}}));
    // The promise is on the Unix clock and includes the jitter already drawn: 1 700 000 000 000 +
    // 122 500 in the first case.
    EXPECT_EQ(wait.next_retry_at_ms, kNow.unix_ms + c.wait_ms);
    EXPECT_TRUE(state.sweep);
    EXPECT_FALSE(state.terminal_stop);
    EXPECT_FALSE(state.legal_recheck_at_ms);
  }
}

// A recheck comes after 60 s while the window's end is still ahead, otherwise after 900 s; an end
// equal to now already counts as over. The line is logged only when `legal_pending` was not yet
// set. No jitter is added, since the draws stand at their highest and the intervals still come out
// exact.
TEST(WaitAfterStopTest, LegalAcceptanceRechecksEveryMinuteInsideTheWindow) {
  struct Case {
    std::optional<std::uint64_t> window_until_ms;
    bool pending_before;
    std::uint64_t interval_ms;
    std::vector<LogLine> log;
  };
  const LogLine every_900{"INFO",
                          "condizioni di servizio aggiornate da accettare sul sito: ricontrollo "
                          "fra 900 s"};
  const LogLine every_60{"INFO",
                         "condizioni di servizio aggiornate da accettare sul sito: ricontrollo "
                         "fra 60 s"};
  const std::vector<Case> cases = {
      {std::nullopt, false, 900'000, {every_900}},
      {kNow.monotonic_ms + 1, false, 60'000, {every_60}},
      {kNow.monotonic_ms, false, 900'000, {every_900}},
      {kNow.monotonic_ms + 1, true, 60'000, {}},
  };
  const std::optional<std::string> network;
  const LoopTiming timing = timing_on(network);
  const EngineState personal = stopped(StopReason::LegalAcceptanceRequired{});
  for (const Case& c : cases) {
    LoopState state{.failure_streak = 4, .sweep = false, .terminal_stop = true,
                    .legal_pending = c.pending_before, .legal_window_until_ms = c.window_until_ms};
    FixedDraws draws(End::kHighest);
    const RoundWait wait = wait_after_round(RoundStopped{}, personal, state, timing, kNow, draws);
    EXPECT_EQ(wait.ms, c.interval_ms);
    EXPECT_EQ(wait.log, c.log);
    EXPECT_FALSE(wait.next_retry_at_ms);
    // Kept on the monotonic clock, because `legal_gate` later compares it with a monotonic time.
    EXPECT_EQ(state.legal_recheck_at_ms, kNow.monotonic_ms + c.interval_ms);
    EXPECT_TRUE(state.legal_pending);
    EXPECT_EQ(state.failure_streak, 0u);
    EXPECT_FALSE(state.terminal_stop);
    EXPECT_TRUE(state.sweep);
  }
}

// `RoundStopped` carries no reason, so the choice rests on the personal state passed beside it.
// Every case waits four times the usual poll, 4 x 20 000 to 4 x 40 000; only `terminal_stop`
// differs.
TEST(WaitAfterStopTest, OnlyStopsTheUserMustClearAreTerminal) {
  struct Case {
    EngineState personal;
    bool terminal;
  };
  const std::vector<Case> cases = {
      {stopped(StopReason::DeviceRevoked{}), true},
      {stopped(StopReason::DeviceWipe{}), true},
      {stopped(StopReason::LoginRequired{}), true},
      {stopped(StopReason::ClientTooOld{"9.0"}), true},
      {stopped(StopReason::ArchiveMoved{}), true},
      {stopped(StopReason::LocalRootUnavailable{}), false},
      {stopped(StopReason::ServerError{}), false},
      {stopped(StopReason::OrganizationSuspended{}), false},
      // Its last cycle reported a stop its state no longer shows.
      {kIdle, false},
      {EngineState::Paused{}, false},
  };
  const std::optional<std::string> network;
  const LoopTiming timing = timing_on(network);
  for (const Case& c : cases) {
    const std::string name = c.personal.to_compact_json();
    // `terminal_stop` starts as the opposite of what is expected, so a call that never writes it
    // fails in every row. The streak and the recheck time must come through unchanged, unlike
    // after a legal stop.
    const LoopState start{.failure_streak = 2, .sweep = false, .terminal_stop = !c.terminal,
                          .legal_recheck_at_ms = 9};
    EXPECT_EQ(wait_range(RoundStopped{}, timing, start, c.personal), (Range{80'000, 160'000}))
        << name;
    LoopState state = start;
    FixedDraws draws(End::kLowest);
    const RoundWait wait = wait_after_round(RoundStopped{}, c.personal, state, timing, kNow, draws);
    EXPECT_EQ(state.terminal_stop, c.terminal) << name;
    EXPECT_TRUE(state.sweep) << name;
    EXPECT_EQ(state.failure_streak, 2u) << name;
    EXPECT_EQ(state.legal_recheck_at_ms, 9u) << name;
    EXPECT_TRUE(wait.log.empty()) << name;
    EXPECT_FALSE(wait.next_retry_at_ms) << name;
  }
}

// A held round waits as long as after a good one, but it clears only the recheck time;
// `terminal_stop` has to survive.
TEST(HeldWaitTest, PollsAndDropsTheLegalRecheck) {
  const std::optional<std::string> network;
  const LoopTiming timing = timing_on(network);
  LoopState state{.terminal_stop = true, .legal_recheck_at_ms = 1};
  FixedDraws lowest(End::kLowest);
  FixedDraws highest(End::kHighest);
  EXPECT_EQ(held_wait_ms(state, timing, lowest), 20'000u);
  EXPECT_EQ(held_wait_ms(state, timing, highest), 40'000u);
  EXPECT_FALSE(state.legal_recheck_at_ms);
  EXPECT_TRUE(state.terminal_stop);
}

// An IP denial, then rounds held back at the gate as the clock moves on.
class IpBlockTest : public ::testing::Test {
 protected:
  // `timing_` only refers to `network_`, so the value assigned in the body is the one the denial
  // reads and stores in the block.
  IpBlockTest() : timing_(timing_on(network_)) {
    network_ = "wlan0=10.0.0.2";
    FixedDraws draws(End::kHighest);
    denial_ = wait_after_round(RoundStopped{}, stopped(StopReason::IpNotAllowed{}), state_,
                               timing_, kNow, draws);
  }

  // `ms` counts from the denial, not from the previous call. The state carries over, so once a
  // gate has ended the block, later calls find none.
  IpGate gate_after(std::uint64_t ms) { return ip_gate(state_, timing_, kNow.monotonic_ms + ms); }

  // Declared before `timing_`, whose fingerprint refers to it, so that it is built first and
  // destroyed last.
  std::optional<std::string> network_;
  LoopTiming timing_;
  LoopState state_;
  RoundWait denial_;
};

const LogLine kNetworkChanged{"INFO",
                              "rete cambiata: nuovo tentativo dopo l'accesso negato per "
                              "indirizzo IP"};

TEST_F(IpBlockTest, ADenialBlocksForFifteenMinutesCheckingEveryTwentySeconds) {
  // This is the interval between network checks, not the length of the block, which runs 900 000
  // ms. It has no jitter even with the draws at their highest.
  EXPECT_EQ(denial_.ms, 20'000u);
  EXPECT_EQ(denial_.log,
            (std::vector<LogLine>{{"AVVISO",
                                   "accesso negato per indirizzo IP: nuovo tentativo fra 15 min o "
                                   "al cambio di rete"}}));
  EXPECT_FALSE(denial_.next_retry_at_ms);
  EXPECT_EQ(state_.ip_block, (IpBlock{"wlan0=10.0.0.2", kNow.monotonic_ms + 900'000}));
  EXPECT_FALSE(state_.sweep);

  // A second denial restarts the block without another line.
  network_ = std::nullopt;
  FixedDraws draws(End::kHighest);
  const RoundWait again = wait_after_round(RoundStopped{}, stopped(StopReason::IpNotAllowed{}),
                                           state_, timing_, {kNow.monotonic_ms + 60'000}, draws);
  EXPECT_TRUE(again.log.empty());
  // The second denial also replaces the remembered network, here with an unreadable one. The new
  // end is 60 000 + 900 000 after the first denial.
  EXPECT_EQ(state_.ip_block, (IpBlock{std::nullopt, kNow.monotonic_ms + 960'000}));
}

TEST_F(IpBlockTest, WithoutANetworkChangeRoundsResumeSilentlyAfterTheBlock) {
  EXPECT_EQ(gate_after(20'000).wait_ms, 20'000u);
  // The wait is the shorter of 20 000 and what is left of the block, here 900 000 - 895 000, so
  // the loop does not sleep past the end.
  EXPECT_EQ(gate_after(895'000).wait_ms, 5'000u);
  EXPECT_TRUE(state_.ip_block);
  EXPECT_FALSE(state_.sweep);

  const IpGate gate = gate_after(900'000);
  EXPECT_FALSE(gate.wait_ms);
  EXPECT_TRUE(gate.log.empty());
  EXPECT_FALSE(state_.ip_block);
  EXPECT_TRUE(state_.sweep);
}

TEST_F(IpBlockTest, ANetworkChangeEndsTheBlockAtTheNextCheck) {
  EXPECT_TRUE(gate_after(20'000).wait_ms);
  network_ = "wlan0=192.168.1.4";
  const IpGate gate = gate_after(40'000);
  EXPECT_FALSE(gate.wait_ms);
  EXPECT_EQ(gate.log, std::vector<LogLine>{kNetworkChanged});
  EXPECT_FALSE(state_.ip_block);
  EXPECT_TRUE(state_.sweep);
  // Still inside the original 15 minutes, yet nothing is held: the change removed the block for
  // good.
  EXPECT_EQ(gate_after(60'000).wait_ms, std::nullopt);
}

TEST(IpGateTest, UnreadableNetworksCountAsTheSameOnlyTogether) {
  struct Case {
    std::optional<std::string> at_denial;
    std::optional<std::string> now;
    bool same;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true},
      {"", "", true},
      {std::nullopt, "", false},
      {"", std::nullopt, false},
      {"eth0=10.0.0.1", "eth0=10.0.0.1", true},
      {"eth0=10.0.0.1", "eth0=10.0.0.10", false},
  };
  for (const Case& c : cases) {
    // With 0 left the block is over whatever the network, but a changed network must still be
    // logged, so the change is looked for before the expiry. The 10 000 left is below the 20 000
    // check interval and comes back whole.
    for (std::uint64_t left : {10'000, 0}) {
      const LoopTiming timing = timing_on(c.now);
      LoopState state{.ip_block = IpBlock{c.at_denial, kNow.monotonic_ms + left}};
      const IpGate gate = ip_gate(state, timing, kNow.monotonic_ms);
      const bool held = left > 0 && c.same;
      EXPECT_EQ(gate.wait_ms, held ? std::optional<std::uint64_t>{left} : std::nullopt)
          << c.at_denial.value_or("-") << " " << c.now.value_or("-") << " " << left;
      EXPECT_EQ(gate.log, c.same ? std::vector<LogLine>{} : std::vector<LogLine>{kNetworkChanged});
      EXPECT_EQ(state.ip_block.has_value(), held);
    }
  }
}

// With no block the gate must return before reading the fingerprint; the lambda fails the test if
// it is called.
TEST(IpGateTest, WithoutABlockNothingIsAsked) {
  LoopTiming timing{.fingerprint = []() -> std::optional<std::string> {
    ADD_FAILURE() << "network read without a block";
    return std::nullopt;
  }};
  LoopState state{.sweep = false};
  const IpGate gate = ip_gate(state, timing, kNow.monotonic_ms);
  EXPECT_FALSE(gate.wait_ms);
  EXPECT_FALSE(state.sweep);
}

// Before the recheck is due the gate returns the time left and asks nothing. Once due, a yes sets
// the next recheck 60 s or 900 s ahead, by the same window rule as after a legal stop. A no or a
// missing answer lets the round through with `sweep` set, and the recheck time stays as it was
// until a round's outcome changes it.
TEST(LegalGateTest, AsksTheServerOnlyWhenARecheckIsDue) {
  struct Case {
    std::optional<std::uint64_t> recheck_at_ms;
    std::optional<std::uint64_t> window_until_ms;
    std::optional<bool> required;
    bool asked;
    std::optional<std::uint64_t> wait_ms;
    std::optional<std::uint64_t> next_recheck_ms;
    bool sweep;
  };
  const std::uint64_t now = kNow.monotonic_ms;
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true, false, std::nullopt, std::nullopt, false},
      {now + 7'000, std::nullopt, true, false, 7'000, now + 7'000, false},
      {now, std::nullopt, true, true, 900'000, now + 900'000, false},
      {now, now + 1, true, true, 60'000, now + 60'000, false},
      {now - 1, now, true, true, 900'000, now + 900'000, false},
      // Accepted meanwhile, or no answer: the round finds out.
      {now, std::nullopt, false, true, std::nullopt, now, true},
      {now, std::nullopt, std::nullopt, true, std::nullopt, now, true},
  };
  const std::optional<std::string> network;
  const LoopTiming timing = timing_on(network);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    LoopState state{.sweep = false, .legal_pending = true, .legal_recheck_at_ms = c.recheck_at_ms,
                    .legal_window_until_ms = c.window_until_ms};
    bool asked = false;
    const auto wait = legal_gate(state, timing, now, [&] {
      asked = true;
      return c.required;
    });
    EXPECT_EQ(asked, c.asked) << i;
    EXPECT_EQ(wait, c.wait_ms) << i;
    EXPECT_EQ(state.legal_recheck_at_ms, c.next_recheck_ms) << i;
    EXPECT_EQ(state.sweep, c.sweep) << i;
    EXPECT_TRUE(state.legal_pending) << i;
  }
}

}  // namespace
}  // namespace corvessa::service::fleet
