#include "desktop/dispatch/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

#include "base/testing/patience.h"
#include "desktop/testing/answer_log.h"
#include "desktop/testing/fake_ui_thread.h"

namespace corvessa::desktop {
namespace {

using namespace std::chrono_literals;

const Answer kInternalError =
    Answer::failure(service::ServiceError(service::ServiceError::Kind::kInternal));

TEST(WorkerPoolTest, HeldLaneQueuesWhileAnotherLaneRuns) {
  std::latch release(1);
  std::latch held(2);
  std::atomic<bool> queued_ran = false;
  {
    WorkerPool user_waits(2);
    WorkerPool workers(1);
    for (int i = 0; i < 2; ++i) {
      user_waits.submit([&] {
        held.count_down();
        release.wait();
      });
    }
    user_waits.submit([&] { queued_ran = true; });
    held.wait();

    std::promise<void> ran;
    workers.submit([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(queued_ran);

    std::promise<void> after;
    user_waits.submit([&] { after.set_value(); });
    release.count_down();
    EXPECT_EQ(after.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_TRUE(queued_ran);
}

TEST(WorkerPoolTest, QueuedJobsDroppedAtTheEndReleaseTheirReplies) {
  auto ui = std::make_shared<testing::FakeUiThread>();
  testing::AnswerLog log;
  std::latch started(1);
  std::latch release(1);
  std::atomic<bool> ran = false;
  auto pool = std::make_unique<WorkerPool>(1);
  pool->submit([&] {
    started.count_down();
    release.wait();
  });
  pool->submit([&ran, reply = log.reply(ui)]() mutable {
    ran = true;
    reply.answer(Answer::success(true));
  });
  started.wait();

  std::thread ending([&] { pool.reset(); });
  // The queued job is dropped before the running one is waited for.
  const auto deadline = std::chrono::steady_clock::now() + base::testing::patience();
  while (log.answers().empty() && std::chrono::steady_clock::now() < deadline) {
    ui->run_all();
    std::this_thread::sleep_for(1ms);
  }
  release.count_down();
  ending.join();
  ui->run_all();
  EXPECT_FALSE(ran);
  EXPECT_EQ(log.answers(), std::vector{kInternalError});
}

TEST(WorkerPoolTest, ThrowingJobReleasesItsReplyAndKeepsTheThread) {
  auto ui = std::make_shared<testing::FakeUiThread>();
  testing::AnswerLog log;
  WorkerPool pool(1);
  pool.submit([reply = log.reply(ui)]() mutable {
    throw std::runtime_error("lost");
    reply.answer(Answer::success(true));
  });
  std::promise<void> next;
  pool.submit([&] { next.set_value(); });
  ASSERT_EQ(next.get_future().wait_for(10s), std::future_status::ready);
  ui->run_all();
  EXPECT_EQ(log.answers(), std::vector{kInternalError});
}

}  // namespace
}  // namespace corvessa::desktop
