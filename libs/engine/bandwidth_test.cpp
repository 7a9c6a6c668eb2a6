/*
 * Checks the limiter's time-line arithmetic on a simulated clock, and the process-wide functions
 * on the real limiter. In the fixture's tests a throttle call records its wait instead of
 * blocking, and time stands still until the test advances it, so the expected waits are exact.
 * Taking the sleeps empties the record, so each check sees only the waits since the previous one.
 */
#include "engine/bandwidth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <latch>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace corvessa::engine::bandwidth {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A clock that moves only when told to; sleeps are recorded, not slept, so
// callers that throttle one after another all act at the same moment.
class FakePacer final : public Pacer {
 public:
  std::chrono::steady_clock::time_point now() const override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep(nanoseconds duration) const override {
    const std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
  }

  void advance(nanoseconds duration) {
    const std::lock_guard lock(mutex_);
    now_ += duration;
  }
  std::vector<nanoseconds> take_sleeps() {
    const std::lock_guard lock(mutex_);
    return std::exchange(sleeps_, {});
  }

 private:
  // Mutable because the const now and sleep of the interface must lock it. The limiter sleeps
  // outside its own lock, so two threads can record at the same time.
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{seconds(1000)};
  mutable std::vector<nanoseconds> sleeps_;
};

class LimiterTest : public ::testing::Test {
 protected:
  // Declared before the limiter, which keeps a reference to it: members are destroyed in reverse
  // order, so the pacer outlives its user.
  FakePacer pacer_;
  Limiter limiter_{pacer_};
};

