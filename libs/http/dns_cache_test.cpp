/*
 * Drives DnsCache through its literal, localhost, fresh, stale and expired paths with a scripted
 * lookup and a fake clock. The ages of entries depend on the fake clock alone, so hours pass in an
 * instant, while renewals and time-outs run on real threads and are waited for in real time. The
 * number of calls to the lookup shows whether an answer came from the cache. The parameterised
 * test at the end checks how the constructor adjusts the two durations.
 */
#include "http/dns_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/testing/patience.h"
#include "http/testing/scripted_lookup.h"
#include "protocol/testing/fake_clock.h"

namespace corvessa::http {
namespace {

using namespace std::chrono_literals;
using protocol::testing::FakeClock;
using testing::ScriptedLookup;

using Addresses = std::vector<SocketAddress>;

Addresses at(std::string ip, std::uint16_t port = 443) {
  return {{.ip = std::move(ip), .port = port}};
}

// Waits for the background renewal of `name` to end.
bool renewal_ends(const DnsCache& cache, const std::string& name) {
  // Real time, since the renewal runs on its own thread and the fake clock stands still meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
  while (cache.refreshing(name)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class DnsCacheTest : public ::testing::Test {
 protected:
  // Takes an absolute time, not a step: from 30 s, at_seconds(61) advances 31000 ms. Times must
  // not go backwards, as the unsigned difference would wrap.
  void at_seconds(std::uint64_t s) { clock_->advance_ms(s * 1000 - clock_->monotonic_ms()); }

  // Declared before cache_, which is built from both lookup_ and clock_; members are initialised
  // in this order.
  std::shared_ptr<ScriptedLookup> lookup_ = std::make_shared<ScriptedLookup>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  DnsCache cache_{lookup_, 60s, 21'600s, 10s, clock_};
  const std::string name_ = "archivio.test:443";
};

TEST_F(DnsCacheTest, AddressLiteralsNeedNoLookup) {
  EXPECT_EQ(cache_.resolve("127.0.0.1:443", std::nullopt), at("127.0.0.1"));
  EXPECT_EQ(cache_.resolve("[::1]:8443", std::nullopt), at("::1", 8443));
  EXPECT_EQ(lookup_->calls(), 0);
}

TEST_F(DnsCacheTest, LocalhostIsLookedUpEveryTimeAndNeverStored) {
  ASSERT_TRUE(cache_.resolve("localhost:8080", std::nullopt));
  ASSERT_TRUE(cache_.resolve("localhost:8080", std::nullopt));
  EXPECT_EQ(lookup_->calls(), 2);
}

TEST_F(DnsCacheTest, FreshThenStaleWithOneRenewalAtATime) {
  lookup_->answer(at("10.0.0.1"));
  ASSERT_EQ(cache_.resolve(name_, std::nullopt), at("10.0.0.1"));
  // Scripted ahead, so that the old address at 30 s shows that the lookup was not asked.
  lookup_->answer(at("10.0.0.2"));

  at_seconds(30);
  EXPECT_EQ(cache_.resolve(name_, std::nullopt), at("10.0.0.1"));
  EXPECT_EQ(lookup_->calls(), 1);

  // Held, the renewal is still running at 62 s, so the second stale request must find it and start
  // none.
  lookup_->hold();
  at_seconds(61);
  EXPECT_EQ(cache_.resolve(name_, std::nullopt), at("10.0.0.1"));
  ASSERT_TRUE(lookup_->wait_for_calls(2));
  at_seconds(62);
  EXPECT_EQ(cache_.resolve(name_, std::nullopt), at("10.0.0.1"));
  EXPECT_EQ(lookup_->calls(), 2);

  // The renewal fails at 63 s: none for ten seconds, then one again.
  lookup_->answer(std::unexpected(OsError{.text = "guasto"}));
  // The clock moves before the release because a failure is stamped when the renewal ends: 65 s is
  // 2 s later, inside the gap, and 74 s is 11 s later, outside it.
  at_seconds(63);
  lookup_->release();
  ASSERT_TRUE(renewal_ends(cache_, name_));
  at_seconds(65);
  EXPECT_EQ(cache_.resolve(name_, std::nullopt), at("10.0.0.1"));
  EXPECT_EQ(lookup_->calls(), 2);

  lookup_->answer(at("10.0.0.3"));
  at_seconds(74);
  EXPECT_EQ(cache_.resolve(name_, std::nullopt), at("10.0.0.1"));
  ASSERT_TRUE(lookup_->wait_for_calls(3));
  ASSERT_TRUE(renewal_ends(cache_, name_));
  // Renewed at 74 s: fresh again, no further lookup.
  at_seconds(120);
  EXPECT_EQ(cache_.resolve(name_, std::nullopt), at("10.0.0.3"));
  EXPECT_EQ(lookup_->calls(), 3);
}

TEST_F(DnsCacheTest, ExpiredEntryIsLookedUpInTheForegroundAndItsFailureReturned) {
  ASSERT_TRUE(cache_.resolve(name_, std::nullopt));
  lookup_->answer(std::unexpected(OsError{.code = 0, .text = "nome sconosciuto"}));
  // Counted from a clock at zero, the age equals the stale limit exactly, and the limit itself
  // already counts as expired.
  at_seconds(21'600);
  const auto answer = cache_.resolve(name_, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(resolve_failed_text(answer.error()), "risoluzione del nome: nome sconosciuto");
  EXPECT_EQ(lookup_->calls(), 2);
  // Failures are not stored: the next request asks again.
  EXPECT_FALSE(cache_.resolve(name_, std::nullopt));
  EXPECT_EQ(lookup_->calls(), 3);
}

TEST_F(DnsCacheTest, EmptyAnswerIsNoAddress) {
  lookup_->answer(Addresses{});
  const auto answer = cache_.resolve(name_, std::nullopt);
  ASSERT_FALSE(answer);
  const auto* os = std::get_if<OsError>(&answer.error());
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(os->code, ENOENT);
  EXPECT_EQ(resolve_failed_text(answer.error()), "risoluzione del nome: nessun indirizzo");
}

TEST_F(DnsCacheTest, EmptyRenewalKeepsTheEntryStale) {
  ASSERT_TRUE(cache_.resolve(name_, std::nullopt));
  lookup_->answer(Addresses{});
  at_seconds(61);
  EXPECT_EQ(cache_.resolve(name_, std::nullopt), at("127.0.0.1"));
  ASSERT_TRUE(lookup_->wait_for_calls(2));
  ASSERT_TRUE(renewal_ends(cache_, name_));
  // One second after the failed renewal at 61 s, so the gap and not a running renewal holds back a
  // third lookup.
  at_seconds(62);
  EXPECT_EQ(cache_.resolve(name_, std::nullopt), at("127.0.0.1"));
  EXPECT_EQ(lookup_->calls(), 2);
}

TEST_F(DnsCacheTest, SlowLookupTimesOutAndItsLateAnswerIsDropped) {
  lookup_->set_delay(600ms);
  const auto started = std::chrono::steady_clock::now();
  const auto answer = cache_.resolve(name_, 100ms);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer);
  EXPECT_TRUE(std::holds_alternative<DnsTimeout>(answer.error()));
  EXPECT_EQ(resolve_failed_text(answer.error()), "risoluzione del nome: tempo scaduto");
  // Above the 100 ms time-out and below the 600 ms delay, so passing means the caller did not wait
  // for the lookup.
  EXPECT_LT(waited, 500ms);
  // Outlasts the abandoned lookup, so its answer has arrived; had it been stored, the count below
  // would stay at 1.
  std::this_thread::sleep_for(700ms);
  lookup_->set_delay(0ms);
  ASSERT_TRUE(cache_.resolve(name_, 1s));
  EXPECT_EQ(lookup_->calls(), 2);
}

struct LifetimeCase {
  std::chrono::milliseconds fresh_for;
  std::chrono::milliseconds stale_for;
  std::uint64_t later_s;
  // Lookups after the first request and a second one `later_s` on, once
  // any renewal has ended.
  int lookups;
};

void PrintTo(const LifetimeCase& c, std::ostream* out) {
  *out << "fresh " << c.fresh_for.count() << " ms, stale " << c.stale_for.count() << " ms, at "
       << c.later_s << " s";
}

class DnsCacheLifetime : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(DnsCacheLifetime, ClampsFreshnessAndStaleness) {
  const LifetimeCase& c = GetParam();
  auto lookup = std::make_shared<ScriptedLookup>();
  auto clock = std::make_shared<FakeClock>();
  DnsCache cache(lookup, c.fresh_for, c.stale_for, 10s, clock);
  const std::string name = "archivio.test:443";
  ASSERT_TRUE(cache.resolve(name, std::nullopt));
  clock->advance_ms(c.later_s * 1000 - clock->monotonic_ms());
  ASSERT_TRUE(cache.resolve(name, std::nullopt));
  // A renewal may not have called the lookup yet when resolve returns. Waiting for the call and
  // then for its end makes the count final.
  ASSERT_TRUE(lookup->wait_for_calls(c.lookups));
  ASSERT_TRUE(renewal_ends(cache, name));
  EXPECT_EQ(lookup->calls(), c.lookups);
}

// The times lie one second either side of each limit: 30, 300 and 60 s.
INSTANTIATE_TEST_SUITE_P(
    Durations, DnsCacheLifetime,
    ::testing::Values(LifetimeCase{10s, 21'600s, 29, 1},     // raised to 30 s: still fresh
                      LifetimeCase{10s, 21'600s, 31, 2},     // stale: one renewal
                      LifetimeCase{1000s, 21'600s, 299, 1},  // lowered to 300 s
                      LifetimeCase{1000s, 21'600s, 301, 2},
                      LifetimeCase{60s, 10s, 59, 1},    // stale span raised to fresh
                      LifetimeCase{60s, 10s, 61, 2}));  // expired: a foreground lookup

}  // namespace
}  // namespace corvessa::http
