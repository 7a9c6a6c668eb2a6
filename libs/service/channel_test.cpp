/*
 * Exercises the channel from both ends: delivery order, empty against closed, wake-ups, timed
 * waits and sends without a receiver. Sender lifetimes decide when a channel closes, so the tests
 * end a sender on purpose by moving it into a local of an inner block. Threads are joined before
 * the test returns, because their lambdas use objects on its stack or feed its receiver.
 */
#include "service/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "service/commands.h"

namespace corvessa::service {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, DeliversInOrderAndClosesAfterTheLastSender) {
  auto [sender, receiver] = make_channel<Msg>();
  // The copy makes two senders; moving `sender` away below leaves one, so the channel stays open
  // until `second` is reset.
  std::optional<Sender<Msg>> second(sender);
  EXPECT_TRUE(sender.send(Command::Pause{}));
  EXPECT_TRUE(second->send(Msg::LocalChange{}));
  EXPECT_TRUE(sender.send(Command::ResolveMassChange{.id = "x", .accept = true}));
  { Sender<Msg> gone = std::move(sender); }
  EXPECT_EQ(receiver.try_recv(), Msg(Command::Pause{}));
  // A sender is still there: empty, not closed.
  EXPECT_EQ(receiver.recv_for(0ms), Msg(Msg::LocalChange{}));
  EXPECT_EQ(receiver.recv(), Msg(Command::ResolveMassChange{.id = "x", .accept = true}));
  EXPECT_EQ(receiver.try_recv(), std::unexpected(RecvError::kEmpty));
  second->send(Msg::WatchLimit{});
  second.reset();
  // What was queued is still delivered.
  EXPECT_EQ(receiver.recv(), Msg(Msg::WatchLimit{}));
  EXPECT_EQ(receiver.recv(), std::unexpected(RecvError::kClosed));
  // A closed channel meets the wait's predicate at once, so the hour is not waited out.
  EXPECT_EQ(receiver.recv_for(1h), std::unexpected(RecvError::kClosed));
}

TEST(ChannelTest, LastSenderGoingWakesAWaitingReceiver) {
  auto [sender, receiver] = make_channel<int>();
  std::vector<Sender<int>> senders(3, sender);
  { Sender<int> original = std::move(sender); }
  std::thread dropper([&] {
    std::this_thread::sleep_for(50ms);
    senders.clear();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.recv_for(1min), std::unexpected(RecvError::kClosed));
  // Clearing the vector drops the last three senders, and the final one notifies. Staying under
  // 30s tells that wake-up from the one-minute deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  dropper.join();
}

TEST(ChannelTest, BoundedWaitEndsEmpty) {
  auto [sender, receiver] = make_channel<int>();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.recv_for(30ms), std::unexpected(RecvError::kEmpty));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  std::thread late([&sender] {
    std::this_thread::sleep_for(20ms);
    sender.send(7);
  });
  EXPECT_EQ(receiver.recv_for(1min), 7);
  late.join();
}

TEST(ChannelTest, SendsAfterTheReceiverIsGoneAreDropped) {
  auto channel = std::make_optional(make_channel<Msg>());
  Sender<Msg> sender = channel->first;
  EXPECT_TRUE(sender.send(Command::SyncNow{}));
  // Destroys the receiver and the pair's own sender. The copy keeps the shared state alive, so its
  // next send finds the receiver gone.
  channel.reset();
  EXPECT_FALSE(sender.send(Command::Shutdown{}));
  Sender<Msg> moved = std::move(sender);
  EXPECT_FALSE(sender.send(Command::Shutdown{}));  // NOLINT(bugprone-use-after-move)
}

TEST(ChannelTest, ManyProducersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  auto [sender, receiver] = make_channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, copy = sender] {
      // The value encodes its producer: message 5 of thread 2 is 2 * 2000 + 5 = 4005, and 4005 /
      // 2000 gives 2 again.
      for (int i = 0; i < kEach; ++i) copy.send(t * kEach + i);
    });
  }
  { Sender<int> original = std::move(sender); }
  std::vector<int> last(kThreads, -1);
  int received = 0;
  // Ends on kClosed, once every thread's copy is destroyed. The original had to go first, or this
  // would block forever.
  while (auto value = receiver.recv()) {
    const int thread = *value / kEach;
    // Each producer's messages keep their order.
    EXPECT_GT(*value, last[thread]);
    last[thread] = *value;
    ++received;
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(received, kThreads * kEach);
}

}  // namespace
}  // namespace corvessa::service