TEST_F(LimiterTest, UnlimitedDirectionNeverSleepsNorReserves) {
  limiter_.set_limits(0, 100);
  limiter_.throttle(Direction::kUpload, 10'000'000);
  EXPECT_THAT(pacer_.take_sleeps(), IsEmpty());

  // The unlimited chunk left no reservation behind.
  limiter_.set_limits(100, 100);
  // 102,400 bytes at 100 KiB/s take exactly 1 s; a booking left by the first chunk would make the
  // wait longer.
  limiter_.throttle(Direction::kUpload, 102'400);
  EXPECT_THAT(pacer_.take_sleeps(), ElementsAre(seconds(1)));
}

TEST_F(LimiterTest, ZeroBytesNeverSleepsNorReserves) {
  limiter_.set_limits(100, 100);
  limiter_.throttle(Direction::kDownload, 0);
  EXPECT_THAT(pacer_.take_sleeps(), IsEmpty());
  limiter_.throttle(Direction::kDownload, 204'800);
  EXPECT_THAT(pacer_.take_sleeps(), ElementsAre(seconds(2)));
}

TEST_F(LimiterTest, FirstChunkWaitsForItsOwnShare) {
  limiter_.set_limits(0, 100);
  limiter_.throttle(Direction::kDownload, 204'800);
  EXPECT_THAT(pacer_.take_sleeps(), ElementsAre(seconds(2)));
}

TEST_F(LimiterTest, CallersAtTheSameMomentQueueEndToEnd) {
  limiter_.set_limits(100, 0);
  limiter_.throttle(Direction::kUpload, 102'400);
  limiter_.throttle(Direction::kUpload, 102'400);
  // The clock has not moved, so the second chunk is booked from 1 s to 2 s and waits for both
  // stretches.
  EXPECT_THAT(pacer_.take_sleeps(), ElementsAre(seconds(1), seconds(2)));
}

TEST_F(LimiterTest, ConcurrentThreadsReserveSeparateStretches) {
  limiter_.set_limits(100, 0);
  std::latch start(2);
  auto caller = [&] {
    start.arrive_and_wait();
    limiter_.throttle(Direction::kUpload, 102'400);
  };
  std::thread first(caller);
  std::thread second(caller);
  first.join();
  second.join();
  std::vector<nanoseconds> sleeps = pacer_.take_sleeps();
  // Either thread may book or record first, so only the sorted waits are predictable.
  std::sort(sleeps.begin(), sleeps.end());
  EXPECT_THAT(sleeps, ElementsAre(seconds(1), seconds(2)));
}

TEST_F(LimiterTest, SleepIsCappedButTheTimeLineKeepsTheFullShare) {
  limiter_.set_limits(1, 0);
  limiter_.throttle(Direction::kUpload, 10'485'760);  // 10,240 s at 1 KiB/s
  EXPECT_THAT(pacer_.take_sleeps(), ElementsAre(seconds(60)));

  pacer_.advance(seconds(60));
  // Now is 60 s and the line is booked to 10,240 s. This chunk ends at 10,241 s, and its wait of
  // 10,181 s is cut to 60 s again.
  limiter_.throttle(Direction::kUpload, 1024);
  EXPECT_THAT(pacer_.take_sleeps(), ElementsAre(seconds(60)));

  // Two seconds before the first stretch ends, the line is booked up to
  // 10,241 s; a third chunk ends at 10,242 s.
  pacer_.advance(seconds(10'240 - 60 - 2));
  limiter_.throttle(Direction::kUpload, 1024);
  // Now is 10,238 s, so the end at 10,242 s is 4 s away.
  EXPECT_THAT(pacer_.take_sleeps(), ElementsAre(seconds(4)));
}

TEST_F(LimiterTest, AfterAnIdlePeriodOnlyTheOwnShareIsWaited) {
  limiter_.set_limits(100, 0);
  limiter_.throttle(Direction::kUpload, 204'800);
  pacer_.advance(seconds(5));
  // The first stretch ended at 2 s and now is 5 s, so this chunk starts at now: 51,200 / 102,400 =
  // 0.5 s.
  limiter_.throttle(Direction::kUpload, 51'200);
  EXPECT_THAT(pacer_.take_sleeps(), ElementsAre(seconds(2), milliseconds(500)));
}

TEST_F(LimiterTest, DirectionsHaveSeparateCapsAndTimeLines) {
  limiter_.set_limits(100, 200);
  limiter_.throttle(Direction::kUpload, 204'800);
  limiter_.throttle(Direction::kDownload, 204'800);
  // On a shared time line the download would wait 3 s, its own 1 s after the upload's 2 s.
  EXPECT_THAT(pacer_.take_sleeps(), ElementsAre(seconds(2), seconds(1)));
  EXPECT_EQ(limiter_.limit(Direction::kUpload), 100u);
  EXPECT_EQ(limiter_.limit(Direction::kDownload), 200u);
}

TEST_F(LimiterTest, NewCapAppliesFromTheNextChunk) {
  limiter_.set_limits(100, 0);
  limiter_.throttle(Direction::kUpload, 102'400);
  pacer_.advance(seconds(1));
  limiter_.set_limits(50, 0);
  // The first stretch has just ended, leaving only this chunk's 102,400 / 51,200 = 2 s.
  limiter_.throttle(Direction::kUpload, 102'400);
  EXPECT_THAT(pacer_.take_sleeps(), ElementsAre(seconds(1), seconds(2)));
}

TEST_F(LimiterTest, ExtremeCapsAndCountsDoNotOverflow) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  limiter_.set_limits(kMax, 1);
  // kMax * 1024 would wrap in integers; in floating point the share is tiny.
  limiter_.throttle(Direction::kUpload, 4'194'304);
  // The share is far below half a nanosecond, rounds to 0 and causes no sleep.
  EXPECT_THAT(pacer_.take_sleeps(), IsEmpty());

  // A share beyond any clock saturates the time line instead of wrapping it.
  limiter_.throttle(Direction::kDownload, kMax);
  limiter_.throttle(Direction::kDownload, kMax);
  EXPECT_THAT(pacer_.take_sleeps(), ElementsAre(seconds(60), seconds(60)));
}

TEST(ProcessLimiter, CapsAreSharedProcessWide) {
  set_limits(0, 0);
  throttle(Direction::kUpload, 1 << 30);  // unlimited: returns at once
  set_limits(3, 4);
  EXPECT_EQ(limit(Direction::kUpload), 3u);
  EXPECT_EQ(process_limiter().limit(Direction::kDownload), 4u);
  // The limiter outlives this test, so caps left set would really slow later transfers in the
  // process.
  set_limits(0, 0);
}

}  // namespace
}  // namespace corvessa::engine::bandwidth
